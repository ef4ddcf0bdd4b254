// What the calendar page draws: one day's events and tasks, and the six-week grid of
// days around a month. Plain values; callers pass the zone. Any thread.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QTimeZone>

#include <array>
#include <vector>

namespace tovra {

struct CalendarSchedule {
    struct Item {
        enum class Kind : std::uint8_t { event, task };
        Kind kind = Kind::event;
        CalendarEvent event;
        TaskRecord task;

        static Item ofEvent(CalendarEvent e) { return {Kind::event, std::move(e), {}}; }
        static Item ofTask(TaskRecord t) { return {Kind::task, {}, std::move(t)}; }
        // "event:" + key or "task:" + id.
        QString id() const;
        friend bool operator==(const Item &a, const Item &b);
    };

    std::vector<CalendarEvent> allDay;
    std::vector<Item> timed;
    std::vector<TaskRecord> tasksDue;

    bool isEmpty() const { return allDay.empty() && timed.empty() && tasksDue.empty(); }

    // Places the given events (choosing the day's events is the caller's job) and the tasks due on `day`.
    static CalendarSchedule build(LocalDate day, const std::vector<CalendarEvent> &events,
                                  const std::vector<TaskRecord> &tasks, bool showLocalEvents,
                                  bool showTasks, const QTimeZone &zone);
    static QString emptyMessage(bool eventsVisible, bool tasksVisible, bool isToday);

    friend bool operator==(const CalendarSchedule &, const CalendarSchedule &) = default;
};

class MonthGrid {
public:
    MonthGrid(LocalDate containing, Weekday firstWeekday);

    // The first day of the month shown.
    LocalDate month() const { return m_month; }
    Weekday firstWeekday() const { return m_firstWeekday; }
    // 42 consecutive days, six rows of seven.
    const std::vector<LocalDate> &days() const { return m_days; }
    // The column weekdays from firstWeekday, wrapping from Sunday to Monday.
    std::array<Weekday, 7> weekdays() const;
    bool isInMonth(LocalDate date) const;
    MonthGrid adding(std::int64_t months) const;

    friend bool operator==(const MonthGrid &, const MonthGrid &) = default;

private:
    LocalDate m_month;
    Weekday m_firstWeekday;
    std::vector<LocalDate> m_days;
};

} // namespace tovra
