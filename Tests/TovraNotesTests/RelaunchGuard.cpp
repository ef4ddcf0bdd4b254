// A relaunch from a test must never start this test binary again: it would run the whole
// suite in the background, which may lock a vault and relaunch once more. Every test starts
// with /bin/true as what a relaunch runs, waiting on no process, and with no shell started yet by
// an earlier test of the same process. Private typing, another process-wide switch, ends with
// the test that turned it on.
#include "TovraNotes/Support/Relaunch.h"
#include "TovraText/PrivateTyping.h"

#include <gtest/gtest.h>

namespace tovra::test {
namespace {

class RelaunchGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { guard(); }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        guard();
        if (PrivateTyping::isOn())
            PrivateTyping::stop();
    }
    static void guard()
    {
        Relaunch::reset();
        // Waiting on no process: the shell must never end the test binary.
        Relaunch::setTarget(QStringLiteral("/bin/true"), -1);
    }
};

const bool relaunchGuarded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RelaunchGuard);
    return true;
}();

} // namespace
} // namespace tovra::test
