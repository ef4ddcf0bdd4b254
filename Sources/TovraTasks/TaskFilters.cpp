/*
 * Decides whether a task passes the filters a user has set, and keeps the two completed flags
 * consistent. matches() runs as a chain of refusals in which an unset filter lets the task
 * through, and the due window comes last. The setters maintain the rule that completedOnly implies
 * includeCompleted.
 */
#include "TovraTasks/TaskFilters.h"

namespace tovra {

bool operator==(const TaskFilters::Due &a, const TaskFilters::Due &b)
{
    if (a.kind != b.kind)
        return false;
    // The bounds count only for a range; two "today" filters are equal whatever their bounds hold.
    return a.kind != TaskFilters::Due::Kind::range || (a.from == b.from && a.through == b.through);
}

QString TaskFilters::rawValue(Priority p)
{
    switch (p) {
    case Priority::low:
        return QStringLiteral("low");
    case Priority::medium:
        return QStringLiteral("medium");
    case Priority::high:
        return QStringLiteral("high");
    case Priority::noPriority:
        return QStringLiteral("none");
    }
    return QString();
}

std::optional<TaskFilters::Priority> TaskFilters::priorityFromRaw(const QString &raw)
{
    // Searches through rawValue, so both directions share one spelling; the match is exact, and
    // unknown text gives nothing.
    for (Priority p : allPriorities)
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

void TaskFilters::setCompletedOnly(bool value)
{
    m_completedOnly = value;
    if (value)
        m_includeCompleted = true;
}

void TaskFilters::setIncludeCompleted(bool value)
{
    m_includeCompleted = value;
    if (!value)
        m_completedOnly = false;
}

int TaskFilters::activeCount() const
{
    int n = 0;
    n += recurring ? 1 : 0;
    n += flagged ? 1 : 0;
    // The two completed flags count once together, but each priority counts by itself: flagged,
    // completed only, low and high make 1 + 1 + 2 = 4.
    n += (m_completedOnly || m_includeCompleted) ? 1 : 0;
    n += due ? 1 : 0;
    return n + int(priorities.size());
}

bool TaskFilters::matches(const TaskRecord &task, Instant now, const QTimeZone &zone, LocalDate today,
                          const std::function<bool(const TaskRecord &)> &repeats) const
{
    if (task.deletedAt || task.status == TaskStatus::canceled)
        return false;
    // m_includeCompleted isn't consulted in this method, so it neither admits nor refuses a task
    // here.
    if (m_completedOnly && task.status != TaskStatus::completed)
        return false;
    // Without a repeats function, no task passes the recurring filter.
    if (recurring && !(repeats && repeats(task)))
        return false;
    if (flagged && !task.flagged)
        return false;
    // An empty set means no restriction. A task without a priority passes a non-empty set only if
    // that holds noPriority.
    if (!priorities.empty()) {
        Priority p = Priority::noPriority;
        if (task.priority) {
            switch (*task.priority) {
            case TaskPriority::low:
                p = Priority::low;
                break;
            case TaskPriority::medium:
                p = Priority::medium;
                break;
            case TaskPriority::high:
                p = Priority::high;
                break;
            }
        }
        if (!priorities.count(p))
            return false;
    }
    if (!due)
        return true;
    // Has to come before the next test, which refuses tasks without a due.
    if (due->kind == Due::Kind::noDate)
        return !task.due;
    if (!task.due)
        return false;
    const LocalDate dueDay = task.due->day(zone);
    switch (due->kind) {
    case Due::Kind::overdue:
        // Judged against the moment `now`, unlike the other windows, which compare days.
        return task.due->isOverdue(now) && task.status != TaskStatus::completed;
    case Due::Kind::today:
        return dueDay == today;
    case Due::Kind::tomorrow:
        return dueDay == today.addingDays(1);
    case Due::Kind::next7Days:
        // Seven days counting today: from the 10th, the window runs through the 16th.
        return today <= dueDay && dueDay <= today.addingDays(6);
    case Due::Kind::range:
        // Both ends are included; a range whose start lies after its end matches nothing.
        return due->from <= dueDay && dueDay <= due->through;
    case Due::Kind::noDate:
        break;
    }
    return false;
}

} // namespace tovra
