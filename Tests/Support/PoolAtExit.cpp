#include "PoolAtExit.h"

#include "TovraPlatform/SelfTest.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/SharedPoolWait.h"

#include <QtCore/QThreadPool>

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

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

namespace {

void crashed(int signal)
{
    // Only async-signal-safe calls: write, backtrace (loaded beforehand), then the signal's own end.
    static const char said[] = "\n*** the test process got a fatal signal; its stack:\n";
    (void)!::write(STDERR_FILENO, said, sizeof said - 1);
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void printStackOnCrash()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return;
#else
    // The first backtrace loads the unwinder, which a signal handler must not do.
    void *frames[1];
    (void)::backtrace(frames, 1);
    // Its own stack, so that an overflowed one still prints.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = &crashed;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(signal, &action, nullptr);
#endif
}

} // namespace tovra::test
