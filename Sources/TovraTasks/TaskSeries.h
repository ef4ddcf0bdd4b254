// The series of a repeating task and the arithmetic of its occurrences: the day and
// due of occurrence n, the first occurrence not yet past and the successor of a
// completed one. A plain value; every search is bounded. Any thread.
#pragma once

#include "TovraTasks/LocalDate.h"
#include "TovraTasks/Recurrence.h"

#include <cstdint>
#include <optional>

namespace tovra {

struct TaskSeries {
    QString id;
    RecurrenceRule rule;
    When anchor; // the due of occurrence 0
    bool active = true;
    std::int64_t revision = 0;

    struct WallTime {
        int hour = 0;
        int minute = 0;
        friend bool operator==(const WallTime &, const WallTime &) = default;
    };
    struct Successor {
        std::int64_t index = 0;
        When due;
        std::int64_t skipped = 0;
        friend bool operator==(const Successor &, const Successor &) = default;
    };

    // The anchor's day: its date, or the day of its instant in its own zone.
    LocalDate anchorDay() const;
    // Absent for a date anchor; the anchor's wall-clock time in its zone, seconds dropped.
    std::optional<WallTime> anchorTime() const;
    // The due of an occurrence on `day`, keeping the anchor's zone identifier.
    When due(LocalDate day) const;
    // The day of occurrence n; absent when the series has none.
    std::optional<LocalDate> scheduledDate(std::int64_t n) const;
    // The first occurrence after k that isn't past at `now`, found by doubling and bisection.
    std::optional<std::int64_t> firstFutureIndex(std::int64_t after, Instant now) const;
    // The occurrence that follows completed occurrence k.
    std::optional<Successor> successor(std::int64_t of, Instant completedAt, Instant now) const;

    friend bool operator==(const TaskSeries &, const TaskSeries &) = default;

private:
    std::optional<LocalDate> ruleDate(std::int64_t j, LocalDate base) const;
    std::optional<LocalDate> nthWeeklyDate(std::int64_t j, LocalDate base, int daysMask,
                                           std::int64_t interval) const;
    bool isPast(std::int64_t i, Instant now) const;
};

} // namespace tovra
