#include "SyncTestSupport/LoopbackHttpServer.h"

#include "TovraTransport/CurlTransport.h"
#include "TovraTransport/StorageError.h"
#include "TovraTransport/URLError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tovra {
namespace {

using Reply = LoopbackHttpServer::Reply;
using Fault = LoopbackHttpServer::Fault;

// One server whose paths each behave one way; the table below sends to them.
struct Site {
    std::atomic<int> hits{0};
    std::unique_ptr<LoopbackHttpServer> server;
    Site()
    {
        server = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request &r) -> Reply {
            const QByteArray path = r.path();
            if (path == "/ok")
                return Reply::text(200, "hello");
            if (path == "/missing")
                return Reply::text(404, "no such thing");
            if (path == "/broken")
                return Reply::text(500, "server fault");
            if (path == "/count")
                return Reply::text(200, QByteArray::number(++hits));
            if (path == "/hop-other")
                return Reply::redirect(302, server->url("/echo-auth", true).toEncoded());
            if (path == "/hop-same")
                return Reply::redirect(302, "/echo-auth");
            if (path == "/echo-auth")
                return Reply::text(200, r.header("Authorization").value_or("none"));
            if (path == "/hop-plain")
                return Reply::redirect(302, "http://example.invalid/x");
            if (path == "/loop")
                return Reply::redirect(302, "/loop");
            if (path == "/cut")
                return {200, {}, QByteArray(4000, 'x'), Fault::cutBody};
            if (path == "/reset")
                return {200, {}, "never sent", Fault::reset};
            if (path == "/garbage")
                return {200, {}, {}, Fault::garbageStatus};
            if (path == "/stall")
                return {200, {}, {}, Fault::stall};
            if (path == "/big")
                return Reply::text(200, QByteArray(5000, 'b'));
            if (path == "/post" || path == "/empty-post")
                return Reply::text(200, r.method + " " + r.body + " expect=" + r.header("Expect").value_or("-")
                                            + " accept=" + r.header("Accept").value_or("-")
                                            + " encoding=" + r.header("Accept-Encoding").value_or("-")
                                            + " type=" + r.header("Content-Type").value_or("-"));
            return Reply::text(404, "?");
        });
    }
};

struct Case {
    const char *name;
    QByteArray path;
    int status;         // expected status, or 0 when an error is expected
    QByteArray body;    // expected body when status is set
    int error = 0;      // expected URLError code
    double timeout = 10;
    qint64 cap = HTTPRequest::jsonBodyLimit;
};

TEST(CurlTransport, AnswersAndFailures)
{
    Site site;
    const Case cases[] = {
        {"404 is data", "/missing", 404, "no such thing"},
        {"500 is data", "/broken", 500, "server fault"},
        {"same origin keeps Authorization", "/hop-same", 200, "Bearer secret-token"},
        {"another port drops Authorization", "/hop-other", 200, "none"},
        {"plain http off loopback is refused", "/hop-plain", 0, {}, URLError::secureConnectionRequired},
        {"too many redirects", "/loop", 0, {}, URLError::httpTooManyRedirects},
        {"cut body", "/cut", 0, {}, URLError::networkConnectionLost},
        {"reset", "/reset", 0, {}, URLError::networkConnectionLost},
        {"garbage status line", "/garbage", 0, {}, URLError::badServerResponse},
        {"idle time-out", "/stall", 0, {}, URLError::timedOut, 1},
        {"body over its cap", "/big", 0, {}, URLError::dataLengthExceedsMaximum, 10, 4096},
        {"body at its cap", "/big", 200, QByteArray(5000, 'b'), 0, 10, 5000},
        {"form post as built", "/post", 200, "POST a=1 expect=- accept=- encoding=- type=-"},
        {"empty post as built", "/empty-post", 200, "POST  expect=- accept=- encoding=- type=-"},
    };
    CurlTransport transport;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest request(c.path.endsWith("post") ? "POST" : "GET", site.server->url(c.path));
        request.setHeader("Authorization", "Bearer secret-token");
        request.timeout = c.timeout;
        request.maxBody = c.cap;
        if (c.path == "/post")
            request.body = "a=1";
        try {
            const HTTPAnswer answer = transport.send(request);
            EXPECT_EQ(answer.response.status, c.status);
            EXPECT_EQ(answer.body, c.body);
            EXPECT_EQ(c.error, 0);
        } catch (const URLError &e) {
            EXPECT_EQ(e.code(), c.error);
            EXPECT_EQ(c.status, 0);
        }
    }
}

TEST(CurlTransport, NothingIsAnsweredFromACache)
{
    Site site;
    CurlTransport transport;
    const HTTPRequest request("GET", site.server->url("/count"));
    EXPECT_EQ(transport.send(request).body, "1");
    EXPECT_EQ(transport.send(request).body, "2");
    EXPECT_EQ(site.hits.load(), 2);
}

TEST(CurlTransport, RefusedBeforeSending)
{
    Site site;
    CurlTransport transport;
    int closedPort = 0;
    {
        LoopbackHttpServer gone([](const LoopbackHttpServer::Request &) { return Reply::text(200, {}); });
        closedPort = gone.port();
    }
    const struct {
        const char *name;
        QUrl url;
        int code;
    } cases[] = {
        {"closed port", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), URLError::cannotConnectToHost},
        {"not http", QUrl(QStringLiteral("ftp://127.0.0.1/file")), URLError::badServerResponse},
        {"plain http off loopback", QUrl(QStringLiteral("http://example.invalid/")), URLError::secureConnectionRequired},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            transport.send(HTTPRequest("GET", c.url));
            ADD_FAILURE() << "no error";
        } catch (const URLError &e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
    EXPECT_EQ(site.server->requestCount(), 0);
}

TEST(CurlTransport, CancelEndsAStalledBodyWithCancelled)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
        return Reply{200, {}, QByteArray(100000, 'c'), Fault::stallMidBody};
    });
    std::atomic<bool> cancel{false};
    HTTPRequest request("GET", server.url("/"));
    request.cancel = &cancel;
    request.timeout = 120;
    std::thread canceller([&] {
        while (server.requestCount() == 0)
            std::this_thread::yield();
        cancel = true;
    });
    EXPECT_THROW(CurlTransport().send(request), Cancelled);
    canceller.join();
}

TEST(URLErrors, CurlCodesAndTheStorageRule)
{
    const struct {
        int curl;
        long osErrno;
        int code;
        StorageError storage;
    } rows[] = {
        {6, 0, -1003, StorageError::offline()},
        {7, 0, -1004, StorageError::offline()},
        {7, ENETUNREACH, -1009, StorageError::offline()},
        {28, 0, -1001, StorageError::offline()},
        {18, 0, -1005, StorageError::offline()},
        {52, 0, -1005, StorageError::offline()},
        {55, 0, -1005, StorageError::offline()},
        {56, 0, -1005, StorageError::offline()},
        {35, 0, -1200, StorageError::unavailable("-1200")},
        {60, 0, -1202, StorageError::unavailable("-1202")},
        {47, 0, -1007, StorageError::unavailable("-1007")},
        {8, 0, -1011, StorageError::unavailable("-1011")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.curl);
        const URLError e = URLError::fromCurl(row.curl, row.osErrno);
        EXPECT_EQ(e.code(), row.code);
        EXPECT_EQ(StorageError::mapped(e), row.storage);
    }
    for (int code : {-1006, -1018, -1020})
        EXPECT_EQ(StorageError::mapped(URLError(code)), StorageError::offline()) << code;
    EXPECT_EQ(StorageError::mapped(URLError(URLError::dataLengthExceedsMaximum)), StorageError::unavailable("-1103"));
}

} // namespace
} // namespace tovra
