// A crash leaves the stack of the thread that crashed in the log (standard error), and the
// process still ends by the signal, so whatever watches it sees the crash.
#include "TovraPlatform/CrashStack.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace tovra {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizers = true;
#else
constexpr bool underSanitizers = false;
#endif

const char secret[] = "never-in-the-log-7f3a";

// Each crash runs in a child that starts the test binary afresh rather than a fork of a process
// with threads; under the sanitizers, which report crashes themselves, none runs.
class CrashStackDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (underSanitizers)
            GTEST_SKIP() << "the sanitizers report crashes themselves";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// A bad access on a thread of its own, with a secret in its frame.
void crashOnAThread()
{
    std::thread([] {
        ::pthread_setname_np(::pthread_self(), "crashing-one");
        char held[sizeof secret];
        std::memcpy(held, secret, sizeof secret);
        char **volatile where = nullptr;
        *where = held;
    }).join();
}

TEST_F(CrashStackDeathTest, TheCrashingThreadsStackGoesToTheLogAndNothingItHeld)
{
    EXPECT_EXIT(
        {
            CrashStack::install("TovraNotes ended by a fatal signal");
            crashOnAThread();
        },
        ::testing::KilledBySignal(SIGSEGV),
        AllOf(HasSubstr("TovraNotes ended by a fatal signal (signal 11, SIGSEGV, thread \"crashing-one\"); its stack:\n"),
              ContainsRegex("TovraPlatformTests\\(\\+0x[0-9a-f]+\\)\\[0x[0-9a-f]+\\]"), Not(HasSubstr(secret))));
}

// A handler set up after the printer that takes only the faults it knows and hands the others
// to the one before it, calling it itself, as a script engine's does.
struct sigaction handedTo {};
int handedOn = 0;
void handOn(int signal)
{
    // The printer's own signal coming back here a second time would go round for ever: the
    // third call ends the child.
    if (++handedOn > 2) {
        ::signal(signal, SIG_DFL);
        return;
    }
    handedTo.sa_handler(signal);
}

TEST_F(CrashStackDeathTest, AHandlerThatHandsTheCrashOnStillEndsItWithOneStack)
{
    const auto once = [](const std::string &log) {
        const std::string headline = "TovraNotes ended by a fatal signal (signal 11";
        const std::size_t first = log.find(headline);
        return first != std::string::npos && log.find(headline, first + 1) == std::string::npos;
    };
    EXPECT_EXIT(
        {
            CrashStack::install("TovraNotes ended by a fatal signal");
            struct sigaction later {};
            later.sa_handler = &handOn;
            sigemptyset(&later.sa_mask);
            ::sigaction(SIGSEGV, &later, &handedTo);
            crashOnAThread();
        },
        ::testing::KilledBySignal(SIGSEGV), ::testing::Truly(once));
}

TEST_F(CrashStackDeathTest, AnAbortIsReportedAsOne)
{
    EXPECT_EXIT(
        {
            CrashStack::install("TovraNotes ended by a fatal signal");
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT),
        ContainsRegex("TovraNotes ended by a fatal signal \\(signal 6, SIGABRT, thread [^)]*\\); its stack:\n.*abort"));
}

// The application itself: its main sets the printer up before it takes any role. Its job
// worker, the one role that needs no display or bus, answers a line (so main has passed that
// point) and is then ended by a segmentation fault as a crash would end it.
TEST(CrashStack, TheApplicationWritesTheStackOfACrashToItsLog)
{
    if (underSanitizers)
        GTEST_SKIP() << "the sanitizers report crashes themselves";
    const QString app = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/tovranotes");
    if (!QFileInfo(app).isExecutable())
        GTEST_SKIP() << "build the tovranotes target first";
    QProcess worker;
    worker.start(app, {QStringLiteral("--tovra-job-worker")});
    ASSERT_TRUE(worker.waitForStarted(60000));
    worker.write("not a request\n");
    while (!worker.canReadLine())
        ASSERT_TRUE(worker.waitForReadyRead(60000)) << "the worker never answered";
    EXPECT_THAT(worker.readLine().toStdString(), HasSubstr("\"error\""));

    ASSERT_EQ(::kill(pid_t(worker.processId()), SIGSEGV), 0);
    ASSERT_TRUE(worker.waitForFinished(60000));
    EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(worker.exitCode(), SIGSEGV);
    const std::string log = worker.readAllStandardError().toStdString();
    EXPECT_THAT(log, AllOf(HasSubstr("TovraNotes ended by a fatal signal (signal 11, SIGSEGV, thread "),
                           ContainsRegex("\\); its stack:\n(.*\n)*.*tovranotes\\(\\+0x[0-9a-f]+\\)\\[0x[0-9a-f]+\\]")))
        << log;
}

} // namespace
} // namespace tovra
