// What the editor asks of the application about tasks: the provider of task records and task
// commands (the application's task repository), the two marks a task row shows, and the text
// view calls the repository makes on an open note, which the note editor's text view
// implements. Main thread only.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraText/EditorSnapshot.h"

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

class QUndoStack;
class QWidget;

namespace tovra {

class TaskProvider;

struct TaskIndicators {
    bool hasReminder = false;
    bool repeats = false;
    friend bool operator==(const TaskIndicators &, const TaskIndicators &) = default;
};

// An open note's text as the task repository sees it.
class TaskTextView {
public:
    virtual ~TaskTextView() = default;
    // The note shown; none for text that belongs to no note (a task's description field).
    virtual std::optional<QString> taskNoteID() const = 0;
    // The whole note, cheap to take; turned into a document off the main thread.
    virtual EditorSnapshot documentSnapshot() const = 0;
    // Inserts or removes the task block. `ownUndo`: one undo step on the view's stack, named
    // with the stack's current action name ("Move Task" without one); otherwise the change
    // registers nothing and the view's undo history is cleared.
    virtual void applyTaskDocumentChange(const TaskDocumentChange &change, bool ownUndo) = 0;
    // Every task block of the text, in text order.
    virtual std::vector<TaskBlock> taskBlocksInDocument() const = 0;
    // Removes the task's block as one undo step named "Move Task" and performs the move to
    // `toNoteID` through the provider; nothing when the provider lacks the task or the block.
    virtual void removeTaskBlockForMove(const QString &taskID, const QString &toNoteID) = 0;
    // The stack task commands issued here register on; compared by identity when routing.
    virtual QUndoStack *taskUndoStack() = 0;
    // Installs the provider (held weakly) and refreshes every task row.
    virtual void setTaskProvider(TaskProvider *provider) = 0;
    // The widget popovers anchor to and whose window closes a semi-transient one.
    virtual QWidget *anchorWidget() { return nullptr; }

    // Lets registries hold the view weakly: the token dies with the view.
    std::weak_ptr<const int> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

class TaskProvider {
public:
    virtual ~TaskProvider() = default;
    virtual std::optional<TaskRecord> task(const QString &id) const = 0;
    virtual void perform(const TaskCommand &command, TaskTextView *from) = 0;
    // Whether a pasted block may take over the task it names.
    virtual bool isDetached(const TaskBlock &block) const = 0;
    virtual void taskBlocksRemoved(const std::vector<TaskBlock> &blocks, TaskTextView *from) = 0;
    virtual void showTaskDetails(const QString &id, QWidget *anchor, TaskTextView *from) = 0;
    virtual void chooseNoteForTask(const QString &id, QWidget *anchor, TaskTextView *from) = 0;
    virtual void revealTask(const QString &id) = 0;
    virtual TaskIndicators indicators(const QString &id) const = 0;
    virtual void createFollowUp(const QString &id, QWidget *anchor, TaskTextView *from) = 0;
    virtual QString timeZoneIdentifier() const = 0;
};

} // namespace tovra
