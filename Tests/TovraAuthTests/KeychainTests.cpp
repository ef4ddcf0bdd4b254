/*
 * Runs the caching store, the service naming and the token vault against an in-memory backend. The
 * store tests build a fixture, arrange stored items or failing statuses through its shared state,
 * then compare results with the backend's call log. A request missing from that log was answered
 * by the cache, so the log is what tells a cached answer from a fresh one. The vault test works
 * one layer up and checks how tokens are laid out as keychain items.
 */
#include "MemoryKeychain.h"

#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/KeychainStore.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

namespace tovra {
namespace {

const QString testService = QStringLiteral("app.tovranotes.calendar");
const QString testItem = QStringLiteral("client-secret");

struct KeychainFixture {
    // The store takes ownership of its backend, so the test keeps this second handle on the state
    // to arrange and inspect it. It has to be declared before the store, whose initializer uses
    // it.
    std::shared_ptr<MemoryKeychain::State> state = std::make_shared<MemoryKeychain::State>();
    KeychainStore store{std::make_unique<MemoryKeychain>(state)};
    QStringList calls()
    {
        std::lock_guard lock(state->mutex);
        // Taking the log also empties it, so each check sees only the calls made since the
        // previous one.
        return std::exchange(state->calls, {});
    }
};

TEST(KeychainNames, TestRunsGetTheirOwnNames)
{
    EXPECT_EQ(KeychainNames::service(QStringLiteral("base"), {}), QStringLiteral("base"));
    // A variable that is set but empty counts as not set: the base name stays as it is.
    EXPECT_EQ(KeychainNames::service(QStringLiteral("base"), {{QStringLiteral("TOVRANOTES_DATA_DIR"), QString()}}),
              QStringLiteral("base"));
    const QString named = KeychainNames::service(QStringLiteral("base"), {{QStringLiteral("TOVRANOTES_DATA_DIR"), QStringLiteral("/tmp/x")}});
    // The suffix is the first 6 bytes of the folder's SHA-256 in hex, hence 12 characters.
    EXPECT_EQ(named.size(), QStringLiteral("base.test-").size() + 12);
    EXPECT_TRUE(named.startsWith(QStringLiteral("base.test-")));
    EXPECT_EQ(named, QStringLiteral("base.test-") + QString::fromLatin1(QCryptographicHash::hash("/tmp/x", QCryptographicHash::Sha256).left(6).toHex()));
}

TEST(KeychainStore, MissingThenSaved)
{
    KeychainFixture f;
    EXPECT_FALSE(f.store.load(testItem, testService));
    EXPECT_FALSE(f.store.update("x", testItem, testService)); // the cached miss answers
    EXPECT_EQ(f.calls(), QStringList({"read"}));
    f.store.save("secret", testItem, testService);
    EXPECT_EQ(f.store.load(testItem, testService), QByteArray("secret"));
    EXPECT_EQ(f.calls(), QStringList({"save"})); // the load came from the cache
    EXPECT_TRUE(f.store.update("newer", testItem, testService));
    EXPECT_EQ(f.store.load(testItem, testService), QByteArray("newer"));
    f.store.remove(testItem, testService);
    EXPECT_FALSE(f.store.load(testItem, testService));
    // Neither load above adds a "read": the update left the new value in the cache, and the remove
    // left a cached miss.
    EXPECT_EQ(f.calls(), QStringList({"update", "remove"}));
}

TEST(KeychainStore, RefusalsAreAskedOnce)
{
    const struct {
        const char *name;
        KeychainRead::Kind interactive;
        std::optional<QByteArray> loaded;
    } rows[] = {
        {"allowed on asking", KeychainRead::Kind::found, QByteArray("secret")},
        {"refused again", KeychainRead::Kind::refused, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        KeychainFixture f;
        f.state->items[{testService, testItem}] = "secret";
        f.state->silentRead = KeychainRead::Kind::refused;
        f.state->interactiveRead = row.interactive;
        EXPECT_EQ(f.store.load(testItem, testService), row.loaded);
        EXPECT_EQ(f.store.load(testItem, testService), row.loaded);
        // The first load asks silently, is refused, and asks once more interactively. The second
        // load adds nothing to the log, whether the interactive answer was the item or another
        // refusal.
        EXPECT_EQ(f.calls(), QStringList({"read", "read!"}));
    }
}

TEST(KeychainStore, FailedWrites)
{
    KeychainFixture f;
    f.state->saveStatus = -34;
    try {
        f.store.save("secret", testItem, testService);
        ADD_FAILURE();
    } catch (const CalendarSyncError &e) {
        // The backend's status is carried in the error text, here -34.
        EXPECT_EQ(e, CalendarSyncError::transient(QStringLiteral("keychain -34")));
    }
    f.state->saveStatus = 0;
    // The item is put in behind the store's back, so only a read that reaches the backend can find
    // it. A value or a miss cached by the failed save would answer instead.
    f.state->items[{testService, testItem}] = "kept";
    EXPECT_EQ(f.store.load(testItem, testService), QByteArray("kept")); // no cache entry was left
    const struct {
        int status;
        QStringList callsAfter; // what a later update does
    } rows[] = {
        {KeychainStatus::itemNotFound, {}},                        // cached missing
        {KeychainStatus::interactionNotAllowed, {}},               // cached refused
        {-50, {"update"}},                                         // no cache entry: asks again
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        KeychainFixture g;
        g.state->items[{testService, testItem}] = "old";
        // The forced status wins although the item exists, so itemNotFound can be tried with an
        // item in place.
        g.state->updateStatus = row.status;
        EXPECT_FALSE(g.store.update("new", testItem, testService));
        // Throws away the first update's calls; callsAfter covers the second one alone.
        g.calls();
        EXPECT_FALSE(g.store.update("new", testItem, testService));
        EXPECT_EQ(g.calls(), row.callsAfter);
    }
}

TEST(KeychainVault, TokensAsItems)
{
    KeychainFixture f;
    KeychainVault vault(testService, &f.store);
    const OAuthTokens tokens{QStringLiteral("a"), QStringLiteral("r"), Instant(2e9), QStringLiteral("me")};
    // A replace needs tokens already stored for the connection, and there are none yet.
    EXPECT_FALSE(vault.replace(tokens, QStringLiteral("box.1")));
    vault.store(tokens, QStringLiteral("box.1"));
    vault.store(tokens, QStringLiteral("dropbox.2"));
    // Two items that must not be listed as connections: one in the right service without the
    // "tokens." prefix, one with the prefix in another service.
    f.state->items[{testService, QStringLiteral("box.client-secret")}] = "not tokens";
    f.state->items[{QStringLiteral("other"), QStringLiteral("tokens.x")}] = "elsewhere";
    EXPECT_EQ(vault.tokens(QStringLiteral("box.1")), tokens);
    // Pins the stored form: the account is "tokens." plus the connection ID, and the data is the
    // tokens' JSON.
    EXPECT_EQ(OAuthTokens::fromJSON(f.state->items[{testService, QStringLiteral("tokens.box.1")}]), tokens);
    EXPECT_EQ(vault.connectionIDs(), QStringList({"box.1", "dropbox.2"}));
    f.state->items[{testService, QStringLiteral("tokens.broken")}] = "{";
    EXPECT_FALSE(vault.tokens(QStringLiteral("broken")));
    f.state->saveStatus = -25291;
    vault.store(tokens, QStringLiteral("c")); // logged, not raised
    f.state->saveStatus = 0;
    vault.removeAllTokens();
    EXPECT_EQ(vault.connectionIDs(), QStringList());
    EXPECT_FALSE(vault.tokens(QStringLiteral("box.1")));
}

} // namespace
} // namespace tovra
