/*
 * Does the calendar arithmetic of the task model and ties it to time zones. Dates are computed as
 * day numbers or month counts and turned back into year, month and day, while zone offsets come
 * from TimeZones::offsetAt, which both directions between instant and wall clock go through. Zones
 * and offset spans are remembered in thread-local caches, so no locking is needed. When builds on
 * these parts to sort and compare due moments in their own zone.
 */
#include "TovraTasks/LocalDate.h"

#include "TovraFoundation/ISODate.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>

namespace tovra {

namespace {

// Rounds towards minus infinity where plain division rounds towards zero: -1 by 12 gives -1, not
// 0, which keeps the month left over in addingMonths within 1 to 12.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

struct ZoneEntry {
    QTimeZone zone;
    bool known = false;
};

// Unknown identifiers are cached too, with the zone at offset 0 and known left false, so a bad one
// isn't looked up again each time.
QTimeZone lookUp(const QString &id, bool *isKnown)
{
    thread_local QHash<QString, ZoneEntry> cache;
    auto it = cache.constFind(id);
    if (it != cache.constEnd()) {
        *isKnown = it->known;
        return it->zone;
    }
    ZoneEntry entry;
    if (!id.isEmpty()) {
        entry.zone = QTimeZone(id.toUtf8());
        entry.known = entry.zone.isValid();
    }
    if (!entry.known)
        entry.zone = QTimeZone(0);
    // Identifiers come from stored data; keep the cache small whatever it meets.
    if (cache.size() >= 512)
        cache.clear();
    cache.insert(id, entry);
    *isKnown = entry.known;
    return entry.zone;
}

} // namespace

// ---- Weekday

std::optional<Weekday> Weekdays::fromRaw(std::int64_t raw)
{
    if (raw < 1 || raw > 7)
        return std::nullopt;
    return Weekday(int(raw));
}

QString Weekdays::shortName(Weekday w)
{
    static const char *const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return QString::fromLatin1(names[int(w) - 1]);
}

// ---- TimeZones

QTimeZone TimeZones::named(const QString &id)
{
    bool known = false;
    return lookUp(id, &known);
}

bool TimeZones::isKnown(const QString &id)
{
    if (id.isEmpty())
        return false;
    bool known = false;
    lookUp(id, &known);
    return known;
}

namespace {

// The span between two transitions of a zone, where its offset holds still.
struct OffsetSpan {
    QTimeZone zone;
    // The equal defaults make an empty span, so an unused cache slot matches no instant.
    qint64 fromMs = 0; // inclusive
    qint64 toMs = 0;   // exclusive
    int offset = 0;
};

int directOffset(const QTimeZone &zone, qint64 ms)
{
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

// Finds the stretch around an instant over which its offset may be reused. Doubt shrinks the
// stretch to the single millisecond asked for, which costs a repeated lookup but never a wrong
// offset.
OffsetSpan spanAt(const QTimeZone &zone, qint64 ms)
{
    OffsetSpan span{zone, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                    directOffset(zone, ms)};
    if (!zone.hasTransitions())
        return span;
    // previousTransition looks strictly before its argument; the added millisecond lets a
    // transition exactly at ms count as the start of the span.
    const QTimeZone::OffsetData before =
        zone.previousTransition(QDateTime::fromMSecsSinceEpoch(ms + 1, Qt::UTC));
    const QTimeZone::OffsetData after = zone.nextTransition(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    // Without a next transition the offset may hold for good, or the zone's yearly rule past the
    // end of its table may not have been named: only an offset steady over a whole year counts
    // as for good; otherwise nothing is remembered past the instant.
    auto steadyForAYear = [&] {
        // 27 steps of 15 days reach 405 days ahead, enough to meet a yearly change of clocks.
        for (qint64 step = 1; step <= 27; ++step)
            if (directOffset(zone, ms + step * 15 * 86'400'000LL) != span.offset)
                return false;
        return true;
    };
    // With no earlier transition named, the span starts at the instant itself.
    span.fromMs = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : ms;
    if (after.atUtc.isValid())
        span.toMs = after.atUtc.toMSecsSinceEpoch();
    else if (!steadyForAYear())
        span.toMs = ms + 1;
    // Trust the span only when it holds the instant and agrees with the zone at both ends.
    const bool sound = span.fromMs <= ms && ms < span.toMs && directOffset(zone, span.fromMs) == span.offset
        && (span.toMs == std::numeric_limits<qint64>::max() || directOffset(zone, span.toMs - 1) == span.offset);
    if (!sound) {
        span.fromMs = ms;
        span.toMs = ms + 1;
    }
    return span;
}

} // namespace

int TimeZones::offsetAt(const QTimeZone &zone, double t)
{
    if (!std::isfinite(t))
        t = 0;
    // The two days of margin leave room for LocalDate::instant, which asks one day either side of
    // a date at the ends of the range. The clamp also keeps the conversion to milliseconds from
    // overflowing.
    t = std::clamp(t, LocalDate::supportedMin - 86400.0 * 2, LocalDate::supportedMax + 86400.0 * 2);
    const qint64 ms = qint64(std::llround(t * 1000.0));
    // Offsets are asked in runs for the same few zones; remember the spans last met.
    thread_local std::array<OffsetSpan, 8> spans;
    thread_local std::size_t next = 0;
    for (const OffsetSpan &s : spans)
        if (s.fromMs <= ms && ms < s.toMs && s.zone == zone) {
            return s.offset;
        }
    OffsetSpan span = spanAt(zone, ms);
    const int offset = span.offset;
    // Slots are replaced in turn, so the ninth span overwrites the first.
    spans[next] = std::move(span);
    next = (next + 1) % spans.size();
    return offset;
}

// ---- LocalDate

std::int64_t LocalDate::daysIn(std::int64_t month, std::int64_t year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    default:
        return 31;
    }
}

std::optional<LocalDate> LocalDate::make(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // The month is checked before daysIn is asked, because that function answers 31 for any month
    // number it doesn't list.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysIn(month, year))
        return std::nullopt;
    return LocalDate{year, month, day};
}

std::optional<LocalDate> LocalDate::parse(QStringView text)
{
    // The length test comes first so that the fixed positions read below exist.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    std::int64_t parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < lengths[p]; ++i) {
            const char16_t c = text[starts[p] + i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            parts[p] = parts[p] * 10 + (c - u'0');
        }
    }
    // Digits alone don't make a day: "2024-02-30" gives 2024, 2 and 30 and is refused here, as
    // that February has 29 days.
    return make(parts[0], parts[1], parts[2]);
}

LocalDate LocalDate::fromDaysSinceEpoch(std::int64_t days)
{
    const CivilDate c = ISODate::civil(days);
    return LocalDate{c.year, c.month, c.day};
}

LocalDate LocalDate::in(Instant instant, const QTimeZone &zone)
{
    double t = instant.secondsSince1970;
    if (!std::isfinite(t))
        t = 0;
    t = std::clamp(t, supportedMin, supportedMax);
    const int o = TimeZones::offsetAt(zone, t);
    // Rounding down matters before 1970: one second before the epoch at offset 0 is day -1, where
    // a plain cast would give day 0.
    auto n = std::int64_t(std::floor((t + o) / 86400.0));
    // The offset can carry a clamped instant over the edge: supportedMax in a zone one hour ahead
    // gives 2932897, which is brought back to 2932896.
    n = std::clamp(n, firstDayNumber, lastDayNumber);
    return fromDaysSinceEpoch(n);
}

std::int64_t LocalDate::daysSinceEpoch() const
{
    return ISODate::days(year, int(month), int(day));
}

LocalDate LocalDate::addingDays(std::int64_t days) const
{
    return fromDaysSinceEpoch(daysSinceEpoch() + days);
}

LocalDate LocalDate::addingMonths(std::int64_t months, std::optional<std::int64_t> wantedDay) const
{
    // Months are counted from year 0 with January as 0. One month after 2024-01-31 is 24289,
    // giving year 2024 and month 2, and the day drops from 31 to 29. Passing 31 as wantedDay on
    // the next step gives March 31 instead of March 29.
    const std::int64_t total = year * 12 + (month - 1) + months;
    const std::int64_t newYear = floorDiv(total, 12);
    const std::int64_t newMonth = total - newYear * 12 + 1;
    const std::int64_t d = std::min(wantedDay.value_or(day), daysIn(newMonth, newYear));
    if (auto result = make(newYear, newMonth, d))
        return *result;
    return *this;
}

Weekday LocalDate::weekday() const
{
    const std::int64_t d = daysSinceEpoch();
    // Day 0 was a Thursday, hence the 3 with Monday as 0. The remainder can be negative: day -5
    // gives -2, then 5, which is Saturday.
    std::int64_t index = ((d % 7) + 3) % 7;
    if (index < 0)
        index += 7;
    return Weekday(int(index) + 1);
}

Instant LocalDate::instant(std::int64_t hour, std::int64_t minute, const QTimeZone &zone) const
{
    // The wall-clock time is first counted as if it were UTC. The offsets a day before and a day
    // after it are then the candidates on either side of a nearby clock change.
    const double wall = double(daysSinceEpoch() * 86400 + hour * 3600 + minute * 60);
    const int o1 = TimeZones::offsetAt(zone, wall - 86400);
    const int o2 = TimeZones::offsetAt(zone, wall + 86400);
    std::optional<double> best;
    for (int o : {o1, o2}) {
        const double c = wall - o;
        // A candidate holds only if the zone really has that offset at the resulting instant. When
        // 02:30 occurs twice, at +2 h and then +1 h, both 00:30 and 01:30 UTC hold and the earlier
        // one is kept.
        if (TimeZones::offsetAt(zone, c) == int(wall - c) && (!best || c < *best))
            best = c;
        if (o1 == o2)
            break;
    }
    // Nothing holds for a skipped time. If clocks go from +1 h to +2 h at 02:00, then 02:30 takes
    // the earlier offset and becomes 01:30 UTC, shown as 03:30.
    return Instant(best.value_or(wall - o1));
}

QString LocalDate::description() const
{
    return QString::asprintf("%04lld-%02lld-%02lld", (long long)year, (long long)month, (long long)day);
}

bool LocalDate::isSupported(Instant instant)
{
    // NaN fails both comparisons and so counts as unsupported.
    return instant.secondsSince1970 >= supportedMin && instant.secondsSince1970 <= supportedMax;
}

void PrintTo(const LocalDate &date, std::ostream *os)
{
    *os << date.description().toStdString();
}

// ---- When

When When::date(LocalDate day, QString timeZoneID)
{
    When w;
    w.m_kind = Kind::date;
    w.m_date = day;
    w.m_zone = std::move(timeZoneID);
    return w;
}

When When::instant(Instant at, QString timeZoneID)
{
    When w;
    w.m_kind = Kind::instant;
    w.m_instant = at;
    w.m_zone = std::move(timeZoneID);
    return w;
}

QTimeZone When::timeZone() const
{
    return TimeZones::named(m_zone);
}

LocalDate When::day(const QTimeZone &zone) const
{
    return isDateOnly() ? m_date : LocalDate::in(m_instant, zone);
}

Instant When::sortInstant() const
{
    return isDateOnly() ? m_date.instant(0, 0, timeZone()) : m_instant;
}

bool When::isOverdue(Instant now) const
{
    if (!isDateOnly())
        return now > m_instant;
    // A day stays due until it ends: 2024-03-07 becomes overdue when the 8th begins in its own
    // zone.
    return m_date < LocalDate::in(now, timeZone());
}

bool operator==(const When &a, const When &b)
{
    // Identifiers are compared as text, so equal moments under two names for the same zone are
    // unequal.
    if (a.m_kind != b.m_kind || a.m_zone != b.m_zone)
        return false;
    return a.isDateOnly() ? a.m_date == b.m_date : a.m_instant == b.m_instant;
}

void PrintTo(const When &when, std::ostream *os)
{
    if (when.isDateOnly())
        *os << "date(" << when.dateValue().description().toStdString();
    else
        *os << "instant(" << ISODate::string(when.instantValue()).toStdString();
    *os << ", " << when.timeZoneID().toStdString() << ")";
}

} // namespace tovra
