/*
 * Runs each task, reminder and application-value request as a job on the reader or writer of the
 * shared store. Lookups of stored rows go through the reader; changes, and the queries about
 * pending work, go to the writer, where a short-lived helper is built around it for that one job.
 * Task commands take an extra step first, turning their documents into prepared form before the
 * writer gets them. Lambdas behind a returned future copy their arguments, because the job can run
 * after the caller has returned. They also hold this object's pointer, so it and the store must
 * outlive jobs still waiting.
 */
#include "TovraStore/NoteStore.h"
#include "TovraStore/OffQueue.h"

#include "TovraStore/AppValueWriter.h"
#include "TovraStore/ScheduleWriter.h"
#include "TovraStore/TaskCommandWriter.h"
#include "TovraStore/TaskWriter.h"

#include <stdexcept>

namespace tovra {

namespace {

// Keeps the input order and carries each note ID and sequence along with its prepared document, so
// the writer can still match them up. An exception from one document leaves the loop at once and
// discards those already prepared. An empty list, the default for both kinds of perform, gives an
// empty vector, and the command then runs without documents.
std::vector<PreparedTaskDocument> prepareAll(const std::vector<TaskDocumentSave> &documents)
{
    std::vector<PreparedTaskDocument> out;
    out.reserve(documents.size());
    for (const TaskDocumentSave &d : documents)
        out.push_back({d.noteID, PreparedDocument::prepare(d.document), d.sequence});
    return out;
}

} // namespace

QFuture<std::vector<TaskRecord>> NoteStoreTasks::allTasks()
{
    return m_store.onReader([this] { return m_store.m_reader->allTasks(); });
}

QFuture<std::vector<TaskRecord>> NoteStoreTasks::tasks(const QString &noteID)
{
    return m_store.onReader([this, noteID] { return m_store.m_reader->tasks(noteID); });
}

QFuture<std::optional<TaskRecord>> NoteStoreTasks::task(const QString &id)
{
    return m_store.onReader([this, id] {
        // The one-element vector selects the lookup by task ID; a bare string would select the
        // overload that takes a note ID.
        std::vector<TaskRecord> rows = m_store.m_reader->tasks(std::vector<QString>{id});
        // An unknown ID is an absent value, not a failure, and the test must come first because
        // front() on an empty vector is undefined.
        return rows.empty() ? std::nullopt : std::optional<TaskRecord>(std::move(rows.front()));
    });
}

QFuture<std::vector<TaskActivity>> NoteStoreTasks::taskActivity(const QString &taskID)
{
    return m_store.onReader([this, taskID] { return m_store.m_reader->taskActivity(taskID); });
}

QFuture<TaskCommandResult> NoteStoreTasks::perform(const TaskCommand &command, const QString &operationID,
                                              const std::vector<TaskDocumentSave> &documents)
{
    // The first lambda's result is handed to the second, so only the prepared form reaches the
    // command and the raw documents are copied just for the first step.
    return m_store.preparedWrite([documents] { return prepareAll(documents); },
                         [this, command, operationID](const std::vector<PreparedTaskDocument> &prepared) {
                             return TaskCommandWriter(*m_store.m_writer).perform(command, operationID, prepared);
                         });
}

TaskCommandResult NoteStoreTasks::performSynchronously(const TaskCommand &command, const QString &operationID,
                                                  const std::vector<TaskDocumentSave> &documents)
{
    // Checked before any document is prepared, since the call below waits for the writer and a job
    // on that queue would be waiting for itself.
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStoreTasks::performSynchronously");
    // Taking the documents by reference works here only because the call blocks until the work is
    // done; the future-returning variant has to copy them.
    return m_store.preparedWriteHere([&documents] { return prepareAll(documents); },
                             [this, command, operationID](const std::vector<PreparedTaskDocument> &prepared) {
                                 return TaskCommandWriter(*m_store.m_writer).perform(command, operationID, prepared);
                             });
}

QFuture<std::vector<TaskDocumentChange>> NoteStoreTasks::pendingTaskChanges()
{
    // On the writer at once: an editor registering reads what is pending before any command
    // submitted after it lands, or it would apply that command's change twice.
    return m_store.onWriter([this] {
        std::vector<TaskDocumentChange> out;
        // Flattens the operations without reordering: one with changes A and B followed by one
        // with C gives A, B, C.
        for (TaskWriter::PendingOperation &op : TaskWriter(*m_store.m_writer).pendingOperations())
            out.insert(out.end(), op.changes.begin(), op.changes.end());
        return out;
    });
}

QFuture<std::set<QString>> NoteStoreTasks::applyPendingTaskChanges(const std::set<QString> &excluding)
{
    return m_store.onWriter([this, excluding] { return TaskWriter(*m_store.m_writer).applyPendingTaskChanges(excluding); });
}

QFuture<std::vector<TaskRecord>> NoteStoreTasks::tasksNeedingRecovery()
{
    return m_store.onWriter([this] { return TaskWriter(*m_store.m_writer).tasksNeedingRecovery(); });
}

QFuture<QString> NoteStoreTasks::tasksInboxNoteID()
{
    return m_store.onWriter([this] { return TaskWriter(*m_store.m_writer).tasksInboxNoteID(); });
}

QFuture<std::vector<Reminder>> NoteStoreTasks::allReminders()
{
    return m_store.onReader([this] { return m_store.m_reader->allReminders(); });
}

QFuture<std::vector<Reminder>> NoteStoreTasks::reminders(const QString &taskID)
{
    return m_store.onReader([this, taskID] { return m_store.m_reader->reminders(taskID); });
}

QFuture<std::vector<TaskSeries>> NoteStoreTasks::allSeries()
{
    return m_store.onReader([this] { return m_store.m_reader->allSeries(); });
}

QFuture<std::vector<ReminderDelivery>> NoteStoreTasks::reminderDeliveries()
{
    return m_store.onReader([this] { return m_store.m_reader->reminderDeliveries(); });
}

QFuture<void> NoteStoreTasks::recordDeliveries(const std::vector<ReminderDelivery> &deliveries)
{
    return m_store.onWriter([this, deliveries] { ScheduleWriter(*m_store.m_writer).recordDeliveries(deliveries); });
}

QFuture<std::optional<QString>> NoteStoreTasks::appValue(const QString &key)
{
    // Read on the reader, so it may run before a setAppValue still waiting on the writer; wait for
    // that call's future to be sure of seeing its value.
    return m_store.onReader([this, key] { return m_store.m_reader->appValue(key); });
}

QFuture<void> NoteStoreTasks::setAppValue(const QString &key, const std::optional<QString> &value)
{
    return m_store.onWriter([this, key, value] { AppValueWriter(*m_store.m_writer).setAppValue(key, value); });
}

void NoteStoreTasks::setAppValueSynchronously(const QString &key, const std::optional<QString> &value)
{
    // Waiting on the writer from the writer would wait for itself.
    if (m_store.m_writer->queue().isCurrent())
        throw std::logic_error("setAppValueSynchronously called on the writer's queue");
    // sync returns after the job has run, which is why the lambda can refer to the caller's key
    // and value without copying them.
    m_store.m_writer->queue().sync([&] { AppValueWriter(*m_store.m_writer).setAppValue(key, value); });
}

} // namespace tovra
