// Time for the paper engine's delays: a monotonic clock and one-shot timers at a deadline.
// The application uses the steady clock and Qt timers; tests move a fake clock by hand.
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace tovra {

class PaperClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Cancels the timer when released.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~PaperClock() = default;
    virtual TimePoint now() const = 0;
    virtual std::unique_ptr<Timer> start(TimePoint deadline, std::function<void()> fire) = 0;

    // The steady clock with Qt timers on the calling thread's event loop.
    static std::shared_ptr<PaperClock> system();
};

// A clock that stands still until advanced; timers fire in deadline order as it passes them.
class FakePaperClock : public PaperClock {
public:
    TimePoint now() const override { return m_now; }
    std::unique_ptr<Timer> start(TimePoint deadline, std::function<void()> fire) override;
    void advance(std::chrono::milliseconds by);
    int pendingTimers() const { return int(m_timers->size()); }

private:
    using Timers = std::multimap<std::pair<TimePoint, std::uint64_t>, std::function<void()>>;
    TimePoint m_now{};
    std::uint64_t m_next = 0;
    std::shared_ptr<Timers> m_timers = std::make_shared<Timers>();
};

} // namespace tovra
