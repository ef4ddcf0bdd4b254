// Waiting on the main thread for work that ends elsewhere, without spinning. A loop of
// processEvents() calls that return at once takes the core from the very work it waits for (on
// one core, all of it); these sleep in the event loop until an event comes, and a 1 ms tick wakes
// them for the conditions no event announces (an atomic set by a worker).
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>

#include <utility>

namespace tovra::test {

// Runs events until done() holds or the cap passes; says whether done() held.
template <typename Done>
bool runEventsUntil(Done &&done, QDeadlineTimer cap)
{
    if (done())
        return true;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done()) {
        if (cap.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

template <typename Done>
bool runEventsUntil(Done &&done, int capMillis = 60000)
{
    return runEventsUntil(std::forward<Done>(done), QDeadlineTimer(capMillis));
}

// The future's end posts an event through its watcher, which wakes the loop at once.
template <typename T>
bool runEventsUntilFinished(const QFuture<T> &future, int capMillis = 60000)
{
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    return runEventsUntil([&] { return future.isFinished(); }, capMillis);
}

// Runs events for a stretch of time, for checks that something does or doesn't happen meanwhile.
inline void runEventsFor(int millis)
{
    runEventsUntil([] { return false; }, QDeadlineTimer(millis, Qt::PreciseTimer));
}

} // namespace tovra::test
