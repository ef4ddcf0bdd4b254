// Waiting on the main thread for work that ends elsewhere, without spinning. A loop of
// processEvents() calls that return at once takes the core from the very work it waits for (on
// one core, all of it); these sleep in the event loop until an event comes, and a 1 ms tick wakes
// them for the conditions no event announces (an atomic set by a worker).
//
// awaitUntil and awaitFinished end the test where they stand when what they wait for never
// comes; runEventsUntil and runEventsUntilFinished only say whether it came, for a caller that
// reports it itself.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <exception>
#include <source_location>
#include <string>
#include <utility>

namespace tovra::test {

// A wait whose condition never held. Its fatal failure is recorded at the wait's caller before it
// is thrown, and gtest takes this type as reported already: the test ends there, whether the wait
// stood in its body, SetUp, TearDown, its fixture's constructor or a helper any of them called,
// instead of going on into state that never came. Nothing in a test catches it.
class WaitFailed : public ::testing::AssertionException {
public:
    using AssertionException::AssertionException;
};

// Fails the running test at `where` with what it waited for, and ends it. Inside a destructor
// run by another failure the failure is only recorded: a second exception would end the run.
inline void endTestForWait(const std::string &what, std::source_location where)
{
    const std::string message = "Waited in vain for " + what + " (in " + where.function_name() + ")";
    GTEST_MESSAGE_AT_(where.file_name(), int(where.line()), message.c_str(), ::testing::TestPartResult::kFatalFailure);
    if (std::uncaught_exceptions() > 0)
        return;
    throw WaitFailed(::testing::TestPartResult(::testing::TestPartResult::kFatalFailure, where.file_name(),
                                               int(where.line()), message.c_str()));
}

inline std::string secondsText(int millis)
{
    return std::to_string(millis / 1000) + (millis % 1000 ? "." + std::to_string(millis % 1000 / 100) : "") + " s";
}

// Runs events until done() holds or the cap passes; says whether done() held.
template <typename Done>
[[nodiscard]] bool runEventsUntil(Done &&done, QDeadlineTimer cap)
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
[[nodiscard]] bool runEventsUntil(Done &&done, int capMillis = 60000)
{
    return runEventsUntil(std::forward<Done>(done), QDeadlineTimer(capMillis));
}

// The future's end posts an event through its watcher, which wakes the loop at once.
template <typename T>
[[nodiscard]] bool runEventsUntilFinished(const QFuture<T> &future, int capMillis = 60000)
{
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    return runEventsUntil([&] { return future.isFinished(); }, capMillis);
}

// Runs events until done() holds; when it never does within the cap, the test ends here (the
// caller's line) as failed.
template <typename Done>
void awaitUntil(Done &&done, int capMillis, std::source_location where = std::source_location::current())
{
    if (!runEventsUntil(std::forward<Done>(done), capMillis))
        endTestForWait("the condition to hold within " + secondsText(capMillis), where);
}

template <typename Done>
void awaitUntil(Done &&done, std::source_location where = std::source_location::current())
{
    awaitUntil(std::forward<Done>(done), 60000, where);
}

// Runs events until the future is done; when it isn't within the cap, the test ends here.
template <typename T>
void awaitFinished(const QFuture<T> &future, int capMillis = 60000,
                   std::source_location where = std::source_location::current())
{
    if (!runEventsUntilFinished(future, capMillis))
        endTestForWait("the future to finish within " + secondsText(capMillis), where);
}

// Runs events for a stretch of time, for checks that something does or doesn't happen meanwhile.
inline void runEventsFor(int millis)
{
    (void)runEventsUntil([] { return false; }, QDeadlineTimer(millis, Qt::PreciseTimer));
}

} // namespace tovra::test
