/*
 * Holds the editable state of an event sheet and derives the rest of its values from that state.
 * The constructor fills the fields from a request and takes a snapshot of the resulting draft;
 * each setter then goes through `assign`, which stores a value and emits `changed` when it
 * differs. Moving the start, the first day, the zone or the all-day switch also moves dependent
 * fields. Draft, change check and message are computed afresh from the current fields on each
 * call, so nothing cached has to be refreshed.
 */
#include "TovraNotes/Views/LocalEventDialog/LocalEventForm.h"

#include "TovraFoundation/ID.h"

#include <QtCore/QDateTime>

#include <cmath>

namespace tovra {

namespace {

// Floors rather than truncates, so instants before 1970 round to the earlier millisecond too:
// -0.0005 s becomes -1 ms, where a plain cast would give 0 and so the next day in UTC.
QDateTime localEventFormClock(Instant instant, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(std::int64_t(std::floor(instant.secondsSince1970 * 1000.0)), zone);
}

} // namespace

LocalEventRequest LocalEventRequest::newOn(LocalDate day) { return {ID::make(), day}; }

LocalEventRequest LocalEventRequest::edit(CalendarEvent event) { return {ID::make(), std::move(event)}; }

// An empty or unknown identifier gives the system zone, so callers always get a usable zone.
QTimeZone LocalEventForm::zoneNamed(const QString &identifier)
{
    const QTimeZone zone(identifier.toUtf8());
    return !identifier.isEmpty() && zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

LocalEventForm::LocalEventForm(const LocalEventRequest &request, Instant now, const QTimeZone &displayZone,
                               QObject *parent)
    : QObject(parent), m_now(now)
{
    const QString displayID = QString::fromUtf8(displayZone.id());
    if (const LocalDate *day = std::get_if<LocalDate>(&request.mode)) {
        // A new event gets its identifier here, once per form, separate from the request's own id.
        m_eventID = ID::make();
        const LocalEventDraft::Times times = LocalEventDraft::defaultTimes(*day, now, displayZone);
        m_start = times.start;
        m_end = times.end;
        m_defaultTimes = times;
        m_requestedDay = *day;
        m_firstDay = m_lastDay = *day;
        m_zone = displayID;
    } else {
        const CalendarEvent &event = std::get<CalendarEvent>(request.mode);
        m_eventID = event.providerEventID;
        m_editing = event;
        m_title = event.title;
        m_location = event.location.value_or(QString());
        m_details = event.details.value_or(QString());
        m_zone = displayID;
        if (event.time.isAllDay()) {
            m_allDay = true;
            m_firstDay = event.time.startDay();
            // The stored end day is exclusive while the form shows an inclusive one: an event from
            // the 10th with exclusive end on the 11th has last day the 10th. An end at or before
            // the first day is raised to the first day.
            const LocalDate last = event.time.endDayExclusive().addingDays(-1);
            m_lastDay = last.daysSinceEpoch() < m_firstDay.daysSinceEpoch() ? m_firstDay : last;
            // An all-day event carries no times, so default ones on its first day fill the timed
            // fields.
            const LocalEventDraft::Times times = LocalEventDraft::defaultTimes(m_firstDay, now, displayZone);
            m_start = times.start;
            m_end = times.end;
        } else {
            m_start = event.time.start();
            m_end = event.time.end();
            if (event.time.timeZone() && !event.time.timeZone()->isEmpty())
                m_zone = *event.time.timeZone();
            m_firstDay = m_lastDay = LocalDate::in(m_start, displayZone);
        }
    }
    // Must stay last: `hasChanges` compares against this draft, so a field filled after it would
    // count as a user's edit.
    m_initial = draft();
}

// `changed` is emitted right after this one field is written. A setter that assigns several fields
// therefore emits several times, and listeners can see the state between two steps.
template <typename T>
bool LocalEventForm::assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    emit changed();
    return true;
}

void LocalEventForm::setTitle(const QString &title) { assign(m_title, title); }
// Setting the end or the last day leaves the start alone, so an end before the start can stand;
// `message` has texts for that case.
void LocalEventForm::setEnd(Instant end) { assign(m_end, end); }
void LocalEventForm::setLastDay(LocalDate day) { assign(m_lastDay, day); }
void LocalEventForm::setLocation(const QString &location) { assign(m_location, location); }
void LocalEventForm::setDetails(const QString &details) { assign(m_details, details); }
void LocalEventForm::setSaving(bool saving) { assign(m_saving, saving); }
void LocalEventForm::setError(const std::optional<QString> &error) { assign(m_error, error); }
void LocalEventForm::setAttempted(bool attempted) { assign(m_attempted, attempted); }

void LocalEventForm::setStart(Instant start)
{
    // Read before the start is overwritten, or the length would be lost. Moving 10:00-10:30 to
    // 14:00 gives 14:30 as end; a zero or negative length becomes 3600 seconds.
    const double duration = m_end.secondsSince1970 - m_start.secondsSince1970;
    const bool moved = assign(m_start, start);
    const bool stretched = assign(m_end, start.adding(duration > 0 ? duration : 3600));
    Q_UNUSED(moved);
    Q_UNUSED(stretched);
}

void LocalEventForm::setFirstDay(LocalDate day)
{
    // Moving the first day of a 3rd-5th span to the 10th makes the last day the 12th; a negative
    // span collapses to a single day.
    const std::int64_t span = m_lastDay.daysSinceEpoch() - m_firstDay.daysSinceEpoch();
    assign(m_firstDay, day);
    assign(m_lastDay, day.addingDays(std::max<std::int64_t>(span, 0)));
}

// The instants move so that the clock reading stays: 09:00 in Berlin becomes 09:00 in New York,
// usually six hours later. Seconds are dropped from the start and the length is kept as it is.
// When the old zone is unknown there is no reading to keep, so the new zone is stored and the
// instants stay.
void LocalEventForm::setZone(const QString &zone)
{
    const QString old = m_zone;
    if (!assign(m_zone, zone))
        return;
    const QTimeZone oldZone(old.toUtf8());
    if (old.isEmpty() || !oldZone.isValid())
        return;
    const double duration = m_end.secondsSince1970 - m_start.secondsSince1970;
    const QDateTime clock = localEventFormClock(m_start, oldZone);
    const QTime minute(clock.time().hour(), clock.time().minute());
    // Qt may shift a time inside a daylight-saving gap instead of calling it invalid, so the
    // result is compared with the date and minute asked for.
    const QDateTime moved(clock.date(), minute, zoneNamed(zone));
    // A wall-clock time the new zone skips leaves the start where it was.
    if (!moved.isValid() || moved.date() != clock.date() || moved.time() != minute)
        return;
    const Instant start = Instant::fromDateTime(moved);
    assign(m_start, start);
    assign(m_end, start.adding(duration));
}

void LocalEventForm::setAllDay(bool allDay)
{
    if (!assign(m_allDay, allDay))
        return;
    const QTimeZone zone = zoneNamed(m_zone);
    if (allDay) {
        // While the times are still the defaults of the requested day, that day is used directly,
        // whatever date the instants have in the chosen zone.
        const bool untouched = m_requestedDay && m_defaultTimes && m_defaultTimes->start == m_start
            && m_defaultTimes->end == m_end;
        if (untouched) {
            assign(m_firstDay, *m_requestedDay);
            assign(m_lastDay, *m_requestedDay);
        } else {
            const LocalDate first = LocalDate::in(m_start, zone);
            // One second is taken off so that an end at midnight doesn't add a day: 22:00 on the
            // 3rd to 00:00 on the 4th covers just the 3rd. An empty event at midnight would then
            // end the day before it starts, hence the lower bound below.
            const LocalDate candidate = LocalDate::in(m_end.adding(-1), zone);
            assign(m_firstDay, first);
            assign(m_lastDay, candidate.daysSinceEpoch() < first.daysSinceEpoch() ? first : candidate);
        }
        // Taken after the days are set, since the first day is the key that decides whether these
        // times come back.
        m_timesBeforeAllDay = SavedTimes{m_start, m_end, m_firstDay};
        return;
    }
    // Switching on and off again restores the exact times as long as the first day is the same.
    // After a move from the 3rd to the 5th, or for an event opened as all day, default times on
    // the current first day are used instead.
    if (m_timesBeforeAllDay && m_timesBeforeAllDay->day == m_firstDay) {
        assign(m_start, m_timesBeforeAllDay->start);
        assign(m_end, m_timesBeforeAllDay->end);
        return;
    }
    const LocalEventDraft::Times times = LocalEventDraft::defaultTimes(m_firstDay, m_now, zone);
    assign(m_start, times.start);
    assign(m_end, times.end);
}

LocalEventDraft LocalEventForm::draft() const
{
    LocalEventDraft draft;
    draft.title = m_title;
    draft.location = m_location;
    draft.details = m_details;
    // Turns the inclusive last day back into an exclusive end: the 3rd to the 5th is stored as the
    // 3rd to the 6th.
    draft.time = m_allDay ? EventTime::allDay(m_firstDay, m_lastDay.addingDays(1))
                          : EventTime::timed(m_start, m_end, m_zone);
    return draft;
}

// Both sides are normalized, so a difference that normalizing removes is no change.
bool LocalEventForm::hasChanges() const { return !m_initial || draft().normalized() != m_initial->normalized(); }

std::optional<QString> LocalEventForm::message(std::optional<LocalEventDraft::Problem> problem, bool allDay,
                                               bool attempted)
{
    if (!problem)
        return std::nullopt;
    using Problem = LocalEventDraft::Problem;
    switch (*problem) {
    case Problem::emptyTitle:
        // A missing title stays silent until a save was attempted, so a fresh sheet doesn't open
        // with a complaint; the other problems show at once.
        return attempted ? std::optional<QString>(QStringLiteral("Enter a title.")) : std::nullopt;
    case Problem::titleTooLong:
        return QStringLiteral("The title is too long (at most %1 characters).").arg(LocalEventDraft::maxTitle);
    case Problem::locationTooLong:
        return QStringLiteral("The location is too long (at most %1 characters).").arg(LocalEventDraft::maxLocation);
    case Problem::detailsTooLong:
        return QStringLiteral("The description is too long (at most %1 characters).").arg(LocalEventDraft::maxDetails);
    case Problem::endNotAfterStart:
        return allDay ? QStringLiteral("The last day can't be before the first.")
                      : QStringLiteral("The event must end after it starts.");
    case Problem::unknownTimeZone:
        return QStringLiteral("Choose a time zone.");
    case Problem::unsupportedDate:
        return QStringLiteral("Choose a date between the years 1 and 9999.");
    }
    return std::nullopt;
}

std::optional<QString> LocalEventForm::message() const { return message(draft().problem(), m_allDay, m_attempted); }

} // namespace tovra
