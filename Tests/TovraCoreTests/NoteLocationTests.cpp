/*
 * Checks how a location is validated, normalised, shown as text and stored as JSON. The factory
 * either returns a normalised value or nothing, and the later tests build on that: texts, map link
 * and JSON are compared for values that have already been rounded. Reading JSON is held to the
 * same limits as the factory, with damage to a required member refusing the whole location and
 * damage to place or source falling back.
 */
#include "TovraCore/NoteLocation.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>

#include <cmath>
#include <limits>

namespace tovra {
namespace {

std::optional<NoteLocation> at(double lat, double lon, double acc = 50)
{
    return NoteLocation::make(lat, lon, acc, Instant(1000), std::nullopt, QStringLiteral("mac"));
}

TEST(NoteLocation, ValidatesBeforeRoundingAndNormalises)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double lat, lon, acc;
        bool accepted;
        // Not looked at when the input is refused.
        double wantLat, wantLon, wantAcc;
    };
    const Case cases[] = {
        {90, 180, 100, true, 90, 180, 100},
        {-90, -180, 100, true, -90, -180, 100},
        {90.0001, 0, 100, false, 0, 0, 0},
        {89.9996, 0, 100, true, 90, 0, 100},
        {0.0005, -0.0005, 0, true, 0.001, 0, 100},
        {-0.0004, 0, 99.2, true, 0, 0, 100},
        {1, 1, 100.2, true, 1, 1, 101},
        {1, 1, 10'000'000, true, 1, 1, 10'000'000},
        {1, 1, 10'000'000.5, false, 0, 0, 0},
        {1, 1, -1, false, 0, 0, 0},
        {nan, 1, 100, false, 0, 0, 0},
        {1, inf, 100, false, 0, 0, 0},
        {1, 1, nan, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon << " acc " << c.acc);
        const auto loc = at(c.lat, c.lon, c.acc);
        // Must stop the test on a mismatch, because the value is dereferenced below.
        ASSERT_EQ(loc.has_value(), c.accepted);
        if (!loc)
            continue;
        EXPECT_EQ(loc->latitude, c.wantLat);
        EXPECT_EQ(loc->longitude, c.wantLon);
        // Negative zero compares equal to zero, so the checks above cannot see it; only the sign
        // bit tells them apart. It matters because it could be printed as -0.000.
        EXPECT_FALSE(std::signbit(loc->latitude) && loc->latitude == 0);
        EXPECT_FALSE(std::signbit(loc->longitude) && loc->longitude == 0);
        EXPECT_EQ(loc->accuracy, c.wantAcc);
    }
    const auto timed = NoteLocation::make(1, 1, 1, Instant(12.3456789), std::nullopt, "mac");
    ASSERT_TRUE(timed);
    // 12345.6789 ms is rounded to the nearest millisecond, not cut.
    EXPECT_EQ(timed->capturedAt.millis(), 12346);
}

TEST(NoteLocation, PlaceNames)
{
    // Takes two UTF-16 units. After 199 letters it would end at unit 201, past the limit of 200,
    // and must be dropped whole instead of being split into half a surrogate pair.
    const QString nonBMP = QString::fromUcs4(U"\U0001F600");
    struct Case {
        QString in;
        std::optional<QString> out;
    };
    // Runs of whitespace and control characters become one space, and the ends are trimmed.
    // Trimming also has to follow the cut: 199 letters plus " y" is cut after the space, which
    // must then go. Nothing left means no place, not an empty one.
    const Case cases[] = {
        {"  Berlin\n\tMitte  ", QStringLiteral("Berlin Mitte")},
        {" \t\r\n ", std::nullopt},
        {"", std::nullopt},
        {QStringLiteral("a\u0001b"), QStringLiteral("a b")},
        {QStringLiteral("a\u200Db"), QStringLiteral("a\u200Db")}, // joiners are kept
        {QString(250, 'x'), QString(200, 'x')},
        {QString(199, 'x') + nonBMP, QString(199, 'x')},
        {QString(199, 'x') + " y", QString(199, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(NoteLocation::normalizedPlace(c.in), c.out);
    }
}

TEST(NoteLocation, Sources)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // A source is a lowercase ASCII letter followed by lowercase letters or digits, 32 characters
    // at most. Anything else becomes "unknown"; "Mac" is not lowered to "mac".
    const Case cases[] = {
        {"mac", "mac"},           {"evernote", "evernote"}, {"a123", "a123"},
        {"Mac", "unknown"},       {"my-src", "unknown"},    {"my src", "unknown"},
        {"1abc", "unknown"},      {"", "unknown"},          {"é", "unknown"},
        {"abcdefghijklmnopqrstuvwxyzabcdefg", "unknown"}, // 33 letters
        {"abcdefghijklmnopqrstuvwxyzabcdef", "abcdefghijklmnopqrstuvwxyzabcdef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NoteLocation::normalizedSource(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(NoteLocation, WithPlaceAndEquality)
{
    const auto base = *at(52.52, 13.405);
    // Gives a changed copy with the place normalised; base stays without one, as the comparisons
    // below rely on.
    const auto named = base.withPlace(QStringLiteral(" Berlin "));
    EXPECT_EQ(named.place, QStringLiteral("Berlin"));
    EXPECT_NE(base, named);
    EXPECT_NE(base.hash(), named.hash());
    EXPECT_EQ(named.withPlace(std::nullopt), base);
    // A blank place is the same as clearing it.
    EXPECT_EQ(named.withPlace(QStringLiteral("  ")), base);
}

TEST(NoteLocation, TextsAndMapLinkIgnoreTheLocale)
{
    struct Case {
        double lat, lon;
        std::optional<QString> place;
        const char *coordinate, *display, *copy, *url;
    };
    // Coordinates have three decimals and a point in any locale; a German decimal comma would be
    // confused with the comma between the two numbers in the link. Zero counts as north and east.
    // In the link, the characters &, =, # and + in a place must be percent-encoded, or they would
    // change the query.
    const Case cases[] = {
        {52.52, 13.405, std::nullopt, "52.520° N, 13.405° E", "52.520° N, 13.405° E", "52.520, 13.405",
         "https://maps.google.com/?ll=52.520,13.405&q=52.520%C2%B0%20N,%2013.405%C2%B0%20E"},
        {-33.869, 151.209, QStringLiteral("Sydney"), "33.869° S, 151.209° E", "Sydney", "Sydney (-33.869, 151.209)",
         "https://maps.google.com/?ll=-33.869,151.209&q=Sydney"},
        {-0.0004, 0, std::nullopt, "0.000° N, 0.000° E", "0.000° N, 0.000° E", "0.000, 0.000",
         "https://maps.google.com/?ll=0.000,0.000&q=0.000%C2%B0%20N,%200.000%C2%B0%20E"},
        {40.7, -74, QStringLiteral("A&B=C #1+"), "40.700° N, 74.000° W", "A&B=C #1+", "A&B=C #1+ (40.700, -74.000)",
         "https://maps.google.com/?ll=40.700,-74.000&q=A%26B%3DC%20%231%2B"},
    };
    // A default-constructed QLocale holds the current default. setDefault acts on the whole
    // process, so this copy is used to set it back after the loops.
    const QLocale before;
    for (const QLocale &locale : {QLocale(QLocale::English), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << locale.name().toStdString() << " " << c.coordinate);
            const auto loc = NoteLocation::make(c.lat, c.lon, 10, Instant(0), c.place, QStringLiteral("mac"));
            ASSERT_TRUE(loc);
            EXPECT_EQ(loc->coordinateText(), QString::fromUtf8(c.coordinate));
            EXPECT_EQ(loc->displayText(), QString::fromUtf8(c.display));
            EXPECT_EQ(loc->copyText(), QString::fromUtf8(c.copy));
            const QUrl url = loc->mapsURL();
            EXPECT_EQ(url.scheme(), QStringLiteral("https"));
            // The encoded bytes are compared because QUrl's readable form may show escapes
            // decoded.
            EXPECT_EQ(url.toEncoded(), QByteArray(c.url));
        }
    }
    QLocale::setDefault(before);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

TEST(NoteLocationJSON, RoundTripAndRefusals)
{
    const auto loc = *NoteLocation::make(52.52, 13.405, 30, Instant(1741064767.089), std::nullopt, "mac");
    const QString text = loc.jsonText();
    // The text is compact with sorted keys, a place that is not set is left out, and the accuracy
    // of 30 has already become 100.
    EXPECT_EQ(text, QStringLiteral(R"({"accuracy":100,"capturedAt":"2025-03-04T05:06:07.089Z",)"
                                   R"("latitude":52.52,"longitude":13.405,"source":"mac"})"));
    EXPECT_EQ(NoteLocation::fromJSONText(text), loc);
    const auto named = loc.withPlace(QStringLiteral("Berlin"));
    EXPECT_EQ(NoteLocation::fromJSONText(named.jsonText()), named);

    struct Case {
        const char *json;
        bool accepted;
    };
    // Numbers must be JSON numbers: "1" and true are not converted. Fractional seconds may be left
    // out of capturedAt, and latitude 91 fails the same range check as in the factory.
    const Case cases[] = {
        {R"({"latitude":1,"longitude":2,"accuracy":3,"capturedAt":"2025-03-04T05:06:07.089Z"})", true},
        {R"({"latitude":1,"longitude":2,"accuracy":3,"capturedAt":"2025-03-04T05:06:07Z"})", true},
        {R"({"latitude":"1","longitude":2,"accuracy":3,"capturedAt":"2025-03-04T05:06:07.089Z"})", false},
        {R"({"latitude":true,"longitude":2,"accuracy":3,"capturedAt":"2025-03-04T05:06:07.089Z"})", false},
        {R"({"longitude":2,"accuracy":3,"capturedAt":"2025-03-04T05:06:07.089Z"})", false},
        {R"({"latitude":1,"longitude":2,"accuracy":3,"capturedAt":"not a date"})", false},
        {R"({"latitude":1,"longitude":2,"accuracy":3,"capturedAt":12})", false},
        {R"({"latitude":91,"longitude":2,"accuracy":3,"capturedAt":"2025-03-04T05:06:07.089Z"})", false},
        {R"([1,2])", false},
        {R"(null)", false},
        {R"({"latitude":1,)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(NoteLocation::fromJSONText(QString::fromUtf8(c.json)).has_value(), c.accepted);
    }
    EXPECT_EQ(NoteLocation::fromJSONText(std::nullopt), std::nullopt);
    // Too deep a nesting must give an empty result and not let an exception through.
    EXPECT_EQ(NoteLocation::fromJSONText(QString(193, '[') + QString(193, ']')), std::nullopt);
}

TEST(NoteLocationJSON, MissingOrOddPlaceAndSource)
{
    // Left without its closing brace; each extra below supplies it.
    const char *base = R"({"latitude":1,"longitude":2,"accuracy":3,"capturedAt":"2025-03-04T05:06:07.089Z")";
    struct Case {
        const char *extra;
        std::optional<QString> place;
        const char *source;
    };
    // Wrong types for place or source count as absent and do not refuse the location. Valid text
    // is normalised as in the factory, so the double space in the last case shrinks to one.
    const Case cases[] = {
        {"}", std::nullopt, "unknown"},
        {R"(,"place":5,"source":"Mac"})", std::nullopt, "unknown"},
        {R"(,"place":null,"source":"evernote"})", std::nullopt, "evernote"},
        {R"(,"place":" \t\n","source":7})", std::nullopt, "unknown"},
        {R"(,"place":" Sydney  NSW ","source":"mac"})", QStringLiteral("Sydney NSW"), "mac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        const auto loc = NoteLocation::fromJSONText(QString::fromUtf8(base) + QString::fromUtf8(c.extra));
        ASSERT_TRUE(loc);
        EXPECT_EQ(loc->place, c.place);
        EXPECT_EQ(loc->source, QString::fromUtf8(c.source));
    }
}

} // namespace
} // namespace tovra
