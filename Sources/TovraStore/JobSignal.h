// The signal that wakes a store's background-job loop: new work, a stop, or the loop's
// timeout. One lock guards its state; fire() and stop() may be called from any thread and
// never wait. Only the one runner loop waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tovra {

class JobSignal {
public:
    struct State {
        bool pending = false;  // fired while nobody waited: the next wait returns at once
        bool stopped = false;  // waits return at once, claims are refused
        bool running = false;  // a runner loop is active
        bool waiting = false;  // the runner is in wait()
        std::uint64_t nextID = 0;
        friend bool operator==(const State &, const State &) = default;
    };

    // Signals new work: wakes the waiting runner, or leaves `pending` for its next wait.
    void fire();
    // Requests a stop: wakes the waiting runner; later waits return at once.
    void stop();
    // Blocks until fired, stopped or `timeout` passed. A pending signal is consumed.
    void wait(std::chrono::milliseconds timeout);

    // Marks a runner active and clears an earlier stop; false when one is already active.
    bool beginRunning();
    void endRunning();
    bool isStopped() const;
    State state() const;

private:
    void wake(bool stopping);

    mutable std::mutex m_mutex;
    std::condition_variable m_woken;
    State m_state;
    std::uint64_t m_waiter = 0; // the id of the stored waiter; 0 for none
    std::uint64_t m_wokenID = 0;
};

} // namespace tovra
