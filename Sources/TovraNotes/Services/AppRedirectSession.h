// A sign-in that ends in a redirect to one of the application's own URL schemes: the address
// opens in the desktop's browser, and the first URL of that scheme that reaches the running
// copy (a second start hands it over, see URLInbox) ends the wait. The first of that URL,
// cancel() and a failure to start decides. run() blocks (worker threads only); offer() is
// called on the GUI thread by the application's URL routing; cancel() from any thread.
// A closed browser tab gives no signal: the user's Cancel ends the wait.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace tovra {

class AppRedirectSession {
public:
    // Opens the address; false when no browser could be asked.
    using Opener = std::function<bool(const QUrl &)>;
    // Whether the desktop hands URLs of the scheme to this application.
    using SchemeCheck = std::function<bool(const QString &scheme)>;

    AppRedirectSession();
    ~AppRedirectSession();
    AppRedirectSession(const AppRedirectSession &) = delete;
    AppRedirectSession &operator=(const AppRedirectSession &) = delete;

    void setOpener(Opener open) { m_open = std::move(open); }
    void setSchemeCheck(SchemeCheck check) { m_schemeCheck = std::move(check); }

    // The redirect address. Throws OAuthError listenerFailed (the scheme isn't claimed or the
    // browser can't open) or cancelled.
    QUrl run(const QUrl &url, const QString &scheme);
    void cancel();

    // Hands a URL to the waiting session of its scheme; false when none waits for it.
    static bool offer(const QString &url);

    static bool openInBrowser(const QUrl &url);
    // `xdg-mime query default x-scheme-handler/<scheme>` names a desktop entry.
    static bool schemeClaimed(const QString &scheme);

private:
    enum class Outcome { url, cancelled, failed };
    // The first outcome wins; later ones are ignored.
    bool finish(Outcome outcome, const QUrl &url = {});

    Opener m_open;
    SchemeCheck m_schemeCheck;
    QString m_scheme;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<Outcome> m_outcome;
    QUrl m_url;
};

} // namespace tovra
