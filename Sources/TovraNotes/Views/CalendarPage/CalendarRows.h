// The rows of the Calendar window's day: section headers, event rows, task rows and the now
// marker, as list items painted by one delegate. Every row shares one frame: a time column, a
// 3 px schedule bar at the leading edge and 20 px of side padding. The delegate reports clicks
// on a row's hit areas (an event's details and notes, a task's circle, title and note link);
// the page acts on them. Main thread only (colours read the application palette).
#pragma once

#include "TovraCalendarModel/CalendarSchedule.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QColor>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tovra {

// The library's own calendar's two colours.
namespace CalendarColors {
QColor events();
QColor tasks();
} // namespace CalendarColors

namespace CalendarPageRows {
// Whether the now marker stands just before `position` of the timed items: the walk stops at
// the first item starting strictly after `now`; tasks without a due instant never stop it.
bool markerBefore(int position, const std::vector<CalendarSchedule::Item> &timed, Instant now);
// The time column's text of an event: stacked when asked or when it ends on a later day.
QString eventTimes(const CalendarEvent &event, bool stacked, const QTimeZone &zone, const QLocale &locale);
// "Task", or the due instant's time.
QString taskTime(const TaskRecord &task, const QTimeZone &zone, const QLocale &locale);
// "Canceled", "Deleted", "No longer in the calendar" or nothing; cancelled wins.
std::optional<QString> eventBadge(const CalendarEvent &event);
// The calendar's name and the location, each when present, joined by " · ".
QString eventDetail(const CalendarEvent &event, const std::optional<CalendarInfo> &calendar);
// "Complete " or "Reopen " and the title.
QString completionLabel(const TaskRecord &task);
// An open or waiting task with a due that has passed.
bool showsOverdue(const TaskRecord &task, Instant now);
// "Low", "Medium", "High".
QString priorityText(TaskPriority priority);
QColor priorityColor(TaskPriority priority);
} // namespace CalendarPageRows

struct CalendarDayItem {
    enum class Kind : std::uint8_t { section, event, task, marker };
    Kind kind = Kind::section;
    QString text; // section title or marker text
    CalendarEvent event;
    std::optional<CalendarInfo> calendar;
    int count = 0;
    TaskRecord task;
    QString noteTitle;
    bool overdue = false;
};

struct CalendarDayInputs {
    const CalendarSchedule *schedule = nullptr;
    std::map<QString, int> counts;
    std::function<std::optional<CalendarInfo>(const CalendarEvent &)> calendar;
    std::function<QString(const QString &noteID)> noteTitle;
    bool today = false;
    Instant now;
    QTimeZone zone;
};

// "All Day", "Scheduled" (titled only beside another section) with the now marker on today,
// then "Tasks Due".
std::vector<CalendarDayItem> calendarDayItems(const CalendarDayInputs &in);

class CalendarDayModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setItems(std::vector<CalendarDayItem> items);
    const std::vector<CalendarDayItem> &items() const { return m_items; }
    const CalendarDayItem *item(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<CalendarDayItem> m_items;
};

class CalendarDayDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Hit : std::uint8_t { row, complete, title, note };
    struct Layout {
        QRect bar, time, title, badge, detail, notes, complete, flag, overdue, note;
        std::vector<QRect> badges; // task priority capsule
        int height = 0;
    };
    static constexpr int padX = 20;
    static constexpr int padY = 6;
    static constexpr int timeWidth = 112;
    static constexpr int stackedTimeWidth = 76;

    explicit CalendarDayDelegate(QObject *parent = nullptr);
    // Forgets the rows' measured layouts (the model calls it on every reset).
    void forgetLayouts() { m_layouts.clear(); }
    bool stacked() const { return m_stacked; }
    void setStacked(bool stacked) { m_stacked = stacked; }
    // The zone times are shown in.
    void setZone(const QTimeZone &zone) { m_zone = zone; }
    // The list's width, which rows fill and wrap in.
    void setWidth(int width) { m_width = width; }
    int width() const { return m_width; }
    // Where the parts of a row go in `rect`.
    static Layout layout(const CalendarDayItem &item, const QRect &rect, const QFont &font, bool stacked,
                         const QTimeZone &zone);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The tooltip of the hit area of a task row at `at`, else nothing.
    static QString helpText(const CalendarDayItem &item, const Layout &layout, QPoint at);
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    void clicked(int row, tovra::CalendarDayDelegate::Hit hit, QRect where);

private:
    // The row's layout at `rect`, measured once per row and width.
    Layout placed(const CalendarDayItem &item, const QRect &rect, const QFont &font) const;
    mutable std::map<const CalendarDayItem *, std::pair<int, Layout>> m_layouts;
    bool m_stacked = false;
    int m_width = 600;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

} // namespace tovra
