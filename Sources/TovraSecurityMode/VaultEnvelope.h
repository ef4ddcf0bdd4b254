// The high-risk mode's key formats: the 67-byte payload that carries a library's root key,
// the 145-byte envelope that seals it under a key-encryption key made from a stretched
// credential and a device key agreement, and the keys file of one or two envelopes.
// Pure functions of their inputs apart from reading a credential under its own lock; any thread.
#pragma once

#include "TovraCrypto/Primitives.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace tovra {

class DeviceBindingKey;
class P256PublicKey;
class SecureCredential;

enum class VaultKind : std::uint8_t { privateVault = 1, decoyVault = 2 };
void PrintTo(VaultKind kind, std::ostream *os);

struct VaultPayload {
    static constexpr int size = 67;
    static constexpr std::uint8_t version = 0x02;
    static constexpr std::uint8_t destructionArmed = 0x01;

    VaultKind kind = VaultKind::privateVault;
    std::uint8_t flags = 0;
    QByteArray target;      // 16 bytes
    SymmetricKey rootKey;   // 32 bytes
    QByteArray workspaceID; // 16 bytes

    QByteArray encoded() const;
    // Throws VaultCryptoError::malformed("vault payload").
    static VaultPayload parse(const QByteArray &bytes);
    friend bool operator==(const VaultPayload &, const VaultPayload &) = default;
};

// Stretches a credential: Argon2id to 32 bytes.
class KeyDerivation {
public:
    virtual ~KeyDerivation() = default;
    virtual SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt,
                                  const Argon2Parameters &parameters) const = 0;
};

// libsodium's crypto_pwhash through CryptoProvider.
class LibsodiumKeyDerivation final : public KeyDerivation {
public:
    SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt,
                          const Argon2Parameters &parameters) const override;
};

namespace HRSMProfile {
inline constexpr Argon2Parameters v1{131072, 3, 1, 0x13};
inline constexpr Argon2Parameters current = v1;
} // namespace HRSMProfile

struct VaultEnvelope {
    static constexpr int size = 145;
    static constexpr int headerSize = 50;
    static constexpr int sealedSize = VaultPayload::size + 16;
    static constexpr std::string_view magic = "TNHE";
    // Fixed for the life of the format: keys files depend on these bytes.
    static constexpr std::string_view kekInfo = "TovraNotes hrsm kek v1";
    static constexpr std::string_view pointTag = "TovraNotes-hrsm-credential-point-v01_P256_XMD:SHA-256_SSWU_RO_";

    QByteArray slotID; // 16 bytes
    Argon2Parameters argon2;
    QByteArray salt;   // 16 bytes
    QByteArray nonce;  // 12 bytes
    QByteArray sealed; // 83 bytes

    QByteArray header() const;
    QByteArray encoded() const;
    // Checks magic, then version and algorithms, then size, then the Argon2 bounds.
    static VaultEnvelope parse(const QByteArray &bytes);

    // The 32-byte key-encryption key. Without a binding key the agreement is random bytes:
    // the work is the same and the key opens nothing.
    SymmetricKey keyEncryptionKey(const SecureCredential &credential, const DeviceBindingKey *binding,
                                  const KeyDerivation &kdf) const;
    P256PublicKey credentialPoint(const QByteArray &stretched) const;
    SymmetricKey keyEncryptionKey(const QByteArray &stretched, const QByteArray &agreed) const;
    // The same slot, parameters and salt with a fresh nonce and the payload sealed under kek.
    VaultEnvelope resealed(const VaultPayload &payload, const SymmetricKey &kek) const;
    // The payload, or a VaultCryptoError (authenticationFailed, malformed).
    VaultPayload open(const SymmetricKey &kek) const;

    // 4 big-endian bytes.
    static QByteArray bigEndian(std::uint32_t value);
    friend bool operator==(const VaultEnvelope &a, const VaultEnvelope &b)
    {
        return a.header() == b.header() && a.nonce == b.nonce && a.sealed == b.sealed;
    }
};

void PrintTo(const VaultEnvelope &envelope, std::ostream *os);

struct Keyring {
    static constexpr std::string_view magic = "TNHK";
    static constexpr std::uint8_t version = 0x02;

    QList<VaultEnvelope> envelopes;

    QByteArray encoded() const;
    // Checks magic, version, count and size; an envelope's error passes on unchanged.
    static Keyring parse(const QByteArray &bytes);
    friend bool operator==(const Keyring &, const Keyring &) = default;
};

static_assert(VaultEnvelope::kekInfo.size() == 22);
static_assert(VaultEnvelope::pointTag.size() == 62);

} // namespace tovra
