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
    return onReader([this] { return m_reader->allTasks(); });
}

QFuture<std::vector<TaskRecord>> NoteStore::tasks(const QString &noteID)
{
    return onReader([this, noteID] { return m_reader->tasks(noteID); });
}

QFuture<std::optional<TaskRecord>> NoteStore::task(const QString &id)
{
    return onReader([this, id] {
        std::vector<TaskRecord> rows = m_reader->tasks(std::vector<QString>{id});
        return rows.empty() ? std::nullopt : std::optional<TaskRecord>(std::move(rows.front()));
    });
}

QFuture<std::vector<TaskActivity>> NoteStore::taskActivity(const QString &taskID)
{
    return onReader([this, taskID] { return m_reader->taskActivity(taskID); });
}

QFuture<TaskCommandResult> NoteStore::perform(const TaskCommand &command, const QString &operationID,
                                              const std::vector<TaskDocumentSave> &documents)
{
    return preparedWrite([documents] { return prepareAll(documents); },
                         [this, command, operationID](const std::vector<PreparedTaskDocument> &prepared) {
                             return TaskCommandWriter(*m_writer).perform(command, operationID, prepared);
                         });
}

TaskCommandResult NoteStore::performSynchronously(const TaskCommand &command, const QString &operationID,
                                                  const std::vector<TaskDocumentSave> &documents)
{
    Q_ASSERT(!m_writer->queue().isCurrent());
    return preparedWriteHere([&documents] { return prepareAll(documents); },
                             [this, command, operationID](const std::vector<PreparedTaskDocument> &prepared) {
                                 return TaskCommandWriter(*m_writer).perform(command, operationID, prepared);
                             });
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
    return onWriter([this, excluding] { return TaskWriter(*m_writer).applyPendingTaskChanges(excluding); });
}

QFuture<std::vector<TaskRecord>> NoteStore::tasksNeedingRecovery()
{
    return onWriter([this] { return TaskWriter(*m_writer).tasksNeedingRecovery(); });
}

QFuture<QString> NoteStore::tasksInboxNoteID()
{
    return onWriter([this] { return TaskWriter(*m_writer).tasksInboxNoteID(); });
}

QFuture<std::vector<Reminder>> NoteStore::allReminders()
{
    return onReader([this] { return m_reader->allReminders(); });
}

QFuture<std::vector<Reminder>> NoteStore::reminders(const QString &taskID)
{
    return onReader([this, taskID] { return m_reader->reminders(taskID); });
}

QFuture<std::vector<TaskSeries>> NoteStore::allSeries()
{
    return onReader([this] { return m_reader->allSeries(); });
}

QFuture<std::vector<ReminderDelivery>> NoteStore::reminderDeliveries()
{
    return onReader([this] { return m_reader->reminderDeliveries(); });
}

QFuture<void> NoteStore::recordDeliveries(const std::vector<ReminderDelivery> &deliveries)
{
    return onWriter([this, deliveries] { ScheduleWriter(*m_writer).recordDeliveries(deliveries); });
}

QFuture<std::optional<QString>> NoteStore::appValue(const QString &key)
{
    return onReader([this, key] { return m_reader->appValue(key); });
}

QFuture<void> NoteStore::setAppValue(const QString &key, const std::optional<QString> &value)
{
    return onWriter([this, key, value] { AppValueWriter(*m_writer).setAppValue(key, value); });
}

void NoteStore::setAppValueSynchronously(const QString &key, const std::optional<QString> &value)
{
    // Waiting on the writer from the writer would wait for itself.
    if (m_writer->queue().isCurrent())
        throw std::logic_error("setAppValueSynchronously called on the writer's queue");
    m_writer->queue().sync([&] { AppValueWriter(*m_writer).setAppValue(key, value); });
}

} // namespace tovra
