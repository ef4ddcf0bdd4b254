/*
 * Checks patches, task commands and note document changes as values built in memory. A patch is
 * applied to a record and then undone by an inverse taken from that same record, so the tests
 * compare whole records before and after. Patch fields that can be cleared use two nested
 * optionals: the outer one says whether the patch touches the field, the inner one holds the new
 * value or nothing. The command and document parts only read back what a value reports about
 * itself.
 */
#include "TaskTestSupport.h"

#include "TovraTasks/TaskCommands.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;

namespace {

// Fills the optional fields that the patches below set or clear, so an inverse has real old values
// to bring back. The due is a whole day and nextCheck is an instant, which takes both forms of
// When through the round trip.
TaskRecord richTask()
{
    TaskRecord t = task("t1", "Write report");
    t.details = DocNode::emptyDocument();
    t.due = onDay(day(2026, 3, 7), "Europe/Stockholm");
    t.flagged = true;
    t.priority = TaskPriority::medium;
    t.assignee = TaskRecord::me();
    t.status = TaskStatus::waiting;
    t.waitingOn = QStringLiteral("Ann");
    t.nextCheck = atInstant("2026-03-05T09:00:00Z", "Asia/Kathmandu");
    return t;
}

} // namespace

TEST(TaskPatch, EveryPatchFollowedByItsInverseRestoresTheRecord)
{
    TaskRecord bare = task("t2", "Bare");
    // The bare record covers the opposite case from richTask: where a field was unset before,
    // undoing a set has to clear it again.
    const TaskRecord records[] = {richTask(), bare};
    TaskPatch setAll;
    setAll.title = QStringLiteral("New");
    setAll.details = std::optional<DocNode>(DocNode(QStringLiteral("doc")));
    setAll.due = std::optional<When>(atInstant("2026-04-01T10:00:00Z", "America/New_York"));
    setAll.flagged = false;
    setAll.priority = std::optional<TaskPriority>(TaskPriority::high);
    setAll.assignee = std::optional<QString>(QStringLiteral("someone"));
    setAll.status = TaskStatus::open;
    setAll.waitingOn = std::optional<QString>(QStringLiteral("Bob"));
    setAll.nextCheck = std::optional<When>(onDay(day(2026, 4, 2)));
    TaskPatch clearAll;
    // The typed empty optional matters. It fills the outer level with an empty inner value,
    // meaning "clear this". Assigning std::nullopt would empty the outer level instead, and the
    // patch would leave the field alone.
    clearAll.details = std::optional<DocNode>();
    clearAll.due = std::optional<When>();
    clearAll.priority = std::optional<TaskPriority>();
    clearAll.assignee = std::optional<QString>();
    clearAll.waitingOn = std::optional<QString>();
    clearAll.nextCheck = std::optional<When>();
    TaskPatch onlyFlag;
    onlyFlag.flagged = true;
    // The empty patch must act as an identity, and onlyFlag shows that an inverse doesn't reach
    // into fields its patch left out.
    const TaskPatch patches[] = {TaskPatch(), setAll, clearAll, onlyFlag};

    for (const TaskRecord &r : records) {
        for (const TaskPatch &p : patches) {
            SCOPED_TRACE(r.title.toStdString() + " / " + p.fieldNames().join(QLatin1Char(',')).toStdString());
            // The inverse is taken from r as it was before the patch, because the old values can't
            // be read from the patched record.
            const TaskPatch undo = p.inverse(r);
            EXPECT_EQ(undo.fieldNames(), p.fieldNames());
            EXPECT_EQ(undo.applied(p.applied(r)), r);
        }
    }
}

TEST(TaskPatch, TwoLevelFieldsAndTheEmptyPatch)
{
    const TaskRecord dated = richTask();
    EXPECT_TRUE(TaskPatch().isEmpty());
    EXPECT_TRUE(TaskPatch().fieldNames().isEmpty());
    EXPECT_EQ(TaskPatch().applied(dated), dated);

    TaskPatch clearDue;
    clearDue.due = std::optional<When>();
    EXPECT_FALSE(clearDue.isEmpty());
    EXPECT_EQ(clearDue.fieldNames(), QStringList{QStringLiteral("due")});
    EXPECT_FALSE(clearDue.applied(dated).due);
    // The old due is wrapped in one more optional level, so the inverse says "set the due back to
    // this" and not merely "there was a due".
    EXPECT_EQ(clearDue.inverse(dated).due, std::optional<std::optional<When>>(dated.due));

    // Setting a due on a task without one: the inverse clears it, it doesn't leave it alone.
    TaskPatch setDue;
    setDue.due = std::optional<When>(onDay(day(2026, 5, 1)));
    const TaskPatch undo = setDue.inverse(task("t3"));
    // A fatal check, since the next line dereferences the outer optional.
    ASSERT_TRUE(undo.due.has_value());
    EXPECT_FALSE(undo.due->has_value());

    TaskPatch complete;
    complete.status = TaskStatus::completed;
    // Applying a patch that sets the status to completed changes no timestamps: completedAt and
    // updatedAt keep the record's values.
    EXPECT_EQ(complete.applied(dated).completedAt, dated.completedAt);
    EXPECT_EQ(complete.applied(dated).updatedAt, dated.updatedAt);

    TaskPatch mixed;
    mixed.nextCheck = std::optional<When>();
    mixed.title = QStringLiteral("x");
    mixed.flagged = false;
    // Names come in a fixed field order, not in the order of assignment: nextCheck was set first
    // here but is listed last.
    EXPECT_EQ(mixed.fieldNames(), (QStringList{QStringLiteral("title"), QStringLiteral("flagged"), QStringLiteral("nextCheck")}));
    // The patch doesn't clean what it sets; the store does.
    TaskPatch raw;
    raw.title = QStringLiteral("  a\tb ");
    EXPECT_EQ(raw.applied(dated).title, QStringLiteral("  a\tb "));
}

TEST(TaskCommand, NamesTaskIDsAndWhetherOnlyFieldsChange)
{
    const TaskRecord a = task("a");
    const TaskRecord b = task("b");
    // Rows worth noting: Restore keeps the repeated ID, Trash accepts an empty list, and
    // CreateFollowUp lists the new task before the one it follows. An Update with an empty patch
    // still counts as changing fields only, and a Trash without IDs still doesn't.
    struct Case {
        TaskCommand command;
        const char *name;
        QStringList ids;
        bool fieldsOnly;
    } cases[] = {
        {TaskCommand::Create{a, std::nullopt}, "create", {"a"}, false},
        {TaskCommand::CreateMany{{a, b}}, "createMany", {"a", "b"}, false},
        {TaskCommand::Update{"a", {}}, "update", {"a"}, true},
        {TaskCommand::Complete{"a"}, "complete", {"a"}, true},
        {TaskCommand::Reopen{"a"}, "reopen", {"a"}, true},
        {TaskCommand::Trash{{}}, "trash", {}, false},
        {TaskCommand::Restore{{"a", "a"}}, "restore", {"a", "a"}, false},
        {TaskCommand::Move{"a", "n2", 3}, "move", {"a"}, false},
        {TaskCommand::ConvertToChecklist{"a"}, "convertToChecklist", {"a"}, false},
        {TaskCommand::SetReminders{"a", {}}, "setReminders", {"a"}, true},
        {TaskCommand::Snooze{"a", "r", {}}, "snooze", {"a"}, true},
        {TaskCommand::SetRepeat{"a", std::nullopt}, "setRepeat", {"a"}, true},
        {TaskCommand::CreateFollowUp{b, "a", {}, true, std::nullopt}, "createFollowUp", {"b", "a"}, false},
        {TaskCommand::ResponseReceived{"a"}, "responseReceived", {"a"}, true},
        {TaskCommand::Uncomplete{"a"}, "uncomplete", {"a"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command.name(), QString::fromLatin1(c.name));
        EXPECT_EQ(c.command.taskIDs(), c.ids);
        EXPECT_EQ(c.command.changesFieldsOnly(), c.fieldsOnly);
    }
}

TEST(TaskDocumentChange, SatisfiedByTheBlocksANoteHolds)
{
    const auto insert = TaskDocumentChange::insert(QStringLiteral("n"), {QStringLiteral("t"), QStringLiteral("b1")}, 2);
    const auto remove = TaskDocumentChange::remove(QStringLiteral("n"), QStringLiteral("b1"));
    EXPECT_EQ(insert.blockID(), QStringLiteral("b1"));
    EXPECT_EQ(remove.blockID(), QStringLiteral("b1"));
    EXPECT_FALSE(insert.isSatisfied({}));
    EXPECT_TRUE(remove.isSatisfied({}));
    // An insert is satisfied once its block is among the given IDs, and a remove once it is
    // absent. With no IDs at all, the remove is therefore already satisfied and the insert is not.
    EXPECT_TRUE(insert.isSatisfied({QStringLiteral("b0"), QStringLiteral("b1")}));
    EXPECT_FALSE(remove.isSatisfied({QStringLiteral("b1")}));
}
