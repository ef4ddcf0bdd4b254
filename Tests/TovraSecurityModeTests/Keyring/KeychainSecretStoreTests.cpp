/*
 * Runs the secret store against a real keyring, and against sessions where no keyring answers. Two
 * environment variables decide which tests run and the rest skip, so a run outside the sandbox
 * passes without having checked anything here. The keyring tests build up from single items,
 * through the inventory and software binding keys, to the whole device check. Each of them works
 * under service names of its own, because items live in the keyring and outlast the store object
 * that wrote them.
 */
#include "SecurityModeTestSupport.h"

#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/DeviceCheck.h"
#include "TovraSecurityMode/KeychainSecretStore.h"

#include "TovraCrypto/P256.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

const QString service = QStringLiteral("app.tovranotes.test.hrsm");
// The explicit length keeps the bytes after the embedded zero, where a plain C string would end.
// The literal spells 4 + 7 = 11 bytes and its closing zero is the twelfth, which is why the
// inventory test expects size 12.
const QByteArray secret("k\x00\x01\xff-secret", 12);

// Only ever inside scripts/with-test-keyring, so the user's own keyring is never touched.
bool inSandbox(const char *mode)
{
    // Both variables must be set: the mode alone isn't enough, so a stray value can't send the
    // tests to the user's keyring.
    return !qgetenv("TOVRA_KEYRING_SANDBOX").isEmpty() && qgetenv("TOVRA_KEYRING_MODE") == mode;
}

// Gives nullopt when the call returns normally, so comparing the result with an error also fails
// if nothing was thrown. An exception of another type passes through and fails the test.
std::optional<SecurityModeError> failure(const std::function<void()> &call)
{
    return thrown<SecurityModeError>(call);
}

} // namespace

TEST(KeychainSecretStore, ReadWriteUpdateDelete)
{
    if (!inSandbox("keyring"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    KeychainSecretStore store(service);
    EXPECT_EQ(store.read("state"), std::nullopt);
    // Update needs an item that is already there, whereas write creates one. This must stay ahead
    // of the first write.
    EXPECT_EQ(failure([&] { store.update("x", "state"); }), SecurityModeError::keychain(-25300));
    store.write(secret, "state");
    // A fresh store object does the reading, so the value has to come from the keyring and not
    // from anything the writer kept in memory.
    EXPECT_EQ(KeychainSecretStore(service).read("state"), secret); // binary bytes survive the trip
    store.write("two", "state");                                   // replaces, no second item
    EXPECT_EQ(store.read("state"), QByteArray("two"));
    store.update("three", "state");
    EXPECT_EQ(store.read("state"), QByteArray("three"));
    EXPECT_EQ(KeychainSecretStore(service + ".other").read("state"), std::nullopt); // services stay apart
    store.remove("state");
    store.remove("state"); // already gone: fine
    EXPECT_EQ(store.read("state"), std::nullopt);
}

TEST(KeychainSecretStore, InventoryListsSizesSortedThenRemoveAllWipes)
{
    if (!inSandbox("keyring"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    KeychainSecretStore store(service + ".inventory"), neighbour(service + ".neighbour");
    EXPECT_EQ(store.inventory(), QList<SecretItemInfo>());
    // Whole seconds, rounded down. The check below allows one second more, so a keyring clock that
    // rounds differently doesn't fail the test.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // Written in the order b, c, a, so a list in order of insertion can't pass for a sorted one.
    // The empty value must still count as an item, with size 0.
    store.write(secret, "b");
    store.write("", "c");
    store.write("12345", "a");
    neighbour.write("kept", "a");

    const QList<SecretItemInfo> items = store.inventory();
    // Stops the test on a wrong count, because the loop below indexes items 0 to 2.
    ASSERT_EQ(items.size(), 3);
    const struct {
        const char *account;
        qint64 size;
    } expected[] = {{"a", 5}, {"b", 12}, {"c", 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].account);
        EXPECT_EQ(items[i].account, QString::fromLatin1(expected[i].account));
        EXPECT_EQ(items[i].size, expected[i].size);
        // Both dates are optional, so this has to stop the test before the next lines dereference
        // them.
        ASSERT_TRUE(items[i].created && items[i].modified);
        EXPECT_GE(items[i].created->toSecsSinceEpoch(), before - 1);
        EXPECT_GE(*items[i].modified, *items[i].created);
    }

    store.removeAll();
    EXPECT_EQ(store.inventory(), QList<SecretItemInfo>());
    EXPECT_EQ(store.read("a"), std::nullopt);
    store.removeAll(); // nothing left: fine
    // The same account name under another service survives, so the wipe goes by service and not by
    // account.
    EXPECT_EQ(neighbour.read("a"), QByteArray("kept"));
}

TEST(KeychainSecretStore, BindingKeysLiveInTheKeyring)
{
    if (!inSandbox("keyring"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    const QString bindingService = service + ".binding";
    auto secrets = std::make_shared<KeychainSecretStore>(bindingService);
    // With no TPM passed in, the platform's choice falls to software keys kept in the given secret
    // store.
    const auto bindings = DeviceBinding::platformDefault(secrets, nullptr);
    EXPECT_FALSE(bindings->isHardwareBacked());
    EXPECT_EQ(secrets->inventory(), QList<SecretItemInfo>()); // asking stores nothing

    const QString label = QStringLiteral("hrsm.0123456789abcdef0123456789abcdef");
    // An unknown label gives a null pointer, not an exception.
    EXPECT_EQ(bindings->load(label), nullptr);
    const auto key = bindings->create(label);
    const QList<SecretItemInfo> items = secrets->inventory();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].account, DeviceBinding::account(label));
    EXPECT_EQ(items[0].size, 32);

    // Another store over the same service finds the same key, and it agrees like the one made.
    SoftwareBindingStore again(std::make_shared<KeychainSecretStore>(bindingService));
    const auto loaded = again.load(label);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->publicKey(), key->publicKey());
    const auto peer = SoftwareBindingStore::throwaway();
    // Equal public keys alone wouldn't exercise the reloaded private half. Here it agrees with a
    // peer, and the peer agrees with the key first made: both sides must reach the same secret.
    EXPECT_EQ(loaded->sharedSecret(peer->publicKey()), peer->sharedSecret(key->publicKey()));

    // With false the rewrite stores the same key again; with true it puts a new key under the
    // label.
    EXPECT_EQ(bindings->rewrite(label, false)->publicKey(), key->publicKey());
    const auto renewed = bindings->rewrite(label, true);
    EXPECT_NE(renewed->publicKey(), key->publicKey());
    EXPECT_EQ(again.load(label)->publicKey(), renewed->publicKey());
    EXPECT_EQ(secrets->inventory().size(), 1); // replaced in place, no second item

    bindings->destroy(label);
    // The second call finds nothing to destroy and must not throw.
    bindings->destroy(label);
    EXPECT_EQ(again.load(label), nullptr);
    EXPECT_EQ(secrets->inventory(), QList<SecretItemInfo>());
}

// The real check at the mode's real cost: a few seconds.
TEST(KeychainSecretStore, TheDeviceCheckRunsOnTheKeyringAndLeavesNothing)
{
    if (!inSandbox("keyring"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    const HRSMDeviceCheck::Report report = HRSMDeviceCheck::runOnThisDevice(2);
    const QString text = report.text();
    EXPECT_TRUE(report.completed) << text.toStdString();
    // Matches only up to the semicolon, so the rest of that line is free to vary.
    EXPECT_TRUE(report.lines.first().contains(": software keys in the keyring (no TPM this user may open here; "));
    EXPECT_TRUE(text.contains("Throwaway setup (armed for destruction), keyring service app.tovranotes.hrsm-device-check:"));
    EXPECT_TRUE(text.contains("Destroying unlock (second credential): opened the other vault"));
    // The keyring keeps an item's modified time when the same bytes are stored again, so here the
    // destroying unlock shows: only the renewed device key moves.
    EXPECT_TRUE(text.contains("The two unlocks changed the same items and attributes: NO (see above)"));
    EXPECT_TRUE(text.contains("  device key: created kept, modified moved, same size"));
    EXPECT_TRUE(text.contains("Device keys renewed by the destruction: 1 of 2"));
    EXPECT_TRUE(text.contains("Private credential after the destruction: refused"));
    EXPECT_TRUE(text.contains("(2 in a row)"));
    EXPECT_EQ(report.lines.last(), "Removed afterwards: everything");
    // Looks in the keyring itself under the check's own service, so the clean-up isn't taken on
    // the report's word.
    EXPECT_EQ(KeychainSecretStore(QString::fromLatin1(HRSMDeviceCheck::service)).inventory(), QList<SecretItemInfo>());
}

TEST(NoSecretService, NoBindingStoreAndTheDeviceCheckChecksNothing)
{
    if (!inSandbox("no-bus") && !inSandbox("no-service"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring no-bus or no-service";
    // The keyring error doesn't reach the caller as such: a store that can't answer turns into the
    // error for having no place to keep device keys.
    EXPECT_EQ(failure([] { DeviceBinding::platformDefault(std::make_shared<KeychainSecretStore>(service), nullptr); }),
              SecurityModeError::of(SecurityModeError::Kind::secureEnclaveUnavailable));
    const HRSMDeviceCheck::Report report = HRSMDeviceCheck::runOnThisDevice(1);
    // The device check reports the missing keyring instead of throwing, and the size must hold
    // before the second line is read.
    ASSERT_EQ(report.lines.size(), 2);
    EXPECT_EQ(report.lines[1], "No keyring answered: nothing was checked.");
    EXPECT_FALSE(report.completed);
}

TEST(NoSecretService, EveryCallFailsWithNoSecretService)
{
    if (!inSandbox("no-bus") && !inSandbox("no-service"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring no-bus or no-service";
    KeychainSecretStore store(service);
    const auto noService = SecurityModeError::keychain(SecurityModeError::noSecretService);
    // The lambdas hold the store by reference, so it has to outlive the table.
    const struct {
        const char *name;
        std::function<void()> call;
    } calls[] = {
        {"read", [&] { store.read("a"); }},
        {"write", [&] { store.write(secret, "a"); }},
        {"update", [&] { store.update(secret, "a"); }},
        {"remove", [&] { store.remove("a"); }},
        {"inventory", [&] { store.inventory(); }},
        {"removeAll", [&] { store.removeAll(); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.call), noService);
    }
}
