/*
 * Drives a real Tasks window over an AppModel whose store lives in a temporary directory. Most
 * tests write tasks straight to the store, reload the repository, open the window, act on it by
 * keys, clicks or its own methods, and then read back its groups, labels, accessible names,
 * painted pixels or the stored records. The fixture owns the model, a note, the settings file, one
 * window at a time and a clock that the repository reads. Edits show in the repository at once but
 * reach the store through a queue, so a test waits for that queue before it reads the store or
 * ends.
 */
#include "PaneTestSupport.h"
#include "TaskTestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraNotes/Shell/QuitReply.h"
#include "TovraNotes/Shell/WindowCloseKeys.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/TaskInspector/MissedRemindersSheet.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/TaskInspector/ReminderCenterView.h"
#include "TovraNotes/Views/TaskInspector/TaskReminderViews.h"
#include "TovraNotes/Views/TasksWindow/TaskFilterMenu.h"
#include "TovraNotes/Views/TasksWindow/TaskTable.h"
#include "TovraNotes/Views/TasksWindow/TasksWindow.h"
#include "TovraCore/Blocks.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraTasks/TaskDateText.h"

#include <QtCore/QSettings>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <string_view>
#include <QtGui/QUndoStack>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtGui/QScreen>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <map>

using namespace tovra;
using namespace tovra::test;

namespace {

// Used both for the repository's zone and for the due dates in the expectations, so the day on
// which a task falls due doesn't depend on the zone of the machine that runs the tests.
const QString tasksZone = QStringLiteral("Europe/Berlin");

// Reads the given clock time as Berlin wall time. In March before the clocks change 16:00 there is
// 15:00 UTC, so the fixture's moment lies on the same date in both.
Instant tasksBerlinTime(int year, int month, int day, int hour, int minute)
{
    return LocalDate{year, month, day}.instant(hour, minute, QTimeZone(tasksZone.toUtf8()));
}

// Searches depth first and returns the first action whose text matches exactly, ellipsis and count
// included. An action's own text is compared before its submenu is entered, so a submenu's title
// wins over an item of the same name inside it. Null means no such action, which a caller has to
// rule out before it triggers the result.
QAction *tasksMenuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction *inner = tasksMenuAction(action->menu(), text))
                return inner;
    }
    return nullptr;
}

// The order of the members matters: the model is built on a store inside dir, so dir is declared
// first and goes last. The window holds pointers into the model's controllers, so the destructor
// deletes it before any member is taken down. A test that wants a window calls open(); without
// that call window is null, and listed() would dereference it.
class TasksScreen : public ::testing::Test {
protected:
    TasksScreen()
    {
        // Loading comes first, so that the tests start from a loaded repository. The test of the
        // loading state therefore can't use this fixture and builds its own model.
        await(model.load());
        // The lambda reads the member on each call instead of copying it, so a test can move the
        // clock by assigning now, even after the model was loaded.
        model.tasks().setClock([this] { return now; });
        model.tasks().setTimeZone([] { return QTimeZone(tasksZone.toUtf8()); });
        // Every task made through stored() belongs to this note, and parts() knows a title for no
        // other. "Plans" is the note name the tests expect in cells, tooltips and accessible
        // names.
        noteID = resultOf(model.store().notes().createNote(std::nullopt, QStringLiteral("Plans"))).id;
    }
    // The QPointer is null when the window has deleted itself on close, and deleting null does
    // nothing.
    ~TasksScreen() override { delete window.data(); }

    // Gives a new object on the same file each time. A window opened later in a test thus reads
    // the file that an earlier one used, and a test can write a value between two windows.
    std::unique_ptr<QSettings> settings() { return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat); }
    QString settingsFile() const { return dir.filePath(QStringLiteral("window.ini")); }
    TaskInspectorParts parts()
    {
        // Stands in for the lookup of note titles: the fixture's note has one, any other id gets
        // none.
        return {&model.taskController(), &model.reminders(), [this](const QString &id) -> std::optional<QString> {
                    return id == noteID ? std::optional<QString>(QStringLiteral("Plans")) : std::nullopt;
                }};
    }
    TasksWindow *open(int width = 1000)
    {
        // The earlier window goes before its successor is built, so two never share the settings
        // file or the model's presentation requests. Any pointer a test took from the earlier
        // window is invalid after this.
        delete window.data();
        window = new TasksWindow({parts(), &model.presentation(), {}, [] { return false; }}, settings());
        window->resize(width, 640);
        window->show();
        return window;
    }
    // Writes a task directly to the store and returns the repository's copy of it. The change runs
    // on the record before it is created, so a task can start out completed, flagged or due
    // without a second command and without an entry on the window's undo stack.
    TaskRecord stored(const QString &title, const std::function<void(TaskRecord &)> &change = {})
    {
        TaskRecord record = makeTask(ID::make(), noteID, title);
        if (change)
            change(record);
        // This bypasses the repository's queue, so the repository knows nothing of the task until
        // the reload below. The dereference at the end relies on that reload having brought it in.
        model.store().tasks().performSynchronously(TaskCommand::Create{record, std::nullopt}, ID::make());
        await(model.tasks().reloadAll());
        return *model.tasks().task(record.id);
    }
    // Reads the repository's copy, which shows an edit before the store has it. The id has to be
    // known there, as the result is dereferenced unchecked; a trashed task still is, and just
    // stops being live.
    TaskRecord current(const QString &id) { return *model.tasks().task(id); }
    // Titles in the order of the window's groups and of the tasks within them, without the group
    // headers. It reads what the window has grouped, not what is painted, so it doesn't depend on
    // scrolling.
    QStringList listed()
    {
        QStringList titles;
        for (const TaskGroup &group : window->groups())
            for (const TaskRecord &task : group.tasks)
                titles.append(task.title);
        return titles;
    }
    // Returns once the repository has no queued writes left. Tests call it before reading the
    // store, before asserting that nothing happened, and at their end, so no write is under way
    // while the fixture is taken down.
    void settle() { awaitUntil([&] { return model.tasks().queuedCount() == 0; }); }

    QTemporaryDir dir;
    AppModel model{tickingStore(dir)};
    QPointer<TasksWindow> window;
    Instant now = tasksBerlinTime(2025, 3, 10, 16, 0);
    QString noteID;
};

// The field that adds a task reads as what it adds, not as nothing.
TEST_F(TasksScreen, TheQuickAddFieldIsNamed)
{
    open();
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("quickAdd"));
    ASSERT_TRUE(field);
    // Asked through the accessibility interface rather than the widget's own property, as that is
    // the route by which a screen reader gets the name.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name),
              QStringLiteral("New task for the Tasks Inbox"));
}

// Before the first load the window says it is loading, never that there are no tasks.
TEST(TasksLoading, TheFirstLoadShowsLoadingNotTheEmptyState)
{
    QTemporaryDir dir;
    AppModel model{tickingStore(dir)};
    // Declared after the model and the directory, so it is destroyed before both. The lookup of
    // note titles is left empty, as no task is ever listed in this test.
    TasksWindow window({{&model.taskController(), &model.reminders(), {}}, &model.presentation(), {}, [] { return false; }},
                       std::make_unique<QSettings>(dir.filePath(QStringLiteral("window.ini")), QSettings::IniFormat));
    window.resize(1000, 640);
    window.show();
    // Guards the test's own premise: if the model were loaded by now, the checks below would say
    // nothing about the loading state.
    ASSERT_FALSE(model.tasks().loaded());
    EXPECT_TRUE(window.loadingState()->isVisible());
    EXPECT_FALSE(window.emptyState()->isVisible());
    EXPECT_EQ(window.loadingState()->findChild<QLabel *>(QStringLiteral("loadingText"))->text(),
              QStringLiteral("Loading tasks\u2026"));
    EXPECT_TRUE(saveScreen(window, QStringLiteral("tasks-loading.png")));
    window.resize(720, 640);
    EXPECT_TRUE(saveScreen(window, QStringLiteral("tasks-loading-narrow.png")));
    // The same window has to change over by itself once the load ends. The store holds no tasks,
    // so what follows the loading state is the empty state and not the table.
    await(model.load());
    awaitUntil([&] { return model.tasks().loaded(); });
    EXPECT_FALSE(window.loadingState()->isVisible());
    EXPECT_TRUE(window.emptyState()->isVisible());
}

// Each row writes one raw value to a fresh settings file, builds the state from it and checks a
// property. Unknown names such as "someday" and broken JSON such as "[1,2]" for the filters fall
// back to the default, while a valid value is taken. The row with an empty key writes nothing and
// so checks the defaults themselves.
TEST_F(TasksScreen, StoredSettingsReadStrictlyAndFallBack)
{
    struct Row {
        const char *key;
        QVariant value;
        std::function<bool(const TasksWindowState &)> holds;
    };
    const std::vector<Row> rows = {
        {"", {}, [](const TasksWindowState &s) {
             return s.view() == TaskView::today && s.grouping() == TaskGrouping::assignee && s.sort() == TaskSort::due
                    && !s.descending() && s.showingInspector() && s.filters() == TaskFilters() && s.collapsed().isEmpty();
         }},
        {"tasks.view", QStringLiteral("someday"), [](const TasksWindowState &s) { return s.view() == TaskView::today; }},
        {"tasks.view", QStringLiteral("allOpen"), [](const TasksWindowState &s) { return s.view() == TaskView::allOpen; }},
        {"tasks.grouping", QStringLiteral("colour"), [](const TasksWindowState &s) { return s.grouping() == TaskGrouping::assignee; }},
        {"tasks.sort", QStringLiteral("size"), [](const TasksWindowState &s) { return s.sort() == TaskSort::due; }},
        {"tasks.filters", QStringLiteral("{\"flagged\":tru"), [](const TasksWindowState &s) { return s.filters() == TaskFilters(); }},
        {"tasks.filters", QStringLiteral("[1,2]"), [](const TasksWindowState &s) { return s.filters() == TaskFilters(); }},
        {"tasks.filters", QStringLiteral("{\"flagged\":true}"), [](const TasksWindowState &s) { return s.filters().flagged; }},
        {"tasks.collapsed", QStringLiteral("{oops"), [](const TasksWindowState &s) { return s.collapsed().isEmpty(); }},
        {"tasks.collapsed", QStringLiteral("[\"today:overdue\"]"),
         [](const TasksWindowState &s) { return s.collapsed() == QSet<QString>{QStringLiteral("today:overdue")}; }},
    };
    for (const Row &row : rows) {
        // Starts each row from no file, or a value written for the row before would still be read.
        QFile::remove(settingsFile());
        {
            // The scope ends before the state is built: QSettings writes its changes out when it
            // is destroyed, so the value is in the file when the state opens it.
            QSettings raw(settingsFile(), QSettings::IniFormat);
            if (*row.key)
                raw.setValue(QStringLiteral("windows/tasks/") + QLatin1String(row.key), row.value);
        }
        TasksWindowState state(settings(), QStringLiteral("tasks"));
        EXPECT_TRUE(row.holds(state)) << row.key << " " << row.value.toString().toStdString();
        // Checks the file after the state has read it. An unreadable or unknown value falls back
        // in memory alone; the stored text has to survive.
        if (*row.key) {
            EXPECT_EQ(QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("windows/tasks/") + QLatin1String(row.key)),
                      row.value)
                << "read only, never rewritten";
        }
    }
}

// Filters stored nested deeper than the reader goes don't decode: the window opens and draws
// with no filter, and the stored text stays as it was.
TEST_F(TasksScreen, FiltersNestedTooDeepOpenTheWindowWithoutFilters)
{
    // Valid JSON whose "flagged" value is 200 arrays, one inside the other. The brackets are
    // balanced, so a failure to decode comes from the depth and not from a syntax error.
    const QString deep = QStringLiteral("{\"flagged\":") + QStringLiteral("[").repeated(200) + QStringLiteral("]").repeated(200)
        + QLatin1Char('}');
    {
        QSettings raw(settingsFile(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("windows/tasks/tasks.filters"), deep);
    }
    // The task is unflagged on purpose. Had the reader taken the deep value for a set flag, the
    // filter would hide this task and the wait below would not end with it listed.
    stored(QStringLiteral("Call the bank"), [](TaskRecord &t) { t.flagged = false; });
    open();
    window->choose(TaskView::allOpen);
    awaitUntil([&] { return listed() == QStringList{QStringLiteral("Call the bank")}; });
    // Grabbing makes the window paint, so a filter state that can't be drawn would show itself in
    // this test and not just in the values read below.
    window->grab();
    EXPECT_EQ(window->state().filters(), TaskFilters());
    EXPECT_EQ(window->filterButton()->accessibleName(), QStringLiteral("Filter"));
    EXPECT_EQ(QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("windows/tasks/tasks.filters")), deep);
}

// Both ranges include today. A week from 10 March starts six days earlier, on 4 March, which makes
// seven days. A month starts 29 days earlier, on 9 February: 20 days of February and 10 of March
// make 30.
TEST_F(TasksScreen, CompletedRangesCountTodayAsTheirLastDay)
{
    TasksWindowState state(settings(), QStringLiteral("tasks"));
    const LocalDate today{2025, 3, 10};
    // Without a chosen range the query has no first day at all, so completed tasks of any age are
    // listed.
    EXPECT_EQ(state.query(TaskView::completed, today, nullptr).from, std::nullopt);
    state.completedSince = TasksWindowState::CompletedRange::week;
    EXPECT_EQ(state.query(TaskView::completed, today, nullptr).from, (LocalDate{2025, 3, 4}));
    state.completedSince = TasksWindowState::CompletedRange::month;
    EXPECT_EQ(state.query(TaskView::completed, today, nullptr).from, (LocalDate{2025, 2, 9}));
    // The month set above is still in place, so this shows that the range belongs to the Completed
    // view and doesn't leak into the others.
    EXPECT_EQ(state.query(TaskView::today, today, nullptr).from, std::nullopt) << "other views ignore the range";
}

// Two ways for a task to stop matching the view. A completed one is kept in place so that it
// doesn't vanish under the pointer, and goes with the next change of view; a trashed one isn't
// kept. The test also needs the repository to show both edits before the store has them, as it
// reads them without waiting.
TEST_F(TasksScreen, ACompletedTaskStaysUntilTheViewChangesATrashedOneLeavesAtOnce)
{
    const LocalDate today{2025, 3, 10};
    const TaskRecord done = stored(QStringLiteral("Buy stamps"), [&](TaskRecord &t) { t.due = When::date(today, tasksZone); });
    const TaskRecord gone = stored(QStringLiteral("Post letter"), [&](TaskRecord &t) { t.due = When::date(today, tasksZone); });
    open();
    ASSERT_EQ(listed(), (QStringList{"Buy stamps", "Post letter"}));
    window->toggle(done.id);
    EXPECT_EQ(current(done.id).status, TaskStatus::completed);
    EXPECT_TRUE(listed().contains(QStringLiteral("Buy stamps"))) << "kept in place";
    window->trash({gone.id});
    EXPECT_EQ(listed(), QStringList{"Buy stamps"}) << "a trashed task leaves at once";
    // Leaves the view and comes back to it. Today is chosen twice over the test, so it is the
    // change in between that drops the kept task, not the choice of another list.
    window->choose(TaskView::upcoming);
    window->choose(TaskView::today);
    EXPECT_TRUE(listed().isEmpty()) << "choosing a view empties kept";
    // The edits above were checked from memory; their writes have to finish before the fixture
    // takes the model down.
    settle();
}

// The window's header at the screen's foot: the filter panel a click on its button opens goes
// above the button, inside the screen's free area.
TEST_F(TasksScreen, TheFilterPanelOpensInsideTheScreenAtItsFoot)
{
    open();
    QToolButton *button = window->filterButton();
    const QRect room = window->screen()->availableGeometry();
    // Measured anew on each call, in screen coordinates, because the window is moved below and a
    // rectangle taken once would be stale.
    const auto at = [&] { return QRect(button->mapToGlobal(QPoint(0, 0)), button->size()); };
    // Ten pixels above the end of the free area leave no room for the panel below the button, so
    // it has to open upwards.
    const int foot = room.bottom() - 10;
    // Shifts the window by the distance that the button still has to go. With the button's bottom
    // at 100 and foot at 1000 the window moves down by 900, which puts most of it below the
    // screen's end; only the header has to be in sight.
    window->move(room.left() + 40, window->y() + foot - at().bottom());
    // A move is carried out by the window system and may arrive later, so the click waits until
    // the button really is at the foot.
    awaitUntil([&] { return at().bottom() == foot; });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QPointer<TaskFilterMenu> panel;
    awaitUntil([&] {
        // Looked up on each pass, since the panel need not exist before the click has been
        // handled. The QPointer turns null if the panel goes away meanwhile.
        panel = window->findChild<TaskFilterMenu *>();
        return panel && panel->isVisible();
    });
    const QRect frame = panel->frameGeometry();
    EXPECT_TRUE(room.contains(frame)) << frame.y() << "+" << frame.height() << " in " << room.bottom();
    EXPECT_LT(frame.bottom(), at().top()) << "above the button";
    panel->close();
}

// The selection and the hidden inspector are set to the wrong values first, so the request has to
// replace the one and show the other. The window answers as soon as the presentation controller is
// told, which is why nothing waits between the call and the checks.
TEST_F(TasksScreen, ShowDetailsOpensAllOpenWithOnlyThatTask)
{
    const TaskRecord task = stored(QStringLiteral("Call the bank"));
    open();
    window->state().selection = {QStringLiteral("other")};
    window->state().setShowingInspector(false);
    model.presentation().setShowingTaskDetails(task.id);
    EXPECT_EQ(window->state().view(), TaskView::allOpen);
    EXPECT_EQ(window->state().selection, QSet<QString>{task.id});
    EXPECT_TRUE(window->state().showingInspector());
    EXPECT_EQ(model.presentation().showingTaskDetails(), std::nullopt) << "the request is taken up";
    EXPECT_TRUE(window->inspectorColumn()->isVisibleTo(window));
    QAction *details = window->findChild<QAction *>(QStringLiteral("detailsToggle"));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->toolTip(), QStringLiteral("Hide Details"));
    // The action is a toggle whose tooltip names what the next click does, so it reads "Hide
    // Details" while the details are open and "Show Details" once they have been closed.
    details->trigger();
    EXPECT_EQ(details->toolTip(), QStringLiteral("Show Details"));
}

// "Choose Time…" on a reminder for a task that the window's search hides: the inspector shows
// that task all the same, while Delete in the table still trashes nothing unseen.
TEST_F(TasksScreen, ShowDetailsShowsTheTaskInTheInspectorThoughASearchHidesIt)
{
    const TaskRecord milk = stored(QStringLiteral("Buy milk"));
    const TaskRecord bank = stored(QStringLiteral("Call the bank"));
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = bank.id;
    reminder.kind = Reminder::Kind::absolute(now.adding(3600));
    // The reminder goes straight to the store like the task itself, so the reload after it is
    // needed before the repository can hand it out below.
    model.store().tasks().performSynchronously(TaskCommand::SetReminders{bank.id, {reminder}}, ID::make());
    await(model.tasks().reloadAll());
    open();
    window->choose(TaskView::allOpen);
    QTest::keyClicks(window->searchField(), QStringLiteral("milk"));
    awaitUntil([&] { return listed() == QStringList{milk.title}; });

    // Read back from the repository instead of using the local one, because handle() takes the key
    // of the reminder as it was stored.
    const std::vector<Reminder> reminders = model.tasks().reminders().value(bank.id);
    ASSERT_EQ(reminders.size(), 1u);
    await(model.reminders().handle(ReminderActions::chooseTime, reminders.front().key()));
    awaitUntil([&] { return window->state().selection == QSet<QString>{bank.id}; });
    EXPECT_EQ(window->searchField()->text(), QStringLiteral("milk")) << "the search stays";
    EXPECT_EQ(listed(), QStringList{milk.title});
    QWidget *column = window->inspectorColumn();
    // Waits for exactly one inspector view with the right title. The column may swap its view when
    // the selection changes, and a look during the swap could find none, two, or the previous
    // task.
    awaitUntil([&] {
        const auto views = column->findChildren<TaskInspectorView *>();
        return views.size() == 1 && views.front()->titleField()->text() == bank.title;
    });
    EXPECT_TRUE(column->isVisibleTo(window));

    // The hidden task is the whole selection at this point, yet the table doesn't list it. Delete
    // has to act on what the table shows, so it finds nothing to trash. The wait lets a wrongly
    // queued deletion land before the check that the task is still live.
    window->table()->setFocus();
    QTest::keyClick(window->table(), Qt::Key_Delete);
    settle();
    EXPECT_TRUE(current(bank.id).isLive()) << "hidden by the search, not deleted";
}

// A title typed into quick add takes on what the current view implies. With today at 10 March,
// Today gives a due date of 10 March, Upcoming gives 11 March and Flagged sets the flag. The other
// views add a plain task, Waiting and Completed included, although such a task doesn't belong in
// their list.
TEST_F(TasksScreen, QuickAddFollowsTheView)
{
    struct Row {
        TaskView view;
        std::optional<LocalDate> due;
        bool flagged;
    };
    const LocalDate today{2025, 3, 10};
    const std::vector<Row> rows = {{TaskView::today, today, false},          {TaskView::upcoming, today.addingDays(1), false},
                                   {TaskView::flagged, std::nullopt, true},  {TaskView::allOpen, std::nullopt, false},
                                   {TaskView::waiting, std::nullopt, false}, {TaskView::completed, std::nullopt, false}};
    open();
    int n = 0;
    for (const Row &row : rows) {
        window->choose(row.view);
        // The running number makes each title unique, so the task added for this view can be told
        // from those of the earlier rows, which are still in the repository.
        const QString title = QStringLiteral("Task %1").arg(++n);
        window->quickAddField()->setText(title);
        window->addQuickTask();
        EXPECT_TRUE(window->quickAddField()->text().isEmpty());
        // Looks in the repository rather than in the window's list, as a plain task added from
        // Waiting or Completed is not one that those views list.
        awaitUntil([&] {
            for (const TaskRecord &t : model.tasks().tasks())
                if (t.title == title)
                    return true;
            return false;
        });
        for (const TaskRecord &t : model.tasks().tasks()) {
            if (t.title != title)
                continue;
            EXPECT_EQ(t.due, row.due ? std::optional<When>(When::date(*row.due, tasksZone)) : std::nullopt) << title.toStdString();
            EXPECT_EQ(t.flagged, row.flagged) << title.toStdString();
        }
    }
    // Compared by count, since a blank title leaves no name to search for. The wait gives a
    // wrongly queued task the time to appear before the counts are compared.
    const auto before = model.tasks().tasks().size();
    window->quickAddField()->setText(QStringLiteral("   "));
    window->addQuickTask();
    settle();
    EXPECT_EQ(model.tasks().tasks().size(), before) << "a blank title adds nothing";
}

// Titles typed in the window and not yet committed outlive it, whichever way it goes: quick add
// adds its title as Return would, and the inspector stores its title.
TEST_F(TasksScreen, TitlesTypedButNotCommittedAreKeptWhenTheWindowGoes)
{
    // The handler for the close keys is installed on a local object, so it goes with this test.
    QObject keys;
    WindowCloseKeys::install(&keys);
    // Three ways for a window to go. The two typed titles have to survive each of them, and to be
    // committed once although closing also hides the window and then destroys it.
    struct Route {
        const char *name;
        std::function<void(TasksWindow &)> close;
    };
    const std::vector<Route> routes = {
        {"the close button", [](TasksWindow &w) { w.close(); }},
        // A field that takes typing keeps Ctrl+W: the user leaves it first.
        {"Ctrl+W", [](TasksWindow &w) {
             w.newTaskButton()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
         }},
        {"hiding it", [](TasksWindow &w) { w.hide(); }},
    };
    int n = 0;
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        ++n;
        const TaskRecord task = stored(QStringLiteral("Call the bank %1").arg(n));
        const QString added = QStringLiteral("Water the plants %1").arg(n);
        const QString retitled = QStringLiteral("Call the bank today %1").arg(n);
        // The app's Tasks window goes with its close.
        QPointer<TasksWindow> shown = open();
        // open() leaves the window alive after a close. The attribute makes it delete itself, so
        // the titles have to be handed to the repository before the widgets that hold them are
        // gone.
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->activateWindow();
        // Keyboard focus goes to the widgets of the active window, and both the typing below and
        // the Ctrl+W route depend on it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        model.presentation().setShowingTaskDetails(task.id);
        // Held weakly, as the inspector goes with the window or may be replaced while the events
        // of the wait run; the wait would otherwise read a dead widget.
        QPointer<TaskInspectorView> inspector = shown->inspectorColumn()->findChild<TaskInspectorView *>();
        ASSERT_TRUE(inspector);
        awaitUntil([&] { return inspector && inspector->isVisible(); });

        QLineEdit *quick = shown->quickAddField();
        // Quick add is filled first and then loses the focus to the title field, so at the moment
        // of closing one typed title sits in a field without focus and the other in the field that
        // has it.
        quick->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(quick, added);
        TitleField *title = inspector->titleField();
        title->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(title->hasFocus());
        // Selects the present title, so that typing replaces it instead of adding to it.
        QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(title, retitled);
        EXPECT_EQ(current(task.id).title, task.title) << "nothing while typing";

        // Nothing but this ends the typing: no Return is pressed and no focus is moved by the
        // test, except in the Ctrl+W route, which steps out of the field first.
        route.close(*shown);
        EXPECT_FALSE(shown && shown->isVisible());
        // The window may be gone by now, so the waits look at the model alone. Waiting for the new
        // title as well as the empty queue matters, because the queue is also empty before the
        // edit has reached it.
        awaitUntil([&] { return model.tasks().queuedCount() == 0 && current(task.id).title == retitled; });
        awaitUntil([&] {
            return std::ranges::any_of(model.tasks().tasks(), [&](const TaskRecord &t) { return t.title == added; });
        });
        settle();
        // Read from the store itself. The repository shows an edit before it is written, so its
        // copy wouldn't prove that the title was saved.
        const std::optional<TaskRecord> saved = resultOf(model.store().tasks().task(task.id));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->title, retitled) << "the inspector's title is stored";
        const std::vector<TaskRecord> all = resultOf(model.store().tasks().allTasks());
        // Counting catches a second commit. A window that commits on close and again on hide would
        // leave two tasks with this title.
        EXPECT_EQ(std::ranges::count_if(all, [&](const TaskRecord &t) { return t.title == added; }), 1)
            << "the quick-add title is added once";
        // The hiding route leaves the window alive, so the test ends it by hand before the next
        // route opens its own.
        if (shown) {
            delete shown.data();
            awaitUntil([&] { return shown.isNull(); });
        }
    }
}

// Ctrl+Q with the window open: the quit loop stores what its fields hold before the last save.
TEST_F(TasksScreen, QuittingStoresTheTitlesTypedInTheWindow)
{
    const TaskRecord task = stored(QStringLiteral("Call the bank"));
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    model.presentation().setShowingTaskDetails(task.id);
    QPointer<TaskInspectorView> inspector = window->inspectorColumn()->findChild<TaskInspectorView *>();
    ASSERT_TRUE(inspector);
    awaitUntil([&] { return inspector && inspector->isVisible(); });
    // QTest sends the keys straight to the field, so it needs no focus for this; the title field
    // gets the focus afterwards and holds it when the quit begins.
    QTest::keyClicks(window->quickAddField(), QStringLiteral("Water the plants"));
    TitleField *title = inspector->titleField();
    title->setFocus(Qt::MouseFocusReason);
    // Puts the cursor behind the last character, so " today" is appended and the stored title
    // reads "Call the bank today".
    QTest::keyClick(title, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(title, QStringLiteral(" today"));

    // The callback answers any question with cancel. A true result therefore can't come from
    // somebody agreeing to quit with unsaved edits; it means the titles were stored without a
    // question.
    ASSERT_TRUE(shouldTerminate(&model, [](bool) { return QuitReply::Choice::cancel; })) << "everything saved";
    const std::optional<TaskRecord> saved = resultOf(model.store().tasks().task(task.id));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, QStringLiteral("Call the bank today"));
    const std::vector<TaskRecord> all = resultOf(model.store().tasks().allTasks());
    EXPECT_EQ(std::ranges::count_if(all, [](const TaskRecord &t) { return t.title == QStringLiteral("Water the plants"); }), 1);
    // The field has to be empty afterwards, or the close of the window that follows a quit would
    // add the same task again.
    EXPECT_TRUE(window->quickAddField()->text().isEmpty());
}

// Which message shows depends on what is narrowing the list. With no search or filter it is the
// view's own; a search brings "No Results"; filters set on top of the search bring "No Matching
// Tasks", so filters come before the search. Clearing the filters leaves the search in place.
TEST_F(TasksScreen, EmptyStatesTabsAndTheMoreMenu)
{
    open();
    // Joins the texts of the labels inside the empty state, title and explanation alike, so one
    // contains() check does for either. It is called anew for each check because the texts change.
    auto title = [&] {
        QStringList texts;
        for (QLabel *label : window->emptyState()->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts.join(QLatin1Char('|'));
    };
    window->choose(TaskView::waiting);
    EXPECT_TRUE(title().contains(QStringLiteral("Not Waiting for Anything")));
    EXPECT_TRUE(title().contains(QStringLiteral("Set a task's status to Waiting for\u2026 in its details.")));
    window->setSearch(QStringLiteral("milk"));
    EXPECT_TRUE(title().contains(QStringLiteral("No Results")));
    EXPECT_TRUE(title().contains(QStringLiteral("No task matches \u201Cmilk\u201D.")));
    TaskFilters flagged;
    flagged.flagged = true;
    window->setFilters(flagged);
    EXPECT_TRUE(title().contains(QStringLiteral("No Matching Tasks")));
    EXPECT_TRUE(title().contains(QStringLiteral("No task in Waiting For matches these filters.")));
    EXPECT_EQ(window->filterButton()->text(), QStringLiteral("Filter"));
    // The button's text stays "Filter" whatever is set. The number is carried by a property for
    // the painted capsule, and by the accessible name for a screen reader.
    EXPECT_EQ(window->filterButton()->property("count").toInt(), 1) << "the count on its capsule";
    EXPECT_EQ(window->filterButton()->accessibleName(), QStringLiteral("Filter, 1 active"));
    window->emptyState()->findChild<QPushButton *>(QStringLiteral("clearFilters"))->click();
    EXPECT_EQ(window->state().filters().activeCount(), 0);
    EXPECT_EQ(window->filterButton()->accessibleName(), QStringLiteral("Filter"));
    EXPECT_EQ(window->state().search(), QStringLiteral("milk")) << "the search stays";

    window->choose(TaskView::allOpen);
    EXPECT_EQ(window->findChild<QToolButton *>(QStringLiteral("tab-allOpen"))->text(), QStringLiteral("All"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("All Open"));
    QMenu *more = window->moreButton()->menu();
    // The menu is brought up to date when it is about to show. The test never pops it up, so it
    // sends the signal by hand before reading the items.
    emit more->aboutToShow();
    QStringList items;
    for (QAction *action : more->actions())
        items.append(action->text());
    EXPECT_EQ(items, (QStringList{"Follow-ups", "Reminders (0)"})) << "no Needs Recovery without tasks needing it";
    window->showReminders();
    // The reminder centre has no tab of its own. The More button takes its name, the task count is
    // hidden, and the tab chosen before loses its mark.
    EXPECT_EQ(window->moreButton()->text(), QStringLiteral("Reminders"));
    EXPECT_TRUE(window->countLabel()->isHidden());
    EXPECT_FALSE(window->findChild<QToolButton *>(QStringLiteral("tab-allOpen"))->isChecked());
}

// Whether a picture holds a pixel of a purple hue, as the New Task button's disc.
bool holdsPurple(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red and blue both have to stand well above green. A purple of 160, 80, 220 passes
            // with leads of 80 and 140; greys fail because their channels are equal, orange and
            // red because they lack blue. Antialiased edges don't matter, as a single pixel is
            // enough.
            if (c.red() - c.green() > 60 && c.blue() - c.green() > 80)
                return true;
        }
    return false;
}

// The header's symbols and capsules: the search field's magnifying glass until something is
// typed, then the filled cross; the view options as their symbol alone; the More menu's items
// with their symbols and its capsule while one of them is shown; the filter button's symbol
// and count; New Task's check on a purple disc.
TEST_F(TasksScreen, TheHeaderShowsItsSymbolsAndCapsules)
{
    open();
    window->choose(TaskView::allOpen);
    settleLayouts();
    QPointer<QLineEdit> search = window->searchField();
    QToolButton *clear = search->findChild<QToolButton *>();
    ASSERT_TRUE(clear && clear->defaultAction());
    // Empty, the place of the clear button shows the magnifying glass.
    const QImage empty = search->grab(clear->geometry()).toImage();
    // The corner pixel serves as the ground, and pixels that differ from it by more than 40 levels
    // of grey count as ink. That leaves out the light shades at the edges of a stroke and works
    // for any ground colour.
    const QColor behind = empty.pixelColor(0, 0);
    int ink = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            ink += std::abs(qGray(empty.pixelColor(x, y).rgb()) - qGray(behind.rgb())) > 40;
    EXPECT_GT(ink, 6) << "a magnifying glass while nothing is typed";
    EXPECT_EQ(clear->defaultAction()->property("symbol").toString(), QStringLiteral("xmark.circle.fill"));
    EXPECT_FALSE(clear->defaultAction()->icon().isNull());

    auto *view = window->findChild<QToolButton *>(QStringLiteral("viewOptions"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(drawnText(*view).isEmpty()) << "no \"View\" text";
    EXPECT_FALSE(view->icon().isNull());
    EXPECT_EQ(view->property("symbol").toString(), QStringLiteral("slider.horizontal.3"));
    EXPECT_EQ(view->accessibleName(), QStringLiteral("View options"));

    QMenu *more = window->moreButton()->menu();
    // Builds the items, since the menu isn't opened; without it the list could be out of date or
    // empty.
    emit more->aboutToShow();
    QStringList symbols;
    for (QAction *action : more->actions()) {
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        symbols.append(action->property("symbol").toString());
    }
    EXPECT_EQ(symbols, (QStringList{"arrowshape.turn.up.forward", "bell"}));
    // A selected More is outlined: its edge, blank before, carries ink after.
    const auto edgeInk = [&] {
        settleLayouts();
        const QImage picture = window->moreButton()->grab().toImage();
        const QColor behind = picture.pixelColor(int(3 * picture.devicePixelRatio()), picture.height() / 2);
        int ink = 0;
        for (int y = 0; y < picture.height(); ++y)
            ink += std::abs(qGray(picture.pixelColor(0, y).rgb()) - qGray(behind.rgb())) > 20;
        return ink;
    };
    EXPECT_EQ(edgeInk(), 0) << "no capsule while the view is a tab";
    // The second item is Reminders, after Follow-ups. Choosing it makes More the selected tab,
    // which is what gives it an outline.
    more->actions().at(1)->trigger();
    ASSERT_EQ(window->moreButton()->text(), QStringLiteral("Reminders"));
    EXPECT_GT(edgeInk(), 2) << "the selected More's capsule";
    window->choose(TaskView::allOpen);

    QToolButton *filter = window->filterButton();
    EXPECT_EQ(filter->text(), QStringLiteral("Filter"));
    EXPECT_EQ(filter->property("symbol").toString(), QStringLiteral("line.3.horizontal.decrease.circle"));
    EXPECT_FALSE(filter->icon().isNull());
    // Taken before any filter is set, as the measure for the growth that the count causes.
    const int plain = filter->sizeHint().width();
    TaskFilters two;
    two.flagged = true;
    two.recurring = true;
    window->setFilters(two);
    EXPECT_EQ(filter->text(), QStringLiteral("Filter"));
    EXPECT_EQ(filter->property("symbol").toString(), QStringLiteral("line.3.horizontal.decrease.circle.fill"));
    EXPECT_EQ(filter->property("count").toInt(), 2);
    // Asks for more than the width of the digit alone, so that a "2" simply added to the text,
    // without its capsule's padding, would not be enough.
    EXPECT_GT(filter->sizeHint().width(), plain + filter->fontMetrics().horizontalAdvance(QStringLiteral("2")))
        << "room for the count's capsule";
    EXPECT_EQ(filter->accessibleName(), QStringLiteral("Filter, 2 active"));
    settleLayouts();
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-header-filtered.png")));
    window->setPalette(AppearanceController::darkPalette());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-header-filtered-dark.png")));
    // A default palette takes the override away again, so the pictures after this one are drawn
    // from the application's colours.
    window->setPalette(QPalette());
    window->setFilters(TaskFilters());

    QPushButton *newTask = window->newTaskButton();
    EXPECT_EQ(newTask->text(), QStringLiteral("New Task"));
    EXPECT_TRUE(holdsPurple(newTask->grab().toImage())) << "the check on its purple disc";
}

// The header's spacings: "Tasks" and its count 8 apart; a tab's title 12 from its capsule's
// ends and 5 from its top and bottom, More's 10 and 4.
TEST_F(TasksScreen, TheHeaderKeepsItsSpacings)
{
    open();
    window->choose(TaskView::allOpen);
    settleLayouts();
    auto *title = window->findChild<QLabel *>(QStringLiteral("tasksTitle"));
    ASSERT_TRUE(title);
    const QLabel *count = window->countLabel();
    // The gap runs from the title's right edge to the count's left edge, both in their common
    // parent's coordinates.
    EXPECT_EQ(count->x() - (title->x() + title->width()), 8);
    // A label's baseline is its top plus its upper margin plus the ascent of its font. The two
    // labels differ in font size, so equal tops would put the texts on different lines.
    EXPECT_EQ(title->y() + title->fontMetrics().ascent() + title->contentsMargins().top(),
              count->y() + count->fontMetrics().ascent() + count->contentsMargins().top())
        << "on one baseline";

    const struct {
        const char *name;
        int sides, ends;
    } tabs[] = {{"tab-allOpen", 12, 5}, {"tab-waiting", 12, 5}, {"moreTab", 10, 4}};
    for (const auto &t : tabs) {
        SCOPED_TRACE(t.name);
        auto *tab = window->findChild<QToolButton *>(QString::fromLatin1(t.name));
        ASSERT_TRUE(tab);
        // Tabs are measured in the medium weight, which is wider than the normal one. A tab sized
        // for the normal weight would pass a looser check and have its title cut when drawn in
        // medium.
        QFont medium = tab->font();
        medium.setWeight(QFont::Medium);
        const QFontMetrics metrics(medium);
        // The padding counts twice, once for each side: "All" needs 24 pixels beyond its text in
        // width and 10 in height, the More tab 20 and 8. The checks are lower bounds, as a style
        // may add to them.
        EXPECT_GE(tab->width(), metrics.horizontalAdvance(tab->text()) + 2 * t.sides);
        EXPECT_GE(tab->height(), metrics.height() + 2 * t.ends);
    }
}

// Where the window is too narrow for the tabs they scroll sideways without a bar and never
// widen it: the wheel brings the last tab in, a click chooses it, and a view chosen otherwise
// brings its tab back in sight.
TEST_F(TasksScreen, TheTabsScrollSidewaysWhereTheWindowIsNarrow)
{
    open();
    QFont large = window->font();
    // The larger font makes the tabs wider than the 720 pixels given below, whatever font the
    // machine uses by default. An assertion further down checks that this worked.
    large.setPointSizeF(large.pointSizeF() * 1.8);
    window->setFont(large);
    window->resize(720, 640);
    window->choose(TaskView::allOpen);
    settleLayouts();
    // The smallest width asked for by the content must not grow with the tabs, or the window
    // couldn't be made this narrow at all.
    EXPECT_LE(window->centralWidget()->minimumSizeHint().width(), 720) << "the tabs don't widen the window";
    auto *strip = window->findChild<QScrollArea *>(QStringLiteral("tabStrip"));
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(strip->verticalScrollBar()->isVisible());
    // A tab counts as in sight when it lies wholly within the viewport; a tab cut at the edge
    // doesn't.
    const auto inSight = [&](const QWidget *tab) {
        return strip->viewport()->rect().contains(QRect(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size()));
    };
    auto *all = window->findChild<QToolButton *>(QStringLiteral("tab-allOpen"));
    auto *completed = window->findChild<QToolButton *>(QStringLiteral("tab-completed"));
    ASSERT_TRUE(all && completed);
    EXPECT_TRUE(inSight(all));
    ASSERT_FALSE(inSight(completed)) << "the tabs are wider than the window here";
    // The layout has to settle first, since the marks depend on the scroll position and on sizes
    // that are still being worked out. A missing mark counts as not shown.
    const auto marked = [&](const char *edge) {
        settleLayouts();
        const QWidget *mark = strip->findChild<QWidget *>(QString::fromLatin1(edge));
        return mark && mark->isVisible();
    };
    EXPECT_TRUE(marked("tabsHiddenAfter")) << "a mark says more tabs follow";
    EXPECT_FALSE(marked("tabsHiddenBefore"));

    // One notch is 120 units of an ordinary vertical wheel, sent to the middle of the strip, and
    // the strip has to turn it into sideways movement. The limit of 40 ends the loop if nothing
    // scrolls, and the assertion after it then fails.
    for (int notch = 0; notch < 40 && !inSight(completed); ++notch) {
        const QPointF at = QRectF(strip->viewport()->rect()).center();
        QWheelEvent wheel(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(strip->viewport(), &wheel);
    }
    ASSERT_TRUE(inSight(completed)) << "the wheel scrolls the tabs sideways";
    EXPECT_TRUE(marked("tabsHiddenBefore"));
    QTest::mouseClick(completed, Qt::LeftButton, {}, completed->rect().center());
    EXPECT_EQ(window->state().view(), TaskView::completed);
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-tabs-scrolled.png"), Widths::asShown));
    {
        // The dark scheme lasts for this block and is taken back at its end, so the checks after
        // it run in the light one again.
        const DarkScheme scheme;
        // The cards follow a change of scheme, or the dark scheme's light text sits on white.
        settleLayouts(); // the scheme reaches the widgets through the event loop
        for (const QFrame *card : window->findChildren<QFrame *>(QStringLiteral("tasksCard")))
            EXPECT_EQ(card->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Base));
        EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-tabs-scrolled-dark.png"), Widths::asShown));
    }

    // The view is chosen by code and not by a click, as its tab is out of sight. The strip has to
    // scroll back on its own.
    window->choose(TaskView::allOpen);
    settleLayouts();
    EXPECT_TRUE(inSight(all)) << "the chosen view's tab is brought back";
}

// A search typed with a space at either end that isn't ASCII (a no-break space, an ideographic
// space from an input method) finds what the bare word finds; a space inside still counts.
TEST_F(TasksScreen, TheSearchIgnoresEverySpaceCharacterAtItsEnds)
{
    stored(QStringLiteral("Buy milk"));
    stored(QStringLiteral("Call the bank"));
    open();
    window->choose(TaskView::allOpen);
    awaitUntil([&] { return listed().size() == 2; });
    QLineEdit *search = window->searchField();
    // ASCII as keys, the rest committed by an input method, as such spaces arrive.
    const auto type = [&](const QString &text) {
        for (QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(search, char(c.unicode()));
                continue;
            }
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(search, &commit);
        }
    };
    // Three samples with different spaces at the ends. The last also has a plain space between its
    // words, which has to stay for "the bank" to be found. Each of them matches one of the two
    // tasks.
    for (const QString &typed : {QStringLiteral("\u3000milk\u00A0"), QStringLiteral("\u2009milk\u202F"),
                                 QStringLiteral(" \u3000the bank\u3000")}) {
        SCOPED_TRACE(typed.toStdString());
        search->clear();
        search->setFocus();
        type(typed);
        // The field keeps what was typed, spaces and all. The trimming belongs to the search and
        // not to the field, which would otherwise shift the text under the user's cursor.
        ASSERT_EQ(search->text(), typed);
        EXPECT_EQ(listed().size(), 1);
    }
    search->clear();
    // The stored title has an ordinary space between the two words, and this search an ideographic
    // one. The two aren't treated as equal inside the text, so nothing is found.
    type(QStringLiteral("the\u3000bank"));
    EXPECT_TRUE(listed().isEmpty()) << "a space inside the search is part of it";
}

// What a screen reader says for the search field's clear button, and what pressing it does.
TEST_F(TasksScreen, TheSearchClearButtonIsNamedAndClears)
{
    open();
    QLineEdit *search = window->searchField();
    QTest::keyClicks(search, QStringLiteral("milk"));
    ASSERT_EQ(window->state().search(), QStringLiteral("milk"));
    QToolButton *clear = nullptr;
    // The field may hold further buttons that are hidden, so the one showing while there is text
    // is taken.
    for (QToolButton *button : search->findChildren<QToolButton *>())
        if (button->isVisibleTo(search))
            clear = button;
    ASSERT_TRUE(clear) << "a clear button shows while there is a search text";
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(clear);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Clear search"));
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear search"));
    // The button has to clear both the field and the window's search. A field emptied without
    // telling the window would leave the list narrowed by a text nobody sees.
    clear->click();
    EXPECT_EQ(window->state().search(), QString());
    EXPECT_EQ(search->text(), QString());
}

// The panel writes each choice straight into the window's filters, so the checks read the window's
// state. The steps build on one another: the completed switches, then the due range, then the
// priorities, and at the end Clear, which has to undo all of them at once.
TEST_F(TasksScreen, FilterPanelKeepsItsRulesAndCounts)
{
    // Moves the fixture's clock to noon. The date stays 10 March, and the custom range below
    // starts on it.
    now = tasksBerlinTime(2025, 3, 10, 12, 0);
    stored(QStringLiteral("Open one"));
    stored(QStringLiteral("Done one"), [](TaskRecord &t) {
        t.status = TaskStatus::completed;
        t.completedAt = t.createdAt;
    });
    open();
    window->choose(TaskView::allOpen);
    TaskFilterMenu *panel = window->filterMenu();
    EXPECT_FALSE(panel->clearButton()->isEnabled());
    // There are two tasks, but the completed one is left out until a filter lets it in.
    EXPECT_EQ(panel->matchingLabel()->text(), QStringLiteral("1 task"));
    // Completed only makes no sense without completed tasks being included, so switching it on
    // switches the other on too. Switching it off again leaves the other on, and the count goes
    // from 1 to 2.
    panel->toggle(QStringLiteral("completedOnly"))->click();
    EXPECT_TRUE(panel->toggle(QStringLiteral("includeCompleted"))->isChecked());
    EXPECT_TRUE(panel->clearButton()->isEnabled());
    panel->toggle(QStringLiteral("completedOnly"))->click();
    EXPECT_EQ(panel->matchingLabel()->text(), QStringLiteral("2 tasks")) << "including completed adds the done one";
    QCheckBox *shared = panel->toggle(QStringLiteral("shared"));
    EXPECT_FALSE(shared->isEnabled());

    // Chosen from the picker's list, as the user chooses: each choice of Custom Range… starts the
    // range at today through today + 6 days, a repeated one too.
    const auto chooseDue = [&](const QString &tag) {
        // Opens the list, moves to the entry whose data is the tag and confirms with Return.
        // Setting the index by code wouldn't do: choosing the entry that is current already
        // changes no index, and the test needs that choice to count as well.
        QComboBox *due = panel->duePicker();
        due->showPopup();
        due->view()->setCurrentIndex(due->model()->index(due->findData(tag), 0));
        QTest::keyClick(due->view(), Qt::Key_Return);
    };
    chooseDue(QStringLiteral("range"));
    ASSERT_TRUE(window->state().filters().due);
    EXPECT_EQ(window->state().filters().due->from, (LocalDate{2025, 3, 10}));
    EXPECT_EQ(window->state().filters().due->through, (LocalDate{2025, 3, 16}));
    // Gives the range a different start, so that choosing Custom Range… again has something to
    // reset.
    panel->fromField()->setDate(QDate(2025, 3, 1));
    EXPECT_EQ(window->state().filters().due->from, (LocalDate{2025, 3, 1}));
    chooseDue(QStringLiteral("range"));
    EXPECT_EQ(window->state().filters().due->from, (LocalDate{2025, 3, 10})) << "Custom Range… chosen again";
    EXPECT_EQ(window->state().filters().due->through, (LocalDate{2025, 3, 16}));
    // The range's pickers and the due picker read by what they set.
    const auto name = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    EXPECT_EQ(name(panel->fromField()), QStringLiteral("From"));
    EXPECT_EQ(name(panel->throughField()), QStringLiteral("Through"));
    QLabel *dueLabel = nullptr;
    // Found by its text, since the label is checked for being tied to the picker: a buddy is what
    // passes a label's meaning on to the field beside it.
    for (QLabel *label : panel->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Due date"))
            dueLabel = label;
    ASSERT_TRUE(dueLabel);
    EXPECT_EQ(dueLabel->buddy(), panel->duePicker());
    EXPECT_EQ(panel->duePicker()->accessibleName(), QStringLiteral("Due date"));
    // Up on "From"'s day, past "Through": the range is stored ascending, and "From" keeps
    // counting up from what it shows.
    panel->show();
    panel->activateWindow();
    panel->fromField()->setFocus();
    // Key Up changes the section that holds the cursor, so the day has to be chosen for a press to
    // mean one day.
    panel->fromField()->setCurrentSection(QDateTimeEdit::DaySection);
    // Starts at 10 March with the range ending on the 16th. The seventh press passes the end: the
    // field shows the 17th while the filter holds 16 to 17. If the field were then set to the
    // stored start, it would jump back to the 16th and could never reach the 18th, which the
    // eighth press gives.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(panel->fromField(), Qt::Key_Up);
    EXPECT_EQ(panel->fromField()->date(), QDate(2025, 3, 18));
    EXPECT_EQ(window->state().filters().due->from, (LocalDate{2025, 3, 16})) << "a swapped range is stored ascending";
    EXPECT_EQ(window->state().filters().due->through, (LocalDate{2025, 3, 18}));

    QMenu *priorities = panel->priorityMenu()->menu();
    // Priorities add up. Low and High are both in force after the two triggers, and the button
    // shows how many there are.
    tasksMenuAction(priorities, QStringLiteral("Low"))->trigger();
    tasksMenuAction(priorities, QStringLiteral("High"))->trigger();
    EXPECT_EQ(panel->priorityMenu()->text(), QStringLiteral("Priority (2)"));
    EXPECT_TRUE(saveScreen(*panel, QStringLiteral("tasks-filter.png")));
    panel->clearButton()->click();
    EXPECT_EQ(window->state().filters(), TaskFilters());
    EXPECT_FALSE(panel->clearButton()->isEnabled());
}

// Below 640 pixels columnWidths() gives nothing, which means the narrow layout without columns.
// From 640 on there are four, the first of them 264 plus 44, that is 308 pixels wide.
TEST_F(TasksScreen, TableGeometryKeysAndCounts)
{
    EXPECT_TRUE(TasksWindow::columnWidths(639).empty());
    const std::vector<int> widths = TasksWindow::columnWidths(640);
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_EQ(widths[0], 264 + 44);

    stored(QStringLiteral("Done"), [](TaskRecord &t) {
        t.status = TaskStatus::completed;
        t.completedAt = t.createdAt;
    });
    stored(QStringLiteral("Wait A"), [](TaskRecord &t) { t.status = TaskStatus::waiting; });
    stored(QStringLiteral("Wait B"), [](TaskRecord &t) { t.status = TaskStatus::waiting; });
    open();
    window->choose(TaskView::allOpen);
    TaskFilters include;
    include.setIncludeCompleted(true);
    window->setFilters(include);
    ASSERT_EQ(window->groups().size(), 1u);
    // The key under which a collapsed group is remembered is made of the view, the kind of
    // grouping and its value. The value is empty for tasks without an assignee, hence the colon at
    // the end. The overdue group has no value, so its key stops after the kind.
    EXPECT_EQ(window->collapseKey(window->groups().front().key), QStringLiteral("allOpen:assignee:"));
    const QModelIndex header = window->table()->model()->index(0, 0);
    // All three tasks are listed, as completed ones are included, but the header's count ends in
    // 2: the waiting tasks count and the completed one doesn't.
    EXPECT_TRUE(header.data().toString().endsWith(QStringLiteral("  2"))) << header.data().toString().toStdString();
    window->choose(TaskView::today);
    EXPECT_EQ(window->collapseKey(TaskGroup::Key::overdue()), QStringLiteral("today:overdue"));
}

// The two sortable headers tell their state in three ways, which have to agree: the spoken text,
// the chevron's name and the painted chevron. The steps run in sequence on one window, so each
// starts from the order that the step before it left.
TEST_F(TasksScreen, TheTitleAndDueHeadersSortAndSayHow)
{
    stored(QStringLiteral("Beta"));
    stored(QStringLiteral("Alpha"));
    open();
    window->choose(TaskView::allOpen);
    QHeaderView *header = window->columnHeader();
    ASSERT_TRUE(header->isVisible());
    const auto said = [&](int column) {
        return header->model()->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString();
    };
    const auto chevron = [&](int column) {
        return header->model()->headerData(column, Qt::Horizontal, TaskTableModel::SortChevronRole).toString();
    };
    // Pixels unlike the header's ground just after a column's title: where the chevron goes.
    const auto inkAfterTitle = [&](int column) {
        // Scans a strip of 16 pixels that begins behind the column's title, after 6 pixels of
        // padding and the width of its text. The ground is sampled 8 pixels before the section's
        // end, where neither text nor chevron reaches, so the count works in any colour scheme.
        const QImage shot = header->grab().toImage();
        const int start = header->sectionViewportPosition(column);
        const int from = start + 6 + header->fontMetrics().horizontalAdvance(
                                         header->model()->headerData(column, Qt::Horizontal).toString());
        const int ground = qGray(shot.pixel(start + header->sectionSize(column) - 8, header->height() / 2));
        int ink = 0;
        for (int x = from; x < from + 16; ++x)
            for (int y = 2; y < header->height() - 2; ++y)
                ink += std::abs(qGray(shot.pixel(x, y)) - ground) > 40 ? 1 : 0;
        return ink;
    };
    constexpr int title = TaskTableModel::titleColumn, due = TaskTableModel::dueColumn;
    // A first click on a column that isn't sorted sorts it ascending, a second one reverses it,
    // and going to the other column starts ascending again. The first entry, with -1, clicks
    // nothing and checks the order in which the window opens, by due date.
    const struct {
        int click;
        const char *title, *titleChevron, *due, *dueChevron;
    } steps[] = {
        {-1, "Sort by Title", "", "Due date, sorted ascending", "up"},
        {title, "Title, sorted ascending", "up", "Sort by Due date", ""},
        {title, "Title, sorted descending", "down", "Sort by Due date", ""},
        {due, "Sort by Title", "", "Due date, sorted ascending", "up"},
        {due, "Sort by Title", "", "Due date, sorted descending", "down"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.click);
        if (step.click >= 0)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(step.click) + 8, header->height() / 2));
        EXPECT_EQ(said(title), QString::fromUtf8(step.title));
        EXPECT_EQ(chevron(title), QString::fromUtf8(step.titleChevron));
        EXPECT_EQ(said(due), QString::fromUtf8(step.due));
        EXPECT_EQ(chevron(due), QString::fromUtf8(step.dueChevron));
        EXPECT_TRUE(chevron(TaskTableModel::noteColumn).isEmpty());
        EXPECT_GT(inkAfterTitle(step.titleChevron[0] ? title : due), 0) << "the chevron is drawn";
        EXPECT_EQ(inkAfterTitle(step.titleChevron[0] ? due : title), 0) << "only beside the sorted column";
        // The order of the rows is checked for the title alone: neither task has a due date, so
        // sorting by it couldn't tell them apart. The comparison goes through a string_view
        // because two char pointers would be compared by address.
        if (step.click == title) {
            EXPECT_EQ(listed(), step.titleChevron == std::string_view("up")
                                    ? QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")})
                                    : QStringList({QStringLiteral("Beta"), QStringLiteral("Alpha")}));
        }
    }
    // A screen reader hears the same names on the header cells.
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(window->table());
    ASSERT_TRUE(access);
    QStringList headers;
    // The table's accessible children mix rows and header cells, so the header cells are picked
    // out by their role. The last step left the list sorted by due date, descending.
    for (int i = 0; i < access->childCount(); ++i)
        if (QAccessibleInterface *child = access->child(i); child && child->role() == QAccessible::ColumnHeader)
            headers << child->text(QAccessible::Name);
    EXPECT_TRUE(headers.contains(QStringLiteral("Due date, sorted descending"))) << headers.join(u'|').toStdString();
    EXPECT_TRUE(headers.contains(QStringLiteral("Sort by Title"))) << headers.join(u'|').toStdString();
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-sorted-by-due-descending.png")));

    // A sort chosen in the view options names no column.
    delete window.data();
    // Written after the window is gone, so the window can't store its own sort over it, and before
    // the next one opens and reads it. Sorting by priority has no column, so both headers just
    // offer to sort.
    settings()->setValue(QStringLiteral("windows/tasks/tasks.sort"), QStringLiteral("priority"));
    open();
    header = window->columnHeader();
    EXPECT_EQ(said(title), QStringLiteral("Sort by Title"));
    EXPECT_EQ(said(due), QStringLiteral("Sort by Due date"));
    EXPECT_TRUE(chevron(title).isEmpty() && chevron(due).isEmpty());
}

// The rows are painted: each row's check is an accessible child that says what it does and
// whether it is checked, and works by its action and by Space.
TEST_F(TasksScreen, EachRowsCheckIsAnAccessibleChildAndAKey)
{
    const TaskRecord task = stored(QStringLiteral("Alpha"), [](TaskRecord &t) { t.flagged = true; });
    open();
    window->choose(TaskView::allOpen);
    QTreeView *table = window->table();
    // Looks the row up from the table again on each call. Completing or reopening a task changes
    // the model, and an interface kept from before could describe a row that no longer exists.
    const auto rowNamed = [&](const QString &prefix) -> QAccessibleInterface * {
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(table);
        for (int i = 0; access && i < access->childCount(); ++i)
            if (QAccessibleInterface *row = access->child(i); row && row->text(QAccessible::Name).startsWith(prefix))
                return row;
        return nullptr;
    };
    const auto check = [&]() -> QAccessibleInterface * {
        // The check is the row's first child. Null stands for a missing row as well as for a row
        // without children, and the assertions ask for it before using it.
        QAccessibleInterface *row = rowNamed(QStringLiteral("Alpha"));
        return row && row->childCount() > 0 ? row->child(0) : nullptr;
    };
    QAccessibleInterface *row = rowNamed(QStringLiteral("Alpha"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Alpha, Flagged"));
    QStringList children;
    for (int i = 0; i < row->childCount(); ++i)
        children << row->child(i)->text(QAccessible::Name);
    // The children follow the columns: check, due date, note, assignee. Empty cells are still
    // spoken, as "No due date" and "Unassigned", so that a listener isn't left with silence.
    EXPECT_EQ(children, (QStringList{QStringLiteral("Complete Alpha"), QStringLiteral("No due date"),
                                     QStringLiteral("Open note Plans"), QStringLiteral("Unassigned")}));
    ASSERT_TRUE(check());
    EXPECT_EQ(check()->role(), QAccessible::CheckBox);
    EXPECT_TRUE(check()->state().checkable);
    EXPECT_FALSE(check()->state().checked);
    ASSERT_TRUE(check()->actionInterface());
    // Toggles through the action that assistive software would call, without a mouse or a focus.
    // The task stays listed when completed, so its row can still be found and its check now offers
    // to reopen it.
    check()->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    awaitUntil([&] { return current(task.id).isCompleted(); });
    ASSERT_TRUE(check());
    EXPECT_EQ(check()->text(QAccessible::Name), QStringLiteral("Reopen Alpha"));
    EXPECT_TRUE(check()->state().checked);

    // Space on the current row does the same.
    table->setFocus();
    // The row is found by the task's id, since a group header may come before it and shift the row
    // numbers.
    const QModelIndex at = static_cast<TaskTableModel *>(table->model())->indexOf(task.id);
    ASSERT_TRUE(at.isValid());
    table->setCurrentIndex(at);
    QTest::keyClick(table, Qt::Key_Space);
    awaitUntil([&] { return !current(task.id).isCompleted(); });
    EXPECT_EQ(check()->text(QAccessible::Name), QStringLiteral("Complete Alpha"));
}

TEST_F(TasksScreen, AGroupsAddButtonStartsTheSheetOnItsDayOrAssignee)
{
    using Kind = TaskDialogRequest::Context::Kind;
    // A group's key decides what a new task starts with. A day gives a date context, an assignee
    // fills the assignee and leaves the context global, and the keys for a note, overdue tasks or
    // no date give a plain request. Requests carry an id of their own, so two for the same day
    // still differ.
    const LocalDate march9{2025, 3, 9};
    TaskDialogRequest day = TasksWindow::groupRequest(TaskGroup::Key::onDay(march9));
    EXPECT_EQ(day.context, TaskDialogRequest::Context::date(march9));
    EXPECT_EQ(day.origin, TaskDialogRequest::Origin::tasks);
    EXPECT_FALSE(day.assignee);
    EXPECT_EQ(TasksWindow::groupRequest(TaskGroup::Key::assignedTo(TaskRecord::me())).assignee, TaskRecord::me());
    const TaskDialogRequest unassigned = TasksWindow::groupRequest(TaskGroup::Key::assignedTo(std::nullopt));
    EXPECT_FALSE(unassigned.assignee);
    EXPECT_EQ(unassigned.context.kind, Kind::global);
    for (const TaskGroup::Key &key : {TaskGroup::Key::note(noteID), TaskGroup::Key::overdue(), TaskGroup::Key::noDate()}) {
        const TaskDialogRequest plain = TasksWindow::groupRequest(key);
        EXPECT_EQ(plain.context.kind, Kind::global);
        EXPECT_FALSE(plain.assignee);
    }
    EXPECT_NE(day.id, TasksWindow::groupRequest(TaskGroup::Key::onDay(march9)).id) << "each request is new";

    // A click on the header's "+" asks for the sheet; a second one leaves the open request alone.
    stored(QStringLiteral("Mine"), [](TaskRecord &t) { t.assignee = TaskRecord::me(); });
    open();
    window->choose(TaskView::allOpen);
    QTreeView *table = window->table();
    // Row 0 is the header of the only group, as the one task is assigned to "me" and the default
    // grouping is by assignee.
    const QModelIndex header = table->model()->index(0, 0);
    ASSERT_TRUE(header.data(TaskTableModel::IsGroupRole).toBool());
    EXPECT_EQ(header.data(Qt::ToolTipRole).toString(), QStringLiteral("New task in Me"));
    // The "+" is painted and not a widget, so its place is worked out with the same function that
    // the row class offers for it, given the header's rectangle in the viewport.
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.rect = table->visualRect(header);
    const QPoint plus = TaskTableRow::addButtonRect(option, header).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, plus);
    ASSERT_TRUE(model.presentation().taskDialog());
    const TaskDialogRequest first = *model.presentation().taskDialog();
    EXPECT_EQ(first.assignee, TaskRecord::me());
    EXPECT_EQ(first.origin, TaskDialogRequest::Origin::tasks);
    // The dialog request from the first click is still open. The same id afterwards shows that it
    // wasn't replaced, which would have thrown away what the user had entered.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, plus);
    EXPECT_EQ(model.presentation().taskDialog()->id, first.id);

    // A screen reader hears the button by its name and presses it there.
    model.presentation().setTaskDialog(std::nullopt);
    QAccessibleInterface *add = nullptr;
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(table);
    // Goes through the children of each accessible row until a name begins with "New "; the outer
    // loop stops as soon as one is found.
    for (int i = 0; access && !add && i < access->childCount(); ++i) {
        QAccessibleInterface *row = access->child(i);
        for (int c = 0; row && c < row->childCount(); ++c)
            if (row->child(c)->text(QAccessible::Name).startsWith(QStringLiteral("New ")))
                add = row->child(c);
    }
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(QAccessible::Name), QStringLiteral("New Task in Me"));
    EXPECT_EQ(add->role(), QAccessible::Button);
    ASSERT_TRUE(add->actionInterface());
    add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(model.presentation().taskDialog());
    EXPECT_EQ(model.presentation().taskDialog()->assignee, TaskRecord::me());
}

// The card, top to bottom: the column titles and their divider, the quick-add row and its
// divider, then the tasks; the titles line up with the columns below them.
TEST_F(TasksScreen, TheColumnTitlesSitAboveTheQuickAddRow)
{
    stored(QStringLiteral("Alpha"));
    open();
    window->choose(TaskView::allOpen);
    QHeaderView *header = window->columnHeader();
    QTreeView *table = window->table();
    QLineEdit *quickAdd = window->quickAddField();
    ASSERT_TRUE(header->isVisibleTo(window.data()));
    EXPECT_TRUE(table->isHeaderHidden()) << "the table's own header would sit below quick add";
    // Positions in different parents can't be compared directly, so they are mapped to the window
    // first.
    const auto at = [&](QWidget *w) { return w->mapTo(window.data(), QPoint(0, 0)); };
    EXPECT_LE(at(header).y() + header->height(), at(quickAdd).y());
    EXPECT_LT(at(quickAdd).y() + quickAdd->height(), at(table).y());
    // The titles live in a header outside the table. Its sections have to match the table's
    // columns in both start and width, or the titles would stand over the wrong cells.
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(at(header->viewport()).x() + header->sectionViewportPosition(c),
                  at(table->viewport()).x() + table->columnViewportPosition(c));
        EXPECT_EQ(header->sectionSize(c), table->columnWidth(c));
    }
    // Dragging a title's edge sizes its column.
    header->resizeSection(TaskTableModel::dueColumn, header->sectionSize(TaskTableModel::dueColumn) + 30);
    EXPECT_EQ(table->columnWidth(TaskTableModel::dueColumn), header->sectionSize(TaskTableModel::dueColumn));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-window-column-titles.png"), Widths::asShown));

    // No titles over the empty state.
    window->setSearch(QStringLiteral("zzz"));
    EXPECT_TRUE(window->groups().empty());
    EXPECT_TRUE(header->isHidden());
}

// Rules of the table model that need no window. The first line of a text is the first that holds a
// character, where vertical tab, form feed, U+0085, U+2028 and U+2029 end a line just as CR and LF
// do. A line of spaces or a tab isn't empty and is returned as written; a text of nothing but
// breaks gives an empty string.
TEST_F(TasksScreen, RowRules)
{
    const struct {
        const char *text;
        const char *first;
    } lines[] = {
        {"\n\nSecond", "Second"},
        {"\r\nOne\r\n", "One"},
        {"\u000BVertical\u000CFeed", "Vertical"},
        {"\u0085One", "One"},
        {"\u2028\u2029Two\nThree", "Two"},
        {"  indented\nnext", "  indented"}, // kept as written
        {"\t\nnext", "\t"},                // only empty lines are passed over
        {"\n\r\u2029", ""},
    };
    for (const auto &row : lines)
        EXPECT_EQ(TaskTableModel::firstLine(QString::fromUtf8(row.text)), QString::fromUtf8(row.first)) << row.text;

    TaskRecord task = makeTask(ID::make(), noteID, QStringLiteral("t"));
    // Due on the day before the fixture's now. For a due date without a time the whole of that day
    // has to pass before the task is overdue, and at 16:00 on 10 March it has.
    task.due = When::date(LocalDate{2025, 3, 9}, tasksZone);
    task.status = TaskStatus::waiting;
    EXPECT_TRUE(TaskTableModel::showsOverdue(task, now)) << "yesterday's date-only due of a waiting task";
    task.status = TaskStatus::completed;
    EXPECT_FALSE(TaskTableModel::showsOverdue(task, now)) << "completed is never red";
    task.status = TaskStatus::canceled;
    EXPECT_FALSE(TaskTableModel::showsOverdue(task, now)) << "canceled is never red";
    task.flagged = true;
    task.priority = TaskPriority::high;
    // The priority comes before the flag whatever order they were set in. The task is canceled at
    // this point, which changes nothing about its badges.
    EXPECT_EQ(TaskTableModel::badges(task, nullptr), (QStringList{"priority:high", "flag"}));
}

// Checks the model's texts for two extremes, a task with everything set and one with nothing,
// without a window. Each cell has up to three texts, for showing, for the tooltip and for a screen
// reader, and an empty value is a dash to the eye but words to the ear.
TEST_F(TasksScreen, RowCellTexts)
{
    TaskRecord overdue = makeTask(ID::make(), noteID, QStringLiteral("Late"));
    overdue.due = When::date(LocalDate{2025, 3, 9}, tasksZone);
    overdue.assignee = TaskRecord::me();
    overdue.flagged = true;
    overdue.priority = TaskPriority::medium;
    TaskRecord undated = makeTask(ID::make(), noteID, QStringLiteral("Someday"));
    TaskTableModel table;
    TaskTableModel::Context context;
    context.noteTitle = [](const QString &) { return QStringLiteral("Plans"); };
    context.now = now;
    context.zone = QTimeZone(tasksZone.toUtf8());
    // A group with the key all() gets no header row, so the first task is row 0 and the second row
    // 1.
    table.reset({TaskGroup{TaskGroup::Key::all(), {overdue, undated}}}, context);
    // Worked out by the same formatter and for the default locale, so the expectation holds
    // whatever date style the machine uses.
    const QString full = TaskDateText::fullText(*overdue.due, QLocale());
    const QModelIndex late = table.index(0, 0);
    const QModelIndex none = table.index(1, 0);
    const struct {
        QModelIndex row;
        int column;
        int role;
        QString text;
    } cells[] = {
        {late, TaskTableModel::titleColumn, Qt::AccessibleTextRole, QStringLiteral("Late, Medium priority, Flagged")},
        {none, TaskTableModel::titleColumn, Qt::AccessibleTextRole, QStringLiteral("Someday")},
        {late, TaskTableModel::dueColumn, Qt::ToolTipRole, full},
        {late, TaskTableModel::dueColumn, Qt::AccessibleTextRole, QStringLiteral("Overdue, due ") + full},
        {late, TaskTableModel::noteColumn, Qt::ToolTipRole, QStringLiteral("Open \u201CPlans\u201D at this task")},
        {late, TaskTableModel::noteColumn, Qt::AccessibleTextRole, QStringLiteral("Open note Plans")},
        {late, TaskTableModel::assigneeColumn, Qt::DisplayRole, QStringLiteral("Me")},
        {none, TaskTableModel::dueColumn, Qt::DisplayRole, QStringLiteral("\u2014")},
        {none, TaskTableModel::dueColumn, Qt::AccessibleTextRole, QStringLiteral("No due date")},
        {none, TaskTableModel::assigneeColumn, Qt::DisplayRole, QStringLiteral("\u2014")},
        {none, TaskTableModel::assigneeColumn, Qt::AccessibleTextRole, QStringLiteral("Unassigned")},
    };
    for (const auto &cell : cells)
        EXPECT_EQ(cell.row.siblingAtColumn(cell.column).data(cell.role).toString(), cell.text)
            << cell.row.row() << "/" << cell.column << "/" << cell.role;
    EXPECT_EQ(table.headerData(TaskTableModel::dueColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Due date"));
    EXPECT_EQ(table.headerData(TaskTableModel::noteColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Assigned note"));

    // The narrow caption line: the due text or a dash, the note, and "Me" only for a task of mine.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 60);
    option.fontMetrics = QFontMetrics(QApplication::font());
    // The caption is asked for by the row's first index and gathers the texts of the other columns
    // by itself. The option gives it the width and the font from which the places of the cells
    // follow.
    const TaskTableRow::Caption mine = TaskTableRow::caption(option, late);
    EXPECT_EQ(mine.due, late.siblingAtColumn(TaskTableModel::dueColumn).data().toString());
    EXPECT_EQ(mine.note, QStringLiteral("Plans"));
    EXPECT_EQ(mine.assignee, QStringLiteral("Me"));
    EXPECT_GT(mine.noteRect.left(), mine.dueRect.right());
    const TaskTableRow::Caption nobody = TaskTableRow::caption(option, none);
    EXPECT_EQ(nobody.due, QStringLiteral("\u2014"));
    EXPECT_TRUE(nobody.assignee.isEmpty());
    // The store keeps only "me", but a row shows any other assignee as a dash, in the caption too.
    TaskRecord theirs = makeTask(ID::make(), noteID, QStringLiteral("Ask about the lease"));
    theirs.assignee = QStringLiteral("someone-else");
    // Resetting the model makes the indexes taken before it invalid, so the row is looked up anew
    // from here on.
    table.reset({TaskGroup{TaskGroup::Key::all(), {theirs}}}, context);
    EXPECT_EQ(table.index(0, TaskTableModel::assigneeColumn).data().toString(), QStringLiteral("\u2014"));
    EXPECT_EQ(TaskTableRow::caption(option, table.index(0, 0)).assignee, QStringLiteral("\u2014"));
}

// What a row painted inside `area` of a viewport grab, on the table's white: the columns its ink
// spans, the darkest grey of that ink and the span of its red ink.
struct RowInk {
    // The starting values stand for no ink: left lies beyond right, and the width is then 0
    // instead of a negative number. The same holds for the red span. 255 is white, so any ink
    // lowers darkest.
    int left = INT_MAX, right = -1, darkest = 255, redLeft = INT_MAX, redRight = -1;
    int width() const { return right < left ? 0 : right - left + 1; }
    int redWidth() const { return redRight < redLeft ? 0 : redRight - redLeft + 1; }
};

// The area is in logical pixels and the picture in device pixels. At a ratio of 2 an area from 10
// to 19 covers the pixels 20 to 39. The loops are cut to the picture, so an area reaching beyond
// it is no error.
RowInk rowInk(const QImage &image, const QRect &area)
{
    RowInk ink;
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels(QPoint(int(area.left() * ratio), int(area.top() * ratio)),
                       QPoint(int((area.right() + 1) * ratio) - 1, int((area.bottom() + 1) * ratio) - 1));
    for (int y = std::max(0, pixels.top()); y <= std::min(image.height() - 1, pixels.bottom()); ++y)
        for (int x = std::max(0, pixels.left()); x <= std::min(image.width() - 1, pixels.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Lighter than 235 counts as the white ground, which also drops the faintest edge
            // pixels. The function therefore suits unselected rows in the light scheme and nothing
            // darker.
            if (qGray(c.rgb()) > 235)
                continue;
            // Converted back to logical pixels, so that the spans can be compared with font
            // metrics.
            const int column = int(x / ratio);
            ink.left = std::min(ink.left, column);
            ink.right = std::max(ink.right, column);
            ink.darkest = std::min(ink.darkest, qGray(c.rgb()));
            // Red has to lead both other channels by 60, which keeps out greys and black but lets
            // blended edges of red text in.
            if (c.red() - std::max(c.green(), c.blue()) > 60) {
                ink.redLeft = std::min(ink.redLeft, column);
                ink.redRight = std::max(ink.redRight, column);
            }
        }
    return ink;
}

// The row's cells as the window paints them: the overdue date after its symbol in red, the note
// and "Me" after theirs in the secondary grey, a long title over two lines, and in the narrow
// layout the caption's cells with their symbols.
TEST_F(TasksScreen, RowCellsShowTheirSymbolsAndALongTitleWraps)
{
    const LocalDate today{2025, 3, 10};
    const TaskRecord late = stored(QStringLiteral("Call the landlord"), [&](TaskRecord &t) {
        // Two days before the fixture's date, so the task is overdue and its date is painted in
        // red.
        t.due = When::date(today.addingDays(-2), tasksZone);
        t.assignee = TaskRecord::me();
    });
    const QString longTitle = QStringLiteral(
        "Collect the receipts for the kitchen repairs, the boiler service and the new windows before the meeting");
    const TaskRecord wordy = stored(longTitle);
    open(1000);
    // Without grouping there are no headers between the rows, and the list consists of the two
    // tasks.
    window->state().setGrouping(TaskGrouping::none);
    window->choose(TaskView::allOpen);
    settleLayouts();
    QPointer<QTreeView> table = window->table();
    ASSERT_TRUE(table);
    auto *rows = qobject_cast<TaskTableModel *>(table->model());
    ASSERT_TRUE(rows);
    const QFontMetrics metrics(table->font());
    const int line = metrics.height();
    // One picture serves for all the checks of the wide layout, so they describe the same moment.
    const QImage shot = table->viewport()->grab().toImage();
    const QModelIndex lateRow = rows->indexOf(late.id);
    ASSERT_TRUE(lateRow.isValid());

    const QModelIndex due = lateRow.siblingAtColumn(TaskTableModel::dueColumn);
    const RowInk dueInk = rowInk(shot, table->visualRect(due));
    // The red has to span more than the date's text by at least half a line's height. Text alone
    // can't reach that, so something red of about that size stands before it.
    EXPECT_GE(dueInk.redWidth(), metrics.horizontalAdvance(due.data().toString()) + line / 2)
        << "the overdue date has its red symbol before it";
    for (int column : {int(TaskTableModel::noteColumn), int(TaskTableModel::assigneeColumn)}) {
        SCOPED_TRACE(column);
        const QModelIndex cell = lateRow.siblingAtColumn(column);
        const RowInk ink = rowInk(shot, table->visualRect(cell));
        EXPECT_GE(ink.width(), metrics.horizontalAdvance(cell.data().toString()) + line / 2) << "a symbol before the text";
        // Text in the primary black would bring the darkest pixel close to 0. A value above 60
        // therefore shows a lighter colour, whatever its exact shade.
        EXPECT_GT(ink.darkest, 60) << "in the secondary grey, not the primary black";
    }

    // The long title takes a second line, and its row is as tall as both.
    const QRect wordyRect = table->visualRect(rows->indexOf(wordy.id));
    // Two lines of text plus 6 pixels above and 6 below.
    EXPECT_GE(wordyRect.height(), 2 * line + 12);
    const int titleLeft = wordyRect.left() + 4 + TaskTableRow::checkWidth;
    // Covers the second line of the title alone: past the 6 pixels of padding and the first line,
    // and a pixel less at either end so that strokes of the neighbouring lines stay out. On the
    // left it begins behind the checkbox.
    const RowInk second = rowInk(shot, QRect(titleLeft, wordyRect.top() + 6 + line + 1, wordyRect.right() - titleLeft,
                                             line - 2));
    EXPECT_GT(second.width(), metrics.horizontalAdvance(QStringLiteral("the meeting"))) << "the title's second line";

    // The narrow layout, beside the details: every caption shows an assignee that is set,
    // someone else's as a dash.
    window->state().selection = {wordy.id};
    window->refresh();
    window->resize(720, 640);
    settleLayouts();
    ASSERT_TRUE(window->columnHeader()->isHidden());
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.font = table->font();
    option.fontMetrics = metrics;
    option.rect = table->visualRect(rows->indexOf(wordy.id));
    EXPECT_TRUE(TaskTableRow::caption(option, rows->indexOf(wordy.id)).assignee.isEmpty()) << "no assignee, no cell";
    const QImage narrow = table->viewport()->grab().toImage();
    const QRect lateNarrow = table->visualRect(rows->indexOf(late.id));
    // The caption line is set in 0.85 of the table's font size, so its widths have to be measured
    // with that font and not with the title's.
    QFont caption = table->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QFontMetrics captionMetrics(caption);
    // The band below the title's single line. Its top skips the 6 pixels of padding, the title and
    // a small gap, so the title's ink isn't counted as the caption's.
    const RowInk captionInk = rowInk(narrow, QRect(lateNarrow.left(), lateNarrow.top() + 6 + line + 3,
                                                   lateNarrow.width(), captionMetrics.height() - 2));
    EXPECT_GE(captionInk.redWidth(), captionMetrics.horizontalAdvance(due.data().toString()) + captionMetrics.height() / 2)
        << "the caption's overdue date has its symbol too";
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("task-rows-narrow-layout.png"), Widths::asShown));
    window->setPalette(AppearanceController::darkPalette());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("task-rows-narrow-layout-dark.png"), Widths::asShown));
    window->setPalette(QPalette());
    window->resize(1000, 640);
    settleLayouts();
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("task-rows-wide.png"), Widths::asShown));
    window->setPalette(AppearanceController::darkPalette());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("task-rows-wide-dark.png"), Widths::asShown));
}

// Each badge after a title is a drawn symbol as high as the caption, in its colour: the
// repeat arrows and the bell in the rows' secondary colour, the flag in orange; no font's
// character.
TEST_F(TasksScreen, TheBadgesAreDrawnSymbols)
{
    struct Case {
        // give writes the one property that earns the badge, and symbol names the drawing expected
        // for it. Each case uses a task of its own.
        const char *badge;
        QString symbol;
        std::function<void(const TaskRecord &)> give;
        std::optional<QColor> color; // none: the rows' secondary colour
    };
    const std::vector<Case> cases = {
        {"reminder", QStringLiteral("bell"),
         [&](const TaskRecord &task) {
             Reminder reminder;
             reminder.id = ID::make();
             reminder.taskID = task.id;
             reminder.kind = Reminder::Kind::absolute(Instant::now().adding(86400));
             model.store().tasks().performSynchronously(TaskCommand::SetReminders{task.id, {reminder}}, ID::make());
         },
         std::nullopt},
        {"repeat", QStringLiteral("repeat"),
         [&](const TaskRecord &task) {
             model.store().tasks().performSynchronously(TaskCommand::SetRepeat{task.id, RecurrenceRule()}, ID::make());
         },
         std::nullopt},
        {"flag", QStringLiteral("flag.fill"),
         [&](const TaskRecord &task) {
             TaskPatch patch;
             patch.flagged = true;
             model.store().tasks().performSynchronously(TaskCommand::Update{task.id, patch}, ID::make());
         },
         QColor(0xe0, 0x8a, 0x00)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.badge);
        const TaskRecord task = stored(QStringLiteral("Water the plants"), [](TaskRecord &t) {
            t.due = When::date(LocalDate{2030, 1, 7}, QStringLiteral("Europe/Berlin"));
        });
        c.give(task);
        // The commands above went to the store without the repository's knowledge; after this the
        // window that opens next shows the badge.
        await(model.tasks().reloadAll());
        open(1000);
        window->state().setGrouping(TaskGrouping::none);
        window->choose(TaskView::allOpen);
        // With nothing selected the row is painted on the plain ground, which the comparison
        // picture below is filled with.
        window->state().selection = {};
        window->refresh();
        settleLayouts();
        QPointer<QTreeView> table = window->table();
        ASSERT_TRUE(table);
        auto *rows = qobject_cast<TaskTableModel *>(table->model());
        ASSERT_TRUE(rows);
        const QModelIndex title = rows->indexOf(task.id).siblingAtColumn(TaskTableModel::titleColumn);
        ASSERT_TRUE(title.isValid());
        // Exactly this badge and no other, so a symbol found in the cell can't belong to a second
        // badge.
        ASSERT_EQ(title.data(TaskTableModel::BadgesRole).toStringList(), QStringList{QString::fromLatin1(c.badge)});
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            window->setPalette(dark ? AppearanceController::darkPalette() : QPalette());
            const QImage shot = table->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QRect cell = table->visualRect(title);
            QFont caption = table->font();
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            // The badge's side is the height of the caption font, that is 0.85 of the table's font
            // size.
            const int side = QFontMetrics(caption).height();
            // The secondary colour is the text colour at 0.6 of its opacity, taken from the
            // palette now in force, so it is right for both schemes. The flag has a fixed colour
            // in both.
            QColor ink = table->palette().color(QPalette::Text);
            ink.setAlphaF(0.6);
            if (c.color)
                ink = *c.color;
            QImage symbol(side, side, QImage::Format_ARGB32);
            // Filled with the cell's own ground, sampled near its upper right corner away from the
            // title. A translucent or antialiased symbol blends with what is under it, so a
            // different ground would give different pixels.
            symbol.fill(shot.pixelColor(cell.topRight() + QPoint(-2, 2)));
            {
                QPainter painter(&symbol);
                painter.setRenderHint(QPainter::Antialiasing);
                drawListSymbol(&painter, c.symbol, QRectF(0, 0, side, side), ink);
            }
            // The symbol drawn anywhere in the title cell, to a shade.
            const auto drawnAt = [&](int left, int top) {
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        const QColor a = shot.pixelColor(left + x, top + y), b = symbol.pixelColor(x, y);
                        if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 12)
                            return false;
                    }
                return true;
            };
            bool found = false;
            // Where the symbol stands depends on the title's width and the font, so every position
            // that fits into the cell is tried until one matches.
            for (int top = cell.top(); !found && top + side <= cell.bottom() + 1; ++top)
                for (int left = cell.left(); !found && left + side <= cell.right() + 1; ++left)
                    found = drawnAt(left, top);
            EXPECT_TRUE(found) << "the symbol after the title";
            EXPECT_TRUE(saveScreen(*window,
                                   QStringLiteral("task-rows-%1-badge%2.png")
                                       .arg(QString::fromLatin1(c.badge), dark ? QStringLiteral("-dark") : QString()),
                                   Widths::asShown));
        }
        window->setPalette(QPalette());
        // Takes this task out of the list before the next case adds its own under the same title.
        model.store().tasks().performSynchronously(TaskCommand::Trash{{task.id}}, ID::make());
        await(model.tasks().reloadAll());
    }
}

// The priority word sits in the caption 2 font, semibold, 5 points either side inside its capsule.
TEST_F(TasksScreen, ThePriorityCapsuleIsInTheCaption2Font)
{
    const TaskRecord task = stored(QStringLiteral("File the taxes"), [](TaskRecord &t) { t.priority = TaskPriority::medium; });
    open(1000);
    QFont large = window->font();
    large.setPointSizeF(20); // wide enough that the two fonts' words differ by several pixels
    window->setFont(large);
    // No headers and, further down, no selection: the search for orange pixels then sees the plain
    // ground, the title and the capsule.
    window->state().setGrouping(TaskGrouping::none);
    window->choose(TaskView::allOpen);
    window->state().selection = {};
    window->refresh();
    settleLayouts();
    QPointer<QTreeView> table = window->table();
    ASSERT_TRUE(table);
    auto *rows = qobject_cast<TaskTableModel *>(table->model());
    ASSERT_TRUE(rows);
    const QRect cell = table->visualRect(rows->indexOf(task.id).siblingAtColumn(TaskTableModel::titleColumn));
    const QImage shot = table->viewport()->grab().toImage();
    // The capsule's orange tint and word: red well above blue.
    int left = INT_MAX, right = -1;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The tint is faint, so the lead of red over blue need be just 20. Black and grey text
            // has equal channels and stays out. The leftmost and rightmost hits are the capsule's
            // ends.
            if (c.red() - c.blue() > 20) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    // Fails if no orange was found at all, in which case right is still -1 and the width below
    // would be meaningless.
    ASSERT_GE(right, left);
    // The width a capsule should have at a given share of the table's font size: the word in
    // semibold plus 5 pixels on either side.
    const auto capsuleWidth = [&](qreal scale) {
        QFont font = table->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        font.setWeight(QFont::DemiBold);
        return QFontMetrics(font).horizontalAdvance(QStringLiteral("Medium")) + 10;
    };
    // Makes sure the test can tell the sizes apart. The width is compared within one pixel, so the
    // capsules for 0.85 and 0.8 have to differ by at least 3, or the wrong font would pass too.
    ASSERT_GE(capsuleWidth(0.85) - capsuleWidth(0.8), 3);
    EXPECT_NEAR(right - left + 1, capsuleWidth(0.8), 1);
    window->setFont(QFont());
}

// A completed task's check on its purple disc; the details line and the narrow layout's caption
// line in the caption font, smaller than the title's.
TEST_F(TasksScreen, TheCheckIsPurpleAndTheLinesUnderTheTitleAreCaptions)
{
    const TaskRecord done = stored(QStringLiteral("Water the plants"), [](TaskRecord &t) {
        t.status = TaskStatus::completed;
        t.completedAt = t.createdAt;
    });
    const TaskRecord noted = stored(QStringLiteral("HHHH HHHH"), [](TaskRecord &t) {
        // Three lines of details: the first is left empty, the second repeats the title's words
        // and the third must not show. Equal words make the painted widths a comparison of the two
        // font sizes alone.
        std::vector<Block> lines(3);
        lines[1].inlines = {Inline::run(QStringLiteral("HHHH HHHH"), {}, std::nullopt, {})};
        lines[2].inlines = {Inline::run(QStringLiteral("more"), {}, std::nullopt, {})};
        t.details = Blocks::build(lines);
    });
    const TaskRecord other = stored(QStringLiteral("Other"));
    open(1000);
    window->state().setGrouping(TaskGrouping::none);
    window->choose(TaskView::completed);
    settleLayouts();
    QPointer<QTreeView> table = window->table();
    auto *rows = qobject_cast<TaskTableModel *>(table->model());
    ASSERT_TRUE(rows && rows->indexOf(done.id).isValid());
    const QRect doneRow = table->visualRect(rows->indexOf(done.id));
    // Grabs just the strip at the row's left that holds the check, so purple anywhere else in the
    // row can't satisfy the test.
    const QImage check = table->viewport()->grab(QRect(doneRow.left(), doneRow.top(), 4 + TaskTableRow::checkWidth,
                                                       doneRow.height()))
                             .toImage();
    EXPECT_TRUE(holdsPurple(check)) << "the completed check is purple";

    window->choose(TaskView::allOpen);
    settleLayouts();
    const QModelIndex notedRow = rows->indexOf(noted.id);
    ASSERT_TRUE(notedRow.isValid());
    EXPECT_EQ(notedRow.data(TaskTableModel::DetailsRole).toString(), QStringLiteral("HHHH HHHH"))
        << "the first line that isn't empty";
    const int line = QFontMetrics(table->font()).height();
    const QRect wide = table->visualRect(notedRow);
    const int textLeft = wide.left() + 4 + TaskTableRow::checkWidth;
    const QImage shot = table->viewport()->grab().toImage();
    const RowInk title = rowInk(shot, QRect(textLeft, wide.top() + 6, wide.right() - textLeft, line));
    const RowInk details = rowInk(shot, QRect(textLeft, wide.top() + 6 + line + 4, wide.right() - textLeft, line - 2));
    ASSERT_GT(details.width(), 0);
    EXPECT_LT(details.width(), title.width()) << "the same words, smaller";
    // Measured while the note still has its column; after the resize below that column is gone,
    // and this is what its caption cell is compared with.
    const RowInk noteColumn = rowInk(shot, table->visualRect(notedRow.siblingAtColumn(TaskTableModel::noteColumn)));

    // The inspector open beside it leaves the table too narrow for its columns.
    window->state().selection = {other.id};
    window->refresh();
    window->resize(720, 640);
    settleLayouts();
    ASSERT_TRUE(window->columnHeader()->isHidden());
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.font = table->font();
    option.fontMetrics = QFontMetrics(table->font());
    option.rect = table->visualRect(rows->indexOf(noted.id));
    // The place of the note in the caption comes from the same function that gives the caption's
    // texts, so the test needn't repeat how the line is laid out.
    const TaskTableRow::Caption caption = TaskTableRow::caption(option, rows->indexOf(noted.id));
    const RowInk captionNote = rowInk(table->viewport()->grab().toImage(), caption.noteRect);
    ASSERT_GT(captionNote.width(), 0);
    EXPECT_LT(captionNote.width(), noteColumn.width()) << "the note's cell, smaller than in its column";
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("task-rows-captions-narrow.png"), Widths::asShown));
    {
        const DarkScheme scheme;
        EXPECT_TRUE(saveScreen(*window, QStringLiteral("task-rows-captions-narrow-dark.png"), Widths::asShown));
    }
}

TEST_F(TasksScreen, DeleteAndPutBack)
{
    QStringList ids;
    for (const char *title : {"One", "Two", "Three"})
        ids.append(stored(QString::fromLatin1(title)).id);
    open();
    window->choose(TaskView::allOpen);
    // Three ids in one call make one entry on the undo stack, so a single undo has to bring back
    // all of them.
    window->trash(ids);
    EXPECT_EQ(window->undoStack().count(), 1);
    EXPECT_EQ(window->undoStack().undoText(), QStringLiteral("Delete Task"));
    for (const QString &id : ids)
        EXPECT_FALSE(current(id).isLive());
    window->undoStack().undo();
    // The undo is carried out through the queue, and the tasks may come back one by one; the wait
    // ends when the last is live.
    awaitUntil([&] { return std::all_of(ids.begin(), ids.end(), [&](const QString &id) { return current(id).isLive(); }); });
    settle();

    const int before = window->undoStack().count();
    // Called for a task that the undo has already brought back: it has to stay live.
    window->putBack(ids[0]);
    settle();
    EXPECT_EQ(window->undoStack().count(), before) << "Put Back registers nothing";
    EXPECT_TRUE(current(ids[0]).isLive());
}

// Each menu choice acts on both selected tasks and forms one undo step, and undoing gives each
// task its own earlier value back instead of one common value. The menus are built anew for each
// choice and are owned by the test, which never shows them.
TEST_F(TasksScreen, ContextMenuActsOnTheSelectionAsOneStep)
{
    // Near the end of the year, so that Next Week has to cross it: 28 December plus seven days is
    // 4 January 2026.
    now = tasksBerlinTime(2025, 12, 28, 10, 0);
    // A due date with a time of day. The undo steps below have to restore the time too, not just
    // the day.
    const When timed = When::instant(tasksBerlinTime(2026, 1, 2, 9, 30), tasksZone);
    const TaskRecord none = stored(QStringLiteral("None"));
    const TaskRecord high = stored(QStringLiteral("High"), [&](TaskRecord &t) {
        t.priority = TaskPriority::high;
        t.due = timed;
    });
    const TaskRecord other = stored(QStringLiteral("Other"));
    open();
    window->choose(TaskView::allOpen);
    window->state().selection = {none.id, high.id};

    // The task isn't part of the selection, so its menu names a single task and leaves the
    // selected two alone.
    std::unique_ptr<QMenu> outside(window->menu(other, window));
    EXPECT_EQ(window->targets(other).size(), 1u) << "a row outside the selection acts on itself";
    EXPECT_TRUE(tasksMenuAction(outside.get(), QStringLiteral("Delete Task")));

    std::unique_ptr<QMenu> menu(window->menu(none, window));
    EXPECT_TRUE(tasksMenuAction(menu.get(), QStringLiteral("Delete 2 Tasks")));
    // Medium sits in a submenu, which the helper searches as well. The new values are read right
    // after the trigger, before they are stored.
    tasksMenuAction(menu.get(), QStringLiteral("Medium"))->trigger();
    EXPECT_EQ(current(none.id).priority, TaskPriority::medium);
    EXPECT_EQ(current(high.id).priority, TaskPriority::medium);
    EXPECT_EQ(window->undoStack().undoText(), QStringLiteral("Set Priority"));
    // The two tasks had different priorities before, none and high, so this undo can't be done by
    // writing one value to both.
    window->undoStack().undo();
    // Both tasks' writes land; the order between them is the store's.
    awaitUntil([&] { return current(high.id).priority == TaskPriority::high && !current(none.id).priority; });

    std::unique_ptr<QMenu> due(window->menu(none, window));
    // Sets a due date without a time, also on the task that had a time before.
    tasksMenuAction(due.get(), QStringLiteral("Next Week"))->trigger();
    EXPECT_EQ(current(none.id).due, When::date(LocalDate{2026, 1, 4}, tasksZone));
    std::unique_ptr<QMenu> clear(window->menu(none, window));
    tasksMenuAction(clear.get(), QStringLiteral("No Due Date"))->trigger();
    EXPECT_EQ(current(high.id).due, std::nullopt);
    // There are two due steps on the stack, Next Week and No Due Date. The first undo goes back to
    // 4 January, the second to the original moment on 2 January at 9:30.
    window->undoStack().undo();
    awaitUntil([&] { return current(high.id).due.has_value(); });
    EXPECT_EQ(current(high.id).due, When::date(LocalDate{2026, 1, 4}, tasksZone)) << "back to the step before";
    window->undoStack().undo();
    awaitUntil([&] { return current(high.id).due == timed; });

    std::unique_ptr<QMenu> flag(window->menu(none, window));
    tasksMenuAction(flag.get(), QStringLiteral("Flag"))->trigger();
    EXPECT_TRUE(current(none.id).flagged && current(high.id).flagged);
    window->undoStack().undo();
    awaitUntil([&] { return !current(none.id).flagged && !current(high.id).flagged; });

    window->state().selection = {none.id, high.id};
    // One of the pair is completed now and the other open. For such a mixed selection the menu
    // still offers Complete, which has to reach the open task.
    window->toggle(high.id);
    std::unique_ptr<QMenu> pair(window->menu(none, window));
    tasksMenuAction(pair.get(), QStringLiteral("Complete"))->trigger();
    EXPECT_EQ(current(none.id).status, TaskStatus::completed);
    settle();
}

// The firing times of the reminder centre and the missed sheet follow the locale's date style.
TEST(TaskMoments, FollowTheLocalesDateStyle)
{
    // A default constructed QLocale is a copy of the current default. It is set again at the end,
    // since the default holds for the whole process and would change the dates of the tests that
    // follow.
    const QLocale before;
    // Noon UTC: the same day in every zone a test machine keeps.
    const Instant at = Instant::fromMillis(QDateTime(QDate(2025, 3, 12), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    const struct {
        QLocale locale;
        const char *date;
    } rows[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "Mar 12, 2025 "},
                {QLocale(QLocale::English, QLocale::UnitedKingdom), "12 Mar 2025 "},
                {QLocale(QLocale::German, QLocale::Germany), "12. M\u00E4rz 2025 "}};
    for (const auto &row : rows) {
        QLocale::setDefault(row.locale);
        // Just the beginning is compared, up to the space after the date: the time that follows
        // depends on the zone of the machine. EXPECT lets the loop go on after a failure, so the
        // default locale is restored in any case.
        EXPECT_TRUE(TaskInspectorText::moment(at).startsWith(QString::fromUtf8(row.date)))
            << qPrintable(row.locale.name()) << ": " << qPrintable(TaskInspectorText::moment(at));
    }
    QLocale::setDefault(before);
}

TEST_F(TasksScreen, MissedSheetHeadingsAndActions)
{
    // This local hides the fixture's open(), and the now below hides the fixture's clock; the test
    // needs neither, as the sheet is shown without a window.
    const TaskRecord open = stored(QStringLiteral("Call the plumber"));
    const TaskRecord done = stored(QStringLiteral("Pay rent"), [](TaskRecord &t) {
        t.status = TaskStatus::completed;
        t.completedAt = t.createdAt;
    });
    const TaskRecord trashed = stored(QStringLiteral("Old"));
    // A clock that stands still, and reminders well past the minute one may come late: each is
    // missed, whenever the check runs.
    const Instant now = Instant::now();
    model.reminders().setClock([now] { return now; });
    for (const TaskRecord *task : {&open, &done, &trashed}) {
        Reminder reminder;
        reminder.id = ID::make();
        reminder.taskID = task->id;
        // Ten minutes before the clock that the scheduler was given. All three tasks get the same
        // reminder, so what sets them apart is their state alone.
        reminder.kind = Reminder::Kind::absolute(now.adding(-600));
        model.store().tasks().performSynchronously(TaskCommand::SetReminders{task->id, {reminder}}, ID::make());
    }
    // Trashed after its reminder was set, so the reminder exists and it is the task's state that
    // keeps it from counting as missed.
    model.store().tasks().performSynchronously(TaskCommand::Trash{{trashed.id}}, ID::make());
    await(model.tasks().reloadAll());
    // The reload brings the reminders into the repository, and the planning pass after it decides
    // which were missed. In the other order the pass would work on the old state.
    await(model.reminders().reconcile());
    EXPECT_TRUE(model.reminders().inAppAlerts().empty()) << "none came due while the app ran";
    std::vector<QString> missedTasks;
    for (const MissedReminder &missed : model.reminders().missed())
        missedTasks.push_back(missed.taskID);
    ASSERT_EQ(missedTasks, std::vector<QString>{open.id}) << "the open task's, not the completed or the trashed one's";

    QUndoStack stack;
    // The sheet deletes itself on close, so it has to be on the heap, and the QPointer is what the
    // test asks about it afterwards.
    auto *sheet = new MissedRemindersSheet(parts(), &stack);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MissedRemindersSheet> guard(sheet);
    sheet->show();
    EXPECT_EQ(sheet->headings(),
              (QStringList{QStringLiteral("You missed a reminder"),
                           QStringLiteral("They came due while your computer was asleep or off, or TovraNotes "
                                          "couldn't show them.")}));
    // The row's title, and whether it is struck through.
    const auto titles = [&] {
        std::map<QString, bool> struck;
        for (const QLabel *title : sheet->findChildren<QLabel *>(QStringLiteral("missedTitle")))
            struck[title->text()] = title->font().strikeOut();
        return struck;
    };
    EXPECT_EQ(titles(), (std::map<QString, bool>{{QStringLiteral("Call the plumber"), false}}));
    ASSERT_EQ(sheet->rowButtons(QStringLiteral("Complete")).size(), 1);
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("missed-reminders-sheet.png")));
    // Complete goes onto the undo stack that was handed to the sheet, and the reminder stays
    // listed as missed until the user closes the matter with Open below.
    sheet->rowButtons(QStringLiteral("Complete")).front()->click();
    EXPECT_EQ(current(open.id).status, TaskStatus::completed);
    EXPECT_TRUE(guard && guard->isVisible()) << "Complete keeps the sheet";
    EXPECT_EQ(stack.undoText(), QStringLiteral("Complete Task"));
    // Its row stays, struck through, and offers Complete no more.
    awaitUntil([&] { return sheet->rowButtons(QStringLiteral("Complete")).isEmpty(); });
    EXPECT_EQ(titles(), (std::map<QString, bool>{{QStringLiteral("Call the plumber"), true}}));
    // Lets the pending work of the first click finish, so the button looked up next belongs to the
    // rows as they now stand.
    QCoreApplication::processEvents();
    // Open takes the user to the task, which settles the missed reminders: the list is emptied and
    // the sheet closes.
    sheet->rowButtons(QStringLiteral("Open")).front()->click();
    EXPECT_TRUE(model.reminders().missed().empty());
    EXPECT_TRUE(model.reminders().inAppAlerts().empty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(guard && guard->isVisible());
    settle();
}

TEST_F(TasksScreen, ReminderCentreListsTheNextTwoWeeks)
{
    const TaskRecord task = stored(QStringLiteral("Dentist"));
    Reminder soon;
    soon.id = ID::make();
    soon.taskID = task.id;
    // 13 days ahead lies inside the two weeks that the centre covers, 2 days as well, and the 15
    // days of the third reminder lie beyond. All belong to one task, so the centre lists alerts
    // and not tasks.
    soon.kind = Reminder::Kind::absolute(Instant::now().adding(13 * 86400));
    Reminder sooner = soon;
    sooner.id = ID::make();
    sooner.kind = Reminder::Kind::absolute(Instant::now().adding(2 * 86400));
    Reminder late = soon;
    late.id = ID::make();
    late.kind = Reminder::Kind::absolute(Instant::now().adding(15 * 86400));
    // The reminders are set from the real time, so the scheduler has to plan by it too.
    model.reminders().setClock([] { return Instant::now(); });
    model.store().tasks().performSynchronously(TaskCommand::SetReminders{task.id, {soon, sooner, late}}, ID::make());
    await(model.tasks().reloadAll());
    await(model.reminders().reconcile());

    open();
    window->showReminders();
    EXPECT_EQ(window->reminderCenter()->rowTexts().size(), 2) << "13 days listed, 15 not; two rows for one task";
    // Whether notifications are denied depends on the system the test runs on, so the banner's
    // text is checked just in that case.
    if (model.reminders().authorization() == NotificationAuthorization::denied) {
        EXPECT_EQ(window->reminderCenter()->bannerText(),
                  QStringLiteral("Notifications are off for TovraNotes. Reminders show here and in the app while it's open."));
    }
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-reminders.png")));
}

// The reminder centre's empty state shows the bell over its title, and the banner the drawn
// slashed bell in the secondary colour, light and dark: no font's character.
TEST_F(TasksScreen, TheReminderCentreDrawsItsBells)
{
    // Empties the record of unknown symbol names first, so that the check at the end speaks of
    // this test alone.
    takeUnknownSymbols();
    // Without a notification service, as here, notifications read as off.
    await(model.reminders().reconcile());
    ASSERT_NE(model.reminders().authorization(), NotificationAuthorization::authorized);
    open();
    window->showReminders();
    ReminderCenterView *centre = window->reminderCenter();
    ASSERT_TRUE(centre);
    QWidget *empty = centre->findChild<QWidget *>(QStringLiteral("remindersEmpty"));
    QWidget *banner = centre->findChild<QWidget *>(QStringLiteral("reminderBanner"));
    ASSERT_TRUE(empty && banner);
    awaitUntil([&] { return empty->isVisible(); });
    // Looks for a label that is visible, as the holder may keep labels it doesn't show at the
    // moment.
    const auto symbolIn = [](QWidget *holder) -> QLabel * {
        for (QLabel *label : holder->findChildren<QLabel *>(QStringLiteral("symbol")))
            if (label->isVisible())
                return label;
        return nullptr;
    };
    QLabel *bell = symbolIn(empty);
    QLabel *slashed = symbolIn(banner);
    ASSERT_TRUE(bell && slashed);
    EXPECT_EQ(bell->property("symbol").toString(), QStringLiteral("bell"));
    EXPECT_EQ(slashed->property("symbol").toString(), QStringLiteral("bell.slash"));
    for (QLabel *label : banner->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("\U0001F515"))) << "no emoji";
    // Light first and then dark on the same window, so a symbol or a fill kept from the first
    // scheme would be caught in the second.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window->setPalette(dark ? AppearanceController::darkPalette() : QPalette());
        QCoreApplication::processEvents();
        // The slashed bell as drawn: ink in the banner's secondary colour, none of any other.
        const QImage drawn = slashed->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor secondary = slashed->palette().color(QPalette::PlaceholderText);
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                // Pixels with less than four fifths of the colour's own opacity are edges, whose
                // stored colour is too coarse to compare. The secondary colour may itself be
                // translucent, so the limit is taken from it and not from full opacity.
                if (c.alpha() < secondary.alpha() * 4 / 5)
                    continue;
                ++inked;
                EXPECT_LE(std::abs(c.red() - secondary.red()) + std::abs(c.green() - secondary.green())
                              + std::abs(c.blue() - secondary.blue()),
                          12);
            }
        // Without this an empty pixmap would pass, since the colour check in the loop runs for
        // inked pixels alone.
        EXPECT_GT(inked, 10) << "the slashed bell is drawn";
        // The banner's fill is the scheme's, whichever was shown first.
        EXPECT_EQ(banner->grab().toImage().pixelColor(2, 2), window->palette().color(QPalette::AlternateBase));
        EXPECT_FALSE(bell->pixmap().isNull());
        EXPECT_TRUE(saveScreen(*window, dark ? QStringLiteral("tasks-reminders-empty-dark.png")
                                             : QStringLiteral("tasks-reminders-empty.png")));
    }
    window->setPalette(QPalette());
    EXPECT_TRUE(takeUnknownSymbols().isEmpty());
}

// Each tab's empty state, chosen by its tab button, shows its symbol over its title.
TEST_F(TasksScreen, EachEmptyStateShowsItsSymbol)
{
    open();
    awaitUntil([&] { return window->findChild<QWidget *>(QStringLiteral("tasksEmpty"))->isVisible(); });
    // The last part of each tab's object name. The store is empty, so every one of these views
    // shows its empty state.
    for (const char *view : {"allOpen", "today", "upcoming", "overdue", "flagged", "waiting", "completed"}) {
        SCOPED_TRACE(view);
        auto *tab = window->findChild<QToolButton *>(QStringLiteral("tab-") + QLatin1String(view));
        ASSERT_TRUE(tab);
        tab->click();
        // Looked up after each click and held weakly, as the view's change may replace the empty
        // state while the wait below runs.
        QPointer<QWidget> empty = window->findChild<QWidget *>(QStringLiteral("tasksEmpty"));
        ASSERT_TRUE(empty && empty->isVisible());
        const auto shownSymbol = [&]() -> QLabel * {
            for (QLabel *label : empty->findChildren<QLabel *>(QStringLiteral("symbol")))
                if (label->isVisible())
                    return label;
            return nullptr;
        };
        // Ends also when the widget has gone, and then the assertion after it fails. Without that
        // half the lambda would be called on a null pointer.
        awaitUntil([&] { return !empty || shownSymbol(); });
        ASSERT_TRUE(empty);
        QLabel *symbol = shownSymbol();
        ASSERT_TRUE(symbol) << "no symbol shown";
        // The name has to be one that the symbol drawing knows; a misspelt name would otherwise
        // show just as a missing picture.
        EXPECT_TRUE(hasPaneSymbol(symbol->property("symbol").toString()));
        EXPECT_FALSE(symbol->pixmap().isNull());
    }
    EXPECT_TRUE(takeUnknownSymbols().isEmpty());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-empty-completed.png")));
}

// Chosen from the More menu, the reminder centre scrolls past a screenful of alerts, every row at
// its full height, and a very long title wraps inside the window instead of widening it.
TEST_F(TasksScreen, TheReminderCentreScrollsAndWrapsALongTitle)
{
    // Eight times a text of 40 characters, without the space at the end: 319 characters, far more
    // than a line of a 900 pixel window holds.
    const QString longTitle = QStringLiteral("Call the plumber about the kitchen sink ").repeated(8).trimmed();
    model.reminders().setClock([] { return Instant::now(); });
    for (int day = 1; day <= 14; ++day) {
        const TaskRecord task = stored(day == 14 ? longTitle : QStringLiteral("Errand %1").arg(day));
        Reminder reminder;
        reminder.id = ID::make();
        reminder.taskID = task.id;
        // The steps are 20000 seconds, not days. The last alert comes after 280000 seconds, a
        // little over three days, so all fourteen lie within the time the centre covers. The long
        // title has the latest alert and so the last row.
        reminder.kind = Reminder::Kind::absolute(Instant::now().adding(day * 20000));
        model.store().tasks().performSynchronously(TaskCommand::SetReminders{task.id, {reminder}}, ID::make());
    }
    await(model.tasks().reloadAll());
    await(model.reminders().reconcile());
    open(900);
    auto *moreTab = window->findChild<QToolButton *>(QStringLiteral("moreTab"));
    ASSERT_TRUE(moreTab && moreTab->menu());
    // Updates the menu's items, whose text carries the number of alerts that the lookup below asks
    // for.
    emit moreTab->menu()->aboutToShow();
    QAction *reminders = tasksMenuAction(moreTab->menu(), QStringLiteral("Reminders (14)"));
    ASSERT_TRUE(reminders);
    reminders->trigger();
    ASSERT_EQ(window->reminderCenter()->rowTexts().size(), 14);
    QPointer<QScrollArea> scroll = window->reminderCenter()->findChild<QScrollArea *>(QStringLiteral("reminderRows"));
    ASSERT_TRUE(scroll);
    // Waits for the rows to be laid out and to be taller than the viewport. Without a range to
    // scroll there would be nothing to test.
    awaitUntil([&] { return scroll && scroll->isVisible() && scroll->verticalScrollBar()->maximum() > 0; });
    ASSERT_TRUE(scroll);
    EXPECT_LE(window->minimumWidth(), 900) << "the long title widens the window";
    EXPECT_LE(window->width(), 900);
    const QList<QWidget *> rows = scroll->widget()->findChildren<QWidget *>(QStringLiteral("reminderRow"));
    ASSERT_EQ(rows.size(), 14);
    for (QWidget *row : rows)
        EXPECT_GE(row->height(), row->minimumSizeHint().height()) << "a squeezed row";
    // The last row (the latest alert) is reached by scrolling, and its title wraps within it.
    QWidget *last = rows.back();
    for (QWidget *row : rows)
        if (row->y() > last->y())
            last = row;
    scroll->ensureWidgetVisible(last);
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the last row can't be reached";
    auto *title = last->findChild<QLabel *>(QStringLiteral("reminderTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), longTitle);
    // Compares the title's right end with the window's width, both in the window's coordinates.
    EXPECT_LE(title->mapTo(window, QPoint(title->width(), 0)).x(), window->width());
    // More than two lines of height means that the text was wrapped at least twice, not cut at the
    // edge.
    EXPECT_GT(title->height(), 2 * title->fontMetrics().height()) << "the long title doesn't wrap";
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-reminders-long.png")));
}

// A row's menu acts on the task the row showed when the menu was built, even after a planning pass
// reordered the rows.
TEST_F(TasksScreen, AReminderRowsMenuOpensTheTaskItWasBuiltFor)
{
    const TaskRecord first = stored(QStringLiteral("Dentist"));
    const TaskRecord second = stored(QStringLiteral("Plumber"));
    // Gives the task this one reminder; the command takes the full list, so whatever it had before
    // is replaced.
    const auto remind = [&](const TaskRecord &task, int days) {
        Reminder reminder;
        reminder.id = ID::make();
        reminder.taskID = task.id;
        reminder.kind = Reminder::Kind::absolute(Instant::now().adding(days * 86400));
        model.store().tasks().performSynchronously(TaskCommand::SetReminders{task.id, {reminder}}, ID::make());
    };
    model.reminders().setClock([] { return Instant::now(); });
    remind(first, 2);
    remind(second, 5);
    await(model.tasks().reloadAll());
    await(model.reminders().reconcile());
    open();
    window->showReminders();
    ASSERT_EQ(window->reminderCenter()->rowTexts().size(), 2);
    ASSERT_TRUE(window->reminderCenter()->rowTexts().front().startsWith(QStringLiteral("Dentist")));
    // Built while row 0 is the dentist, whose alert comes first. The test keeps the menu over the
    // next planning pass.
    std::unique_ptr<QMenu> menu(window->reminderCenter()->rowMenu(0));

    // An empty list takes the dentist's reminder away, so the plumber moves up to row 0. A menu
    // that looked the task up by its row on being triggered would now open the wrong one.
    model.store().tasks().performSynchronously(TaskCommand::SetReminders{first.id, {}}, ID::make());
    await(model.tasks().reloadAll());
    await(model.reminders().reconcile());
    ASSERT_EQ(window->reminderCenter()->rowTexts().size(), 1);
    ASSERT_TRUE(window->reminderCenter()->rowTexts().front().startsWith(QStringLiteral("Plumber"))) << "row 0 is another task now";
    QAction *open = tasksMenuAction(menu.get(), QStringLiteral("Open in Note"));
    ASSERT_TRUE(open);
    open->trigger();
    // The request to show a task in its note is held by the presentation controller, which is
    // where the test can read whose it is.
    ASSERT_TRUE(model.presentation().pendingTask());
    EXPECT_EQ(model.presentation().pendingTask()->taskID, first.id);
    settle();
}

// Two rows chosen with the mouse, Ctrl on the second: the inspector says how many under the
// checklist symbol.
TEST_F(TasksScreen, SeveralTasksSelectedShowTheirCountUnderTheChecklistSymbol)
{
    const TaskRecord first = stored(QStringLiteral("Buy stamps"));
    const TaskRecord second = stored(QStringLiteral("Call the landlord"));
    open(1000);
    window->state().setGrouping(TaskGrouping::none);
    window->choose(TaskView::allOpen);
    settleLayouts();
    QTreeView *table = window->table();
    auto *rows = qobject_cast<TaskTableModel *>(table->model());
    ASSERT_TRUE(rows);
    // On the title's first letters, past the checkbox.
    const auto click = [&](const QString &id, Qt::KeyboardModifiers modifiers) {
        const QRect title = table->visualRect(rows->indexOf(id).siblingAtColumn(TaskTableModel::titleColumn));
        ASSERT_FALSE(title.isEmpty());
        const QPoint at(title.left() + TaskTableRow::checkWidth + 12, title.top() + table->fontMetrics().height() / 2 + 2);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, at);
    };
    click(first.id, {});
    // The inspector opens beside the table, which lays out again.
    settleLayouts();
    click(second.id, Qt::ControlModifier);
    ASSERT_EQ(window->state().selection, (QSet<QString>{first.id, second.id}));
    QWidget *column = window->inspectorColumn();
    ASSERT_TRUE(column->isVisibleTo(window));
    // The column may hold labels of that name which aren't shown, so the visible one is taken.
    // Null means none is shown yet, which the wait below relies on.
    const auto shownLabel = [&](const QString &name) -> QLabel * {
        for (QLabel *label : column->findChildren<QLabel *>(name))
            if (label->isVisibleTo(column))
                return label;
        return nullptr;
    };
    awaitUntil([&] { return shownLabel(QStringLiteral("title")) != nullptr; });
    QLabel *symbol = shownLabel(QStringLiteral("symbol"));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("checklist"));
    EXPECT_FALSE(symbol->pixmap().isNull());
    ASSERT_TRUE(shownLabel(QStringLiteral("title")));
    EXPECT_EQ(shownLabel(QStringLiteral("title"))->text(), QStringLiteral("2 Tasks Selected"));
    // Asks that no symbol was requested by a name the drawing doesn't know, which would leave a
    // gap in the picture without failing otherwise.
    EXPECT_TRUE(takeUnknownSymbols().isEmpty());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-window-several-selected.png")));
    window->resize(720, 640);
    settleLayouts();
    window->setPalette(AppearanceController::darkPalette());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-window-several-selected-narrowest-dark.png")));
    window->setPalette(QPalette());
}

TEST_F(TasksScreen, Screens)
{
    // A mix of states for the pictures: due today, overdue, due at a time with every badge, and
    // completed. The one selected has the fullest row and fills the inspector.
    const LocalDate today{2025, 3, 10};
    stored(QStringLiteral("Buy stamps"), [&](TaskRecord &t) {
        t.due = When::date(today, tasksZone);
        t.priority = TaskPriority::low;
    });
    const TaskRecord mine = stored(QStringLiteral("Review the budget"), [&](TaskRecord &t) {
        t.assignee = TaskRecord::me();
        t.flagged = true;
        t.priority = TaskPriority::high;
        t.due = When::instant(tasksBerlinTime(2025, 3, 12, 9, 0), tasksZone);
    });
    stored(QStringLiteral("Call the landlord"), [&](TaskRecord &t) { t.due = When::date(today.addingDays(-2), tasksZone); });
    stored(QStringLiteral("Water the plants"), [&](TaskRecord &t) {
        t.status = TaskStatus::completed;
        t.completedAt = t.createdAt;
    });
    open(1000);
    window->choose(TaskView::allOpen);
    window->state().selection = {mine.id};
    // The selection was set directly on the state, so the window is told to follow it.
    window->refresh();
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-window.png")));
    window->resize(1000, 640);
    settleLayouts();
    // A sideways bar would mean that a row of the inspector asks for more than the column's width.
    for (QScrollArea *area : window->inspectorColumn()->findChildren<QScrollArea *>())
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "the inspector's rows fit its column";
    // At the narrowest the window keeps room for the table and the inspector's rows, the priority's Clear whole.
    window->resize(720, 640);
    settleLayouts();
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-window-narrowest-inspector.png")));
    window->setPalette(AppearanceController::darkPalette());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-window-narrowest-inspector-dark.png")));
    window->setPalette(QPalette());
    QWidget *column = window->inspectorColumn();
    // The column's right edge in the window's coordinates. A column pushed past the window's edge
    // would be cut there without any scroll bar to tell of it.
    EXPECT_LE(column->mapTo(window.data(), QPoint(column->width(), 0)).x(), window->width()) << "the column isn't cut";
    for (QScrollArea *area : window->inspectorColumn()->findChildren<QScrollArea *>()) {
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "the inspector's rows fit its column at the narrowest";
        for (QAbstractButton *button : area->widget()->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(area->widget()))
                continue;
            // Each visible button has to end within the viewport. The check for a scroll bar alone
            // would miss a button that is cut because the bar has been switched off.
            const QRect shown(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
            EXPECT_LE(shown.right(), area->viewport()->rect().right()) << button->text().toStdString();
        }
    }
    window->resize(720, 640);
    // Without the inspector the table has the whole window, and 720 pixels are still too few for
    // the columns.
    window->state().setShowingInspector(false);
    window->refresh();
    EXPECT_TRUE(window->columnHeader()->isHidden()) << "no column titles at this width";
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-window-narrow.png")));
    int columns = 0;
    // Adds up the widths of the columns that are shown; hidden ones count as 0. The sum has to fit
    // into the viewport, or part of a row could be reached just by scrolling sideways.
    for (int c = 0; c < 4; ++c)
        columns += window->table()->isColumnHidden(c) ? 0 : window->table()->columnWidth(c);
    EXPECT_LE(columns, window->table()->viewport()->width()) << "no column hides behind a sideways scroll bar";
    window->resize(1000, 640);
    window->choose(TaskView::flagged);
    // Filters by the Flagged view and by a search that matches none of the titles, for a picture
    // of the empty state.
    window->setSearch(QStringLiteral("zzz"));
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-empty.png")));
}

} // namespace

// The count beside "Tasks" shows whole, however many digits it grows to and whichever view
// showed before.
TEST_F(TasksScreen, TheCountBesideTheTitleShowsWhole)
{
    open();
    window->choose(TaskView::allOpen);
    settleLayouts();
    auto *count = window->findChild<QLabel *>(QStringLiteral("taskCount"));
    ASSERT_TRUE(count);
    // The label's place is cut to its parent's rectangle, so a part that the parent clips doesn't
    // count. What is left has to be as wide as the text and as high as its font.
    const auto whole = [&] {
        settleLayouts();
        const QRect drawn = count->geometry().intersected(count->parentWidget()->rect());
        return count->isVisible() && drawn.width() >= count->fontMetrics().horizontalAdvance(count->text())
            && drawn.height() >= count->fontMetrics().height();
    };
    EXPECT_TRUE(whole()) << count->text().toStdString();
    // In the callout size, its digits one width.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(count->font().family(), fixed.family());
    EXPECT_NEAR(count->font().pointSizeF(), window->font().pointSizeF() * 0.92, 0.01);
    // The system's fixed font may be replaced by one whose characters differ in width. The
    // comparison of the digits makes sense just where the font in use really has one pitch.
    if (QFontInfo(fixed).fixedPitch()) {
        const QFontMetricsF digits(count->font());
        for (char d = '1'; d <= '9'; ++d)
            EXPECT_EQ(digits.horizontalAdvance(QLatin1Char(d)), digits.horizontalAdvance(QLatin1Char('0'))) << d;
    }
    // Twelve tasks take the count from one digit to two, so the label has to grow after it was
    // laid out for the shorter text.
    for (int i = 0; i < 12; ++i)
        stored(QStringLiteral("Task %1").arg(i));
    await(model.tasks().reloadAll());
    awaitUntil([&] { return count->text() == QStringLiteral("12"); });
    EXPECT_TRUE(whole()) << "12 in " << count->parentWidget()->width();
    QMenu *more = window->moreButton()->menu();
    emit more->aboutToShow();
    ASSERT_GE(more->actions().size(), 2);
    // Reminders, the second item, hides the count; coming back has to show it again in full and
    // not at a size left from before.
    more->actions().at(1)->trigger();
    ASSERT_FALSE(count->isVisible()) << "not beside the reminders";
    window->choose(TaskView::allOpen);
    awaitUntil([&] { return count->isVisible(); });
    EXPECT_TRUE(whole());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-header-count.png")));
    window->setPalette(AppearanceController::darkPalette());
    // As narrow as the window's content allows, where the header has the least room to give the
    // count.
    window->resize(window->minimumSizeHint().width(), 640);
    EXPECT_TRUE(whole());
    EXPECT_TRUE(saveScreen(*window, QStringLiteral("tasks-header-count-narrow-dark.png"), Widths::asShown));
    window->setPalette(QPalette());
}

// Two tasks selected, then a search that lists one: Delete in the table trashes only the one
// it shows, and the row menu counts only that one.
TEST_F(TasksScreen, DeleteActsOnlyOnTheSelectedTasksTheTableLists)
{
    const TaskRecord milk = stored(QStringLiteral("Buy milk"));
    const TaskRecord landlord = stored(QStringLiteral("Call the landlord"));
    open(1000);
    window->state().setGrouping(TaskGrouping::none);
    window->choose(TaskView::allOpen);
    settleLayouts();
    QTreeView *table = window->table();
    auto *rows = qobject_cast<TaskTableModel *>(table->model());
    ASSERT_TRUE(rows);
    // Selects by a click on the title's start, past the checkbox, and lets the layout settle,
    // since the first selection opens the inspector and narrows the table.
    const auto click = [&](const QString &id, Qt::KeyboardModifiers modifiers) {
        const QRect title = table->visualRect(rows->indexOf(id).siblingAtColumn(TaskTableModel::titleColumn));
        ASSERT_FALSE(title.isEmpty());
        const QPoint at(title.left() + TaskTableRow::checkWidth + 12, title.top() + table->fontMetrics().height() / 2 + 2);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, at);
        settleLayouts();
    };
    click(milk.id, {});
    click(landlord.id, Qt::ControlModifier);
    ASSERT_EQ(window->state().selection, (QSet<QString>{milk.id, landlord.id}));
    // The search narrows the list but leaves the selection of two as it is, so what Delete acts on
    // has to be the part of the selection that is listed.
    QTest::keyClicks(window->searchField(), QStringLiteral("milk"));
    awaitUntil([&] { return listed() == QStringList{QStringLiteral("Buy milk")}; });
    EXPECT_EQ(window->targets(milk).size(), 1u);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    // Once the listed task is gone, the queue is emptied as well, so a deletion of the hidden one
    // would have landed before the last check.
    awaitUntil([&] { return !current(milk.id).isLive(); });
    settle();
    EXPECT_TRUE(current(landlord.id).isLive()) << "hidden by the search, not deleted";
}

// Two tasks selected, then a search that lists one: the inspector shows that task, as Delete and
// the row menu act on it alone; with the search cleared it counts both again.
TEST_F(TasksScreen, TheInspectorFollowsTheSelectedTasksTheTableLists)
{
    const TaskRecord milk = stored(QStringLiteral("Buy milk"));
    const TaskRecord landlord = stored(QStringLiteral("Call the landlord"));
    open(1000);
    window->state().setGrouping(TaskGrouping::none);
    window->choose(TaskView::allOpen);
    settleLayouts();
    QTreeView *table = window->table();
    auto *rows = qobject_cast<TaskTableModel *>(table->model());
    ASSERT_TRUE(rows);
    const auto click = [&](const QString &id, Qt::KeyboardModifiers modifiers) {
        const QRect title = table->visualRect(rows->indexOf(id).siblingAtColumn(TaskTableModel::titleColumn));
        ASSERT_FALSE(title.isEmpty());
        const QPoint at(title.left() + TaskTableRow::checkWidth + 12, title.top() + table->fontMetrics().height() / 2 + 2);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, at);
        settleLayouts();
    };
    click(milk.id, {});
    click(landlord.id, Qt::ControlModifier);
    ASSERT_EQ(window->state().selection, (QSet<QString>{milk.id, landlord.id}));
    QWidget *column = window->inspectorColumn();
    // Gives an id just when the column holds exactly one inspector view. While several tasks count
    // as selected there is none, and the empty string says so.
    const auto inspected = [&]() -> QString {
        const auto views = column->findChildren<TaskInspectorView *>();
        return views.size() == 1 ? views.front()->taskID() : QString();
    };
    // The visible title label of the column. It is empty when none shows, as while a single task's
    // details are open, so the waits below can tell the two states apart.
    const auto placeholderTitle = [&]() -> QString {
        for (QLabel *label : column->findChildren<QLabel *>(QStringLiteral("title")))
            if (label->isVisibleTo(column))
                return label->text();
        return {};
    };
    awaitUntil([&] { return placeholderTitle() == QStringLiteral("2 Tasks Selected"); });
    QTest::keyClicks(window->searchField(), QStringLiteral("milk"));
    awaitUntil([&] { return listed() == QStringList{QStringLiteral("Buy milk")}; });
    awaitUntil([&] { return inspected() == milk.id; });
    EXPECT_TRUE(column->isVisibleTo(window));
    // The selection was never cut down to the listed task, so with the search gone both tasks are
    // listed and selected again, and the inspector returns to the count.
    window->searchField()->clear();
    awaitUntil([&] { return listed().size() == 2; });
    awaitUntil([&] { return placeholderTitle() == QStringLiteral("2 Tasks Selected"); });
    EXPECT_TRUE(inspected().isEmpty());
}
