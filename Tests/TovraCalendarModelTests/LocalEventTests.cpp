/*
 * Follows the app's own events from draft to screen: how their keys are recognised, when a draft
 * is refused, which times a new event gets, how its date is written and which blocks a meeting
 * note starts with. Most drafts come from timedDraft(), and a case then changes the fields it is
 * about, so a refusal can be traced to that change. Limits are tested on both sides, with the
 * largest accepted value and the first refused one. Locales and display zones are passed in, which
 * keeps the expected texts the same on different machines.
 */
#include "../TovraTasksTests/TaskTestSupport.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraCalendarModel/LocalEvents.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;
using Problem = LocalEventDraft::Problem;

namespace {

// A full UUID, because eventID() refuses shorter ids such as "abc".
const QString kEventID = QStringLiteral("01890a5d-ac96-774b-bcce-b302099a8057");

// A valid one-hour draft, 11:00 to 12:00 in Stockholm. A null zoneID leaves the time without a
// zone, which differs from naming an unknown one.
LocalEventDraft timedDraft(const char *title, const char *zoneID = "Europe/Stockholm")
{
    return LocalEventDraft{QString::fromUtf8(title),
                           EventTime::timed(at("2026-03-02T10:00:00Z"), at("2026-03-02T11:00:00Z"),
                                            zoneID ? std::optional<QString>(QString::fromLatin1(zoneID)) : std::nullopt),
                           std::nullopt, std::nullopt};
}

} // namespace

TEST(LocalCalendar, KeysAndIdentity)
{
    EXPECT_EQ(LocalCalendar::key(kEventID), QStringLiteral("local/tovranotes/") + kEventID);
    EXPECT_EQ(LocalCalendar::eventID(LocalCalendar::key(kEventID)), kEventID);
    // The id comes back as written; upper case is neither refused nor folded.
    EXPECT_EQ(LocalCalendar::eventID(LocalCalendar::key(kEventID.toUpper())), kEventID.toUpper());
    EXPECT_FALSE(LocalCalendar::eventID(QStringLiteral("local/tovranotes/abc")));
    // The prefix is compared with case, and the next line shows that another connection's prefix
    // is refused even when calendar and id match.
    EXPECT_FALSE(LocalCalendar::eventID(QStringLiteral("Local/tovranotes/") + kEventID));
    EXPECT_FALSE(LocalCalendar::eventID(QStringLiteral("g1/tovranotes/") + kEventID));
    // Looks at the prefix alone: "x" is no valid event id, yet the key counts as local. Use
    // eventID() where the id itself must be valid.
    EXPECT_TRUE(LocalCalendar::isLocalKey(QStringLiteral("local/tovranotes/x")));
    const CalendarInfo info = LocalCalendar::info();
    EXPECT_EQ(info.id(), QStringLiteral("local/tovranotes"));
    EXPECT_EQ(info.name, QStringLiteral("TovraNotes calendar"));
    EXPECT_EQ(info.color, QStringLiteral("#2E9E5B"));

    // The numeric revision 4 is stored as text, like a provider's revision, and the title is
    // trimmed on the way in.
    const CalendarEvent e = CalendarEvent::local(kEventID, timedDraft("  Standup \n"), 4, at("2026-03-01T00:00:00Z"), std::nullopt);
    EXPECT_EQ(e.key, LocalCalendar::key(kEventID));
    EXPECT_TRUE(e.isLocal());
    EXPECT_EQ(e.title, QStringLiteral("Standup"));
    EXPECT_EQ(e.revision, QStringLiteral("4"));
    EXPECT_EQ(e.fetchedAt, at("2026-03-01T00:00:00Z"));
    EXPECT_EQ(e.draft().time, timedDraft("x").time);
    // Another connection's calendar that happens to be named the same is not local.
    CalendarEvent other = e;
    // The copied key still begins with "local/", so this also shows that isLocal() goes by the
    // connection and not by the key.
    other.connectionID = QStringLiteral("g1");
    EXPECT_FALSE(other.isLocal());
}

// problem() returns one problem, the first in a fixed order, so a draft with several faults always
// shows the same message. The rows fix part of that order: the title comes before the time, and
// the location before the details.
TEST(LocalEventDraft, ProblemsInOrder)
{
    auto withTitle = [](QString title) {
        LocalEventDraft d = timedDraft("x");
        d.title = std::move(title);
        return d;
    };
    auto allDay = [](LocalDate s, LocalDate e) {
        return LocalEventDraft{QStringLiteral("Trip"), EventTime::allDay(s, e), std::nullopt, std::nullopt};
    };
    LocalEventDraft longLocation = timedDraft("x");
    // One character over the limit of 1000; the details below do the same with 20000.
    longLocation.location = QString(1001, QLatin1Char('l'));
    LocalEventDraft okLocation = timedDraft("x");
    okLocation.location = QString(1000, QLatin1Char('l'));
    LocalEventDraft longDetails = timedDraft("x");
    longDetails.details = QString(20001, QLatin1Char('d'));
    LocalEventDraft okDetails = timedDraft("x");
    okDetails.details = QString(20000, QLatin1Char('d'));
    // Both texts are too long, so the expected locationTooLong shows which check runs first.
    LocalEventDraft severalTooLong = longLocation;
    severalTooLong.details = longDetails.details;
    LocalEventDraft emptyAndReversed = timedDraft(" \n ");
    emptyAndReversed.time = EventTime::timed(at("2026-03-02T11:00:00Z"), at("2026-03-02T10:00:00Z"), QStringLiteral("UTC"));
    // Takes seconds since 1970 as doubles, which lets a row set two times less than a millisecond
    // apart.
    auto timed = [](double start, double end, const char *z = "UTC") {
        LocalEventDraft d = timedDraft("x");
        d.time = EventTime::timed(Instant(start), Instant(end), QString::fromLatin1(z));
        return d;
    };

    // Times are compared in whole milliseconds, so 1000.0001 and 1000.0004 count as equal and the
    // end isn't after the start. Supported dates run from year 1 to 9999: -62135596801 is one
    // second before year 1, and 253402300799 is the last second of 9999. An all-day event on
    // 9999-12-31 is refused because its exclusive end would fall in year 10000.
    struct Case {
        const char *name;
        LocalEventDraft draft;
        std::optional<Problem> expected;
    } cases[] = {
        {"fine", timedDraft("Standup"), std::nullopt},
        {"blank title", withTitle(QStringLiteral(" \n\t ")), Problem::emptyTitle},
        {"500 characters", withTitle(QString(500, QLatin1Char('t'))), std::nullopt},
        {"501 characters", withTitle(QString(501, QLatin1Char('t'))), Problem::titleTooLong},
        {"location 1000", okLocation, std::nullopt},
        {"location 1001", longLocation, Problem::locationTooLong},
        {"details 20000", okDetails, std::nullopt},
        {"details 20001", longDetails, Problem::detailsTooLong},
        {"several too long", severalTooLong, Problem::locationTooLong},
        {"empty and reversed", emptyAndReversed, Problem::emptyTitle},
        {"end equals start", timed(1000, 1000), Problem::endNotAfterStart},
        {"same millisecond", timed(1000.0001, 1000.0004), Problem::endNotAfterStart},
        {"unknown zone", timedDraft("x", "Mars/Olympus"), Problem::unknownTimeZone},
        {"no zone takes the device's", timedDraft("x", nullptr), std::nullopt},
        {"before year 1", timed(-62135596801.0, 0), Problem::unsupportedDate},
        {"last second", timed(253402300798.0, 253402300799.0), std::nullopt},
        {"all-day on the last day", allDay(day(9999, 12, 31), day(9999, 12, 31).addingDays(1)), Problem::unsupportedDate},
        {"all-day ending 9999-12-31", allDay(day(9999, 12, 30), day(9999, 12, 31)), std::nullopt},
        {"all-day reversed", allDay(day(2026, 3, 3), day(2026, 3, 2)), Problem::endNotAfterStart},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.draft.problem(), c.expected);
    }
    // A draft without a zone is accepted, and normalized() then fills in a known one, so a saved
    // event names the zone it was planned in.
    const LocalEventDraft normalized = timedDraft("x", nullptr).normalized();
    ASSERT_TRUE(normalized.time.timeZone());
    EXPECT_TRUE(TimeZones::isKnown(*normalized.time.timeZone()));
}

// If the chosen day is today in the given zone, the start is the current time rounded up to a half
// hour, and a time already on the half hour stays. On another day it is 09:00. At 23:45 the result
// is midnight, which belongs to the next day.
TEST(LocalEventDraft, DefaultTimes)
{
    struct Case {
        const char *zone;
        LocalDate day;
        const char *now;
        const char *start;
    } cases[] = {
        {"Europe/Stockholm", day(2026, 3, 2), "2026-03-02T09:07:00Z", "2026-03-02T09:30:00.000Z"}, // 10:07 -> 10:30
        {"Europe/Stockholm", day(2026, 3, 2), "2026-03-02T09:30:00Z", "2026-03-02T09:30:00.000Z"},
        {"Europe/Stockholm", day(2026, 3, 2), "2026-03-02T22:45:00Z", "2026-03-02T23:00:00.000Z"}, // 23:45 -> 00:00
        {"Asia/Kathmandu", day(2026, 3, 2), "2026-03-02T04:20:00Z", "2026-03-02T04:45:00.000Z"},   // 10:05 -> 10:30
        {"Europe/Stockholm", day(2026, 3, 5), "2026-03-02T09:07:00Z", "2026-03-05T08:00:00.000Z"}, // 09:00
        {"America/New_York", day(2026, 3, 8), "2026-03-02T09:07:00Z", "2026-03-08T13:00:00.000Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.now);
        const auto t = LocalEventDraft::defaultTimes(c.day, at(c.now), zone(c.zone));
        EXPECT_EQ(iso(t.start), QString::fromLatin1(c.start));
        EXPECT_EQ(t.end, t.start.adding(3600));
    }
}

TEST(EventDateText, CardAndListTexts)
{
    const QLocale en(QStringLiteral("en_US"));
    const QTimeZone ny = zone("America/New_York");
    const EventTime oneDay = EventTime::timed(at("2026-03-06T03:00:00Z"), at("2026-03-06T05:00:00Z")); // 22:00-00:00
    const EventTime twoDays = EventTime::timed(at("2026-03-06T03:00:00Z"), at("2026-03-06T06:00:00Z")); // 22:00-01:00
    // Formatted by Qt instead of written out, because the space before PM depends on the locale
    // data in use.
    const QString ten = en.toString(QTime(22, 0), QLocale::ShortFormat);
    const QString midnight = en.toString(QTime(0, 0), QLocale::ShortFormat);
    EXPECT_EQ(EventDateText::describe(oneDay, ny, en), QStringLiteral("Thu, Mar 5, 2026, ") + ten + QStringLiteral("\u2013") + midnight);
    EXPECT_TRUE(EventDateText::describe(twoDays, ny, en).contains(QStringLiteral(" \u2013 Fri, Mar 6, 2026, ")));
    // Ending at midnight doesn't make an event span two days, the same rule as for its day range.
    EXPECT_FALSE(EventDateText::spansDays(oneDay, ny));
    EXPECT_TRUE(EventDateText::spansDays(twoDays, ny));

    const EventTime single = EventTime::allDay(day(2026, 3, 5), day(2026, 3, 6));
    // The exclusive end is 8 March, so the text must name the 7th as the last day.
    const EventTime three = EventTime::allDay(day(2026, 3, 5), day(2026, 3, 8));
    EXPECT_EQ(EventDateText::describe(single, ny, en), QStringLiteral("Thu, Mar 5, 2026, all day"));
    EXPECT_EQ(EventDateText::describe(three, ny, en), QStringLiteral("Thu, Mar 5, 2026 \u2013 Sat, Mar 7, 2026, all day"));
    EXPECT_EQ(EventDateText::times(three, ny, en), QStringLiteral("All day"));
    EXPECT_EQ(EventDateText::stackedTimes(three, ny, en), QStringLiteral("All day"));
    // False even for three days: the question matters for clock times, which need weekday names
    // once they fall on different days, and an all-day event shows none.
    EXPECT_FALSE(EventDateText::spansDays(three, ny));

    const QLocale sv(QStringLiteral("sv_SE"));
    EXPECT_EQ(EventDateText::times(oneDay, ny, sv), QStringLiteral("22:00\u201300:00"));
    EXPECT_EQ(EventDateText::stackedTimes(oneDay, ny, sv), QStringLiteral("22:00\n00:00"));
    // Qt numbers weekdays from Monday as 1, so 4 is Thursday and 5 is Friday.
    EXPECT_EQ(EventDateText::times(twoDays, ny, sv), sv.dayName(4, QLocale::ShortFormat) + QStringLiteral(" 22:00 \u2013 ")
                                                         + sv.dayName(5, QLocale::ShortFormat) + QStringLiteral(" 01:00"));
}

TEST(EventDateText, OriginalZoneShowsOnlyAnotherZone)
{
    const QTimeZone ny = zone("America/New_York");
    auto timedIn = [](std::optional<QString> z) {
        return EventTime::timed(at("2026-03-06T15:00:00Z"), at("2026-03-06T16:00:00Z"), std::move(z));
    };
    EXPECT_EQ(EventDateText::originalZone(timedIn(QStringLiteral("America/New_York")), ny), std::nullopt);
    // Toronto keeps the same clock as New York but is still shown, so the zones are compared by
    // name and not by offset.
    EXPECT_EQ(EventDateText::originalZone(timedIn(QStringLiteral("America/Toronto")), ny), QStringLiteral("America/Toronto"));
    EXPECT_EQ(EventDateText::originalZone(timedIn(QStringLiteral("Asia/Kathmandu")), ny), QStringLiteral("Asia/Kathmandu"));
    // An unknown zone is left out instead of being shown as raw text.
    EXPECT_EQ(EventDateText::originalZone(timedIn(QStringLiteral("Mars/Olympus")), ny), std::nullopt);
    EXPECT_EQ(EventDateText::originalZone(timedIn(std::nullopt), ny), std::nullopt);
    EXPECT_EQ(EventDateText::originalZone(EventTime::allDay(day(2026, 3, 6), day(2026, 3, 7)), ny), std::nullopt);
}

TEST(MeetingNote, TitleAndHeadings)
{
    const QLocale en(QStringLiteral("en_US"));
    CalendarEvent e = CalendarEvent::local(kEventID, timedDraft(""), 1, at("2026-03-01T00:00:00Z"), std::nullopt);
    // An event without a title falls back to "Meeting", and the date is the start day in the given
    // zone.
    EXPECT_EQ(MeetingNote::title(e, zone("Europe/Stockholm"), en), QStringLiteral("Meeting \u2014 Mar 2, 2026"));
    e.title = QStringLiteral("Planning");
    e.time = EventTime::allDay(day(2026, 3, 5), day(2026, 3, 6));
    // These zones lie between UTC+14 and UTC-11. An all-day date belongs to the calendar and not
    // to an instant, so the title must read 5 March in each of them.
    for (const char *z : {"Pacific/Kiritimati", "Pacific/Niue", "Australia/Lord_Howe", "America/New_York"}) {
        SCOPED_TRACE(z);
        EXPECT_EQ(MeetingNote::title(e, zone(z), en), QStringLiteral("Planning \u2014 Mar 5, 2026"));
    }
    EXPECT_EQ(MeetingNote::headings(), (QStringList{"Agenda", "Notes", "Decisions", "Action items"}));
    // Loading is the default state, so a card that hasn't been filled yet shows as loading, and
    // unavailable has to stay distinguishable from it.
    EXPECT_EQ(EventCardContent::loading(), EventCardContent());
    EXPECT_NE(EventCardContent::unavailable(), EventCardContent::loading());
}

TEST(MeetingNote, BlocksStartWithTheCardThenHeadedSections)
{
    const auto blocks = MeetingNote::blocks(kEventID);
    // One card, then four pairs of a heading and an empty block: heading i sits at 1 + 2i and its
    // body at 2 + 2i, so the last pair is at 7 and 8.
    ASSERT_EQ(blocks.size(), 9u);
    Block card;
    card.kind = BlockKind::eventRef(EventBlock{kEventID, false});
    // Compares whole blocks, so a field set beyond the kind would fail here.
    EXPECT_EQ(blocks[0], card);
    QSet<QString> anchors;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Block &heading = blocks[std::size_t(1 + 2 * i)];
        EXPECT_EQ(heading.kind, BlockKind::heading(2));
        ASSERT_TRUE(heading.anchorID);
        EXPECT_TRUE(ID::isCanonical(*heading.anchorID));
        // Gathered in a set, where a repeated id would collapse: the final size of 4 proves that
        // the headings don't share an anchor.
        anchors.insert(*heading.anchorID);
        EXPECT_EQ(heading.inlines, std::vector<Inline>{Inline::run(MeetingNote::headings()[i])});
        EXPECT_FALSE(heading.collapsed || heading.list || heading.textAlign);
        EXPECT_EQ(blocks[std::size_t(2 + 2 * i)], Block{});
    }
    EXPECT_EQ(anchors.size(), 4);
}
