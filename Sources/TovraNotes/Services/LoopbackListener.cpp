#include "TovraNotes/Services/LoopbackListener.h"

#include "TovraAuth/OAuth/OAuth.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>

namespace tovra {

namespace {

OAuthError failed()
{
    return OAuthError(OAuthError::Kind::listenerFailed);
}

// A connection that was accepted but not yet answered. `since` is the time of acceptance and isn't
// renewed by later bytes, so sending slowly doesn't extend the limit.
struct Pending {
    QByteArray bytes;
    std::chrono::steady_clock::time_point since;
};

void sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    // The socket is non-blocking and send may take only part of the page, so each round waits for
    // room and continues at `sent`. A timeout or an error drops the rest without a report.
    while (sent < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, LoopbackListener::silentSeconds * 1000) <= 0)
            return;
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

} // namespace

LoopbackListener::LoopbackListener(std::optional<std::uint16_t> port)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        throw failed();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below then overwrites `address` with the
    // real number for m_port.
    address.sin_port = htons(port.value_or(0));
    socklen_t length = sizeof address;
    // The fixed port is closed first by us, so the last sign-in's connections sit in TIME_WAIT
    // on it for a minute; reuse still refuses a second live listener.
    const int reuse = 1;
    // The pipe comes last in the chain, so on any failure the socket is the only descriptor to
    // close. That has to happen here, as a throwing constructor runs no destructor.
    if (::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0
        || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(m_socket);
        throw failed();
    }
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    // This joins the poll thread, which still polls the pipe, so it has to come before the pipe is
    // closed.
    cancel();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::uint16_t LoopbackListener::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            throw failed();
    }
    // Listening begins before the port is returned, so a browser sent there at once is queued by
    // the kernel even if the thread hasn't run yet.
    if (::listen(m_socket, 16) != 0)
        throw failed();
    m_thread = std::thread([this] { run(); });
    return m_port;
}

QString LoopbackListener::nextRequestTarget(double timeout)
{
    std::unique_lock lock(m_mutex);
    // A negative timeout counts as 0: the queue is looked at once without waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, timeout));
    m_arrived.wait_until(lock, deadline, [&] { return !m_buffered.empty() || m_closed; });
    if (m_buffered.empty())
        throw OAuthError(OAuthError::Kind::cancelled);
    QString target = std::move(m_buffered.front());
    m_buffered.pop_front();
    return target;
}

void LoopbackListener::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a waiter can't miss it between testing its condition and
        // falling asleep.
        m_closed = true;
    }
    m_arrived.notify_all();
    const char byte = 0;
    // Ends the thread's current poll at once instead of after up to a second. The byte is never
    // read back, as the thread leaves its loop on m_closed.
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    // Concurrent cancels take turns here; the later one finds nothing to join and the socket
    // already -1. The thread id test keeps a page chooser that cancels from joining its own
    // thread.
    std::lock_guard join(m_joinMutex);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

void LoopbackListener::deliver(const QString &target)
{
    {
        std::lock_guard lock(m_mutex);
        // With 20 targets waiting the new one is dropped and the older ones stay; its browser tab
        // still gets a page.
        if (m_buffered.size() >= std::size_t(maxBuffered))
            return;
        m_buffered.push_back(target);
    }
    m_arrived.notify_one();
}

QByteArray LoopbackListener::answer(const QByteArray &request)
{
    const OAuth::RedirectRequest r = OAuth::redirectRequest(request);
    // Converted to UTF-8 before its size is taken, because Content-Length counts bytes, not
    // characters.
    const QByteArray page = (m_chooser ? m_chooser(r.target) : fallbackPage()).toUtf8();
    // Queued before the page is sent, so the sign-in may already go on. Its cancel() still waits
    // for this thread, which finishes the current round and so sends the page.
    if (r.redirect)
        deliver(r.target);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
           + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

void LoopbackListener::run()
{
    std::map<int, Pending> pending;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                break;
        }
        // Slots 0 and 1 are the pipe and the listening socket; connections follow from 2, which is
        // where the loop below starts.
        std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
        for (const auto &[fd, p] : pending)
            fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 1000);
        if (fds[1].revents & POLLIN) {
            // One connection is taken per round; if more are waiting, the next poll returns
            // immediately. The new one isn't in `fds` yet, so it is first read in the next round.
            const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
                pending[fd] = {{}, std::chrono::steady_clock::now()};
        }
        const auto now = std::chrono::steady_clock::now();
        // Walks `fds` rather than the map, so erasing an answered connection inside the loop is
        // harmless.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            Pending &p = pending[fd];
            // Checked even without events. The poll wakes at least once a second, so a silent
            // connection is noticed about a second after its limit at the latest.
            bool done = now - p.since > std::chrono::seconds(silentSeconds);
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[readLimit];
                // The length is never 0, because a connection that reaches readLimit is answered
                // in the same round; a result of 0 therefore means the peer closed.
                const ssize_t n = ::read(fd, buffer, size_t(readLimit - p.bytes.size()));
                if (n > 0)
                    p.bytes.append(buffer, n);
                // The request line is all that's needed, so the first line break ends reading;
                // headers after it may stay unread.
                done = done || n <= 0 || p.bytes.contains("\r\n") || p.bytes.size() >= readLimit;
            }
            if (done) {
                sendAll(fd, answer(p.bytes));
                ::close(fd);
                pending.erase(fd);
            }
        }
    }
    // Connections still open at cancel are closed without an answer.
    for (const auto &[fd, p] : pending)
        ::close(fd);
}

// The three texts go into the HTML as they are, so a caller passes text that is valid there; the
// pages below use fixed strings.
QString LoopbackListener::page(const QString &title, const QString &message, const QString &symbol)
{
    return QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>") + title
           + QStringLiteral("</title>\n<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n<style>\n"
                            "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
                            "font:15px -apple-system,BlinkMacSystemFont,sans-serif;background:#f5f5f7;color:#1d1d1f}\n"
                            "main{text-align:center;padding:40px;max-width:420px}\n"
                            ".mark{font-size:44px;line-height:1;margin-bottom:12px;color:#2e9e5b}\n"
                            "h1{font-size:22px;margin:0 0 8px}\n"
                            "p{margin:0;color:#6e6e73}\n"
                            "@media (prefers-color-scheme:dark){body{background:#1d1d1f;color:#f5f5f7}p{color:#a1a1a6}}\n"
                            "</style></head><body><main>\n<div class=\"mark\">")
           + symbol + QStringLiteral("</div><h1>") + title + QStringLiteral("</h1><p>") + message
           + QStringLiteral("</p>\n</main></body></html>");
}

const QString &LoopbackListener::connectedPage()
{
    // Built on first use and then shared; C++ makes that initialization thread-safe, which matters
    // as the chooser runs on the listener's thread.
    static const QString p = page(QStringLiteral("TovraNotes is connected"),
                                  QStringLiteral("You can close this tab. TovraNotes is finishing the setup."),
                                  QString(QChar(0x2713)));
    return p;
}

const QString &LoopbackListener::deniedPage()
{
    static const QString p = page(QStringLiteral("TovraNotes wasn't connected"),
                                  QStringLiteral("Access wasn't allowed, so nothing was changed. You can close this tab."),
                                  QString(QChar(0x2013)));
    return p;
}

const QString &LoopbackListener::approvalPage()
{
    static const QString p = page(QStringLiteral("TovraNotes wasn't connected"),
                                  QStringLiteral("Your organization has to approve TovraNotes first. Ask your IT "
                                                 "administrator, then try again. You can close this tab."),
                                  QString(QChar(0x2013)));
    return p;
}

const QString &LoopbackListener::unrelatedPage()
{
    static const QString p = page(QStringLiteral("Nothing to do here"), QStringLiteral("You can close this tab."), QString());
    return p;
}

const QString &LoopbackListener::fallbackPage()
{
    static const QString p = page(QStringLiteral("Return to TovraNotes"), QStringLiteral("You can close this tab."), QString());
    return p;
}

} // namespace tovra
