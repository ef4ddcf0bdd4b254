/*
 * Drives the task dialog, its pickers and popovers, the note picker, the note's task badge and the
 * repeat section through their own widgets, then compares what they show with the draft, the
 * repository and the undo stack. Most tests share a fixture that owns a temporary store, the app
 * model over it and one undo stack; the others work on pure functions or a lone widget. Data put
 * straight into the store reaches the model's tasks after a reload, while the dialog and
 * repository finish work later, so tests wait on a visible condition before they check. Screens
 * with popups are painted together from separate grabs.
 */
#include "../Support/ScreenCheck.h"
#include "PopoverCheck.h"
#include "TaskTestSupport.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Tasks/TaskPopovers.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Views/TaskDialog/DuePickers.h"
#include "TovraNotes/Views/TaskDialog/RepeatPicker.h"
#include "TovraNotes/Views/TaskDialog/TaskChoicePickers.h"
#include "TovraNotes/Views/TaskDialog/TaskDialog.h"
#include "TovraNotes/Views/TaskInspector/NotePickerView.h"
#include "TovraNotes/Views/TaskInspector/NoteTaskBadge.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

using namespace tovra;
using namespace tovra::test;

namespace {

// The widget with the popups open over it, as the user sees them.
QImage composed(QWidget *window, const std::vector<QWidget *> &popups)
{
    // Popups are windows of their own, so a grab of the window leaves them out; each one is
    // grabbed by itself below and painted over this image.
    QImage image = window->grab().toImage();
    // The bounds are kept in the window's coordinates and may start at negative values. With a
    // popup 20 pixels left of the window, their left edge is -20.
    QRect bounds(QPoint(0, 0), image.size());
    for (QWidget *popup : popups)
        bounds = bounds.united(QRect(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->size()));
    QImage whole(bounds.size(), QImage::Format_ARGB32);
    whole.fill(Qt::white);
    QPainter painter(&whole);
    // Shifting by the negated corner brings everything into the image: with bounds starting at
    // (-20, 0) the window is drawn at (20, 0) and a popup at (-20, 30) lands at (0, 30).
    painter.drawImage(-bounds.topLeft(), image);
    // Popups are painted in the order given, after the window, so a later one covers an earlier
    // one where they overlap.
    for (QWidget *popup : popups)
        painter.drawImage(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))) - bounds.topLeft(),
                          popup->grab().toImage());
    return whole;
}

// Gives each test a loaded model over its own temporary store. Tests put notes and tasks in with
// note() and stored(), then open the dialog on them with open().
class Sheet : public ::testing::Test {
protected:
    Sheet() { await(model.load()); }
    // The dialog works with the model's controller and the undo stack, so it goes here, before the
    // members are destroyed. If it is already gone the QPointer is null, and deleting null does
    // nothing.
    ~Sheet() override { delete dialogPtr.data(); }

    QString note(const QString &title, const std::optional<QString> &notebook = std::nullopt)
    {
        // The note goes directly into the store and the call waits for the result, so the returned
        // ID can be used at once.
        return resultOf(model.store().notes().createNote(notebook, title)).id;
    }
    // Puts a task into the store without going through the repository or the undo stack, so a test
    // starts with no undo step from its setup.
    TaskRecord stored(const QString &noteID, const QString &title)
    {
        const TaskRecord record = makeTask(ID::make(), noteID, title);
        model.store().tasks().performSynchronously(TaskCommand::Create{record, std::nullopt}, ID::make());
        // The repository learns of the direct write from this reload; without it the lookup on the
        // next line would find no task to dereference. The record returned is the one read back,
        // not the one built above.
        await(model.tasks().reloadAll());
        return *model.tasks().task(record.id);
    }
    // Shows a dialog for the given context and returns once it is ready. Callers may then use the
    // draft, unless the dialog closed itself, in which case there is none.
    TaskDialog *open(const TaskDialogRequest::Context &context)
    {
        auto *dialog = new TaskDialog(TaskDialogRequest::make(context, TaskDialogRequest::Origin::main),
                                      model.taskController(), model.organization(), &stack);
        dialogPtr = dialog;
        dialog->show();
        // The draft arrives some time after show(). A dialog with nothing to edit hides instead of
        // getting a draft, so either outcome ends the wait.
        awaitUntil([&] { return dialogPtr && (dialogPtr->draft() || !dialogPtr->isVisible()); });
        return dialog;
    }
    void typeTitle(TaskDialog *dialog, const QString &text)
    {
        // Replaces the whole text in one go, so an empty string clears the field. Tests that
        // depend on the cursor or on single key presses send key events to the field instead.
        dialog->titleField()->setPlainText(text);
    }

    // The order of these members matters: the store is built in this directory, so the directory
    // is declared before the model and destroyed after it.
    QTemporaryDir dir;
    AppModel model{tickingStore(dir)};
    QUndoStack stack;
    // Holds the dialog opened last, and turns null by itself when that dialog is deleted.
    QPointer<TaskDialog> dialogPtr;
};

TEST_F(Sheet, CancelClosesAnUnchangedSheetAndAsksForAChangedOne)
{
    // Three rounds: an untouched draft closes without a question, a changed one asks first, and
    // one whose change was taken back counts as untouched.
    TaskDialog *dialog = open(TaskDialogRequest::Context::global());
    ASSERT_TRUE(dialog->draft());
    // With no note in the context, the new task is headed for the inbox note.
    EXPECT_EQ(dialog->draft()->noteTitle(), QStringLiteral("Tasks Inbox"));
    EXPECT_FALSE(dialog->hint()->isVisible());
    dialog->cancelButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->discardConfirmation());

    dialog = open(TaskDialogRequest::Context::global());
    dialog->draft()->description()->textView().insertText(QStringLiteral("Details first"));
    EXPECT_TRUE(dialog->hint()->isVisible()) << "the hint shows once something changed";
    // With a description but no title, the dialog offers the description's text as the title.
    EXPECT_EQ(dialog->titleOffer()->text(), QStringLiteral("Use \u201CDetails first\u201D as the Title"));
    dialog->reject(); // Escape
    // reject() returns while the question is still open, so the test can look at it and press its
    // buttons.
    ASSERT_TRUE(dialog->discardConfirmation());
    EXPECT_EQ(dialog->discardConfirmation()->text(), QStringLiteral("Discard this task?"));
    EXPECT_EQ(dialog->discardConfirmation()->informativeText(), QStringLiteral("Nothing will be saved."));
    dialog->discardConfirmation()->findChild<QPushButton *>(QStringLiteral("keepEditing"))->click();
    // Lets the question finish closing before the dialog is checked and asked to close again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->draft()->descriptionEmpty());
    // Keep Editing answers only that one attempt: the next Cancel asks again, this time with the
    // Discard answer.
    dialog->cancelButton()->click();
    ASSERT_TRUE(dialog->discardConfirmation());
    dialog->discardConfirmation()->findChild<QPushButton *>(QStringLiteral("discardDraft"))->click();
    EXPECT_FALSE(dialog->isVisible());

    // Typing and deleting everything again leaves nothing to ask about.
    dialog = open(TaskDialogRequest::Context::global());
    // The draft is compared by its content, not by whether it was ever touched.
    typeTitle(dialog, QStringLiteral("x"));
    typeTitle(dialog, QString());
    dialog->cancelButton()->click();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(Sheet, TheTitleLimitAndTheOffer)
{
    struct Case {
        qsizetype length;
        bool enabled;
    };
    TaskDialog *dialog = open(TaskDialogRequest::Context::global());
    EXPECT_FALSE(dialog->defaultButton()->isEnabled()) << "an empty title";
    EXPECT_FALSE(dialog->limitLine()->isVisible()) << "the empty title never shows there";
    // The limit is inclusive: 500 characters pass and 501 don't. The 12 after it shows that the
    // button and the line recover once the title is short enough again.
    for (const Case &c : {Case{500, true}, Case{501, false}, Case{12, true}}) {
        SCOPED_TRACE(c.length);
        typeTitle(dialog, QString(c.length, QLatin1Char('x')));
        EXPECT_EQ(dialog->defaultButton()->isEnabled(), c.enabled);
        EXPECT_EQ(dialog->limitLine()->isVisible(), !c.enabled);
        if (!c.enabled) {
            EXPECT_EQ(dialog->limitLine()->text(), QStringLiteral("A title can have at most 500 characters."));
        }
    }
    // The offer quotes at most 32 characters. A text of 32 appears whole; one of 33 is cut to 31
    // plus the ellipsis, which is 32 again.
    EXPECT_EQ(TaskDialog::titleOfferText(QString(32, QLatin1Char('a'))),
              QStringLiteral("Use \u201C") + QString(32, QLatin1Char('a')) + QStringLiteral("\u201D as the Title"));
    EXPECT_EQ(TaskDialog::titleOfferText(QString(33, QLatin1Char('a'))),
              QStringLiteral("Use \u201C") + QString(31, QLatin1Char('a')) + QStringLiteral("\u2026\u201D as the Title"));
    // Characters as seen: an emoji is one, and a cut never splits it.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 31 letters and the emoji are 32 characters as seen but 33 UTF-16 units, so a count of units
    // would cut here. This text stays whole.
    EXPECT_EQ(TaskDialog::titleOfferText(QString(31, QLatin1Char('a')) + face),
              QStringLiteral("Use \u201C") + QString(31, QLatin1Char('a')) + face + QStringLiteral("\u201D as the Title"));
    // 30 letters and three emoji are 33 characters as seen, so 31 are kept: the 30 letters and the
    // first emoji. Cutting after 31 UTF-16 units would leave half a surrogate pair.
    EXPECT_EQ(TaskDialog::titleOfferText(QString(30, QLatin1Char('a')) + face + face + face),
              QStringLiteral("Use \u201C") + QString(30, QLatin1Char('a')) + face + QStringLiteral("\u2026\u201D as the Title"));
}

// Pasted lines split as a note's title does: spaces of any width are trimmed from the lines.
TEST_F(Sheet, PastedTitleLinesAreTrimmedOfWideSpaces)
{
    TaskDialog *dialog = open(TaskDialogRequest::Context::global());
    ASSERT_TRUE(dialog->draft());
    dialog->titleField()->setFocus();
    auto *lines = new QMimeData;
    // The first line holds nothing but a wide space and is passed over, the second becomes the
    // title without the spaces around it, and the third goes to the description.
    lines->setText(QStringLiteral("\u3000\n\u3000Buy bread\u3000\nat the bakery"));
    // The clipboard takes ownership of the mime data, so the test doesn't delete it.
    QGuiApplication::clipboard()->setMimeData(lines);
    QTest::keyClick(dialog->titleField(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialog->draft()->title(), QStringLiteral("Buy bread"));
    // The title is there right after the paste, but the description's text may come later, so it
    // is waited for.
    awaitUntil([&] { return !dialog->draft()->descriptionEmpty(); });
    EXPECT_EQ(dialog->draft()->descriptionBlocks().front().plainText(), QStringLiteral("at the bakery"));
    // The clipboard is shared by the whole process; clearing it keeps this text out of later
    // tests.
    QGuiApplication::clipboard()->clear();
}

// Lines pasted under a title that stays the same leave the field with the title alone: typing
// in it afterwards moves nothing into the description a second time.
TEST_F(Sheet, PastedLinesUnderAnUnchangedTitleLeaveTheFieldAndMoveOnce)
{
    TaskDialog *dialog = open(TaskDialogRequest::Context::global());
    ASSERT_TRUE(dialog->draft());
    TitleField *field = dialog->titleField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Buy bread"));
    auto *lines = new QMimeData;
    // The text starts with a line break and is pasted behind "Buy bread", so the first line
    // remains the title as it was and only the second line has to leave the field.
    lines->setText(QStringLiteral("\nat the bakery"));
    QGuiApplication::clipboard()->setMimeData(lines);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialog->draft()->title(), QStringLiteral("Buy bread"));
    // The draft's title has the same value before and after the paste, so the field can't count on
    // a change of title to be rewritten. Its text is checked apart from the draft's.
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Buy bread"));
    awaitUntil([&] { return !dialog->draft()->descriptionEmpty(); });
    // The focus is set again and the cursor sent to the end, so the "s" lands behind "bread"
    // wherever the paste left them.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral("s"));
    EXPECT_EQ(dialog->draft()->title(), QStringLiteral("Buy breads"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Buy breads"));
    const std::vector<Block> blocks = dialog->draft()->descriptionBlocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().plainText(), QStringLiteral("at the bakery"));
    // An empty block after the text is accepted. A second block with text would mean that the
    // lines were moved twice.
    EXPECT_TRUE(blocks.size() == 1 || blocks[1].plainText().isEmpty());
    QGuiApplication::clipboard()->clear();
}

// No-break spaces in a task's title (between a name's parts) stay what they are, those stored
// and one typed in the sheet.
TEST_F(Sheet, NoBreakSpacesInTheTitleStayThemselves)
{
    const QString noteID = note(QStringLiteral("Calls"));
    const TaskRecord task = stored(noteID, QStringLiteral("Call Mr.\u00A0Smith"));
    TaskDialog *dialog = open(TaskDialogRequest::Context::edit(task.id));
    ASSERT_TRUE(dialog->draft());
    // toRawText() is needed here because QTextDocument's toPlainText() turns no-break spaces into
    // plain ones, which would hide the very difference under test.
    EXPECT_EQ(dialog->titleField()->document()->toRawText(), task.title);
    dialog->activateWindow();
    dialog->titleField()->setFocus();
    QTest::keyClick(dialog->titleField(), Qt::Key_End);
    QTest::keyClicks(dialog->titleField(), QStringLiteral("\u00A0Jr."));
    EXPECT_EQ(dialog->draft()->title(), QStringLiteral("Call Mr.\u00A0Smith\u00A0Jr."));
    dialog->defaultButton()->click();
    awaitUntil([&] {
        // Saving finishes after the click, so the wait is for the repository to hold a title other
        // than the stored one; the exact text is compared afterwards.
        const std::optional<TaskRecord> saved = model.tasks().task(task.id);
        return saved && saved->title != task.title;
    });
    EXPECT_EQ(model.tasks().task(task.id)->title, QStringLiteral("Call Mr.\u00A0Smith\u00A0Jr."));
}

TEST_F(Sheet, AnEditOfAMissingTaskClosesWithNoDraft)
{
    // The ID is freshly made and belongs to no task, so there is nothing to build a draft from.
    TaskDialog *dialog = open(TaskDialogRequest::Context::edit(ID::make()));
    awaitUntil([&] { return !dialogPtr || !dialogPtr->isVisible(); });
    EXPECT_FALSE(dialog->draft());
}

TEST_F(Sheet, CreatingFromTheSheetWithItsControls)
{
    const QString noteID = note(QStringLiteral("Groceries"));
    TaskDialog *dialog = open(TaskDialogRequest::Context::note(noteID, 0));
    // The reference stays usable after the dialog has closed, because the draft lives on with the
    // hidden dialog; the task's ID is read from it below.
    TaskDraft &draft = *dialog->draft();
    EXPECT_EQ(draft.noteTitle(), QStringLiteral("Groceries"));
    // A task that doesn't exist yet can't be completed.
    EXPECT_FALSE(dialog->findChild<QToolButton *>(QStringLiteral("completion"))->isEnabled());
    typeTitle(dialog, QStringLiteral("Buy oat milk"));
    dialog->findChild<QPushButton *>(QStringLiteral("dueToday"))->click();
    dialog->findChild<QPushButton *>(QStringLiteral("remindHour"))->click();
    // The second preset takes the place of the first instead of joining it, which is why a single
    // reminder is stored at the end.
    dialog->findChild<QPushButton *>(QStringLiteral("remindFourHours"))->click();
    dialog->findChild<QToolButton *>(QStringLiteral("priorityHigh"))->click();
    EXPECT_EQ(draft.preset()->label, QStringLiteral("In 4 hours")) << "one preset slot";
    EXPECT_EQ(draft.priority(), TaskPriority::high);
    ASSERT_TRUE(draft.due());
    // Today is taken in the system's zone, because a draft without a due has no zone of its own.
    EXPECT_EQ(draft.due()->dateValue(), LocalDate::in(Instant::now(), QTimeZone::systemTimeZone()));
    dialog->resize(760, 600);
    QCoreApplication::processEvents();
    ASSERT_TRUE(saveScreen(*dialog, QStringLiteral("task-sheet-new.png"), Widths::asShown));

    dialog->defaultButton()->click();
    // The dialog hides once the task is saved, so this is the point from which the repository can
    // be asked for it.
    awaitUntil([&] { return !dialog->isVisible(); });
    const std::optional<TaskRecord> task = model.tasks().task(draft.taskID());
    ASSERT_TRUE(task);
    EXPECT_EQ(task->noteID, noteID);
    EXPECT_EQ(task->priority, TaskPriority::high);
    EXPECT_EQ(model.tasks().reminders().value(task->id).size(), 1u);
    // Creating the task from the dialog leaves a named step on the stack it was given.
    EXPECT_EQ(stack.undoText(), QStringLiteral("New Task"));
}

TEST_F(Sheet, RemovingTheDueChipClearsTheRuleAndKeepsReminders)
{
    TaskDialog *dialog = open(TaskDialogRequest::Context::global());
    TaskDraft &draft = *dialog->draft();
    draft.setDue(When::date(LocalDate{2030, 5, 1}, QStringLiteral("Europe/Berlin")));
    // The rule is worked out from the due, so the due is set first; dereferencing it without one
    // would be undefined.
    draft.setRule(RepeatChoices::choose(QStringLiteral("weekly"), *draft.due(), std::nullopt));
    draft.setPreset(TaskDraft::Preset{QStringLiteral("In 1 hour"), Instant(1.9e9)});
    const QList<QToolButton *> removers = dialog->dueRow()->findChildren<QToolButton *>(QStringLiteral("removeChip"));
    // One button belongs to the due's chip and one to the repeat's, in that order, so front()
    // removes the due and back() the rule.
    ASSERT_EQ(removers.size(), 2);
    EXPECT_TRUE(removers.front()->accessibleName().endsWith(QStringLiteral("(Europe/Berlin)")));
    removers.back()->click(); // the repeat chip leaves the due
    EXPECT_FALSE(draft.rule());
    EXPECT_TRUE(draft.due());
    // A rule is put back so that the next click can show the dependency: a repeat can't outlive
    // its due, while the reminder preset can.
    draft.setRule(RepeatChoices::choose(QStringLiteral("daily"), *draft.due(), std::nullopt));
    // The buttons are looked up afresh, since the earlier list holds plain pointers from before
    // the chips changed.
    dialog->dueRow()->findChildren<QToolButton *>(QStringLiteral("removeChip")).front()->click();
    EXPECT_FALSE(draft.due());
    EXPECT_FALSE(draft.rule());
    EXPECT_TRUE(draft.preset());
}

TEST_F(Sheet, EditAndRepeatScreens)
{
    const QString noteID = note(QStringLiteral("Launch plan"));
    TaskRecord task = stored(noteID, QStringLiteral("Send the press kit"));
    TaskDialog *dialog = open(TaskDialogRequest::Context::edit(task.id));
    TaskDraft &draft = *dialog->draft();
    EXPECT_EQ(draft.noteTitle(), QStringLiteral("Launch plan"));
    draft.setCompleted(true);
    draft.setDue(When::instant(Instant(1.9e9), QStringLiteral("America/New_York")));
    draft.setReminders({makeReminder(task.id, Instant(1.9e9 - 3600))});
    draft.setAssignee(TaskRecord::me());
    draft.setFlagged(true);
    // Lets the dialog take in the changes made directly on the draft before its screen is saved.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->defaultButton()->text(), QStringLiteral("Save Changes"));
    ASSERT_TRUE(saveScreen(*dialog, QStringLiteral("task-sheet-edit.png"), Widths::asShown));

    QPushButton *repeat = dialog->findChild<QPushButton *>(QStringLiteral("dueRepeat"));
    repeat->click();
    auto *picker = qobject_cast<RepeatPicker *>(dialog->choosingPopup());
    ASSERT_TRUE(picker);
    // The ending belongs to a rule, so a frequency is chosen before the editor's box is used.
    picker->choose(QStringLiteral("weekly"));
    picker->ruleEditor()->endBox()->setCurrentIndex(2);
    // QComboBox sends activated() only when a user picks an entry, not on setCurrentIndex(), so
    // the test sends it itself to stand in for the click.
    emit picker->ruleEditor()->endBox()->activated(2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(draft.rule());
    // This entry ends the repeat by count and starts with 10 times, the same count that
    // RepeatChoices::withEnd gives for "count".
    EXPECT_EQ(draft.rule()->end, RecurrenceRule::End::times(10));
    ASSERT_TRUE(saveScreen(composed(dialog, {picker}), QStringLiteral("task-sheet-repeat.png"), {dialog, picker}));
    picker->close();
}

TEST_F(Sheet, ThePickersPressTheirDefaultButtonOnReturnAndCloseOnEscape)
{
    TaskDialog *dialog = open(TaskDialogRequest::Context::global());
    TaskDraft &draft = *dialog->draft();
    AccessibilityProbe probe;
    // Presses a chip and returns the popover it opened, or null when there is none or it isn't
    // visible, so one assertion at the caller covers both.
    const auto openPicker = [&](const char *chip) -> QWidget * {
        dialog->findChild<QPushButton *>(QString::fromLatin1(chip))->click();
        QWidget *picker = dialog->choosingPopup();
        return picker && picker->isVisible() ? picker : nullptr;
    };

    // Custom…: Return from the calendar, where the day is chosen, and from the time's switch.
    QPointer<QWidget> due = openPicker("dueCustom");
    // Closing may delete a popover, so each is held in a QPointer, and the checks after Escape
    // accept a deleted one as well as a hidden one.
    ASSERT_TRUE(due);
    expectAccessibleDialog(due, QStringLiteral("Due Date"), probe);
    ASSERT_FALSE(draft.due());
    typeInPopover(due, Qt::Key_Return);
    EXPECT_TRUE(draft.due()) << "Set, from the calendar";
    // The due is cleared through the draft while the popover stays open, so the next Return has to
    // set it anew to pass.
    draft.setDue(std::nullopt);
    auto *withTime = due->findChild<QCheckBox *>(QStringLiteral("withTime"));
    withTime->setFocus();
    // Space toggles the focused check box, which adds a time to the due. Enter from the number pad
    // must then work as Return does.
    QTest::keyClick(withTime, Qt::Key_Space);
    ASSERT_TRUE(withTime->isChecked());
    typeInPopover(due, Qt::Key_Enter);
    ASSERT_TRUE(draft.due()) << "Set, from the time's switch";
    EXPECT_FALSE(draft.due()->isDateOnly());
    EXPECT_TRUE(due && due->isVisible()) << "Set leaves the popover open";
    // "Clear Due Date" with the focus passes Return on to Set, as a dialog's button that isn't
    // auto-default does.
    draft.setDue(std::nullopt);
    due->findChild<QPushButton *>(QStringLiteral("clearDue"))->setFocus();
    typeInPopover(due, Qt::Key_Return);
    EXPECT_TRUE(draft.due()) << "Set, from Clear Due Date";
    typeInPopover(due, Qt::Key_Escape);
    EXPECT_TRUE(!due || !due->isVisible());

    // Reminder › Custom…: each Return adds one, and the popover stays for the next.
    QPointer<QWidget> reminder = openPicker("remindCustom");
    ASSERT_TRUE(reminder);
    expectAccessibleDialog(reminder, QStringLiteral("Custom Reminder"), probe);
    typeInPopover(reminder, Qt::Key_Return);
    typeInPopover(reminder, Qt::Key_Return);
    // Two presses with nothing changed between them still give two reminders; the second neither
    // replaces the first nor is dropped.
    EXPECT_EQ(draft.reminders().size(), 2u);
    ASSERT_TRUE(reminder && reminder->isVisible());
    typeInPopover(reminder, Qt::Key_Escape);
    EXPECT_TRUE(!reminder || !reminder->isVisible());

    // Repeat… without a due asks for the first day: Return uses it.
    draft.setDue(std::nullopt);
    QPointer<QWidget> repeat = openPicker("dueRepeat");
    ASSERT_TRUE(repeat);
    expectAccessibleDialog(repeat, QStringLiteral("Repeat"), probe);
    auto *firstDay = qobject_cast<RepeatPicker *>(repeat.data())->firstDay();
    firstDay->setDate(QDate(2030, 4, 5));
    firstDay->setFocus();
    typeInPopover(repeat, Qt::Key_Return);
    // With no due to take a zone from, the first day gets the zone that DueZone picks for an empty
    // due.
    EXPECT_EQ(draft.due(), When::date(LocalDate{2030, 4, 5}, DueZone::of(std::nullopt).id));
    typeInPopover(repeat, Qt::Key_Escape);
    EXPECT_TRUE(!repeat || !repeat->isVisible());
    EXPECT_TRUE(dialog->isVisible()) << "Escape in a popover closes only the popover";
}

// Checks the pure functions behind the repeat controls. With no current rule, a choice starts at
// interval 1, on schedule and without end; with one, it changes what the tag stands for and keeps
// the mode and the ending.
TEST(RepeatChoices, ChoosingAndEnding)
{
    using Frequency = RecurrenceRule::Frequency;
    const QString berlin = QStringLiteral("Europe/Berlin");
    // The values here differ from those a fresh choice gives, so a case shows whether interval,
    // mode and count were carried over or reset.
    const RecurrenceRule everyOtherWeek(Frequency::weekly({Weekday::monday}), 2, RecurrenceRule::Mode::afterCompletion,
                                        RecurrenceRule::End::times(5));
    struct Case {
        const char *name;
        QString tag;
        When due;
        std::optional<RecurrenceRule> current;
        std::optional<RecurrenceRule> expected;
    };
    const RecurrenceRule::End never = RecurrenceRule::End::never();
    const auto schedule = RecurrenceRule::Mode::schedule;
    // The due supplies the day: 7 January 2026 is a Wednesday, so "weekly" gives Wednesday. In
    // "the same choice changes nothing" the current rule is already weekly, so its Monday stays
    // although the due is a Wednesday. In the last case 23:30 UTC on 1 March gives day 1; a zone
    // an hour ahead would already be on the 2nd.
    const Case cases[] = {
        {"a Wednesday, weekly", QStringLiteral("weekly"), When::date(LocalDate{2026, 1, 7}, berlin), std::nullopt,
         RecurrenceRule(Frequency::weekly({Weekday::wednesday}), 1, schedule, never)},
        {"the 31st, monthly", QStringLiteral("monthly"), When::date(LocalDate{2026, 1, 31}, berlin), std::nullopt,
         RecurrenceRule(Frequency::monthly(31), 1, schedule, never)},
        {"29 February, yearly", QStringLiteral("yearly"), When::date(LocalDate{2028, 2, 29}, berlin), std::nullopt,
         RecurrenceRule(Frequency::yearly(2, 29), 1, schedule, never)},
        {"monthly keeps interval, mode and count", QStringLiteral("monthly"),
         When::date(LocalDate{2026, 1, 31}, berlin), everyOtherWeek,
         RecurrenceRule(Frequency::monthly(31), 2, RecurrenceRule::Mode::afterCompletion,
                        RecurrenceRule::End::times(5))},
        {"every weekday sets interval 1", QStringLiteral("weekdays"), When::date(LocalDate{2026, 1, 31}, berlin),
         everyOtherWeek,
         RecurrenceRule(Frequency::weekdays(), 1, RecurrenceRule::Mode::afterCompletion, RecurrenceRule::End::times(5))},
        {"the same choice changes nothing", QStringLiteral("weekly"), When::date(LocalDate{2026, 1, 7}, berlin),
         everyOtherWeek, everyOtherWeek},
        {"never", QStringLiteral("never"), When::date(LocalDate{2026, 1, 7}, berlin), everyOtherWeek, std::nullopt},
        {"an unknown zone's timed due counts in GMT", QStringLiteral("monthly"),
         When::instant(LocalDate{2026, 3, 1}.instant(23, 30, QTimeZone::utc()), QStringLiteral("Mars/Olympus")),
         std::nullopt, RecurrenceRule(Frequency::monthly(1), 1, schedule, never)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RepeatChoices::choose(c.tag, c.due, c.current), c.expected);
    }
    const RecurrenceRule daily;
    // The suggested end lies three months after the due and is held within the month: 30 November
    // leads to 30 February, which becomes the 28th in 2026.
    EXPECT_EQ(RepeatChoices::withEnd(daily, QStringLiteral("until"), LocalDate{2025, 11, 30}).end,
              RecurrenceRule::End::until(LocalDate{2026, 2, 28}));
    // Switching to a count starts at 10 and doesn't keep the 5 the rule had.
    EXPECT_EQ(RepeatChoices::withEnd(everyOtherWeek, QStringLiteral("count"), {}).end, RecurrenceRule::End::times(10));
    // A weekly rule needs at least one day, so switching off the only one returns the rule
    // unchanged.
    EXPECT_EQ(RepeatChoices::toggling(everyOtherWeek, Weekday::monday), everyOtherWeek) << "the last day stays";
    EXPECT_EQ(RepeatChoices::toggling(everyOtherWeek, Weekday::friday).frequency.days,
              (std::set<Weekday>{Weekday::monday, Weekday::friday}));
}

TEST(DueControls, TodayAndTomorrowInTheDuesZone)
{
    // The instant is read once and passed to both sides, so they count the same day even if the
    // clock moves on during the test.
    const Instant now = Instant::now();
    struct Case {
        std::optional<When> due;
        QString id;
        QTimeZone zone;
    };
    const QTimeZone tokyo("Asia/Tokyo");
    // No due means the system's zone, and a due with a known zone means that zone: at 20:00 UTC it
    // is already 05:00 of the next day in Tokyo. An unknown zone keeps its name in the result, but
    // its day is counted in the system's zone.
    const Case cases[] = {
        {std::nullopt, QString::fromUtf8(QTimeZone::systemTimeZoneId()), QTimeZone::systemTimeZone()},
        {When::instant(now, QStringLiteral("Asia/Tokyo")), QStringLiteral("Asia/Tokyo"), tokyo},
        {When::date(LocalDate{2026, 1, 1}, QStringLiteral("Mars/Olympus")), QStringLiteral("Mars/Olympus"),
         QTimeZone::systemTimeZone()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const DueZone zone = DueZone::of(c.due);
        EXPECT_EQ(zone.day(now, 0), When::date(LocalDate::in(now, c.zone), c.id));
        EXPECT_EQ(zone.day(now, 1), When::date(LocalDate::in(now, c.zone).addingDays(1), c.id));
    }
}

TEST(RepeatPickerView, UseThisDayThenTheChoices)
{
    TaskDraft draft(std::nullopt, std::nullopt);
    RepeatPicker picker(draft, QStringLiteral("Europe/Berlin"));
    // The picker is never shown here, so isVisible() would be false for every child; isVisibleTo()
    // tells whether the box would appear if the picker did.
    EXPECT_FALSE(picker.choiceBox()->isVisibleTo(&picker));
    picker.firstDay()->setDate(QDate(2020, 2, 3));
    // Setting the date alone changes nothing in the draft. This call makes it the due, in the zone
    // given to the picker, and that brings up the choices.
    picker.useFirstDay();
    EXPECT_EQ(draft.due(), When::date(LocalDate{2020, 2, 3}, QStringLiteral("Europe/Berlin")));
    EXPECT_FALSE(draft.rule());
    EXPECT_TRUE(picker.choiceBox()->isVisibleTo(&picker));
    EXPECT_EQ(picker.choiceBox()->currentData().toString(), QStringLiteral("never"));

    // 3 February 2020 is a Monday, so the weekly rule starts with Monday as its only day.
    picker.choose(QStringLiteral("weekly"));
    RuleEditor *editor = picker.ruleEditor();
    editor->weekdayButton(Weekday::monday)->click(); // the only day stays on
    EXPECT_EQ(draft.rule()->frequency.days, std::set<Weekday>{Weekday::monday});
    // A click turns a checkable button off by itself, so the editor has to check it again after
    // the rule refused the change.
    EXPECT_TRUE(editor->weekdayButton(Weekday::monday)->isChecked());
    editor->intervalBox()->setValue(3);
    EXPECT_EQ(draft.rule()->interval, 3);
    EXPECT_EQ(RuleEditor::unit(*draft.rule()), QStringLiteral("weeks"));
}

TEST(ChoicePickers, PriorityAndAssignee)
{
    PriorityPicker priority;
    std::vector<std::optional<TaskPriority>> chosen;
    // Records every report, so the comparison below also proves that each click reported once and
    // that clearing reports an empty value.
    priority.onChange = [&](const std::optional<TaskPriority> &value) { chosen.push_back(value); };
    EXPECT_FALSE(priority.clearButton()->isVisibleTo(&priority));
    priority.segment(TaskPriority::medium)->click();
    EXPECT_TRUE(priority.clearButton()->isVisibleTo(&priority));
    priority.clearButton()->click();
    EXPECT_EQ(chosen, (std::vector<std::optional<TaskPriority>>{TaskPriority::medium, std::nullopt}));
    for (TaskPriority p : TaskPriorities::allCases)
        EXPECT_FALSE(priority.segment(p)->isChecked());

    AssigneePicker assignee;
    // An assignee who is neither empty nor the user leaves both buttons unchecked, rather than
    // showing the task as unassigned.
    assignee.setValue(QStringLiteral("someone@example.org"));
    EXPECT_FALSE(assignee.unassigned()->isChecked());
    EXPECT_FALSE(assignee.me()->isChecked());
    assignee.me()->click();
    EXPECT_EQ(assignee.value(), TaskRecord::me());
    EXPECT_FALSE(assignee.unassigned()->isChecked());
}

TEST_F(Sheet, TheNotePickerRanksAndExcludes)
{
    const Notebook prospects = resultOf(model.store().organization().createNotebook(QStringLiteral("Prospects")));
    // The notebook was created straight in the store; the model's list is refreshed so that the
    // picker can find and show its name.
    await(model.organization().refreshNotebooks());
    const QString reproduce = note(QStringLiteral("Reproduce"));
    const QString mine = note(QStringLiteral("My project"));
    const QString plan = note(QStringLiteral("Project plan"));
    const QString other = note(QStringLiteral("Other"), prospects.id);
    // Its title starts with the searched text, so it would be listed if it weren't excluded.
    const QString excluded = note(QStringLiteral("Pro excluded"));
    QStringList picked;
    NotePickerView picker(model.store(), model.organization(), excluded, QStringLiteral("Move to note\u2026"),
                          [&](const QString &id) { picked.append(id); });
    // The notes are loaded after the picker is built, and a search before that would have nothing
    // to look through.
    awaitUntil([&] { return picker.loaded(); });
    picker.searchField()->setText(QStringLiteral("pro"));
    QStringList shown;
    for (const NoteSummary &summary : picker.shown())
        shown.append(summary.id);
    // The order goes from a title that starts with "pro", to one where a later word does, to one
    // with it inside a word, and last to a note matched only by its notebook, "Prospects".
    EXPECT_EQ(shown, QStringList({plan, mine, reproduce, other}));
    EXPECT_EQ(picker.list()->item(3)->text(), QStringLiteral("Other\nProspects"));
    // Return takes the first row without one being selected, so "Project plan" is picked.
    emit picker.searchField()->returnPressed();
    EXPECT_EQ(picked, QStringList{plan});
    picker.searchField()->setText(QStringLiteral("nothing like it"));
    emit picker.searchField()->returnPressed();
    EXPECT_EQ(picked.size(), 1) << "Return with an empty list does nothing";

    // Spaces of any width around the typed text are not part of it: a CJK input method's
    // Space commits a full-width one.
    const auto ids = [&] {
        QStringList out;
        for (const NoteSummary &summary : picker.shown())
            out.append(summary.id);
        return out;
    };
    picker.searchField()->clear();
    // An empty search lists the newest notes, four here because the excluded one is left out of
    // this list too.
    const QStringList newest = ids();
    ASSERT_EQ(newest.size(), 4);
    QInputMethodEvent space;
    space.setCommitString(QStringLiteral("\u3000"));
    // Sent as an input method's commit, the way such a space really arrives; key clicks would take
    // a different path into the field.
    QCoreApplication::sendEvent(picker.searchField(), &space);
    ASSERT_EQ(picker.searchField()->text(), QStringLiteral("\u3000"));
    EXPECT_EQ(ids(), newest) << "only a space lists the newest notes";
    // The wide space is still in the field, so the text now has a space of another kind on each
    // side of "pro", and the result must equal that of the bare word.
    QTest::keyClicks(picker.searchField(), QStringLiteral("pro\u00A0"));
    EXPECT_EQ(ids(), QStringList({plan, mine, reproduce, other}));
}

TEST_F(Sheet, ASecondMovePopoverClosesTheFirst)
{
    const QString noteID = note(QStringLiteral("Home"));
    const TaskRecord task = stored(noteID, QStringLiteral("Move me"));
    // Supplies what the popover shows. The picker gets the callback moved in and reports the
    // chosen note's ID through it.
    model.taskPopovers().notePickerContent = [this](const std::optional<QString> &excluded, const QString &prompt,
                                                    std::function<void(const QString &)> pick) -> QWidget * {
        return new NotePickerView(model.store(), model.organization(), excluded, prompt, std::move(pick));
    };
    QWidget anchor;
    anchor.show();
    model.tasks().chooseNoteForTask(task.id, &anchor, nullptr);
    QPointer<QWidget> first = model.taskPopovers().current(TaskPopovers::Kind::notePicker);
    ASSERT_TRUE(first);
    // The second request has the same task and anchor, and must replace the open popover, not
    // stack another on it.
    model.tasks().chooseNoteForTask(task.id, &anchor, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_TRUE(model.taskPopovers().current(TaskPopovers::Kind::notePicker));
    // The anchor is a local widget, so the popover over it is closed before the test ends.
    model.taskPopovers().close(TaskPopovers::Kind::notePicker);
}

TEST_F(Sheet, TheNoteTaskBadge)
{
    const QString noteID = note(QStringLiteral("Project"));
    std::vector<TaskRecord> tasks;
    for (const char *title : {"Draft", "Review", "Ship", "Celebrate"})
        tasks.push_back(stored(noteID, QString::fromLatin1(title)));
    // Built before the changes below, so the count checked later shows that the badge follows the
    // repository after a reload.
    NoteTaskBadge badge(model.tasks(), noteID, [] { return nullptr; });
    badge.show();
    const QString lonely = note(QStringLiteral("Lonely"));
    const TaskRecord trashed = stored(lonely, QStringLiteral("Binned"));
    model.store().tasks().performSynchronously(TaskCommand::Trash{{trashed.id}}, ID::make());
    model.store().tasks().performSynchronously(TaskCommand::Complete{tasks[0].id}, ID::make());
    TaskRecord late = tasks[1];
    TaskPatch due;
    // Yesterday, counted from now, makes the task overdue on whatever day the test runs.
    due.due = When::date(LocalDate::in(Instant::now(), QTimeZone::systemTimeZone()).addingDays(-1),
                         QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    model.store().tasks().performSynchronously(TaskCommand::Update{late.id, due}, ID::make());
    // The three commands above went to the store directly, so a single reload makes all of them
    // known to the repository and to the badges.
    await(model.tasks().reloadAll());
    NoteTaskBadge none(model.tasks(), lonely, [] { return nullptr; });
    EXPECT_TRUE(none.isHidden()) << "only a trashed task";
    // One of the four is completed. The trashed task belongs to the other note and doesn't count
    // here.
    EXPECT_EQ(badge.text(), QStringLiteral("1/4"));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("1 of 4 tasks completed"));
    EXPECT_EQ(badge.property("symbol").toString(), QStringLiteral("checklist"));
    EXPECT_FALSE(badge.icon().isNull()) << "the checklist before the count";
    badge.toggleList();
    ASSERT_TRUE(badge.list());
    // The list has the completed task as well, so there are four rows, and only the one due
    // yesterday is marked as overdue.
    EXPECT_EQ(badge.list()->findChildren<QPushButton *>(QStringLiteral("taskRow")).size(), 4);
    EXPECT_EQ(badge.list()->findChildren<QLabel *>(QStringLiteral("overdue")).size(), 1);
    ASSERT_TRUE(saveScreen(composed(&badge, {badge.list()}), QStringLiteral("note-task-badge.png"), {&badge, badge.list()}));
    badge.list()->findChildren<QPushButton *>(QStringLiteral("taskRow")).front()->click();
    QCoreApplication::processEvents();
    // Choosing a row closes the list, and the badge then has none to return.
    EXPECT_FALSE(badge.list());
}

// The badge at the screen's foot: the list a click on it opens goes above it, inside the
// screen's free area.
TEST_F(Sheet, TheNoteTaskListOpensInsideTheScreenAtItsFoot)
{
    const QString noteID = note(QStringLiteral("Project"));
    for (const char *title : {"Draft", "Review", "Ship", "Celebrate"})
        stored(noteID, QString::fromLatin1(title));
    NoteTaskBadge badge(model.tasks(), noteID, [] { return nullptr; });
    badge.show();
    // The count must be in place before the badge is measured and moved, since its text affects
    // its size.
    awaitUntil([&] { return badge.text() == QStringLiteral("0/4"); });
    // The free area leaves out what the desktop reserves, such as a panel or a menu bar, so it can
    // be smaller than the screen.
    const QRect room = badge.screen()->availableGeometry();
    // Measured anew on each call, because the badge moves between the checks.
    const auto at = [&] { return QRect(badge.mapToGlobal(QPoint(0, 0)), badge.size()); };
    const int foot = room.bottom() - 4;
    // Moves by the distance still missing, because y() counts a window frame and the measured
    // rectangle doesn't. With y at 100, the bottom at 150 and the foot at 1035, the new y is 985,
    // and the bottom ends at 1035.
    badge.move(room.left() + 40, badge.y() + foot - at().bottom());
    // A window system may carry out a move later, so the click waits until the badge has really
    // arrived.
    awaitUntil([&] { return at().bottom() == foot; });
    QTest::mouseClick(&badge, Qt::LeftButton, {}, badge.rect().center());
    ASSERT_TRUE(badge.list());
    awaitUntil([&] { return badge.list()->isVisible(); });
    const QRect frame = badge.list()->frameGeometry();
    EXPECT_TRUE(room.contains(frame)) << frame.y() << "+" << frame.height() << " in " << room.bottom();
    // Being inside the screen isn't enough: a list pushed up just far enough to fit could still
    // cover the badge.
    EXPECT_LT(frame.bottom(), at().top()) << "above the badge";
    badge.list()->close();
}

TEST_F(Sheet, TheRepeatSectionSubmitsEachChangeWithItsUndo)
{
    const TaskRecord task = stored(note(QStringLiteral("Chores")), QStringLiteral("Water the plants"));
    RepeatSection section(model.tasks(), task.id, &stack);
    // A repeat needs a due to count from, so without one the section shows this text in place of
    // the choices.
    EXPECT_EQ(section.valueLabel()->text(), QStringLiteral("Set a due date first"));
    TaskPatch due;
    due.due = When::date(LocalDate{2026, 1, 7}, QStringLiteral("Europe/Berlin")); // a Wednesday
    model.tasks().submit(TaskCommand::Update{task.id, due}, {});
    // submit() returns before the store is done, so the test waits until no command for this task
    // is under way.
    awaitUntil([&] { return model.tasks().inFlight(task.id) == 0; });
    EXPECT_TRUE(section.choiceBox()->isVisibleTo(&section));
    EXPECT_FALSE(section.footer()->isVisibleTo(&section));

    section.choose(QStringLiteral("weekly"));
    // Both conditions are needed: the command has to be finished and the series has to be known,
    // since the next line dereferences it.
    awaitUntil([&] { return model.tasks().inFlight(task.id) == 0 && model.tasks().seriesFor(task.id); });
    EXPECT_EQ(model.tasks().seriesFor(task.id)->rule,
              RecurrenceRule(RecurrenceRule::Frequency::weekly({Weekday::wednesday}), 1, RecurrenceRule::Mode::schedule,
                             RecurrenceRule::End::never()));
    EXPECT_EQ(stack.undoText(), QStringLiteral("Repeat"));
    EXPECT_TRUE(section.footer()->isVisibleTo(&section));
    const int steps = stack.count();
    section.choose(QStringLiteral("weekly"));
    EXPECT_EQ(stack.count(), steps) << "the selected choice sends nothing";

    section.choose(QStringLiteral("never"));
    // The undo step is on the stack at once, before the command has finished.
    EXPECT_EQ(stack.undoText(), QStringLiteral("Stop Repeating"));
    // Stopping may leave the series in place but inactive, so "no series" and "an inactive series"
    // both count as not repeating.
    auto active = [&] {
        const std::optional<TaskSeries> series = model.tasks().seriesFor(task.id);
        return series && series->active;
    };
    awaitUntil([&] { return model.tasks().inFlight(task.id) == 0 && !active(); });
    stack.undo();
    awaitUntil([&] { return model.tasks().inFlight(task.id) == 0 && active(); });
    // The section follows the repository: undoing the stop brings the box back to "weekly" without
    // anyone choosing it.
    EXPECT_EQ(section.choiceBox()->currentData().toString(), QStringLiteral("weekly"));
}

} // namespace

namespace {

// Fails each named command once with a store error.
class FailingOnce : public ScriptedStore {
public:
    using ScriptedStore::ScriptedStore;
    // Names of the commands still to fail. Each entry is used up by one failure, so a name listed
    // twice fails twice.
    QStringList failOnce;

    // Throws before the command reaches the base class, so a failing command writes nothing.
    // Others, and the same command on its next try, go through as usual.
    TaskCommandResult performSynchronously(const TaskCommand &command, const QString &operationID,
                                           const std::vector<TaskDocumentSave> &saves) override
    {
        bool fail = false;
        {
            // The lock covers only the list, so that two calls can't use the same entry, and it is
            // released before the base class runs the command.
            std::lock_guard lock(mutex);
            fail = failOnce.removeOne(command.name());
        }
        if (fail)
            throw StoreError(StoreError::Kind::sqlite);
        return ScriptedStore::performSynchronously(command, operationID, saves);
    }
};

} // namespace

// Try Again after the reminders failed: the note chosen meanwhile with the note button is the
// task's note, and the reminders go too.
TEST_F(Sheet, TryAgainTakesTheNoteChosenAfterAPartialFailure)
{
    const QString home = note(QStringLiteral("Home"));
    const QString away = note(QStringLiteral("Away"));
    auto failing = std::make_shared<FailingOnce>(model.store());
    // Creating the task succeeds and only its reminders fail, which leaves the task half saved.
    failing->failOnce = {QStringLiteral("setReminders")};
    // This test needs its own repository and controller over the wrapped store; the fixture's
    // model works on the store without failures.
    TaskRepository repo(failing);
    await(repo.load());
    TaskController controller(repo, model.presentation(), model.notes(), model.noteList(), model.activeEditor());
    auto *dialog = new TaskDialog(
        TaskDialogRequest::make(TaskDialogRequest::Context::note(home, std::nullopt), TaskDialogRequest::Origin::main),
        controller, model.organization(), &stack);
    dialogPtr = dialog;
    dialog->show();
    awaitUntil([&] { return dialog->draft() != nullptr; });
    TaskDraft &draft = *dialog->draft();
    typeTitle(dialog, QStringLiteral("Call the plumber"));
    dialog->findChild<QPushButton *>(QStringLiteral("remindHour"))->click();
    dialog->defaultButton()->click();
    // The error and the end of the saving are both waited for, because Try Again needs a draft
    // that is no longer busy.
    awaitUntil([&] { return draft.error().has_value() && !draft.committing(); });
    EXPECT_EQ(*draft.error(), QStringLiteral("The task was created, but its repeat or reminders weren't saved. Try again."));
    ASSERT_TRUE(dialog->isVisible());
    // The task already exists in the first note, so the second attempt has to move it rather than
    // create it again.
    ASSERT_EQ(repo.task(draft.taskID())->noteID, home);

    dialog->noteButton()->click();
    NotePickerView *picker = nullptr;
    awaitUntil([&] {
        picker = dialog->findChild<NotePickerView *>();
        return picker && picker->loaded();
    });
    picker->searchField()->setText(QStringLiteral("Away"));
    emit picker->searchField()->returnPressed();
    ASSERT_EQ(draft.noteID(), away);
    // The note's ID changes with the choice, while its title is looked up afterwards.
    awaitUntil([&] { return draft.noteTitle() == QStringLiteral("Away"); });

    // The failure was used up by the first attempt, so this time the reminders are stored,
    // together with the new note.
    dialog->defaultButton()->click();
    awaitUntil([&] { return !dialog->isVisible(); });
    EXPECT_EQ(repo.task(draft.taskID())->noteID, away);
    EXPECT_EQ(repo.reminders().value(draft.taskID()).size(), 1u);
    // The controller and the repository are locals and go at the end of this function, before the
    // fixture's destructor, so the dialog using them is deleted here. That also clears dialogPtr,
    // and the destructor then has nothing to delete.
    delete dialog;
}
