// A wait whose condition never comes ends its own test there, reported as that test's failure
// with what it waited for and where, and the run goes on with the next test. The probes fail by
// design: they only run in a child started by the test at the end, which reads its report.
#include "../Support/EventWait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QPromise>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <source_location>

namespace tovra::test {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

void eventWaitProbeApplication()
{
    static int argc = 1;
    static char name[] = "TovraPlatformTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A suite's own helper over the shared wait, handing on its caller's place.
void awaitNeverInAHelper(std::source_location where = std::source_location::current())
{
    awaitUntil([] { return false; }, 100, where);
}

TEST(EventWaitProbe, DISABLED_InTheBody)
{
    eventWaitProbeApplication();
    awaitUntil([] { return false; }, 100);
    std::puts("went on after the body's wait");
}

class EventWaitProbeSetUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        eventWaitProbeApplication();
        awaitNeverInAHelper();
        std::puts("went on after SetUp's wait");
    }
};

TEST_F(EventWaitProbeSetUp, DISABLED_InSetUp)
{
    std::puts("the body ran");
}

TEST(EventWaitProbe, DISABLED_OnAFutureThatNeverEnds)
{
    eventWaitProbeApplication();
    QPromise<int> never;
    never.start();
    awaitFinished(never.future(), 100);
    std::puts("went on after the future's wait");
    never.finish();
}

TEST(EventWaitProbe, DISABLED_TheNextTest)
{
    std::puts("the next test ran");
}

TEST(EventWait, AWaitThatNeverEndsEndsItsTestWhereItStandsAndTheRunGoesOn)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_color=no"),
                 QStringLiteral("--gtest_filter=EventWaitProbe*.DISABLED_*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string report = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << report;
    EXPECT_EQ(child.exitCode(), 1) << report;
    EXPECT_THAT(report,
                AllOf(ContainsRegex("EventWaitTests\\.cpp:[0-9]+: Failure\nWaited in vain for the condition to hold "
                                    "within 0\\.1 s \\(in [^\n]*EventWaitProbe_DISABLED_InTheBody_Test::TestBody"),
                      ContainsRegex("EventWaitTests\\.cpp:[0-9]+: Failure\nWaited in vain for the condition to hold "
                                    "within 0\\.1 s \\(in [^\n]*EventWaitProbeSetUp::SetUp"),
                      ContainsRegex("Failure\nWaited in vain for the future to finish within 0\\.1 s"),
                      HasSubstr("[  FAILED  ] EventWaitProbe.DISABLED_InTheBody"),
                      HasSubstr("[  FAILED  ] EventWaitProbeSetUp.DISABLED_InSetUp"),
                      HasSubstr("[  FAILED  ] EventWaitProbe.DISABLED_OnAFutureThatNeverEnds"),
                      HasSubstr("the next test ran"), HasSubstr("[  PASSED  ] 1 test.")));
    EXPECT_THAT(report, AllOf(Not(HasSubstr("went on after")), Not(HasSubstr("the body ran")),
                              Not(HasSubstr("C++ exception"))));
}

} // namespace
} // namespace tovra::test
