// The library's tasks, reminders and series, task commands and the application's own values.
// Futures fail with TaskException or StoreError; any thread.
#pragma once

#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/TaskCommandWriter.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreTasks {
public:
    explicit NoteStoreTasks(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreTasks(const NoteStoreTasks &) = delete;
    NoteStoreTasks &operator=(const NoteStoreTasks &) = delete;

    // or StoreError. ---

    // Every task, live or in the trash, by id.
    QFuture<std::vector<TaskRecord>> allTasks();
    // The note's tasks, live or in the trash, by position, then id.
    QFuture<std::vector<TaskRecord>> tasks(const QString &noteID);
    QFuture<std::optional<TaskRecord>> task(const QString &id);
    QFuture<std::vector<TaskActivity>> taskActivity(const QString &taskID);
    // Prepares the documents off the writer (the first failure ends the call with nothing
    // written), then performs the command with them in one transaction.
    QFuture<TaskCommandResult> perform(const TaskCommand &command, const QString &operationID,
                                       const std::vector<TaskDocumentSave> &documents = {});
    // The same, blocking, for the flush at quit. REQUIRES: not called on the writer's queue.
    TaskCommandResult performSynchronously(const TaskCommand &command, const QString &operationID,
                                           const std::vector<TaskDocumentSave> &documents = {});
    // Every pending change of every pending operation, oldest operation first.
    QFuture<std::vector<TaskDocumentChange>> pendingTaskChanges();
    // Writes pending changes into the stored documents of the other notes; the notes rewritten.
    QFuture<std::set<QString>> applyPendingTaskChanges(const std::set<QString> &excluding);
    QFuture<std::vector<TaskRecord>> tasksNeedingRecovery();
    QFuture<QString> tasksInboxNoteID();

    QFuture<std::vector<Reminder>> allReminders();
    QFuture<std::vector<Reminder>> reminders(const QString &taskID);
    QFuture<std::vector<TaskSeries>> allSeries();
    QFuture<std::vector<ReminderDelivery>> reminderDeliveries();
    QFuture<void> recordDeliveries(const std::vector<ReminderDelivery> &deliveries);
    QFuture<std::optional<QString>> appValue(const QString &key);
    // An absent value removes the key.
    QFuture<void> setAppValue(const QString &key, const std::optional<QString> &value);
    // The same, blocking, for callers that can't wait asynchronously. Throws
    // std::logic_error, writing nothing, when called on the writer's own queue.
    void setAppValueSynchronously(const QString &key, const std::optional<QString> &value);


private:
    NoteStore &m_store;
};

} // namespace tovra
