/*
 * These tests follow a task draft from its fields to the commands that a commit sends to the
 * store. The first part checks the draft alone: title rules, description, change signals and
 * reminders. The second part commits drafts through TaskDraftCommands and a repository into a
 * store that records and can refuse each command, so order, retries and undo show up as lists of
 * command names. A commit sends its commands one after another and stops at the first failure;
 * what was saved before stays and can be undone.
 */
#include "TaskTestSupport.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Library/TaskDraftCommands.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>

using namespace tovra;
using namespace tovra::test;

namespace {

// Empty text gives a block without inlines, not one with an empty run, so it counts as a blank
// paragraph.
Block textBlock(const QString &text)
{
    Block block;
    if (!text.isEmpty())
        block.inlines = {Inline::run(text, {}, std::nullopt, {})};
    return block;
}

// Works on its own copy of the record, so the cases that share one base record don't affect each
// other.
TaskRecord withDetails(TaskRecord record, const std::vector<Block> &blocks)
{
    record.details = Blocks::build(blocks);
    return record;
}

TEST(TaskDraft, TitleProblems)
{
    const QString limit = QStringLiteral("A title can have at most 500 characters.");
    const QString empty = QStringLiteral("A task needs a title.");
    // Longer than the limit on purpose. A stored title that is already too long must not block an
    // edit that leaves it alone, but any change to it is held to 500 again.
    TaskRecord stored = makeTask(ID::make(), ID::make(), QString(600, QLatin1Char('s')));
    struct Case {
        const char *name;
        bool editsLongTitle;
        QString title;
        std::optional<QString> problem;
    };
    // Length is counted after trimming and by visible character. The trimmed case has 2 + 500 + 1
    // = 503 code units, and the accent case 501, as its first letter is an e followed by a
    // combining mark; both pass as 500.
    const Case cases[] = {
        {"blank", false, QString(), empty},
        {"spaces, tabs and breaks", false, QStringLiteral(" \t \u2028 "), empty},
        {"500 characters", false, QString(500, QLatin1Char('x')), std::nullopt},
        {"501 characters", false, QString(501, QLatin1Char('x')), limit},
        {"500 after trimming", false, QStringLiteral("  ") + QString(500, QLatin1Char('x')) + QStringLiteral(" "),
         std::nullopt},
        {"an accent counts once", false, QString(500, QLatin1Char('e')).replace(0, 1, QStringLiteral("e\u0301")),
         std::nullopt},
        {"an unchanged stored 600", true, QString(600, QLatin1Char('s')), std::nullopt},
        {"a changed stored 600", true, QString(599, QLatin1Char('s')) + QLatin1Char('t'), limit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDraft draft(c.editsLongTitle ? std::optional<TaskRecord>(stored) : std::nullopt, std::nullopt);
        draft.setTitle(c.title);
        EXPECT_EQ(draft.titleProblem(), c.problem);
    }
}

TEST(TaskDraft, ANewDraftAndAnEditedOne)
{
    TaskDraft fresh(std::nullopt, std::nullopt);
    // A set drops duplicates, so a size of 3 proves that the three ids differ.
    EXPECT_EQ(QSet<QString>({fresh.taskID(), fresh.blockID(), fresh.operationID()}).size(), 3);
    EXPECT_EQ(fresh.noteTitle(), QStringLiteral("Tasks Inbox"));
    EXPECT_TRUE(fresh.descriptionEmpty());
    // An empty description still has one blank paragraph, so code that looks at the first block
    // finds one.
    EXPECT_EQ(fresh.descriptionBlocks().size(), 1u);

    for (TaskStatus status : {TaskStatus::completed, TaskStatus::canceled}) {
        TaskRecord record = makeTask(ID::make(), ID::make(), QStringLiteral("Call"));
        record.status = status;
        TaskDraft edit(record, record.noteID);
        EXPECT_EQ(edit.taskID(), record.id);
        EXPECT_EQ(edit.blockID(), record.blockID);
        // An edit keeps the ids of its task and block but gets an operation id of its own.
        EXPECT_NE(edit.operationID(), fresh.operationID());
        // Canceled must not read as completed, although both are ends of a task.
        EXPECT_EQ(edit.completed(), status == TaskStatus::completed);
        EXPECT_EQ(edit.noteID(), record.noteID);
        EXPECT_EQ(edit.title(), QStringLiteral("Call"));
    }
}

TEST(TaskDraft, DescriptionsAndTheirDetails)
{
    Block divider;
    divider.kind = BlockKind::divider();
    const TaskRecord base = makeTask(ID::make(), ID::make(), QStringLiteral("T"));
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        bool empty;
        std::optional<QString> firstLine;
    };
    // Being empty and having a line to offer are separate questions. A divider or a few spaces
    // make the description non-empty, yet neither can serve as a title. In the last case the tab
    // turns into a space and the trailing space goes, so "Buy\tmilk " is offered as "Buy milk".
    const Case cases[] = {
        {"a divider alone", {divider}, false, std::nullopt},
        {"three blank paragraphs", {textBlock({}), textBlock({}), textBlock({})}, true, std::nullopt},
        {"spaces are text", {textBlock(QStringLiteral("   "))}, false, std::nullopt},
        {"the first line after blanks", {textBlock({}), textBlock(QStringLiteral("Buy\tmilk ")), textBlock(QStringLiteral("x"))},
         false, QStringLiteral("Buy milk")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty description gives no details at all, so blank paragraphs aren't saved as
        // content.
        EXPECT_EQ(TaskDraft::details(c.blocks).has_value(), !c.empty);
        TaskDraft draft(withDetails(base, c.blocks), base.noteID);
        EXPECT_EQ(draft.descriptionEmpty(), c.empty);
        EXPECT_EQ(draft.descriptionFirstLine(), c.firstLine);
    }

    // The offered line becomes the title and only its paragraph goes, as one undoable edit.
    TaskDraft draft(withDetails(base, {textBlock({}), textBlock(QStringLiteral("Buy milk")), textBlock(QStringLiteral("Rest"))}),
                    base.noteID);
    draft.useDescriptionFirstLineAsTitle();
    EXPECT_EQ(draft.title(), QStringLiteral("Buy milk"));
    QStringList texts;
    for (const Block &block : draft.descriptionBlocks())
        texts.append(block.plainText());
    // The blank paragraph before the used line stays; only "Buy milk" is taken out.
    EXPECT_EQ(texts, QStringList({QString(), QStringLiteral("Rest")}));
}

TEST(TaskDraft, APastedSecondLineMovesIntoTheDescription)
{
    // What another test left on the clipboard would read as the pasted text.
    QGuiApplication::clipboard()->clear();
    TaskDraft draft(std::nullopt, std::nullopt);
    draft.description()->resize(400, 96);
    draft.description()->show();
    // Only the text before the break stays in the title, at once. The rest reaches the description
    // through the event loop, hence the wait.
    draft.setTitle(QStringLiteral("a\nb"));
    EXPECT_EQ(draft.title(), QStringLiteral("a"));
    awaitUntil([&] { return !draft.descriptionEmpty(); });
    EXPECT_EQ(draft.descriptionBlocks().front().plainText(), QStringLiteral("b"));

    TaskDraft blankRest(std::nullopt, std::nullopt);
    blankRest.setTitle(QStringLiteral("first\n   \n"));
    // The rest holds only white space and must be dropped. Running the pending events first gives
    // a late insertion the chance to show itself before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(blankRest.title(), QStringLiteral("first"));
    EXPECT_TRUE(blankRest.descriptionEmpty());
}

TEST(TaskDraft, SettersNotifyOnARealChangeAndThePresetAlways)
{
    // The draft reads the time from this function, so the creation time of its reminder can be
    // compared exactly further down.
    TaskDraft draft(std::nullopt, std::nullopt, [] { return Instant(1.8e9); });
    QSignalSpy changed(&draft, &TaskDraft::changed);
    draft.setFlagged(false);
    draft.setTitle(QString());
    // Both setters were given the value the draft already had, so neither may notify.
    EXPECT_EQ(changed.count(), 0);
    draft.setFlagged(true);
    EXPECT_EQ(changed.count(), 1);
    draft.takeInitialSnapshot();
    draft.setPreset(TaskDraft::Preset{QStringLiteral("In 1 hour"), Instant(1.9e9)});
    draft.setPreset(TaskDraft::Preset{QStringLiteral("Other label"), Instant(1.9e9)});
    // One signal for the flag and two for the presets, although the second preset has the same
    // moment as the first.
    EXPECT_EQ(changed.count(), 3);
    draft.takeInitialSnapshot();
    draft.setPreset(TaskDraft::Preset{QStringLiteral("In 4 hours"), Instant(1.9e9)});
    EXPECT_FALSE(draft.hasChanges()) << "only the preset's moment counts";

    // The preset becomes the last reminder, absolute, generation 1, at 9:00 for a day.
    const Reminder kept = makeReminder(draft.taskID(), Instant(1.85e9));
    draft.setReminders({kept});
    // The draft's own reminders come first, unchanged, and the preset is appended behind them.
    const std::vector<Reminder> all = draft.allReminders();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.front(), kept);
    EXPECT_EQ(all.back().kind, Reminder::Kind::absolute(Instant(1.9e9)));
    EXPECT_EQ(all.back().generation, 1);
    EXPECT_EQ(all.back().dateOnlyHour, 9);
    EXPECT_EQ(all.back().dateOnlyMinute, 0);
    EXPECT_TRUE(all.back().enabled);
    EXPECT_EQ(all.back().createdAt, Instant(1.8e9));
    // Two readings of the list are therefore never equal when a preset is set; compare its fields,
    // not the whole reminder.
    EXPECT_NE(all.back().id, draft.allReminders().back().id) << "a fresh id on every reading";
}

TEST(TaskDialogRequest, EqualityComparesEveryField)
{
    using Context = TaskDialogRequest::Context;
    const TaskDialogRequest one = TaskDialogRequest::make(Context::global(), TaskDialogRequest::Origin::main);
    TaskDialogRequest other = one;
    // Everything but the id is copied, so the requests can differ only by it.
    other.id = ID::make();
    EXPECT_NE(one, other);
    // A missing position is a value of its own and must not equal a given one.
    EXPECT_NE(Context::note(QStringLiteral("n"), 3), Context::note(QStringLiteral("n"), std::nullopt));
    EXPECT_EQ(Context::note(QStringLiteral("n"), std::nullopt), Context::note(QStringLiteral("n"), std::nullopt));
    EXPECT_EQ(Context::date(LocalDate{2026, 3, 1}), Context::date(LocalDate{2026, 3, 1}));
    EXPECT_NE(Context::edit(QStringLiteral("a")), Context::edit(QStringLiteral("b")));
}

// A store that refuses the commands a test picks and records every command it was sent.
class PickyStore : public ScriptedStore {
public:
    using ScriptedStore::ScriptedStore;
    // The error to refuse a command with; none lets it pass. A `StoreError` when `storeFailure`.
    std::function<std::optional<TaskError>(const TaskCommand &)> refuse;
    std::function<bool(const TaskCommand &)> storeFailure;
    QStringList sent; // command names, in order
    // Runs on for the whole test. Tests clear the list of names between steps but not this one, so
    // an index here counts from the first command of the test.
    std::vector<TaskCommand> sentCommands;

    // Each command is recorded first and judged afterwards, so a refused one still appears among
    // those sent. A refusal throws before the real store is called, and nothing is written.
    TaskCommandResult performSynchronously(const TaskCommand &command, const QString &operationID,
                                           const std::vector<TaskDocumentSave> &saves) override
    {
        {
            // Held only while the lists grow; it is released before the test's callbacks and the
            // base class run.
            std::lock_guard lock(mutex);
            sent.append(command.name());
            sentCommands.push_back(command);
        }
        if (refuse)
            if (std::optional<TaskError> error = refuse(command))
                throw TaskException(*error);
        if (storeFailure && storeFailure(command))
            throw StoreError(StoreError::Kind::sqlite);
        return ScriptedStore::performSynchronously(command, operationID, saves);
    }
};

// Gives each test a real note store behind the picky one, with the three hooks of the commands
// replaced by recorders that finish at once.
class DraftCommit : public ::testing::Test {
protected:
    DraftCommit()
    {
        commands.flushNote = [this](const QString &noteID) {
            // Notes the id together with the number of commands sent so far. "id@0" means the
            // flush came before the first command, an order that the two lists alone couldn't
            // show.
            flushed.append(noteID + QLatin1Char('@') + QString::number(store->sent.size()));
            return readyFuture();
        };
        commands.refreshNotes = [this] {
            ++refreshed;
            return readyFuture();
        };
        commands.reminderAdded = [this] { ++woken; };
        await(repo.load());
    }
    QString note(const QString &title = QStringLiteral("Note"))
    {
        return resultOf(notes->notes().createNote(std::nullopt, title)).id;
    }
    // Waits for the whole commit and returns its verdict. Without a stack the commit still runs,
    // but the test has no undo to look at.
    bool commit(TaskDraft &draft, QUndoStack *stack = nullptr)
    {
        QFuture<bool> done = commands.commit(draft, stack);
        await(done);
        return resultOf(done);
    }
    TaskRecord storedTask(const QString &noteID, const QString &title)
    {
        const TaskRecord record = makeTask(ID::make(), noteID, title);
        // Naming the base class skips the recording and refusing override, so preparing a task
        // leaves no trace in the lists. The repository hears nothing of it either, hence the
        // reload.
        store->TaskStore::performSynchronously(TaskCommand::Create{record, std::nullopt}, ID::make(), {});
        await(repo.reloadAll());
        return *repo.task(record.id);
    }
    std::optional<std::int64_t> createdPosition(std::size_t index = 0)
    {
        // The command at that index has to be a create; for another kind std::get throws and the
        // test fails.
        return std::get<TaskCommand::Create>(store->sentCommands.at(index).payload).position;
    }
    static bool named(const TaskCommand &command, const char *name) { return command.name() == QLatin1String(name); }

    // Each member needs the ones above it: the store wraps the notes, the repository uses the
    // store and the commands use the repository. Destruction runs the other way, so the directory
    // goes last.
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> notes = tickingStore(dir);
    std::shared_ptr<PickyStore> store = std::make_shared<PickyStore>(*notes);
    TaskRepository repo{store};
    TaskDraftCommands commands{repo};
    QStringList flushed;
    int refreshed = 0;
    int woken = 0;
};

TEST_F(DraftCommit, ThePositionGoesOnlyToTheOriginNoteAfterItsFlush)
{
    const QString origin = note();
    const QString other = note(QStringLiteral("Other"));
    TaskDraft draft(std::nullopt, origin);
    draft.setNoteID(origin);
    draft.setPosition(3);
    draft.setTitle(QStringLiteral("  Write the report "));
    ASSERT_TRUE(commit(draft));
    EXPECT_EQ(flushed, QStringList{origin + QStringLiteral("@0")}) << "flushed before the create";
    EXPECT_EQ(createdPosition(), 3);
    EXPECT_EQ(repo.task(draft.taskID())->title, QStringLiteral("Write the report"));
    EXPECT_EQ(refreshed, 1);

    TaskDraft moved(std::nullopt, origin);
    moved.setNoteID(other);
    moved.setPosition(3);
    moved.setTitle(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(commit(moved));
    // Still the one flush from the first draft: the other note isn't the origin, so it is neither
    // flushed nor given the position, which would mean nothing in its text.
    EXPECT_EQ(flushed.size(), 1);
    EXPECT_EQ(createdPosition(1), std::nullopt);

    // With no note chosen the commit looks up the inbox and puts the task there.
    TaskDraft inbox(std::nullopt, std::nullopt);
    inbox.setTitle(QStringLiteral("Inbox task"));
    ASSERT_TRUE(commit(inbox));
    const QString inboxID = resultOf(notes->tasks().tasksInboxNoteID());
    EXPECT_EQ(repo.task(inbox.taskID())->noteID, inboxID);
}

TEST_F(DraftCommit, RepeatAndRemindersFollowTheCreate)
{
    const QString noteID = note();
    RecurrenceRule weekly(RecurrenceRule::Frequency::daily(), 1, RecurrenceRule::Mode::schedule,
                          RecurrenceRule::End::never());
    TaskDraft noDue(std::nullopt, std::nullopt);
    noDue.setNoteID(noteID);
    noDue.setTitle(QStringLiteral("No due"));
    noDue.setRule(weekly);
    ASSERT_TRUE(commit(noDue));
    EXPECT_EQ(store->sent, QStringList{QStringLiteral("create")}) << "a rule without a due is not sent";
    // No reminder was sent, so there is nothing to wake up for.
    EXPECT_EQ(woken, 0);

    store->sent.clear();
    TaskDraft full(std::nullopt, std::nullopt);
    full.setNoteID(noteID);
    full.setTitle(QStringLiteral("Full"));
    full.setDue(When::date(LocalDate{2030, 1, 2}, QStringLiteral("Europe/Berlin")));
    full.setRule(weekly);
    full.setPreset(TaskDraft::Preset{QStringLiteral("In 1 hour"), Instant(1.9e9)});
    ASSERT_TRUE(commit(full));
    // The create has to go first because the other two commands refer to the task it makes. The
    // rule is sent this time since the draft has a due date.
    EXPECT_EQ(store->sent, QStringList({QStringLiteral("create"), QStringLiteral("setRepeat"), QStringLiteral("setReminders")}));
    EXPECT_EQ(woken, 1);
    ASSERT_EQ(repo.reminders().value(full.taskID()).size(), 1u);
}

TEST_F(DraftCommit, EachFailureHasItsSentence)
{
    const QString fallback = QStringLiteral("The fallback.");
    struct Case {
        // None stands for a failure of the store itself, which isn't a task error.
        std::optional<TaskError> error;
        QString sentence;
    };
    // Six errors have a sentence that tells the user what to do. The other five, and a store
    // failure, give the caller's fallback.
    const Case cases[] = {
        {TaskError::notFound, QStringLiteral("This task no longer exists.")},
        {TaskError::emptyTitle, QStringLiteral("A task needs a title.")},
        {TaskError::noteUnavailable, QStringLiteral("That note was deleted or is in the Trash. Choose another note.")},
        {TaskError::inTrash, QStringLiteral("This task is in the Trash. Restore it first.")},
        {TaskError::invalidDate, QStringLiteral("Choose a date between the years 1 and 9999.")},
        {TaskError::invalidRepeat, QStringLiteral("Repeating needs a due date.")},
        {TaskError::invalidTimeZone, fallback},
        {TaskError::invalidID, fallback},
        {TaskError::duplicateID, fallback},
        {TaskError::operationConflict, fallback},
        {TaskError::invalidReminder, fallback},
        {std::nullopt, fallback},
    };
    // This overload speaks of an error the commands remember; the static one used below takes the
    // error as an argument.
    EXPECT_EQ(commands.message(fallback), fallback) << "no quiet error yet";
    for (const Case &c : cases) {
        const std::exception_ptr error = c.error ? std::make_exception_ptr(TaskException(*c.error))
                                                 : std::make_exception_ptr(StoreError(StoreError::Kind::sqlite));
        EXPECT_EQ(TaskDraftCommands::message(error, fallback), c.sentence);
    }

    // A refused create keeps the draft; the inbox that can't be had says the draft is kept.
    const QString noteID = note();
    store->refuse = [](const TaskCommand &) { return TaskError::noteUnavailable; };
    TaskDraft draft(std::nullopt, std::nullopt);
    draft.setNoteID(noteID);
    draft.setTitle(QStringLiteral("Gone"));
    EXPECT_FALSE(commit(draft));
    EXPECT_EQ(draft.error(), QStringLiteral("That note was deleted or is in the Trash. Choose another note."));
    // The draft must be free again after a failure, or the user couldn't try once more.
    EXPECT_FALSE(draft.committing());
    EXPECT_EQ(refreshed, 0);

    store->failing.insert(QStringLiteral("inbox"));
    TaskDraft inbox(std::nullopt, std::nullopt);
    inbox.setTitle(QStringLiteral("Inbox"));
    EXPECT_FALSE(commit(inbox));
    // Creates are still refused at this point, and that refusal would give the sentence about the
    // note. Getting the fallback shows that the inbox lookup failed first.
    EXPECT_EQ(inbox.error(), TaskDraftCommands::unsavedFallback());

    TaskDraft blank(std::nullopt, std::nullopt);
    const qsizetype before = store->sent.size();
    EXPECT_FALSE(commit(blank));
    EXPECT_EQ(store->sent.size(), before) << "a title problem sends nothing";
    // The commit returns false without an error on the draft; titleProblem already has the
    // sentence for a blank title.
    EXPECT_FALSE(blank.error());
}

TEST_F(DraftCommit, ARetryAfterAPartialFailureRegistersUndoOnceAndReplaysTheCreate)
{
    const QString noteID = note();
    QUndoStack stack;
    bool failReminders = true;
    // The flag is captured by reference, so flipping it later lets the same command pass on the
    // retry.
    store->storeFailure = [&](const TaskCommand &command) { return failReminders && named(command, "setReminders"); };
    TaskDraft draft(std::nullopt, std::nullopt);
    draft.setNoteID(noteID);
    draft.setTitle(QStringLiteral("Retry me"));
    draft.setPreset(TaskDraft::Preset{QStringLiteral("In 1 hour"), Instant(1.9e9)});
    EXPECT_FALSE(commit(draft, &stack));
    EXPECT_EQ(draft.error(),
              QStringLiteral("The task was created, but its repeat or reminders weren't saved. Try again."));
    // The task exists although the commit returned false, so its undo is registered at once and
    // doesn't wait for a full success.
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("New Task"));

    // Changed meanwhile: the create goes again unchanged, the change as an update.
    failReminders = false;
    draft.setFlagged(true);
    store->sent.clear();
    const std::size_t firstCreate = 0;
    ASSERT_TRUE(commit(draft, &stack));
    EXPECT_EQ(store->sent,
              QStringList({QStringLiteral("create"), QStringLiteral("update"), QStringLiteral("setReminders")}));
    // The first attempt sent two commands and the retry three, so five are recorded and index 5 -
    // 3 = 2 is the second create. It must equal the one at index 0: the new flag is not in it but
    // in the update that follows.
    EXPECT_EQ(store->sentCommands.at(firstCreate), store->sentCommands.at(store->sentCommands.size() - 3))
        << "the same record, creation time included";
    EXPECT_EQ(stack.count(), 1) << "undo is registered once";
    EXPECT_TRUE(repo.task(draft.taskID())->flagged);
    EXPECT_FALSE(draft.error());

    stack.undo();
    // The single undo entry takes back the task as a whole, including what the retry added.
    awaitUntil([&] { return repo.task(draft.taskID()) && !repo.task(draft.taskID())->isLive(); });
}

// The repeat set by the first attempt, changed before Try Again: the new rule is sent.
TEST_F(DraftCommit, ARetrySendsARepeatChangedAfterAPartialFailure)
{
    bool failReminders = true;
    store->storeFailure = [&](const TaskCommand &command) { return failReminders && named(command, "setReminders"); };
    TaskDraft draft(std::nullopt, std::nullopt);
    draft.setNoteID(note());
    draft.setTitle(QStringLiteral("Water the plants"));
    draft.setDue(When::date(LocalDate{2030, 1, 2}, QStringLiteral("Europe/Berlin")));
    draft.setRule(RecurrenceRule(RecurrenceRule::Frequency::daily(), 1, RecurrenceRule::Mode::schedule,
                                 RecurrenceRule::End::never()));
    draft.setPreset(TaskDraft::Preset{QStringLiteral("In 1 hour"), Instant(1.9e9)});
    EXPECT_FALSE(commit(draft));
    // The repeat was saved before the reminders failed, so the retry starts from a task that
    // already has a series.
    ASSERT_TRUE(repo.seriesFor(draft.taskID()));

    failReminders = false;
    const RecurrenceRule everyThird(RecurrenceRule::Frequency::daily(), 3, RecurrenceRule::Mode::schedule,
                                    RecurrenceRule::End::never());
    draft.setRule(everyThird);
    store->sent.clear();
    ASSERT_TRUE(commit(draft));
    // The saved daily rule no longer matches the draft's every third day, so it goes out again. No
    // update is sent, as the fields of the task itself are unchanged.
    EXPECT_EQ(store->sent, QStringList({QStringLiteral("create"), QStringLiteral("setRepeat"), QStringLiteral("setReminders")}));
    ASSERT_TRUE(repo.seriesFor(draft.taskID()));
    EXPECT_EQ(repo.seriesFor(draft.taskID())->rule, everyThird);
}

TEST_F(DraftCommit, AnEditSendsOnlyWhatDiffersInTheFixedOrder)
{
    const QString home = note(QStringLiteral("Home"));
    const QString away = note(QStringLiteral("Away"));
    const TaskRecord task = storedTask(home, QStringLiteral("Task"));
    QUndoStack stack;

    TaskDraft same(task, task.noteID);
    store->sent.clear();
    // An edit without changes counts as a success, and leaves no empty entry on the undo stack.
    EXPECT_TRUE(commit(same, &stack));
    EXPECT_TRUE(store->sent.isEmpty()) << "no difference sends nothing";
    EXPECT_EQ(stack.count(), 0);

    // Move and complete: one Undo runs uncomplete, then the move back.
    TaskDraft moved(task, task.noteID);
    moved.setNoteID(away);
    moved.setCompleted(true);
    EXPECT_TRUE(commit(moved, &stack));
    EXPECT_EQ(store->sent, QStringList({QStringLiteral("move"), QStringLiteral("complete")}));
    // Two commands but one entry, so the user takes back the whole edit in one step.
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("Edit Task"));
    store->sent.clear();
    stack.undo();
    // A command is recorded before the store handles it, so two names alone don't mean the work is
    // done; nothing may be in flight either.
    awaitUntil([&] { return store->sent.size() == 2 && repo.inFlight(task.id) == 0; });
    // The reverse of the order they were sent in: the completion goes first, then the move.
    EXPECT_EQ(store->sent, QStringList({QStringLiteral("uncomplete"), QStringLiteral("move")}));
    EXPECT_EQ(repo.task(task.id)->noteID, home);

    // The second of three fails: the first stays with its undo, the third is not sent.
    const TaskRecord now = *repo.task(task.id);
    TaskDraft three(now, now.noteID);
    three.setTitle(QStringLiteral("Renamed"));
    three.setNoteID(away);
    three.setCompleted(true);
    store->refuse = [](const TaskCommand &command) {
        return command.name() == QLatin1String("move") ? std::optional(TaskError::noteUnavailable) : std::nullopt;
    };
    store->sent.clear();
    QUndoStack second;
    // The new title is saved, the move is refused and the completion is never tried. The commit
    // reports failure, yet what was saved stays.
    EXPECT_FALSE(commit(three, &second));
    EXPECT_EQ(store->sent, QStringList({QStringLiteral("update"), QStringLiteral("move")}));
    EXPECT_EQ(three.error(), QStringLiteral("That note was deleted or is in the Trash. Choose another note."));
    EXPECT_EQ(repo.task(task.id)->title, QStringLiteral("Renamed"));
    ASSERT_EQ(second.count(), 1);
    store->refuse = nullptr;
    store->sent.clear();
    second.undo();
    awaitUntil([&] { return repo.task(task.id)->title == QStringLiteral("Task") && repo.inFlight(task.id) == 0; });
    // Undo takes back only what was done. The refused move has no part in it.
    EXPECT_EQ(store->sent, QStringList{QStringLiteral("update")});
}

// The draft builds the preset's reminder with a fresh id on every reading, so its list can't equal
// the one just saved, and the second commit sends it again although the user changed nothing.
TEST_F(DraftCommit, APresetAlwaysSendsTheRemindersAgain)
{
    const TaskRecord task = storedTask(note(), QStringLiteral("Remind"));
    TaskDraft draft(task, task.noteID);
    draft.setPreset(TaskDraft::Preset{QStringLiteral("In 4 hours"), Instant(1.9e9)});
    for (int attempt = 0; attempt < 2; ++attempt) {
        store->sent.clear();
        EXPECT_TRUE(commit(draft));
        EXPECT_EQ(store->sent, QStringList{QStringLiteral("setReminders")});
    }
}

TEST(TaskRequests, APendingRequestStaysAndAnotherIsDropped)
{
    // Declared before the model, so the directory outlives the store inside it.
    QTemporaryDir dir;
    AppModel model(tickingStore(dir));
    await(model.load());
    model.newTaskInCurrentNote();
    ASSERT_TRUE(model.presentation().taskDialog());
    // Copied by value, so it still holds the first request whatever the second call does to the
    // presentation.
    const TaskDialogRequest first = *model.presentation().taskDialog();
    EXPECT_EQ(first.context, TaskDialogRequest::Context::global()) << "no editor: a task with no note";
    model.newTaskInCurrentNote();
    // Both requests have the same context, so only the id can tell that the first one is still
    // there and wasn't replaced by an equal one.
    EXPECT_EQ(model.presentation().taskDialog()->id, first.id);
}

} // namespace
