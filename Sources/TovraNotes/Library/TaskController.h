// The library's two task entry points outside the repository: opening the note that holds a
// task and revealing the task there (links, reminder alerts, the task screens), and the quick
// task added to the "Tasks Inbox" note. Collaborators: the task repository, the presentation
// (errors, selection, the pending task), the note commands and the note list. Main thread only.
#pragma once

#include "TovraNotes/Library/TaskDialogRequest.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace tovra {

class NoteController;
class ActiveEditor;
class NoteListController;
class Pasteboard;
class PresentationController;
class TaskDraft;
class TaskDraftCommands;
class TaskRepository;
struct TaskRecord;

class TaskController : public QObject {
    Q_OBJECT
public:
    // None is owned; all outlive the controller.
    TaskController(TaskRepository &tasks, PresentationController &presentation, NoteController &notes,
                   NoteListController &noteList, const ActiveEditor &activeEditor, QObject *parent = nullptr);
    ~TaskController() override;

    TaskRepository &repository() { return m_tasks; }

    // Says "That task no longer exists." or "That task is in the Trash." when it can't.
    QFuture<void> openTask(const QString &taskID);
    // Nothing for a blank title; "Couldn't create the task" when the inbox note can't be had.
    QFuture<void> addInboxTask(const QString &title, const std::optional<When> &due, bool flagged,
                               QUndoStack *undoStack);
    // The same, waiting for the inbox note: the task is queued on return. For a quit about to
    // write the queue; false when the inbox note couldn't be had (nothing is reported then).
    bool addInboxTaskNow(const QString &title, const std::optional<When> &due, bool flagged, QUndoStack *undoStack);

    // The task sheet's default button: creates the draft's task, or saves an edit's
    // differences (TaskDraftCommands::commit).
    QFuture<bool> commit(TaskDraft &draft, QUndoStack *undoStack);
    // The sheet's sentence for the last failed command, or the fallback.
    QString taskDialogMessage(const QString &fallback) const;
    TaskDraftCommands &draftCommands() { return *m_draftCommands; }

    // Asks for the task sheet. With one pending anywhere the request is dropped: beeps, brings
    // the pending sheet's window forward and answers false.
    bool requestTaskDialog(const TaskDialogRequest &request);
    // Raises the first window of the origin that shows a dialog; nothing without one.
    static void revealTaskDialog(TaskDialogRequest::Origin origin);

    // Puts a link to the task on the pasteboard, named by its title.
    void copyLink(const TaskRecord &task);
    void setPasteboard(std::shared_ptr<Pasteboard> pasteboard) { m_pasteboard = std::move(pasteboard); }

    // The title of a note as its open editor shows it, typed edits not yet saved included;
    // none when no editor shows the note.
    std::optional<QString> shownNoteTitle(const QString &noteID) const;

    // Whether the note detail shows the note now (its editor then reveals the pending task).
    std::function<bool(const QString &noteID)> sessionShows;
    // Brings the main windows to the front.
    std::function<void()> raiseWindows;

private:
    void reveal(const QString &noteID);
    void submitInboxTask(const QString &inboxID, const QString &title, const std::optional<When> &due, bool flagged,
                         QUndoStack *undoStack);

    TaskRepository &m_tasks;
    PresentationController &m_presentation;
    NoteController &m_notes;
    NoteListController &m_noteList;
    const ActiveEditor &m_activeEditor;
    std::unique_ptr<TaskDraftCommands> m_draftCommands;
    std::shared_ptr<Pasteboard> m_pasteboard;
};

} // namespace tovra
