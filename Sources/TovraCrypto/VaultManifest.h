// The plaintext description of an encrypted library: its identity, key epoch, the key
// slots that each hold the wrapped root key, and the key check binding it all. Plain
// values; any thread. Performs no cryptography beyond the SHA-256 of slotsDigest.
#pragma once

#include "TovraCrypto/Primitives.h"

#include "TovraFoundation/Instant.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace tovra {

struct PassphraseEncoding {
    // NFC, then UTF-8 bytes, no terminator.
    static QByteArray encode(const QString &passphrase);
    static constexpr std::uint8_t nfcUTF8 = 1;
};

struct KeySlot {
    enum class Kind : std::uint8_t { passphrase = 1, recovery = 2 };

    Kind kind = Kind::passphrase;
    QUuid id;
    std::optional<Argon2Parameters> argon2;  // passphrase slots only
    std::optional<std::uint8_t> encoding;    // PassphraseEncoding::nfcUTF8 on passphrase slots only
    QByteArray salt;                         // 16 (passphrase) or 32 (recovery) bytes
    QByteArray nonce;                        // 12 bytes
    QByteArray wrappedKey;                   // 48 bytes
    std::optional<std::uint64_t> expires;    // pairing slots only, seconds since 1970

    bool isPairing() const { return expires.has_value(); }
    // True once expires + the pairing grace lies before `now`; never for a slot without expiry.
    bool pairingIsOver(Instant now) const;
    // Throws VaultCryptoError for wrong lengths or fields of the other kind, then Argon2 bounds.
    void validate() const;
    // Authenticated with the wrapped root key: 71, 87 or 95 bytes.
    QByteArray additionalData(const QUuid &workspaceID, std::uint32_t epoch) const;

    friend bool operator==(const KeySlot &, const KeySlot &) = default;
};

void PrintTo(const KeySlot &slot, std::ostream *os);

struct VaultManifest {
    static constexpr const char *formatName = "tovranotes-vault";
    static constexpr int currentVersion = 1;
    static constexpr qsizetype maxEncodedSize = 65536;

    QString format = QString::fromLatin1(formatName);
    int version = currentVersion;
    QUuid workspaceID;
    std::uint32_t epoch = 1;
    QUuid generation;
    std::uint32_t slotsRevision = 1;
    std::vector<KeySlot> keySlots; // the slots, in the order unlocking tries them ("slots" is a Qt keyword)
    QByteArray keyCheck;

    // Throws VaultCryptoError for structural faults (never looks at the key check's value).
    void validate() const;
    // The bytes the key check authenticates. REQUIRES: a manifest that passed validate();
    // an unvalidated one that does not fit the layout throws malformed rather than wrap around.
    QByteArray checkedBytes() const;
    // Pretty-printed JSON with sorted keys.
    QByteArray encoded() const;
    // Throws malformed("manifest too large") above 64 KiB before parsing,
    // malformed("manifest unreadable"), then the validation error.
    static VaultManifest decode(const QByteArray &data);

    std::vector<KeySlot> secretSlots() const;
    std::vector<KeySlot> pairingSlots() const;
    // 64 lowercase hex digits of the SHA-256 of the slot part of the checked bytes.
    QString slotsDigest() const;

    friend bool operator==(const VaultManifest &, const VaultManifest &) = default;
};

void PrintTo(const VaultManifest &manifest, std::ostream *os);

} // namespace tovra
