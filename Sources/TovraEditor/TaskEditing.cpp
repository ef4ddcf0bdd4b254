/*
 * Carries out the edits around task rows, from drafting and titling a task to pasting, duplicating
 * and converting it. A task lives in two places, a one-character paragraph in the text and a
 * record at the task provider, joined by a task id and a block id; text changes go through
 * writeText and record changes through the provider. A new task is at first only a text line whose
 * id is in draftTaskIDs, and its record is created when a title is committed. pendingTaskFocus
 * holds the new block's id until its row can take the focus. Duplicating and converting write the
 * text first and touch records only if that was accepted.
 */
#include "TovraEditor/TaskEditing.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TaskAttachment.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/EditorStyle.h"
#include "TovraTasks/TextLimits.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tovra::TaskEditing {

namespace {

const QString lineFeed = QString(QChar(Projection::terminator));

// A row's paragraph together with its block. full() includes the terminator, so start() + full()
// is where the next paragraph begins: a row at 10 has one content character and a full length of
// 2, which gives 12.
struct RowParagraph {
    Projection::Paragraph paragraph;
    BlockAttribute::Pointer block;
    qsizetype start() const { return paragraph.content.location; }
    qsizetype full() const { return paragraph.full().length; }
};

// Looks the place up anew on each call, because edits elsewhere in the text move the row. An
// attachment that is not found in the text gives no result, and the callers then do nothing.
std::optional<RowParagraph> rowParagraph(const TovraTextView &view, const TaskAttachment &attachment)
{
    const std::optional<TextRange> range = attachmentRange(view, attachment);
    if (!range)
        return std::nullopt;
    const Projection::Paragraph p = view.structure().paragraph(range->location);
    return RowParagraph{p, view.structure().block(p.content.location)};
}

// One structural replacement through the gate, named `name`, caret at `caret`.
bool writeText(TovraTextView &view, TextRange range, const AttributedText &text, const QString &name,
               std::optional<qsizetype> caret)
{
    // The order is fixed: mark the edit as structural, ask the gate, replace, then announce the
    // change. A refusal returns before anything is replaced, and callers that also send a record
    // command rely on the false to stop.
    view.pipeline().markStructural();
    if (!view.shouldChangeText(range, text.string()))
        return false;
    view.replaceCharacters(range, text);
    view.didChangeText();
    view.undoManager().setActionName(name);
    // The caret is held between 0 and length - 1: in a text of length 12 a caret of 12 becomes 11,
    // and in an empty text it becomes 0.
    if (caret)
        view.selection().setSelectedRange(TextRange(std::clamp<qsizetype>(*caret, 0, std::max<qsizetype>(view.length() - 1, 0)), 0));
    return true;
}

// Keeps the levels and the check state but sets the continuation flag, so that a task line put
// below a list item belongs to that item instead of starting one of its own. No list stays no
// list.
std::optional<ListContext> continuing(const std::optional<ListContext> &list)
{
    if (!list)
        return std::nullopt;
    return ListContext{list->levels, true, list->checked};
}

// Registers both ids before any text exists. The task id marks the row as a draft, as taskState
// would otherwise call a task without a record unavailable; the block id tells focusPendingTask
// which row to find. A caller therefore has to write the line and then call focusPendingTask.
TaskBlock newDraft(TovraTextView &view)
{
    TaskBlock block;
    block.taskID = view.delegate().makeID();
    block.blockID = view.delegate().makeID();
    view.draftTaskIDs().insert(block.taskID);
    view.pendingTaskFocus() = block.blockID;
    return block;
}

QWidget *textWidget(const TovraTextView &view)
{
    return dynamic_cast<QWidget *>(view.host());
}

// Expects a title that is already normalized. Both timestamps come from one reading of the clock,
// so they are equal in a new record.
TaskRecord newRecord(const QString &taskID, const QString &blockID, const QString &noteID, const QString &title,
                     TaskStatus status)
{
    const Instant now = Instant::now();
    return TaskRecord(taskID, noteID, blockID, title, std::nullopt, status, std::nullopt, false, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, now, now, 1, 0);
}

// The row's paragraph becomes an empty text line keeping its list context.
void emptyRow(TovraTextView &view, const TaskAttachment &attachment, const QString &name)
{
    const std::optional<RowParagraph> row = rowParagraph(view, attachment);
    if (!row)
        return;
    // The focus goes back to the text before the edit, since the row that may hold it is about to
    // lose its character.
    focusText(view);
    ResourceEditing::deleteResource(view, row->paragraph, *row->block, name);
}

void returnToText(TovraTextView &view, const TaskAttachment &attachment)
{
    const std::optional<RowParagraph> row = rowParagraph(view, attachment);
    if (!row)
        return;
    focusText(view);
    // Aims at the start of the next paragraph. For a last row at 10 in a text of length 12 that
    // would be 12, and the minimum brings it back to 11, just behind the row's own character.
    view.selection().setSelectedRange(TextRange(std::min(view.length() - 1, row->start() + row->full()), 0));
}

// Puts a new draft directly below the row with the row's list context taken over unchanged, so
// Return in one title leads on to the next task at the same level.
void startNextTask(TovraTextView &view, const TaskAttachment &attachment)
{
    const std::optional<RowParagraph> row = rowParagraph(view, attachment);
    if (!row)
        return;
    focusText(view);
    const TaskBlock block = newDraft(view);
    const qsizetype at = row->start() + row->full();
    writeText(view, TextRange(at, 0), taskLine(view, block, row->block->list()), newTaskName, at);
    focusPendingTask(view);
}

// A plain line for a task block that cannot be a task here.
Block plainTaskLine(const Block &block, const std::optional<TaskRecord> &record, bool titled)
{
    Block out;
    out.kind = BlockKind::paragraph();
    out.list = block.list;
    // With titled set, a completed task "Buy milk" becomes "☑ Buy milk", and a task without a
    // record becomes an empty line. Without titled the line reads "Task", whatever the record
    // holds.
    if (titled && record)
        out.inlines = {Inline::run((record->isCompleted() ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + record->title)};
    else if (!titled)
        out.inlines = {Inline::run(QStringLiteral("Task"))};
    return out;
}

// The outer optional says that a patch sets the due date, the inner one whether there is a date.
// dueValue(std::nullopt) is thus a set outer value with nothing inside, which removes the date; a
// bare nullopt for the outer one would leave the patch without a due field.
std::optional<std::optional<When>> dueValue(std::optional<When> due)
{
    return std::optional<std::optional<When>>(std::in_place, std::move(due));
}

// Serves tasks, references and rows without a record alike. Only the paragraph is emptied here; no
// command goes to the provider from this function.
void removeRow(TovraTextView &view, const TaskAttachment &attachment)
{
    emptyRow(view, attachment, QStringLiteral("Delete Task"));
}

} // namespace

// Held in an assignable variable, so the question can be answered by something other than this
// dialog. The window may be null.
std::function<bool(QWidget *)> confirmChecklistConversion = [](QWidget *window) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Convert to a checklist item?"),
                    QStringLiteral("Convert to a checklist item?"), QMessageBox::NoButton, window);
    box.setInformativeText(QStringLiteral("The checklist item keeps the title and whether it is done. The due date, "
                                          "flag and details are not kept."));
    QPushButton *convert = box.addButton(QStringLiteral("Convert"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(convert);
    // With a window the box blocks just that window and its parents; without one there is nothing
    // to attach to, so it blocks the whole application.
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    // Only a click on Convert counts as consent; Cancel and closing the box both give false.
    return box.clickedButton() == convert;
};

// ---------------------------------------------------------------------------
// Rows

TaskRowState taskState(const TovraTextView &view, const TaskBlock &block)
{
    // A record decides before the draft mark does. The row is a reference when the record names
    // another block or another note as its home: a record with block A seen from a row with block
    // B is one. The note is compared only when the view has a note id. Without a record the row is
    // a draft if its id is still registered, and unavailable otherwise.
    if (TaskProvider *provider = view.taskProvider())
        if (std::optional<TaskRecord> record = provider->task(block.taskID)) {
            const bool elsewhere =
                record->blockID != block.blockID || (view.noteID() && *view.noteID() != record->noteID);
            return {elsewhere ? TaskRowState::Kind::reference : TaskRowState::Kind::task, std::move(record)};
        }
    return {view.draftTaskIDs().contains(block.taskID) ? TaskRowState::Kind::draft : TaskRowState::Kind::unavailable,
            std::nullopt};
}

std::vector<std::shared_ptr<const TaskAttachment>> taskAttachments(const TovraTextView &view)
{
    // Collects the attachments in text order and skips characters that carry some other object.
    // The result shares ownership, so a caller can change focus or text while looping without an
    // attachment vanishing under it.
    std::vector<std::shared_ptr<const TaskAttachment>> out;
    const AttributedText &text = view.textStorage().text();
    const QString &string = text.string();
    for (qsizetype i = string.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
         i = string.indexOf(QChar(Projection::attachmentCharacter), i + 1))
        if (const AttributeValue *v = text.attribute(AttributeKey::Attachment, i))
            if (auto attachment = v->objectPointer<TaskAttachment>())
                out.push_back(std::move(attachment));
    return out;
}

// An empty id set stands for all tasks and reloads every row of the view.
void tasksChanged(const TovraTextView &view, const QSet<QString> &ids)
{
    // Only rows made show anything; attachments without a row have nothing to reload.
    for (TaskRowView *row : TaskRowView::rowsOf(view))
        if (ids.isEmpty() || ids.contains(row->attachment().block().taskID))
            row->reload();
}

std::optional<TextRange> attachmentRange(const TovraTextView &view, const TaskAttachment &attachment)
{
    return TableAttachment::range(view, &attachment);
}

// Searches by block id, not task id, because a task and the references to it share one task id
// while each pasted reference gets a block id of its own.
std::optional<TaskParagraph> taskParagraph(const TovraTextView &view, const QString &blockID)
{
    for (const auto &c : view.structure().resourceCharacters(TextRange(0, view.length())))
        if (const TaskBlock *task = c.block->kind().taskBlock(); task && task->blockID == blockID)
            return TaskParagraph{view.structure().paragraph(c.location), *task};
    return std::nullopt;
}

void focusText(TovraTextView &view)
{
    // A host that is no widget skips this step and the view still becomes first responder. Taking
    // the focus away from a title field also ends its editing through the focus-out, which
    // commitTaskEditing counts on.
    if (QWidget *w = textWidget(view))
        w->setFocus(Qt::OtherFocusReason);
    view.becomeFirstResponder();
}

// ---------------------------------------------------------------------------
// Drafts and titles

AttributedText taskLine(const TovraTextView &view, const TaskBlock &block, const std::optional<ListContext> &list)
{
    // The line is two characters long, the attachment character and its terminator, both carrying
    // the task's block. No attachment object is set here, so no row can be found for the line
    // until one has been put on it.
    Block b;
    b.kind = BlockKind::taskRef(block);
    b.list = list;
    const AttributeSet attributes = view.style().typingAttributes(BlockAttribute::make(b), {}, std::nullopt, {});
    return AttributedText(QString(QChar(Projection::attachmentCharacter)) + lineFeed, attributes);
}

TaskBlock insertTaskDraft(TovraTextView &view, qsizetype location, const QString &actionName)
{
    const TaskBlock block = newDraft(view);
    // A location at the very end of the text is pulled back onto the last character, and an empty
    // text gives 0.
    const Projection::Paragraph P =
        view.structure().paragraph(std::min(location, std::max<qsizetype>(view.length() - 1, 0)));
    const BlockAttribute::Pointer A = view.structure().block(P.content.location);
    const std::optional<ListContext> &L = A->list();
    // A paragraph with content, or an atom, stays and the task goes on a line below it: "abc" at
    // 10 has a full length of 4 with its terminator, so the task goes in at 14. An empty paragraph
    // is replaced by the task instead.
    if (P.content.length > 0 || A->kind().isAtom()) {
        const qsizetype at = P.content.location + P.full().length;
        writeText(view, TextRange(at, 0), taskLine(view, block, continuing(L)), actionName, at);
    } else {
        std::optional<ListContext> list;
        // An empty plain list line turns into a continuation of its item; a line of another kind
        // keeps the flag it had.
        if (L)
            list = ListContext{L->levels, L->continuation || A->kind().isParagraph(), L->checked};
        // taskLine brings its own terminator, so the old one is replaced with the paragraph;
        // otherwise an empty line would stay behind the task.
        writeText(view, TextRange(P.content.location, P.hasTerminator ? 1 : 0), taskLine(view, block, list), actionName,
                  P.content.location);
    }
    focusPendingTask(view);
    return block;
}

void insertTask(TovraTextView &view)
{
    if (!view.isEditable())
        return;
    // Has to come before the selection is read, because a caret inside a table cell is first led
    // out of it and the location used below is the one it then has.
    TableEditing::leaveTableCellForInsertion(view, textWidget(view));
    insertTaskDraft(view, view.selection().selectedRange().location, newTaskName);
}

bool convertSlashTask(TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    if (!view.isEditable() || !sel.isEmpty())
        return false;
    const Projection::Paragraph P = view.structure().paragraph(sel.location);
    const BlockAttribute::Pointer A = view.structure().block(P.content.location);
    if (sel.location != P.content.end() || !A->kind().isParagraph())
        return false;
    // The command has to be the whole paragraph, with the caret at its end, in upper or lower
    // case: "/Task" converts, "see /task" does not.
    const QString text = view.string().mid(P.content.location, P.content.length).toLower();
    if (text != QLatin1String("/task") && text != QLatin1String("/todo"))
        return false;
    const TaskBlock block = newDraft(view);
    writeText(view, P.full(), taskLine(view, block, continuing(A->list())), newTaskName, P.content.location);
    focusPendingTask(view);
    return true;
}

bool editSelectedTask(TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    if (sel.length != 1 || sel.end() > view.length())
        return false;
    // The selection must cover a paragraph of exactly one character, so a single selected letter
    // in a longer line is turned down. A row that has not been made yet, or one with a read-only
    // title, gives false as well and leaves the focus where it is.
    if (view.structure().paragraph(sel.location).content != sel)
        return false;
    const AttributeValue *v = view.textStorage().text().attribute(AttributeKey::Attachment, sel.location);
    const TaskAttachment *attachment = v ? v->as<TaskAttachment>() : nullptr;
    TaskRowView *row = attachment ? attachment->rowView() : nullptr;
    if (!row || row->titleField()->isReadOnly())
        return false;
    row->focusTitle();
    return true;
}

void focusPendingTask(TovraTextView &view, int attempts)
{
    // The pending id is copied here and cleared only when a visible row takes the focus, so a
    // failed try leaves it for a later one. The parameter attempts counts the retries left: a call
    // with 3 tries at once and then up to three more times, 50 ms apart.
    const std::optional<QString> pending = view.pendingTaskFocus();
    if (!pending)
        return;
    const std::optional<TaskParagraph> found = taskParagraph(view, *pending);
    if (!found)
        return;
    const TextRange content = found->paragraph.content;
    view.selection().setSelectedRange(TextRange(content.location, 0));
    if (TextViewHost *host = view.host())
        host->scrollRangeToVisible(content);
    // The row may not exist yet after the scroll. Laying out now lets the canvas make it, so that
    // the lookup below can succeed on this try.
    if (auto *canvas = dynamic_cast<EditorCanvas *>(view.host()))
        canvas->layoutNow();
    const AttributeValue *v = view.textStorage().text().attribute(AttributeKey::Attachment, content.location);
    const TaskAttachment *attachment = v ? v->as<TaskAttachment>() : nullptr;
    if (TaskRowView *row = attachment ? attachment->rowView() : nullptr; row && row->isVisible() && row->window()->isVisible()) {
        view.pendingTaskFocus().reset();
        row->focusTitle();
        return;
    }
    if (attempts < 1)
        return;
    // The timer's context is the application, so it can fire after the view has gone; the raw
    // pointer is used only once the token shows that the view still lives.
    const std::weak_ptr<const int> alive = view.taskView().lifetime();
    TovraTextView *target = &view;
    QTimer::singleShot(50, qApp, [alive, target, attempts] {
        if (!alive.expired())
            focusPendingTask(*target, attempts - 1);
    });
}

// Acts on the row's state as it is on entry: a draft gets its record or goes away, a task gets its
// new title, and a reference or an unavailable task is left unchanged. With a newline the caret
// also moves on, to a new draft after a title and back to the text otherwise.
void commitTaskTitle(TovraTextView &view, const TaskAttachment &attachment, const QString &typed,
                     TaskRowView::CommitReason reason)
{
    const bool newline = reason == TaskRowView::CommitReason::newline;
    const QString title = TaskRecord::normalizeTitle(typed);
    const TaskRowState state = taskState(view, attachment.block());
    switch (state.kind) {
    case TaskRowState::Kind::draft: {
        if (title.isEmpty()) {
            // Return in an empty draft turns its line into ordinary empty text at once, whereas
            // losing the focus takes the delayed way below.
            if (newline) {
                emptyRow(view, attachment, newTaskName);
                return;
            }
            // Only when the focus went back into this note's text does the empty draft go.
            const std::weak_ptr<const int> alive = view.taskView().lifetime();
            const std::weak_ptr<const TaskAttachment> held =
                std::static_pointer_cast<const TaskAttachment>(attachment.shared_from_this());
            TovraTextView *target = &view;
            // The zero delay lets the current event finish, so that the focus has reached its new
            // widget when it is looked at. By then the view or the attachment may have gone, or
            // the draft may have a title or be in editing again, so each of these is checked
            // afresh.
            QTimer::singleShot(0, qApp, [alive, held, target] {
                const auto row = held.lock();
                if (alive.expired() || !row || taskState(*target, row->block()).kind != TaskRowState::Kind::draft)
                    return;
                if (row->rowView() && row->rowView()->isEditingTitle())
                    return;
                // Its window's focus: a commit made behind another window counts too.
                QWidget *text = textWidget(*target);
                if (!text || text->window()->focusWidget() != text)
                    return;
                discardTaskDraft(*target, *row, false, true);
            });
            return;
        }
        TaskProvider *provider = view.taskProvider();
        const std::optional<TextRange> range = attachmentRange(view, attachment);
        // Checked before the draft mark is removed, so a commit that cannot go through leaves the
        // row a draft instead of an unavailable task.
        if (!provider || !view.noteID() || !range)
            return;
        const TaskBlock block = attachment.block();
        TaskRecord record = newRecord(block.taskID, block.blockID, *view.noteID(), title, TaskStatus::open);
        view.draftTaskIDs().remove(block.taskID);
        const qsizetype position = view.structure().blockIndex(range->location);
        provider->perform(TaskCommand::Create{std::move(record), position}, &view.taskView());
        attachment.reloadRow();
        if (newline)
            startNextTask(view, attachment);
        return;
    }
    case TaskRowState::Kind::task: {
        const TaskRecord &record = *state.record;
        // Both commands carry the title alone, so undoing the edit leaves the flag, the due date
        // and the rest of the record as they are by then.
        if (!title.isEmpty() && title != record.title)
            perform(view, TaskCommand::Update{record.id, TaskPatch{.title = title}},
                    TaskCommand::Update{record.id, TaskPatch{.title = record.title}}, QStringLiteral("Edit Task"));
        // An existing task never takes an empty title; the reload puts the stored one back in the
        // field.
        if (title.isEmpty()) {
            if (newline)
                returnToText(view, attachment);
            attachment.reloadRow();
            return;
        }
        if (newline)
            startNextTask(view, attachment);
        // A typed title that differs only in what normalizing changes sends no command, so the row
        // is reloaded here to show the stored form.
        if (title == record.title)
            attachment.reloadRow();
        return;
    }
    case TaskRowState::Kind::reference:
    case TaskRowState::Kind::unavailable:
        if (newline)
            returnToText(view, attachment);
        return;
    }
}

void cancelTaskEditing(TovraTextView &view, const TaskAttachment &attachment)
{
    // A draft has no stored title to go back to, so its line becomes empty text. Any other row
    // gets its stored content back through the reload.
    if (taskState(view, attachment.block()).kind == TaskRowState::Kind::draft) {
        emptyRow(view, attachment, newTaskName);
        return;
    }
    returnToText(view, attachment);
    attachment.reloadRow();
}

void discardTaskDraft(TovraTextView &view, const TaskAttachment &attachment, bool keepParagraph, bool keepSelection)
{
    const std::optional<RowParagraph> row = rowParagraph(view, attachment);
    if (!row)
        return;
    const qsizetype S = row->start();
    const qsizetype C = row->paragraph.content.length;
    const qsizetype N = row->full();
    const qsizetype L = view.length();
    focusText(view);
    // Read only after the focus has moved, because this is the text's own selection, which
    // keepSelection is to preserve.
    const qsizetype G = view.selection().selectedRange().location;
    // The paragraph is emptied rather than removed when the caller wants it kept, when it is the
    // first one and has no line before it for the caret, or when it is the whole text.
    if (keepParagraph || S == 0 || N >= L) {
        ResourceEditing::deleteResource(view, row->paragraph, *row->block, newTaskName);
        return;
    }
    const bool textFollows = S + N < L;
    // With text below, the paragraph goes together with its own terminator. The last paragraph
    // goes with the terminator before it instead: for S = 10, C = 1 and L = 12 the characters 9
    // and 10 are removed, and the final terminator at 11 then ends the line above.
    const TextRange removed = textFollows ? TextRange(S, N) : TextRange(S - 1, C + 1);
    const qsizetype R = textFollows ? S : S - 1;
    if (!writeText(view, removed, AttributedText(), newTaskName, S - 1))
        return;
    if (keepSelection) {
        // Replaces the caret that writeText has set. A position before the removed piece stays,
        // one inside falls to its start, and one behind moves back by its length: with two
        // characters removed at 10, 5 stays 5, 11 becomes 10 and 20 becomes 18.
        const qsizetype moved = G < R + removed.length ? std::min(R, G) : G - removed.length;
        view.selection().setSelectedRange(TextRange(std::min(std::max<qsizetype>(view.length() - 1, 0), moved), 0));
    }
}

void leaveTaskRow(TovraTextView &view, const TaskAttachment &attachment, bool up)
{
    const std::optional<RowParagraph> row = rowParagraph(view, attachment);
    if (!row)
        return;
    focusText(view);
    // Up leads to the end of the line before, which is the position of its terminator, and down to
    // the start of the next paragraph. At the edges of the text the caret is held inside it, so up
    // from a row at 0 gives 0.
    const qsizetype caret = up ? std::max<qsizetype>(row->start() - 1, 0)
                               : std::min(view.length() - 1, row->start() + row->full());
    view.selection().setSelectedRange(TextRange(caret, 0));
}

void commitTaskEditing(TovraTextView &view)
{
    for (const auto &attachment : taskAttachments(view)) {
        TaskRowView *row = attachment->rowView();
        if (!row || !row->isEditingTitle() || !row->window()->isVisible())
            continue;
        // Behind another window the focus moves without a focus-out: the row is told here.
        const bool focusOutFollows = row->titleField()->hasFocus();
        // Whether the field had the focus has to be known before this call takes it away.
        // endedEditing is then called directly only where no focus-out reports the end, so that
        // the end of editing is told once.
        focusText(view);
        if (!focusOutFollows)
            row->endedEditing();
    }
}

bool editTaskTitle(TovraTextView &view, const QString &taskID)
{
    for (const auto &attachment : taskAttachments(view)) {
        // The first attachment with this task id in text order decides the result; later ones are
        // not tried. The final answer is whether editing has really begun, not just that a row was
        // found.
        if (attachment->block().taskID != taskID)
            continue;
        TaskRowView *row = attachment->rowView();
        if (!row || row->titleField()->isReadOnly())
            return false;
        row->focusTitle();
        return row->isEditingTitle();
    }
    return false;
}

int visibleTaskRows(const TovraTextView &view)
{
    int n = 0;
    for (const auto &attachment : taskAttachments(view))
        if (TaskRowView *row = attachment->rowView(); row && row->isVisible() && row->window()->isVisible())
            ++n;
    return n;
}

QLineEdit *taskTitleEditor(const TovraTextView &view)
{
    for (const auto &attachment : taskAttachments(view))
        if (TaskRowView *row = attachment->rowView(); row && row->isEditingTitle())
            return row->titleField();
    return nullptr;
}

// ---------------------------------------------------------------------------
// The note's task blocks

std::map<QString, qsizetype> blockIndexes(const TovraTextView &view)
{
    // One walk over the text serves a whole batch of records. The index rises with every
    // paragraph, task or not, so a task below a heading and a text line gets 2. If a block id
    // occurs twice, the later paragraph wins.
    std::map<QString, qsizetype> out;
    const QString &s = view.string();
    const AttributedText &text = view.textStorage().text();
    qsizetype index = 0;
    for (qsizetype start = 0; start < s.size(); ++index) {
        if (s.at(start) == QChar(Projection::attachmentCharacter))
            if (const TaskBlock *task = Projection::blockAttribute(text, start)->kind().taskBlock())
                out[task->blockID] = index;
        const qsizetype end = s.indexOf(QChar(Projection::terminator), start);
        if (end < 0)
            break;
        start = end + 1;
    }
    return out;
}

void createTasks(TovraTextView &view, std::vector<TaskRecord> records)
{
    TaskProvider *provider = view.taskProvider();
    if (!provider || records.empty())
        return;
    const std::map<QString, qsizetype> indexes = blockIndexes(view);
    // The positions come from the text, so the paragraphs have to be written before this runs. A
    // record whose block is not found there gets position 0.
    for (TaskRecord &r : records) {
        const auto it = indexes.find(r.blockID);
        r.position = it == indexes.end() ? 0 : it->second;
    }
    provider->perform(TaskCommand::CreateMany{std::move(records)}, &view.taskView());
}

PreparedPaste prepareTaskBlocksForPaste(TovraTextView &view, std::vector<Block> blocks,
                                        const std::map<QString, TaskRecord> &snapshots, bool keepIdentity)
{
    // Every input block gives exactly one output block, in the same order. New records are only
    // collected in copies and not sent to the provider here, since createTasks needs their
    // paragraphs in the text to find the positions.
    PreparedPaste out;
    TaskProvider *provider = view.taskProvider();
    for (Block &b : blocks) {
        const TaskBlock *task = b.kind.taskBlock();
        if (!task) {
            out.blocks.push_back(std::move(b));
            continue;
        }
        // Copied because the pointer leads into the block's kind, which is replaced further down.
        const TaskBlock block = *task;
        // The provider's record comes first, being the current one; the snapshot stands in only
        // for a task the provider does not know.
        std::optional<TaskRecord> known = provider ? provider->task(block.taskID) : std::nullopt;
        if (!known)
            if (const auto it = snapshots.find(block.taskID); it != snapshots.end())
                known = it->second;
        if (!provider || !view.noteID()) {
            out.blocks.push_back(plainTaskLine(b, known, true));
            continue;
        }
        // The block passes with both ids unchanged, so a record that names this block as its home
        // goes on matching it.
        if (keepIdentity || provider->isDetached(block)) {
            out.blocks.push_back(std::move(b));
            continue;
        }
        // The line that is a task's home has the block id its record names and falls through to be
        // duplicated. A copied reference has a different one: it keeps the task id and gets a
        // fresh block id, so taskState shows it as a reference again.
        if (const std::optional<TaskRecord> live = provider->task(block.taskID);
            live && live->isLive() && live->blockID != block.blockID) {
            b.kind = BlockKind::taskRef(TaskBlock{block.taskID, view.delegate().makeID()});
            out.blocks.push_back(std::move(b));
            continue;
        }
        // Without a record or a usable title there is nothing to make a copy from, so a plain
        // "Task" line takes the block's place.
        if (!known || TaskRecord::normalizeTitle(known->title).isEmpty()) {
            out.blocks.push_back(plainTaskLine(b, known, false));
            continue;
        }
        const QString blockID = view.delegate().makeID();
        const Instant now = Instant::now();
        const QString taskID = view.delegate().makeID();
        // The copy gets its own task and block ids and the pasted block is pointed at them, so
        // later changes to the copy do not reach the source task.
        TaskRecord copy = known->duplicate(taskID, *view.noteID(), blockID, now);
        b.kind = BlockKind::taskRef(TaskBlock{copy.id, copy.blockID});
        out.copies.push_back(std::move(copy));
        out.blocks.push_back(std::move(b));
    }
    return out;
}

std::map<QString, TaskRecord> taskSnapshots(const TovraTextView &view, const std::vector<Block> &blocks)
{
    // Keyed by task id, the way prepareTaskBlocksForPaste looks them up when the provider has no
    // record at the time of the paste. Tasks without a record now are left out.
    std::map<QString, TaskRecord> out;
    TaskProvider *provider = view.taskProvider();
    if (!provider)
        return out;
    for (const Block &b : blocks)
        if (const TaskBlock *task = b.kind.taskBlock())
            if (std::optional<TaskRecord> record = provider->task(task->taskID))
                out.insert_or_assign(task->taskID, std::move(*record));
    return out;
}

void perform(TovraTextView &view, const TaskCommand &command, const TaskCommand &undo, const QString &actionName)
{
    TaskProvider *provider = view.taskProvider();
    if (!provider)
        return;
    TextUndo &history = view.undoManager();
    // Closing the open group and ending the coalescing first keeps the command out of the typing
    // before it, so that it can be undone by itself.
    history.closeOpenGroup();
    history.breakCoalescing();
    provider->perform(command, &view.taskView());
    // Undo and redo alternate between the two commands, through the provider of that moment.
    TovraTextView *target = &view;
    // The command is taken by value because the closure runs long after the caller's reference has
    // ended.
    const auto send = [target](TaskCommand c) {
        return [target, c] {
            if (TaskProvider *now = target->taskProvider())
                now->perform(c, &target->taskView());
        };
    };
    // The command has already been carried out above; what is registered here are just the two
    // directions, undo first and redo second.
    history.beginGroup();
    history.registerCustom(actionName, send(undo), send(command));
    history.setActionName(actionName);
    history.endGroup();
    history.closeOpenGroup();
}

void toggleTaskCompletion(TovraTextView &view, const TaskBlock &block)
{
    TaskProvider *provider = view.taskProvider();
    const std::optional<TaskRecord> record = provider ? provider->task(block.taskID) : std::nullopt;
    if (!record || !record->isLive())
        return;
    // A canceled task counts as done, so the toggle reopens it just like a completed one.
    // Completing is undone with Uncomplete, a separate command from Reopen.
    if (record->status == TaskStatus::completed || record->status == TaskStatus::canceled)
        perform(view, TaskCommand::Reopen{record->id}, TaskCommand::Complete{record->id}, QStringLiteral("Reopen Task"));
    else
        perform(view, TaskCommand::Complete{record->id}, TaskCommand::Uncomplete{record->id},
                QStringLiteral("Complete Task"));
}

// ---------------------------------------------------------------------------
// Menu and conversions

std::unique_ptr<QMenu> taskMenu(TovraTextView &view, const TaskAttachment &attachment, Instant now)
{
    // Some entries open their panels at the row, so an attachment without one gets no menu, and
    // the caller has to expect null.
    if (!attachment.rowView())
        return nullptr;
    const TaskRowState state = taskState(view, attachment.block());
    const bool editable = view.isEditable();
    auto menu = std::make_unique<QMenu>(QStringLiteral("Task"));
    // The actions share ownership of the attachment, which keeps it alive for as long as the menu
    // exists, even if its character is deleted meanwhile.
    const std::shared_ptr<const TaskAttachment> held =
        std::static_pointer_cast<const TaskAttachment>(attachment.shared_from_this());
    // Every item works on the text view of the moment it is chosen, when it still has one.
    const auto add = [held](QMenu *into, const QString &title, std::function<void(TovraTextView &)> work) {
        QObject::connect(into->addAction(title), &QAction::triggered, into, [held, work = std::move(work)] {
            if (TovraTextView *v = held->textView())
                work(*v);
        });
    };
    const auto withProvider = [](std::function<void(TaskProvider &, TovraTextView &)> work) {
        // The provider is looked up when the entry is chosen, not when the menu is built, and the
        // entry does nothing if there is none by then.
        return [work = std::move(work)](TovraTextView &v) {
            if (TaskProvider *p = v.taskProvider())
                work(*p, v);
        };
    };
    const auto remove = [held](TovraTextView &v) { removeRow(v, *held); };
    if (state.kind == TaskRowState::Kind::reference) {
        const QString id = state.record->id;
        add(menu.get(), QStringLiteral("Show Task"), withProvider([id](TaskProvider &p, TovraTextView &) { p.revealTask(id); }));
        if (editable)
            add(menu.get(), QStringLiteral("Remove Reference"), remove);
        return menu;
    }
    // Drafts, unavailable tasks and records that are no longer live have nothing to edit, so
    // removing the line is all that is offered, and in a read-only view the menu stays empty.
    if (state.kind != TaskRowState::Kind::task || !state.record->isLive()) {
        if (editable)
            add(menu.get(), QStringLiteral("Remove"), remove);
        return menu;
    }
    const TaskRecord record = *state.record;
    const QString id = record.id;
    add(menu.get(), QStringLiteral("Details…"), withProvider([id, held](TaskProvider &p, TovraTextView &v) {
            // The row may have been given to another task or dropped between opening the menu and
            // choosing the entry, so it is asked for again.
            if (held->rowView())
                p.showTaskDetails(id, held->rowView(), &v.taskView());
        }));
    if (!editable)
        return menu;
    const TaskBlock block = attachment.block();
    const bool done = record.status == TaskStatus::completed || record.status == TaskStatus::canceled;
    // The entry's wording is settled when the menu is built, but the toggle reads the record again
    // when chosen and acts on the status it has then.
    add(menu.get(), done ? QStringLiteral("Reopen") : QStringLiteral("Complete"),
        [block](TovraTextView &v) { toggleTaskCompletion(v, block); });
    const bool flagged = record.flagged;
    add(menu.get(), flagged ? QStringLiteral("Remove Flag") : QStringLiteral("Flag"), [id, flagged](TovraTextView &v) {
        perform(v, TaskCommand::Update{id, TaskPatch{.flagged = !flagged}}, TaskCommand::Update{id, TaskPatch{.flagged = flagged}},
                flagged ? QStringLiteral("Remove Flag") : QStringLiteral("Flag Task"));
    });
    QMenu *due = menu->addMenu(QStringLiteral("Due"));
    due->setTitle(QStringLiteral("Due"));
    TaskProvider *provider = view.taskProvider();
    // Which day is today depends on the time zone. The provider's zone goes before the system's,
    // and the same one is stored with the due date so that both mean the same calendar.
    const QString zoneID = provider ? provider->timeZoneIdentifier() : QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const LocalDate today = LocalDate::in(now, TimeZones::named(zoneID));
    const std::optional<When> before = record.due;
    for (const auto &[title, days] : {std::pair{QStringLiteral("Today"), 0}, std::pair{QStringLiteral("Tomorrow"), 1},
                                      std::pair{QStringLiteral("Next Week"), 7}}) {
        // The days are counted from today: on 30 March the three entries stand for 30 March, 31
        // March and 6 April.
        const When when = When::date(today.addingDays(days), zoneID);
        add(due, title, [id, when, before](TovraTextView &v) {
            perform(v, TaskCommand::Update{id, TaskPatch{.due = dueValue(when)}},
                    TaskCommand::Update{id, TaskPatch{.due = dueValue(before)}}, QStringLiteral("Set Due Date"));
        });
    }
    if (before) {
        due->addSeparator();
        add(due, QStringLiteral("No Due Date"), [id, before](TovraTextView &v) {
            perform(v, TaskCommand::Update{id, TaskPatch{.due = dueValue(std::nullopt)}},
                    TaskCommand::Update{id, TaskPatch{.due = dueValue(before)}}, QStringLiteral("Remove Due Date"));
        });
    }
    menu->addSeparator();
    add(menu.get(), QStringLiteral("Move to Note…"), withProvider([id, held](TaskProvider &p, TovraTextView &v) {
            if (held->rowView())
                p.chooseNoteForTask(id, held->rowView(), &v.taskView());
        }));
    add(menu.get(), QStringLiteral("Create Follow-up…"), withProvider([id, held](TaskProvider &p, TovraTextView &v) {
            if (held->rowView())
                p.createFollowUp(id, held->rowView(), &v.taskView());
        }));
    add(menu.get(), QStringLiteral("Duplicate"), [held](TovraTextView &v) { duplicateTask(v, *held); });
    add(menu.get(), QStringLiteral("Convert to Checklist Item"), [held](TovraTextView &v) { convertTaskToChecklist(v, *held); });
    menu->addSeparator();
    add(menu.get(), QStringLiteral("Delete"), remove);
    return menu;
}

void duplicateTask(TovraTextView &view, const TaskAttachment &attachment)
{
    TaskProvider *provider = view.taskProvider();
    const std::optional<TaskRecord> record = provider ? provider->task(attachment.block().taskID) : std::nullopt;
    const std::optional<RowParagraph> row = rowParagraph(view, attachment);
    if (!record || !view.noteID() || !row)
        return;
    const QString blockID = view.delegate().makeID();
    const Instant now = Instant::now();
    const QString taskID = view.delegate().makeID();
    TaskRecord copy = record->duplicate(taskID, *view.noteID(), blockID, now);
    const qsizetype at = row->start() + row->full();
    // The line carries the ids of the copy, so text and record match. A refused edit returns
    // before the record is created, which leaves no record without a line.
    if (!writeText(view, TextRange(at, 0), taskLine(view, TaskBlock{copy.id, copy.blockID}, row->block->list()),
                   QStringLiteral("Duplicate Task"), at))
        return;
    // Read after the write, because only now does this location belong to the new line.
    const qsizetype position = view.structure().blockIndex(at);
    provider->perform(TaskCommand::Create{std::move(copy), position}, &view.taskView());
}

void convertTaskToChecklist(TovraTextView &view, const TaskAttachment &attachment)
{
    TaskProvider *provider = view.taskProvider();
    const std::optional<TaskRecord> record = provider ? provider->task(attachment.block().taskID) : std::nullopt;
    const std::optional<RowParagraph> row = rowParagraph(view, attachment);
    if (!record || !row)
        return;
    // Asks only when something would be lost. Waiting is included because a checklist item knows
    // just done and not done.
    const bool loses = record->due || record->flagged || record->status == TaskStatus::waiting || record->details;
    if (loses) {
        QWidget *window = textWidget(view) ? textWidget(view)->window() : nullptr;
        if (!confirmChecklistConversion(window))
            return;
    }
    focusText(view);
    std::vector<ListLevel> levels = row->block->list() ? row->block->list()->levels : std::vector<ListLevel>{};
    // The row's own levels stay and a task level with a new list id is added behind them, so the
    // item sits one level deeper: a row in a two-level list gives an item with three levels.
    levels.emplace_back(ListKind::task(), view.delegate().makeID(), 1, JSONValue());
    Block b;
    b.kind = BlockKind::paragraph();
    b.list = ListContext{std::move(levels), false, record->status == TaskStatus::completed};
    const AttributedText line(record->title + lineFeed,
                              view.style().typingAttributes(BlockAttribute::make(b), {}, std::nullopt, {}));
    // The whole paragraph with its terminator is replaced, as the new line brings one. The caret
    // goes behind the title: eight code units starting at 10 put it at 18.
    if (!writeText(view, row->paragraph.full(), line, QStringLiteral("Convert to Checklist Item"),
                   row->start() + record->title.size()))
        return;
    provider->perform(TaskCommand::ConvertToChecklist{record->id}, &view.taskView());
}

void convertChecklistToTasks(TovraTextView &view)
{
    // Converts the selected checklist items in one pass that builds a single replacement from the
    // first item to the last line affected, so the text changes in one edit. The records are
    // collected on the way and created afterwards.
    TaskProvider *provider = view.taskProvider();
    if (!view.isEditable() || !provider || !view.noteID())
        return;
    const AttributedText &text = view.textStorage().text();
    std::vector<Projection::Paragraph> paragraphs = Projection::paragraphs(view.string(), TextRange(0, view.length()));
    // A last paragraph without any characters has nothing to read a block from, so it is left out.
    if (!paragraphs.empty() && paragraphs.back().full().length == 0)
        paragraphs.pop_back();
    QSet<qsizetype> selected;
    for (const Projection::Paragraph &p : view.structure().paragraphs(view.selection().selectedRange()))
        selected.insert(p.content.location);
    const auto blockOf = [&](const Projection::Paragraph &p) { return Projection::blockAttribute(text, p.content.location); };
    const auto textOf = [&](const Projection::Paragraph &p) { return view.string().mid(p.content.location, p.content.length); };
    // Only the line that opens a checklist item qualifies: a continuation belongs to the item
    // above, and the innermost level has to be a task level. Lines whose title would be empty or
    // too long stay checklist items.
    const auto isItem = [&](const Projection::Paragraph &p) {
        const BlockAttribute::Pointer A = blockOf(p);
        const auto &list = A->list();
        if (!A->kind().isParagraph() || !list || list->continuation || list->levels.empty()
            || list->levels.back().kind != ListKind::task())
            return false;
        // Counted in characters, as a title is: an emoji is one, not two code units.
        const QString t = textOf(p);
        return TextLimits::characterCount(t, TaskRecord::maxTitleLength + 1) <= TaskRecord::maxTitleLength
            && !TaskRecord::normalizeTitle(t).isEmpty();
    };
    const auto selectedItem = [&](std::size_t i) {
        return selected.contains(paragraphs[i].content.location) && isItem(paragraphs[i]);
    };
    std::size_t first = 0;
    while (first < paragraphs.size() && !selectedItem(first))
        ++first;
    if (first == paragraphs.size())
        return;

    // The item converted last. depth is its number of levels, so a line below it belonged to the
    // same list if its level at depth - 1 has the same list id.
    struct Parent {
        QString listID;
        std::size_t depth = 0;
    };
    std::optional<Parent> parent;
    AttributedText replacement;
    std::vector<TaskRecord> records;
    std::size_t last = first;
    for (std::size_t i = first; i < paragraphs.size(); ++i) {
        const Projection::Paragraph &p = paragraphs[i];
        const BlockAttribute::Pointer A = blockOf(p);
        if (selectedItem(i)) {
            const ListContext &list = *A->list();
            // The item's own level goes, and what remains becomes a continuation of the item
            // around it: an item at depth 2 turns into a task line inside its depth 1 item, and
            // one at depth 1 leaves the list.
            std::vector<ListLevel> levels(list.levels.begin(), list.levels.end() - 1);
            std::optional<ListContext> kept;
            if (!levels.empty())
                kept = ListContext{levels, true, list.checked};
            TaskBlock block;
            block.taskID = view.delegate().makeID();
            block.blockID = view.delegate().makeID();
            replacement.append(taskLine(view, block, kept));
            // The record takes the ids just written into the line, by which createTasks finds its
            // position, and a checked item starts out completed.
            records.push_back(newRecord(block.taskID, block.blockID, *view.noteID(), TaskRecord::normalizeTitle(textOf(p)),
                                        list.checked ? TaskStatus::completed : TaskStatus::open));
            parent = Parent{list.levels.back().listID, list.levels.size()};
            last = i;
            continue;
        }
        const auto &list = A->list();
        // A line follows the converted item if it runs through the same list level and is either
        // nested deeper or a continuation. A sibling that opens its own item at the same depth
        // does not.
        if (parent && list && list->levels.size() >= parent->depth
            && list->levels[parent->depth - 1].listID == parent->listID
            && (list->levels.size() > parent->depth || list->continuation)) {
            const std::size_t D = parent->depth;
            const bool sameDepth = list->levels.size() == D;
            std::vector<ListLevel> levels = list->levels;
            // Removes the converted item's level from wherever it stands: below an item at depth
            // 2, a line with the levels a, b and c keeps a and c.
            levels.erase(levels.begin() + qsizetype(D - 1));
            std::optional<ListContext> moved;
            // A line at the item's own depth shared its check mark, so it drops that and stays a
            // continuation; a deeper line keeps both of its flags.
            if (!levels.empty())
                moved = ListContext{std::move(levels), sameDepth || list->continuation, !sameDepth && list->checked};
            AttributedText child = text.attributedSubstring(p.full());
            child.addAttribute(AttributeKey::Block, AttributeValue(A->with({.list = moved})), TextRange(0, child.length()));
            replacement.append(child);
            last = i;
            continue;
        }
        // A line that is neither an item nor a child is carried along only when another selected
        // item follows. If none does, the pass ends and the line stays outside the replaced range.
        bool later = false;
        for (std::size_t j = i + 1; j < paragraphs.size() && !later; ++j)
            later = selectedItem(j);
        if (!later)
            break;
        // Copied unchanged, since the range replaced has no gaps. Clearing the parent afterwards
        // keeps lines below this one from being taken for children of the item above it.
        replacement.append(text.attributedSubstring(p.full()));
        parent.reset();
        last = i;
    }
    const qsizetype start = paragraphs[first].content.location;
    // The range has to cover exactly the paragraphs appended to the replacement, which is why each
    // branch that appends one also moves last.
    const TextRange range(start, paragraphs[last].full().end() - start);
    if (!writeText(view, range, replacement, QStringLiteral("Convert to Task"), start))
        return;
    // Comes after the write because the positions are read from the new text; after a refused edit
    // no record is created.
    createTasks(view, std::move(records));
}

} // namespace tovra::TaskEditing
