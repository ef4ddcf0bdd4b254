// P-256 private keys on OpenSSL: key agreement (ECDH) and signing (ECDSA over SHA-256), their
// generation and raw 32-byte scalar form, and the verification of raw signatures. Values; any thread (a key is never changed after it is made).
#pragma once

#include "TovraCrypto/HashToCurve.h"

#include <QtCore/QByteArray>

#include <iosfwd>
#include <memory>

namespace tovra {

class P256KeyAgreementPrivateKey {
public:
    // A fresh key from the system's random source. Throws VaultCryptoError::systemFailure.
    static P256KeyAgreementPrivateKey generate();
    // From the 32-byte big-endian scalar. Throws VaultCryptoError::malformed("P-256 private key")
    // for another length, zero or a scalar not below the group order.
    static P256KeyAgreementPrivateKey fromRaw(const QByteArray &scalar);

    // A copy of the scalar; a caller that keeps it wipes it with zeroize.
    QByteArray rawRepresentation() const;
    const P256PublicKey &publicKey() const;
    // The 32-byte x-coordinate of the shared point. Throws VaultCryptoError::systemFailure
    // when the engine refuses.
    QByteArray sharedSecret(const P256PublicKey &peer) const;

    QString description() const { return QStringLiteral("P256KeyAgreementPrivateKey(redacted)"); }

private:
    friend class P256SigningPrivateKey;
    struct Impl;
    explicit P256KeyAgreementPrivateKey(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

void PrintTo(const P256KeyAgreementPrivateKey &key, std::ostream *os);

// A signing key: the same scalar forms and errors as the agreement key.
class P256SigningPrivateKey {
public:
    static P256SigningPrivateKey generate();
    static P256SigningPrivateKey fromRaw(const QByteArray &scalar);

    QByteArray rawRepresentation() const { return m_key.rawRepresentation(); }
    const P256PublicKey &publicKey() const { return m_key.publicKey(); }
    // ECDSA over the SHA-256 digest of the data, raw r || s (64 bytes). Throws
    // VaultCryptoError::systemFailure when the engine refuses.
    QByteArray signature(const QByteArray &data) const;

    QString description() const { return QStringLiteral("P256SigningPrivateKey(redacted)"); }

private:
    explicit P256SigningPrivateKey(P256KeyAgreementPrivateKey key) : m_key(std::move(key)) {}
    P256KeyAgreementPrivateKey m_key;
};

void PrintTo(const P256SigningPrivateKey &key, std::ostream *os);

// ECDSA over SHA-256 in the raw r || s form of 64 bytes.
struct P256Signature {
    // Whether the signature is valid for the data under the key. Any other length, r or s of
    // zero or not below the group order: false. Throws VaultCryptoError::systemFailure only
    // when the engine itself fails.
    static bool isValid(const P256PublicKey &key, const QByteArray &signature, const QByteArray &data);
};

} // namespace tovra
