// Reminders, repeat series and deliveries on the writer, and the task commands about
// them. A reminder's generation numbers its firings: whatever moves a firing starts the
// next one, so each firing keeps its own key and delivery record.
#include "TovraStore/ScheduleWriter.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraStore/Rows.h"
#include "TovraStore/TaskRows.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

// The limit is inclusive and applies to both signs: offsets of 527040 and -527040 pass
// checkReminder, 527041 does not.
constexpr std::int64_t kMaxOffsetMinutes = 527040; // 366 days

bool inRange(Instant at)
{
    return Rows::isSupportedInstant(at.secondsSince1970);
}

// Two instants with the same millis() value come out equal, so replaceReminders does not take a
// finer difference for a change. Absent stays absent.
std::optional<Instant> roundedToMillis(const std::optional<Instant> &at)
{
    return at ? std::optional(Instant::fromMillis(at->millis())) : std::nullopt;
}

// Gathers every test into one flag and throws a single error for all of them. The generation is
// not tested, because replaceReminders ignores the incoming one and sets its own.
void checkReminder(const Reminder &r, const QString &taskID)
{
    bool ok = r.taskID == taskID && ID::isValid(r.id) && r.dateOnlyHour >= 0 && r.dateOnlyHour <= 23
        && r.dateOnlyMinute >= 0 && r.dateOnlyMinute <= 59 && (!r.snoozedUntil || inRange(*r.snoozedUntil));
    switch (r.kind.type) {
    case Reminder::Kind::Type::absolute:
        ok = ok && inRange(r.kind.at);
        break;
    case Reminder::Kind::Type::dueOffset:
        ok = ok && r.kind.minutes >= -kMaxOffsetMinutes && r.kind.minutes <= kMaxOffsetMinutes;
        break;
    case Reminder::Kind::Type::nextCheck:
        break;
    }
    if (!ok)
        throw TaskException(TaskError::invalidReminder);
}

// Reads an occurrence key as a number: "12" gives 12 and "-3" gives -3, while an empty key or "1a"
// gives nothing. The pattern is tested first because toLongLong alone would also accept
// surrounding spaces. A key of 20 nines fits the pattern but overflows, which clears ok and also
// gives nothing.
std::optional<std::int64_t> occurrenceIndex(const QString &key)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(key).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = key.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

} // namespace

std::optional<TaskSeries> ScheduleWriter::seriesRow(const QString &id)
{
    static const std::string sql =
        std::string("SELECT ") + Rows::kSeriesColumns + " FROM task_series WHERE id = ?";
    // The row reader returns an optional of its own, so value_or flattens two levels: no such row
    // and a row that cannot be read both come back as absent.
    return m_db->queryOne(sql, {id}, Rows::series).value_or(std::nullopt);
}

// The revision comes from the stored row and not from the value passed in: a row at revision 4
// goes to 5 whatever series.revision says. The creation time is set on insert and left out of the
// update list, so it survives rewrites.
void ScheduleWriter::saveSeries(const TaskSeries &series, const Stamp &stamp)
{
    QString rule;
    try {
        rule = QString::fromUtf8(series.rule.json().encoded(false));
    } catch (const JSONError &) {
        // A rule that fails to encode is stored as an empty object, so the anchor and the active
        // state are still written.
        rule = QStringLiteral("{}");
    }
    const SQLValues anchor = Rows::whenValues(series.anchor);
    m_db->execute("INSERT INTO task_series (id, rule, anchor_kind, anchor_date, anchor_at, anchor_zone, active,"
                  " created_at, updated_at, revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, 1)"
                  " ON CONFLICT (id) DO UPDATE SET rule = excluded.rule, anchor_kind = excluded.anchor_kind,"
                  " anchor_date = excluded.anchor_date, anchor_at = excluded.anchor_at,"
                  " anchor_zone = excluded.anchor_zone, active = excluded.active, updated_at = excluded.updated_at,"
                  " revision = task_series.revision + 1",
                  {series.id, rule, anchor[0], anchor[1], anchor[2], anchor[3], SQLValue::integer(series.active ? 1 : 0),
                   stamp.text});
}

// Writes the generation it is given. The caller must choose one that has no delivery record yet
// for this id, as replaceReminders does by lookup and makeSuccessor by using a fresh id.
void ScheduleWriter::insertReminder(const Reminder &r, const Stamp &stamp)
{
    // The three values are used by position, as kind, absolute_at and offset_minutes;
    // updateReminder relies on the same order.
    const SQLValues kind = Rows::reminderKindValues(r.kind);
    m_db->execute("INSERT INTO reminders (id, task_id, kind, absolute_at, offset_minutes, date_only_hour,"
                  " date_only_minute, snoozed_until, generation, enabled, created_at, updated_at)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
                  {r.id, r.taskID, kind[0], kind[1], kind[2], SQLValue::integer(r.dateOnlyHour),
                   SQLValue::integer(r.dateOnlyMinute), Rows::optionalTimestamp(r.snoozedUntil), SQLValue::integer(r.generation),
                   SQLValue::integer(r.enabled ? 1 : 0), stamp.text});
}

// Does not raise the generation itself. A caller that moves a firing must do so first, or the new
// firing would share the key and delivery record of the old one.
void ScheduleWriter::updateReminder(const Reminder &r, const Stamp &stamp)
{
    const SQLValues kind = Rows::reminderKindValues(r.kind);
    m_db->execute("UPDATE reminders SET kind = ?2, absolute_at = ?3, offset_minutes = ?4, date_only_hour = ?5,"
                  " date_only_minute = ?6, snoozed_until = ?7, generation = ?8, enabled = ?9, updated_at = ?10"
                  " WHERE id = ?1",
                  {r.id, kind[0], kind[1], kind[2], SQLValue::integer(r.dateOnlyHour), SQLValue::integer(r.dateOnlyMinute),
                   Rows::optionalTimestamp(r.snoozedUntil), SQLValue::integer(r.generation), SQLValue::integer(r.enabled ? 1 : 0),
                   stamp.text});
}

std::vector<Reminder> ScheduleWriter::reminderRows(const QString &taskID)
{
    static const std::string sql =
        std::string("SELECT ") + Rows::kReminderColumns + " FROM reminders WHERE task_id = ? ORDER BY created_at, id";
    std::vector<Reminder> out;
    for (auto &r : m_db->query(sql, {taskID}, Rows::reminder))
        if (r)
            out.push_back(std::move(*r));
    return out;
}

// Disabled reminders are included, since reminderRows does not filter on that. A task listed twice
// adds nothing to the set.
QSet<QString> ScheduleWriter::reminderKeys(const std::vector<QString> &taskIDs)
{
    QSet<QString> keys;
    for (const QString &id : taskIDs)
        for (const Reminder &r : reminderRows(id))
            keys.insert(r.key());
    return keys;
}

void ScheduleWriter::recordDeliveries(const std::vector<ReminderDelivery> &deliveries)
{
    if (deliveries.empty())
        return;
    const Stamp stamp = now();
    m_db->transaction("IMMEDIATE", [&] {
        // The WHERE clause makes 'delivered' and 'missed' final. With a stored 'delivered', an
        // incoming 'missed' changes nothing, while another 'delivered' still refreshes fire_at and
        // updated_at. A stored record in another state takes whatever comes in.
        for (const ReminderDelivery &d : deliveries)
            m_db->execute("INSERT INTO reminder_deliveries (reminder_id, generation, channel, fire_at, state, updated_at)"
                          " VALUES (?1, ?2, 'local', ?3, ?4, ?5) ON CONFLICT (reminder_id, generation, channel)"
                          " DO UPDATE SET fire_at = excluded.fire_at, state = excluded.state,"
                          " updated_at = excluded.updated_at"
                          " WHERE reminder_deliveries.state NOT IN ('delivered', 'missed')"
                          " OR excluded.state = reminder_deliveries.state",
                          {d.reminderID, SQLValue::integer(d.generation), Rows::timestamp(d.fireAt),
                           DeliveryStates::rawValue(d.state), stamp.text});
    });
}

// --- The schedule commands ---

void ScheduleWriter::executeSchedule(const TaskCommand &command, const QString &operationID, const Stamp &stamp,
                                     TaskCommandEffects &effects)
{
    // Built on the same writer as this object, so task rows, activity and reminders are written
    // over one connection.
    TaskWriter tasks(m_writer);
    auto record = [&](const QString &taskID, const char *action, const QStringList &fields = {}) {
        tasks.writeActivity(taskID, QString::fromLatin1(action), operationID, fields, stamp);
    };
    if (const auto *c = std::get_if<TaskCommand::SetReminders>(&command.payload)) {
        const TaskRecord task = tasks.liveTask(c->taskID);
        replaceReminders(task, c->reminders, stamp);
        record(task.id, "remindersChanged");
    } else if (const auto *c = std::get_if<TaskCommand::Snooze>(&command.payload)) {
        tasks.liveTask(c->taskID);
        std::optional<Reminder> reminder;
        // Searches only the rows of the named task, so the id of another task's reminder ends as
        // invalidReminder and is not snoozed.
        for (Reminder &r : reminderRows(c->taskID))
            if (r.id == c->reminderID)
                reminder = std::move(r);
        if (!reminder || !inRange(c->until))
            throw TaskException(TaskError::invalidReminder);
        reminder->snoozedUntil = Instant::fromMillis(c->until.millis());
        // If generation 3 was already delivered, the snoozed firing becomes 4 and recordDeliveries
        // inserts a new row for it. Under 3 it would meet the final 'delivered' record and its new
        // state would be dropped.
        reminder->generation += 1;
        updateReminder(*reminder, stamp);
        record(c->taskID, "snoozed");
    } else if (const auto *c = std::get_if<TaskCommand::SetRepeat>(&command.payload)) {
        setRepeat(*c, operationID, stamp, effects);
    } else if (const auto *c = std::get_if<TaskCommand::CreateFollowUp>(&command.payload)) {
        createFollowUp(*c, operationID, stamp, effects);
    } else if (const auto *c = std::get_if<TaskCommand::ResponseReceived>(&command.payload)) {
        const TaskRecord before = tasks.liveTask(c->id);
        // A task that is not waiting is left as it is, without an activity entry, so repeating the
        // command has no further effect.
        if (before.status != TaskStatus::waiting)
            return;
        TaskRecord after = before;
        after.status = TaskStatus::open;
        after.nextCheck.reset();
        tasks.write(after, stamp);
        // Needs both states of the task, because it compares their due and nextCheck. If nextCheck
        // was already empty, nothing differs and the reminders stay as they are.
        rescheduleReminders(before, after, stamp);
        record(c->id, "responseReceived");
    } else if (const auto *c = std::get_if<TaskCommand::Uncomplete>(&command.payload)) {
        uncomplete(c->id, operationID, stamp, effects);
    }
}

// A new rule is never written into the old series: that one is switched off and a fresh one starts
// with this task as occurrence 0. Without a rule the active series is only switched off. The task
// keeps its series_id then, and makeSuccessor stops when it finds the series inactive.
void ScheduleWriter::setRepeat(const TaskCommand::SetRepeat &c, const QString &operationID, const Stamp &stamp,
                               TaskCommandEffects &effects)
{
    TaskWriter tasks(m_writer);
    const TaskRecord task = tasks.liveTask(c.taskID);
    std::optional<TaskSeries> old = task.seriesID ? seriesRow(*task.seriesID) : std::nullopt;
    if (!c.rule) {
        if (old && old->active) {
            old->active = false;
            saveSeries(*old, stamp);
            effects.series.push_back(old->id);
            tasks.writeActivity(task.id, QStringLiteral("repeatOff"), operationID, {}, stamp);
        }
        return;
    }
    // The due date is required because it becomes the anchor below. The test comes before the old
    // series is switched off, so a refused command has written nothing.
    if (!c.rule->isValid() || !task.due || !TaskStatuses::isActive(task.status))
        throw TaskException(TaskError::invalidRepeat);
    if (old && old->active) {
        old->active = false;
        saveSeries(*old, stamp);
        effects.series.push_back(old->id);
    }
    TaskSeries series;
    series.id = ID::make();
    series.rule = *c.rule;
    series.anchor = *task.due;
    series.active = true;
    series.revision = 1;
    saveSeries(series, stamp);
    effects.series.push_back(series.id);
    // The key is '0' because the series is anchored on this very task's due date; makeSuccessor
    // later counts on from that number.
    m_db->execute("UPDATE tasks SET series_id = ?2, occurrence_key = '0', updated_at = ?3, revision = revision + 1"
                  " WHERE id = ?1",
                  {task.id, series.id, stamp.text});
    tasks.writeActivity(task.id, QStringLiteral("repeatSet"), operationID, {}, stamp);
    // An active task can already have a live successor, for example one that uncomplete kept. It
    // joins the new series as occurrence 1, so that completing the task again does not lead to a
    // second one.
    for (const TaskRecord &successor : liveSuccessors(task.id)) {
        if (!TaskStatuses::isActive(successor.status))
            continue;
        // Only an untouched successor of a schedule rule is moved to the series' date 1. In other
        // cases, or when the rule gives no such date, it keeps its due date and just changes
        // series.
        if (series.rule.mode == RecurrenceRule::Mode::schedule && isUntouched(successor.id)) {
            if (const auto day = series.scheduledDate(1)) {
                TaskRecord moved = successor;
                moved.due = series.due(*day);
                tasks.write(moved, stamp);
                rescheduleReminders(successor, moved, stamp);
            }
        }
        // Has to follow tasks.write, whose record still carries the old series link and key. No
        // activity is written for the successor, so this relinking does not make it count as
        // touched.
        m_db->execute("UPDATE tasks SET series_id = ?2, occurrence_key = '1', updated_at = ?3 WHERE id = ?1",
                      {successor.id, series.id, stamp.text});
        effects.extra.push_back(successor.id);
    }
}

void ScheduleWriter::createFollowUp(const TaskCommand::CreateFollowUp &c, const QString &operationID,
                                    const Stamp &stamp, TaskCommandEffects &effects)
{
    TaskWriter tasks(m_writer);
    const std::vector<TaskRecord> originals = tasks.taskRows({c.of});
    // A deleted original counts as not found, but a completed one may still get a follow-up.
    if (originals.empty() || originals.front().deletedAt)
        throw TaskException(TaskError::notFound);
    TaskRecord original = originals.front();
    if (!ID::isCanonical(c.record.id) || !ID::isCanonical(c.record.blockID))
        throw TaskException(TaskError::invalidID);
    // taskRows returns deleted tasks as well, so the id of a deleted task is refused too.
    if (!tasks.taskRows({c.record.id}).empty())
        throw TaskException(TaskError::duplicateID);
    if (!tasks.noteIsLive(c.record.noteID))
        throw TaskException(TaskError::noteUnavailable);
    TaskRecord followUp = TaskWriter::validated(c.record);
    // The fields from here on are set after validation and override whatever the command's record
    // held, so a follow-up cannot arrive completed, deleted or as part of a series.
    followUp.followUpOf = original.id;
    followUp.status = TaskStatus::open;
    followUp.completedAt.reset();
    followUp.seriesID.reset();
    followUp.occurrenceKey.reset();
    followUp.deletedAt.reset();
    followUp.createdAt = stamp.date;
    followUp.updatedAt = stamp.date;
    followUp.revision = 1;
    followUp.position = c.position.value_or(0);
    tasks.insert(followUp, std::nullopt);
    tasks.writeActivity(followUp.id, QStringLiteral("created"), operationID, {QStringLiteral("followUp")}, stamp);
    // Runs once the task row exists. Each reminder must already name the new task's id, or
    // checkReminder refuses it.
    replaceReminders(followUp, c.reminders, stamp);
    // Passes the position on as given, so an absent one stays absent here although the row itself
    // was stored with 0.
    effects.changes.push_back(
        TaskDocumentChange::insert(followUp.noteID, TaskBlock{followUp.id, followUp.blockID}, c.position));
    effects.notes.insert(followUp.noteID);
    tasks.writeActivity(original.id, QStringLiteral("followUpCreated"), operationID, {}, stamp);
    if (c.completeOriginal && original.status != TaskStatus::completed) {
        // Kept before the status is overwritten, because the "from:" entry written below is what
        // statusBeforeCompletion reads when the task is reopened.
        const TaskStatus previous = original.status;
        original.status = TaskStatus::completed;
        original.completedAt = stamp.date;
        tasks.write(original, stamp);
        tasks.writeActivity(original.id, QStringLiteral("completed"), operationID,
                            {QStringLiteral("from:") + TaskStatuses::rawValue(previous)}, stamp);
        // A follow-up does not replace the repeat: completing a repeating original here still
        // brings its next occurrence. The call comes after the completed state is written.
        makeSuccessor(original, operationID, stamp, effects);
    }
}

// Reopens the task and takes back the occurrence its completion produced, unless that occurrence
// has since been worked on. A task that is not completed is left alone.
void ScheduleWriter::uncomplete(const QString &id, const QString &operationID, const Stamp &stamp,
                                TaskCommandEffects &effects)
{
    TaskWriter tasks(m_writer);
    TaskRecord task = tasks.liveTask(id);
    if (task.status != TaskStatus::completed)
        return;
    // Falls back to open when the activity holds no usable earlier status.
    task.status = statusBeforeCompletion(id).value_or(TaskStatus::open);
    task.completedAt.reset();
    tasks.write(task, stamp);
    tasks.writeActivity(id, QStringLiteral("reopened"), operationID, {}, stamp);
    for (const TaskRecord &successor : liveSuccessors(id)) {
        // Both tests are needed to take a successor back: no activity beyond being created, undone
        // or redone, and a status that is still open. One that fails either test stays, with an
        // entry on the reopened task and a notice to the user.
        if (!isUntouched(successor.id) || successor.status != TaskStatus::open) {
            tasks.writeActivity(id, QStringLiteral("successorKept"), operationID, {}, stamp);
            effects.notices.append(
                QStringLiteral("The next occurrence was kept because it was changed after it was created."));
            continue;
        }
        tasks.setDeleted(successor.id, QStringLiteral("user"), stamp);
        // This entry must be the successor's latest one: makeSuccessor looks for it when the task
        // is completed again and then revives this row instead of making a new task.
        tasks.writeActivity(successor.id, QStringLiteral("undone"), operationID, {}, stamp);
        effects.changes.push_back(TaskDocumentChange::remove(successor.noteID, successor.blockID));
        effects.notes.insert(successor.noteID);
        effects.extra.push_back(successor.id);
    }
}

// Goes by generated_from and not by series, so setRepeat still finds successors that belong to the
// previous series.
std::vector<TaskRecord> ScheduleWriter::liveSuccessors(const QString &taskID)
{
    static const std::string sql = std::string("SELECT ") + Rows::kTaskColumns
        + " FROM tasks WHERE generated_from = ? AND deleted_at IS NULL";
    return m_db->query(sql, {taskID}, Rows::task);
}

// Compares the list with the stored rows by id. Stored ids not in the list are deleted, known ids
// are skipped or updated, and new ids are inserted; an empty list removes every reminder read for
// the task.
void ScheduleWriter::replaceReminders(const TaskRecord &task, const std::vector<Reminder> &reminders,
                                      const Stamp &stamp)
{
    QHash<QString, Reminder> current;
    for (Reminder &r : reminderRows(task.id))
        current.insert(r.id, std::move(r));
    QSet<QString> kept;
    for (const Reminder &r : reminders)
        kept.insert(r.id);
    for (const Reminder &r : std::as_const(current))
        if (!kept.contains(r.id))
            m_db->execute("DELETE FROM reminders WHERE id = ?", {r.id});
    for (Reminder r : reminders) {
        // Checked one by one, after the deletes and after earlier entries were written. A throw
        // here therefore relies on the caller's transaction being rolled back.
        checkReminder(r, task.id);
        r.snoozedUntil = roundedToMillis(r.snoozedUntil);
        const auto stored = current.constFind(r.id);
        if (stored != current.constEnd()) {
            // The incoming generation plays no part in the comparison. Both snooze times go
            // through the same rounding, so a stored value with a finer part does not look
            // changed.
            const bool unchanged = r.kind == stored->kind && r.dateOnlyHour == stored->dateOnlyHour
                && r.dateOnlyMinute == stored->dateOnlyMinute && r.enabled == stored->enabled
                && roundedToMillis(r.snoozedUntil) == roundedToMillis(stored->snoozedUntil);
            if (unchanged)
                continue;
            // Counts on from the stored row, so a stale number in the incoming value cannot bring
            // back an old key. Any difference counts, including switching the reminder on or off.
            r.generation = stored->generation + 1;
            updateReminder(r, stamp);
            continue;
        }
        // The id is not among this task's stored reminders, so a hit means another row owns it. A
        // new id listed twice is also refused here, since its first entry has just been inserted.
        const bool takenElsewhere =
            m_db->queryOne("SELECT 1 FROM reminders WHERE id = ?", {r.id}, [](const Row &) { return true; })
                .value_or(false);
        if (takenElsewhere)
            throw TaskException(TaskError::invalidReminder);
        // A key that has a delivery record is never used again.
        r.generation = m_db->queryOne("SELECT coalesce(max(generation), 0) + 1 FROM reminder_deliveries"
                                      " WHERE reminder_id = ?",
                                      {r.id}, [](const Row &row) { return row.integer(0); })
                           .value_or(1);
        insertReminder(r, stamp);
    }
}

// Both records must be the same task in two states, since the reminders are read by the id of the
// second. Each reminder is then compared by its own base firing, so those the change does not move
// keep their generation and snooze.
void ScheduleWriter::rescheduleReminders(const TaskRecord &before, const TaskRecord &after, const Stamp &stamp)
{
    if (before.due == after.due && before.nextCheck == after.nextCheck)
        return;
    for (Reminder r : reminderRows(after.id)) {
        if (r.baseFireDate(before) == r.baseFireDate(after))
            continue;
        r.generation += 1;
        // The snooze was set for the firing that has just been replaced, so it must not delay the
        // new one.
        r.snoozedUntil.reset();
        updateReminder(r, stamp);
    }
}

// Any other action counts as a touch, so one 'snoozed' entry makes the result false. A task with
// no entries at all is untouched.
bool ScheduleWriter::isUntouched(const QString &taskID)
{
    return m_db->queryOne("SELECT count(*) FROM task_activity WHERE task_id = ?"
                          " AND action NOT IN ('created', 'undone', 'redone')",
                          {taskID}, [](const Row &r) { return r.integer(0); })
               .value_or(0)
        == 0;
}

std::optional<TaskStatus> ScheduleWriter::statusBeforeCompletion(const QString &taskID)
{
    // The id breaks ties between entries written at the same time, so the choice is stable.
    const auto fields = m_db->queryOne("SELECT fields FROM task_activity WHERE task_id = ? AND action = 'completed'"
                                       " ORDER BY at DESC, id DESC LIMIT 1",
                                       {taskID}, [](const Row &r) { return r.optionalText(0); });
    // Two levels again: the outer optional is empty when there is no such entry, the inner one
    // when its fields column is null.
    if (!fields || !*fields)
        return std::nullopt;
    const auto json = Rows::decodedJSON((*fields)->toUtf8());
    if (!json || !json->arrayValue())
        return std::nullopt;
    for (const JSONValue &v : *json->arrayValue()) {
        const auto s = v.stringValue();
        if (!s || !s->startsWith(QLatin1String("from:")))
            continue;
        // Skips the five characters of "from:". A status that is unknown or not active is passed
        // over and the search goes on, so a task is never reopened into a finished state.
        const auto status = TaskStatuses::fromRaw(s->mid(5));
        if (status && TaskStatuses::isActive(*status))
            return status;
    }
    return std::nullopt;
}

// Does nothing, without an error, unless the task has a numeric occurrence key in an active series
// that still has a next occurrence. Otherwise it first tries to revive an undone successor and
// only then makes a new task.
void ScheduleWriter::makeSuccessor(const TaskRecord &of, const QString &operationID, const Stamp &stamp,
                                   TaskCommandEffects &effects)
{
    if (!of.seriesID || !of.occurrenceKey)
        return;
    const auto index = occurrenceIndex(*of.occurrenceKey);
    if (!index)
        return;
    const auto series = seriesRow(*of.seriesID);
    if (!series || !series->active)
        return;
    const auto next = series->successor(*index, stamp.date, stamp.date);
    if (!next)
        return;
    TaskWriter tasks(m_writer);
    static const std::string generatedSQL =
        std::string("SELECT ") + Rows::kTaskColumns + " FROM tasks WHERE generated_from = ? ORDER BY created_at, id";
    // Deleted successors are read as well, as candidates for revival. A live one ends the work, so
    // completing, reopening and completing again does not pile up occurrences.
    const std::vector<TaskRecord> generated = m_db->query(generatedSQL, {of.id}, Rows::task);
    if (std::any_of(generated.begin(), generated.end(), [](const TaskRecord &t) { return t.isLive(); }))
        return;
    const QString nextKey = QString::number(next->index);
    auto occupied = [&](const QString &except) {
        return m_db
            ->queryOne("SELECT 1 FROM tasks WHERE series_id = ? AND occurrence_key = ? AND id != ?",
                       {*of.seriesID, nextKey, except}, [](const Row &) { return true; })
            .value_or(false);
    };

    for (const TaskRecord &s : generated) {
        // If the repeat was set anew while the successor was deleted, that successor still belongs
        // to the previous series, because setRepeat relinks only live ones. It is not revived.
        if (s.seriesID != of.seriesID)
            continue;
        const auto latest = m_db->queryOne("SELECT action FROM task_activity WHERE task_id = ? ORDER BY at DESC, id DESC"
                                           " LIMIT 1",
                                           {s.id}, [](const Row &r) { return r.text(0); });
        // A successor deleted in some other way has a different latest entry and stays deleted.
        if (latest != QStringLiteral("undone"))
            continue;
        // Another task of the series, even a deleted one, may already hold this occurrence number.
        // Then nothing is revived or made.
        if (occupied(s.id))
            return;
        const bool ownNote = tasks.noteIsLive(s.noteID);
        // If the successor's note is no longer live, the task goes to the inbox note. Its old
        // position belonged to the former note, so the document change below leaves it out.
        const QString noteID = ownNote ? s.noteID : tasks.tasksInboxNoteID();
        TaskRecord restored = s;
        restored.due = next->due;
        tasks.write(restored, stamp);
        // Must follow tasks.write: the restored record still holds the old note, key and deletion
        // mark, and this statement has the last word on them.
        m_db->execute("UPDATE tasks SET deleted_at = NULL, deleted_with = NULL, note_id = ?2, occurrence_key = ?3,"
                      " updated_at = ?4 WHERE id = ?1",
                      {s.id, noteID, nextKey, stamp.text});
        // The next occurrence is worked out from the present completion, so its due date can
        // differ from the one the successor had when it was undone.
        rescheduleReminders(s, restored, stamp);
        tasks.writeActivity(s.id, QStringLiteral("redone"), operationID, {}, stamp);
        effects.changes.push_back(TaskDocumentChange::insert(
            noteID, TaskBlock{s.id, s.blockID}, ownNote ? std::optional<std::int64_t>(s.position) : std::nullopt));
        effects.extra.push_back(s.id);
        return;
    }

    if (occupied(QString()))
        return;
    TaskRecord successor;
    successor.blockID = ID::make();
    successor.id = ID::make();
    // Note, text, flag, priority and assignee carry over. The next check does not, so the new
    // occurrence starts without one.
    successor.noteID = of.noteID;
    successor.title = of.title;
    successor.details = of.details;
    successor.flagged = of.flagged;
    successor.priority = of.priority;
    successor.assignee = of.assignee;
    successor.status = TaskStatus::open;
    successor.due = next->due;
    successor.seriesID = of.seriesID;
    successor.occurrenceKey = nextKey;
    successor.createdAt = stamp.date;
    successor.updatedAt = stamp.date;
    successor.revision = 1;
    successor.position = of.position + 1;
    tasks.insert(successor, of.id);
    QStringList fields{QStringLiteral("repeat")};
    // With two occurrences skipped the entry's fields are "repeat" and "skipped:2"; with none,
    // just "repeat".
    if (next->skipped > 0)
        fields.append(QStringLiteral("skipped:") + QString::number(next->skipped));
    tasks.writeActivity(successor.id, QStringLiteral("created"), operationID, fields, stamp);
    for (Reminder r : reminderRows(of.id)) {
        // Only reminders relative to the due date make sense for the new date. An absolute one
        // would name the same instant again, and the new task has no next check to be reminded of.
        if (r.kind.type != Reminder::Kind::Type::dueOffset)
            continue;
        r.id = ID::make();
        r.taskID = successor.id;
        // The copy has a fresh id and so no earlier firings, which lets its count start at 1.
        r.generation = 1;
        r.snoozedUntil.reset();
        insertReminder(r, stamp);
    }
    effects.changes.push_back(
        TaskDocumentChange::insert(of.noteID, TaskBlock{successor.id, successor.blockID}, successor.position));
    effects.extra.push_back(successor.id);
}

} // namespace tovra
