// Ending this process and starting the application again, which then decides from the disk
// what to show (locking, turning encryption on). A small shell outlives this process: it waits
// 0.6 s, then while the old process lives (at most 30 s, so the new one never meets the
// library still held), then runs the same executable with the inherited environment, so a
// TOVRANOTES_DATA_DIR carries over. Main thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace tovra::Relaunch {

// The script; the executable and the pid reach it as $1 and $2, never spliced into its text.
QString script();
// The shell's arguments for `executable` waiting on `pid`.
QStringList arguments(const QString &executable, qint64 pid);
// Starts the shell; false when it couldn't be started.
bool startShell(const QString &executable, qint64 pid);

// Whether this process started its relaunch shell; only reset() forgets it.
bool started();
// Starts the shell unless one was started already, then asks the application to quit (once).
// True when the quit path accepted; false when it was refused or a shell was started before:
// callers that must end the process end it on their own.
bool now();
// Asks the application to quit without starting a shell; true when the quit path accepted.
bool terminate();

// Seams: what now() starts again and waits on (tests), and how the application is asked to
// quit (the application closes its main window). Empty values restore the defaults (this
// executable, this process, QCoreApplication::quit).
void setTarget(const QString &executable, qint64 pid);
void setTerminate(std::function<bool()> terminate);
// Forgets a started shell and restores both seams: a test process runs many cases, each of
// which must find the process as it started.
void reset();

} // namespace tovra::Relaunch
