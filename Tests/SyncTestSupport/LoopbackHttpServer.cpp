/*
 * One thread polls both listening sockets, a wake pipe and every accepted connection, and gathers
 * bytes per connection until a whole request can be cut off the front. Each request is logged
 * under the mutex, handed to the handler with the mutex released, and answered into an output
 * buffer that drains as the socket takes it. Connection state is local to run(), so the request
 * log is what the lock guards. To stop, the destructor sets a flag, wakes the thread through the
 * pipe and joins it before closing the descriptors.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace tovra {

QByteArray LoopbackHttpServer::Request::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray LoopbackHttpServer::Request::query() const
{
    // The first '?' splits, so "/a?b=1?c" gives "b=1?c".
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

std::optional<QByteArray> LoopbackHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::vector<std::pair<QString, QString>> LoopbackHttpServer::formItems(const QByteArray &encoded)
{
    std::vector<std::pair<QString, QString>> items;
    // Splitting an empty array still yields one empty part, which would become a nameless item.
    if (encoded.isEmpty())
        return items;
    // Splitting comes before decoding, so an escaped separator stays in its value: "a=1%262" gives
    // "a" and "1&2".
    for (const QByteArray &part : encoded.split('&')) {
        const qsizetype eq = part.indexOf('=');
        items.emplace_back(QString::fromUtf8(QByteArray::fromPercentEncoding(part.left(eq))),
                           QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? QByteArray() : part.mid(eq + 1))));
    }
    return items;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::text(int status, QByteArray body)
{
    return {status, {{"Content-Type", "text/plain"}}, std::move(body), Fault::none};
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::refusal(const QByteArray &why)
{
    return text(400, "fake: " + why);
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::json(int status, QByteArray body)
{
    return {status, {{"Content-Type", "application/json"}}, std::move(body), Fault::none};
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::redirect(int status, const QByteArray &location)
{
    return {status, {{"Location", location}}, {}, Fault::none};
}

namespace {

int listenOnLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(*port));
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One accepted socket, used by the poll thread alone. `in` holds bytes not yet parsed, `out` bytes
// not yet sent; closeAfterWrite ends the connection once `out` is empty, while stalled keeps it
// open and silent.
struct ClientConnection {
    int port = 0;
    QByteArray in;
    QByteArray out;
    bool closeAfterWrite = false;
    bool stalled = false;
    bool reset = false;
};

// One complete request at the start of the buffer, or none yet.
std::optional<LoopbackHttpServer::Request> takeRequest(QByteArray &in, bool *bad)
{
    const qsizetype end = in.indexOf("\r\n\r\n");
    // Without a blank line yet, up to 65536 bytes mean wait for more; beyond that the caller
    // answers 400.
    if (end < 0) {
        *bad = in.size() > 65536;
        return std::nullopt;
    }
    const QList<QByteArray> lines = in.left(end).split('\n');
    LoopbackHttpServer::Request r;
    // trimmed() drops the '\r' left by splitting on '\n'. A doubled space makes a fourth, empty
    // word and so a bad request.
    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    if (words.size() != 3) {
        *bad = true;
        return std::nullopt;
    }
    r.method = words[0];
    r.target = words[1];
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        if (line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // The 4 covers the blank line: with end = 50 and a length of 10 the request is 64 bytes, and
    // at 60 it waits with the buffer untouched.
    if (in.size() < end + 4 + length)
        return std::nullopt;
    r.body = in.mid(end + 4, length);
    in.remove(0, end + 4 + length);
    return r;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int port) : m_handler(std::move(handler))
{
    m_ports[0] = port;
    m_listeners[0] = listenOnLoopback(&m_ports[0]);
    m_listeners[1] = listenOnLoopback(&m_ports[1]);
    if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Started last, since run() uses the listeners and the pipe at once.
    m_thread = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Set before the byte is written, as the woken thread checks it next; without the byte it
    // could sleep on for up to 1000 ms.
    m_stop = true;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    for (int fd : {m_listeners[0], m_listeners[1], m_wake[0], m_wake[1]})
        ::close(fd);
}

QUrl LoopbackHttpServer::url(const QByteArray &target, bool other) const
{
    return QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(other ? m_ports[1] : m_ports[0]) + target);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LoopbackHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

void LoopbackHttpServer::run()
{
    std::map<int, ClientConnection> connections;
    while (!m_stop) {
        // Rebuilt on each pass in a fixed order: pipe, two listeners, then connections from index
        // 3, as the loops below expect.
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listeners[0], POLLIN, 0});
        fds.push_back({m_listeners[1], POLLIN, 0});
        // POLLOUT is asked for only with output waiting, because an idle socket is writable and
        // poll would return at once, over and over.
        for (auto &[fd, c] : connections)
            fds.push_back({fd, short(c.stalled ? POLLIN : (POLLIN | (c.out.isEmpty() ? 0 : POLLOUT))), 0});
        if (::poll(fds.data(), fds.size(), 1000) < 0)
            continue;
        for (int l = 0; l < 2; ++l) {
            if (fds[1 + l].revents & POLLIN) {
                const int fd = ::accept4(m_listeners[l], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0)
                    connections[fd].port = m_ports[l];
            }
        }
        std::vector<int> closing;
        for (std::size_t i = 3; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            ClientConnection &c = connections[fd];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[16384];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                // 0 means the client has ended its side, less than 0 an error; either drops the
                // connection and its unsent output.
                if (n <= 0) {
                    closing.push_back(fd);
                    continue;
                }
                // A stalled connection is still read, so that its input doesn't keep waking poll
                // and the client's closing is noticed.
                if (c.stalled)
                    continue;
                c.in.append(buffer, n);
                bool bad = false;
                while (!c.closeAfterWrite && !c.stalled) {
                    auto request = takeRequest(c.in, &bad);
                    if (!request)
                        break;
                    request->port = c.port;
                    {
                        // The lock ends before the handler runs, so a handler may call requests()
                        // and finds the current request in it.
                        std::lock_guard lock(m_mutex);
                        m_requests.push_back(*request);
                    }
                    const Reply reply = m_handler(*request);
                    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status) + "\r\n";
                    for (const auto &[name, value] : reply.headers)
                        head += name + ": " + value + "\r\n";
                    // The whole body's length even when a fault sends half: 10 announced, 5 sent.
                    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
                    switch (reply.fault) {
                    case Fault::none: c.out += head + reply.body; break;
                    case Fault::reset: c.reset = true; break;
                    case Fault::cutBody:
                        c.out += head + reply.body.left(reply.body.size() / 2);
                        c.closeAfterWrite = true;
                        break;
                    case Fault::stall: c.stalled = true; break;
                    case Fault::stallMidBody:
                        c.out += head + reply.body.left(reply.body.size() / 2);
                        break;
                    case Fault::garbageStatus:
                        c.out += "garbage in place of a status\r\n\r\n";
                        c.closeAfterWrite = true;
                        break;
                    }
                    // Sent here because the write step below skips stalled connections.
                    if (reply.fault == Fault::stallMidBody) {
                        // Written below; afterwards nothing more is sent.
                        const ssize_t w = ::send(fd, c.out.constData(), c.out.size(), MSG_NOSIGNAL);
                        if (w > 0)
                            c.out.remove(0, w);
                        c.stalled = true;
                    }
                    if (c.reset)
                        break;
                }
                if (bad) {
                    c.out += "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                    c.closeAfterWrite = true;
                }
                if (c.reset) {
                    // Linger on with a time of 0 makes close() send a reset instead of an orderly
                    // end.
                    linger hard {1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    closing.push_back(fd);
                    continue;
                }
            }
            if (!c.out.isEmpty() && !c.stalled) {
                // MSG_NOSIGNAL turns a SIGPIPE, which would end the process, into an error. A
                // short write leaves the rest for the next pass.
                const ssize_t w = ::send(fd, c.out.constData(), c.out.size(), MSG_NOSIGNAL);
                if (w > 0)
                    c.out.remove(0, w);
                else if (w < 0 && errno != EAGAIN)
                    closing.push_back(fd);
            }
            if (c.out.isEmpty() && c.closeAfterWrite)
                closing.push_back(fd);
        }
        // Closed after the loop, so no descriptor in `fds` goes stale while it is still being
        // visited.
        for (int fd : closing) {
            if (connections.erase(fd))
                ::close(fd);
        }
    }
    for (auto &[fd, c] : connections)
        ::close(fd);
}

} // namespace tovra
