// The chunked sealed form of an attachment (up to 1 GiB): a 172-byte header with a
// wrapped per-attachment stream key, then 64 KiB chunks of the XChaCha20-Poly1305 secret
// stream, each bound to the header and its index. Static, reentrant; the callbacks run
// synchronously on the calling thread.
#pragma once

#include "TovraCrypto/VaultKeys.h"

#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include <cstdint>
#include <functional>

namespace tovra {

struct StreamEnvelope {
    static constexpr std::uint8_t version = 1;
    static constexpr std::uint8_t suite = 2;
    static constexpr qsizetype chunkSize = 65536;
    static constexpr qsizetype headerSize = 172;
    static constexpr std::uint64_t maxPlaintext = std::uint64_t(1) << 30;
    static const QByteArray &magic();

    struct Header {
        QUuid workspaceID;
        QByteArray objectID;
        QUuid revisionID;
        std::uint32_t epoch = 0;
        std::uint64_t length = 0;
        friend bool operator==(const Header &, const Header &) = default;
    };

    // Given a maximum count, the next bytes of the source (empty once it is exhausted).
    using ReadNext = std::function<QByteArray(qsizetype maxCount)>;
    // Receives the header, then each chunk in order.
    using Write = std::function<void(const QByteArray &bytes)>;
    // Given an offset and a count, that many stored bytes (fewer only where they end).
    using ReadAt = std::function<QByteArray(std::uint64_t offset, qsizetype count)>;

    // The sealed size of a plaintext length; all bits set above maxPlaintext.
    static std::uint64_t encryptedSize(std::uint64_t length);
    // Errors of the callbacks pass through unchanged; output already written is not taken back.
    static void seal(std::uint64_t length, const QByteArray &objectID, const VaultKeys &keys, const QUuid &revisionID,
                     const ReadNext &read, const Write &write);
    // Checks the structure without a key.
    static Header header(const QByteArray &data);
    // The whole plaintext, or an error; the size and owner are checked before any chunk is read.
    static QByteArray open(std::uint64_t total, const QByteArray &objectID, const VaultKeys &keys,
                           const ReadAt &read);
};

} // namespace tovra
