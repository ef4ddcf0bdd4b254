// The writer's side of tasks tied to notes: task rows following the task blocks of stored
// documents, the trash of tasks with their notes, and the outbox's pending document changes.
#include "TovraStore/TaskWriter.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/Rows.h"
#include "TovraStore/TaskRows.h"
#include "TovraStore/ScheduleWriter.h"
#include "TovraStore/SearchIndex.h"

#include <algorithm>

namespace tovra {

namespace {

// The fields value is the JSON array ["block"], which sets these entries apart from a trash
// command's, whose fields hold "user".
void writeBlockActivity(Connection &db, const QString &taskID, const char *action, const StoreWriter::Stamp &stamp)
{
    // Entries made by reconciling carry no operation: no command asked for them.
    static const QString fields = StoreWriter::jsonArray({QStringLiteral("block")});
    db.execute("INSERT INTO task_activity (id, task_id, action, at, operation_id, fields) VALUES (?, ?, ?, ?, NULL, ?)",
               {ID::make(), taskID, QString::fromLatin1(action), stamp.text, fields});
}

// changesFromPayload reads these keys back, so the two must agree. A null position means no place
// was asked for, which apply takes as the end of the document.
JSONValue changeObject(const TaskDocumentChange &change)
{
    JSONValue::Object o;
    o[QStringLiteral("blockId")] = change.blockID();
    o[QStringLiteral("noteId")] = change.noteID;
    if (change.kind == TaskDocumentChange::Kind::insert) {
        o[QStringLiteral("kind")] = "insert";
        o[QStringLiteral("taskId")] = change.block.taskID;
        o[QStringLiteral("position")] =
            change.position ? JSONValue(static_cast<long long>(*change.position)) : JSONValue::null();
    } else {
        o[QStringLiteral("kind")] = "remove";
    }
    return JSONValue(std::move(o));
}

} // namespace

// Trashed tasks are returned too, so callers that care check deletedAt. Ids {b, a, a, x} with no
// row for x give a, b: sorted by id, each once, the missing one left out, so a result can't be
// matched to its input by index.
std::vector<TaskRecord> TaskWriter::taskRows(const std::vector<QString> &ids)
{
    if (ids.empty())
        return {};
    // The ids travel as one bound JSON array that json_each unpacks, so the same statement serves
    // lists of differing length.
    static const std::string sql =
        (QStringLiteral("SELECT ") + QLatin1String(Rows::kTaskColumns)
         + QStringLiteral(" FROM tasks WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id"))
            .toStdString();
    return m_db->query(sql, {StoreWriter::jsonArray(ids)}, Rows::task);
}

bool TaskWriter::noteIsLive(const QString &noteID)
{
    return m_db->queryOne("SELECT deleted_at IS NULL FROM notes WHERE id = ?", {noteID},
                          [](const Row &r) { return r.boolean(0); })
        .value_or(false);
}

void TaskWriter::setDeleted(const QString &taskID, const QString &reason, const Stamp &stamp)
{
    // The deleted_at test keeps the first reason and time if the task is already in the trash, and
    // its revision too.
    m_db->execute("UPDATE tasks SET deleted_at = ?2, updated_at = ?2, deleted_with = ?3, revision = revision + 1"
                  " WHERE id = ?1 AND deleted_at IS NULL",
                  {taskID, stamp.text, reason});
}

// Takes the task blocks of a note's document with their positions. The block index is rewritten
// first because later steps query task_blocks for this and other notes. Tasks whose block is gone
// are then moved or trashed, tasks of the blocks present are restored, moved or repositioned, and
// after that the waiting changes the document now shows are settled. It opens no transaction of
// its own.
void TaskWriter::reconcileTasks(const QString &noteID, const std::vector<std::pair<TaskBlock, int>> &blocks,
                                const Stamp &stamp)
{
    // 1. The index of the note's task blocks.
    const QSet<QString> before = storedBlockIDs(noteID);
    QSet<QString> now;
    for (const auto &[block, position] : blocks)
        now.insert(block.blockID);
    // Skips the rewrite when neither the document nor the index holds a task block. With blocks
    // present it runs even if the ids are the same, because their positions may have changed.
    if (!blocks.empty() || before != now) {
        m_db->execute("DELETE FROM task_blocks WHERE note_id = ?", {noteID});
        for (const auto &[block, position] : blocks)
            m_db->execute("INSERT OR IGNORE INTO task_blocks (note_id, block_id, task_id, position) VALUES (?, ?, ?, ?)",
                          {noteID, block.blockID, block.taskID, position});
    }

    // 2. Blocks a pending command is still bringing into this note.
    const std::vector<PendingOperation> pending = pendingOperations();
    // Without this, saving a note before a newly created task's block has reached its document
    // would trash that task in step 3.
    QSet<QString> awaited;
    for (const PendingOperation &op : pending)
        for (const TaskDocumentChange &c : op.changes)
            if (c.kind == TaskDocumentChange::Kind::insert && c.noteID == noteID)
                awaited.insert(c.blockID());

    QSet<QString> changed;

    // 3. Live tasks whose block left the note: moved elsewhere, or deleted.
    struct LiveTask {
        QString id;
        QString blockID;
    };
    const auto live = m_db->query("SELECT id, block_id FROM tasks WHERE note_id = ? AND deleted_at IS NULL", {noteID},
                                  [](const Row &r) { return LiveTask{r.text(0), r.text(1)}; });
    for (const LiveTask &task : live) {
        if (now.contains(task.blockID) || awaited.contains(task.blockID))
            continue;
        struct Elsewhere {
            QString noteID;
            std::int64_t position;
        };
        const auto elsewhere = m_db->queryOne(
            "SELECT b.note_id, b.position FROM task_blocks b JOIN notes n ON n.id = b.note_id"
            " WHERE b.block_id = ?1 AND b.task_id = ?2 AND b.note_id != ?3 AND n.deleted_at IS NULL LIMIT 1",
            {task.blockID, task.id, noteID}, [](const Row &r) { return Elsewhere{r.text(0), r.integer(1)}; });
        // A cut from A and paste into B works in either order. If B is saved first, step 5 leaves
        // the task with A, and A's save then finds the block in B and moves the task here. If A is
        // saved first, the task is trashed, and B's save restores it in step 5.
        if (elsewhere) {
            m_db->execute("UPDATE tasks SET note_id = ?2, note_position = ?3, updated_at = ?4, revision = revision + 1"
                          " WHERE id = ?1",
                          {task.id, elsewhere->noteID, elsewhere->position, stamp.text});
            writeBlockActivity(*m_db, task.id, "moved", stamp);
            changed.insert(noteID);
            changed.insert(elsewhere->noteID);
        } else {
            setDeleted(task.id, QStringLiteral("block"), stamp);
            writeBlockActivity(*m_db, task.id, "trashed", stamp);
            changed.insert(noteID);
        }
    }

    // 4.
    const bool noteLive = noteIsLive(noteID);

    // 5. The tasks of the blocks the document holds.
    struct TaskRow {
        QString noteID;
        QString blockID;
        bool trashed;
        std::int64_t position;
    };
    QSet<QString> seen;
    for (const auto &[block, position] : blocks) {
        // A block id met twice keeps its first place, as in the index.
        if (seen.contains(block.blockID))
            continue;
        seen.insert(block.blockID);
        // Read for each block and not taken from live, so it shows what step 3 changed and
        // includes trashed tasks and those of other notes.
        const auto row = m_db->queryOne(
            "SELECT note_id, block_id, deleted_at IS NOT NULL, note_position FROM tasks WHERE id = ?", {block.taskID},
            [](const Row &r) { return TaskRow{r.text(0), r.text(1), r.boolean(2), r.integer(3)}; });
        if (!row || row->blockID != block.blockID)
            continue; // no such task, or a copy of another task's block
        if (row->trashed) {
            // Saving a trashed note must not revive the tasks that went to the trash with it.
            if (!noteLive)
                continue;
            // The block came back: a removal still waiting for it is void.
            const TaskDocumentChange removal = TaskDocumentChange::remove(noteID, block.blockID);
            // Queried afresh, since an earlier block in this loop may have rewritten an operation;
            // updating from the older list would put settled changes back.
            for (const PendingOperation &op : pendingOperations()) {
                if (std::find(op.changes.begin(), op.changes.end(), removal) == op.changes.end())
                    continue;
                std::vector<TaskDocumentChange> remaining;
                std::copy_if(op.changes.begin(), op.changes.end(), std::back_inserter(remaining),
                             [&](const TaskDocumentChange &c) { return !(c == removal); });
                updateOperation(op.id, remaining);
                break;
            }
            // Revives the task whatever its deleted_with said, even after a user's trash, and ties
            // it to this note.
            m_db->execute("UPDATE tasks SET deleted_at = NULL, deleted_with = NULL, note_id = ?2, note_position = ?3,"
                          " updated_at = ?4, revision = revision + 1 WHERE id = ?1",
                          {block.taskID, noteID, position, stamp.text});
            writeBlockActivity(*m_db, block.taskID, "restored", stamp);
            changed.insert(noteID);
            changed.insert(row->noteID);
        } else if (row->noteID == noteID) {
            // A new place within the same note touches neither revision nor updated_at.
            if (row->position != position)
                m_db->execute("UPDATE tasks SET note_position = ? WHERE id = ?", {position, block.taskID});
        } else {
            const QString &blockID = block.blockID; // a structured binding can't be captured
            // After a command moved a task from A to B, A's document may still hold the block
            // while the insert into B waits. Without this test, saving A could pull the task back.
            const bool onItsWay = std::any_of(pending.begin(), pending.end(), [&](const PendingOperation &op) {
                return std::any_of(op.changes.begin(), op.changes.end(), [&](const TaskDocumentChange &c) {
                    return c.kind == TaskDocumentChange::Kind::insert && c.blockID() == blockID && c.noteID != noteID;
                });
            });
            if (onItsWay || !noteLive)
                continue;
            // The same block can stand in two notes: the task stays with its present note as long
            // as that note's index holds the block.
            const bool ownStillHolds =
                m_db->queryOne("SELECT EXISTS (SELECT 1 FROM task_blocks WHERE note_id = ? AND block_id = ?)",
                               {row->noteID, block.blockID}, [](const Row &r) { return r.boolean(0); })
                    .value_or(false);
            if (ownStillHolds)
                continue;
            m_db->execute("UPDATE tasks SET note_id = ?2, note_position = ?3, updated_at = ?4, revision = revision + 1"
                          " WHERE id = ?1",
                          {block.taskID, noteID, position, stamp.text});
            writeBlockActivity(*m_db, block.taskID, "moved", stamp);
            changed.insert(noteID);
            changed.insert(row->noteID);
        }
    }

    // 6.
    settlePendingOperations(noteID, now);

    // 7.
    if (!changed.isEmpty())
        SearchIndex::refreshTasks(*m_db, StoreWriter::sorted(changed));
}

void TaskWriter::restoreTasks(const QString &noteID, const Stamp &stamp)
{
    // The ids are read before the update, which clears the very mark they are found by.
    const std::vector<QString> ids = m_db->query("SELECT id FROM tasks WHERE note_id = ? AND deleted_with = 'note' ORDER BY id",
                                                 {noteID}, [](const Row &r) { return r.text(0); });
    if (ids.empty())
        return;
    m_db->execute("UPDATE tasks SET deleted_at = NULL, deleted_with = NULL, updated_at = ?2, revision = revision + 1"
                  " WHERE note_id = ?1 AND deleted_with = 'note'",
                  {noteID, stamp.text});
    // The empty set means no reminder counts as known, so a time that passed while the note was in
    // the trash gets a canceled delivery.
    settlePastGenerations(ids, {}, stamp);
}

void TaskWriter::trashWithNote(const QString &noteID, const Stamp &stamp)
{
    // Tasks already in the trash keep their own reason. If X was trashed by the user and Y was
    // live, trashing and restoring the note brings back Y alone.
    m_db->execute("UPDATE tasks SET deleted_at = ?2, deleted_with = 'note', updated_at = ?2, revision = revision + 1"
                  " WHERE note_id = ?1 AND deleted_at IS NULL",
                  {noteID, stamp.text});
}

void TaskWriter::deleteTasks(const NoteSelection &notes)
{
    const SQLValues values = notes.values();
    // Picks trashed tasks alone; live ones in the selected notes stay.
    const QString tasks = QStringLiteral("SELECT id FROM tasks WHERE note_id IN (") + notes.idsSQL()
        + QStringLiteral(") AND deleted_at IS NOT NULL");
    const QString reminders = QStringLiteral("SELECT id FROM reminders WHERE task_id IN (") + tasks + QLatin1Char(')');
    auto run = [&](const QString &head, const QString &subquery) {
        m_db->execute((head + subquery + QLatin1Char(')')).toStdString(), values);
    };
    // Children go first: the subqueries find deliveries through reminders and reminders through
    // tasks, so deleting tasks earlier would leave rows that no longer match.
    run(QStringLiteral("DELETE FROM reminder_deliveries WHERE reminder_id IN ("), reminders);
    run(QStringLiteral("DELETE FROM reminders WHERE task_id IN ("), tasks);
    run(QStringLiteral("DELETE FROM task_activity WHERE task_id IN ("), tasks);
    run(QStringLiteral("DELETE FROM tasks WHERE id IN ("), tasks);
}

// Writes a canceled delivery for a reminder whose time has already passed, so that it counts as
// dealt with. Reminders whose key is in before are left alone.
void TaskWriter::settlePastGenerations(const std::vector<QString> &taskIDs, const QSet<QString> &before,
                                       const Stamp &stamp)
{
    const Instant cutOff = stamp.date.adding(-60);
    for (const TaskRecord &task : taskRows(taskIDs)) {
        for (const Reminder &reminder : ScheduleWriter(m_writer).reminderRows(task.id)) {
            if (before.contains(reminder.key()) || !reminder.isActive(task))
                continue;
            // A snooze replaces the regular time, so a reminder from yesterday that is snoozed
            // until tomorrow isn't settled.
            const std::optional<Instant> fire =
                reminder.snoozedUntil ? reminder.snoozedUntil : reminder.baseFireDate(task);
            // Strictly earlier than the cut-off: a reminder right at it, or one with no fire time,
            // gets no entry.
            if (!fire || !(*fire < cutOff))
                continue;
            m_db->execute("INSERT INTO reminder_deliveries (reminder_id, generation, channel, fire_at, state, updated_at)"
                          " VALUES (?, ?, 'local', ?, 'canceled', ?) ON CONFLICT DO NOTHING",
                          {reminder.id, reminder.generation, Rows::timestamp(*fire), stamp.text});
        }
    }
}

// --- The outbox's pending document changes ---

std::vector<TaskWriter::PendingOperation> TaskWriter::pendingOperations()
{
    // Oldest first, with the id to break ties, because applyPendingTaskChanges replays the changes
    // in this order.
    return m_db->query("SELECT id, payload FROM operations WHERE state = 'pending' ORDER BY created_at, id", {},
                       [](const Row &r) { return PendingOperation{r.text(0), changesFromPayload(r.text(1))}; });
}

// Narrows a stored operation to the changes still waiting. For a move from A to B, saving A leaves
// the insert into B and the state pending; saving B empties the list and sets applied with its
// time.
void TaskWriter::updateOperation(const QString &id, const std::vector<TaskDocumentChange> &remaining)
{
    const Stamp stamp = now();
    std::vector<QString> taskIDs;
    const auto stored = m_db->queryOne("SELECT payload FROM operations WHERE id = ?", {id},
                                       [](const Row &r) { return r.text(0); });
    // The payload is overwritten whole, so its task ids are read back first. PendingOperation is
    // built from just the id and the changes.
    if (stored) {
        const auto json = Rows::decodedJSON(stored->toUtf8());
        const JSONValue *ids = json ? json->find(QStringLiteral("taskIds")) : nullptr;
        if (ids && ids->arrayValue())
            for (const JSONValue &v : *ids->arrayValue())
                if (const auto s = v.stringValue())
                    taskIDs.push_back(*s);
    }
    const bool applied = remaining.empty();
    m_db->execute("UPDATE operations SET payload = ?2, state = ?3, applied_at = ?4 WHERE id = ?1",
                  {id, payload(taskIDs, remaining), applied ? QStringLiteral("applied") : QStringLiteral("pending"),
                   applied ? SQLValue(stamp.text) : SQLValue()});
}

QSet<QString> TaskWriter::storedBlockIDs(const QString &noteID)
{
    QSet<QString> out;
    m_db->query("SELECT block_id FROM task_blocks WHERE note_id = ?", {noteID}, [&](const Row &r) {
        out.insert(r.text(0));
        return 0;
    });
    return out;
}

void TaskWriter::dropPendingChanges(const QString &noteID)
{
    for (const PendingOperation &op : pendingOperations()) {
        std::vector<TaskDocumentChange> kept;
        std::copy_if(op.changes.begin(), op.changes.end(), std::back_inserter(kept),
                     [&](const TaskDocumentChange &c) { return c.noteID != noteID; });
        // Filtering can't add, so equal sizes mean nothing was dropped and the write is skipped.
        if (kept.size() != op.changes.size())
            updateOperation(op.id, kept);
    }
}

// blockIDs must be the blocks of noteID itself, as changes for other notes are kept without being
// tested.
void TaskWriter::settlePendingOperations(const QString &noteID, const QSet<QString> &blockIDs)
{
    for (const PendingOperation &op : pendingOperations()) {
        std::vector<TaskDocumentChange> kept;
        std::copy_if(op.changes.begin(), op.changes.end(), std::back_inserter(kept),
                     [&](const TaskDocumentChange &c) { return c.noteID != noteID || !c.isSatisfied(blockIDs); });
        if (kept.size() != op.changes.size())
            updateOperation(op.id, kept);
    }
}

// Writes waiting changes into the stored documents, with one save per note however many operations
// touch it. Changes for notes in excluding stay pending. Returns the notes whose document was
// rewritten.
std::set<QString> TaskWriter::applyPendingTaskChanges(const std::set<QString> &excluding)
{
    std::vector<QString> order;
    std::unordered_map<QString, std::vector<TaskDocumentChange>> byNote;
    for (const PendingOperation &op : pendingOperations())
        for (const TaskDocumentChange &c : op.changes) {
            if (excluding.count(c.noteID))
                continue;
            auto [it, added] = byNote.try_emplace(c.noteID);
            if (added)
                order.push_back(c.noteID);
            it->second.push_back(c);
        }

    std::set<QString> saved;
    for (const QString &noteID : order) {
        m_db->transaction("IMMEDIATE", [&] {
            struct Stored {
                std::int64_t schemaVersion;
                QByteArray json;
            };
            const auto stored = m_db->queryOne(
                "SELECT n.document_schema_version, d.document_json FROM notes n"
                " JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
                {noteID}, [](const Row &r) { return Stored{r.integer(0), r.bytes(1)}; });
            // With no stored document the changes can't be carried out, so they are dropped and
            // their operations can finish.
            if (!stored) {
                dropPendingChanges(noteID);
                return;
            }
            const auto document = PreparedDocument::load(stored->json, stored->schemaVersion);
            if (!document) {
                qCCritical(logStore, "Pending task change for an unreadable document in note %s",
                           qUtf8Printable(privateValue(noteID)));
                // The changes stay pending, and a later call tries them again.
                return;
            }
            std::vector<Block> blocks = Blocks::flatten(*document);
            for (const TaskDocumentChange &c : byNote[noteID])
                apply(c, blocks);
            const PreparedDocument prepared = PreparedDocument::prepare(Blocks::build(blocks, [] { return ID::make(); }));
            // Same bytes mean the changes made no difference. They are checked against the index
            // here, because without a save they would otherwise stay pending.
            if (prepared.json == stored->json) {
                settlePendingOperations(noteID, storedBlockIDs(noteID));
                return;
            }
            NoteWriter(m_writer).saveUnchecked(noteID, std::nullopt, prepared, true, true);
            saved.insert(noteID);
        });
    }
    return saved;
}

// Gives {"changes":[...],"taskIds":[...]}. If encoding fails the result is {}, which reads back as
// no changes and no ids.
QString TaskWriter::payload(const std::vector<QString> &taskIDs, const std::vector<TaskDocumentChange> &changes)
{
    JSONValue::Array ids;
    for (const QString &id : taskIDs)
        ids.emplace_back(id);
    JSONValue::Array list;
    for (const TaskDocumentChange &c : changes)
        list.push_back(changeObject(c));
    JSONValue::Object o;
    o[QStringLiteral("changes")] = JSONValue(std::move(list));
    o[QStringLiteral("taskIds")] = JSONValue(std::move(ids));
    try {
        return QString::fromUtf8(JSONValue(std::move(o)).encoded(false));
    } catch (const JSONError &) {
        return QStringLiteral("{}");
    }
}

// Reads leniently: an entry that lacks a key it needs or has an unknown kind is skipped, and the
// others are kept.
std::vector<TaskDocumentChange> TaskWriter::changesFromPayload(const QString &payload)
{
    const auto json = Rows::decodedJSON(payload.toUtf8());
    const JSONValue *list = json ? json->find(QStringLiteral("changes")) : nullptr;
    if (!list || !list->arrayValue())
        return {};
    std::vector<TaskDocumentChange> out;
    for (const JSONValue &element : *list->arrayValue()) {
        if (!element.objectValue())
            continue;
        auto text = [&](const char *key) -> std::optional<QString> {
            const JSONValue *v = element.find(QString::fromLatin1(key));
            return v ? v->stringValue() : std::nullopt;
        };
        const auto noteID = text("noteId");
        const auto blockID = text("blockId");
        const auto kind = text("kind");
        if (!noteID || !blockID || !kind)
            continue;
        if (*kind == QLatin1String("remove")) {
            out.push_back(TaskDocumentChange::remove(*noteID, *blockID));
        } else if (*kind == QLatin1String("insert")) {
            const auto taskID = text("taskId");
            if (!taskID)
                continue;
            const JSONValue *position = element.find(QStringLiteral("position"));
            out.push_back(TaskDocumentChange::insert(*noteID, TaskBlock{*taskID, *blockID},
                                                     position ? position->integerValue() : std::nullopt));
        }
    }
    return out;
}

// Applying a change twice has the effect of once: a removal finds nothing the second time, and an
// insert stops if the block is there, leaving its place as it is.
void TaskWriter::apply(const TaskDocumentChange &change, std::vector<Block> &blocks)
{
    auto holds = [](const Block &b, const QString &blockID) {
        const TaskBlock *task = b.kind.taskBlock();
        return task && task->blockID == blockID;
    };
    if (change.kind == TaskDocumentChange::Kind::remove) {
        std::erase_if(blocks, [&](const Block &b) { return holds(b, change.removedBlockID); });
        // Keeps the document from ending up with no blocks.
        if (blocks.empty())
            blocks.push_back(Block{});
        return;
    }
    if (std::any_of(blocks.begin(), blocks.end(), [&](const Block &b) { return holds(b, change.block.blockID); }))
        return;
    const auto count = static_cast<std::int64_t>(blocks.size());
    // Clamped to 0 through count: with three blocks, -2 gives 0, 9 gives 3, and absent gives 3,
    // the end.
    const std::int64_t index =
        change.position ? std::min(std::max<std::int64_t>(*change.position, 0), count) : count;
    Block block;
    block.kind = BlockKind::taskRef(change.block);
    // A task placed right after a list item takes over its levels and so continues the list. The
    // index test keeps the look-back inside the vector.
    if (index > 0 && blocks[index - 1].list)
        block.list = ListContext{blocks[index - 1].list->levels, true, false};
    blocks.insert(blocks.begin() + index, std::move(block));
    // A lone empty paragraph gives way to the task.
    if (blocks.size() == 2 && index == 1 && blocks[0].kind.isParagraph() && blocks[0].inlines.empty()
        && !blocks[0].list)
        blocks.erase(blocks.begin());
}

} // namespace tovra
