// The writer's task rows themselves: checking a record, inserting and rewriting it,
// the history entries, tasks to recover and the inbox note for tasks made without one.
#include "TovraStore/TaskWriter.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/ID.h"
#include "TovraCore/PlainText.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/Rows.h"
#include "TovraStore/TaskRows.h"
#include "TovraStore/StoreError.h"

#include <cmath>

namespace tovra {

namespace {

// The moment with its instant rounded to whole milliseconds, after its zone and range.
When checkedWhen(const When &when)
{
    // The zone is tested before the date-only return, so a date-only moment with a bad zone is
    // refused too.
    if (!When::isValidTimeZone(when.timeZoneID()))
        throw TaskException(TaskError::invalidTimeZone);
    if (when.isDateOnly())
        return when;
    // An instant of 1.2345678 s gives 1234.5678 and is kept as 1235 ms.
    const double ms = std::round(when.instantValue().secondsSince1970 * 1000.0);
    // This guards the cast below: converting a double that is NaN, infinite or beyond the 64-bit
    // range (about 9.22e18) to an integer is undefined behaviour.
    if (!std::isfinite(ms) || std::abs(ms) >= 9.2e18)
        throw TaskException(TaskError::invalidDate);
    // The rounded value is tested rather than the one passed in, so the instant that gets stored
    // is the one that was found in range.
    if (!Rows::isSupportedInstant(ms / 1000.0))
        throw TaskException(TaskError::invalidDate);
    return When::instant(Instant::fromMillis(static_cast<std::int64_t>(ms)), when.timeZoneID());
}

SQLValue detailsJSON(const std::optional<DocNode> &details)
{
    if (!details)
        return SQLValue();
    return SQLValue::utf8(details->encoded());
}

SQLValue priorityValue(const std::optional<TaskPriority> &p)
{
    return p ? SQLValue(TaskPriorities::rawValue(*p)) : SQLValue();
}

void append(SQLValues &values, const SQLValues &more)
{
    values.insert(values.end(), more.begin(), more.end());
}

} // namespace

// Works on a copy and throws before anything reaches the database. Neither insert nor write
// repeats these checks, so callers must hand them the record returned here.
TaskRecord TaskWriter::validated(const TaskRecord &record)
{
    TaskRecord t = record;
    t.title = TaskRecord::normalizeTitle(t.title);
    // Emptiness is tested after normalising, so a title that normalises to nothing is refused as
    // well.
    if (t.title.isEmpty())
        throw TaskException(TaskError::emptyTitle);
    if (t.due)
        t.due = checkedWhen(*t.due);
    if (t.nextCheck)
        t.nextCheck = checkedWhen(*t.nextCheck);
    if (t.details) {
        DocumentValidationResult result = DocumentSchema::validate(t.details->json());
        if (!result.isValid())
            throw StoreError(StoreError::Kind::documentRejected);
        // The validator's own document replaces the one passed in, so later code stores what was
        // accepted.
        t.details = std::move(result).document();
    }
    if (t.assignee != TaskRecord::me())
        t.assignee.reset();
    if (t.waitingOn) {
        t.waitingOn = TaskRecord::normalizeTitle(*t.waitingOn);
        // Unlike the title, a waiting-on text that normalises to nothing is no error; it becomes
        // absent.
        if (t.waitingOn->isEmpty())
            t.waitingOn.reset();
    }
    return t;
}

// The placeholders are positional, so the 28 values must be appended in exactly the order of the
// column list, with four values from each whenValues call. Creation time, update time and revision
// come from the record itself, whereas write sets its own update time and revision.
void TaskWriter::insert(const TaskRecord &t, const std::optional<QString> &generatedFrom)
{
    // The plain text of the details is stored beside their JSON and must be written with it;
    // without details it is an empty string.
    SQLValues v{t.id, t.noteID, t.blockID, t.title, detailsJSON(t.details),
                t.details ? plainText(*t.details) : QString(), TaskStatuses::rawValue(t.status)};
    append(v, Rows::whenValues(t.due));
    v.push_back(SQLValue::integer(t.flagged ? 1 : 0));
    v.push_back(SQLValue(t.waitingOn));
    append(v, Rows::whenValues(t.nextCheck));
    append(v, {SQLValue(t.followUpOf), SQLValue(t.seriesID), SQLValue(t.occurrenceKey), Rows::optionalTimestamp(t.completedAt),
               SQLValue::integer(t.position), Rows::timestamp(t.createdAt), Rows::timestamp(t.updatedAt),
               SQLValue::integer(t.revision), SQLValue(generatedFrom), priorityValue(t.priority), SQLValue(t.assignee)});
    m_db->execute("INSERT INTO tasks (id, note_id, block_id, title, details_json, details_text, status, due_kind,"
                  " due_date, due_at, due_zone, flagged, waiting_on, next_check_kind, next_check_date, next_check_at,"
                  " next_check_zone, follow_up_of, series_id, occurrence_key, completed_at, note_position, created_at,"
                  " updated_at, revision, generated_from, priority, assignee)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  v);
}

// The number of each placeholder is its place in the value list, with the id first for the WHERE
// clause. The record's own updatedAt and revision are ignored: a row at revision 4 becomes 5
// whatever the record says, and the caller's copy keeps its old number.
void TaskWriter::write(const TaskRecord &t, const Stamp &stamp)
{
    SQLValues v{t.id, t.title, detailsJSON(t.details), t.details ? plainText(*t.details) : QString(),
                TaskStatuses::rawValue(t.status)};
    append(v, Rows::whenValues(t.due));
    v.push_back(SQLValue::integer(t.flagged ? 1 : 0));
    v.push_back(SQLValue(t.waitingOn));
    append(v, Rows::whenValues(t.nextCheck));
    append(v, {Rows::optionalTimestamp(t.completedAt), stamp.text, priorityValue(t.priority), SQLValue(t.assignee)});
    m_db->execute("UPDATE tasks SET title = ?2, details_json = ?3, details_text = ?4, status = ?5, due_kind = ?6,"
                  " due_date = ?7, due_at = ?8, due_zone = ?9, flagged = ?10, waiting_on = ?11, next_check_kind = ?12,"
                  " next_check_date = ?13, next_check_at = ?14, next_check_zone = ?15, completed_at = ?16,"
                  " updated_at = ?17, priority = ?18, assignee = ?19, revision = revision + 1 WHERE id = ?1",
                  v);
}

TaskRecord TaskWriter::liveTask(const QString &id)
{
    // taskRows returns trashed rows too, which is what lets a trashed task be told apart from an
    // unknown one.
    std::vector<TaskRecord> rows = taskRows({id});
    if (rows.empty())
        throw TaskException(TaskError::notFound);
    if (rows.front().deletedAt)
        throw TaskException(TaskError::inTrash);
    return std::move(rows.front());
}

void TaskWriter::writeActivity(const QString &taskID, const QString &action, const std::optional<QString> &operationID,
                               const QStringList &fields, const Stamp &stamp)
{
    // An entry without field names stores an empty SQL value instead of an empty JSON array.
    const std::vector<QString> list(fields.begin(), fields.end());
    m_db->execute("INSERT INTO task_activity (id, task_id, action, at, operation_id, fields) VALUES (?, ?, ?, ?, ?, ?)",
                  {ID::make(), taskID, action, stamp.text, SQLValue(operationID),
                   fields.isEmpty() ? SQLValue() : SQLValue(StoreWriter::jsonArray(list))});
}

std::vector<TaskRecord> TaskWriter::tasksNeedingRecovery()
{
    // Block ids named by pending changes of whatever kind are gathered, because a block that is
    // still waiting for its document to be rewritten isn't lost.
    QSet<QString> awaited;
    for (const PendingOperation &op : pendingOperations())
        for (const TaskDocumentChange &c : op.changes)
            awaited.insert(c.blockID());
    // Both the task id and the block id must match, so a task_blocks row that links the task to a
    // different block doesn't count as holding it. The text is built once and reused.
    static const std::string sql =
        (QStringLiteral("SELECT ") + QLatin1String(Rows::kTaskColumns)
         + QStringLiteral(" FROM tasks WHERE deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM task_blocks b"
                          " WHERE b.task_id = tasks.id AND b.block_id = tasks.block_id) ORDER BY id"))
            .toStdString();
    std::vector<TaskRecord> out = m_db->query(sql, {}, Rows::task);
    // The awaited ids come from the outbox payloads, not from a column, so they are filtered here;
    // erasing keeps the id order.
    std::erase_if(out, [&](const TaskRecord &t) { return awaited.contains(t.blockID); });
    return out;
}

QString TaskWriter::tasksInboxNoteID()
{
    // Lookup, creation and remembering the id share one transaction that takes the write lock
    // first, so two callers can't both find no inbox and make two.
    return m_db->transaction("IMMEDIATE", [&] {
        const auto stored = m_db->queryOne("SELECT value FROM app_meta WHERE key = 'tasks_inbox_note_id'", {},
                                           [](const Row &r) { return r.text(0); });
        if (stored && noteIsLive(*stored))
            return *stored;
        const NoteSummary note = NoteWriter(m_writer).createNote(std::nullopt, QStringLiteral("Tasks Inbox"),
                                                                 PreparedDocument::prepare(DocNode::emptyDocument()));
        // Replaces a remembered id whose note is gone or trashed, so the next call finds the new
        // note.
        m_db->execute("INSERT OR REPLACE INTO app_meta (key, value) VALUES ('tasks_inbox_note_id', ?)", {note.id});
        return note.id;
    });
}

// Call this before queueing new changes for the same blocks, since it can't tell old from new.
// With changes for b1 and b2 in one operation and b1 passed in, the operation keeps b2 and the
// result holds b1.
QSet<QString> TaskWriter::dropPendingChanges(const QSet<QString> &blockIDs)
{
    QSet<QString> dropped;
    if (blockIDs.isEmpty())
        return dropped;
    for (const PendingOperation &op : pendingOperations()) {
        std::vector<TaskDocumentChange> kept;
        for (const TaskDocumentChange &c : op.changes) {
            if (blockIDs.contains(c.blockID()))
                dropped.insert(c.blockID());
            else
                kept.push_back(c);
        }
        // Operations that lost nothing aren't rewritten. An empty list is passed on as well, which
        // lets updateOperation mark the row applied.
        if (kept.size() != op.changes.size())
            updateOperation(op.id, kept);
    }
    return dropped;
}

} // namespace tovra
