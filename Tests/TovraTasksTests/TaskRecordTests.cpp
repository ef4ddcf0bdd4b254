/*
 * Checks how a task's title is cleaned, how a task reads as exported text, what a duplicate keeps,
 * and how statuses, priorities and days convert to and from their stored forms. The records come
 * from the shared builders, which fill in fixed ids and creation times, so a test sets just the
 * fields it cares about. The tests share no state and can run in any order. Expected values are
 * written out in full, so a change in wording, spacing or spelling shows up as a failure here.
 */
#include "TaskTestSupport.h"

#include "TovraTasks/TaskRecord.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;

TEST(TaskRecord, NormalizeTitleCleansControlsTrimsAndCutsWholeCharacters)
{
    // Tabs, line breaks and the Unicode separators turn into one space apiece, so "\r\n" leaves
    // two. Other controls, such as the bell, U+007F and U+009F, vanish without a space. The ends
    // are trimmed afterwards, including a no-break space, but inner runs of spaces stay as they
    // are.
    struct Case {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("a\tb\r\nc"), QStringLiteral("a b  c")},
        {QStringLiteral("ring\u0007ring"), QStringLiteral("ringring")},
        {QStringLiteral("  \n \u2028 "), QString()},
        {QStringLiteral("x\u0085y\u2029z"), QStringLiteral("x y z")},
        {QStringLiteral("\u00a0 keep  inner  runs \t"), QStringLiteral("keep  inner  runs")},
        {QStringLiteral("del\u007f\u009fete"), QStringLiteral("delete")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(TaskRecord::normalizeTitle(c.input), c.expected);
    }

    // An emoji with a skin-tone modifier is one character of four UTF-16 units.
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");
    QString longTitle;
    for (int i = 0; i < 1500; ++i)
        longTitle += emoji;
    // The limit counts whole characters, not UTF-16 units: 1500 emoji of 4 units become 1000
    // emoji, or 4000 units. A limit of 1000 units would have kept just 250 of them.
    const QString cut = TaskRecord::normalizeTitle(longTitle);
    EXPECT_EQ(cut.size(), 1000 * emoji.size());
    EXPECT_TRUE(cut.endsWith(emoji));
    // A cut that ends in a space is not trimmed again.
    const QString spaced = QString(999, QLatin1Char('a')) + QStringLiteral(" b");
    // The input has 1001 characters, so the cut at 1000 drops the "b" and leaves the space before
    // it as the last one.
    EXPECT_EQ(TaskRecord::normalizeTitle(spaced), QString(999, QLatin1Char('a')) + QLatin1Char(' '));
}

TEST(TaskRecord, ExportTextNamesTheDueInItsOwnZone)
{
    TaskRecord t = task("t1", "Call back");
    EXPECT_EQ(t.exportText(), QStringLiteral("Call back"));
    t.due = onDay(day(2024, 3, 7), "Europe/Berlin");
    EXPECT_EQ(t.exportText(), QStringLiteral("Call back (due 2024-03-07)"));
    // In March before the clocks change Berlin is one hour ahead, so 13:30Z reads 14:30. A due on
    // a day shows neither time nor zone.
    t.due = atInstant("2024-03-07T13:30:00Z", "Europe/Berlin");
    EXPECT_EQ(t.exportText(), QStringLiteral("Call back (due 2024-03-07 14:30 Europe/Berlin)"));
    // Kathmandu is 5 hours 45 minutes ahead of UTC: 13:30 becomes 19:15.
    t.due = atInstant("2024-03-07T13:30:00Z", "Asia/Kathmandu");
    EXPECT_EQ(t.exportText(), QStringLiteral("Call back (due 2024-03-07 19:15 Asia/Kathmandu)"));
    // A zone that can't be found falls back to GMT for the time, while its name is still printed
    // as stored.
    t.due = atInstant("2024-03-07T13:30:00Z", "Mars/Olympus");
    EXPECT_EQ(t.exportText(), QStringLiteral("Call back (due 2024-03-07 13:30 Mars/Olympus)"));
    t.title.clear();
    t.due = onDay(day(2024, 3, 7));
    EXPECT_EQ(t.exportText(), QStringLiteral("Untitled task (due 2024-03-07)"));
}

TEST(TaskRecord, DuplicateKeepsContentAndStartsAFreshOpenTask)
{
    // Nearly all fields are given a value that differs from the builder's, so a field copied or
    // reset by mistake makes the comparison fail.
    TaskRecord t = task("t1", "Plan");
    t.status = TaskStatus::waiting;
    t.due = onDay(day(2024, 3, 7));
    t.flagged = true;
    t.priority = TaskPriority::high;
    t.assignee = TaskRecord::me();
    t.waitingOn = QStringLiteral("Ann");
    t.nextCheck = onDay(day(2024, 3, 8));
    t.followUpOf = QStringLiteral("t0");
    t.seriesID = QStringLiteral("s1");
    t.occurrenceKey = QStringLiteral("3");
    t.completedAt = at("2024-03-01T00:00:00Z");
    t.deletedAt = at("2024-03-02T00:00:00Z");
    t.revision = 7;
    t.position = 4;
    const Instant now = at("2024-04-01T10:00:00Z");
    const TaskRecord copy = t.duplicate(QStringLiteral("t2"), QStringLiteral("n2"), QStringLiteral("b2"), now);

    // Starts from a plain open task and adds what a copy keeps: title, due, flag, priority and
    // assignee. Status, waiting details, series link, completion, deletion, revision and position
    // must therefore be back at their defaults.
    TaskRecord expected = task("t2", "Plan");
    expected.noteID = QStringLiteral("n2");
    expected.blockID = QStringLiteral("b2");
    expected.due = t.due;
    expected.flagged = true;
    expected.priority = TaskPriority::high;
    expected.assignee = TaskRecord::me();
    expected.createdAt = now;
    expected.updatedAt = now;
    EXPECT_EQ(copy, expected);
}

TEST(TaskRecord, RawValuesAreExact)
{
    EXPECT_EQ(TaskStatuses::fromRaw(QStringLiteral("canceled")), TaskStatus::canceled);
    // Matching is by exact case and spelling, so near misses give no value instead of a guess.
    EXPECT_FALSE(TaskStatuses::fromRaw(QStringLiteral("Open")));
    EXPECT_FALSE(TaskStatuses::fromRaw(QStringLiteral("cancelled")));
    EXPECT_TRUE(TaskStatuses::isActive(TaskStatus::waiting));
    EXPECT_FALSE(TaskStatuses::isActive(TaskStatus::completed));
    EXPECT_LT(TaskPriority::low, TaskPriority::high);
    EXPECT_EQ(TaskPriorities::label(TaskPriority::medium), QStringLiteral("Medium"));
    EXPECT_FALSE(TaskPriorities::fromRaw(QStringLiteral("none")));
}

TEST(LocalDate, CodedFormIsTheDayText)
{
    EXPECT_EQ(day(2024, 3, 7).json().encoded(), QByteArray("\"2024-03-07\""));
    // 2024 is a leap year, so 29 February decodes; the same day in 2023 must be refused and not
    // moved to 1 March.
    EXPECT_EQ(LocalDate::decode(JSONValue(QStringLiteral("2024-02-29"))), day(2024, 2, 29));
    try {
        LocalDate::decode(JSONValue(QStringLiteral("2023-02-29")));
        FAIL() << "expected a coding error";
    } catch (const TaskCodingError &e) {
        EXPECT_EQ(e.kind(), TaskCodingError::Kind::dataCorrupted);
        EXPECT_STREQ(e.what(), "not a date");
    }
    try {
        // Digits that look like a date don't help: a number is the wrong JSON type, which is
        // reported differently from text that is no real day.
        LocalDate::decode(JSONValue(20240307));
        FAIL() << "expected a coding error";
    } catch (const TaskCodingError &e) {
        EXPECT_EQ(e.kind(), TaskCodingError::Kind::typeMismatch);
    }
}
