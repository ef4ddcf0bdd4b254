// The showcase's task screens: a note with a week's tasks in every state, the Tasks window, the
// task inspector, and the task sheet for a new and an existing task.
#include "TovraSelfTest/SelfTestShowcase.h"

#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/TaskDialogRequest.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Views/TaskDialog/TaskDialog.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TaskEditing.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/SignalHub.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreTasks.h"
#include "TovraTasks/LocalDate.h"
#include "TovraTasks/Recurrence.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskCommands.h"

#include <QtCore/QTimeZone>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

namespace tovra::SelfTest {

namespace showcasetasks {

// Builds a task record in memory only; nothing reaches the store until the record goes through
// createCommand and perform. The task and its block get fresh IDs on each call, so two calls with
// the same title give two separate tasks.
TaskRecord taskIn(const QString &noteID, const QString &title, TaskStatus status, std::optional<When> due, bool flagged)
{
    TaskRecord task;
    task.id = ID::make();
    task.noteID = noteID;
    task.blockID = ID::make();
    task.title = title;
    task.status = status;
    task.due = std::move(due);
    task.flagged = flagged;
    task.createdAt = Instant::now();
    // Copied from createdAt instead of reading the clock again, so a new task's two timestamps are
    // exactly equal.
    task.updatedAt = task.createdAt;
    return task;
}

// `minutes` counts back from the due and is passed as a positive number; the sign is turned here.
// A call with 15 stores dueOffset(-15), a quarter of an hour before the due.
Reminder reminderBefore(const QString &taskID, std::int64_t minutes)
{
    Reminder reminder;
    reminder.id = ID::make();
    reminder.taskID = taskID;
    reminder.kind = Reminder::Kind::dueOffset(-minutes);
    reminder.dateOnlyHour = 9;
    reminder.dateOnlyMinute = 0;
    reminder.generation = 1;
    reminder.enabled = true;
    reminder.createdAt = Instant::now();
    return reminder;
}

// The day a due falls on in the zone; a timed due is turned into its day first.
LocalDate dueDay(const When &due, const QTimeZone &zone)
{
    return due.day(zone);
}

// Runs one command against the store and waits for it, under a new ID per call. The command is
// taken by value so that it lives in the coroutine's frame across the wait, while the store is a
// reference and has to outlive the task. A std::exception from the store becomes a self-test
// failure with the store's own message.
Task<> perform(NoteStore &store, TaskCommand command)
{
    try {
        co_await whenFinished(store.tasks().perform(command, ID::make()));
    } catch (const std::exception &error) {
        fail(QStringLiteral("task seeding failed: ") + QString::fromUtf8(error.what()));
    }
}

// Follows a batch of perform calls: showcaseTasks runs it after the week's tasks and again after
// the inbox task, before anything reads the results. Errors are reported just as in perform.
Task<> applyPending(NoteStore &store)
{
    try {
        co_await whenFinished(store.tasks().applyPendingTaskChanges({}));
    } catch (const std::exception &error) {
        fail(QStringLiteral("task seeding failed: ") + QString::fromUtf8(error.what()));
    }
}

// The task sheet of `request`, as the window would show it, with no undo stack.
QWidget *taskSheet(AppModel *model, TaskDialogRequest request)
{
    // The sheet is prepared before it is handed out, so the caller can render it at once. The
    // caller also disposes of it; showcaseTaskDialog does so with deleteLater after each picture.
    auto *dialog = new TaskDialog(std::move(request), model->taskController(), model->organization(), nullptr);
    dialog->prepare();
    return dialog;
}

// Finds the Tasks window by the start of its object name and gives null while none is visible.
// That makes it usable as the condition polled by waitFor after showTasks has been emitted.
QWidget *tasksWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName().startsWith(QLatin1String("tasks")))
            return window;
    return nullptr;
}

// Built outside the coroutines: no braced temporaries inside a co_await (see waitFor).
DocNode weeklyPlanDocument()
{
    Block intro;
    intro.inlines = {Inline::run(QStringLiteral("Things to sort out before Friday's review."))};
    Block week;
    week.kind = BlockKind::heading(2);
    // The heading gets an anchor ID of its own; the intro paragraph above keeps the block's
    // defaults.
    week.anchorID = ID::make();
    week.inlines = {Inline::run(QStringLiteral("This week"))};
    return Blocks::build({intro, week});
}

} // namespace showcasetasks

// The dues are relative to `today`, so the pictures show the same mix on whatever day they are
// taken. With today at 10 June they are 9 June (overdue and flagged), 10 June, 11 June at 14:00,
// none for the completed task, and 14 June. showcaseTasks depends on this list: it expects five
// rows, picks tasks by titles starting with "Review" and "Draft", and later looks up "Draft the
// release notes" by its full title.
std::vector<TaskRecord> showcaseWeekTasks(const QString &noteID, const LocalDate &today, const QTimeZone &zone)
{
    const QString zoneID = QString::fromUtf8(zone.id());
    return {
        showcasetasks::taskIn(noteID, QStringLiteral("Send the Q4 budget to finance"), TaskStatus::open, When::date(today.addingDays(-1), zoneID), true),
        showcasetasks::taskIn(noteID, QStringLiteral("Book the venue for the offsite"), TaskStatus::open, When::date(today, zoneID), false),
        showcasetasks::taskIn(noteID, QStringLiteral("Review Priya's design draft"), TaskStatus::open,
               When::instant(today.addingDays(1).instant(14, 0, zone), zoneID), false),
        showcasetasks::taskIn(noteID, QStringLiteral("Renew the domain names"), TaskStatus::completed, std::nullopt, false),
        showcasetasks::taskIn(noteID, QStringLiteral("Draft the release notes"), TaskStatus::open, When::date(today.addingDays(4), zoneID), false),
    };
}

namespace showcasetasks {

TaskCommand createCommand(const TaskRecord &task) { return TaskCommand(TaskCommand::Create{task, std::nullopt}); }

// Wraps a single reminder in the list that SetReminders takes. The reminder and the command both
// carry task.id, so the record passed here has to be the same one that was created.
TaskCommand remindersOf(const TaskRecord &task, std::int64_t minutes)
{
    std::vector<Reminder> reminders;
    reminders.push_back(reminderBefore(task.id, minutes));
    return TaskCommand(TaskCommand::SetReminders{task.id, std::move(reminders)});
}

// Repeats the task weekly, without an end, on the weekday its due falls on. `task.due` is
// dereferenced unchecked, so callers must make sure there is a due; showcaseTasks tests it just
// before the call.
TaskCommand weeklyRepeat(const TaskRecord &task, const QTimeZone &zone)
{
    std::set<Weekday> days;
    days.insert(Weekday(repeatWeekday(dueDay(*task.due, zone))));
    return TaskCommand(TaskCommand::SetRepeat{task.id, RecurrenceRule(RecurrenceRule::Frequency::weekly(std::move(days)), 1,
                                                                      RecurrenceRule::Mode::schedule, RecurrenceRule::End::never())});
}

} // namespace showcasetasks

using namespace showcasetasks;

// Maps a day count to a weekday number from 1 to 7. The first remainder lies between -6 and 6,
// adding 10 gives 4 to 16, and the second remainder plus 1 lands in 1 to 7. Day 0 gives 10 % 7 + 1
// = 4, day 4 gives 14 % 7 + 1 = 1, and day -1 gives 9 % 7 + 1 = 3.
int repeatWeekday(const LocalDate &day)
{
    // C++'s remainder keeps the dividend's sign, as the rule wants; +10 makes it positive.
    const std::int64_t raw = ((day.daysSinceEpoch() % 7) + 10) % 7 + 1;
    return raw >= 1 && raw <= 7 ? int(raw) : 1;
}

// Seeds the store first, then refreshes the models, then takes the pictures; each picture relies
// on the state left by the steps before it. `folder` is taken by value because it is used after
// many suspensions.
Task<> showcaseTasks(AppModel *model, QString folder)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const LocalDate today = LocalDate::in(Instant::now(), zone);
    NoteStore &store = model->store();

    // Declared outside the try because its ID is needed both for the tasks and for opening the
    // note later.
    NoteSummary note;
    try {
        note = co_await whenFinished(store.notes().createNote(std::nullopt, QStringLiteral("Weekly plan"), weeklyPlanDocument()));
    } catch (const std::exception &error) {
        fail(QStringLiteral("task seeding failed: ") + QString::fromUtf8(error.what()));
    }

    // The records are kept, since the commands for reminders and repeats must name the same task
    // IDs as the create commands.
    const std::vector<TaskRecord> tasks = showcaseWeekTasks(note.id, today, zone);
    for (const TaskRecord &task : tasks) {
        // Creation comes first: the reminder and repeat commands below refer to the task only by
        // its ID.
        co_await perform(store, createCommand(task));
        const bool review = task.title.startsWith(QLatin1String("Review"));
        const bool draft = task.title.startsWith(QLatin1String("Draft"));
        // "Review" gets a reminder 15 minutes ahead and "Draft" one 60 minutes ahead; the other
        // three tasks get none.
        if (review || draft)
            co_await perform(store, remindersOf(task, review ? 15 : 60));
        if (draft && task.due)
            co_await perform(store, weeklyRepeat(task, zone));
    }
    co_await applyPending(store);
    QString inbox;
    try {
        inbox = co_await whenFinished(store.tasks().tasksInboxNoteID());
    } catch (const std::exception &error) {
        fail(QStringLiteral("task seeding failed: ") + QString::fromUtf8(error.what()));
    }
    // The one waiting task, completing the states next to the open and completed ones. It belongs
    // to the inbox note, not the weekly plan, so the plan's row count below stays at five.
    co_await perform(store, createCommand(taskIn(inbox, QStringLiteral("Call the plumber"), TaskStatus::waiting, std::nullopt, false)));
    co_await applyPending(store);
    // The seeding above wrote straight to the store, so the task and note lists are reloaded
    // before the windows and the title search below use them.
    co_await whenFinished(model->tasks().reloadAll());
    co_await whenFinished(model->noteList().refreshNotes());

    const QString noteID = note.id;
    co_await openNote(model, noteID, QStringLiteral("task note"));
    co_await settled(QStringLiteral("the task note"));
    EditorSession *open = model->activeEditor().session();
    NoteEditorView *editor = open ? open->editorView() : nullptr;
    // Without an open session or editor this is -1, so a missing editor fails the same check and
    // shows up as "-1 of 5" in the message.
    const int rows = editor ? TaskEditing::visibleTaskRows(editor->textView()) : -1;
    if (rows != 5)
        fail(QStringLiteral("task rows not shown: %1 of 5").arg(rows));
    snapshot(folder, QStringLiteral("11-tasks-note"));
    appearanceController().apply(AppAppearance::dark);
    co_await settled(QStringLiteral("the picture 11b-tasks-note-dark"));
    snapshot(folder, QStringLiteral("11b-tasks-note-dark"));
    // Put back before the Tasks window opens, so that the dark look is confined to picture 11b.
    appearanceController().apply(AppAppearance::system);

    emit SignalHub::shared().showTasks();
    QWidget *window = co_await waitFor(QStringLiteral("tasks window"), [] { return tasksWindow(); });
    co_await settled(QStringLiteral("the picture 12-tasks-window"));
    snapshot(window, folder, QStringLiteral("12-tasks-window"));
    window->close();

    std::optional<QString> releaseNotes;
    // Searches the model's loaded tasks, not the local records, so a hit also means that the
    // reload brought the task in.
    for (const TaskRecord &cached : model->tasks().tasks())
        if (cached.title == QLatin1String("Draft the release notes")) {
            releaseNotes = cached.id;
            break;
        }
    if (!releaseNotes) {
        co_await settled(QStringLiteral("the tasks window"));
        // Without that task the inspector picture is left out and the run goes on; this is not
        // treated as a failure.
        co_return;
    }
    // Drawn in a window that never reaches the screen.
    auto *inspector = new TaskInspectorView(RootView::taskParts(*model), *releaseNotes, nullptr, true,
                                            TaskDialogRequest::Origin::tasks);
    // Set before show(): Qt then lays the widget out as a shown window without putting it on the
    // display.
    inspector->setAttribute(Qt::WA_DontShowOnScreen, true);
    inspector->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    inspector->setFixedSize(380, 1500);
    inspector->show();
    co_await settled(QStringLiteral("the task inspector"));
    // Carries out any layout work still pending, so the grab below sees final positions.
    if (QLayout *layout = inspector->layout())
        layout->activate();
    const QImage picture = inspector->grab().toImage();
    if (!picture.isNull())
        picture.save(picturePath(folder, QStringLiteral("12b-task-inspector")), "PNG");
    inspector->hide();
    inspector->deleteLater();
    // deleteLater only acts once the event loop runs again; waiting here gives it that chance
    // before the next screens.
    co_await settled(QStringLiteral("the closed inspector"));
}

// Pictures the sheet twice: empty for a new task, then for a task that is first created through
// the model's own commit. The second sheet needs the stored task, because its request carries
// nothing but the task ID.
Task<> showcaseTaskDialog(AppModel *model, QString folder)
{
    using Request = TaskDialogRequest;
    QWidget *fresh = taskSheet(model, Request::make(Request::Context::global(), Request::Origin::main));
    co_await render(fresh, QSize(780, 620), folder, QStringLiteral("18-task-dialog-new"));
    fresh->deleteLater();

    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString zoneID = QString::fromUtf8(zone.id());
    const Instant now = Instant::now();
    auto draft = std::make_unique<TaskDraft>(std::nullopt, std::nullopt);
    draft->setTitle(QStringLiteral("Prepare the board deck"));
    draft->setDue(When::date(LocalDate::in(now, zone).addingDays(1), zoneID));
    // Uses the same `now` as the due date above, so both come from one reading of the clock; 3600
    // seconds match the "In 1 hour" label.
    draft->setPreset(TaskDraft::Preset{QStringLiteral("In 1 hour"), now.adding(3600)});
    draft->setPriority(TaskPriority::high);
    draft->setFlagged(true);
    draft->setAssignee(TaskRecord::me());
    // Starts false so that an exception from commit and a plain refusal end in the same failure
    // below.
    bool created = false;
    try {
        created = co_await whenFinished(model->commit(*draft, nullptr));
    } catch (...) {
    }
    if (!created)
        fail(QStringLiteral("the showcase task wasn't created"));
    // The draft is still alive here on purpose: its task ID is what leads the sheet to the task
    // just committed.
    QWidget *edit = taskSheet(model, Request::make(Request::Context::edit(draft->taskID()), Request::Origin::main));
    co_await render(edit, QSize(780, 620), folder, QStringLiteral("18b-task-dialog-edit"));
    edit->deleteLater();
}

} // namespace tovra::SelfTest
