// Each library-wide change killed at every durable step and at a few seeded random moments:
// after launch recovery the data folder holds the old library or the new one, whole.
#include "Kill/KillHarness.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <random>

namespace tovra {
namespace {

using kill::Harness;
using kill::Op;

// The first run stops nowhere and gives the number of steps; then each step gets its own run. An
// operation of 7 steps takes 8 runs here, plus the three timed ones.
void killEverywhere(Op op)
{
    QTemporaryDir work;
    Harness harness(work.path());
    const Harness::Run whole = harness.run(op, 0);
    // A failed first run gives no usable step count, so the helper returns here.
    ASSERT_TRUE(whole.problem.isEmpty()) << whole.problem.toStdString();
    ASSERT_GT(whole.steps, 0);
    for (int step = 1; step <= whole.steps; ++step) {
        const Harness::Run run = harness.run(op, step);
        // An unstopped run would mean the operation took fewer steps than the first time, leaving
        // this step untested.
        EXPECT_TRUE(run.stopped) << "step " << step;
        EXPECT_TRUE(run.problem.isEmpty()) << kill::name(op).toStdString() << " stopped at step " << step << ": "
                                           << run.problem.toStdString();
    }
    // The fixed seed repeats the random sequence, but the delays still scale with the measured
    // duration.
    std::mt19937 random(1234);
    const int duration = harness.duration(op);
    for (int i = 0; i < 3; ++i) {
        const int delay = std::uniform_int_distribution<int>(0, std::max(1, duration))(random);
        // Whether it was stopped isn't checked: the operation may finish before the delay is over.
        const Harness::Run run = harness.run(op, 0, delay);
        EXPECT_TRUE(run.problem.isEmpty()) << kill::name(op).toStdString() << " killed after " << delay << " ms: "
                                           << run.problem.toStdString();
    }
}

TEST(EnableUnderKill, EveryStopLeavesOneWholeLibrary) { killEverywhere(Op::enable); }
TEST(DisableUnderKill, EveryStopLeavesOneWholeLibrary) { killEverywhere(Op::disable); }
TEST(RekeyUnderKill, EveryStopLeavesOneWholeLibrary) { killEverywhere(Op::rekey); }
TEST(RestoreUnderKill, EveryStopLeavesOneWholeLibrary) { killEverywhere(Op::restore); }
TEST(HeldEncryptionUnderKill, EveryStopLeavesOneWholeLibrary) { killEverywhere(Op::held); }

} // namespace
} // namespace tovra
