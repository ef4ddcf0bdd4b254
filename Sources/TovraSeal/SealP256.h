// P-256 private keys for sealing: generation, raw values, ECDH giving the raw x-coordinate
// and ECDSA-SHA256 with raw r || s, over OpenSSL 3. A key is immutable once made; any thread.
#pragma once

#include <QtCore/QByteArray>

#include <memory>

namespace tovra {

class SealP256Key {
public:
    // Failures of the library throw std::runtime_error.
    static SealP256Key generate();
    // The private key of a 32-byte scalar in [1, n); throws std::invalid_argument otherwise.
    static SealP256Key fromRaw(const QByteArray &scalar);

    // The 32-byte scalar; a caller that keeps it wipes it.
    QByteArray rawRepresentation() const;
    // 65 bytes: 0x04, X, Y.
    const QByteArray &publicKey() const { return m_public; }
    // The 32-byte x-coordinate of this key times the peer's point. Throws
    // P256Point::Failure for a peer that is no point on the curve.
    QByteArray sharedSecret(const QByteArray &peerX963) const;
    // ECDSA over SHA-256 of the data, 64 bytes r || s.
    QByteArray signature(const QByteArray &data) const;

private:
    struct Handle;
    std::shared_ptr<Handle> m_handle;
    QByteArray m_public;
};

} // namespace tovra
