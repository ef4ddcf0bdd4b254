#include "TovraStore/NoteStore.h"

#include "TovraStore/AppValueWriter.h"
#include "TovraStore/ScheduleWriter.h"
#include "TovraStore/TaskCommandWriter.h"
#include "TovraStore/TaskWriter.h"

#include <stdexcept>

namespace tovra {

namespace {

std::vector<PreparedTaskDocument> prepareAll(const std::vector<TaskDocumentSave> &documents)
{
    std::vector<PreparedTaskDocument> out;
    out.reserve(documents.size());
    for (const TaskDocumentSave &d : documents)
        out.push_back({d.noteID, PreparedDocument::prepare(d.document), d.sequence});
    return out;
}

} // namespace

QFuture<std::vector<TaskRecord>> NoteStore::allTasks()
{
    return onPool([this] { return m_reader->queue().sync([&] { return m_reader->allTasks(); }); });
}

QFuture<std::vector<TaskRecord>> NoteStore::tasks(const QString &noteID)
{
    return onPool([this, noteID] { return m_reader->queue().sync([&] { return m_reader->tasks(noteID); }); });
}

QFuture<std::optional<TaskRecord>> NoteStore::task(const QString &id)
{
    return onPool([this, id] {
        std::vector<TaskRecord> rows = m_reader->queue().sync([&] { return m_reader->tasks(std::vector<QString>{id}); });
        return rows.empty() ? std::nullopt : std::optional<TaskRecord>(std::move(rows.front()));
    });
}

QFuture<std::vector<TaskActivity>> NoteStore::taskActivity(const QString &taskID)
{
    return onPool([this, taskID] { return m_reader->queue().sync([&] { return m_reader->taskActivity(taskID); }); });
}

QFuture<TaskCommandResult> NoteStore::perform(const TaskCommand &command, const QString &operationID,
                                              const std::vector<TaskDocumentSave> &documents)
{
    return onPool([this, command, operationID, documents] {
        const std::vector<PreparedTaskDocument> prepared = prepareAll(documents);
        return m_writer->queue().sync(
            [&] { return TaskCommandWriter(*m_writer).perform(command, operationID, prepared); });
    });
}

TaskCommandResult NoteStore::performSynchronously(const TaskCommand &command, const QString &operationID,
                                                  const std::vector<TaskDocumentSave> &documents)
{
    Q_ASSERT(!m_writer->queue().isCurrent());
    const std::vector<PreparedTaskDocument> prepared = prepareAll(documents);
    return m_writer->queue().sync([&] { return TaskCommandWriter(*m_writer).perform(command, operationID, prepared); });
}

QFuture<std::vector<TaskDocumentChange>> NoteStore::pendingTaskChanges()
{
    // On the writer at once: an editor registering reads what is pending before any command
    // submitted after it lands, or it would apply that command's change twice.
    return onWriter([this] {
        std::vector<TaskDocumentChange> out;
        for (TaskWriter::PendingOperation &op : TaskWriter(*m_writer).pendingOperations())
            out.insert(out.end(), op.changes.begin(), op.changes.end());
        return out;
    });
}

QFuture<std::set<QString>> NoteStore::applyPendingTaskChanges(const std::set<QString> &excluding)
{
    return onPool([this, excluding] {
        return m_writer->queue().sync([&] { return TaskWriter(*m_writer).applyPendingTaskChanges(excluding); });
    });
}

QFuture<std::vector<TaskRecord>> NoteStore::tasksNeedingRecovery()
{
    return onPool(
        [this] { return m_writer->queue().sync([&] { return TaskWriter(*m_writer).tasksNeedingRecovery(); }); });
}

QFuture<QString> NoteStore::tasksInboxNoteID()
{
    return onPool([this] { return m_writer->queue().sync([&] { return TaskWriter(*m_writer).tasksInboxNoteID(); }); });
}

QFuture<std::vector<Reminder>> NoteStore::allReminders()
{
    return onPool([this] { return m_reader->queue().sync([&] { return m_reader->allReminders(); }); });
}

QFuture<std::vector<Reminder>> NoteStore::reminders(const QString &taskID)
{
    return onPool([this, taskID] { return m_reader->queue().sync([&] { return m_reader->reminders(taskID); }); });
}

QFuture<std::vector<TaskSeries>> NoteStore::allSeries()
{
    return onPool([this] { return m_reader->queue().sync([&] { return m_reader->allSeries(); }); });
}

QFuture<std::vector<ReminderDelivery>> NoteStore::reminderDeliveries()
{
    return onPool([this] { return m_reader->queue().sync([&] { return m_reader->reminderDeliveries(); }); });
}

QFuture<void> NoteStore::recordDeliveries(const std::vector<ReminderDelivery> &deliveries)
{
    return onPool([this, deliveries] {
        m_writer->queue().sync([&] { ScheduleWriter(*m_writer).recordDeliveries(deliveries); });
    });
}

QFuture<std::optional<QString>> NoteStore::appValue(const QString &key)
{
    return onPool([this, key] { return m_reader->queue().sync([&] { return m_reader->appValue(key); }); });
}

QFuture<void> NoteStore::setAppValue(const QString &key, const std::optional<QString> &value)
{
    return onPool([this, key, value] {
        m_writer->queue().sync([&] { AppValueWriter(*m_writer).setAppValue(key, value); });
    });
}

void NoteStore::setAppValueSynchronously(const QString &key, const std::optional<QString> &value)
{
    // Waiting on the writer from the writer would wait for itself.
    if (m_writer->queue().isCurrent())
        throw std::logic_error("setAppValueSynchronously called on the writer's queue");
    m_writer->queue().sync([&] { AppValueWriter(*m_writer).setAppValue(key, value); });
}

} // namespace tovra
