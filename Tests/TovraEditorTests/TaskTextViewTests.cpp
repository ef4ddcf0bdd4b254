/*
 * Exercises how a text view keeps task rows in a note in step with changes to the tasks. Each test
 * builds a note in an editor fixture, drives it through the task view, then compares the dumped
 * text, the selection and often the undo state. Changes reach the text in two ways: a ready-made
 * insert or remove is applied directly, while moving a row away also sends a command to the task
 * provider. A recording provider stands in for the task store, so the tests can check which
 * commands were sent and what the text held at that moment.
 */
#include "EditorFixture.h"

#include <QtGui/QUndoStack>

namespace tovra::testing {
namespace {

const QString noteID = QStringLiteral("note");

// The task and block IDs are separate because one task can have several rows, each with its own
// block ID. Without a list the row stands outside any list.
Block taskRow(int task, int block, std::optional<ListContext> list = std::nullopt)
{
    return atom(BlockKind::taskRef({fixedID(task), fixedID(block)}), std::move(list));
}

// The position counts blocks, not characters, and nullopt means the end of the note. The IDs are
// fixed at task 1 and block 2, so taskRow(1, 2) is the same row already in place.
TaskDocumentChange insertRow(std::optional<std::int64_t> position)
{
    return TaskDocumentChange::insert(noteID, TaskBlock{fixedID(1), fixedID(2)}, position);
}

// Answers for one task record and records what the view performs.
class RecordingProvider : public TaskProvider {
public:
    std::optional<TaskRecord> task(const QString &id) const override
    {
        // An empty record makes every task unknown, so a test controls what the provider knows
        // just by setting or leaving out the record.
        if (!record || record->id != id)
            return std::nullopt;
        return record;
    }
    void perform(const TaskCommand &command, TaskTextView *from) override
    {
        performed.push_back(command);
        // Both vectors grow in the same call, so snapshots[i] belongs to performed[i]. A null view
        // also counts as 0 rows.
        snapshots.push_back(from ? from->taskBlocksInDocument().size() : 0);
    }
    bool isDetached(const TaskBlock &) const override { return false; }
    void taskBlocksRemoved(const std::vector<TaskBlock> &, TaskTextView *) override {}
    void showTaskDetails(const QString &, QWidget *, TaskTextView *) override {}
    void chooseNoteForTask(const QString &, QWidget *, TaskTextView *) override {}
    void revealTask(const QString &) override {}
    TaskIndicators indicators(const QString &) const override { return {}; }
    void createFollowUp(const QString &, QWidget *, TaskTextView *) override {}
    QString timeZoneIdentifier() const override { return QStringLiteral("UTC"); }

    std::optional<TaskRecord> record;
    std::vector<TaskCommand> performed;
    std::vector<std::size_t> snapshots; // task rows in the issuing view's text when performed
};

// The block ID given here is what marks one of a task's rows as its home row.
TaskRecord recordAt(int task, int block, const QString &note)
{
    TaskRecord r;
    r.id = fixedID(task);
    r.blockID = fixedID(block);
    r.noteID = note;
    r.title = QStringLiteral("Task");
    return r;
}

TEST(TaskDocumentChanges, InsertAndRemoveLikeTheStore)
{
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    // Ranges are a start and a length in characters. In the dumps, blocks are separated by bars,
    // b1 marks an item of the first list level and b1+ a block that continues one.
    struct Case {
        const char *name;
        std::vector<Block> note;
        TextRange selection;
        TaskDocumentChange change;
        QString after;
        TextRange caret;
    };
    // A row is one character, plus a line break when it has a neighbour, so adding or removing one
    // shifts later positions by 2. A row put before "ab" moves the selection from 1 to 3, and
    // removing the middle row moves the caret from 5 to 3. In "ab" plus a last row, the break at 2
    // and the row at 3 both go, which leaves the caret at 2.
    const Case cases[] = {
        {"no position appends", {para("a"), para("b")}, {1, 0}, insertRow(std::nullopt), "p: a | p: b | task: \\O",
         {1, 0}},
        {"beyond the end appends", {para("a")}, {0, 1}, insertRow(9), "p: a | task: \\O", {0, 1}},
        {"negative goes first and moves the selection", {para("ab")}, {1, 1}, insertRow(-3), "task: \\O | p: ab",
         {3, 1}},
        {"after a bullet item it continues the item", {para("item", at({bullets})), para("z")}, {0, 0}, insertRow(1),
         "p b1: item | task b1+: \\O | p: z", {0, 0}},
        {"an empty note gives way", {para("")}, {0, 0}, insertRow(std::nullopt), "task: \\O", {0, 0}},
        {"a row already there is left alone", {taskRow(1, 2)}, {0, 0}, insertRow(0), "task: \\O", {0, 0}},
        {"the only row leaves an empty paragraph", {taskRow(1, 2)}, {0, 0},
         TaskDocumentChange::remove(noteID, fixedID(2)), "p: ", {0, 0}},
        {"the last row takes the line break before it", {para("ab"), taskRow(1, 2)}, {3, 0},
         TaskDocumentChange::remove(noteID, fixedID(2)), "p: ab", {2, 0}},
        {"a middle row goes with its own line break", {para("a"), taskRow(1, 2), para("bc")}, {5, 0},
         TaskDocumentChange::remove(noteID, fixedID(2)), "p: a | p: bc", {3, 0}},
        {"a row not there is nothing to remove", {para("a")}, {0, 0}, TaskDocumentChange::remove(noteID, fixedID(2)),
         "p: a", {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps text, selection and undo history from carrying over.
        EditorFixture f;
        TovraTextView &v = f.make(c.note, c.selection);
        v.taskView().applyTaskDocumentChange(c.change, true);
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.caret);
        expectBlocksOnEveryCharacter(v.textStorage().text());
    }
}

TEST(TaskDocumentChanges, OwnChangesAreOneNamedStepOthersClearTheHistory)
{
    EditorFixture f;
    TovraTextView &v = f.make({para("ab")}, {2, 0});
    v.insertText(QStringLiteral("c"));
    f.settle();
    const QString typed = f.dump();
    // Counting from here keeps the check independent of how many steps the typing left.
    const int steps = v.undoManager().count();

    // The second argument tells whether this view made the change: true adds an undo step, false
    // clears the history.
    v.taskView().applyTaskDocumentChange(insertRow(std::nullopt), true);
    EXPECT_EQ(v.undoManager().count(), steps + 1);
    EXPECT_EQ(f.undoName(), QStringLiteral("Typing")) << "named after the action on top";
    f.expectUndoRoundTrip(typed, QStringLiteral("p: abc | task: \\O"));

    // Named after a task step on the same stack, "Move Task" on an empty one.
    v.taskView().taskUndoStack()->push(new QUndoCommand(QStringLiteral("Delete Task")));
    v.taskView().applyTaskDocumentChange(TaskDocumentChange::remove(noteID, fixedID(2)), true);
    EXPECT_EQ(f.undoName(), QStringLiteral("Delete Task"));
    // Only the history is emptied; the text stays, so the next insert finds no earlier name to
    // take over.
    v.undoManager().removeAllActions();
    v.taskView().applyTaskDocumentChange(insertRow(0), true);
    EXPECT_EQ(f.undoName(), QStringLiteral("Move Task"));

    v.taskView().applyTaskDocumentChange(TaskDocumentChange::remove(noteID, fixedID(2)), false);
    EXPECT_EQ(f.dump(), QStringLiteral("p: abc"));
    EXPECT_FALSE(v.undoManager().canUndo()) << "a change this view didn't make clears its history";
}

TEST(TaskDocumentChanges, MovingARowAwayIsOneStepThatMovesTheTaskBack)
{
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    EditorFixture f;
    TovraTextView &v = f.make({para("a"), taskRow(1, 2, continuing({bullets})), para("z")});
    v.setNoteID(noteID);
    RecordingProvider provider;
    v.taskView().removeTaskBlockForMove(fixedID(1), QStringLiteral("other"));
    EXPECT_TRUE(provider.performed.empty()) << "no provider: nothing";
    EXPECT_EQ(f.dump(), QStringLiteral("p: a | task b1+: \\O | p: z"));

    v.taskView().setTaskProvider(&provider);
    v.taskView().removeTaskBlockForMove(fixedID(1), QStringLiteral("other"));
    EXPECT_TRUE(provider.performed.empty()) << "a task the provider doesn't know: nothing";

    // From here on the task is known, so the refusal that follows can only come from the view
    // being read-only.
    provider.record = recordAt(1, 2, noteID);
    v.setEditable(false);
    v.taskView().removeTaskBlockForMove(fixedID(1), QStringLiteral("other"));
    EXPECT_TRUE(provider.performed.empty()) << "a read-only note keeps its row and its task";
    v.setEditable(true);
    // Unlike a remove change, which takes the line away too, moving keeps the line: the row that
    // continued the bullet turns into an empty item of its own.
    v.taskView().removeTaskBlockForMove(fixedID(1), QStringLiteral("other"));
    EXPECT_EQ(f.dump(), QStringLiteral("p: a | p b1:  | p: z")) << "the row became an empty line of the list";
    EXPECT_EQ(f.undoName(), QStringLiteral("Move Task"));
    // A fatal check, since the lines below index into the vector.
    ASSERT_EQ(provider.performed.size(), 1u);
    EXPECT_EQ(provider.performed[0], (TaskCommand::Move{fixedID(1), QStringLiteral("other"), std::nullopt}));
    EXPECT_EQ(provider.snapshots[0], 0u) << "the note went with the command without the row";

    v.undo();
    f.settle();
    EXPECT_EQ(f.dump(), QStringLiteral("p: a | task b1+: \\O | p: z"));
    ASSERT_EQ(provider.performed.size(), 2u);
    // Undo sends the task back to position 1, the row's place counted in blocks from 0. The
    // outgoing move named no position.
    EXPECT_EQ(provider.performed[1], (TaskCommand::Move{fixedID(1), noteID, 1}));
    EXPECT_EQ(provider.snapshots[1], 1u) << "moved back with the row already in the text";
    v.redo();
    f.settle();
    ASSERT_EQ(provider.performed.size(), 3u);
    // Redo must send the same command again, and once more after the row has left the text.
    EXPECT_EQ(provider.performed[2], provider.performed[0]);
    EXPECT_EQ(provider.snapshots[2], 0u);
}

TEST(TaskDocumentChanges, RevealingATaskPrefersItsHomeRow)
{
    EditorFixture f;
    // A reference row to task 1 comes before its home row.
    TovraTextView &v = f.make({taskRow(1, 9), para("x"), taskRow(1, 2)});
    EXPECT_TRUE(v.revealTask(fixedID(1)));
    EXPECT_EQ(f.selection(), TextRange(0, 1)) << "without a provider the first row";
    RecordingProvider provider;
    // Block 2 is now the home row. It starts at character 4, after the first row, "x" and their
    // two line breaks.
    provider.record = recordAt(1, 2, noteID);
    v.taskView().setTaskProvider(&provider);
    EXPECT_TRUE(v.revealTask(fixedID(1)));
    EXPECT_EQ(f.selection(), TextRange(4, 1));
    // No row shows task 5, so the call returns false and must leave the selection where it was.
    EXPECT_FALSE(v.revealTask(fixedID(5)));
    EXPECT_EQ(f.selection(), TextRange(4, 1));
}

} // namespace
} // namespace tovra::testing
