// The agenda's day switch: the painted agenda (300 px wide) moving to a day of 40 events among
// 5,000, beside the store's read of that day plus the rows' texts laid out and drawn by
// QTextLayout alone.
#include "AgendaBenchmark.h"

#include "BenchSupport.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Views/CalendarViews/AgendaView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QListView>

#include <cstdio>

namespace tovra::bench {

namespace {

// One fixed moment serves the store's clock, the calendar's clock and the first day of the events,
// so the days shown don't depend on when the benchmark runs.
const Instant agendaNow{1714564800}; // 2024-05-01T12:00:00Z

} // namespace

// Lays a line out at `width` and draws it; returns its height.
qreal drawLine(QPainter &painter, const QString &text, const QFont &font, qreal x, qreal y, qreal width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Only one line is created, so text that doesn't fit the width is left out and not wrapped. An
    // invalid line returns 0, which leaves the caller's position where it was.
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(width);
    layout.endLayout();
    layout.draw(&painter, QPointF(x, y));
    return line.isValid() ? line.height() : 0;
}

void agendaDaySwitch(const std::function<QString()> &title)
{
    QTemporaryDir dir;
    auto model = std::make_unique<AppModel>(
        NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3")), [] { return agendaNow; }));
    CalendarService &calendar = model->calendar();
    // Clock and zone are replaced before anything is loaded, so that the calendar and the events
    // built below in UTC agree on where a day begins.
    calendar.seams().clock = [] { return agendaNow; };
    calendar.seams().zone = [] { return QTimeZone::utc(); };
    NoteStore &store = model->store();

    const CalendarConnection connection{CalendarSync::connectionID(CalendarProviderKind::google, "bench"),
                                        CalendarProviderKind::google, "bench", ConnectionStatus::connected,
                                        std::nullopt, std::nullopt};
    // The connection is saved first, since the calendar and then the events refer to its ID.
    store.calendar().saveCalendarConnection(connection).waitForFinished();
    store.calendar()
        .replaceCalendars({CalendarInfo(connection.id, "day", "Day", QStringLiteral("#3366CC"), true)}, connection.id)
        .waitForFinished();
    CalendarReconcile::Result many;
    const QTimeZone zone = QTimeZone::utc();
    const LocalDate first = LocalDate::in(agendaNow, zone);
    for (int i = 0; i < 5000; ++i) {
        // Forty events a day for 125 days, starting ten minutes apart from 08:00. Event 405 falls
        // on day 10 in slot 5 and starts at 08:50. Each lasts 15 minutes, so neighbours overlap by
        // five.
        const Instant start = first.addingDays(i / 40).instant(8, 0, zone).adding(600.0 * (i % 40));
        many.upserts.emplace_back(connection.id, QStringLiteral("day"), QStringLiteral("d%1").arg(i), std::nullopt,
                                  std::nullopt, title(), EventTime::timed(start, start.adding(900)),
                                  EventStatus::confirmed, std::nullopt, std::nullopt, std::nullopt, QStringList(),
                                  std::nullopt, std::nullopt, agendaNow, std::nullopt);
    }
    store.calendar()
        .applyCalendarRefresh(many, connection.id, QStringLiteral("day"), std::nullopt, false, std::nullopt)
        .waitForFinished();
    settle(calendar.load(false));

    // The view is declared after the model whose objects it is given, so it is destroyed before
    // them.
    AgendaView agenda({calendar, model->notes(), model->noteList()});
    agenda.resize(300, 2400);
    agenda.show();
    QCoreApplication::processEvents();
    // Both days are full: they hold events 400 to 439 and 440 to 479, so either one means the same
    // amount of work.
    const LocalDate days[2] = {first.addingDays(10), first.addingDays(11)};
    int turn = 0;
    std::size_t shown = 0;
    const QFont font = agenda.list()->font();
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() * 0.85);
    QImage canvas(300, 2400, QImage::Format_ARGB32_Premultiplied);

    const auto [figure, floor] = interleavedMedians(
        21,
        [&] {
            // Alternating between two days makes each run a real change of day. The counter has
            // moved on by the time the floor reads it, so the floor takes the other day.
            const LocalDate day = days[turn++ % 2];
            agenda.setDay(day);
            // Waits until the view reports the new day as loaded; painting earlier could time the
            // old rows.
            runUntil([&] { return agenda.loadedDay() == day; });
            // repaint paints before it returns, while update would only schedule the work and
            // leave it off the clock.
            agenda.list()->viewport()->repaint();
            shown = agenda.events().size();
        },
        [&] {
            const LocalDate day = days[turn % 2];
            const std::vector<CalendarEvent> events =
                store.calendar().events(day.instant(0, 0, zone), day.addingDays(1).instant(0, 0, zone), true, zone).result();
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            const QLocale locale = QLocale::system();
            qreal y = 0;
            for (const CalendarEvent &event : events) {
                // Three lines of text per event, each moving y down by its own height. Starting at
                // 22 with a width of 268, they end at 290, inside the 300 pixels of the canvas.
                y += drawLine(painter, event.title, font, 22, y, 268);
                y += drawLine(painter, EventDateText::times(event.time, zone, locale) + QStringLiteral(" \u00B7 Day"),
                              small, 22, y, 268);
                y += drawLine(painter, QStringLiteral("Create Note"), small, 22, y, 268);
            }
        });
    std::printf("agenda_day_switch: %.3f (%.3f ms, %.3f ms) target <= 3\n", figure / floor, figure, floor);
    // Checks the count from the last run, since a day with fewer rows would make the agenda look
    // faster than it is.
    if (shown != 40)
        std::fprintf(stderr, "warning: the agenda showed %zu events, not 40\n", shown);
}

} // namespace tovra::bench
