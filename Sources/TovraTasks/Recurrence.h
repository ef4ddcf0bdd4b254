// Repeat rules of repeating tasks: what repeats, every how many units, counted on
// the calendar or from completion, and when it ends; with validity limits, the JSON
// form and the English summary. Immutable values; any thread.
#pragma once

#include "TovraFoundation/JSONValue.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <set>

namespace tovra {

struct RecurrenceRule {
    struct Frequency {
        enum class Kind : std::uint8_t { daily, weekdays, weekly, monthly, yearly };
        Kind kind = Kind::daily;
        std::set<Weekday> days;   // weekly
        std::int64_t month = 0;   // yearly
        std::int64_t day = 0;     // monthly, yearly

        static Frequency daily() { return {}; }
        static Frequency weekdays() { return {Kind::weekdays, {}, 0, 0}; }
        static Frequency weekly(std::set<Weekday> days) { return {Kind::weekly, std::move(days), 0, 0}; }
        static Frequency monthly(std::int64_t day) { return {Kind::monthly, {}, 0, day}; }
        static Frequency yearly(std::int64_t month, std::int64_t day) { return {Kind::yearly, {}, month, day}; }

        friend bool operator==(const Frequency &a, const Frequency &b);
    };

    enum class Mode : std::uint8_t { schedule, afterCompletion };

    struct End {
        enum class Kind : std::uint8_t { never, until, count };
        Kind kind = Kind::never;
        LocalDate untilDate;      // until: the last day allowed, inclusive
        std::int64_t count = 0;   // count: occurrences, the first included

        static End never() { return {}; }
        static End until(LocalDate day) { return {Kind::until, day, 0}; }
        static End times(std::int64_t count) { return {Kind::count, {}, count}; }

        friend bool operator==(const End &a, const End &b);
    };

    Frequency frequency;
    std::int64_t interval = 1;
    Mode mode = Mode::schedule;
    End end;

    RecurrenceRule() = default;
    // An interval below 1 is stored as 1; there is no upper clamp (isValid reports it).
    RecurrenceRule(Frequency frequency, std::int64_t interval, Mode mode, End end);

    // Interval 1 ... 999, weekly days not empty, monthly day 1 ... 31, yearly month and day
    // real (29 February allowed), count at least 1.
    bool isValid() const;

    // "weekdays", "weekly", "monthly", "yearly" seeded from `date`; anything else is daily.
    static Frequency defaultFrequency(const QString &choice, LocalDate date);

    JSONValue json() const;
    // Absent for anything that breaks the reading rules, including a rule that isn't valid.
    static std::optional<RecurrenceRule> fromJSON(const JSONValue &value);

    // English, with month names from `locale`. Asked only of valid rules.
    QString summary(const QLocale &locale = QLocale()) const;

    friend bool operator==(const RecurrenceRule &a, const RecurrenceRule &b);
    friend bool operator!=(const RecurrenceRule &a, const RecurrenceRule &b) { return !(a == b); }
};

namespace RecurrenceModes {
QString rawValue(RecurrenceRule::Mode mode);
std::optional<RecurrenceRule::Mode> fromRaw(const QString &raw);
} // namespace RecurrenceModes

void PrintTo(const RecurrenceRule &rule, std::ostream *os);

} // namespace tovra
