/*
 * Checks software sealing identities over an in-memory secret store, and which storage the
 * platform default picks when there is no TPM. The store cases shared with other suites take a
 * factory for an empty store, so the tests named after them only pass one in. FailingStore throws
 * from its three calls, which separates the store errors that get translated from those that pass
 * through. Signatures are verified straight through OpenSSL by verifies(), not by the project's
 * own P-256 check.
 */
#include "SealingIdentityCases.h"
#include "TovraSecurityMode/SecurityModeError.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <new>
#include <type_traits>

using namespace tovra;
using namespace tovra::sealtest;
using Kind = SealedNoteError::Kind;

namespace {

// A keyring that answers every call with `E`'s failure.
template <class E>
class FailingStore : public SecretStore {
public:
    std::optional<QByteArray> read(const QString &) override { throw failure(); }
    void write(const QByteArray &, const QString &) override { throw failure(); }
    void remove(const QString &) override { throw failure(); }

private:
    // The branch is chosen at compile time: SecurityModeError is built by its factory with a
    // status, while another E has to be default-constructible, as std::bad_alloc is.
    static E failure()
    {
        if constexpr (std::is_same_v<E, SecurityModeError>)
            return SecurityModeError::keychain(SecurityModeError::noSecretService);
        else
            return E();
    }
};
using NoKeyring = FailingStore<SecurityModeError>;

// ECDSA over SHA-256 with the raw r || s, checked by the library against the public point.
bool verifies(const QByteArray &publicKey, const QByteArray &data, const QByteArray &raw)
{
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    // The length 0 makes OpenSSL measure the group name itself; the point is binary, so its size
    // is passed.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("group", const_cast<char *>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string("pub", const_cast<char *>(publicKey.constData()), size_t(publicKey.size())),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    ECDSA_SIG *sig = ECDSA_SIG_new();
    // Reads bytes 0 to 31 as r and 32 to 63 as s, so raw must hold 64 bytes; the caller asserts
    // that first. set0 hands both numbers to sig, and ECDSA_SIG_free releases them.
    ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()), 32, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()) + 32, 32, nullptr));
    // EVP_DigestVerify expects an ECDSA signature in DER, not the raw pair. With der null, i2d
    // allocates the buffer, hence the OPENSSL_free below.
    unsigned char *der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(md, der, size_t(derLength), reinterpret_cast<const unsigned char *>(data.constData()),
                            size_t(data.size())) == 1;
    EVP_MD_CTX_free(md);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

namespace {

// The store cases on memory; the keyring runs them too (Keyring/).
const EmptyStore memory = [] { return std::make_shared<MemorySecretStore>(); };

} // namespace

TEST(SealingIdentityTest, LoadOrCreateKeepsOneIdentity) { loadOrCreateKeepsOneIdentity(memory); }
TEST(SealingIdentityTest, UnreadableRecordsAreLeftAlone) { unreadableRecordsAreLeftAlone(memory); }
TEST(SealingIdentityTest, DescriptionNamesNoKeys) { descriptionNamesNoKeys(memory); }
TEST(SealingIdentityTest, DestroyTwiceThenNothing) { destroyTwiceThenNothing(memory); }

TEST(SealingIdentityTest, KeysAgreeAndSign)
{
    const SealingIdentity a = identityFromSeed("a"), b = identityFromSeed("b");
    EXPECT_EQ(a.keys().sharedSecret(b.publicKey().agreement), b.keys().sharedSecret(a.publicKey().agreement));
    const QByteArray signature = a.signature("device list");
    ASSERT_EQ(signature.size(), 64);
    EXPECT_TRUE(verifies(a.publicKey().signing, "device list", signature));
    // Only the case of the last letter differs. The next check keeps the data and swaps the key:
    // the agreement key must not verify what the signing key signed.
    EXPECT_FALSE(verifies(a.publicKey().signing, "device lisT", signature));
    EXPECT_FALSE(verifies(a.publicKey().agreement, "device list", signature));
}

TEST(SealingIdentityTest, WithoutATpmPlatformStoresAreSoftwareOrUnavailable)
{
    EXPECT_EQ(SealingIdentityStore::keychainService(), QStringLiteral("app.tovranotes.sealing"));
    EXPECT_EQ(SealingIdentityStore::platformDefault(std::make_shared<MemorySecretStore>(), nullptr).storage(),
              SealingKeyStorage::software);
    // The error comes from platformDefault itself, before an identity is asked for: a missing
    // secret service surfaces as secureEnclaveUnavailable, not as the store's SecurityModeError.
    try {
        SealingIdentityStore::platformDefault(std::make_shared<NoKeyring>(), nullptr);
        ADD_FAILURE();
    } catch (const SealedNoteError &error) {
        EXPECT_EQ(error.kind(), Kind::secureEnclaveUnavailable);
    }
    // Both stores share these secrets. The hardware store has no TPM, so it can't create, and it
    // also refuses to load the software record that is written in between.
    auto secrets = std::make_shared<MemorySecretStore>();
    const SealingIdentityStore hardware(secrets, SealingKeyStorage::secureEnclave);
    EXPECT_THROW(SealingIdentity::create(hardware), SealedNoteError);
    SealingIdentity::create(softwareStore(secrets));
    EXPECT_THROW(SealingIdentity::load(hardware), SealedNoteError);
    // A failing secret store passes its own error on.
    EXPECT_THROW(SealingIdentity::loadOrCreate(softwareStore(std::make_shared<NoKeyring>())), SecurityModeError);
    // Running out of memory while asking is not a missing keyring.
    EXPECT_THROW(SealingIdentityStore::platformDefault(std::make_shared<FailingStore<std::bad_alloc>>(), nullptr), std::bad_alloc);
}
