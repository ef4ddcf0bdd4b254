// Desktop calendar objects read and expanded over a window.
#include "TovraCalendarModel/IcsEvents.h"

#include "TovraFoundation/ISODate.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace ics_tests {

// Passed to each read as the zone for times that carry neither a Z nor a TZID: 09:00 in May is
// then 13:00Z.
const QTimeZone newYork("America/New_York");
const LocalDate may1 = *LocalDate::parse(u"2024-05-01");
// Half open: 1, 2 and 3 May in UTC, with midnight on 4 May outside.
const DateInterval mayDays{*ISODate::parse(u"2024-05-01T00:00:00.000Z"), *ISODate::parse(u"2024-05-04T00:00:00.000Z")};

// Wraps property lines in one VEVENT. The lines must end with their own CRLF, since END:VEVENT
// follows directly.
QByteArray event(const QByteArray &lines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The connection, the calendar and the fetch time 42 are fixed, so tests can check that they reach
// the events unchanged.
std::vector<CalendarEvent> read(const std::vector<QByteArray> &objects, const DateInterval &window = mayDays)
{
    return IcsEvents::read(objects, window, "conn", "cal", newYork, Instant(42));
}

// The text must parse, as the result is dereferenced unchecked.
Instant utc(const char *text) { return *ISODate::parse(QString::fromLatin1(text)); }

} // namespace ics_tests

using namespace ics_tests;

// The daily series at 09:00 Berlin time, 07:00Z in May, would fall on three days. EXDATE removes
// the 2nd and the second object with the same UID replaces the 3rd, so two occurrences and the
// single event remain.
TEST(IcsEvents, RepeatingEventsAreNamedPerOccurrence)
{
    const auto events = read({
        event("UID:series\r\nDTSTART;TZID=Europe/Berlin:20240501T090000\r\nDTEND;TZID=Europe/Berlin:20240501T100000\r\n"
              "RRULE:FREQ=DAILY\r\nEXDATE;TZID=Europe/Berlin:20240502T090000\r\nSUMMARY:Standup\r\n"),
        event("UID:series\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240503T090000\r\n"
              "DTSTART;TZID=Europe/Berlin:20240503T110000\r\nDTEND;TZID=Europe/Berlin:20240503T113000\r\nSUMMARY:Moved\r\n"),
        event("UID:once\r\nDTSTART:20240501T120000Z\r\nDTEND:20240501T130000Z\r\nSUMMARY:Once\r\n"),
    });
    ASSERT_EQ(events.size(), 3u);
    // Looking events up by id keeps the checks free of the result order, and at() throws if an
    // expected id is missing.
    std::map<QString, CalendarEvent> byID;
    for (const CalendarEvent &e : events)
        byID[e.providerEventID] = e;
    const CalendarEvent &first = byID.at("series@2024-05-01T07:00:00Z");
    EXPECT_EQ(first.seriesID, QStringLiteral("series"));
    EXPECT_EQ(first.originalStart, QStringLiteral("2024-05-01T07:00:00Z"));
    EXPECT_EQ(first.time, EventTime::timed(utc("2024-05-01T07:00:00Z"), utc("2024-05-01T08:00:00Z"), QStringLiteral("Europe/Berlin")));
    EXPECT_EQ(first.fetchedAt, Instant(42));
    // The moved occurrence keeps the id of its original slot, 07:00Z from RECURRENCE-ID, although
    // it now starts at 11:00 Berlin time, 09:00Z. The id therefore survives a move.
    const CalendarEvent &moved = byID.at("series@2024-05-03T07:00:00Z");
    EXPECT_EQ(moved.title, QStringLiteral("Moved"));
    EXPECT_EQ(moved.time.start(), utc("2024-05-03T09:00:00Z"));
    const CalendarEvent &once = byID.at("once");
    EXPECT_EQ(once.seriesID, std::nullopt);
    EXPECT_EQ(once.originalStart, std::nullopt);
}

TEST(IcsEvents, TimesDaysAndTexts)
{
    const auto events = read({
        event("UID:d1\r\nDTSTART;VALUE=DATE:20240501\r\nDTEND;VALUE=DATE:20240502\r\n"),
        event("UID:d2\r\nDTSTART;VALUE=DATE:20240501\r\nDTEND;VALUE=DATE:20240503\r\nSTATUS:TENTATIVE\r\n"),
        event("UID:float\r\nDTSTART:20240501T090000\r\nDTEND:20240501T100000\r\nSTATUS:CANCELLED\r\n"),
        event("UID:tokyo\r\nDTSTART;TZID=Asia/Tokyo:20240502T090000\r\nDURATION:PT30M\r\n"
              "ATTENDEE;CN=Ann:mailto:a@x\r\nATTENDEE:mailto:b@x\r\nORGANIZER:mailto:o@x\r\n"
              "DESCRIPTION:Line one\\nline two\r\nLOCATION:Room\r\nURL:https://meet.example/x\r\n"),
        "not a calendar",
        event("UID:nostart\r\nSUMMARY:x\r\n"),
    });
    // Six objects go in and four events come out: text that isn't a calendar and an event without
    // DTSTART are skipped without failing the read.
    ASSERT_EQ(events.size(), 4u);
    // DTEND is exclusive for dates, so 1 May to 2 May is one day.
    EXPECT_EQ(events[0].time, EventTime::allDay(may1, may1.addingDays(1)));
    EXPECT_EQ(events[1].time, EventTime::allDay(may1, may1.addingDays(2)));
    EXPECT_EQ(events[1].status, EventStatus::confirmed);
    EXPECT_EQ(events[0].title, QString());
    // A floating time is placed in the zone given to read(), and the event records no zone name of
    // its own.
    EXPECT_EQ(events[2].time, EventTime::timed(utc("2024-05-01T13:00:00Z"), utc("2024-05-01T14:00:00Z")));
    EXPECT_EQ(events[2].status, EventStatus::cancelled);
    const CalendarEvent &tokyo = events[3];
    // The end comes from DURATION here, 30 minutes after 09:00 in Tokyo, which is midnight UTC.
    EXPECT_EQ(tokyo.time, EventTime::timed(utc("2024-05-02T00:00:00Z"), utc("2024-05-02T00:30:00Z"), QStringLiteral("Asia/Tokyo")));
    // People are listed by their CN, so the attendee and the organizer that have just an address
    // are left out.
    EXPECT_EQ(tokyo.attendees, QStringList{"Ann"});
    EXPECT_EQ(tokyo.organizer, std::nullopt);
    EXPECT_EQ(tokyo.details, QStringLiteral("Line one\nline two"));
    EXPECT_EQ(tokyo.location, QStringLiteral("Room"));
    EXPECT_EQ(tokyo.conferenceURL, QStringLiteral("https://meet.example/x"));
}

TEST(IcsEvents, ExpansionStaysInsideTheWindowAndIsBounded)
{
    // A daily rule from 2000 without end gives only the window's days.
    const auto daily = read({event("UID:old\r\nDTSTART:20000101T120000Z\r\nRRULE:FREQ=DAILY\r\n")});
    EXPECT_EQ(daily.size(), 3u);
    // COUNT runs from DTSTART, not from the window: six of the eight occurrences fall on 25 to 30
    // April, which leaves 1 and 2 May.
    const auto counted = read({event("UID:c\r\nDTSTART:20240425T120000Z\r\nRRULE:FREQ=DAILY;COUNT=8\r\n")});
    EXPECT_EQ(counted.size(), 2u);
    // Every second for three days is more than a calendar read may hold.
    try {
        // Three days hold 259200 seconds; the read throws instead of returning a shortened list
        // that would look complete.
        read({event("UID:m\r\nDTSTART:20240501T000000Z\r\nRRULE:FREQ=SECONDLY\r\n")});
        ADD_FAILURE() << "no error";
    } catch (const CalendarSyncError &e) {
        EXPECT_EQ(e.kind(), CalendarSyncError::Kind::invalidResponse);
    }
}
