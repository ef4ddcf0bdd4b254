#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/LanguageNames.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/Quitting.h"
#include "TovraPlatform/SecureRandom.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/SharedPoolWait.h"
#include "TovraPlatform/SharedWork.h"
#include "TovraPlatform/Unicode.h"

#include "../Support/OnePoolThread.h"
#include "../Support/PoolAtExit.h"

#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tovra {
namespace {

TEST(SerialQueue, RunsJobsInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("test.serial"));
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i)
        queue.post([&seen, i] { seen.push_back(i); });
    const bool onQueue = queue.sync([&] { return queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(SerialQueue, DestructorRunsTheWorkStillQueued)
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::vector<int> seen;
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("test.drain"));
    // The first job holds the queue, so the rest are still waiting when it is destroyed.
    queue->post([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    });
    for (int i = 0; i < 100; ++i)
        queue->post([&seen, i] { seen.push_back(i); });
    // Work queued by queued work runs too.
    queue->post([&seen, q = queue.get()] { q->post([&seen] { seen.push_back(100); }); });
    std::thread destroyer([&] { queue.reset(); });
    {
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_one();
    destroyer.join();
    ASSERT_EQ(seen.size(), 101u);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
}

TEST(SerialQueue, SyncPassesResultsAndExceptions)
{
    SerialQueue queue(QStringLiteral("test.sync"));
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue keeps working after a job threw.
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueue, AsyncDeliversThroughFuture)
{
    SerialQueue queue(QStringLiteral("test.async"));
    auto f = queue.async([] { return QStringLiteral("done"); });
    f.waitForFinished();
    EXPECT_EQ(resultOf(f), QStringLiteral("done"));
    auto g = SharedPool::async([] { return 5; });
    g.waitForFinished();
    EXPECT_EQ(resultOf(g), 5);
}


// On a pool of one thread, a job that waits for pool work it asked for would wait for ever: the
// work runs in the job instead, its value and its failure come back as from the pool, and work
// shared from a pool job finishes too.
TEST(SharedPool, WorkAskedForFromAPoolJobRunsInThatJob)
{
    const test::OnePoolThread onePool;
    EXPECT_FALSE(SharedPool::inJob());
    struct Seen {
        bool inJob = false;
        bool sameThread = false;
        int value = 0;
        bool failed = false;
        std::size_t shared = 0;
    };
    QFuture<Seen> outer = SharedPool::async([] {
        Seen seen;
        seen.inJob = SharedPool::inJob();
        QThread *const here = QThread::currentThread();
        QFuture<QThread *> thread = SharedPool::async([] { return QThread::currentThread(); });
        seen.sameThread = resultOf(thread) == here;
        seen.value = resultOf(SharedPool::async([] { return resultOf(SharedPool::async([] { return 6; })) * 7; }));
        try {
            SharedPool::async([]() -> int { throw std::runtime_error("inner"); }).waitForFinished();
        } catch (const std::runtime_error &) {
            seen.failed = true;
        }
        std::atomic<std::size_t> done{0};
        shareWork(16, 4, [&] { return [&](std::size_t) { ++done; }; });
        seen.shared = done.load();
        return seen;
    });
    const Seen seen = resultOf(outer);
    EXPECT_TRUE(seen.inJob);
    EXPECT_TRUE(seen.sameThread);
    EXPECT_EQ(seen.value, 42);
    EXPECT_TRUE(seen.failed);
    EXPECT_EQ(seen.shared, 16u);
    EXPECT_FALSE(SharedPool::inJob());
}

// An idle thread that gets no time (here: held until the end) keeps no one waiting: hurry works
// the result out on the caller, once; the idle thread's own result, if it comes, is dropped;
// errors come through the same way; waitForDone returns only once every idle thread is done.
TEST(SharedPool, HurriedIdleWorkFinishesOnTheCallerAndWaitForDoneWaitsForTheIdleThread)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> idleRuns{0};
    const auto holdIfIdle = [&] {
        if (QThread::currentThread()->priority() != QThread::IdlePriority)
            return false;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        ++idleRuns;
        return true;
    };
    auto value = SharedPool::asyncIdle([&] { return holdIfIdle() ? 1 : 2; });
    auto failing = SharedPool::asyncIdle([&]() -> int {
        if (!holdIfIdle())
            throw std::runtime_error("read failed");
        return 1;
    });
    value.hurry();
    failing.hurry();
    ASSERT_TRUE(value.future.isFinished());
    EXPECT_EQ(value.future.results(), QList<int>{2});
    ASSERT_TRUE(failing.future.isFinished());
    EXPECT_THROW(resultOf(failing.future), std::runtime_error);
    value.hurry(); // done: nothing more
    // An idle thread still at work when the pool is waited for.
    SharedPool::postIdle([&] { holdIfIdle(); });

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    SharedPool::waitForDone();
    // The hurried jobs' idle runs found them done, or ran on and were dropped.
    EXPECT_GE(idleRuns.load(), 1);
    EXPECT_EQ(value.future.results(), QList<int>{2});
}
// Work still held when the pool is waited for with a limit: the wait gives up, and what still runs
// is named after where its function was written, pool job and thread of its own alike.
TEST(SharedPool, AWaitWithALimitGivesUpAndNamesWhatStillRuns)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    const auto hold = [&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    };
    SharedPool::post([&] { hold(); });
    SharedPool::postAlone([&] { hold(); });

    EXPECT_FALSE(SharedPool::waitForDone(std::chrono::milliseconds(1)));
    const QStringList names = SharedPool::unfinished();
    const auto named = [&](const QString &how) {
        return std::any_of(names.begin(), names.end(), [&](const QString &name) {
            return name.startsWith(how) && name.contains(QLatin1String("AWaitWithALimitGivesUpAndNamesWhatStillRuns"));
        });
    };
    EXPECT_TRUE(named(QStringLiteral("running: ")) || named(QStringLiteral("queued: "))) << names.join(u'\n').toStdString();
    EXPECT_TRUE(named(QStringLiteral("on a thread of its own: "))) << names.join(u'\n').toStdString();

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(SharedPool::waitForDone(std::chrono::minutes(10)));
    EXPECT_EQ(SharedPool::unfinished(), QStringList());
}

// Thread creation refused (thread, process or memory limits): the work says so at once, and no
// wait waits for a thread that never ran.
TEST(SharedPool, WorkWhoseThreadCantStartFailsAndIsNotWaitedFor)
{
    struct Refusing {
        SharedPool::ThreadStart before = SharedPool::setThreadStart([](QThread &, QThread::Priority) { return false; });
        ~Refusing() { SharedPool::setThreadStart(before); }
    };
    std::atomic<int> ran{0};
    {
        const Refusing refusing;
        EXPECT_FALSE(SharedPool::postAlone([&] { ++ran; }));
        EXPECT_FALSE(SharedPool::startAlone([&] { ++ran; }));
        SharedPool::postIdle([&] { ++ran; });
        QFuture<int> work = SharedPool::asyncBy(SharedPool::postAlone, [&] { return ++ran; });
        ASSERT_TRUE(work.isFinished());
        EXPECT_THROW(work.waitForFinished(), SharedPool::NoThread);
        EXPECT_TRUE(SharedPool::waitForDone(std::chrono::minutes(10)));
        EXPECT_EQ(SharedPool::unfinished(), QStringList());
    }
    EXPECT_EQ(ran.load(), 0);
    // Threads start again once they may.
    QFuture<int> work = SharedPool::asyncBy(SharedPool::postAlone, [] { return 7; });
    work.waitForFinished();
    EXPECT_EQ(resultOf(work), 7);
}

// However much is queued on a lane, one thread runs it, in the order it came; the pool's wait
// waits for it, and a job that throws stops only itself.
TEST(SharedPool, ALaneRunsItsJobsOneAtATimeOnOneThread)
{
    // Threads an earlier test's work ran on are still ending: the names below are this test's.
    ASSERT_TRUE(SharedPool::waitForDone(std::chrono::minutes(10)));
    SharedPool::Lane lane;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<int> order;
    std::vector<QFuture<int>> results;
    for (int n = 0; n < 40; ++n) {
        results.push_back(lane.async([&, n] {
            most = std::max(most.load(), ++running);
            {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return release; });
                order.push_back(n);
            }
            --running;
            if (n == 3)
                throw std::runtime_error("unreadable");
            return n;
        }));
    }
    const QStringList names = SharedPool::unfinished();
    const auto laneThread = [](const QString &name) {
        return name.startsWith(QLatin1String("on a thread of its own: ")) && name.contains(QLatin1String("Lane::post"));
    };
    EXPECT_EQ(std::count_if(names.begin(), names.end(), laneThread), 1)
        << names.join(u'\n').toStdString();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(SharedPool::waitForDone(std::chrono::minutes(10)));
    EXPECT_EQ(most.load(), 1);
    std::vector<int> expected(40);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_THROW(results[3].waitForFinished(), std::runtime_error);
    EXPECT_EQ(resultOf(results[39]), 39);
    // Empty, it holds no thread; the next job starts one.
    EXPECT_EQ(resultOf(lane.async([] { return 5; })), 5);
}

// A test process that crashes prints its stack on the way out, and still dies by the signal.
TEST(TestProcessDeathTest, ACrashPrintsTheStack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers report crashes themselves";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(::raise(signal), ::testing::KilledBySignal(signal),
                    "got a fatal signal \\(signal " + std::to_string(signal) + ", [A-Z]+, thread [^)]*\\); its stack:\n.*TovraPlatformTests");
    }
}

// The process's end after its loop: each cancel runs once, those registered later at once; a
// teardown still waiting at the bound ends with the loop's status, naming what still ran.
TEST(QuittingDeathTest, TheEndCancelsWhatWaitsOutsideAndKeepsItsBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int cancelled = 0;
            const Quitting::Hook before([&] { ++cancelled; });
            const bool quietBefore = !Quitting::underway() && cancelled == 0;
            Quitting::begin(0, std::chrono::hours(1));
            Quitting::begin(0, std::chrono::hours(1)); // once
            const Quitting::Hook after([&] { ++cancelled; });
            std::_Exit(quietBefore && Quitting::underway() && cancelled == 2 ? 0 : 9);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            SharedPool::postAlone([] {
                std::promise<void> never;
                never.get_future().wait();
            });
            Quitting::begin(3, std::chrono::milliseconds(0));
            std::promise<void> never; // a teardown that never ends
            never.get_future().wait();
        },
        ::testing::ExitedWithCode(3), "Quitting with work still running: on a thread of its own");
}

// A test process whose pool work never ends says so and what it is, and fails, rather than
// hanging in the pools' destructors.
TEST(SharedPoolDeathTest, TheEndOfATestProcessNamesWorkThatNeverEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SharedPool::post([] {
                std::mutex mutex;
                std::condition_variable never;
                std::unique_lock lock(mutex);
                never.wait(lock, [] { return false; });
            });
            test::waitForThePools(std::chrono::milliseconds(0));
        },
        ::testing::ExitedWithCode(3), "still ran.*\n.*TheEndOfATestProcessNamesWorkThatNeverEnds");
}

// The switch is read once per process, so each setting is tried in a child run of this test.
// Every index once, each worker made on the thread that uses it, at most one per thread; the
// lowest index that failed is the one thrown, after every index ran.
TEST(SharedWork, RunsEveryIndexOnceAndThrowsTheLowestFailure)
{
    for (const int helpers : {0, 3}) {
        std::vector<std::atomic<int>> runs(200);
        std::atomic<int> workers{0};
        const auto run = [&](std::set<std::size_t> failing) {
            for (auto &r : runs)
                r = 0;
            workers = 0;
            shareWork(runs.size(), helpers, [&] {
                ++workers;
                const std::thread::id made = std::this_thread::get_id();
                return [&, made, failing](std::size_t i) {
                    EXPECT_EQ(std::this_thread::get_id(), made);
                    ++runs[i];
                    if (failing.count(i))
                        throw std::runtime_error(std::to_string(i));
                };
            });
        };
        run({});
        for (const auto &r : runs)
            EXPECT_EQ(r, 1);
        EXPECT_GE(workers, 1);
        EXPECT_LE(workers, helpers + 1);
        try {
            run({150, 40, 41});
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "40");
        }
        for (const auto &r : runs)
            EXPECT_EQ(r, 1);
    }
    shareWork(0, 3, [] { return [](std::size_t) { ADD_FAILURE(); }; });
}

TEST(Log, PrivateValuesAreRedactedUnlessSwitchedOn)
{
    if (qEnvironmentVariableIsSet("TOVRA_TEST_PRINT_PRIVATE")) {
        std::printf("[%s]\n", qPrintable(privateValue(QStringLiteral("secret"))));
        return;
    }
    struct Case {
        std::optional<QString> setting;
        const char *logged;
    } cases[] = {
        {std::nullopt, "[<private>]"},   {QStringLiteral(""), "[<private>]"},
        {QStringLiteral("0"), "[<private>]"}, {QStringLiteral("true"), "[<private>]"},
        {QStringLiteral("1 "), "[<private>]"}, {QStringLiteral("1"), "[secret]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting->toStdString() : "unset");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TOVRANOTES_LOG_PRIVATE"));
        if (c.setting)
            env.insert(QStringLiteral("TOVRANOTES_LOG_PRIVATE"), *c.setting);
        env.insert(QStringLiteral("TOVRA_TEST_PRINT_PRIVATE"), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_filter=Log.PrivateValuesAreRedactedUnlessSwitchedOn")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput();
        EXPECT_TRUE(out.contains(c.logged)) << out.toStdString();
        EXPECT_EQ(out.contains("[secret]"), std::string_view(c.logged) == "[secret]");
    }
}

TEST(SecureRandom, UniformStaysInBounds)
{
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(SecureRandom::uniform(1024), 1024u);
    EXPECT_NE(SecureRandom::bytes(32), SecureRandom::bytes(32));
}

TEST(Unicode, Folding)
{
    struct Case {
        QString input;
        QString key;
    } cases[] = {
        {QStringLiteral("ＡＢＣ１"), QStringLiteral("abc1")},
        {QStringLiteral("Straße"), QStringLiteral("strasse")},
        {QString::fromUtf8("e\xCC\x81"), QString::fromUtf8("\xC3\xA9")},
        {QStringLiteral("\u3000x"), QStringLiteral(" x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(Unicode::foldedKey(c.input), c.key);
    }
    EXPECT_EQ(Unicode::diacriticsFolded(QStringLiteral("Crème brûlée")), QStringLiteral("Creme brulee"));
    EXPECT_TRUE(Unicode::canonicallyEqual(QString::fromUtf8("e\xCC\x81"), QString::fromUtf8("\xC3\xA9")));
    // A plain text can equal one with a singleton (the Kelvin sign is "K"); plain texts differ as typed.
    EXPECT_TRUE(Unicode::canonicallyEqual(QStringLiteral("K"), QStringLiteral("\u212A")));
    EXPECT_TRUE(Unicode::canonicallyEqual(QStringLiteral("a;"), QStringLiteral("a\u037E")));
    EXPECT_FALSE(Unicode::canonicallyEqual(QStringLiteral("caf\u00E9"), QStringLiteral("cafe")));
    EXPECT_FALSE(Unicode::canonicallyEqual(QStringLiteral("k"), QStringLiteral("K")));
}

TEST(Unicode, Counting)
{
    EXPECT_EQ(Unicode::graphemeCount(QString::fromUtf8("e\xCC\x81x")), 2);
    EXPECT_EQ(Unicode::graphemeCount(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")), 1);
    EXPECT_EQ(Unicode::scalarCount(QString::fromUtf8("a\xF0\x9F\x98\x80")), 2);
    EXPECT_EQ(Unicode::graphemeCount(QString()), 0);
    EXPECT_EQ(Unicode::graphemeCount(QStringLiteral("a\r\nb\r")), 4) << "a line end of two units is one";
    EXPECT_EQ(Unicode::graphemeCount(QStringLiteral("ab c")), 4);
}

TEST(LanguageNames, InTheLocalesOwnWords)
{
    struct Case {
        QLocale::Language language;
        QLocale locale;
        QString name;
    };
    const Case cases[] = {
        {QLocale::German, QLocale(QLocale::German, QLocale::Germany), QStringLiteral("Deutsch")},
        {QLocale::German, QLocale(QLocale::French, QLocale::France), QStringLiteral("allemand")},
        {QLocale::Spanish, QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Spanish")},
        {QLocale::NorwegianBokmal, QLocale(QLocale::NorwegianBokmal, QLocale::Norway), QStringLiteral("norsk bokmål")},
        {QLocale::German, QLocale::c(), QStringLiteral("German")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(languageName(c.language, c.locale), c.name);
    }
}

} // namespace
} // namespace tovra
