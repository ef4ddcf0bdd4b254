/*
 * Checks calendar days, due moments and time zone offsets. Small helpers turn literals into days,
 * instants and zones, and several tests run a table of cases through one call, with a trace that
 * names the failing row. The first three tests need no zone; the next ones turn an instant and a
 * zone into a day, a day and a wall clock time into an instant, and then apply both to due values.
 * The last test has no expected values of its own and compares remembered offsets with what
 * QTimeZone answers at random moments.
 */
#include "TovraTasks/LocalDate.h"
#include "TovraFoundation/ISODate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tovra;

namespace {

// The result of make is dereferenced without a check, so callers must pass a real day within the
// supported years. Dates that should be refused belong in the parse test instead.
LocalDate civilDay(std::int64_t y, std::int64_t m, std::int64_t d)
{
    return *LocalDate::make(y, m, d);
}

// The text must be one that ISODate accepts, since the optional is dereferenced directly.
Instant instantAt(const char *iso)
{
    return *ISODate::parse(QString::fromLatin1(iso));
}

// Goes through TimeZones::named rather than the QTimeZone constructor, so an unknown name such as
// Mars/Olympus still gives a usable zone, which the tests below expect to act as UTC.
QTimeZone zoneNamed(const char *id)
{
    return TimeZones::named(QString::fromLatin1(id));
}

} // namespace

TEST(LocalDate, ParsesOnlyTheExactTextFormOfRealDays)
{
    struct Case {
        const char *text;
        bool parses;
    } cases[] = {
        {"2024-02-29", true},  {"9999-12-31", true},  {"0001-01-01", true},
        {"2023-02-29", false}, {"2024-13-01", false}, {"2024-04-31", false},
        {"0000-12-31", false}, {"10000-01-01", false}, {"2024-2-03", false},
        {"24-02-03", false},   {"2024-02-03T10:00", false}, {"2024--02-03", false},
        {"+024-01-01", false}, {" 2024-01-01", false}, {"2024-01-01 ", false},
        {"２０２４-01-01", false}, {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Decoding as UTF-8 matters for the row with full-width digits: they become four
        // characters, so that text has the right length and must be refused for its digits.
        // Likewise "+024-01-01" is ten characters long and fails only because of the sign.
        const auto parsed = LocalDate::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.parses);
        // An accepted text must also come back unchanged, which shows that the right day was read
        // and not merely some day.
        if (parsed) {
            EXPECT_EQ(parsed->description(), QString::fromUtf8(c.text));
        }
    }
}

TEST(LocalDate, DayNumbersRoundTripOverTheWholeRange)
{
    // Day 0 is 1970-01-01, and earlier days count down from -1.
    EXPECT_EQ(civilDay(1970, 1, 1).daysSinceEpoch(), 0);
    EXPECT_EQ(civilDay(1969, 12, 31).daysSinceEpoch(), -1);
    // Worked out by hand: 30 years of 365 days are 10950, the seven leap days from 1972 to 1996
    // make 10957, and January and February 2000 add 31 + 29, giving 11017.
    EXPECT_EQ(civilDay(2000, 3, 1).daysSinceEpoch(), 11017);
    const std::int64_t first = civilDay(1, 1, 1).daysSinceEpoch();
    const std::int64_t last = civilDay(9999, 12, 31).daysSinceEpoch();
    LocalDate expected = civilDay(1, 1, 1);
    for (std::int64_t n = first; n <= last; ++n) {
        const LocalDate d = LocalDate::fromDaysSinceEpoch(n);
        // ASSERT stops at the first wrong day; with EXPECT one slip could be reported for millions
        // of days after it.
        ASSERT_EQ(d, expected) << n;
        ASSERT_EQ(d.daysSinceEpoch(), n);
        // Step the expected day by hand so the check doesn't restate the conversion.
        if (expected.day < LocalDate::daysIn(expected.month, expected.year))
            ++expected.day;
        else if (expected.month < 12)
            expected = {expected.year, expected.month + 1, 1};
        else
            expected = {expected.year + 1, 1, 1};
    }
    // Adding days doesn't clamp at the last supported day, unlike adding months, which leaves the
    // day as it was. The result has a five-digit year that can be written out but not read back.
    const LocalDate beyond = civilDay(9999, 12, 31).addingDays(1);
    EXPECT_EQ(beyond, (LocalDate{10000, 1, 1}));
    EXPECT_EQ(beyond.description(), QStringLiteral("10000-01-01"));
    EXPECT_FALSE(LocalDate::parse(beyond.description()));
}

TEST(LocalDate, AddingDaysAndMonthsAcrossMonthEndsAndLeapYears)
{
    struct Case {
        LocalDate from;
        std::int64_t months;
        // The day of the month to aim for, or nullopt to keep the day of the starting date. With 0
        // months and day 31, April 10 becomes April 30, as the target is cut to the length of the
        // month.
        std::optional<std::int64_t> day;
        LocalDate expected;
    } cases[] = {
        {civilDay(2024, 1, 31), 1, std::nullopt, civilDay(2024, 2, 29)},
        {civilDay(2024, 1, 31), 13, std::nullopt, civilDay(2025, 2, 28)},
        {civilDay(2024, 1, 31), 2, std::nullopt, civilDay(2024, 3, 31)},
        {civilDay(2024, 3, 15), -3, std::nullopt, civilDay(2023, 12, 15)},
        {civilDay(2024, 4, 10), 0, 31, civilDay(2024, 4, 30)},
        {civilDay(2100, 1, 29), 1, std::nullopt, civilDay(2100, 2, 28)},
        {civilDay(2000, 1, 29), 1, std::nullopt, civilDay(2000, 2, 29)},
        {civilDay(9999, 12, 1), 1, std::nullopt, civilDay(9999, 12, 1)}, // off the end: unchanged
        {civilDay(1, 1, 1), -1, std::nullopt, civilDay(1, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.description().toStdString() + " + " + std::to_string(c.months));
        // The months are added in one go and the day is cut only at the end: January 31 plus 2
        // months is March 31, whereas going by way of February 29 would give March 29.
        EXPECT_EQ(c.from.addingMonths(c.months, c.day), c.expected);
    }
    EXPECT_EQ(civilDay(2024, 2, 28).addingDays(1), civilDay(2024, 2, 29));
    EXPECT_EQ(civilDay(2023, 2, 28).addingDays(1), civilDay(2023, 3, 1));
    EXPECT_EQ(civilDay(2024, 12, 31).addingDays(1), civilDay(2025, 1, 1));
    EXPECT_EQ(civilDay(2024, 3, 1).addingDays(-1), civilDay(2024, 2, 29));
    EXPECT_EQ(civilDay(1970, 1, 1).weekday(), Weekday::thursday);
    // The day number here is -1, and in C++ -1 % 7 is -1, so the weekday calculation has to cope
    // with negative remainders.
    EXPECT_EQ(civilDay(1969, 12, 31).weekday(), Weekday::wednesday);
    EXPECT_EQ(civilDay(2026, 3, 2).weekday(), Weekday::monday);
}

TEST(LocalDate, DayOfAnInstantIsClampedAndTakesTheZone)
{
    struct Case {
        // May be NaN or far outside the supported years. NaN counts as second 0, which is still
        // the evening of 1969-12-31 in New York but already 1970-01-01 in Stockholm; the huge
        // values give the first and last supported day.
        double seconds;
        const char *zone;
        LocalDate expected;
    } cases[] = {
        {-1e13, "UTC", civilDay(1, 1, 1)},
        {1e13, "UTC", civilDay(9999, 12, 31)},
        {std::nan(""), "America/New_York", civilDay(1969, 12, 31)},
        {std::nan(""), "Europe/Stockholm", civilDay(1970, 1, 1)},
        {instantAt("2024-03-07T23:30:00Z").secondsSince1970, "Asia/Kathmandu", civilDay(2024, 3, 8)},
        {instantAt("2024-03-07T23:30:00Z").secondsSince1970, "America/New_York", civilDay(2024, 3, 7)},
        {instantAt("2024-03-07T23:30:00Z").secondsSince1970, "Mars/Olympus", civilDay(2024, 3, 7)},
        {instantAt("2024-03-07T12:59:59Z").secondsSince1970, "Australia/Lord_Howe", civilDay(2024, 3, 7)},
        {instantAt("2024-03-07T13:00:00Z").secondsSince1970, "Australia/Lord_Howe", civilDay(2024, 3, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        // The same instant falls on different days by zone: 23:30Z on March 7 is 05:15 on March 8
        // in Kathmandu and 18:30 on March 7 in New York. Lord Howe is at UTC+11 in March, so its
        // day changes at exactly 13:00Z.
        EXPECT_EQ(LocalDate::in(Instant(c.seconds), zoneNamed(c.zone)), c.expected);
    }
}

TEST(LocalDate, WallClockTimesAcrossDaylightSavingChanges)
{
    struct Case {
        const char *zone;
        LocalDate date;
        // Need not be a time on a clock: 24 hours and 90 minutes on February 28 means 01:30 on
        // February 29.
        int hour, minute;
        const char *expected;
    } cases[] = {
        // Clocks jump 02:00 -> 03:00: a skipped time moves forward by the gap.
        {"Europe/Stockholm", civilDay(2024, 3, 31), 2, 30, "2024-03-31T01:30:00.000Z"},
        {"Europe/Stockholm", civilDay(2024, 3, 31), 3, 0, "2024-03-31T01:00:00.000Z"},
        // Clocks go back 03:00 -> 02:00: a repeated time gives its first occurrence.
        {"Europe/Stockholm", civilDay(2024, 10, 27), 2, 30, "2024-10-27T00:30:00.000Z"},
        {"America/New_York", civilDay(2024, 3, 10), 2, 30, "2024-03-10T07:30:00.000Z"},
        {"America/New_York", civilDay(2024, 11, 3), 1, 30, "2024-11-03T05:30:00.000Z"},
        // Lord Howe moves by half an hour.
        {"Australia/Lord_Howe", civilDay(2024, 4, 7), 1, 45, "2024-04-06T14:45:00.000Z"},
        {"Australia/Lord_Howe", civilDay(2024, 10, 6), 2, 15, "2024-10-05T15:45:00.000Z"},
        {"Asia/Kathmandu", civilDay(2024, 3, 7), 0, 0, "2024-03-06T18:15:00.000Z"},
        // Hours and minutes beyond the clock face roll over.
        {"UTC", civilDay(2024, 2, 28), 24, 90, "2024-02-29T01:30:00.000Z"},
        {"Mars/Olympus", civilDay(2024, 2, 29), 9, 0, "2024-02-29T09:00:00.000Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.date.description().toStdString());
        // Both odd cases follow from using the offset in force before the change. In Stockholm the
        // skipped 02:30 read at UTC+1 is 01:30Z, shown as 03:30 on the new clock, and the repeated
        // 02:30 read at UTC+2 is 00:30Z.
        EXPECT_EQ(ISODate::string(c.date.instant(c.hour, c.minute, zoneNamed(c.zone))),
                  QString::fromLatin1(c.expected));
    }
}

TEST(When, OverdueSortAndDayFollowTheRightZone)
{
    const When dateDue = When::date(civilDay(2024, 3, 7), QStringLiteral("Europe/Stockholm"));
    // 23:59 and 00:00 in Stockholm (UTC+1 in March).
    EXPECT_FALSE(dateDue.isOverdue(instantAt("2024-03-07T22:59:00Z")));
    // A due day ends with the midnight that follows it in its own zone, and that midnight already
    // counts as overdue.
    EXPECT_TRUE(dateDue.isOverdue(instantAt("2024-03-07T23:00:00Z")));
    // Sorting uses the start of the due day, not its end, so this is a full day before the moment
    // it becomes overdue.
    EXPECT_EQ(ISODate::string(dateDue.sortInstant()), QStringLiteral("2024-03-06T23:00:00.000Z"));

    const When instantDue = When::instant(instantAt("2024-03-07T10:00:00Z"), QStringLiteral("Asia/Kathmandu"));
    EXPECT_FALSE(instantDue.isOverdue(instantAt("2024-03-07T10:00:00Z")));
    // A due instant is overdue only strictly after it, here by one millisecond.
    EXPECT_TRUE(instantDue.isOverdue(instantAt("2024-03-07T10:00:00.001Z")));
    EXPECT_EQ(instantDue.day(zoneNamed("America/New_York")), civilDay(2024, 3, 7));
    // The zone passed in decides the day, not the one stored with the due: 03:00Z is 22:00 on
    // March 7 in New York but already March 8 in Kathmandu.
    EXPECT_EQ(When::instant(instantAt("2024-03-08T03:00:00Z"), QStringLiteral("Asia/Kathmandu"))
                  .day(zoneNamed("America/New_York")),
              civilDay(2024, 3, 7));

    const When kiritimati = When::date(civilDay(2024, 3, 7), QStringLiteral("Pacific/Kiritimati"));
    const When niue = When::date(civilDay(2024, 3, 7), QStringLiteral("Pacific/Niue"));
    // The zone is part of equality, so one date in two zones makes two different dues.
    EXPECT_NE(kiritimati, niue);
    EXPECT_NE(kiritimati.sortInstant(), niue.sortInstant());
    // A due day has no moment to convert, so day() gives the stored date whatever zone is asked
    // for.
    EXPECT_EQ(kiritimati.day(zoneNamed("UTC")), niue.day(zoneNamed("Asia/Kathmandu")));

    const When mars = When::date(civilDay(2024, 3, 7), QStringLiteral("Mars/Olympus"));
    EXPECT_EQ(mars.timeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 0);
    EXPECT_FALSE(When::isValidTimeZone(QStringLiteral("Mars/Olympus")));
    EXPECT_FALSE(When::isValidTimeZone(QString()));
    EXPECT_TRUE(When::isValidTimeZone(QStringLiteral("Australia/Lord_Howe")));
}

TEST(TimeZones, RememberedOffsetsAgreeWithTheZoneDatabase)
{
    // Offsets are remembered between transitions; they must match a fresh look-up anywhere,
    // in any order, including either side of every change and across many zones at once.
    const char *zones[] = {"Europe/Stockholm", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu",
                           "Pacific/Chatham", "America/Sao_Paulo", "Africa/Casablanca", "Europe/Dublin",
                           "Antarctica/Troll", "UTC", "Mars/Olympus"};
    // A fixed seed keeps the sequence of draws the same from run to run with a given library, so a
    // failure can be repeated.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> anywhere(LocalDate::supportedMin, LocalDate::supportedMax);
    std::uniform_real_distribution<double> recent(-2.5e9, 4.5e9);
    for (int i = 0; i < 6000; ++i) {
        // Picking a zone at random each time mixes the zones, so an offset remembered for one and
        // handed to another would show up.
        const char *id = zones[rng() % std::size(zones)];
        const QTimeZone z = zoneNamed(id);
        // Every fourth moment comes from the whole supported range, and the rest from roughly 1890
        // to 2112, where far more of the zone changes lie.
        const double t = (i % 4 == 0) ? anywhere(rng) : std::floor(recent(rng));
        const qint64 ms = qint64(std::llround(t * 1000.0));
        const int direct = z.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        ASSERT_EQ(TimeZones::offsetAt(z, t), direct) << id << " at " << t;
        // Both sides of the nearest change.
        const auto change = z.nextTransition(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        // Zones without a later change, such as UTC, give an invalid transition and have no edges
        // to probe.
        if (change.atUtc.isValid()) {
            const qint64 c = change.atUtc.toMSecsSinceEpoch();
            // The new offset applies from the moment of the change itself, so c must agree with c
            // + 1000 and not with the second before.
            for (qint64 probe : {c - 1000, c, c + 1000}) {
                const int expected = z.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(probe, QTimeZone::utc()));
                ASSERT_EQ(TimeZones::offsetAt(z, double(probe) / 1000.0), expected) << id << " near " << c;
            }
        }
    }
}
