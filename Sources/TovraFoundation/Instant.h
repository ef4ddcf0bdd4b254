// A point in time as seconds since 1970-01-01T00:00:00Z (a double, like the
// platform's date type, so sub-millisecond instants round as the stored forms say).
// A plain value; pure.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <cmath>
#include <compare>
#include <cstdint>

namespace tovra {

struct Instant {
    double secondsSince1970 = 0;

    constexpr Instant() = default;
    constexpr explicit Instant(double seconds) : secondsSince1970(seconds) {}

    static Instant fromMillis(std::int64_t ms) { return Instant(double(ms) / 1000.0); }
    static Instant fromDateTime(const QDateTime &dt) { return fromMillis(dt.toMSecsSinceEpoch()); }
    // Reads the system clock. Pure code takes the instant as an argument instead.
    static Instant now();

    // Milliseconds since 1970, rounded half away from zero.
    std::int64_t millis() const { return std::int64_t(std::llround(secondsSince1970 * 1000.0)); }
    QDateTime toDateTime() const { return QDateTime::fromMSecsSinceEpoch(millis(), QTimeZone::utc()); }
    Instant adding(double seconds) const { return Instant(secondsSince1970 + seconds); }

    friend constexpr auto operator<=>(const Instant &, const Instant &) = default;
    friend constexpr bool operator==(const Instant &, const Instant &) = default;
};

void PrintTo(const Instant &instant, std::ostream *os);

} // namespace tovra
