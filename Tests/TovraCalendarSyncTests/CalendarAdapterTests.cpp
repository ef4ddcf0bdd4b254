// The web adapters against the service models on 127.0.0.1.
#include "SyncTestSupport/CalendarServiceModels.h"

#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarSync/CalendarAdapters.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraTransport/HTTPTransport.h"

#include <gtest/gtest.h>

#include <thread>

#include <atomic>

using namespace tovra;

namespace {

using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

// Hands out "tok" until invalidated, then "tok" again (the model accepts it) and counts both.
struct CountingTokens final : AccessTokenSource {
    // Atomic, so the counts can be read from a different thread than the one that asks for tokens.
    std::atomic<int> asked{0};
    std::atomic<int> invalidated{0};
    QString accessToken() override
    {
        ++asked;
        return QStringLiteral("tok");
    }
    void invalidate() override { ++invalidated; }
};

// The end carries 0.75 seconds on purpose: the queries below must send 00:00:00Z, with the
// fraction dropped.
const DateInterval window{Instant(1714521600), Instant(1714608000.75)}; // 2024-05-01 ... 05-02

// One service model with its server, transport and tokens. The order of the members matters: the
// server's handler uses the model through this, so the model is built first and destroyed last,
// and the object must stay where it was built. The adapters live in the derived structs, so they
// are built after these parts and destroyed before them.
template <typename Model>
struct Service {
    Model model;
    LoopbackHttpServer server{[this](const Request &r) { return model.handle(r); }};
    CurlTransport transport;
    // Shared with the adapter, so a test can read how often it asked for a token or dropped one.
    std::shared_ptr<CountingTokens> tokens = std::make_shared<CountingTokens>();
    QUrl root() const { return server.url(""); }
    // Path and query of each request in order of arrival, still percent-encoded, so tests can
    // check the encoding as well.
    std::vector<QByteArray> targets() const
    {
        std::vector<QByteArray> out;
        for (const Request &r : server.requests())
            out.push_back(r.target);
        return out;
    }
};

// The fixed clock of 100 shows up as fetchedAt on events. The base is complete before the adapter
// is built, so root() already has the server's port.
struct Google : Service<GoogleCalendarModel> {
    GoogleCalendarAdapter adapter{"conn", tokens, transport, [] { return Instant(100); },
                                  CalendarHosts::at(root()).googleAPI};
};

struct Graph : Service<GraphCalendarModel> {
    // The model writes absolute next and delta links and so has to know its own address, which is
    // available once the server has started.
    Graph() { model.root = root().toEncoded(QUrl::StripTrailingSlash); }
    GraphCalendarAdapter adapter{"conn", tokens, transport, [] { return Instant(100); },
                                 CalendarHosts::at(root()).graphAPI};
};

// Runs f and returns the E it throws, so the caller can inspect it. An exception of another type
// passes through. If nothing is thrown there is no E to return, so the failure is recorded and a
// logic_error ends the test body.
template <typename E, typename F>
E thrown(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

} // namespace

// Adapters block on the transport, which refuses the main thread: each test body runs on a
// thread of its own.
#define ADAPTER_TEST(name)                                                                                       \
    void name##Body();                                                                                           \
    TEST(CalendarAdapters, name) { std::thread([] { name##Body(); }).join(); }                                    \
    void name##Body()

// The model now expects "never" while the source keeps handing out "tok", so both tries are
// refused. The adapter drops the token once, asks again, and gives up after the second refusal
// instead of looping.
ADAPTER_TEST(RefusedTokenIsRetriedOnce)
{
    Google g;
    g.model.setToken("never");
    const auto error = thrown<CalendarSyncError>([&] { g.adapter.calendars(); });
    EXPECT_EQ(error.kind(), CalendarSyncError::Kind::unauthorized);
    EXPECT_EQ(g.tokens->invalidated.load(), 1);
    EXPECT_EQ(g.tokens->asked.load(), 2);
    EXPECT_EQ(g.server.requestCount(), 2);
}

ADAPTER_TEST(StatusesBecomeErrors)
{
    // The request count matters as much as the error: 2 means that the token was renewed and the
    // call repeated, 1 that the adapter gave up at once.
    struct Row {
        Reply reply;
        CalendarSyncError expected;
        int requests;
    };
    // A 403 is judged by its reason: a rate limit waits 60 seconds, a daily limit 3600, and
    // another reason is treated like a refused token. Retry-After is held between 1 and 3600
    // seconds, so 7200 becomes 3600 and 0 becomes 1. A 503 without that header waits 60.
    const std::vector<Row> rows = {
        {Reply::json(403, R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}})"), CalendarSyncError::rateLimited(60), 1},
        {Reply::json(403, R"({"error":{"errors":[{"reason":"dailyLimitExceeded"}]}})"), CalendarSyncError::rateLimited(3600), 1},
        {Reply::json(403, R"({"error":{"errors":[{"reason":"forbidden"}]}})"),
         CalendarSyncError::of(CalendarSyncError::Kind::unauthorized), 2},
        {{429, {{"Retry-After", "7200"}}, {}, LoopbackHttpServer::Fault::none}, CalendarSyncError::rateLimited(3600), 1},
        {{429, {{"Retry-After", "0"}}, {}, LoopbackHttpServer::Fault::none}, CalendarSyncError::rateLimited(1), 1},
        {Reply::json(503, "{}"), CalendarSyncError::rateLimited(60), 1},
        {Reply::json(410, "{}"), CalendarSyncError::of(CalendarSyncError::Kind::resyncRequired), 1},
        {Reply::json(502, "{}"), CalendarSyncError::transient("server 502"), 1},
        {Reply::json(404, "{}"), CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse), 1},
        {Reply::json(200, "{\"items\":"), CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse), 1},
    };
    for (const Row &row : rows) {
        // A new service for each row, so its request count starts at zero.
        Google g;
        g.model.addCalendar("cal", R"({"id":"cal"})");
        // The fault answers each request in place of the model, so a repeated call meets the same
        // reply.
        g.model.setFault([reply = row.reply](const Request &) { return reply; });
        const auto error = thrown<CalendarSyncError>([&] { g.adapter.events("cal", window, QStringLiteral("v1"), {}); });
        EXPECT_EQ(error, row.expected) << row.reply.status << " " << row.reply.body.constData();
        EXPECT_EQ(g.server.requestCount(), row.requests) << row.reply.status;
    }
}

ADAPTER_TEST(GoogleQueriesFollowTheirOrder)
{
    Google g;
    // A "/" or "#" inside an id would split the URL, so they are sent as %2F and %23. The
    // characters ":" and "@" are legal in a path segment and stay as they are.
    for (const char *id : {"a/b#c", "x:y@z"})
        g.model.addCalendar(id, "{}");
    g.adapter.events("a/b#c", window, QStringLiteral("v0"), {});
    g.adapter.events("a/b#c", window, QStringLiteral("v0"), QStringLiteral("p0"));
    g.adapter.events("x:y@z", window, {}, {});
    // With a cursor the query carries syncToken and no time bounds, since Google doesn't accept
    // the two together. A page token is added to the same query. Without a cursor the window is
    // sent as timeMin and timeMax.
    EXPECT_EQ(g.targets(), (std::vector<QByteArray>{
                               "/calendar/v3/calendars/a%2Fb%23c/events?singleEvents=true&showDeleted=true&maxResults=250&syncToken=v0",
                               "/calendar/v3/calendars/a%2Fb%23c/events?singleEvents=true&showDeleted=true&maxResults=250&syncToken=v0&pageToken=p0",
                               "/calendar/v3/calendars/x:y@z/events?singleEvents=true&showDeleted=true&maxResults=250"
                               "&timeMin=2024-05-01T00%3A00%3A00Z&timeMax=2024-05-02T00%3A00%3A00Z",
                           }));
}

ADAPTER_TEST(GooglePagesAndCursors)
{
    Google g;
    g.model.listPageSize = 2;
    g.model.eventPageSize = 2;
    for (int i = 0; i < 5; ++i)
        g.model.addCalendar(QString::number(i), R"({"id":")" + QByteArray::number(i) + R"("})");
    for (int i = 0; i < 3; ++i)
        g.model.addEvent("0", R"({"id":"e)" + QByteArray::number(i) + R"(","start":{"date":"2024-05-01"}})");

    // calendars() follows the pages itself: five calendars in pages of two take three requests.
    const auto calendars = g.adapter.calendars();
    ASSERT_EQ(calendars.size(), 5u);
    EXPECT_EQ(calendars[4].calendarID, QStringLiteral("4"));
    EXPECT_EQ(g.server.requestCount(), 3);

    // events() returns one page per call and leaves the paging to the caller. The cursor comes
    // with the last page, so a sync that stops halfway has none to store and can't skip the rest.
    const EventPage first = g.adapter.events("0", window, {}, {});
    EXPECT_EQ(first.events.size(), 2u);
    EXPECT_EQ(first.nextCursor, std::nullopt);
    const EventPage last = g.adapter.events("0", window, {}, first.nextPage);
    ASSERT_EQ(last.events.size(), 1u);
    EXPECT_EQ(last.events[0].fetchedAt, Instant(100));
    ASSERT_TRUE(last.nextCursor);

    g.model.addEvent("0", R"({"id":"later","start":{"date":"2024-05-02"}})");
    // Asking with the cursor returns what changed since, so the three earlier events don't come
    // back.
    const EventPage changes = g.adapter.events("0", window, last.nextCursor, {});
    ASSERT_EQ(changes.events.size(), 1u);
    EXPECT_EQ(changes.events[0].providerEventID, QStringLiteral("later"));

    g.model.expireCursors();
    const int before = g.server.requestCount();
    EXPECT_EQ(thrown<CalendarSyncError>([&] { g.adapter.events("0", window, changes.nextCursor, {}); }).kind(),
              CalendarSyncError::Kind::resyncRequired);
    // An expired cursor costs one request: the adapter reports it and leaves the new full read to
    // the caller.
    EXPECT_EQ(g.server.requestCount(), before + 1);
}

ADAPTER_TEST(GraphLinksStayOnTheGraphHost)
{
    Graph m;
    m.model.listPageSize = 1;
    for (int i = 0; i < 3; ++i)
        m.model.addCalendar(QString::number(i), R"({"id":")" + QByteArray::number(i) + R"("})");
    EXPECT_EQ(m.adapter.calendars().size(), 3u);
    EXPECT_EQ(m.server.requestCount(), 3);

    // A next link to another host (the server's second port) or another scheme ends the list.
    for (const QByteArray &root : {m.server.url("", true).toEncoded(QUrl::StripTrailingSlash),
                                   "https://127.0.0.1:" + QByteArray::number(m.server.port())}) {
        // Changes the links the model writes, not the address the adapter calls.
        m.model.root = root;
        const int before = m.server.requestCount();
        // The first page is kept and no error is raised; the link is simply not followed, so the
        // access token isn't sent to the other address.
        EXPECT_EQ(m.adapter.calendars().size(), 1u);
        EXPECT_EQ(m.server.requestCount(), before + 1);
    }
    // Back to the real address, so that the cursor and page links below are accepted again.
    m.model.root = m.root().toEncoded(QUrl::StripTrailingSlash);

    m.model.addEvent("0", R"({"id":"e","start":{"dateTime":"2024-05-01T10:00:00.0000000"}})");
    const EventPage page = m.adapter.events("0", window, {}, {});
    ASSERT_EQ(page.events.size(), 1u);
    ASSERT_TRUE(page.nextCursor);
    const QByteArray initial = "/v1.0/me/calendars/0/calendarView/delta?startDateTime=2024-05-01T00%3A00%3A00Z"
                               "&endDateTime=2024-05-02T00%3A00%3A00Z";
    EXPECT_EQ(m.targets().back(), initial);

    // The page wins over the cursor; a cursor off the host sends the initial request.
    const QString skip = m.root().toString(QUrl::StripTrailingSlash)
        + QStringLiteral("/v1.0/me/calendars/0/calendarView/delta?$skiptoken=0&after=0");
    // Both a cursor and a page are given here; the cursor marks the last finished sync, while the
    // page continues the current one.
    m.adapter.events("0", window, page.nextCursor, skip);
    EXPECT_EQ(m.targets().back(), "/v1.0/me/calendars/0/calendarView/delta?$skiptoken=0&after=0");
    m.adapter.events("0", window, page.nextCursor, {});
    // A Graph cursor is a complete delta link and is requested as it stands, without adding the
    // window again.
    EXPECT_TRUE(m.targets().back().contains("$deltatoken=v"));
    m.adapter.events("0", window, QStringLiteral("https://elsewhere.example/v1.0/x"), {});
    EXPECT_EQ(m.targets().back(), initial);
    for (const Request &r : m.server.requests())
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok"));
}

// A 403 for missing consent isn't treated as a refused token: a new token would lack the consent
// too. So the token is kept, there is one request, and the error is an OAuthError that tells the
// caller an administrator has to agree.
ADAPTER_TEST(GraphConsentNeedsNoTokenRefresh)
{
    Graph m;
    m.model.setFault([](const Request &) {
        return Reply::json(403, R"({"error":{"code":"Authorization_RequestDenied","message":"AADSTS65001: consent"}})");
    });
    const auto error = thrown<OAuthError>([&] { m.adapter.calendars(); });
    EXPECT_EQ(error.kind(), OAuthError::Kind::adminConsentRequired);
    EXPECT_EQ(m.tokens->invalidated.load(), 0);
    EXPECT_EQ(m.server.requestCount(), 1);
}

ADAPTER_TEST(GraphAccountName)
{
    // Both fields hold raw JSON, quotes included, so a row can also send null or a number.
    struct Row {
        QByteArray mail;
        QByteArray upn;
        std::optional<QString> expected;
    };
    // The mail address wins if it is text and not blank; otherwise the principal name is used,
    // trimmed of spaces and line breaks. If neither is usable there is no name.
    const std::vector<Row> rows = {
        {"null", "\"  user@x.org \\n\"", QStringLiteral("user@x.org")},
        {"\"   \"", "\"upn@x.org\"", QStringLiteral("upn@x.org")},
        {"\"me@x.org\"", "\"upn@x.org\"", QStringLiteral("me@x.org")},
        {"7", "null", std::nullopt},
    };
    for (const Row &row : rows) {
        Graph m;
        m.model.mail = row.mail;
        m.model.userPrincipalName = row.upn;
        // Called with a token and no adapter, so a name can be looked up before a connection
        // exists.
        EXPECT_EQ(GraphCalendarAdapter::accountName("tok", m.transport, CalendarHosts::at(m.root()).graphAPI),
                  row.expected)
            << row.mail.constData();
    }
    // The name is optional, so an error status and, below, a broken connection both give no value
    // instead of an exception.
    Graph missing;
    missing.model.setFault([](const Request &) { return Reply::json(404, "{}"); });
    EXPECT_EQ(GraphCalendarAdapter::accountName("tok", missing.transport, CalendarHosts::at(missing.root()).graphAPI),
              std::nullopt);
    Graph reset;
    reset.model.setFault([](const Request &) { return Reply{200, {}, {}, LoopbackHttpServer::Fault::reset}; });
    EXPECT_EQ(GraphCalendarAdapter::accountName("tok", reset.transport, CalendarHosts::at(reset.root()).graphAPI),
              std::nullopt);
}

ADAPTER_TEST(SignInPresets)
{
    const OAuthConfig google = OAuthPresets::google("id", QStringLiteral("secret"));
    EXPECT_EQ(google.scopes, QStringLiteral("openid email https://www.googleapis.com/auth/calendar.calendarlist.readonly "
                                            "https://www.googleapis.com/auth/calendar.events.readonly"));
    EXPECT_EQ(google.revokeURL, QUrl("https://oauth2.googleapis.com/revoke"));
    // Google issues a refresh token when offline access is requested; without it the user would
    // have to sign in again once the access token expires.
    EXPECT_EQ(google.extra.at("access_type"), QStringLiteral("offline"));
    EXPECT_EQ(google.requiredScopes, GoogleCalendarAdapter::scopes());
    EXPECT_FALSE(google.scopesOnRefresh);
    const OAuthConfig microsoft = OAuthPresets::microsoft("id");
    EXPECT_EQ(microsoft.revokeURL, std::nullopt);
    EXPECT_EQ(microsoft.clientSecret, std::nullopt);
    // The two services differ here: the scopes are sent again with a Microsoft refresh but not
    // with a Google one.
    EXPECT_TRUE(microsoft.scopesOnRefresh);
    EXPECT_TRUE(microsoft.requiredScopes.isEmpty());
    EXPECT_EQ(microsoft.extra.at("prompt"), QStringLiteral("select_account"));
    // at() swaps the host and keeps the service's real path, which is how the tests above point
    // the adapters at the local server.
    EXPECT_EQ(CalendarHosts::at(QUrl("http://127.0.0.1:9")).microsoftToken,
              QUrl("http://127.0.0.1:9/common/oauth2/v2.0/token"));
}
