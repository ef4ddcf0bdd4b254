/*
 * Checks how one day's events and tasks are sorted into a schedule, which text an empty day shows,
 * and which 42 days a month grid covers. The schedule tests build events and tasks with small
 * helpers, call CalendarSchedule::build for one day and one zone, and compare the resulting lists
 * as IDs or titles, so both content and order are tested. The grid tests need no events or tasks;
 * they work on dates and a chosen first weekday.
 */
#include "../TovraTasksTests/TaskTestSupport.h"

#include "TovraCalendarModel/CalendarSchedule.h"
#include "TovraCalendarModel/LocalEvents.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;

namespace {

CalendarEvent scheduleEvent(const char *connection, const char *calendar, const char *id, const char *title, EventTime time)
{
    return CalendarEvent(QString::fromLatin1(connection), QString::fromLatin1(calendar), QString::fromLatin1(id),
                         std::nullopt, std::nullopt, QString::fromUtf8(title), time, EventStatus::confirmed,
                         std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt,
                         at("2026-03-01T00:00:00Z"), std::nullopt);
}

// Item IDs carry a prefix, "task:" or "event:", so one list can show how the two kinds are mixed.
// The order is kept as it is, never sorted here, or the tests would miss a wrong order.
QStringList idsOf(const std::vector<CalendarSchedule::Item> &items)
{
    QStringList out;
    for (const auto &i : items)
        out << i.id();
    return out;
}

QStringList titlesOf(const std::vector<CalendarEvent> &events)
{
    QStringList out;
    for (const auto &e : events)
        out << e.title;
    return out;
}

QStringList idsOf(const std::vector<TaskRecord> &tasks)
{
    QStringList out;
    for (const auto &t : tasks)
        out << t.id;
    return out;
}

} // namespace

TEST(CalendarSchedule, PlacesEventsAndTasksOfTheDay)
{
    // On this date New York is five hours behind UTC, so 14:00 UTC below is 09:00 on the day's
    // schedule.
    const QTimeZone ny = zone("America/New_York");
    const LocalDate d = day(2026, 3, 5);
    const EventTime allDay = EventTime::allDay(d, d.addingDays(1));
    const EventTime nine = EventTime::timed(at("2026-03-05T14:00:00Z"), at("2026-03-05T15:00:00Z"));
    // The last event shares only its calendar name with the local one; its connection is g2, so it
    // must not be treated as local.
    const std::vector<CalendarEvent> events = {
        scheduleEvent("g1", "work", "a", "zeta", allDay),
        scheduleEvent("g1", "work", "b", "Zeta", allDay),
        scheduleEvent("g1", "work", "c", "Review", nine),
        scheduleEvent("local", "tovranotes", "d", "Mine", nine),
        scheduleEvent("g2", "tovranotes", "e", "Lookalike", EventTime::timed(at("2026-03-05T13:00:00Z"), at("2026-03-05T13:30:00Z"))),
    };
    auto make = [](const char *id, auto change) {
        TaskRecord t = task(id, id);
        change(t);
        return t;
    };
    // Tasks due at an instant go among the timed items, and tasks due on a day go to tasksDue. The
    // last four, canceled, trashed, due on another day or without a date, must appear nowhere.
    const std::vector<TaskRecord> tasks = {
        make("atNine", [](TaskRecord &t) { t.title = QStringLiteral("Aardvark"); t.due = atInstant("2026-03-05T14:00:00Z", "UTC"); }),
        // 00:30 on the 5th in New York, still the 4th in Honolulu.
        make("earlyHours", [](TaskRecord &t) { t.due = atInstant("2026-03-05T05:30:00Z", "Pacific/Honolulu"); }),
        make("doneHigh", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 5)); t.status = TaskStatus::completed; t.priority = TaskPriority::high; }),
        make("low", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 5), "Pacific/Kiritimati"); t.priority = TaskPriority::low; }),
        make("high", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 5)); t.priority = TaskPriority::high; }),
        make("none", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 5)); }),
        make("canceled", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 5)); t.status = TaskStatus::canceled; }),
        make("trashed", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 5)); t.deletedAt = at("2026-03-01T00:00:00Z"); }),
        make("otherDay", [](TaskRecord &t) { t.due = onDay(day(2026, 3, 6)); }),
        make("undated", [](TaskRecord &) {}),
    };

    CalendarSchedule s = CalendarSchedule::build(d, events, tasks, true, true, ny);
    EXPECT_EQ(titlesOf(s.allDay), (QStringList{"Zeta", "zeta"}));
    // By New York time: 00:30, 08:00, then three items at 09:00. At equal times events come before
    // tasks, so "Aardvark" is last despite its title, and the two events go by title, Mine before
    // Review.
    EXPECT_EQ(idsOf(s.timed), (QStringList{"task:earlyHours", "event:g2/tovranotes/e", "event:local/tovranotes/d",
                                           "event:g1/work/c", "task:atNine"}));
    // Completed tasks go after open ones, so doneHigh is last despite its priority; among open
    // tasks, no priority ranks below low. The task set in Kiritimati keeps its calendar day and
    // isn't shifted into New York time.
    EXPECT_EQ(idsOf(s.tasksDue), (QStringList{"high", "low", "none", "doneHigh"}));

    // With both flags false the tasks and the local event go, while the g2 lookalike stays.
    s = CalendarSchedule::build(d, events, tasks, false, false, ny);
    EXPECT_EQ(idsOf(s.timed), (QStringList{"event:g2/tovranotes/e", "event:g1/work/c"}));
    EXPECT_TRUE(s.tasksDue.empty());
    EXPECT_TRUE(CalendarSchedule::build(d, {}, tasks, true, false, ny).isEmpty());
}

TEST(CalendarSchedule, EmptyMessages)
{
    // The flags are events shown, tasks shown, and whether the day is today. With both kinds
    // hidden the text is the same for either day.
    EXPECT_EQ(CalendarSchedule::emptyMessage(true, true, true), QStringLiteral("No events or tasks for today"));
    EXPECT_EQ(CalendarSchedule::emptyMessage(true, true, false), QStringLiteral("No events or tasks on this day"));
    EXPECT_EQ(CalendarSchedule::emptyMessage(true, false, true), QStringLiteral("No events for today"));
    EXPECT_EQ(CalendarSchedule::emptyMessage(true, false, false), QStringLiteral("No events on this day"));
    EXPECT_EQ(CalendarSchedule::emptyMessage(false, true, true), QStringLiteral("No tasks due today"));
    EXPECT_EQ(CalendarSchedule::emptyMessage(false, true, false), QStringLiteral("No tasks due on this day"));
    EXPECT_EQ(CalendarSchedule::emptyMessage(false, false, true), QStringLiteral("Events and tasks are hidden"));
    EXPECT_EQ(CalendarSchedule::emptyMessage(false, false, false), QStringLiteral("Events and tasks are hidden"));
}

TEST(MonthGrid, SixWeeksForMonthsStartingOnEveryWeekday)
{
    // 2026: June starts on a Monday, September Tuesday, April Wednesday, January Thursday,
    // May Friday, August Saturday, March Sunday; February 2026 fits in exactly four weeks.
    struct Case {
        // Can be a day anywhere in the month; the grid has to come out the same as for the 1st.
        LocalDate containing;
        Weekday first;
        // The last day on or before the 1st that falls on the first weekday. 1 March 2026 is a
        // Sunday, so a Monday grid goes back six days to 23 February and a Sunday grid starts on
        // the 1st itself.
        LocalDate start;
    } cases[] = {
        {day(2026, 6, 17), Weekday::monday, day(2026, 6, 1)},
        {day(2026, 9, 30), Weekday::monday, day(2026, 8, 31)},
        {day(2026, 4, 1), Weekday::monday, day(2026, 3, 30)},
        {day(2026, 1, 31), Weekday::monday, day(2025, 12, 29)},
        {day(2026, 5, 2), Weekday::monday, day(2026, 4, 27)},
        {day(2026, 8, 8), Weekday::monday, day(2026, 7, 27)},
        {day(2026, 3, 15), Weekday::monday, day(2026, 2, 23)},
        {day(2026, 3, 15), Weekday::sunday, day(2026, 3, 1)},
        {day(2026, 6, 1), Weekday::sunday, day(2026, 5, 31)},
        {day(2026, 8, 1), Weekday::saturday, day(2026, 8, 1)},
        {day(2026, 2, 10), Weekday::sunday, day(2026, 2, 1)},
        {day(2024, 2, 29), Weekday::wednesday, day(2024, 1, 31)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.containing.description().toStdString());
        const MonthGrid g(c.containing, c.first);
        // Stops here on a wrong size, because front() and back() below need a grid that isn't
        // empty.
        ASSERT_EQ(g.days().size(), 42u);
        EXPECT_EQ(g.month(), *LocalDate::make(c.containing.year, c.containing.month, 1));
        EXPECT_EQ(g.days().front(), c.start);
        EXPECT_EQ(g.days().back(), c.start.addingDays(41));
        EXPECT_EQ(g.days().front().weekday(), c.first);
        EXPECT_TRUE(g.isInMonth(c.containing));
        // The first cell belongs to the month only when it is the 1st; otherwise it is a day of
        // the month before.
        EXPECT_EQ(g.isInMonth(g.days().front()), g.days().front() == g.month());
    }
    // The last cell is 41 days after the first: 23 February leads to 5 April, and 1 March to 11
    // April.
    EXPECT_EQ(MonthGrid(day(2026, 3, 15), Weekday::monday).days().back(), day(2026, 4, 5));
    EXPECT_EQ(MonthGrid(day(2026, 3, 15), Weekday::sunday).days().back(), day(2026, 4, 11));
}

TEST(MonthGrid, WeekdaysAndStepping)
{
    // Starts from the 31st on purpose: stepping moves by whole months, so one step on is February,
    // which has no such day, and not March.
    const MonthGrid sunday(day(2026, 1, 31), Weekday::sunday);
    const std::array<Weekday, 7> expected{Weekday::sunday, Weekday::monday, Weekday::tuesday, Weekday::wednesday,
                                          Weekday::thursday, Weekday::friday, Weekday::saturday};
    EXPECT_EQ(sunday.weekdays(), expected);
    // Steps cross the year in both directions: one back is December 2025 and 13 on is February
    // 2027.
    EXPECT_EQ(sunday.adding(-1), MonthGrid(day(2025, 12, 1), Weekday::sunday));
    EXPECT_EQ(sunday.adding(1).month(), day(2026, 2, 1));
    EXPECT_EQ(sunday.adding(13).month(), day(2027, 2, 1));
    EXPECT_EQ(sunday.adding(1).firstWeekday(), Weekday::sunday);
}
