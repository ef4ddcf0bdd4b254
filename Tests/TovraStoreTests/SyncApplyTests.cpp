/*
 * Checks how items received from sync are written into a library: which are taken, which are
 * refused for now, and what is changed on the way in. Tests take golden payloads, often with a
 * field altered through with, and hand them to apply, whose result tells whether the item was
 * dealt with; SQL then shows what was stored. item goes the other way and serialises a stored row.
 * Order counts, so applyAllGolden stores the blobs first and then goes by kind.
 */
#include "SyncTestSupport.h"

#include "TovraFoundation/ISODate.h"
#include "TovraPlatform/Continuation.h"

#include <map>

namespace tovra {
namespace {

using namespace test;

// The tail has to be three characters, which complete the twelve of the id's last group. As the
// rest is the same, ids sort like their tails, and the occurrence key test depends on that.
QString ids(const char *tail) { return QStringLiteral("01900000-0000-7000-8000-000000000") + QString::fromLatin1(tail); }

// The golden resources name their blobs by hash, so changing a single byte here would leave those
// resources waiting for blobs that never come.
const QByteArray kLeastBlob("least attachment");
const QByteArray kFullBlob("full attachment");

struct Golden {
    SyncKind kind;
    const char *name;
};
// In kind order, so references are there before what refers to them.
const Golden kGolden[] = {
    {SyncKind::stack, "stack"},
    {SyncKind::notebook, "notebook-least"},
    {SyncKind::notebook, "notebook-full"},
    {SyncKind::tag, "tag-least"},
    {SyncKind::tag, "tag-full"},
    {SyncKind::resource, "resource-least"},
    {SyncKind::resource, "resource-full"},
    {SyncKind::signature, "signature-least"},
    {SyncKind::signature, "signature-full"},
    {SyncKind::series, "series-least"},
    {SyncKind::series, "series-full"},
    {SyncKind::task, "task-least"},
    {SyncKind::task, "task-full"},
    {SyncKind::reminder, "reminder-least"},
    {SyncKind::reminder, "reminder-full"},
    {SyncKind::reminder, "reminder-offset"},
    {SyncKind::localEvent, "localEvent-least"},
    {SyncKind::localEvent, "localEvent-full"},
    {SyncKind::note, "note-least"},
    {SyncKind::note, "note-full"},
    {SyncKind::eventLink, "eventLink-least"},
    {SyncKind::eventLink, "eventLink-full"},
};

// Reads one payload name and its hash per line, separated by a single space. Lines that don't
// split into two parts are skipped, among them the empty one after a final newline.
std::map<QString, QString> goldenHashes()
{
    QFile file(QStringLiteral(TOVRA_TEST_DATA_DIR "/sync/hashes.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    std::map<QString, QString> out;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
            out[QString::fromUtf8(parts[0])] = QString::fromUtf8(parts[1]);
    return out;
}

class SyncApply : public SyncLibrary {
protected:
    void storeBlobs()
    {
        store->sync().storeBlob(kLeastBlob, SHA256Hex::digest(kLeastBlob)).waitForFinished();
        store->sync().storeBlob(kFullBlob, SHA256Hex::digest(kFullBlob)).waitForFinished();
    }
    // The blobs come first because a resource is refused without its blob. A failed ASSERT leaves
    // this helper but not the test that called it, so the test goes on with a partly filled
    // library.
    void applyAllGolden()
    {
        storeBlobs();
        for (const Golden &g : kGolden)
            ASSERT_TRUE(apply(golden(g.kind, g.name))) << g.name;
    }
    SyncItem stackItem(const QString &id, const char *name, const char *createdAt = "2025-01-31T09:05:07.000Z")
    {
        return SyncItem{SyncKind::stack, id,
                        JSONValue(JSONValue::Object{{QStringLiteral("id"), id},
                                                    {QStringLiteral("name"), JSONValue(name)},
                                                    {QStringLiteral("createdAt"), JSONValue(createdAt)},
                                                    {QStringLiteral("updatedAt"), JSONValue(createdAt)}}),
                        {}};
    }
    // The id is set both on the item and in its payload, because an item whose two ids differ is
    // refused. Without a parent the golden payload's own parentId is left as it is.
    SyncItem tagItem(const QString &id, const char *name, std::optional<QString> parent = std::nullopt)
    {
        SyncItem tag = with(golden(SyncKind::tag, "tag-least"), "name", JSONValue(name));
        tag.id = id;
        tag = with(tag, "id", JSONValue(id));
        return parent ? with(tag, "parentId", JSONValue(*parent)) : tag;
    }
    // Names series 051 whether or not the library has it; without a key, the golden payload's
    // occurrenceKey is left alone.
    SyncItem taskItem(const QString &id, const std::optional<QString> &occurrenceKey)
    {
        SyncItem task = with(golden(SyncKind::task, "task-least"), "id", JSONValue(id));
        task.id = id;
        task = with(task, "seriesId", JSONValue(ids("051")));
        return occurrenceKey ? with(task, "occurrenceKey", JSONValue(*occurrenceKey)) : task;
    }
};

// Every kind in its least and fullest form: applied into an empty library, each serialises
// to the stored bytes and hash again.
TEST_F(SyncApply, GoldenPayloadsRoundTripThroughAnEmptyLibrary)
{
    applyAllGolden();
    const auto hashes = goldenHashes();
    // Reads the row back as an item and compares exact bytes, so a change in key order or number
    // format fails as well. The ASSERT guards the optional payload read after it.
    const auto check = [&](SyncKind kind, const QString &id, const char *name) {
        SCOPED_TRACE(name);
        const SyncItem stored = item(kind, id);
        ASSERT_TRUE(stored.payload);
        EXPECT_EQ(stored.payload->encoded(false), goldenBytes(QString::fromUtf8(name)));
        EXPECT_EQ(stored.hash(), hashes.at(QString::fromUtf8(name)));
    };
    for (const Golden &g : kGolden)
        check(g.kind, golden(g.kind, g.name).id, g.name);
    EXPECT_EQ(item(SyncKind::resource, ids("031")).blobs, std::vector<QString>{SHA256Hex::digest(kLeastBlob)});

    // A note without a document row still serialises, to a golden form of its own that isn't in
    // kGolden.
    exec("DELETE FROM note_documents WHERE note_id = ?", {ids("091")});
    check(SyncKind::note, ids("091"), "note-nulldocument");
    // An unreadable creation time of a local event travels as its update time.
    exec("UPDATE local_events SET created_at = 'unknown' WHERE id = ?", {ids("081")});
    EXPECT_EQ(*item(SyncKind::localEvent, ids("081")).payload->find(QStringLiteral("createdAt")),
              JSONValue("2025-02-01T10:00:00.000Z"));
    exec("UPDATE resources SET orphaned_at = '2025-03-01T00:00:00.000Z' WHERE id = ?", {ids("031")});
    // The row is still there, but an orphaned resource is sent as deleted and no longer asks for
    // its blob.
    const SyncItem orphan = item(SyncKind::resource, ids("031"));
    EXPECT_TRUE(orphan.isDeleted());
    EXPECT_TRUE(orphan.blobs.empty());
}

// A first fill's search rows, held past their batch, are written when it ends, except for a
// note renamed since (its own row stands) or deleted (none is wanted).
TEST_F(SyncApply, HeldSearchRowsGiveWayToChangesMadeMeanwhile)
{
    ASSERT_TRUE(resultOf(store->sync().leaveOutNoteListIndexes()));
    std::vector<SyncItemToApply> batch;
    for (const char *title : {"Alpha", "Bravo", "Charlie"}) {
        // The batch size supplies the last digit, giving the tails 200, 201 and 202.
        const QString id = ids(QStringLiteral("20%1").arg(batch.size()).toLatin1().constData());
        SyncItem sent = with(with(golden(SyncKind::note, "note-least"), "id", JSONValue(id)), "title",
                             JSONValue(QString::fromLatin1(title)));
        sent.id = id;
        // The second value is the local hash the item is applied against. None of these notes
        // exists yet, so it is the hash of an absent item, and the apply goes through as long as
        // that still holds.
        batch.push_back({sent, item(SyncKind::note, id).hash(), QStringLiteral("r")});
    }
    for (const AppliedSyncItem &applied : resultOf(store->sync().applySyncItems(batch, QStringLiteral("primary"))))
        EXPECT_EQ(applied.applied, std::optional(true));
    const auto found = [&](const char *word) {
        return resultOf(store->search().search(QString::fromLatin1(word), std::nullopt, 10)).size();
    };
    EXPECT_EQ(found("Alpha"), 0u) << "held";
    store->notes().updateTitle(batch[1].item.id, QStringLiteral("Renamed")).waitForFinished();
    store->notes().trashNote(batch[2].item.id).waitForFinished();
    store->notes().deleteNotePermanently(batch[2].item.id).waitForFinished();
    store->sync().makeNoteListIndexes().waitForFinished();
    EXPECT_EQ(found("Alpha"), 1u);
    EXPECT_EQ(found("Bravo"), 0u);
    EXPECT_EQ(found("Renamed"), 1u);
    EXPECT_EQ(found("Charlie"), 0u);
    // Alpha and Renamed. The held row for Bravo must not come back, nor the one for Charlie, whose
    // note is gone.
    EXPECT_EQ(count("SELECT count(*) FROM notes_fts"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM search_index_pending"), 0);
    // This is a command to the FTS table, not a row: SQLite raises an error if the index doesn't
    // agree with its content.
    exec("INSERT INTO notes_fts (notes_fts) VALUES ('integrity-check')");
}

// Without the blob nothing is written, neither the row nor an entry in sync_changes, so the same
// item can be applied again once the blob is there. Taking it also queues one job for the
// picture's content.
TEST_F(SyncApply, AResourceWaitsForItsBlob)
{
    const SyncItem resource = golden(SyncKind::resource, "resource-least");
    EXPECT_FALSE(apply(resource));
    EXPECT_EQ(count("SELECT count(*) FROM resources"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sync_changes WHERE kind = 'resource'"), 0);
    storeBlobs();
    EXPECT_TRUE(apply(resource));
    EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE subject = ?", {SHA256Hex::digest(kLeastBlob)}), 1);
}

TEST_F(SyncApply, TagsGetUniqueNamesAndNoCycles)
{
    store->organization().createTag(QStringLiteral("Work")).waitForFinished();
    // Names are compared without regard to case. WORK meets the local Work and becomes WORK (2);
    // work then meets both of them and becomes work (3).
    ASSERT_TRUE(apply(tagItem(ids("101"), "WORK")));
    ASSERT_TRUE(apply(tagItem(ids("102"), "work")));
    EXPECT_EQ(text("SELECT name FROM tags WHERE id = ?", {ids("101")}), "WORK (2)");
    EXPECT_EQ(text("SELECT name FROM tags WHERE id = ?", {ids("102")}), "work (3)");
    // The same tag again keeps its own name.
    ASSERT_TRUE(apply(tagItem(ids("101"), "WORK")));
    EXPECT_EQ(text("SELECT name FROM tags WHERE id = ?", {ids("101")}), "WORK (2)");

    // 102 under 101, then 101 under 102 would close a loop: 101 stays on top.
    ASSERT_TRUE(apply(tagItem(ids("102"), "work", ids("101"))));
    // apply still reports true: the tag is taken and just the parent that would close the loop is
    // left out. Refusing it would keep the item waiting for good.
    ASSERT_TRUE(apply(tagItem(ids("101"), "WORK", ids("102"))));
    EXPECT_EQ(text("SELECT parent_id FROM tags WHERE id = ?", {ids("101")}), std::nullopt);
    EXPECT_EQ(text("SELECT parent_id FROM tags WHERE id = ?", {ids("102")}), ids("101"));
    ASSERT_TRUE(apply(tagItem(ids("103"), "Self")));
    ASSERT_TRUE(apply(tagItem(ids("103"), "Self", ids("103"))));
    EXPECT_EQ(text("SELECT parent_id FROM tags WHERE id = ?", {ids("103")}), std::nullopt);

    // A parent that hasn't arrived yet, against one deleted here after it was synced.
    EXPECT_FALSE(apply(tagItem(ids("104"), "Child", ids("199"))));
    EXPECT_EQ(count("SELECT count(*) FROM tags WHERE id = ?", {ids("104")}), 0);
    // The record says tag 199 was synced here once. As the tag itself is missing, it must have
    // been deleted and won't arrive, so the child is taken without a parent.
    store->sync().saveSyncRecord(QStringLiteral("primary"), SyncKind::tag, ids("199"), SyncRecord{QStringLiteral("h"), {}},
                          std::nullopt)
        .waitForFinished();
    ASSERT_TRUE(apply(tagItem(ids("104"), "Child", ids("199"))));
    EXPECT_EQ(text("SELECT parent_id FROM tags WHERE id = ?", {ids("104")}), std::nullopt);
}

TEST_F(SyncApply, MissingReferencesWaitOrFallBack)
{
    // With the blobs in place, the resource case below is refused for its size and not for a
    // missing blob.
    storeBlobs();
    // A notebook naming a stack the library lacks lands outside any stack.
    ASSERT_TRUE(apply(golden(SyncKind::notebook, "notebook-full")));
    EXPECT_EQ(text("SELECT stack_id FROM notebooks WHERE id = ?", {ids("012")}), std::nullopt);

    struct Case {
        const char *name;
        SyncItem item;
        const char *table;
    } cases[] = {
        {"signature without its picture", golden(SyncKind::signature, "signature-least"), "signatures"},
        {"signature of width 0",
         with(golden(SyncKind::signature, "signature-least"), "width", JSONValue(0)), "signatures"},
        {"reminder without its task", golden(SyncKind::reminder, "reminder-least"), "reminders"},
        {"link without its event", golden(SyncKind::eventLink, "eventLink-least"), "calendar_links"},
        {"event ending at its start",
         with(golden(SyncKind::localEvent, "localEvent-least"), "endAt", JSONValue("2025-01-03T10:00:00.000Z")),
         "local_events"},
        {"stack without a name", with(golden(SyncKind::stack, "stack"), "name", std::nullopt), "stacks"},
        {"stack with a size as name", with(golden(SyncKind::stack, "stack"), "name", JSONValue(3)), "stacks"},
        {"resource size not whole",
         with(golden(SyncKind::resource, "resource-least"), "byteSize", JSONValue(1.5)), "resources"},
        {"task named for another id", with(golden(SyncKind::task, "task-least"), "id", JSONValue(ids("999"))),
         "tasks"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case, as the notebook above and the library's own rows may already
        // have entries. A refused item must add none.
        const std::int64_t feed = count("SELECT count(*) FROM sync_changes");
        EXPECT_FALSE(apply(c.item));
        // A table name can't be bound as a parameter, so it is joined into the statement; the
        // names come from the cases above.
        EXPECT_EQ(count((std::string("SELECT count(*) FROM ") + c.table).c_str()), 0);
        EXPECT_EQ(count("SELECT count(*) FROM sync_changes"), feed);
    }
}

TEST_F(SyncApply, ReceivedTimesAreStoredCanonically)
{
    ASSERT_TRUE(apply(stackItem(ids("111"), "Plans", "2025-01-31T09:05:07Z")));
    EXPECT_EQ(text("SELECT created_at FROM stacks WHERE id = ?", {ids("111")}), "2025-01-31T09:05:07.000Z");
    EXPECT_FALSE(apply(stackItem(ids("112"), "Other", "last Tuesday")));
    EXPECT_EQ(count("SELECT count(*) FROM stacks WHERE id = ?", {ids("112")}), 0);

    SyncItem note = with(golden(SyncKind::note, "note-least"), "createdAt", JSONValue("2025-01-31T09:05:07+01:00"));
    // The notebook is unknown, but the note is taken and doesn't wait for it. The time 09:05:07 at
    // +01:00 is stored as 08:05:07 in UTC.
    ASSERT_TRUE(apply(with(note, "notebookId", JSONValue(ids("999")))));
    EXPECT_EQ(text("SELECT created_at FROM notes WHERE id = ?", {note.id}), "2025-01-31T08:05:07.000Z");
    // The same note again, now with a deletion time that can't be read. The whole item is refused,
    // so the stored note stays live.
    EXPECT_FALSE(apply(with(note, "deletedAt", JSONValue("soon"))));
    EXPECT_EQ(text("SELECT deleted_at FROM notes WHERE id = ?", {note.id}), std::nullopt);
}

TEST_F(SyncApply, RemindersKeepTheirGenerationUnlessTheirScheduleChanged)
{
    applyAllGolden();
    const auto generation = [&] { return count("SELECT generation FROM reminders WHERE id = ?", {ids("072")}); };
    EXPECT_EQ(generation(), 1);
    // The generation is local and not part of what arrives. The same schedule leaves it at 5; a
    // new time raises it by one to 6, and doesn't start again from 1.
    exec("UPDATE reminders SET generation = 5 WHERE id = ?", {ids("072")});
    ASSERT_TRUE(apply(golden(SyncKind::reminder, "reminder-full")));
    EXPECT_EQ(generation(), 5);
    ASSERT_TRUE(apply(with(golden(SyncKind::reminder, "reminder-full"), "at", JSONValue("2025-03-07T09:00:00.000Z"))));
    EXPECT_EQ(generation(), 6);
}

// Two devices can each make a task for the same occurrence. Both tasks are kept but one may hold
// the key, and giving it to the smaller id brings every device to the same answer whatever the
// order of arrival.
TEST_F(SyncApply, TheSmallerTaskIdKeepsTheOccurrenceKey)
{
    for (bool smallerFirst : {true, false}) {
        SCOPED_TRACE(smallerFirst ? "smaller first" : "larger first");
        const QString smaller = ids(smallerFirst ? "121" : "123");
        const QString larger = ids(smallerFirst ? "122" : "124");
        // Each round has its own key, since the first round's task still holds k1. In the second
        // round 124 comes first and has k2, then loses it when 123 arrives.
        const QString key = smallerFirst ? QStringLiteral("k1") : QStringLiteral("k2");
        ASSERT_TRUE(apply(taskItem(smallerFirst ? smaller : larger, key)));
        ASSERT_TRUE(apply(taskItem(smallerFirst ? larger : smaller, key)));
        EXPECT_EQ(text("SELECT occurrence_key FROM tasks WHERE id = ?", {smaller}), key);
        EXPECT_EQ(text("SELECT occurrence_key FROM tasks WHERE id = ?", {larger}), std::nullopt);
    }
}

// For a task that is deleted on both sides, a received cause of block doesn't replace the user
// recorded here, while note does. When the item arrives without a deletion, the time and the cause
// are both cleared.
TEST_F(SyncApply, DeletedTasksKeepAKnownCause)
{
    applyAllGolden();
    const SyncItem deleted = golden(SyncKind::task, "task-full");
    exec("UPDATE tasks SET deleted_with = 'user' WHERE id = ?", {deleted.id});
    ASSERT_TRUE(apply(with(deleted, "deletedWith", JSONValue("block"))));
    EXPECT_EQ(text("SELECT deleted_with FROM tasks WHERE id = ?", {deleted.id}), "user");
    ASSERT_TRUE(apply(with(deleted, "deletedWith", JSONValue("note"))));
    EXPECT_EQ(text("SELECT deleted_with FROM tasks WHERE id = ?", {deleted.id}), "note");
    ASSERT_TRUE(apply(with(with(deleted, "deletedWith", std::nullopt), "deletedAt", std::nullopt)));
    EXPECT_EQ(text("SELECT deleted_with FROM tasks WHERE id = ?", {deleted.id}), std::nullopt);
    EXPECT_EQ(text("SELECT deleted_at FROM tasks WHERE id = ?", {deleted.id}), std::nullopt);
}

// A deletion from sync is a request that each kind answers in its own way: some rows go, some stay
// because they are still in use, and tasks, resources and events stay in any case shown here.
TEST_F(SyncApply, DeletionsFollowTheirKindsRule)
{
    applyAllGolden();
    // An item without a payload is how a deletion arrives.
    const auto gone = [&](SyncKind kind, const QString &id) {
        return apply(SyncItem{kind, id, std::nullopt, {}});
    };
    const QString defaultNotebook = *text("SELECT id FROM notebooks WHERE is_default = 1");
    const QString emptyNotebook = resultOf(store->organization().createNotebook(QStringLiteral("Empty"))).id;
    store->organization().addShortcut(ShortcutTarget::tag(ids("021"))).waitForFinished();
    const QString liveNote = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Live"))).id;
    const QString trashedNote = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Trashed"))).id;
    store->notes().trashNote(trashedNote).waitForFinished();
    struct Case {
        const char *name;
        SyncKind kind;
        QString id;
        // Takes the item's id as its one parameter; queries that need it twice write ?1 both
        // times.
        const char *check;
        std::int64_t expected;
    } cases[] = {
        {"stack: its notebooks leave it", SyncKind::stack, ids("001"),
         "SELECT (SELECT count(*) FROM stacks WHERE id = ?1) + (SELECT count(*) FROM notebooks WHERE stack_id = ?1)",
         0},
        {"notebook with a trashed note stays", SyncKind::notebook, ids("012"),
         "SELECT count(*) FROM notebooks WHERE id = ?", 1},
        {"default notebook stays", SyncKind::notebook, defaultNotebook, "SELECT count(*) FROM notebooks WHERE id = ?", 1},
        {"empty notebook goes", SyncKind::notebook, emptyNotebook, "SELECT count(*) FROM notebooks WHERE id = ?", 0},
        {"tag goes with its shortcut", SyncKind::tag, ids("021"),
         "SELECT (SELECT count(*) FROM tags WHERE id = ?1) + (SELECT count(*) FROM shortcuts WHERE entity_id = ?1)",
         0},
        {"live signature stays", SyncKind::signature, ids("041"), "SELECT count(*) FROM signatures WHERE id = ?", 1},
        {"deleted signature goes", SyncKind::signature, ids("042"), "SELECT count(*) FROM signatures WHERE id = ?", 0},
        {"reminder goes", SyncKind::reminder, ids("071"), "SELECT count(*) FROM reminders WHERE id = ?", 0},
        {"live note stays", SyncKind::note, liveNote, "SELECT count(*) FROM notes WHERE id = ?", 1},
        {"trashed note goes", SyncKind::note, trashedNote, "SELECT count(*) FROM notes WHERE id = ?", 0},
        {"task stays", SyncKind::task, ids("061"), "SELECT count(*) FROM tasks WHERE id = ?", 1},
        {"resource stays", SyncKind::resource, ids("031"), "SELECT count(*) FROM resources WHERE id = ?", 1},
        {"event stays", SyncKind::localEvent, ids("081"), "SELECT count(*) FROM local_events WHERE id = ?", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // True even where the row stays: the deletion has been dealt with and needn't be offered
        // again.
        EXPECT_TRUE(gone(c.kind, c.id));
        EXPECT_EQ(count(c.check, {c.id}), c.expected);
    }
    // The tag's notes are no longer found by its name.
    const QString tags =
        text("SELECT tags FROM notes_fts WHERE rowid = (SELECT seq FROM notes WHERE id = ?)", {ids("092")}).value_or("");
    // The note had both tags, and the index row is found through notes.seq. It must be rewritten
    // when a tag goes, or a search for Work would still find the note.
    EXPECT_TRUE(tags.contains(QStringLiteral("Travel"))) << tags.toStdString();
    EXPECT_FALSE(tags.contains(QStringLiteral("Work"))) << tags.toStdString();
}

// An item is written just when the library's present hash equals the one passed in, so a local
// change made in between isn't overwritten. An empty result means the hashes differ, and nothing
// is written. The word deleted is the hash of an item the library doesn't have.
TEST_F(SyncApply, ConditionalApplyChecksTheLocalHash)
{
    const SyncItem stack = golden(SyncKind::stack, "stack");
    EXPECT_EQ(resultOf(store->sync().applySyncItem(stack, QStringLiteral("stale"))), std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM stacks"), 0);
    EXPECT_EQ(resultOf(store->sync().applySyncItem(stack, QStringLiteral("deleted"))), true);
    const QString held = item(SyncKind::stack, stack.id).hash();
    const SyncItem renamed = with(stack, "name", JSONValue("Renamed"));
    // The stack exists now, so deleted no longer matches; its actual hash, read above, does.
    EXPECT_EQ(resultOf(store->sync().applySyncItem(renamed, QStringLiteral("deleted"))), std::nullopt);
    EXPECT_EQ(resultOf(store->sync().applySyncItem(renamed, held)), true);
    EXPECT_EQ(text("SELECT name FROM stacks WHERE id = ?", {stack.id}), "Renamed");
}

// Choosing the recorded version swaps the two: it becomes the task, and the version it replaces
// goes into sync_conflicts, so the choice loses neither.
TEST_F(SyncApply, UsingARecordedTaskVersionKeepsTheCurrentOneResolved)
{
    applyAllGolden();
    const SyncItem other = with(golden(SyncKind::task, "task-least"), "title", JSONValue("Call Ann back"));
    store->sync().recordSyncConflict(other, QStringLiteral("Phone")).waitForFinished();
    const std::vector<SyncConflict> open = resultOf(store->sync().unresolvedSyncConflicts());
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].title, "Call Ann back");
    ASSERT_TRUE(resultOf(store->sync().useSyncConflictVersion(open[0].id)));
    EXPECT_EQ(text("SELECT title FROM tasks WHERE id = ?", {other.id}), "Call Ann back");
    // Stamped with the moment it was chosen (the fixture's clock), not the recorded time.
    EXPECT_TRUE(text("SELECT updated_at FROM tasks WHERE id = ?", {other.id})->startsWith(QStringLiteral("2023-11-14")));
    EXPECT_TRUE(resultOf(store->sync().unresolvedSyncConflicts()).empty());
    // The replaced version has no device, as it came from this library. It doesn't count as
    // unresolved, so the user isn't asked about it again.
    EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts WHERE item_id = ? AND device IS NULL"
                    " AND json_extract(payload, '$.title') = 'Call Ann'",
                    {other.id}),
              1);
}

} // namespace
} // namespace tovra
