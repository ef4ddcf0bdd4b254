#include "PoolAtExit.h"

#include "TovraPlatform/CrashStack.h"
#include "TovraPlatform/SelfTest.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/SharedPoolWait.h"

#include <QtCore/QThreadPool>

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tovra::test {

void setUpOpenSslBeforeThePools()
{
    // Not OPENSSL_init_crypto(0): with no option asked for it does nothing at all. Its set-up
    // runs now, and without the exit handler: that handler deletes OpenSSL's thread-local keys,
    // and a thread of ours that a wait saw finish may still be ending (Qt's threads are detached),
    // so its own OpenSSL state would never be freed. Whatever OpenSSL holds at exit stays reachable.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT, nullptr);
    QThreadPool::globalInstance();
    SharedPool::threads();
}

void waitForThePools()
{
    waitForThePools(std::chrono::milliseconds(qint64(60'000 * SelfTest::timeScale())));
}

void waitForThePools(std::chrono::milliseconds limit)
{
    if (SharedPool::waitForDone(limit))
        return;
    std::fprintf(stderr, "The work of the pools still ran %.0f s after the end:\n", limit.count() / 1000.0);
    for (const QString &name : SharedPool::unfinished())
        std::fprintf(stderr, "  %s\n", qPrintable(name));
    std::fflush(stderr);
    // Returning would hang in the pools' destructors, which wait for that work.
    std::_Exit(3);
}

void printStackOnCrash()
{
    CrashStack::install("\n*** the test process got a fatal signal");
}

} // namespace tovra::test
