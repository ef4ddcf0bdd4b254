#include "TovraNotes/Support/QuitWork.h"

#include "TovraPlatform/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>

#include <memory>
#include <vector>

namespace tovra::QuitWork {

namespace {

struct Held {
    quint64 id;
    QString what;
};

struct State {
    quint64 next = 0;
    std::vector<Held> held;
    std::vector<std::shared_ptr<std::function<void()>>> waiting;
};

State &state()
{
    static State s;
    return s;
}

void release()
{
    for (const std::shared_ptr<std::function<void()>> &then : std::exchange(state().waiting, {}))
        if (*then)
            std::exchange(*then, nullptr)();
}

} // namespace

void hold(const QString &what, const QFuture<void> &work)
{
    if (work.isFinished())
        return;
    const quint64 id = ++state().next;
    state().held.push_back({id, what});
    // A watcher, not whenFinished: that runs nothing for a future cancelled without a failure,
    // which would keep the quit waiting to its limit.
    auto *watcher = new QFutureWatcher<void>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, id] {
        watcher->deleteLater();
        std::vector<Held> &held = state().held;
        std::erase_if(held, [id](const Held &h) { return h.id == id; });
        if (held.empty())
            release();
    });
    watcher->setFuture(work);
}

QStringList running()
{
    QStringList names;
    for (const Held &h : state().held)
        names << h.what;
    return names;
}

void whenDone(std::chrono::milliseconds limit, std::function<void()> then)
{
    // On the next turn: a window going emits its end before its children go, and they hand on
    // their work as they go.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [limit, then = std::move(then)]() mutable {
            if (state().held.empty()) {
                then();
                return;
            }
            auto once = std::make_shared<std::function<void()>>(std::move(then));
            state().waiting.push_back(once);
            QTimer::singleShot(limit, QCoreApplication::instance(), [once] {
                if (!*once)
                    return;
                qCWarning(logApp, "Quitting with work still running: %s",
                          qUtf8Printable(running().join(QStringLiteral(", "))));
                std::erase(state().waiting, once);
                std::exchange(*once, nullptr)();
            });
        },
        Qt::QueuedConnection);
}

} // namespace tovra::QuitWork
