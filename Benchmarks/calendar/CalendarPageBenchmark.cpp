// The Calendar window's day switch: a click in the mini month to the painted page at 1100×720,
// on a library of 5,000 events and 10,000 tasks, for a day of 40 events and 20 due tasks, beside
// the store's read of that day plus the rows' texts laid out and drawn by QTextLayout alone; and
// the same switch with 5,000 events beside 50 (the shown days alike).
#include "CalendarPageBenchmark.h"
#include "AgendaBenchmark.h"

#include "BenchSupport.h"

#include "TovraCalendarModel/CalendarReconcile.h"
#include "TovraCalendarModel/EventCards.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/CalendarPage/CalendarPage.h"
#include "TovraNotes/Views/CalendarPage/MiniMonthView.h"
#include "TovraNotes/Views/CalendarPage/CalendarSidePanel.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreTasks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtGui/QUndoStack>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <cstdio>

namespace tovra::bench {

namespace {

// The clock of the store, the calendar service and the tasks, so that the page's today is fixed
// and the two shown days always fall on 11 and 12 May 2024.
const Instant pageNow{1714564800}; // 2024-05-01T12:00:00Z

template <typename T>
void pageSettle(QFuture<T> future)
{
    bench::settle(future);
}

// Counts the paints of the day's list, so a switch that painted nothing shows.
class PagePaints : public QObject {
public:
    // Starts with the installation of the filter and is not set back between runs.
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // False lets the event go on to the list; true would swallow the paint that is being
        // measured.
        return false;
    }
};

// A library whose days `shown` hold `perShownDay` events and 20 due tasks each, with `total`
// events in all and 10,000 tasks.
class PageLibrary {
public:
    // Fills the store first, then loads the model from it, then builds and shows the page, so
    // nothing of this falls into a measured switch. `total` should be at least twice
    // `perShownDay`: with less, the shown days are still filled and the library holds more than
    // `total`.
    PageLibrary(const std::function<QString()> &title, int total, int perShownDay, std::array<LocalDate, 2> shown)
        : m_shown(shown)
    {
        model = std::make_unique<AppModel>(NoteStore::open(dir.filePath(QStringLiteral("bench.sqlite3")), [] { return pageNow; }));
        CalendarService &calendar = model->calendar();
        // The clocks and zones are set before anything is loaded, so no part of the model works
        // with the machine's own date or time zone.
        calendar.seams().clock = [] { return pageNow; };
        calendar.seams().zone = [] { return QTimeZone::utc(); };
        model->tasks().setClock([] { return pageNow; });
        model->tasks().setTimeZone([] { return QTimeZone::utc(); });
        NoteStore &store = model->store();
        const CalendarConnection connection{CalendarSync::connectionID(CalendarProviderKind::google, "bench"),
                                            CalendarProviderKind::google, "bench", ConnectionStatus::connected,
                                            std::nullopt, std::nullopt};
        store.calendar().saveCalendarConnection(connection).waitForFinished();
        store.calendar()
            .replaceCalendars({CalendarInfo(connection.id, "day", "Day", QStringLiteral("#3366CC"), true)}, connection.id)
            .waitForFinished();
        const QTimeZone zone = QTimeZone::utc();
        CalendarReconcile::Result events;
        // Slots lie ten minutes apart from 08:00 and an event lasts 15, so slot 39 runs from 14:30
        // to 14:45 and no event crosses midnight.
        auto add = [&](LocalDate day, int slot) {
            const Instant start = day.instant(8, 0, zone).adding(600.0 * slot);
            events.upserts.emplace_back(connection.id, QStringLiteral("day"), ID::make(), std::nullopt, std::nullopt,
                                        title(), EventTime::timed(start, start.adding(900)), EventStatus::confirmed,
                                        std::nullopt, std::nullopt, std::nullopt, QStringList(), std::nullopt,
                                        std::nullopt, pageNow, std::nullopt);
        };
        for (LocalDate day : shown)
            for (int i = 0; i < perShownDay; ++i)
                add(day, i);
        // The rest on other days, 40 a day from a month later on.
        const LocalDate later = shown[0].addingDays(40);
        // With 5,000 events and 40 a shown day, 4,920 remain and fill 123 days. With 50 events and
        // 25 a shown day nothing remains, and the loop does not run.
        for (int i = 0; i < total - 2 * perShownDay; ++i)
            add(later.addingDays(i / 40), i % 40);
        store.calendar()
            .applyCalendarRefresh(events, connection.id, QStringLiteral("day"), std::nullopt, false, std::nullopt)
            .waitForFinished();

        // 10,000 tasks in 100 notes; 20 due (by date) on each shown day, the others spread later.
        int n = 0;
        // `n` counts on across the notes while `i` starts again in each. The first 40 tasks, all
        // in the first note, alternate between the two shown days, which gives 20 each. The rest
        // go by n % 200 over 200 days that begin 40 days after the first shown day, so none is due
        // on a shown day.
        for (int note = 0; note < 100; ++note) {
            const QString noteID = store.notes().createNote(std::nullopt, QStringLiteral("Tasks %1").arg(note)).result().id;
            std::vector<TaskRecord> records;
            for (int i = 0; i < 100; ++i, ++n) {
                TaskRecord t;
                t.id = ID::make();
                t.blockID = ID::make();
                t.noteID = noteID;
                // A title can be empty after normalizing; the numbered one then gives the row a
                // text to lay out.
                t.title = TaskRecord::normalizeTitle(title());
                if (t.title.isEmpty())
                    t.title = QStringLiteral("Task %1").arg(n);
                t.position = i + 1;
                const LocalDate due = n < 40 ? shown[std::size_t(n % 2)] : later.addingDays(n % 200);
                t.due = When::date(due, QStringLiteral("UTC"));
                records.push_back(t);
            }
            // One command creates a note's 100 tasks together, so the set-up takes 100 writes
            // rather than 10,000.
            store.tasks().perform(TaskCommand::CreateMany{records}, ID::make(), {}).waitForFinished();
        }
        // The rows were written through the store, so the model is made to load them here. Each
        // load is settled before the next begins, and the page is built on loaded data.
        pageSettle(model->load());
        pageSettle(model->tasks().reloadAll());
        pageSettle(calendar.load(false));

        CalendarPage::Parts parts{{calendar, model->notes(), model->noteList()},
                                  RootView::taskParts(*model),
                                  [](const QString &) { return QString(); }};
        // The page's settings go to a file in the temporary folder, so a run neither reads nor
        // changes the user's own.
        page = std::make_unique<CalendarPage>(
            parts, std::make_unique<QSettings>(dir.filePath(QStringLiteral("page.ini")), QSettings::IniFormat), &undo);
        page->resize(1100, 720);
        page->show();
        // An item view paints on its viewport, not on itself, so the filter has to sit there to
        // see the list's paints.
        page->list()->viewport()->installEventFilter(&paints);
        // Lets the first showing of the page happen now rather than inside the first measured
        // switch.
        QCoreApplication::processEvents();
    }

    // A mini-month click to the painted page.
    void switchTo(LocalDate day)
    {
        // Clicks the cell at the day's index in the grid, the way a user would. A day outside the
        // month grid has no cell and is selected on the page directly. The call returns once the
        // page reports the day as loaded and the pending updates are sent.
        MiniMonthView &mini = page->sidePanel()->miniMonth();
        const auto &days = mini.grid().days();
        const auto found = std::find(days.begin(), days.end(), day);
        if (found != days.end())
            mini.cell(int(found - days.begin()))->click();
        else
            page->setSelected(day);
        // The day's load answers through this thread's loop.
        bench::runUntil([&] { return page->loadedDay() == day; });
        // Everything the switch changed is painted now, as the window's next frame would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        // A null receiver means the posted events of every object in this thread, so updates
        // waiting in the page's child widgets are handled within the measured time too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    }

    // The two shown days are taken in turns, so that successive switches within a call change the
    // day.
    double median(int runs)
    {
        int turn = 0;
        return bench::medianMillis(runs, [&] { switchTo(m_shown[std::size_t(turn++ % 2)]); });
    }

    // Members are destroyed from the last to the first. The page therefore goes while the filter,
    // the undo stack and the model it was given still exist, and the folder is removed after the
    // model that has its database open.
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    QUndoStack undo;
    PagePaints paints;
    std::unique_ptr<CalendarPage> page;

private:
    std::array<LocalDate, 2> m_shown;
};

} // namespace

void calendarPageDaySwitch(const std::function<QString()> &title)
{
    const QTimeZone zone = QTimeZone::utc();
    const LocalDate first = LocalDate::in(pageNow, zone);
    const std::array<LocalDate, 2> days{first.addingDays(10), first.addingDays(11)};
    {
        PageLibrary library(title, 5000, 40, days);
        NoteStore &store = library.model->store();
        const QFont font = library.page->font();
        QFont small = font;
        // For the second line of a row: the calendar's name under an event, the note's under a
        // task.
        small.setPointSizeF(font.pointSizeF() * 0.85);
        QImage canvas(1100, 720, QImage::Format_ARGB32_Premultiplied);
        int turn = 0;
        std::size_t shown = 0;
        // `turn` is advanced by the switch alone; the floor reads whichever day comes next. Both
        // days hold 40 events and 20 tasks, so the two sides have the same amount of work
        // whichever day each is on.
        const auto [figure, floor] = interleavedMedians(
            21,
            [&] {
                library.switchTo(days[std::size_t(turn++ % 2)]);
                shown = library.page->events().size();
            },
            [&] {
                const LocalDate day = days[std::size_t(turn % 2)];
                const std::vector<CalendarEvent> events =
                    store.calendar().events(day.instant(0, 0, zone), day.addingDays(1).instant(0, 0, zone), true, zone).result();
                canvas.fill(Qt::white);
                QPainter painter(&canvas);
                const QLocale locale = QLocale::system();
                qreal y = 0;
                for (const CalendarEvent &event : events) {
                    // The time stands in the left column beside the title, so its height is not
                    // added to `y`. The title and the name under it move `y` on. Rows past the
                    // canvas's 720 pixels are still laid out, though the painter clips them.
                    drawLine(painter, EventDateText::times(event.time, zone, locale), font, 307, y, 112);
                    y += drawLine(painter, event.title, font, 429, y, 640);
                    y += drawLine(painter, QStringLiteral("Day"), small, 429, y, 640);
                }
                // The floor also looks through the model's tasks to find the day's 20. Tasks
                // without a due date or with a due time are passed over before dateValue() is
                // read.
                for (const TaskRecord &task : library.model->tasks().tasks()) {
                    if (!task.due || !task.due->isDateOnly() || task.due->dateValue() != day)
                        continue;
                    drawLine(painter, QStringLiteral("Task"), font, 307, y, 112);
                    y += drawLine(painter, task.title, font, 455, y, 610);
                    y += drawLine(painter, QStringLiteral("Tasks"), small, 455, y, 610);
                }
            });
        std::printf("calendar_day_switch: %.3f (%.3f ms, %.3f ms) target <= 3\n", figure / floor, figure, floor);
        if (shown != 40)
            std::fprintf(stderr, "warning: the page showed %zu events, not 40\n", shown);
        // `turn` has counted each switch made, so fewer paints than that means that some switch
        // did not repaint the list and the figure is too small.
        if (library.paints.count < turn)
            std::fprintf(stderr, "warning: %d switches painted the list %d times\n", turn, library.paints.count);
    }
    {
        // Both libraries show 25 events and 20 tasks a day and hold 10,000 tasks; they differ only
        // in the events on other days, 4,950 against none. A ratio near 1 thus means that the
        // switch does not slow down as the calendar grows.
        PageLibrary many(title, 5000, 25, days);
        PageLibrary few(title, 50, 25, days);
        // These results are dropped: the first switches of each page fill caches and would distort
        // the measured ones.
        many.median(3);
        few.median(3);
        double large = 0, small = 0;
        std::vector<double> a, b;
        // The two libraries take turns, so a slow spell of the machine falls on both. Of the 11
        // values of each, sorted, the sixth is the median.
        for (int i = 0; i < 11; ++i) {
            a.push_back(many.median(2));
            b.push_back(few.median(2));
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        large = a[a.size() / 2];
        small = b[b.size() / 2];
        std::printf("calendar_day_5000_over_50: %.3f (%.3f ms, %.3f ms) target <= 1.5\n", large / small, large, small);
    }
}

} // namespace tovra::bench
