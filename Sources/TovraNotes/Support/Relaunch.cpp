#include "TovraNotes/Support/Relaunch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

namespace tovra::Relaunch {

namespace {
bool g_started = false;
QString g_executable;
qint64 g_pid = 0;
std::function<bool()> g_terminate;
} // namespace

QString script()
{
    // 300 rounds of 0.1 s: at most 30 s of waiting for the old process to end.
    return QStringLiteral("sleep 0.6; i=0; while kill -0 \"$2\" 2>/dev/null && [ \"$i\" -lt 300 ]; do "
                          "sleep 0.1; i=$((i+1)); done; exec \"$1\" >/dev/null 2>&1");
}

QStringList arguments(const QString &executable, qint64 pid)
{
    return {QStringLiteral("-c"), script(), QStringLiteral("relaunch"), executable, QString::number(pid)};
}

bool startShell(const QString &executable, qint64 pid)
{
    return QProcess::startDetached(QStringLiteral("/bin/sh"), arguments(executable, pid));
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
    const qint64 pid = g_pid > 0 ? g_pid : QCoreApplication::applicationPid();
    // A shell that doesn't start leaves the user to open the application again; quitting goes on.
    startShell(executable, pid);
    return terminate();
}

bool terminate()
{
    if (g_terminate)
        return g_terminate();
    QCoreApplication::quit();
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
