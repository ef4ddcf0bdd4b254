// P-256 key agreement (ECDH) keys on OpenSSL: generation, the raw 32-byte scalar form and the
// shared secret with a peer's public key. Values; any thread (a key is never changed after it is made).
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
    struct Impl;
    explicit P256KeyAgreementPrivateKey(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

void PrintTo(const P256KeyAgreementPrivateKey &key, std::ostream *os);

} // namespace tovra
