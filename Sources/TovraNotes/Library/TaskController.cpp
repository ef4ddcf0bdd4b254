/*
 * Carries out task actions that reach beyond the task list: opening a task in its note, adding one
 * to the inbox, presenting the task dialog and copying a link. Opening leaves a pending task in
 * the presentation controller, which the note's editor session picks up. Both ways of adding look
 * up the inbox note and meet in submitInboxTask. Dialog requests share one slot in the
 * presentation controller, so a second request only brings the first forward.
 */
#include "TovraNotes/Library/TaskController.h"

#include "TovraNotes/Support/LinkData.h"
#include "TovraText/AppPasteboard.h"

#include "TovraFoundation/ID.h"
#include "TovraNotes/Session/ActiveEditor.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/TaskDraftCommands.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Tasks/TaskRepository.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

namespace tovra {

using namespace tasks_internal;

TaskController::TaskController(TaskRepository &tasks, PresentationController &presentation, NoteController &notes,
                               NoteListController &noteList, const ActiveEditor &activeEditor, QObject *parent)
    : QObject(parent), m_tasks(tasks), m_presentation(presentation), m_notes(notes), m_noteList(noteList),
      m_activeEditor(activeEditor), m_draftCommands(std::make_unique<TaskDraftCommands>(tasks))
{
    m_draftCommands->refreshNotes = [&noteList] { return noteList.refreshNotes(); };
    // These hooks refer to the active editor and the note list by reference, so both must outlive
    // the controller.
    sessionShows = [&activeEditor](const QString &noteID) { return activeEditor.showing(noteID) != nullptr; };
    raiseWindows = [] {
        // Without a widget application there are no windows to raise.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        for (QWidget *window : QApplication::topLevelWidgets())
            // A main window closed while another window stayed open comes back with the task.
            if (window->objectName().startsWith(QStringLiteral("main"))
                && (window->isVisible() || window->objectName() == QStringLiteral("main"))) {
                // The window named exactly "main" is shown even if hidden; others whose names
                // start with "main" get here only when already visible.
                window->show();
                window->raise();
                window->activateWindow();
            }
    };
}

std::optional<QString> TaskController::shownNoteTitle(const QString &noteID) const
{
    // Reads the title from the open session; no value means that no editor shows the note.
    if (const EditorSession *session = m_activeEditor.showing(noteID))
        return session->title();
    return std::nullopt;
}

// Defined here, where TaskDraftCommands is a complete type, as its unique_ptr needs for deletion.
TaskController::~TaskController() = default;

QFuture<bool> TaskController::commit(TaskDraft &draft, QUndoStack *undoStack)
{
    return m_draftCommands->commit(draft, undoStack);
}

QString TaskController::taskDialogMessage(const QString &fallback) const
{
    return m_draftCommands->message(fallback);
}

QFuture<void> TaskController::openTask(const QString &taskID)
{
    // Every branch below must finish this promise, the error branches too, or the caller's future
    // never completes. Failures reach the user as a message, not through the future.
    auto done = tasks_internal::startedPromise();
    // Shared by the cached and the stored lookup, so it captures its values by copy: the store may
    // answer after openTask has returned.
    auto withTask = [this, done, taskID](const std::optional<TaskRecord> &task) {
        if (!task) {
            m_presentation.setErrorMessage(QStringLiteral("That task no longer exists."));
            return done->finish();
        }
        if (!task->isLive()) {
            m_presentation.setErrorMessage(QStringLiteral("That task is in the Trash."));
            return done->finish();
        }
        const QString noteID = task->noteID;
        // Set before the note is opened, so that a session built during opening already finds the
        // task to reveal.
        m_presentation.setPendingTask(PresentationController::PendingTask{noteID, taskID});
        // The note has to be both selected and shown by a session; otherwise it is opened first,
        // even if an editor has it.
        if (m_presentation.selectedNoteID() == noteID && sessionShows(noteID)) {
            reveal(noteID);
            return done->finish();
        }
        whenFinished(this, m_notes.open(ShortcutTarget::note(noteID)), [this, done, noteID](QFuture<void>) {
            reveal(noteID);
            done->finish();
        });
    };
    // A task the repository has loaded is handled at once, without a store read.
    if (std::optional<TaskRecord> cached = m_tasks.task(taskID)) {
        withTask(cached);
    } else {
        whenFinished(this, m_tasks.store().task(taskID), [withTask](QFuture<std::optional<TaskRecord>> read) {
            std::exception_ptr error;
            // The outer optional tells whether the read gave a result, the inner one whether the
            // store has the task.
            std::optional<std::optional<TaskRecord>> stored = take(read, error);
            withTask(stored ? *stored : std::nullopt);
        });
    }
    return done->future();
}

// If no session shows the note yet, the pending task stays set and only the windows are raised.
void TaskController::reveal(const QString &noteID)
{
    // A session still loading the note takes the pending task once its editor is built.
    if (sessionShows(noteID))
        if (EditorSession *session = m_activeEditor.showing(noteID))
            session->revealPendingTask();
    if (raiseWindows)
        raiseWindows();
}

QFuture<void> TaskController::addInboxTask(const QString &title, const std::optional<When> &due, bool flagged,
                                           QUndoStack *undoStack)
{
    const QString normalized = TaskRecord::normalizeTitle(title);
    // A title with nothing left after normalizing creates no task and isn't an error.
    if (normalized.isEmpty())
        return readyFuture();
    auto done = tasks_internal::startedPromise();
    // The window that asked may close before the inbox note is found: its undo stack goes with it.
    whenFinished(this, m_tasks.store().tasksInboxNoteID(),
                 [this, done, normalized, due, flagged, undo = QPointer<QUndoStack>(undoStack)](QFuture<QString> read) {
                     std::exception_ptr error;
                     std::optional<QString> inbox = take(read, error);
                     // The read failed: the error is reported, no task is submitted, and the
                     // future still finishes.
                     if (!inbox) {
                         m_presentation.report(error, QStringLiteral("Couldn't create the task"));
                         return done->finish();
                     }
                     // If the undo stack was destroyed meanwhile, the QPointer is null here and
                     // the task is submitted without one.
                     submitInboxTask(*inbox, normalized, due, flagged, undo);
                     // The caller's future waits for the list refresh too, which starts after the
                     // submission.
                     whenFinished(this, m_noteList.refreshNotes(), [done](QFuture<void>) { done->finish(); });
                 });
    return done->future();
}

bool TaskController::addInboxTaskNow(const QString &title, const std::optional<When> &due, bool flagged,
                                     QUndoStack *undoStack)
{
    const QString normalized = TaskRecord::normalizeTitle(title);
    // True because there is nothing to add; false is kept for an inbox note that couldn't be
    // found.
    if (normalized.isEmpty())
        return true;
    QFuture<QString> read = m_tasks.store().tasksInboxNoteID();
    // Blocks the calling thread until the store answers. Unlike addInboxTask, this neither reports
    // an error nor refreshes the note list.
    read.waitForFinished();
    std::exception_ptr error;
    std::optional<QString> inbox = take(read, error);
    if (!inbox)
        return false;
    submitInboxTask(*inbox, normalized, due, flagged, undoStack);
    return true;
}

void TaskController::submitInboxTask(const QString &inboxID, const QString &title, const std::optional<When> &due,
                                     bool flagged, QUndoStack *undoStack)
{
    // The identifiers are made before the submission, so that the undo and redo commands can
    // already name the task.
    const QString blockID = ID::make();
    const QString taskID = ID::make();
    const Instant now = Instant::now();
    TaskRecord record(taskID, inboxID, blockID, title, std::nullopt, TaskStatus::open, due, flagged, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, now, std::nullopt, 1, 0);
    TaskRepository::Submission how;
    // Undo moves the task to the Trash and redo restores it, so it keeps its identifier; a second
    // Create isn't needed.
    how.undo = TaskCommand::Trash{{taskID}};
    how.redo = TaskCommand::Restore{{taskID}};
    how.undoStack = undoStack;
    how.actionName = QStringLiteral("New Task");
    m_tasks.submit(TaskCommand::Create{record, std::nullopt}, how);
}

bool TaskController::requestTaskDialog(const TaskDialogRequest &request)
{
    // One sheet at a time: the pending one comes forward instead.
    if (const std::optional<TaskDialogRequest> &pending = m_presentation.taskDialog()) {
        // The beep needs a widget application; the request is refused with or without one.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::beep();
        revealTaskDialog(pending->origin);
        return false;
    }
    // The request is only stored here; true tells the caller that the slot was free.
    m_presentation.setTaskDialog(request);
    return true;
}

void TaskController::revealTaskDialog(TaskDialogRequest::Origin origin)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Windows are matched by the start of their object name, which depends on where the pending
    // request came from.
    const QString prefix = TaskDialogRequest::prefix(origin);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->objectName().startsWith(prefix))
            continue;
        const QList<QDialog *> dialogs = window->findChildren<QDialog *>();
        const auto shown = std::find_if(dialogs.cbegin(), dialogs.cend(), [](QDialog *d) { return d->isVisible(); });
        // A matching window without a visible dialog is passed over, as another with the same
        // prefix may hold it.
        if (shown == dialogs.cend())
            continue;
        // The window goes first and the dialog after it, so the dialog ends up in front and
        // active.
        window->raise();
        window->activateWindow();
        (*shown)->raise();
        (*shown)->activateWindow();
        return;
    }
}

void TaskController::copyLink(const TaskRecord &task)
{
    const QString href = QStringLiteral("tovranotes://task/") + task.id;
    // The link carries the task's title: where the library keeps copies in the application,
    // it goes where they go.
    if (AppPasteboard::isRouted()) {
        AppPasteboard::copy([&](QMimeData &data) {
            // The pasteboard supplies its own data object, so the link is built separately, copied
            // format by format and then freed.
            const std::unique_ptr<QMimeData> link(linkMimeData(task.title, href));
            for (const QString &format : link->formats())
                data.setData(format, link->data(format));
            return true;
        });
        return;
    }
    // With no pasteboard set, nothing is built or copied.
    if (m_pasteboard)
        m_pasteboard->setMimeData(linkMimeData(task.title, href));
}


} // namespace tovra
