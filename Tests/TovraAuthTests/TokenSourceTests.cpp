/*
 * Runs a RefreshingTokenSource against an in-memory keychain and a model of an OAuth server, and
 * checks which access token it hands out and how often it asks the server. TokenFixture wires the
 * parts together: a test puts tokens into the vault, asks a source for an access token, then reads
 * the vault and the request count to see what the refresh did. The clock stands still at tokenNow,
 * so a stored token is valid or expired purely by the expiry a test gives it. Some tests build
 * their own source, to put another vault or transport in its way.
 */
#include "MemoryKeychain.h"

#include "SyncTestSupport/FakeAuthServer.h"
#include "SyncTestSupport/ModelTransport.h"

#include "TovraAuth/Keychain/RefreshingTokenSource.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraCalendarModel/Calendar.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovra {
namespace {

const Instant tokenNow(1'000'000);
const QString connection = QStringLiteral("box.1");

struct TokenFixture {
    explicit TokenFixture(FakeAuthServer::Profile profile = FakeAuthServer::Profile::dropbox)
        : auth(profile), transport(auth.model()), vault(QStringLiteral("svc"), &store)
    {
        auth.acceptRefreshToken(QStringLiteral("refresh-0"));
    }
    RefreshingTokenSource source() { return RefreshingTokenSource(connection, auth.config(), vault, transport, [] { return tokenNow; }); }
    void storeTokens(Instant expiresAt, std::optional<QString> refresh = QStringLiteral("refresh-0"))
    {
        vault.store({QStringLiteral("stored"), std::move(refresh), expiresAt, QStringLiteral("me")}, connection);
    }

    // Members are built in this order and destroyed in reverse: transport takes its handler from
    // auth, store wraps a keychain made over state, and vault is given the address of store. None
    // of them can move above the one it needs.
    FakeAuthServer auth;
    ModelTransport transport;
    std::shared_ptr<MemoryKeychain::State> state = std::make_shared<MemoryKeychain::State>();
    KeychainStore store{std::make_unique<MemoryKeychain>(state)};
    KeychainVault vault;
};

// Catches only CalendarSyncError; another exception type passes through and fails the test. The
// value returned after a missing throw has a kind that no test here expects, so the caller's
// comparison fails as well.
CalendarSyncError calendarError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const CalendarSyncError &e) {
        return e;
    }
    ADD_FAILURE() << "no CalendarSyncError";
    return CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse);
}

TEST(RefreshingTokenSource, ValidExpiredAndInvalidated)
{
    TokenFixture f;
    f.storeTokens(tokenNow.adding(1));
    RefreshingTokenSource source = f.source();
    EXPECT_EQ(source.accessToken(), QStringLiteral("stored"));
    EXPECT_EQ(f.auth.tokenRequests(), 0);

    // The stored token is still valid at tokenNow, so without this call the next read would return
    // it again and send nothing.
    source.invalidate();
    EXPECT_EQ(source.accessToken(), QStringLiteral("access-1"));
    EXPECT_EQ(source.accessToken(), QStringLiteral("access-1")); // the force flag was cleared
    const auto kept = f.vault.tokens(connection);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->refreshToken, QStringLiteral("refresh-0")); // no rotation in this profile
    EXPECT_EQ(kept->account, QStringLiteral("me"));
    EXPECT_EQ(kept->expiresAt, tokenNow.adding(3540));

    f.storeTokens(tokenNow); // expiring exactly now counts as expired
    EXPECT_EQ(source.accessToken(), QStringLiteral("access-2"));
    // One request came from invalidate() and one from the expiry; the repeated read between them
    // added none.
    EXPECT_EQ(f.auth.tokenRequests(), 2);
}

TEST(RefreshingTokenSource, AnotherSourcesFreshTokenIsTaken)
{
    // The vault moves on between the source's first read and its refresh: another source of
    // the connection stored a fresh token meanwhile.
    struct MovingVault final : TokenVault {
        TokenVault &inner;
        int reads = 0;
        explicit MovingVault(TokenVault &v) : inner(v) {}
        std::optional<OAuthTokens> tokens(const QString &c) override
        {
            auto t = inner.tokens(c);
            // Only the first read is altered. From the second on, the source sees the token that
            // is really stored, as if it had just been written.
            if (reads++ == 0 && t)
                t->accessToken = QStringLiteral("stale");
            return t;
        }
        void store(const OAuthTokens &t, const QString &c) override { inner.store(t, c); }
        bool replace(const OAuthTokens &t, const QString &c) override { return inner.replace(t, c); }
        void remove(const QString &c) override { inner.remove(c); }
    };
    TokenFixture f;
    f.storeTokens(tokenNow.adding(100));
    MovingVault vault(f.vault);
    RefreshingTokenSource source(connection, f.auth.config(), vault, f.transport, [] { return tokenNow; });
    // Pushes the source past its first, still valid token. It then finds "stored" where it had
    // read "stale", takes that as the fresh token and sends no request.
    source.invalidate();
    EXPECT_EQ(source.accessToken(), QStringLiteral("stored"));
    EXPECT_EQ(f.auth.tokenRequests(), 0);
}

TEST(RefreshingTokenSource, TenCallersOneRequest)
{
    TokenFixture f(FakeAuthServer::Profile::box);
    f.storeTokens(tokenNow.adding(-1));
    RefreshingTokenSource source = f.source();
    // Sized before the threads start, so each thread writes its own element and nothing is
    // reallocated under them. The joins have to come before the results are read.
    std::vector<QString> tokens(10);
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&, i] { tokens[i] = source.accessToken(); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(f.auth.tokenRequests(), 1);
    for (const QString &t : tokens)
        EXPECT_EQ(t, QStringLiteral("access-1"));
    // Box rotates refresh tokens: the new one is stored, and the old one is no longer accepted.
    EXPECT_EQ(f.vault.tokens(connection)->refreshToken, QStringLiteral("refresh-1"));
    EXPECT_EQ(f.auth.currentRefreshToken(), QStringLiteral("refresh-1"));
    // This second refresh succeeds only if the source sends the rotated refresh-1, not the
    // refresh-0 it began with.
    source.invalidate();
    EXPECT_EQ(source.accessToken(), QStringLiteral("access-2"));
}

TEST(RefreshingTokenSource, Failures)
{
    using K = CalendarSyncError::Kind;
    {
        TokenFixture f;
        EXPECT_EQ(calendarError([&] { f.source().accessToken(); }), CalendarSyncError::of(K::notConnected));
    }
    {
        TokenFixture f;
        // Without a refresh token there is nothing to send, so the source fails before it reaches
        // the server.
        f.storeTokens(tokenNow, std::nullopt);
        EXPECT_EQ(calendarError([&] { f.source().accessToken(); }), CalendarSyncError::of(K::unauthorized));
        EXPECT_EQ(f.auth.tokenRequests(), 0);
    }
    {
        TokenFixture f;
        f.storeTokens(tokenNow);
        f.auth.setRefuseGrants(true);
        EXPECT_EQ(calendarError([&] { f.source().accessToken(); }), CalendarSyncError::of(K::unauthorized));
        EXPECT_EQ(f.vault.tokens(connection)->accessToken, QStringLiteral("stored")); // untouched
    }
    {
        // The connection is removed while its refresh is on the wire.
        TokenFixture f;
        f.storeTokens(tokenNow);
        LoopbackHttpServer::Handler model = f.auth.model();
        // The model still gives its normal answer after the removal, so the error comes from the
        // missing vault entry and not from the reply.
        ModelTransport removing([&](const LoopbackHttpServer::Request &r) {
            f.vault.remove(connection);
            return model(r);
        });
        RefreshingTokenSource source(connection, f.auth.config(), f.vault, removing, [] { return tokenNow; });
        EXPECT_EQ(calendarError([&] { source.accessToken(); }), CalendarSyncError::of(K::notConnected));
    }
    {
        TokenFixture f;
        f.storeTokens(tokenNow);
        ModelTransport consent([](const LoopbackHttpServer::Request &) {
            return LoopbackHttpServer::Reply::json(400, R"({"error":"invalid_grant","error_description":"AADSTS65001"})");
        });
        RefreshingTokenSource source(connection, f.auth.config(), f.vault, consent, [] { return tokenNow; });
        EXPECT_EQ(calendarError([&] { source.accessToken(); }), CalendarSyncError::of(K::unauthorized));
    }
    {
        TokenFixture f;
        f.storeTokens(tokenNow);
        // A 200 reply that lacks an access token surfaces as OAuthError, so this case can't go
        // through calendarError.
        ModelTransport garbled([](const LoopbackHttpServer::Request &) { return LoopbackHttpServer::Reply::json(200, "{}"); });
        RefreshingTokenSource source(connection, f.auth.config(), f.vault, garbled, [] { return tokenNow; });
        EXPECT_THROW(source.accessToken(), OAuthError);
    }
}

} // namespace
} // namespace tovra
