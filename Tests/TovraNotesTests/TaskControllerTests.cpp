/*
 * These tests drive an AppModel over a store in a temporary directory, from task records up to
 * open popovers. Records are often written straight into the store, past the repository's cache,
 * so a test has to reload, or open the task, before the model knows of them. They cover opening a
 * task from its id, quick inbox tasks, the hand-over of a pending task to an editor session, and
 * the popovers a task row opens. Much of the work finishes on the event loop, hence the waits
 * between an action and its check.
 */
#include "../Support/ScreenCheck.h"
#include "TaskTestSupport.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Library/TaskController.h"
#include "TovraNotes/Tasks/TaskPopovers.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using namespace tovra;
using namespace tovra::test;

namespace {

class TaskEntry : public ::testing::Test {
protected:
    // The model is loaded before a test body runs. Raising windows is replaced by a counter, so a
    // test can tell whether opening a task got that far.
    TaskEntry()
    {
        await(model.load());
        model.taskController().raiseWindows = [this] { ++raised; };
    }
    // Writes through the store alone, so model.tasks() doesn't hold the record until something
    // reloads it. Tests that look the task up in the cache call reloadAll first.
    TaskRecord stored(const QString &noteID, const QString &title)
    {
        const TaskRecord record = makeTask(ID::make(), noteID, title);
        return model.store().tasks().performSynchronously(TaskCommand::Create{record, std::nullopt}, ID::make()).tasks.front();
    }
    QString note(const QString &title)
    {
        return resultOf(model.store().notes().createNote(std::nullopt, title)).id;
    }
    std::size_t noteCount()
    {
        return resultOf(model.store().search().notes(NoteScope::all(), NoteSort::title, SortDirection::ascending)).size();
    }

    // Order matters: the directory has to exist before the model opens its store there, and as
    // members are destroyed in reverse, it is removed only after the model is gone.
    QTemporaryDir dir;
    AppModel model{tickingStore(dir)};
    int raised = 0;
};

TEST_F(TaskEntry, OpeningATaskSelectsItsNoteOrSaysWhyNot)
{
    const QString first = note(QStringLiteral("First"));
    const QString second = note(QStringLiteral("Second"));
    const TaskRecord task = stored(second, QStringLiteral("Open me"));
    const TaskRecord gone = stored(first, QStringLiteral("Trashed"));
    model.store().tasks().performSynchronously(TaskCommand::Trash{{gone.id}}, ID::make());
    await(model.noteList().refreshNotes());
    // Selecting the other note first lets the two refused openings show that they leave the
    // selection alone.
    model.presentation().setSelectedNoteID(first);

    // A fresh id belongs to no record, which gives the first of the two refusals. The trashed task
    // still has its record and gets a sentence of its own.
    await(model.taskController().openTask(ID::make()));
    EXPECT_EQ(model.presentation().errorMessage(), QStringLiteral("That task no longer exists."));
    await(model.taskController().openTask(gone.id));
    EXPECT_EQ(model.presentation().errorMessage(), QStringLiteral("That task is in the Trash."));
    EXPECT_EQ(model.presentation().selectedNoteID(), first) << "the selection is left alone";
    EXPECT_FALSE(model.presentation().pendingTask());

    await(model.taskController().openTask(task.id)); // read from the store: the cache doesn't hold it yet
    EXPECT_EQ(model.presentation().selectedNoteID(), second);
    ASSERT_TRUE(model.presentation().pendingTask());
    EXPECT_EQ(model.presentation().pendingTask()->taskID, task.id);
    // One raise after three calls: the two refused openings didn't bring the windows forward.
    EXPECT_EQ(raised, 1);

    // Its note already selected and shown: revealed without opening again.
    model.taskController().sessionShows = [&](const QString &id) { return id == second; };
    // Cleared so that the next check can only pass if the second opening sets the pending task
    // again. It stays set here because sessionShows merely claims the note is shown, and no real
    // session takes it.
    model.presentation().setPendingTask(std::nullopt);
    await(model.taskController().openTask(task.id));
    EXPECT_EQ(model.presentation().pendingTask()->noteID, second);
    EXPECT_EQ(raised, 2);
}

TEST_F(TaskEntry, QuickInboxTasks)
{
    const std::size_t before = noteCount();
    QUndoStack stack;
    // The title holds only a space, a line break and a tab, so it is blank once trimmed. The check
    // has to come before the inbox is looked up, or the note count would rise by one.
    await(model.taskController().addInboxTask(QStringLiteral(" \n\t "), std::nullopt, false, &stack));
    EXPECT_EQ(noteCount(), before) << "a blank title makes no inbox note";
    EXPECT_EQ(stack.count(), 0);

    await(model.taskController().addInboxTask(QStringLiteral("Buy milk"), std::nullopt, true, &stack));
    // The cache and the undo text are read once the repository has no queued commands left.
    awaitUntil([&] { return model.tasks().queuedCount() == 0; });
    ASSERT_EQ(model.tasks().tasks().size(), 1);
    const TaskRecord task = *model.tasks().tasks().begin();
    EXPECT_EQ(task.title, QStringLiteral("Buy milk"));
    EXPECT_TRUE(task.flagged);
    EXPECT_EQ(task.noteID, resultOf(model.store().tasks().tasksInboxNoteID()));
    EXPECT_EQ(stack.undoText(), QStringLiteral("New Task"));
    stack.undo();
    // Undo also goes through the queue. The record stays in the cache and only stops being live,
    // which is why it can still be looked up by its id.
    awaitUntil([&] { return model.tasks().queuedCount() == 0 && !model.tasks().task(task.id)->isLive(); });

    // The scripted store wraps the model's own store and fails the inbox lookup. The second
    // controller shares the model's presentation, so its error message lands where the test reads
    // it.
    auto failing = std::make_shared<ScriptedStore>(model.store());
    failing->failing.insert(QStringLiteral("inbox"));
    TaskRepository repo(failing);
    TaskController controller(repo, model.presentation(), model.notes(), model.noteList(), model.activeEditor());
    await(controller.addInboxTask(QStringLiteral("Never"), std::nullopt, false, nullptr));
    EXPECT_EQ(model.presentation().errorMessage(), QStringLiteral("Couldn't create the task"));
}

TEST_F(TaskEntry, TrashingANoteReloadsItsTasks)
{
    const QString noteID = note(QStringLiteral("Holds a task"));
    const TaskRecord task = stored(noteID, QStringLiteral("Goes along"));
    // Brings the record into the cache; without it the lookup on the next line would have nothing
    // to dereference.
    await(model.tasks().reloadAll());
    ASSERT_TRUE(model.tasks().task(task.id)->isLive());
    await(model.notes().trashNotes({noteID}));
    // Nothing here tells the repository to reload. The change has to reach it from the note
    // operation, some time after that operation's own future is done.
    awaitUntil([&] { return !model.tasks().task(task.id)->isLive(); });
    await(model.notes().restoreNotes({noteID}));
    awaitUntil([&] { return model.tasks().task(task.id)->isLive(); });
}

TEST_F(TaskEntry, EditorSessionsRegisterTheirViewAndRevealThePendingTask)
{
    const QString noteID = note(QStringLiteral("Holds a row"));
    const TaskRecord task = stored(noteID, QStringLiteral("Reveal me"));
    await(model.tasks().applyPendingToStoredNotes()); // the row is in the stored note
    await(model.tasks().reloadAll());
    // Set before the session loads, so the session finds it waiting when its note is ready.
    model.presentation().setPendingTask(PresentationController::PendingTask{noteID, task.id});

    EditorSession session(noteID);
    await(session.load(model.editorHost(), 15, false));
    ASSERT_EQ(session.phase(), EditorSession::Phase::ready);
    // This reference is used again after close and a second load, which works because the session
    // brings back the same editor.
    TovraTextView &text = session.editorView()->textView();
    EXPECT_EQ(model.tasks().editor(noteID), &text);
    EXPECT_EQ(text.taskProvider(), &model.tasks());
    // A note's id must be out of the opening set once loading has ended, here with success and in
    // the next test with a failure.
    EXPECT_FALSE(model.tasks().opening().count(noteID));
    EXPECT_FALSE(model.presentation().pendingTask()) << "taken by the session that shows the note";
    // A task row is a single object replacement character in the text, so a selected row is a
    // range of length 1. The selection arrives later than the load.
    awaitUntil([&] { return text.selection().selectedRange().length == 1; });
    EXPECT_EQ(text.string().at(text.selection().selectedRange().location), QChar(0xFFFC)) << "the row is selected";

    session.close();
    EXPECT_EQ(model.tasks().editor(noteID), nullptr) << "a closed editor is no longer routed to";
    await(session.load(model.editorHost(), 15, false));
    EXPECT_EQ(model.tasks().editor(noteID), &text) << "the same editor comes back";

    // A pending task of another note stays for that note.
    model.presentation().setPendingTask(PresentationController::PendingTask{ID::make(), task.id});
    // The pending task names a random note, so this session must not take it: the right task id
    // alone isn't enough.
    session.revealPendingTask();
    EXPECT_TRUE(model.presentation().pendingTask());

    // Opening the task while its note is selected and shown reveals it there.
    text.selection().setSelectedRange(TextRange(0, 0));
    // With a real session as the active editor, openTask gets its pending task taken at once, so
    // it ends up empty here, unlike in the test that only fakes sessionShows.
    model.activeEditor().setSession(&session);
    model.presentation().setSelectedNoteID(noteID);
    await(model.taskController().openTask(task.id));
    awaitUntil([&] { return text.selection().selectedRange().length == 1; });
    EXPECT_FALSE(model.presentation().pendingTask());
    session.close();
}

TEST_F(TaskEntry, ANoteThatFailsToOpenLeavesTheOpeningSet)
{
    const QString missing = ID::make();
    EditorSession session(missing);
    await(session.load(model.editorHost(), 15, false));
    EXPECT_EQ(session.phase(), EditorSession::Phase::failed);
    EXPECT_FALSE(model.tasks().opening().count(missing));
}

TEST_F(TaskEntry, NotesChangedElsewhereReloadTheTasks)
{
    const QString noteID = note(QStringLiteral("Imported"));
    const TaskRecord task = stored(noteID, QStringLiteral("Came with it")); // past the repository
    EXPECT_FALSE(model.tasks().task(task.id));
    // Connected before the call so that no signal is missed. Exactly one is expected, naming just
    // the imported task.
    Recorded<QSet<QString>> changes(&model.tasks(), &TaskRepository::changed);
    await(model.notesChangedElsewhere());
    ASSERT_TRUE(model.tasks().task(task.id));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(std::get<0>(changes.calls[0]), QSet<QString>{task.id});
}

// A task row at the screen's foot: the popover its buttons open (details, note picker, follow-up)
// goes above the button, inside the screen's free area.
TEST_F(TaskEntry, PopoversOpenInsideTheScreenAboveAnAnchorAtItsFoot)
{
    const QString noteID = note(QStringLiteral("Work"));
    const TaskRecord task = stored(noteID, QStringLiteral("Details"));
    await(model.tasks().reloadAll());
    TaskPopovers &popovers = model.taskPopovers();
    // Plain labels stand in for the real content. The minimum sizes of the other two make their
    // popovers far too tall for the few pixels left below the button.
    popovers.detailsContent = [](const QString &, QUndoStack *, bool) { return new QLabel(QStringLiteral("Details")); };
    popovers.notePickerContent = [](const std::optional<QString> &, const QString &prompt,
                                    std::function<void(const QString &)>) {
        auto *list = new QLabel(prompt);
        list->setMinimumSize(260, 300);
        return list;
    };
    popovers.followUpContent = [](const TaskRecord &, QUndoStack *, std::function<void()>) {
        auto *form = new QLabel(QStringLiteral("Follow-up"));
        form->setMinimumSize(300, 200);
        return form;
    };
    QWidget window;
    auto *anchor = new QPushButton(QStringLiteral("Task"), &window);
    window.resize(400, 200);
    window.show();
    FakeTextView view(noteID);
    const QRect room = window.screen()->availableGeometry();
    // Computed afresh on each call, because the window moves after this is defined.
    const auto at = [&] { return QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()); };
    const int foot = room.bottom() - 4;
    // Shifts the window by the distance the button's bottom still has to go. With the bottom at
    // 150 and the foot at 1000 the window moves down by 850, whatever the height of its title bar.
    window.move(room.left() + 40, window.y() + foot - at().bottom());
    awaitUntil([&] { return at().bottom() == foot; });

    struct Case {
        const char *name;
        TaskPopovers::Kind kind;
        std::function<void()> open;
    };
    const std::vector<Case> cases{
        {"details", TaskPopovers::Kind::details, [&] { model.tasks().showTaskDetails(task.id, anchor, &view); }},
        {"note picker", TaskPopovers::Kind::notePicker, [&] { model.tasks().chooseNoteForTask(task.id, anchor, &view); }},
        {"follow-up", TaskPopovers::Kind::followUp, [&] { model.tasks().createFollowUp(task.id, anchor, &view); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same button serves all three cases. A lasting connection would make the second click
        // open the details again along with the picker.
        QObject::connect(anchor, &QPushButton::clicked, &window, c.open, Qt::SingleShotConnection);
        QTest::mouseClick(anchor, Qt::LeftButton, {}, anchor->rect().center());
        // Guarded, since a popover may be deleted by the event loop while the test still looks at
        // it.
        QPointer<QWidget> popover = popovers.current(c.kind);
        ASSERT_TRUE(popover);
        awaitUntil([&] { return popover->isVisible(); });
        const QRect frame = popover->frameGeometry();
        EXPECT_TRUE(room.contains(frame)) << frame.y() << "+" << frame.height() << " in " << room.bottom();
        EXPECT_LT(frame.bottom(), at().top()) << "above the button";
        popovers.close(c.kind);
    }
}

TEST_F(TaskEntry, PopoversOneOfEachKind)
{
    const QString noteID = note(QStringLiteral("Popovers"));
    const TaskRecord task = stored(noteID, QStringLiteral("Details"));
    await(model.tasks().reloadAll());
    TaskPopovers &popovers = model.taskPopovers();
    QWidget window;
    window.setObjectName(QStringLiteral("main"));
    auto *anchor = new QPushButton(QStringLiteral("Task"), &window);
    window.resize(400, 200);
    window.show();
    FakeTextView view(noteID);

    // Runs before a factory is set: asking for details then opens nothing and doesn't fail.
    model.tasks().showTaskDetails(ID::make(), anchor, &view);
    EXPECT_FALSE(popovers.current(TaskPopovers::Kind::details)) << "no content factory: nothing";

    QStringList shown;
    popovers.detailsContent = [&](const QString &id, QUndoStack *undo, bool showsNote) {
        shown << id;
        EXPECT_FALSE(showsNote) << "the row is in the note the user is in";
        EXPECT_EQ(undo, &view.stack);
        return new QLabel(QStringLiteral("Details of a task"));
    };
    // Details open even for an id the cache doesn't hold, as only the id goes to the factory. The
    // note picker below refuses such a task.
    model.tasks().showTaskDetails(QStringLiteral("uncached"), anchor, &view);
    QPointer<QWidget> firstPopover = popovers.current(TaskPopovers::Kind::details);
    ASSERT_TRUE(firstPopover);
    EXPECT_EQ(firstPopover->size(), QSize(380, 520));
    EXPECT_TRUE(firstPopover->windowFlags() & Qt::Popup);
    model.tasks().showTaskDetails(task.id, anchor, &view);
    QCoreApplication::processEvents();
    // Either state counts as closed, since a hidden popover may be deleted only later.
    EXPECT_TRUE(!firstPopover || !firstPopover->isVisible()) << "the earlier one closed";
    EXPECT_EQ(shown, (QStringList{"uncached", task.id}));
    // Taken at once: a turn of the event loop may close the popover.
    QWidget *shownPopover = popovers.current(TaskPopovers::Kind::details);
    EXPECT_TRUE(saveScreen(shownPopover->grab(), QStringLiteral("task-details-popover-first.png"), {shownPopover}));

    std::function<void(const QString &)> pick;
    popovers.notePickerContent = [&](const std::optional<QString> &excluded, const QString &prompt,
                                     std::function<void(const QString &)> chosen) {
        EXPECT_EQ(excluded, noteID);
        EXPECT_EQ(prompt, QStringLiteral("Move to note…"));
        // Kept so that the test can play the user's choice after the popover has opened.
        pick = chosen;
        return new QLabel(prompt);
    };
    model.tasks().chooseNoteForTask(ID::make(), anchor, &view);
    EXPECT_FALSE(pick) << "an uncached task opens no picker";
    model.tasks().chooseNoteForTask(task.id, anchor, &view);
    ASSERT_TRUE(pick);
    // One choice has two effects: the picker closes and the view is asked for the move, recorded
    // as task id, ">" and target.
    pick(QStringLiteral("target"));
    EXPECT_FALSE(popovers.current(TaskPopovers::Kind::notePicker));
    EXPECT_EQ(view.moves, QStringList{task.id + QStringLiteral(">target")});

    std::function<void()> done;
    popovers.followUpContent = [&](const TaskRecord &original, QUndoStack *, std::function<void()> finished) {
        EXPECT_EQ(original.id, task.id);
        done = finished;
        return new QLabel(QStringLiteral("Follow-up"));
    };
    model.tasks().createFollowUp(task.id, anchor, &view);
    QWidget *followUp = popovers.current(TaskPopovers::Kind::followUp);
    ASSERT_TRUE(followUp);
    // Qt closes a popup window on a click outside it, but not a tool window. The follow-up
    // therefore needs its own rule for outside clicks, checked at the end.
    EXPECT_TRUE(followUp->windowFlags() & Qt::Tool);
    done();
    EXPECT_FALSE(popovers.current(TaskPopovers::Kind::followUp));

    // A click in the anchor's window closes it; one elsewhere doesn't.
    model.tasks().createFollowUp(task.id, anchor, &view);
    QWidget other;
    other.show();
    // Sends the press straight to the widget and returns once it is handled, so the result can be
    // checked on the next line without a wait.
    auto click = [](QWidget *target) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    };
    click(&other);
    EXPECT_TRUE(popovers.current(TaskPopovers::Kind::followUp));
    // The button is a child of the window, so a press on it counts as one in the anchor's window.
    click(anchor);
    EXPECT_FALSE(popovers.current(TaskPopovers::Kind::followUp));
}

} // namespace
