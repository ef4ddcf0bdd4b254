// An HTTP/1.1 server for tests, on 127.0.0.1 only: POSIX sockets on two ports the system
// chooses (the second stands for "another host"), one poll thread, Content-Length bodies and
// keep-alive. Each request goes to the handler on the poll thread; its reply may carry a
// byte-level fault. Construct, use, destroy; the accessors are thread-safe.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tovra {

class LoopbackHttpServer {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        Headers headers;
        QByteArray body;
        int port = 0; // which of the two ports took it
        double timeout = 0; // the request's time-out, known only through ModelTransport
        QByteArray path() const;
        QByteArray query() const;
        std::optional<QByteArray> header(const QByteArray &name) const;
    };

    enum class Fault {
        none,
        reset,         // close with a reset instead of answering
        cutBody,       // announce the whole body, send half, close
        stall,         // never answer; the connection stays open
        stallMidBody,  // send the head and half the body, then nothing more
        garbageStatus, // a status line that isn't HTTP, then close
    };

    struct Reply {
        int status = 200;
        Headers headers;
        QByteArray body;
        Fault fault = Fault::none;
        static Reply text(int status, QByteArray body);
        static Reply json(int status, QByteArray body);
        static Reply redirect(int status, const QByteArray &location);
        // A 400 whose text says that a fake refused the request, and why.
        static Reply refusal(const QByteArray &why);
    };

    using Handler = std::function<Reply(const Request &)>;

    // The name=value items of a query or form body in order, percent-decoded.
    static std::vector<std::pair<QString, QString>> formItems(const QByteArray &encoded);

    // `port` 0 lets the system choose the first port; the second is always chosen.
    explicit LoopbackHttpServer(Handler handler, int port = 0);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int port() const { return m_ports[0]; }
    int otherPort() const { return m_ports[1]; }
    QUrl url(const QByteArray &target, bool other = false) const;
    std::vector<Request> requests() const;
    int requestCount() const;

private:
    void run();

    Handler m_handler;
    int m_listeners[2] = {-1, -1};
    int m_ports[2] = {0, 0};
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace tovra
