/*
 * Runs a task command against the store and leaves a record of it in the operations table. The
 * free functions render a command as JSON, and its hash tells a repeated call from a different
 * command that reuses the same operation id. perform opens the transaction, answers a repeat from
 * the stored rows, and otherwise calls execute, which changes rows and reports document changes,
 * notes, extra tasks and series through TaskCommandEffects. perform then works out which document
 * changes the stored notes don't show yet and queues those. Save numbers are passed to the writer
 * after the commit.
 */
#include "TovraStore/TaskCommandWriter.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/Rows.h"
#include "TovraStore/ScheduleWriter.h"
#include "TovraStore/SearchIndex.h"

#include <QtCore/QCryptographicHash>

#include <unordered_map>

namespace tovra {

namespace {

// --- The rendering the command hash covers ---

JSONValue textOrNull(const std::optional<QString> &value)
{
    return value ? JSONValue(*value) : JSONValue::null();
}

JSONValue time(const std::optional<Instant> &at)
{
    return at ? JSONValue(Rows::timestamp(*at)) : JSONValue::null();
}

JSONValue number(std::int64_t n)
{
    return JSONValue(static_cast<long long>(n));
}

// Absent and 0 must stay apart in the hash: for a new block the first means the end of the note
// and the second its top.
JSONValue position(const std::optional<std::int64_t> &p)
{
    return p ? number(*p) : JSONValue::null();
}

JSONValue when(const std::optional<When> &w)
{
    if (!w)
        return JSONValue::null();
    JSONValue::Object o;
    o[QStringLiteral("zone")] = w->timeZoneID();
    if (w->isDateOnly()) {
        o[QStringLiteral("kind")] = "date";
        o[QStringLiteral("date")] = w->dateValue().description();
    } else {
        o[QStringLiteral("kind")] = "instant";
        o[QStringLiteral("at")] = Rows::timestamp(w->instantValue());
    }
    return JSONValue(std::move(o));
}

JSONValue details(const std::optional<DocNode> &d)
{
    return d ? d->json() : JSONValue::null();
}

JSONValue priority(const std::optional<TaskPriority> &p)
{
    return p ? JSONValue(TaskPriorities::rawValue(*p)) : JSONValue::null();
}

// Renders fields that execute replaces on creation too, such as createdAt and revision. A retry
// under the same operation id must therefore send the identical record: one rebuilt with a fresh
// createdAt gets another hash and ends in operationConflict.
JSONValue recordValue(const TaskRecord &t)
{
    JSONValue::Object o;
    o[QStringLiteral("id")] = t.id;
    o[QStringLiteral("noteID")] = t.noteID;
    o[QStringLiteral("blockID")] = t.blockID;
    o[QStringLiteral("title")] = t.title;
    o[QStringLiteral("details")] = details(t.details);
    o[QStringLiteral("status")] = TaskStatuses::rawValue(t.status);
    o[QStringLiteral("due")] = when(t.due);
    o[QStringLiteral("flagged")] = t.flagged;
    o[QStringLiteral("priority")] = priority(t.priority);
    o[QStringLiteral("assignee")] = textOrNull(t.assignee);
    o[QStringLiteral("waitingOn")] = textOrNull(t.waitingOn);
    o[QStringLiteral("nextCheck")] = when(t.nextCheck);
    o[QStringLiteral("followUpOf")] = textOrNull(t.followUpOf);
    o[QStringLiteral("seriesID")] = textOrNull(t.seriesID);
    o[QStringLiteral("occurrenceKey")] = textOrNull(t.occurrenceKey);
    o[QStringLiteral("completedAt")] = time(t.completedAt);
    o[QStringLiteral("deletedAt")] = time(t.deletedAt);
    o[QStringLiteral("createdAt")] = time(t.createdAt);
    o[QStringLiteral("updatedAt")] = time(t.updatedAt);
    o[QStringLiteral("revision")] = number(t.revision);
    o[QStringLiteral("position")] = number(t.position);
    return JSONValue(std::move(o));
}

// Writes the moment or the minutes just for the kind that uses them, so a leftover value in the
// other field can't change the hash. A new kind needs a case of its own, or it renders with no
// kind at all.
JSONValue reminder(const Reminder &r)
{
    JSONValue::Object o;
    o[QStringLiteral("id")] = r.id;
    o[QStringLiteral("taskID")] = r.taskID;
    switch (r.kind.type) {
    case Reminder::Kind::Type::absolute:
        o[QStringLiteral("kind")] = "absolute";
        o[QStringLiteral("at")] = Rows::timestamp(r.kind.at);
        break;
    case Reminder::Kind::Type::dueOffset:
        o[QStringLiteral("kind")] = "dueOffset";
        o[QStringLiteral("minutes")] = number(r.kind.minutes);
        break;
    case Reminder::Kind::Type::nextCheck:
        o[QStringLiteral("kind")] = "nextCheck";
        break;
    }
    o[QStringLiteral("dateOnlyHour")] = number(r.dateOnlyHour);
    o[QStringLiteral("dateOnlyMinute")] = number(r.dateOnlyMinute);
    o[QStringLiteral("snoozedUntil")] = time(r.snoozedUntil);
    o[QStringLiteral("generation")] = number(r.generation);
    o[QStringLiteral("enabled")] = r.enabled;
    o[QStringLiteral("createdAt")] = time(r.createdAt);
    return JSONValue(std::move(o));
}

JSONValue reminders(const std::vector<Reminder> &list)
{
    JSONValue::Array a;
    for (const Reminder &r : list)
        a.push_back(reminder(r));
    return JSONValue(std::move(a));
}

JSONValue strings(const QStringList &list)
{
    JSONValue::Array a;
    for (const QString &s : list)
        a.emplace_back(s);
    return JSONValue(std::move(a));
}

// A set field is present; a field set to absent is present as null.
template <typename T, typename F>
void patchField(JSONValue::Object &o, const char *name, const std::optional<T> &field, F render)
{
    // Tests the optional and not the value in it: flagged set to false is written as false, while
    // an untouched flagged leaves no key. Clearing the due date gives "due":null.
    if (field)
        o[QString::fromLatin1(name)] = render(*field);
}

JSONValue patch(const TaskPatch &p)
{
    JSONValue::Object o;
    patchField(o, "title", p.title, [](const QString &v) { return JSONValue(v); });
    patchField(o, "details", p.details, details);
    patchField(o, "due", p.due, when);
    patchField(o, "flagged", p.flagged, [](bool v) { return JSONValue(v); });
    patchField(o, "priority", p.priority, priority);
    patchField(o, "assignee", p.assignee, textOrNull);
    patchField(o, "status", p.status, [](TaskStatus s) { return JSONValue(TaskStatuses::rawValue(s)); });
    patchField(o, "waitingOn", p.waitingOn, textOrNull);
    patchField(o, "nextCheck", p.nextCheck, when);
    return JSONValue(std::move(o));
}

// Keys, value forms and the choice of fields all feed the stored hashes. Changing one makes a
// retry of a command recorded before the change fail with operationConflict, as its hash no longer
// matches.
JSONValue arguments(const TaskCommand &command)
{
    JSONValue::Object o;
    auto set = [&](const char *name, JSONValue v) { o[QString::fromLatin1(name)] = std::move(v); };
    std::visit(
        [&](const auto &c) {
            using C = std::decay_t<decltype(c)>;
            // Chosen at compile time because c has another type in each instantiation. A type
            // without a branch falls to the last one, which renders the id alone, so a command
            // with more arguments needs its own branch to have them hashed.
            if constexpr (std::is_same_v<C, TaskCommand::Create>) {
                set("task", recordValue(c.record));
                set("position", position(c.position));
            } else if constexpr (std::is_same_v<C, TaskCommand::CreateMany>) {
                JSONValue::Array a;
                for (const TaskRecord &t : c.records)
                    a.push_back(recordValue(t));
                set("tasks", JSONValue(std::move(a)));
            } else if constexpr (std::is_same_v<C, TaskCommand::Update>) {
                set("id", c.id);
                set("patch", patch(c.patch));
            } else if constexpr (std::is_same_v<C, TaskCommand::Trash> || std::is_same_v<C, TaskCommand::Restore>) {
                set("ids", strings(c.ids));
            } else if constexpr (std::is_same_v<C, TaskCommand::Move>) {
                set("id", c.id);
                set("toNoteID", c.toNoteID);
                set("position", position(c.position));
            } else if constexpr (std::is_same_v<C, TaskCommand::SetReminders>) {
                set("taskID", c.taskID);
                set("reminders", reminders(c.reminders));
            } else if constexpr (std::is_same_v<C, TaskCommand::Snooze>) {
                set("taskID", c.taskID);
                set("reminderID", c.reminderID);
                set("until", time(c.until));
            } else if constexpr (std::is_same_v<C, TaskCommand::SetRepeat>) {
                set("taskID", c.taskID);
                set("rule", c.rule ? c.rule->json() : JSONValue::null());
            } else if constexpr (std::is_same_v<C, TaskCommand::CreateFollowUp>) {
                set("task", recordValue(c.record));
                set("of", c.of);
                set("reminders", reminders(c.reminders));
                set("completeOriginal", c.completeOriginal);
                set("position", position(c.position));
            } else {
                set("id", c.id); // complete, reopen, convertToChecklist, responseReceived, uncomplete
            }
        },
        command.payload);
    return JSONValue(std::move(o));
}

std::vector<QString> idList(const QStringList &ids)
{
    return {ids.begin(), ids.end()};
}

} // namespace

// The name has to be in the text: complete and reopen both render their arguments as a lone id and
// would otherwise hash alike for one task.
QByteArray TaskCommandWriter::commandText(const TaskCommand &command)
{
    JSONValue::Object o;
    o[QStringLiteral("name")] = command.name();
    o[QStringLiteral("arguments")] = arguments(command);
    return JSONValue(std::move(o)).encoded(false);
}

QString TaskCommandWriter::commandHash(const TaskCommand &command)
{
    return QString::fromLatin1(QCryptographicHash::hash(commandText(command), QCryptographicHash::Sha256).toHex());
}

// Series in written come first, then those of the tasks in their order. With written {S1} and
// tasks of S2 and S1 the result is S1, S2; an id with no stored row is left out.
std::vector<TaskSeries> TaskCommandWriter::seriesOf(const std::vector<TaskRecord> &tasks,
                                                    const std::vector<QString> &written)
{
    std::vector<QString> ids = written;
    for (const TaskRecord &task : tasks)
        if (task.seriesID)
            ids.push_back(*task.seriesID);
    ScheduleWriter schedules(m_writer);
    std::vector<TaskSeries> out;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (std::optional<TaskSeries> row = schedules.seriesRow(id))
            out.push_back(std::move(*row));
    }
    return out;
}

TaskCommandResult TaskCommandWriter::perform(const TaskCommand &command, const QString &operationID,
                                             const std::vector<PreparedTaskDocument> &documents)
{
    if (!ID::isValid(operationID))
        throw TaskException(TaskError::invalidID);
    const QStringList commandIDs = command.taskIDs();
    const QString entityID = commandIDs.isEmpty() ? QString() : commandIDs.front();
    TaskWriter tasks(m_writer);
    std::unordered_map<QString, std::uint64_t> written;

    // IMMEDIATE takes SQLite's write lock at the start, so no other connection can record the same
    // operation id between the lookup and the insert below.
    TaskCommandResult result = m_db->transaction("IMMEDIATE", [&] {
        const QString hash = commandHash(command);
        struct Stored {
            QString command;
            QString entityID;
            std::optional<QString> hash;
        };
        const auto stored = m_db->queryOne("SELECT command, entity_id, command_hash FROM operations WHERE id = ?",
                                           {operationID},
                                           [](const Row &r) { return Stored{r.text(0), r.text(1), r.optionalText(2)}; });
        if (stored) {
            // A repeat must match in name, first task id and hash. A row whose command_hash is
            // NULL is judged by the first two alone.
            if (stored->command != command.name() || stored->entityID != entityID
                || (stored->hash && *stored->hash != hash))
                throw TaskException(TaskError::operationConflict);
            TaskCommandResult repeat;
            repeat.operationID = operationID;
            // Reads the tasks as they are now, so a repeat after a later edit shows that edit, and
            // not the state the first run left.
            repeat.tasks = tasks.taskRows(idList(commandIDs));
            repeat.series = seriesOf(repeat.tasks, {});
            for (const TaskWriter::PendingOperation &op : tasks.pendingOperations())
                if (op.id == operationID)
                    repeat.pending = op.changes;
            return repeat;
        }

        const Stamp stamp = now();
        TaskCommandEffects effects;
        auto saveDocuments = [&] {
            for (const PreparedTaskDocument &d : documents) {
                if (d.sequence) {
                    // isNewer can't know of saves made earlier in this same call, since their
                    // numbers are recorded after the commit; written covers them. If both are
                    // newer than the recorded number, 7 then 6 for one note store the first alone,
                    // while 6 then 7 store both. A document without a number skips the test and is
                    // stored.
                    const auto it = written.find(d.noteID);
                    if (!m_writer.isNewer(d.noteID, d.sequence) || (it != written.end() && *d.sequence <= it->second))
                        continue; // an equal or newer save of the note is already stored
                }
                NoteWriter(m_writer).saveUnchecked(d.noteID, std::nullopt, d.document, true, true);
                if (d.sequence)
                    written[d.noteID] = *d.sequence;
            }
        };
        // Documents go in before the rows when the command changes fields alone, and after execute
        // otherwise: reconcileTasks passes over a block whose task has no row yet. Both points
        // come before the pending check, so a change the documents already show needn't be queued.
        if (command.changesFieldsOnly())
            saveDocuments();
        ScheduleWriter schedules(m_writer);
        // Taken before execute, so that settlePastGenerations can tell reminders that were there
        // already from those this command brings in.
        QSet<QString> keysBefore = schedules.reminderKeys(idList(commandIDs));
        execute(command, operationID, stamp, effects);
        if (!command.changesFieldsOnly())
            saveDocuments();

        std::vector<QString> touched = idList(commandIDs);
        touched.insert(touched.end(), effects.extra.begin(), effects.extra.end());
        // Reminders of a task coming back can carry keys seen before. Left in keysBefore, one
        // whose time passed yesterday would be skipped by settlePastGenerations and get no
        // canceled delivery.
        if (std::holds_alternative<TaskCommand::Reopen>(command.payload)
            || std::holds_alternative<TaskCommand::Restore>(command.payload)
            || std::holds_alternative<TaskCommand::Uncomplete>(command.payload))
            keysBefore.clear(); // every reminder of the task is due again
        tasks.settlePastGenerations(touched, keysBefore, stamp);

        QSet<QString> blocks;
        for (const TaskDocumentChange &c : effects.changes)
            blocks.insert(c.blockID());
        const QSet<QString> superseded = tasks.dropPendingChanges(blocks);
        std::vector<TaskDocumentChange> pending;
        // A change waits if its block is in superseded, or if the note's stored block index
        // doesn't show it yet. Trashing a task along with a document that already lacks its block
        // leaves nothing pending, unless superseded, and the operation is applied at once.
        for (const TaskDocumentChange &c : effects.changes)
            if (superseded.contains(c.blockID()) || !c.isSatisfied(tasks.storedBlockIDs(c.noteID)))
                pending.push_back(c);

        const bool applied = pending.empty();
        // This row is what makes a later call with the same id a repeat. It is written even if
        // execute found nothing to change.
        m_db->execute("INSERT INTO operations (id, entity, entity_id, command, expected_revision, payload, state,"
                      " created_at, applied_at, command_hash) VALUES (?1, 'task', ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8)",
                      {operationID, entityID, command.name(), TaskWriter::payload(idList(commandIDs), pending),
                       applied ? QStringLiteral("applied") : QStringLiteral("pending"), stamp.text,
                       applied ? SQLValue(stamp.text) : SQLValue(), hash});
        if (!effects.notes.isEmpty())
            SearchIndex::refreshTasks(*m_db, StoreWriter::sorted(effects.notes));

        TaskCommandResult out;
        out.operationID = operationID;
        out.tasks = tasks.taskRows(touched);
        out.pending = std::move(pending);
        QSet<QString> seen;
        for (const QString &id : touched) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
            for (Reminder &r : schedules.reminderRows(id))
                out.reminders.push_back(std::move(r));
        }
        out.series = seriesOf(out.tasks, effects.series);
        out.notices = effects.notices;
        return out;
    });
    // Recorded only once committed, so a rolled-back command never makes a later save look stale.
    for (const auto &[noteID, sequence] : written)
        m_writer.recordSequence(noteID, sequence);
    return result;
}

// Opens no transaction, so the caller must hold one: a throw halfway leaves the rows already
// changed for the caller's rollback. An early return means there was nothing to do and leaves
// effects as they were.
void TaskCommandWriter::execute(const TaskCommand &command, const QString &operationID, const Stamp &stamp,
                                TaskCommandEffects &effects)
{
    TaskWriter tasks(m_writer);
    auto activity = [&](const QString &taskID, const char *action, const QStringList &fields = {}) {
        tasks.writeActivity(taskID, QString::fromLatin1(action), operationID, fields, stamp);
    };
    auto create = [&](const TaskRecord &input, std::optional<std::int64_t> position) {
        if (!ID::isCanonical(input.id) || !ID::isCanonical(input.blockID))
            throw TaskException(TaskError::invalidID);
        // taskRows also finds trashed tasks, so the id of a task in the trash counts as taken. Two
        // records with one id in CreateMany fail here as well, since the first is already
        // inserted.
        if (!tasks.taskRows({input.id}).empty())
            throw TaskException(TaskError::duplicateID);
        if (!tasks.noteIsLive(input.noteID))
            throw TaskException(TaskError::noteUnavailable);
        TaskRecord t = TaskWriter::validated(input);
        t.seriesID.reset();
        t.occurrenceKey.reset();
        // A link to itself or to a task without a row is dropped quietly and doesn't fail the
        // command. A trashed original still counts as present.
        if (t.followUpOf && (*t.followUpOf == t.id || tasks.taskRows({*t.followUpOf}).empty()))
            t.followUpOf.reset();
        t.createdAt = stamp.date;
        t.updatedAt = stamp.date;
        t.revision = 1;
        t.deletedAt.reset();
        // Keeps completedAt tied to the completed status: a task created completed keeps the time
        // given or takes the stamp, and one in another status loses it.
        if (t.status == TaskStatus::completed) {
            if (!t.completedAt)
                t.completedAt = stamp.date;
        } else {
            t.completedAt.reset();
        }
        // 0 fills the row for an absent position until reconcileTasks writes the block's real
        // place. The document change below gets the optional itself, so absent still means the
        // end.
        t.position = position.value_or(0);
        tasks.insert(t, std::nullopt);
        activity(t.id, "created");
        effects.changes.push_back(TaskDocumentChange::insert(t.noteID, TaskBlock{t.id, t.blockID}, position));
        effects.notes.insert(t.noteID);
    };
    auto setRow = [&](const char *sql, const SQLValues &values) { m_db->execute(sql, values); };

    if (const auto *c = std::get_if<TaskCommand::Create>(&command.payload)) {
        create(c->record, c->position);
    } else if (const auto *c = std::get_if<TaskCommand::CreateMany>(&command.payload)) {
        for (const TaskRecord &t : c->records)
            create(t, t.position);
    } else if (const auto *c = std::get_if<TaskCommand::Update>(&command.payload)) {
        const TaskRecord stored = tasks.liveTask(c->id);
        TaskPatch patch = c->patch;
        // A patch with a new title and the completed status changes the title alone. Resetting the
        // copy also keeps status out of the field names logged below.
        if (patch.status && (!TaskStatuses::isActive(*patch.status) || !TaskStatuses::isActive(stored.status)))
            patch.status.reset(); // completing and reopening have their own commands
        const TaskRecord updated = TaskWriter::validated(patch.applied(stored));
        // Compared after validation, so setting a title to its present value raises no revision
        // and logs nothing.
        if (updated == stored)
            return;
        tasks.write(updated, stamp);
        ScheduleWriter(m_writer).rescheduleReminders(stored, updated, stamp);
        activity(c->id, "updated", patch.fieldNames());
        if (patch.title)
            effects.notes.insert(stored.noteID);
    } else if (const auto *c = std::get_if<TaskCommand::Complete>(&command.payload)) {
        TaskRecord t = tasks.liveTask(c->id);
        // Stops a second completion from making a second successor.
        if (t.status == TaskStatus::completed)
            return;
        const TaskStatus previous = t.status;
        t.status = TaskStatus::completed;
        t.completedAt = stamp.date;
        tasks.write(t, stamp);
        activity(t.id, "completed", {QStringLiteral("from:") + TaskStatuses::rawValue(previous)});
        ScheduleWriter(m_writer).makeSuccessor(t, operationID, stamp, effects);
    } else if (const auto *c = std::get_if<TaskCommand::Reopen>(&command.payload)) {
        TaskRecord t = tasks.liveTask(c->id);
        if (TaskStatuses::isActive(t.status))
            return;
        t.status = TaskStatus::open;
        t.completedAt.reset();
        tasks.write(t, stamp);
        activity(t.id, "reopened");
    } else if (const auto *c = std::get_if<TaskCommand::Trash>(&command.payload)) {
        for (const QString &id : c->ids) {
            const std::vector<TaskRecord> rows = tasks.taskRows({id});
            if (rows.empty())
                throw TaskException(TaskError::notFound);
            const TaskRecord &t = rows.front();
            // An already trashed task is passed over, which also covers an id listed twice, since
            // the row is read anew for each id. A missing id instead fails the whole list.
            if (t.deletedAt)
                continue;
            // The reason decides what brings the task back: restoreTasks picks out tasks trashed
            // with 'note', so one trashed as 'user' stays in the trash when its note is restored.
            tasks.setDeleted(id, QStringLiteral("user"), stamp);
            activity(id, "trashed", {QStringLiteral("user")});
            effects.changes.push_back(TaskDocumentChange::remove(t.noteID, t.blockID));
            effects.notes.insert(t.noteID);
        }
    } else if (const auto *c = std::get_if<TaskCommand::Restore>(&command.payload)) {
        for (const QString &id : c->ids) {
            const std::vector<TaskRecord> rows = tasks.taskRows({id});
            if (rows.empty())
                throw TaskException(TaskError::notFound);
            const TaskRecord &t = rows.front();
            if (!t.deletedAt)
                continue;
            QString noteID = t.noteID;
            std::optional<std::int64_t> position = t.position;
            // With its old note gone or trashed, the task goes to the end of the inbox note. The
            // old note joins effects.notes so that its search entry is refreshed too.
            if (!tasks.noteIsLive(t.noteID)) {
                effects.notes.insert(t.noteID);
                noteID = tasks.tasksInboxNoteID();
                position.reset();
            }
            setRow("UPDATE tasks SET deleted_at = NULL, deleted_with = NULL, note_id = ?2, updated_at = ?3,"
                   " revision = revision + 1 WHERE id = ?1",
                   {id, noteID, stamp.text});
            activity(id, "restored");
            effects.changes.push_back(TaskDocumentChange::insert(noteID, TaskBlock{id, t.blockID}, position));
            effects.notes.insert(noteID);
        }
    } else if (const auto *c = std::get_if<TaskCommand::Move>(&command.payload)) {
        const TaskRecord t = tasks.liveTask(c->id);
        if (!tasks.noteIsLive(c->toNoteID))
            throw TaskException(TaskError::noteUnavailable);
        if (t.noteID == c->toNoteID)
            return;
        setRow("UPDATE tasks SET note_id = ?2, note_position = ?3, updated_at = ?4, revision = revision + 1"
               " WHERE id = ?1",
               {t.id, c->toNoteID, SQLValue::integer(c->position.value_or(0)), stamp.text});
        activity(t.id, "moved");
        // Two separate changes, since the two documents may be saved at different times. The
        // removal can settle while the insert still waits.
        effects.changes.push_back(TaskDocumentChange::remove(t.noteID, t.blockID));
        effects.changes.push_back(TaskDocumentChange::insert(c->toNoteID, TaskBlock{t.id, t.blockID}, c->position));
        effects.notes.insert(t.noteID);
        effects.notes.insert(c->toNoteID);
    } else if (const auto *c = std::get_if<TaskCommand::ConvertToChecklist>(&command.payload)) {
        const TaskRecord t = tasks.liveTask(c->id);
        // Unlike trashing, this queues no document change, so the operation is recorded as applied
        // right away.
        tasks.setDeleted(t.id, QStringLiteral("converted"), stamp);
        activity(t.id, "convertedToChecklist");
        effects.notes.insert(t.noteID);
    } else {
        // The schedule commands get the same effects, so perform treats their changes, notes and
        // extra tasks as it does those made here.
        ScheduleWriter(m_writer).executeSchedule(command, operationID, stamp, effects);
    }
}

} // namespace tovra
