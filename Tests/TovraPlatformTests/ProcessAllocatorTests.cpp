#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/ProcessAllocator.h"
#include "TovraPlatform/SerialQueue.h"

#include "../Support/EventWait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tovra {
namespace {

void makeAllocatorTestApplication()
{
    static int argc = 1;
    static char name[] = "TovraPlatformTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

double processResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Memory a burst of work freed stays in the allocator, which keeps it for the next burst (the
// application's thresholds); once the pool's thread has sat idle long enough to end, it is back
// with the system. (Under glibc, as here, the main arena's; under the application's mimalloc,
// the heap the thread's own work used.)
TEST(SharedPool, AThreadThatEndsIdleGivesBackTheMemoryTheWorkFreed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory themselves";
#endif
    makeAllocatorTestApplication();
    tuneProcessAllocator();
    constexpr int burstMiB = 64;
    const double before = processResidentMiB();
    // Blocks below the mapping threshold, written so that they are resident, and one kept behind
    // them so that the freed ones aren't the heap's top.
    std::vector<char *> blocks;
    for (int i = 0; i < burstMiB * 16; ++i) {
        auto *block = static_cast<char *>(std::malloc(64 * 1024));
        std::memset(block, 1, 64 * 1024);
        blocks.push_back(block);
    }
    std::unique_ptr<char[]> kept(new char[64]);
    for (char *block : blocks)
        std::free(block);
    const double afterBurst = processResidentMiB();
    ASSERT_GT(afterBurst - before, burstMiB * 0.75) << "the allocator keeps the freed memory";

    SharedPool::async([] { return 1; }).waitForFinished();
    test::awaitUntil([&] { return processResidentMiB() < afterBurst - burstMiB * 0.75; });
}

// Pool threads that have worked give memory back as they end, from their thread-local
// destructors, through whichever allocator serves the process (glibc's, mimalloc, a
// sanitizer's), and the process goes on. Its own suite, so that in CTest's process for it these
// are the first threads to end: all at once, as when the pool's threads expire after a burst.
TEST(EndingPoolThreads, ThreadsThatWorkedEndTogetherAndThePoolWorksOn)
{
    makeAllocatorTestApplication();
    tuneProcessAllocator();
    QThreadPool &pool = SharedPool::threads();
    // Idle threads end at once rather than after the pool's seconds.
    const int expiry = pool.expiryTimeout();
    pool.setExpiryTimeout(0);
    const auto restore = qScopeGuard([&] { pool.setExpiryTimeout(expiry); });
    const int threads = pool.maxThreadCount();
    std::atomic<int> started{0};
    std::mutex mutex;
    std::vector<pid_t> workers;
    std::vector<QFuture<void>> jobs;
    for (int i = 0; i < threads; ++i)
        jobs.push_back(SharedPool::async([&] {
            std::vector<std::unique_ptr<char[]>> freed;
            for (int k = 0; k < 64; ++k)
                freed.emplace_back(new char[64 * 1024]);
            {
                const std::lock_guard lock(mutex);
                workers.push_back(::gettid());
            }
            // Each job holds its thread until all have one: every thread works, and all end together.
            ++started;
            const QDeadlineTimer cap(60000);
            while (started.load() < threads && !cap.hasExpired())
                std::this_thread::yield();
        }));
    for (const QFuture<void> &job : jobs)
        test::awaitFinished(job);
    ASSERT_EQ(started.load(), threads);
    // A thread is gone once its destructors have run.
    test::awaitUntil([&] {
        return std::none_of(workers.begin(), workers.end(), [](pid_t worker) {
            return QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(worker));
        });
    });
    EXPECT_EQ(resultOf(SharedPool::async([] { return 2; })), 2);
}

} // namespace
} // namespace tovra
