/*
 * Checks when reminders fire, when they count, what they are called and how a plan is made from
 * them. A reminder gets its moment from its task's due, its next check or a fixed time, and a
 * snooze replaces that moment. The planner compares these moments with the current time and a
 * horizon, then uses keys made of id and generation to match them with earlier deliveries. The
 * result is split into alerts to schedule, alerts that were missed and keys to cancel. The fixture
 * supplies fixed times and one task, so the planner tests only state what differs.
 */
#include "TaskTestSupport.h"

#include "TovraTasks/Reminders.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tovra;
using namespace tovra::testing;

namespace {

// The two ids differ only in their last digit, so kID1 sorts before kID2. The ordering test relies
// on this.
const QString kID1 = QStringLiteral("01890a5d-ac96-774b-bcce-b302099a8057");
const QString kID2 = QStringLiteral("01890a5d-ac96-774b-bcce-b302099a8058");

// Sets only the parts that tests vary. The rest keeps its defaults: enabled, not snoozed, and
// 09:00 as the hour for dues that are only a day.
Reminder reminder(const QString &id, const char *taskID, Reminder::Kind kind, std::int64_t generation = 1)
{
    Reminder r;
    r.id = id;
    r.taskID = QString::fromLatin1(taskID);
    r.kind = kind;
    r.generation = generation;
    return r;
}

} // namespace

TEST(Reminder, FireTimesFromDuesNextChecksAndSnoozes)
{
    TaskRecord t = task("t1");
    t.due = onDay(day(2026, 5, 3), "America/New_York");
    // For a due day the offset counts from the reminder's own hour in the due's zone, here 09:00
    // less 30 minutes.
    Reminder r = reminder(kID1, "t1", Reminder::Kind::dueOffset(-30));
    EXPECT_EQ(iso(*r.fireDate(t)), QStringLiteral("2026-05-03T12:30:00.000Z")); // 08:30 EDT
    r.dateOnlyHour = 18;
    r.dateOnlyMinute = 15;
    // 18:15 less 30 minutes is 17:45 in New York, four hours behind UTC in May, hence 21:45Z.
    EXPECT_EQ(iso(*r.fireDate(t)), QStringLiteral("2026-05-03T21:45:00.000Z"));
    t.due = atInstant("2026-05-03T10:00:00Z", "Asia/Kathmandu");
    // A due with an exact moment ignores the 18:15 set above; only the offset applies.
    EXPECT_EQ(iso(*r.fireDate(t)), QStringLiteral("2026-05-03T09:30:00.000Z"));
    t.due = onDay(day(2026, 5, 3), "Mars/Olympus");
    // The unknown zone counts as UTC, so 17:45 stays 17:45Z.
    EXPECT_EQ(iso(*r.fireDate(t)), QStringLiteral("2026-05-03T17:45:00.000Z"));

    t.due.reset();
    // Without a due there is nothing to count from, so the result is empty rather than some
    // default moment.
    EXPECT_FALSE(r.baseFireDate(t));
    r.snoozedUntil = at("2026-05-04T07:00:00Z");
    // A snooze gives a moment even where the task offers none. The base date below stays empty, as
    // it never takes the snooze into account.
    EXPECT_EQ(r.fireDate(t), at("2026-05-04T07:00:00Z"));
    EXPECT_FALSE(r.baseFireDate(t));

    Reminder check = reminder(kID2, "t1", Reminder::Kind::nextCheck());
    EXPECT_FALSE(check.baseFireDate(t));
    t.nextCheck = onDay(day(2026, 5, 5), "Europe/Stockholm");
    // Next checks use the same default of 09:00, taken in the zone of the check: 07:00Z in
    // Stockholm's summer time.
    EXPECT_EQ(iso(*check.baseFireDate(t)), QStringLiteral("2026-05-05T07:00:00.000Z"));
    EXPECT_EQ(reminder(kID1, "t1", Reminder::Kind::absolute(at("2026-01-01T00:00:00Z"))).baseFireDate(t),
              at("2026-01-01T00:00:00Z"));
}

TEST(Reminder, ActiveOnlyForLiveOpenTasksAndNextCheckOnlyWhileWaiting)
{
    // dueActive and checkActive are the expected answers for a due reminder and a next-check
    // reminder on the same task. Only a waiting task activates the latter; a completed, canceled
    // or deleted task, or a disabled reminder, silences both.
    struct Case {
        TaskStatus status;
        bool deleted;
        bool enabled;
        bool dueActive;
        bool checkActive;
    } cases[] = {
        {TaskStatus::open, false, true, true, false},
        {TaskStatus::waiting, false, true, true, true},
        {TaskStatus::completed, false, true, false, false},
        {TaskStatus::canceled, false, true, false, false},
        {TaskStatus::waiting, true, true, false, false},
        {TaskStatus::waiting, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(TaskStatuses::rawValue(c.status).toStdString());
        TaskRecord t = task("t1");
        t.status = c.status;
        // Deletion is a separate mark and not a status, so a waiting task can be deleted too, and
        // the deletion wins.
        if (c.deleted)
            t.deletedAt = at("2026-01-01T00:00:00Z");
        Reminder due = reminder(kID1, "t1", Reminder::Kind::dueOffset(0));
        Reminder check = reminder(kID2, "t1", Reminder::Kind::nextCheck());
        due.enabled = check.enabled = c.enabled;
        EXPECT_EQ(due.isActive(t), c.dueActive);
        EXPECT_EQ(check.isActive(t), c.checkActive);
    }
}

TEST(Reminder, Labels)
{
    TaskRecord dayTask = task("t1");
    dayTask.due = onDay(day(2026, 5, 3));
    TaskRecord timedTask = task("t2");
    timedTask.due = atInstant("2026-05-03T10:00:00Z");
    struct Case {
        std::int64_t minutes;
        // May be null, since a label can be made without its task. The note about the due day's
        // hour needs a task whose due is only a day, so it is left out then.
        const TaskRecord *task;
        const char *expected;
    } cases[] = {
        {-30, &dayTask, "30 minutes before (due day at 09:00)"},
        {-1, &timedTask, "1 minute before"},
        {-60, &timedTask, "1 hour before"},
        {-90, &timedTask, "90 minutes before"},
        {-120, nullptr, "2 hours before"},
        {-1440, &timedTask, "1 day before"},
        {-2880, &timedTask, "2 days before"},
        {15, &timedTask, "15 minutes after"},
        {0, &timedTask, "At the due time"},
        {0, &dayTask, "At the due time (due day at 09:00)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // The label uses the largest unit that divides the offset evenly: 60 minutes is "1 hour"
        // and 1440 is "1 day", but 90 stays "90 minutes" because it isn't a whole number of hours.
        EXPECT_EQ(reminder(kID1, "t1", Reminder::Kind::dueOffset(c.minutes)).label(c.task),
                  QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(reminder(kID1, "t1", Reminder::Kind::nextCheck()).label(nullptr), QStringLiteral("At the next check"));
    const QString absolute = reminder(kID1, "t1", Reminder::Kind::absolute(at("2026-05-03T13:05:00Z")))
                                 .label(nullptr, QLocale(QStringLiteral("en_US")), zone("America/New_York"));
    // Only parts of the text are compared, so the locale's separators and AM/PM style aren't fixed
    // here. 13:05Z is 9:05 in New York in May, which shows that the zone passed in is used.
    EXPECT_TRUE(absolute.contains(QStringLiteral("May 3, 2026"))) << absolute.toStdString();
    EXPECT_TRUE(absolute.contains(QStringLiteral("9:05"))) << absolute.toStdString();
}

TEST(Reminder, KeysNameOneGeneration)
{
    const Reminder r = reminder(kID1, "t1", Reminder::Kind::nextCheck(), 3);
    EXPECT_EQ(r.key(), kID1 + QStringLiteral("#3"));
    EXPECT_EQ(Reminder::parseKey(r.key()), (Reminder::ParsedKey{kID1, 3}));
    // Empty pieces between "#" signs are skipped, so extra signs do no harm as long as exactly an
    // id and a number remain. "#3#4" below leaves three pieces and is refused.
    EXPECT_EQ(Reminder::parseKey(kID1 + QStringLiteral("###3#")), (Reminder::ParsedKey{kID1, 3}));
    // The id is accepted in upper case and returned as written, not folded to lower case.
    // Generations may be negative.
    EXPECT_EQ(Reminder::parseKey(kID1.toUpper() + QStringLiteral("#-2")), (Reminder::ParsedKey{kID1.toUpper(), -2}));
    EXPECT_EQ(Reminder::parseKey(kID1 + QStringLiteral("#+7")), (Reminder::ParsedKey{kID1, 7}));
    // These fail for different reasons: no generation, too many pieces, text that isn't a whole
    // number, a blank before the digit, a value too large for 64 bits, and a malformed or absent
    // id.
    for (const QString &bad : {kID1, kID1 + QStringLiteral("#3#4"), kID1 + QStringLiteral("#x"),
                               kID1 + QStringLiteral("# 3"), kID1 + QStringLiteral("#-"),
                               kID1 + QStringLiteral("#99999999999999999999"),
                               QStringLiteral("not-an-id#3"), QStringLiteral("#3")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(Reminder::parseKey(bad));
    }
    // A delivery builds its key the same way as its reminder, and the planner's matching depends
    // on that.
    EXPECT_EQ((ReminderDelivery{kID1, 3, {}, DeliveryState::missed}).key(), r.key());
    // The smallest 64-bit value has no positive counterpart, so reading the digits first and
    // negating afterwards would overflow on it.
    for (const std::int64_t generation : {std::int64_t(0), std::int64_t(-2), std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()}) {
        const QString key = Reminder::makeKey(kID1, generation);
        EXPECT_EQ(key, kID1 + QLatin1Char('#') + QString::number(generation));
        EXPECT_EQ(Reminder::parseKey(key), (Reminder::ParsedKey{kID1, generation}));
    }
}

// GoogleTest builds a new fixture object for each test, so tests may change the tasks without
// affecting one another.
class ReminderPlanning : public ::testing::Test {
protected:
    // Passed to the planner as its current time, so results don't depend on the real clock.
    const Instant now = at("2026-03-02T12:00:00Z");
    // In seconds: 14 days of 86400.
    const double horizon = 1209600;
    QHash<QString, TaskRecord> tasks{{QStringLiteral("t1"), task("t1")}};

    // A negative number of seconds puts the reminder in the past. It always belongs to task t1, so
    // it is planned only while that task is present and open or waiting.
    Reminder absoluteAt(const QString &id, double secondsFromNow, std::int64_t generation = 1)
    {
        return reminder(id, "t1", Reminder::Kind::absolute(now.adding(secondsFromNow)), generation);
    }
    // Reads the fixture's tasks at the time of the call, so a test can change a task between two
    // plans.
    ReminderPlanner::Plan plan(std::vector<Reminder> reminders, std::vector<ReminderDelivery> deliveries = {})
    {
        return ReminderPlanner::plan(tasks, reminders, deliveries, now, horizon);
    }
};

TEST_F(ReminderPlanning, ToleranceAndHorizonBounds)
{
    struct Case {
        double offset;
        // Both limits are inclusive: a reminder exactly 60 seconds late is still scheduled and one
        // second more makes it missed, while exactly 1209600 seconds ahead is still planned and
        // one second more is left for a later plan.
        const char *outcome; // schedule, missed, none
    } cases[] = {
        {-30, "schedule"}, {-60, "schedule"}, {-61, "missed"}, {1209600, "schedule"}, {1209601, "none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        const auto p = plan({absoluteAt(kID1, c.offset)});
        // Both lists are checked for each case, so "none" means absent from both and not just
        // unscheduled.
        EXPECT_EQ(p.schedule.size(), std::string(c.outcome) == "schedule" ? 1u : 0u);
        EXPECT_EQ(p.missed.size(), std::string(c.outcome) == "missed" ? 1u : 0u);
        EXPECT_TRUE(p.cancel.empty());
    }
}

TEST_F(ReminderPlanning, DeliveriesSilenceCancelOrRescheduleByKey)
{
    const QString k1 = Reminder::makeKey(kID1, 1);
    // A scheduled generation 1 whose reminder moved to generation 2.
    auto p = plan({absoluteAt(kID1, 3600, 2)}, {{kID1, 1, now.adding(600), DeliveryState::scheduled}});
    // ASSERT rather than EXPECT, because the next line reads the first element.
    ASSERT_EQ(p.schedule.size(), 1u);
    EXPECT_EQ(p.schedule[0].key(), Reminder::makeKey(kID1, 2));
    // The old key is cancelled because no current alert has it; the new generation is a different
    // key to the planner.
    EXPECT_EQ(p.cancel, std::vector<QString>{k1});

    // Delivered or missed generation 1 doesn't silence generation 2, only itself.
    p = plan({absoluteAt(kID1, 3600, 2)}, {{kID1, 1, now, DeliveryState::delivered}});
    EXPECT_EQ(p.schedule.size(), 1u);
    p = plan({absoluteAt(kID1, 3600, 1)}, {{kID1, 1, now, DeliveryState::delivered}});
    EXPECT_TRUE(p.schedule.empty());
    p = plan({absoluteAt(kID1, -3600, 1)}, {{kID1, 1, now, DeliveryState::missed}});
    // A miss that is already recorded isn't reported again, so repeated plans don't announce it
    // twice.
    EXPECT_TRUE(p.missed.empty());

    // Canceled: scheduled again when still ahead; forgotten when well past.
    p = plan({absoluteAt(kID1, 3600)}, {{kID1, 1, now, DeliveryState::canceled}});
    EXPECT_EQ(p.schedule.size(), 1u);
    p = plan({absoluteAt(kID1, -3600)}, {{kID1, 1, now, DeliveryState::canceled}});
    // An hour late is beyond the 60 seconds allowed, and a canceled delivery isn't turned into a
    // miss either.
    EXPECT_TRUE(p.schedule.empty());
    EXPECT_TRUE(p.missed.empty());

    // A scheduled delivery whose alert is now missed isn't cancelled.
    p = plan({absoluteAt(kID1, -3600)}, {{kID1, 1, now, DeliveryState::scheduled}});
    EXPECT_EQ(p.missed.size(), 1u);
    // The key is still in use by the missed alert, so the delivery isn't treated as left over.
    EXPECT_TRUE(p.cancel.empty());

    // A pending notification of a completed task, or beyond the horizon, is withdrawn.
    tasks[QStringLiteral("t1")].status = TaskStatus::completed;
    p = plan({absoluteAt(kID1, 3600)}, {{kID1, 1, now, DeliveryState::scheduled}, {kID1, 1, now, DeliveryState::scheduled}});
    // Each leftover delivery gives its own entry; the list isn't reduced to distinct keys.
    EXPECT_EQ(p.cancel, (std::vector<QString>{k1, k1}));
    // Reopened so that the next plan tests the horizon alone; with the task completed, the
    // cancellation would prove nothing about it.
    tasks[QStringLiteral("t1")].status = TaskStatus::open;
    p = plan({absoluteAt(kID1, horizon + 10)}, {{kID1, 1, now, DeliveryState::scheduled}});
    EXPECT_EQ(p.cancel, std::vector<QString>{k1});

    // Reminders of unknown tasks and without a moment are left out.
    p = plan({reminder(kID1, "missing", Reminder::Kind::dueOffset(0)), reminder(kID2, "t1", Reminder::Kind::dueOffset(0))});
    // The first reminder names a task that isn't in the table, and the second counts from a due
    // that t1 doesn't have. Neither is an error, nor is it a miss.
    EXPECT_TRUE(p.schedule.empty() && p.missed.empty() && p.cancel.empty());
}

TEST_F(ReminderPlanning, OrderedByMomentThenKey)
{
    const auto p = plan({absoluteAt(kID2, 600), absoluteAt(kID1, 600), absoluteAt(kID2, 300, 5)});
    ASSERT_EQ(p.schedule.size(), 3u);
    // The earlier moment comes first although its key is the greatest of the three; keys only
    // break ties.
    EXPECT_EQ(p.schedule[0].key(), Reminder::makeKey(kID2, 5));
    EXPECT_EQ(p.schedule[1].key(), Reminder::makeKey(kID1, 1));
    EXPECT_EQ(p.schedule[2].key(), Reminder::makeKey(kID2, 1));

    // At one moment the key text decides, also where one id begins another or only the
    // generation differs: "#" sorts after "!", and "10" before "9".
    const QString shortID = QStringLiteral("ab"), longID = QStringLiteral("ab!");
    // Comparing id first and generation second would give another order: "ab" before "ab!", and 9
    // before 10. Comparing the joined text puts "ab!#1" ahead of "ab#10", and that ahead of
    // "ab#9".
    const auto tied = plan({absoluteAt(shortID, 600, 9), absoluteAt(longID, 600), absoluteAt(shortID, 600, 10)});
    std::vector<QString> keys;
    for (const auto &alert : tied.schedule)
        keys.push_back(alert.key());
    EXPECT_EQ(keys, (std::vector<QString>{Reminder::makeKey(longID, 1), Reminder::makeKey(shortID, 10),
                                          Reminder::makeKey(shortID, 9)}));
}

TEST(ReminderSnooze, PresetsGiveTheirTargets)
{
    const QTimeZone ny = zone("America/New_York");
    // Fifteen minutes are counted from the moment passed in, and the zone makes no difference to
    // this preset.
    EXPECT_EQ(ReminderPlanner::snoozeTime(SnoozePreset::fifteenMinutes, at("2026-03-02T12:00:00Z"), ny),
              at("2026-03-02T12:15:00Z"));
    // 23:30 and 00:10 local both give 09:00 of the following day (the second across the DST change).
    EXPECT_EQ(iso(ReminderPlanner::snoozeTime(SnoozePreset::tomorrowMorning, at("2026-03-08T04:30:00Z"), ny)),
              QStringLiteral("2026-03-08T13:00:00.000Z"));
    // "Tomorrow" is the next calendar day even just after midnight: at 00:10 on March 8 the target
    // is March 9 and not the 09:00 still to come that day. 09:00 is 13:00Z both times, since New
    // York is four hours behind UTC once the clocks have changed.
    EXPECT_EQ(iso(ReminderPlanner::snoozeTime(SnoozePreset::tomorrowMorning, at("2026-03-08T05:10:00Z"), ny)),
              QStringLiteral("2026-03-09T13:00:00.000Z"));
    EXPECT_EQ(SnoozePresets::title(SnoozePreset::tomorrowMorning), QStringLiteral("Tomorrow at 9:00"));
    EXPECT_EQ(SnoozePresets::fromRaw(QStringLiteral("fifteenMinutes")), SnoozePreset::fifteenMinutes);
    // Raw names must match exactly, including case and spelling.
    EXPECT_FALSE(SnoozePresets::fromRaw(QStringLiteral("FifteenMinutes")));
    EXPECT_EQ(DeliveryStates::fromRaw(QStringLiteral("canceled")), DeliveryState::canceled);
    EXPECT_FALSE(DeliveryStates::fromRaw(QStringLiteral("cancelled")));
}

TEST_F(ReminderPlanning, DateOnlyDuesAndSnoozesDecideTheMoment)
{
    // Due on 3 March in New York, 30 minutes before 09:00: 13:30Z.
    tasks[QStringLiteral("t1")].due = onDay(day(2026, 3, 3), "America/New_York");
    Reminder early = reminder(kID1, "t1", Reminder::Kind::dueOffset(-30));
    auto p = plan({early});
    ASSERT_EQ(p.schedule.size(), 1u);
    EXPECT_EQ(iso(p.schedule[0].fireAt), QStringLiteral("2026-03-03T13:30:00.000Z"));

    // A base moment long past is missed, unless a snooze moves it ahead.
    Reminder late = reminder(kID2, "t1", Reminder::Kind::dueOffset(-2 * 1440));
    p = plan({late});
    ASSERT_EQ(p.missed.size(), 1u);
    late.snoozedUntil = now.adding(900);
    p = plan({late});
    // The snooze takes the place of the late moment for the whole decision, so the alert is
    // scheduled and no miss is reported beside it.
    ASSERT_EQ(p.schedule.size(), 1u);
    EXPECT_EQ(p.schedule[0].fireAt, now.adding(900));
    EXPECT_TRUE(p.missed.empty());
}

// The plan works out each zone and day once for many reminders: every moment must still be
// the reminder's own, past the zones it remembers, at odd hours, on change days, and with a
// task's reminders apart or side by side.
TEST_F(ReminderPlanning, PlannedMomentsAreEachReminderOwn)
{
    // Twenty zones, with an unknown name among them, so that a small store of remembered zones has
    // to drop some and work them out again.
    const char *zones[] = {"America/New_York", "Europe/Stockholm", "Asia/Kathmandu", "Australia/Lord_Howe",
                           "UTC", "America/Los_Angeles", "Europe/London", "Asia/Tokyo", "Africa/Cairo",
                           "America/Sao_Paulo", "Pacific/Auckland", "Asia/Kolkata", "Europe/Moscow",
                           "America/Chicago", "Asia/Shanghai", "Europe/Paris", "America/Denver",
                           "Pacific/Chatham", "Mars/Olympus", ""};
    // Clocks change on each of these days in some of the zones: in the United States on March 8,
    // in much of Europe on March 29, and at Lord Howe, Auckland and Chatham on April 5.
    const LocalDate days[] = {day(2026, 3, 8), day(2026, 3, 29), day(2026, 4, 5)};
    // 02:30 falls in the hour skipped in New York on March 8, and the last two lie outside the
    // clock face, so the moment can land on a neighbouring day.
    const std::pair<int, int> hours[] = {{9, 0}, {2, 30}, {0, 0}, {23, 59}, {25, 0}, {-1, 10}};
    tasks.clear();
    std::vector<Reminder> reminders;
    int n = 0;
    // One counter serves tasks and reminders alike, so no two ids are equal. The number is padded
    // to twelve digits to fill the last group of the id.
    auto id = [&] { return QStringLiteral("01890a5d-ac96-774b-bcce-%1").arg(++n, 12, 10, QLatin1Char('0')); };
    for (const char *z : zones) {
        for (const LocalDate &d : days) {
            TaskRecord t = task(qPrintable(id()));
            t.due = onDay(d, z);
            t.status = TaskStatus::waiting;
            // One day after the due, so the same task needs two different days in one zone.
            t.nextCheck = onDay(d.addingDays(1), z);
            tasks.insert(t.id, t);
            for (const auto &[h, m] : hours) {
                Reminder r = reminder(id(), qPrintable(t.id), Reminder::Kind::dueOffset(-30));
                r.dateOnlyHour = h;
                r.dateOnlyMinute = m;
                reminders.push_back(r);
                // A reminder of an unknown task follows each real one, so the real ones aren't
                // neighbours in the list and anything kept from the previous reminder's task must
                // be checked before use.
                reminders.push_back(reminder(id(), "missing", Reminder::Kind::dueOffset(0)));
            }
            Reminder check = reminder(id(), qPrintable(t.id), Reminder::Kind::nextCheck());
            // Inserted in the middle, which separates the check from the other reminders of its
            // task.
            reminders.insert(reminders.begin() + std::ptrdiff_t(reminders.size() / 2), check);
        }
    }
    // Sixty days from March 1 reach past the last due and next check, so no known reminder is lost
    // to the horizon or counted as missed.
    const auto p = ReminderPlanner::plan(tasks, reminders, {}, at("2026-03-01T00:00:00Z"), 60 * 86400.0);
    // Counted from the list instead of written as a number. It comes to 20 zones times 3 days
    // times 7 reminders, or 420; those of the unknown task don't count.
    std::size_t expected = 0;
    for (const Reminder &r : reminders)
        expected += tasks.contains(r.taskID) ? 1 : 0;
    ASSERT_EQ(p.schedule.size(), expected);
    for (const auto &alert : p.schedule) {
        SCOPED_TRACE(alert.key().toStdString());
        EXPECT_EQ(alert.task->id, alert.reminder.taskID);
        // fireDate works out one reminder by itself, so it serves as the reference for the
        // planner's shared calculation.
        EXPECT_EQ(alert.fireAt, *alert.reminder.fireDate(*alert.task));
    }
    // The alerts keep the tasks as planned when the caller's tasks change or go.
    const QString firstTitle = p.schedule.front().task->title;
    tasks[p.schedule.front().task->id].title = QStringLiteral("Changed after planning");
    tasks.clear();
    // The alert's task must stay readable with its old title after the table is emptied, so a plan
    // can't merely point into the caller's table.
    EXPECT_EQ(p.schedule.front().task->title, firstTitle);
    EXPECT_EQ(p.schedule.back().task->id, p.schedule.back().reminder.taskID);
}
