// The single-shot sealed form of one object of the encrypted library (item, snapshot,
// journal entry): a 148-byte header, a per-object content key wrapped under the vault's
// wrap key, and the AES-256-GCM content. Static, reentrant operations; any thread.
#pragma once

#include "TovraCrypto/VaultKeys.h"

#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>

namespace tovra {

enum class EnvelopeType : std::uint8_t { item = 1, snapshot = 2, journal = 3, attachment = 5 };

inline constexpr EnvelopeType allEnvelopeTypes[] = {EnvelopeType::item, EnvelopeType::snapshot,
                                                    EnvelopeType::journal, EnvelopeType::attachment};

// Nothing for 0, 4 and every value from 6 up.
std::optional<EnvelopeType> envelopeType(std::uint8_t rawValue);

struct Envelope {
    static constexpr std::uint8_t version = 1;
    static constexpr std::uint8_t suite = 1;
    static constexpr qsizetype headerSize = 148;
    static constexpr std::uint8_t packedFlag = 1;
    static const QByteArray &magic();

    // The parsed header; no key material.
    EnvelopeType type = EnvelopeType::item;
    QUuid workspaceID;
    QByteArray objectID;
    QUuid revisionID;
    std::uint32_t epoch = 0;
    bool packed = false;

    struct Opened;

    static bool packs(EnvelopeType type) { return type == EnvelopeType::snapshot; }

    // Seals under a fresh content key and fresh nonces.
    static QByteArray seal(const QByteArray &plaintext, EnvelopeType type, const QByteArray &objectID,
                           const VaultKeys &keys, const QUuid &revisionID);
    // The deterministic core with all key material supplied (tests and known answers).
    static QByteArray seal(const QByteArray &plaintext, EnvelopeType type, const QByteArray &objectID,
                           const VaultKeys &keys, const QUuid &revisionID, const SymmetricKey &contentKey,
                           const QByteArray &wrapNonce, const QByteArray &nonce, bool packed);
    // Checks the structure without a key: malformed or unsupported with the field at fault.
    static Envelope header(const QByteArray &data);
    // Checks owner and type before any decryption (authenticationFailed on a mismatch), then
    // decrypts and unpacks. Never returns partial plaintext.
    static Opened open(const QByteArray &data, EnvelopeType type, const QByteArray &objectID, const VaultKeys &keys);

    friend bool operator==(const Envelope &, const Envelope &) = default;
};

struct Envelope::Opened {
    QByteArray plaintext;
    Envelope header;
};

} // namespace tovra
