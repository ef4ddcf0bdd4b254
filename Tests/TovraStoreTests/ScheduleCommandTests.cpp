/*
 * Runs commands for reminders, snoozes, repeats, follow-ups and deliveries against a test store,
 * then checks the stored rows, the history and the command results. The fixture adds one note to
 * the base fixture and builds tasks and reminders in it. Tests send a command through run, or
 * through failure when it must be refused, and read the outcome back from the store. Two counters
 * link the parts. A reminder's generation rises when its firing changes and ties deliveries to it,
 * and a task's occurrence key numbers its place in a repeat series.
 */
#include "TovraStore/ScheduleWriter.h"

#include "StoreTasksFixture.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using namespace test;

class Schedules : public TaskCommands {
protected:
    QString a;
    void SetUp() override
    {
        // An override replaces the base version, so the base has to be called, and before the note
        // is made.
        TaskCommands::SetUp();
        a = note();
    }
    // A task due one day after the start, in UTC, open unless told otherwise.
    TaskRecord dueTask(const char *name, TaskStatus status = TaskStatus::open)
    {
        TaskRecord t = record(name, a);
        t.due = When::instant(Instant(kStart + 86400), QStringLiteral("UTC"));
        t.status = status;
        // Position 4 matters to later checks: the successor of a repeating task is expected at 5.
        run(TaskCommand::Create{t, 4}, QStringLiteral("create-") + QString::fromUtf8(name));
        // This is the record as sent, not as stored. A series set later is missing from it and has
        // to be read from the store.
        return t;
    }
    Reminder reminder(const char *name, const TaskRecord &task, Reminder::Kind kind)
    {
        // Nothing is stored here; the reminder only reaches the store through SetReminders.
        // Commands can refer to it later through uid with the same name.
        Reminder r;
        r.id = uid(name);
        r.taskID = task.id;
        r.kind = kind;
        return r;
    }
    // "id-name:generation" of the task's reminders, by creation, then id.
    QString generations(const TaskRecord &task)
    {
        // Each reminder adds its generation, followed by z while it is snoozed, so "3z 1" is a
        // snoozed reminder at generation 3 and a plain one at 1. No reminders give an empty
        // string.
        QStringList out;
        for (const Reminder &r : get(store->tasks().reminders(task.id)))
            out.append(QString::number(r.generation) + (r.snoozedUntil ? QStringLiteral("z") : QString()));
        return out.join(QLatin1Char(' '));
    }
    RecurrenceRule daily(RecurrenceRule::Mode mode = RecurrenceRule::Mode::schedule, std::int64_t times = 0)
    {
        // A count of 0 means that the repeat never ends.
        return RecurrenceRule(RecurrenceRule::Frequency::daily(), 1, mode,
                              times ? RecurrenceRule::End::times(times) : RecurrenceRule::End::never());
    }
    std::vector<TaskRecord> successors(const TaskRecord &of)
    {
        std::vector<TaskRecord> out;
        // The series is taken from the stored task, as the record passed in is often older than
        // its repeat. Tasks without a series are skipped first, so two empty ids can't match each
        // other.
        for (TaskRecord &t : get(store->tasks().allTasks()))
            if (t.id != of.id && t.seriesID && t.seriesID == get(store->tasks().task(of.id))->seriesID)
                out.push_back(std::move(t));
        return out;
    }
};

TEST_F(Schedules, SettingRemindersKeepsGenerationsOfUnchangedOnes)
{
    const TaskRecord t = dueTask("t");
    const TaskRecord other = dueTask("other");
    Reminder r = reminder("r", t, Reminder::Kind::dueOffset(-60));
    run(TaskCommand::SetReminders{t.id, {r}}, "s1");
    EXPECT_EQ(generations(t), QStringLiteral("1"));

    struct Case {
        const char *name;
        std::function<void(Reminder &)> change;
        QString generations;
    };
    // Each case edits a fresh copy of r, while the store keeps what the case before it wrote. The
    // last one therefore disables the reminder again, so that only the offset differs from the
    // stored one. Generations and creation times sent by the caller are ignored: 9 has no effect
    // and the stored 1 remains.
    const Case cases[] = {
        {"same list", [](Reminder &) {}, QStringLiteral("1")},
        {"its own generation and creation", [](Reminder &x) { x.generation = 9; x.createdAt = Instant(3); },
         QStringLiteral("1")},
        {"disabled", [](Reminder &x) { x.enabled = false; }, QStringLiteral("2")},
        {"offset", [](Reminder &x) { x.enabled = false; x.kind = Reminder::Kind::dueOffset(-527040); }, QStringLiteral("3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reminder changed = r;
        c.change(changed);
        run(TaskCommand::SetReminders{t.id, {changed}}, QString::fromUtf8(c.name));
        EXPECT_EQ(generations(t), c.generations);
        // The history gets an entry even when the list is the same and no generation moved.
        EXPECT_TRUE(history(QStringLiteral("t")).endsWith(QStringLiteral("remindersChanged")));
    }

    struct Refused {
        const char *name;
        QString task;
        Reminder reminder;
    };
    // This reminder names the other task but is sent for t, so the mismatch alone has to refuse
    // it.
    Reminder elsewhere = reminder("elsewhere", other, Reminder::Kind::nextCheck());
    Reminder badHour = reminder("hour", t, Reminder::Kind::nextCheck());
    // One past 23, the last hour of a day.
    badHour.dateOnlyHour = 24;
    // The task matches here, but the id is already held by a reminder of t, and an id can't move
    // to another task.
    Reminder taken = reminder("r", other, Reminder::Kind::nextCheck());
    // 527,041 minutes is one more than 366 days of 1440 minutes. The same distance less one minute
    // was accepted above, before the due.
    const Refused refused[] = {
        {"527,041 minutes", t.id, reminder("far", t, Reminder::Kind::dueOffset(527041))},
        {"another task's reminder", t.id, elsewhere},
        {"hour 24", t.id, badHour},
        {"an id another task holds", other.id, taken},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(TaskCommand::SetReminders{c.task, {c.reminder}}, QString::fromUtf8(c.name)),
                  TaskError::invalidReminder);
    }

    // Removing a reminder keeps its deliveries; adding it back continues above them.
    get(store->tasks().recordDeliveries({{r.id, 3, Instant(kStart), DeliveryState::delivered}}));
    run(TaskCommand::SetReminders{t.id, {}}, "none");
    EXPECT_EQ(generations(t), QString());
    run(TaskCommand::SetReminders{t.id, {r}}, "back");
    // The recorded delivery names generation 3, so the reminder returns at 3 + 1. Starting over at
    // 1 would let it reach generation 3 again and meet the old delivery as if it were its own.
    EXPECT_EQ(generations(t), QStringLiteral("4"));
}

TEST_F(Schedules, SnoozingAndMovingTheDueStartNewGenerations)
{
    TaskRecord t = dueTask("t");
    const Reminder r = reminder("r", t, Reminder::Kind::dueOffset(0));
    const Reminder fixed = reminder("fixed", t, Reminder::Kind::absolute(Instant(kStart + 500)));
    run(TaskCommand::SetReminders{t.id, {r}}, "set");
    // The second reminder is added by a later command, so it has a later creation time and comes
    // second in the text, whatever the ids are.
    run(TaskCommand::SetReminders{t.id, {r, fixed}}, "set-2");
    run(TaskCommand::Snooze{t.id, r.id, Instant(kStart + 100.0004)}, "z1");
    run(TaskCommand::Snooze{t.id, r.id, Instant(kStart + 200)}, "z2");
    // Setting r gives generation 1 and each snooze adds one. The reminder that wasn't snoozed
    // stays at 1.
    EXPECT_EQ(generations(t), QStringLiteral("3z 1"));
    EXPECT_EQ(failure(TaskCommand::Snooze{t.id, uid("nobody"), Instant(kStart)}, QStringLiteral("z3")),
              TaskError::invalidReminder);
    // This is the first second of the year 10000, one past the last time that the four-digit form
    // can hold.
    EXPECT_EQ(failure(TaskCommand::Snooze{t.id, r.id, Instant(253402300800.0)}, QStringLiteral("z4")),
              TaskError::invalidReminder);

    // A new due moves the relative reminder only, and ends its snooze.
    run(TaskCommand::Update{t.id, TaskPatch{.due = std::make_optional(std::optional(When::instant(Instant(kStart + 9e4), QStringLiteral("UTC"))))}},
        "due");
    // r is set relative to the due, so it goes from 3 to 4 and loses its z. The fixed one names
    // its own instant and stays at 1.
    EXPECT_EQ(generations(t), QStringLiteral("4 1"));
}

TEST_F(Schedules, SettlingCancelsOnlyFiringsMoreThanAMinutePast)
{
    const TaskRecord t = dueTask("t");
    struct Case {
        const char *name;
        double secondsBefore;
        QString deliveries;
    };
    // The firing lies this many seconds before the command's own stamp. At 59 s it is within the
    // minute and gets no delivery record, while at 61 s it is recorded as canceled and can't fire
    // late.
    const Case cases[] = {{"59 s", 59, QString()}, {"61 s", 61, QStringLiteral("canceled")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tick();
        // The command's stamp is one tick after now.
        const Reminder r = reminder(c.name, t, Reminder::Kind::absolute(Instant(m_now.load() + 1 - c.secondsBefore)));
        run(TaskCommand::SetReminders{t.id, {r}}, QString::fromUtf8(c.name));
        // group_concat over no rows gives NULL, and coalesce turns that into the empty string
        // expected for the first case.
        EXPECT_EQ(text("SELECT coalesce(group_concat(state), '') FROM reminder_deliveries WHERE reminder_id = ?", {r.id}),
                  c.deliveries);
    }
}

TEST_F(Schedules, RepeatsNeedADueAndAnActiveTask)
{
    const TaskRecord t = dueTask("t");
    // Each of the two refused tasks breaks just one condition: this one is open but has no due,
    // the other has a due but is completed.
    TaskRecord undated = record("undated", a);
    run(TaskCommand::Create{undated, std::nullopt}, "c-undated");
    const TaskRecord done = dueTask("done", TaskStatus::completed);
    EXPECT_EQ(failure(TaskCommand::SetRepeat{undated.id, daily()}, QStringLiteral("r1")), TaskError::invalidRepeat);
    EXPECT_EQ(failure(TaskCommand::SetRepeat{done.id, daily()}, QStringLiteral("r2")), TaskError::invalidRepeat);

    // Turning off a repeat that was never set succeeds but leaves no trace in the history.
    run(TaskCommand::SetRepeat{t.id, std::nullopt}, "off-before");
    EXPECT_EQ(history(QStringLiteral("t")), QStringLiteral("created"));
    const TaskCommandResult first = run(TaskCommand::SetRepeat{t.id, daily()}, "first");
    const TaskCommandResult second = run(TaskCommand::SetRepeat{t.id, daily()}, "second");
    // Each result carries the series it wrote, so nobody has to read them all again.
    const auto states = [](const TaskCommandResult &result) {
        QStringList out;
        for (const TaskSeries &series : result.series)
            out << series.id + (series.active ? QStringLiteral(" on") : QStringLiteral(" off"));
        return out;
    };
    // The sizes are asserted before the first series is indexed below.
    ASSERT_EQ(first.series.size(), 1u);
    ASSERT_EQ(second.series.size(), 2u);
    // A new repeat doesn't rewrite the running series. It turns the old one off and starts
    // another, so the second result holds both, the old one first.
    EXPECT_EQ(states(second), (QStringList{first.series[0].id + QStringLiteral(" off"),
                                           *second.tasks.front().seriesID + QStringLiteral(" on")}));
    // Ordering by active as well puts the inactive series first if both have the same creation
    // time.
    EXPECT_EQ(text("SELECT group_concat(active, ' ') FROM (SELECT active FROM task_series ORDER BY created_at, active)"),
              QStringLiteral("0 1"));
    const auto task = get(store->tasks().task(t.id));
    // The task is occurrence 0 of the series it now belongs to, and counting starts over with each
    // new series.
    EXPECT_EQ(task->occurrenceKey, QStringLiteral("0"));
    EXPECT_EQ(text("SELECT active FROM task_series WHERE id = ?", {*task->seriesID}), QStringLiteral("1"));
    EXPECT_EQ(states(run(TaskCommand::SetRepeat{t.id, std::nullopt}, "off")),
              QStringList{*task->seriesID + QStringLiteral(" off")});
    EXPECT_EQ(history(QStringLiteral("t")), QStringLiteral("created repeatSet repeatSet repeatOff"));
    // Turning the repeat off keeps the series as inactive rows; neither is deleted.
    EXPECT_EQ(get(store->tasks().allSeries()).size(), 2u);
}

TEST_F(Schedules, CompletingARepeatingTaskMakesOneSuccessorThatUndoAndRedoKeep)
{
    const TaskRecord t = dueTask("t");
    // One reminder of each kind is set, but only the one relative to the due carries over to the
    // successor. The absolute instant and the next check belong to this occurrence alone.
    run(TaskCommand::SetReminders{t.id,
                                  {reminder("abs", t, Reminder::Kind::absolute(Instant(kStart + 9e4))),
                                   reminder("check", t, Reminder::Kind::nextCheck()),
                                   reminder("before", t, Reminder::Kind::dueOffset(-1440))}},
        "remind");
    run(TaskCommand::SetRepeat{t.id, daily()}, "repeat");

    const TaskCommandResult completed = run(TaskCommand::Complete{t.id}, "complete");
    std::vector<TaskRecord> next = successors(t);
    ASSERT_EQ(next.size(), 1u);
    const TaskRecord s = next[0];
    // One after the completed task at position 4, and the key likewise goes from 0 to 1.
    EXPECT_EQ(s.position, 5);
    EXPECT_EQ(s.occurrenceKey, QStringLiteral("1"));
    EXPECT_EQ(history(s.id), QStringLiteral("created[\"repeat\"]"));
    ASSERT_EQ(completed.pending.size(), 1u);
    EXPECT_EQ(completed.pending[0].position, 5);
    const auto carried = get(store->tasks().reminders(s.id));
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].kind, Reminder::Kind::dueOffset(-1440));
    // The carried reminder starts its own count at 1 and doesn't take over the generation of the
    // one it came from.
    EXPECT_EQ(carried[0].generation, 1);

    // Undoing the completion deletes the untouched successor too, so the result holds both tasks
    // and its pending entry is a removal.
    const TaskCommandResult undone = run(TaskCommand::Uncomplete{t.id}, "uncomplete");
    EXPECT_EQ(kinds(undone.pending), QStringLiteral("remove"));
    EXPECT_EQ(undone.tasks.size(), 2u);
    EXPECT_EQ(column("deleted_with", s.id), QStringLiteral("user"));

    // Three days pass before the second completion, so the first successor's due is out of date by
    // then.
    tick(86400 * 3);
    const TaskCommandResult again = run(TaskCommand::Complete{t.id}, "again");
    next = successors(t);
    ASSERT_EQ(next.size(), 1u);
    // The deleted successor is brought back under its old id, so repeated undoing and completing
    // doesn't pile up tasks. Its due is worked out afresh, which is why it differs from the first
    // one.
    EXPECT_EQ(next[0].id, s.id);
    EXPECT_TRUE(next[0].isLive());
    EXPECT_NE(next[0].due, s.due);
    EXPECT_EQ(history(s.id), QStringLiteral("created[\"repeat\"] undone redone"));
    EXPECT_EQ(kinds(again.pending), QStringLiteral("insert"));

    // An edited successor stays when its task is uncompleted, with one notice, and no other is made.
    run(TaskCommand::Update{s.id, TaskPatch{.title = QStringLiteral("Edited")}}, "edit");
    const TaskCommandResult kept = run(TaskCommand::Uncomplete{t.id}, "uncomplete-2");
    EXPECT_EQ(kept.notices,
              QStringList{QStringLiteral("The next occurrence was kept because it was changed after it was created.")});
    run(TaskCommand::Complete{t.id}, "complete-3");
    // The edited successor still fills the place of the next occurrence, so completing once more
    // adds none.
    EXPECT_EQ(successors(t).size(), 1u);
}

TEST_F(Schedules, SettingARepeatAgainTakesAnUntouchedSuccessorAlong)
{
    struct Case {
        const char *name;
        RecurrenceRule::Mode mode;
        bool dueMoves;
    };
    const Case cases[] = {
        {"on schedule", RecurrenceRule::Mode::schedule, true},
        {"after completion", RecurrenceRule::Mode::afterCompletion, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const TaskRecord t = dueTask(c.name);
        run(TaskCommand::SetRepeat{t.id, daily()}, QStringLiteral("repeat-") + name);
        run(TaskCommand::Complete{t.id}, QStringLiteral("complete-") + name);
        // The edit is made to the completed task, not to its successor, so the successor still
        // counts as untouched.
        run(TaskCommand::Update{t.id, TaskPatch{.title = QStringLiteral("Edited")}}, QStringLiteral("edit-") + name);
        // at throws if no successor was made, so the test fails here instead of reading past the
        // end.
        const TaskRecord before = successors(t).at(0);
        run(TaskCommand::Update{t.id, TaskPatch{.due = std::make_optional(std::optional(When::instant(Instant(kStart + 5 * 86400), QStringLiteral("UTC"))))}},
            QStringLiteral("due-") + name);
        // Completed tasks can't take a repeat: reopen, set it, and look at the successor.
        run(TaskCommand::Reopen{t.id}, QStringLiteral("reopen-") + name);
        const TaskCommandResult set =
            run(TaskCommand::SetRepeat{t.id, daily(c.mode)}, QStringLiteral("again-") + name);
        const auto after = get(store->tasks().task(before.id));
        // The successor moves into the new series along with its task and keeps its place there as
        // occurrence 1.
        EXPECT_EQ(after->seriesID, get(store->tasks().task(t.id))->seriesID);
        EXPECT_EQ(after->occurrenceKey, QStringLiteral("1"));
        // On schedule, the next date is counted from the task's due, so moving that due by days
        // moves the successor. After completion, the due plays no part and the successor's date
        // stays.
        EXPECT_EQ(after->due != before.due, c.dueMoves);
        EXPECT_EQ(set.tasks.size(), 2u);
    }
}

TEST_F(Schedules, NoSuccessorWithoutALiveSeriesOrANextOccurrence)
{
    struct Case {
        const char *name;
        const char *sql; // run after the repeat is set
        std::int64_t times;
    };
    // In the first three cases the SQL breaks the key or the series. The last statement changes
    // nothing and only gives the loop something to run: a series of one occurrence already ends
    // with this task, so no next one exists.
    const Case cases[] = {
        {"key not a number", "UPDATE tasks SET occurrence_key = 'x' WHERE id = ?", 0},
        {"series gone", "DELETE FROM task_series WHERE id = (SELECT series_id FROM tasks WHERE id = ?)", 0},
        {"series inactive", "UPDATE task_series SET active = 0 WHERE id = (SELECT series_id FROM tasks WHERE id = ?)", 0},
        {"last occurrence", "UPDATE tasks SET title = title WHERE id = ?", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskRecord t = dueTask(c.name);
        run(TaskCommand::SetRepeat{t.id, daily(RecurrenceRule::Mode::schedule, c.times)},
            QStringLiteral("repeat-") + QString::fromUtf8(c.name));
        // The rows are changed directly in the database, past the commands, after a valid repeat
        // was set.
        exec(c.sql, {t.id});
        const TaskCommandResult done = run(TaskCommand::Complete{t.id}, QStringLiteral("done-") + QString::fromUtf8(c.name));
        // The completion itself still succeeds. Only the completed task is in the result, and
        // nothing is pending.
        EXPECT_EQ(done.tasks.size(), 1u);
        EXPECT_TRUE(done.pending.empty());
    }
}

TEST_F(Schedules, WaitingFollowUpsAndUncompletingRestoreTheRightStatus)
{
    TaskRecord waiting = record("waiting", a);
    waiting.status = TaskStatus::waiting;
    waiting.nextCheck = When::instant(Instant(kStart + 3600), QStringLiteral("UTC"));
    run(TaskCommand::Create{waiting, std::nullopt}, "c");
    run(TaskCommand::SetReminders{waiting.id, {reminder("check", waiting, Reminder::Kind::nextCheck())}}, "r");
    run(TaskCommand::Snooze{waiting.id, uid("check"), Instant(kStart + 10)}, "z");
    run(TaskCommand::Complete{waiting.id}, "complete");
    run(TaskCommand::Uncomplete{waiting.id}, "uncomplete");
    // The task was waiting before it was completed, so undoing the completion has to restore that
    // and not simply open it.
    EXPECT_EQ(get(store->tasks().task(waiting.id))->status, TaskStatus::waiting);

    run(TaskCommand::ResponseReceived{waiting.id}, "response");
    const auto answered = get(store->tasks().task(waiting.id));
    EXPECT_EQ(answered->status, TaskStatus::open);
    EXPECT_FALSE(answered->nextCheck);
    // Set gives generation 1, the snooze 2 and the response 3. The missing z shows that the snooze
    // ended together with the next check.
    EXPECT_EQ(generations(waiting), QStringLiteral("3"));
    // The task is already open without a next check, so a second response succeeds but leaves the
    // generation at 3.
    run(TaskCommand::ResponseReceived{waiting.id}, "response-again");
    EXPECT_EQ(generations(waiting), QStringLiteral("3"));

    TaskRecord followUp = record("follow", a);
    const TaskCommandResult made =
        run(TaskCommand::CreateFollowUp{followUp, waiting.id, {}, true, std::nullopt}, "follow");
    ASSERT_EQ(made.pending.size(), 1u);
    // No position was given, so the pending entry has none either, while the stored row has 0.
    EXPECT_FALSE(made.pending[0].position);
    EXPECT_EQ(column("note_position", QStringLiteral("follow")), QStringLiteral("0"));
    EXPECT_EQ(column("follow_up_of", QStringLiteral("follow")), waiting.id);
    EXPECT_EQ(history(QStringLiteral("follow")), QStringLiteral("created[\"followUp\"]"));
    // The follow-up was created with the flag that also completes its origin. The entry says
    // "from:open" because the response had already ended the waiting.
    EXPECT_TRUE(history(QStringLiteral("waiting")).endsWith(QStringLiteral("followUpCreated completed[\"from:open\"]")));
    EXPECT_EQ(failure(TaskCommand::CreateFollowUp{record("lost", a), uid("nobody"), {}, false, 1}, QStringLiteral("f2")),
              TaskError::notFound);
}

TEST_F(Schedules, DeliveriesKeepTheirFinalStates)
{
    const TaskRecord t = dueTask("t");
    run(TaskCommand::SetReminders{t.id, {reminder("r", t, Reminder::Kind::dueOffset(0))}}, "r");
    const QString r = uid("r");
    struct Step {
        DeliveryState state;
        double fireAt;
        QString stored;
    };
    // The times are seconds after the start. A delivered record isn't taken back by a later
    // scheduled or missed one, so the third and fourth steps leave it at 20. Another delivered one
    // does replace it, and the time becomes 50.
    const Step steps[] = {
        {DeliveryState::scheduled, 10, QStringLiteral("scheduled 10")},
        {DeliveryState::delivered, 20, QStringLiteral("delivered 20")},
        {DeliveryState::scheduled, 30, QStringLiteral("delivered 20")},
        {DeliveryState::missed, 40, QStringLiteral("delivered 20")},
        {DeliveryState::delivered, 50, QStringLiteral("delivered 50")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.fireAt);
        get(store->tasks().recordDeliveries({{r, 1, Instant(kStart + s.fireAt), s.state}}));
        const auto all = get(store->tasks().reminderDeliveries());
        // All steps name the same reminder and generation, so they share one record.
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(DeliveryStates::rawValue(all[0].state) + QLatin1Char(' ')
                      + QString::number(all[0].fireAt.secondsSince1970 - kStart),
                  s.stored);
    }
    EXPECT_NO_THROW(get(store->tasks().recordDeliveries({})));

    // Records older than 90 days are read only while they name their reminder's current generation.
    get(store->tasks().recordDeliveries({{r, 0, Instant(1e9), DeliveryState::canceled}}));
    // The reminder is at generation 1, so the old record for generation 0 isn't read and only the
    // recent one remains.
    EXPECT_EQ(get(store->tasks().reminderDeliveries()).size(), 1u);
    run(TaskCommand::Snooze{t.id, r, Instant(kStart + 5)}, "z1");
    get(store->tasks().recordDeliveries({{r, 2, Instant(1e9), DeliveryState::canceled}}));
    // The snooze raised the reminder to generation 2, so an equally old record naming 2 is read
    // next to the recent one.
    EXPECT_EQ(get(store->tasks().reminderDeliveries()).size(), 2u);
    run(TaskCommand::Snooze{t.id, r, Instant(kStart + 5)}, "z2");
    // Generation 3 is current now, so the old record for 2 drops out again. The record for
    // generation 1 is recent and stays without being current.
    EXPECT_EQ(get(store->tasks().reminderDeliveries()).size(), 1u);
}

TEST_F(Schedules, SeriesAndRemindersThatCannotBeReadAreLeftOut)
{
    const TaskRecord t = dueTask("t");
    run(TaskCommand::SetRepeat{t.id, daily()}, "repeat");
    run(TaskCommand::SetReminders{t.id, {reminder("a", t, Reminder::Kind::dueOffset(5)), reminder("b", t, Reminder::Kind::nextCheck())}}, "r");
    const auto reminders = get(store->tasks().allReminders());
    ASSERT_EQ(reminders.size(), 2u);
    // One command wrote both reminders with the same stamp, so the id decides their order.
    EXPECT_EQ(reminders[0].createdAt, reminders[1].createdAt);
    EXPECT_LT(reminders[0].id, reminders[1].id);

    // The table's checks could refuse the broken values below, so they are switched off for this
    // connection first.
    exec("PRAGMA ignore_check_constraints = ON");
    exec("UPDATE task_series SET rule = '{}'");
    exec("UPDATE reminders SET offset_minutes = NULL WHERE kind = 'due_offset'");
    exec("UPDATE reminders SET created_at = 'later' WHERE kind = 'next_check'");
    EXPECT_TRUE(get(store->tasks().allSeries()).empty());
    const auto left = get(store->tasks().reminders(t.id));
    // A missing offset leaves the reminder without a usable kind, so it is left out. A broken
    // creation time only falls back to Instant(0), so the other reminder is still read.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].createdAt, Instant(0));

    // Saving a series again raises its revision and keeps its creation time.
    const TaskSeries series{QStringLiteral("s"), daily(), When::date(LocalDate::parse(QStringLiteral("2026-01-01")).value(), QStringLiteral("UTC")), true, 7};
    // The clock moves before each save, so the second one has a later stamp. The comparison in the
    // query then gives 1, and the revision goes from 1 to 2.
    for (int i = 0; i < 2; ++i) {
        tick();
        onWriter([&](StoreWriter &w) { ScheduleWriter(w).saveSeries(series, w.now()); return 0; });
    }
    EXPECT_EQ(text("SELECT revision || ' ' || (created_at < updated_at) FROM task_series WHERE id = 's'"),
              QStringLiteral("2 1"));
}

TEST_F(Schedules, AppValuesAreStoredRemovedAndRefusedOnTheWriter)
{
    const QString key = QStringLiteral("reminders.withdrawn");
    get(store->tasks().setAppValue(key, std::nullopt));
    EXPECT_FALSE(get(store->tasks().appValue(key)));
    get(store->tasks().setAppValue(key, QString()));
    // An empty text is a stored value and differs from a missing key, which reads as no value.
    EXPECT_EQ(get(store->tasks().appValue(key)), QString());
    store->tasks().setAppValueSynchronously(key, QStringLiteral("[\"a#1\"]"));
    EXPECT_EQ(get(store->tasks().appValue(key)), QStringLiteral("[\"a#1\"]"));
    store->tasks().setAppValueSynchronously(key, std::nullopt);
    EXPECT_FALSE(get(store->tasks().appValue(key)));

    // The block runs on the writer's own queue. A call that waits for that queue from inside it
    // would wait for itself, so it is refused with a logic_error, which is caught before it can
    // leave the block.
    const bool refused = store->writerForTesting().queue().sync([&] {
        try {
            store->tasks().setAppValueSynchronously(key, QStringLiteral("x"));
        } catch (const std::logic_error &) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(refused);
    // The refused call must not have stored its value either.
    EXPECT_FALSE(get(store->tasks().appValue(key)));
}

} // namespace
} // namespace tovra
