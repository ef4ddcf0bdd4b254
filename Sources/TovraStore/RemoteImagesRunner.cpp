/*
 * Runs a pass hook on a queue, one loop at a time, and arms a timer for the next due pass. wake,
 * called by start, networkChanged and the timer, starts loop or asks a running one for another
 * round, and schedule follows when loop ends. m_mutex guards the flags and the timer generation.
 */
#include "TovraStore/RemoteImageRunner.h"

#include <algorithm>

namespace tovra {

RemoteImageRunner::RemoteImageRunner(Hooks hooks) : m_hooks(std::move(hooks)) {}

RemoteImageRunner::~RemoteImageRunner()
{
    stop();
    waitUntilIdle();
}

void RemoteImageRunner::start()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = false;
    }
    wake();
}

void RemoteImageRunner::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    // A timer armed earlier now finds a different generation and returns without waking.
    ++m_timerGeneration;
}

void RemoteImageRunner::wake()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running) {
            m_again = true;
            return;
        }
        m_running = true;
    }
    (void)m_queue.async([this] { loop(); });
}

void RemoteImageRunner::networkChanged(bool usable)
{
    {
        std::lock_guard lock(m_mutex);
        if (!usable || m_stopped)
            return;
    }
    wake();
}

void RemoteImageRunner::waitUntilIdle()
{
    m_queue.sync([] {});
}

void RemoteImageRunner::loop()
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // Cleared before the pass, so a wake during it is seen below and brings another round.
            m_again = false;
        }
        std::vector<RemoteImageOutcome> outcomes;
        try {
            outcomes = m_hooks.pass(m_hooks.now());
        } catch (const std::exception &) {
        }
        if (!outcomes.empty() && m_hooks.report)
            m_hooks.report(outcomes);
        std::lock_guard lock(m_mutex);
        // Tested under the lock that clears m_running, so no wake is lost in between.
        if (!m_again) {
            m_running = false;
            break;
        }
    }
    schedule();
}

void RemoteImageRunner::schedule()
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_timerGeneration;
    }
    std::optional<Instant> due;
    try {
        due = m_hooks.nextDue();
    } catch (const std::exception &) {
    }
    if (!due || !m_hooks.arm)
        return;
    // A due time already past still waits one second, so passes can't follow each other without a
    // pause.
    const double seconds = std::max(1.0, due->secondsSince1970 - m_hooks.now().secondsSince1970);
    m_hooks.arm(seconds, [this, generation] {
        {
            std::lock_guard lock(m_mutex);
            if (generation != m_timerGeneration)
                return;
        }
        wake();
    });
}

} // namespace tovra
