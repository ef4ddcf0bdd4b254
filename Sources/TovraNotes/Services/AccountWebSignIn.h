// The account sign-in in the desktop's browser: the authorise address opens there, and the
// "tovranotes://account/callback" it ends on reaches the running copy as any tovranotes: link
// does (URLInbox); the application's URL routing offers it here. The first of that callback,
// cancel() and a browser that can't open decides the run. Main thread.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

namespace tovra {

// Opens the account service's sign-in page and gives the callback address it ends on.
class AccountBrowser {
public:
    virtual ~AccountBrowser() = default;
    // The callback, or AccountError cancelled or refused("browser"). A new run replaces an
    // unfinished one, which ends cancelled.
    virtual QFuture<QUrl> run(const QUrl &url) = 0;
    // Ends the waiting run with cancelled; nothing when none waits.
    virtual void cancel() = 0;
    // An address opened from outside: true when it ended the waiting run.
    virtual bool offer(const QUrl &) { return false; }
};

class AccountWebSignIn final : public AccountBrowser {
public:
    // Opens an address; false when no browser could be asked.
    using Opener = std::function<bool(const QUrl &)>;

    // The desktop's browser by default (QDesktopServices, which honours $BROWSER).
    explicit AccountWebSignIn(Opener open = {});
    ~AccountWebSignIn() override;

    QFuture<QUrl> run(const QUrl &url) override;
    void cancel() override;
    // Hands an opened address to the waiting run when it is the account callback; false when
    // it isn't one or no run waits (then it is ignored).
    bool offer(const QUrl &url) override;
    bool waiting() const;

private:
    struct Resumer;
    Opener m_open;
    std::shared_ptr<Resumer> m_finish;
};

} // namespace tovra
