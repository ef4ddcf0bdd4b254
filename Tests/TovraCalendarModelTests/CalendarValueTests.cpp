/*
 * Pins the value rules of the calendar model: how event texts are trimmed and cut, which
 * conference links survive, how an event builds its key, and how event times turn into days and
 * sync windows. Most tests are tables in which a row holds an input beside its expected result,
 * and SCOPED_TRACE names the row so that a failure points at its case. Nothing is shared between
 * the tests apart from small helpers. Zones are passed in explicitly, so the results don't depend
 * on the zone of the machine that runs them.
 */
#include "../TovraTasksTests/TaskTestSupport.h"

#include "TovraCalendarModel/Calendar.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;

namespace {

// Gives a present optional even for blank text, so a constructor argument can differ from
// std::nullopt, which means that no text was given.
std::optional<QString> text(const QString &s)
{
    return s;
}

} // namespace

TEST(CalendarEvent, CleaningTexts)
{
    struct Case {
        QString input;
        // Counts characters as a reader sees them, not UTF-16 units: with a limit of 2, three
        // accented letters of two units each are cut to two whole letters, which is four units.
        qsizetype max;
        // Keeps \n as a line break while \r still becomes a space, so "x\r\ny" comes out as "x
        // \ny".
        bool keepLines;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("  a\tb\u200Bc  "), 500, false, QStringLiteral("a bc")},
        {QStringLiteral("x\r\ny"), 500, true, QStringLiteral("x \ny")},
        {QStringLiteral("x\ny"), 500, false, QStringLiteral("x y")},
        {QStringLiteral(" \n\u200B\u2066 \u00A0"), 500, false, std::nullopt},
        {QStringLiteral("a\u202Eb\u2060c\uFEFFd\u0001e\u0085f"), 500, false, QStringLiteral("abcde f")},
        {QStringLiteral("zw\u200Dj\u200E"), 500, false, QStringLiteral("zw\u200Dj\u200E")},
        {QStringLiteral("abc def"), 4, false, QStringLiteral("abc ")},
        {QStringLiteral("e\u0301e\u0301e\u0301"), 2, false, QStringLiteral("e\u0301e\u0301")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(CalendarEvent::clean(c.input, c.max, c.keepLines), c.expected);
    }
    EXPECT_EQ(CalendarEvent::clean(std::nullopt, 10, false), std::nullopt);
    // The cut comes after the trimming and isn't trimmed again: of 600 characters the first 500
    // stay, and the last of them is the space.
    const QString longTitle = QString(499, QLatin1Char('a')) + QStringLiteral(" ") + QString(100, QLatin1Char('b'));
    EXPECT_EQ(CalendarEvent::clean(longTitle, 500, false), QString(499, QLatin1Char('a')) + QLatin1Char(' '));
}

TEST(CalendarEvent, OnlySafeConferenceLinks)
{
    struct Case {
        QString url;
        bool kept;
    } cases[] = {
        {QStringLiteral("https://meet.example.com/abc?x=1"), true},
        {QStringLiteral("HTTPS://meet.example.com/abc"), true},
        {QStringLiteral("http://meet.example.com/abc"), false},
        {QStringLiteral("https:///path-only"), false},
        {QStringLiteral("https://user@meet.example.com/"), false},
        {QStringLiteral("https://user:pw@meet.example.com/"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("not a url"), false},
        {QStringLiteral("https://e.com/") + QString(2048 - 14, QLatin1Char('a')), true},
        {QStringLiteral("https://e.com/") + QString(2049 - 14, QLatin1Char('a')), false},
    };
    for (const Case &c : cases) {
        // Shortened because two of the rows are about two thousand characters long.
        SCOPED_TRACE(c.url.left(60).toStdString());
        EXPECT_EQ(CalendarEvent::safeURL(c.url).has_value(), c.kept);
    }
    // The scheme is kept as written, for the views that compare it so.
    EXPECT_EQ(CalendarEvent::safeURL(QStringLiteral("HTTPS://meet.example.com/abc")),
              QStringLiteral("HTTPS://meet.example.com/abc"));
}

TEST(CalendarEvent, ConstructorBuildsTheKeyAndCleansEveryText)
{
    // Ten blank names come first, then 240 real ones. The expected 190 shows the order of the
    // steps: the list is cut to 200 entries first and the ten blank ones are dropped afterwards.
    // Dropping first would leave 200.
    QStringList attendees;
    for (int i = 0; i < 250; ++i)
        attendees << (i < 10 ? QStringLiteral("  ") : QStringLiteral("person %1").arg(i));
    const CalendarEvent e(QStringLiteral("c1"), QStringLiteral("cal"), QStringLiteral("ev"), std::nullopt, std::nullopt,
                          QStringLiteral(" \n "), EventTime::allDay(day(2026, 3, 2), day(2026, 3, 3)),
                          EventStatus::tentative, text(QStringLiteral("Room\n1")),
                          text(QStringLiteral("http://insecure.example.com")), text(QStringLiteral(" Ann ")),
                          attendees, text(QStringLiteral("line 1\r\nline 2")), std::nullopt,
                          at("2026-03-01T00:00:00Z"), std::nullopt);
    EXPECT_EQ(e.key, QStringLiteral("c1/cal/ev"));
    EXPECT_EQ(e.id(), e.key);
    // The title is a plain string, so blank text becomes empty here, whereas the optional texts
    // lose their value.
    EXPECT_TRUE(e.title.isEmpty());
    EXPECT_EQ(e.location, QStringLiteral("Room 1"));
    EXPECT_FALSE(e.conferenceURL);
    EXPECT_EQ(e.organizer, QStringLiteral("Ann"));
    EXPECT_EQ(e.attendees.size(), 190);
    EXPECT_EQ(e.attendees.first(), QStringLiteral("person 10"));
    // Details keep their line breaks; the location above is flattened to one line.
    EXPECT_EQ(e.details, QStringLiteral("line 1 \nline 2"));
    EXPECT_FALSE(e.isLocal());
}

TEST(CalendarInfo, NamesAndColours)
{
    EXPECT_EQ(CalendarInfo(QStringLiteral("c"), QStringLiteral("k"), QStringLiteral(" \t"), std::nullopt, true).name,
              QStringLiteral("Calendar"));
    // A colour needs "#" and exactly six hex digits, and is stored in upper case. Anything else
    // leaves the calendar without a colour.
    struct Case {
        const char *color;
        std::optional<QString> expected;
    } cases[] = {
        {"#2e9e5b", QStringLiteral("#2E9E5B")}, {"#2E9E5B", QStringLiteral("#2E9E5B")}, {"2E9E5B", std::nullopt},
        {"#2E9E5", std::nullopt},             {"#2G9E5B", std::nullopt},            {"#2E9E5B0", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.color);
        const CalendarInfo info(QStringLiteral("c"), QStringLiteral("k"), QStringLiteral("Work"),
                                QString::fromLatin1(c.color), false);
        EXPECT_EQ(info.color, c.expected);
        EXPECT_EQ(info.id(), QStringLiteral("c/k"));
    }
    EXPECT_EQ(CalendarProviderKinds::title(CalendarProviderKind::eventKit), QStringLiteral("Calendars on this computer"));
    EXPECT_FALSE(CalendarProviderKinds::fromRaw(QStringLiteral("Google")));
    EXPECT_EQ(ConnectionStatuses::fromRaw(QStringLiteral("needsReconnect")), ConnectionStatus::needsReconnect);
    EXPECT_EQ(EventStatuses::fromRaw(QStringLiteral("cancelled")), EventStatus::cancelled);
}

// The end of an event is exclusive while the expected DayRange includes its last day. In New York
// 05:00Z on 8 March is midnight, so an event ending then stays on the 7th, and one minute more
// adds the 8th. Empty and reversed all-day events still fill their first day.
TEST(EventTime, DaysAndOverlapInAZone)
{
    const QTimeZone ny = zone("America/New_York");
    const LocalDate d = day(2026, 3, 7);
    struct Case {
        const char *name;
        EventTime time;
        DayRange days;
    } cases[] = {
        {"one all-day", EventTime::allDay(d, d.addingDays(1)), {d, d}},
        {"empty all-day", EventTime::allDay(d, d), {d, d}},
        {"reversed all-day", EventTime::allDay(d, d.addingDays(-2)), {d, d}},
        {"three days", EventTime::allDay(d, d.addingDays(3)), {d, d.addingDays(2)}},
        {"to midnight", EventTime::timed(at("2026-03-08T04:00:00Z"), at("2026-03-08T05:00:00Z")), {d, d}},
        {"past midnight", EventTime::timed(at("2026-03-08T04:00:00Z"), at("2026-03-08T05:01:00Z")), {d, d.addingDays(1)}},
        {"zero length", EventTime::timed(at("2026-03-08T04:00:00Z"), at("2026-03-08T04:00:00Z")), {d, d}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.time.days(ny), c.days);
    }
    const Instant s = at("2026-03-08T04:00:00Z");
    // An event without length counts as present at its start instant, so it overlaps a range
    // beginning there but not one beginning a second later.
    const EventTime point = EventTime::timed(s, s);
    EXPECT_TRUE(point.overlaps(s, s.adding(1), ny));
    EXPECT_FALSE(point.overlaps(s.adding(1), s.adding(2), ny));
    const EventTime emptyDay = EventTime::allDay(d, d);
    const Instant dayStart = d.instant(0, 0, ny);
    // From 01:00 to 02:00 local time: an empty all-day event covers the whole day, not just its
    // midnight.
    EXPECT_TRUE(emptyDay.overlaps(dayStart.adding(3600), dayStart.adding(7200), ny));
    EXPECT_FALSE(emptyDay.overlaps(d.addingDays(1).instant(0, 0, ny), d.addingDays(2).instant(0, 0, ny), ny));
    EXPECT_EQ(emptyDay.sortStart(ny), dayStart);
}

// The window runs from local midnight 30 days before the current day to the midnight that closes
// the 90th day after it. Days are counted on the calendar, not as 24 hours, so the Stockholm
// window is one hour shorter than 121 full days.
TEST(CalendarWindow, MidnightsAroundADayAcrossDaylightSaving)
{
    const QTimeZone stockholm = zone("Europe/Stockholm");
    const DateInterval w = CalendarWindow::around(at("2026-03-02T12:00:00Z"), stockholm);
    EXPECT_EQ(iso(w.start), QStringLiteral("2026-01-30T23:00:00.000Z")); // 31 Jan 00:00 CET
    EXPECT_EQ(iso(w.end), QStringLiteral("2026-05-31T22:00:00.000Z"));   // 1 Jun 00:00 CEST
    // Lord Howe moves its clocks by half an hour, which catches code that assumes whole-hour
    // shifts.
    const DateInterval howe = CalendarWindow::around(at("2026-03-02T12:00:00Z"), zone("Australia/Lord_Howe"));
    EXPECT_EQ(iso(howe.start), QStringLiteral("2026-01-30T13:00:00.000Z")); // +11
    EXPECT_EQ(iso(howe.end), QStringLiteral("2026-05-31T13:30:00.000Z"));   // +10:30
}
