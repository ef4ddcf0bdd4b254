/*
 * Makes P-256 keys, agrees on secrets and signs through OpenSSL's EVP calls. Both ways of making a
 * key fill a shared handle and store the 65-byte public point beside it, and later operations only
 * read them. OpenSSL objects sit in small owners, so a throw halfway frees what was made so far.
 * Numbers that hold the private scalar are wiped as they are freed.
 */
#include "TovraSeal/SealP256.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/Zeroize.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <stdexcept>

namespace tovra {

// Copies of a key share one handle through the shared_ptr, so the OpenSSL key is freed with the
// last copy.
struct SealP256Key::Handle {
    EVP_PKEY *key = nullptr;
    ~Handle() { EVP_PKEY_free(key); }
};

namespace {

// Frees its pointer on scope exit, also when fail() throws. Copying is deleted because two owners
// would free the same object twice.
template <typename T, void (*Free)(T *)>
struct Owned {
    T *p = nullptr;
    Owned() = default;
    explicit Owned(T *value) : p(value) {}
    ~Owned() { if (p) Free(p); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

// For numbers holding the private scalar: the memory is overwritten before it is freed, which
// BN_free alone doesn't promise.
void clearBN(BIGNUM *bn) { BN_clear_free(bn); }

[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(what);
}

// Insists on the uncompressed form: a compressed point would be 33 bytes and fail the length
// check.
QByteArray publicOf(EVP_PKEY *key)
{
    QByteArray out(65, '\0');
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY,
                                        reinterpret_cast<unsigned char *>(out.data()), 65, &length) != 1
        || length != 65 || out[0] != 0x04)
        fail("P-256 public key unavailable");
    return out;
}

// The caller owns the returned key and still owns the builder. The builder refers to the pushed
// values without copying them, so they must live until OSSL_PARAM_BLD_to_param has run here.
EVP_PKEY *fromParams(OSSL_PARAM_BLD *builder, int selection)
{
    Owned<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(builder));
    Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params.p || !context.p || EVP_PKEY_fromdata_init(context.p) != 1
        || EVP_PKEY_fromdata(context.p, &key, selection, params.p) != 1)
        fail("P-256 key can't be made");
    return key;
}

EVP_PKEY *peerKey(const QByteArray &x963)
{
    (void)P256PublicKey::fromX963(x963); // the on-curve check; throws P256Point::Failure
    Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
    if (!builder.p
        || OSSL_PARAM_BLD_push_utf8_string(builder.p, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.p, OSSL_PKEY_PARAM_PUB_KEY, x963.constData(),
                                            size_t(x963.size())) != 1)
        fail("P-256 key can't be made");
    return fromParams(builder.p, EVP_PKEY_PUBLIC_KEY);
}

} // namespace

// The handle owns the new key at once, so it is freed even if publicOf() throws.
SealP256Key SealP256Key::generate()
{
    SealP256Key result;
    result.m_handle = std::make_shared<Handle>();
    result.m_handle->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!result.m_handle->key)
        fail("P-256 key generation failed");
    result.m_public = publicOf(result.m_handle->key);
    return result;
}

SealP256Key SealP256Key::fromRaw(const QByteArray &scalar)
{
    if (scalar.size() != 32)
        throw std::invalid_argument("not a P-256 scalar");
    Owned<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    Owned<BIGNUM, clearBN> d(BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar.constData()), 32, nullptr));
    if (!group.p || !d.p)
        fail("P-256 key can't be made");
    // Zero and values from the group order up are no private keys: 32 zero bytes are refused,
    // while 1 is accepted and has the curve's generator as its public point.
    if (BN_is_zero(d.p) || BN_cmp(d.p, EC_GROUP_get0_order(group.p)) >= 0)
        throw std::invalid_argument("not a P-256 scalar");
    Owned<EC_POINT, EC_POINT_free> point(EC_POINT_new(group.p));
    QByteArray encoded(65, '\0');
    // Multiplies the generator by the scalar, so the key gets a public half that matches its
    // private one.
    if (!point.p || EC_POINT_mul(group.p, point.p, d.p, nullptr, nullptr, nullptr) != 1
        || EC_POINT_point2oct(group.p, point.p, POINT_CONVERSION_UNCOMPRESSED,
                              reinterpret_cast<unsigned char *>(encoded.data()), 65, nullptr) != 65)
        fail("P-256 key can't be made");
    Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
    if (!builder.p
        || OSSL_PARAM_BLD_push_utf8_string(builder.p, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_BN(builder.p, OSSL_PKEY_PARAM_PRIV_KEY, d.p) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.p, OSSL_PKEY_PARAM_PUB_KEY, encoded.constData(), 65) != 1)
        fail("P-256 key can't be made");
    SealP256Key result;
    result.m_handle = std::make_shared<Handle>();
    result.m_handle->key = fromParams(builder.p, EVP_PKEY_KEYPAIR);
    result.m_public = encoded;
    return result;
}

// The inverse of fromRaw().
QByteArray SealP256Key::rawRepresentation() const
{
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(m_handle->key, OSSL_PKEY_PARAM_PRIV_KEY, &bn) != 1)
        fail("P-256 private value unavailable");
    // OpenSSL allocated this number for the call, so it is ours to wipe and free.
    Owned<BIGNUM, clearBN> owned(bn);
    QByteArray out(32, '\0');
    // Pads on the left to the full width: the scalar 1 comes out as 31 zero bytes and 0x01, where
    // an unpadded export would give one byte that fromRaw() refuses.
    if (BN_bn2binpad(bn, reinterpret_cast<unsigned char *>(out.data()), 32) != 32)
        fail("P-256 private value unavailable");
    return out;
}

QByteArray SealP256Key::sharedSecret(const QByteArray &peerX963) const
{
    Owned<EVP_PKEY, EVP_PKEY_free> peer(peerKey(peerX963));
    Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_from_pkey(nullptr, m_handle->key, nullptr));
    QByteArray out(32, '\0');
    // In: the room in the buffer. Out: the bytes written, checked below.
    size_t length = 32;
    if (!context.p || EVP_PKEY_derive_init(context.p) != 1 || EVP_PKEY_derive_set_peer(context.p, peer.p) != 1
        || EVP_PKEY_derive(context.p, reinterpret_cast<unsigned char *>(out.data()), &length) != 1
        || length != 32) {
        // A failed agreement may have left part of the secret in the buffer.
        zeroize(out);
        fail("P-256 key agreement failed");
    }
    return out;
}

// OpenSSL signs into DER, whose length varies; the two numbers are then taken out and written at
// fixed width.
QByteArray SealP256Key::signature(const QByteArray &data) const
{
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context.p || EVP_DigestSignInit(context.p, nullptr, EVP_sha256(), nullptr, m_handle->key) != 1
        || EVP_DigestSign(context.p, nullptr, &length,
                          reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1)
        fail("P-256 signing failed");
    // The first call gave only an upper bound. The second sets length to the bytes really written,
    // and the parser must use that.
    QByteArray der(qsizetype(length), '\0');
    if (EVP_DigestSign(context.p, reinterpret_cast<unsigned char *>(der.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1)
        fail("P-256 signing failed");
    // The parser moves this pointer forward, so it gets a copy and der stays as it is.
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    Owned<ECDSA_SIG, ECDSA_SIG_free> sig(d2i_ECDSA_SIG(nullptr, &p, long(length)));
    QByteArray out(64, '\0');
    // r and s still belong to sig. Each is padded to 32 bytes, so an r of 31 bytes gets one
    // leading zero and s still starts at byte 32.
    if (!sig.p || BN_bn2binpad(ECDSA_SIG_get0_r(sig.p), reinterpret_cast<unsigned char *>(out.data()), 32) != 32
        || BN_bn2binpad(ECDSA_SIG_get0_s(sig.p), reinterpret_cast<unsigned char *>(out.data()) + 32, 32) != 32)
        fail("P-256 signing failed");
    return out;
}

} // namespace tovra
