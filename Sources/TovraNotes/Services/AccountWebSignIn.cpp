/*
 * Runs one browser sign-in as a QFuture. run() opens the address and leaves a shared one-shot
 * state waiting, which offer(), cancel(), a failed open or the destructor then settles. The state
 * stays in m_finish after that, so waiting() must ask whether it is done as well as whether it
 * exists.
 */
#include "TovraNotes/Services/AccountWebSignIn.h"

#include "TovraAuth/Account/AccountTypes.h"

#include <QtCore/QPromise>
#include <QtGui/QDesktopServices>

#include <mutex>

namespace tovra {

// One-shot: the first result counts, later ones are dropped.
struct AccountWebSignIn::Resumer {
    std::mutex mutex;
    bool done = false;
    QPromise<QUrl> promise;

    void finish(const QUrl &url) { settle([&] { promise.addResult(url); }); }
    void fail(const AccountError &error) { settle([&] { promise.setException(std::make_exception_ptr(error)); }); }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }

private:
    template <typename F>
    void settle(F deliver)
    {
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
        }
        // Delivered outside the lock: finishing the promise can run a continuation that calls back
        // into isDone(), and this mutex isn't recursive.
        deliver();
        promise.finish();
    }
};

AccountWebSignIn::AccountWebSignIn(Opener open) : m_open(std::move(open))
{
    if (!m_open)
        m_open = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

AccountWebSignIn::~AccountWebSignIn()
{
    cancel();
}

QFuture<QUrl> AccountWebSignIn::run(const QUrl &url)
{
    // Must come before m_finish is replaced, so that the earlier future ends with AccountError
    // cancelled.
    cancel();
    auto finish = std::make_shared<Resumer>();
    finish->promise.start();
    QFuture<QUrl> future = finish->promise.future();
    m_finish = finish;
    if (!m_open(url))
        finish->fail(AccountError::refused(QStringLiteral("browser")));
    return future;
}

void AccountWebSignIn::cancel()
{
    if (m_finish)
        m_finish->fail(AccountError::cancelled());
}

bool AccountWebSignIn::offer(const QUrl &url)
{
    if (!AccountServer::isCallback(url) || !waiting())
        return false;
    m_finish->finish(url);
    return true;
}

bool AccountWebSignIn::waiting() const
{
    return m_finish && !m_finish->isDone();
}

} // namespace tovra
