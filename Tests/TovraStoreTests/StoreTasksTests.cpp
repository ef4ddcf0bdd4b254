/*
 * Checks that tasks, calendar links, reminders and search rows follow the note documents that hold
 * their blocks. The StoreTasks tests add rows through helpers or SQL, save small documents through
 * the store and read the tables back; direct calls to the writer classes run inside onWriter.
 * Documents are given as short strings, such as p:intro for a paragraph or t:t1:b1 for block b1 of
 * task t1. The StoreTaskChanges tests need no library and call TaskWriter's static functions on
 * block lists and JSON text.
 */
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/CalendarLinkWriter.h"
#include "TovraStore/SignatureWriter.h"
#include "TovraStore/TaskWriter.h"

#include "StoreTasksFixture.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <atomic>

namespace tovra {
namespace {

using namespace test;

TEST_F(StoreTasks, SavedTaskBlocksKeepPositionsAndTrashOrRestoreTheirTasks)
{
    const QString a = note();
    addTask(QStringLiteral("t1"), a, QStringLiteral("b1"));
    addTask(QStringLiteral("t2"), a, QStringLiteral("b2"));

    save(a, doc({"p:intro", "t:t1:b1", "t:t2:b2"}));
    EXPECT_EQ(count("SELECT count(*) FROM task_blocks WHERE note_id = ?", {a}), 2);
    // taskState gives the note, the position, the cause of deletion or a dash, and a number that
    // goes up when the task is trashed, restored or moved to another note. The paragraph is block
    // 0, so t1 is at 1, and taking a position leaves the number at 1.
    EXPECT_EQ(taskState(QStringLiteral("t1")), a + QStringLiteral(" 1 - 1"));
    EXPECT_EQ(taskState(QStringLiteral("t2")), a + QStringLiteral(" 2 - 1"));

    // Moving a block within the note changes only its position.
    save(a, doc({"t:t2:b2", "p:intro", "t:t1:b1"}));
    EXPECT_EQ(taskState(QStringLiteral("t1")), a + QStringLiteral(" 2 - 1"));
    EXPECT_EQ(taskState(QStringLiteral("t2")), a + QStringLiteral(" 0 - 1"));
    EXPECT_EQ(activity(QStringLiteral("t1")), QString());

    save(a, doc({"t:t2:b2", "p:intro"}));
    // With its block gone the task goes to the trash with the cause block. It keeps its last
    // position, 2, and its number goes from 1 to 2.
    EXPECT_EQ(taskState(QStringLiteral("t1")), a + QStringLiteral(" 2 block 2"));
    EXPECT_EQ(activity(QStringLiteral("t1")), QStringLiteral("trashed[\"block\"]"));
    EXPECT_EQ(onWriter([&](StoreWriter &w) { return SearchIndex::taskTitles(w.db(), a); }), QStringLiteral("Task t2"));

    // Undo brings the block back, and with it the task.
    save(a, doc({"t:t2:b2", "p:intro", "t:t1:b1"}));
    EXPECT_EQ(taskState(QStringLiteral("t1")), a + QStringLiteral(" 2 - 3"));
    EXPECT_EQ(activity(QStringLiteral("t1")), QStringLiteral("trashed[\"block\"] restored[\"block\"]"));

    // Saving again without a task change touches no task.
    save(a, doc({"t:t2:b2", "p:intro again", "t:t1:b1"}));
    EXPECT_EQ(taskState(QStringLiteral("t1")), a + QStringLiteral(" 2 - 3"));
    EXPECT_EQ(count("SELECT count(*) FROM task_activity"), 2);

    // A pasted copy of a task's block (new block id) leaves the task with its own block.
    save(a, doc({"t:t2:b2", "t:t1:b1", "t:t1:copy"}));
    // b1 is block 1 now and the copy is block 2. The position follows b1, the block the task was
    // added with, and the number stays at 3.
    EXPECT_EQ(taskState(QStringLiteral("t1")), a + QStringLiteral(" 1 - 3"));
}

// A cut and paste between notes reaches the store as two saves, in either order. Both must end
// with the task live in note B; they differ in the steps recorded on the way.
TEST_F(StoreTasks, ACutAndPastedBlockTakesItsTaskAlongInEitherSaveOrder)
{
    struct Case {
        const char *name;
        bool pastedNoteFirst;
        const char *activity;
    };
    const Case cases[] = {
        {"paste saved first", true, "moved[\"block\"]"},
        {"cut saved first", false, "trashed[\"block\"] restored[\"block\"]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString a = note("A");
        const QString b = note("B");
        // New ids for each round, as both rounds share one library and the first round's task is
        // still in it.
        const QString task = ID::make();
        const QString blk = ID::make();
        addTask(task, a, blk);
        // A paragraph and then the task's block. Both notes get the same block id, which makes
        // this a move; a pasted copy would have a block id of its own.
        auto withTask = [&](const char *text) {
            std::vector<Block> blocks(2);
            blocks[0].inlines.push_back(Inline::run(QString::fromUtf8(text)));
            blocks[1].kind = BlockKind::taskRef(TaskBlock{task, blk});
            return Blocks::build(blocks);
        };
        save(a, withTask("a"));
        if (c.pastedNoteFirst) {
            save(b, withTask("b"));
            EXPECT_EQ(text("SELECT note_id FROM tasks WHERE id = ?", {task}), a); // A still shows it
            // A loses its block while B already shows it, so the task moves over without passing
            // through the trash.
            save(a, doc({"p:a without"}));
        } else {
            save(a, doc({"p:a without"}));
            save(b, withTask("b"));
        }
        // The block follows the paragraph, hence position 1. With the paste first the number goes
        // from 1 to 2 in a single step; with the cut first, trashing and restoring take it to 3.
        EXPECT_EQ(taskState(task), b + QStringLiteral(" 1 - ") + (c.pastedNoteFirst ? "2" : "3"));
        EXPECT_EQ(activity(task), QString::fromUtf8(c.activity));
        EXPECT_EQ(onWriter([&](StoreWriter &w) { return SearchIndex::taskTitles(w.db(), b); }),
                  QStringLiteral("Task ") + task);
    }
}

// A task whose block is missing from the saved document is trashed, unless a pending insert says
// that the block is still to come. One operation with two changes is followed here until plain
// saves have settled both.
TEST_F(StoreTasks, ABlockOnItsWayIntoTheNoteKeepsItsTaskAndARestoredBlockCancelsItsRemoval)
{
    const QString a = note();
    addTask(QStringLiteral("t1"), a, QStringLiteral("b1"));
    addTask(QStringLiteral("t2"), a, QStringLiteral("b2"));
    save(a, doc({"t:t2:b2"}));
    EXPECT_EQ(taskState(QStringLiteral("t1")), a + QStringLiteral(" 0 block 2"));

    // t3 was created by a command whose insert has not reached the document yet.
    addTask(QStringLiteral("t3"), a, QStringLiteral("b3"));
    // Both changes sit in one operation, so it can be half settled: one drops out while the other
    // keeps the operation pending.
    addPending(QStringLiteral("op1"),
               {TaskDocumentChange::insert(a, taskBlock("t3", "b3"), std::nullopt),
                TaskDocumentChange::remove(a, uid("b1"))});
    save(a, doc({"t:t2:b2", "p:x"}));
    EXPECT_EQ(taskState(QStringLiteral("t3")), a + QStringLiteral(" 0 - 1"));

    // The user puts b1 back: its pending removal is void, the insert of b3 still waits.
    save(a, doc({"t:t2:b2", "t:t1:b1"}));
    EXPECT_EQ(taskState(QStringLiteral("t1")), a + QStringLiteral(" 1 - 3"));
    const auto pending = onWriter([&](StoreWriter &w) { return TaskWriter(w).pendingOperations(); });
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].changes,
              std::vector{TaskDocumentChange::insert(a, taskBlock("t3", "b3"),
                                                     std::nullopt)});

    // Its arrival settles the operation.
    save(a, doc({"t:t2:b2", "t:t1:b1", "t:t3:b3"}));
    EXPECT_EQ(text("SELECT state || ' ' || (applied_at IS NOT NULL) FROM operations WHERE id = 'op1'"),
              QStringLiteral("applied 1"));
    // The row outlives its changes: the list is empty, while taskIds still names t1.
    EXPECT_EQ(text("SELECT payload FROM operations WHERE id = 'op1'"), QStringLiteral("{\"changes\":[],\"taskIds\":[\"t1\"]}"));
}

// Trashing a note marks its live tasks with the cause note, and restoring it brings those back. A
// task the user trashed earlier keeps its own cause and stays in the trash both times.
TEST_F(StoreTasks, NotesTakeTheirTasksToTheTrashAndBack)
{
    const QString a = note();
    addTask(QStringLiteral("open"), a, QStringLiteral("b1"));
    addTask(QStringLiteral("mine"), a, QStringLiteral("b2"));
    exec("UPDATE tasks SET deleted_at = ?1, deleted_with = 'user' WHERE id = ?2", {stampText(), uid("mine")});
    // A reminder that fell due while the note was in the trash.
    exec("INSERT INTO reminders (id, task_id, kind, absolute_at, generation, created_at, updated_at)"
         " VALUES ('r1', ?3, 'absolute', ?1, 1, ?2, ?2)",
         {ISODate::string(Instant(kStart + 600)), stampText(), uid("open")});

    wait(store->notes().trashNote(a));
    EXPECT_EQ(taskState(QStringLiteral("open")), a + QStringLiteral(" 0 note 2"));
    EXPECT_EQ(taskState(QStringLiteral("mine")), a + QStringLiteral(" 0 user 1"));

    // Takes the clock past kStart + 600, so the reminder is overdue by the time its task comes
    // back.
    tick(3600);
    wait(store->notes().restoreNote(a));
    EXPECT_EQ(taskState(QStringLiteral("open")), a + QStringLiteral(" 0 - 3"));
    EXPECT_EQ(taskState(QStringLiteral("mine")), a + QStringLiteral(" 0 user 1"));
    EXPECT_EQ(text("SELECT generation || ' ' || state FROM reminder_deliveries WHERE reminder_id = 'r1'"),
              QStringLiteral("1 canceled"));

    // Deleting a notebook trashes its notes with their tasks.
    const QString notebook = get(store->organization().createNotebook(QStringLiteral("Work"))).id;
    get(store->notes().moveNote(a, notebook));
    get(store->organization().deleteNotebookTrashingNotes(notebook, 1));
    // Trash, restore and trash again count 2, 3 and 4; moving the note into the notebook adds no
    // step.
    EXPECT_EQ(taskState(QStringLiteral("open")), a + QStringLiteral(" 0 note 4"));
}

// Notes can be deleted for good one at a time or with the whole trash, and both ways must also
// clear the rows that refer to their tasks.
TEST_F(StoreTasks, DeletingNotesForGoodDeletesTheirTrashedTasksWithEverythingHangingOnThem)
{
    struct Case {
        const char *name;
        bool emptyTrash;
    };
    for (const Case c : {Case{"one note", false}, Case{"empty trash", true}}) {
        SCOPED_TRACE(c.name);
        const QString gone = note();
        const QString kept = note();
        const QString t1 = ID::make(), t2 = ID::make();
        addTask(t1, gone, QStringLiteral("b1"));
        addTask(t2, kept, QStringLiteral("b2"));
        exec("INSERT INTO reminders (id, task_id, kind, created_at, updated_at) VALUES (?1, ?2, 'next_check', ?3, ?3)",
             {t1 + QStringLiteral("r"), t1, stampText()});
        exec("INSERT INTO reminder_deliveries (reminder_id, generation, fire_at, state, updated_at)"
             " VALUES (?1, 1, ?2, 'delivered', ?2)",
             {t1 + QStringLiteral("r"), stampText()});
        exec("INSERT INTO task_activity (id, task_id, action, at) VALUES (?1, ?2, 'created', ?3)",
             {ID::make(), t1, stampText()});
        // t2 is in the trash but its note is not, so deleting by the tasks' deleted_at alone would
        // wrongly take it along.
        exec("UPDATE tasks SET deleted_at = ?1, deleted_with = 'user' WHERE id = ?2", {stampText(), t2});
        wait(store->notes().trashNote(gone));
        // emptyTrash returns the number of notes it deleted. That is 1: kept was never trashed, a
        // trashed task doesn't count, and the note of the first round is already gone.
        if (c.emptyTrash)
            EXPECT_EQ(get(store->notes().emptyTrash()), 1);
        else
            wait(store->notes().deleteNotePermanently(gone));
        EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = ?", {t1}), 0);
        EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE task_id = ?", {t1}), 0);
        EXPECT_EQ(count("SELECT count(*) FROM reminder_deliveries WHERE reminder_id = ?", {t1 + QStringLiteral("r")}), 0);
        EXPECT_EQ(count("SELECT count(*) FROM task_activity WHERE task_id = ?", {t1}), 0);
        EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = ?", {t2}), 1); // another note's trashed task
    }
}

// A link has one owner note, though several documents can show its card. Ownership passes on when
// the owner loses the card, and the link is marked deleted once no stored document has it.
TEST_F(StoreTasks, CalendarLinksFollowTheCardsInStoredDocuments)
{
    const QString a = note("A");
    const QString b = note("B");
    const QString link = ID::make();
    exec("INSERT INTO calendar_links (id, note_id, external_key, created_at) VALUES (?, ?, 'google/e1', ?)",
         {link, a, stampText()});
    auto linkState = [&] {
        return text("SELECT note_id || ' ' || coalesce(deleted_at, 'live') FROM calendar_links WHERE id = ?", {link});
    };

    // The byte array made in the argument lives until the end of the whole statement, so the
    // pointer from constData is valid while doc reads it.
    save(a, doc({"p:a", ("e:" + link.toUtf8()).constData()}));
    save(b, doc({"p:b", ("e:" + link.toUtf8()).constData()}));
    EXPECT_EQ(count("SELECT count(*) FROM calendar_blocks WHERE link_id = ?", {link}), 2);

    // The owner loses its card: the link moves to the other holder.
    save(a, doc({"p:a"}));
    EXPECT_EQ(linkState(), b + QStringLiteral(" live"));

    // A trashed note still holds its card; deleting it for good leaves the link without one.
    wait(store->notes().trashNote(b));
    EXPECT_EQ(linkState(), b + QStringLiteral(" live"));
    // Sets the coming deletion apart from the earlier stamps. The clock then stands still, so the
    // time read next is also the one emptyTrash writes.
    tick();
    const QString deletedAt = stampText();
    EXPECT_EQ(get(store->notes().emptyTrash()), 1);
    EXPECT_EQ(linkState(), b + QStringLiteral(" ") + deletedAt);

    // Pasting the card again brings the link back under its new holder.
    save(a, doc({"p:a", ("e:" + link.toUtf8()).constData()}));
    EXPECT_EQ(linkState(), a + QStringLiteral(" live"));

    // A new note created with the card holds it at once.
    const QString c =
        get(store->notes().createNote(std::nullopt, QStringLiteral("C"), doc({("e:" + link.toUtf8()).constData()}))).id;
    EXPECT_EQ(count("SELECT count(*) FROM calendar_blocks WHERE note_id = ?", {c}), 1);
    wait(store->notes().trashNote(a));
    wait(store->notes().deleteNotePermanently(a));
    // b is long gone and a has just been deleted, which leaves c as the one holder to take the
    // link.
    EXPECT_EQ(linkState(), c + QStringLiteral(" live"));
}

TEST_F(StoreTasks, SettlingKeepsTheFirstDeletionTimeAndIgnoresUnknownLinks)
{
    const QString a = note();
    const QString link = ID::make();
    exec("INSERT INTO calendar_links (id, note_id, external_key, created_at) VALUES (?, ?, 'google/e2', ?)",
         {link, a, stampText()});
    onWriter([&](StoreWriter &w) {
        // No document shows this card, so the first call sets the deletion time to kStart + 10.
        // The second finds it set and leaves it, and the third names an id without a row and
        // creates none.
        CalendarLinkWriter(w).settleLink(link, StoreWriter::stamp(Instant(kStart + 10)));
        CalendarLinkWriter(w).settleLink(link, StoreWriter::stamp(Instant(kStart + 20)));
        CalendarLinkWriter(w).settleLink(ID::make(), StoreWriter::stamp(Instant(kStart + 20)));
        return 0;
    });
    EXPECT_EQ(text("SELECT deleted_at FROM calendar_links WHERE id = ?", {link}), ISODate::string(Instant(kStart + 10)));
    EXPECT_EQ(count("SELECT count(*) FROM calendar_links"), 1);

    // A card of a link this library doesn't have is still recorded.
    save(a, doc({"e:elsewhere"}));
    EXPECT_EQ(text("SELECT link_id FROM calendar_blocks WHERE note_id = ?", {a}), uid("elsewhere"));
}

TEST_F(StoreTasks, PendingTaskChangesReachTheDocumentsWhenTheLibraryOpens)
{
    const QString a = note("A");
    const QString b = note("B");
    save(a, doc({"p:first"}));
    save(b, doc({"p:keep"}));
    addTask(QStringLiteral("t1"), a, QStringLiteral("b1"));
    // The insert without a position goes to the end of a, the one at 0 to the front of b, and the
    // removal names a note that doesn't exist. No task t9 was added, yet its block is inserted
    // too.
    addPending(QStringLiteral("op1"),
               {TaskDocumentChange::insert(a, taskBlock("t1", "b1"), std::nullopt),
                TaskDocumentChange::insert(b, taskBlock("t9", "b9"), 0),
                TaskDocumentChange::remove(QStringLiteral("gone"), QStringLiteral("b1"))});

    // An excluded note keeps its change pending while the others are applied.
    const auto saved = onWriter([&](StoreWriter &w) { return TaskWriter(w).applyPendingTaskChanges({b}); });
    EXPECT_EQ(saved, std::set<QString>{a});
    EXPECT_EQ(count("SELECT count(*) FROM task_blocks WHERE note_id = ? AND block_id = ?", {a, uid("b1")}), 1);
    const auto pending = onWriter([&](StoreWriter &w) { return TaskWriter(w).pendingOperations(); });
    ASSERT_EQ(pending.size(), 1u);
    // Of the three changes b's is left. The one for a was written, and the removal in the missing
    // note was dropped, so it can't hold the operation open.
    EXPECT_EQ(pending[0].changes.size(), 1u);

    // The old store is closed before a new one opens the library; opening then applies the change
    // left for b.
    store.reset();
    open();
    const auto [stored, document] = get(store->notes().note(b));
    EXPECT_EQ(Blocks::flatten(document).front().kind.taskBlock()->blockID, uid("b9"));
    EXPECT_EQ(text("SELECT state FROM operations WHERE id = 'op1'"), QStringLiteral("applied"));
    const auto first = get(store->notes().note(a)).second;
    EXPECT_EQ(Blocks::flatten(first).size(), 2u);
}

// A change that its document already shows is settled without writing the note again. One whose
// document can't be read is neither dropped nor applied, so it can still be carried out later.
TEST_F(StoreTasks, APendingChangeTheDocumentShowsIsSettledWithoutASaveAndAnUnreadableDocumentWaits)
{
    const QString shown = note("Shown");
    const QString unreadable = note("Unreadable");
    addTask(QStringLiteral("t1"), shown, QStringLiteral("b1"));
    save(shown, doc({"p:x", "t:t1:b1"}));
    exec("UPDATE notes SET document_schema_version = 999 WHERE id = ?", {unreadable});
    const QString before = text("SELECT revision || updated_at FROM notes WHERE id = ?", {shown});
    addPending(QStringLiteral("op1"), {TaskDocumentChange::insert(shown, taskBlock("t1", "b1"), 1)});
    addPending(QStringLiteral("op2"), {TaskDocumentChange::insert(unreadable, taskBlock("t2", "b2"), 0)});

    // Moves the clock so that a needless save would show in updated_at as well as in the revision.
    tick();
    EXPECT_TRUE(onWriter([&](StoreWriter &w) { return TaskWriter(w).applyPendingTaskChanges({}); }).empty());
    EXPECT_EQ(text("SELECT revision || updated_at FROM notes WHERE id = ?", {shown}), before);
    EXPECT_EQ(text("SELECT state || ' ' || applied_at FROM operations WHERE id = 'op1'"),
              QStringLiteral("applied ") + stampText());
    EXPECT_EQ(text("SELECT state FROM operations WHERE id = 'op2'"), QStringLiteral("pending"));
}

// The task belongs to the inbox note, but that note's document was never saved with b1. With no
// other document showing the block, the new note takes the task at once, in one step from 1 to 2.
TEST_F(StoreTasks, ANewNoteWithTaskBlocksTakesItsTasks)
{
    const QString inbox = note("Inbox");
    addTask(QStringLiteral("t1"), inbox, QStringLiteral("b1"));
    const QString created =
        get(store->notes().createNote(std::nullopt, QStringLiteral("New"), doc({"p:new", "t:t1:b1"}))).id;
    EXPECT_EQ(taskState(QStringLiteral("t1")), created + QStringLiteral(" 1 - 2"));
    EXPECT_EQ(activity(QStringLiteral("t1")), QStringLiteral("moved[\"block\"]"));
    EXPECT_EQ(onWriter([&](StoreWriter &w) { return SearchIndex::taskTitles(w.db(), created); }),
              QStringLiteral("Task t1"));
}

TEST(StoreTaskChanges, ApplyingOneChangeToABlockList)
{
    auto paragraph = [](const char *text) {
        Block b;
        if (*text)
            b.inlines.push_back(Inline::run(QString::fromUtf8(text)));
        return b;
    };
    auto task = [](const char *id) {
        Block b;
        b.kind = BlockKind::taskRef(TaskBlock{QStringLiteral("t"), QString::fromUtf8(id)});
        return b;
    };
    auto insert = [](std::optional<std::int64_t> position) {
        return TaskDocumentChange::insert(QStringLiteral("n"), TaskBlock{QStringLiteral("t"), QStringLiteral("new")},
                                          position);
    };
    struct Case {
        const char *name;
        std::vector<Block> before;
        std::vector<TaskDocumentChange> changes;
        std::vector<Block> after;
    };
    // In a list of three, position 5 becomes 3, the end, and -2 becomes 0. A block that is already
    // there stays where the first insert put it. A lone empty paragraph is replaced by the task,
    // and removing the only block leaves an empty paragraph, so the list is not left empty.
    const std::vector<Case> cases = {
        {"beyond the end appends", {paragraph("a"), paragraph("b"), paragraph("c")}, {insert(5)},
         {paragraph("a"), paragraph("b"), paragraph("c"), task("new")}},
        {"negative goes first", {paragraph("a")}, {insert(-2)}, {task("new"), paragraph("a")}},
        {"twice adds once", {paragraph("a")}, {insert(std::nullopt), insert(0)}, {paragraph("a"), task("new")}},
        {"a lone empty paragraph gives way", {paragraph("")}, {insert(1)}, {task("new")}},
        {"removing the only block leaves a paragraph", {task("x")},
         {TaskDocumentChange::remove(QStringLiteral("n"), QStringLiteral("x"))}, {paragraph("")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // apply edits the list in place, hence the copy. It is given blocks and not their note, so
        // matching a change to its note is up to the caller.
        std::vector<Block> blocks = c.before;
        for (const TaskDocumentChange &change : c.changes)
            TaskWriter::apply(change, blocks);
        EXPECT_EQ(debugDump(blocks), debugDump(c.after));
    }

    // After a list item, the task continues the item.
    Block item = paragraph("item");
    item.list = ListContext{{ListLevel(ListKind::bullet(), QStringLiteral("l1"))}, false, false};
    std::vector<Block> list = {item};
    TaskWriter::apply(insert(std::nullopt), list);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[1].list);
    EXPECT_TRUE(list[1].list->continuation);
    // With the item's levels and the continuation flag set, the task belongs to the same bullet
    // and starts no new one.
    EXPECT_EQ(list[1].list->levels, item.list->levels);
}

TEST(StoreTaskChanges, PayloadsRoundTripAndUnreadablePartsCountAsNoChange)
{
    const std::vector<TaskDocumentChange> changes = {
        TaskDocumentChange::insert(QStringLiteral("n1"), TaskBlock{QStringLiteral("t1"), QStringLiteral("b1")}, 3),
        TaskDocumentChange::insert(QStringLiteral("n1"), TaskBlock{QStringLiteral("t2"), QStringLiteral("b2")},
                                   std::nullopt),
        TaskDocumentChange::remove(QStringLiteral("n2"), QStringLiteral("b3")),
    };
    const QString text = TaskWriter::payload({QStringLiteral("t1")}, changes);
    // The exact text is checked: keys in alphabetical order, an explicit null for a missing
    // position, and a remove without position or taskId.
    EXPECT_EQ(text, QStringLiteral("{\"changes\":[{\"blockId\":\"b1\",\"kind\":\"insert\",\"noteId\":\"n1\",\"position\":3,"
                                   "\"taskId\":\"t1\"},{\"blockId\":\"b2\",\"kind\":\"insert\",\"noteId\":\"n1\","
                                   "\"position\":null,\"taskId\":\"t2\"},{\"blockId\":\"b3\",\"kind\":\"remove\","
                                   "\"noteId\":\"n2\"}],\"taskIds\":[\"t1\"]}"));
    EXPECT_EQ(TaskWriter::changesFromPayload(text), changes);

    // Three changes go in and one comes out. The unknown kind move and the remove without a
    // blockId are dropped. The insert stays, but 1.5 is not a whole number, so it counts as having
    // no position.
    EXPECT_EQ(TaskWriter::changesFromPayload(QStringLiteral(
                  "{\"changes\":[{\"kind\":\"move\",\"noteId\":\"n\",\"blockId\":\"b\"},"
                  "{\"kind\":\"insert\",\"noteId\":\"n\",\"blockId\":\"b\",\"taskId\":\"t\",\"position\":1.5},"
                  "{\"kind\":\"remove\",\"noteId\":\"n\"}]}")),
              std::vector{TaskDocumentChange::insert(QStringLiteral("n"), TaskBlock{QStringLiteral("t"), QStringLiteral("b")},
                                                     std::nullopt)});
    EXPECT_TRUE(TaskWriter::changesFromPayload(QStringLiteral("not json")).empty());
}

// A picture used as a signature must lose its recognised text and the job that would extract it.
// Both go by the picture's hash, so the save has to get from the resource id to that hash.
TEST_F(StoreTasks, SignaturePicturesLoseTheirRecognisedText)
{
    const QString sha(64, QLatin1Char('a'));
    exec("INSERT INTO resources (id, sha256, filename, mime_type, byte_size, kind, created_at)"
         " VALUES ('sig', ?1, 'sig.png', 'image/png', 10, 'image', ?2)",
         {sha, stampText()});
    exec("INSERT INTO resource_text (sha256, source, text, version, extracted_at) VALUES (?, 'ocr', 'scribble', 1, ?)",
         {sha, stampText()});
    exec("INSERT INTO jobs (kind, subject, not_before, created_at, updated_at) VALUES ('extract_text', ?1, ?2, ?2, ?2)",
         {sha, stampText()});

    const QString a = note();
    save(a, doc({"p:signed", "s:sig"}));
    EXPECT_EQ(count("SELECT count(*) FROM resource_text"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE kind = 'extract_text'"), 0);

    // A signature deleted before the cut-off goes, and its picture becomes an orphan once unused.
    save(a, doc({"p:unsigned"}));
    // Clears any mark left by the save that dropped the signature, so the time checked at the end
    // can only come from the purge.
    exec("UPDATE resources SET orphaned_at = NULL");
    exec("INSERT INTO signatures (id, name, resource_id, width, height, created_at, updated_at, deleted_at)"
         " VALUES ('s1', 'Me', 'sig', 10, 10, ?1, ?1, ?1)",
         {stampText()});
    // The cut-off is the clock after this tick, so the signature, deleted at the time before it,
    // falls in front of the cut-off.
    tick(10);
    onWriter([&](StoreWriter &w) {
        SignatureWriter(w).purgeDeletedSignatures(Instant(m_now.load()));
        return 0;
    });
    EXPECT_EQ(count("SELECT count(*) FROM signatures"), 0);
    EXPECT_EQ(text("SELECT orphaned_at FROM resources WHERE id = 'sig'"), stampText());
}

} // namespace
} // namespace tovra
