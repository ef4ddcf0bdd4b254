// The symmetric primitives of the encrypted library (AES-256-GCM, HKDF-SHA256, HMAC,
// SHA digests, Argon2id, random bytes, constant-time comparison) and the key type.
// Every operation is a pure, reentrant function safe on any thread.
#pragma once

#include "TovraCrypto/VaultCryptoError.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>

namespace tovra {

// An owned, immutable key of a whole number of bytes. Copies share the bytes, which
// are wiped when the last copy goes. Prints redacted.
class SymmetricKey {
public:
    // An empty (zero-bit) key.
    SymmetricKey();
    explicit SymmetricKey(const QByteArray &bytes);
    SymmetricKey(const std::uint8_t *bytes, std::size_t count);

    std::size_t byteCount() const;
    std::size_t bitCount() const { return byteCount() * 8; }
    // A copy of the key bytes; a caller that keeps it wipes it with zeroize.
    QByteArray rawBytes() const;
    // The key bytes, valid while this key (or a copy) lives.
    const std::uint8_t *data() const;

    // Constant time over the bytes.
    friend bool operator==(const SymmetricKey &a, const SymmetricKey &b);
    QString description() const { return QStringLiteral("SymmetricKey(redacted)"); }

private:
    struct Storage;
    std::shared_ptr<const Storage> m_storage;
};

void PrintTo(const SymmetricKey &key, std::ostream *os);

// Argon2id cost parameters, stored in key slots.
struct Argon2Parameters {
    std::uint32_t memoryKiB = 0;
    std::uint32_t iterations = 0;
    std::uint8_t parallelism = 0;
    std::uint8_t version = 0;

    static constexpr std::uint32_t minMemoryKiB = 65536;
    static constexpr std::uint32_t maxMemoryKiB = 1048576;
    static constexpr std::uint32_t minIterations = 3;
    static constexpr std::uint32_t maxIterations = 16;
    static constexpr int saltSize = 16;

    static constexpr Argon2Parameters initial() { return {65536, 3, 1, 0x13}; }
    static constexpr Argon2Parameters strong() { return {262144, 4, 1, 0x13}; }

    // Throws VaultCryptoError: unsupported for a version other than 0x13, else
    // parametersOutOfBounds for parallelism, memory or iterations outside the bounds.
    void validate() const;

    QJsonObject toJson() const;
    // Nothing when a member is missing or not an integer of its range; values are not validated.
    static std::optional<Argon2Parameters> fromJson(const QJsonObject &object);

    friend bool operator==(const Argon2Parameters &, const Argon2Parameters &) = default;
};

void PrintTo(const Argon2Parameters &parameters, std::ostream *os);

struct CryptoProvider {
    static constexpr int keySize = 32;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;

    struct SealedBox {
        QByteArray nonce;  // 12 bytes
        QByteArray sealed; // ciphertext followed by the 16-byte tag
    };

    static SymmetricKey randomKey();
    // Throws systemFailure("random bytes unavailable").
    static QByteArray randomBytes(int count);

    // AES-256-GCM under a fresh random nonce. Throws parametersOutOfBounds for a key not of 256 bits.
    static SealedBox seal(const QByteArray &plaintext, const SymmetricKey &key, const QByteArray &aad);
    // Checks: key size (parametersOutOfBounds), nonce of 12 and at least 16 sealed bytes
    // (malformed "short ciphertext"), then authenticationFailed for anything the tag refuses.
    static QByteArray open(const QByteArray &sealed, const SymmetricKey &key, const QByteArray &nonce,
                           const QByteArray &aad);

    // HKDF-SHA256 with a 32-byte output.
    static SymmetricKey hkdf(const SymmetricKey &key, const QByteArray &salt, const QByteArray &info);
    // HMAC-SHA256, 32 bytes.
    static QByteArray hmac(const QByteArray &data, const SymmetricKey &key);
    // HMAC-SHA512, 64 bytes.
    static QByteArray hmacSHA512(const QByteArray &data, const SymmetricKey &key);
    static QByteArray sha1(const QByteArray &data);
    static QByteArray sha256(const QByteArray &data);
    static QByteArray sha512(const QByteArray &data);

    // A 32-byte key stretched from a secret. Validates the parameters before anything else,
    // so an oversized cost read from an unverified file is refused before any memory is taken.
    static SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt,
                                 const Argon2Parameters &parameters);

    // Time depends only on the lengths.
    static bool macsEqual(const QByteArray &a, const QByteArray &b);

    // Whether libsodium initialised (done once per process on first call).
    static bool sodiumReady();

    // AES-256-GCM with a given nonce into `out` (ciphertext then tag, plaintextLength + 16 bytes).
    // For the envelopes, which write straight into their output. Throws as seal does, and
    // systemFailure when the engine refuses.
    static void sealInto(const std::uint8_t *plaintext, std::size_t length, const SymmetricKey &key,
                         const std::uint8_t *nonce, const std::uint8_t *aad, std::size_t aadLength,
                         std::uint8_t *out);
    // The reverse of sealInto; `out` gets sealedLength - 16 bytes. Throws authenticationFailed.
    static void openInto(const std::uint8_t *sealed, std::size_t sealedLength, const SymmetricKey &key,
                         const std::uint8_t *nonce, const std::uint8_t *aad, std::size_t aadLength,
                         std::uint8_t *out);
};

} // namespace tovra
