#include "TovraPlatform/ProcessAllocator.h"
#include "TovraPlatform/SerialQueue.h"

#include "../Support/EventWait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace tovra {
namespace {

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
    static int argc = 1;
    static char name[] = "TovraPlatformTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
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

} // namespace
} // namespace tovra
