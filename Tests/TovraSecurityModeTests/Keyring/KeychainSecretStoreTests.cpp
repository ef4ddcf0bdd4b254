#include "SecurityModeTestSupport.h"

#include "TovraSecurityMode/KeychainSecretStore.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

const QString service = QStringLiteral("app.tovranotes.test.hrsm");
const QByteArray secret("k\x00\x01\xff-secret", 12);

// Only ever inside scripts/with-test-keyring, so the user's own keyring is never touched.
bool inSandbox(const char *mode)
{
    return !qgetenv("TOVRA_KEYRING_SANDBOX").isEmpty() && qgetenv("TOVRA_KEYRING_MODE") == mode;
}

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
    EXPECT_EQ(failure([&] { store.update("x", "state"); }), SecurityModeError::keychain(-25300));
    store.write(secret, "state");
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
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    store.write(secret, "b");
    store.write("", "c");
    store.write("12345", "a");
    neighbour.write("kept", "a");

    const QList<SecretItemInfo> items = store.inventory();
    ASSERT_EQ(items.size(), 3);
    const struct {
        const char *account;
        qint64 size;
    } expected[] = {{"a", 5}, {"b", 12}, {"c", 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].account);
        EXPECT_EQ(items[i].account, QString::fromLatin1(expected[i].account));
        EXPECT_EQ(items[i].size, expected[i].size);
        ASSERT_TRUE(items[i].created && items[i].modified);
        EXPECT_GE(items[i].created->toSecsSinceEpoch(), before - 1);
        EXPECT_GE(*items[i].modified, *items[i].created);
    }

    store.removeAll();
    EXPECT_EQ(store.inventory(), QList<SecretItemInfo>());
    EXPECT_EQ(store.read("a"), std::nullopt);
    store.removeAll(); // nothing left: fine
    EXPECT_EQ(neighbour.read("a"), QByteArray("kept"));
}

TEST(NoSecretService, EveryCallFailsWithNoSecretService)
{
    if (!inSandbox("no-bus") && !inSandbox("no-service"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring no-bus or no-service";
    KeychainSecretStore store(service);
    const auto noService = SecurityModeError::keychain(SecurityModeError::noSecretService);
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
