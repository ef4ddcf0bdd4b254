// Task blocks in an open note: the state a row shows, drafts typed into the text ("/task",
// "/todo", the insert action, Return in a title) and their title commits, the removed-block
// report, the paste rules and copied snapshots, task commands as undo steps, the row menu and
// the conversions between task rows and checklist lines. The store is the view's task
// provider; without one these do nothing (paste writes plain "☐ title" lines). Main thread only.
#pragma once

#include "TovraEditor/TaskRowView.h"
#include "TovraEditor/TovraTextView.h"

#include <QtCore/QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QMenu;

namespace tovra {
class TaskAttachment;
}

namespace tovra::TaskEditing {

inline const QString newTaskName = QStringLiteral("New Task");

// ---- Rows ----
TaskRowState taskState(const TovraTextView &view, const TaskBlock &block);
// Every task attachment of the text, in text order.
std::vector<std::shared_ptr<const TaskAttachment>> taskAttachments(const TovraTextView &view);
// Reloads the rows of these tasks; an empty set reloads every row.
void tasksChanged(const TovraTextView &view, const QSet<QString> &ids);
// The U+FFFC carrying the attachment; none once it has left the text.
std::optional<TextRange> attachmentRange(const TovraTextView &view, const TaskAttachment &attachment);
struct TaskParagraph {
    Projection::Paragraph paragraph;
    TaskBlock block;
};
// The first task paragraph with this block id.
std::optional<TaskParagraph> taskParagraph(const TovraTextView &view, const QString &blockID);
// Keyboard focus back to the note's text.
void focusText(TovraTextView &view);

// ---- Drafts and titles ----
// The U+FFFC and "\n" of a task block with these list context, in plain typing attributes.
AttributedText taskLine(const TovraTextView &view, const TaskBlock &block, const std::optional<ListContext> &list);
TaskBlock insertTaskDraft(TovraTextView &view, qsizetype location, const QString &actionName);
// The insert action: a draft at the selection (leaving a table cell first).
void insertTask(TovraTextView &view);
// Return on a lone "/task" or "/todo" (any case): the line becomes a draft.
bool convertSlashTask(TovraTextView &view);
// Return while a task row's character is selected: edit its title.
bool editSelectedTask(TovraTextView &view);
// Focuses the pending row, retrying every 0.05 s up to `attempts` more times.
void focusPendingTask(TovraTextView &view, int attempts = 20);
void commitTaskTitle(TovraTextView &view, const TaskAttachment &attachment, const QString &title,
                     TaskRowView::CommitReason reason);
void cancelTaskEditing(TovraTextView &view, const TaskAttachment &attachment);
void discardTaskDraft(TovraTextView &view, const TaskAttachment &attachment, bool keepParagraph, bool keepSelection);
void leaveTaskRow(TovraTextView &view, const TaskAttachment &attachment, bool up);
// Ends every title being typed, which commits it (before saves, versions and restores).
void commitTaskEditing(TovraTextView &view);
bool editTaskTitle(TovraTextView &view, const QString &taskID);
int visibleTaskRows(const TovraTextView &view);
QLineEdit *taskTitleEditor(const TovraTextView &view);

// ---- The note's task blocks ----
// Block id to block index of every task block.
std::map<QString, qsizetype> blockIndexes(const TovraTextView &view);
// One createMany for records whose blocks are in the text, positions taken now.
void createTasks(TovraTextView &view, std::vector<TaskRecord> records);
struct PreparedPaste {
    std::vector<Block> blocks;
    std::vector<TaskRecord> copies;
};
// The paste rules: moves keep ids, a cut re-attaches, a copy duplicates, a reference stays one.
// `keepIdentity` while a drag moves text within the same view.
PreparedPaste prepareTaskBlocksForPaste(TovraTextView &view, std::vector<Block> blocks,
                                        const std::map<QString, TaskRecord> &snapshots, bool keepIdentity);
// The provider's records of the task blocks, for copied text.
std::map<QString, TaskRecord> taskSnapshots(const TovraTextView &view, const std::vector<Block> &blocks);
// Performs `command` and registers `undo` as its inverse, one undo step named `actionName`.
void perform(TovraTextView &view, const TaskCommand &command, const TaskCommand &undo, const QString &actionName);
void toggleTaskCompletion(TovraTextView &view, const TaskBlock &block);

// ---- Menu and conversions ----
// The row menu by state; none without a row. "Today" is taken from `now`.
std::unique_ptr<QMenu> taskMenu(TovraTextView &view, const TaskAttachment &attachment, Instant now = Instant::now());
void duplicateTask(TovraTextView &view, const TaskAttachment &attachment);
void convertTaskToChecklist(TovraTextView &view, const TaskAttachment &attachment);
void convertChecklistToTasks(TovraTextView &view);
// Asks whether converting a task to a checklist item may lose its due, flag or details;
// replaceable in tests. The default asks in a window-modal message box.
extern std::function<bool(QWidget *window)> confirmChecklistConversion;

} // namespace tovra::TaskEditing
