/*
 * Parses each object with libical and turns its VEVENTs into calendar events that overlap the
 * window. It takes two passes: the first collects, across all objects, the occurrences that
 * changed copies replace, and only then does the second expand the series, because a copy may come
 * after its series or in another object. Every occurrence passes through one function that works
 * out its end, drops it if it misses the window, and counts it towards the limit. The components
 * belong to the parsed roots, which must live until the second pass ends.
 */
#include "TovraCalendarModel/IcsEvents.h"

#include "TovraFoundation/ISODate.h"

#include <libical/ical.h>

#include <QtCore/QDateTime>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace tovra {

namespace {

// Steps through a rule before the limit on produced occurrences is reached (a COUNT rule that
// began long before the window walks from its start).
constexpr int maxSteps = 200000;
// Longer events are cut to a century: lengths stay within the calendar's days.
constexpr double maxLength = 100.0 * 366 * 86400;

// Ends the whole read when a limit is passed; the occurrences gathered so far are discarded, not
// returned as a partial list.
[[noreturn]] void refuse()
{
    throw CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse);
}

// Frees a parsed tree with libical's own call. That frees the children too, so only roots may be
// given an owner.
struct ComponentFree {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};

// Null means the value is absent, while an empty text stays present and empty. The bytes are
// copied, so the result outlives its component.
std::optional<QString> utf8(const char *value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

std::optional<QString> parameterTZID(icalproperty *property)
{
    if (!property)
        return std::nullopt;
    icalparameter *p = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return p ? utf8(icalparameter_get_tzid(p)) : std::nullopt;
}

// A time of the object: the wall-clock value and how to read it.
struct Time {
    // The null time doubles as the mark for a missing value; an event without an end keeps it.
    icaltimetype value = icaltime_null_time();
    std::optional<QString> tzid; // absent: UTC when value says so, else floating
    bool isDate() const { return icaltime_is_date(value); }
};

Time timeOf(icalproperty *property, icaltimetype value)
{
    Time t;
    t.value = value;
    // A UTC value needs no zone name, so a TZID beside it is ignored.
    if (!icaltime_is_utc(value))
        t.tzid = parameterTZID(property);
    return t;
}

std::optional<LocalDate> dayOf(const icaltimetype &v) { return LocalDate::make(v.year, v.month, v.day); }

// The instant of a wall-clock value in its zone: UTC, the named zone, else the local zone.
std::optional<Instant> instantOf(const icaltimetype &v, const std::optional<QString> &tzid, const QTimeZone &local)
{
    const auto day = dayOf(v);
    if (!day)
        return std::nullopt;
    QTimeZone zone = local;
    if (icaltime_is_utc(v)) {
        zone = QTimeZone::utc();
    } else if (tzid) {
        QTimeZone named(tzid->toUtf8());
        // A name the system doesn't know leaves the local zone in force, as for a floating time.
        if (named.isValid())
            zone = named;
    }
    if (icaltime_is_date(v))
        return day->instant(0, 0, zone);
    if (v.hour < 0 || v.hour > 23 || v.minute < 0 || v.minute > 59 || v.second < 0 || v.second > 60)
        return std::nullopt;
    // A leap second is accepted but read as second 59, so 23:59:60 doesn't slip into the next day.
    return day->instant(v.hour, v.minute, zone).adding(std::min(v.second, 59));
}

QString stamp(Instant at)
{
    // Rounds down for instants before 1970 as well: -0.5 becomes -1, where a plain cast would give
    // 0.
    const auto seconds = static_cast<qint64>(std::floor(at.secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Carries the settings of one read and its growing output. The references point at the arguments
// of the read, so a reader must not outlive that call. The count runs across all its events, not
// per series.
struct Reader {
    const DateInterval &window;
    const QString &connectionID;
    const QString &calendarID;
    const QTimeZone &local;
    Instant now;
    std::vector<CalendarEvent> out;
    int produced = 0;

    void add(CalendarEvent event)
    {
        // The 10000th occurrence is still accepted and the next one throws. Occurrences outside
        // the window never get here and don't count.
        if (++produced > IcsEvents::maxOccurrences)
            refuse();
        out.push_back(std::move(event));
    }

    // One occurrence starting at wall time `start` (in the zone of the series' start).
    void occurrence(icalcomponent *c, const Time &start, const Time &end, std::optional<double> durationSeconds,
                    bool repeating, std::optional<Instant> originalOverride)
    {
        std::optional<EventTime> time;
        std::optional<Instant> at;
        if (start.isDate()) {
            const auto first = dayOf(start.value);
            if (!first)
                return;
            LocalDate endDay = first->addingDays(1);
            // A duration wins over an end. It is cut to whole days, with at least one: 129600
            // seconds, a day and a half, gives one day. The end day is exclusive, so an end on or
            // before the first day is moved to the day after it.
            if (durationSeconds)
                endDay = first->addingDays(std::max<std::int64_t>(1, std::int64_t(*durationSeconds / 86400)));
            else if (!icaltime_is_null_time(end.value) && dayOf(end.value))
                endDay = std::max(*dayOf(end.value), first->addingDays(1));
            time = EventTime::allDay(*first, endDay);
            at = first->instant(0, 0, local);
            if (!time->overlaps(window.start, window.end, local))
                return;
        } else {
            at = instantOf(start.value, start.tzid, local);
            if (!at)
                return;
            Instant finish = *at;
            // With neither a duration nor a readable end, the event keeps zero length.
            if (durationSeconds)
                finish = at->adding(*durationSeconds);
            else if (!icaltime_is_null_time(end.value))
                finish = instantOf(end.value, end.tzid, local).value_or(*at);
            // An end before the start also gives zero length, so the time never runs backwards.
            if (finish < *at)
                finish = *at;
            // The zone name is kept only if the system knows it. A UTC value is labelled UTC, and
            // a floating one gets no zone.
            time = EventTime::timed(*at, finish, start.tzid && QTimeZone(start.tzid->toUtf8()).isValid()
                                                     ? start.tzid
                                                     : (icaltime_is_utc(start.value) ? std::optional<QString>(QStringLiteral("UTC"))
                                                                                     : std::nullopt));
            if (!time->overlaps(window.start, window.end, local))
                return;
        }
        const QString uid = utf8(icalcomponent_get_uid(c)).value_or(QString());
        // A moved occurrence keeps the instant it replaces as its identity: one moved from 10:00
        // to 14:00 UTC on March 7, 2024 still has a key ending in 2024-03-07T10:00:00Z.
        const Instant original = originalOverride.value_or(*at);
        QStringList attendees;
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
            icalparameter *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER);
            // Attendees without a display name are left out.
            if (cn && icalparameter_get_cn(cn) && *icalparameter_get_cn(cn))
                attendees << QString::fromUtf8(icalparameter_get_cn(cn));
        }
        std::optional<QString> organizer;
        if (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ORGANIZER_PROPERTY))
            if (icalparameter *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
                organizer = utf8(icalparameter_get_cn(cn));
        std::optional<QString> url;
        if (icalproperty *p = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY))
            url = utf8(icalproperty_get_url(p));
        // Any status other than CANCELLED, tentative or missing included, reads as confirmed.
        const EventStatus status = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED ? EventStatus::cancelled
                                                                                       : EventStatus::confirmed;
        // A single event is keyed by its UID alone. Occurrences of a series share that UID, so the
        // stamp of the original instant is added to tell them apart.
        add(CalendarEvent(connectionID, calendarID, repeating ? uid + QLatin1Char('@') + stamp(original) : uid,
                          repeating ? std::optional<QString>(uid) : std::nullopt,
                          repeating ? std::optional<QString>(stamp(original)) : std::nullopt,
                          utf8(icalcomponent_get_summary(c)).value_or(QString()), *time, status,
                          utf8(icalcomponent_get_location(c)), url, organizer, attendees,
                          utf8(icalcomponent_get_description(c)), std::nullopt, now, std::nullopt));
    }

    void event(icalcomponent *c, const std::set<std::pair<QString, qint64>> &replaced)
    {
        icalproperty *startProperty = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        // An event without a UID is dropped too, since its key is built from it.
        if (!startProperty || !icalcomponent_get_uid(c))
            return;
        const Time start = timeOf(startProperty, icalproperty_get_dtstart(startProperty));
        if (icaltime_is_null_time(start.value) || !icaltime_is_valid_time(start.value))
            return;
        Time end;
        if (icalproperty *p = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY))
            end = timeOf(p, icalproperty_get_dtend(p));
        std::optional<double> duration;
        if (icalproperty *p = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY)) {
            const icaldurationtype d = icalproperty_get_duration(p);
            // A negative duration becomes zero. A malformed one is ignored, which leaves the end
            // to decide.
            if (!icaldurationtype_is_bad_duration(d))
                duration = std::clamp(double(icaldurationtype_as_int(d)), 0.0, maxLength);
        }
        const QString uid = QString::fromUtf8(icalcomponent_get_uid(c));

        // A changed occurrence stands on its own, named after the occurrence it replaces.
        if (icalproperty *rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            const Time original = timeOf(rid, icalproperty_get_recurrenceid(rid));
            // If the replaced time can't be read, the copy's own start takes its place in the key.
            occurrence(c, start, end, duration, true, instantOf(original.value, original.tzid, local));
            return;
        }
        icalproperty *rule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
        icalproperty *rdate = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY);
        if (!rule && !rdate) {
            occurrence(c, start, end, duration, false, std::nullopt);
            return;
        }
        std::set<qint64> excluded;
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY)) {
            const Time ex = timeOf(p, icalproperty_get_exdate(p));
            // An excluded time without a zone name is read in that of the series' start; a UTC
            // value stays UTC whichever name is passed.
            if (const auto at = instantOf(ex.value, ex.tzid ? ex.tzid : start.tzid, local))
                excluded.insert(at->millis());
        }
        // Length of each occurrence, measured on the series' start.
        std::optional<double> length = duration;
        // For timed events the length is elapsed time between two instants, so start and end may
        // name different zones.
        if (!length && !icaltime_is_null_time(end.value) && !start.isDate()) {
            const auto a = instantOf(start.value, start.tzid, local), b = instantOf(end.value, end.tzid, local);
            if (a && b)
                length = std::clamp(b->secondsSince1970 - a->secondsSince1970, 0.0, maxLength);
        } else if (!length && start.isDate() && dayOf(start.value) && dayOf(end.value) && !icaltime_is_null_time(end.value)) {
            // Whole days are counted here instead of elapsed time, because two days across a clock
            // change can last 47 hours and would be cut to one. March 7 to March 9 gives 2 days,
            // or 172800 seconds, which is divided back into 2 days for each occurrence.
            length = std::clamp(double(dayOf(end.value)->daysSinceEpoch() - dayOf(start.value)->daysSinceEpoch()), 1.0,
                                maxLength / 86400) * 86400;
        }
        // Passes on one occurrence unless its instant is excluded or replaced by a changed copy.
        // The end is handed over empty so that the length alone decides; without a length, a timed
        // occurrence has zero length and an all-day one lasts a day.
        auto take = [&](const icaltimetype &wall) {
            Time at = start;
            at.value = wall;
            const auto instant = instantOf(wall, start.tzid, local);
            if (!instant || excluded.count(instant->millis()) || replaced.count({uid, instant->millis()}))
                return;
            occurrence(c, at, Time(), length, true, std::nullopt);
        };
        if (rule) {
            const icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
            // Iterate on the wall clock: the rule repeats in the start's own zone.
            icaltimetype wallStart = start.value;
            wallStart.zone = nullptr;
            std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator *)> it(
                icalrecur_iterator_new(recurrence, wallStart), icalrecur_iterator_free);
            if (!it)
                return;
            // Skip ahead to a day before the window when the rule allows it (no COUNT).
            const double lead = std::max(2.0 * 86400.0, double(length.value_or(0)) + 86400.0);
            const QDateTime from = window.start.adding(-lead).toDateTime();
            // COUNT is counted from the first occurrence, so a jump would lose track of how many
            // are used up.
            if (recurrence.count == 0) {
                icaltimetype skip = wallStart;
                skip.year = from.date().year();
                skip.month = from.date().month();
                skip.day = from.date().day();
                // The walk is only ever moved forward; a date before the series' start would be no
                // place to begin.
                if (icaltime_compare(skip, wallStart) > 0)
                    icalrecur_iterator_set_start(it.get(), skip);
            }
            int steps = 0;
            for (icaltimetype next = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(next);
                 next = icalrecur_iterator_next(it.get())) {
                // Steps before the window and excluded occurrences count here, though they don't
                // count towards the limit on produced ones.
                if (++steps > maxSteps)
                    refuse();
                const auto instant = instantOf(next, start.tzid, local);
                // A rule yields its occurrences in rising order, so the first at or past the
                // window's end finishes the walk. This is also what stops a rule without an end.
                if (instant && *instant >= window.end)
                    break;
                take(next);
            }
        }
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype period = icalproperty_get_rdate(p);
            if (!icaltime_is_null_time(period.time))
                take(period.time);
        }
    }
};

// A bare VEVENT stands for itself; any other root gives its direct VEVENT children. The pointers
// are borrowed from the root.
std::vector<icalcomponent *> eventsOf(icalcomponent *root)
{
    std::vector<icalcomponent *> list;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) {
        list.push_back(root);
        return list;
    }
    for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        list.push_back(c);
    return list;
}

} // namespace

std::vector<CalendarEvent> IcsEvents::read(const std::vector<QByteArray> &objects, const DateInterval &window,
                                           const QString &connectionID, const QString &calendarID,
                                           const QTimeZone &localZone, Instant now)
{
    std::vector<std::unique_ptr<icalcomponent, ComponentFree>> roots;
    std::vector<icalcomponent *> events;
    for (const QByteArray &object : objects) {
        icalcomponent *root = icalparser_parse_string(object.constData());
        if (!root)
            continue;
        roots.emplace_back(root);
        for (icalcomponent *c : eventsOf(root))
            events.push_back(c);
    }
    // Occurrences a changed copy replaces, by series and original instant.
    std::set<std::pair<QString, qint64>> replaced;
    for (icalcomponent *c : events) {
        icalproperty *rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (!rid || !icalcomponent_get_uid(c))
            continue;
        const Time original = timeOf(rid, icalproperty_get_recurrenceid(rid));
        // The pair must be formed just as the expansion looks it up, from the UID and the instant
        // in milliseconds, or both the original and its changed copy would appear.
        if (const auto at = instantOf(original.value, original.tzid, localZone))
            replaced.insert({QString::fromUtf8(icalcomponent_get_uid(c)), at->millis()});
    }
    Reader reader{window, connectionID, calendarID, localZone, now, {}, 0};
    for (icalcomponent *c : events)
        reader.event(c, replaced);
    // A plain return would copy a member, so the move spares copying the whole list.
    return std::move(reader.out);
}

} // namespace tovra
