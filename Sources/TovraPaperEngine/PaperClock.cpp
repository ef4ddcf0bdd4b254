/*
 * Runs delayed callbacks either on QTimer or from an ordered map that moves only when told to. The
 * returned timer object owns the pending callback: destroying it stops the QTimer or erases the
 * map entry, so the caller has to hold it until the callback has run. Fake timers hold the map
 * weakly, so one may outlive its clock.
 */
#include "TovraPaperEngine/PaperClock.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>

namespace tovra {

namespace {

class QtTimer : public PaperClock::Timer {
public:
    QtTimer(std::chrono::milliseconds delay, std::function<void()> fire) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        m_timer->start(delay);
    }
    // A session may be released last by work on the pool: a Qt timer can only be stopped and
    // destroyed on its own thread, so from elsewhere it is cut off and handed back to it.
    ~QtTimer() override
    {
        if (m_timer->thread() == QThread::currentThread()) {
            delete m_timer;
            return;
        }
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        m_timer->deleteLater();
    }
    QtTimer(const QtTimer &) = delete;
    QtTimer &operator=(const QtTimer &) = delete;

private:
    QTimer *m_timer;
};

class SystemClock : public PaperClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Timer> start(TimePoint deadline, std::function<void()> fire) override
    {
        // Rounds up so that the callback doesn't come before the deadline: 10.2 ms left becomes 11
        // ms. A deadline already past becomes 0.
        const auto delay = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
        return std::make_unique<QtTimer>(std::max(delay, std::chrono::milliseconds(0)), std::move(fire));
    }
};

class FakeTimer : public PaperClock::Timer {
public:
    using Timers = std::multimap<std::pair<PaperClock::TimePoint, std::uint64_t>, std::function<void()>>;
    FakeTimer(std::weak_ptr<Timers> timers, Timers::key_type key) : m_timers(std::move(timers)), m_key(key) {}
    ~FakeTimer() override
    {
        if (auto timers = m_timers.lock())
            timers->erase(m_key);
    }

private:
    std::weak_ptr<Timers> m_timers;
    Timers::key_type m_key;
};

} // namespace

std::shared_ptr<PaperClock> PaperClock::system()
{
    static const std::shared_ptr<PaperClock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::unique_ptr<PaperClock::Timer> FakePaperClock::start(TimePoint deadline, std::function<void()> fire)
{
    // The counter makes each key unique: timers with equal deadlines fire in the order they were
    // started, and a released timer erases only its own entry.
    const auto key = std::make_pair(deadline, ++m_next);
    m_timers->emplace(key, std::move(fire));
    return std::make_unique<FakeTimer>(m_timers, key);
}

void FakePaperClock::advance(std::chrono::milliseconds by)
{
    const TimePoint target = m_now + by;
    while (!m_timers->empty() && m_timers->begin()->first.first <= target) {
        auto it = m_timers->begin();
        m_now = std::max(m_now, it->first.first);
        // Taken out of the map before the call, because the callback may start or release timers.
        // One it starts at or before the target fires in this same loop.
        std::function<void()> fire = std::move(it->second);
        m_timers->erase(it);
        fire();
    }
    m_now = target;
}

} // namespace tovra
