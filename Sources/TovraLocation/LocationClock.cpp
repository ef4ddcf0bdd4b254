#include "TovraLocation/LocationClock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <memory>

namespace tovra {

Instant SystemLocationClock::now() const
{
    return Instant::now();
}

QFuture<void> SystemLocationClock::sleep(std::chrono::milliseconds delay)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> slept = promise->future();
    // The application object outlives every wait; the timer fires on the main thread.
    QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), [promise] { promise->finish(); });
    return slept;
}

} // namespace tovra
