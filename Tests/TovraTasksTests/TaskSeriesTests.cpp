/*
 * Checks how a recurring task finds its days, due times and next occurrence. A rule and an anchor
 * make a series; an index picks a day from it, and that day becomes a due in the anchor's zone.
 * Completing an occurrence then asks for a successor, which either follows the schedule and skips
 * what is already past, or counts on from the day of completion. The current time is passed in as
 * an argument, so the results don't depend on the clock of the machine running the tests.
 */
#include "TaskTestSupport.h"

#include "TovraTasks/TaskSeries.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tovra;
using namespace tovra::testing;
using Rule = RecurrenceRule;
using F = RecurrenceRule::Frequency;
using E = RecurrenceRule::End;
using M = RecurrenceRule::Mode;

namespace {

TaskSeries series(Rule rule, When anchor)
{
    return TaskSeries{QStringLiteral("s1"), std::move(rule), std::move(anchor), true, 1};
}

// Lists the days of indices 0 to n - 1, with "-" where the series has no occurrence. This lets an
// expected list show where a series stops as well as its days.
std::vector<QString> firstDays(const TaskSeries &s, int n)
{
    std::vector<QString> out;
    for (int i = 0; i < n; ++i) {
        const auto d = s.scheduledDate(i);
        out.push_back(d ? d->description() : QStringLiteral("-"));
    }
    return out;
}

std::vector<QString> texts(std::initializer_list<const char *> list)
{
    std::vector<QString> out;
    for (const char *s : list)
        out.push_back(QString::fromLatin1(s));
    return out;
}

} // namespace

TEST(TaskSeries, ScheduledDaysForEveryFrequency)
{
    // Index 0 is the anchor day itself, even when the rule doesn't match it: Monday and Wednesday
    // from Tuesday 3 March gives the 3rd, then the 4th. Week intervals count from the anchor's
    // week, so Mondays every 2 weeks from Wednesday 4 March continue on the 16th, two weeks after
    // Monday the 2nd.
    struct Case {
        const char *name;
        Rule rule;
        LocalDate anchor;
        // A monthly day that is too large falls back to the month's last day without changing
        // later months: the 31st gives 29 February, then 31 March again. A count of 3 allows
        // indices 0 to 2. An until day is itself included, and one before the anchor removes even
        // index 0. Days after the year 9999 don't exist, so 999 days from 9999-01-01 gives
        // nothing.
        std::vector<QString> expected;
    } cases[] = {
        {"daily every 3", Rule(F::daily(), 3, M::schedule, E::never()), day(2026, 3, 1),
         texts({"2026-03-01", "2026-03-04", "2026-03-07", "2026-03-10", "2026-03-13"})},
        {"weekdays from a Saturday, interval ignored", Rule(F::weekdays(), 5, M::schedule, E::never()),
         day(2026, 3, 7), texts({"2026-03-07", "2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12", "2026-03-13", "2026-03-16"})},
        {"Mon and Wed from a Tuesday", Rule(F::weekly({Weekday::monday, Weekday::wednesday}), 1, M::schedule, E::never()),
         day(2026, 3, 3), texts({"2026-03-03", "2026-03-04", "2026-03-09", "2026-03-11"})},
        {"Mon and Wed from a Monday", Rule(F::weekly({Weekday::monday, Weekday::wednesday}), 1, M::schedule, E::never()),
         day(2026, 3, 2), texts({"2026-03-02", "2026-03-04", "2026-03-09"})},
        {"Mondays every 2 weeks from a Wednesday", Rule(F::weekly({Weekday::monday}), 2, M::schedule, E::never()),
         day(2026, 3, 4), texts({"2026-03-04", "2026-03-16", "2026-03-30"})},
        {"monthly on the 31st", Rule(F::monthly(31), 1, M::schedule, E::never()), day(2024, 1, 31),
         texts({"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"})},
        {"monthly on the 31st every 13 months", Rule(F::monthly(31), 13, M::schedule, E::never()), day(2023, 1, 31),
         texts({"2023-01-31", "2024-02-29", "2025-03-31"})},
        {"yearly on 15 March from May", Rule(F::yearly(3, 15), 1, M::schedule, E::never()), day(2024, 5, 10),
         texts({"2024-05-10", "2025-03-15", "2026-03-15"})},
        {"yearly on 15 March from January", Rule(F::yearly(3, 15), 1, M::schedule, E::never()), day(2024, 1, 10),
         texts({"2024-01-10", "2024-03-15", "2025-03-15"})},
        {"yearly on 29 February", Rule(F::yearly(2, 29), 1, M::schedule, E::never()), day(2024, 2, 29),
         texts({"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"})},
        {"count 3", Rule(F::daily(), 1, M::schedule, E::times(3)), day(2026, 3, 1),
         texts({"2026-03-01", "2026-03-02", "2026-03-03", "-"})},
        {"until an occurrence day", Rule(F::daily(), 2, M::schedule, E::until(day(2026, 3, 5))), day(2026, 3, 1),
         texts({"2026-03-01", "2026-03-03", "2026-03-05", "-"})},
        {"until before the anchor", Rule(F::daily(), 1, M::schedule, E::until(day(2026, 2, 28))), day(2026, 3, 1),
         texts({"-", "-"})},
        {"daily near the end of the calendar", Rule(F::daily(), 999, M::schedule, E::never()), day(9999, 1, 1),
         texts({"9999-01-01", "-", "-"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskSeries s = series(c.rule, onDay(c.anchor));
        // The length of the expected list decides how many indices are asked for, so a case can
        // stop as soon as its point is made.
        EXPECT_EQ(firstDays(s, int(c.expected.size())), c.expected);
        EXPECT_FALSE(s.scheduledDate(-1));
    }
}

TEST(TaskSeries, InstantAnchorsKeepTheirWallClockAcrossDaylightSaving)
{
    // 08:30 in Stockholm on a winter Friday; weekly on Fridays crosses the March change.
    const TaskSeries stockholm = series(Rule(F::weekly({Weekday::friday}), 1, M::schedule, E::never()),
                                        atInstant("2024-03-22T07:30:00Z", "Europe/Stockholm"));
    // 07:30Z is 08:30 in Stockholm in winter. This wall-clock time, not the UTC time, is what the
    // later occurrences repeat.
    EXPECT_EQ(stockholm.anchorTime(), (TaskSeries::WallTime{8, 30}));
    EXPECT_EQ(iso(stockholm.due(*stockholm.scheduledDate(1)).instantValue()), QStringLiteral("2024-03-29T07:30:00.000Z"));
    // Summer time began on 31 March, so 08:30 on 5 April is 06:30Z, an hour earlier in UTC than
    // the week before.
    EXPECT_EQ(iso(stockholm.due(*stockholm.scheduledDate(2)).instantValue()), QStringLiteral("2024-04-05T06:30:00.000Z"));

    // 02:30 daily in New York: the day the clocks jump it becomes 03:30.
    const TaskSeries ny = series(Rule(F::daily(), 1, M::schedule, E::never()),
                                 atInstant("2024-03-09T07:30:00Z", "America/New_York"));
    // The anchor is 02:30 EST. On 10 March that time doesn't exist, and the due moves on to 03:30
    // EDT, which is 07:30Z.
    EXPECT_EQ(iso(ny.due(*ny.scheduledDate(1)).instantValue()), QStringLiteral("2024-03-10T07:30:00.000Z"));
    // Back to 02:30, now EDT and so 06:30Z. The time comes from the anchor, so the shift on the
    // 10th doesn't carry over to the days after it.
    EXPECT_EQ(iso(ny.due(*ny.scheduledDate(2)).instantValue()), QStringLiteral("2024-03-11T06:30:00.000Z"));

    // Lord Howe's half-hour change and Kathmandu's quarter-hour offset.
    const TaskSeries howe = series(Rule(F::daily(), 1, M::schedule, E::never()),
                                   atInstant("2024-04-05T22:00:00Z", "Australia/Lord_Howe")); // 09:00 +11
    // The anchor is already 6 April in local time, so index 2 is 8 April. The offset has gone from
    // +11:00 to +10:30 by then, and 09:00 local is 22:30Z on the 7th.
    EXPECT_EQ(iso(howe.due(*howe.scheduledDate(2)).instantValue()), QStringLiteral("2024-04-07T22:30:00.000Z"));
    const TaskSeries ktm = series(Rule(F::monthly(31), 1, M::schedule, E::never()),
                                  atInstant("2024-01-31T03:15:00Z", "Asia/Kathmandu")); // 09:00
    EXPECT_EQ(ktm.anchorTime(), (TaskSeries::WallTime{9, 0}));
    EXPECT_EQ(ktm.due(*ktm.scheduledDate(1)), atInstant("2024-02-29T03:15:00Z", "Asia/Kathmandu"));

    // An unknown zone computes in GMT and keeps its identifier.
    const TaskSeries mars = series(Rule(F::daily(), 1, M::schedule, E::never()),
                                   atInstant("2024-03-09T07:45:10Z", "Mars/Olympus"));
    // A due is built from hours and minutes, so the anchor's 10 seconds are dropped.
    EXPECT_EQ(mars.due(*mars.scheduledDate(1)), atInstant("2024-03-10T07:45:00Z", "Mars/Olympus"));
    const TaskSeries marsDay = series(Rule(F::daily(), 1, M::schedule, E::never()), onDay(day(2024, 3, 9), "Mars/Olympus"));
    // An anchor without a time gives dues without a time, again with the unknown zone's name kept.
    EXPECT_EQ(marsDay.due(day(2024, 3, 10)), onDay(day(2024, 3, 10), "Mars/Olympus"));
}

TEST(TaskSeries, ScheduleModeSuccessorSkipsPastOccurrences)
{
    const TaskSeries s = series(Rule(F::daily(), 1, M::schedule, E::never()), onDay(day(2026, 3, 1), "Europe/Stockholm"));
    // Occurrences 3 ... 6 (4 ... 7 March) are past on 8 March; a due on today is not past.
    const auto late = s.successor(2, at("2026-03-08T10:00:00Z"), at("2026-03-08T10:00:00Z"));
    ASSERT_TRUE(late);
    // The search starts at index 3, right after the completed one. 1 March plus 7 days is today,
    // so index 7 is taken and 7 - 3 = 4 occurrences are skipped.
    EXPECT_EQ(late->index, 7);
    EXPECT_EQ(late->skipped, 4);
    EXPECT_EQ(late->due, onDay(day(2026, 3, 8), "Europe/Stockholm"));
    // Completed on its own day, index 2 is followed by index 3 on 4 March, which is still ahead,
    // so nothing is skipped.
    const auto onTime = s.successor(2, at("2026-03-03T10:00:00Z"), at("2026-03-03T10:00:00Z"));
    ASSERT_TRUE(onTime);
    EXPECT_EQ(onTime->index, 3);
    EXPECT_EQ(onTime->skipped, 0);

    // An instant due exactly equal to now is not past.
    const TaskSeries timed = series(Rule(F::daily(), 1, M::schedule, E::never()), atInstant("2026-03-01T09:00:00Z"));
    // Index 2 is due on 3 March at 09:00, exactly now. One millisecond later it is past and the
    // answer becomes 3.
    EXPECT_EQ(timed.firstFutureIndex(0, at("2026-03-03T09:00:00Z")), 2);
    EXPECT_EQ(timed.firstFutureIndex(0, at("2026-03-03T09:00:00.001Z")), 3);

    // Count and validity end the series.
    EXPECT_FALSE(series(Rule(F::daily(), 1, M::schedule, E::times(1)), onDay(day(2026, 3, 1)))
                     .successor(0, at("2026-03-01T10:00:00Z"), at("2026-03-01T10:00:00Z")));
    // A count of 1 is used up by index 0, and a count of 0 has no occurrences at all. Neither
    // leaves a successor.
    EXPECT_FALSE(series(Rule(F::daily(), 1, M::schedule, E::times(0)), onDay(day(2026, 3, 1)))
                     .successor(0, at("2026-03-01T10:00:00Z"), at("2026-03-01T10:00:00Z")));
    // A copy of the daily series that found successors above, with just the flag changed, so the
    // flag alone must be what stops it.
    TaskSeries inactive = s;
    inactive.active = false;
    EXPECT_FALSE(inactive.successor(0, at("2026-03-01T10:00:00Z"), at("2026-03-01T10:00:00Z")));
}

TEST(TaskSeries, SearchesAreBoundedForAnyRule)
{
    const Instant now = at("2026-03-02T00:00:00Z");
    struct Case {
        const char *name;
        Rule rule;
        // 46081 is the number of days from 1900-01-01 to 2026-03-02. For 999 weeks, or 6993 days,
        // index 6 falls at 41958 days and index 7 at 48951, the first one not past. Yearly, index
        // 1 is 28 February 1900, so index 127 is 28 February 2026, two days too early, and 128 is
        // the answer.
        std::optional<std::int64_t> expected;
    } cases[] = {
        // Overdue since 1900: a few dozen probes, not one per missed day.
        {"daily since 1900", Rule(F::daily(), 1, M::schedule, E::never()), 46081},
        {"Mondays every 999 weeks", Rule(F::weekly({Weekday::monday}), 999, M::schedule, E::never()), 7},
        {"yearly on 29 February", Rule(F::yearly(2, 29), 1, M::schedule, E::never()), 128},
        {"count long spent", Rule(F::daily(), 1, M::schedule, E::times(10)), std::nullopt},
        {"until long past", Rule(F::weekdays(), 1, M::schedule, E::until(day(1950, 1, 1))), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskSeries s = series(c.rule, onDay(day(1900, 1, 1)));
        const auto found = s.firstFutureIndex(0, now);
        EXPECT_EQ(found, c.expected);
        if (found) {
            // Checks both sides of the answer: the found day is today or later and the one before
            // it is earlier. Together they show it is the first future index and not just some
            // future index.
            EXPECT_GE(*s.scheduledDate(*found), day(2026, 3, 2));
            EXPECT_LT(*s.scheduledDate(*found - 1), day(2026, 3, 2));
        }
        // At the calendar's end the search still stops, on the last day or with nothing.
        if (const auto last = s.firstFutureIndex(0, at("9999-12-31T23:59:59Z"))) {
            EXPECT_EQ(*s.scheduledDate(*last), day(9999, 12, 31));
        }
        // Indices at the top of the 64-bit range must give nothing. Adding one to the largest, or
        // multiplying such an index by an interval, doesn't fit in the type.
        EXPECT_FALSE(s.firstFutureIndex(std::numeric_limits<std::int64_t>::max(), now));
        EXPECT_FALSE(s.scheduledDate(std::numeric_limits<std::int64_t>::max() - 1));
    }
}

TEST(TaskSeries, AfterCompletionCountsFromTheCompletionDay)
{
    struct Case {
        const char *name;
        Rule::Frequency frequency;
        std::int64_t interval;
        const char *completedAt;
        // The rule's own weekday or day of the month plays no part here; its unit and interval are
        // added to the completion day. A Monday rule done on Thursday 5 March comes next on
        // Thursday the 12th, and monthly from 31 January lands on the last day of February. The
        // weekday rule ignores its interval of 3 and goes from Friday to Monday.
        LocalDate expected;
    } cases[] = {
        {"daily 2", F::daily(), 2, "2026-03-05T10:00:00Z", day(2026, 3, 7)},
        {"weekdays from Friday", F::weekdays(), 3, "2026-03-06T10:00:00Z", day(2026, 3, 9)},
        {"weekly on Monday, done on Thursday", F::weekly({Weekday::monday}), 1, "2026-03-05T10:00:00Z", day(2026, 3, 12)},
        {"monthly from 31 January", F::monthly(15), 1, "2026-01-31T10:00:00Z", day(2026, 2, 28)},
        {"monthly from 31 January, leap year", F::monthly(15), 1, "2024-01-31T10:00:00Z", day(2024, 2, 29)},
        {"yearly from 29 February", F::yearly(6, 1), 1, "2024-02-29T10:00:00Z", day(2025, 2, 28)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The anchor gives these series their zone and makes their dues plain days; its own date
        // doesn't affect the results.
        const TaskSeries s = series(Rule(c.frequency, c.interval, M::afterCompletion, E::never()),
                                    onDay(day(2026, 1, 1), "Europe/Stockholm"));
        // The current time is set far before the completion to show that this mode doesn't look
        // for the first future occurrence: the index goes up by one and nothing is skipped.
        const auto next = s.successor(4, at(c.completedAt), at("2000-01-01T00:00:00Z"));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->index, 5);
        EXPECT_EQ(next->skipped, 0);
        EXPECT_EQ(next->due, onDay(c.expected, "Europe/Stockholm"));
    }

    // An instant anchor takes the completion's wall-clock time in the anchor's zone.
    const TaskSeries timed = series(Rule(F::weekly({Weekday::monday}), 1, M::afterCompletion, E::never()),
                                    atInstant("2026-03-02T08:00:00Z", "America/New_York"));
    const auto next = timed.successor(0, at("2026-03-05T21:10:42Z"), at("2026-03-05T21:10:42Z")); // Thu 16:10 EST
    ASSERT_TRUE(next);
    // The anchor's own time, 03:00 in New York, is not used, and the completion's 42 seconds are
    // dropped. Seven days later the same 16:10 is one hour earlier in UTC.
    EXPECT_EQ(next->due, atInstant("2026-03-12T20:10:00Z", "America/New_York")); // 16:10 EDT after the change

    // Ends by count and by day.
    EXPECT_FALSE(series(Rule(F::daily(), 1, M::afterCompletion, E::times(5)), onDay(day(2026, 1, 1)))
                     .successor(4, at("2026-03-05T10:00:00Z"), at("2026-03-05T10:00:00Z")));
    // Index 4 was the fifth occurrence, so the count of 5 above left none. Here the next day is 6
    // March: an until day of the 6th still allows it, while the 5th, below, ends the series.
    EXPECT_TRUE(series(Rule(F::daily(), 1, M::afterCompletion, E::until(day(2026, 3, 6))), onDay(day(2026, 1, 1)))
                    .successor(4, at("2026-03-05T10:00:00Z"), at("2026-03-05T10:00:00Z")));
    EXPECT_FALSE(series(Rule(F::daily(), 1, M::afterCompletion, E::until(day(2026, 3, 5))), onDay(day(2026, 1, 1)))
                     .successor(4, at("2026-03-05T10:00:00Z"), at("2026-03-05T10:00:00Z")));
}
