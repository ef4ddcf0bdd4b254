/*
 * Runs RemoteImageFetcher against a small HTTP server on the loopback interface and against
 * made-up name lookups, checking which downloads succeed and which error each failure becomes. A
 * test fills the server's routes, starts its thread, then downloads from the test thread or
 * through the store. The last test closes the store during a download and reopens it to see that
 * the queued request is unchanged.
 */
#include "StoreTestSupport.h"

#include "TovraStore/RemoteImages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

namespace tovra {
namespace {

using Kind = RemoteImageError::Kind;

// The 8 signature bytes plus 24 filler bytes, 32 in all. Nothing after the signature is real
// picture data, so tests that accept it rely on the leading bytes only.
const QByteArray kPNG = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(24, 'p');

// A plain HTTP server on 127.0.0.1 answering each path with raw bytes written by a handler.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;
    // Keyed by the exact request path. The server thread reads this map without a lock, so fill it
    // before start().
    std::map<QByteArray, Handler> routes;

    LoopbackServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at zero, so the system picks a free one; getsockname then reads it
        // back for url().
        bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(m_listener, 16);
        socklen_t len = sizeof a;
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    // The order matters: the flag is set first, then shutdown wakes a thread blocked in accept,
    // and join waits for it. A handler that is still running holds up the join, so a test with a
    // blocking handler must release it before the server goes out of scope. The joinable check
    // covers a server that was never started.
    ~LoopbackServer()
    {
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Connections are served one after another on a single thread, and handlers run on it too, so
    // a handler that blocks keeps later connections waiting.
    void start()
    {
        m_thread = std::thread([this] {
            while (!m_stopping) {
                const int fd = accept(m_listener, nullptr, nullptr);
                if (fd < 0)
                    return;
                QByteArray request;
                char buffer[4096];
                // Reads up to the blank line that ends the headers. If the peer hangs up earlier,
                // only this inner loop ends and whatever arrived is still looked up.
                while (!request.contains("\r\n\r\n")) {
                    const ssize_t n = read(fd, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    request.append(buffer, n);
                }
                lastRequest = request;
                // "GET /r2 HTTP/1.1" split at spaces gives "/r2" at index 1. For an empty request
                // value(1) returns an empty array instead of reading out of range, which leads to
                // the 404 reply.
                const QByteArray path = request.split(' ').value(1);
                if (const auto it = routes.find(path); it != routes.end())
                    it->second(fd);
                else
                    send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // The descriptor is closed here for every route, so handlers must not close it
                // themselves.
                close(fd);
            }
        });
    }
    // Loops because one call may take only part of the bytes. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return; otherwise a fetcher that hangs up early could end
    // the test process with SIGPIPE.
    static void send(int fd, const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += n;
        }
    }
    // The head is the status text and may carry further header lines joined with "\r\n". With
    // length false no Content-Length is sent, so only the closing of the connection marks the end
    // of the body. The handler captures copies, as it runs after this call has returned.
    static Handler reply(QByteArray head, QByteArray body = {}, bool length = true)
    {
        return [=](int fd) {
            QByteArray out = "HTTP/1.1 " + head + "\r\nConnection: close\r\n";
            if (length)
                out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            send(fd, out + "\r\n" + body);
        };
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }

    // Overwritten for each connection before its handler runs, so after a chain of redirects it
    // holds the request for the final address.
    QByteArray lastRequest;

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// An empty result means the download succeeded. Exceptions of other types pass through to the
// test.
std::optional<RemoteImageError> failure(RemoteImageFetcher &fetcher, const QString &url)
{
    try {
        fetcher.download(url);
    } catch (const RemoteImageError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(RemoteImageFetcher, LoopbackAnswers)
{
    LoopbackServer server;
    const RemoteImageFetcher::Rules rules{1000, true};
    // Exactly as long as the limit of 1000: 32 bytes of kPNG and 968 of padding.
    QByteArray exact = kPNG + QByteArray(1000 - kPNG.size(), 'x');
    // Each route points to the next, and /r6 is then replaced by an absolute address. From /r2 the
    // hops are r3, r4, r5, r6 and picture, which makes five; starting at /r1 adds a sixth.
    for (int i = 1; i <= 6; ++i)
        server.routes["/r" + QByteArray::number(i)] =
            LoopbackServer::reply("302 Found\r\nLocation: /r" + QByteArray::number(i + 1));
    server.routes["/r6"] = LoopbackServer::reply("302 Found\r\nLocation: " + server.url("/picture").toUtf8());
    server.routes["/r7"] = LoopbackServer::reply("200 OK", kPNG);
    // The declared type is wrong on purpose here and, the other way round, in /html: the picture
    // must be recognised and the page refused by content.
    server.routes["/picture"] = LoopbackServer::reply("200 OK\r\nContent-Type: text/html", kPNG);
    // Without an announced length, this and /over can only be measured by counting the bytes
    // received, 1000 against 1001.
    server.routes["/exact"] = LoopbackServer::reply("200 OK", exact, false);
    server.routes["/over"] = LoopbackServer::reply("200 OK", exact + 'x', false);
    // Announces 30 MiB but sends 32 bytes. Expecting tooLarge shows that the header alone is
    // enough to refuse; judged by what arrived, it would be a broken transfer like /dropped.
    server.routes["/announced"] = [](int fd) {
        LoopbackServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 31457280\r\n\r\n");
        LoopbackServer::send(fd, kPNG);
    };
    // The 900 announced bytes are within the limit, but the connection closes after 32.
    server.routes["/dropped"] = [](int fd) {
        LoopbackServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n" + kPNG);
    };
    server.routes["/html"] = LoopbackServer::reply("200 OK\r\nContent-Type: image/png", "<html><body>hi</body></html>");
    server.routes["/private"] = LoopbackServer::reply("301 Moved\r\nLocation: http://192.168.1.20/p.png");
    server.routes["/local"] = LoopbackServer::reply("301 Moved\r\nLocation: https://printer.local/p.png");
    server.routes["/bare302"] = LoopbackServer::reply("302 Found");
    server.routes["/basic"] = LoopbackServer::reply("401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"");
    // The first three characters name the route, so "404 Not Found" is served at /404 with the
    // full text as its status.
    for (const char *status : {"404 Not Found", "418 Teapot", "408 Timeout", "429 Slow Down", "503 Unavailable"})
        server.routes["/" + QByteArray(status).left(3)] = LoopbackServer::reply(status);
    server.start();
    RemoteImageFetcher fetcher(rules);

    // Five redirects (relative and absolute) then a picture; one more is too many.
    const RemoteImageDownload five = fetcher.download(server.url("/r2"));
    EXPECT_EQ(five.url, server.url("/picture"));
    EXPECT_EQ(five.type, RemoteImagePolicy::ImageType::png);
    EXPECT_TRUE(server.lastRequest.contains("Accept: image/png,image/jpeg,image/gif,image/webp,image/heic;q=0.9"));
    EXPECT_FALSE(server.lastRequest.toLower().contains("cookie") || server.lastRequest.toLower().contains("authorization"));
    EXPECT_EQ(failure(fetcher, server.url("/r1")), RemoteImageError(Kind::tooManyRedirects));

    EXPECT_EQ(fetcher.download(server.url("/exact")).data, exact);
    // 408, 429 and 503 must come out as unreachable, the kind that isTransient accepts, while 404
    // and 418 keep their number in refused. The /private and /local rows show that a redirect
    // target is judged by the same rules as the first address.
    const struct {
        const char *path;
        RemoteImageError error;
    } cases[] = {
        {"/over", RemoteImageError(Kind::tooLarge)},
        {"/announced", RemoteImageError(Kind::tooLarge)},
        {"/dropped", RemoteImageError(Kind::unreachable)},
        {"/html", RemoteImageError(Kind::notAnImage)},
        {"/private", RemoteImageError(Kind::notAllowed)},
        {"/local", RemoteImageError(Kind::notAllowed)},
        {"/bare302", RemoteImageError::refused(302)},
        {"/basic", RemoteImageError::refused(0)},
        {"/404", RemoteImageError::refused(404)},
        {"/418", RemoteImageError::refused(418)},
        {"/408", RemoteImageError(Kind::unreachable)},
        {"/429", RemoteImageError(Kind::unreachable)},
        {"/503", RemoteImageError(Kind::unreachable)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failure(fetcher, server.url(c.path)), c.error) << c.path;

    // Without the loopback mode the same server is out of reach.
    RemoteImageFetcher standard;
    EXPECT_EQ(standard.rules().downloadURL(server.url("/r7")), std::nullopt);
    EXPECT_EQ(failure(standard, server.url("/r7")), RemoteImageError(Kind::notAllowed));
}

TEST(RemoteImageFetcher, JudgesResolvedAddressesBeforeConnecting)
{
    int asked = 0;
    RemoteImageFetcher privateAnswer(RemoteImageFetcher::Rules{}, [&](const QString &host) {
        ++asked;
        EXPECT_EQ(host, QStringLiteral("pictures.example.com"));
        // The explicit lengths are needed because the second address contains zero bytes, which
        // would otherwise end the string early.
        return std::vector<QByteArray>{QByteArray("\x08\x08\x08\x08", 4), QByteArray("\x0a\x00\x00\x05", 4)};
    });
    EXPECT_EQ(failure(privateAnswer, QStringLiteral("https://pictures.example.com/p.png")), RemoteImageError(Kind::notAllowed));
    EXPECT_EQ(asked, 1);
    RemoteImageFetcher noAnswer(RemoteImageFetcher::Rules{}, [](const QString &) { return std::vector<QByteArray>{}; });
    EXPECT_EQ(failure(noAnswer, QStringLiteral("https://pictures.example.com/p.png")), RemoteImageError(Kind::unreachable));
    // This lookup has no answers, yet the result is notAllowed and not unreachable, so a private
    // address written in the URL is refused without depending on it.
    EXPECT_EQ(failure(noAnswer, QStringLiteral("https://10.0.0.5/p.png")), RemoteImageError(Kind::notAllowed));

    EXPECT_EQ(RemoteImageFetcher::classify(6), RemoteImageError(Kind::unreachable));   // resolve
    EXPECT_EQ(RemoteImageFetcher::classify(28), RemoteImageError(Kind::unreachable));  // time-out
    EXPECT_EQ(RemoteImageFetcher::classify(60), RemoteImageError::refused(0));         // TLS peer
    EXPECT_TRUE(RemoteImageError(Kind::unreachable).isTransient());
    // The kind decides, not the number: a refused error carrying 503 is not transient, whereas a
    // real 503 answer is reported as unreachable.
    EXPECT_FALSE(RemoteImageError::refused(503).isTransient());
}

namespace {

class RemoteImageShutdown : public tovra::test::LibraryFixture {};

} // namespace

// A server that takes the request and never answers; closing the library ends the download
// at once and keeps the request as it was, for the next start.
TEST_F(RemoteImageShutdown, ClosingTheStoreCancelsADownloadUnderWayAndKeepsItsRequest)
{
    LoopbackServer server;
    // Set by the server thread once the request has arrived; release is the signal in the other
    // direction that lets the handler end.
    std::atomic<bool> asked{false};
    std::atomic<bool> release{false};
    server.routes["/slow.png"] = [&](int) {
        asked = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    server.start();
    auto fetcher = std::make_shared<RemoteImageFetcher>(RemoteImageFetcher::Rules{RemoteImagePolicy::maxBytes, true});
    const RemoteImageRequest request = RemoteImageRequest::make(
        QStringLiteral("pic"), server.url("/slow.png"), std::nullopt, std::nullopt, Instant(1.7e9));
    tovra::test::get(store->resources().queueRemoteImages({request}));

    QFuture<std::vector<RemoteImageOutcome>> pass = store->resources().runRemoteImages(fetcher, Instant(1.8e9));
    // Closing must not start before the request has reached the server, or the test would cancel a
    // pass with no download under way.
    while (!asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QElapsedTimer closing;
    closing.start();
    // The handler is still held at this point, so the server cannot be what ends the download. The
    // time taken is recorded but not compared with a limit.
    store.reset();
    const qint64 closedAfter = closing.elapsed();
    // Must come before the server is destroyed, since its destructor joins the thread that runs
    // this handler.
    release = true;
    std::printf("remote_picture_close_ms %lld\n", static_cast<long long>(closedAfter));
    RecordProperty("remote_picture_close_ms", static_cast<int>(closedAfter));

    // The pass's own thread reports its outcome just after the store saw it end.
    const std::vector<RemoteImageOutcome> outcomes = tovra::test::get(pass);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, RemoteImageOutcome::Kind::waiting);
    // Cancelling lasts: the same fetcher also refuses a download begun afterwards.
    EXPECT_TRUE(fetcher->isCancelled());
    EXPECT_THROW(fetcher->download(server.url("/slow.png")), RemoteImageError);

    // Opens the same library again, so the request compared below comes from what was stored, not
    // from the closed store's memory.
    store = NoteStore::open(path(), [] { return Instant(1.9e9); });
    const std::vector<RemoteImageRequest> kept = tovra::test::get(store->resources().remoteImages());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], request) << "no attempt counted, nothing marked failed";
}

} // namespace tovra
