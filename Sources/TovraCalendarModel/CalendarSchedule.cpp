/*
 * Sorts the events and tasks of a day into lists ready to draw, picks the text for an empty day,
 * and computes the days of a month grid. Timed events and timed tasks are first gathered in one
 * temporary list beside their sort keys, sorted together, then stripped of the keys. All-day
 * events and date-only tasks bypass that list and are sorted on their own. Each sort falls back on
 * the key or id when all else is equal. The grid does its work in the constructor, so moving by
 * months builds a new grid.
 */
#include "TovraCalendarModel/CalendarSchedule.h"

#include "TovraTasks/TextLimits.h"

#include <algorithm>

namespace tovra {

namespace {

// A timed item with its sort keys pulled out, so the comparison needn't ask whether it holds an
// event or a task.
struct TimedEntry {
    Instant start;
    int kind; // events before tasks at the same instant
    QString title;
    CalendarSchedule::Item item;
    QString id;
};

// Lower ranks sort first: high 0, medium 1, any other priority 2, and none 3, so a task without a
// priority follows those that have one.
int priorityRank(const std::optional<TaskPriority> &p)
{
    if (!p)
        return 3;
    return *p == TaskPriority::high ? 0 : *p == TaskPriority::medium ? 1 : 2;
}

} // namespace

QString CalendarSchedule::Item::id() const
{
    // The prefix keeps an event and a task with the same raw identifier apart.
    return kind == Kind::event ? QStringLiteral("event:") + event.key : QStringLiteral("task:") + task.id;
}

bool operator==(const CalendarSchedule::Item &a, const CalendarSchedule::Item &b)
{
    if (a.kind != b.kind)
        return false;
    // Only the half that the kind selects counts.
    return a.kind == CalendarSchedule::Item::Kind::event ? a.event == b.event : a.task == b.task;
}

CalendarSchedule CalendarSchedule::build(LocalDate day, const std::vector<CalendarEvent> &events,
                                         const std::vector<TaskRecord> &tasks, bool showLocalEvents,
                                         bool showTasks, const QTimeZone &zone)
{
    CalendarSchedule s;
    std::vector<TimedEntry> entries;
    for (const CalendarEvent &e : events) {
        if (!showLocalEvents && e.isLocal())
            continue;
        if (e.time.isAllDay()) {
            s.allDay.push_back(e);
        } else {
            Item item = Item::ofEvent(e);
            QString id = item.id();
            entries.push_back({e.time.start(), 0, e.title, std::move(item), std::move(id)});
        }
    }
    std::stable_sort(s.allDay.begin(), s.allDay.end(), [](const CalendarEvent &a, const CalendarEvent &b) {
        if (const int c = TextLimits::compareText(a.title, b.title))
            return c < 0;
        return TextLimits::compareText(a.key, b.key) < 0;
    });
    if (showTasks) {
        for (const TaskRecord &t : tasks) {
            // Completed tasks pass this filter; among the date-only tasks they are sorted to the
            // end.
            if (t.deletedAt || t.status == TaskStatus::canceled || !t.due)
                continue;
            // A date-only due day is compared as it stands, whatever the zone. A due instant is
            // first turned into a day of the zone: 23:30 UTC on March 7 belongs to March 8 one
            // hour east.
            if (t.due->isDateOnly()) {
                if (t.due->dateValue() == day)
                    s.tasksDue.push_back(t);
            } else if (LocalDate::in(t.due->instantValue(), zone) == day) {
                Item item = Item::ofTask(t);
                QString id = item.id();
                entries.push_back({t.due->instantValue(), 1, t.title, std::move(item), std::move(id)});
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const TimedEntry &a, const TimedEntry &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (const int c = TextLimits::compareText(a.title, b.title))
            return c < 0;
        return TextLimits::compareText(a.id, b.id) < 0;
    });
    for (TimedEntry &e : entries)
        s.timed.push_back(std::move(e.item));
    std::stable_sort(s.tasksDue.begin(), s.tasksDue.end(), [](const TaskRecord &a, const TaskRecord &b) {
        if (a.isCompleted() != b.isCompleted())
            return !a.isCompleted();
        const int pa = priorityRank(a.priority);
        const int pb = priorityRank(b.priority);
        if (pa != pb)
            return pa < pb;
        if (const int c = TextLimits::compareText(a.title, b.title))
            return c < 0;
        return TextLimits::compareText(a.id, b.id) < 0;
    });
    return s;
}

QString CalendarSchedule::emptyMessage(bool eventsVisible, bool tasksVisible, bool isToday)
{
    if (eventsVisible && tasksVisible)
        return isToday ? QStringLiteral("No events or tasks for today") : QStringLiteral("No events or tasks on this day");
    if (eventsVisible)
        return isToday ? QStringLiteral("No events for today") : QStringLiteral("No events on this day");
    if (tasksVisible)
        return isToday ? QStringLiteral("No tasks due today") : QStringLiteral("No tasks due on this day");
    return QStringLiteral("Events and tasks are hidden");
}

MonthGrid::MonthGrid(LocalDate containing, Weekday firstWeekday)
    : m_month(LocalDate::make(containing.year, containing.month, 1).value_or(containing)),
      m_firstWeekday(firstWeekday)
{
    const int monthIndex = int(m_month.weekday()) - 1;
    const int firstIndex = int(firstWeekday) - 1;
    // Adding 7 keeps the remainder from going negative. For a month that starts on Wednesday
    // (index 2) in weeks from Sunday (index 6), (2 - 6 + 7) % 7 steps back 3 days, to the Sunday
    // before.
    const std::int64_t start = m_month.daysSinceEpoch() - ((monthIndex - firstIndex + 7) % 7);
    // At most 6 leading days and 31 days of the month make 37, so 42 cells hold any month and the
    // grid keeps its height.
    m_days.reserve(42);
    for (int i = 0; i < 42; ++i)
        m_days.push_back(LocalDate::fromDaysSinceEpoch(start + i));
}

std::array<Weekday, 7> MonthGrid::weekdays() const
{
    std::array<Weekday, 7> out{};
    // Weekdays count from 1 to 7, so the remainder is taken from zero: a first weekday of 7 is
    // followed by 1.
    for (int i = 0; i < 7; ++i)
        out[std::size_t(i)] = Weekday((int(m_firstWeekday) - 1 + i) % 7 + 1);
    return out;
}

bool MonthGrid::isInMonth(LocalDate date) const
{
    return date.year == m_month.year && date.month == m_month.month;
}

MonthGrid MonthGrid::adding(std::int64_t months) const
{
    return MonthGrid(m_month.addingMonths(months, 1), m_firstWeekday);
}

} // namespace tovra
