// The New/Edit Event sheet's form without widgets: starting values, the all-day switch, moving
// the start, the first day and the zone, the draft, changes and the messages.
#include "TovraNotes/Views/LocalEventDialog/LocalEventForm.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace tovra::test::local_event_form_tests {

// Drives LocalEventForm through its setters and checks the start, end, days, draft, change flag
// and message it gives back, with no window or store involved. Two tables pair a fixed current
// time with an action, and each row builds a form of its own, so no row can affect the next. The
// dates lie in 2024 and are read in UTC, except in the zone test, which needs New York and Berlin
// from the system's time zone data.
const QTimeZone utc = QTimeZone::utc();

// The result of make is dereferenced unchecked, so month and day must name a real day of 2024.
LocalDate dayOf(int month, int day) { return *LocalDate::make(2024, month, day); }
// 2024-month-day at hour:minute UTC, plus seconds.
Instant atUTC(int month, int day, int hour, int minute, double seconds = 0)
{
    return dayOf(month, day).instant(hour, minute, utc).adding(seconds);
}

CalendarEvent localEvent(EventTime time, const QString &title = QStringLiteral("Review"))
{
    // The ID and the default title are what the draft test compares with later. Location and
    // details stay empty, so setting an empty location on this event counts as no change.
    CalendarEvent event;
    event.providerEventID = QStringLiteral("e1");
    event.title = title;
    event.time = std::move(time);
    return event;
}

TEST(LocalEventFormRules, StartingValuesAndTheAllDaySwitch)
{
    // The act may be empty, which checks the starting values alone. The start and end are expected
    // for all-day rows too, because the form keeps times behind the switch. The last day is
    // inclusive, unlike the end day of a stored all-day event.
    struct Case {
        const char *name;
        LocalEventRequest request;
        Instant now;
        std::function<void(LocalEventForm &)> act;
        Instant start, end;
        bool allDay;
        LocalDate first, last;
    };
    const Instant afternoon = atUTC(3, 4, 14, 10);
    // A new event today takes the next half hour, so 14:10 gives 14:30 and exactly 14:30:00 stays;
    // another day gets 9:00. At 23:40 that half hour is 00:00 on 5 March, yet the all-day switch
    // shows 4 March, the day asked for. When an edited event is switched, an end at midnight adds
    // no day: 10:00 to 00:00 covers one, 23:00 to 01:00 two.
    const std::vector<Case> cases{
        {"today at 14:10", LocalEventRequest::newOn(dayOf(3, 4)), afternoon, {}, atUTC(3, 4, 14, 30),
         atUTC(3, 4, 15, 30), false, dayOf(3, 4), dayOf(3, 4)},
        {"today at 14:30:00", LocalEventRequest::newOn(dayOf(3, 4)), atUTC(3, 4, 14, 30), {}, atUTC(3, 4, 14, 30),
         atUTC(3, 4, 15, 30), false, dayOf(3, 4), dayOf(3, 4)},
        {"another day", LocalEventRequest::newOn(dayOf(3, 8)), afternoon, {}, atUTC(3, 8, 9, 0), atUTC(3, 8, 10, 0),
         false, dayOf(3, 8), dayOf(3, 8)},
        {"untouched late new event: the requested day", LocalEventRequest::newOn(dayOf(3, 4)),
         atUTC(3, 4, 23, 40), [](LocalEventForm &f) { f.setAllDay(true); }, atUTC(3, 5, 0, 0), atUTC(3, 5, 1, 0), true,
         dayOf(3, 4), dayOf(3, 4)},
        {"23:00-01:00 covers two days",
         LocalEventRequest::edit(localEvent(EventTime::timed(atUTC(3, 4, 23, 0), atUTC(3, 5, 1, 0), QStringLiteral("UTC")))),
         afternoon, [](LocalEventForm &f) { f.setAllDay(true); }, atUTC(3, 4, 23, 0), atUTC(3, 5, 1, 0), true,
         dayOf(3, 4), dayOf(3, 5)},
        {"10:00 to midnight covers one",
         LocalEventRequest::edit(localEvent(EventTime::timed(atUTC(3, 4, 10, 0), atUTC(3, 5, 0, 0), QStringLiteral("UTC")))),
         afternoon, [](LocalEventForm &f) { f.setAllDay(true); }, atUTC(3, 4, 10, 0), atUTC(3, 5, 0, 0), true,
         dayOf(3, 4), dayOf(3, 4)},
        {"an end before the start covers one",
         LocalEventRequest::edit(localEvent(EventTime::timed(atUTC(3, 6, 10, 0), atUTC(3, 4, 9, 0), QStringLiteral("UTC")))),
         afternoon, [](LocalEventForm &f) { f.setAllDay(true); }, atUTC(3, 6, 10, 0), atUTC(3, 4, 9, 0), true,
         dayOf(3, 6), dayOf(3, 6)},
        {"all day off and on restores the times",
         LocalEventRequest::edit(localEvent(EventTime::timed(atUTC(3, 4, 16, 0), atUTC(3, 4, 17, 15), QStringLiteral("UTC")))),
         afternoon,
         [](LocalEventForm &f) {
             f.setAllDay(true);
             // No day was moved in between, so the old times come back with their 75 minutes, not
             // the 9:00 to 10:00 that an all-day event starts from.
             f.setAllDay(false);
         },
         atUTC(3, 4, 16, 0), atUTC(3, 4, 17, 15), false, dayOf(3, 4), dayOf(3, 4)},
        {"unless the first day changed",
         LocalEventRequest::edit(localEvent(EventTime::timed(atUTC(3, 4, 16, 0), atUTC(3, 4, 17, 15), QStringLiteral("UTC")))),
         afternoon,
         [](LocalEventForm &f) {
             f.setAllDay(true);
             f.setFirstDay(dayOf(3, 7));
             // This switch is what rewrites the times to 9:00 on the new day. In the row that
             // keeps the span, the first day moves without switching back, and the start stays on
             // 3 March.
             f.setAllDay(false);
         },
         atUTC(3, 7, 9, 0), atUTC(3, 7, 10, 0), false, dayOf(3, 7), dayOf(3, 7)},
        {"3-6 March exclusive shows 3-5 March",
         LocalEventRequest::edit(localEvent(EventTime::allDay(dayOf(3, 3), dayOf(3, 6)))), afternoon, {},
         atUTC(3, 3, 9, 0), atUTC(3, 3, 10, 0), true, dayOf(3, 3), dayOf(3, 5)},
        {"an all-day end not after its start shows one day",
         LocalEventRequest::edit(localEvent(EventTime::allDay(dayOf(3, 3), dayOf(3, 3)))), afternoon, {},
         atUTC(3, 3, 9, 0), atUTC(3, 3, 10, 0), true, dayOf(3, 3), dayOf(3, 3)},
        {"moving the first day keeps the span",
         LocalEventRequest::edit(localEvent(EventTime::allDay(dayOf(3, 3), dayOf(3, 6)))), afternoon,
         [](LocalEventForm &f) { f.setFirstDay(dayOf(3, 10)); }, atUTC(3, 3, 9, 0), atUTC(3, 3, 10, 0), true,
         dayOf(3, 10), dayOf(3, 12)},
        {"moving the start keeps 90 minutes",
         LocalEventRequest::edit(localEvent(EventTime::timed(atUTC(3, 4, 9, 0), atUTC(3, 4, 10, 30), QStringLiteral("UTC")))),
         afternoon, [](LocalEventForm &f) { f.setStart(atUTC(3, 4, 12, 0)); }, atUTC(3, 4, 12, 0),
         atUTC(3, 4, 13, 30), false, dayOf(3, 4), dayOf(3, 4)},
        {"moving the start of an empty event gives an hour",
         LocalEventRequest::edit(localEvent(EventTime::timed(atUTC(3, 4, 9, 0), atUTC(3, 4, 9, 0), QStringLiteral("UTC")))),
         afternoon, [](LocalEventForm &f) { f.setStart(atUTC(3, 4, 12, 0)); }, atUTC(3, 4, 12, 0),
         atUTC(3, 4, 13, 0), false, dayOf(3, 4), dayOf(3, 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalEventForm form(c.request, c.now, utc);
        // Calling an empty std::function would throw, so rows without an action skip this step.
        if (c.act)
            c.act(form);
        EXPECT_EQ(form.start(), c.start);
        EXPECT_EQ(form.end(), c.end);
        EXPECT_EQ(form.allDay(), c.allDay);
        EXPECT_EQ(form.firstDay(), c.first);
        EXPECT_EQ(form.lastDay(), c.last);
    }
}

TEST(LocalEventFormRules, TheDraftGivesBackTheExclusiveEndAndSpacesAreNoChange)
{
    LocalEventForm form(LocalEventRequest::edit(localEvent(EventTime::allDay(dayOf(3, 3), dayOf(3, 6)))),
                        atUTC(3, 1, 8, 0), utc);
    EXPECT_EQ(form.eventID(), QStringLiteral("e1"));
    // The form shows 3 to 5 March, and the draft has to add the day back. Otherwise opening and
    // saving an all-day event would shorten it by a day.
    EXPECT_EQ(form.draft().time, EventTime::allDay(dayOf(3, 3), dayOf(3, 6)));
    EXPECT_FALSE(form.hasChanges());
    form.setTitle(QStringLiteral("  Review  "));
    // The title is compared without its surrounding spaces, so this one still equals the stored
    // "Review".
    EXPECT_FALSE(form.hasChanges());
    form.setTitle(QStringLiteral("Review 2"));
    EXPECT_TRUE(form.hasChanges());

    // Setters tell only of real changes.
    QSignalSpy changes(&form, &LocalEventForm::changed);
    form.setTitle(QStringLiteral("Review 2"));
    form.setAllDay(true);
    form.setLocation(QString());
    // The three calls above repeat what the form already holds: the title just set, an event that
    // is all day from the start, and a location that was empty.
    EXPECT_EQ(changes.count(), 0);
    form.setLocation(QStringLiteral("Room 4"));
    EXPECT_EQ(changes.count(), 1);
}

TEST(LocalEventFormRules, AZoneChangeKeepsTheWallClockMinute)
{
    const QTimeZone york("America/New_York");
    const QTimeZone berlin("Europe/Berlin");
    // Without time zone data on the system these zones are invalid, and the checks below would
    // mean nothing.
    ASSERT_TRUE(york.isValid() && berlin.isValid());
    // The event runs from 10:00:30 to 11:00:30 in New York. The odd 30 seconds show what a zone
    // change does below the minute.
    const Instant ten = dayOf(6, 3).instant(10, 0, york);
    LocalEventForm form(
        LocalEventRequest::edit(localEvent(EventTime::timed(ten.adding(30), ten.adding(3630), QStringLiteral("America/New_York")))),
        atUTC(6, 1, 8, 0), utc);
    // The event's own zone wins over the UTC passed to the constructor.
    EXPECT_EQ(form.zone(), QStringLiteral("America/New_York"));
    form.setZone(QStringLiteral("Europe/Berlin"));
    // 10:00 stays 10:00 but now in Berlin, so the instant itself moves six hours earlier. The 30
    // seconds are dropped.
    EXPECT_EQ(form.start(), dayOf(6, 3).instant(10, 0, berlin));
    // Both ends lose their 30 seconds, so the length is still 3600.
    EXPECT_EQ(form.end(), form.start().adding(3600));
    // From a zone nobody knows nothing moves.
    form.setZone(QStringLiteral("Nowhere/Atlantis"));
    // Taken after the unknown zone is set, so the check covers just the step from there to UTC.
    const Instant kept = form.start();
    form.setZone(QStringLiteral("UTC"));
    EXPECT_EQ(form.start(), kept);
}

TEST(LocalEventFormRules, MessagesInTheirCheckOrder)
{
    // One character above the limit. The rows capture it by reference, which holds because they
    // run inside this test.
    const QString long501(501, QLatin1Char('x'));
    struct Case {
        const char *name;
        std::function<void(LocalEventForm &)> act;
        std::optional<QString> message;
    };
    // Some rows break two rules at once to pin the order of the checks, since the form reports one
    // message at a time. An empty title is the one problem that waits for an attempt; a title that
    // is too long shows at once.
    const std::vector<Case> cases{
        {"empty title before an attempt", [](LocalEventForm &) {}, std::nullopt},
        {"empty title after one", [](LocalEventForm &f) { f.setAttempted(true); }, QStringLiteral("Enter a title.")},
        {"a long title even before", [&](LocalEventForm &f) { f.setTitle(long501); },
         QStringLiteral("The title is too long (at most 500 characters).")},
        {"title before location",
         [&](LocalEventForm &f) {
             f.setTitle(long501);
             // This is too long as well, by one character, but the title's message comes first.
             f.setLocation(QString(1001, QLatin1Char('y')));
         },
         QStringLiteral("The title is too long (at most 500 characters).")},
        {"location", [](LocalEventForm &f) {
             f.setTitle(QStringLiteral("a"));
             f.setLocation(QString(1001, QLatin1Char('y')));
         },
         QStringLiteral("The location is too long (at most 1000 characters).")},
        {"description", [](LocalEventForm &f) {
             f.setTitle(QStringLiteral("a"));
             f.setDetails(QString(20001, QLatin1Char('z')));
         },
         QStringLiteral("The description is too long (at most 20000 characters).")},
        {"no zone", [](LocalEventForm &f) {
             f.setTitle(QStringLiteral("a"));
             f.setZone(QString());
         },
         QStringLiteral("Choose a time zone.")},
        {"an unknown zone before the order", [](LocalEventForm &f) {
             f.setTitle(QStringLiteral("a"));
             // Equal times alone would give the message about the order, as the next row shows;
             // the unknown zone comes before it.
             f.setEnd(f.start());
             f.setZone(QStringLiteral("Nowhere/Atlantis"));
         },
         QStringLiteral("Choose a time zone.")},
        {"equal start and end", [](LocalEventForm &f) {
             f.setTitle(QStringLiteral("a"));
             f.setEnd(f.start());
         },
         QStringLiteral("The event must end after it starts.")},
        {"days out of order", [](LocalEventForm &f) {
             f.setTitle(QStringLiteral("a"));
             f.setAllDay(true);
             // The first day is 4 March. Setting an earlier last day doesn't pull the first day
             // along, so the two end up out of order.
             f.setLastDay(dayOf(3, 1));
         },
         QStringLiteral("The last day can't be before the first.")},
        {"a year out of range", [](LocalEventForm &f) {
             f.setTitle(QStringLiteral("a"));
             // Moving the start takes the end along, so the event still ends after it starts and
             // the date range is what remains to report.
             f.setStart(Instant(LocalDate::supportedMax + 10));
         },
         QStringLiteral("Choose a date between the years 1 and 9999.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new event has an empty title. Rows about other fields set one first, to keep the title
        // out of the result.
        LocalEventForm form(LocalEventRequest::newOn(dayOf(3, 4)), atUTC(3, 4, 8, 0), utc);
        c.act(form);
        EXPECT_EQ(form.message(), c.message);
    }
}

} // namespace tovra::test::local_event_form_tests
