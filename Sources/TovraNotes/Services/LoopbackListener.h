// The loopback redirect receiver of a browser sign-in: a minimal HTTP/1.1 responder on
// 127.0.0.1 that answers every request with a small result page and hands request targets that
// look like redirects ("GET /?...") to the waiting sign-in. One poll thread of its own; every
// other member may be called from any thread. One listener serves one sign-in and is never
// restarted.
#pragma once

#include <QtCore/QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tovra {

class LoopbackListener {
public:
    // Chooses the page for a request target; runs on the listener's thread.
    using PageChooser = std::function<QString(const QString &target)>;

    static constexpr int maxBuffered = 20;
    static constexpr int readLimit = 16384;
    // A connection that sends no complete request line for this long is answered and closed.
    static constexpr int silentSeconds = 10;

    // Binds 127.0.0.1 and the port (any free one when none). Throws OAuthError listenerFailed.
    explicit LoopbackListener(std::optional<std::uint16_t> port);
    ~LoopbackListener(); // cancels
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    // REQUIRES: before start().
    void setPageChooser(PageChooser chooser) { m_chooser = std::move(chooser); }
    // Starts accepting; the port bound. Throws OAuthError listenerFailed.
    std::uint16_t start();
    // The next delivered target, oldest buffered first (even after cancel). Throws OAuthError
    // cancelled when `timeout` seconds pass or the listener is cancelled.
    QString nextRequestTarget(double timeout);
    // Stops accepting (later connections are refused once this returns) and ends a wait.
    void cancel();

    static QString page(const QString &title, const QString &message, const QString &symbol);
    static const QString &connectedPage();
    static const QString &deniedPage();
    static const QString &approvalPage();
    static const QString &unrelatedPage();
    static const QString &fallbackPage();

private:
    void run();
    void deliver(const QString &target);
    QByteArray answer(const QByteArray &request);

    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    PageChooser m_chooser;
    std::thread m_thread;
    std::mutex m_joinMutex;

    std::mutex m_mutex; // guards the three below
    std::condition_variable m_arrived;
    std::deque<QString> m_buffered;
    bool m_closed = false;
};

} // namespace tovra
