// Ending this process and starting the application again, which then decides from the disk
// what to show (locking, turning encryption on). This process leaves its event loops at once;
// a small shell outlives it and waits while it lives. One that is still there after the grace
// (21 s) is ended (TERM, then KILL), so nothing decrypted stays in memory, and the shell never
// starts a second copy while the first holds the library. Then it runs the same executable with
// the inherited environment, so a TOVRANOTES_DATA_DIR carries over. The loops end as a quit's
// does, once what the closing handed on has finished (QuitWork). Main thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

namespace tovra::Relaunch {

// The old copy ends itself once its held work (at most 10 s) and its teardown (at most 10 s) are
// over: the shell waits a second longer, so TERM only ever meets a copy that failed to end.
inline constexpr int graceTenths = 210;

// The script; the executable, the pid and the grace (in tenths of a second) reach it as $1, $2
// and $3, never spliced into its text. A pid below 1 is waited for by no one.
QString script();
// The shell's arguments for `executable` waiting on `pid`.
QStringList arguments(const QString &executable, qint64 pid, int graceTenths = Relaunch::graceTenths);
// Starts the shell; false when it couldn't be started.
bool startShell(const QString &executable, qint64 pid, int graceTenths = Relaunch::graceTenths);

// Whether this process started its relaunch shell; only reset() forgets it.
bool started();
// Starts the shell unless one was started already, then asks the application to quit (once).
// True when the quit path accepted; false when it was refused or a shell was started before:
// callers that must end the process end it on their own.
bool now();
// Asks the application to quit without starting a shell; true when the quit path accepted.
bool terminate();
// The application's quit path: closes `mainWindow` the way the user would (false when it
// refuses), then leaves every event loop once its work handed on is done (QuitWork, at most ten
// seconds), so neither a sheet's own loop nor a window that won't close keeps this copy running
// beside the new one.
bool endThisCopy(QWidget *mainWindow);

// Seams: what now() starts again and waits on (tests), and how the application is asked to
// quit (the application closes its main window). Empty values restore the defaults (this
// executable, this process, QCoreApplication::exit); a negative pid: the shell waits on nothing.
void setTarget(const QString &executable, qint64 pid);
void setTerminate(std::function<bool()> terminate);
// Forgets a started shell and restores both seams: a test process runs many cases, each of
// which must find the process as it started.
void reset();

} // namespace tovra::Relaunch
