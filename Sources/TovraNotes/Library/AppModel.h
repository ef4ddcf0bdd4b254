// The wiring root of one open library: it owns the store, the services beside it and the
// controllers that hold the behaviour, connects them, and runs the first load. Behaviour
// lives in the controllers: NoteListController (scope, sort, filters, rows, counts),
// SearchController (search text, results), OrganizationController (notebooks, stacks, tags,
// shortcuts, saved searches), NoteController (commands on notes), PresentationController
// (selection, notices, errors, window states, readable copies) and SavingController
// (autosavers, flushes, the quit's flush), TaskController (opening tasks, quick inbox
// tasks) and LocationController (a note's location). The task repository and the reminder scheduler are services beside the store.
// Controllers and services are members destroyed
// before the store. Main thread only.
#pragma once

#include "TovraNotes/Services/ClipInbox.h"
#include "TovraNotes/Services/LibraryServices.h"
#include "TovraStore/JobPerformer.h"
#include "TovraNotes/Tasks/NotificationClient.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/TaskPopovers.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Library/LibraryLoad.h"
#include "TovraNotes/Library/LocationController.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/NoteVersions.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/ActiveEditor.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraStore/Revisions.h"
#include "TovraText/EditorSnapshot.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <memory>
#include <functional>
#include <optional>

namespace tovra {

class EditorHost;
class LibraryEditorHost;
class NoteStore;
class TaskDraft;
class ImportRun;
class VaultSession;
struct TeleprompterScript;
namespace Teleprompter {
enum class Unavailable : std::uint8_t;
}

class AppModel : public LibraryLoad, public NoteVersions {
    Q_OBJECT
public:
    // Takes the just-opened store. `notifications` delivers reminders (may be null, not
    // owned); without a storage service the model makes one that keeps the notes here.
    AppModel(std::unique_ptr<NoteStore> store, NotificationClient *notifications,
             std::unique_ptr<StorageService> storage, QObject *parent = nullptr);
    explicit AppModel(std::unique_ptr<NoteStore> store, QObject *parent = nullptr);
    ~AppModel() override;

    NoteStore &store() { return *m_store; }
    ResourceLibrary &resources() { return *m_resources; }
    TaskRepository &tasks() { return *m_tasks; }
    ReminderScheduler &reminders() { return *m_reminders; }
    CalendarService &calendar() { return *m_calendar; }
    AIService &ai() { return *m_ai; }
    SignatureService &signatures() { return *m_signatures; }
    StorageService &storage() { return *m_storage; }
    // What the sync service asks of this library.
    SyncHost &syncHost() { return *m_syncHost; }
    ClipInbox &clips() { return *m_clips; }
    // The one import of chosen files, shared by File › Import Files… and the Import pane.
    ImportRun &importRun() { return *m_importRun; }

    NoteListController &noteList() { return *m_noteList; }
    SearchController &search() { return *m_search; }
    OrganizationController &organization() { return *m_organization; }
    NoteController &notes() { return *m_notes; }
    PresentationController &presentation() { return *m_presentation; }
    SavingController &saving() { return *m_saving; }
    ActiveEditor &activeEditor() { return m_activeEditor; }
    TaskController &taskController() { return *m_taskController; }
    LocationController &location() { return *m_location; }
    TaskPopovers &taskPopovers() { return *m_taskPopovers; }
    // What editor sessions opened in this library reach it through.
    EditorHost &editorHost();

    // How background jobs run; none runs them in this process. Set by the launch.
    const std::shared_ptr<JobPerformer> &jobPerformer() const { return m_jobPerformer; }
    void setJobPerformer(std::shared_ptr<JobPerformer> performer) { m_jobPerformer = std::move(performer); }
    // Starts the background-job loop once; a later call while one is recorded does nothing.
    // Starts the store's job runner on its own thread with the job performer (in process
    // without one), and remote pictures. Once.
    void startBackgroundJobs();
    // Quitting: the runner stops after its job, running jobs go back, a worker is ended, an
    // import ends after its current file (held for the quit to wait on).
    void stopBackgroundJobs();
    bool jobsStarted() const { return m_jobsStarted; }
    // The unlocked encrypted library, when this library is one; owned by the model.
    VaultSession *vault() const { return m_vault.get(); }
    void setVault(std::unique_ptr<VaultSession> vault);
    // Calendar sign-ins kept somewhere other than the keyring (a library of the high-risk
    // mode); the calendar service uses them from now on.
    void setCalendarTokens(std::unique_ptr<TokenVault> tokens);

    // A new empty text note where the user is looking, selected.
    QFuture<void> newNote();
    // A new paper note the same way, while Paper Notes are on.
    QFuture<void> newPaperNote();
    // Where paper page thumbnails go; none while the library is encrypted.
    std::optional<QString> paperThumbnailDirectory() const;
    // <caches>/<app id>/PaperThumbnails/<data folder name>.
    static QString paperThumbnails(const QString &dataFolder, const QString &caches);
    // Saves the note's open paper editor; nothing when it has none.
    QFuture<void> flushPaper(const QString &noteID);
    // Saves every open paper editor now; true when each is saved (and when none is open).
    bool flushPaperSynchronously();
    // The application left the foreground: paper notes seal their ink, and every open note is
    // saved now.
    QFuture<void> enterBackground();
    // Asks for the task sheet of a new task: in the active text editor's note after the caret's
    // paragraph, else with no note. With a sheet pending anywhere, beeps and brings it forward.
    void newTaskInCurrentNote();
    // Raises the first window of the origin that shows a dialog; nothing without one.
    static void revealTaskDialog(TaskDialogRequest::Origin origin);
    // The task sheet's commit and its failure sentence (TaskController).
    QFuture<bool> commit(TaskDraft &draft, QUndoStack *undoStack);
    QString taskDialogMessage(const QString &fallback) const;
    // Files dropped on the note list (local files only): sealed notes go to the sealed inbox,
    // the rest are stored unchanged in new notes where the list looks (NoteImport), then the
    // lists and tasks reload and the import is reported. Nothing before the storage choice.
    QFuture<void> attachDroppedFiles(const std::vector<QUrl> &files);
    // Records a version of the note from the editor's snapshot taken before a large edit.
    // A failure is logged; the edit goes on unaffected.
    void checkpoint(const QString &noteID, const std::optional<QString> &title, const EditorSnapshot &snapshot,
                    EditCheckpoint reason);

    // --- Versions (AppModelVersions.cpp) ---
    // Saves the note's pending edits, then stores its content as a saved version. Tells the
    // user when the edits couldn't be saved, when the version is already saved, or a failure.
    QFuture<void> saveVersion(const QString &noteID) override;
    // Makes the version the note's content, behind every save queued before it. The open
    // editor of the note takes no typing meanwhile; on success it is reloaded from the store.
    // True when the note now holds the version; a failure is told to the user.
    QFuture<bool> restore(const NoteRevision &revision) override;
    QFuture<std::vector<NoteRevision>> revisions(const QString &noteID) override;
    QFuture<std::pair<NoteRevision, DocNode>> revision(const QString &revisionID) override;

    // Notes changed outside the note commands and editors: files, Evernote exports, dropped
    // files or a library archive imported, a sync that brought changes, a conflict version
    // taken. Their callers come with those features; the task copy is read again.
    QFuture<void> notesChangedElsewhere();
    // The sync service took a conflict's recorded version: the lists and tasks are read again,
    // then a note's open editor reloads it.
    QFuture<void> conflictVersionTaken(const SyncConflict &conflict);

    // Gives the note this computer's location now (LocationController::addCurrentLocation).
    QFuture<void> addCurrentLocation(const QString &noteID);

    // --- Teleprompter (AppModelTeleprompter.cpp) ---
    // Why the selected note can't be read, judged from the list and the open editor alone;
    // none when it may be (opening can still refuse it).
    std::optional<Teleprompter::Unavailable> teleprompterUnavailable() const;
    // Receives the script and the window's title text.
    using TeleprompterShow = std::function<void(const TeleprompterScript &script, const QString &title)>;
    // Reads the selected note (the open editor's blocks, unsaved typing too, else the stored
    // note) and hands it to `show`; refusals and failures become the notice or error message.
    QFuture<void> openTeleprompter(TeleprompterShow show);

    // The first load: lists, counts, then a selection of one note; sets `loaded`.
    QFuture<void> load();
    bool loaded() const override { return m_loaded; }

signals:
    // A background job stored an attachment's text (search may find more now).
    void resourceTextChanged();
    void vaultChanged();

private:
    void publishNotebooks();
    // An autosaver holds edits of the note that aren't stored yet.
    bool hasUnsavedWork(const QString &noteID) const;
    void wireTasks();
    void wireCalendar();

    std::unique_ptr<NoteStore> m_store;
    // Declared after the store, so that they go first.
    std::unique_ptr<ResourceLibrary> m_resources;
    std::shared_ptr<TaskStore> m_taskStore;
    std::unique_ptr<TaskPopovers> m_taskPopovers;
    std::unique_ptr<TokenVault> m_calendarTokens; // before the calendar service, which borrows it
    std::unique_ptr<TaskRepository> m_tasks;
    std::unique_ptr<ReminderScheduler> m_reminders;
    std::unique_ptr<CalendarService> m_calendar;
    std::unique_ptr<AIService> m_ai;
    QSet<QString> m_tasksFollowedByRestore; // notes whose save a restore is announcing
    std::unique_ptr<SignatureService> m_signatures;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<ClipInbox> m_clips;
    std::unique_ptr<VaultSession> m_vault;
    // Declared after the services, so that they go before them.
    ActiveEditor m_activeEditor;
    std::unique_ptr<PresentationController> m_presentation;
    std::unique_ptr<SavingController> m_saving;
    std::unique_ptr<NoteListController> m_noteList;
    std::unique_ptr<SearchController> m_search;
    std::unique_ptr<OrganizationController> m_organization;
    std::unique_ptr<NoteController> m_notes;
    std::unique_ptr<TaskController> m_taskController;
    std::unique_ptr<LocationController> m_location;
    std::unique_ptr<LibraryEditorHost> m_editorHost;
    std::unique_ptr<SyncHost> m_syncHost;
    std::unique_ptr<ImportRun> m_importRun;
    std::shared_ptr<JobPerformer> m_jobPerformer;
    bool m_jobsStarted = false;
    bool m_loaded = false;
};

} // namespace tovra
