// The Calendar window's left column: the mini month, the library's own sources (its events and
// the tasks due) as switches, one section per calendar account with its state and a switch per
// calendar, and the compact ways to connect another calendar. It keeps no state: the page owns
// the day, the month and the two switches; calendars' shown flags are the service's. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCalendarModel/CalendarSchedule.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QScrollArea>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tovra {

class CalendarService;
class MiniMonthView;

// A source's row: a 14 px square in its colour (filled when shown, outlined when hidden) and its
// name; the whole row flips it.
class SourceToggle : public QAbstractButton {
    Q_OBJECT
public:
    SourceToggle(const QString &title, std::optional<QString> color, QWidget *parent = nullptr);
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateHelp();
    std::optional<QString> m_color;
};

class CalendarSidePanel : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int width = 272;

    CalendarSidePanel(CalendarService &calendar, MonthGrid month, LocalDate selected, LocalDate today,
                      QWidget *parent = nullptr);
    ~CalendarSidePanel() override;

    // A connection's status line.
    static QString status(const CalendarConnection &connection, bool refreshing, Instant now);

    MiniMonthView &miniMonth() const { return *m_month; }
    SourceToggle *eventsToggle() const { return m_events; }
    SourceToggle *tasksToggle() const { return m_tasks; }
    // The toggles of a connection's calendars, and its status line.
    std::vector<SourceToggle *> calendarToggles(const QString &connectionID) const;
    QLabel *statusLine(const QString &connectionID) const;
    QWidget *connectSection() const { return m_connect; }

    void setSources(bool showLocalEvents, bool showTasks);
    // Redraws the connection sections from the service.
    void rebuild();

signals:
    void showLocalEventsChanged(bool on);
    void showTasksChanged(bool on);

private:
    CalendarService &m_calendar;
    MiniMonthView *m_month;
    SourceToggle *m_events;
    SourceToggle *m_tasks;
    QVBoxLayout *m_connections;
    QWidget *m_connect;
    OutsideConnections m_outside;
};

} // namespace tovra
