#include "TovraNotes/Tasks/TaskStore.h"

#include "TovraStore/NoteStore.h"

namespace tovra {

QFuture<std::vector<TaskRecord>> TaskStore::allTasks() { return m_store.allTasks(); }
QFuture<std::vector<TaskRecord>> TaskStore::tasks(const QString &noteID) { return m_store.tasks(noteID); }
QFuture<std::optional<TaskRecord>> TaskStore::task(const QString &id) { return m_store.task(id); }
QFuture<std::vector<TaskRecord>> TaskStore::tasksNeedingRecovery() { return m_store.tasksNeedingRecovery(); }
QFuture<std::vector<TaskDocumentChange>> TaskStore::pendingTaskChanges() { return m_store.pendingTaskChanges(); }
QFuture<std::vector<Reminder>> TaskStore::allReminders() { return m_store.allReminders(); }
QFuture<std::vector<TaskSeries>> TaskStore::allSeries() { return m_store.allSeries(); }
QFuture<QString> TaskStore::tasksInboxNoteID() { return m_store.tasksInboxNoteID(); }

TaskCommandResult TaskStore::performSynchronously(const TaskCommand &command, const QString &operationID,
                                                  const std::vector<TaskDocumentSave> &documents)
{
    return m_store.performSynchronously(command, operationID, documents);
}

std::set<QString> TaskStore::applyPendingTaskChangesSynchronously(const std::set<QString> &excluding)
{
    QFuture<std::set<QString>> applied = m_store.applyPendingTaskChanges(excluding);
    return applied.result();
}

QFuture<std::vector<ReminderDelivery>> TaskStore::reminderDeliveries() { return m_store.reminderDeliveries(); }
QFuture<void> TaskStore::recordDeliveries(const std::vector<ReminderDelivery> &deliveries)
{
    return m_store.recordDeliveries(deliveries);
}
QFuture<std::optional<QString>> TaskStore::appValue(const QString &key) { return m_store.appValue(key); }
QFuture<void> TaskStore::setAppValue(const QString &key, const std::optional<QString> &value)
{
    return m_store.setAppValue(key, value);
}
void TaskStore::setAppValueSynchronously(const QString &key, const std::optional<QString> &value)
{
    m_store.setAppValueSynchronously(key, value);
}

} // namespace tovra
