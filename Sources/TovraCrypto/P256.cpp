/*
 * Makes P-256 private keys from 32-byte scalars and uses them through OpenSSL for ECDH, ECDSA
 * signing and signature checks. Key creation goes through fromRaw, which checks the scalar,
 * computes the public point and builds an EVP key; generate feeds it random scalars, and the
 * signing key wraps an agreement key. Copies of a private key share one immutable Impl, which
 * wipes the scalar when the last copy goes. Signatures cross the class boundary as raw r || s and
 * are converted to and from the DER form that OpenSSL works with.
 */
#include "TovraCrypto/P256.h"

#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <ostream>

namespace tovra {

namespace {

// Sole owner of one OpenSSL object, freed with the function given as template argument. Locals of
// these types are released when a later step throws. Copying is deleted because two owners would
// free the same pointer twice.
template <typename T, void (*Free)(T *)>
struct Owned {
    T *p = nullptr;
    Owned() = default;
    explicit Owned(T *value) : p(value) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { if (p) Free(p); }
    T *get() const { return p; }
    // Hands the pointer to the caller, who must then free it; the destructor finds null and does
    // nothing.
    T *release() { T *r = p; p = nullptr; return r; }
};

using Group = Owned<EC_GROUP, EC_GROUP_free>;
using Point = Owned<EC_POINT, EC_POINT_free>;
using Bn = Owned<BIGNUM, BN_clear_free>;
using BnCtx = Owned<BN_CTX, BN_CTX_free>;
using PKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PKeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using ParamBld = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;

// A refusal by OpenSSL ends here as systemFailure, distinct from the malformed error that generate
// takes as a reason to draw again.
[[noreturn]] void engineFailure() { throw VaultCryptoError::systemFailure(QStringLiteral("P-256 unavailable")); }

char groupName[] = "prime256v1";

// An EVP key from an optional private scalar and the public point's uncompressed bytes.
EVP_PKEY *makeKey(const BIGNUM *priv, const QByteArray &pub)
{
    // The builder keeps pointers to the pushed data rather than copies, so pub and priv must stay
    // alive until OSSL_PARAM_BLD_to_param has run.
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld.get()
        || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0)
        || !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.constData(),
                                             std::size_t(pub.size()))
        || (priv && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv)))
        engineFailure();
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    // The selection must match what was pushed: with a scalar the result is a key pair, without
    // one a public key that can serve as a peer or verify.
    if (!params.get() || !ctx.get() || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        engineFailure();
    // The caller owns the result: fromRaw stores it in Impl, while sharedSecret and isValid wrap
    // it in a PKey.
    return key;
}

} // namespace

// State behind a private key, filled by fromRaw and const afterwards, so copies of the key can
// share it between threads. The scalar is kept beside the EVP key so that rawRepresentation can
// return it without asking OpenSSL.
struct P256KeyAgreementPrivateKey::Impl {
    QByteArray scalar;
    P256PublicKey publicKey;
    EVP_PKEY *key = nullptr;
    ~Impl()
    {
        zeroize(scalar);
        if (key)
            EVP_PKEY_free(key);
    }
};

// Draws 32 random bytes until fromRaw accepts them. Rejecting a bad draw, rather than reducing it
// modulo the group order, keeps the accepted scalars uniform. The local copy is wiped on success
// and on a VaultCryptoError.
P256KeyAgreementPrivateKey P256KeyAgreementPrivateKey::generate()
{
    for (;;) {
        QByteArray scalar = CryptoProvider::randomBytes(32);
        try {
            P256KeyAgreementPrivateKey key = fromRaw(scalar);
            zeroize(scalar);
            return key;
        } catch (const VaultCryptoError &error) {
            zeroize(scalar);
            // Only a scalar outside [1, n-1] is drawn again (about one in 2^32).
            if (error.kind() != VaultCryptoError::Kind::malformed)
                throw;
        }
    }
}

P256KeyAgreementPrivateKey P256KeyAgreementPrivateKey::fromRaw(const QByteArray &scalar)
{
    const auto malformed = [] { return VaultCryptoError::malformed(QStringLiteral("P-256 private key")); };
    if (scalar.size() != 32)
        throw malformed();
    // The group supplies the order for the range check and the generator for the public point.
    Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    BnCtx bnctx(BN_CTX_new());
    if (!group.get() || !bnctx.get())
        engineFailure();
    // Bn frees with BN_clear_free, so this copy of the scalar is cleared on each way out,
    // including the throws below.
    Bn priv(BN_secure_new());
    if (!priv.get() || !BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar.constData()), 32, priv.get()))
        engineFailure();
    // A valid scalar lies in [1, n-1]: zero would give the point at infinity, and n or more would
    // repeat a smaller key.
    if (BN_is_zero(priv.get()) || BN_cmp(priv.get(), EC_GROUP_get0_order(group.get())) >= 0)
        throw malformed();
    Point pub(EC_POINT_new(group.get()));
    // The scalar stands in the generator's place and the other point is null, so this computes
    // priv·G.
    if (!pub.get() || !EC_POINT_mul(group.get(), pub.get(), priv.get(), nullptr, nullptr, bnctx.get()))
        engineFailure();
    // One format byte 0x04, then x and y of 32 bytes each, makes 65.
    QByteArray encoded(65, Qt::Uninitialized);
    if (EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char *>(encoded.data()), 65, bnctx.get())
        != 65)
        engineFailure();
    auto impl = std::make_shared<Impl>();
    // Copying from the raw pointer gives Impl a buffer of its own. Plain assignment would share
    // the caller's, which generate wipes right after this call.
    impl->scalar = QByteArray(scalar.constData(), 32);
    impl->publicKey = P256PublicKey::fromX963(encoded);
    impl->key = makeKey(priv.get(), encoded);
    return P256KeyAgreementPrivateKey(std::move(impl));
}

// Builds a separate buffer instead of returning the shared QByteArray, so a caller can wipe its
// copy without touching the key.
QByteArray P256KeyAgreementPrivateKey::rawRepresentation() const
{
    return QByteArray(m_impl->scalar.constData(), m_impl->scalar.size());
}

const P256PublicKey &P256KeyAgreementPrivateKey::publicKey() const { return m_impl->publicKey; }

QByteArray P256KeyAgreementPrivateKey::sharedSecret(const P256PublicKey &peer) const
{
    PKey peerKey(makeKey(nullptr, peer.x963Representation()));
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_impl->key, nullptr));
    // In: the room in secret. Out: the bytes written, which must again be 32, the size of the
    // x-coordinate.
    std::size_t length = 32;
    QByteArray secret(32, Qt::Uninitialized);
    if (!ctx.get() || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peerKey.get()) <= 0
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(secret.data()), &length) <= 0
        || length != 32) {
        // The buffer may hold part of the secret, so it is wiped before the throw.
        zeroize(secret);
        engineFailure();
    }
    return secret;
}

void PrintTo(const P256KeyAgreementPrivateKey &key, std::ostream *os) { *os << key.description().toStdString(); }

P256SigningPrivateKey P256SigningPrivateKey::generate()
{
    return P256SigningPrivateKey(P256KeyAgreementPrivateKey::generate());
}

P256SigningPrivateKey P256SigningPrivateKey::fromRaw(const QByteArray &scalar)
{
    return P256SigningPrivateKey(P256KeyAgreementPrivateKey::fromRaw(scalar));
}

QByteArray P256SigningPrivateKey::signature(const QByteArray &data) const
{
    using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
    using Sig = Owned<ECDSA_SIG, ECDSA_SIG_free>;
    // Signing takes two calls: with a null output the first reports the largest DER size, and the
    // second writes the signature and sets length to its real size, which may be smaller. Parsing
    // therefore uses length, not der.size().
    MdCtx ctx(EVP_MD_CTX_new());
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    std::size_t length = 0;
    if (!ctx.get() || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key.m_impl->key) <= 0
        || EVP_DigestSign(ctx.get(), nullptr, &length, bytes, std::size_t(data.size())) <= 0)
        engineFailure();
    QByteArray der(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(der.data()), &length, bytes,
                       std::size_t(data.size()))
        <= 0)
        engineFailure();
    // The engine writes DER; the raw form is r then s, each padded to 32 bytes.
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    Sig sig(d2i_ECDSA_SIG(nullptr, &p, long(length)));
    QByteArray out(64, Qt::Uninitialized);
    auto *raw = reinterpret_cast<unsigned char *>(out.data());
    // DER drops leading zero bytes, so the padding restores the fixed width: an r of 31 bytes
    // becomes one zero byte followed by those 31.
    if (!sig.get() || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw, 32) != 32
        || BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw + 32, 32) != 32)
        engineFailure();
    return out;
}

void PrintTo(const P256SigningPrivateKey &key, std::ostream *os) { *os << key.description().toStdString(); }

bool P256Signature::isValid(const P256PublicKey &key, const QByteArray &signature, const QByteArray &data)
{
    using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
    using Sig = Owned<ECDSA_SIG, ECDSA_SIG_free>;
    // A default-constructed P256PublicKey has empty bytes and is answered with false here instead
    // of reaching makeKey.
    if (signature.size() != 64 || key.x963Representation().size() != 65)
        return false;
    // The engine verifies DER: r and s become the two integers of an ECDSA_SIG.
    const auto *raw = reinterpret_cast<const unsigned char *>(signature.constData());
    BIGNUM *r = BN_bin2bn(raw, 32, nullptr);
    BIGNUM *s = BN_bin2bn(raw + 32, 32, nullptr);
    Sig sig(ECDSA_SIG_new());
    // ECDSA_SIG_set0 takes ownership of r and s when it succeeds. Until then they belong to this
    // function, so the failure branch frees them by hand; BN_free accepts null.
    if (!r || !s || !sig.get() || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        engineFailure();
    }
    unsigned char *der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0)
        engineFailure();
    PKey pub(makeKey(nullptr, key.x963Representation()));
    MdCtx ctx(EVP_MD_CTX_new());
    int verdict = -1;
    if (ctx.get() && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub.get()) > 0)
        verdict = EVP_DigestVerify(ctx.get(), der, std::size_t(derLength),
                                   reinterpret_cast<const unsigned char *>(data.constData()), std::size_t(data.size()));
    OPENSSL_free(der);
    // 0 is a bad signature; a negative answer is a malformed one (r or s out of range).
    return verdict == 1;
}

} // namespace tovra
