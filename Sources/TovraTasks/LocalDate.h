// Calendar days, weekdays and due moments of the task model: plain values on
// proleptic Gregorian day numbers, with time zones resolved by identifier
// (unknown identifiers count as GMT). Immutable values; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraFoundation/Instant.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace tovra {

// Reading a stored task value failed: the JSON had the wrong type, or the text didn't parse.
class TaskCodingError : public AppError {
public:
    enum class Kind { typeMismatch, dataCorrupted };
    TaskCodingError(Kind kind, const std::string &description)
        : AppError(description), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

enum class Weekday : int { monday = 1, tuesday, wednesday, thursday, friday, saturday, sunday };

namespace Weekdays {
// Exactly 1 ... 7, else absent.
std::optional<Weekday> fromRaw(std::int64_t raw);
inline int raw(Weekday w) { return int(w); }
// "Mon" ... "Sun".
QString shortName(Weekday w);
inline bool isWeekend(Weekday w) { return w == Weekday::saturday || w == Weekday::sunday; }
constexpr std::array<Weekday, 7> allCases{Weekday::monday, Weekday::tuesday, Weekday::wednesday,
                                          Weekday::thursday, Weekday::friday, Weekday::saturday,
                                          Weekday::sunday};
} // namespace Weekdays

// Time zones by identifier, with the GMT fallback; cached per thread.
namespace TimeZones {
// The zone an identifier names, or a fixed zone at offset 0 when none is known (empty included).
QTimeZone named(const QString &id);
// Non-empty and known to the platform's time-zone database.
bool isKnown(const QString &id);
// The zone's offset from UTC in seconds at an instant (t in seconds since 1970).
int offsetAt(const QTimeZone &zone, double t);
} // namespace TimeZones

struct LocalDate {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;

    static constexpr double supportedMin = -62135596800.0; // 0001-01-01T00:00:00Z
    static constexpr double supportedMax = 253402300799.0; // 9999-12-31T23:59:59Z
    // The same range in days since 1970-01-01.
    static constexpr std::int64_t firstDayNumber = -719162; // 0001-01-01
    static constexpr std::int64_t lastDayNumber = 2932896;  // 9999-12-31

    // Absent unless 1 <= year <= 9999, 1 <= month <= 12 and the day exists in that month.
    static std::optional<LocalDate> make(std::int64_t year, std::int64_t month, std::int64_t day);
    // Exactly "yyyy-MM-dd" with ASCII digits, naming a real day.
    static std::optional<LocalDate> parse(QStringView text);
    // No range check: the result may lie outside years 1 ... 9999.
    static LocalDate fromDaysSinceEpoch(std::int64_t days);
    // The day on which the instant falls in the zone; always within 0001-01-01 ... 9999-12-31.
    static LocalDate in(Instant instant, const QTimeZone &zone);

    std::int64_t daysSinceEpoch() const;
    LocalDate addingDays(std::int64_t days) const;
    // Months later (negative: earlier) on `day` (absent: this day), clamped to the month's
    // length; a result outside years 1 ... 9999 leaves the date unchanged.
    LocalDate addingMonths(std::int64_t months, std::optional<std::int64_t> day = std::nullopt) const;
    Weekday weekday() const;
    // The instant at which the zone's wall clock shows this day at hour:minute. A repeated
    // time gives its first occurrence; a skipped time moves forward by the gap.
    Instant instant(std::int64_t hour, std::int64_t minute, const QTimeZone &zone) const;
    // "%04d-%02d-%02d".
    QString description() const;

    // The coded form: one JSON string. decode throws TaskCodingError.
    JSONValue json() const;
    static LocalDate decode(const JSONValue &value);

    static std::int64_t daysIn(std::int64_t month, std::int64_t year);
    static bool isSupported(Instant instant);

    friend auto operator<=>(const LocalDate &, const LocalDate &) = default;
    friend bool operator==(const LocalDate &, const LocalDate &) = default;
};

void PrintTo(const LocalDate &date, std::ostream *os);

// A due or check moment: a day or an instant, each with its time-zone identifier (kept as given).
class When {
public:
    enum class Kind : std::uint8_t { date, instant };

    When() = default;
    static When date(LocalDate day, QString timeZoneID);
    static When instant(Instant at, QString timeZoneID);

    Kind kind() const { return m_kind; }
    bool isDateOnly() const { return m_kind == Kind::date; }
    // REQUIRES: isDateOnly().
    const LocalDate &dateValue() const { return m_date; }
    // REQUIRES: !isDateOnly().
    Instant instantValue() const { return m_instant; }
    const QString &timeZoneID() const { return m_zone; }

    // The named zone, GMT when unknown.
    QTimeZone timeZone() const;
    // The stored day, or the day of the instant in `zone` (not in the value's own zone).
    LocalDate day(const QTimeZone &zone) const;
    // The instant, or 00:00 of the day in the value's own zone.
    Instant sortInstant() const;
    // An instant strictly before now; a day before today in the value's own zone.
    bool isOverdue(Instant now) const;

    static bool isValidTimeZone(const QString &id) { return TimeZones::isKnown(id); }

    friend bool operator==(const When &a, const When &b);
    friend bool operator!=(const When &a, const When &b) { return !(a == b); }

private:
    Kind m_kind = Kind::date;
    LocalDate m_date;
    Instant m_instant;
    QString m_zone;
};

void PrintTo(const When &when, std::ostream *os);

} // namespace tovra
