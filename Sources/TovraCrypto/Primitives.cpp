/*
 * Provides key storage, random bytes, AES-256-GCM, HKDF, HMAC, digests, Argon2id and MAC
 * comparison on top of OpenSSL and libsodium. Secrets travel as SymmetricKey, whose copies share
 * one heap buffer that is wiped when the last copy goes; functions that derive or draw a key fill
 * a stack array, copy it into a SymmetricKey and wipe the array. seal and open size the buffers
 * and pass raw pointers to sealInto and openInto, which do the cipher work. Library failures
 * become VaultCryptoError, and the fetched algorithms and libsodium's setup are kept for the whole
 * process.
 */
#include "TovraCrypto/Primitives.h"

#include "TovraCrypto/Zeroize.h"

#include <QtCore/QJsonValue>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <cstring>
#include <mutex>
#include <ostream>

namespace tovra {

// ---------------------------------------------------------------- SymmetricKey

struct SymmetricKey::Storage {
    std::uint8_t *bytes = nullptr;
    std::size_t count = 0;

    // Allocates at least one byte, so bytes is a valid pointer even for an empty key.
    Storage(const std::uint8_t *source, std::size_t n) : bytes(new std::uint8_t[n > 0 ? n : 1]), count(n)
    {
        // The default key passes a null source with n = 0, and memcpy must not be given null even
        // for zero bytes.
        if (n > 0)
            std::memcpy(bytes, source, n);
    }
    ~Storage()
    {
        // The wipe has to come before delete[], after which the memory may no longer be touched.
        secureWipe(bytes, count);
        delete[] bytes;
    }
    // A copied Storage would wipe and free the same buffer twice; sharing goes through the
    // shared_ptr instead.
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;
};

// An empty key still gets a Storage, so the accessors can dereference m_storage without a null
// test.
SymmetricKey::SymmetricKey() : m_storage(std::make_shared<const Storage>(nullptr, 0)) {}

SymmetricKey::SymmetricKey(const QByteArray &bytes)
    : m_storage(std::make_shared<const Storage>(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                std::size_t(bytes.size())))
{
}

SymmetricKey::SymmetricKey(const std::uint8_t *bytes, std::size_t count)
    : m_storage(std::make_shared<const Storage>(bytes, count))
{
}

std::size_t SymmetricKey::byteCount() const { return m_storage->count; }

// The returned bytes are a separate copy that Storage does not wipe; that is left to the caller.
QByteArray SymmetricKey::rawBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(m_storage->bytes), qsizetype(m_storage->count));
}

const std::uint8_t *SymmetricKey::data() const { return m_storage->bytes; }

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing can tell at most whether
// the lengths match. The length test must come first, since the comparison reads a.byteCount()
// bytes from both keys.
bool operator==(const SymmetricKey &a, const SymmetricKey &b)
{
    return a.byteCount() == b.byteCount() && CRYPTO_memcmp(a.data(), b.data(), a.byteCount()) == 0;
}

void PrintTo(const SymmetricKey &, std::ostream *os) { *os << "SymmetricKey(redacted)"; }

// ---------------------------------------------------------------- Argon2Parameters

void Argon2Parameters::validate() const
{
    // argon2id passes neither version nor parallelism to libsodium, whose Argon2id13 function is
    // fixed to version 0x13 and one lane. Other values have to be refused here, or they would be
    // ignored silently.
    if (version != 0x13)
        throw VaultCryptoError::unsupported(QStringLiteral("Argon2 version %1").arg(version));
    if (parallelism != 1)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("Argon2id parallelism must be 1"));
    // Both limits are inclusive, and the check runs before argon2id asks for the memory.
    if (memoryKiB < minMemoryKiB || memoryKiB > maxMemoryKiB)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("Argon2id memory %1 KiB").arg(memoryKiB));
    if (iterations < minIterations || iterations > maxIterations)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("Argon2id iterations %1").arg(iterations));
}

// The member names must stay the same as those fromJson looks up, or stored parameters no longer
// read back.
QJsonObject Argon2Parameters::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("memoryKiB"), qint64(memoryKiB));
    o.insert(QStringLiteral("iterations"), qint64(iterations));
    o.insert(QStringLiteral("parallelism"), qint64(parallelism));
    o.insert(QStringLiteral("version"), qint64(version));
    return o;
}

namespace {

// An integer member in [0, max]; nothing for a missing, fractional or out-of-range value.
std::optional<std::uint64_t> unsignedMember(const QJsonObject &object, const char *key, std::uint64_t max)
{
    const QJsonValue v = object.value(QLatin1String(key));
    // JSON has one number type, so isDouble is true for whole numbers as well; strings, null and
    // missing members stop here.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // A value that is not a whole number yields the default -1: 3.5 gives -1 and is refused, 3.0
    // gives 3 and passes. Real negative numbers fail the same test.
    const qint64 i = v.toInteger(-1);
    if (i < 0 || double(i) != d || std::uint64_t(i) > max)
        return std::nullopt;
    return std::uint64_t(i);
}

} // namespace

// Checks only that each value fits its field, so the narrowing casts lose nothing. The permitted
// ranges are left to validate: parallelism 256 gives nothing here, while 2 is parsed and then
// refused by argon2id.
std::optional<Argon2Parameters> Argon2Parameters::fromJson(const QJsonObject &object)
{
    const auto m = unsignedMember(object, "memoryKiB", UINT32_MAX);
    const auto t = unsignedMember(object, "iterations", UINT32_MAX);
    const auto p = unsignedMember(object, "parallelism", UINT8_MAX);
    const auto v = unsignedMember(object, "version", UINT8_MAX);
    if (!m || !t || !p || !v)
        return std::nullopt;
    return Argon2Parameters{std::uint32_t(*m), std::uint32_t(*t), std::uint8_t(*p), std::uint8_t(*v)};
}

void PrintTo(const Argon2Parameters &p, std::ostream *os)
{
    *os << "Argon2Parameters(" << p.memoryKiB << " KiB, " << p.iterations << " passes, " << int(p.parallelism)
        << " lanes, version " << int(p.version) << ")";
}

// ---------------------------------------------------------------- CryptoProvider

namespace {

const std::uint8_t *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const std::uint8_t *>(data.constData());
}

// Frees the cipher context on every exit, including a throw. The pointer may be null after a
// failed allocation, so users test ctx first.
struct CipherContext {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL gets the key as a bare pointer and reads 32 bytes from it, so a shorter key would be
// read past its end.
void requireAesKey(const SymmetricKey &key)
{
    if (key.bitCount() != 256)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("AES key must be 256 bits"));
}

// Fetched once: an implicit fetch on every call costs a lookup under a lock.
const EVP_CIPHER *aes256gcm()
{
    // Initialised once even when threads arrive together, and kept until the process ends. A
    // failed fetch stays null, which the callers test for.
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

EVP_KDF *hkdfAlgorithm()
{
    static EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    return kdf;
}

// OpenSSL takes int lengths; feed long inputs in pieces.
constexpr std::size_t maxUpdate = std::size_t(1) << 30;

} // namespace

SymmetricKey CryptoProvider::randomKey()
{
    std::uint8_t bytes[keySize];
    if (RAND_bytes(bytes, keySize) != 1)
        throw VaultCryptoError::systemFailure(QStringLiteral("random bytes unavailable"));
    SymmetricKey key(bytes, keySize);
    // The key now has its own copy, so the one on the stack is cleared.
    secureWipe(bytes, sizeof bytes);
    return key;
}

// Zero gives an empty array without a call to the generator; a negative count is refused before it
// can size the array.
QByteArray CryptoProvider::randomBytes(int count)
{
    if (count < 0)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("random byte count"));
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw VaultCryptoError::systemFailure(QStringLiteral("random bytes unavailable"));
    return out;
}

// Writes the ciphertext and then the tag, so out needs length + tagSize bytes; nonce must point to
// nonceSize bytes. A nonce must not repeat under the same key, since GCM loses both secrecy and
// integrity when it does.
void CryptoProvider::sealInto(const std::uint8_t *plaintext, std::size_t length, const SymmetricKey &key,
                              const std::uint8_t *nonce, const std::uint8_t *aad, std::size_t aadLength,
                              std::uint8_t *out)
{
    requireAesKey(key);
    CipherContext c;
    int n = 0;
    // Initialisation is split because the nonce length has to be set after the cipher is chosen
    // and before the nonce is read.
    bool ok = c.ctx != nullptr && aes256gcm() != nullptr
        && EVP_EncryptInit_ex(c.ctx, aes256gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) == 1;
    // A null output pointer marks the input as additional data, which GCM needs complete before
    // the first plaintext byte.
    for (std::size_t done = 0; ok && done < aadLength; done += maxUpdate)
        ok = EVP_EncryptUpdate(c.ctx, nullptr, &n, aad + done, int(std::min(maxUpdate, aadLength - done))) == 1;
    std::size_t written = 0;
    for (std::size_t done = 0; ok && done < length; done += maxUpdate) {
        ok = EVP_EncryptUpdate(c.ctx, out + written, &n, plaintext + done, int(std::min(maxUpdate, length - done)))
            == 1;
        written += std::size_t(n);
    }
    // GCM adds no bytes at this point, but the final call completes the tag, which can be fetched
    // only afterwards.
    ok = ok && EVP_EncryptFinal_ex(c.ctx, out + written, &n) == 1;
    written += ok ? std::size_t(n) : 0;
    ok = ok && written == length && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tagSize, out + length) == 1;
    if (!ok)
        throw VaultCryptoError::systemFailure(QStringLiteral("encryption failed"));
}

// Reverses sealInto: the last tagSize bytes of sealed are the tag, and out needs room for the
// rest.
void CryptoProvider::openInto(const std::uint8_t *sealed, std::size_t sealedLength, const SymmetricKey &key,
                              const std::uint8_t *nonce, const std::uint8_t *aad, std::size_t aadLength,
                              std::uint8_t *out)
{
    requireAesKey(key);
    // Without this test the unsigned subtraction below would wrap to a huge length.
    if (sealedLength < std::size_t(tagSize))
        throw VaultCryptoError::malformed(QStringLiteral("short ciphertext"));
    const std::size_t length = sealedLength - tagSize;
    CipherContext c;
    int n = 0;
    bool ok = c.ctx != nullptr && aes256gcm() != nullptr
        && EVP_DecryptInit_ex(c.ctx, aes256gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) == 1;
    for (std::size_t done = 0; ok && done < aadLength; done += maxUpdate)
        ok = EVP_DecryptUpdate(c.ctx, nullptr, &n, aad + done, int(std::min(maxUpdate, aadLength - done))) == 1;
    std::size_t written = 0;
    // Plaintext reaches out before the tag has been checked, so out means nothing until this
    // function returns normally.
    for (std::size_t done = 0; ok && done < length; done += maxUpdate) {
        ok = EVP_DecryptUpdate(c.ctx, out + written, &n, sealed + done, int(std::min(maxUpdate, length - done)))
            == 1;
        written += std::size_t(n);
    }
    // The control call takes a non-const pointer, so the tag is copied out of the const input. It
    // must be set before the final call, which does the comparison.
    std::uint8_t tag[tagSize];
    std::memcpy(tag, sealed + length, tagSize);
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1
        && EVP_DecryptFinal_ex(c.ctx, out + written, &n) == 1;
    // A wrong key, nonce, tag or additional data ends here alike, and the caller learns only that
    // authentication failed.
    if (!ok) {
        // Never leave unauthenticated plaintext behind.
        secureWipe(out, length);
        throw VaultCryptoError::authenticationFailed();
    }
}

// Draws a fresh random nonce for each call and returns it next to the ciphertext, because open
// needs the same nonce, key and additional data.
CryptoProvider::SealedBox CryptoProvider::seal(const QByteArray &plaintext, const SymmetricKey &key,
                                               const QByteArray &aad)
{
    requireAesKey(key);
    SealedBox box;
    box.nonce = randomBytes(nonceSize);
    box.sealed = QByteArray(plaintext.size() + tagSize, Qt::Uninitialized);
    sealInto(bytesOf(plaintext), std::size_t(plaintext.size()), key, bytesOf(box.nonce), bytesOf(aad),
             std::size_t(aad.size()), reinterpret_cast<std::uint8_t *>(box.sealed.data()));
    return box;
}

QByteArray CryptoProvider::open(const QByteArray &sealed, const SymmetricKey &key, const QByteArray &nonce,
                                const QByteArray &aad)
{
    requireAesKey(key);
    // openInto sees the nonce as a bare pointer and cannot check its size, so it is done here.
    // Input of exactly tagSize bytes is valid: it opens to empty plaintext once the tag is
    // verified.
    if (nonce.size() != nonceSize || sealed.size() < tagSize)
        throw VaultCryptoError::malformed(QStringLiteral("short ciphertext"));
    QByteArray out(sealed.size() - tagSize, Qt::Uninitialized);
    openInto(bytesOf(sealed), std::size_t(sealed.size()), key, bytesOf(nonce), bytesOf(aad),
             std::size_t(aad.size()), reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

// Runs extract and expand with SHA-256 and returns 32 bytes. The same key and salt with a
// different info give an unrelated key, which is how one secret can serve several purposes.
SymmetricKey CryptoProvider::hkdf(const SymmetricKey &key, const QByteArray &salt, const QByteArray &info)
{
    std::uint8_t out[32];
    bool ok = false;
    if (EVP_KDF *kdf = hkdfAlgorithm()) {
        if (EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf)) {
            // OSSL_PARAM holds non-const pointers, hence the writable array here and the
            // const_cast in ptr; the derivation only reads through them.
            char digest[] = "SHA256";
            // Stands in for an empty key, salt or info, so that OpenSSL gets a valid pointer
            // together with length 0.
            static const std::uint8_t emptyByte = 0;
            auto ptr = [](const std::uint8_t *p) { return const_cast<void *>(static_cast<const void *>(p)); };
            OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                                  ptr(key.byteCount() ? key.data() : &emptyByte), key.byteCount()),
                OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                  ptr(salt.isEmpty() ? &emptyByte : bytesOf(salt)),
                                                  std::size_t(salt.size())),
                OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                  ptr(info.isEmpty() ? &emptyByte : bytesOf(info)),
                                                  std::size_t(info.size())),
                OSSL_PARAM_construct_end(),
            };
            ok = EVP_KDF_derive(ctx, out, sizeof out, params) == 1;
            EVP_KDF_CTX_free(ctx);
        }
    }
    if (!ok) // the library cannot refuse valid HKDF inputs; this means it is broken
        throw VaultCryptoError::systemFailure(QStringLiteral("key derivation failed"));
    SymmetricKey result(out, sizeof out);
    secureWipe(out, sizeof out);
    return result;
}

namespace {

// The buffer fits the largest digest OpenSSL has, and length says how much was used: 32 bytes for
// SHA-256, 64 for SHA-512.
QByteArray hmacWith(const EVP_MD *md, const QByteArray &data, const SymmetricKey &key)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    static const std::uint8_t emptyByte = 0;
    if (!HMAC(md, key.byteCount() ? key.data() : &emptyByte, int(key.byteCount()), bytesOf(data),
              std::size_t(data.size()), out, &length))
        throw VaultCryptoError::systemFailure(QStringLiteral("message authentication failed"));
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

// Hashes in one call; the result is 20, 32 or 64 bytes for the three digests below.
QByteArray digestWith(const EVP_MD *md, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), std::size_t(data.size()), out, &length, md, nullptr) != 1)
        throw VaultCryptoError::systemFailure(QStringLiteral("digest failed"));
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

} // namespace

QByteArray CryptoProvider::hmac(const QByteArray &data, const SymmetricKey &key)
{
    return hmacWith(EVP_sha256(), data, key);
}

QByteArray CryptoProvider::hmacSHA512(const QByteArray &data, const SymmetricKey &key)
{
    return hmacWith(EVP_sha512(), data, key);
}

QByteArray CryptoProvider::sha1(const QByteArray &data) { return digestWith(EVP_sha1(), data); }
QByteArray CryptoProvider::sha256(const QByteArray &data) { return digestWith(EVP_sha256(), data); }
QByteArray CryptoProvider::sha512(const QByteArray &data) { return digestWith(EVP_sha512(), data); }

// sodium_init returns 0 the first time, 1 if it had already run and -1 on failure, so 0 and above
// count as ready. The answer is remembered, so a failure is not tried again.
bool CryptoProvider::sodiumReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// Derives a 32-byte key from a secret and salt. The cheap checks come first, so bad parameters are
// refused before any memory is claimed, and libsodium must be initialised before the hash is
// called.
SymmetricKey CryptoProvider::argon2id(const QByteArray &secret, const QByteArray &salt,
                                      const Argon2Parameters &parameters)
{
    parameters.validate();
    // crypto_pwhash takes the salt as a bare pointer and reads a fixed number of bytes, so the
    // size has to be checked here.
    if (salt.size() != Argon2Parameters::saltSize)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("Argon2id salt must be 16 bytes"));
    if (!sodiumReady())
        throw VaultCryptoError::systemFailure(QStringLiteral("libsodium unavailable"));
    std::uint8_t out[32];
    static const char emptyByte = 0;
    // libsodium wants the memory in bytes: 65536 KiB becomes 67108864. The cast precedes the
    // multiplication because a 32-bit product would wrap to 0 at 4194304 KiB.
    const int rc = crypto_pwhash(out, sizeof out, secret.isEmpty() ? &emptyByte : secret.constData(),
                                 std::size_t(secret.size()), bytesOf(salt), parameters.iterations,
                                 std::size_t(parameters.memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13);
    if (rc != 0) {
        secureWipe(out, sizeof out);
        throw VaultCryptoError::systemFailure(QStringLiteral("not enough memory for key derivation"));
    }
    SymmetricKey key(out, sizeof out);
    secureWipe(out, sizeof out);
    return key;
}

// Compares without stopping at the first difference, so the time does not show how many leading
// bytes of a guessed MAC were right. Unequal lengths return at once, and two empty arrays are
// equal.
bool CryptoProvider::macsEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects every differing bit: 0x12 against 0x13 leaves 0x01, which later equal bytes cannot
    // clear. volatile keeps the compiler from turning the loop into one with an early exit.
    volatile std::uint8_t acc = 0;
    const auto *pa = bytesOf(a);
    const auto *pb = bytesOf(b);
    for (qsizetype i = 0; i < a.size(); ++i)
        acc = acc | std::uint8_t(pa[i] ^ pb[i]);
    return acc == 0;
}

} // namespace tovra
