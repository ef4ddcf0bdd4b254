/*
 * Checks the task filters from three sides: their JSON form, the setters that tie two completion
 * flags together, and the matching of tasks. Decoding tolerates bad fields by falling back to each
 * field's default, but rejects input that isn't a JSON object. Matching takes the current instant,
 * the caller's zone and day, and a predicate for recurring tasks, so its results don't depend on
 * the machine's clock.
 */
#include "TaskTestSupport.h"

#include "TovraTasks/TaskFilters.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;
using P = TaskFilters::Priority;
using D = TaskFilters::Due;

TEST(TaskFilters, DefaultEncodingAndRoundTrip)
{
    // Compared byte for byte: keys are in alphabetical order, and an unset due is left out instead
    // of being written as null.
    EXPECT_EQ(TaskFilters().encoded(),
              QByteArray(R"({"completedOnly":false,"flagged":false,"includeCompleted":false,"priorities":[],"recurring":false})"));
    TaskFilters f;
    f.recurring = true;
    f.setCompletedOnly(true);
    f.due = D::range(day(2026, 3, 2), day(2026, 3, 9));
    f.priorities = {P::high, P::noPriority};
    EXPECT_EQ(TaskFilters::decode(f.encoded()), f);
    f.due = D::of(D::Kind::next7Days);
    // A due kind without values is written as an object with one key and an empty object under it,
    // the shape the reading tests below rely on.
    EXPECT_TRUE(f.encoded().contains(R"("due":{"next7Days":{}})"));
    EXPECT_EQ(TaskFilters::decode(f.encoded()), f);
}

TEST(TaskFilters, LenientReading)
{
    TaskFilters completedOnly;
    completedOnly.setCompletedOnly(true);
    TaskFilters flaggedOnly;
    flaggedOnly.flagged = true;
    TaskFilters high;
    high.priorities = {P::high};
    TaskFilters ranged;
    // The reversed range is deliberate: reading keeps it as given, and the last decoding row
    // expects it back unchanged.
    ranged.due = D::range(day(2026, 3, 2), day(2026, 3, 1));

    // A field that can't be read is dropped while its neighbours survive, which is why many rows
    // carry flagged beside a bad due. An unknown priority name is skipped and a repeat collapses,
    // but a number in the list discards the whole list. Two known due kinds together cancel the
    // due, whereas an unknown key such as "extra" beside "range" is ignored. Dates need
    // zero-padded months and days.
    struct Case {
        const char *json;
        TaskFilters expected;
    } cases[] = {
        {R"({})", TaskFilters()},
        {R"({"completedOnly":true})", completedOnly},
        {R"({"completedOnly":true,"includeCompleted":false})", completedOnly},
        {R"({"flagged":"yes","priorities":["high","urgent","high"]})", high},
        {R"({"flagged":null,"recurring":1,"priorities":"high"})", TaskFilters()},
        {R"({"priorities":["high",3]})", TaskFilters()},
        {R"({"due":{"today":{},"tomorrow":{}},"flagged":true})", flaggedOnly},
        {R"({"due":{"someday":{}},"flagged":true})", flaggedOnly},
        {R"({"due":{"range":{"from":"2026-3-2","through":"2026-03-09"}},"flagged":true})", flaggedOnly},
        {R"({"due":{"range":{"from":"2026-03-02"}},"flagged":true})", flaggedOnly},
        {R"({"due":{"today":true},"flagged":true})", flaggedOnly},
        {R"({"due":"today","flagged":true})", flaggedOnly},
        {R"({"due":{"range":{"from":"2026-03-02","through":"2026-03-01"},"extra":1}})", ranged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(TaskFilters::decode(QByteArray(c.json)), c.expected);
    }
    TaskFilters withToday;
    withToday.due = D::of(D::Kind::today);
    // Whatever is inside the object under "today" is ignored, but it has to be an object: the row
    // with "today":true above loses its due.
    EXPECT_EQ(TaskFilters::decode(R"({"due":{"today":{"ignored":[1]}}})"), withToday);

    // Leniency ends at the outermost value. Valid JSON of the wrong type gives a coding error,
    // while empty input already fails in the JSON parser with a different exception type.
    EXPECT_THROW(TaskFilters::decode("[]"), TaskCodingError);
    EXPECT_THROW(TaskFilters::decode(""), JSONError);
    try {
        // Read directly, a due with two known kinds throws; the same mistake inside a whole filter
        // only leaves the due unset, as the today and tomorrow row shows.
        D::fromJSON(JSONValue::decode(R"({"today":{},"noDate":{}})"));
        FAIL() << "expected a coding error";
    } catch (const TaskCodingError &e) {
        EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
}

TEST(TaskFilters, SettersKeepCompletedOnlyWithinIncludeCompleted)
{
    TaskFilters f;
    f.setCompletedOnly(true);
    EXPECT_TRUE(f.includeCompleted());
    // Completed-only makes no sense without completed tasks, so turning includeCompleted off turns
    // completedOnly off too.
    f.setIncludeCompleted(false);
    EXPECT_FALSE(f.completedOnly());
    EXPECT_FALSE(f.includeCompleted());
    f.setCompletedOnly(true);
    f.setCompletedOnly(false);
    // The link works one way: switching completedOnly off leaves includeCompleted on, and that
    // alone counts as one active filter.
    EXPECT_TRUE(f.includeCompleted());
    EXPECT_EQ(f.activeCount(), 1);

    TaskFilters g;
    g.flagged = true;
    g.priorities = {P::low, P::high};
    // Each chosen priority counts separately: flagged plus low and high makes three.
    EXPECT_EQ(g.activeCount(), 3);
    EXPECT_TRUE(g.isActive());
    EXPECT_FALSE(TaskFilters().isActive());
}

TEST(TaskFilters, MatchingRules)
{
    // This is 10:00 in New York, so the day passed to matches below agrees with the instant and
    // zone passed beside it.
    const Instant now = at("2026-03-02T15:00:00Z");
    const QTimeZone ny = zone("America/New_York");
    const LocalDate today = day(2026, 3, 2);
    // Matching asks this predicate whether a task repeats; here a series ID is enough.
    auto repeats = [](const TaskRecord &t) { return t.seriesID.has_value(); };
    auto with = [](auto change) {
        TaskRecord t = task("t");
        change(t);
        return t;
    };
    auto dueOn = [&](LocalDate d) { return with([&](TaskRecord &t) { t.due = onDay(d, "America/New_York"); }); };
    auto filter = [](auto change) {
        TaskFilters f;
        change(f);
        return f;
    };

    // With today as 2 March, next7Days spans the 2nd to the 8th, today included. The Honolulu row
    // is 20:30 on the 2nd there but 01:30 on the 3rd in New York, so it counts as tomorrow: the
    // caller's zone decides, not the one stored with the due. A reversed range matches nothing,
    // not even a day between its ends.
    struct Case {
        const char *name;
        TaskFilters filters;
        TaskRecord task;
        bool passes;
    } cases[] = {
        {"canceled fails the default", TaskFilters(), with([](TaskRecord &t) { t.status = TaskStatus::canceled; }), false},
        {"trashed fails", TaskFilters(), with([&](TaskRecord &t) { t.deletedAt = now; }), false},
        {"completedOnly wants completed", filter([](TaskFilters &f) { f.setCompletedOnly(true); }), task("t"), false},
        {"recurring asks the predicate", filter([](TaskFilters &f) { f.recurring = true; }),
         with([](TaskRecord &t) { t.seriesID = QStringLiteral("s"); }), true},
        {"next7Days includes the seventh day", filter([](TaskFilters &f) { f.due = D::of(D::Kind::next7Days); }), dueOn(day(2026, 3, 8)), true},
        {"next7Days stops before the eighth", filter([](TaskFilters &f) { f.due = D::of(D::Kind::next7Days); }), dueOn(day(2026, 3, 9)), false},
        {"next7Days excludes yesterday", filter([](TaskFilters &f) { f.due = D::of(D::Kind::next7Days); }), dueOn(day(2026, 3, 1)), false},
        {"overdue passes waiting", filter([](TaskFilters &f) { f.due = D::of(D::Kind::overdue); }),
         with([](TaskRecord &t) { t.due = onDay(day(2026, 3, 1)); t.status = TaskStatus::waiting; }), true},
        {"overdue fails completed", filter([](TaskFilters &f) { f.due = D::of(D::Kind::overdue); }),
         with([](TaskRecord &t) { t.due = onDay(day(2026, 3, 1)); t.status = TaskStatus::completed; }), false},
        {"today takes the day in the caller's zone", filter([](TaskFilters &f) { f.due = D::of(D::Kind::tomorrow); }),
         // 23:30 on the 2nd in Stockholm is 17:30 on the 2nd in New York: not tomorrow.
         with([](TaskRecord &t) { t.due = atInstant("2026-03-02T22:30:00Z", "Europe/Stockholm"); }), false},
        {"an instant late in its zone can be the next day in the caller's zone", filter([](TaskFilters &f) { f.due = D::of(D::Kind::tomorrow); }),
         with([](TaskRecord &t) { t.due = atInstant("2026-03-03T06:30:00Z", "Pacific/Honolulu"); }), true},
        {"noDate", filter([](TaskFilters &f) { f.due = D::of(D::Kind::noDate); }), task("t"), true},
        {"range without a due", filter([](TaskFilters &f) { f.due = D::range(day(2026, 1, 1), day(2026, 12, 31)); }), task("t"), false},
        {"reversed range", filter([](TaskFilters &f) { f.due = D::range(day(2026, 3, 3), day(2026, 3, 1)); }), dueOn(day(2026, 3, 2)), false},
        {"high wants high", filter([](TaskFilters &f) { f.priorities = {P::high}; }), task("t"), false},
        {"noPriority takes unprioritised", filter([](TaskFilters &f) { f.priorities = {P::noPriority}; }), task("t"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.filters.matches(c.task, now, ny, today, repeats), c.passes);
    }
}
