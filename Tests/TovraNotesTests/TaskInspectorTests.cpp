/*
 * Drives the task inspector and its due, reminder, waiting and follow-up parts as a user would,
 * over an AppModel whose store lives in a temporary directory. A typical test stores a task, opens
 * a view on it, clicks or types, waits for the commands to be answered, then reads the task back
 * from the repository and the step's name from a shared undo stack. Commands are answered
 * asynchronously, so most reads need a settle() first. The clock is fixed at 9 June 2025, 16:00 in
 * Berlin, which lets expected dates be written out. The description's pause and the pasteboard are
 * replaced by objects the tests control.
 */
#include "../Support/ScreenCheck.h"
#include "PopoverCheck.h"
#include "TextInk.h"
#include "TaskTestSupport.h"

#include "TovraEditor/Clipboard.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Support/ColorScheme.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Tasks/ReminderScheduler.h"
#include "TovraPlatform/Continuation.h"
#include "TovraText/AppPasteboard.h"
#include "TovraNotes/Tasks/TaskPopovers.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/TaskDialog/TaskChoicePickers.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/Common/AppAccessibility.h"
#include "TovraNotes/Views/TaskInspector/TaskDueEditor.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorView.h"
#include "TovraNotes/Views/TaskInspector/TaskReminderViews.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QDir>

#include <array>
#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QTextDocument>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QFrame>

using namespace tovra;
using namespace tovra::test;

namespace {

// The current zone in these tests. Tokyo is the other one: in June it is seven hours ahead, so a
// value computed in the wrong zone shows up as a wrong hour or day.
const QString berlin = QStringLiteral("Europe/Berlin");
const QString tokyo = QStringLiteral("Asia/Tokyo");

// Monday 9 June 2025, 16:00 in Berlin.
Instant berlinTime(int year, int month, int day, int hour, int minute)
{
    // The arguments are a wall clock reading in Berlin with its summer time applied: 16:00 on 9
    // June 2025 becomes 14:00 UTC. The zone of the machine running the tests plays no part.
    return LocalDate{year, month, day}.instant(hour, minute, QTimeZone(berlin.toUtf8()));
}

// Flattens a button's menu into one list, so that a single comparison covers the entries, their
// order and the separators. The button must already have a menu, since the pointer is used
// unchecked.
QStringList menuTexts(QToolButton *button)
{
    QStringList texts;
    for (QAction *action : button->menu()->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Keeps what a copy puts on the pasteboard. It owns the data handed to it and frees the previous
// data when new data comes. A null pointer means that nothing has been written since the last
// reset, which the link test relies on.
struct Clipboard : Pasteboard {
    std::unique_ptr<QMimeData> data;
    void setMimeData(QMimeData *given) override { data.reset(given); }
};

// Shared set-up: one loaded model, one note called Plans, one undo stack and at most one open
// inspector. Tests that build a section or a sheet themselves pass it the same stack, so its steps
// are counted with the others.
class Inspector : public ::testing::Test {
protected:
    Inspector()
    {
        // The model is loaded before anything is asked of its repositories; the note made below
        // and the tasks made later go into that loaded store.
        await(model.load());
        // The lambda reads the member at each call, so the time stands still unless a test assigns
        // a new value to it.
        model.tasks().setClock([this] { return now; });
        model.tasks().setTimeZone([] { return QTimeZone(berlin.toUtf8()); });
        model.taskController().setPasteboard(clipboard);
        noteID = resultOf(model.store().notes().createNote(std::nullopt, QStringLiteral("Plans"))).id;
        // 540 minutes after midnight is 09:00. The setting outlives a Settings object and one test
        // changes it to 1439, so it is put back here for whichever test comes next.
        Settings().setDateOnlyReminderMinutes(540);
    }
    // The destructor's body runs before the members go, so the view is deleted while the stack and
    // the controllers it points to still exist. If the view is already gone, the QPointer is null
    // and the delete does nothing.
    ~Inspector() override { delete view.data(); }

    // What the inspector and its sections need from the application. The lookup from note to title
    // knows just the fixture's note and answers nullopt for other identifiers.
    TaskInspectorParts parts()
    {
        return {&model.taskController(), &model.reminders(),
                [this](const QString &id) -> std::optional<QString> {
                    return id == noteID ? std::optional<QString>(QStringLiteral("Plans")) : std::nullopt;
                }};
    }
    // Writes the task straight to the store, past the undo stack and the repository's queue, so
    // set-up leaves no step to count. The change is applied before the create, so the task is
    // stored complete. The repository learns of it only through the reload, and its own copy is
    // what is returned.
    TaskRecord stored(const QString &title, const std::function<void(TaskRecord &)> &change = {})
    {
        TaskRecord record = makeTask(ID::make(), noteID, title);
        if (change)
            change(record);
        model.store().tasks().performSynchronously(TaskCommand::Create{record, std::nullopt}, ID::make());
        await(model.tasks().reloadAll());
        return *model.tasks().task(record.id);
    }
    // A copy, so it stays as it was while later commands run. The task must be known to the
    // repository; trashed tasks still are, which lets a test ask whether a deleted task is live.
    TaskRecord current(const QString &id) { return *model.tasks().task(id); }
    // Replaces the open inspector, so a pointer from an earlier call is dead after this one. The
    // view is really shown, because hiding it is one of the moments at which edits are committed.
    TaskInspectorView *open(const QString &taskID, bool showsNote = true)
    {
        delete view.data();
        view = new TaskInspectorView(parts(), taskID, &stack, showsNote, TaskDialogRequest::Origin::main);
        // Timers made by the view report to the shared log, so a test can read the delay asked for
        // and fire the timer itself instead of waiting.
        view->setTimerFactory([this] { return std::make_unique<ManualTimer>(timer); });
        view->resize(420, 900);
        view->show();
        return view;
    }
    // Waits for every command submitted so far (a submit queues it at once) to have its answer in
    // model.tasks(), which is what the tests read next.
    void settle()
    {
        awaitUntil([&] { return model.tasks().queuedCount() == 0 && model.tasks().busyTaskIDs().isEmpty(); });
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // stack with its commands goes before the model they act on, and the model goes before the
    // directory that holds its store.
    QTemporaryDir dir;
    AppModel model{tickingStore(dir)};
    QUndoStack stack;
    // Turns null by itself if the view is deleted elsewhere, so the deletes in the fixture cannot
    // hit it twice.
    QPointer<TaskInspectorView> view;
    std::shared_ptr<Clipboard> clipboard = std::make_shared<Clipboard>();
    std::shared_ptr<ManualTimer::Log> timer = std::make_shared<ManualTimer::Log>();
    Instant now = berlinTime(2025, 6, 9, 16, 0);
    QString noteID;
};

// Runs a table of controls. Each row acts, checks the change and the name of the step, then undoes
// it and compares the task with the copy taken before, so a row starts from the same values as the
// one before it.
TEST_F(Inspector, EachControlIsOneNamedCommandWithItsInverse)
{
    // The due has a time so that the later rows have something to convert: one turns it into the
    // plain day 10 June, another moves it to Tokyo.
    const TaskRecord task = stored(QStringLiteral("Call the bank"), [&](TaskRecord &t) {
        t.due = When::instant(berlinTime(2025, 6, 10, 14, 30), berlin);
    });
    TaskInspectorView *inspector = open(task.id);

    struct Row {
        // Both the expected text of the undo step and the label in failure messages, so it has to
        // match the application's wording exactly.
        const char *action;
        std::function<void()> act;
        std::function<bool(const TaskRecord &)> changed;
    };
    // For the combo boxes the activated signal is emitted directly, because Qt sends it for a
    // user's choice and not when the index is set from code. Index 1 is Waiting in the status box
    // and the plain date in the due's kind box.
    const std::vector<Row> rows = {
        {"Edit Task", [&] { inspector->titleField()->setPlainText(QStringLiteral("Call the bank today")); inspector->commitText(); },
         [](const TaskRecord &t) { return t.title == QStringLiteral("Call the bank today"); }},
        {"Complete Task", [&] { inspector->completionButton()->click(); },
         [](const TaskRecord &t) { return t.status == TaskStatus::completed; }},
        {"Flag", [&] { inspector->flaggedToggle()->click(); }, [](const TaskRecord &t) { return t.flagged; }},
        {"Priority", [&] { inspector->priorityPicker()->segment(TaskPriority::high)->click(); },
         [](const TaskRecord &t) { return t.priority == TaskPriority::high; }},
        {"Assign", [&] { inspector->assigneePicker()->me()->click(); },
         [](const TaskRecord &t) { return t.assignee == TaskRecord::me(); }},
        {"Waiting For", [&] { inspector->statusBox()->activated(1); },
         [](const TaskRecord &t) { return t.status == TaskStatus::waiting; }},
        {"Change Due Date", [&] { inspector->dueEditor()->kindBox()->activated(1); },
         [](const TaskRecord &t) { return t.due && t.due->isDateOnly() && t.due->dateValue() == LocalDate{2025, 6, 10}; }},
        {"Change Time Zone",
         [&] {
             // The entry is found by its text, since its position depends on the list of zones.
             QComboBox *zones = inspector->dueEditor()->zoneBox();
             zones->activated(zones->findText(tokyo));
         },
         [](const TaskRecord &t) { return t.due && t.due->timeZoneID() == tokyo; }},
        {"Delete Task", [&] { inspector->deleteButton()->click(); }, [](const TaskRecord &t) { return !t.isLive(); }},
    };
    for (const Row &row : rows) {
        const TaskRecord before = current(task.id);
        row.act();
        settle();
        EXPECT_TRUE(row.changed(current(task.id))) << row.action;
        // Stops the test if the control pushed nothing, since there would be no step to name or
        // undo below.
        ASSERT_GT(stack.count(), 0) << row.action;
        EXPECT_EQ(stack.undoText(), QString::fromLatin1(row.action));
        // Undoing submits a command of its own, so it needs the same wait as the action before the
        // task can be compared.
        stack.undo();
        settle();
        const TaskRecord after = current(task.id);
        EXPECT_EQ(after.title, before.title) << row.action;
        EXPECT_EQ(after.status, before.status) << row.action;
        EXPECT_EQ(after.flagged, before.flagged) << row.action;
        EXPECT_EQ(after.priority, before.priority) << row.action;
        EXPECT_EQ(after.assignee, before.assignee) << row.action;
        EXPECT_EQ(after.due, before.due) << row.action;
        EXPECT_EQ(after.isLive(), before.isLive()) << row.action;
    }

    // The other direction of the two-way controls.
    model.tasks().submit(TaskCommand::Complete{task.id}, {});
    settle();
    // The task was completed past the undo stack, so the step named next can only come from this
    // click. The same button now reopens, because what it does follows the task's status.
    inspector->completionButton()->click();
    EXPECT_EQ(stack.undoText(), QStringLiteral("Reopen Task"));
    // Read without waiting: the repository already shows the task as open while the command is
    // still on its way.
    EXPECT_EQ(current(task.id).status, TaskStatus::open);
    // The inspector's buttons wait while the task has a command in flight.
    settle();
    // One button serves both directions. Once the task is trashed it reads Restore, and the second
    // click brings the task back as a step of its own.
    inspector->deleteButton()->click();
    settle();
    EXPECT_EQ(inspector->deleteButton()->text(), QStringLiteral("Restore"));
    inspector->deleteButton()->click();
    settle();
    EXPECT_EQ(stack.undoText(), QStringLiteral("Restore Task"));
    EXPECT_TRUE(current(task.id).isLive());
}

// Sets text in the fields and calls commitText() by hand, which leaves focus out of it. The number
// of steps tells an edit that was stored from one that was dropped.
TEST_F(Inspector, TextFieldsCommitByTheirRules)
{
    const TaskRecord task = stored(QStringLiteral("Plan trip"));
    TaskInspectorView *inspector = open(task.id);

    // An emptied title is never stored: it springs back.
    inspector->titleField()->setPlainText(QStringLiteral("   "));
    inspector->commitText();
    // No wait is needed here: a step would already be on the stack when commitText() returns.
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(inspector->titleField()->toPlainText(), QStringLiteral("Plan trip"));

    // Tabs and line breaks become spaces, so a title stays on one line: the tab and the newline
    // here give "Plan trip now".
    inspector->titleField()->setPlainText(QStringLiteral("Plan\ttrip\nnow"));
    inspector->commitText();
    settle();
    EXPECT_EQ(current(task.id).title, QStringLiteral("Plan trip now"));
    EXPECT_EQ(stack.count(), 1);

    // Waiting-on counts only while the task waits.
    inspector->waitingOnField()->setText(QStringLiteral("Anna"));
    inspector->commitText();
    // Still the one step from the title. Anna was typed while the task was open, so the commit
    // ignores the field.
    EXPECT_EQ(stack.count(), 1);
    EXPECT_FALSE(current(task.id).waitingOn);

    inspector->statusBox()->activated(1);
    settle();
    // The title edited, then the focus moving on: the title is its own step.
    inspector->titleField()->setPlainText(QStringLiteral("Plan the trip"));
    inspector->commitText();
    EXPECT_EQ(stack.undoText(), QStringLiteral("Edit Task"));
    // Counted from here, since changing the status and the title has added steps of its own. The
    // waiting-on edit must add exactly one more.
    const int afterTitle = stack.count();
    // The spaces and the tab around the name are trimmed before it is stored.
    inspector->waitingOnField()->setText(QStringLiteral("  Anna\t"));
    inspector->commitText();
    settle();
    EXPECT_EQ(stack.count(), afterTitle + 1);
    EXPECT_EQ(current(task.id).waitingOn, QStringLiteral("Anna"));
    inspector->waitingOnField()->setText(QStringLiteral("   "));
    inspector->commitText();
    settle();
    EXPECT_FALSE(current(task.id).waitingOn) << "spaces clear it";

    // A change made elsewhere reaches a field without focus.
    model.tasks().submit(TaskCommand::Update{task.id, TaskPatch{.title = QStringLiteral("Renamed elsewhere")}}, {});
    settle();
    // The field had no focus, so the new value replaces its text. No commit is involved, as the
    // change came from a command submitted outside the inspector.
    EXPECT_EQ(inspector->titleField()->toPlainText(), QStringLiteral("Renamed elsewhere"));
}

// A stored title is shown whole, however long and whatever it holds: showing the inspector and
// hiding it again leaves the title as it is, with no step, and an edit typed into it is saved
// whole, on Return or when the focus moves on.
TEST_F(Inspector, AStoredTitleIsShownWholeAndKeptUnlessEdited)
{
    // As long as a title gets (a checklist line turned into a task keeps 1,000).
    QString longest;
    // The phrase has 14 units, so the loop stops at 1,008 after 72 rounds. Cutting to 999 and
    // adding the full stop gives exactly 1,000.
    while (longest.size() < 1000)
        longest += QStringLiteral("Call the bank ");
    longest.truncate(999);
    longest += QLatin1Char('.');
    // One letter, then pairs: a cut at 500 units would split the 250th apple.
    const QString apples = QStringLiteral("A") + QString::fromUtf8("\xF0\x9F\x8D\x8E").repeated(300);
    // The cases differ in the title, in how its end is edited and in how the edit is committed, so
    // that both Return and leaving the field are covered.
    const struct {
        const char *label;
        QString title;
        // Typed at the end: Backspace (removes one unit here), then these.
        bool backspace;
        QString typed;
        // Return, else Tab to the next control.
        bool byReturn;
    } cases[] = {
        {"1,000 units", longest, true, QStringLiteral("?"), true},
        {"emoji pairs across 500 units", apples, false, QStringLiteral("!"), false},
        {"a no-break space", QStringLiteral("Pay the\u00A0rent"), false, QStringLiteral(" today"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Earlier cases left their steps here. Clearing them lets the counts below start at zero
        // for this case.
        stack.clear();
        const TaskRecord task = stored(c.title);
        // Checks that the store kept the title unchanged. Otherwise a difference further down
        // could not be blamed on the field.
        ASSERT_EQ(task.title, c.title);
        TaskInspectorView *inspector = open(task.id);
        // The raw text is compared because toPlainText() turns a no-break space into an ordinary
        // one, which would hide the very difference that the rent case looks for.
        EXPECT_EQ(inspector->titleField()->document()->toRawText(), c.title) << "shown whole";
        if (c.title == longest) {
            EXPECT_TRUE(saveScreen(*inspector, QStringLiteral("task-inspector-long-title.png"), Widths::asShown));
        }
        // Hiding commits whatever is pending, so a field that had shortened or altered the title
        // on display would be caught here by adding a step.
        inspector->hide();
        settle();
        EXPECT_EQ(stack.count(), 0) << "no step for a title nobody edited";
        EXPECT_EQ(current(task.id).title, c.title);

        // The user opens it again and changes the end of the title.
        inspector = open(task.id);
        // Keyboard focus needs an active window; without it hasFocus() stays false and the test
        // stops below.
        inspector->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(inspector));
        TitleField *field = inspector->titleField();
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field->hasFocus());
        // Control is needed: a long title wraps, and End alone would stop at the end of the
        // visible line instead of the end of the title.
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        if (c.backspace)
            QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, c.typed);
        // Backspace takes one unit off first, so the longest title goes from 1,000 to 999 units
        // and back to 1,000 with the question mark. The title with the apples grows from 601 to
        // 602.
        const QString edited = (c.backspace ? c.title.chopped(1) : c.title) + c.typed;
        EXPECT_EQ(stack.count(), 0) << "nothing while typing";
        if (c.byReturn)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::keyClick(field, Qt::Key_Tab);
        // What is checked depends on the key: Return must not leave a line break in the title, and
        // Tab must have moved the focus away.
        EXPECT_FALSE(c.byReturn ? field->toPlainText().contains(QLatin1Char('\n')) : field->hasFocus());
        settle();
        EXPECT_EQ(current(task.id).title, edited) << "saved whole";
        EXPECT_EQ(stack.count(), 1);
        EXPECT_EQ(stack.undoText(), QStringLiteral("Edit Task"));
        inspector->hide();
        settle();
        EXPECT_EQ(stack.count(), 1) << "hiding after the edit adds nothing";
    }
}

// Covers the two ways a description is stored: the timer running out after typing stops, and the
// inspector being hidden before that. Neither may commit the same text twice.
TEST_F(Inspector, TheDescriptionCommitsAfterAPauseAndOnClose)
{
    const TaskRecord task = stored(QStringLiteral("Write report"));
    TaskInspectorView *inspector = open(task.id);
    ASSERT_TRUE(inspector->descriptionEditor());
    TovraTextView &text = inspector->descriptionEditor()->textView();
    // Two insertions before the timer fires end up in a single step, so a burst of typing is
    // undone as one.
    text.insertText(QStringLiteral("F"));
    text.insertText(QStringLiteral("irst draft"));
    EXPECT_EQ(stack.count(), 0) << "nothing before the pause";
    // The last delay asked for is 700 milliseconds. The log only records it; no time passes in the
    // test.
    EXPECT_EQ(timer->starts.back(), std::chrono::milliseconds(700));
    // Runs the pending timer by hand, and the assertion stops the test if none was waiting.
    ASSERT_TRUE(fire(*timer));
    settle();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("Edit Description"));
    ASSERT_TRUE(current(task.id).details);

    // Closing within the pause still commits, once.
    inspector->descriptionEditor()->textView().insertText(QStringLiteral(" and more"));
    inspector->hide();
    settle();
    EXPECT_EQ(stack.count(), 2);
    // False means that no timer was left to fire. Had hiding the view committed without cancelling
    // it, the same text would be due for a second commit.
    EXPECT_FALSE(fire(*timer)) << "the close took the pending commit";
}

// Checks the wording of history entries first, then the forms in which a task's link is copied
// under both pasteboard policies.
TEST_F(Inspector, HistoryLinesAndTheTaskLink)
{
    // The fields can decide the wording: "trashed" reads as removed from its note when "block" is
    // among them and as deleted when there are none. An action without wording, such as the last
    // one, is shown by its raw name.
    const struct {
        const char *action;
        QStringList fields;
        const char *text;
    } rows[] = {
        {"created", {}, "Created"},
        {"updated", {"title", "due"}, "Changed title, due"},
        {"trashed", {"block"}, "Removed from its note"},
        {"trashed", {}, "Deleted"},
        {"convertedToChecklist", {}, "Converted to a checklist item"},
        {"remindersChanged", {}, "remindersChanged"},
    };
    for (const auto &row : rows) {
        TaskActivity entry;
        entry.action = QString::fromLatin1(row.action);
        entry.fields = row.fields;
        EXPECT_EQ(TaskInspectorView::describe(entry), QString::fromLatin1(row.text));
    }

    // The angle brackets are there for the HTML form: unescaped, the title would be read as a tag
    // and vanish from the pasted link.
    const TaskRecord task = stored(QStringLiteral("Pay <rent>"));
    open(task.id)->copyLinkButton()->click();
    ASSERT_TRUE(clipboard->data);
    const QString href = QStringLiteral("tovranotes://task/") + task.id;
    // The plain text is the bare address, while the HTML carries the title as the link's text, so
    // a program gets the richest form that it can take.
    EXPECT_EQ(clipboard->data->text(), href);
    EXPECT_EQ(clipboard->data->urls(), QList<QUrl>{QUrl(href)});
    EXPECT_TRUE(clipboard->data->html().contains(QStringLiteral(">Pay &lt;rent&gt;</a>")));
    EXPECT_TRUE(clipboard->data->html().contains(href));
    // No fragment: a note's links take no task address, so one would paste as the bare title;
    // the HTML and the URL keep the link for the programs that take it.
    EXPECT_FALSE(clipboard->data->hasFormat(tovra::Clipboard::fragmentType()));

    // Where copies stay in the application, so does the link with the task's title.
    clipboard->data.reset();
    // The policy is static and would otherwise outlast this test. The destructor puts it back even
    // when an assertion below returns early.
    struct General {
        ~General() { AppPasteboard::set(AppPasteboard::Policy::general); }
    } general;
    AppPasteboard::set(AppPasteboard::Policy::keptInApp);
    open(task.id)->copyLinkButton()->click();
    EXPECT_FALSE(clipboard->data) << "nothing reached the system clipboard";
    // The copy is still there for pasting inside the application, which is where it has to be
    // found now.
    ASSERT_TRUE(AppPasteboard::forPaste());
    EXPECT_EQ(AppPasteboard::forPaste()->text(), href);
}

// Tests the pure conversions without a widget first, then the colour and the wall clock that the
// editor shows for an overdue task.
TEST_F(Inspector, DueEditorConversions)
{
    using namespace TaskDueEditing;
    const When timed = When::instant(berlinTime(2025, 6, 10, 14, 30), berlin);
    // Changing the zone keeps the wall clock and moves the instant. 14:30 in Berlin is 12:30 UTC,
    // while 14:30 in Tokyo is 05:30 UTC, so the due now falls seven hours earlier.
    const std::optional<When> moved = inZone(tokyo, timed);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->timeZoneID(), tokyo);
    EXPECT_EQ(moved->instantValue(), (LocalDate{2025, 6, 10}.instant(14, 30, QTimeZone(tokyo.toUtf8()))));
    EXPECT_NE(moved->instantValue(), timed.instantValue());
    // A due without a time keeps its day and only changes the zone it belongs to.
    EXPECT_EQ(inZone(tokyo, When::date({2025, 6, 10}, berlin)), When::date({2025, 6, 10}, tokyo));
    // An unknown zone gives no result rather than a due in some other zone, and so does a missing
    // due.
    EXPECT_FALSE(inZone(QStringLiteral("Mars/Olympus"), timed));
    EXPECT_FALSE(inZone(tokyo, std::nullopt));

    // A day that gains a time starts at 9:00 in the due's own zone.
    EXPECT_EQ(withKind(DueKind::time, When::date({2025, 6, 10}, berlin), now, berlin),
              When::instant(berlinTime(2025, 6, 10, 9, 0), berlin));
    // 23:30 in Tokyo is still the 10th there, whatever day it is in Berlin.
    const When late = When::instant(LocalDate{2025, 6, 10}.instant(23, 30, QTimeZone(tokyo.toUtf8())), tokyo);
    EXPECT_EQ(withKind(DueKind::date, late, now, berlin), When::date({2025, 6, 10}, tokyo));
    // With no due to start from, the day is today in the current zone, taken from the fixed clock:
    // 9 June.
    EXPECT_EQ(withKind(DueKind::date, std::nullopt, now, berlin), When::date({2025, 6, 9}, berlin));
    EXPECT_FALSE(withKind(DueKind::none, timed, now, berlin));
    // An unknown zone: the day in the current zone, the identifier kept.
    EXPECT_EQ(withKind(DueKind::time, When::date({2025, 6, 10}, QStringLiteral("Mars/Olympus")), now, berlin),
              When::instant(berlinTime(2025, 6, 10, 9, 0), QStringLiteral("Mars/Olympus")));

    // An identifier that the system does not know goes to the front, so the box can still show the
    // stored value. The known zones follow in order, which is why the sort check skips the first
    // entry.
    const QStringList list = zones(QStringLiteral("Mars/Olympus"));
    EXPECT_EQ(list.first(), QStringLiteral("Mars/Olympus"));
    EXPECT_TRUE(std::is_sorted(list.begin() + 1, list.end()));
    // A known zone is already in the list and must not be added a second time.
    EXPECT_EQ(zones(berlin).count(berlin), 1);

    // The field shows the due's wall clock and the long text turns red while overdue and active.
    const TaskRecord overdue = stored(QStringLiteral("Late"), [&](TaskRecord &t) {
        t.due = When::instant(berlinTime(2025, 6, 1, 8, 0), berlin);
    });
    TaskInspectorView *inspector = open(overdue.id);
    EXPECT_EQ(inspector->dueEditor()->dateField()->dateTime().time(), QTime(8, 0));
    EXPECT_EQ(inspector->dueEditor()->dateLabel()->text(), QStringLiteral("When"));
    // The red is looked for in the style sheet, so no rendering is needed. The due date does not
    // change when the task is completed below; only the status does, and the red goes with it.
    EXPECT_TRUE(inspector->dueEditor()->longText()->styleSheet().contains(QStringLiteral("#d70015")));
    model.tasks().submit(TaskCommand::Complete{overdue.id}, {});
    settle();
    EXPECT_FALSE(inspector->dueEditor()->longText()->styleSheet().contains(QStringLiteral("#d70015")));
}

// The date fields commit each step, and their own commit must leave them where the user is:
// Up twice on the day is two days later, and digits typed into the day make one day.
// The due date's field reads as the part it sets, its inner text too.
TEST_F(Inspector, TheDueDateFieldIsNamed)
{
    // A plain day and a due with a time, because the field's name changes with the kind of due.
    for (const When &due : {When::date({2025, 6, 10}, berlin), When::instant(berlinTime(2025, 6, 10, 14, 30), berlin)}) {
        const TaskRecord task = stored(QStringLiteral("Send the invoice"), [&](TaskRecord &t) { t.due = due; });
        TaskInspectorView *inspector = open(task.id);
        QDateTimeEdit *field = inspector->dueEditor()->dateField();
        const QString wanted = due.isDateOnly() ? QStringLiteral("Date") : QStringLiteral("When");
        // The line edit inside the date field is a widget with its own accessible interface, so
        // naming the outer field alone would leave it unnamed.
        for (QWidget *read : std::initializer_list<QWidget *>{field, field->findChild<QLineEdit *>()}) {
            ASSERT_TRUE(read);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(read)->text(QAccessible::Name), wanted)
                << read->metaObject()->className();
        }
    }
}

// Follows each date field through a round trip: the 10th goes up twice to the 12th, one undo makes
// it the 11th, and typing 15 over that gives the 15th. The time and the zone must survive
// throughout.
TEST_F(Inspector, DateFieldsKeepTheirPartThroughTheirOwnCommits)
{
    // A default-made QLocale is a copy of the current default, so this remembers it and restores
    // it on each way out of the test.
    struct LocaleKept {
        QLocale before;
        ~LocaleKept() { QLocale::setDefault(before); }
    } kept;
    // The order and look of the date's parts follow the locale, so it is fixed before any field is
    // made.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char *name;
        std::function<void(TaskRecord &)> change;
        std::function<QDateTimeEdit *(TaskInspectorView *)> field;
        std::function<std::optional<When>(const TaskRecord &)> read;
        When afterUpUp;
        When afterTyping; // "15" typed into the day
    };
    const auto due = [](const TaskRecord &t) { return t.due; };
    const std::vector<Case> cases = {
        {"day due", [](TaskRecord &t) { t.due = When::date({2025, 6, 10}, berlin); },
         [](TaskInspectorView *v) { return v->dueEditor()->dateField(); }, due, When::date({2025, 6, 12}, berlin),
         When::date({2025, 6, 15}, berlin)},
        {"timed due", [](TaskRecord &t) { t.due = When::instant(berlinTime(2025, 6, 10, 14, 30), berlin); },
         [](TaskInspectorView *v) { return v->dueEditor()->dateField(); }, due,
         When::instant(berlinTime(2025, 6, 12, 14, 30), berlin), When::instant(berlinTime(2025, 6, 15, 14, 30), berlin)},
        {"next check",
         [](TaskRecord &t) {
             // The next check is edited in the waiting section, which is shown for a task that
             // waits.
             t.status = TaskStatus::waiting;
             t.nextCheck = When::instant(berlinTime(2025, 6, 10, 10, 0), berlin);
         },
         [](TaskInspectorView *v) { return v->waitingSection()->nextCheckField(); },
         [](const TaskRecord &t) { return t.nextCheck; }, When::instant(berlinTime(2025, 6, 12, 10, 0), berlin),
         When::instant(berlinTime(2025, 6, 15, 10, 0), berlin)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskRecord task = stored(QStringLiteral("Send the invoice"), c.change);
        TaskInspectorView *inspector = open(task.id);
        ASSERT_TRUE(QTest::qWaitForWindowActive(inspector));
        QDateTimeEdit *field = c.field(inspector);
        auto *line = field->findChild<QLineEdit *>();
        ASSERT_TRUE(line);
        // A click on the day's digits, wherever the font puts them.
        QPoint dayPoint;
        // Clicks along the line in steps of two pixels until the field reports the day as its
        // current part. The point that worked is kept for the double click later, and false means
        // no click landed on the day.
        const auto clickDay = [&] {
            for (int x = 2; x < line->width(); x += 2) {
                dayPoint = QPoint(x, line->height() / 2);
                QTest::mouseClick(line, Qt::LeftButton, {}, dayPoint);
                if (field->currentSection() == QDateTimeEdit::DaySection)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(clickDay());
        QTest::keyClick(field, Qt::Key_Up);
        // Waiting between the two presses lets the first commit come back into the field. If that
        // refresh moved the current part or reset the value, the second press would not lead to
        // the 12th.
        settle();
        QTest::keyClick(field, Qt::Key_Up);
        settle();
        EXPECT_EQ(c.read(current(task.id)), c.afterUpUp);
        EXPECT_EQ(field->currentSection(), QDateTimeEdit::DaySection);

        // Another change of the task while the field is left alone shows the new value.
        stack.undo();
        settle();
        // One undo goes from the 12th to the 11th, which shows that each press was a step of its
        // own.
        EXPECT_EQ(field->date(), QDate(2025, 6, 11));

        ASSERT_TRUE(clickDay());
        // A double click takes the day's digits, which the typing then replaces.
        QTest::mouseDClick(line, Qt::LeftButton, {}, dayPoint);
        // Exactly the day's two digits must be selected, or the typing would replace more or less
        // than the day.
        ASSERT_EQ(line->selectedText(), QStringLiteral("11"));
        // If a commit after the first digit rewrote the field or dropped its place, the 5 would
        // start a new entry instead of completing 15.
        QTest::keyClicks(field, QStringLiteral("15"));
        settle();
        EXPECT_EQ(c.read(current(task.id)), c.afterTyping);
    }
}

// A live change of appearance reaches the open details: the cards, the Clear link and the
// chosen segments take the new scheme, and the chosen Priority and "Assigned to" segments
// stand out from the others in either.
TEST_F(Inspector, TheDetailsFollowALiveAppearanceChange)
{
    // Keeps the application-wide style, palette and setting. It is declared before the controller
    // and therefore destroyed after it, so restoring the setting is no longer answered by that
    // controller. The palette is set last, so nothing done for the style can replace it.
    struct AppearanceKept {
        QString style = QApplication::style()->name();
        QPalette palette = QApplication::palette();
        QString appearance = Settings().appearance();
        ~AppearanceKept()
        {
            Settings().setAppearance(appearance);
            QApplication::setStyle(style);
            QApplication::setPalette(palette);
        }
    } kept;
    // Reports no preference, which keeps the desktop's own scheme on the machine running the tests
    // out of the result.
    struct NoDesktopScheme : ColorSchemeSource {
        ColorSchemePreference preference() const override { return ColorSchemePreference::none; }
    };
    AppearanceController appearance(std::make_unique<NoDesktopScheme>());
    appearance.start(std::make_unique<Settings>());
    Settings().setAppearance(QStringLiteral("light"));
    const TaskRecord task = stored(QStringLiteral("Book the venue"), [](TaskRecord &t) {
        t.priority = TaskPriority::medium;
        t.assignee = TaskRecord::me();
    });
    TaskInspectorView *inspector = open(task.id);
    QCoreApplication::processEvents();
    // How far apart two segments' mean colours lie, red, green and blue summed.
    const auto apart = [](QWidget *a, QWidget *b) {
        // Averages the pixels of the grabbed image and counts by the image's own size, which can
        // exceed the widget's on a high-density screen.
        const auto mean = [](QWidget *w) {
            const QImage image = w->grab().toImage();
            double r = 0, g = 0, bl = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb c = image.pixel(x, y);
                    r += qRed(c);
                    g += qGreen(c);
                    bl += qBlue(c);
                }
            const double n = image.width() * image.height();
            return std::array<double, 3>{r / n, g / n, bl / n};
        };
        const auto x = mean(a), y = mean(b);
        // The sum runs from 0 for equal colours to 765 for black against white. Mean greys of 200
        // and 170 are 90 apart, which would just fail the limit below.
        return std::abs(x[0] - y[0]) + std::abs(x[1] - y[1]) + std::abs(x[2] - y[2]);
    };
    // Dark comes first because the view was opened in light, so both passes are real changes.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // As Settings › Appearance writes it.
        Settings().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // Lets the new palette and the updates it posts reach the widgets before anything is
        // grabbed.
        QCoreApplication::processEvents();
        // Read after the change in each pass, so the card is compared with the palette now in
        // force and not with a fixed colour.
        const QPalette scheme = QApplication::palette();
        auto *card = inspector->findChild<QFrame *>(QStringLiteral("inspectorCard"));
        ASSERT_TRUE(card);
        // A point in the middle and four pixels from the top, where the card's own fill is
        // expected and not the content inside it.
        EXPECT_EQ(card->grab().toImage().pixelColor(card->width() / 2, 4), scheme.color(QPalette::Base));
        // The chosen segment against the others, as the eye takes them.
        EXPECT_GT(apart(inspector->priorityPicker()->segment(TaskPriority::medium),
                        inspector->priorityPicker()->segment(TaskPriority::low)),
                  90);
        EXPECT_GT(apart(inspector->assigneePicker()->me(), inspector->assigneePicker()->unassigned()), 90);
        // In dark the Flagged box's edge stands out from the card it sits on, by 3:1 at least (in
        // light it is the style's own).
        QCheckBox *flag = inspector->flaggedToggle();
        QStyleOptionButton option;
        option.initFrom(flag);
        // The style is asked where it draws the box, since the position and size differ between
        // styles.
        const QRect box = flag->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, flag);
        const QImage drawn = flag->grab().toImage();
        double edge = 0;
        // Takes the stronger contrast of the two leftmost pixel columns at half height, as the
        // visible line may lie in either of them.
        for (int x = box.left(); x <= box.left() + 1; ++x)
            edge = std::max(edge, contrast(drawn.pixelColor(x, box.center().y()), scheme.color(QPalette::Base)));
        EXPECT_GE(edge, dark ? 3.0 : 1.5) << "the box's edge on the card";
        EXPECT_TRUE(saveScreen(*inspector, dark ? QStringLiteral("task-inspector-live-dark.png")
                                                : QStringLiteral("task-inspector-live-light.png"),
                               Widths::asShown));
    }
}

// Uses the section without an inspector around it. The first half follows one reminder through
// adding, snoozing and removing; the second checks what the add menu offers for other states of a
// task.
TEST_F(Inspector, ReminderSectionAddsSnoozesAndRemoves)
{
    const TaskRecord dated = stored(QStringLiteral("Dated"), [](TaskRecord &t) {
        t.due = When::date({2025, 6, 12}, tokyo);
    });
    ReminderSection section(parts(), dated.id, &stack);
    EXPECT_FALSE(section.hint()->isHidden());
    // The hint shows the time that a due without one is given for reminders: the 540 minutes set
    // by the fixture.
    EXPECT_TRUE(section.hint()->text().contains(QStringLiteral(" 09:00 ")));
    EXPECT_EQ(menuTexts(section.addButton()),
              (QStringList{"At the due time", "15 minutes before", "1 hour before", "1 day before", "-",
                           "At a Date and Time…"}));
    // The last minute of a day, 23 times 60 plus 59, so a slip in splitting minutes into hours
    // would show.
    Settings().setDateOnlyReminderMinutes(1439);
    section.refresh();
    EXPECT_TRUE(section.hint()->text().contains(QStringLiteral(" 23:59 ")));
    section.add(Reminder::Kind::dueOffset(0));
    settle();
    std::vector<Reminder> reminders = model.tasks().reminders().value(dated.id);
    ASSERT_EQ(reminders.size(), 1u);
    // The reminder itself carries the hour and minute taken from the setting: 1439 gives 23 and
    // 59.
    EXPECT_EQ(reminders[0].dateOnlyHour, 23);
    EXPECT_EQ(reminders[0].dateOnlyMinute, 59);
    EXPECT_EQ(stack.undoText(), QStringLiteral("Add Reminder"));
    ASSERT_TRUE(section.row(reminders[0].id));

    // Tomorrow morning is in the due's zone; undo takes the snooze back.
    section.snooze(reminders[0], SnoozePreset::tomorrowMorning);
    settle();
    EXPECT_EQ(model.tasks().reminders().value(dated.id)[0].snoozedUntil,
              (LocalDate{2025, 6, 10}.instant(9, 0, QTimeZone(tokyo.toUtf8()))));
    EXPECT_EQ(stack.undoText(), QStringLiteral("Snooze"));
    stack.undo();
    settle();
    EXPECT_FALSE(model.tasks().reminders().value(dated.id)[0].snoozedUntil);

    // Removing the only one sends an empty list; undo brings back the same id.
    section.remove(reminders[0]);
    settle();
    EXPECT_TRUE(model.tasks().reminders().value(dated.id).empty());
    stack.undo();
    settle();
    // Stops before the element is read when the undo has brought nothing back.
    ASSERT_EQ(model.tasks().reminders().value(dated.id).size(), 1u);
    EXPECT_EQ(model.tasks().reminders().value(dated.id)[0].id, reminders[0].id);

    // The add menu follows the task's state.
    const TaskRecord waiting = stored(QStringLiteral("Waiting"), [](TaskRecord &t) {
        t.status = TaskStatus::waiting;
        t.nextCheck = When::date({2025, 6, 20}, berlin);
    });
    ReminderSection forWaiting(parts(), waiting.id, &stack);
    EXPECT_EQ(menuTexts(forWaiting.addButton()), (QStringList{"At the next check", "-", "At a Date and Time…"}));
    EXPECT_TRUE(forWaiting.hint()->isHidden());
    model.tasks().submit(TaskCommand::Complete{waiting.id}, {});
    settle();
    // Completing the task reaches a section that is already open: the button is disabled and the
    // entry for the next check goes.
    EXPECT_FALSE(forWaiting.addButton()->isEnabled());
    EXPECT_EQ(menuTexts(forWaiting.addButton()), (QStringList{"-", "At a Date and Time…"}));
}

// Walks a waiting task through asking for another check, marking the response and undoing that,
// then checks that a next check in a foreign zone stays there.
TEST_F(Inspector, WaitingSectionChecksAgainAndTakesTheResponse)
{
    const TaskRecord task = stored(QStringLiteral("Contract"), [](TaskRecord &t) { t.status = TaskStatus::waiting; });
    WaitingSection section(model.tasks(), task.id, &stack);
    // A top-level widget that was never shown counts as hidden, so without this the later check
    // that the section hides itself would prove nothing.
    section.show();
    EXPECT_FALSE(section.checkAgain()->isChecked());
    section.checkAgain()->click();
    settle();
    // Two days on from the fixed Monday, at 10:00 in the current zone.
    EXPECT_EQ(current(task.id).nextCheck, When::instant(berlinTime(2025, 6, 11, 10, 0), berlin)) << "Wednesday 10:00";
    EXPECT_EQ(stack.undoText(), QStringLiteral("Next Check"));
    EXPECT_FALSE(section.nextCheckField()->isHidden());

    section.markResponseReceived();
    settle();
    EXPECT_EQ(current(task.id).status, TaskStatus::open);
    EXPECT_TRUE(section.isHidden());
    stack.undo();
    settle();
    // A single undo restores the waiting state, and the next check is Wednesday again, so marking
    // the response is one step.
    EXPECT_EQ(current(task.id).status, TaskStatus::waiting);
    EXPECT_EQ(current(task.id).nextCheck, When::instant(berlinTime(2025, 6, 11, 10, 0), berlin));

    // A next check in another zone is shown and kept in that zone.
    model.tasks().submit(TaskCommand::Update{task.id, TaskPatch{.nextCheck = std::optional<When>(When::instant(
                                                           LocalDate{2025, 6, 12}.instant(9, 15, QTimeZone(tokyo.toUtf8())),
                                                           tokyo))}},
                         {});
    settle();
    EXPECT_EQ(section.nextCheckField()->dateTime().time(), QTime(9, 15));
    // Setting the time in code stands in for the user's edit and commits in the same way. 11:00
    // must be read as Tokyo time; taken as Berlin time it would be seven hours too late.
    section.nextCheckField()->setTime(QTime(11, 0));
    settle();
    EXPECT_EQ(current(task.id).nextCheck,
              (When::instant(LocalDate{2025, 6, 12}.instant(11, 0, QTimeZone(tokyo.toUtf8())), tokyo)));
}

// The task row's follow-up popover answers Return with Create wherever the focus is in it,
// once per press, and Escape closes it with nothing made.
TEST_F(Inspector, TheFollowUpPopoverCreatesOnReturnAndClosesOnEscape)
{
    const TaskRecord original = stored(QStringLiteral("Send offer"));
    TaskPopovers &popovers = model.taskPopovers();
    // The popovers get their content from a function set from outside. This one passes on the
    // callback it is given, so the sheet can report that it is done.
    popovers.followUpContent = [this](const TaskRecord &task, QUndoStack *undo, std::function<void()> done) -> QWidget * {
        return new FollowUpSheet(parts(), task, undo, std::move(done));
    };
    QWidget window;
    auto *anchor = new QPushButton(QStringLiteral("Task"), &window);
    window.resize(400, 200);
    window.show();
    FakeTextView row(noteID);
    // Counts only live tasks that follow the original, so tasks that a popover did not make leave
    // the number alone.
    const auto followUps = [&] {
        std::size_t count = 0;
        for (const TaskRecord &t : model.tasks().tasks())
            count += t.followUpOf == original.id && t.isLive();
        return count;
    };
    // Goes through the repository's own request, as a task row would, and then looks for the sheet
    // inside the popover that appeared. Null means that no popover opened or that it holds
    // something else.
    const auto openPopover = [&]() -> FollowUpSheet * {
        model.tasks().createFollowUp(original.id, anchor, &row);
        QWidget *popover = popovers.current(TaskPopovers::Kind::followUp);
        return popover ? popover->findChild<FollowUpSheet *>() : nullptr;
    };

    AccessibilityProbe probe;
    const struct {
        const char *name;
        std::function<QWidget *(FollowUpSheet &)> focus;
    } cases[] = {
        {"from the date's switch", [](FollowUpSheet &sheet) -> QWidget * { return sheet.dueToggle(); }},
        {"from the title", [](FollowUpSheet &sheet) -> QWidget * { return sheet.titleField(); }},
    };
    std::size_t made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FollowUpSheet *sheet = openPopover();
        ASSERT_TRUE(sheet);
        // Closing may delete the popover, so it is held weakly, and the checks accept a popover
        // that is gone as well as one that is merely hidden.
        QPointer<QWidget> popover = sheet->window();
        expectAccessibleDialog(popover, QStringLiteral("New Follow-Up Task"), probe);
        c.focus(*sheet)->setFocus();
        typeInPopover(popover, Qt::Key_Return);
        settle();
        // The expected number rises by one per case, so a press handled by both the field and the
        // popover would show up as two new tasks.
        EXPECT_EQ(followUps(), ++made) << "one follow-up for one press";
        EXPECT_TRUE(!popover || !popover->isVisible());
    }

    FollowUpSheet *sheet = openPopover();
    ASSERT_TRUE(sheet);
    QPointer<QWidget> popover = sheet->window();
    sheet->titleField()->setFocus();
    typeInPopover(popover, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(!popover || !popover->isVisible()) << "Escape closes it from its title too";
    EXPECT_EQ(followUps(), made);

    // Return on a focused button presses that button, as in a dialog: Cancel makes nothing.
    sheet = openPopover();
    ASSERT_TRUE(sheet);
    popover = sheet->window();
    // The button is found by its text among the popover's children, and the assertion below stops
    // the test if there is none.
    QPushButton *cancel = nullptr;
    for (QPushButton *button : popover->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
    ASSERT_TRUE(cancel);
    cancel->setFocus();
    typeInPopover(popover, Qt::Key_Return);
    settle();
    EXPECT_TRUE(!popover || !popover->isVisible()) << "Return on Cancel closes it";
    EXPECT_EQ(followUps(), made) << "and creates nothing";
}

// The proposed title is the whole title followed up, measured in characters: a title of 600
// emoji (1,200 code units) is kept whole in the field and in the follow-up made.
TEST_F(Inspector, AFollowUpOfATitleOfEmojiProposesItWhole)
{
    // Each of these emoji takes two code units, so a limit counted in units would cut the title
    // sooner than one counted in characters. With the eleven units of the prefix the proposal is
    // 1,211 units long.
    const QString emoji = QStringLiteral("\U0001F600").repeated(600);
    const TaskRecord original = stored(emoji);
    ASSERT_EQ(original.title, emoji);
    FollowUpSheet sheet(parts(), original, &stack, [] {});
    EXPECT_EQ(sheet.titleField()->text(), QStringLiteral("Follow up: ") + emoji);
    sheet.createButton()->click();
    settle();
    std::optional<TaskRecord> made;
    for (const TaskRecord &t : model.tasks().tasks())
        if (t.followUpOf == original.id)
            made = t;
    // Without this, a sheet that created nothing would leave the comparison below reading an empty
    // optional.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title, QStringLiteral("Follow up: ") + emoji);
}

// Fills in a sheet and creates the follow-up, checks the links in both directions, and takes the
// pair of changes back and forth as one step. A second sheet then covers the case without a due.
TEST_F(Inspector, FollowUpsAreProposedCreatedAndUndoneTogether)
{
    const TaskRecord original = stored(QStringLiteral("Send offer"));
    bool closed = false;
    FollowUpSheet sheet(parts(), original, &stack, [&] { closed = true; });
    EXPECT_EQ(sheet.titleField()->text(), QStringLiteral("Follow up: Send offer"));
    // Three days on from the fixed Monday. The field holds its wall clock under UTC, so the
    // machine's own zone and its summer time cannot shift it.
    EXPECT_EQ(sheet.whenField()->dateTime(), QDateTime(QDate(2025, 6, 12), QTime(10, 0), Qt::UTC)) << "Thursday 10:00";
    EXPECT_EQ(sheet.noteLine()->text(), QStringLiteral("In \u201CPlans\u201D, after the task it follows up."));
    // A title made of nothing but white space counts as empty, so there is nothing to create.
    sheet.titleField()->setText(QStringLiteral(" \n "));
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    sheet.titleField()->setText(QStringLiteral("Follow up: Send offer"));
    sheet.contactField()->setText(QStringLiteral("  Anna "));
    // Creating will now also complete the original, and the single undo further down has to cover
    // both changes.
    sheet.completeToggle()->setChecked(true);
    sheet.createButton()->click();
    settle();
    EXPECT_TRUE(closed);

    const auto followUps = [&] {
        std::vector<TaskRecord> found;
        for (const TaskRecord &t : model.tasks().tasks())
            if (t.followUpOf == original.id && t.isLive())
                found.push_back(t);
        return found;
    };
    ASSERT_EQ(followUps().size(), 1u);
    const TaskRecord made = followUps()[0];
    EXPECT_EQ(made.waitingOn, QStringLiteral("Anna"));
    EXPECT_EQ(made.due, When::instant(berlinTime(2025, 6, 12, 10, 0), berlin));
    // The sheet's reminder option was left alone, so the reminder is there by default.
    EXPECT_EQ(model.tasks().reminders().value(made.id).size(), 1u);
    EXPECT_EQ(current(original.id).status, TaskStatus::completed);

    FollowUpSection section(parts(), original.id, &stack);
    EXPECT_EQ(section.linkTitles(), QStringList{made.title});
    // Seen from the new task, the section lists the original, so the link can be followed either
    // way.
    FollowUpSection back(parts(), made.id, &stack);
    EXPECT_EQ(back.linkTitles(), QStringList{QStringLiteral("Send offer")}) << "the task it follows up";

    // One undo reopens the original and trashes the follow-up; redo does both again.
    EXPECT_EQ(stack.undoText(), QStringLiteral("Create Follow-up"));
    stack.undo();
    settle();
    EXPECT_EQ(current(original.id).status, TaskStatus::open);
    EXPECT_TRUE(followUps().empty());
    // The section was built before the undo and is not rebuilt or refreshed by hand, so it follows
    // the repository on its own.
    EXPECT_TRUE(section.linkTitles().isEmpty()) << "a trashed follow-up is not listed";
    stack.redo();
    settle();
    EXPECT_EQ(current(original.id).status, TaskStatus::completed);
    EXPECT_EQ(followUps().size(), 1u);

    // Due off: neither due nor reminder, whatever "Remind me then" says.
    FollowUpSheet noDue(parts(), current(original.id), &stack, [] {});
    EXPECT_TRUE(noDue.completeToggle()->isHidden()) << "the original is completed";
    noDue.dueToggle()->setChecked(false);
    noDue.createButton()->click();
    settle();
    // The loop would pass without checking anything if the task were not there, so finding it is
    // asserted separately. The missing due tells it from the first follow-up, which has one.
    bool found = false;
    for (const TaskRecord &t : model.tasks().tasks()) {
        if (t.followUpOf == original.id && !t.due) {
            found = true;
            EXPECT_TRUE(model.tasks().reminders().value(t.id).empty());
        }
    }
    EXPECT_TRUE(found);
}

// A screen reader names each of the details' pickers by what it sets, not by the choice it shows.
TEST_F(Inspector, EveryPickerReadsWhatItSets)
{
    // Done before the first query, because Qt keeps the accessible interface that it first makes
    // for a widget.
    installAppAccessibility();
    const TaskRecord task = stored(QStringLiteral("Call the bank"), [&](TaskRecord &t) {
        t.due = When::instant(berlinTime(2025, 6, 10, 14, 30), berlin);
    });
    TaskInspectorView *inspector = open(task.id);
    const std::vector<std::pair<QComboBox *, QString>> pickers = {
        {inspector->statusBox(), QStringLiteral("Status")},
        {inspector->dueEditor()->kindBox(), QStringLiteral("Due")},
        {inspector->dueEditor()->zoneBox(), QStringLiteral("Time Zone")},
    };
    for (const auto &[box, name] : pickers) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(read) << name.toStdString();
        EXPECT_EQ(read->text(QAccessible::Name), name);
    }
}

// Takes one inspector through live, completed and trashed while it stays open, then opens another
// for an identifier that no task has.
TEST_F(Inspector, EnabledControlsFollowTheTaskAndAMissingTaskSaysSo)
{
    const TaskRecord task = stored(QStringLiteral("Read"), [](TaskRecord &t) {
        t.due = When::date({2025, 6, 12}, QStringLiteral("Europe/Berlin"));
        t.completedAt = std::nullopt;
    });
    TaskInspectorView *inspector = open(task.id);
    // A snapshot in a fixed order, so each state is one comparison. The last entry is whether the
    // status box is shown, not whether it is enabled.
    const auto state = [&] {
        return std::vector<bool>{inspector->completionButton()->isEnabled(), inspector->titleField()->isEnabled(),
                                 inspector->flaggedToggle()->isEnabled(), inspector->priorityPicker()->isEnabled(),
                                 inspector->dueEditor()->isEnabled(),      inspector->editButton()->isEnabled(),
                                 inspector->copyLinkButton()->isEnabled(), inspector->noteButton()->isEnabled(),
                                 !inspector->statusBox()->isHidden()};
    };
    EXPECT_EQ(state(), (std::vector<bool>{true, true, true, true, true, true, true, true, true})) << "live";
    EXPECT_EQ(inspector->noteButton()->text(), QStringLiteral("Plans"));

    model.tasks().submit(TaskCommand::Complete{task.id}, {});
    settle();
    // A completed task can still be edited; only the status box goes, and the completion button
    // now offers to reopen.
    EXPECT_EQ(state(), (std::vector<bool>{true, true, true, true, true, true, true, true, false})) << "completed";
    EXPECT_EQ(inspector->completionButton()->accessibleName(), QStringLiteral("Reopen"));
    EXPECT_TRUE(inspector->titleField()->font().strikeOut());
    EXPECT_FALSE(inspector->completedLabel()->isHidden());

    model.tasks().submit(TaskCommand::Trash{{task.id}}, {});
    settle();
    // In the trash the editing controls are off, while copying the link and going to the note
    // still work. Restoring is offered by the delete button.
    EXPECT_EQ(state(), (std::vector<bool>{false, false, false, false, false, false, true, true, false})) << "trashed";
    EXPECT_EQ(inspector->deleteButton()->text(), QStringLiteral("Restore"));
    EXPECT_TRUE(inspector->deleteButton()->isEnabled());

    // Opening this view deletes the previous one, so the earlier pointer must not be used from
    // here on.
    TaskInspectorView *missing = open(QStringLiteral("no-such-task"), false);
    EXPECT_FALSE(missing->showsForm());
    const QStringList texts = [&] {
        QStringList all;
        // Labels in hidden parts are skipped, since text that exists but is not shown would make
        // the checks below pass wrongly.
        for (QLabel *label : missing->findChildren<QLabel *>())
            if (label->isVisibleTo(missing))
                all.append(label->text());
        return all;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("Task Not Found")));
    EXPECT_TRUE(texts.contains(QStringLiteral("It may have been deleted.")));
}

// The button only places a request with the presentation controller. Nothing in this test takes it
// up, so it is still pending at the second click, which must leave the same request in place.
TEST_F(Inspector, EditTaskAsksForTheSheetOnceAtATime)
{
    const TaskRecord task = stored(QStringLiteral("Edit me"));
    open(task.id)->editButton()->click();
    ASSERT_TRUE(model.presentation().taskDialog());
    const QString first = model.presentation().taskDialog()->id;
    EXPECT_EQ(model.presentation().taskDialog()->context, TaskDialogRequest::Context::edit(task.id));
    view->editButton()->click();
    EXPECT_EQ(model.presentation().taskDialog()->id, first) << "the pending sheet stays";
}

// Saves pictures of the fullest form, a trashed task, the follow-up sheet and the details popover.
// The task is filled so that the optional parts have something to show.
TEST_F(Inspector, Screens)
{
    Settings().setDateOnlyReminderMinutes(540);
    const TaskRecord original = stored(QStringLiteral("Send the offer"));
    const TaskRecord task = stored(QStringLiteral("Hear back about the contract"), [&](TaskRecord &t) {
        t.status = TaskStatus::waiting;
        t.waitingOn = QStringLiteral("Anna at the agency");
        t.nextCheck = When::instant(berlinTime(2025, 6, 11, 10, 0), berlin);
        t.due = When::instant(berlinTime(2025, 6, 13, 14, 0), berlin);
        t.flagged = true;
        t.priority = TaskPriority::high;
        t.followUpOf = original.id;
    });
    // The section is a temporary and is gone when the statement ends. The command it submitted
    // belongs to the model by then and is waited for below.
    ReminderSection(parts(), task.id, &stack).add(Reminder::Kind::dueOffset(-60));
    ReminderSection(parts(), task.id, &stack).add(Reminder::Kind::nextCheck());
    model.tasks().submit(TaskCommand::SetRepeat{task.id, RecurrenceRule()}, {});
    settle();
    TaskInspectorView *inspector = open(task.id);
    // The history arrives some time after the view opens, so its first label is awaited; otherwise
    // the picture could show an empty list.
    awaitUntil([&] { return !inspector->historyList()->findChildren<QLabel *>().isEmpty(); });
    inspector->historyToggle()->setChecked(true);
    inspector->resize(440, 1500);
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(*inspector, QStringLiteral("task-inspector.png"), Widths::asShown));

    model.tasks().submit(TaskCommand::Trash{{task.id}}, {});
    settle();
    EXPECT_TRUE(saveScreen(*inspector, QStringLiteral("task-inspector-trashed.png"), Widths::asShown));

    FollowUpSheet sheet(parts(), original, &stack, [] {});
    sheet.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("task-follow-up.png"), Widths::asShown));

    // A task row's details popover, with the content the application gives it.
    TaskPopovers &popovers = model.taskPopovers();
    popovers.detailsContent = [this](const QString &id, QUndoStack *undo, bool showsNote) -> QWidget * {
        return new TaskInspectorView(parts(), id, undo, showsNote, TaskDialogRequest::Origin::main);
    };
    // The content is built here with the fixture's stack and has no anchor, as only its look and
    // its layout matter.
    popovers.show(TaskPopovers::Kind::details, popovers.detailsContent(original.id, &stack, false), nullptr);
    QWidget *popover = popovers.current(TaskPopovers::Kind::details);
    ASSERT_TRUE(popover);
    QCoreApplication::processEvents();
    // The form scrolls rather than squeezing its rows into the popover.
    auto *scroll = popover->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    // Were the form squeezed to fit, its height would fall below what its rows need and this would
    // fail.
    EXPECT_GE(scroll->widget()->height(), scroll->widget()->minimumSizeHint().height());
    EXPECT_TRUE(saveScreen(*popover->window(), QStringLiteral("task-details-popover.png"), Widths::asShown));
    // The content points to the fixture's stack, so the popover is closed here, before the fixture
    // is taken down.
    popovers.close(TaskPopovers::Kind::details);
}

} // namespace
