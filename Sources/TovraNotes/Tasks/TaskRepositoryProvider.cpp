// What the editor's task rows ask of the repository beyond look-ups and commands.
#include "TovraNotes/Tasks/TaskRepository.h"

#include "TovraNotes/Tasks/TaskPopovers.h"

#include <QtCore/QTimer>

namespace tovra {

// Only a block that the task still points at is recorded. A stale copy, whose task is unknown or
// has since taken another block, leaves the set unchanged.
void TaskRepository::taskBlocksRemoved(const std::vector<TaskBlock> &blocks, TaskTextView *)
{
    for (const TaskBlock &block : blocks) {
        const auto it = m_tasks.constFind(block.taskID);
        if (it != m_tasks.cend() && it->blockID == block.blockID)
            m_removedBlocks.insert(block.blockID);
    }
    // The set is emptied whole, not trimmed. From then on a live task whose block went earlier
    // counts as attached again in isDetached(), until its block is reported once more.
    if (m_removedBlocks.size() > removedBlocksLimit)
        m_removedBlocks.clear();
}

// Answers true when the task still names this block but no live editor shows it. The cheap
// look-ups come first, so the documents are searched only for a block reported as removed or a
// task that isn't live.
bool TaskRepository::isDetached(const TaskBlock &block) const
{
    const auto it = m_tasks.constFind(block.taskID);
    if (it == m_tasks.cend() || it->blockID != block.blockID)
        return false;
    if (!m_removedBlocks.contains(block.blockID) && it->isLive())
        return false;
    // A removed block can be back, for instance after an undo, while its ID is still in
    // m_removedBlocks. The documents therefore have the last word.
    for (const WeakEditor &entry : m_editors) {
        TaskTextView *view = entry.live();
        if (!view)
            continue;
        for (const TaskBlock &shown : view->taskBlocksInDocument())
            if (shown == block)
                return false;
    }
    return true;
}

void TaskRepository::showTaskDetails(const QString &id, QWidget *anchor, TaskTextView *from)
{
    if (!hasModel() || !m_popovers || !m_popovers->detailsContent)
        return;
    m_popovers->close(TaskPopovers::Kind::details);
    // The row sits in the note the user is in: no "Note" row naming it.
    QWidget *content = m_popovers->detailsContent(id, from ? from->taskUndoStack() : nullptr, false);
    m_popovers->show(TaskPopovers::Kind::details, content, anchor);
}

void TaskRepository::chooseNoteForTask(const QString &id, QWidget *anchor, TaskTextView *from)
{
    if (!hasModel() || !m_popovers || !m_popovers->notePickerContent || !m_tasks.contains(id))
        return;
    m_popovers->close(TaskPopovers::Kind::notePicker);
    QPointer<TaskPopovers> popovers(m_popovers);
    std::weak_ptr<const int> lifetime = from ? from->lifetime() : std::weak_ptr<const int>();
    // The pick runs later, when the editor or the popovers may be gone. `from` is a plain pointer,
    // so the weak lifetime is tested before it is used; the popovers are guarded by a QPointer.
    auto pick = [popovers, from, lifetime, id](const QString &noteID) {
        if (popovers)
            popovers->close(TaskPopovers::Kind::notePicker);
        if (from && !lifetime.expired())
            from->removeTaskBlockForMove(id, noteID);
    };
    QWidget *content =
        m_popovers->notePickerContent(m_tasks.value(id).noteID, QStringLiteral("Move to note…"), pick);
    m_popovers->show(TaskPopovers::Kind::notePicker, content, anchor);
}

void TaskRepository::revealTask(const QString &id)
{
    if (!hasModel() || !openTask)
        return;
    QPointer<TaskRepository> self(this);
    // A zero timer runs openTask from the event loop, after the caller's own handler has returned.
    // openTask is tested again because it may have been cleared in between.
    QTimer::singleShot(0, this, [self, id] {
        if (self && self->openTask)
            self->openTask(id);
    });
}

TaskIndicators TaskRepository::indicators(const QString &id) const
{
    TaskIndicators marks;
    const std::optional<TaskSeries> series = seriesFor(id);
    // A series that exists but is inactive shows no repeat mark; in the same way, an empty
    // reminder list counts as no reminder.
    marks.repeats = series && series->active;
    const auto reminders = m_reminders.constFind(id);
    marks.hasReminder = reminders != m_reminders.cend() && !reminders->empty();
    return marks;
}

void TaskRepository::createFollowUp(const QString &id, QWidget *anchor, TaskTextView *from)
{
    if (!hasModel() || !m_popovers || !m_popovers->followUpContent || !m_tasks.contains(id))
        return;
    m_popovers->close(TaskPopovers::Kind::followUp);
    QPointer<TaskPopovers> popovers(m_popovers);
    // The content gets the task as it is now, and a callback for closing its own popover, which
    // does nothing once the popovers are gone.
    QWidget *content = m_popovers->followUpContent(m_tasks.value(id), from ? from->taskUndoStack() : nullptr, [popovers] {
        if (popovers)
            popovers->close(TaskPopovers::Kind::followUp);
    });
    m_popovers->show(TaskPopovers::Kind::followUp, content, anchor);
}

QString TaskRepository::timeZoneIdentifier() const
{
    // m_zone is called on each request and nothing is cached here, so the answer follows whatever
    // zone it gives at that moment.
    return QString::fromUtf8(m_zone().id());
}

} // namespace tovra
