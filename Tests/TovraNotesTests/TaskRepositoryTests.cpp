/*
 * Drives a TaskRepository over a temporary note store and checks its cache, its change notices,
 * its undo steps and what it sends to the store. The ScriptedStore sits between the two: a test
 * can replace its answers, make reads fail, refuse commands or hold them at a semaphore gate. Many
 * tests follow one path: put records in the store, load the repository, submit a command, look at
 * the cache before the store answers, then let the answer in and look again. Document changes are
 * followed further, into fake or real text views registered as the open editor of a note, or into
 * the stored note when no editor is open.
 */
#include "TaskTestSupport.h"
#include "TovraPlatform/Continuation.h"

#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraPlatform/SignalHub.h"
#include "TovraText/EditorStyle.h"


using namespace tovra;
using namespace tovra::test;

namespace {

// The note editor's own text view over one paragraph, open on a note.
struct OpenText {
    // The caret goes to the end of the text, so with the default text a typed "!" gives "Hello!".
    explicit OpenText(const QString &noteID, const QString &text = QStringLiteral("Hello"))
    {
        Block paragraph;
        paragraph.inlines = {Inline::run(text, {}, std::nullopt, {})};
        view = std::make_unique<TovraTextView>(style, Projection::attributedString({paragraph}, style));
        view->setNoteID(noteID);
        view->selection().setSelectedRange(TextRange(text.size(), 0));
    }
    QString text() const { return view->string(); }
    // Declared before the view, so it is ready when the constructor builds the view from it and
    // outlives the view on destruction.
    EditorStyle style{15, false};
    std::unique_ptr<TovraTextView> view;
};

// Gives each test a fresh store, repository and saving controller. Nothing is loaded yet, so a
// test can script the first read before it calls loadRepo().
class TaskRepo : public ::testing::Test {
protected:
    TaskRepo()
    {
        // SavingController takes the repository in its constructor, so the link back can only be
        // made here, once both exist.
        repo.setModel(&saving, &presentation, nullptr);
        // Timers made for this repository share the dayTimer log, which shows whether one was
        // armed without waiting for real time to pass.
        repo.setTimerFactory([this] { return std::make_unique<ManualTimer>(dayTimer); });
    }
    QString note(const QString &title = QStringLiteral("Note"))
    {
        auto created = store->notes().createNote(std::nullopt, title);
        return resultOf(created).id;
    }
    // A task written to the store through a command, as the store records it.
    TaskRecord stored(const QString &noteID, const QString &title)
    {
        // The qualified call goes past ScriptedStore's own handling, so this write is not counted
        // in performed: the undo test stores a task first and still expects two entries after one
        // command and its undo. The repository isn't told either, so the task is cached only after
        // a later load or refresh.
        const TaskRecord record = makeTask(ID::make(), noteID, title);
        return tasks->TaskStore::performSynchronously(TaskCommand::Create{record, std::nullopt}, ID::make(), {})
            .tasks.front();
    }
    // Gives nullopt when the command failed, which is why tests check the result as a bool. Don't
    // use it while the gate is closed: the answer it waits for would not come.
    std::optional<TaskCommandResult> submitAndWait(const TaskCommand &command, TaskRepository::Submission how = {})
    {
        auto future = repo.submit(command, how);
        await(future);
        return resultOf(future);
    }
    // Records meant for the first load must be stored or scripted before this call; later ones
    // need a reload or refresh to reach the cache.
    void loadRepo() { await(repo.load()); }
    // A new task's submission as the task screens make it: undone by trashing it.
    static TaskRepository::Submission undoableCreate(const QString &id, QUndoStack *stack)
    {
        // Redo is given as a Restore because the task still exists in the trash after the undo.
        // With redo left empty, the repository submits the original command again, as the undo
        // test further down shows.
        TaskRepository::Submission how;
        how.undo = TaskCommand::Trash{{id}};
        how.redo = TaskCommand::Restore{{id}};
        how.undoStack = stack;
        how.actionName = QStringLiteral("New Task");
        return how;
    }

    // The order of these members matters: the store needs the directory, the scripted store needs
    // the store, the repository needs the scripted store, and the saving controller needs the
    // store, the repository and the resources. Destruction runs the other way, so none loses what
    // it was built on.
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    std::shared_ptr<ScriptedStore> tasks = std::make_shared<ScriptedStore>(*store);
    PresentationController presentation;
    ResourceLibrary resources;
    TaskRepository repo{tasks};
    SavingController saving{*store, repo, resources};
    std::shared_ptr<ManualTimer::Log> dayTimer = std::make_shared<ManualTimer::Log>();
};

TEST_F(TaskRepo, WaitersResumeInOrderAndAFailedFirstLoadStillLoads)
{
    // Only the read of all tasks fails. Loading must still end: loaded() turns true over an empty
    // cache and the waiters are released, otherwise callers of waitUntilLoaded() would hang after
    // one store error.
    tasks->failing.insert(QStringLiteral("allTasks"));
    std::vector<int> order;
    auto first = repo.waitUntilLoaded();
    auto second = repo.waitUntilLoaded();
    // Each continuation notes its number, so order shows both that the two waiters resumed and
    // that the earlier one came first.
    tovra::then(first, [&] { order.push_back(1); });
    tovra::then(second, [&] { order.push_back(2); });
    EXPECT_FALSE(first.isFinished());
    Recorded<QSet<QString>> hub(&SignalHub::shared(), &SignalHub::tasksDidChange);

    loadRepo();
    awaitUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(repo.loaded());
    EXPECT_TRUE(repo.tasks().isEmpty());
    EXPECT_EQ(presentation.errorMessage(), QStringLiteral("Couldn't load tasks"));
    // One notice goes out, and its empty set of ids means a general change and not a change of no
    // tasks.
    ASSERT_EQ(hub.count(), 1);
    EXPECT_TRUE(std::get<0>(hub.calls[0]).isEmpty());
    EXPECT_TRUE(dayTimer->fire) << "the day timer is armed after a failed load too";
    // A wait that begins after loading is finished from the start.
    EXPECT_TRUE(repo.waitUntilLoaded().isFinished());
}

TEST_F(TaskRepo, LoadGroupsRemindersAndFirstOfRepeatedIDsWins)
{
    const QString noteID = note();
    TaskRecord a = makeTask(ID::make(), noteID, QStringLiteral("First"));
    // A copy with the same id but another title, so the title shows which of the two records was
    // kept.
    TaskRecord again = a;
    again.title = QStringLiteral("Second");
    tasks->scriptedAll = std::vector<TaskRecord>{a, again};
    // The first reminder is later than the second (2e9 against 1.9e9), so the check below proves
    // that reminders keep the store's order and are not sorted by time.
    const Reminder r1 = makeReminder(a.id, Instant(2e9));
    const Reminder r2 = makeReminder(a.id, Instant(1.9e9));
    tasks->scriptedReminders = std::vector<Reminder>{r1, r2};
    loadRepo();
    EXPECT_EQ(repo.task(a.id)->title, QStringLiteral("First"));
    EXPECT_EQ(repo.reminders().value(a.id), (std::vector<Reminder>{r1, r2}));
    EXPECT_EQ(repo.indicators(a.id), (TaskIndicators{true, false}));
    // An unknown id gives the default indicators, so callers need no check of their own.
    EXPECT_EQ(repo.indicators(QStringLiteral("unknown")), (TaskIndicators{}));
}

TEST_F(TaskRepo, ReadsListLiveTasksOfANoteByPositionThenID)
{
    const QString noteID = note();
    // The last two arguments are revision and position. A and B share position 5 and B is listed
    // first, so only the comparison of ids can put A before B.
    TaskRecord b = makeTask(QStringLiteral("b0000000-0000-4000-8000-000000000000"), noteID, QStringLiteral("B"), 1, 5);
    TaskRecord a = makeTask(QStringLiteral("a0000000-0000-4000-8000-000000000000"), noteID, QStringLiteral("A"), 1, 5);
    TaskRecord first = makeTask(ID::make(), noteID, QStringLiteral("First"), 1, 1);
    // Position 0 would put this task first in the list if trashed tasks weren't left out.
    TaskRecord trashed = makeTask(ID::make(), noteID, QStringLiteral("Trashed"), 1, 0);
    trashed.deletedAt = Instant(1.7e9);
    TaskRecord elsewhere = makeTask(ID::make(), ID::make(), QStringLiteral("Elsewhere"));
    tasks->scriptedAll = std::vector<TaskRecord>{b, a, first, trashed, elsewhere};
    loadRepo();
    QStringList titles;
    for (const TaskRecord &task : repo.tasksInNote(noteID))
        titles << task.title;
    EXPECT_EQ(titles, (QStringList{"First", "A", "B"}));
    // Counted over all notes: B, A, First and Elsewhere make four, and the trashed task is not
    // among them.
    EXPECT_EQ(repo.activeCount(), 4);
    EXPECT_FALSE(repo.seriesFor(a.id)) << "no series id";
}

// The rule that decides whether a full reload takes the store's record.
TEST_F(TaskRepo, FullReloadFollowsTheMergeRule)
{
    const QString noteID = note();
    // The two numbers are revisions, before the reload and in the store's new answer; nullopt
    // means the task is absent on that side. takesStore is the outcome expected.
    struct Case {
        const char *name;
        std::optional<std::int64_t> cached;
        std::optional<std::int64_t> fresh;
        bool sameFields;
        bool inFlight;
        bool takesStore;
    };
    // In short, the store wins with a higher revision, or with an equal one and different fields.
    // It never wins against a command still in flight, not even with revision 9 against 3 or when
    // the task is gone.
    const std::vector<Case> cases{
        {"equal records stay", 3, 3, true, false, false},
        {"higher store revision", 3, 4, false, false, true},
        {"equal revision, other fields", 3, 3, false, false, true},
        {"lower store revision", 3, 2, false, false, false},
        {"in flight", 3, 9, false, true, false},
        {"gone from the store", 3, std::nullopt, false, false, true},
        {"gone but in flight", 3, std::nullopt, false, true, false},
        {"new in the store", std::nullopt, 1, false, false, true},
    };
    std::vector<TaskRecord> initial;
    std::vector<TaskRecord> fresh;
    std::vector<QString> ids;
    for (const Case &c : cases) {
        const QString id = ID::make();
        ids.push_back(id);
        if (c.cached)
            initial.push_back(makeTask(id, noteID, QStringLiteral("cached"), *c.cached));
        if (c.fresh) {
            // Starting from the cached record keeps every other field equal, so the "equal
            // records" case really compares equal. initial.back() is this case's own record, since
            // it was pushed just above.
            TaskRecord record = c.cached ? initial.back() : makeTask(id, noteID, QStringLiteral("cached"));
            record.revision = *c.fresh;
            if (!c.sameFields)
                record.title = QStringLiteral("fresh");
            fresh.push_back(record);
        }
    }
    tasks->scriptedAll = initial;
    loadRepo();
    // Commands for the in-flight cases wait at the gate.
    tasks->gate = std::make_shared<std::counting_semaphore<64>>(0);
    int held = 0;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].inFlight) {
            // An empty patch is enough, because only the count of commands in flight matters here.
            // The commands must be submitted before the reload starts.
            repo.submit(TaskCommand::Update{ids[i], TaskPatch{}}, {});
            ++held;
        }
    tasks->scriptedAll = fresh;
    Recorded<QSet<QString>> changes(&repo, &TaskRepository::changed);
    await(repo.reloadAll());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::optional<TaskRecord> now = repo.task(ids[i]);
        // The revision alone can't show the outcome when both are 3, so the title is compared as
        // well unless the fields were meant to match. For a task missing from the store, taking
        // the store's side means that it left the cache.
        const bool tookStore = cases[i].fresh ? (now && now->revision == *cases[i].fresh && (cases[i].sameFields || now->title == QStringLiteral("fresh")))
                                              : !now;
        if (cases[i].takesStore)
            EXPECT_TRUE(tookStore);
        else
            EXPECT_EQ(now->revision, *cases[i].cached);
        // The notice must name exactly the tasks that changed. For equal records this is the check
        // that matters, since the cached revision is 3 whichever record was kept.
        EXPECT_EQ(std::get<0>(changes.calls.back()).contains(ids[i]), cases[i].takesStore);
    }
    // Both held commands are let through and finished before the fixture is torn down.
    tasks->gate->release(held);
    awaitUntil([&] { return repo.queuedCount() == 0; });
}

TEST_F(TaskRepo, DayTimerFiresAfterLocalMidnightButNeverWithinAMinute)
{
    struct Case {
        const char *at;
        double seconds;
    };
    // From 23:59:30 midnight is 30 seconds away, and one more makes 31, which is raised to the
    // minimum of 60. From 10:00 it is 14 hours and one second, 50,401 seconds. The extra second
    // puts the timer past midnight and not on it.
    const std::vector<Case> cases{{"2026-03-10T23:59:30Z", 60}, {"2026-03-10T10:00:00Z", 14 * 3600 + 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        // Each case has its own repository, as loading arms the timer: the clock, time zone and
        // timer factory have to be in place before load().
        TaskRepository other(tasks);
        auto log = std::make_shared<ManualTimer::Log>();
        other.setTimerFactory([log] { return std::make_unique<ManualTimer>(log); });
        const Instant at = Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(c.at), Qt::ISODate));
        other.setClock([at] { return at; });
        // A fixed zone makes local midnight the same on every machine that runs the test.
        other.setTimeZone([] { return QTimeZone::utc(); });
        await(other.load());
        ASSERT_EQ(log->starts.size(), 1u);
        EXPECT_EQ(log->starts.back(), std::chrono::milliseconds(std::int64_t(c.seconds * 1000)));
        const int version = other.version();
        fire(*log);
        EXPECT_EQ(other.version(), version + 1) << "a day change is a general change notice";
        EXPECT_EQ(log->starts.size(), 2u) << "and arms the next one";
    }
}

TEST_F(TaskRepo, CommandsShowAtOnceAndReplayOverEarlierResults)
{
    const QString noteID = note();
    const TaskRecord task = stored(noteID, QStringLiteral("Call"));
    loadRepo();
    // With the gate closed no command gets its answer, so whatever the cache shows next is the
    // repository's own forecast of the result.
    tasks->gate = std::make_shared<std::counting_semaphore<64>>(0);
    const int version = repo.version();

    auto complete = repo.submit(TaskCommand::Complete{task.id}, {});
    EXPECT_EQ(repo.task(task.id)->status, TaskStatus::completed);
    EXPECT_TRUE(repo.task(task.id)->completedAt);
    EXPECT_EQ(repo.version(), version + 1);
    EXPECT_EQ(repo.inFlight(task.id), 1);
    TaskPatch rename;
    rename.title = QStringLiteral("Call back");
    auto update = repo.submit(TaskCommand::Update{task.id, rename}, {});
    EXPECT_EQ(repo.inFlight(task.id), 2);
    EXPECT_EQ(repo.busyTaskIDs(), QSet<QString>{task.id});

    // One release lets one command through, so the completion is answered while the rename still
    // waits.
    tasks->gate->release();
    await(complete);
    EXPECT_EQ(repo.inFlight(task.id), 1);
    // The store's answer to the completion still has the title "Call", as the rename hasn't run
    // there. The repository has to apply the waiting rename again on top of that answer, or the
    // old title would flash back.
    EXPECT_EQ(repo.task(task.id)->title, QStringLiteral("Call back")) << "the later command shows over the result";
    EXPECT_EQ(repo.task(task.id)->status, TaskStatus::completed);
    tasks->gate->release();
    await(update);
    EXPECT_EQ(repo.inFlight(task.id), 0);
    EXPECT_TRUE(repo.busyTaskIDs().isEmpty());
    // Each of the two commands raises the stored revision by one.
    EXPECT_EQ(repo.task(task.id)->revision, task.revision + 2);
}

TEST_F(TaskRepo, CreateWithoutPositionGoesToTheEndUntilTheStoreAnswers)
{
    const QString noteID = note();
    loadRepo();
    tasks->gate = std::make_shared<std::counting_semaphore<64>>(0);
    // The untidy title checks that the forecast cleans it as well: outer spaces go and the tab
    // becomes a single space.
    const TaskRecord record = makeTask(ID::make(), noteID, QStringLiteral("  New\ttask "));
    auto created = repo.submit(TaskCommand::Create{record, std::nullopt}, {});
    // The largest possible position sorts the new task after the note's other tasks until the
    // store has chosen a real one.
    EXPECT_EQ(repo.task(record.id)->position, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(repo.task(record.id)->title, QStringLiteral("New task"));
    tasks->gate->release();
    await(created);
    EXPECT_LT(repo.task(record.id)->position, std::numeric_limits<std::int64_t>::max());
}

TEST_F(TaskRepo, FailuresAreWordedOrKeptQuiet)
{
    const QString noteID = note();
    // An empty refusal makes the store fail with a plain error instead of a TaskError. alert is
    // the message expected, with nullopt for none.
    struct Case {
        const char *name;
        std::optional<TaskError> refusal;
        bool quiet;
        std::optional<QString> alert;
    };
    const std::vector<Case> cases{
        {"store error", std::nullopt, false, QStringLiteral("Couldn't change the task")},
        {"not found", TaskError::notFound, false, QStringLiteral("That task no longer exists.")},
        {"in trash", TaskError::inTrash, false, QStringLiteral("That task is in the Trash.")},
        {"time zone", TaskError::invalidTimeZone, false, QStringLiteral("That time zone isn't known on this computer.")},
        {"untold refusal", TaskError::invalidRepeat, false, QStringLiteral("Couldn't change the task")},
        {"quiet", TaskError::notFound, true, std::nullopt},
    };
    const TaskRecord task = stored(noteID, QStringLiteral("Kept"));
    loadRepo();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, or the previous alert would still be there and the quiet case
        // could not expect nullopt.
        presentation.setErrorMessage(std::nullopt);
        tasks->refusals = {c.refusal};
        TaskPatch rename;
        rename.title = QStringLiteral("Optimistic");
        TaskRepository::Submission how;
        how.quiet = c.quiet;
        EXPECT_FALSE(submitAndWait(TaskCommand::Update{task.id, rename}, how));
        EXPECT_EQ(presentation.errorMessage(), c.alert);
        // The rename was shown at once under the title "Optimistic", so finding "Kept" proves that
        // the failed forecast was withdrawn.
        EXPECT_EQ(repo.task(task.id)->title, QStringLiteral("Kept")) << "the store's record is read again";
        // Only the quiet submission leaves its error here; the others have already told the user.
        EXPECT_EQ(bool(repo.lastQuietError()), c.quiet);
    }
    // A task the store no longer has leaves the cache when its command fails.
    TaskRecord ghost = makeTask(ID::make(), noteID, QStringLiteral("Ghost"));
    // The ghost exists only in the scripted answer, so the reload caches it while the store behind
    // has no such task. The command is then refused as not found, without a scripted refusal.
    tasks->scriptedAll = std::vector<TaskRecord>{ghost};
    await(repo.reloadAll());
    ASSERT_TRUE(repo.task(ghost.id));
    EXPECT_FALSE(submitAndWait(TaskCommand::Complete{ghost.id}));
    EXPECT_FALSE(repo.task(ghost.id));
    EXPECT_EQ(presentation.errorMessage(), QStringLiteral("That task no longer exists."));
}

TEST_F(TaskRepo, UndoAndRedoSubmitWithFreshIDsUnderTheActionName)
{
    const QString noteID = note();
    const TaskRecord task = stored(noteID, QStringLiteral("Undoable"));
    loadRepo();
    QUndoStack stack;
    TaskRepository::Submission how;
    // No redo command is given, so redo must submit the original Complete again.
    how.undo = TaskCommand::Reopen{task.id};
    how.undoStack = &stack;
    how.actionName = QStringLiteral("Complete Task");
    ASSERT_TRUE(submitAndWait(TaskCommand::Complete{task.id}, how));
    EXPECT_EQ(stack.undoText(), QStringLiteral("Complete Task"));

    stack.undo();
    // undo() only submits the command and returns, so the test waits for the second performed
    // command and then for the cache to show the task open.
    awaitUntil([&] { return repo.queuedCount() == 0 && tasks->performed.size() == 2; });
    awaitUntil([&] { return repo.task(task.id)->status == TaskStatus::open && repo.inFlight(task.id) == 0; });
    EXPECT_EQ(stack.redoText(), QStringLiteral("Complete Task"));
    stack.redo();
    awaitUntil([&] { return tasks->performed.size() == 3 && repo.inFlight(task.id) == 0; });
    EXPECT_EQ(repo.task(task.id)->status, TaskStatus::completed);
    // performed lists command ids. If undo or redo had used an old id again, the set would hold
    // fewer than three.
    EXPECT_EQ(QSet<QString>(tasks->performed.cbegin(), tasks->performed.cend()).size(), 3) << "each its own id";
    ASSERT_EQ(tasks->commands.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TaskCommand::Reopen>(tasks->commands[1].payload));
    EXPECT_TRUE(std::holds_alternative<TaskCommand::Complete>(tasks->commands[2].payload));

    // Without a stack, or without an undo command, nothing is registered.
    TaskRepository::Submission noUndo;
    noUndo.undoStack = &stack;
    ASSERT_TRUE(submitAndWait(TaskCommand::Reopen{task.id}, noUndo));
    // The count stays at the one step from the first command, though this submission names the
    // same stack.
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(TaskRepo, AFailedCommandsUndoStepDoesNothingAndLeaves)
{
    const QString noteID = note();
    loadRepo();
    QUndoStack stack;
    tasks->refusals = {TaskError::noteUnavailable};
    const TaskRecord record = makeTask(ID::make(), noteID, QStringLiteral("Refused"));
    const TaskRepository::Submission how = undoableCreate(record.id, &stack);
    EXPECT_FALSE(submitAndWait(TaskCommand::Create{record, std::nullopt}, how));
    // The refused command has left its step on the stack, and it is still there until someone
    // undoes it.
    EXPECT_EQ(stack.count(), 1);
    stack.undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(stack.count(), 0) << "the step left the stack";
    // The one entry is the refused Create itself. A Trash for a task that was never created would
    // have made it two.
    EXPECT_EQ(tasks->performed.size(), 1) << "undoing it submitted nothing";
}

TEST_F(TaskRepo, DocumentChangesGoToOpenEditorsOrStoredNotes)
{
    const QString open = note(QStringLiteral("Open"));
    const QString closed = note(QStringLiteral("Closed"));
    loadRepo();
    FakeTextView issuer(open);
    // Open on the other note but deliberately not registered, so it must receive nothing when that
    // note's task changes.
    FakeTextView otherView(closed);
    repo.registerEditor(&issuer, open);
    EXPECT_EQ(issuer.provider, &repo);

    // The change reaches the registered view with a flag that says whether it belongs in that
    // view's own undo. It is true when the submission names the view or its stack, and false for
    // one from elsewhere.
    ASSERT_TRUE(submitAndWait(TaskCommand::Create{makeTask(ID::make(), open, QStringLiteral("In open")), std::nullopt},
                              TaskRepository::Submission{&issuer}));
    ASSERT_EQ(issuer.changes.size(), 1u);
    EXPECT_TRUE(issuer.changes[0].second) << "the issuer's own undo";
    // applied counts changes made to stored notes. The note is open, so its editor takes the
    // change and the stored copy is left alone.
    EXPECT_EQ(tasks->applied.load(), 0);

    TaskRepository::Submission byStack;
    byStack.undoStack = &issuer.stack;
    ASSERT_TRUE(submitAndWait(TaskCommand::Create{makeTask(ID::make(), open, QStringLiteral("Same stack")), std::nullopt},
                              byStack));
    ASSERT_EQ(issuer.changes.size(), 2u);
    EXPECT_TRUE(issuer.changes[1].second) << "submitted with the view's stack";

    ASSERT_TRUE(submitAndWait(TaskCommand::Create{makeTask(ID::make(), open, QStringLiteral("Elsewhere")), std::nullopt}));
    ASSERT_EQ(issuer.changes.size(), 3u);
    EXPECT_FALSE(issuer.changes[2].second);

    ASSERT_TRUE(submitAndWait(TaskCommand::Create{makeTask(ID::make(), closed, QStringLiteral("Closed")), std::nullopt}));
    EXPECT_EQ(tasks->applied.load(), 1) << "one application to stored notes";
    EXPECT_TRUE(otherView.changes.empty());

    // An old editor's unregistering keeps the newer one; the registered one leaves.
    FakeTextView newer(open);
    repo.registerEditor(&newer, open);
    // By now the newer view is the registered editor for the note, so unregistering the old one
    // must not remove it. This happens when an editor closes after its replacement has opened.
    repo.unregisterEditor(&issuer, open);
    EXPECT_EQ(repo.editor(open), &newer);
    repo.unregisterEditor(&newer, open);
    EXPECT_EQ(repo.editor(open), nullptr);
}

TEST_F(TaskRepo, EditorCommandsCarryTheNoteAndMarkItsAutosaver)
{
    const QString noteID = note();
    const TaskRecord task = stored(noteID, QStringLiteral("From a row"));
    loadRepo();
    // A manual timer keeps the autosaver from saving on its own, so the dirty mark can still be
    // seen after the command.
    saving.setTimerFactory([log = std::make_shared<ManualTimer::Log>()] { return std::make_unique<ManualTimer>(log); });
    NoteAutosaver *autosaver = saving.acquireAutosaver(noteID);
    FakeTextView view(noteID);
    repo.perform(TaskCommand::Complete{task.id}, &view);
    EXPECT_TRUE(autosaver->documentDirty()) << "the note saves again soon";
    awaitUntil([&] { return repo.queuedCount() == 0; });
    // Each entry is the number of documents sent with one command: one for a view with a note,
    // none for a view without.
    ASSERT_EQ(tasks->documents.size(), 1u);
    EXPECT_EQ(tasks->documents[0], 1u) << "the note's document went with the command";

    FakeTextView noNote(std::nullopt);
    repo.perform(TaskCommand::Reopen{task.id}, &noNote);
    awaitUntil([&] { return repo.queuedCount() == 0; });
    ASSERT_EQ(tasks->documents.size(), 2u);
    EXPECT_EQ(tasks->documents[1], 0u) << "a text view without a note sends none";
    saving.releaseAutosaver(noteID);
}

TEST_F(TaskRepo, RegisteringAppliesOnlyThatNotesPendingChangesAndClearsItsHistory)
{
    const QString mine = note(QStringLiteral("Mine"));
    const QString other = note(QStringLiteral("Other"));
    loadRepo();
    tasks->failing.insert(QStringLiteral("apply")); // keep them pending
    const TaskRecord a = makeTask(ID::make(), mine, QStringLiteral("A"));
    // The command itself succeeds; only writing its row into the stored note fails. The change
    // therefore stays pending, and the user sees a different alert from that of a refused command.
    ASSERT_TRUE(submitAndWait(TaskCommand::Create{a, std::nullopt}));
    ASSERT_TRUE(submitAndWait(TaskCommand::Create{makeTask(ID::make(), other, QStringLiteral("B")), std::nullopt}));
    EXPECT_EQ(presentation.errorMessage(), QStringLiteral("Couldn't apply a task change to its note"));
    OpenText open(mine);
    TovraTextView &view = *open.view;
    // Typing gives the view something to undo, so the last check proves that registering cleared
    // the history and that it wasn't empty all along.
    view.insertText(QStringLiteral("!"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.undoManager().canUndo());
    repo.registerEditor(&view, mine);
    EXPECT_EQ(view.taskProvider(), &repo);
    // The row may arrive after registerEditor() has returned. Storing still fails at this point,
    // so the pending change is reaching the open view and not the stored note.
    awaitUntil([&] { return !view.taskView().taskBlocksInDocument().empty(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(view.taskView().taskBlocksInDocument(), (std::vector<TaskBlock>{{a.id, a.blockID}})) << "only this note's row";
    // The object replacement character U+FFFC stands for the task's row in the text, and each
    // paragraph ends with a newline.
    EXPECT_EQ(open.text(), QStringLiteral("Hello!\n\uFFFC\n"));
    EXPECT_FALSE(view.undoManager().canUndo()) << "a change the user didn't make leaves nothing to undo";
}

// A command issued with the view's undo stack changes its text as one step of that stack.
TEST_F(TaskRepo, AnOpenNotesTaskChangeGoesThroughItsViewAsOneUndoStep)
{
    const QString noteID = note();
    loadRepo();
    OpenText open(noteID);
    TovraTextView &view = *open.view;
    repo.registerEditor(&view, noteID);
    QCoreApplication::processEvents();
    // The view's own stack, so the task's step and the text's step share one history.
    QUndoStack &stack = *view.taskView().taskUndoStack();

    const TaskRecord record = makeTask(ID::make(), noteID, QStringLiteral("Row"));
    const TaskRepository::Submission how = undoableCreate(record.id, &stack);
    ASSERT_TRUE(submitAndWait(TaskCommand::Create{record, std::nullopt}, how));
    EXPECT_EQ(open.text(), QStringLiteral("Hello\n\uFFFC\n"));
    EXPECT_EQ(tasks->applied.load(), 0) << "the open note, not the stored one";
    EXPECT_EQ(stack.count(), 2) << "the task's step, then the text's";
    EXPECT_EQ(view.undoManager().undoActionName(), QStringLiteral("New Task"));

    view.undo();
    EXPECT_EQ(open.text(), QStringLiteral("Hello\n")) << "the row leaves in one step";
    // The first undo takes back only the text step, which is on top. The second undoes the task's
    // step below it and sends the Trash command.
    EXPECT_TRUE(repo.task(record.id)->isLive());
    view.undo();
    awaitUntil([&] { return repo.queuedCount() == 0 && !repo.task(record.id)->isLive(); });
    EXPECT_EQ(open.text(), QStringLiteral("Hello\n"));

    // From the view itself: its own document goes with the command, and the store's change
    // to the view is its own step too.
    tasks->documents.clear();
    // A Restore that names the view as its source. The list was emptied just before, so the single
    // entry belongs to this command.
    ASSERT_TRUE(submitAndWait(TaskCommand::Restore{{record.id}}, TaskRepository::Submission{&view}));
    EXPECT_EQ(tasks->documents, (std::vector<std::size_t>{1}));
    EXPECT_EQ(open.text(), QStringLiteral("\uFFFC\nHello\n")) << "back at its position";
}

// Moving a row to another note from the editor: the task follows, and undo brings both back.
TEST_F(TaskRepo, MovingARowFromAnOpenNoteMovesItsTaskAndUndoesAsOne)
{
    const QString from = note(QStringLiteral("From"));
    const QString to = note(QStringLiteral("To"));
    // Stored without an open editor, so its row is still pending and enters the text once the view
    // is registered.
    const TaskRecord task = stored(from, QStringLiteral("Travels"));
    loadRepo();
    OpenText open(from);
    TovraTextView &view = *open.view;
    repo.registerEditor(&view, from);
    awaitUntil([&] { return !view.taskView().taskBlocksInDocument().empty(); }); // the pending row arrives
    ASSERT_EQ(open.text(), QStringLiteral("Hello\n\uFFFC\n"));

    view.taskView().removeTaskBlockForMove(task.id, to);
    // The row's character goes but its paragraph stays as an empty line, which is where undo puts
    // the row back.
    EXPECT_EQ(open.text(), QStringLiteral("Hello\n\n"));
    EXPECT_EQ(view.undoManager().undoActionName(), QStringLiteral("Move Task"));
    EXPECT_EQ(repo.task(task.id)->noteID, to) << "shown at once";
    awaitUntil([&] { return repo.queuedCount() == 0; });
    EXPECT_EQ(repo.task(task.id)->noteID, to);

    view.undo();
    EXPECT_EQ(open.text(), QStringLiteral("Hello\n\uFFFC\n"));
    // The text returns at once, while the task's way back is a command of its own that has to be
    // waited for.
    awaitUntil([&] { return repo.queuedCount() == 0 && repo.task(task.id)->noteID == from; });
    // The row comes back with its old block id, so the task still points at it.
    EXPECT_EQ(view.taskView().taskBlocksInDocument(), (std::vector<TaskBlock>{{task.id, task.blockID}}));
}

TEST_F(TaskRepo, NoteRefreshMergesByRevisionAndInFlight)
{
    const QString noteID = note();
    TaskRecord same = makeTask(ID::make(), noteID, QStringLiteral("Same"), 2);
    TaskRecord older = makeTask(ID::make(), noteID, QStringLiteral("Older"), 5);
    TaskRecord equal = makeTask(ID::make(), noteID, QStringLiteral("Equal"), 3);
    tasks->scriptedAll = std::vector<TaskRecord>{same, older, equal};
    loadRepo();

    // The note's read gives exactly what is cached, so the refresh must neither send a notice nor
    // read the recovery data again.
    tasks->scriptedNote = std::vector<TaskRecord>{same, older, equal};
    const int recoveries = tasks->recoveryReads;
    Recorded<QSet<QString>> changes(&repo, &TaskRepository::changed);
    await(repo.refreshNote(noteID));
    EXPECT_EQ(changes.count(), 0) << "nothing new: no notice";
    EXPECT_EQ(tasks->recoveryReads, recoveries);

    TaskRecord olderFresh = older;
    // Revision 4 is below the cached 5, so this title must be ignored. The other changed record
    // keeps revision 3 with a new title, and equal revisions with different fields take the
    // store's version.
    olderFresh.revision = 4;
    olderFresh.title = QStringLiteral("Stale");
    TaskRecord equalFresh = equal;
    equalFresh.title = QStringLiteral("Taken");
    tasks->scriptedNote = std::vector<TaskRecord>{same, olderFresh, equalFresh};
    await(repo.refreshNote(noteID));
    EXPECT_EQ(repo.task(older.id)->title, QStringLiteral("Older"));
    EXPECT_EQ(repo.task(equal.id)->title, QStringLiteral("Taken"));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(std::get<0>(changes.calls.back()), QSet<QString>{equal.id});
    // A refresh that changes something reads the recovery data once more, unlike the first one.
    EXPECT_EQ(tasks->recoveryReads, recoveries + 1);

    // A task that left the note is read again by id; one the store lacks goes.
    tasks->scriptedNote = std::vector<TaskRecord>{same, olderFresh};
    // "Equal" is missing from the note's answer, which could mean that it moved or that it is
    // gone. The store never had it, since it came from scripted answers, so the second read finds
    // nothing and the task is dropped.
    await(repo.refreshNote(noteID));
    EXPECT_FALSE(repo.task(equal.id));

    // refresh(ids) of nothing still tells everyone.
    await(repo.refresh({}));
    EXPECT_TRUE(std::get<0>(changes.calls.back()).isEmpty());
}

// A read that ran before a command's write but answers after the command was submitted, or
// after its answer, never undoes the command in the cache, not even until a later read.
TEST_F(TaskRepo, AReadOlderThanACommandKeepsTheCommandsChange)
{
    const QString noteID = note();
    loadRepo();
    // The three ways a stale record can reach the cache. Only the last one uses the id.
    struct Read {
        const char *name;
        std::function<QFuture<void>(const QString &id)> start;
    };
    const std::vector<Read> reads{
        {"full reload", [&](const QString &) { return repo.reloadAll(); }},
        {"the note's refresh", [&](const QString &) { return repo.refreshNote(noteID); }},
        {"the task's refresh", [&](const QString &id) { return repo.refresh({id}); }},
    };
    // make prepares the task and returns its id with the command; kept tells whether a cached
    // record still shows that command's change. With three reads, three commands and two moments
    // for the answer, the loops run 18 combinations.
    struct Command {
        const char *name;
        std::function<std::pair<QString, TaskCommand>()> make;
        std::function<bool(const std::optional<TaskRecord> &)> kept;
    };
    const std::vector<Command> commands{
        {"create",
         [&] {
             const TaskRecord record = makeTask(ID::make(), noteID, QStringLiteral("New"));
             return std::pair{record.id, TaskCommand{TaskCommand::Create{record, std::nullopt}}};
         },
         [](const std::optional<TaskRecord> &t) { return t && t->isLive(); }},
        {"rename",
         [&] {
             const QString id = stored(noteID, QStringLiteral("Old")).id;
             // The task was written behind the repository's back, so it has to be read into the
             // cache before a command can act on it.
             await(repo.refresh({id}));
             return std::pair{id, TaskCommand{TaskCommand::Update{id, TaskPatch{.title = QStringLiteral("Renamed")}}}};
         },
         [](const std::optional<TaskRecord> &t) { return t && t->title == QStringLiteral("Renamed"); }},
        {"trash",
         [&] {
             const QString id = stored(noteID, QStringLiteral("Doomed")).id;
             await(repo.refresh({id}));
             return std::pair{id, TaskCommand{TaskCommand::Trash{{id}}}};
         },
         [](const std::optional<TaskRecord> &t) { return t && !t->isLive(); }},
    };
    for (const Read &read : reads)
        for (const Command &command : commands)
            for (const bool answeredInFlight : {true, false}) {
                SCOPED_TRACE(std::string(read.name) + ", " + command.name +
                             (answeredInFlight ? ", answered in flight" : ", answered after the command"));
                // This must come before reads are held, since make waits for a refresh that would
                // otherwise not be answered.
                const auto [id, what] = command.make();
                // Every read answers one step at a time, so a later read can't hide a loss.
                tasks->held = {QStringLiteral("allTasks"), QStringLiteral("tasks"), QStringLiteral("task")};
                tasks->gate = std::make_shared<std::counting_semaphore<64>>(0);
                // The read starts before the command is submitted, so its answer describes the
                // store as it was without the change.
                QFuture<void> reading = read.start(id);
                QFuture<std::optional<TaskCommandResult>> submitted = repo.submit(what, {});
                // Here the old answer arrives while the command still waits at the gate. Otherwise
                // it stays held until the command's own answer is in the cache.
                if (answeredInFlight)
                    tasks->answerHeldReads();
                tasks->gate->release();
                // The answer reaches the cache with the command's count; what follows it (the
                // note's own refresh) waits on held reads.
                awaitUntil([&] { return repo.inFlight(id) == 0; });
                bool kept = command.kept(repo.task(id));
                EXPECT_TRUE(kept) << "the command's answer";
                // kept can only turn from true to false, so a change that is lost and then brought
                // back by a later read still fails the test. It is checked before each round of
                // answers is let through.
                awaitUntil([&] {
                    kept = kept && command.kept(repo.task(id));
                    tasks->answerHeldReads();
                    return reading.isFinished() && submitted.isFinished() && tasks->heldAnswers.empty();
                });
                // Opened again for the next round, whose make needs reads and commands that answer
                // freely.
                tasks->held.clear();
                tasks->gate.reset();
                EXPECT_TRUE(kept) << "after every read's answer";
                ASSERT_TRUE(resultOf(submitted));
            }
}

TEST_F(TaskRepo, RemovedBlocksAndDetachedBlocks)
{
    const QString noteID = note();
    TaskRecord live = makeTask(ID::make(), noteID, QStringLiteral("Live"));
    TaskRecord trashed = makeTask(ID::make(), noteID, QStringLiteral("Trashed"));
    trashed.deletedAt = Instant(1.7e9);
    tasks->scriptedAll = std::vector<TaskRecord>{live, trashed};
    loadRepo();
    const TaskBlock liveBlock{live.id, live.blockID};
    const TaskBlock trashedBlock{trashed.id, trashed.blockID};

    EXPECT_FALSE(repo.isDetached(liveBlock)) << "live and never reported removed";
    EXPECT_TRUE(repo.isDetached(trashedBlock));
    // The task's own block id differs from this one, so the repository has nothing to say about it
    // and doesn't call it detached.
    EXPECT_FALSE(repo.isDetached(TaskBlock{live.id, ID::make()})) << "the task points elsewhere";
    repo.taskBlocksRemoved({TaskBlock{live.id, ID::make()}}, nullptr);
    EXPECT_TRUE(repo.removedBlocks().empty()) << "a block the task no longer points at is ignored";
    // For a live task the report makes the difference: the same block was not detached a moment
    // ago.
    repo.taskBlocksRemoved({liveBlock}, nullptr);
    EXPECT_TRUE(repo.isDetached(liveBlock));
    FakeTextView view(noteID);
    view.blocks = {liveBlock, trashedBlock};
    repo.registerEditor(&view, noteID);
    // Once a registered editor shows the block, neither the earlier report nor the trashed task
    // makes it detached.
    EXPECT_FALSE(repo.isDetached(liveBlock)) << "an open editor still shows it";
    EXPECT_FALSE(repo.isDetached(trashedBlock));

    // 5,001 distinct removed blocks empty the set.
    std::vector<TaskRecord> many;
    std::vector<TaskBlock> blocks;
    for (int i = 0; i < 5001; ++i) {
        many.push_back(makeTask(ID::make(), noteID, QStringLiteral("T")));
        blocks.push_back(TaskBlock{many.back().id, many.back().blockID});
    }
    // Blocks are only accepted when a cached task points at them, so these tasks have to be loaded
    // first.
    tasks->scriptedAll = many;
    await(repo.reloadAll());
    repo.taskBlocksRemoved(std::vector<TaskBlock>(blocks.begin(), blocks.begin() + 4998), nullptr);
    // The live block reported earlier is still in the set, though the reload dropped its task: 1 +
    // 4998 = 4999.
    EXPECT_EQ(repo.removedBlocks().size(), 4999u);
    repo.taskBlocksRemoved({blocks[4998]}, nullptr);
    EXPECT_EQ(repo.removedBlocks().size(), 5000u);
    // The set may hold 5000, and two more pass that limit. The whole batch counts before the set
    // is emptied: had the first block emptied it and the second been added after, one would
    // remain.
    repo.taskBlocksRemoved({blocks[4999], blocks[5000]}, nullptr);
    EXPECT_TRUE(repo.removedBlocks().empty());
}

TEST_F(TaskRepo, QuitFlushPerformsEveryQueuedCommand)
{
    // An empty queue counts as success, and the store isn't called.
    EXPECT_TRUE(repo.flushSynchronously()) << "nothing queued";
    EXPECT_TRUE(tasks->performed.isEmpty());
    const QString noteID = note();
    const TaskRecord task = stored(noteID, QStringLiteral("Flush"));
    loadRepo();
    // Keeps the three commands in the queue. The flush still performs them, so it doesn't wait for
    // the gate.
    tasks->gate = std::make_shared<std::counting_semaphore<64>>(0);
    repo.submit(TaskCommand::Complete{task.id}, {});
    repo.submit(TaskCommand::Complete{ID::make()}, {});
    repo.submit(TaskCommand::Reopen{task.id}, {});
    EXPECT_TRUE(repo.flushSynchronously()) << "an unknown task is no failure of the flush";
    EXPECT_EQ(tasks->performed.size(), 3);
    // One plain store failure is scripted, so the first command of the second flush fails and the
    // other two run as usual.
    tasks->refusals = {std::nullopt};
    EXPECT_FALSE(repo.flushSynchronously()) << "a store failure fails the flush";
    // Three commands from each flush make six, with the failed one included.
    EXPECT_EQ(tasks->performed.size(), 6) << "and the later commands still run";
    EXPECT_EQ(repo.queuedCount(), 3u) << "the queue itself is left as it was";
    // More passes than the three waiting commands need, and within the semaphore's limit of 64, so
    // the queue can empty before the fixture goes.
    tasks->gate->release(64);
    awaitUntil([&] { return repo.queuedCount() == 0; });
}

} // namespace
