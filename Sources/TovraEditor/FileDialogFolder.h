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

} // namespace tovra::FileDialogFolder
