// The extra filters a user lays over a task list (repeating, flagged, completed,
// a due window, priorities), kept as lenient JSON. A plain value; any thread.
#pragma once

#include "TovraFoundation/JSONValue.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QByteArray>
#include <QtCore/QTimeZone>

#include <array>
#include <functional>
#include <optional>
#include <set>

namespace tovra {

class TaskFilters {
public:
    struct Due {
        enum class Kind : std::uint8_t { overdue, today, tomorrow, next7Days, noDate, range };
        Kind kind = Kind::today;
        LocalDate from;    // range
        LocalDate through; // range, inclusive

        static Due of(Kind kind) { return {kind, {}, {}}; }
        static Due range(LocalDate from, LocalDate through) { return {Kind::range, from, through}; }

        // {"<case>":{}} or {"range":{"from":...,"through":...}}.
        JSONValue json() const;
        // Throws TaskCodingError; "Invalid number of keys found, expected one." unless exactly one case key.
        static Due fromJSON(const JSONValue &value);

        friend bool operator==(const Due &a, const Due &b);
    };

    enum class Priority : std::uint8_t { low, medium, high, noPriority };
    static constexpr std::array<Priority, 4> allPriorities{Priority::low, Priority::medium,
                                                           Priority::high, Priority::noPriority};
    // "low", "medium", "high", "none".
    static QString rawValue(Priority p);
    static std::optional<Priority> priorityFromRaw(const QString &raw);

    bool recurring = false;
    bool flagged = false;
    std::optional<Due> due;
    std::set<Priority> priorities;

    bool completedOnly() const { return m_completedOnly; }
    bool includeCompleted() const { return m_includeCompleted; }
    // True also includes completed tasks.
    void setCompletedOnly(bool value);
    // False also clears completedOnly.
    void setIncludeCompleted(bool value);

    int activeCount() const;
    bool isActive() const { return activeCount() > 0; }

    // `today` is the caller's day in `zone`; `repeats` tells whether a task repeats.
    bool matches(const TaskRecord &task, Instant now, const QTimeZone &zone, LocalDate today,
                 const std::function<bool(const TaskRecord &)> &repeats) const;

    JSONValue json() const;
    QByteArray encoded() const { return json().encoded(); }
    // Every key falls back to its default on its own; throws TaskCodingError only when
    // the value is not an object.
    static TaskFilters fromJSON(const JSONValue &value);
    // Also throws JSONError for text that isn't JSON (the empty text included).
    static TaskFilters decode(const QByteArray &text);

    friend bool operator==(const TaskFilters &, const TaskFilters &) = default;

private:
    bool m_completedOnly = false;
    bool m_includeCompleted = false;
};

} // namespace tovra
