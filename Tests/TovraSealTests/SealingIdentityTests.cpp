#include "SealTestSupport.h"

#include "TovraSeal/SealedNoteError.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <stdexcept>

using namespace tovra;
using namespace tovra::sealtest;
using Kind = SealedNoteError::Kind;

namespace {

SealingIdentityStore softwareStore(std::shared_ptr<SecretStore> secrets)
{
    return SealingIdentityStore(std::move(secrets), SealingKeyStorage::software);
}

QByteArray record(const QByteArray &v, const QByteArray &id, const char *storage, const QByteArray &agreement)
{
    return R"({"v":)" + v + R"(,"id":")" + id.toBase64() + R"(","storage":")" + storage + R"(","agreement":")"
        + agreement.toBase64() + R"(","signing":")" + QByteArray(31, 1).append(char(7)).toBase64()
        + R"(","created":1700000000123})";
}

class FailingStore : public SecretStore {
public:
    std::optional<QByteArray> read(const QString &) override { throw std::runtime_error("no keyring"); }
    void write(const QByteArray &, const QString &) override { throw std::runtime_error("no keyring"); }
    void remove(const QString &) override { throw std::runtime_error("no keyring"); }
};

// ECDSA over SHA-256 with the raw r || s, checked by the library against the public point.
bool verifies(const QByteArray &publicKey, const QByteArray &data, const QByteArray &raw)
{
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("group", const_cast<char *>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string("pub", const_cast<char *>(publicKey.constData()), size_t(publicKey.size())),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    ECDSA_SIG *sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()), 32, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()) + 32, 32, nullptr));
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

TEST(SealingIdentityTest, LoadOrCreateKeepsOneIdentity)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    const SealingIdentityStore store = softwareStore(secrets);
    EXPECT_FALSE(SealingIdentity::load(store));
    const SealingIdentity first = SealingIdentity::loadOrCreate(store);
    const SealingIdentity again = SealingIdentity::loadOrCreate(store);
    EXPECT_EQ(again.id(), first.id());
    EXPECT_EQ(again.created(), first.created());
    EXPECT_EQ(again.storage(), SealingKeyStorage::software);
    EXPECT_EQ(again.publicKey(), first.publicKey());
    EXPECT_EQ(secrets->accounts(), QStringList{QStringLiteral("sealing.identity")});

    const QString keyID = first.keyID();
    EXPECT_EQ(keyID.size(), 22);
    EXPECT_EQ(SealedBytes::fromBase64URL(keyID), first.id());
    const SealingPublicKey key = first.publicKey();
    EXPECT_EQ(key.agreement.size(), 65);
    EXPECT_EQ(key.signing.size(), 65);
    EXPECT_EQ(key.agreement[0], 0x04);
    EXPECT_EQ(key.signing[0], 0x04);
    EXPECT_NE(key.agreement, key.signing);
}

TEST(SealingIdentityTest, KeysAgreeAndSign)
{
    const SealingIdentity a = identityFromSeed("a"), b = identityFromSeed("b");
    EXPECT_EQ(a.keys().sharedSecret(b.publicKey().agreement), b.keys().sharedSecret(a.publicKey().agreement));
    const QByteArray signature = a.signature("device list");
    ASSERT_EQ(signature.size(), 64);
    EXPECT_TRUE(verifies(a.publicKey().signing, "device list", signature));
    EXPECT_FALSE(verifies(a.publicKey().signing, "device lisT", signature));
    EXPECT_FALSE(verifies(a.publicKey().agreement, "device list", signature));
}

TEST(SealingIdentityTest, UnreadableRecordsAreLeftAlone)
{
    const QByteArray id(16, 'i');
    const QByteArray scalar = QByteArray(31, 0).append(char(5));
    const struct {
        const char *name;
        QByteArray record;
    } cases[] = {
        {"not JSON", "sealing identity"},
        {"version 2", record("2", id, "software", scalar)},
        {"id of 15 bytes", record("1", QByteArray(15, 'i'), "software", scalar)},
        {"another storage", record("1", id, "secureEnclave", scalar)},
        {"a zero key", record("1", id, "software", QByteArray(32, 0))},
        {"a short key", record("1", id, "software", QByteArray(31, 1))},
        {"a key past the order", record("1", id, "software", QByteArray(32, char(0xff)))},
    };
    for (const auto &c : cases) {
        auto secrets = std::make_shared<MemorySecretStore>();
        secrets->write(c.record, QStringLiteral("sealing.identity"));
        const SealingIdentityStore store = softwareStore(secrets);
        for (int i = 0; i < 2; ++i) {
            try {
                SealingIdentity::loadOrCreate(store);
                ADD_FAILURE() << c.name;
            } catch (const SealedNoteError &error) {
                EXPECT_EQ(error.kind(), Kind::identityUnreadable) << c.name;
            }
        }
        EXPECT_EQ(secrets->read(QStringLiteral("sealing.identity")), c.record) << c.name;
    }
    // The same fields, well formed, load.
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->write(record("1", id, "software", scalar), QStringLiteral("sealing.identity"));
    const auto loaded = SealingIdentity::load(softwareStore(secrets));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id(), id);
    EXPECT_EQ(loaded->created(), Instant::fromMillis(1700000000123));
}

TEST(SealingIdentityTest, DescriptionNamesNoKeys)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    const SealingIdentity identity = SealingIdentity::create(softwareStore(secrets));
    EXPECT_EQ(identity.description(), QStringLiteral("SealingIdentity(%1, software)").arg(identity.keyID()));
    std::ostringstream printed;
    PrintTo(identity, &printed);
    EXPECT_EQ(QString::fromStdString(printed.str()), identity.description());
}

TEST(SealingIdentityTest, DestroyTwiceThenNothing)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    const SealingIdentityStore store = softwareStore(secrets);
    SealingIdentity::create(store);
    SealingIdentity::destroy(store);
    SealingIdentity::destroy(store);
    EXPECT_FALSE(SealingIdentity::load(store));
}

TEST(SealingIdentityTest, PlatformStoresAreSoftwareOrUnavailable)
{
    EXPECT_EQ(SealingIdentityStore::keychainService(), QStringLiteral("app.tovranotes.sealing"));
    EXPECT_EQ(SealingIdentityStore::platformDefault(std::make_shared<MemorySecretStore>()).storage(),
              SealingKeyStorage::software);
    try {
        SealingIdentityStore::platformDefault(std::make_shared<FailingStore>());
        ADD_FAILURE();
    } catch (const SealedNoteError &error) {
        EXPECT_EQ(error.kind(), Kind::secureEnclaveUnavailable);
    }
    auto secrets = std::make_shared<MemorySecretStore>();
    const SealingIdentityStore hardware(secrets, SealingKeyStorage::secureEnclave);
    EXPECT_THROW(SealingIdentity::create(hardware), SealedNoteError);
    SealingIdentity::create(softwareStore(secrets));
    EXPECT_THROW(SealingIdentity::load(hardware), SealedNoteError);
    // A failing secret store passes its own error on.
    EXPECT_THROW(SealingIdentity::loadOrCreate(softwareStore(std::make_shared<FailingStore>())), std::runtime_error);
}
