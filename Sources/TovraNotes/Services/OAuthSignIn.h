// The interactive OAuth sign-in in the user's browser with a loopback redirect. run() blocks
// until the code is exchanged (call it from a worker thread: the exchange goes over the
// network); cancel() may come from any thread. Stores nothing: the caller keeps the tokens in
// its token vault. One object serves one sign-in.
#pragma once

#include "TovraAuth/OAuth/OAuthTypes.h"

#include <QtCore/QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tovra {

class HTTPTransport;
class LoopbackListener;

class OAuthSignIn {
public:
    // Hands the authorise address to a browser; must not wait for it.
    using Opener = std::function<void(const QUrl &)>;

    static constexpr double defaultTimeout = 600;

    // `transport` is borrowed and must outlive run().
    OAuthSignIn(OAuthConfig config, HTTPTransport &transport);
    ~OAuthSignIn();

    // Defaults: the desktop's browser (on the GUI thread), 600 s, raising the main window.
    void setOpener(Opener open) { m_open = std::move(open); }
    void setTimeout(double seconds) { m_timeout = seconds; }
    void setBringToFront(std::function<void()> toFront) { m_toFront = std::move(toFront); }

    // Also with an app redirect configured: a scheme can't be claimed per client here, and
    // installed-app clients accept a loopback redirect. Throws OAuthError (listenerFailed
    // before anything opens, timedOut, denied, adminConsentRequired, badResponse and the
    // exchange's), CalendarSyncError and URLError from the exchange, Cancelled after cancel().
    OAuthTokens run();
    void cancel();

    // The opener and front-raiser that the application uses.
    static void openInBrowser(const QUrl &url);
    static void raiseMainWindow();

private:
    OAuthConfig m_config;
    HTTPTransport &m_transport; // Not owned.
    Opener m_open;
    double m_timeout = defaultTimeout;
    std::function<void()> m_toFront;
    std::mutex m_mutex;
    std::shared_ptr<LoopbackListener> m_listener; // while run() waits
    std::atomic<bool> m_cancelled{false};
};

} // namespace tovra
