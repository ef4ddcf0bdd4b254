// This computer's sealing setup over a throw-away keyring (scripts/with-test-keyring): the
// sealing service is the data folder's own, the identity and the pins live in it as separate
// items, and the pins written are the pins read.
#include "TovraNotes/Services/SealingDevice.h"

#include "TovraSeal/SealingIdentity.h"
#include "TovraSecurityMode/KeychainSecretStore.h"

#include <gtest/gtest.h>

using namespace tovra;

TEST(SealingDeviceKeyring, IdentityAndPinsLiveInTheDataFoldersService)
{
    ASSERT_TRUE(!qgetenv("TOVRA_KEYRING_SANDBOX").isEmpty() && qgetenv("TOVRA_KEYRING_MODE") == "keyring")
        << "runs inside scripts/with-test-keyring keyring";
    qputenv("TOVRANOTES_DATA_DIR", "/tmp/sealing device test");
    const QString service = SealingDevice::keychainService();
    EXPECT_TRUE(service.startsWith(QStringLiteral("app.tovranotes.sealing.test-"))) << service.toStdString();
    KeychainSecretStore items(service);
    items.removeAll();

    const std::shared_ptr<const SealingDevice> device = SealingDevice::forApp();
    const SealingIdentity identity = SealingIdentity::loadOrCreate(device->store());
    EXPECT_EQ(SealingIdentity::load(device->store())->keyID(), identity.keyID());

    SecretStorePins pins(std::make_shared<KeychainSecretStore>(service));
    EXPECT_EQ(pins.read(), std::nullopt);
    pins.write("{\"contacts\":{}}");
    EXPECT_EQ(pins.read(), QByteArray("{\"contacts\":{}}"));
    EXPECT_EQ(items.read(QStringLiteral("sealing.pins")), QByteArray("{\"contacts\":{}}"));
    EXPECT_TRUE(items.read(QStringLiteral("sealing.identity")).has_value());
    EXPECT_FALSE(device->name().isEmpty());
    items.removeAll();
}
