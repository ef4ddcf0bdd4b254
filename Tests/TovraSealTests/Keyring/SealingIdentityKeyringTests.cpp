#include "SealingIdentityCases.h"

#include "TovraSecurityMode/KeychainSecretStore.h"
#include "TovraSecurityMode/SecurityModeError.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::sealtest;

namespace {

const QString service = SealingIdentityStore::keychainService() + QStringLiteral(".test");

// Only ever inside scripts/with-test-keyring, so the user's own keyring is never touched.
bool inSandbox(const char *mode)
{
    return !qgetenv("TOVRA_KEYRING_SANDBOX").isEmpty() && qgetenv("TOVRA_KEYRING_MODE") == mode;
}

const EmptyStore keyring = [] {
    auto store = std::make_shared<KeychainSecretStore>(service);
    store->removeAll();
    return store;
};

} // namespace

class SealingIdentityKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inSandbox("keyring"))
            GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    }
};

TEST_F(SealingIdentityKeyring, LoadOrCreateKeepsOneIdentity) { loadOrCreateKeepsOneIdentity(keyring); }
TEST_F(SealingIdentityKeyring, UnreadableRecordsAreLeftAlone) { unreadableRecordsAreLeftAlone(keyring); }
TEST_F(SealingIdentityKeyring, DescriptionNamesNoKeys) { descriptionNamesNoKeys(keyring); }
TEST_F(SealingIdentityKeyring, DestroyTwiceThenNothing) { destroyTwiceThenNothing(keyring); }

TEST_F(SealingIdentityKeyring, WithoutATpmThePlatformStoreIsSoftwareAndLoadsWhatAnotherProcessStored)
{
    const SealingIdentityStore store = SealingIdentityStore::platformDefault(keyring(), nullptr);
    EXPECT_EQ(store.storage(), SealingKeyStorage::software);
    const SealingIdentity made = SealingIdentity::loadOrCreate(store);
    // A second store over the same service, as the next start of the application opens it.
    const auto loaded = SealingIdentity::load(
        SealingIdentityStore::platformDefault(std::make_shared<KeychainSecretStore>(service), nullptr));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id(), made.id());
    EXPECT_EQ(loaded->publicKey(), made.publicKey());
    EXPECT_EQ(loaded->signature("device list").size(), 64);
}

TEST(NoSecretService, NoSealingStoreAndNoIdentity)
{
    if (!inSandbox("no-bus") && !inSandbox("no-service"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring no-bus or no-service";
    const auto secrets = std::make_shared<KeychainSecretStore>(service);
    try {
        SealingIdentityStore::platformDefault(secrets, nullptr);
        ADD_FAILURE() << "a store without a keyring";
    } catch (const SealedNoteError &error) {
        EXPECT_EQ(error.kind(), SealedNoteError::Kind::secureEnclaveUnavailable);
    }
    // Past the check, the keyring's own error reaches the caller unchanged.
    try {
        SealingIdentity::loadOrCreate(softwareStore(secrets));
        ADD_FAILURE() << "an identity without a keyring";
    } catch (const SecurityModeError &error) {
        EXPECT_EQ(error, SecurityModeError::keychain(SecurityModeError::noSecretService));
    }
}
