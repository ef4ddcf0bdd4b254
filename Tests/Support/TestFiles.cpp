#include "TestFiles.h"

#include "PoolAtExit.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

namespace tovra::test {

namespace {

struct Moved {
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/tovra-tests-XXXXXX")};
    QString userConfig;
};

Moved &moved()
{
    static Moved one;
    return one;
}

void point(const char *variable, const QString &folder)
{
    QDir().mkpath(folder);
    qputenv(variable, QFile::encodeName(folder));
}

} // namespace

void keepFilesAway()
{
    Moved &m = moved();
    if (!m.home.isValid()) {
        std::fprintf(stderr, "No temporary folder for the test's files\n");
        std::abort();
    }
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    m.userConfig = !config.isEmpty() ? config : QDir::homePath() + QStringLiteral("/.config");

    const QString root = m.home.path();
    point("HOME", root);
    point("XDG_CONFIG_HOME", root + QStringLiteral("/.config"));
    point("XDG_DATA_HOME", root + QStringLiteral("/.local/share"));
    point("XDG_STATE_HOME", root + QStringLiteral("/.local/state"));
    point("XDG_CACHE_HOME", root + QStringLiteral("/.cache"));
    const QString runtime = root + QStringLiteral("/runtime");
    point("XDG_RUNTIME_DIR", runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Scratch files too, so a test that looks for leftovers sees only its own process's.
    point("TMPDIR", root + QStringLiteral("/tmp"));
    // This computer's TPM stays out of the tests: a test that wants one starts its own.
    qputenv("TOVRANOTES_TPM_DEVICE", QByteArray());
    // Also keeps what Qt writes away from the names the application uses for real.
    QStandardPaths::setTestModeEnabled(true);
    setUpOpenSslBeforeThePools();
}

QString userConfigFolder()
{
    return moved().userConfig;
}

QString temporaryHome()
{
    return moved().home.path();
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
