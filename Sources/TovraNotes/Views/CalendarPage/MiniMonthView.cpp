/*
 * Shows a month as a fixed set of widgets that are made once and then only relabelled and
 * restyled. The grid, the selected day and today are the whole state, and refresh() redraws
 * everything from them. Each setter returns early on an equal value, which stops needless redraws
 * and loops between the view and its listeners. Clicks on a day and paging report through signals,
 * while setting the selection or today from outside stays silent.
 */
#include "TovraNotes/Views/CalendarPage/MiniMonthView.h"

#include "TovraNotes/Views/CalendarPage/CalendarPageTexts.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QToolButton *miniMonthPager(const QString &arrow, const QString &help, const QString &label, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(arrow);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    button->setToolTip(help);
    button->setAccessibleName(label);
    return button;
}

} // namespace

// The labels and cells are created without text; the refresh at the end fills them, so it must
// come after all of them exist.
MiniMonthView::MiniMonthView(MonthGrid grid, LocalDate selected, LocalDate today, QWidget *parent,
                             const QLocale &locale)
    : QWidget(parent), m_grid(std::move(grid)), m_selected(selected), m_today(today), m_locale(locale)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(2);
    header->setContentsMargins(0, 0, 0, 8);
    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addSpacing(4);
    m_previous = miniMonthPager(QStringLiteral("\u2039"), QStringLiteral("Previous Month"),
                                QStringLiteral("Previous month"), this);
    m_next = miniMonthPager(QStringLiteral("\u203A"), QStringLiteral("Next Month"), QStringLiteral("Next month"), this);
    header->addWidget(m_previous);
    header->addWidget(m_next);
    layout->addLayout(header);

    auto *cells = new QGridLayout;
    cells->setHorizontalSpacing(0);
    cells->setVerticalSpacing(2);
    for (int column = 0; column < 7; ++column) {
        auto *name = new QLabel(this);
        name->setAlignment(Qt::AlignCenter);
        name->setForegroundRole(QPalette::PlaceholderText);
        name->setContentsMargins(0, 0, 0, 4);
        m_weekdays[std::size_t(column)] = name;
        cells->addWidget(name, 0, column);
    }
    // Row 0 holds the weekday names, so the days start at row 1: index 17 lands in row 1 + 17 / 7
    // = 3, column 17 % 7 = 3.
    for (int index = 0; index < 42; ++index) {
        auto *cell = new QToolButton(this);
        cell->setAutoRaise(true);
        cell->setMinimumHeight(30);
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_cells[std::size_t(index)] = cell;
        cells->addWidget(cell, 1 + index / 7, index % 7);
        // The handler keeps the index, not a date, so after paging a click picks the day the cell
        // shows now.
        connect(cell, &QToolButton::clicked, this, [this, index] {
            const LocalDate day = m_grid.days()[std::size_t(index)];
            // The selection is stored and drawn before the signal, so a listener that calls
            // setSelected with the same day changes nothing. The grid stays as it is, even for a
            // neighbouring month's day.
            m_selected = day;
            refresh();
            emit daySelected(day);
        });
    }
    layout->addLayout(cells);
    connect(m_previous, &QToolButton::clicked, this, [this] { setGrid(m_grid.adding(-1)); });
    connect(m_next, &QToolButton::clicked, this, [this] { setGrid(m_grid.adding(1)); });
    refresh();
}

// The signal is sent for changes from outside as well as for paging. A listener that hands the
// same grid back is stopped by the comparison.
void MiniMonthView::setGrid(const MonthGrid &grid)
{
    if (grid == m_grid)
        return;
    m_grid = grid;
    refresh();
    emit gridChanged();
}

void MiniMonthView::setSelected(LocalDate day)
{
    if (day == m_selected)
        return;
    m_selected = day;
    refresh();
}

// The view does not watch the clock; the mark for today moves only through this call.
void MiniMonthView::setToday(LocalDate day)
{
    if (day == m_today)
        return;
    m_today = day;
    refresh();
}

void MiniMonthView::refresh()
{
    m_title->setText(CalendarDayText::month(m_grid.month(), m_locale));
    const std::array<Weekday, 7> weekdays = m_grid.weekdays();
    for (int column = 0; column < 7; ++column) {
        const int day = Weekdays::raw(weekdays[std::size_t(column)]);
        m_weekdays[std::size_t(column)]->setText(m_locale.standaloneDayName(day, QLocale::ShortFormat));
        m_weekdays[std::size_t(column)]->setAccessibleName(m_locale.standaloneDayName(day, QLocale::LongFormat));
    }
    const QPalette palette = QGuiApplication::palette();
    const QString accent = palette.color(QPalette::Highlight).name();
    for (int index = 0; index < 42; ++index) {
        const LocalDate day = m_grid.days()[std::size_t(index)];
        QToolButton *cell = m_cells[std::size_t(index)];
        const bool selected = day == m_selected;
        const bool today = day == m_today;
        cell->setText(QString::number(day.day));
        QString color = palette.color(QPalette::WindowText).name();
        // The order sets which mark wins: a selected today is white on the accent, and today keeps
        // the accent colour even when it lies outside the month shown.
        if (selected)
            color = QStringLiteral("white");
        else if (today)
            color = accent;
        else if (!m_grid.isInMonth(day))
            color = palette.color(QPalette::PlaceholderText).name();
        QString style = QStringLiteral("QToolButton { color: %1; font-weight: %2; border: none; margin: 0 2px; ")
                            .arg(color, selected || today ? QStringLiteral("600") : QStringLiteral("normal"));
        if (selected)
            style += QStringLiteral("background: %1; border-radius: 7px; ").arg(accent);
        // Setting a style sheet polishes the cell again: only a changed one is set.
        style += QLatin1Char('}');
        if (cell->styleSheet() != style)
            cell->setStyleSheet(style);
        // The names change with the month and today only, not with the selection.
        if (cell->property("namedDay").toString() != day.description() || cell->property("namedToday").toBool() != today) {
            cell->setAccessibleName(CalendarDayText::full(day, m_locale) + (today ? QStringLiteral(", today") : QString()));
            // These properties record which day and state the name was written for, so the next
            // refresh can tell whether it still fits.
            cell->setProperty("namedDay", day.description());
            cell->setProperty("namedToday", today);
        }
        // The order matters, as setChecked has no effect on a button that isn't checkable.
        // Clicking the selected cell unchecks it first, and the refresh in the click handler
        // checks it again.
        cell->setCheckable(selected);
        cell->setChecked(selected);
    }
}

} // namespace tovra
