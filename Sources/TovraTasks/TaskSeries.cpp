/*
 * Computes the dates of a repeating task: the n-th date its rule schedules, and the occurrence
 * that follows a given one. Index 0 is the anchor, and later indexes come from ruleDate, after
 * which scheduledDate applies the end of the series. successor either searches those indexes for
 * the first one not yet past or counts on from the day of completion, depending on the rule's
 * mode. Running out of range or past the end shows up as nullopt at each level.
 */
#include "TovraTasks/TaskSeries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace tovra {

namespace {

constexpr std::int64_t kMaxProbeStep = 67108863;

// A day number, or absent when the arithmetic leaves the years 1 ... 9999 (or 64 bits).
std::optional<LocalDate> dayAt(std::int64_t base, std::int64_t offset)
{
    std::int64_t n = 0;
    if (__builtin_add_overflow(base, offset, &n) || n < LocalDate::firstDayNumber || n > LocalDate::lastDayNumber)
        return std::nullopt;
    return LocalDate::fromDaysSinceEpoch(n);
}

std::optional<std::int64_t> product(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

TaskSeries::WallTime wallTime(Instant at, const QTimeZone &zone)
{
    const double t = at.secondsSince1970;
    const double whole = std::isfinite(t) ? std::trunc(t) : 0;
    auto s = std::int64_t(whole) + TimeZones::offsetAt(zone, t);
    // The remainder keeps the sign of s, so times before 1970 need a day added: -60 becomes 86340,
    // which is 23:59. Seconds are dropped.
    s %= 86400;
    if (s < 0)
        s += 86400;
    return {int(s / 3600), int((s % 3600) / 60)};
}

} // namespace

LocalDate TaskSeries::anchorDay() const
{
    return anchor.isDateOnly() ? anchor.dateValue()
                               : LocalDate::in(anchor.instantValue(), anchor.timeZone());
}

std::optional<TaskSeries::WallTime> TaskSeries::anchorTime() const
{
    if (anchor.isDateOnly())
        return std::nullopt;
    return wallTime(anchor.instantValue(), anchor.timeZone());
}

When TaskSeries::due(LocalDate day) const
{
    if (anchor.isDateOnly())
        return When::date(day, anchor.timeZoneID());
    // anchorTime is absent only for a date-only anchor, handled above. Building each occurrence
    // from day and wall time, rather than adding 24 hours, keeps the local hour when the clocks
    // change.
    const WallTime time = *anchorTime();
    return When::instant(day.instant(time.hour, time.minute, anchor.timeZone()), anchor.timeZoneID());
}

// Counts the chosen weekdays from the base's own weekday on, then those of every interval-th week.
// With Monday, Wednesday and Friday, a Wednesday base and interval 2, j = 0 and 1 give that
// Wednesday and Friday; j = 2 leaves m = 0 and k = 1, the Monday two weeks after the base week's
// Monday. interval must be at least 1, as it is a divisor below.
std::optional<LocalDate> TaskSeries::nthWeeklyDate(std::int64_t j, LocalDate base, int daysMask,
                                                   std::int64_t interval) const
{
    std::array<int, 7> days{};
    std::size_t count = 0;
    for (int d = 1; d <= 7; ++d)
        if (daysMask & (1 << d))
            days[count++] = d;
    if (count == 0 || j < 0)
        return std::nullopt;
    const int baseRaw = int(base.weekday());
    const std::int64_t monday = base.daysSinceEpoch() - (baseRaw - 1);
    // The chosen days from the anchor's weekday on: the tail of the ascending list.
    std::size_t firstIndex = 0;
    while (firstIndex < count && days[firstIndex] < baseRaw)
        ++firstIndex;
    const std::int64_t inFirstWeek = std::int64_t(count - firstIndex);
    if (j < inFirstWeek)
        return dayAt(monday, days[firstIndex + std::size_t(j)] - 1);
    const std::int64_t m = j - inFirstWeek;
    const std::int64_t size = std::int64_t(count);
    const std::int64_t k = m / size + 1;
    // Dividing the limit instead of multiplying k keeps k * interval within 1,000,000, so the
    // product below can't overflow.
    if (k > 1000000 / interval)
        return std::nullopt;
    return dayAt(monday, k * interval * 7 + days[std::size_t(m % size)] - 1);
}

std::optional<LocalDate> TaskSeries::ruleDate(std::int64_t j, LocalDate base) const
{
    using K = RecurrenceRule::Frequency::Kind;
    const std::int64_t interval = std::max<std::int64_t>(1, rule.interval);
    const auto &f = rule.frequency;
    switch (f.kind) {
    case K::daily: {
        const auto offset = product(j, interval);
        return offset ? dayAt(base.daysSinceEpoch(), *offset) : std::nullopt;
    }
    case K::weekdays:
        // Bits 1 to 5 stand for Monday to Friday.
        return nthWeeklyDate(j, base, 0b111110, 1);
    case K::weekly: {
        int mask = 0;
        for (Weekday d : f.days)
            mask |= 1 << int(d);
        return nthWeeklyDate(j, base, mask, interval);
    }
    case K::monthly: {
        const auto months = product(j, interval);
        // Past year 9999 there is no such day; stepping must not fall back to the base.
        if (!months || *months > 12 * 10000)
            return std::nullopt;
        // Counts months from year 0 to test the resulting year: November 9999 plus two months
        // gives 120000, year 10000, and is refused.
        const std::int64_t total = base.year * 12 + (base.month - 1) + *months;
        if (total / 12 > 9999)
            return std::nullopt;
        return base.addingMonths(*months, f.day);
    }
    case K::yearly: {
        const auto years = product(j, interval);
        if (!years || *years > 10000)
            return std::nullopt;
        const std::int64_t y = base.year + *years;
        if (f.month < 1 || f.month > 12)
            return std::nullopt;
        // The day is capped at the month's length, so a rule for 29 February falls on the 28th in
        // common years.
        return LocalDate::make(y, f.month, std::min(f.day, LocalDate::daysIn(f.month, y)));
    }
    }
    return std::nullopt;
}

std::optional<LocalDate> TaskSeries::scheduledDate(std::int64_t n) const
{
    if (n < 0)
        return std::nullopt;
    // The anchor counts as one occurrence: a count of 3 allows indexes 0 to 2.
    if (rule.end.kind == RecurrenceRule::End::Kind::count && n >= rule.end.count)
        return std::nullopt;
    const LocalDate base = anchorDay();
    std::optional<LocalDate> day;
    if (n == 0) {
        day = base;
    } else {
        const auto r0 = ruleDate(0, base);
        if (!r0)
            return std::nullopt;
        // The anchor takes index 0 even when it doesn't fit the rule. A Tuesday anchor with a
        // weekly Monday rule has its first rule date after it, so index 1 must be ruleDate(0). If
        // the first rule date is the anchor or earlier, ruleDate(0) is used up and index 1 is
        // ruleDate(1).
        day = base < *r0 ? ruleDate(n - 1, base) : ruleDate(n, base);
    }
    if (day && rule.end.kind == RecurrenceRule::End::Kind::until && rule.end.untilDate < *day)
        return std::nullopt;
    return day;
}

bool TaskSeries::isPast(std::int64_t i, Instant now) const
{
    const auto day = scheduledDate(i);
    // An index beyond the end counts as not past, which lets the search in firstFutureIndex stop
    // there.
    if (!day)
        return false;
    const When d = due(*day);
    if (!d.isDateOnly())
        return now > d.instantValue();
    // A date-only occurrence is past only once its whole day is over in its own zone.
    return d.dateValue() < LocalDate::in(now, d.timeZone());
}

// Doubles the step until a probe isn't past, then bisects. This relies on no past index following
// one that isn't past. With after = 0 and indexes 1 to 5 past, it probes 1, 2, 4 and 8, then
// narrows 4..8 to 6.
std::optional<std::int64_t> TaskSeries::firstFutureIndex(std::int64_t after, Instant now) const
{
    if (after == std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    std::int64_t lastPast = after;
    std::int64_t firstFuture = 0;
    for (std::int64_t step = 1;; step *= 2) {
        std::int64_t probe = 0;
        if (__builtin_add_overflow(after, step, &probe))
            return std::nullopt;
        if (!isPast(probe, now)) {
            firstFuture = probe;
            break;
        }
        lastPast = probe;
        if (step > kMaxProbeStep)
            return std::nullopt;
    }
    std::int64_t lo = lastPast;
    std::int64_t hi = firstFuture;
    // Throughout, hi is not past, while lo is past or the starting index.
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (isPast(mid, now))
            lo = mid;
        else
            hi = mid;
    }
    // hi may be the first index beyond the end of the series, which has no occurrence to return.
    if (!scheduledDate(hi))
        return std::nullopt;
    return hi;
}

std::optional<TaskSeries::Successor> TaskSeries::successor(std::int64_t of, Instant completedAt,
                                                           Instant now) const
{
    using K = RecurrenceRule::Frequency::Kind;
    if (!active || !rule.isValid())
        return std::nullopt;
    if (rule.mode == RecurrenceRule::Mode::schedule) {
        const auto i = firstFutureIndex(of, now);
        if (!i)
            return std::nullopt;
        const auto day = scheduledDate(*i);
        if (!day)
            return std::nullopt;
        // The last value counts the occurrences passed over: going from index 2 to 5 skips 3 and
        // 4, so it is 5 - 2 - 1 = 2.
        return Successor{*i, due(*day), *i - of - 1};
    }

    // From here on dates count from the completion, and the index simply rises by one; this guard
    // keeps of + 1 from overflowing.
    if (of == std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    if (rule.end.kind == RecurrenceRule::End::Kind::count && of + 1 >= rule.end.count)
        return std::nullopt;
    const QTimeZone zone = anchor.timeZone();
    const LocalDate c = LocalDate::in(completedAt, zone);
    const std::int64_t interval = rule.interval;
    std::optional<LocalDate> next;
    switch (rule.frequency.kind) {
    case K::daily:
        next = dayAt(c.daysSinceEpoch(), interval);
        break;
    case K::weekdays: {
        // Starts on the day after completion and steps over the weekend, so finishing on a Friday,
        // Saturday or Sunday leads to Monday.
        std::int64_t n = c.daysSinceEpoch() + 1;
        while (Weekdays::isWeekend(LocalDate::fromDaysSinceEpoch(n).weekday()))
            ++n;
        next = dayAt(n, 0);
        break;
    }
    case K::weekly:
        // The rule's chosen weekdays play no part here: finishing on a Thursday with interval 2
        // gives the Thursday two weeks later.
        next = dayAt(c.daysSinceEpoch(), 7 * interval);
        break;
    case K::monthly:
        next = c.addingMonths(interval);
        break;
    case K::yearly:
        next = c.addingMonths(12 * interval);
        break;
    }
    if (!next)
        return std::nullopt;
    if (rule.end.kind == RecurrenceRule::End::Kind::until && rule.end.untilDate < *next)
        return std::nullopt;
    if (anchor.isDateOnly())
        return Successor{of + 1, When::date(*next, anchor.timeZoneID()), 0};
    // The new due time is the time of completion, not the anchor's: finished at 16:20, due at
    // 16:20.
    const WallTime time = wallTime(completedAt, zone);
    return Successor{of + 1,
                     When::instant(next->instant(time.hour, time.minute, zone), anchor.timeZoneID()), 0};
}

} // namespace tovra
