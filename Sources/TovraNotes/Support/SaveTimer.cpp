/*
 * Wraps a single-shot QTimer and holds one pending callback, which start replaces and cancel
 * drops.
 */
#include "TovraNotes/Support/SaveTimer.h"

#include <QtCore/QTimer>

namespace tovra {

namespace {
class EventLoopTimer final : public SaveTimer {
public:
    EventLoopTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The callback is moved out before it runs, so it may call start again: the new one
            // lands in the empty member and isn't destroyed or cleared when this call returns.
            if (auto fire = std::exchange(m_fire, nullptr))
                fire();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(delay);
    }
    void cancel() override
    {
        m_timer.stop();
        m_fire = nullptr;
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
} // namespace

std::unique_ptr<SaveTimer> makeEventLoopTimer()
{
    return std::make_unique<EventLoopTimer>();
}

} // namespace tovra
