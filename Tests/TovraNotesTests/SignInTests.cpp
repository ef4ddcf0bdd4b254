#include "SyncTestSupport/FakeAuthServer.h"
#include "SyncTestSupport/LoopbackHttpServer.h"

#include "TovraAuth/OAuth/OAuth.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraNotes/Services/AppRedirectSession.h"
#include "TovraNotes/Services/LoopbackListener.h"
#include "TovraNotes/Services/OAuthSignIn.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraTransport/StorageError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tovra {
namespace {

// Sends raw bytes to 127.0.0.1:port (then closes its sending side) and reads the whole answer.
// Empty when the connection is refused.
// Without `halfClose` the listener's end closes first, as a browser's does.
std::optional<QByteArray> exchangeRaw(int port, const QByteArray &bytes, bool halfClose = true)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        // An absent value means no connection; an empty array means connected but nothing was
        // answered. The tests for a stopped listener depend on the difference.
        return std::nullopt;
    }
    // An empty request sends no bytes, so the listener sees only the end of the stream.
    // MSG_NOSIGNAL turns a write to an already closed connection into an error return; otherwise
    // SIGPIPE would end the test process.
    if (!bytes.isEmpty())
        [[maybe_unused]] auto sent = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    // Ends the request for rows that never complete an HTTP header, while the socket can still
    // read the answer.
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    QByteArray answer;
    char buffer[4096];
    // Content-Length is not consulted: reading stops when the listener closes (0) or on an error
    // (-1), so a listener that kept the connection open would hang here.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    ::close(fd);
    return answer;
}

// The 7 is the length of "<title>". For "<title>Hi</title>" start is 0 and end is 9, so mid(7, 2)
// gives "Hi". A missing tag gives an empty array, which compares equal to a row that expects no
// page.
QByteArray titleOf(const QByteArray &html)
{
    const qsizetype start = html.indexOf("<title>");
    const qsizetype end = html.indexOf("</title>");
    return start < 0 || end < 0 ? QByteArray() : html.mid(start + 7, end - start - 7);
}

TEST(LoopbackListener, AnswersEveryRequestDeliversRedirects)
{
    LoopbackListener listener(std::nullopt);
    // The chosen title shows whether a request target was read: a POST or an icon request has one
    // and gets the unrelated page, garbage has none and gets the fallback.
    listener.setPageChooser([](const QString &target) {
        return target.isEmpty() ? LoopbackListener::fallbackPage() : LoopbackListener::unrelatedPage();
    });
    const int port = listener.start();
    ASSERT_GT(port, 0);
    const struct {
        const char *name;
        QByteArray request;
        const char *delivered; // null: nothing
        QByteArray title;
    } rows[] = {
        {"redirect", "GET /?code=a&state=s HTTP/1.1\r\nHost: x\r\n\r\n", "/?code=a&state=s", "Nothing to do here"},
        {"other method", "POST /?code=a&state=s HTTP/1.1\r\n\r\n", nullptr, "Nothing to do here"},
        {"page icon", "GET /favicon.ico HTTP/1.1\r\n\r\n", nullptr, "Nothing to do here"},
        {"root", "GET / HTTP/1.1\r\n\r\n", nullptr, "Nothing to do here"},
        {"nothing sent", "", nullptr, "Return to TovraNotes"},
        {"garbage", "\x01\x02garbage", nullptr, "Return to TovraNotes"},
        {"invalid UTF-8", "\xff\xfe\xfd\r\n", nullptr, "Return to TovraNotes"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = exchangeRaw(port, row.request);
        ASSERT_TRUE(answer);
        const qsizetype split = answer->indexOf("\r\n\r\n");
        const QByteArray head = answer->left(split);
        const QByteArray body = answer->mid(split + 4);
        EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
        // The head was cut just before the blank line, so this pattern, with its closing line
        // break, matches only when another header follows Content-Length. The length is compared
        // in bytes of the body.
        EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
        EXPECT_EQ(titleOf(body), row.title);
        if (row.delivered) {
            EXPECT_EQ(listener.nextRequestTarget(5), QLatin1String(row.delivered));
        }
    }
    // Nothing else was delivered.
    EXPECT_THROW(listener.nextRequestTarget(0), OAuthError);
    // The result pages' lengths count the symbols' UTF-8 bytes.
    EXPECT_EQ(LoopbackListener::connectedPage().toUtf8().size(), LoopbackListener::connectedPage().size() + 2);
}

// Of 21 requests the first 20 come back in order and the last is dropped, so a full buffer refuses
// newcomers and keeps what it holds.
TEST(LoopbackListener, BuffersTwentyOldestFirst)
{
    LoopbackListener listener(std::nullopt);
    const int port = listener.start();
    // exchangeRaw returns once the listener has closed the connection, so the requests arrive
    // strictly one after another and their order can be checked.
    for (int i = 1; i <= 21; ++i)
        exchangeRaw(port, "GET /?n=" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n");
    listener.cancel(); // buffered targets can still be taken
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(listener.nextRequestTarget(1), QStringLiteral("/?n=%1").arg(i));
    EXPECT_THROW(listener.nextRequestTarget(1), OAuthError);
}

TEST(LoopbackListener, WaitsTimeOutAndCancel)
{
    LoopbackListener listener(std::nullopt);
    const int port = listener.start();
    try {
        listener.nextRequestTarget(0.2);
        ADD_FAILURE();
    } catch (const OAuthError &e) {
        // The listener gives an elapsed wait the same kind as a cancelled one. The separate
        // timedOut error appears at the level of the whole sign-in, in the deadline row below.
        EXPECT_EQ(e.kind(), OAuthError::Kind::cancelled);
    }
    // A new wait is not ended by the earlier one's timer.
    auto later = std::async(std::launch::async, [&] { return listener.nextRequestTarget(30); });
    exchangeRaw(port, "GET /?late=1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(later.get(), QStringLiteral("/?late=1"));

    auto waiting = std::async(std::launch::async, [&] { return listener.nextRequestTarget(30); });
    // This may run before the other thread has reached its wait, so a cancel has to hold for waits
    // that begin later too. The second call must do no harm.
    listener.cancel();
    listener.cancel();
    EXPECT_THROW(waiting.get(), OAuthError);
    EXPECT_FALSE(exchangeRaw(port, "GET /?x=1 HTTP/1.1\r\n\r\n")); // refused
}

TEST(LoopbackListener, FixedPorts)
{
    int free = 0;
    {
        // Borrows a port the system considers free; the probe's destructor gives it back at the
        // end of the block, before the fixed listener asks for it.
        LoopbackListener probe(std::nullopt);
        free = probe.start();
    }
    {
        // The braces matter: with parentheses this line would declare a function that takes a
        // parameter named free.
        LoopbackListener fixed{std::uint16_t(free)};
        EXPECT_EQ(fixed.start(), free);
        // start() is not called here, so a port already held has to be noticed in the constructor.
        EXPECT_THROW(LoopbackListener{std::uint16_t(free)}, OAuthError);
        // The listener closes first, which leaves this connection in TIME_WAIT on the port.
        ASSERT_TRUE(exchangeRaw(free, "GET /?code=a HTTP/1.1\r\n\r\n", false));
    }
    // Trying again right away gets the same port.
    LoopbackListener again{std::uint16_t(free)};
    // Linux refuses to bind a port with a connection in TIME_WAIT unless address reuse is asked
    // for, so without that a second sign-in soon after the first would fail.
    EXPECT_EQ(again.start(), free);
    EXPECT_TRUE(exchangeRaw(free, "GET / HTTP/1.1\r\n\r\n"));
}

// What the test "browser" does with the authorise address.
enum class Browser { follow, strayFirst, nothing, cancel };

// Rows fill this by position. A {} written in a row sets an enum to its enumerator of value 0; the
// initialisers below apply just to trailing fields that a row leaves out.
struct SignInCase {
    const char *name;
    FakeAuthServer::Profile profile = FakeAuthServer::Profile::dropbox;
    FakeAuthServer::Outcome outcome = FakeAuthServer::Outcome::grant;
    Browser browser = Browser::follow;
    // Runs after the config was taken from the server and before the sign-in is made, so it can
    // change either side.
    std::function<void(OAuthConfig &, FakeAuthServer &)> setUp = {};
    // Expected: tokens (access token), or the error's description.
    QString result;
    QByteArray page = {}; // the browser's last page title
    bool opened = true;
};

// get() and run() errors of these three types become text; another exception passes through and
// fails the test. CalendarSyncError shows its kind as a number, which the table builds from the
// enum itself.
QString describe(const std::function<OAuthTokens()> &call)
{
    try {
        return call().accessToken;
    } catch (const OAuthError &e) {
        std::ostringstream os;
        PrintTo(e, &os);
        return QString::fromStdString(os.str());
    } catch (const CalendarSyncError &e) {
        return QStringLiteral("CalendarSyncError.%1").arg(int(e.kind()));
    } catch (const Cancelled &) {
        return QStringLiteral("Cancelled");
    }
}

TEST(LoopbackSignIn, Rows)
{
    const int unauthorized = int(CalendarSyncError::Kind::unauthorized);
    // The page depends on the redirect alone. In "invalid grant" and "scopes not granted" the
    // browser therefore still ends on the connected page, though the later token step makes the
    // sign-in fail.
    const SignInCase cases[] = {
        {"success", {}, {}, Browser::follow, {}, "access-1", "TovraNotes is connected"},
        {"stray requests first", {}, {}, Browser::strayFirst, {}, "access-1", "TovraNotes is connected"},
        {"denied", {}, FakeAuthServer::Outcome::deny, Browser::follow, {}, "OAuthError.denied(access_denied)",
         "TovraNotes wasn't connected"},
        {"admin consent", FakeAuthServer::Profile::microsoft, FakeAuthServer::Outcome::adminConsent, Browser::follow, {},
         "OAuthError.adminConsentRequired", "TovraNotes wasn't connected"},
        {"deadline", {}, {}, Browser::nothing, {}, "OAuthError.timedOut"},
        {"cancel", {}, {}, Browser::cancel, {}, "Cancelled"},
        {"invalid grant", {}, {}, Browser::follow, [](OAuthConfig &, FakeAuthServer &s) { s.setRefuseGrants(true); },
         QStringLiteral("CalendarSyncError.%1").arg(unauthorized), "TovraNotes is connected"},
        {"scopes not granted", FakeAuthServer::Profile::microsoft, {}, Browser::follow,
         [](OAuthConfig &c, FakeAuthServer &s) {
             c.requiredScopes = {QStringLiteral("Files.ReadWrite.AppFolder")};
             s.setGrantedScope(QStringLiteral("User.Read"));
         },
         "OAuthError.scopesNotGranted", "TovraNotes is connected"},
        {"box with its secret", FakeAuthServer::Profile::box, {}, Browser::follow, {}, "access-1", "TovraNotes is connected"},
        {"app redirect configured", {}, {}, Browser::follow,
         [](OAuthConfig &c, FakeAuthServer &) {
             // Even with an app redirect set, this sign-in goes through the loopback listener, so
             // the row expects the same result and page as plain success.
             c.appRedirect = OAuthAppRedirect{QStringLiteral("com.example.app"), QStringLiteral("com.example.app:/oauth2redirect")};
         },
         "access-1", "TovraNotes is connected"},
        {"fixed port already held", {}, {}, Browser::follow,
         [](OAuthConfig &c, FakeAuthServer &s) { c.redirectPort = std::uint16_t(s.server().otherPort()); },
         "OAuthError.listenerFailed", {}, false},
    };
    for (const SignInCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeAuthServer auth(c.profile);
        auth.setOutcome(c.outcome);
        OAuthConfig config = auth.config();
        if (c.setUp)
            c.setUp(config, auth);
        CurlTransport transport;
        OAuthSignIn signIn(config, transport);
        // Nobody answers in the deadline row, so it gets a short limit; the others get a long one
        // so that a slow machine doesn't end them.
        signIn.setTimeout(c.browser == Browser::nothing ? 1 : 60);
        int raised = 0;
        signIn.setBringToFront([&] { ++raised; });
        std::thread browser;
        QByteArray lastTitle;
        int listenerPort = 0;
        bool opened = false;
        signIn.setOpener([&](const QUrl &url) {
            opened = true;
            const auto items = OAuth::queryItems(url);
            listenerPort = QUrl(items.at(QStringLiteral("redirect_uri"))).port();
            // The URL is copied because the thread outlives this call. The other captures are
            // locals of the loop body, which stay alive until the join below.
            browser = std::thread([&, url] {
                CurlTransport b;
                if (c.browser == Browser::cancel) {
                    signIn.cancel();
                    return;
                }
                if (c.browser == Browser::nothing)
                    return;
                if (c.browser == Browser::strayFirst) {
                    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(listenerPort);
                    // The second stray looks like a redirect but carries a foreign state. The
                    // sign-in must answer it, ignore it and go on waiting for its own.
                    for (const QByteArray &stray : {QByteArray("/favicon.ico"), QByteArray("/?code=old&state=earlier")}) {
                        const HTTPAnswer a = b.send(HTTPRequest("GET", QUrl::fromEncoded(base + stray)));
                        EXPECT_EQ(titleOf(a.body), "Nothing to do here");
                    }
                }
                // The request is redirected from the fake server to the listener, so the title
                // read here is that of the listener's result page.
                lastTitle = titleOf(b.send(HTTPRequest("GET", url)).body);
            });
        });
        const QString result = describe([&] {
            return std::async(std::launch::async, [&] { return signIn.run(); }).get();
        });
        // The opener never ran if the listener failed, hence the check. The join also makes
        // lastTitle complete before it is read, and destroying an unjoined thread would terminate
        // the process.
        if (browser.joinable())
            browser.join();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lastTitle, c.page);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(raised, c.page == "TovraNotes is connected" ? 1 : 0);
        if (c.browser == Browser::nothing) { // the listener stopped with the sign-in
            EXPECT_FALSE(exchangeRaw(listenerPort, "GET /?code=late HTTP/1.1\r\n\r\n"));
        }
    }
}

TEST(AppRedirectSession, FirstOutcomeWins)
{
    const QString scheme = QStringLiteral("tovranotes");
    // run() starts on another thread, and offer() returns false until that session is waiting, so
    // the offer is repeated until it is taken.
    auto waitUntilTaken = [](const QString &url) {
        while (!AppRedirectSession::offer(url))
            std::this_thread::yield();
    };
    {
        AppRedirectSession session;
        session.setSchemeCheck([](const QString &) { return true; });
        session.setOpener([](const QUrl &) { return true; });
        auto run = std::async(std::launch::async, [&] { return session.run(QUrl(QStringLiteral("https://id.example/a")), scheme); });
        EXPECT_FALSE(AppRedirectSession::offer(QStringLiteral("https://elsewhere.example/?code=1"))); // keeps its route
        // The capitals check that the scheme is matched without regard to case: the session was
        // given "tovranotes".
        waitUntilTaken(QStringLiteral("TovraNotes://account/callback?code=c&state=s"));
        session.cancel(); // too late: ignored
        EXPECT_EQ(run.get(), QUrl(QStringLiteral("TovraNotes://account/callback?code=c&state=s")));
        EXPECT_FALSE(AppRedirectSession::offer(QStringLiteral("tovranotes://account/callback?code=again")));
    }
    {
        AppRedirectSession session;
        session.setSchemeCheck([](const QString &) { return true; });
        session.setOpener([](const QUrl &) { return true; });
        auto run = std::async(std::launch::async, [&] { return session.run(QUrl(QStringLiteral("https://id.example/a")), scheme); });
        // No redirect is offered in this block, so the cancel has to end the session even if it
        // lands before run() begins waiting.
        session.cancel();
        try {
            run.get();
            ADD_FAILURE();
        } catch (const OAuthError &e) {
            EXPECT_EQ(e.kind(), OAuthError::Kind::cancelled);
        }
    }
    // Both failures come before there is a redirect to wait for, so run() can be called directly
    // on this thread.
    const struct {
        const char *name;
        bool claimed;
        bool opens;
    } failures[] = {{"scheme not claimed", false, true}, {"browser doesn't open", true, false}};
    for (const auto &row : failures) {
        SCOPED_TRACE(row.name);
        AppRedirectSession session;
        session.setSchemeCheck([&](const QString &) { return row.claimed; });
        session.setOpener([&](const QUrl &) { return row.opens; });
        try {
            session.run(QUrl(QStringLiteral("https://id.example/a")), scheme);
            ADD_FAILURE();
        } catch (const OAuthError &e) {
            EXPECT_EQ(e.kind(), OAuthError::Kind::listenerFailed);
        }
    }
}

} // namespace
} // namespace tovra
