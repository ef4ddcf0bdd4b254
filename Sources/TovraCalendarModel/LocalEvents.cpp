/*
 * Builds and recognises the keys of the app's own calendar, turns a draft into an event and back,
 * and checks a draft before it is saved. The key functions share one prefix string, so making a
 * key and taking it apart can't drift apart. Validation works on the normalised copy of a draft,
 * so problem() judges the trimmed-down texts and the filled-in zone rather than the raw input. The
 * default times are rounded on the wall clock of the zone passed in.
 */
#include "TovraCalendarModel/LocalEvents.h"

#include "TovraFoundation/ID.h"
#include "TovraTasks/TextLimits.h"

#include <cmath>
#include <limits>

namespace tovra {

namespace {

const QString &prefix()
{
    static const QString p = QStringLiteral("local/tovranotes/");
    return p;
}

// Serves as the length limit while normalising, so an overlong text keeps its full length and
// problem() can report it instead of it being shortened silently.
constexpr qsizetype kNoCut = std::numeric_limits<qsizetype>::max();

bool isWholeMillisOrdered(Instant start, Instant end)
{
    // Compares at millisecond precision: a start of 10.0 s and an end of 10.0004 s both round to
    // 10000, so the end doesn't count as later.
    return std::llround(start.secondsSince1970 * 1000.0) < std::llround(end.secondsSince1970 * 1000.0);
}

} // namespace

QString LocalCalendar::key(const QString &eventID)
{
    return prefix() + eventID;
}

bool LocalCalendar::isLocalKey(const QString &key)
{
    return key.startsWith(prefix());
}

std::optional<QString> LocalCalendar::eventID(const QString &key)
{
    if (!isLocalKey(key))
        return std::nullopt;
    const QString tail = key.mid(prefix().size());
    // The prefix alone proves little: a key can pass isLocalKey() and still have a tail that is no
    // identifier.
    if (!ID::isValid(tail))
        return std::nullopt;
    return tail;
}

CalendarInfo LocalCalendar::info()
{
    return CalendarInfo(connectionID(), calendarID(), name(), eventColor(), true);
}

bool CalendarEvent::isLocal() const
{
    return connectionID == LocalCalendar::connectionID() && calendarID == LocalCalendar::calendarID();
}

CalendarEvent CalendarEvent::local(const QString &id, const LocalEventDraft &draft, std::int64_t revision,
                                   Instant updatedAt, std::optional<Instant> deletedAt)
{
    CalendarEvent e;
    e.connectionID = LocalCalendar::connectionID();
    e.calendarID = LocalCalendar::calendarID();
    e.providerEventID = id;
    e.key = makeKey(e.connectionID, e.calendarID, id);
    // Only the title goes through a length limit here; location and details are taken as the draft
    // holds them.
    e.title = clean(draft.title, maxTitle, false).value_or(QString());
    e.time = draft.time;
    e.status = EventStatus::confirmed;
    e.location = draft.location;
    e.details = draft.details;
    // Kept as decimal text, which CalendarSync::revisionNumber() reads back into a number for an
    // update.
    e.revision = QString::number(revision);
    e.fetchedAt = updatedAt;
    e.removedAt = deletedAt;
    return e;
}

LocalEventDraft CalendarEvent::draft() const
{
    return LocalEventDraft{title, time, location, details};
}

LocalEventDraft LocalEventDraft::normalized() const
{
    LocalEventDraft d;
    d.title = CalendarEvent::clean(title, kNoCut, false).value_or(QString());
    d.location = CalendarEvent::clean(location, kNoCut, false);
    d.details = CalendarEvent::clean(details, kNoCut, true);
    d.time = time;
    if (!time.isAllDay() && !time.timeZone())
        d.time = EventTime::timed(time.start(), time.end(),
                                  QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    return d;
}

std::optional<LocalEventDraft::Problem> LocalEventDraft::problem() const
{
    const LocalEventDraft d = normalized();
    // The checks run in a fixed order and the first hit is returned, so an empty title hides a
    // wrong end time.
    if (d.title.isEmpty())
        return Problem::emptyTitle;
    if (TextLimits::characterCount(d.title, maxTitle) > maxTitle)
        return Problem::titleTooLong;
    if (d.location && TextLimits::characterCount(*d.location, maxLocation) > maxLocation)
        return Problem::locationTooLong;
    if (d.details && TextLimits::characterCount(*d.details, maxDetails) > maxDetails)
        return Problem::detailsTooLong;
    if (d.time.isAllDay()) {
        if (d.time.endDayExclusive().year > 9999 || d.time.startDay().year < 1)
            return Problem::unsupportedDate;
        if (!(d.time.startDay() < d.time.endDayExclusive()))
            return Problem::endNotAfterStart;
        return std::nullopt;
    }
    // Range comes before order, so isWholeMillisOrdered() rounds only instants that isSupported()
    // accepted.
    if (!LocalDate::isSupported(d.time.start()) || !LocalDate::isSupported(d.time.end()))
        return Problem::unsupportedDate;
    if (!d.time.timeZone() || !TimeZones::isKnown(*d.time.timeZone()))
        return Problem::unknownTimeZone;
    if (!isWholeMillisOrdered(d.time.start(), d.time.end()))
        return Problem::endNotAfterStart;
    return std::nullopt;
}

LocalEventDraft::Times LocalEventDraft::defaultTimes(LocalDate day, Instant now, const QTimeZone &zone)
{
    Instant start;
    if (day == LocalDate::in(now, zone)) {
        const double o = TimeZones::offsetAt(zone, now.secondsSince1970);
        // Shifts to wall-clock seconds, rounds up to a multiple of 1800 and shifts back. At
        // UTC+5:45 and 10:10 local time this gives 10:30; rounding the UTC value would give 10:15.
        // A time exactly on the half-hour stays.
        start = Instant(std::ceil((now.secondsSince1970 + o) / 1800.0) * 1800.0 - o);
    } else {
        start = day.instant(9, 0, zone);
    }
    return {start, start.adding(3600)};
}

} // namespace tovra
