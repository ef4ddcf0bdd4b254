/*
 * Builds the library's services and controllers around one note store, wires them together and
 * takes them apart again in a fixed order. Constructors receive references to parts already made,
 * while lambdas look up later parts when they are called. A load reads notes, notebooks, tasks and
 * calendar through chained futures and ends in one closing step. A save spreads from the saving
 * controller's signal to storage, links, list, notebooks and tasks. Many of the remaining methods
 * hand straight over to the controller that does the work.
 */
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/PDFExportRuns.h"

#include "TovraNotes/Library/ImportRun.h"
#include "TovraNotes/Library/NoteImport.h"

#include "TovraNotes/Library/VaultSession.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/NoteStoreWorkingCopies.h"
#include "TovraVault/EncryptedSyncProvider.h"
#include "TovraVault/EncryptingStorageProvider.h"
#include "TovraVault/ItemLedger.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/LibraryEditorHost.h"
#include "TovraNotes/Library/ModelSyncHost.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Library/TaskDraftCommands.h"
#include "TovraCore/AppIdentity.h"
#include "TovraNotes/Services/DropFolder.h"
#include "TovraNotes/Support/QuitWork.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/SaveSnapshot.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

namespace tovra {

AppModel::AppModel(std::unique_ptr<NoteStore> store, QObject *parent)
    : AppModel(std::move(store), nullptr, nullptr, parent)
{
}

AppModel::AppModel(std::unique_ptr<NoteStore> store, NotificationClient *notifications,
                   std::unique_ptr<StorageService> storage, QObject *parent)
    : LibraryLoad(parent), m_store(std::move(store))
{
    // A null storage is replaced by a service built without a configuration, so the code below can
    // dereference m_storage either way.
    m_storage = storage ? std::move(storage) : std::make_unique<StorageService>(std::nullopt);
    // The clip inbox lives in the folder of the storage settings: the data folder.
    std::optional<QString> dataFolder;
    // Without a configuration store dataFolder stays empty, and the inbox is built with no folder.
    if (const auto &configuration = m_storage->configurationStore())
        dataFolder = QFileInfo(configuration->url()).absolutePath();
    m_clips = std::make_unique<ClipInbox>(dataFolder);
    // These callbacks read the members when called, not now: the note list, organization and
    // presentation are still null here and are made further down. None of them may run before the
    // constructor has got that far.
    m_clips->setLibrary({[this] { return m_store.get(); }, [this] { return m_storage->needsSetup(); },
                         [this](bool tagsChanged) {
                             if (tagsChanged)
                                 m_organization->refreshNotebooks();
                             m_noteList->refreshNotes();
                         },
                         [this](const std::optional<QString> &notice) { m_presentation->setNotice(notice); }});
    m_resources = std::make_unique<ResourceLibrary>(m_store.get());
    // Shared, because the task repository and the reminder scheduler are both given this same
    // store object.
    m_taskStore = std::make_shared<TaskStore>(*m_store);
    m_taskPopovers = std::make_unique<TaskPopovers>();
    m_tasks = std::make_unique<TaskRepository>(m_taskStore);
    m_calendar = std::make_unique<CalendarService>(*m_store);
    m_ai = std::make_unique<AIService>(*m_store);
    m_signatures = std::make_unique<SignatureService>(m_store.get());
    m_reminders = std::make_unique<ReminderScheduler>(notifications);
    m_signatures->resources = m_resources.get();

    m_presentation = std::make_unique<PresentationController>();
    m_saving = std::make_unique<SavingController>(*m_store, *m_tasks, *m_resources);
    // The name lookup goes through m_organization, which can't exist yet since it takes the note
    // list in its own constructor. An unknown tag gives nullopt.
    m_noteList = std::make_unique<NoteListController>(
        *m_store, *m_presentation, [this](const QString &tagID) -> std::optional<QString> {
            if (const std::optional<Tag> known = m_organization->tag(tagID))
                return known->name;
            return std::nullopt;
        });
    m_search = std::make_unique<SearchController>(*m_store, *m_ai, *m_presentation, *m_noteList);
    // The search needs the list to be built and the list needs the search to work, so this second
    // half of the link is set afterwards.
    m_noteList->setSearch(*m_search);
    m_organization =
        std::make_unique<OrganizationController>(*m_store, *m_noteList, *m_saving, *m_search, *m_presentation);
    // m_activeEditor is handed to this controller and to the task controller, and
    // newTaskInCurrentNote() reads it too, so all three see the same current editor.
    m_notes = std::make_unique<NoteController>(
        NoteController::Collaborators{*m_store, *m_noteList, *m_organization, *m_saving, *m_presentation, *m_search,
                                      m_activeEditor},
        [this] { return !m_storage->needsSetup(); });

    m_taskController =
        std::make_unique<TaskController>(*m_tasks, *m_presentation, *m_notes, *m_noteList, m_activeEditor);
    m_taskController->draftCommands().flushNote = [this](const QString &noteID) { return m_saving->flush(noteID); };
    m_taskController->draftCommands().reminderAdded = [this] { m_reminders->reminderAdded(); };
    // Has to come after the saving, organization, note and task controllers are made, since it
    // connects to their signals or takes their pointers.
    wireTasks();
    m_location = std::make_unique<LocationController>(*m_store, *m_noteList, *m_presentation);
    m_editorHost = std::make_unique<LibraryEditorHost>(*this);
    wireCalendar();

    m_syncHost = std::make_unique<ModelSyncHost>(*this);
    m_importRun = std::make_unique<ImportRun>(*this);
    m_storage->setHost(m_syncHost.get());
    // An encrypted library's places hold only sealed files: every provider goes through the
    // open vault's keys.
    m_storage->wrapProvider = [this](std::shared_ptr<StorageProvider> base) -> std::shared_ptr<StorageProvider> {
        // m_vault is looked up on each call, so a provider follows the vault open at that moment.
        // With no vault the answer is null rather than the bare provider.
        if (!m_vault)
            return nullptr;
        NoteStore *store = m_store.get();
        auto sealed = std::make_shared<EncryptingStorageProvider>(
            std::move(base), m_vault->vaultStore(), std::make_shared<StoreItemLedger>(*store), [store] {
                EncryptingStorageProvider::Known known;
                known.items = resultOf(store->sync().allSyncKeys());
                known.blobs = resultOf(store->workingCopies().resourceHashes());
                return known;
            });
        // The layers matter: the base was moved into the sealing provider, and the sync provider
        // sits on top of that, so what it passes down goes through the sealing before it reaches
        // the base.
        return std::make_shared<EncryptedSyncProvider>(std::move(sealed), *store);
    };
    // Qt calls slots in the order they were connected. wireTasks() has already run, so the tasks'
    // handler for this signal comes before this one.
    connect(m_saving.get(), &SavingController::saved, this, [this](const NoteSummary &summary) {
        m_storage->changedHere();
        m_presentation->bumpLinkRevision();
        m_noteList->noteSaved(summary);
        // After the list's row, which the shortcut's label reads first.
        m_organization->noteSaved(summary);
    });
    // Text just read out of attachments shows up in the results on screen.
    connect(this, &AppModel::resourceTextChanged, m_search.get(), [this] { m_search->rerunIfShown(); });
    connect(m_organization.get(), &OrganizationController::listsReloading, m_presentation.get(),
            &PresentationController::bumpLinkRevision);
    connect(m_organization.get(), &OrganizationController::notebooksLoaded, this, &AppModel::publishNotebooks);
    QPointer<PresentationController> presentation(m_presentation.get());
    // The destructor resets the presentation while m_resources still exists, so a late notice must
    // find a null guard here and not a dead pointer.
    m_resources->onNotice = [presentation](const QString &text) {
        if (presentation)
            presentation->setNotice(text);
    };
}

// The destructor resets the controllers before the calendar goes, so the callbacks hold guarded
// pointers. Once a controller is gone they answer with null, nullopt or a finished future, and the
// calendar can carry on without a special case.
void AppModel::wireCalendar()
{
    CalendarService::Library library;
    library.saves = m_saving.get();
    library.reporter = m_presentation.get();
    QPointer<TaskRepository> tasks(m_tasks.get());
    library.editor = [tasks](const QString &noteID) -> EventCardTextView * {
        // Null both when the note has no editor and when its editor is of another type:
        // dynamic_cast passes a null pointer through and turns a mismatch into one.
        return tasks ? dynamic_cast<EventCardTextView *>(tasks->editor(noteID)) : nullptr;
    };
    QPointer<SavingController> saving(m_saving.get());
    library.reloadEditor = [saving, tasks](const QString &noteID) {
        // A note without an editor in the task repository has nothing on screen to reload, so no
        // request is made for it.
        if (saving && tasks && tasks->editor(noteID))
            saving->requestEditorReload(noteID);
    };
    library.flush = [saving](const QString &noteID) {
        // The finished future lets a caller that chains on the flush go on at once.
        return saving ? saving->flush(noteID) : tasks_internal::readyFuture();
    };
    QPointer<NoteListController> list(m_noteList.get());
    library.scopedNotebook = [list]() -> std::optional<QString> {
        // Only a notebook scope has an id that means a notebook; for other scopes the id is not
        // passed on.
        if (list && list->scope().scopeCase == NoteScope::Case::notebook)
            return list->scope().id;
        return std::nullopt;
    };
    QPointer<NoteController> notes(m_notes.get());
    library.open = [notes](const QString &noteID) {
        return notes ? notes->open(ShortcutTarget::note(noteID)) : tasks_internal::readyFuture();
    };
    // Moved as a whole once the callbacks are all filled in; the local library must not be used
    // after this.
    m_calendar->setLibrary(std::move(library));
}

// Tasks and reminders point at each other, which neither constructor could arrange, so both
// directions are set here.
void AppModel::wireTasks()
{
    m_tasks->setModel(m_saving.get(), m_presentation.get(), m_reminders.get());
    m_tasks->setPopovers(m_taskPopovers.get());
    QPointer<TaskController> opener(m_taskController.get());
    m_tasks->openTask = [opener](const QString &taskID) {
        if (opener)
            opener->openTask(taskID);
    };
    m_reminders->setModel(m_tasks.get(), m_taskStore, m_presentation.get());
    QPointer<PresentationController> presentation(m_presentation.get());
    // Either sign is enough. The process-wide flag never goes back to false, so after one
    // encrypted library was unlocked this stays true until the process ends, also when the
    // presentation is gone.
    m_reminders->encryptedLibrary = [presentation] {
        return EncryptedLibrary::active() || (presentation && presentation->readableCopies().encryptedLibrary());
    };
    // Settings are read anew on each call, so a changed preference counts from the next question
    // on.
    m_reminders->detailedNotifications = [] { return Settings().detailedNotifications(); };
    connect(&Settings::changes(), &SettingsSignals::changed, m_reminders.get(), &ReminderScheduler::preferencesChanged);
    // Notes leaving or entering the Trash take their tasks along: read them all again.
    auto reloadTasks = [tasks = m_tasks.get()] { tasks->reloadAll(); };
    // The lambda holds a raw repository pointer. That works because the repository is also the
    // connection's receiver: Qt drops the connection when it is destroyed.
    connect(m_notes.get(), &NoteController::notesTrashedOrDeleted, m_tasks.get(), reloadTasks);
    connect(m_organization.get(), &OrganizationController::notesTrashedOrDeleted, m_tasks.get(), reloadTasks);
    connect(m_saving.get(), &SavingController::saved, m_tasks.get(), [this](const NoteSummary &summary) {
        // A restore follows its own save, waiting for the read.
        if (!m_tasksFollowedByRestore.contains(summary.id))
            m_tasks->noteSaved(summary.id);
    });
}

// The returned future covers the tasks only; it says nothing about the signatures' refresh.
QFuture<void> AppModel::notesChangedElsewhere()
{
    m_signatures->refreshIfLoaded();
    return m_tasks->reloadAll();
}

// Notebooks, notes and tasks are read strictly one after the other, and the editor is asked to
// reload only after that, when the lists around it are already up to date.
QFuture<void> AppModel::conflictVersionTaken(const SyncConflict &conflict)
{
    // QPromise can only be moved, but the nested lambdas each keep a copy of it, hence the shared
    // pointer.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The finished future is not looked at in these steps, so a failed read doesn't keep the next
    // one from running or the promise from finishing.
    whenFinished(this, m_organization->refreshNotebooks(), [this, conflict, done](QFuture<void>) {
        whenFinished(this, m_noteList->refreshNotes(), [this, conflict, done](QFuture<void>) {
            whenFinished(this, notesChangedElsewhere(), [this, conflict, done](QFuture<void>) {
                if (conflict.kind == SyncKind::note)
                    m_saving->requestEditorReload(conflict.itemID);
                done->finish();
            });
        });
    });
    // Taking the future last is fine: it shares the promise's state and shows as finished even if
    // the chain had already ended.
    return done->future();
}

AppModel::~AppModel()
{
    // No sync outlives the library it writes to, and no provider is wrapped with its vault after.
    m_storage->stop();
    m_storage->wrapProvider = nullptr;
    // An import in progress ends after its current file, before anything it writes through.
    m_importRun.reset();
    // Controllers go first, the last made first; their work still on its way then runs nothing.
    // The editor host before them: sessions and views that hold it weakly stop there.
    m_editorHost.reset();
    // The task controller holds a reference to the note controller, which holds the organization,
    // which holds the search. Resetting them in this order lets each user go before what it uses;
    // keep it in step with the constructor.
    m_taskController.reset();
    m_notes.reset();
    m_organization.reset();
    m_search.reset();
    m_noteList.reset();
    m_saving.reset();
    m_presentation.reset();
    // Store calls start on the shared pool (or an idle thread) holding the store itself; let the
    // ones already started finish before the store goes.
    SharedPool::waitForDone();
}

// Runs on each notebooksLoaded signal. The folder is tested last in the condition, before it is
// dereferenced for the call.
void AppModel::publishNotebooks()
{
    // The web clipper's notebook list; never for an encrypted library.
    if (!m_storage->needsSetup() && !m_vault && !m_presentation->readableCopies().encryptedLibrary() && m_clips->directory())
        ClipInbox::publishNotebooks(m_organization->notebooks(), *m_clips->directory());
}

// Ownership stays with the model and the calendar gets a reference, so the token vault has to live
// here for as long as the calendar uses it.
void AppModel::setCalendarTokens(std::unique_ptr<TokenVault> tokens)
{
    m_calendarTokens = std::move(tokens);
    if (m_calendarTokens)
        m_calendar->setTokenVault(*m_calendarTokens);
}

void AppModel::setVault(std::unique_ptr<VaultSession> vault)
{
    // Two unique pointers are normally equal only when both are null, so this catches closing a
    // vault that isn't open: no reconfigured engine and no signal.
    if (vault == m_vault)
        return;
    // The swap comes before the engine is configured again, because wrapProvider reads m_vault
    // when it is called. The previous session is destroyed here.
    m_vault = std::move(vault);
    m_presentation->readableCopies().setVaultOpen(bool(m_vault));
    // The places now sync sealed, or readable again.
    if (m_storage && m_storage->started())
        m_storage->configureEngine();
    // Sent last, so listeners find the presentation and a started storage already switched to the
    // new state.
    emit vaultChanged();
}

void AppModel::startBackgroundJobs()
{
    // Works once per model. Stopping the jobs doesn't clear the flag, so a later call doesn't
    // start them again.
    if (m_jobsStarted)
        return;
    m_jobsStarted = true;
    QPointer<AppModel> self(this);
    m_store->jobs().setResourceTextObserver([self] {
        // Posted to the application object, which outlives the model, so the observer never
        // touches the model from its own thread. The guard is tested when the queued call runs,
        // right before the signal.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] { if (self) emit self->resourceTextChanged(); }, Qt::QueuedConnection);
    });
    m_store->jobs().startJobs(m_jobPerformer);
    // Queued, so remote images start only after this method has returned to the event loop. Qt
    // drops the call if the model is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_resources->startRemoteImages();
        },
        Qt::QueuedConnection);
}

void AppModel::stopBackgroundJobs()
{
    m_resources->stopRemoteImages();
    m_store->jobs().stopJobsSynchronously();
    if (m_jobPerformer)
        m_jobPerformer->interrupt();
    QuitWork::hold(QStringLiteral("the import"), m_importRun->stop());
    // A PDF being written stops as its Cancel stops it; the quit waits only for that.
    PDFExportRuns::shared().cancelAll();
}

// The order is notes and notebooks side by side, then tasks, then reminders and calendar, then the
// closing step, which finishes the returned future. It can run again later; the part guarded by
// m_loaded happens only the first time.
QFuture<void> AppModel::load()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    auto finish = [this, done] {
        m_ai->start();
        PresentationController &presentation = *m_presentation;
        const std::vector<NoteItemPtr> &items = m_noteList->items();
        // A single selected note is kept. With none or several selected, the first note of the
        // list is taken: three selected in a list of a, b, c leaves a. An empty list clears the
        // selection.
        if (presentation.selection().size() != 1)
            presentation.setSelectedNoteID(items.empty() ? std::nullopt : std::optional<QString>(items.front()->id()));
        if (!m_loaded) {
            // Set before loadedChanged goes out, so a second load started from a listener doesn't
            // repeat this block.
            m_loaded = true;
            // An import the last quit stopped: what it left out is said once, now.
            const QStringList leftOut = ImportRun::takeLeftOut(m_store->url());
            if (!leftOut.isEmpty())
                presentation.setErrorMessage(
                    QStringLiteral("Couldn't finish the last import before TovraNotes quit; these files didn't come in: ")
                    + leftOut.join(QStringLiteral(", ")) + QLatin1Char('.'));
            emit loadedChanged();
        }
        // Finished before the cleanups below are started, so nobody waiting for the load waits for
        // them.
        done->finish();
        // 86400 seconds are one day: a load at noon on Tuesday removes what is older than noon on
        // Monday. The job captures nothing, so it doesn't depend on the model still being there.
        SharedPool::post([] {
            DropFolder::removeOlderThan(DropFolder::path(), QDateTime::currentDateTimeUtc().addSecs(-86400));
        });
        // Attachments nothing has referred to for 30 days; the user never hears of it.
        whenFinished(this, m_store->resources().collectGarbageOlderThan(2592000.0),
                     [](QFuture<std::int64_t> collected) {
                         try {
                             // The future is already finished, so this doesn't block; it rethrows
                             // the error stored in it, which is the only outcome of interest. The
                             // count is dropped.
                             collected.waitForFinished();
                         } catch (const std::exception &error) {
                             qCCritical(logApp, "Resource cleanup failed: %s", error.what());
                         }
                     });
    };
    m_storage->conflictsChanged();
    // The list's first page is read first: the sidebar's lists and counts take longer.
    QFuture<void> notes = m_noteList->refreshNotes();
    // Waits for both reads, whichever ends first. If notes take 50 ms and notebooks 200 ms, the
    // tasks start loading at 200 ms; if notes take 300 ms, at 300 ms.
    whenFinished(this, m_organization->refreshNotebooks(), [this, finish, notes] {
        whenFinished(this, notes, [this, finish] {
            whenFinished(this, m_tasks->load(), [this, finish] {
                // The scheduler was given the task repository, so it starts only when the tasks'
                // load has ended.
                m_reminders->start();
                whenFinished(this, m_calendar->load(true), finish);
            });
        });
    });
    return done->future();
}

QFuture<void> AppModel::newNote()
{
    return m_notes->newNote();
}

QFuture<void> AppModel::newPaperNote()
{
    return m_notes->newPaperNote();
}

// An empty result means that no thumbnail folder may be used, so callers have to handle it.
// Otherwise the folder's name comes from the directory the store file lies in.
std::optional<QString> AppModel::paperThumbnailDirectory() const
{
    // An encrypted library keeps no page thumbnails in the caches folder.
    if (m_store->isEncrypted())
        return std::nullopt;
    return paperThumbnails(QFileInfo(m_store->url()).absolutePath(),
                           QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

QString AppModel::paperThumbnails(const QString &dataFolder, const QString &caches)
{
    // cleanPath() takes off a trailing slash, after which fileName() would be empty. The data
    // folder /data/Notes/ with the caches in /cache ends up as PaperThumbnails/Notes under the
    // bundle identifier in /cache.
    return QDir(caches).filePath(QString::fromLatin1(AppIdentity::bundleIdentifier) + QStringLiteral("/PaperThumbnails/")
                                 + QFileInfo(QDir::cleanPath(dataFolder)).fileName());
}

QFuture<void> AppModel::flushPaper(const QString &noteID)
{
    return PaperEditors::flush(noteID);
}

bool AppModel::flushPaperSynchronously()
{
    return PaperEditors::flushSynchronously();
}

// The paper editors are told first. The returned future stands for the saving controller's flush
// alone.
QFuture<void> AppModel::enterBackground()
{
    PaperEditors::enterBackground();
    return m_saving->flushAll();
}

// The reference is good until the destructor, which resets the host before the controllers.
EditorHost &AppModel::editorHost()
{
    return *m_editorHost;
}

void AppModel::newTaskInCurrentNote()
{
    using Context = TaskDialogRequest::Context;
    EditorSession *session = m_activeEditor.session();
    NoteEditorView *editor = session ? session->editorView() : nullptr;
    // Falls back to the global context when there is no session, or a session without an editor
    // view. The insertion index is read now, so it reflects the editor as it is when the dialog is
    // asked for.
    const Context context = editor ? Context::note(session->noteID(), editor->taskInsertionIndex()) : Context::global();
    m_taskController->requestTaskDialog(TaskDialogRequest::make(context, TaskDialogRequest::Origin::main));
}

void AppModel::revealTaskDialog(TaskDialogRequest::Origin origin)
{
    TaskController::revealTaskDialog(origin);
}

QFuture<bool> AppModel::commit(TaskDraft &draft, QUndoStack *undoStack)
{
    return m_taskController->commit(draft, undoStack);
}

QString AppModel::taskDialogMessage(const QString &fallback) const
{
    return m_taskController->taskDialogMessage(fallback);
}

QFuture<void> AppModel::attachDroppedFiles(const std::vector<QUrl> &files)
{
    // The NoteImport is a temporary that ends with this statement, so the work behind the returned
    // future must not rely on it.
    return NoteImport(*this).attachDroppedFiles(QList<QUrl>(files.begin(), files.end()));
}

// Returns at once: the snapshot is turned into a document on the shared pool, then the store
// records it. There is no future to wait on, so failures surface only through the handler below.
void AppModel::checkpoint(const QString &noteID, const std::optional<QString> &title, const EditorSnapshot &snapshot,
                          EditCheckpoint reason)
{
    // Only a large paste keeps its own reason; any other checkpoint is recorded as a destructive
    // change.
    const RevisionReason why = reason == EditCheckpoint::largePaste ? RevisionReason::largePaste
                                                                    : RevisionReason::destructiveChange;
    // The content is from now, however long the conversion takes.
    const Instant at = Instant::now();
    // A note deleted meanwhile has nothing to keep; any other failure leaves the change without
    // its way back, which the user hears of.
    const auto failed = [this](const std::exception_ptr &error) {
        // value_or(false) covers errors that are not a StoreError. Those, and a StoreError of
        // another kind, go on to the report; only notFound ends in the log.
        if (ifError<StoreError>(error, [](const StoreError &e) { return e.kind() == StoreError::Kind::notFound; })
                .value_or(false)) {
            qCCritical(logApp, "Recording a version failed");
            return;
        }
        m_presentation->report(error, QStringLiteral("Couldn't keep a version from before this change. "
                                                     "The note itself is not affected."));
    };
    // The snapshot is copied into the job, so typing that goes on during the conversion doesn't
    // change what gets recorded.
    whenFinished(this, SharedPool::async([snapshot] { return EditorSaveSnapshot(snapshot).document(); }),
                 [this, noteID, title, why, at, failed](QFuture<DocNode> built) {
                     DocNode document;
                     try {
                         document = resultOf(built);
                     } catch (...) {
                         failed(std::current_exception());
                         // Without this return an empty document would be stored as the version to
                         // go back to.
                         return;
                     }
                     // An empty optional from the store is not treated as an error; only an
                     // exception reaches the handler.
                     whenFinished(this, m_store->versions().checkpoint(noteID, title, document, at, why),
                                  [failed](QFuture<std::optional<NoteRevision>> stored) {
                                      try {
                                          stored.waitForFinished();
                                      } catch (...) {
                                          failed(std::current_exception());
                                      }
                                  });
                 });
}

QFuture<void> AppModel::addCurrentLocation(const QString &noteID)
{
    return m_location->addCurrentLocation(noteID);
}

} // namespace tovra
