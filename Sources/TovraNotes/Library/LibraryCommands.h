// The library model's commands that move a whole library in or out: Export Library…, Import
// Library…, Back Up Encrypted Library… and Restore Encrypted Backup…. Each asks through the
// model's prompter (its panels), runs the file work off the main thread and tells the outcome
// through the model's notice or error alert; none throws. Holds only the model. Main thread.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QFuture>
#include <QtCore/QString>

#include <functional>

namespace tovra {

class AppModel;

class LibraryCommands {
public:
    explicit LibraryCommands(AppModel &model) : m_model(model) {}

    // The local time the export folder's name is made from (tests set a fixed one).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    // Saves pending edits, asks for a folder and writes a new dated library folder into it.
    QFuture<void> exportLibrary();
    // Asks for a library folder or a ZIP archive of one and merges it into this library.
    QFuture<void> importLibrary();
    // Asks where to put the encrypted backup of the unlocked encrypted library and writes it
    // there, replacing the chosen item only once the backup is complete.
    QFuture<void> backUpEncryptedLibrary();
    // Asks for an encrypted backup folder and makes it the encrypted library of the data folder
    // (`dataDirectory`, database `databasePath`), then restarts the application. The copy runs
    // off the main thread under the maintenance cover; one restore at a time.
    QFuture<void> restoreEncryptedBackup(const QString &dataDirectory, const QString &databasePath);

    // "TovraNotes Library <yyyy-MM-dd HHmm>" inside `parent`, with " 2", " 3" … while taken;
    // the time is read anew for each try.
    static QString freeExportFolder(const QString &parent, const std::function<QDateTime()> &clock);

private:
    AppModel &m_model;
};

} // namespace tovra
