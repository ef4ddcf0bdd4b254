/*
 * Runs one browser sign-in with PKCE from start to tokens, blocking the calling thread. run()
 * starts a loopback listener, opens the authorization page, waits for a redirect that carries its
 * own state and exchanges the code for tokens. cancel() may come from another thread: it sets a
 * flag and closes the listener, which run() shares through a mutex-guarded pointer. Work on the
 * browser and the window is queued to the application's thread.
 */
#include "TovraNotes/Services/OAuthSignIn.h"

#include "TovraAuth/OAuth/OAuth.h"
#include "TovraAuth/OAuth/PKCE.h"
#include "TovraNotes/Services/LoopbackListener.h"
#include "TovraPlatform/Quitting.h"
#include "TovraTransport/StorageError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <chrono>

namespace tovra {

OAuthSignIn::OAuthSignIn(OAuthConfig config, HTTPTransport &transport)
    : m_config(std::move(config)), m_transport(transport), m_open(&OAuthSignIn::openInBrowser),
      m_toFront(&OAuthSignIn::raiseMainWindow)
{
}

OAuthSignIn::~OAuthSignIn() = default;

void OAuthSignIn::openInBrowser(const QUrl &url)
{
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
}

void OAuthSignIn::raiseMainWindow()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // Widgets may be touched only on the GUI thread, so the search for the first visible main
    // window is queued there too.
    QMetaObject::invokeMethod(app, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow *>(w) && w->isVisible()) {
                w->raise();
                w->activateWindow();
                return;
            }
        }
    }, Qt::QueuedConnection);
}

void OAuthSignIn::cancel()
{
    // The flag is set before the listener is looked up, while run() publishes the listener before
    // it tests the flag. Whichever comes first, one side notices the other.
    m_cancelled = true;
    std::shared_ptr<LoopbackListener> listener;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock but cancelled outside it, since cancelling joins the listener's
        // thread; the copy also keeps the listener alive meanwhile.
        listener = m_listener;
    }
    if (listener)
        listener->cancel();
}

OAuthTokens OAuthSignIn::run()
{
    // Nobody comes back to a sign-in once the application quits.
    const Quitting::Hook quitting([this] { cancel(); });
    // Two separate values: the verifier stays here until the exchange and only its challenge goes
    // to the browser, while the state travels through the browser and comes back in the redirect.
    const QString verifier = PKCE::verifier();
    const QString state = PKCE::verifier();
    auto listener = std::make_shared<LoopbackListener>(m_config.redirectPort);
    // Runs on the listener's thread, hence the state captured by value. It only picks the page to
    // show; run() parses the same target again to decide what happens.
    listener->setPageChooser([state](const QString &target) -> QString {
        try {
            OAuth::code(target, state);
            return LoopbackListener::connectedPage();
        } catch (const OAuthError &e) {
            if (e.kind() == OAuthError::Kind::denied)
                return LoopbackListener::deniedPage();
            if (e.kind() == OAuthError::Kind::adminConsentRequired)
                return LoopbackListener::approvalPage();
        }
        return LoopbackListener::unrelatedPage();
    });
    const std::uint16_t port = listener->start();
    {
        std::lock_guard lock(m_mutex);
        m_listener = listener;
    }
    // Shuts the listener down on every way out below, exceptions included, and only then clears
    // the shared pointer. On success that is after the exchange.
    struct Release {
        OAuthSignIn *self;
        std::shared_ptr<LoopbackListener> listener;
        ~Release()
        {
            listener->cancel();
            std::lock_guard lock(self->m_mutex);
            self->m_listener.reset();
        }
    } release{this, listener};
    if (m_cancelled)
        throw Cancelled();

    // The same string goes into the authorization URL and the exchange, because OAuth requires the
    // two redirect addresses to match.
    const QString redirect = QStringLiteral("http://127.0.0.1:") + QString::number(port) + m_config.redirectPath;
    m_open(OAuth::authorizeURL(m_config, redirect, state, PKCE::challenge(verifier)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_timeout);

    QString code;
    for (;;) {
        if (m_cancelled)
            throw Cancelled();
        // The deadline is fixed once, so stray requests don't prolong the wait: with a timeout of
        // 60 seconds and one arriving after 20, the next wait lasts at most 40.
        const double remaining = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (remaining <= 0)
            throw OAuthError(OAuthError::Kind::timedOut);
        QString target;
        try {
            target = listener->nextRequestTarget(remaining);
        } catch (const OAuthError &) {
            // The listener throws the same error for a timeout and for a cancel; the flag tells
            // them apart.
            if (m_cancelled)
                throw Cancelled();
            throw OAuthError(OAuthError::Kind::timedOut);
        }
        try {
            code = OAuth::code(target, state);
            break;
        } catch (const OAuthError &e) {
            // Other errors, such as a denied request, belong to this sign-in and end it.
            if (e.kind() != OAuthError::Kind::stateMismatch)
                throw;
            // Not this sign-in's redirect (another tab, an old page): keep waiting.
        }
    }
    // Raised before the exchange, so the person is back in the application while the network
    // request runs.
    if (m_toFront)
        m_toFront();
    return OAuth::exchange(code, verifier, redirect, m_config, m_transport, Instant::now());
}

} // namespace tovra
