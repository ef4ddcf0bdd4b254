// The month overview of the Calendar window's side panel: the month's title with paging
// buttons, the short weekday names and six fixed weeks of day buttons (42, the neighbouring
// months' days included). It marks the selected day and today, nothing else. Paging changes
// only the month shown; a click selects the day and the page moves the month. Main thread.
#pragma once

#include "TovraCalendarModel/CalendarSchedule.h"

#include <QtCore/QLocale>
#include <QtWidgets/QWidget>

#include <array>

class QLabel;
class QToolButton;

namespace tovra {

class MiniMonthView : public QWidget {
    Q_OBJECT
public:
    MiniMonthView(MonthGrid grid, LocalDate selected, LocalDate today, QWidget *parent = nullptr,
                  const QLocale &locale = QLocale::system());

    const MonthGrid &grid() const { return m_grid; }
    LocalDate selected() const { return m_selected; }
    void setGrid(const MonthGrid &grid);
    void setSelected(LocalDate day);
    void setToday(LocalDate day);

    QLabel *title() const { return m_title; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    // Column c's weekday name; cell r * 7 + c of the grid's days.
    QLabel *weekdayLabel(int column) const { return m_weekdays[std::size_t(column)]; }
    QToolButton *cell(int index) const { return m_cells[std::size_t(index)]; }

signals:
    // The user picked a day.
    void daySelected(tovra::LocalDate day);
    void gridChanged();

private:
    void refresh();

    MonthGrid m_grid;
    LocalDate m_selected;
    LocalDate m_today;
    QLocale m_locale;
    QLabel *m_title;
    QToolButton *m_previous;
    QToolButton *m_next;
    std::array<QLabel *, 7> m_weekdays{};
    std::array<QToolButton *, 42> m_cells{};
};

} // namespace tovra
