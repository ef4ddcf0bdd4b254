#include "PoolAtExit.h"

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
    // Not OPENSSL_init_crypto(0): with no option asked for it does nothing at all, and OpenSSL
    // registers its exit handler later, at the first call that asks for one, from whichever
    // thread, after the pools. Asking for the error strings (which it loads anyway) runs its
    // set-up, exit handler included, now.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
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

} // namespace tovra::test
