/*
 * Runs the registered cancels once when quitting starts, then leaves a detached thread that ends
 * the process at the deadline if it is still alive. One mutex orders hook registration against
 * begin(), so a cancel is either found in the list or run by its own constructor. The flag and
 * deadline are atomics, so they are read without that lock.
 */
#include "TovraPlatform/Quitting.h"

#include "TovraPlatform/SharedPoolWait.h"

#include <QtCore/QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra::Quitting {

namespace {

using Clock = std::chrono::steady_clock;

struct State {
    std::mutex mutex;
    // Points into live Hook objects, which own the functions; each takes its entry out on
    // destruction.
    std::vector<const std::function<void()> *> hooks;
    std::atomic<bool> underway{false};
    std::atomic<Clock::rep> deadline{0};
};

// Never destroyed: hooks and the watch may still reach it during the exit handlers.
State &state()
{
    static State *const one = new State;
    return *one;
}

} // namespace

void begin(int status, std::chrono::milliseconds bound)
{
    State &s = state();
    const Clock::time_point deadline = Clock::now() + bound;
    {
        const std::lock_guard lock(s.mutex);
        // A second call changes nothing: the first status and deadline stand.
        if (s.underway)
            return;
        // Stored before the flag, so that left() never sees the flag set with the deadline still
        // zero.
        s.deadline = deadline.time_since_epoch().count();
        s.underway = true;
        for (const std::function<void()> *cancel : s.hooks)
            (*cancel)();
    }
    // The watch: whatever the teardown still waits for (a keyring, a device), the process ends in time.
    std::thread([status, deadline] {
        std::this_thread::sleep_until(deadline);
        qWarning("Quitting with work still running: %s",
                 qPrintable(SharedPool::unfinished().join(QStringLiteral("; "))));
        // _Exit skips exit handlers and static destructors and need not flush stdio, hence the
        // flush first.
        std::fflush(nullptr);
        std::_Exit(status);
    }).detach();
}

bool underway() { return state().underway.load(); }

std::chrono::milliseconds left()
{
    if (!underway())
        return std::chrono::milliseconds::max();
    const Clock::time_point deadline{Clock::duration(state().deadline.load())};
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

Hook::Hook(std::function<void()> cancel) : m_cancel(std::move(cancel))
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    if (s.underway)
        m_cancel();
    s.hooks.push_back(&m_cancel);
}

Hook::~Hook()
{
    State &s = state();
    // Waits while begin() runs the cancels, so none is destroyed in mid-call; a cancel that
    // destroyed its own hook would deadlock here.
    const std::lock_guard lock(s.mutex);
    std::erase(s.hooks, &m_cancel);
}

} // namespace tovra::Quitting
