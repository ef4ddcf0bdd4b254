#include "TovraPlatform/CrashStack.h"

#include <cerrno>
#include <csignal>

#include <execinfo.h>
#include <sys/prctl.h>
#include <unistd.h>

// Under a sanitizer, which reports a crash with its own stack, no handler is installed, and none
// is built.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVRA_CRASH_HANDLER 0
#else
#define TOVRA_CRASH_HANDLER 1
#endif

namespace tovra::CrashStack {

namespace {

volatile sig_atomic_t g_fd = STDERR_FILENO;

#if TOVRA_CRASH_HANDLER
const char *g_headline = "";

// Everything below runs in the handler: only write, prctl, backtrace (loaded beforehand) and
// raise, and no allocation.
void say(const char *text)
{
    std::size_t length = 0;
    while (text[length])
        ++length;
    while (length > 0) {
        const ssize_t n = ::write(g_fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= std::size_t(n);
    }
}

void sayNumber(int value)
{
    char digits[16];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    unsigned n = value < 0 ? 0u : unsigned(value);
    do {
        digits[--at] = char('0' + n % 10);
        n /= 10;
    } while (n && at > 0);
    say(digits + at);
}

const char *nameOf(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void crashed(int signal)
{
    say(g_headline);
    say(" (signal ");
    sayNumber(signal);
    say(", ");
    say(nameOf(signal));
    char thread[17] = {};
    if (::prctl(PR_GET_NAME, thread, 0, 0, 0) == 0) {
        say(", thread \"");
        say(thread);
        say("\"");
    }
    say("); its stack:\n");
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, g_fd);
    // Back to the default first: a handler set up later that hands on the faults it doesn't take
    // (a script engine's) calls this one itself, and SA_RESETHAND then reset nothing. The signal,
    // blocked until the handlers return, then ends the process as it would have, with its status.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}
#endif

} // namespace

void install(const char *headline)
{
#if !TOVRA_CRASH_HANDLER
    (void)headline;
#else
    g_headline = headline ? headline : "";
    // The first backtrace loads the unwinder, which a signal handler must not do.
    void *frames[1];
    (void)::backtrace(frames, 1);
    // A stack of its own for this thread's handler, so that an overflowed one still prints.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = &crashed;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(signal, &action, nullptr);
#endif
}

void reportTo(int fd)
{
    g_fd = fd;
}

} // namespace tovra::CrashStack
