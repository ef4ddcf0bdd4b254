/*
 * Runs four library-wide jobs as chains of continuations: ask the user, save open edits where the
 * job reads them, do the file work on another thread, then show the result on the presentation
 * controller. Each job returns a future backed by a shared QPromise, finished on every ending, so
 * waiting callers learn that the job is over but not whether it worked. The continuations capture
 * the model instead of the command object. The helpers at the top turn a finished future into an
 * error or nothing, and swap a finished backup into place through hidden sibling names.
 */
#include "TovraNotes/Library/LibraryCommands.h"

#include "TovraFoundation/Instant.h"
#include "TovraLibraryBackup/LibraryBackup.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteImport.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraSyncItems/LibraryArchive.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultBackup.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPromise>
#include <QtCore/QUuid>

#include <memory>

namespace tovra {

namespace {

// Gives null exactly when the future holds a report, so callers may read the result after a null
// answer without another check. A failure comes back as an exception pointer, which lets them
// match its type with isError and ifError.
std::exception_ptr libraryWorkError(QFuture<LibraryReport> &finished)
{
    try {
        // Waiting on a finished future doesn't block; it rethrows the exception the work ended
        // with. It has to come before the count below, because a failed future has no results
        // either and its real error would be taken for dropped work.
        finished.waitForFinished();
    } catch (const std::exception &) {
        return std::current_exception();
    }
    // Cancelled without a failure of its own: no report to read.
    if (finished.resultCount() == 0)
        return std::make_exception_ptr(DroppedWork());
    return nullptr;
}

// Removes a file or a folder tree without following links.
void removeLibraryItem(const QString &path)
{
    // QFileInfo::isDir follows links, so a link to a folder also answers true. The isSymLink test
    // sends such a link to QFile::remove, which takes away the link and leaves the folder it
    // points to alone.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// A hidden name beside `target` in its folder.
QString libraryItemSibling(const QString &target, const QString &kind)
{
    // Being in the target's own folder lets the later renames move an item without crossing to
    // another disk. The fresh UUID gives each call its own name, so the new backup and the item
    // set aside don't collide.
    const QFileInfo info(target);
    return info.absoluteDir().filePath(QStringLiteral(".TovraNotes-") + kind + QLatin1Char('-')
                                       + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Writes the backup into a sibling, then puts it where the user chose, the item there (when
// replaced) set aside first and removed only once the backup stands in its place.
int writeBackupInPlace(NoteStore &store, VaultStore &vault, const QString &target)
{
    // Until the renames below, the target is untouched: a failure while writing costs only this
    // sibling.
    const QString fresh = libraryItemSibling(target, QStringLiteral("Backup"));
    try {
        const int count = VaultBackup::write(store, vault, fresh);
        // QFileInfo::exists follows links and is false for one whose destination is gone. The
        // extra isSymLink test makes such a link count as an item to set aside too.
        const bool replacing = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
        const QString old = libraryItemSibling(target, QStringLiteral("Replaced"));
        // The old item is moved, not deleted, because it may be needed again: if the second rename
        // fails, it is moved back to its name before the error is thrown.
        if (replacing && !QFile::rename(target, old))
            throw VaultError::storage(QStringLiteral("replace"));
        if (!QFile::rename(fresh, target)) {
            if (replacing)
                QFile::rename(old, target);
            throw VaultError::storage(QStringLiteral("rename"));
        }
        // Reached only with the new backup standing under the target's name, the first moment at
        // which the old item may go.
        if (replacing)
            removeLibraryItem(old);
        return count;
    } catch (const std::exception &) {
        // Serves failures of the write and of both renames. After a write that failed early there
        // may be little or nothing under this name. The rethrow keeps the original error for the
        // caller.
        removeLibraryItem(fresh);
        throw;
    }
}

} // namespace

// Only picks a name and creates nothing, so the answer holds just for the moment of the call. With
// the clock at 14:05 the name ends in "1405"; if that is taken, the next tries end in "1405 2" and
// "1405 3".
QString LibraryCommands::freeExportFolder(const QString &parent, const std::function<QDateTime()> &clock)
{
    const QDir dir(parent);
    for (int n = 1;; ++n) {
        QString name = QStringLiteral("TovraNotes Library ") + clock().toString(QStringLiteral("yyyy-MM-dd HHmm"));
        if (n > 1)
            name += QLatin1Char(' ') + QString::number(n);
        const QString path = dir.filePath(name);
        // A link with a missing destination also occupies the name, though exists says no, so it
        // is tested separately.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
}

// Asks for consent before anything else; a refusal returns a finished future with nothing saved or
// written. After that the order is flush, folder choice, export, message.
QFuture<void> LibraryCommands::exportLibrary()
{
    AppModel *model = &m_model;
    PresentationController &presentation = model->presentation();
    if (!presentation.readableCopies().confirm(QStringLiteral("Exporting the library")))
        return tasks_internal::readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Copied so that the continuation, which may run long after this call returns, doesn't reach
    // back into the command object for its clock.
    const std::function<QDateTime()> now = clock;
    // The export reads from the store, so edits still held by autosavers have to be written first
    // or they would be absent from the exported folder.
    whenFinished(model, model->saving().flushNotes(model->saving().autosaverIDs()), [model, done, now](QFuture<void>) {
        PresentationController &presentation = model->presentation();
        Prompter *prompter = presentation.readableCopies().prompter();
        const std::vector<QString> picked =
            prompter ? prompter->choose({.message = QStringLiteral("Choose where to put the library folder."),
                                         .button = QStringLiteral("Export Here"),
                                         .files = false,
                                         .folders = true,
                                         .createFolders = true,
                                         .filters = {}})
                     : std::vector<QString>{};
        // A cancelled panel and a missing prompter both give an empty list and end here quietly.
        // The promise must still be finished: a QPromise destroyed unfinished leaves its future
        // cancelled.
        if (picked.empty()) {
            done->finish();
            return;
        }
        const QString folder = freeExportFolder(picked.front(), now);
        NoteStore *store = &model->store();
        // Taken before the work is queued, so waiting for a pool thread doesn't shift the export's
        // time. The store is captured as a plain pointer below and must outlive the work.
        const Instant at = Instant::now();
        whenFinished(model,
                     workOnPool<LibraryReport>([store, folder, at] { return LibraryBackup(*store).exportTo(folder, at); }),
                     [model, done](QFuture<LibraryReport> finished) {
                         PresentationController &presentation = model->presentation();
                         // The report is read only in the other branch, where a null error has
                         // already shown that there is one.
                         if (const std::exception_ptr error = libraryWorkError(finished)) {
                             presentation.report(error, QStringLiteral("Couldn't export the library"));
                             presentation.setErrorMessage(QStringLiteral(
                                 "The library couldn't be exported completely. Nothing in your notes was changed."));
                         } else {
                             presentation.setNotice(QStringLiteral("Exported ") + resultOf(finished).summary());
                         }
                         done->finish();
                     });
    });
    return done->future();
}

// Checks the chosen item before starting any work, then sorts the ending into three cases: errors
// with a message of their own that stop at once, other errors after which the lists are still
// reloaded, and success.
QFuture<void> LibraryCommands::importLibrary()
{
    AppModel *model = &m_model;
    if (model->storage().needsSetup())
        return tasks_internal::readyFuture();
    Prompter *prompter = model->presentation().readableCopies().prompter();
    const std::vector<QString> picked =
        prompter ? prompter->choose({.message = QStringLiteral("Choose a folder made by Export Library, or a .zip of it. "
                                                               "Notes you already have are kept as they are."),
                                     .button = QStringLiteral("Import"),
                                     .files = true,
                                     .folders = true,
                                     .filters = {QStringLiteral("ZIP archives (*.zip *.ZIP)")}})
                 : std::vector<QString>{};
    if (picked.empty())
        return tasks_internal::readyFuture();
    const QString location = picked.front();
    // Tested before the import starts, so a backup gets directions to the right command and not
    // the general message about an unreadable folder.
    if (VaultBackup::isBackup(location)) {
        // The pane offers the restore only to an empty library.
        model->presentation().setErrorMessage(QStringLiteral(
            "That folder is an encrypted TovraNotes backup, not an exported library, so nothing was imported. To "
            "restore it, open Settings \u203A Privacy & Security in an empty library and choose Restore Encrypted "
            "Backup\u2026"));
        return tasks_internal::readyFuture();
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    NoteStore *store = &model->store();
    whenFinished(
        model,
        // Alone: measuring what comes in waits on the media worker, a minute at most a file.
        workAlone<LibraryReport>(
            [store, location] { return LibraryBackup(*store).importLibraryFromFolderOrArchive(location); }),
        [model, done](QFuture<LibraryReport> finished) {
            PresentationController &presentation = model->presentation();
            const std::exception_ptr error = libraryWorkError(finished);
            // The work never got a thread, so the library is as it was and no list needs
            // reloading.
            if (isError<SharedPool::NoThread>(error)) {
                presentation.setErrorMessage(QString::fromLatin1(NoteImport::notStarted));
                done->finish();
                return;
            }
            using Kind = LibraryArchive::ReadError::Kind;
            // Holds a value only when the error is a ReadError. A newer format gets separate
            // wording because updating the application helps there, while the other kinds share
            // one message.
            const std::optional<Kind> unreadable =
                ifError<LibraryArchive::ReadError>(error, [](const LibraryArchive::ReadError &e) { return e.kind(); });
            if (unreadable) {
                presentation.setErrorMessage(
                    *unreadable == Kind::newerFormat
                        ? QStringLiteral("That library was exported by a newer version of TovraNotes. Update "
                                         "TovraNotes to import it.")
                        : QStringLiteral("That folder isn't a TovraNotes library this version can read. Nothing was "
                                         "imported."));
                done->finish();
                return;
            }
            // The error carries the folder that ran out of space, and the message names it so the
            // user knows where to make room.
            if (const auto full = ifError<PrivateScratch::OutOfSpace>(
                    error, [](const PrivateScratch::OutOfSpace &e) { return e.folder(); })) {
                presentation.setErrorMessage(QStringLiteral("Couldn't import it: there isn't enough free space in ")
                                             + *full + QStringLiteral("."));
                done->finish();
                return;
            }
            // No return here: an import that broke off midway may have added notes, so the reloads
            // below must run after a failure as well.
            if (error)
                presentation.report(error, QStringLiteral("Couldn't import the library"));
            // Carries the outcome through the nested continuations: empty means the import failed,
            // a value means it succeeded and supplies the summary for the notice.
            const std::optional<LibraryReport> report =
                error ? std::nullopt : std::optional<LibraryReport>(resultOf(finished));
            // Notebooks are reloaded before the notes, and the message waits for both, so it
            // appears over lists that already show what came in. The wider notesChangedElsewhere
            // step follows only a complete import.
            whenFinished(model, model->organization().refreshNotebooks(), [model, done, report](QFuture<void>) {
                whenFinished(model, model->noteList().refreshNotes(), [model, done, report](QFuture<void>) {
                    PresentationController &presentation = model->presentation();
                    if (!report) {
                        presentation.setErrorMessage(QStringLiteral("The library couldn't be imported completely. "
                                                                    "What was imported before the problem was kept."));
                        done->finish();
                        return;
                    }
                    whenFinished(model, model->notesChangedElsewhere(), [model, done, report](QFuture<void>) {
                        model->presentation().setNotice(QStringLiteral("Imported ") + report->summary());
                        done->finish();
                    });
                });
            });
        });
    return done->future();
}

// Needs both an open vault session and a prompter; without either, or when the save panel is
// cancelled, it returns a finished future and shows nothing.
QFuture<void> LibraryCommands::backUpEncryptedLibrary()
{
    AppModel *model = &m_model;
    VaultSession *session = model->vault();
    Prompter *prompter = model->presentation().readableCopies().prompter();
    if (!session || !prompter)
        return tasks_internal::readyFuture();
    const std::optional<QString> target = prompter->chooseSaveLocation(
        {.message = QStringLiteral("The backup is encrypted: it opens only with your vault passphrase or recovery key."),
         .proposedName = QStringLiteral("TovraNotes Encrypted Backup ")
                         + QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate)});
    if (!target)
        return tasks_internal::readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Sharing ownership keeps the vault store alive until the pool work is done with it, even if
    // the session lets go of its own reference meanwhile.
    const std::shared_ptr<VaultStore> vault = session->vaultStore();
    // All pending edits are flushed after the place is chosen and before the copy, so the backup
    // includes what was typed up to then.
    whenFinished(model, model->saving().flushAll(), [model, done, vault, target](QFuture<void>) {
        NoteStore *store = &model->store();
        const QString path = *target;
        whenFinished(model, workOnPool<int>([store, vault, path] { return writeBackupInPlace(*store, *vault, path); }),
                     [model, done](QFuture<int> finished) {
                         PresentationController &presentation = model->presentation();
                         try {
                             // The count chooses the ending of the word: 1 gives "1 attachment",
                             // while 0 and 3 give "0 attachments" and "3 attachments". A throw
                             // while taking it leads to the error message below.
                             const int count = resultOf(finished);
                             presentation.setNotice(QStringLiteral("Encrypted backup made (%1 attachment%2). Keep your "
                                                                   "recovery key apart from it.")
                                                        .arg(count)
                                                        .arg(count == 1 ? QString() : QStringLiteral("s")));
                         } catch (const std::exception &) {
                             presentation.setErrorMessage(
                                 QStringLiteral("The encrypted backup couldn't be made. Nothing was changed."));
                         }
                         done->finish();
                     });
    });
    return done->future();
}

// Runs in stages: choose a folder, raise the cover, save open edits, count the notes, and copy
// only if there are none. Whatever the stage reached after the choice, the lambda `ended` closes
// the run.
QFuture<void> LibraryCommands::restoreEncryptedBackup(const QString &dataDirectory, const QString &databasePath)
{
    // A second restore while one copies would take its half-made folder away.
    static bool restoring = false;
    // The flag is static, so it covers all instances of the class. A plain bool is enough because
    // it is read and written on the main thread only.
    if (restoring)
        return tasks_internal::readyFuture();
    AppModel *model = &m_model;
    PresentationController &presentation = model->presentation();
    Prompter *prompter = presentation.readableCopies().prompter();
    const std::vector<QString> picked =
        prompter ? prompter->choose({.message = QStringLiteral("Choose an encrypted TovraNotes backup folder."),
                                     .button = QStringLiteral("Restore"),
                                     .files = false,
                                     .folders = true,
                                     .filters = {}})
                 : std::vector<QString>{};
    if (picked.empty())
        return tasks_internal::readyFuture();
    enum class Outcome { notEmpty, notBackup, failed, restored };
    // Set after the picker, so cancelling leaves it clear. From here on each path has to reach
    // `ended`, or later restores would be turned away and the cover would stay up.
    restoring = true;
    presentation.setMaintenance(QStringLiteral("Restoring your notes\u2026"));
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QString folder = picked.front();
    const auto ended = [model, done](Outcome outcome) {
        restoring = false;
        // On success the maintenance cover stays up, as the application is about to restart. The
        // promise is finished first, so that waiting callers are released before the relaunch.
        if (outcome == Outcome::restored) {
            done->finish();
            Relaunch::now();
            return;
        }
        PresentationController &presentation = model->presentation();
        presentation.setMaintenance(std::nullopt);
        switch (outcome) {
        case Outcome::notEmpty:
            presentation.setErrorMessage(QStringLiteral("An encrypted backup is restored only into an empty library, "
                                                        "and this one holds notes. Nothing was changed."));
            break;
        case Outcome::notBackup:
            presentation.setErrorMessage(QStringLiteral("That folder isn't an encrypted TovraNotes backup."));
            break;
        // Only `failed` comes here, since `restored` has already returned above.
        default:
            presentation.setErrorMessage(QStringLiteral("The backup couldn't be restored. Nothing was changed."));
        }
        done->finish();
    };
    // The whole backup is copied: never on the main thread.
    const auto copy = [model, ended, folder, dataDirectory, databasePath] {
        // The worker reports through its Outcome and touches no presentation state; that is left
        // to the continuation back on the model's side.
        whenFinished(model, workOnPool<Outcome>([folder, dataDirectory, databasePath] {
                         if (!VaultBackup::isBackup(folder))
                             return Outcome::notBackup;
                         try {
                             VaultBackup::restore(folder, EncryptionMigration(dataDirectory, databasePath));
                             return Outcome::restored;
                         } catch (const std::exception &e) {
                             // Logged without returning, so that control goes on to the undo step
                             // below.
                             qCWarning(logApp, "Restoring an encrypted backup failed: %s", e.what());
                         }
                         try {
                             // The undo's answer decides the outcome: true is treated like a
                             // completed restore and leads to the relaunch, false becomes the
                             // failure message.
                             return EncryptionMigration(dataDirectory, databasePath).cancelUncommitted()
                                        ? Outcome::restored
                                        : Outcome::failed;
                         } catch (const std::exception &e) {
                             qCWarning(logApp, "Undoing a failed restore failed: %s", typeid(e).name());
                             return Outcome::failed;
                         }
                     }),
                     [ended](QFuture<Outcome> finished) {
                         // A future without a result, such as a cancelled one, counts as a
                         // failure, so the flag and the cover are cleared then too.
                         ended(finished.resultCount() > 0 ? resultOf(finished) : Outcome::failed);
                     });
    };
    // The restart replaces this library, readable database and all: only an empty one is
    // replaced, as the store tells once every open edit is saved, whatever the pane showed when
    // it was clicked.
    whenFinished(model, model->saving().flushAll(), [model, ended, copy](QFuture<void>) {
        // Both counts must be zero: a library with no listed notes but 2 in the trash is still
        // refused. If no count arrives the restore fails without copying, because emptiness wasn't
        // shown.
        whenFinished(model, model->store().search().counts(), [ended, copy](QFuture<NoteCounts> counted) {
            if (counted.resultCount() == 0)
                ended(Outcome::failed);
            else if (resultOf(counted).all == 0 && resultOf(counted).trash == 0)
                copy();
            else
                ended(Outcome::notEmpty);
        });
    });
    return done->future();
}

} // namespace tovra
