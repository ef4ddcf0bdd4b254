// The Calendar window's page on a temporary library: its rows' texts and the now marker, the
// forms by width, the load rules (a stale read never lands, a failed read keeps what was
// loaded, no fetch without accounts), the month following the day, task rows completing and
// reopening with undo, the side panel's texts and a new event undone and redone in the
// window. Screens go to build/screenshots.
#include "PaneTestSupport.h"
#include "TestSupport.h"
#include "TextInk.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/CalendarPage/CalendarPage.h"
#include "TovraNotes/Views/CalendarPage/CalendarRows.h"
#include "TovraNotes/Views/CalendarPage/CalendarSidePanel.h"
#include "TovraNotes/Views/CalendarPage/EventDetailsView.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Views/CalendarPage/CalendarPageWindow.h"
#include "TovraNotes/Views/CalendarPage/MiniMonthView.h"
#include "TovraNotes/Views/LocalEventDialog/LocalEventDialog.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/TaskDialog/TaskDialog.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"

#include <QtCore/QPromise>
#include <QtCore/QSettings>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace tovra::test::calendar_page_tests {

// Used for the clocks, the layouts and the expected texts, so the results don't depend on the time
// zone of the machine.
const QTimeZone utc = QTimeZone::utc();
// 2024-05-01 (a Wednesday) at the given UTC hour.
Instant at(double hour) { return Instant(1714521600 + hour * 3600); }
// The date of the instants that at(0) up to just before at(24) give, and the day the page opens
// on.
const LocalDate mayFirst = *LocalDate::make(2024, 5, 1);

// An event that is not stored, in the local calendar and with a new key each time. The hours count
// from midnight of May 1 and may be fractions or pass 24: 9.5 is 09:30, and 25 is 01:00 on May 2.
CalendarEvent timedEvent(const QString &title, double start, double end)
{
    CalendarEvent event;
    event.key = LocalCalendar::key(ID::make());
    event.connectionID = LocalCalendar::connectionID();
    event.calendarID = LocalCalendar::calendarID();
    event.title = title;
    event.time = EventTime::timed(at(start), at(end), QStringLiteral("UTC"));
    return event;
}

// A task that is not stored and has no note. The due time may be missing, a date or an instant,
// which the rows treat differently.
TaskRecord dueTask(const QString &title, std::optional<When> due, TaskStatus status = TaskStatus::open)
{
    TaskRecord task;
    task.id = ID::make();
    task.title = title;
    task.due = std::move(due);
    task.status = status;
    return task;
}

TEST(CalendarPageRows, TheMarkerStandsBeforeTheFirstItemStartingLater)
{
    using Item = CalendarSchedule::Item;
    // 09:00, a date-only task (never stops the walk), a task at 12:00, 14:00.
    const std::vector<Item> timed{Item::ofEvent(timedEvent(QStringLiteral("a"), 9, 10)),
                                  Item::ofTask(dueTask(QStringLiteral("by date"), When::date(mayFirst, QStringLiteral("UTC")))),
                                  Item::ofTask(dueTask(QStringLiteral("noon"), When::instant(at(12), QStringLiteral("UTC")))),
                                  Item::ofEvent(timedEvent(QStringLiteral("b"), 14, 15))};
    // Each row gives the time now and the one index the marker stands before. At 09:00 the event
    // starting then is no longer later and the date-only task is passed over, so the marker goes
    // to 2; at 15:00 nothing is later and it goes to 4, after the last item.
    struct Case {
        double now;
        int position;
    };
    for (const Case &c : {Case{8, 0}, Case{9, 2}, Case{11.5, 2}, Case{12, 3}, Case{15, 4}}) {
        SCOPED_TRACE(c.now);
        // Index 4 is one past the last item and stands for the end of the list. Trying all five
        // shows that the marker appears exactly once.
        for (int i = 0; i <= 4; ++i)
            EXPECT_EQ(CalendarPageRows::markerBefore(i, timed, at(c.now)), i == c.position) << i;
    }
}

TEST(CalendarPageRows, TimesBadgesAndTaskTexts)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // An end at midnight still belongs to the same day and stays on one line. One hour more ends
    // on May 2 and puts the end on a line of its own.
    const QString toMidnight = CalendarPageRows::eventTimes(timedEvent(QStringLiteral("x"), 22, 24), false, utc, english);
    EXPECT_TRUE(toMidnight.contains(QStringLiteral("\u2013"))) << toMidnight.toStdString();
    EXPECT_FALSE(toMidnight.contains(QLatin1Char('\n')));
    const QString overnight = CalendarPageRows::eventTimes(timedEvent(QStringLiteral("x"), 22, 25), false, utc, english);
    EXPECT_TRUE(overnight.contains(QLatin1Char('\n'))) << overnight.toStdString();

    // Both cancelled and removed: the cancellation wins, and "Deleted" shows once the status is
    // confirmed again.
    CalendarEvent gone = timedEvent(QStringLiteral("x"), 9, 10);
    gone.status = EventStatus::cancelled;
    gone.removedAt = at(8);
    EXPECT_EQ(CalendarPageRows::eventBadge(gone), QStringLiteral("Canceled"));
    gone.status = EventStatus::confirmed;
    EXPECT_EQ(CalendarPageRows::eventBadge(gone), QStringLiteral("Deleted"));
    const CalendarInfo work(QStringLiteral("g"), QStringLiteral("w"), QStringLiteral("Work"), std::nullopt, true);
    gone.location = QStringLiteral("Room 4");
    EXPECT_EQ(CalendarPageRows::eventDetail(gone, work), QStringLiteral("Work \u00B7 Room 4"));

    // A due date without a time has no hour to show, so the time column says "Task".
    EXPECT_EQ(CalendarPageRows::taskTime(dueTask(QString(), When::date(mayFirst, QStringLiteral("UTC"))), utc, english),
              QStringLiteral("Task"));
    EXPECT_EQ(CalendarPageRows::completionLabel(dueTask(QStringLiteral("Call"), std::nullopt)),
              QStringLiteral("Complete Call"));
    // An empty title leaves the label's trailing space in place.
    EXPECT_EQ(CalendarPageRows::completionLabel(dueTask(QString(), std::nullopt)), QStringLiteral("Complete "));
    EXPECT_EQ(CalendarPageRows::completionLabel(dueTask(QStringLiteral("Call"), std::nullopt, TaskStatus::completed)),
              QStringLiteral("Reopen Call"));
    const When past = When::instant(at(8), QStringLiteral("UTC"));
    // Due at 08:00 and looked at from 09:00. Open and waiting tasks are overdue, finished and
    // canceled ones aren't.
    for (const auto &[status, overdue] : std::vector<std::pair<TaskStatus, bool>>{
             {TaskStatus::open, true}, {TaskStatus::waiting, true}, {TaskStatus::completed, false}, {TaskStatus::canceled, false}})
        EXPECT_EQ(CalendarPageRows::showsOverdue(dueTask(QStringLiteral("t"), past, status), at(9)), overdue);
    // Without a due time a task can't be overdue.
    EXPECT_FALSE(CalendarPageRows::showsOverdue(dueTask(QStringLiteral("t"), std::nullopt), at(9)));

    // A task row's title and note link each explain themselves; elsewhere the row has no tooltip.
    CalendarDayItem row;
    row.kind = CalendarDayItem::Kind::task;
    row.task = dueTask(QStringLiteral("Call"), std::nullopt);
    row.noteTitle = QStringLiteral("Plans");
    // The row is painted, so its parts are rectangles worked out for a given size and font.
    // helpText compares a point with these same rectangles.
    const auto placed = CalendarDayDelegate::layout(row, QRect(0, 0, 600, 60), QApplication::font(), false, utc);
    EXPECT_EQ(CalendarDayDelegate::helpText(row, placed, placed.title.center()), QStringLiteral("Show the task's details"));
    EXPECT_EQ(CalendarDayDelegate::helpText(row, placed, placed.note.center()),
              QStringLiteral("Open \u201CPlans\u201D at this task"));
    EXPECT_TRUE(CalendarDayDelegate::helpText(row, placed, placed.complete.center()).isEmpty());

    EXPECT_EQ(CalendarPage::linkTitle(timedEvent(QStringLiteral("Plan"), 9, 10)),
              QStringLiteral("Link \u201CPlan\u201D to a Note"));
    EXPECT_EQ(CalendarPage::linkTitle(timedEvent(QString(), 9, 10)), QStringLiteral("Link \u201C\u201D to a Note"));
}

TEST(CalendarPageRows, FormsByWidth)
{
    // The limits themselves belong to the wider form: 620 isn't narrow any more.
    EXPECT_TRUE(CalendarPage::isNarrow(619));
    EXPECT_FALSE(CalendarPage::isNarrow(620));
    // The second argument says whether the side panel is shown. It moves the limit from 440 to
    // 713, a difference of 273, which is the width the panel takes from the day's column.
    EXPECT_TRUE(CalendarPage::stacksTimes(712, true));
    EXPECT_FALSE(CalendarPage::stacksTimes(713, true));
    EXPECT_TRUE(CalendarPage::stacksTimes(439, false));
    EXPECT_FALSE(CalendarPage::stacksTimes(440, false));
}

TEST(CalendarPageRows, SidePanelStatusTexts)
{
    // Connected but never refreshed: without a last success the text is just "Connected".
    CalendarConnection c{QStringLiteral("a"), CalendarProviderKind::google, QStringLiteral("a@x"),
                         ConnectionStatus::connected, std::nullopt, std::nullopt};
    EXPECT_EQ(CalendarSidePanel::status(c, false, at(12)), QStringLiteral("Connected"));
    EXPECT_EQ(CalendarSidePanel::status(c, true, at(12)), QStringLiteral("Refreshing\u2026"));
    // Just the beginning is compared, since the rest depends on how the time is written.
    c.lastSuccess = at(11);
    EXPECT_TRUE(CalendarSidePanel::status(c, false, at(12)).startsWith(QStringLiteral("Updated ")));
    c.status = ConnectionStatus::needsReconnect;
    // Refreshing is true here and still isn't shown: needing a new sign-in comes before it.
    EXPECT_EQ(CalendarSidePanel::status(c, true, at(12)),
              QStringLiteral("Sign in again to update \u00B7 showing saved events"));
    c.status = ConnectionStatus::failing;
    EXPECT_EQ(CalendarSidePanel::status(c, false, at(12)),
              QStringLiteral("Couldn't refresh (offline?) \u00B7 showing saved events"));
}

// A temporary library at a fixed time, May 1, 2024, 11:30 UTC, with either the page alone or the
// whole Calendar window. What the helpers add goes through the app's own services, so the page
// learns of it in the usual way.
class CalendarPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(tickingStore(dir));
        CalendarService &calendar = model->calendar();
        // The clock, the zone and the access to the desktop's calendars are replaced before the
        // model loads, so the first load uses them too. The clock reads now at each call.
        calendar.seams().clock = [this] { return now; };
        calendar.seams().zone = [] { return QTimeZone::utc(); };
        calendar.seams().desktopAccess = [] { return false; };
        // Opening a link does nothing here, so a test can't start a browser.
        calendar.openURL = [](const QUrl &) {};
        // The tasks have a clock and a zone of their own. Both must match the calendar's, or a
        // task could be due on another day than the page shows.
        model->tasks().setClock([this] { return now; });
        model->tasks().setTimeZone([] { return QTimeZone::utc(); });
        await(model->load());
        await(model->tasks().waitUntilLoaded());
    }
    void TearDown() override
    {
        // The window and the page use the model's controllers by reference, so they have to go
        // before it.
        window.reset();
        page.reset();
        model.reset();
    }

    std::unique_ptr<QSettings> settings() const
    {
        // Kept in the temporary directory, so a test neither reads nor changes the user's own
        // settings.
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }
    CalendarPage::Parts parts()
    {
        return {{model->calendar(), model->notes(), model->noteList()},
                RootView::taskParts(*model),
                [](const QString &) { return QString(); }};
    }
    void showPage(int width = 1100)
    {
        // The page alone, using the fixture's undo stack; in a window the steps go to the window's
        // stack instead.
        page = std::make_unique<CalendarPage>(parts(), settings(), &undo);
        page->resize(width, 720);
        page->show();
        // Waits until the first read of the day has landed, so a test that replaces readEvents
        // afterwards doesn't catch that one.
        awaitUntil([&] { return page->loadedDay() == page->selected(); });
    }
    void showWindow(int width = 1100)
    {
        // The task sheet the application gives the window.
        auto sheet = [tasks = &model->taskController(), organization = &model->organization()](
                         const TaskDialogRequest &request, QUndoStack *undo, QWidget *parent) -> QDialog * {
            return new TaskDialog(request, *tasks, *organization, undo, parent);
        };
        // The window makes its own page from the same parts, so tests reach it through
        // window->page().
        window = std::make_unique<CalendarPageWindow>(CalendarPageWindow::Parts{parts(), &model->presentation(), sheet, {}},
                                                      settings());
        window->resize(width, 720);
        window->show();
        awaitUntil([&] { return window->page().loadedDay() == window->page().selected(); });
    }
    CalendarEvent addEvent(const QString &title, double start, double end)
    {
        LocalEventDraft draft;
        draft.title = title;
        draft.time = EventTime::timed(at(start), at(end), QStringLiteral("UTC"));
        // Stored through the service and returned as stored, so it can be passed on to link().
        auto made = model->calendar().createLocalEvent(draft, ID::make(), ID::make());
        await(made);
        return resultOf(made);
    }
    CalendarEvent addAllDay(const QString &title)
    {
        LocalEventDraft draft;
        draft.title = title;
        // A one-day event: the end given is the day after.
        draft.time = EventTime::allDay(mayFirst, mayFirst.addingDays(1));
        auto made = model->calendar().createLocalEvent(draft, ID::make(), ID::make());
        await(made);
        return resultOf(made);
    }
    QString addTask(const QString &title, std::optional<When> due)
    {
        // Counted beforehand so the wait can tell when the new task has reached the repository.
        const int before = model->tasks().tasks().size();
        await(model->taskController().addInboxTask(title, due, false, nullptr));
        awaitUntil([&] { return model->tasks().tasks().size() > before; });
        // Found by its title, so a test needs a different title for each task it adds. The id
        // comes back empty if none matches.
        for (const TaskRecord &task : model->tasks().tasks())
            if (task.title == title)
                return task.id;
        return {};
    }
    // Section titles, event and task titles and "now", in order.
    static QString rows(const CalendarPage &shown)
    {
        // Gives the list as one line, such as "[Scheduled] Standup now Review", so that a single
        // comparison checks both the rows and their order.
        QStringList out;
        for (const CalendarDayItem &item : shown.model().items()) {
            switch (item.kind) {
            case CalendarDayItem::Kind::section:
                out << QLatin1Char('[') + item.text + QLatin1Char(']');
                break;
            case CalendarDayItem::Kind::marker:
                out << QStringLiteral("now");
                break;
            case CalendarDayItem::Kind::event:
                out << item.event.title;
                break;
            case CalendarDayItem::Kind::task:
                out << item.task.title;
                break;
            }
        }
        return out.join(QLatin1Char(' '));
    }

    // The members are destroyed from the last to the first, so the directory goes after the store
    // that has its file in it, and the undo stack after the page that uses it.
    QTemporaryDir dir;
    Instant now = at(11.5);
    std::unique_ptr<AppModel> model;
    QUndoStack undo;
    std::unique_ptr<CalendarPage> page;
    std::unique_ptr<CalendarPageWindow> window;
};

TEST_F(CalendarPageTest, ADayWithAllDayScheduledAndDueTasks)
{
    addAllDay(QStringLiteral("Offsite"));
    addEvent(QStringLiteral("Standup"), 9, 9.5);
    addEvent(QStringLiteral("Review"), 14, 15);
    addTask(QStringLiteral("Send notes"), When::date(mayFirst, QStringLiteral("UTC")));
    addTask(QStringLiteral("Book room"), When::instant(at(10), QStringLiteral("UTC")));
    showWindow();
    CalendarPage &shown = window->page();
    awaitUntil([&] { return shown.content() == CalendarPage::Content::schedule; });
    // By time the 10:00 task comes between Standup and the marker at 11:30. The task due by date
    // has no place among the hours and goes under its own heading.
    EXPECT_EQ(rows(shown), QStringLiteral("[All Day] Offsite [Scheduled] Standup Book room now Review [Tasks Due] Send notes"));
    EXPECT_TRUE(shown.sidePanel()->isVisible());
    // The page opens on today, so there is nowhere for the button to go.
    EXPECT_FALSE(shown.todayButton()->isEnabled());
    EXPECT_EQ(window->visibleSpacers(), 4);
    EXPECT_EQ(window->newEventButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(window->recordingButton()->isEnabled());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("calendar-page.png")));

    // The overdue task at 10:00 shows its mark until it is completed.
    const auto overdue = [&] {
        for (const CalendarDayItem &item : shown.model().items())
            if (item.kind == CalendarDayItem::Kind::task && item.task.title == QStringLiteral("Book room"))
                return item.overdue;
        return false;
    };
    EXPECT_TRUE(overdue());

    QPalette dark = window->palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(30, 30, 30));
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(role, QColor(235, 235, 235));
    dark.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    dark.setColor(QPalette::Link, QColor(110, 170, 255));
    // Setting a role without a group sets it for every group, so the disabled colours must come
    // after the general ones or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(110, 110, 110));
    window->setPalette(dark);
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("calendar-page-dark.png")));
    // A default palette takes the dark colours back, and the window follows the application's
    // again.
    window->setPalette(QPalette());

    // 750 px: New Event keeps its title, New Recording doesn't; below 620 the narrow form.
    window->resize(750, 720);
    // Lets the resize reach the page's layout before its form is read.
    QCoreApplication::processEvents();
    // Makes sure that the window really took the width; a larger minimum size would make the
    // checks below mean something else.
    ASSERT_EQ(shown.width(), 750);
    EXPECT_EQ(window->newEventButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(window->recordingButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_FALSE(shown.stacked()); // a 477 px column
    // 712 less the panel's 273 leaves a column of 439, one pixel under the limit of 440, so the
    // times stack.
    window->resize(712, 720);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.stacked());
    window->resize(600, 720);
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.width(), 600);
    EXPECT_TRUE(shown.narrow());
    EXPECT_FALSE(shown.sidePanel()->isVisible());
    EXPECT_EQ(window->visibleSpacers(), 0);
    // The panel is hidden in the narrow form, so the column has all 600 pixels and doesn't stack.
    // With the panel opened below it has 327 and does.
    EXPECT_FALSE(shown.stacked());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("calendar-page-narrow.png")));
    // Opened in the narrow form, it doesn't change the wide form's choice.
    shown.togglePanel();
    EXPECT_TRUE(shown.sidePanel()->isVisible());
    EXPECT_TRUE(shown.stacked());
    shown.togglePanel();
    window->resize(1100, 720);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.sidePanel()->isVisible());
}

TEST_F(CalendarPageTest, AStaleReadNeverLandsUnderANewerDay)
{
    showPage();
    // The open reads by day, answered by the test in the order it likes. A second read of the same
    // day replaces the first one's promise.
    std::map<QString, std::shared_ptr<QPromise<std::optional<std::vector<CalendarEvent>>>>> reads;
    // Set after the page has loaded, so the first day came from the real store and the reads from
    // here on are the test's.
    page->readEvents = [&](LocalDate day) {
        auto promise = std::make_shared<QPromise<std::optional<std::vector<CalendarEvent>>>>();
        promise->start();
        reads[day.description()] = promise;
        return promise->future();
    };
    const LocalDate first = mayFirst.addingDays(1), second = mayFirst.addingDays(2);
    page->setSelected(first);
    page->setSelected(second);
    // The old day's events go at once when another day is picked, before any answer is in.
    EXPECT_TRUE(page->events().empty());
    EXPECT_EQ(page->content(), CalendarPage::Content::loading);
    // The first day's answer comes last and goes nowhere.
    reads[second.description()]->addResult(std::vector<CalendarEvent>{timedEvent(QStringLiteral("Second"), 33, 34)});
    reads[second.description()]->finish();
    awaitUntil([&] { return page->loadedDay() == second; });
    reads[first.description()]->addResult(std::vector<CalendarEvent>{timedEvent(QStringLiteral("First"), 9, 10)});
    reads[first.description()]->finish();
    // Gives the late answer its turn, so that an empty result below isn't just one that hasn't
    // been handled yet.
    QCoreApplication::processEvents();
    ASSERT_EQ(page->events().size(), 1u);
    EXPECT_EQ(page->events().front().title, QStringLiteral("Second"));
    // The key joins the day and the service's version, so a change of either asks for a new load.
    EXPECT_EQ(page->loadKey(), second.description() + QLatin1Char('-') + QString::number(model->calendar().version()));
    // Away and back before a read lands: the day doesn't count as loaded with its rows gone.
    page->setSelected(first);
    page->setSelected(second);
    EXPECT_EQ(page->loadedDay(), std::nullopt);
    EXPECT_EQ(page->content(), CalendarPage::Content::loading);
    reads[second.description()]->addResult(std::vector<CalendarEvent>{timedEvent(QStringLiteral("Second"), 33, 34)});
    reads[second.description()]->finish();
    awaitUntil([&] { return page->loadedDay() == second; });
    EXPECT_EQ(page->events().size(), 1u);
}

TEST_F(CalendarPageTest, AFailedReadKeepsWhatWasLoadedAndTheNextDayShowsTheFailureRow)
{
    addEvent(QStringLiteral("Standup"), 9, 9.5);
    showPage();
    ASSERT_EQ(page->events().size(), 1u);
    int ensured = 0, readsMade = 0;
    // Counts requests to fetch a range from the accounts; this library has none, so the count has
    // to stay 0.
    page->ensureRange = [&](LocalDate) {
        ++ensured;
        return QtFuture::makeReadyFuture();
    };
    bool failing = true;
    // A copy of the page's own reader, so that the replacement can pass the call on once reads may
    // work again.
    auto real = page->readEvents;
    page->readEvents = [&, real](LocalDate day) {
        ++readsMade;
        // An empty optional means that the read failed. A day without events would be an empty
        // vector inside the optional.
        return failing ? QtFuture::makeReadyFuture(std::optional<std::vector<CalendarEvent>>()) : real(day);
    };
    // The day was loaded before, so the failed reload marks the failure but keeps the event and
    // the schedule.
    await(page->reload());
    EXPECT_TRUE(page->loadFailed());
    EXPECT_EQ(page->events().size(), 1u);
    EXPECT_EQ(page->content(), CalendarPage::Content::schedule);
    // Another day that can't be read shows the failure row; Try Again reads it.
    page->setSelected(mayFirst.addingDays(-1));
    awaitUntil([&] { return page->content() == CalendarPage::Content::failure; });
    failing = false;
    page->tryAgainButton()->click();
    awaitUntil([&] { return page->content() == CalendarPage::Content::empty; });
    EXPECT_FALSE(page->loadFailed());
    EXPECT_EQ(page->emptyText()->text(), QStringLiteral("No events or tasks on this day"));
    // After a failure, another day keeps the failure row while it loads, until its read answers.
    failing = true;
    page->setSelected(mayFirst.addingDays(-2));
    EXPECT_EQ(page->content(), CalendarPage::Content::failure);
    // Its answer is held back until the test gives it, so the page can be looked at while the read
    // is still out.
    QPromise<std::optional<std::vector<CalendarEvent>>> pending;
    pending.start();
    page->readEvents = [&](LocalDate) {
        ++readsMade;
        return pending.future();
    };
    page->setSelected(mayFirst.addingDays(-3));
    EXPECT_TRUE(page->loadFailed());
    EXPECT_EQ(page->content(), CalendarPage::Content::failure);
    // An empty list is a good answer: the failure is cleared and the day is shown as empty.
    pending.addResult(std::vector<CalendarEvent>());
    pending.finish();
    awaitUntil([&] { return page->content() == CalendarPage::Content::empty; });
    EXPECT_FALSE(page->loadFailed());
    // Without accounts nothing is fetched and each reload reads once.
    EXPECT_EQ(ensured, 0);
    // The failed reload, the day before, Try Again, two days before and the held read make five.
    EXPECT_EQ(readsMade, 5);
}

TEST_F(CalendarPageTest, TheMonthFollowsOnlyADayOfAnotherMonthAndTheMiniMonthPicksTheDay)
{
    showPage();
    const MonthGrid may = page->month();
    page->setSelected(*LocalDate::make(2024, 5, 20));
    // Another day of the same month leaves the mini month as it is.
    EXPECT_EQ(page->month(), may);
    // A click in the mini month on next week shows that day.
    MiniMonthView &mini = page->sidePanel()->miniMonth();
    const auto &days = mini.grid().days();
    // Turns the date into the number of its cell. The grid starts on a Monday and can begin with
    // days of April, so the cell isn't simply the day of the month.
    const auto index = std::find(days.begin(), days.end(), mayFirst.addingDays(7)) - days.begin();
    mini.cell(int(index))->click();
    EXPECT_EQ(page->selected(), mayFirst.addingDays(7));
    awaitUntil([&] { return page->loadedDay() == page->selected(); });
    page->setSelected(*LocalDate::make(2024, 6, 2));
    // June 2, 2024 is the Sunday that ends the week of May 31, so whole weeks of May reach it too.
    // What counts is the month of the day, and the grid moves on to June.
    EXPECT_EQ(page->month(), MonthGrid(*LocalDate::make(2024, 6, 2), Weekday::monday));
    EXPECT_TRUE(page->todayButton()->isEnabled());
    // Going back to today also brings the month back, since May is another month than the one
    // shown.
    page->todayButton()->click();
    EXPECT_EQ(page->selected(), mayFirst);
    EXPECT_EQ(page->month(), may);
    EXPECT_FALSE(page->todayButton()->isEnabled());
}

TEST_F(CalendarPageTest, TaskRowsCompleteAndReopenWithUndo)
{
    const QString id = addTask(QStringLiteral("Send notes"), When::date(mayFirst, QStringLiteral("UTC")));
    showPage();
    awaitUntil([&] { return page->content() == CalendarPage::Content::schedule; });
    // Read from the repository, so the test waits for the stored status and not for the look of
    // the row.
    const auto status = [&] { return model->tasks().tasks().value(id).status; };
    // Toggling goes by the task's present status: it completes an open task and reopens a
    // completed one, each with its own undo step.
    page->toggleTask(id);
    awaitUntil([&] { return status() == TaskStatus::completed; });
    EXPECT_EQ(undo.undoText(), QStringLiteral("Complete Task"));
    undo.undo();
    awaitUntil([&] { return status() == TaskStatus::open; });
    page->toggleTask(id);
    awaitUntil([&] { return status() == TaskStatus::completed; });
    page->toggleTask(id);
    awaitUntil([&] { return status() == TaskStatus::open; });
    EXPECT_EQ(undo.undoText(), QStringLiteral("Reopen Task"));
    // The step undone is the reopening, so the task ends up completed and not open.
    undo.undo();
    awaitUntil([&] { return status() == TaskStatus::completed; });
    // With tasks hidden the day is empty and offers them back.
    page->setShowTasks(false);
    EXPECT_EQ(page->content(), CalendarPage::Content::empty);
    EXPECT_EQ(page->emptyText()->text(), QStringLiteral("No events for today"));
    // isVisibleTo asks whether the button would show if the page did. Just the kind that is hidden
    // gets a button to bring it back.
    EXPECT_TRUE(page->showTasksButton()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->showEventsButton()->isVisibleTo(page.get()));
    page->setShowLocalEvents(false);
    EXPECT_EQ(page->emptyText()->text(), QStringLiteral("Events and tasks are hidden"));
    // The events stay hidden. The completed task is enough for a schedule, because completed tasks
    // keep their row.
    page->showTasksButton()->click();
    EXPECT_TRUE(page->showTasks());
    EXPECT_EQ(page->content(), CalendarPage::Content::schedule);
}

// The rows are painted: a task row's controls are accessible children that act as their clicks
// do, and Space and Return reach them from the keyboard.
TEST_F(CalendarPageTest, ATaskRowsControlsAreAccessibleChildrenAndKeys)
{
    // Flagged and due at 09:00, two and a half hours before now, so the row has a flag and an
    // overdue mark to announce.
    await(model->taskController().addInboxTask(QStringLiteral("Send notes"),
                                                When::instant(at(9), QStringLiteral("UTC")), true, nullptr));
    awaitUntil([&] { return !model->tasks().tasks().isEmpty(); });
    const QString id = model->tasks().tasks().begin()->id;
    TaskRepository::Submission how;
    how.operationID = ID::make();
    // Changes the priority through the repository and not the page, so nothing is added to the
    // undo stack that is checked below.
    await(model->tasks().submit(TaskCommand::Update{id, TaskPatch{.priority = TaskPriority::high}}, how));
    showPage();
    awaitUntil([&] { return page->content() == CalendarPage::Content::schedule; });
    auto *list = page->findChild<QListView *>(QStringLiteral("calendarDayList"));
    ASSERT_TRUE(list);
    // Looks the row up anew at each call, because its accessible object can be replaced when the
    // list changes. It gives null while the row isn't there.
    const auto taskRow = [&]() -> QAccessibleInterface * {
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(list);
        for (int i = 0; access && i < access->childCount(); ++i)
            if (QAccessibleInterface *row = access->child(i); row && row->text(QAccessible::Name) == u"Send notes")
                return row;
        return nullptr;
    };
    awaitUntil([&] { return taskRow() && taskRow()->childCount() > 0; });
    const auto names = [&] {
        QStringList out;
        QAccessibleInterface *row = taskRow();
        for (int i = 1; row && i < row->childCount(); ++i) // the first is the time
            out << row->child(i)->text(QAccessible::Name);
        return out;
    };
    // Taken from the page's own row, as the test didn't choose the title of the note the task went
    // into.
    QString noteTitle;
    for (const CalendarDayItem &item : page->model().items())
        if (item.kind == CalendarDayItem::Kind::task)
            noteTitle = item.noteTitle;
    ASSERT_FALSE(noteTitle.isEmpty());
    // The order matters as well: it is the order in which a screen reader goes through the row's
    // parts.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Complete Send notes"), QStringLiteral("Send notes"),
                                    QStringLiteral("High priority"), QStringLiteral("Flagged"), QStringLiteral("Overdue"),
                                    QStringLiteral("Open note ") + noteTitle}));
    // Child 0 is the time, so the check box is child 1.
    QAccessibleInterface *check = taskRow()->child(1);
    EXPECT_EQ(check->role(), QAccessible::CheckBox);
    EXPECT_FALSE(check->state().checked);
    const auto status = [&] { return model->tasks().tasks().value(id).status; };
    // Done through the accessible action and not a click, which must take the same path, undo step
    // included.
    check->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    awaitUntil([&] { return status() == TaskStatus::completed; });
    // The row has to catch up with the store, so the test waits for the box to be checked and not
    // just for the status.
    awaitUntil([&] { return taskRow() && taskRow()->childCount() > 1 && taskRow()->child(1)->state().checked; });
    EXPECT_EQ(taskRow()->child(1)->text(QAccessible::Name), QStringLiteral("Reopen Send notes"));
    EXPECT_EQ(undo.undoText(), QStringLiteral("Complete Task"));

    // From the keyboard: Space on the current row reopens it.
    int row = -1;
    // The list has a heading above the task, so the row is searched for by its text.
    for (int i = 0; i < list->model()->rowCount(); ++i)
        if (list->model()->index(i, 0).data().toString() == u"Send notes")
            row = i;
    ASSERT_GE(row, 0);
    list->setFocus();
    // The key acts on the current row, so the row is made current before Space is sent.
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Space);
    awaitUntil([&] { return status() == TaskStatus::open; });
    EXPECT_EQ(undo.undoText(), QStringLiteral("Reopen Task"));
}

// A task row's details are the Calendar window's: "Edit Task…" there opens the sheet over that
// window, and what the sheet saves is undone in it.
TEST_F(CalendarPageTest, ATaskRowsEditSheetOpensOverTheCalendarWindowWithItsUndo)
{
    const QString id = addTask(QStringLiteral("Send notes"), When::date(mayFirst, QStringLiteral("UTC")));
    showWindow();
    CalendarPage &shown = window->page();
    awaitUntil([&] { return shown.content() == CalendarPage::Content::schedule; });
    auto *list = shown.findChild<QListView *>(QStringLiteral("calendarDayList"));
    ASSERT_TRUE(list);
    int row = -1;
    for (int i = 0; i < int(shown.model().items().size()); ++i)
        if (shown.model().items()[std::size_t(i)].kind == CalendarDayItem::Kind::task)
            row = i;
    ASSERT_GE(row, 0);
    const auto *delegate = qobject_cast<CalendarDayDelegate *>(list->itemDelegate());
    ASSERT_TRUE(delegate);
    // The row is painted and has no widget to click. The layout is worked out again with the
    // list's rectangle, font and stacked setting, so the title's place matches what is drawn.
    const CalendarDayDelegate::Layout layout =
        CalendarDayDelegate::layout(shown.model().items()[std::size_t(row)], list->visualRect(shown.model().index(row)),
                                    list->font(), delegate->stacked(), utc);
    // An item view gets its mouse events through its viewport, and visualRect uses the viewport's
    // coordinates as well.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, layout.title.center());
    auto *inspector = qobject_cast<TaskInspectorView *>(shown.popover().data());
    ASSERT_TRUE(inspector) << "the title opens the task's details";
    // The details load the task first, so the edit button isn't used before the form is there.
    awaitUntil([&] { return inspector->showsForm(); });
    QTest::mouseClick(inspector->editButton(), Qt::LeftButton);

    ASSERT_TRUE(model->presentation().taskDialog());
    // The origin is how the request, which goes through the shared presentation, reaches this
    // window and not another one.
    EXPECT_EQ(model->presentation().taskDialog()->origin, TaskDialogRequest::Origin::calendar);
    auto *sheet = qobject_cast<TaskDialog *>(window->taskSheet());
    ASSERT_TRUE(sheet) << "the sheet opens over the Calendar window";
    EXPECT_EQ(sheet->parentWidget(), window.get());
    // The sheet fills its fields after it opens. Typing before that could be overwritten.
    awaitUntil([&] { return sheet->titleField() && sheet->titleField()->toPlainText() == u"Send notes"; });
    sheet->titleField()->selectAll();
    QTest::keyClicks(sheet->titleField(), QStringLiteral("Send the notes"));
    // Counted just before the commit, so exactly one new step must come from saving the sheet.
    const int before = window->undoStack().count();
    sheet->commit();
    // The sheet registers its step once the whole save has landed.
    awaitUntil([&] { return window->undoStack().count() == before + 1; });
    EXPECT_EQ(model->tasks().tasks().value(id).title, QStringLiteral("Send the notes"));
    window->undoAction()->trigger();
    awaitUntil([&] { return model->tasks().tasks().value(id).title == u"Send notes"; });
}

// An event row is one button: a click anywhere on it, its "2 notes" label too, opens the
// event's details.
TEST_F(CalendarPageTest, AnEventRowsNotesLabelOpensTheEventsDetails)
{
    const CalendarEvent event = addEvent(QStringLiteral("Review"), 14, 15);
    CalendarService &calendar = model->calendar();
    // Two linked notes, so the row has a label with a count that can be clicked.
    for (const char *title : {"Agenda", "Minutes"})
        await(calendar.link(event, resultOf(model->store().notes().createNote(std::nullopt, QString::fromLatin1(title))).id));
    showWindow();
    CalendarPage &shown = window->page();
    const auto eventRow = [&] {
        for (int i = 0; i < int(shown.model().items().size()); ++i)
            if (shown.model().items()[std::size_t(i)].kind == CalendarDayItem::Kind::event)
                return i;
        return -1;
    };
    // The links are read separately from the events, so the row may be listed before its count is
    // 2.
    awaitUntil([&] { return eventRow() >= 0 && shown.model().item(eventRow())->count == 2; });
    QListView *list = shown.list();
    const int row = eventRow();
    const CalendarDayDelegate::Layout layout =
        CalendarDayDelegate::layout(shown.model().items()[std::size_t(row)], list->visualRect(shown.model().index(row)),
                                    list->font(), shown.delegate().stacked(), utc);
    // A null rectangle would have its centre somewhere else in the list, and the click below would
    // prove nothing.
    ASSERT_FALSE(layout.notes.isNull());
    // Both places must open the same details. They are closed after each click, so the second one
    // has to open them again.
    for (const QPoint at : {layout.notes.center(), layout.title.center()}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        auto *details = qobject_cast<EventDetailsView *>(shown.popover().data());
        ASSERT_TRUE(details) << "at " << at.x() << "," << at.y();
        details->close();
    }
}

// Details opened from a row follow Settings switching the scheme while they show: the linked
// note's link in the new link colour, readable on the new background.
TEST_F(CalendarPageTest, OpenEventDetailsFollowASwitchOfTheScheme)
{
    ChosenAppearance appearance;
    // Chosen before the window is built, so the details open in the light scheme and the first
    // step of the loop is a real switch.
    appearance.choose("light");
    const CalendarEvent event = addEvent(QStringLiteral("Review"), 14, 15);
    await(model->calendar().link(event, resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Agenda"))).id));
    showWindow();
    CalendarPage &shown = window->page();
    awaitUntil([&] { return shown.content() == CalendarPage::Content::schedule; });
    int row = -1;
    for (int i = 0; i < int(shown.model().items().size()); ++i)
        if (shown.model().items()[std::size_t(i)].kind == CalendarDayItem::Kind::event)
            row = i;
    ASSERT_GE(row, 0);
    QTest::mouseClick(shown.list()->viewport(), Qt::LeftButton, {}, shown.list()->visualRect(shown.model().index(row)).center());
    // A QPointer turns null if the details are deleted, so the waits and checks below can tell
    // when a switch of scheme closed them.
    const QPointer<EventDetailsView> details = qobject_cast<EventDetailsView *>(shown.popover().data());
    ASSERT_TRUE(details);
    awaitUntil([&] { return details && details->notesLoaded(); });
    ASSERT_TRUE(details);
    ASSERT_EQ(details->noteButtons().size(), 1u);
    // Dark first and then back to light, so the colours have to follow in both directions with the
    // same details still open.
    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        appearance.choose(mode);
        ASSERT_TRUE(details);
        // Read after the switch, so the link drawn is compared with the colour of the scheme that
        // now holds.
        const QColor link = QApplication::palette().color(QPalette::Link);
        const TextInk drawn = textInk(*details->noteButtons()[0]);
        EXPECT_TRUE(nearly(drawn.ink, link)) << drawn.ink.name().toStdString() << ", not " << link.name().toStdString();
        EXPECT_GE(contrast(drawn.ink, drawn.background), 4.5);
        // The action buttons' faces change with it; Delete stays readable red.
        const QColor face = QApplication::palette().color(QPalette::Button);
        const QImage create = details->createNoteButton()->grab().toImage();
        // Taken near the left edge at half the height, clear of the label, so it shows the
        // button's face and not its text.
        const QColor drawnFace = create.pixelColor(4, create.height() / 2);
        // The style may shade the face a little, so 40 steps of lightness are allowed; a face left
        // over from the other scheme should lie further away.
        EXPECT_LE(std::abs(drawnFace.lightness() - face.lightness()), 40)
            << "Create Note: " << drawnFace.name().toStdString() << ", not " << face.name().toStdString();
        ASSERT_TRUE(details->deleteButton());
        const QImage remove = details->deleteButton()->grab().toImage();
        const QColor removeFace = remove.pixelColor(4, remove.height() / 2);
        const QColor red = textInk(remove).ink;
        // Red must lead green by more than 60, so a grey or nearly neutral text doesn't pass as
        // red.
        EXPECT_GT(red.red(), red.green() + 60) << red.name().toStdString();
        EXPECT_GE(contrast(red, removeFace), 3.0) << red.name().toStdString() << " on " << removeFace.name().toStdString();
        EXPECT_TRUE(saveScreen(*details, QStringLiteral("calendar-event-details-switched-%1.png").arg(QString::fromLatin1(mode))));
    }
}

// A calendar's switch on the side panel shows what is stored: one whose new state the store
// refuses springs back once the service has reloaded; one it takes stays as clicked.
TEST_F(CalendarPageTest, ACalendarSwitchTheStoreRefusesShowsTheStoredStateAgain)
{
    const QString account = QStringLiteral("This Computer");
    // The id is worked out from the kind and the account, and the calendars and the panel's
    // switches are found by it below.
    const CalendarConnection desktop{CalendarSync::connectionID(CalendarProviderKind::eventKit, account),
                                     CalendarProviderKind::eventKit, account, ConnectionStatus::connected,
                                     std::nullopt, std::nullopt};
    NoteStoreCalendar &store = model->store().calendar();
    // Written straight into the store, so the service doesn't know of the connection until the
    // reload that follows.
    await(store.saveCalendarConnection(desktop));
    await(store.replaceCalendars({CalendarInfo(desktop.id, QStringLiteral("personal"), QStringLiteral("Personal"),
                                               QStringLiteral("#2E8B57"), true)},
                                 desktop.id));
    await(model->calendar().reload());
    showWindow();
    CalendarSidePanel *panel = window->page().sidePanel();
    ASSERT_TRUE(panel);
    // The panel redraws its sections: the switch shown now.
    const auto shown = [&]() -> SourceToggle * {
        for (SourceToggle *toggle : panel->calendarToggles(desktop.id))
            if (toggle->isVisibleTo(panel->widget()))
                return toggle;
        return nullptr;
    };
    // What the service has loaded, apart from what the switch shows.
    const auto loadedSelected = [&] {
        for (const CalendarInfo &info : model->calendar().calendars())
            if (info.connectionID == desktop.id)
                return info.selected;
        return false;
    };
    // A refresh still running could redraw the panel in the middle of the click.
    awaitUntil([&] { return shown() && !model->calendar().refreshing(); });
    EXPECT_TRUE(shown()->isChecked());
    // Runs on the writer's own queue and waits for it, so the statement can't fall in the middle
    // of a write by the app.
    const auto exec = [&](const char *sql) {
        NoteStore &notes = model->store();
        notes.writerForTesting().queue().sync([&] { notes.writerForTesting().db().execute(sql, {}); });
    };

    // Refuses updates of the selected column alone; other writes to the table still work.
    exec("CREATE TRIGGER refuse_shown BEFORE UPDATE OF selected ON calendars BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const int reloads = model->calendar().version();
    QTest::mouseClick(shown(), Qt::LeftButton);
    // The switch was checked before the click too. The higher version shows that the service has
    // reloaded since, so it is checked because of the stored state.
    awaitUntil([&] { return model->calendar().version() > reloads && shown() && shown()->isChecked(); });
    EXPECT_TRUE(loadedSelected()) << "the stored state stays";
    // The tooltip names what a click would do: Hide while the calendar is shown, Show after it was
    // switched off.
    EXPECT_EQ(shown()->toolTip(), QStringLiteral("Hide Personal"));

    exec("DROP TRIGGER refuse_shown");
    QTest::mouseClick(shown(), Qt::LeftButton);
    // With the trigger gone the same click is stored, and the switch stays off after the reload.
    awaitUntil([&] { return !loadedSelected() && shown(); });
    EXPECT_FALSE(shown()->isChecked());
    EXPECT_EQ(shown()->toolTip(), QStringLiteral("Show Personal"));
}

// Each connection's header draws its provider's mark before the account; a screen reader hears
// the account and never the mark.
TEST_F(CalendarPageTest, ProviderMarksAreDrawnAndHiddenFromScreenReaders)
{
    NoteStoreCalendar &store = model->store().calendar();
    // One connection for each kind, with different accounts, so each header can be told from the
    // others by its text.
    const struct {
        CalendarProviderKind kind;
        const char *account, *mark;
    } connections[] = {
        {CalendarProviderKind::google, "ana@example.com", "G"},
        {CalendarProviderKind::microsoft, "ana@example.org", "O"},
        {CalendarProviderKind::eventKit, "This Computer", "\u25A3"},
    };
    for (const auto &c : connections) {
        const QString account = QString::fromUtf8(c.account);
        await(store.saveCalendarConnection({CalendarSync::connectionID(c.kind, account), c.kind, account,
                                            ConnectionStatus::connected, std::nullopt, std::nullopt}));
    }
    await(model->calendar().reload());
    showWindow();
    CalendarSidePanel *panel = window->page().sidePanel();
    ASSERT_TRUE(panel);
    const auto heard = [&] {
        QStringList texts;
        // Goes through the panel's whole accessible tree and collects names and values, so a mark
        // that was exposed in either would be found.
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            if (!node)
                return;
            texts << node->text(QAccessible::Name) << node->text(QAccessible::Value);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(panel));
        return texts;
    };
    // The panel redraws after the reload, so the test waits until one of the new accounts can be
    // heard.
    awaitUntil([&] { return heard().contains(QStringLiteral("ana@example.org")); });
    QStringList marks;
    // The headers carry their mark in a dynamic property. Those that an earlier drawing left
    // behind are passed over because they aren't visible.
    for (QWidget *header : panel->findChildren<QWidget *>())
        if (header->property("providerMark").isValid() && header->isVisibleTo(panel))
            marks << header->property("providerMark").toString();
    const QStringList texts = heard();
    for (const auto &c : connections) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.account))) << c.account;
        // contains compares whole entries, so a "G" inside a longer text doesn't count as the mark
        // being read out.
        EXPECT_FALSE(texts.contains(QString::fromUtf8(c.mark))) << c.mark;
        EXPECT_TRUE(marks.contains(QString::fromUtf8(c.mark))) << c.mark;
    }
    EXPECT_TRUE(saveScreen(*panel, QStringLiteral("calendar-side-panel-marks.png")));
    window->setPalette(AppearanceController::darkPalette());
    EXPECT_TRUE(saveScreen(*panel, QStringLiteral("calendar-side-panel-marks-dark.png")));
    window->setPalette(QPalette());
}

TEST_F(CalendarPageTest, ANewEventIsUndoneAndRedoneInTheWindow)
{
    showWindow();
    CalendarPage &shown = window->page();
    auto *sheet = qobject_cast<LocalEventDialog *>(shown.newEvent());
    ASSERT_NE(sheet, nullptr);
    sheet->titleField()->setText(QStringLiteral("Planning"));
    // Waits for the store to take the event. The page learns of it on its own a little later,
    // hence the wait for listed.
    await(sheet->save());
    // Goes by the title in the page's own list, so it follows the page through undo and redo and
    // not just the store.
    const auto listed = [&] {
        return std::any_of(shown.events().begin(), shown.events().end(),
                           [](const CalendarEvent &e) { return e.title == QStringLiteral("Planning"); });
    };
    awaitUntil(listed);
    // The window's own stack has the step, so its Undo and Redo actions are the ones that must
    // take the event away and bring it back.
    EXPECT_EQ(window->undoStack().undoText(), QStringLiteral("New Event"));
    window->undoAction()->trigger();
    awaitUntil([&] { return !listed(); });
    window->redoAction()->trigger();
    awaitUntil(listed);
}

} // namespace tovra::test::calendar_page_tests
