// The writer's task rows that follow the task blocks of the notes' documents, their trash
// with the notes, and the operations outbox's pending document changes. Inside the
// caller's transaction unless a comment says otherwise.
#pragma once

#include "TovraTasks/TaskCommands.h"
#include "TovraStore/NoteSelection.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

#include <set>
#include <utility>
#include <vector>

namespace tovra {

// What a task command gathers while it runs, for its result and bookkeeping.
struct TaskCommandEffects {
    std::vector<TaskDocumentChange> changes; // document changes, in the order they arose
    QSet<QString> notes;                     // notes whose search row's tasks column is stale
    std::vector<QString> extra;              // further tasks made or changed
    std::vector<QString> series;             // series written
    QStringList notices;                     // texts for the user
};

class TaskWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // A pending row of the operations outbox with the document changes it still waits for.
    struct PendingOperation {
        QString id;
        std::vector<TaskDocumentChange> changes;
    };

    // The record cleaned for writing: title and waiting-on normalised, instants rounded to
    // whole milliseconds, zones, ranges and details checked, an assignee other than "me" dropped.
    // Throws TaskException (emptyTitle, invalidTimeZone, invalidDate) or documentRejected.
    static TaskRecord validated(const TaskRecord &record);
    // A new live row from a validated record; an existing id fails with SQLite's key error.
    void insert(const TaskRecord &record, const std::optional<QString> &generatedFrom);
    // Rewrites the row's own fields (not its note, block, place, series or trash state),
    // stamps it and raises its revision. A missing row is left alone.
    void write(const TaskRecord &record, const Stamp &stamp);
    // Throws TaskException notFound or inTrash.
    TaskRecord liveTask(const QString &id);
    // Live tasks whose block no note holds, except those a pending change brings back; by id.
    std::vector<TaskRecord> tasksNeedingRecovery();
    // The "Tasks Inbox" note, made in the default notebook when missing or in the trash.
    // Joins an open transaction, else runs in its own IMMEDIATE one.
    QString tasksInboxNoteID();
    // Appends one history entry stamped with the transaction's time.
    void writeActivity(const QString &taskID, const QString &action, const std::optional<QString> &operationID,
                       const QStringList &fields, const Stamp &stamp);

    // The task rows with these ids, in id order, each once; unknown ids are left out.
    std::vector<TaskRecord> taskRows(const std::vector<QString> &ids);
    // Exists and is outside the trash.
    bool noteIsLive(const QString &noteID);
    // Puts a live task in the trash with `reason`; a trashed one keeps its first reason and time.
    void setDeleted(const QString &taskID, const QString &reason, const Stamp &stamp);
    // Makes task_blocks, the tasks' notes, positions and trash state, and the pending changes
    // agree with the task blocks (in document order) of the note's newly stored document.
    void reconcileTasks(const QString &noteID, const std::vector<std::pair<TaskBlock, int>> &blocks,
                        const Stamp &stamp);
    // Puts the live tasks of a note going to the trash there with it.
    void trashWithNote(const QString &noteID, const Stamp &stamp);
    // Brings back the note's tasks that went to the trash with it.
    void restoreTasks(const QString &noteID, const Stamp &stamp);
    // Deletes for good the trashed tasks of the selected notes, with their reminders,
    // deliveries and history.
    void deleteTasks(const NoteSelection &notes);
    // Records as canceled the firings of the tasks' active reminders that lie more than a minute
    // before the stamp, except those whose keys are in `before`, so none alerts late.
    void settlePastGenerations(const std::vector<QString> &taskIDs, const QSet<QString> &before, const Stamp &stamp);

    // Pending outbox rows, oldest first (ties by id).
    std::vector<PendingOperation> pendingOperations();
    // Rewrites the row's changes, keeping its task ids; no change left makes it applied.
    void updateOperation(const QString &id, const std::vector<TaskDocumentChange> &remaining);
    // The task block ids of the note's stored document as last reconciled.
    QSet<QString> storedBlockIDs(const QString &noteID);
    void dropPendingChanges(const QString &noteID);
    // Removes the older pending changes of these blocks; the block ids it removed changes of.
    QSet<QString> dropPendingChanges(const QSet<QString> &blockIDs);
    // Removes the note's pending changes that `blockIDs` already satisfy.
    void settlePendingOperations(const QString &noteID, const QSet<QString> &blockIDs);
    // Rewrites the stored documents of notes with pending changes, except `excluding`, each
    // note in its own IMMEDIATE transaction (or the open one); the notes it saved. A failing
    // note ends the pass with its error; notes done before stay done.
    std::set<QString> applyPendingTaskChanges(const std::set<QString> &excluding);
    // The outbox payload: compact JSON with sorted keys, "{}" when it can't be encoded.
    static QString payload(const std::vector<QString> &taskIDs, const std::vector<TaskDocumentChange> &changes);
    // Never fails: unreadable text or elements count as no change.
    static std::vector<TaskDocumentChange> changesFromPayload(const QString &payload);
    // One change on a note's flat block list.
    static void apply(const TaskDocumentChange &change, std::vector<Block> &blocks);
};

} // namespace tovra
