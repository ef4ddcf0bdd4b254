#include "TovraTasks/LocalDate.h"
#include "TovraFoundation/ISODate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tovra;

namespace {

LocalDate day(std::int64_t y, std::int64_t m, std::int64_t d)
{
    return *LocalDate::make(y, m, d);
}

Instant at(const char *iso)
{
    return *ISODate::parse(QString::fromLatin1(iso));
}

QTimeZone zone(const char *id)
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
        const auto parsed = LocalDate::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.parses);
        if (parsed) {
            EXPECT_EQ(parsed->description(), QString::fromUtf8(c.text));
        }
    }
}

TEST(LocalDate, DayNumbersRoundTripOverTheWholeRange)
{
    EXPECT_EQ(day(1970, 1, 1).daysSinceEpoch(), 0);
    EXPECT_EQ(day(1969, 12, 31).daysSinceEpoch(), -1);
    EXPECT_EQ(day(2000, 3, 1).daysSinceEpoch(), 11017);
    const std::int64_t first = day(1, 1, 1).daysSinceEpoch();
    const std::int64_t last = day(9999, 12, 31).daysSinceEpoch();
    LocalDate expected = day(1, 1, 1);
    for (std::int64_t n = first; n <= last; ++n) {
        const LocalDate d = LocalDate::fromDaysSinceEpoch(n);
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
    const LocalDate beyond = day(9999, 12, 31).addingDays(1);
    EXPECT_EQ(beyond, (LocalDate{10000, 1, 1}));
    EXPECT_EQ(beyond.description(), QStringLiteral("10000-01-01"));
    EXPECT_FALSE(LocalDate::parse(beyond.description()));
}

TEST(LocalDate, AddingDaysAndMonthsAcrossMonthEndsAndLeapYears)
{
    struct Case {
        LocalDate from;
        std::int64_t months;
        std::optional<std::int64_t> day;
        LocalDate expected;
    } cases[] = {
        {day(2024, 1, 31), 1, std::nullopt, day(2024, 2, 29)},
        {day(2024, 1, 31), 13, std::nullopt, day(2025, 2, 28)},
        {day(2024, 1, 31), 2, std::nullopt, day(2024, 3, 31)},
        {day(2024, 3, 15), -3, std::nullopt, day(2023, 12, 15)},
        {day(2024, 4, 10), 0, 31, day(2024, 4, 30)},
        {day(2100, 1, 29), 1, std::nullopt, day(2100, 2, 28)},
        {day(2000, 1, 29), 1, std::nullopt, day(2000, 2, 29)},
        {day(9999, 12, 1), 1, std::nullopt, day(9999, 12, 1)}, // off the end: unchanged
        {day(1, 1, 1), -1, std::nullopt, day(1, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.description().toStdString() + " + " + std::to_string(c.months));
        EXPECT_EQ(c.from.addingMonths(c.months, c.day), c.expected);
    }
    EXPECT_EQ(day(2024, 2, 28).addingDays(1), day(2024, 2, 29));
    EXPECT_EQ(day(2023, 2, 28).addingDays(1), day(2023, 3, 1));
    EXPECT_EQ(day(2024, 12, 31).addingDays(1), day(2025, 1, 1));
    EXPECT_EQ(day(2024, 3, 1).addingDays(-1), day(2024, 2, 29));
    EXPECT_EQ(day(1970, 1, 1).weekday(), Weekday::thursday);
    EXPECT_EQ(day(1969, 12, 31).weekday(), Weekday::wednesday);
    EXPECT_EQ(day(2026, 3, 2).weekday(), Weekday::monday);
}

TEST(LocalDate, DayOfAnInstantIsClampedAndTakesTheZone)
{
    struct Case {
        double seconds;
        const char *zone;
        LocalDate expected;
    } cases[] = {
        {-1e13, "UTC", day(1, 1, 1)},
        {1e13, "UTC", day(9999, 12, 31)},
        {std::nan(""), "America/New_York", day(1969, 12, 31)},
        {std::nan(""), "Europe/Stockholm", day(1970, 1, 1)},
        {at("2024-03-07T23:30:00Z").secondsSince1970, "Asia/Kathmandu", day(2024, 3, 8)},
        {at("2024-03-07T23:30:00Z").secondsSince1970, "America/New_York", day(2024, 3, 7)},
        {at("2024-03-07T23:30:00Z").secondsSince1970, "Mars/Olympus", day(2024, 3, 7)},
        {at("2024-03-07T12:59:59Z").secondsSince1970, "Australia/Lord_Howe", day(2024, 3, 7)},
        {at("2024-03-07T13:00:00Z").secondsSince1970, "Australia/Lord_Howe", day(2024, 3, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(LocalDate::in(Instant(c.seconds), zone(c.zone)), c.expected);
    }
}

TEST(LocalDate, WallClockTimesAcrossDaylightSavingChanges)
{
    struct Case {
        const char *zone;
        LocalDate date;
        int hour, minute;
        const char *expected;
    } cases[] = {
        // Clocks jump 02:00 -> 03:00: a skipped time moves forward by the gap.
        {"Europe/Stockholm", day(2024, 3, 31), 2, 30, "2024-03-31T01:30:00.000Z"},
        {"Europe/Stockholm", day(2024, 3, 31), 3, 0, "2024-03-31T01:00:00.000Z"},
        // Clocks go back 03:00 -> 02:00: a repeated time gives its first occurrence.
        {"Europe/Stockholm", day(2024, 10, 27), 2, 30, "2024-10-27T00:30:00.000Z"},
        {"America/New_York", day(2024, 3, 10), 2, 30, "2024-03-10T07:30:00.000Z"},
        {"America/New_York", day(2024, 11, 3), 1, 30, "2024-11-03T05:30:00.000Z"},
        // Lord Howe moves by half an hour.
        {"Australia/Lord_Howe", day(2024, 4, 7), 1, 45, "2024-04-06T14:45:00.000Z"},
        {"Australia/Lord_Howe", day(2024, 10, 6), 2, 15, "2024-10-05T15:45:00.000Z"},
        {"Asia/Kathmandu", day(2024, 3, 7), 0, 0, "2024-03-06T18:15:00.000Z"},
        // Hours and minutes beyond the clock face roll over.
        {"UTC", day(2024, 2, 28), 24, 90, "2024-02-29T01:30:00.000Z"},
        {"Mars/Olympus", day(2024, 2, 29), 9, 0, "2024-02-29T09:00:00.000Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.date.description().toStdString());
        EXPECT_EQ(ISODate::string(c.date.instant(c.hour, c.minute, zone(c.zone))),
                  QString::fromLatin1(c.expected));
    }
}

TEST(When, OverdueSortAndDayFollowTheRightZone)
{
    const When dateDue = When::date(day(2024, 3, 7), QStringLiteral("Europe/Stockholm"));
    // 23:59 and 00:00 in Stockholm (UTC+1 in March).
    EXPECT_FALSE(dateDue.isOverdue(at("2024-03-07T22:59:00Z")));
    EXPECT_TRUE(dateDue.isOverdue(at("2024-03-07T23:00:00Z")));
    EXPECT_EQ(ISODate::string(dateDue.sortInstant()), QStringLiteral("2024-03-06T23:00:00.000Z"));

    const When instantDue = When::instant(at("2024-03-07T10:00:00Z"), QStringLiteral("Asia/Kathmandu"));
    EXPECT_FALSE(instantDue.isOverdue(at("2024-03-07T10:00:00Z")));
    EXPECT_TRUE(instantDue.isOverdue(at("2024-03-07T10:00:00.001Z")));
    EXPECT_EQ(instantDue.day(zone("America/New_York")), day(2024, 3, 7));
    EXPECT_EQ(When::instant(at("2024-03-08T03:00:00Z"), QStringLiteral("Asia/Kathmandu"))
                  .day(zone("America/New_York")),
              day(2024, 3, 7));

    const When kiritimati = When::date(day(2024, 3, 7), QStringLiteral("Pacific/Kiritimati"));
    const When niue = When::date(day(2024, 3, 7), QStringLiteral("Pacific/Niue"));
    EXPECT_NE(kiritimati, niue);
    EXPECT_NE(kiritimati.sortInstant(), niue.sortInstant());
    EXPECT_EQ(kiritimati.day(zone("UTC")), niue.day(zone("Asia/Kathmandu")));

    const When mars = When::date(day(2024, 3, 7), QStringLiteral("Mars/Olympus"));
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
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> anywhere(LocalDate::supportedMin, LocalDate::supportedMax);
    std::uniform_real_distribution<double> recent(-2.5e9, 4.5e9);
    for (int i = 0; i < 6000; ++i) {
        const char *id = zones[rng() % std::size(zones)];
        const QTimeZone z = zone(id);
        const double t = (i % 4 == 0) ? anywhere(rng) : std::floor(recent(rng));
        const qint64 ms = qint64(std::llround(t * 1000.0));
        const int direct = z.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        ASSERT_EQ(TimeZones::offsetAt(z, t), direct) << id << " at " << t;
        // Both sides of the nearest change.
        const auto change = z.nextTransition(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        if (change.atUtc.isValid()) {
            const qint64 c = change.atUtc.toMSecsSinceEpoch();
            for (qint64 probe : {c - 1000, c, c + 1000}) {
                const int expected = z.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(probe, QTimeZone::utc()));
                ASSERT_EQ(TimeZones::offsetAt(z, double(probe) / 1000.0), expected) << id << " near " << c;
            }
        }
    }
}
