// A relaunch from a test must never start this test binary again: it would run the whole
// suite in the background, which may lock a vault and relaunch once more. Every test starts
// with /bin/true as what a relaunch runs, waiting on no process.
#include "TovraNotes/Support/Relaunch.h"

#include <gtest/gtest.h>

namespace tovra::test {
namespace {

class RelaunchGuard : public ::testing::EmptyTestEventListener {
    // Waiting on no process: the shell must never end the test binary.
    void OnTestStart(const ::testing::TestInfo &) override { Relaunch::setTarget(QStringLiteral("/bin/true"), -1); }
    void OnTestEnd(const ::testing::TestInfo &) override { Relaunch::setTarget(QStringLiteral("/bin/true"), -1); }
};

const bool relaunchGuarded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RelaunchGuard);
    return true;
}();

} // namespace
} // namespace tovra::test
