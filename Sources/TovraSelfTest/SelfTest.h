// The self-test: a run of the ordinary application in one mode, started by TOVRANOTES_SELF_TEST,
// that drives the real windows on the main thread and ends the process with 0 or 1. Every line
// it prints begins with "[self-test] ". Main thread only, except fail(), which any thread may call.
#pragma once

#include "TovraSelfTest/SelfTestTask.h"
#include "TovraPlatform/SelfTest.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QtMath>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

class QImage;
class QWidget;

namespace tovra {
class TovraNotesApp;
}

namespace tovra::SelfTest {

// ---- Start and modes ----

struct Mode {
    const char *name;
    Task<> (*run)();
    int limitSeconds;
};
// The table, compared in order, exactly and case-sensitively.
const std::vector<Mode> &modes();
const Mode *findMode(const QString &mode);
// 120 s for the long modes, 60 s for every other (an unknown one included); a run's watchdog
// allows this times timeScale().
int limitFor(const QString &mode);

// Starts the requested mode after the launch and returns at once; nothing without
// TOVRANOTES_SELF_TEST. `app` outlives the run.
void runIfRequested(TovraNotesApp &app);
// The application the run drives; null outside a run.
TovraNotesApp *application();

// ---- Output ----

// "[self-test] " + line on standard output, flushed at once.
void say(const QString &line);
// "[self-test] FAILED: " + reason on standard error in one write, then status 1.
[[noreturn]] void fail(const QString &reason);
// Flushes and ends with `status`, skipping static destructors beside the store's threads.
[[noreturn]] void finish(int status = 0);

// Tests end a failing run without ending the process: the handler sees the reason, then
// fail() throws Failed.
struct Failed {
    QString reason;
};
void setFailHandler(std::function<void(const QString &reason)> handler);

// ---- Waiting ----

// Runs `then` on the main thread after `delay`; tests put a clock of their own in.
using Timer = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;
void setTimer(Timer timer);
const Timer &timer();

struct Sleep {
    std::chrono::milliseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const;
    void await_resume() const noexcept {}
};
inline Sleep sleep(double seconds) { return Sleep{std::chrono::milliseconds(qRound64(seconds * 1000))}; }

inline constexpr int waitAttempts = 600;
inline constexpr std::chrono::milliseconds waitInterval{25};
// `attempts` stretched by timeScale() for a slow or loaded machine.
inline int scaledAttempts(int attempts) { return qCeil(attempts * timeScale()); }

namespace detail {
template<typename R>
struct ProbeValue {
    using type = typename R::value_type;
    static bool has(const R &r) { return r.has_value(); }
    static type take(R &r) { return std::move(*r); }
};
template<typename P>
struct ProbeValue<P *> {
    using type = P *;
    static bool has(P *p) { return p != nullptr; }
    static type take(P *p) { return p; }
};
template<>
struct ProbeValue<bool> {
    using type = bool;
    static bool has(bool b) { return b; }
    static type take(bool b) { return b; }
};
} // namespace detail

// The probe's first value (an engaged optional, a non-null pointer or true), polled every 25 ms;
// after `attempts` empty probes (scaled by timeScale()) the run fails with "never got " + what.
// Name a probe that captures anything with a destructor before awaiting: GCC 12 destroys the
// captures of a lambda (or a braced aggregate) written inside a co_await expression twice (a
// QString or QPointer captured there is released one time too many).
template<typename Probe, typename R = std::decay_t<std::invoke_result_t<Probe &>>>
Task<typename detail::ProbeValue<R>::type> waitFor(QString what, Probe probe, int attempts = waitAttempts)
{
    using Value = detail::ProbeValue<R>;
    const int limit = scaledAttempts(attempts);
    for (int attempt = 0;; ++attempt) {
        R got = probe();
        if (Value::has(got))
            co_return Value::take(got);
        co_await Sleep{waitInterval};
        if (attempt >= limit - 1)
            fail(QStringLiteral("never got ") + what);
    }
}

// Resumes once the application has gone quiet: each window shown on the screen is exposed, no
// job is queued or running on a serial queue or the shared pool, and the main thread's loop went
// idle (nothing posted and no zero-time timer left to run) during two polls in a row, 25 ms
// apart. After `attempts` times 25 ms (scaled by timeScale()) the run fails with "never settled: " + what.
// The timer (setTimer) must end its pauses on a timer, not by a posted call: while a posted call
// is delivered the loop counts as busy.
Task<> settled(QString what, int attempts = waitAttempts);

// ---- Pictures ----

// `<folder>/<name>.png`; an empty folder is the current one.
QString picturePath(const QString &folder, const QString &name);
// Shows `widget` top-level off screen at exactly `size`, waits until settled() and writes its picture;
// writes nothing, silently, when it can't. The widget is hidden again, not deleted.
Task<> render(QWidget *widget, QSize size, QString folder, QString name);
// The window's drawn picture; fails with "no window to snapshot" without a window.
void snapshot(QWidget *window, const QString &folder, const QString &name);
// The visible top-level of largest area, the earlier on a tie.
void snapshot(const QString &folder, const QString &name);
QWidget *largestWindow(const QList<QWidget *> &windows);
// The window as the screen shows it; drawn instead when the capture is one colour.
void capture(QWidget *window, const QString &folder, const QString &name);
// One colour at all 49 points of a 7×7 grid over the image.
bool isBlank(const QImage &image);
// What capture() writes for a grabbed image: the grab, or the drawn window when it is blank
// (null when nothing was grabbed).
QImage captureOrDrawn(const QImage &grabbed, QWidget *window, const QString &name);
// One line per item list on screen; with TOVRANOTES_SNAPSHOT_DIR, its picture "list-<rows>".
void dumpLists();

// Fixed samples, made afresh on each call.
QByteArray sampleScreenshotPNG();
QByteArray samplePNG();
QByteArray samplePDF();

// The snapshot folder the runner named; empty (the current folder) when absent.
QString snapshotFolder();

} // namespace tovra::SelfTest
