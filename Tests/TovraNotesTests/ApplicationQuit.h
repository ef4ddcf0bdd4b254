// QCoreApplication::exit() outside exec() leaves the application quitting for good: every later
// QEventLoop::exec() of the process returns at once, so each wait for a job, a page load or a
// signal gives up immediately. The test guard finds that state after each test and undoes it.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace tovra::test {

// True when the application was told to exit: an event loop then ends before running.
inline bool applicationQuitting()
{
    if (!QCoreApplication::instance())
        return false;
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
    return probe.exec() != 1;
}

// QCoreApplication::exec() clears the state as it starts and again as it returns.
inline void endQuitting()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace tovra::test
