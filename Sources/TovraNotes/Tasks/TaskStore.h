// The store calls the task repository and the reminder scheduler make, in one place, so that
// tests can make any one of them fail. Futures run on the store's executors; the
// `...Synchronously` calls block and are made off the main thread (the save queue) or at quit.
// Failures are TaskException or StoreError, as the store throws them.
#pragma once

#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraTasks/TaskSeries.h"
#include "TovraStore/TaskCommandWriter.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <optional>
#include <set>
#include <vector>

namespace tovra {

class NoteStore;

class TaskStore {
public:
    explicit TaskStore(NoteStore &store) : m_store(store) {}
    virtual ~TaskStore() = default;

    virtual QFuture<std::vector<TaskRecord>> allTasks();
    virtual QFuture<std::vector<TaskRecord>> tasks(const QString &noteID);
    virtual QFuture<std::optional<TaskRecord>> task(const QString &id);
    virtual QFuture<std::vector<TaskRecord>> tasksNeedingRecovery();
    virtual QFuture<std::vector<TaskDocumentChange>> pendingTaskChanges();
    virtual QFuture<std::vector<Reminder>> allReminders();
    virtual QFuture<std::vector<TaskSeries>> allSeries();
    virtual QFuture<QString> tasksInboxNoteID();
    // The task's history, oldest first.
    virtual QFuture<std::vector<TaskActivity>> taskActivity(const QString &taskID);
    virtual TaskCommandResult performSynchronously(const TaskCommand &command, const QString &operationID,
                                                   const std::vector<TaskDocumentSave> &documents);
    virtual std::set<QString> applyPendingTaskChangesSynchronously(const std::set<QString> &excluding);

    virtual QFuture<std::vector<ReminderDelivery>> reminderDeliveries();
    virtual QFuture<void> recordDeliveries(const std::vector<ReminderDelivery> &deliveries);
    virtual QFuture<std::optional<QString>> appValue(const QString &key);
    virtual QFuture<void> setAppValue(const QString &key, const std::optional<QString> &value);
    virtual void setAppValueSynchronously(const QString &key, const std::optional<QString> &value);

    NoteStore &noteStore() { return m_store; }

private:
    NoteStore &m_store;
};

} // namespace tovra
