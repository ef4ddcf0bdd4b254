/*
 * Blocks a worker thread in run() until a redirect, a cancel, the application quitting or a failed
 * start decides the outcome. Sessions inside run() are listed in a process-wide vector, through
 * which the static offer() finds the one whose scheme matches a URL. finish() records the outcome
 * under the session's own mutex and wakes run(), which turns it into a URL or an OAuthError. Where
 * both locks are held, waitingMutex is taken first and m_mutex second.
 */
#include "TovraNotes/Services/AppRedirectSession.h"

#include "TovraPlatform/Quitting.h"

#include "TovraAuth/OAuth/OAuthTypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QDesktopServices>

#include <algorithm>
#include <vector>

namespace tovra {

namespace {
std::mutex waitingMutex;
std::vector<AppRedirectSession *> waiting; // sessions inside run()
} // namespace

AppRedirectSession::AppRedirectSession() : m_open(&AppRedirectSession::openInBrowser), m_schemeCheck(&AppRedirectSession::schemeClaimed) {}

AppRedirectSession::~AppRedirectSession()
{
    std::lock_guard lock(waitingMutex);
    waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
}

bool AppRedirectSession::openInBrowser(const QUrl &url)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    bool opened = false;
    // On the GUI thread the call is made directly, because a blocking queued call to one's own
    // thread would deadlock.
    if (QThread::currentThread() == app->thread())
        return QDesktopServices::openUrl(url);
    // The worker waits here until the GUI thread has run the lambda, which is what makes capturing
    // the local by reference valid.
    QMetaObject::invokeMethod(app, [&] { opened = QDesktopServices::openUrl(url); }, Qt::BlockingQueuedConnection);
    return opened;
}

bool AppRedirectSession::schemeClaimed(const QString &scheme)
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                            QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // xdg-mime can succeed and print nothing when no handler is set, so the exit code alone
    // doesn't show a claim.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool AppRedirectSession::finish(Outcome outcome, const QUrl &url)
{
    {
        std::lock_guard lock(m_mutex);
        // m_outcome is never cleared, so a session decides once: a cancel() that comes before
        // run() still ends that run as cancelled.
        if (m_outcome)
            return false;
        m_outcome = outcome;
        m_url = url;
    }
    m_done.notify_all();
    return true;
}

QUrl AppRedirectSession::run(const QUrl &url, const QString &scheme)
{
    // Set before the session is listed, since offer() reads it under waitingMutex.
    m_scheme = scheme;
    {
        std::lock_guard lock(waitingMutex);
        waiting.push_back(this);
    }
    // Takes the session off the list on return and on throw alike. It is declared before the lock
    // below and so destroyed after it: m_mutex is already released when waitingMutex is taken.
    struct Leave {
        AppRedirectSession *self;
        ~Leave()
        {
            std::lock_guard lock(waitingMutex);
            waiting.erase(std::remove(waiting.begin(), waiting.end(), self), waiting.end());
        }
    } leave{this};
    // Nobody comes back to a sign-in once the application quits.
    const Quitting::Hook quitting([this] { finish(Outcome::cancelled); });
    // An unclaimed scheme fails before the browser opens, as no redirect could come back.
    if (!m_schemeCheck(scheme) || !m_open(url))
        finish(Outcome::failed);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_outcome.has_value(); });
    switch (*m_outcome) {
    case Outcome::url: return m_url;
    case Outcome::cancelled: throw OAuthError(OAuthError::Kind::cancelled);
    case Outcome::failed: break;
    }
    throw OAuthError(OAuthError::Kind::listenerFailed);
}

void AppRedirectSession::cancel()
{
    finish(Outcome::cancelled);
}

bool AppRedirectSession::offer(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    std::lock_guard lock(waitingMutex);
    for (AppRedirectSession *session : waiting) {
        // finish() returns false for a session that is decided but not yet off the list, so the
        // search goes on to another one with the same scheme.
        if (session->m_scheme.compare(url.scheme(), Qt::CaseInsensitive) == 0 && session->finish(Outcome::url, url))
            return true;
    }
    return false;
}

} // namespace tovra
