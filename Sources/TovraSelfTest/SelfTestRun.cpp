/*
 * Starts a self-test run inside the app, limits its time and reports its result. runIfRequested()
 * checks the environment and launches the chosen mode as a detached coroutine, while a separate
 * thread ends the process if the time runs out. Results leave through say(), fail() and finish(),
 * which write straight to the descriptors or use _exit, so they depend on neither the event loop
 * nor static destructors. The app pointer, the failure handler and the pause timer are shared by
 * the whole process, and the latter two can be replaced.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestModes.h"
#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraPlatform/QueueActivity.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <glib.h>
#include <thread>
#include <unistd.h>

namespace tovra::SelfTest {

namespace {

// Not owned, and null until runIfRequested() has passed its checks.
TovraNotesApp *running = nullptr;
// While set, a failure goes to this function and is then thrown as Failed; while empty, it ends
// the process.
std::function<void(const QString &)> failHandler;

void writeAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    // A write may take part of the data: if 60 of 100 bytes go out, the next round starts at byte
    // 60 with 40 left. An interrupted call is repeated; on another error the rest is dropped, as
    // there is nowhere left to report it.
    while (left > 0) {
        const ssize_t wrote = ::write(fd, at, size_t(left));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        at += wrote;
        left -= wrote;
    }
}

// Safe from any thread and from a blocked main thread: one write, then _exit.
[[noreturn]] void failNow(const QByteArray &line)
{
    // _exit does not flush stdio, so lines still buffered would be lost without this.
    std::fflush(stdout);
    writeAll(STDERR_FILENO, line);
    ::_exit(1);
}

QByteArray failureLine(const QString &reason)
{
    return "[self-test] FAILED: " + reason.toUtf8() + '\n';
}

Timer &currentTimer()
{
    // Created on first use. The default runs the callback on the application object's thread,
    // which is where a paused coroutine continues. It is returned by reference so that setTimer()
    // can replace it.
    static Timer timer = [](std::chrono::milliseconds delay, std::function<void()> then) {
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(then));
    };
    return timer;
}

Task<> runMode(QString name)
{
    // Seconds to milliseconds, stretched by the time scale: 60 s at a scale of 2 gives 120000 ms.
    // The name is taken by value because the coroutine outlives the call that started it.
    const auto limit = std::chrono::milliseconds(qRound64(limitFor(name) * 1000 * timeScale()));
    // On its own thread, so that a blocked main thread still ends as "timed out".
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        // Calls failNow() rather than fail(), which may throw: an exception leaving a thread's
        // function would terminate the process without this message.
        failNow(failureLine(QStringLiteral("timed out")));
    }).detach();
    const Mode *mode = findMode(name);
    if (!mode)
        fail(QStringLiteral("unknown mode ") + name);
    co_await mode->run();
}

} // namespace

// Receives what escapes a coroutine that nobody awaits. Failed is caught first, so that a reported
// failure is not reported a second time.
void detail::PromiseBase::detachedFailed(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const Failed &) {
        // Already reported through the handler.
    } catch (const std::exception &e) {
        fail(QStringLiteral("unexpected error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        fail(QStringLiteral("unexpected error"));
    }
}

const std::vector<Mode> &modes()
{
    // Static, so the pointers that findMode() hands out stay valid until the process ends.
    static const std::vector<Mode> table = {
        {"write", &write, 60},
        {"verify", &verify, 60},
        {"showcase", &showcase, 120},
        {"clips", &clips, 60},
        {"meaning", &meaning, 60},
        {"assistant", &assistant, 60},
        {"vim-keys", &vimKeys, 60},
        {"appearance", &appearance, 60},
        {"import", &importPage, 60},
        {"vault", &vaultFlow, 60},
        {"process", &processDiagrams, 60},
        {"account", &accountScreens, 60},
        {"menus", &menus, 60},
        {"vim", &vimCursor, 60},
        {"calendar", &calendarFlow, 60},
        {"formulas", &formulas, 60},
        {"process-editor", &processEditor, 120},
        {"signatures", &signaturesFlow, 60},
        {"paper", &paper, 60},
        {"paper-verify", &paperVerify, 60},
        {"quit-paper", &quitPaper, 60},
        {"quit-text", &quitText, 60},
        {"quit-import", &quitImport, 60},
        {"quit-export", &quitExport, 60},
        {"display-lost", &displayLost, 90},
        {"quit-signin", &quitSignIn, 60},
        {"quit-thumbnails", &quitThumbnails, 60},
        {"quit-verify", &quitVerify, 60},
        {"first-use", &firstUse, 60},
    };
    return table;
}

const Mode *findMode(const QString &mode)
{
    for (const Mode &m : modes()) {
        if (mode == QLatin1String(m.name))
            return &m;
    }
    return nullptr;
}

int limitFor(const QString &mode)
{
    // Seconds, before scaling. An unknown name gets 60 as well, which lets runMode() start its
    // clock before looking the mode up.
    return mode == QLatin1String("showcase") || mode == QLatin1String("process-editor") ? 120 : 60;
}

void runIfRequested(TovraNotesApp &app)
{
    if (!isRunning())
        return;
    const QString mode = qEnvironmentVariable("TOVRANOTES_SELF_TEST");
    // An unset variable counts as empty, so a run without a data folder of its own stops here,
    // before a mode starts.
    if (qEnvironmentVariableIsEmpty("TOVRANOTES_DATA_DIR"))
        fail(QStringLiteral("refusing to self-test without TOVRANOTES_DATA_DIR"));
    if (!folderClaimed()) {
        // The launch refused the folder and opened nothing in it; no run, so no run's line.
        writeAll(STDERR_FILENO, QByteArrayLiteral("Self-test needs an empty data folder.\n"));
        ::_exit(1);
    }
    // Set before the coroutine starts, because modes reach the app through application().
    running = &app;
    // Which windowing system the run is on ("wayland" only as a native Wayland client).
    say(QStringLiteral("platform: ") + QGuiApplication::platformName());
    runMode(mode).detach();
}

TovraNotesApp *application() { return running; }

void say(const QString &line)
{
    // Puts out buffered output first, so that this line, which bypasses the buffer, keeps its
    // place in the order.
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, "[self-test] " + line.toUtf8() + '\n');
}

// Does not return: it throws after calling the handler, or exits with status 1. Callers rely on
// this and use pointers right after a check that ends in fail().
void fail(const QString &reason)
{
    if (failHandler) {
        failHandler(reason);
        throw Failed{reason};
    }
    failNow(failureLine(reason));
}

void finish(int status)
{
    // Both streams are flushed by hand, since _exit skips that along with static destructors and
    // exit handlers.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void setFailHandler(std::function<void(const QString &)> handler) { failHandler = std::move(handler); }

void setTimer(Timer timer) { currentTimer() = std::move(timer); }

// Refers to the live timer, so a caller who wants to restore it after setTimer() must copy it
// first.
const Timer &timer() { return currentTimer(); }

void Sleep::await_suspend(std::coroutine_handle<> waiting) const
{
    // The handle is captured by value. The coroutine's frame has to stay alive until the timer
    // calls back.
    currentTimer()(delay, [waiting] { waiting.resume(); });
}

namespace {

// Whether the main thread's loop has work left to run now: posted events or due timers, zero-time
// ones included (an editor's layout in steps). Qt's loop is GLib's default context on Linux; on
// Qt's own loop, whether it went to wait since the last look, which it does only with nothing posted.
class LoopWork {
public:
    LoopWork()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
        // Compares by class name, which needs no private Qt header. Without a dispatcher nothing
        // is connected, and pending() keeps answering true.
        m_glib = dispatcher && dispatcher->inherits("QEventDispatcherGlib");
        if (dispatcher && !m_glib)
            m_connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { m_waited = true; });
    }
    // The connected lambda holds this object's address, so the connection must not outlive it;
    // copying is barred for the same reason.
    ~LoopWork() { QObject::disconnect(m_connection); }
    LoopWork(const LoopWork &) = delete;
    LoopWork &operator=(const LoopWork &) = delete;

    bool pending()
    {
        if (m_glib)
            return g_main_context_pending(nullptr);
        // Reading clears the flag, so each answer covers the time since the previous call. The
        // first answer is true unless the loop has gone to wait since construction.
        return !std::exchange(m_waited, false);
    }

private:
    QMetaObject::Connection m_connection;
    bool m_glib = false;
    bool m_waited = false;
};

// Hidden windows and those not meant for the screen are passed over, so having none to check
// counts as exposed.
bool windowsExposed()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->testAttribute(Qt::WA_DontShowOnScreen))
            continue;
        const QWindow *handle = window->windowHandle();
        if (!handle || !handle->isExposed())
            return false;
    }
    return true;
}

} // namespace

Task<> settled(QString what, int attempts)
{
    LoopWork loop;
    // A time, not a count of polls: a test's timer may run pauses at once.
    QElapsedTimer waited;
    waited.start();
    // A span in time: 100 scaled attempts at an interval of 25 ms would allow 2500 ms.
    const qint64 limit = qint64(scaledAttempts(attempts)) * waitInterval.count();
    for (int quiet = 0; waited.elapsed() < limit;) {
        co_await Sleep{waitInterval};
        // The loop is asked first, so its flag is cleared on every poll, even when a later
        // condition is what fails.
        const bool calm = !loop.pending() && windowsExposed() && !QueueActivity::anyBusy()
                          && SharedPool::threads().activeThreadCount() == 0
                          && QThreadPool::globalInstance()->activeThreadCount() == 0;
        // Two calm polls in a row are required, as work can pass from one queue to another between
        // looks. Calm, busy, calm, calm ends at the fourth poll.
        quiet = calm ? quiet + 1 : 0;
        if (quiet == 2)
            co_return;
    }
    fail(QStringLiteral("never settled: ") + what);
}

QString snapshotFolder() { return qEnvironmentVariable("TOVRANOTES_SNAPSHOT_DIR"); }

} // namespace tovra::SelfTest
