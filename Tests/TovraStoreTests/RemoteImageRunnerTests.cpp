#include "TovraStore/RemoteImageRunner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tovra {
namespace {

// A pass that can be held open, a clock that only moves when told, and a timer that fires
// only when the test fires it.
struct Harness {
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;
    bool hold = false;
    bool inPass = false;
    std::vector<std::vector<RemoteImageOutcome>> reports;
    std::optional<Instant> due;
    Instant clock{1000};
    std::vector<double> armed;
    std::function<void()> fire;

    RemoteImageRunner::Hooks hooks()
    {
        RemoteImageRunner::Hooks h;
        h.pass = [this](Instant) {
            std::unique_lock lock(mutex);
            ++passes;
            inPass = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !hold; });
            inPass = false;
            return passes == 1 ? std::vector{RemoteImageOutcome::stored(QStringLiteral("a"))} : std::vector<RemoteImageOutcome>{};
        };
        h.nextDue = [this] {
            std::lock_guard lock(mutex);
            return due;
        };
        h.report = [this](const std::vector<RemoteImageOutcome> &o) {
            std::lock_guard lock(mutex);
            reports.push_back(o);
        };
        h.now = [this] {
            std::lock_guard lock(mutex);
            return clock;
        };
        h.arm = [this](double seconds, std::function<void()> f) {
            std::lock_guard lock(mutex);
            armed.push_back(seconds);
            fire = std::move(f);
        };
        return h;
    }
    void waitInPass()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inPass; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
};

} // namespace

TEST(RemoteImageRunner, WakesDuringAPassCollapseIntoOne)
{
    Harness h;
    h.hold = true;
    RemoteImageRunner runner(h.hooks());
    runner.start();
    h.waitInPass();
    runner.wake();
    runner.wake();
    runner.networkChanged(true);
    h.release();
    runner.waitUntilIdle();
    EXPECT_EQ(h.passes, 2);
    // Only the pass with outcomes reports; with nothing due no timer is armed.
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0], std::vector{RemoteImageOutcome::stored(QStringLiteral("a"))});
    EXPECT_TRUE(h.armed.empty());
}

TEST(RemoteImageRunner, ArmsForTheNextDueTime)
{
    Harness h;
    h.due = Instant(1600);
    RemoteImageRunner runner(h.hooks());
    runner.start();
    runner.waitUntilIdle();
    ASSERT_EQ(h.armed, std::vector<double>{600});

    // A due time in the past waits 1 s; each schedule replaces the last.
    h.due = Instant(10);
    auto first = h.fire;
    runner.wake();
    runner.waitUntilIdle();
    EXPECT_EQ(h.armed.back(), 1.0);
    first(); // the replaced wake-up does nothing
    runner.waitUntilIdle();
    EXPECT_EQ(h.passes, 2);
    h.fire();
    runner.waitUntilIdle();
    EXPECT_EQ(h.passes, 3);

    // Network loss wakes nothing.
    runner.networkChanged(false);
    runner.waitUntilIdle();
    EXPECT_EQ(h.passes, 3);
}

TEST(RemoteImageRunner, StoppedRunnerWakesOnlyWhenAsked)
{
    Harness h;
    h.due = Instant(2000);
    RemoteImageRunner runner(h.hooks());
    runner.start();
    runner.waitUntilIdle();
    const auto pending = h.fire;
    runner.stop();
    pending();
    runner.networkChanged(true);
    runner.waitUntilIdle();
    EXPECT_EQ(h.passes, 1);
    runner.wake();
    runner.waitUntilIdle();
    EXPECT_EQ(h.passes, 2);
    EXPECT_EQ(h.armed.size(), 2u); // the explicit pass arms a new wake-up
}

} // namespace tovra
