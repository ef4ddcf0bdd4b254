// Task lists: which tasks a view shows, in what order and groups, and how many of a
// set of tasks are done. Plain values; callers pass the instant and the zone. Any thread.
#pragma once

#include "TovraTasks/TaskFilters.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace tovra {

enum class TaskView : std::uint8_t { today, upcoming, overdue, flagged, allOpen, waiting, followUps, completed };
enum class TaskSort : std::uint8_t { due, flag, updated, title, priority };
enum class TaskGrouping : std::uint8_t { none, dueDay, note, assignee };

namespace TaskViews {
QString rawValue(TaskView v);
std::optional<TaskView> fromRaw(const QString &raw);
// "Today", "Upcoming", "Overdue", "Flagged", "All Open", "Waiting For", "Follow-ups", "Completed".
QString title(TaskView v);
constexpr std::array<TaskView, 8> allCases{TaskView::today,   TaskView::upcoming, TaskView::overdue,
                                           TaskView::flagged, TaskView::allOpen,  TaskView::waiting,
                                           TaskView::followUps, TaskView::completed};
} // namespace TaskViews

namespace TaskSorts {
QString rawValue(TaskSort s);
std::optional<TaskSort> fromRaw(const QString &raw);
constexpr std::array<TaskSort, 5> allCases{TaskSort::due, TaskSort::flag, TaskSort::updated,
                                           TaskSort::title, TaskSort::priority};
} // namespace TaskSorts

namespace TaskGroupings {
QString rawValue(TaskGrouping g);
std::optional<TaskGrouping> fromRaw(const QString &raw);
constexpr std::array<TaskGrouping, 4> allCases{TaskGrouping::none, TaskGrouping::dueDay,
                                               TaskGrouping::note, TaskGrouping::assignee};
} // namespace TaskGroupings

struct TaskGroup {
    struct Key {
        enum class Kind : std::uint8_t { all, overdue, day, noDate, note, assignee };
        Kind kind = Kind::all;
        LocalDate day;                   // day
        QString noteID;                  // note
        std::optional<QString> assignee; // assignee

        static Key all() { return {}; }
        static Key overdue() { return {Kind::overdue, {}, {}, {}}; }
        static Key onDay(LocalDate d) { return {Kind::day, d, {}, {}}; }
        static Key noDate() { return {Kind::noDate, {}, {}, {}}; }
        static Key note(QString id) { return {Kind::note, {}, std::move(id), {}}; }
        static Key assignedTo(std::optional<QString> who) { return {Kind::assignee, {}, {}, std::move(who)}; }
        friend bool operator==(const Key &, const Key &) = default;
    };

    Key key;
    std::vector<TaskRecord> tasks;
    const Key &id() const { return key; }
    friend bool operator==(const TaskGroup &, const TaskGroup &) = default;
};

struct TaskQuery {
    TaskView view = TaskView::allOpen;
    QString text;
    std::optional<QSet<QString>> noteIDs;
    std::optional<LocalDate> from;
    std::optional<LocalDate> through;
    TaskSort sort = TaskSort::due;
    bool descending = false;
    TaskGrouping grouping = TaskGrouping::none;
    TaskFilters filters;
    // Safe to call from any thread. By default: the task has a series.
    std::function<bool(const TaskRecord &)> repeats = [](const TaskRecord &t) { return t.seriesID.has_value(); };

    explicit TaskQuery(TaskView view, QString text = QString(),
                       std::optional<QSet<QString>> noteIDs = std::nullopt,
                       std::optional<LocalDate> from = std::nullopt,
                       std::optional<LocalDate> through = std::nullopt, TaskSort sort = TaskSort::due,
                       TaskGrouping grouping = TaskGrouping::none, TaskFilters filters = TaskFilters());

    // `detailsText` is the task's details as plain text, or absent.
    bool matches(const TaskRecord &task, Instant now, const QTimeZone &zone,
                 const std::optional<QString> &detailsText) const;
    // Filter, sort, group. `details` is asked once per task, and only when there is search text.
    std::vector<TaskGroup> run(const std::vector<TaskRecord> &tasks, Instant now, const QTimeZone &zone,
                               const std::function<std::optional<QString>(const TaskRecord &)> &details) const;

    // Every field but `repeats`.
    friend bool operator==(const TaskQuery &a, const TaskQuery &b);

private:
    bool matches(const TaskRecord &task, Instant now, const QTimeZone &zone, LocalDate today,
                 const std::optional<QString> &detailsText, const QString &foldedNeedle) const;
};

struct TaskProgress {
    std::int64_t completed = 0;
    std::int64_t total = 0;

    TaskProgress() = default;
    TaskProgress(std::int64_t completed, std::int64_t total) : completed(completed), total(total) {}
    // Live tasks that aren't canceled, each identifier once.
    explicit TaskProgress(const std::vector<TaskRecord> &tasks);

    friend bool operator==(const TaskProgress &, const TaskProgress &) = default;
};

} // namespace tovra
