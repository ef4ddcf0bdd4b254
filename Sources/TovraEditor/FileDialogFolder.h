// Where file dialogs open: in the folder the user last chose something from, kept in the
// settings, or else in the documents folder; never in the folder the process started in.
// Main thread.
#pragma once

class QFileDialog;
class QString;

namespace tovra::FileDialogFolder {

inline constexpr char settingsKey[] = "files.lastFolder";

// The folder of the last choice while it still exists, else the documents folder (the home
// folder where there is none).
QString start();
// Remembers the folder that holds `chosen`, a file or a folder.
void remember(const QString &chosen);
// Opens `dialog` in start() and remembers where its choice is made.
void follow(QFileDialog &dialog);

// While on, the folder of the last choice is kept in this process's memory alone: the settings'
// folder is neither read nor written, and each dialog that follow() opened leaves the folder
// history and last folder of Qt's own dialog (kept in the user's QtProject.conf) as they were.
// Turning it on (when it was off) starts again from the documents folder.
void keepInMemory(bool on);
bool keptInMemory();
// Removes the settings' folder, and the history and last folder of Qt's own dialog, which the
// user's other Qt programs share.
void forget();

} // namespace tovra::FileDialogFolder
