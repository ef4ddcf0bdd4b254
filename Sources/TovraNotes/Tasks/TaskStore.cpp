/*
 * Forwards each call, arguments unchanged, to the object that m_store.tasks() returns, asking for
 * that object anew every time. Futures are handed back as they come, without waiting, except in
 * applyPendingTaskChangesSynchronously(), which waits for its own. Nothing is cached or caught
 * here, so errors reach the caller as the store raised them. The class holds just a reference, so
 * the NoteStore must outlive it.
 */
#include "TovraNotes/Tasks/TaskStore.h"

#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

namespace tovra {

QFuture<std::vector<TaskRecord>> TaskStore::allTasks() { return m_store.tasks().allTasks(); }
QFuture<std::vector<TaskRecord>> TaskStore::tasks(const QString &noteID) { return m_store.tasks().tasks(noteID); }
QFuture<std::optional<TaskRecord>> TaskStore::task(const QString &id) { return m_store.tasks().task(id); }
QFuture<std::vector<TaskRecord>> TaskStore::tasksNeedingRecovery() { return m_store.tasks().tasksNeedingRecovery(); }
QFuture<std::vector<TaskDocumentChange>> TaskStore::pendingTaskChanges() { return m_store.tasks().pendingTaskChanges(); }
QFuture<std::vector<Reminder>> TaskStore::allReminders() { return m_store.tasks().allReminders(); }
QFuture<std::vector<TaskSeries>> TaskStore::allSeries() { return m_store.tasks().allSeries(); }
QFuture<QString> TaskStore::tasksInboxNoteID() { return m_store.tasks().tasksInboxNoteID(); }
QFuture<std::vector<TaskActivity>> TaskStore::taskActivity(const QString &taskID)
{
    return m_store.tasks().taskActivity(taskID);
}

// The result comes back directly, not in a future, so a failure is thrown at the call itself and
// the caller must be ready to catch it there.
TaskCommandResult TaskStore::performSynchronously(const TaskCommand &command, const QString &operationID,
                                                  const std::vector<TaskDocumentSave> &documents)
{
    return m_store.tasks().performSynchronously(command, operationID, documents);
}

// The store offers this work as a future, so the waiting is done here. Don't call it from a thread
// which that future needs in order to finish, or neither can go on.
std::set<QString> TaskStore::applyPendingTaskChangesSynchronously(const std::set<QString> &excluding)
{
    QFuture<std::set<QString>> applied = m_store.tasks().applyPendingTaskChanges(excluding);
    return resultOf(applied);
}

QFuture<std::vector<ReminderDelivery>> TaskStore::reminderDeliveries() { return m_store.tasks().reminderDeliveries(); }
QFuture<void> TaskStore::recordDeliveries(const std::vector<ReminderDelivery> &deliveries)
{
    return m_store.tasks().recordDeliveries(deliveries);
}
QFuture<std::optional<QString>> TaskStore::appValue(const QString &key) { return m_store.tasks().appValue(key); }
// An absent value and an empty string stay distinct on the way to the store.
QFuture<void> TaskStore::setAppValue(const QString &key, const std::optional<QString> &value)
{
    return m_store.tasks().setAppValue(key, value);
}
void TaskStore::setAppValueSynchronously(const QString &key, const std::optional<QString> &value)
{
    m_store.tasks().setAppValueSynchronously(key, value);
}

} // namespace tovra
