/*
 * Runs the sync timing on Qt's event loop: every() and after() each give back a handle that owns
 * one QTimer, so destroying the handle stops the callback.
 */
#include "TovraStorage/SyncTimers.h"

#include <QtCore/QTimer>

#include <chrono>

namespace tovra {

namespace {

class EventLoopSyncTimer final : public SyncTimer {
public:
    EventLoopSyncTimer(double seconds, bool repeating, std::function<void()> fire)
    {
        m_timer.setSingleShot(!repeating);
        m_timer.setTimerType(Qt::CoarseTimer);
        // A callback must not destroy its own handle while it runs: that would delete the timer
        // that is calling it.
        QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        // The cast cuts to whole milliseconds: 1.5 s gives 1500, 0.0004 s gives 0.
        m_timer.start(std::chrono::milliseconds(std::int64_t(seconds * 1000.0)));
    }

private:
    QTimer m_timer;
};

class EventLoopSyncTimers final : public SyncTimers {
public:
    Instant now() const override { return Instant::now(); }
    std::unique_ptr<SyncTimer> every(double seconds, std::function<void()> tick) override
    {
        return std::make_unique<EventLoopSyncTimer>(seconds, true, std::move(tick));
    }
    std::unique_ptr<SyncTimer> after(double seconds, std::function<void()> fire) override
    {
        return std::make_unique<EventLoopSyncTimer>(seconds, false, std::move(fire));
    }
};

} // namespace

std::unique_ptr<SyncTimers> SyncTimers::eventLoop()
{
    return std::make_unique<EventLoopSyncTimers>();
}

} // namespace tovra
