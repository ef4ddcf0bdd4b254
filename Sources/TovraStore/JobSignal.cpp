/*
 * Hands wake-ups to the one waiting runner by id: wait stores its id in m_waiter, wake moves it to
 * m_wokenID and notifies, and the wait's predicate compares the two. With no waiter, a flag stays
 * in m_state for the next wait.
 */
#include "TovraStore/JobSignal.h"

namespace tovra {

void JobSignal::wake(bool stopping)
{
    {
        std::lock_guard lock(m_mutex);
        if (stopping)
            m_state.stopped = true;
        else
            m_state.pending = true;
        if (m_waiter == 0)
            return;
        // The woken runner consumes the signal.
        m_wokenID = m_waiter;
        // Clearing the waiter lets wait tell a signal from a timeout, and a second fire before the
        // runner resumes is kept as pending.
        m_waiter = 0;
        m_state.pending = false;
        m_state.waiting = false;
    }
    m_woken.notify_all();
}

void JobSignal::fire()
{
    wake(false);
}

void JobSignal::stop()
{
    wake(true);
}

void JobSignal::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t id = ++m_state.nextID;
    if (m_state.pending || m_state.stopped) {
        // Only pending is consumed; stopped holds until beginRunning clears it.
        m_state.pending = false;
        return;
    }
    m_waiter = id;
    m_state.waiting = true;
    m_woken.wait_for(lock, timeout, [&] { return m_wokenID == id; });
    if (m_waiter == id) { // timed out: nobody took the waiter out
        m_waiter = 0;
        m_state.waiting = false;
    }
}

bool JobSignal::beginRunning()
{
    std::lock_guard lock(m_mutex);
    if (m_state.running)
        return false;
    m_state.running = true;
    m_state.stopped = false;
    return true;
}

void JobSignal::endRunning()
{
    std::lock_guard lock(m_mutex);
    m_state.running = false;
}

bool JobSignal::isStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_state.stopped;
}

JobSignal::State JobSignal::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

} // namespace tovra
