// The task repository's calls on an open note: inserting and removing a task block the store
// asked for (one named undo step when the change is this view's own, otherwise clearing the
// history it did not make), taking a row out to move its task to another note, and selecting
// a task's row; the removed-block report, the paste rules' hooks and row reloads.
#include "TovraEditor/TovraTextView.h"

#include "TovraEditor/TaskEditing.h"

#include <QtWidgets/QWidget>

namespace tovra {

namespace {

const QString moveTaskName = QStringLiteral("Move Task");

using TaskEditing::TaskParagraph;

std::optional<TaskParagraph> taskParagraph(const TovraTextView &view, const QString &blockID)
{
    return TaskEditing::taskParagraph(view, blockID);
}

// Every paragraph of the text; an empty one after the final "\n" is no paragraph.
std::vector<Projection::Paragraph> allParagraphs(const TovraTextView &view)
{
    std::vector<Projection::Paragraph> out = Projection::paragraphs(view.string(), TextRange(0, view.length()));
    if (!out.empty() && out.back().full().length == 0)
        out.pop_back();
    return out;
}

} // namespace

void TovraTextView::setTaskProvider(TaskProvider *provider)
{
    m_taskProvider.set(provider);
    m_hasTaskProvider = provider != nullptr;
    tasksChanged({});
}

TaskProvider *TovraTextView::taskProvider() const { return m_taskProvider.get(); }

QWidget *TovraTextView::anchorWidget()
{
    return dynamic_cast<QWidget *>(m_host);
}

void TovraTextView::applyTaskDocumentChange(const TaskDocumentChange &change, bool ownUndo)
{
    const bool remove = change.kind == TaskDocumentChange::Kind::remove;
    const std::optional<TaskParagraph> existing = taskParagraph(*this, change.blockID());
    // Delivered twice, or already done by the user: nothing to do.
    if (remove != existing.has_value())
        return;

    // Its own step: never merged into typing of the same turn.
    m_undo.closeOpenGroup();
    QString name = m_undo.undoActionName();
    if (ownUndo) {
        if (name.isEmpty())
            name = moveTaskName;
        m_undo.breakCoalescing();
        m_undo.beginGroup();
    } else {
        name = moveTaskName;
    }

    const TextRange selection = selectedRange();
    const qsizetype L = length();
    const auto lineFeed = QString(QChar(Projection::terminator));
    auto replace = [&](TextRange range, const AttributedText &replacement, TextRange caret) {
        m_pipeline.markStructural();
        if (!shouldChangeText(range, replacement.string()))
            return;
        replaceCharacters(range, replacement);
        m_selectedRanges = {caret};
        didChangeText();
        m_undo.setActionName(name);
        setSelectedRanges(m_selectedRanges);
    };

    if (remove) {
        const Projection::Paragraph p = existing->paragraph;
        TextRange range = p.full();
        if (range.length >= L) {
            AttributedText plain(lineFeed, style().typingAttributes(BlockAttribute::paragraph(), {}, std::nullopt, {}));
            replace(TextRange(0, L), plain, TextRange(0, 0));
        } else {
            AttributedText replacement;
            TextRange edit = range;
            if (p.content.location > 0 && range.end() >= L) {
                // The last row: the line break before it goes instead of its own, so the text
                // keeps a final "\n" that belongs to the paragraph before.
                range = TextRange(p.content.location - 1, p.content.length + 1);
                edit = TextRange(range.location, L - range.location);
                replacement = m_storage.text().attributedSubstring(TextRange(range.location, 1));
            }
            const qsizetype D = selection.location;
            const qsizetype caret = std::min(D < range.end() ? std::min(range.location, D) : D - range.length,
                                             std::max<qsizetype>(L - range.length - 1, 0));
            replace(edit, replacement, TextRange(caret, 0));
        }
    } else {
        const std::vector<Projection::Paragraph> paragraphs = allParagraphs(*this);
        const auto C = qsizetype(paragraphs.size());
        const qsizetype target = change.position ? std::max<qsizetype>(qsizetype(*change.position), 0) : C;
        const qsizetype m = std::min(C, target);
        Block block;
        block.kind = BlockKind::taskRef(change.block);
        if (m > 0) {
            const auto before = Projection::blockAttribute(m_storage.text(), paragraphs[std::size_t(m - 1)].content.location);
            if (const auto &list = before->list())
                block.list = ListContext{list->levels, true, list->checked};
        }
        const AttributeSet attributes =
            style().typingAttributes(BlockAttribute::make(block), {}, std::nullopt, {});
        AttributedText line(QString(QChar(Projection::attachmentCharacter)) + lineFeed, attributes);
        const bool emptyNote = C == 1 && paragraphs[0].content.length == 0 && paragraphs[0].hasTerminator && [&] {
            const auto only = Projection::blockAttribute(m_storage.text(), 0);
            return only->kind().isParagraph() && !only->list();
        }();
        if (emptyNote) {
            replace(paragraphs[0].full(), line, TextRange(0, 0));
        } else {
            const qsizetype at = target < C ? paragraphs[std::size_t(m)].content.location : L;
            if (at == L && L > 0 && !string().endsWith(lineFeed)) {
                // A last paragraph without its line break gets one first.
                AttributedText closed(lineFeed, m_storage.text().attributes(L - 1));
                closed.append(line);
                line = closed;
            }
            const qsizetype start = selection.location >= at ? selection.location + line.length() : selection.location;
            replace(TextRange(at, 0), line, TextRange(start, selection.length));
        }
    }

    if (ownUndo) {
        m_undo.setActionName(name);
        m_undo.endGroup();
        m_undo.closeOpenGroup();
    } else {
        // A change this view did not make leaves no history to undo around it.
        m_undo.removeAllActions();
    }
}

void TovraTextView::removeTaskBlockForMove(const QString &taskID, const QString &toNoteID)
{
    TaskProvider *provider = taskProvider();
    // A read-only note keeps its row, so its task stays too.
    if (!provider || !isEditable())
        return;
    const std::optional<TaskRecord> record = provider->task(taskID);
    if (!record)
        return;
    const std::optional<TaskParagraph> row = taskParagraph(*this, record->blockID);
    if (!row)
        return;
    const qsizetype index = blockIndex(row->paragraph.content.location);

    m_undo.closeOpenGroup();
    m_undo.breakCoalescing();
    m_undo.beginGroup();
    // The row becomes an empty paragraph in the same list.
    const auto old = Projection::blockAttribute(m_storage.text(), row->paragraph.content.location);
    const auto empty = BlockAttribute::paragraph()->with({.list = old->list()});
    const TextRange range = row->paragraph.full();
    m_pipeline.markStructural();
    if (shouldChangeText(range, QString(QChar(Projection::terminator)))) {
        replaceCharacters(range, AttributedText(QString(QChar(Projection::terminator)),
                                                style().typingAttributes(empty, {}, std::nullopt, {})));
        m_selectedRanges = {TextRange(range.location, 0)};
        didChangeText();
        m_undo.setActionName(moveTaskName);
        setSelectedRanges(m_selectedRanges);
    }
    provider->perform(TaskCommand::Move{taskID, toNoteID, std::nullopt}, this);

    // Undo moves the task back to its row, redo away again. Each runs once the replayed text
    // is in place, so the note's document sent with the command already shows it.
    const TaskCommand back = TaskCommand::Move{taskID, record->noteID, index};
    const TaskCommand away = TaskCommand::Move{taskID, toNoteID, std::nullopt};
    auto later = [this](TaskCommand command) {
        return [this, command] {
            onNextTurn([this, command] {
                if (TaskProvider *now = taskProvider())
                    now->perform(command, this);
            });
        };
    };
    m_undo.registerCustom(moveTaskName, later(back), later(away));
    m_undo.setActionName(moveTaskName);
    m_undo.endGroup();
    m_undo.closeOpenGroup();
}

bool TovraTextView::revealTask(const QString &taskID)
{
    const std::vector<TaskBlock> blocks = taskBlocksInDocument();
    std::optional<TaskBlock> chosen;
    if (TaskProvider *provider = taskProvider())
        if (const std::optional<TaskRecord> record = provider->task(taskID))
            for (const TaskBlock &b : blocks)
                if (b.taskID == taskID && b.blockID == record->blockID) {
                    chosen = b;
                    break;
                }
    if (!chosen)
        for (const TaskBlock &b : blocks)
            if (b.taskID == taskID) {
                chosen = b;
                break;
            }
    if (!chosen)
        return false;
    const std::optional<TaskParagraph> row = taskParagraph(*this, chosen->blockID);
    if (!row)
        return false;
    becomeFirstResponder();
    revealInsertedText(row->paragraph.content);
    setSelectedRange(row->paragraph.content);
    if (m_host)
        m_host->scrollRangeToVisible(row->paragraph.content);
    return true;
}

void TovraTextView::tasksChanged(const QSet<QString> &ids) { TaskEditing::tasksChanged(*this, ids); }

void TovraTextView::commitTaskEditing() { TaskEditing::commitTaskEditing(*this); }

// Candidates collected during a repair or canonicalisation wait for the next change.
void TovraTextView::reportRemovedTaskBlocks()
{
    if (m_removedTaskCandidates.empty() || m_pipeline.isRewriting())
        return;
    const std::vector<TaskBlock> candidates = std::exchange(m_removedTaskCandidates, {});
    QSet<QString> present;
    for (const TaskBlock &b : taskBlocksInDocument())
        present.insert(b.blockID);
    std::vector<TaskBlock> removed;
    for (const TaskBlock &b : candidates)
        if (!present.contains(b.blockID))
            removed.push_back(b);
    if (TaskProvider *provider = taskProvider(); provider && !removed.empty())
        provider->taskBlocksRemoved(removed, this);
}

std::vector<Block> TovraTextView::prepareTaskBlocksForPaste(std::vector<Block> blocks,
                                                            const std::map<QString, TaskRecord> &snapshots)
{
    TaskEditing::PreparedPaste prepared =
        TaskEditing::prepareTaskBlocksForPaste(*this, std::move(blocks), snapshots, taskPasteKeepsIdentity);
    m_pastedTaskCopies = std::move(prepared.copies);
    return std::move(prepared.blocks);
}

void TovraTextView::createTasks()
{
    TaskEditing::createTasks(*this, std::exchange(m_pastedTaskCopies, {}));
}

} // namespace tovra
