/*
 * Follows an account from choosing its server through browser sign-in, token refresh, settings and
 * deletion to signing out. AccountWorld joins a client, a vault, a fake service and a clock the
 * test sets, so expiry and races are staged without waiting. Replies queued on the service replace
 * its own answers, and its log shows what was sent. After a call the tests look at the vault as
 * well as the result, because what matters is often whether the user is still signed in. The last
 * test repeats the calls with CurlTransport over the loopback.
 */
#include "AccountTestSupport.h"
#include "MemoryKeychain.h"

#include "TovraAuth/Keychain/KeychainStore.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraTransport/CurlTransport.h"

#include <thread>

namespace tovra {
namespace {

using namespace test;
using Reply = LoopbackHttpServer::Reply;

// Values are read as UTF-8. A name given twice would keep its last value.
QHash<QString, QString> env(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    QHash<QString, QString> out;
    for (const auto &[k, v] : pairs)
        out.insert(QLatin1String(k), QString::fromUtf8(v));
    return out;
}

TEST(AccountServer, ChoiceFromTheEnvironment)
{
    const AccountServer production = AccountServer::production();
    EXPECT_FALSE(production.available()); // this repository's builds name no service
    struct Row {
        QHash<QString, QString> environment;
        QString base; // empty: production
    };
    const char *dir = "/tmp/data";
    const std::vector<Row> rows = {
        {env({}), {}},
        {env({{"TOVRANOTES_ACCOUNT_URL", "http://127.0.0.1:9/"}}), {}},
        {env({{"TOVRANOTES_DATA_DIR", ""}, {"TOVRANOTES_ACCOUNT_URL", "http://127.0.0.1:9/"}}), {}},
        {env({{"TOVRANOTES_DATA_DIR", dir}}), {}},
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "HTTP://127.0.0.1:9/x"}}), "http://127.0.0.1:9/x/"},
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "http://localhost:9"}}), "http://localhost:9/"},
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "http://[::1]:9/a/"}}), "http://[::1]:9/a/"},
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "https://accounts.example.org/t"}}), "https://accounts.example.org/t/"},
        // Plain http off this computer would carry codes and tokens in the clear.
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "http://accounts.example.org/"}}), {}},
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "ftp://127.0.0.1/"}}), {}},
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "file:///tmp/x"}}), {}},
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "https://"}}), {}},
        {env({{"TOVRANOTES_DATA_DIR", dir}, {"TOVRANOTES_ACCOUNT_URL", "not a url"}}), {}},
    };
    for (const Row &row : rows) {
        const AccountServer chosen = AccountServer::current(row.environment);
        // The message names the address, since rows that expect production would otherwise look
        // alike when one fails.
        if (row.base.isEmpty())
            EXPECT_EQ(chosen, production) << row.environment.value("TOVRANOTES_ACCOUNT_URL").toStdString();
        else
            EXPECT_EQ(chosen.base().toString(), row.base);
    }
}

TEST(AccountServer, EndpointsAndCallbacks)
{
    // The base always ends in one slash, added or kept. By the usual rules for relative addresses,
    // api/me would otherwise replace the last part, tovranotes, instead of following it.
    const AccountServer server(QUrl("https://example.org/tovranotes"));
    EXPECT_EQ(server.base().toString(), "https://example.org/tovranotes/");
    EXPECT_EQ(AccountServer(QUrl("https://example.org/t/")).base().toString(), "https://example.org/t/");
    EXPECT_EQ(server.me().toString(), "https://example.org/tovranotes/api/me");
    EXPECT_EQ(server.signOutEverywhere().toString(), "https://example.org/tovranotes/api/account/signout-everywhere");
    // The key's name is encoded as part of the path, so its space becomes %20.
    EXPECT_EQ(server.sealingKey("k 1").toString(QUrl::FullyEncoded), "https://example.org/tovranotes/api/sealing-keys/k%201");
    EXPECT_EQ(server.endpoint("api/storage/box/token").toString(), "https://example.org/tovranotes/api/storage/box/token");
    EXPECT_EQ(AccountApps::clientID(AccountApp::mac), "tovranotes-mac");
    EXPECT_EQ(AccountApps::clientID(AccountApp::ios), "tovranotes-ios");

    // Scheme and host are compared without regard to case, and the path isn't looked at. This just
    // sorts account links from note links that share the scheme. Whether the link answers a given
    // sign-in is decided by AccountClient::code, which is strict about the path.
    EXPECT_TRUE(AccountServer::isCallback(QUrl("TOVRANOTES://Account/anything")));
    EXPECT_FALSE(AccountServer::isCallback(QUrl("tovranotes://note/123")));
    EXPECT_FALSE(AccountServer::isCallback(QUrl("https://account/callback")));
}

TEST(AccountSignIn, CallbackRows)
{
    struct Row {
        const char *url;
        std::optional<QString> code;
        std::optional<AccountError> error;
    };
    const QString long100(100, u'e');
    // The table keeps bare pointers to its addresses, so this array has to be a named variable
    // that outlives the rows.
    const QByteArray long100Url = "tovranotes://account/callback?state=s&error=" + long100.toUtf8();
    // The address and the state are judged first: a wrong scheme, host, path or state gives
    // stateMismatch even with a code present, and the path must match exactly, without a final
    // slash or capital. Then an error beats a code in the same link, cut to 64 characters. Last
    // comes the code: the first of two is used, and a missing or empty one is a bad response.
    const std::vector<Row> rows = {
        {"tovranotes://account/callback?code=c1&state=s", "c1", {}},
        {"tovranotes://account/callback?state=s&code=c1&code=c2", "c1", {}},
        {"tovranotes://account/callback?code=c1&error=access_denied&state=s", {}, AccountError::refused("access_denied")},
        {long100Url.constData(), {}, AccountError::refused(long100.left(64))},
        {"tovranotes://account/callback?state=s", {}, AccountError::badResponse()},
        {"tovranotes://account/callback?code=&state=s", {}, AccountError::badResponse()},
        {"tovranotes://account/callback?code=c1&state=other", {}, AccountError::stateMismatch()},
        {"tovranotes://account/callback?code=c1", {}, AccountError::stateMismatch()},
        {"tovranotes://account/callback/?code=c1&state=s", {}, AccountError::stateMismatch()},
        {"tovranotes://account/Callback?code=c1&state=s", {}, AccountError::stateMismatch()},
        {"tovranotes://note/callback?code=c1&state=s", {}, AccountError::stateMismatch()},
        {"https://account/callback?code=c1&state=s", {}, AccountError::stateMismatch()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        try {
            const QString code = AccountClient::code(QUrl::fromEncoded(row.url), QStringLiteral("s"));
            // A row holds a code or an error, never both. A code where an error was due is
            // compared with an empty optional and fails, and the same holds the other way round in
            // the catch.
            EXPECT_EQ(row.code, code);
        } catch (const AccountError &e) {
            EXPECT_EQ(row.error, e);
        }
    }
}

TEST(AccountSignIn, HeadlessSignInKeepsTheCleanedProfile)
{
    AccountWorld world;
    // The name has blanks at both ends, two invisible characters and a tab. Cleaning removes them
    // without putting a space in their place, hence "AnnaB".
    world.service.setProfile(JSONValue(JSONValue::Object{
        {"id", "user-1"}, {"displayName", QStringLiteral("  Ann\u200D\u200Fa\tB  ")}, {"email", "ann@example.org"}}));
    // True asks for a new account, which reaches the service as the prompt "create". With false,
    // no prompt is sent.
    const AccountClient::SignIn s = world.client.beginSignIn(true);
    // PKCE allows verifiers of 43 to 128 characters. The state travels openly through the
    // browser's addresses, so it must not be the verifier, which goes out only with the code
    // exchange.
    EXPECT_EQ(s.verifier.size(), 64);
    EXPECT_NE(s.state, s.verifier);
    const QUrl callback = world.browse(s.url);
    EXPECT_EQ(world.service.lastPrompt(), "create");
    const AccountProfile profile = take(world.client.finishSignIn(s, callback));
    EXPECT_EQ(profile, AccountProfile("user-1", "AnnaB", "ann@example.org"));
    EXPECT_EQ(profile.displayName, "AnnaB");
    // A finished sign-in is already in the vault when the future delivers the profile. The expiry
    // is kept as a point in time, the clock's start plus the token's 3600 seconds.
    const auto stored = world.vault->load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->account, profile);
    EXPECT_EQ(stored->accessToken, world.service.latestAccessToken());
    EXPECT_EQ(stored->expiresAt, Instant(AccountWorld::start + 3600));

    world.signIn(false);
    EXPECT_EQ(world.service.lastPrompt(), "");
    // A callback of another sign-in changes nothing.
    EXPECT_EQ(failure(world.client.finishSignIn(s, QUrl("tovranotes://account/callback?code=x&state=other"))),
              AccountError::stateMismatch());
}

TEST(AccountSignIn, ProfileRows)
{
    struct Row {
        JSONValue json;
        std::optional<AccountProfile> profile;
    };
    const QString id256(256, u'i');
    const QString long300 = QString(300, u'n');
    AccountProfile cut;
    cut.id = "a";
    cut.displayName = QString(200, u'n');
    // The username stands in only when there is no id member at all: an empty or numeric id makes
    // the profile unusable. In the same way a displayName of the wrong type gives an empty name
    // and doesn't fall back to name. An id is kept exactly, blanks included, and refused above 256
    // characters, since a shortened one could match another account. A name is only for show, so
    // it is cleaned and cut to 200.
    const std::vector<Row> rows = {
        {JSONValue(JSONValue::Object{{"id", "a"}, {"displayName", "Ann"}, {"email", "e@x"}}), AccountProfile("a", "Ann", "e@x")},
        {JSONValue(JSONValue::Object{{"username", "u"}, {"name", "Nm"}}), AccountProfile("u", "Nm", "")},
        {JSONValue(JSONValue::Object{{"id", "a"}, {"displayName", 5}, {"name", "Nm"}, {"email", 3}}), AccountProfile("a", "", "")},
        {JSONValue(JSONValue::Object{{"id", id256}}), AccountProfile(id256, "", "")},
        {JSONValue(JSONValue::Object{{"id", id256 + "i"}}), std::nullopt},
        {JSONValue(JSONValue::Object{{"id", ""}, {"username", "u"}}), std::nullopt}, // never falls back
        {JSONValue(JSONValue::Object{{"id", 7}, {"username", "u"}}), std::nullopt},
        {JSONValue(JSONValue::Object{{"displayName", "Ann"}}), std::nullopt},
        {JSONValue("a"), std::nullopt},
        {JSONValue(JSONValue::Object{{"id", "a"}, {"displayName", long300}}), cut},
        {JSONValue(JSONValue::Object{{"id", " a "}, {"displayName", QStringLiteral("\u202EAnn\n")}}), AccountProfile(" a ", "Ann", "")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json.encoded().toStdString());
        EXPECT_EQ(AccountProfile::fromJSON(row.json), row.profile);
    }
    // Without a name, the title is the e-mail address.
    EXPECT_EQ(AccountProfile("a", "", "e@x").title(), "e@x");
}

// A client whose token endpoint answers with the given reply.
struct CannedWorld {
    // Looked up at each request, so a test can set it after the client has been built.
    std::function<Reply(const LoopbackHttpServer::Request &)> answer;
    // The lambda holds this object's address, so a CannedWorld must stay where it was made and
    // can't be copied or moved.
    std::shared_ptr<ModelTransport> transport =
        std::make_shared<ModelTransport>([this](const LoopbackHttpServer::Request &r) { return answer(r); });
    std::shared_ptr<MemoryAccountVault> vault = std::make_shared<MemoryAccountVault>();
    // Declared last because it is built from the vault and the transport above. The clock stands
    // still at 1000, which makes expiry times simple sums.
    AccountClient client{AccountApp::mac, AccountServer(modelBase()), vault, transport, [] { return Instant(1000); }};

    // Uses a made-up sign-in whose state matches the callback, so the checks on the link pass and
    // the result depends on the token answer alone.
    QFuture<AccountProfile> exchange()
    {
        const AccountClient::SignIn s{QUrl(), "s", "v"};
        return client.finishSignIn(s, QUrl("tovranotes://account/callback?code=c&state=s"));
    }
};

TEST(AccountSignIn, TokenAnswers)
{
    const QByteArray account = R"("account":{"id":"a"})";
    struct Lifetime {
        QByteArray expiresIn;
        double seconds;
    };
    // Whole numbers are held between 60 and 86400 seconds: 0 and -5 become 60, and 100000 becomes
    // 86400. A string, a fraction or null isn't taken as a number of seconds and gives the default
    // of 3600. For 61, the stored expiry is 1000 + 61 = 1061.
    for (const Lifetime &row : std::vector<Lifetime>{{"0", 60},         {"-5", 60},       {"60", 60},
                                                     {"61", 61},        {"86400", 86400}, {"100000", 86400},
                                                     {"\"600\"", 3600}, {"60.5", 3600},   {"null", 3600}}) {
        CannedWorld w;
        w.answer = [&](const LoopbackHttpServer::Request &) {
            return Reply::json(200, R"({"access_token":"t","refresh_token":"r","expires_in":)" + row.expiresIn + "," + account + "}");
        };
        // Waiting for the profile here keeps the row and the canned answer alive for as long as
        // the request needs them.
        take(w.exchange());
        EXPECT_EQ(w.vault->load()->expiresAt, Instant(1000 + row.seconds)) << row.expiresIn.toStdString();
    }

    struct Failure {
        Reply reply;
        AccountError error;
    };
    // Well-formed JSON, but an array 193 levels deep. Reading it has to end in an ordinary error.
    const QByteArray deep = QByteArray(193, '[') + QByteArray(193, ']');
    // A 200 has to bring both tokens and a usable account, else it is a bad response. A 400 passes
    // on the service's error, cut to 64 characters, or "unauthorized" if the body can't be read. A
    // 401 gives "unauthorized" whatever its body says. 429, 503 and a broken connection mean that
    // the service can't be reached now, so trying later may help. A redirect isn't followed here
    // and counts as a bad response.
    const std::vector<Failure> failures = {
        {Reply::json(200, R"({"access_token":"t","refresh_token":"r"})"), AccountError::badResponse()},
        {Reply::json(200, R"({"access_token":"t","refresh_token":"r","account":{"id":""}})"), AccountError::badResponse()},
        {Reply::json(200, R"({"access_token":"","refresh_token":"r",)" + account + "}"), AccountError::badResponse()},
        {Reply::json(200, R"({"access_token":"t",)" + account + "}"), AccountError::badResponse()},
        {Reply::json(200, "not json"), AccountError::badResponse()},
        {Reply::json(200, deep), AccountError::badResponse()},
        {Reply::json(400, R"({"error":"invalid_client"})"), AccountError::refused("invalid_client")},
        {Reply::json(400, R"({"error":")" + QByteArray(100, 'x') + R"("})"), AccountError::refused(QString(64, u'x'))},
        {Reply::json(400, "<html>"), AccountError::refused("unauthorized")},
        {Reply::json(401, R"({"error":"invalid_client"})"), AccountError::refused("unauthorized")},
        {Reply::json(429, ""), AccountError::unreachable()},
        {Reply::json(503, ""), AccountError::unreachable()},
        {Reply::json(302, ""), AccountError::badResponse()},
        {Reply{200, {}, {}, LoopbackHttpServer::Fault::reset}, AccountError::unreachable()},
    };
    for (const Failure &row : failures) {
        CannedWorld w;
        w.answer = [&](const LoopbackHttpServer::Request &) { return row.reply; };
        EXPECT_EQ(failure(w.exchange()), row.error) << row.reply.body.left(60).toStdString();
        // A failed exchange leaves nothing behind, not even the one token an incomplete answer
        // contained.
        EXPECT_FALSE(w.vault->load());
    }
}

TEST(AccountVaults, MemoryReplaceAndKeychainRefusal)
{
    AccountCredentials c{"a", "r", Instant(5), AccountProfile("id", "N", "e")};
    MemoryAccountVault memory;
    // Replace writes only over credentials that are there. On an empty vault it returns false and
    // stores nothing, so a late update can't bring back a sign-in that has ended. Save has no such
    // condition.
    EXPECT_FALSE(memory.replace(c));
    EXPECT_FALSE(memory.load());
    memory.save(c);
    c.accessToken = "b";
    EXPECT_TRUE(memory.replace(c));
    EXPECT_EQ(memory.load(), c);

    // Credentials survive the keychain's JSON; something else there reads as signed out.
    auto state = std::make_shared<MemoryKeychain::State>();
    // The store takes over the keychain object, while the shared state stays in the test's hands
    // and can make later saves fail.
    KeychainStore store(std::make_unique<MemoryKeychain>(state));
    KeychainAccountVault keychain(store, "app.tovranotes.account.test");
    EXPECT_FALSE(keychain.replace(c));
    keychain.save(c);
    EXPECT_EQ(keychain.load(), c);
    // Valid JSON in the vault's own place, but the token is a number. Load reports no credentials
    // instead of an error, so the user can simply sign in again.
    store.save("{\"accessToken\":1}", KeychainAccountVault::item, "app.tovranotes.account.test");
    EXPECT_FALSE(keychain.load());

    // A keychain that refuses to save fails the sign-in with refused("keychain").
    state->saveStatus = KeychainStatus::authFailed;
    AccountWorld world;
    auto refusing = std::make_shared<KeychainAccountVault>(store, "app.tovranotes.account.refusing");
    // Shares the world's transport, so this client's exchange and the world's browser meet at the
    // same service and the code is known there.
    AccountClient client(AccountApp::mac, AccountServer(modelBase()), refusing, world.transport);
    const AccountClient::SignIn s = client.beginSignIn(false);
    // The service accepted the code, but tokens that can't be kept are no sign-in, so the whole
    // step fails and the vault stays empty.
    EXPECT_EQ(failure(client.finishSignIn(s, world.browse(s.url))), AccountError::refused("keychain"));
    EXPECT_FALSE(refusing->load());
}

TEST(AccountTokens, RefreshMargin)
{
    AccountWorld world;
    world.signIn();
    // Tokens last 3600 seconds and are renewed once 120 or fewer remain. With 121 left the stored
    // one is handed out and no request is made: the single token request is the one from signing
    // in.
    world.now = AccountWorld::start + 3600 - 121;
    EXPECT_EQ(take(world.client.accessToken()), "access-1");
    EXPECT_EQ(world.requests("native/token"), 1);
    world.now = AccountWorld::start + 3600 - 120;
    EXPECT_EQ(take(world.client.accessToken()), "access-2");
    EXPECT_EQ(world.requests("native/token"), 2);
    // The refresh token is replaced along with the access token. Keeping the old one would make
    // the next refresh send a token that has been used.
    EXPECT_EQ(world.vault->load()->refreshToken, "refresh-2");
    // The second token was issued at 3480 and lasted until 7080, so at 9000 it has expired. An
    // expired token is refreshed in the same way as one near its end.
    world.now = AccountWorld::start + 9000; // long expired
    EXPECT_EQ(take(world.client.accessToken()), "access-3");
}

TEST(AccountTokens, TenStaleCallersShareOneRefresh)
{
    // Run once with a working service and once with a 503, because callers that wait on a shared
    // refresh must also share its failure.
    for (const bool serviceFails : {false, true}) {
        AccountWorld world;
        world.signIn();
        world.now = AccountWorld::start + 7200;
        // Signing in has read the clock already. Without the reset, the gate could open before ten
        // callers have joined.
        world.clockReads = 0;
        // The refresh is held back until all ten callers have read the clock, which each does
        // in the same step as joining the refresh.
        world.gate = [&](const LoopbackHttpServer::Request &r) {
            // Holds back token requests only and lets the others through.
            if (!r.target.contains("native/token"))
                return;
            while (world.clockReads < 10)
                std::this_thread::yield();
        };
        if (serviceFails)
            world.service.queueReply("native/token", Reply::json(503, ""));
        // The ten calls are started before any result is awaited. Waiting inside the first loop
        // would block forever, since the gate opens only after the tenth.
        std::vector<QFuture<QString>> calls;
        for (int i = 0; i < 10; ++i)
            calls.push_back(world.client.accessToken());
        for (auto &call : calls) {
            if (serviceFails)
                EXPECT_EQ(failure(call), AccountError::unreachable());
            else
                EXPECT_EQ(take(call), "access-2");
        }
        EXPECT_EQ(world.requests("native/token"), 2) << "sign-in and one refresh";
        EXPECT_TRUE(world.vault->load()); // trouble at the service keeps the sign-in
    }
}

TEST(AccountTokens, WithdrawnSignIn)
{
    // At a refresh, a 400 ends the sign-in whether it names invalid_grant or can't be read. This
    // differs from a 503, which leaves the credentials in place.
    for (const Reply &refusal : {Reply::json(400, R"({"error":"invalid_grant"})"), Reply::json(400, "garbage")}) {
        AccountWorld world;
        world.signIn();
        int handled = 0;
        world.client.onSignedOut([&] { ++handled; });
        world.now = AccountWorld::start + 7200;
        world.service.queueReply("native/token", refusal);
        EXPECT_EQ(failure(world.client.accessToken()), AccountError::signedOut());
        // The handler has run by the time the failed call delivers its result. The second call
        // finds no credentials, reports signedOut again and doesn't run the handler again, so the
        // user is told once.
        EXPECT_EQ(handled, 1);
        EXPECT_FALSE(world.client.profile());
        EXPECT_EQ(failure(world.client.accessToken()), AccountError::signedOut());
        EXPECT_EQ(handled, 1);
    }
}

TEST(AccountTokens, SignOutDuringARefreshStaysSignedOut)
{
    AccountWorld world;
    world.signIn();
    world.now = AccountWorld::start + 7200;
    // Two flags fix the order: arrived says that the refresh has reached the service, and release
    // lets it be answered. Signing out falls between the two.
    std::atomic<bool> arrived{false};
    std::atomic<bool> release{false};
    world.gate = [&](const LoopbackHttpServer::Request &r) {
        if (!r.target.contains("native/token"))
            return;
        arrived = true;
        while (!release)
            std::this_thread::yield();
    };
    QFuture<QString> token = world.client.accessToken();
    while (!arrived)
        std::this_thread::yield();
    // Completes while the refresh is still held, so signing out doesn't wait for it. If it did,
    // the test would hang here, because release is set afterwards.
    take(world.client.signOut());
    EXPECT_EQ(world.requests("native/signout"), 1);
    release = true;
    // The refresh now gets a good answer, yet its tokens are discarded: the caller learns that the
    // account is signed out, and the vault stays empty.
    EXPECT_EQ(failure(token), AccountError::signedOut());
    EXPECT_FALSE(world.vault->load());
}

TEST(AccountTokens, AuthorizedRecoversOnceFrom401)
{
    AccountWorld world;
    world.signIn();
    // The tokens end at the service only. By the client's clock they are still good, so nothing
    // but a 401 can tell it to refresh.
    world.service.expireAccessTokens();
    EXPECT_EQ(take(world.client.me()).id, "user-1"); // 401, refresh, 200
    EXPECT_EQ(world.requests("api/me"), 2);
    EXPECT_EQ(world.vault->load()->accessToken, "access-2");

    // The first 401 leads to a refresh and one more try, which meets the second. There is no third
    // try. The refresh itself worked, so the credentials are kept and just this request is
    // refused.
    world.service.queueReply("api/me", Reply::json(401, "{}"));
    world.service.queueReply("api/me", Reply::json(401, "{}"));
    EXPECT_EQ(failure(world.client.me()), AccountError::refused("unauthorized"));
    EXPECT_TRUE(world.vault->load()); // still signed in
}

TEST(AccountAPI, RequestsAsSent)
{
    AccountWorld world;
    world.signIn();
    world.service.setSettings({{"vimMode", SettingEntry{true, 5}}}, 7);
    // Drops the requests of the first sign-in, so that the log and the table below start at the
    // same request.
    world.service.clearLog();

    take(world.client.me());
    take(world.client.settings());
    // The 7 is the version the change is based on. It goes out as the If-Match header, in quotes
    // as an entity tag.
    take(world.client.putSettings({{"textSize", SettingEntry{14, 9}}}, 7));
    take(world.client.probe());
    world.now = AccountWorld::start + 7200;
    // A refresh token with a space shows the form's encoding.
    world.service.queueReply("native/token", Reply::json(200, R"({"access_token":"t 2","refresh_token":"r 2"})"));
    // The canned answer has no lifetime, so the default of 3600 applies from 7200 on and this
    // token ends at 10800. At 20000 the next refresh is due, and it sends "r 2" with its space as
    // %20.
    take(world.client.accessToken());
    world.service.queueReply("native/token", Reply::json(200, R"({"access_token":"t3","refresh_token":"r3"})"));
    world.now = AccountWorld::start + 20000;
    take(world.client.accessToken());
    world.service.queueReply("api/account/signout-everywhere", Reply::json(200, "{}"));
    // Ends the sign-in on this client as well, hence the new sign-in after it. The same goes for
    // deleting the account.
    take(world.client.signOutEverywhere());
    world.signIn();
    world.service.queueReply("api/account", Reply::json(200, "{}"));
    take(world.client.deleteAccount());
    world.signIn();
    take(world.client.signOut());

    struct Row {
        // A "*" for the query or the body means that it isn't compared, because it contains values
        // made anew for each sign-in. Other bodies are compared byte for byte, so the order of
        // their members counts too.
        QByteArray method, path, query, contentType, ifMatch, body;
        bool accept;
        QByteArray bearer; // empty: none
        // In seconds. Ordinary calls get 30, while the probe gets 8 and signing out gets 10.
        double timeout;
    };
    const QByteArray form = "application/x-www-form-urlencoded";
    const QByteArray json = "application/json";
    // The tokens follow the fake's own count. The first sign-in got access-1, and the two canned
    // refreshes didn't move the count, so the sign-ins after them get access-2 and access-3. Token
    // requests carry no bearer: they identify themselves by the form's client_id and refresh token
    // or code.
    const std::vector<Row> expected = {
        {"GET", "api/me", "", "", "", "", true, "Bearer access-1", 30},
        {"GET", "api/settings", "", "", "", "", true, "Bearer access-1", 30},
        {"PUT", "api/settings", "", json, "\"7\"", R"({"settings":{"textSize":{"updated":9,"value":14}}})", true, "Bearer access-1", 30},
        {"GET", "native/authorize", "", "", "", "", true, "", 8},
        {"POST", "native/token", "", form, "", "client_id=tovranotes-mac&grant_type=refresh_token&refresh_token=refresh-1", true, "", 30},
        {"POST", "native/token", "", form, "", "client_id=tovranotes-mac&grant_type=refresh_token&refresh_token=r%202", true, "", 30},
        {"POST", "api/account/signout-everywhere", "", json, "", "{}", true, "Bearer t3", 30},
        {"GET", "native/authorize", "*", "", "", "", false, "", 0},
        {"POST", "native/token", "", form, "", "*", true, "", 30},
        {"DELETE", "api/account", "", json, "", R"({"confirm":"delete"})", true, "Bearer access-2", 30},
        {"GET", "native/authorize", "*", "", "", "", false, "", 0},
        {"POST", "native/token", "", form, "", "*", true, "", 30},
        {"POST", "native/signout", "", "", "", "", false, "Bearer access-3", 10},
    };
    const auto log = world.service.log();
    // Stops on a different length, because the loop uses the log's index for both lists.
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto &got = log[i];
        const Row &row = expected[i];
        SCOPED_TRACE(row.method.toStdString() + " " + row.path.toStdString());
        EXPECT_EQ(got.method, row.method);
        EXPECT_EQ(got.path, row.path);
        if (row.query != "*") {
            EXPECT_EQ(got.query, row.query);
        }
        EXPECT_EQ(got.header("Content-Type").value_or(""), row.contentType);
        EXPECT_EQ(got.header("If-Match").value_or(""), row.ifMatch);
        if (row.body != "*") {
            EXPECT_EQ(got.body, row.body);
        }
        EXPECT_EQ(got.header("Accept") == QByteArray("application/json"), row.accept);
        EXPECT_EQ(got.header("Authorization").value_or(""), row.bearer);
        // Skips the timeout of the browser's visits, which the client doesn't send. The probe goes
        // to the same path but has no query, so its 8 seconds are checked.
        if (row.path != "native/authorize" || row.query.isEmpty()) {
            EXPECT_EQ(got.timeout, row.timeout);
        }
    }
    // The browser's visit: the query items in order, "prompt" only when asked for.
    EXPECT_TRUE(log[7].query.startsWith("client_id=tovranotes-mac&redirect_uri=tovranotes%3A%2F%2Faccount%2Fcallback"
                                        "&response_type=code&code_challenge="));
    // Entry 7 is the browser's visit after signing out everywhere, and entry 8 is the exchange of
    // the code it brought.
    EXPECT_TRUE(log[8].body.startsWith("client_id=tovranotes-mac&code=code-"));
}

TEST(AccountAPI, StatusMapping)
{
    struct Row {
        Reply reply;
        AccountError error;
    };
    // A 200 still needs readable JSON with an id. 403 and 404 are bad responses, while 429, server
    // errors and a stalled connection count as unreachable. The 401 is missing here because it
    // leads to a refresh first.
    const std::vector<Row> rows = {
        {Reply::json(200, "{"), AccountError::badResponse()},
        {Reply::json(200, QByteArray(193, '[') + QByteArray(193, ']')), AccountError::badResponse()},
        {Reply::json(200, R"({"displayName":"no id"})"), AccountError::badResponse()},
        {Reply::json(403, "{}"), AccountError::badResponse()},
        {Reply::json(404, "{}"), AccountError::badResponse()},
        {Reply::json(429, "{}"), AccountError::unreachable()},
        {Reply::json(500, "{}"), AccountError::unreachable()},
        {Reply::json(503, "{}"), AccountError::unreachable()},
        {Reply{200, {}, {}, LoopbackHttpServer::Fault::stall}, AccountError::unreachable()},
    };
    // One world serves the whole table, so each row also shows that the row before it didn't sign
    // the client out.
    AccountWorld world;
    world.signIn();
    for (const Row &row : rows) {
        world.service.queueReply("api/me", row.reply);
        EXPECT_EQ(failure(world.client.me()), row.error) << row.reply.status << row.reply.body.left(20).toStdString();
    }
    // deleteAccount and signOutEverywhere keep the sign-in when the service says no.
    world.service.queueReply("api/account", Reply::json(500, "{}"));
    EXPECT_EQ(failure(world.client.deleteAccount()), AccountError::unreachable());
    world.service.queueReply("api/account/signout-everywhere", Reply::json(400, "{}"));
    // A 400 is a bad response here, while the token endpoint's 400 is a refusal with a name.
    EXPECT_EQ(failure(world.client.signOutEverywhere()), AccountError::badResponse());
    EXPECT_TRUE(world.vault->load());
    // The queued 500 was answered in place of the service's own handling, so the account is still
    // there.
    EXPECT_FALSE(world.service.deleted());
}

TEST(AccountAPI, SettingsCalls)
{
    AccountWorld world;
    world.signIn();
    // No members: an empty document at version 0.
    world.service.queueReply("api/settings", Reply::json(200, "{}"));
    EXPECT_EQ(take(world.client.settings()), StoredSettings());
    // Bad entries are dropped, the rest kept.
    world.service.queueReply("api/settings", Reply::json(200, R"({"version":4,"settings":{
        "vimMode":{"value":true,"updated":3},"1bad":{"value":1,"updated":1},"textSize":{"value":14,"updated":-1},
        "noteSort":{"updated":2},"lockAfter":{"value":5,"updated":2.5}}})"));
    // Only vimMode is left. The others fail one rule each: "1bad" begins with a digit, textSize
    // has a negative time, noteSort has no value, and lockAfter's time isn't a whole number. The
    // version 4 still stands, as one bad entry doesn't spoil the document.
    EXPECT_EQ(take(world.client.settings()), (StoredSettings{{{"vimMode", SettingEntry{true, 3}}}, 4}));

    // After an upload the version must be a whole number: missing, 7.5 and "8" are all refused.
    // Reading is more lenient and takes a missing version as 0, but here a guess would make the
    // next upload build on a version the service never gave.
    for (const QByteArray &body : {QByteArray("{}"), QByteArray(R"({"version":7.5})"), QByteArray(R"({"version":"8"})")}) {
        world.service.queueReply("api/settings", Reply::json(200, body));
        EXPECT_EQ(failure(world.client.putSettings({}, 0)), AccountError::badResponse()) << body.toStdString();
    }

    // The second number in an entry is when it was last changed. The merge goes by it, entry by
    // entry.
    const SettingsDocument mine{{"vimMode", SettingEntry{true, 10}}};
    // attempts 0 still uploads once; 3 against a service that always conflicts makes 3.
    world.service.setAlwaysConflict(true);
    world.service.clearLog();
    EXPECT_EQ(failure(world.client.pushSettings(mine, 0, 0)), AccountError::conflict());
    EXPECT_EQ(world.requests("api/settings"), 1);
    world.service.clearLog();
    EXPECT_EQ(failure(world.client.pushSettings(mine, 0, 3)), AccountError::conflict());
    EXPECT_EQ(world.requests("api/settings"), 3);
    world.service.setAlwaysConflict(false);

    // A 409 whose document already holds everything of this device ends without an upload.
    const SettingsDocument theirs{{"vimMode", SettingEntry{true, 10}}, {"textSize", SettingEntry{15, 3}}};
    world.service.setSettings(theirs, 9);
    world.service.clearLog();
    // The upload is based on version 2 while the service has 9, so it is refused. The merge then
    // equals the service's document, which is returned as it is with version 9.
    EXPECT_EQ(take(world.client.pushSettings(mine, 2, 3)), (StoredSettings{theirs, 9}));
    EXPECT_EQ(world.requests("api/settings"), 1);
    // Otherwise the merge goes up on the service's version.
    const SettingsDocument newer{{"vimMode", SettingEntry{false, 11}}};
    // Again version 2 meets 9. In the merge, vimMode from time 11 beats the one from 10, and
    // textSize, which this device doesn't have, is kept from the service. The second upload is
    // based on 9 and makes version 10.
    const StoredSettings pushed = take(world.client.pushSettings(newer, 2, 3));
    EXPECT_EQ(pushed, (StoredSettings{{{"vimMode", SettingEntry{false, 11}}, {"textSize", SettingEntry{15, 3}}}, 10}));
    EXPECT_EQ(world.service.settings(), pushed);
}

TEST(AccountAPI, ProfileSignOutAndProbe)
{
    AccountWorld world;
    take(world.client.signOut()); // signed out: nothing sent
    EXPECT_EQ(world.service.log().size(), 0u);
    EXPECT_EQ(failure(world.client.me()), AccountError::signedOut());

    world.signIn();
    world.service.setProfile(JSONValue(JSONValue::Object{{"username", "user-9"}, {"name", "Nine"}}));
    EXPECT_EQ(take(world.client.me()), AccountProfile("user-9", "Nine", ""));
    // Fetching the profile also updates the one the client keeps, so the two agree without a new
    // sign-in.
    EXPECT_EQ(world.client.profile(), AccountProfile("user-9", "Nine", ""));

    struct Row {
        Reply reply;
        AccountReachability reachability;
    };
    // The probe calls the authorize page without parameters, so a 400 is a natural answer and
    // proves that the service is there. A 404 shows a server without that page, which counts as
    // unreachable, like a 503 or a stall.
    for (const Row &row : std::vector<Row>{{Reply::json(400, "{}"), AccountReachability::reachable},
                                           {Reply::json(204, ""), AccountReachability::reachable},
                                           {Reply::json(404, ""), AccountReachability::unreachable},
                                           {Reply::json(503, ""), AccountReachability::unreachable},
                                           {Reply{200, {}, {}, LoopbackHttpServer::Fault::stall}, AccountReachability::unreachable}}) {
        world.service.queueReply("native/authorize", row.reply);
        EXPECT_EQ(take(world.client.probe()), row.reachability) << row.reply.status;
    }

    // A build without an account service: every call is unreachable, and nothing is sent.
    auto vault = std::make_shared<MemoryAccountVault>(world.vault->load());
    // The vault holds valid credentials, so the unreachable results come from the missing service
    // and not from being signed out.
    AccountClient none(AccountApp::mac, AccountServer::production(), vault, world.transport);
    world.service.clearLog();
    EXPECT_EQ(take(none.probe()), AccountReachability::unreachable);
    EXPECT_EQ(failure(none.me()), AccountError::unreachable());
    EXPECT_EQ(world.service.log().size(), 0u);
}

TEST(AccountCurl, EachCallOverTheLoopback)
{
    FakeAccountService service;
    ModelTransport browser(service.model());
    auto vault = std::make_shared<MemoryAccountVault>();
    // Atomic because the client may read its clock on another thread than the one that sets it.
    std::atomic<double> now{AccountWorld::start};
    AccountClient client(AccountApp::mac, AccountServer(service.base()), vault, std::make_shared<CurlTransport>(),
                         [&] { return Instant(now.load()); });
    const auto signIn = [&] {
        const AccountClient::SignIn s = client.beginSignIn(false);
        const HTTPAnswer visit = browser.send(HTTPRequest("GET", s.url));
        // The service answers the browser with a redirect to a tovranotes address, which no HTTP
        // client could open. The test takes it from the Location header and hands it over as the
        // system would.
        return take(client.finishSignIn(s, QUrl::fromEncoded(*visit.response.header("Location"))));
    };
    EXPECT_EQ(signIn().id, "user-1");
    EXPECT_EQ(take(client.probe()), AccountReachability::reachable);
    EXPECT_EQ(take(client.me()).displayName, "Test User");
    const SettingsDocument doc{{"appearance", SettingEntry{"dark", 4}}};
    EXPECT_EQ(take(client.putSettings(doc, 0)).version, 1);
    EXPECT_EQ(take(client.settings()), (StoredSettings{doc, 1}));
    // Based on version 0 while the service has 1, so this conflicts. The contents are the same,
    // nothing more is uploaded, and the version stays 1.
    EXPECT_EQ(take(client.pushSettings(doc, 0, 3)), (StoredSettings{doc, 1}));
    // Two hours on, the token's single hour is over, so the next call has to refresh.
    now = AccountWorld::start + 7200;
    const QString refreshed = take(client.accessToken());
    EXPECT_EQ(refreshed, service.latestAccessToken());
    EXPECT_EQ(refreshed, "access-2");
    HTTPRequest request("GET", client.server().me());
    request.setHeader("Accept", "application/json");
    // The caller sets up the request without a token, and authorized adds it. The 200 shows that
    // the refreshed token is accepted.
    EXPECT_EQ(take(client.authorized(request)).response.status, 200);
    take(client.signOutEverywhere());
    EXPECT_FALSE(vault->load());
    // Each of the three ways to leave empties the vault, so the test signs in again before the
    // next one.
    signIn();
    take(client.deleteAccount());
    EXPECT_TRUE(service.deleted());
    signIn();
    take(client.signOut());
    EXPECT_FALSE(vault->load());
    // Signing out does tell the service, and no request follows it.
    EXPECT_EQ(service.log().back().path, "native/signout");
}

} // namespace
} // namespace tovra
