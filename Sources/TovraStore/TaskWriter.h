// The writer's task rows that follow the task blocks of the notes' documents, their trash
// with the notes, and the operations outbox's pending document changes. Inside the
// caller's transaction unless a comment says otherwise.
#pragma once

#include "TovraCore/Tasks/TaskCommands.h"
#include "TovraStore/NoteSelection.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

#include <set>
#include <utility>
#include <vector>

namespace tovra {

class TaskWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // A pending row of the operations outbox with the document changes it still waits for.
    struct PendingOperation {
        QString id;
        std::vector<TaskDocumentChange> changes;
    };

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
