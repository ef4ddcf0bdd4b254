#include "TovraNotes/Support/Relaunch.h"

#include "TovraNotes/Support/QuitWork.h"
#include "TovraPlatform/Quitting.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tovra::Relaunch {

namespace {
bool g_started = false;
QString g_executable;
qint64 g_pid = 0;
std::function<bool()> g_terminate;
// Every event loop ends (a sheet's own too) once what the closing handed on has finished (a paper
// note's close, its ink sealed), or after ten seconds; the teardown's bound follows: both within
// the shell's grace.
static_assert(std::chrono::milliseconds(graceTenths * 100) > QuitWork::heldWorkBound + Quitting::teardownBound);
void endLoops()
{
    QuitWork::whenDone(QuitWork::heldWorkBound, [] { QCoreApplication::exit(0); });
}
} // namespace

QString script()
{
    // Rounds of 0.1 s: the grace, then TERM; half as long again, then KILL; a copy that outlives
    // even that keeps the library, and nothing is started. The new copy logs where this one did:
    // its standard error is the log a crash's stack goes to.
    return QStringLiteral(
        "i=0; while [ \"$2\" -gt 0 ] && kill -0 \"$2\" 2>/dev/null; do "
        "i=$((i+1)); "
        "if [ \"$i\" -eq \"$3\" ]; then kill -TERM \"$2\" 2>/dev/null; fi; "
        "if [ \"$i\" -eq $(($3 + $3 / 2)) ]; then kill -KILL \"$2\" 2>/dev/null; fi; "
        "if [ \"$i\" -gt $(($3 * 2 + 10)) ]; then exit 1; fi; "
        "sleep 0.1; done; exec \"$1\" >/dev/null");
}

QStringList arguments(const QString &executable, qint64 pid, int graceTenths)
{
    return {QStringLiteral("-c"), script(), QStringLiteral("relaunch"), executable, QString::number(pid),
            QString::number(std::max(graceTenths, 1))};
}

bool startShell(const QString &executable, qint64 pid, int graceTenths)
{
    return QProcess::startDetached(QStringLiteral("/bin/sh"), arguments(executable, pid, graceTenths));
}

bool started()
{
    return g_started;
}

bool now()
{
    if (g_started)
        return false;
    g_started = true;
    const QString executable = g_executable.isEmpty() ? QCoreApplication::applicationFilePath() : g_executable;
    const qint64 pid = g_pid != 0 ? g_pid : QCoreApplication::applicationPid();
    // A shell that doesn't start leaves the user to open the application again; quitting goes on.
    startShell(executable, pid);
    return terminate();
}

bool terminate()
{
    if (g_terminate)
        return g_terminate();
    // exit, not quit: a window that won't close can't keep this copy running beside the new one.
    endLoops();
    return true;
}

bool endThisCopy(QWidget *mainWindow)
{
    if (mainWindow && !mainWindow->close())
        return false;
    endLoops();
    return true;
}

void setTarget(const QString &executable, qint64 pid)
{
    g_executable = executable;
    g_pid = pid;
}

void setTerminate(std::function<bool()> terminate)
{
    g_terminate = std::move(terminate);
}

void reset()
{
    g_started = false;
    g_executable.clear();
    g_pid = 0;
    g_terminate = {};
}

} // namespace tovra::Relaunch
