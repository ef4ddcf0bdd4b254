// Helpers of the task repository and reminder scheduler tests: a store whose calls can fail
// or be scripted, a store job gate, a fake note text view and a fake notification client.
#pragma once

#include "TestSupport.h"

#include "TovraFoundation/ID.h"
#include "TovraEditor/TaskProvider.h"
#include "TovraNotes/Tasks/NotificationClient.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraNotes/Tasks/TaskStore.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/StoreError.h"

#include <QtGui/QUndoStack>

#include <mutex>
#include <tuple>
#include <semaphore>

namespace tovra::test {

// Records every emission of a signal while it lives.
template <typename... Args>
class Recorded {
public:
    // Each emission's arguments are copied into one tuple and appended, so calls keeps them in
    // emission order. The connection has no receiver object whose end could break it, which is why
    // the destructor disconnects by hand: the lambda holds this, and a later emission would
    // otherwise append to a vector that is gone.
    template <typename Sender, typename Signal>
    Recorded(Sender *sender, Signal signal)
    {
        m_connection = QObject::connect(sender, signal, [this](const Args &...args) { calls.emplace_back(args...); });
    }
    ~Recorded() { QObject::disconnect(m_connection); }
    int count() const { return int(calls.size()); }
    std::vector<std::tuple<Args...>> calls;

private:
    QMetaObject::Connection m_connection;
};

// Gives a future that is finished already and holds just an exception, so a caller that waits on
// it gets the error at once. finish() has to come before the promise goes out of scope, since a
// QPromise destroyed unfinished cancels its future. No result is added, which lets the same code
// serve QFuture<void>.
template <typename T>
QFuture<T> failedFuture(std::exception_ptr error = std::make_exception_ptr(StoreError(StoreError::Kind::sqlite)))
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

using tasks_internal::readyFuture;

// The library's store, with named calls made to fail and task reads scripted where set.
class ScriptedStore : public TaskStore {
public:
    using TaskStore::TaskStore;

    // A name stays in force until the test takes it out. It is looked up before scripted answers
    // and held reads, so with "allTasks" in the set a given scriptedAll is not used.
    QSet<QString> failing; // "allTasks", "tasks", "task", "recovery", "pending", "reminders", "series", "inbox", "apply", "deliveries", "record", "appValue"
    // No value means ask the real store; an empty vector is an answer of its own, no tasks. A
    // scripted answer bypasses holding(), so held has no effect on it.
    std::optional<std::vector<TaskRecord>> scriptedAll;
    std::optional<std::vector<TaskRecord>> scriptedNote;
    std::optional<std::vector<Reminder>> scriptedReminders;
    // The next commands are refused with this (once each), or fail with a store error.
    std::vector<std::optional<TaskError>> refusals;
    // Holds every store job on the save queue until the test releases it.
    std::shared_ptr<std::counting_semaphore<64>> gate;
    // Guards refusals and the lists performed, commands and documents, which
    // performSynchronously() changes on whichever thread runs it.
    std::mutex mutex;
    QStringList performed; // operation ids, in order
    std::vector<TaskCommand> commands;
    std::vector<std::size_t> documents; // how many went with each command
    // Counts calls, failed ones too, and is atomic because it is raised without the mutex.
    std::atomic<int> applied{0};
    int taskReads = 0;
    int recoveryReads = 0;
    // Named reads ("allTasks", "tasks", "task") read the store at once but answer only when the
    // test calls answerHeldReads(): a read that ran before a later write and answers after it.
    QSet<QString> held;
    std::vector<std::function<void()>> heldAnswers;
    void answerHeldReads()
    {
        // The list is emptied before the first answer goes out. An answer may run code that starts
        // another held read, and that one is then added to the fresh list instead of the one being
        // walked; it waits for the next call.
        for (const std::function<void()> &answer : std::exchange(heldAnswers, {}))
            answer();
    }
    // Passes the read through unless its name is held. A held read is awaited on the spot, so its
    // value is fixed before any later write, and the caller gets a second future that finishes
    // when its entry in heldAnswers runs. The shared pointer keeps that promise alive until then.
    template <typename T>
    QFuture<T> holding(const QString &name, QFuture<T> read)
    {
        if (!held.contains(name))
            return read;
        read.waitForFinished();
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        heldAnswers.push_back([promise, read] {
            promise->addResult(resultOf(read));
            promise->finish();
        });
        return promise->future();
    }

    QFuture<std::vector<TaskRecord>> allTasks() override
    {
        if (failing.contains(QStringLiteral("allTasks")))
            return failedFuture<std::vector<TaskRecord>>();
        return scriptedAll ? readyFuture(*scriptedAll) : holding(QStringLiteral("allTasks"), TaskStore::allTasks());
    }
    QFuture<std::vector<TaskRecord>> tasks(const QString &noteID) override
    {
        if (failing.contains(QStringLiteral("tasks")))
            return failedFuture<std::vector<TaskRecord>>();
        return scriptedNote ? readyFuture(*scriptedNote) : holding(QStringLiteral("tasks"), TaskStore::tasks(noteID));
    }
    QFuture<std::optional<TaskRecord>> task(const QString &id) override
    {
        // Counted before the failure check, so a failed read counts as well.
        ++taskReads;
        if (failing.contains(QStringLiteral("task")))
            return failedFuture<std::optional<TaskRecord>>();
        return holding(QStringLiteral("task"), TaskStore::task(id));
    }
    QFuture<std::vector<TaskRecord>> tasksNeedingRecovery() override
    {
        ++recoveryReads;
        if (failing.contains(QStringLiteral("recovery")))
            return failedFuture<std::vector<TaskRecord>>();
        return TaskStore::tasksNeedingRecovery();
    }
    QFuture<std::vector<TaskDocumentChange>> pendingTaskChanges() override
    {
        if (failing.contains(QStringLiteral("pending")))
            return failedFuture<std::vector<TaskDocumentChange>>();
        return TaskStore::pendingTaskChanges();
    }
    QFuture<std::vector<Reminder>> allReminders() override
    {
        if (failing.contains(QStringLiteral("reminders")))
            return failedFuture<std::vector<Reminder>>();
        return scriptedReminders ? readyFuture(*scriptedReminders) : TaskStore::allReminders();
    }
    QFuture<std::vector<TaskSeries>> allSeries() override
    {
        if (failing.contains(QStringLiteral("series")))
            return failedFuture<std::vector<TaskSeries>>();
        return TaskStore::allSeries();
    }
    QFuture<QString> tasksInboxNoteID() override
    {
        if (failing.contains(QStringLiteral("inbox")))
            return failedFuture<QString>();
        return TaskStore::tasksInboxNoteID();
    }
    TaskCommandResult performSynchronously(const TaskCommand &command, const QString &operationID,
                                           const std::vector<TaskDocumentSave> &saves) override
    {
        // Jobs on the application's own thread pass the gate. A test that performs a command
        // directly from that thread would otherwise wait for a release it can no longer give.
        if (gate && QThread::currentThread() != QCoreApplication::instance()->thread())
            gate->acquire();
        std::optional<TaskError> refusal;
        // fail says that an entry was waiting; refusal alone couldn't, as a queued entry without a
        // value stands for a store error. With refusals holding one TaskError and then an empty
        // entry, the first command throws TaskException, the second StoreError, and the third
        // reaches the store. The two refused ones are in performed as well.
        bool fail = false;
        {
            std::lock_guard lock(mutex);
            performed.append(operationID);
            commands.push_back(command);
            documents.push_back(saves.size());
            if (!refusals.empty()) {
                refusal = refusals.front();
                fail = true;
                refusals.erase(refusals.begin());
            }
        }
        // Thrown after the lock's scope has ended, and the store's own work comes later still, so
        // the mutex is held just while the lists change.
        if (fail && refusal)
            throw TaskException(*refusal);
        if (fail)
            throw StoreError(StoreError::Kind::sqlite);
        return TaskStore::performSynchronously(command, operationID, saves);
    }
    std::set<QString> applyPendingTaskChangesSynchronously(const std::set<QString> &excluding) override
    {
        ++applied;
        if (failing.contains(QStringLiteral("apply")))
            throw StoreError(StoreError::Kind::sqlite);
        return TaskStore::applyPendingTaskChangesSynchronously(excluding);
    }
    QFuture<std::vector<ReminderDelivery>> reminderDeliveries() override
    {
        if (failing.contains(QStringLiteral("deliveries")))
            return failedFuture<std::vector<ReminderDelivery>>();
        return TaskStore::reminderDeliveries();
    }
    QFuture<void> recordDeliveries(const std::vector<ReminderDelivery> &deliveries) override
    {
        if (failing.contains(QStringLiteral("record")))
            return failedFuture<void>();
        return TaskStore::recordDeliveries(deliveries);
    }
    QFuture<std::optional<QString>> appValue(const QString &key) override
    {
        if (failing.contains(QStringLiteral("appValue")))
            return failedFuture<std::optional<QString>>();
        return TaskStore::appValue(key);
    }
};

// A note's text as the repository sees it: records the changes it is given.
class FakeTextView : public TaskTextView {
public:
    explicit FakeTextView(std::optional<QString> noteID) : noteID(std::move(noteID)) {}
    std::optional<QString> taskNoteID() const override { return noteID; }
    EditorSnapshot documentSnapshot() const override { return {}; }
    void applyTaskDocumentChange(const TaskDocumentChange &change, bool ownUndo) override
    {
        // The change is noted and blocks stays as it is; a test that wants the text to follow has
        // to set blocks itself.
        changes.push_back({change, ownUndo});
    }
    std::vector<TaskBlock> taskBlocksInDocument() const override { return blocks; }
    void removeTaskBlockForMove(const QString &taskID, const QString &toNoteID) override
    {
        moves.append(taskID + QLatin1Char('>') + toNoteID);
    }
    QUndoStack *taskUndoStack() override { return &stack; }
    void setTaskProvider(TaskProvider *given) override { provider = given; }

    std::optional<QString> noteID;
    std::vector<TaskBlock> blocks;
    std::vector<std::pair<TaskDocumentChange, bool>> changes;
    QStringList moves;
    QUndoStack stack;
    TaskProvider *provider = nullptr;
};

class FakeNotifications : public NotificationClient {
public:
    NotificationAuthorization authorization() override { return answer; }
    NotificationAuthorization requestAuthorization() override
    {
        ++asked;
        return answer;
    }
    QSet<QString> pendingKeys() override { return pending; }
    QSet<QString> deliveredKeys() override { return delivered; }
    void add(const AlertRequest &request) override
    {
        // A refused key throws before anything is recorded, so the attempt shows in neither added
        // nor pending.
        if (failAdds.contains(request.key))
            throw NotificationError();
        added.push_back(request);
        pending.insert(request.key);
    }
    void remove(const QStringList &keys) override
    {
        // The keys leave both sets, though added keeps its history. A key that was in neither set
        // is still noted in removed.
        removed.push_back(keys);
        for (const QString &key : keys) {
            pending.remove(key);
            delivered.remove(key);
        }
    }

    // Both authorization calls answer with this. Asking doesn't change it, it just raises asked.
    NotificationAuthorization answer = NotificationAuthorization::authorized;
    QSet<QString> pending;
    QSet<QString> delivered;
    QSet<QString> failAdds;
    std::vector<AlertRequest> added;
    std::vector<QStringList> removed;
    int asked = 0;
};

// An open task with its optional fields empty. The third argument is a new ID on each call, so two
// tasks made from the same arguments still differ; the instant is fixed, so they don't differ by
// time.
inline TaskRecord makeTask(const QString &id, const QString &noteID, const QString &title, std::int64_t revision = 1,
                           std::int64_t position = 0)
{
    return TaskRecord(id, noteID, ID::make(), title, std::nullopt, TaskStatus::open, std::nullopt, false,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, Instant(1.7e9), std::nullopt, revision, position);
}

inline Reminder makeReminder(const QString &taskID, Instant at, std::int64_t generation = 0)
{
    // The id is new on each call and the creation time fixed; taskID isn't checked against any
    // store, so a test may name a task that doesn't exist.
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = taskID;
    reminder.kind = Reminder::Kind::absolute(at);
    reminder.generation = generation;
    reminder.createdAt = Instant(1.7e9);
    return reminder;
}

} // namespace tovra::test
