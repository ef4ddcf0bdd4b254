/*
 * Checks that identifiers and ISO date texts keep their shape, their order and their round trip.
 * The ID tests use both the argument-free make() and the form that takes a State and a clock
 * value, which makes counter limits and a clock set back repeatable. The date tests pair seconds
 * since 1970 with text in both directions, then test the day arithmetic alone. Many cases sit at a
 * millisecond or year edge, where rounding or a carry changes the result.
 */
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(ID, ShapeAndOrder)
{
    QString prev;
    for (int i = 0; i < 5000; ++i) {
        const QString id = ID::make();
        ASSERT_TRUE(ID::isCanonical(id)) << id.toStdString();
        // Position 14 opens the third group and holds the UUID version; position 19 opens the
        // fourth, where the variant bits 10xx leave only 8, 9, a or b.
        ASSERT_EQ(id[14], QLatin1Char('7'));
        ASSERT_TRUE(QStringLiteral("89ab").contains(id[19]));
        ASSERT_GT(id, prev);
        prev = id;
    }
}

TEST(ID, CounterRules)
{
    ID::State s{1000, 0};
    const QString a = ID::make(s, 2000); // clock moved: fresh counter below 1024
    EXPECT_EQ(s.lastMillis, 2000u);
    EXPECT_LT(s.counter, 1024);
    // Copied now, because the next make() advances s in place.
    const std::uint16_t c = s.counter;
    const QString b = ID::make(s, 2000); // same millisecond: counter + 1
    EXPECT_EQ(s.counter, c + 1);
    // These two pieces are the twelve hex digits of the millisecond: 2000 is 0x7d0, so both ids
    // begin 00000000-07d0.
    EXPECT_EQ(a.left(8), b.left(8));
    EXPECT_EQ(a.mid(9, 4), b.mid(9, 4));
    EXPECT_GT(b, a);

    // 4095 is the largest value of a 12-bit counter, so one more id in millisecond 5000 would not
    // fit. The state moves to 5001, ahead of the clock it was given.
    ID::State full{5000, 4095};
    const QString borrowed = ID::make(full, 5000); // counter exhausted: next millisecond borrowed
    EXPECT_EQ(full.lastMillis, 5001u);
    EXPECT_LT(full.counter, 1024);

    ID::State back{9000, 10};
    QString prev = ID::make(back, 9000);
    for (int i = 0; i < 10; ++i) {
        const QString next = ID::make(back, 8000); // clock set back: keeps rising
        EXPECT_GT(next, prev);
        prev = next;
    }
    EXPECT_EQ(back.lastMillis, 9000u);
}

TEST(ID, Validity)
{
    const QString good = QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b");
    // Upper case is valid but not canonical. The refused rows each break one thing: version 0 or
    // 9, variant c, a shifted hyphen, 35 or 37 characters, and a digit beyond f.
    struct Case {
        QString text;
        bool valid;
        bool canonical;
    } cases[] = {
        {good, true, true},
        {good.toUpper(), true, false},
        {QStringLiteral("0190a1b2-c3d4-0e5f-8a6b-7c8d9e0f1a2b"), false, false},
        {QStringLiteral("0190a1b2-c3d4-9e5f-8a6b-7c8d9e0f1a2b"), false, false},
        {QStringLiteral("0190a1b2-c3d4-7e5f-ca6b-7c8d9e0f1a2b"), false, false},
        {QStringLiteral("0190a1b2c-3d4-7e5f-8a6b-7c8d9e0f1a2b"), false, false},
        {good.left(35), false, false},
        {good + QLatin1Char('0'), false, false},
        {QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2g"), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ID::isValid(c.text), c.valid);
        EXPECT_EQ(ID::isCanonical(c.text), c.canonical);
    }
}

TEST(ISODate, Writing)
{
    // Seconds round to the nearest millisecond, so 1.0005 gives .001 after the second. Times
    // before 1970 count down into the previous day: -0.001 is the last millisecond of 1969.
    struct Case {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1.0005, "1970-01-01T00:00:01.001Z"},
        {-0.001, "1969-12-31T23:59:59.999Z"},
        {951782400, "2000-02-29T00:00:00.000Z"},
        {253402300799.999, "9999-12-31T23:59:59.999Z"},
        {-62135596800, "0001-01-01T00:00:00.000Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ISODate::string(Instant(c.seconds)), QString::fromLatin1(c.text));
        // Reading returns the rounded instant, not the original one: 1.0005 comes back as 1001 /
        // 1000.
        EXPECT_EQ(ISODate::parse(QString::fromLatin1(c.text)), Instant(std::round(c.seconds * 1000) / 1000));
    }
}

// Outside the years 0000-9999 the year is clamped, so the text keeps its 24 characters and its
// place in a text sort; the other fields are written as computed.
TEST(ISODate, WritingOutsideFourDigitYearsClampsTheYear)
{
    // 253402300800 is the first second of year 10000 and gets the same text as the start of 9999.
    // Clamping loses the real year, so these rows are not read back.
    struct Case {
        double seconds;
        const char *text;
    } cases[] = {
        {253402300800.0, "9999-01-01T00:00:00.000Z"},
        {253402300800.001, "9999-01-01T00:00:00.001Z"},
        {-62167219200.001, "0000-12-31T23:59:59.999Z"},
        {-62198755200.0, "0000-01-01T00:00:00.000Z"},
        {-99999999999.0, "0000-02-15T14:13:21.000Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = ISODate::string(Instant(c.seconds));
        EXPECT_EQ(text.size(), 24);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
    }
}

TEST(ISODate, Reading)
{
    // One to nine fraction digits are accepted and rounded to milliseconds, so .9995 carries into
    // the next second. The range check follows rounding and the zone shift: 23:00 at -08:00 on the
    // last day of 9999 is already year 10000 in UTC.
    struct Case {
        const char *text;
        std::optional<double> seconds;
    } cases[] = {
        {"2024-02-29T12:00:00Z", 1709208000.0},
        {"2024-02-29T12:00:00.5Z", 1709208000.5},
        {"2024-02-29T12:00:00.25Z", 1709208000.25},
        {"2024-02-29T12:00:00.1234Z", 1709208000.123},
        {"2024-02-29T12:00:00.9995Z", 1709208001.0},
        {"2024-02-29T12:00:00.123456789Z", 1709208000.123},
        {"2024-13-01T00:00:00.000Z", std::nullopt},
        {"2023-02-29T00:00:00.000Z", std::nullopt},
        {"2024-04-31T00:00:00.000Z", std::nullopt},
        {"2024-01-01T00:00:60.000Z", std::nullopt},
        {"2024-01-01T24:00:00.000Z", std::nullopt},
        {"2024-01-01T00:00:00.Z", std::nullopt},
        {"2024-01-01T00:00:00.1234567890Z", std::nullopt},
        {"2024-01-01T00:00:00,000Z", std::nullopt},
        {"2024-01-01T01:00:00+01:00", 1704067200.0}, // a zone offset goes to the general reader
        // Only years 0000 to 9999 can be written back, so instants outside them are refused.
        {"9999-12-31T23:59:59.999Z", 253402300799.999},
        {"9999-12-31T23:59:59.9994Z", 253402300799.999},
        {"9999-12-31T23:59:59.9995Z", std::nullopt},
        {"9999-12-31T23:00:00.000-08:00", std::nullopt},
        {"9999-12-31T23:00:00.000+01:00", 253402293600.0},
        {"0000-01-01T00:00:00.000Z", -62167219200.0},
        {"0001-01-01T00:30:00.000+01:00", -62135596800.0 - 1800},
        {"not a date", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = ISODate::parse(QString::fromLatin1(c.text));
        if (!c.seconds) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_NEAR(got->secondsSince1970, *c.seconds, 1e-6);
            // The instant already lies on a whole millisecond, so writing and reading it again
            // must give exactly the same value.
            EXPECT_EQ(ISODate::parse(ISODate::string(*got)), got);
        }
    }
}

TEST(ISODate, CalendarArithmeticRoundTrips)
{
    // The span reaches about 2190 years to each side of 1970, and the step 997 is prime, so the
    // samples drift through months and leap years.
    for (std::int64_t d = -800000; d <= 800000; d += 997) {
        const CivilDate c = ISODate::civil(d);
        ASSERT_EQ(ISODate::days(c.year, c.month, c.day), d);
    }
    EXPECT_EQ(ISODate::days(1970, 1, 1), 0);
    EXPECT_EQ(ISODate::days(2000, 3, 1), 11017);
    EXPECT_EQ(ISODate::civil(-1), (CivilDate{1969, 12, 31}));
}

} // namespace
} // namespace tovra
