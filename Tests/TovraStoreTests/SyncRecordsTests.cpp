/*
 * Exercises the sync layer of a note store against a real SQLite library: items are built from
 * stored rows, changed, applied again, and the resulting columns compared. A fixture shares one
 * open store between its helpers, which create notes, read single columns and count revisions,
 * while raw SQL seeds states the public calls would not produce. Store calls are asynchronous, so
 * a step is finished with resultOf or waitForFinished before the next one reads its effect. Much
 * of what is checked rests on hashes: an item's hash guards writes, ties a stored base to its
 * record, and tells whether a note was stored exactly as sent.
 */
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/PreparedDocument.h"

#include "SyncTestSupport.h"
#include "TestBlobCipher.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>

namespace tovra {
namespace {

using namespace test;

using test::json;
// Sends the tree through the same preparation as PreparedDocument and decodes the result, so
// expectations compare parsed values and not text. The using-declaration above matters: without it
// this overload would hide the test namespace's helper of the same name from the calls that pass
// raw JSON text.
JSONValue json(const DocNode &document) { return JSONValue::decode(PreparedDocument::prepare(document).json); }

// Adds shorthands for notes on top of SyncLibrary. A member declared here hides base members of
// the same name, so item and count are brought in again with using; dropping either would break
// the calls with a SyncKind or with SQL text.
class SyncRecords : public SyncLibrary {
protected:
    using SyncLibrary::item;
    SyncItem item(const QString &id) { return item(SyncKind::note, id); }
    QString note(const char *title, const DocNode &document)
    {
        // No notebook is given, so the note lands in the default notebook. The test about
        // replacing the default notebook depends on that.
        return resultOf(store->notes().createNote(std::nullopt, QString::fromUtf8(title), document)).id;
    }
    // Reads the first column of one row, with the id bound to the statement's single placeholder.
    // The result of queryOne is dereferenced unchecked, so the row must exist; a nullable column
    // needs T to be an optional QString, and a T that is neither text form is read as an integer.
    // T cannot be deduced and has to be named by the caller.
    template <typename T>
    T one(const char *sql, const QString &id)
    {
        return onWriter([&](StoreWriter &w) {
            return *w.db().queryOne(sql, {id}, [](const Row &r) {
                // This has to be if constexpr: with a plain if, the three returns would have
                // different types and the lambda's return type could not be deduced.
                if constexpr (std::is_same_v<T, QString>)
                    return r.text(0);
                else if constexpr (std::is_same_v<T, std::optional<QString>>)
                    return r.optionalText(0);
                else
                    return r.integer(0);
            });
        });
    }
    std::vector<RevisionReason> reasons(const QString &id)
    {
        std::vector<RevisionReason> out;
        for (const NoteRevision &r : resultOf(store->versions().revisions(id)))
            out.push_back(r.reason);
        return out;
    }
    using SyncLibrary::count;
    // Counts through the public revision list and not through SQL, so it sees what a user of the
    // version history would see. It overloads the SQL-based count from the base class; the first
    // argument decides which one runs.
    std::int64_t count(RevisionReason reason, const QString &id)
    {
        const auto all = reasons(id);
        return std::count(all.begin(), all.end(), reason);
    }

};

TEST_F(SyncRecords, NotePayloadHoldsTheStoredFields)
{
    const DocNode document = paragraphs({"hello"});
    const QString id = note("Trip", document);
    const Tag b = resultOf(store->organization().createTag(QStringLiteral("zeta")));
    const Tag a = resultOf(store->organization().createTag(QStringLiteral("alpha")));
    resultOf(store->organization().setTags(id, {a.id, b.id}));
    const auto location = NoteLocation::make(48.1, 11.5, 150, Instant(1.6e9), QStringLiteral("Munich"),
                                             QStringLiteral("device"));
    ASSERT_TRUE(location);
    resultOf(store->notes().setLocation(id, location));
    resultOf(store->notes().setPinned(id, true));
    // Trashing comes last so that deletedAt has a value to compare. A trashed note still yields a
    // full payload, unlike one that no longer exists.
    store->notes().trashNote(id).waitForFinished();

    const SyncItem synced = item(id);
    ASSERT_TRUE(synced.payload);
    EXPECT_EQ(synced.kind, SyncKind::note);
    EXPECT_TRUE(synced.blobs.empty());
    const QString notebook = one<QString>("SELECT notebook_id FROM notes WHERE id = ?", id);
    // A placeholder can bind a value but not a column name, so the name is joined into the SQL.
    // The temporary string behind c_str() lives until the whole expression ends, which covers the
    // call to one.
    const auto text = [&](const char *column) {
        return JSONValue(one<QString>(
            (std::string("SELECT ") + column + " FROM notes WHERE id = ?").c_str(), id));
    };
    // The payload is expected to list tag ids in ascending id order. Neither the order passed to
    // setTags nor the tag names decide it, so the expected ids are sorted here first.
    std::vector<QString> tags{a.id, b.id};
    std::sort(tags.begin(), tags.end());
    struct Case {
        const char *key;
        JSONValue expected;
    } cases[] = {
        {"id", JSONValue(id)},
        {"notebookId", JSONValue(notebook)},
        {"title", JSONValue("Trip")},
        {"document", json(document)},
        {"createdAt", text("created_at")},
        {"updatedAt", text("updated_at")},
        {"deletedAt", text("deleted_at")},
        {"isPinned", JSONValue(true)},
        {"tagIds", JSONValue(JSONValue::Array{JSONValue(tags[0]), JSONValue(tags[1])})},
        {"location", location->json()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const JSONValue *value = synced.payload->find(QString::fromUtf8(c.key));
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expected);
    }
    // The loop only proves that the ten listed keys are there. Comparing the sizes also catches an
    // eleventh key, so a field added to the payload needs a row in the table.
    EXPECT_EQ(synced.payload->objectValue()->size(), std::size(cases));
}

TEST_F(SyncRecords, PlainNoteMissingDocumentAndMissingNote)
{
    const QString id = note("Plain", paragraphs({"x"}));
    const SyncItem plain = item(id);
    ASSERT_TRUE(plain.payload);
    // Two conventions meet here: an empty tag list and an unset pin are written out as [] and
    // false, while a missing deletion time or location leaves its key out. Since the hash is taken
    // from the item, mixing up absent and empty would make equal notes look different.
    EXPECT_EQ(*plain.payload->find(QStringLiteral("tagIds")), JSONValue(JSONValue::Array{}));
    EXPECT_EQ(*plain.payload->find(QStringLiteral("isPinned")), JSONValue(false));
    EXPECT_FALSE(plain.payload->find(QStringLiteral("deletedAt")));
    EXPECT_FALSE(plain.payload->find(QStringLiteral("location")));

    // Removes just the document row, a state set up directly in the database. The payload must
    // then carry an explicit null document and a hash other than "deleted", so that a note with a
    // lost document is not mistaken for one that was removed.
    onWriter([&](StoreWriter &w) { return w.db().execute("DELETE FROM note_documents WHERE note_id = ?", {id}); });
    const SyncItem bare = item(id);
    ASSERT_TRUE(bare.payload);
    EXPECT_TRUE(bare.payload->find(QStringLiteral("document"))->isNull());
    EXPECT_NE(bare.hash(), "deleted");

    // An id without a note is no error: it gives an item without a payload, whose hash is the
    // fixed word "deleted". Later tests use that hash as the guard for notes that do not exist
    // yet.
    const SyncItem gone = item(QStringLiteral("no-such-note"));
    EXPECT_TRUE(gone.isDeleted());
    EXPECT_EQ(gone.hash(), "deleted");
}

TEST_F(SyncRecords, ConflictIsRecordedWithItsRevision)
{
    const QString id = note("Mine", paragraphs({"mine"}));
    const SyncItem other = item(id);
    onWriter([&](StoreWriter &w) {
        SyncWriter(w).recordSyncConflict(other, QStringLiteral("Laptop"));
        return 0;
    });
    // This local struct hides the database row type of the same name, which is why the lambda
    // below spells out tovra::Row for its parameter.
    struct Row {
        QString kind, payload;
        std::optional<QString> device, resolved;
    };
    const auto rows = onWriter([&](StoreWriter &w) {
        return w.db().query("SELECT kind, payload, device, resolved_at FROM sync_conflicts WHERE item_id = ?", {id},
                            [](const tovra::Row &r) {
                                return Row{r.text(0), r.text(1), r.optionalText(2), r.optionalText(3)};
                            });
    });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "note");
    // Compared after decoding, so the test does not depend on how the stored text is spaced or
    // ordered.
    EXPECT_EQ(JSONValue::decode(rows[0].payload.toUtf8()), *other.payload);
    EXPECT_EQ(rows[0].device, "Laptop");
    EXPECT_FALSE(rows[0].resolved);
    // The losing version is kept twice: as a row in sync_conflicts and as a revision of the note
    // with the reason conflict, which puts it in the note's version history.
    EXPECT_EQ(count(RevisionReason::conflict, id), 1);

    onWriter([&](StoreWriter &w) {
        SyncWriter(w).resolveSyncConflicts(SyncKind::note, id);
        return 0;
    });
    // Resolving stamps the row and does not delete it. The read itself relies on that, because the
    // helper dereferences the row it expects to find.
    EXPECT_TRUE(one<std::optional<QString>>("SELECT resolved_at FROM sync_conflicts WHERE item_id = ?", id));
}

TEST_F(SyncRecords, ConflictWithoutAUsableDocumentOrNoteAddsNoRevision)
{
    struct Case {
        const char *name;
        // Has three outcomes: an empty function leaves the payload read from the note, a returned
        // value replaces it, and a returned nullopt turns the item into a deletion.
        std::function<std::optional<JSONValue>(const QString &)> payload;
        bool deleteNote;
    } cases[] = {
        {"the note was deleted for good", nullptr, true},
        {"document null", [](const QString &) { return json(R"({"title":"T","document":null})"); }, false},
        {"document invalid", [](const QString &) { return json(R"({"title":"T","document":{"type":"nope"}})"); },
         false},
        {"a deletion", [](const QString &) { return std::nullopt; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = note("T", paragraphs({"a"}));
        // Read before the note may be deleted below. In the first case the conflict therefore
        // carries a perfectly usable document, and the missing note alone is the reason no
        // revision is added.
        SyncItem recorded = item(id);
        if (c.payload)
            recorded.payload = c.payload(id);
        if (c.deleteNote) {
            store->notes().trashNote(id).waitForFinished();
            store->notes().deleteNotePermanently(id).waitForFinished();
        }
        onWriter([&](StoreWriter &w) {
            SyncWriter(w).recordSyncConflict(recorded, std::nullopt);
            return 0;
        });
        // The conflict row is written in all four cases; only the revision depends on having both
        // a note and a readable document. A version from elsewhere is thus recorded even where the
        // history cannot hold it.
        EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM sync_conflicts WHERE item_id = ?", id), 1);
        EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM note_revisions WHERE note_id = ?"
                                    " AND reason = 'conflict'",
                                    id),
                  0);
    }
}

TEST_F(SyncRecords, OutsideChangesKeepTheFirstBase)
{
    const DocNode original = paragraphs({"first", "last"});
    const QString id = note("Plan", original);
    // Starts from the payload as stored at that moment and swaps only title and document, so the
    // other fields never count as changes. Inside this test it hides the fixture's own apply.
    auto apply = [&](const char *title, const DocNode &document) {
        JSONValue::Object payload = *item(id).payload->objectValue();
        payload.insert_or_assign(QStringLiteral("title"), JSONValue(title));
        payload.insert_or_assign(QStringLiteral("document"), json(document));
        return onWriter([&](StoreWriter &w) { return SyncWriter(w).applySyncItem(SyncItem{SyncKind::note, id, JSONValue(payload), {}}); });
    };

    ASSERT_TRUE(apply("Plan", paragraphs({"first", "last, synced"})));
    // The base is the title and document as they were before the first synced change arrived, here
    // "Plan" with "first" and "last". It is stored as a small object with just those two keys.
    const QString base = one<QString>("SELECT outside_base FROM notes WHERE id = ?", id);
    EXPECT_EQ(JSONValue::decode(base.toUtf8()),
              JSONValue(JSONValue::Object{{QStringLiteral("title"), JSONValue("Plan")},
                                          {QStringLiteral("document"), json(original)}}));
    ASSERT_TRUE(apply("Plan 2", paragraphs({"first", "last, synced twice"})));
    // Two differing items have arrived, so the version stands at 2 and the pending flag is set,
    // yet the base is still the text captured at the first one. Each of the two changes also left
    // a revision with the reason sync.
    EXPECT_EQ(one<std::int64_t>("SELECT outside_version FROM notes WHERE id = ?", id), 2);
    EXPECT_EQ(one<std::int64_t>("SELECT outside_pending FROM notes WHERE id = ?", id), 1);
    EXPECT_EQ(one<QString>("SELECT outside_base FROM notes WHERE id = ?", id), base);
    EXPECT_EQ(one<QString>("SELECT title FROM notes WHERE id = ?", id), "Plan 2");
    EXPECT_EQ(count(RevisionReason::sync, id), 2);

    // The same content again is no outside change.
    ASSERT_TRUE(apply("Plan 2", paragraphs({"first", "last, synced twice"})));
    EXPECT_EQ(one<std::int64_t>("SELECT outside_version FROM notes WHERE id = ?", id), 2);
    EXPECT_EQ(count(RevisionReason::sync, id), 2);

    // The editor still holds the original: its edit of the first paragraph is merged in.
    const EditorSave save =
        resultOf(store->notes().save(id, QStringLiteral("Plan"), paragraphs({"first, mine", "last"}), 1, 0));
    // A three-way merge against the kept base. The base has "first" and "last", the editor "first,
    // mine" and "last", the store "first" and "last, synced twice", so each side changed one
    // paragraph and both changes survive. The editor's title equals the base title "Plan", so the
    // synced "Plan 2" wins. Had the base moved on with the second change, the editor's untouched
    // "last" would have looked like an edit.
    ASSERT_TRUE(save.rebased);
    EXPECT_FALSE(save.keptOther);
    EXPECT_EQ(save.rebased->document, paragraphs({"first, mine", "last, synced twice"}));
    EXPECT_EQ(save.rebased->title, "Plan 2");
}

TEST_F(SyncRecords, RefusedSyncedNotesChangeNothing)
{
    const QString id = note("Keep", paragraphs({"keep"}));
    const JSONValue::Object good = *item(id).payload->objectValue();
    struct Case {
        const char *name;
        const char *key;
        std::optional<JSONValue> value; // none: the key is removed
    } cases[] = {
        {"no document", "document", std::nullopt},
        {"invalid document", "document", json(R"({"type":"nope"})")},
        {"updatedAt not a time", "updatedAt", JSONValue("yesterday")},
        {"createdAt not text", "createdAt", JSONValue(5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JSONValue::Object payload = good;
        // The title is changed in every case although it is valid. Were a refused item applied in
        // part, the title would no longer read "Keep", so the check below shows that validation
        // comes before any lasting write.
        payload.insert_or_assign(QStringLiteral("title"), JSONValue("Changed"));
        if (c.value)
            payload.insert_or_assign(QString::fromUtf8(c.key), *c.value);
        else
            payload.erase(QString::fromUtf8(c.key));
        // Refusal is reported as false and not as an exception, and the outside version stays 0,
        // so an editor holding the note has nothing to merge.
        EXPECT_FALSE(onWriter([&](StoreWriter &w) { return SyncWriter(w).applySyncItem(SyncItem{SyncKind::note, id, JSONValue(payload), {}}); }));
        EXPECT_EQ(one<QString>("SELECT title FROM notes WHERE id = ?", id), "Keep");
        EXPECT_EQ(one<std::int64_t>("SELECT outside_version FROM notes WHERE id = ?", id), 0);
    }
}

TEST_F(SyncRecords, TheFeedPagesByPosition)
{
    exec("DELETE FROM sync_changes"); // the default notebook's row
    EXPECT_EQ(resultOf(store->sync().latestSyncChange()), 0);
    // The sequence numbers have gaps on purpose: a position is a value to continue after, not a
    // row count or an offset.
    exec("INSERT INTO sync_changes (seq, kind, item_id) VALUES (5, 'note', 'a'), (9, 'tag', 'b'), (12, 'note', 'c')");
    using K = SyncKey;
    // Asks for at most two rows behind the given position. From 0 that gives rows 5 and 9 and the
    // position 9; from 9 it gives row 12 alone; from 12 nothing is left and the position comes
    // back unchanged.
    const auto page = [&](std::int64_t after) { return resultOf(store->sync().syncChanges(after, 2)); };
    EXPECT_EQ(page(0), (SyncChanges{{K{SyncKind::note, "a"}, K{SyncKind::tag, "b"}}, 9}));
    EXPECT_EQ(page(9), (SyncChanges{{K{SyncKind::note, "c"}}, 12}));
    EXPECT_EQ(page(12), (SyncChanges{{}, 12}));
    // A kind this code does not know gives no key, but the position still moves from 12 to 14.
    // Without that a reader would ask from 12 again and again and stay stuck in front of the row.
    exec("INSERT INTO sync_changes (seq, kind, item_id) VALUES (14, 'gadget', 'd')");
    EXPECT_EQ(page(12), (SyncChanges{{}, 14}));
    EXPECT_EQ(resultOf(store->sync().latestSyncChange()), 14);

    // Three saves leave one row, behind every other.
    const QString id = note("Once", paragraphs({"a"}));
    store->organization().createTag(QStringLiteral("later")).waitForFinished();
    store->notes().save(id, QStringLiteral("Twice"), std::nullopt, 1).waitForFinished();
    store->notes().save(id, QStringLiteral("Thrice"), std::nullopt, 2).waitForFinished();
    EXPECT_EQ(count("SELECT count(*) FROM sync_changes WHERE item_id = ?", {id}), 1);
    // The tag created between the note and its saves would be last if saving kept the note's old
    // position. The comparison yields 1 only when the note's row has the highest sequence number,
    // so a reader already past the old position meets the note again.
    EXPECT_EQ(count("SELECT max(seq) = (SELECT seq FROM sync_changes WHERE item_id = ?) FROM sync_changes", {id}), 1);
    store->sync().markSyncChanged(SyncKind::tag, QStringLiteral("b")).waitForFinished();
    // Starting one before the latest position leaves room for the last row only. That it is the
    // tag "b", first seen at 9, shows that marking an item moves its existing row to the end.
    EXPECT_EQ(resultOf(store->sync().syncChanges(resultOf(store->sync().latestSyncChange()) - 1, 5)).keys,
              std::vector<SyncKey>{K(SyncKind::tag, "b")});
}

TEST_F(SyncRecords, AllKeysKeepTrashedAndDeletedRowsOnly)
{
    const QString trashed = note("Trashed", paragraphs({"a"}));
    store->notes().trashNote(trashed).waitForFinished();
    // Both resources bind the same made-up digest through ?1 and differ in orphaned_at: the
    // orphaned one has to stay out of the key list, the live one in it.
    exec("INSERT INTO resources (id, sha256, filename, mime_type, byte_size, kind, created_at, orphaned_at)"
         " VALUES ('r-orphan', ?1, 'a', 'text/plain', 1, 'file', 't', 't'), ('r-live', ?1, 'b', 'text/plain', 1, 'file', 't', NULL)",
         {QString(64, QLatin1Char('a'))});
    exec("INSERT INTO local_events (id, title, all_day, start_date, end_date, sort_start, created_at, updated_at,"
         " deleted_at) VALUES ('e1', 'Gone', 1, '2025-01-01', '2025-01-02', 't', 't', 't', 't')");
    // The two links differ in what they point at. The one to a local event is listed for sync,
    // even though that event is deleted; the one holding an external key is not.
    exec("INSERT INTO calendar_links (id, note_id, local_event_id, created_at) VALUES ('l-local', 'n', 'e1', 't')");
    exec("INSERT INTO calendar_links (id, note_id, external_key, created_at) VALUES ('l-provider', 'n', 'google/x', 't')");
    const std::vector<SyncKey> keys = resultOf(store->sync().allSyncKeys());
    const auto has = [&](SyncKind kind, const QString &id) {
        return std::find(keys.begin(), keys.end(), SyncKey(kind, id)) != keys.end();
    };
    EXPECT_TRUE(has(SyncKind::note, trashed));
    EXPECT_TRUE(has(SyncKind::resource, QStringLiteral("r-live")));
    EXPECT_FALSE(has(SyncKind::resource, QStringLiteral("r-orphan")));
    EXPECT_TRUE(has(SyncKind::localEvent, QStringLiteral("e1")));
    EXPECT_TRUE(has(SyncKind::eventLink, QStringLiteral("l-local")));
    EXPECT_FALSE(has(SyncKind::eventLink, QStringLiteral("l-provider")));
    // Keys come ordered by kind and, within a kind, by id. The comparator spells this out, so a
    // change to the query's ordering fails here.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const SyncKey &a, const SyncKey &b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    }));
}

TEST_F(SyncRecords, BasesBelongToTheRecordsHash)
{
    const QString target = QStringLiteral("primary");
    const QString id = note("Based", paragraphs({"a"}));
    const SyncItem agreed = item(id);
    // Saves the record under the given hash and offers an item as its base. The remote revision is
    // always "rev", so the cases below differ only in the hash and the item.
    const auto save = [&](const QString &hash, const std::optional<SyncItem> &with) {
        store->sync().saveSyncRecord(target, SyncKind::note, id, SyncRecord{hash, QStringLiteral("rev")}, with)
            .waitForFinished();
    };
    save(QStringLiteral("other"), agreed); // a hash that does not match stores no base
    EXPECT_FALSE(resultOf(store->sync().syncBase(target, SyncKind::note, id)));
    save(agreed.hash(), agreed);
    EXPECT_EQ(resultOf(store->sync().syncBase(target, SyncKind::note, id)), agreed.payload);
    EXPECT_EQ(resultOf(store->sync().syncRecord(target, SyncKind::note, id)), (SyncRecord{agreed.hash(), QStringLiteral("rev")}));
    // The map of records for a target is keyed by kind and id joined with a slash, so equal ids of
    // different kinds stay apart.
    EXPECT_EQ(resultOf(store->sync().syncRecords(target)).at(QStringLiteral("note/") + id).hash, agreed.hash());

    // A record that moves on leaves its base behind unseen, then removes it.
    exec("UPDATE sync_items SET hash = 'moved' WHERE item_id = ?", {id});
    EXPECT_FALSE(resultOf(store->sync().syncBase(target, SyncKind::note, id)));
    save(QStringLiteral("newer"), std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM sync_bases"), 0);
    // An unreadable stored base reads as none.
    save(agreed.hash(), agreed);
    // The brackets balance, giving an array nested 200 levels deep, which is well-formed by the
    // grammar of JSON. The read must still answer with no base and not fail, though the hashes
    // match again.
    exec("UPDATE sync_bases SET payload = ? ", {QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'))});
    EXPECT_FALSE(resultOf(store->sync().syncBase(target, SyncKind::note, id)));

    // The hash does match here, so the refusal to store a base comes from the kind: a task's
    // record is saved without one.
    const SyncItem task{SyncKind::task, QStringLiteral("t"), json(R"({"id":"t"})"), {}};
    store->sync().saveSyncRecord(target, SyncKind::task, task.id, SyncRecord{task.hash(), {}}, task).waitForFinished();
    EXPECT_EQ(count("SELECT count(*) FROM sync_bases WHERE kind = 'task'"), 0);
}

TEST_F(SyncRecords, ARenamedTargetsBasesReplaceTheOldOnes)
{
    // Notes whose bases the two targets agree on, differ on, or that only one of them has.
    exec("INSERT INTO sync_bases VALUES ('primary', 'note', 'same', 'h1', '{\"v\":1}'),"
         " ('migration-1', 'note', 'same', 'h1', '{\"v\":1}'),"
         " ('primary', 'note', 'differs', 'h1', '{\"v\":1}'), ('migration-1', 'note', 'differs', 'h2', '{\"v\":2}'),"
         " ('primary', 'note', 'old only', 'h1', '{\"v\":1}'),"
         " ('migration-1', 'note', 'new only', 'h3', '{\"v\":3}'),"
         " ('secondary', 'note', 'same', 'h9', '{\"v\":9}')");
    // Joins id, hash and payload of a row into one string, so that whole sets of rows can be
    // compared as plain lists.
    const auto bases = [&](const char *target) {
        return onDB([target](Connection &db) {
            return db.query("SELECT item_id || ' ' || hash || ' ' || payload FROM sync_bases WHERE target = ?"
                            " ORDER BY item_id",
                            {QString::fromLatin1(target)}, [](const Row &r) { return r.text(0); });
        });
    };
    // Taken before the rename, because the source rows are gone afterwards. It holds "differs"
    // with h2, "new only" with h3 and "same" with h1.
    const std::vector<QString> moving = bases("migration-1");
    // Secure delete is eased for the twins alone: the connection keeps its own setting after.
    onDB([](Connection &db) { db.executeScript("PRAGMA secure_delete = ON"); });
    store->sync().renameSyncTarget(QStringLiteral("migration-1"), QStringLiteral("primary")).waitForFinished();
    EXPECT_EQ(onDB([](Connection &db) { return db.pragmaInt("secure_delete"); }), 1);
    // The old target's bases must end up exactly as the moved ones were: "differs" goes from h1 to
    // h2, "new only" arrives, and "old only" disappears although nothing replaces it. Merging the
    // two sets would leave a base behind that the renamed target never had.
    EXPECT_EQ(bases("primary"), moving);
    EXPECT_TRUE(bases("migration-1").empty());
    EXPECT_EQ(bases("secondary"), (std::vector<QString>{QStringLiteral("same h9 {\"v\":9}")}));
}

TEST_F(SyncRecords, TargetOperationsTouchOnlyTheirOwnKeys)
{
    // Rebuilds the three tables before each operation, since each one deletes or moves rows. With
    // ?1 bound to primary, the row's hash is h-primary and the meta keys are primary.cursor and
    // primary.pushed.
    const auto seed = [&] {
        exec("DELETE FROM sync_items");
        exec("DELETE FROM sync_bases");
        exec("DELETE FROM sync_meta");
        for (const char *target : {"primary", "secondary", "migration-1"}) {
            exec("INSERT INTO sync_items VALUES (?1, 'note', 'n', 'h-' || ?1, 'rev', 't')", {target});
            exec("INSERT INTO sync_bases VALUES (?1, 'note', 'n', 'h-' || ?1, '{}')", {target});
            exec("INSERT INTO sync_meta VALUES (?1 || '.cursor', 'c-' || ?1), (?1 || '.pushed', '1')", {target});
        }
        // These keys belong to none of the three targets. The key primaryx.cursor begins with the
        // word primary but not with "primary.", so it catches code that matches a target's keys by
        // name without the dot.
        exec("INSERT INTO sync_meta VALUES ('device.id', 'd'), ('library.id', 'l'), ('primaryx.cursor', 'x')");
    };
    const auto keys = [&] {
        return onDB([](Connection &db) {
            return db.query("SELECT key || '=' || value FROM sync_meta ORDER BY key", {},
                            [](const Row &r) { return r.text(0); });
        });
    };
    const auto rows = [&](const char *table, const char *target) {
        return count((std::string("SELECT count(*) FROM ") + table + " WHERE target = ?").c_str(), {target});
    };

    seed();
    store->sync().clearSyncTarget(QStringLiteral("primary")).waitForFinished();
    EXPECT_EQ(rows("sync_items", "primary") + rows("sync_bases", "primary"), 0);
    EXPECT_EQ(rows("sync_items", "secondary"), 1);
    // Nine keys were seeded, and exactly two are gone: the cursor and the pushed mark of primary.
    // The device and library ids must outlive the clearing of a target.
    EXPECT_EQ(keys(), (std::vector<QString>{"device.id=d", "library.id=l", "migration-1.cursor=c-migration-1",
                                            "migration-1.pushed=1", "primaryx.cursor=x", "secondary.cursor=c-secondary",
                                            "secondary.pushed=1"}));

    seed();
    store->sync().forgetRemoteRevisions(QStringLiteral("primary")).waitForFinished();
    // Only what was known about the remote side is dropped: the revision becomes empty and the
    // cursor is removed. The hash and the base stay, so the target still knows which content was
    // last agreed on.
    EXPECT_EQ(resultOf(store->sync().syncRecord(QStringLiteral("primary"), SyncKind::note, QStringLiteral("n"))),
              (SyncRecord{QStringLiteral("h-primary"), std::nullopt}));
    EXPECT_EQ(rows("sync_bases", "primary"), 1);
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("primary.cursor"))), std::nullopt);
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("secondary.cursor"))), "c-secondary");
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("device.id"))), "d");

    seed();
    store->sync().renameSyncTarget(QStringLiteral("migration-1"), QStringLiteral("primary")).waitForFinished();
    EXPECT_EQ(rows("sync_items", "migration-1") + rows("sync_bases", "migration-1"), 0);
    // Both targets had a record for the same note, and the moved one must win. The same holds for
    // the cursor, which would otherwise continue from a position belonging to the target that was
    // replaced.
    EXPECT_EQ(resultOf(store->sync().syncRecord(QStringLiteral("primary"), SyncKind::note, QStringLiteral("n")))->hash,
              "h-migration-1");
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("primary.cursor"))), "c-migration-1");
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("migration-1.cursor"))), std::nullopt);
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("primaryx.cursor"))), "x");

    // Onto its own name: nothing changes.
    store->sync().renameSyncTarget(QStringLiteral("secondary"), QStringLiteral("secondary")).waitForFinished();
    EXPECT_EQ(rows("sync_items", "secondary"), 1);
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("secondary.cursor"))), "c-secondary");

    store->sync().setSyncMeta(QStringLiteral("device.id"), QStringLiteral("e")).waitForFinished();
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("device.id"))), "e");
    // Writing nullopt removes the value: the key then reads like one that was never set.
    store->sync().setSyncMeta(QStringLiteral("device.id"), std::nullopt).waitForFinished();
    EXPECT_EQ(resultOf(store->sync().syncMeta(QStringLiteral("device.id"))), std::nullopt);
}

TEST_F(SyncRecords, BlobsAreCheckedAndGivenBackPlain)
{
    const QByteArray bytes("attachment bytes");
    const QString sha = SHA256Hex::digest(bytes);
    EXPECT_EQ(resultOf(store->sync().blobData(sha)), std::nullopt);
    // The bytes are offered under the digest of other content. The store has to compute the digest
    // itself and refuse with documentRejected, and the two checks after it show that nothing was
    // left behind under either the claimed or the real digest.
    const auto refused = refusal<StoreError>([&] { store->sync().storeBlob(bytes, SHA256Hex::digest("other")).waitForFinished(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), StoreError::Kind::documentRejected);
    EXPECT_FALSE(store->sync().hasBlob(SHA256Hex::digest("other")));
    EXPECT_FALSE(store->sync().hasBlob(sha));
    store->sync().storeBlob(bytes, sha).waitForFinished();
    EXPECT_TRUE(store->sync().hasBlob(sha));
    EXPECT_EQ(resultOf(store->sync().blobData(sha)), bytes);

    // A sealed library hands out the plain bytes, not the sealed file.
    class NullJournal : public WorkingCopyJournal {
    public:
        // The journal may drop what it is given because this working copy is never reopened; the
        // blob is read back through the same open store.
        void append(const WorkingCopyChanges &) override {}
        void replace(const QByteArray &) override {}
    };
    auto sealed = NoteStore::openWorkingCopy(std::optional<QByteArray>(), {}, std::make_shared<NullJournal>(),
                                             std::make_shared<TestBlobCipher>(), m_dir.filePath(QStringLiteral("vault")));
    sealed->sync().storeBlob(bytes, sha).waitForFinished();
    EXPECT_TRUE(sealed->sync().hasBlob(sha));
    EXPECT_EQ(resultOf(sealed->sync().blobData(sha)), bytes);
}

TEST_F(SyncRecords, ResourceUseAndTheLibrarySummary)
{
    const QString id = note("Counted", paragraphs({"a"}));
    store->notes().trashNote(id).waitForFinished();
    exec("INSERT INTO resources (id, sha256, filename, mime_type, byte_size, kind, created_at, orphaned_at)"
         " VALUES ('r-orphan', ?1, 'a', 'text/plain', 100, 'file', 't', 't'), ('r-sig', ?1, 'b', 'image/png', 7, 'image', 't', NULL)",
         {QString(64, QLatin1Char('a'))});
    // The signature is itself marked deleted, yet its picture still counts as in use. It is not
    // used by notes, however, so the two questions have different answers for the same resource.
    exec("INSERT INTO signatures (id, name, resource_id, width, height, created_at, updated_at, deleted_at)"
         " VALUES ('s', 'S', 'r-sig', 1, 1, 't', 't', 't')");
    EXPECT_TRUE(resultOf(store->sync().isResourceInUse(QStringLiteral("r-sig"))));
    EXPECT_FALSE(resultOf(store->sync().isResourceUsedByNotes(QStringLiteral("r-sig"))));
    EXPECT_FALSE(resultOf(store->sync().isResourceInUse(QStringLiteral("r-orphan"))));
    const LibrarySummary summary = resultOf(store->sync().librarySummary());
    // The 7 is the size of the signature's picture. The orphaned resource of 100 bytes is left
    // out; counting it would give 107.
    EXPECT_EQ(summary, (LibrarySummary{1, 1, 1, 7}));
}

TEST_F(SyncRecords, SyncedNotesTakeTheirOtherFields)
{
    const Tag tag = resultOf(store->organization().createTag(QStringLiteral("zebra")));
    const QString id = note("Plain", paragraphs({"a"}));
    const SyncItem base = item(id);
    // Searches and looks for this one note among at most ten hits, so other matches do not disturb
    // the answer.
    const auto findable = [&](const char *words) {
        for (const SearchHit &hit : resultOf(store->search().search(QString::fromUtf8(words), std::nullopt, 10)))
            if (hit.id() == id)
                return true;
        return false;
    };
    const auto location = json(R"({"accuracy":150,"capturedAt":"2025-01-31T09:05:07.000Z","latitude":48.137,)"
                               R"("longitude":11.575,"place":"Munich","source":"device"})");
    // Builds one item that mixes good and unusable fields while keeping title and document. None
    // of the odd values makes the item fail: the unknown tag is dropped and the known one kept, an
    // unknown notebook becomes the default one, and a time without milliseconds is stored with
    // them.
    SyncItem changed = with(base, "tagIds", JSONValue(JSONValue::Array{JSONValue(tag.id), JSONValue("unknown-tag")}));
    changed = with(changed, "location", location);
    // This is the text "true" and not a boolean, so it must not pin the note; the column is
    // expected to hold 0.
    changed = with(changed, "isPinned", JSONValue("true"));
    changed = with(changed, "notebookId", JSONValue("no-such-notebook"));
    changed = with(changed, "updatedAt", JSONValue("2025-02-01T10:00:00Z"));
    ASSERT_TRUE(apply(changed));
    // The same document and title: no version, no outside change, but the rest applies.
    EXPECT_EQ(count(RevisionReason::sync, id), 0);
    EXPECT_EQ(one<std::int64_t>("SELECT outside_version FROM notes WHERE id = ?", id), 0);
    EXPECT_EQ(text("SELECT tag_id FROM note_tags WHERE note_id = ?", {id}), tag.id);
    EXPECT_EQ(one<std::int64_t>("SELECT is_pinned FROM notes WHERE id = ?", id), 0);
    EXPECT_EQ(one<QString>("SELECT updated_at FROM notes WHERE id = ?", id), "2025-02-01T10:00:00.000Z");
    EXPECT_EQ(text("SELECT notebook_id FROM notes WHERE id = ?", {id}), text("SELECT id FROM notebooks WHERE is_default = 1"));
    // Neither word occurs in the title or the text: one is a tag name, the other a place. Finding
    // them shows that the search index is renewed even when an applied item leaves the document
    // alone.
    EXPECT_TRUE(findable("zebra"));
    EXPECT_TRUE(findable("Munich"));

    // A deletion time trashes the note with its tasks; none brings it back.
    const SyncItem task = with(golden(SyncKind::task, "task-least"), "noteId", JSONValue(id));
    ASSERT_TRUE(apply(task));
    ASSERT_TRUE(apply(with(changed, "deletedAt", JSONValue("2025-02-02T00:00:00.000Z"))));
    EXPECT_EQ(text("SELECT deleted_at FROM notes WHERE id = ?", {id}), "2025-02-02T00:00:00.000Z");
    // The mark says that the task was trashed along with its note and not by itself. When the note
    // comes back below, the task's deletion time is cleared too.
    EXPECT_EQ(text("SELECT deleted_with FROM tasks WHERE id = ?", {task.id}), "note");
    ASSERT_TRUE(apply(changed));
    EXPECT_EQ(text("SELECT deleted_at FROM notes WHERE id = ?", {id}), std::nullopt);
    EXPECT_EQ(text("SELECT deleted_at FROM tasks WHERE id = ?", {task.id}), std::nullopt);

    // A changed document forgets the note's topic words.
    exec("INSERT INTO note_topics (note_id, content_hash, terms, model, checked_at) VALUES (?, 'h', 'x', 'm', 't')", {id});
    // The topic words were derived from the old text, so they go once the document differs. The
    // revision count of 1 covers the whole test: pin, tags, trashing and restoring added none, and
    // only this changed document did.
    ASSERT_TRUE(apply(with(changed, "document", json(paragraphs({"b"})))));
    EXPECT_EQ(count("SELECT count(*) FROM note_topics WHERE note_id = ?", {id}), 0);
    EXPECT_EQ(count(RevisionReason::sync, id), 1);
}

TEST_F(SyncRecords, NewNotesArriveWhole)
{
    const QString id = QStringLiteral("01900000-0000-7000-8000-0000000000c1");
    const JSONValue document = json(paragraphs({"Buy milk"}));
    const SyncItem arriving{SyncKind::note, id,
                            JSONValue(JSONValue::Object{{QStringLiteral("id"), id},
                                                        {QStringLiteral("title"), JSONValue("Errands")},
                                                        {QStringLiteral("document"), document},
                                                        {QStringLiteral("createdAt"), JSONValue("2025-01-31T09:05:07Z")},
                                                        {QStringLiteral("updatedAt"), JSONValue("2025-01-31T09:05:07Z")},
                                                        {QStringLiteral("isPinned"), JSONValue(true)}}),
                            {}};
    ASSERT_TRUE(apply(arriving));
    EXPECT_EQ(one<QString>("SELECT title FROM notes WHERE id = ?", id), "Errands");
    EXPECT_EQ(one<std::int64_t>("SELECT is_pinned FROM notes WHERE id = ?", id), 1);
    EXPECT_EQ(one<QString>("SELECT created_at FROM notes WHERE id = ?", id), "2025-01-31T09:05:07.000Z");
    // There was no earlier version to preserve, so an arriving note starts without a sync
    // revision. It names no notebook or tags either, which is not a reason to refuse it.
    EXPECT_EQ(count(RevisionReason::sync, id), 0);
    const auto hits = resultOf(store->search().search(QStringLiteral("Errands"), std::nullopt, 10));
    EXPECT_EQ(hits.size(), 1u);

    // Without any default notebook, one is made once.
    exec("UPDATE notebooks SET is_default = 0");
    SyncItem second = with(arriving, "id", JSONValue(QStringLiteral("01900000-0000-7000-8000-0000000000c3")));
    // The helper changes the id inside the payload only. The item's own id has to be set as well,
    // or the two would name different notes.
    second.id = QStringLiteral("01900000-0000-7000-8000-0000000000c3");
    ASSERT_TRUE(apply(with(second, "document", json(paragraphs({"x"})))));
    EXPECT_EQ(count("SELECT count(*) FROM notebooks WHERE is_default = 1 AND name = 'My Notebook'"), 1);
}

TEST_F(SyncRecords, ABatchAppliesEachItemUnderItsOwnGuard)
{
    const QString renamed = note("Before", paragraphs({"renamed"}));
    const QString left = note("Left", paragraphs({"left"}));
    const QString refused = note("Refused", paragraphs({"refused"}));
    // Each entry holds the item, the hash the stored note must still have, and the remote revision
    // to record. Reading the hash just before the call makes the first and third guards match.
    const std::vector<SyncItemToApply> batch = {
        {with(item(renamed), "title", JSONValue("After")), item(renamed).hash(), QStringLiteral("r1")},
        // Guarded by a hash the note no longer has: left alone.
        {with(item(left), "title", JSONValue("Overwritten")), QStringLiteral("stale"), QStringLiteral("r2")},
        {with(item(refused), "document", json(R"({"type":"nope"})")), item(refused).hash(), QStringLiteral("r3")},
    };
    const std::vector<AppliedSyncItem> results = resultOf(store->sync().applySyncItems(batch, QStringLiteral("primary")));
    ASSERT_EQ(results.size(), 3u);
    // The result has three states: true for applied, nullopt for a guard that did not match, and
    // false for content that was refused. The first note keeps its new title although the third
    // item fails, so one refusal does not undo the rest of the batch.
    EXPECT_EQ(results[0].applied, std::optional(true));
    EXPECT_TRUE(results[0].recorded);
    EXPECT_EQ(results[1].applied, std::nullopt);
    EXPECT_EQ(results[2].applied, std::optional(false));
    EXPECT_EQ(one<QString>("SELECT title FROM notes WHERE id = ?", renamed), "After");
    EXPECT_EQ(one<QString>("SELECT title FROM notes WHERE id = ?", left), "Left");
    EXPECT_EQ(one<QString>("SELECT title FROM notes WHERE id = ?", refused), "Refused");
    EXPECT_EQ(resultOf(store->sync().syncRecord(QStringLiteral("primary"), SyncKind::note, renamed)),
              (SyncRecord{item(renamed).hash(), QStringLiteral("r1")}));
    // A skipped item must leave no record. Recording it would claim an agreement with the remote
    // revision "r2" that the stored note does not have.
    EXPECT_FALSE(resultOf(store->sync().syncRecord(QStringLiteral("primary"), SyncKind::note, left)));
}

// A new note's record is hashed from the bytes it was stored from: it must agree with reading
// the note back, and a note stored otherwise than received must not be recorded as received.
TEST_F(SyncRecords, NewNotesInABatchAreRecordedAsTheyReadBack)
{
    const Tag zeta = resultOf(store->organization().createTag(QStringLiteral("zeta")));
    const Tag alpha = resultOf(store->organization().createTag(QStringLiteral("alpha")));
    const SyncItem made = item(note("Plain", paragraphs({"one", "two"})));
    const JSONValue bothTags(JSONValue::Array{JSONValue(zeta.id), JSONValue(alpha.id)});
    const JSONValue unknownTag(JSONValue::Array{JSONValue(QStringLiteral("01900000-0000-7000-8000-00000000dead"))});
    struct Case {
        const char *name;
        SyncItem sent;
        bool asReceived;
    };
    // The title case puts the text of a document key inside another value. Code that looked for
    // that key in the raw JSON could stop there, and the hash would then be taken from the wrong
    // bytes.
    const std::vector<Case> cases = {
        {"plain", made, true},
        {"tags", with(made, "tagIds", bothTags), true},
        {"trashed", with(made, "deletedAt", JSONValue("2025-02-01T00:00:00.000Z")), true},
        {"title like the key", with(made, "title", JSONValue(R"(x"document":null "document":null)")), true},
        {"unknown tag", with(made, "tagIds", unknownTag), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case an id of its own by padding the counter to two digits: the first one
        // ends in 0101, the second in 0102.
        const QString id = QStringLiteral("01900000-0000-7000-8000-0000000001%1").arg(++n, 2, 10, QLatin1Char('0'));
        SyncItem sent = with(c.sent, "id", JSONValue(id));
        sent.id = id;
        // The note does not exist yet, so the guard is the hash "deleted". This lets a new note go
        // through the same check as a changed one.
        const auto results =
            resultOf(store->sync().applySyncItems({{sent, item(id).hash(), QStringLiteral("r")}}, QStringLiteral("primary")));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].applied, std::optional(true));
        EXPECT_EQ(results[0].recorded, c.asReceived);
        const SyncItem stored = item(id);
        EXPECT_EQ(stored.hash() == sent.hash(), c.asReceived);
        const auto record = resultOf(store->sync().syncRecord(QStringLiteral("primary"), SyncKind::note, id));
        ASSERT_TRUE(record);
        // The record must hold the hash of what is stored. With the unknown tag, the note is
        // stored without it, so its hash differs from the sent one; the record is still written,
        // but without the revision "r", so it does not pass for the remote version.
        EXPECT_EQ(record->hash, stored.hash());
        EXPECT_EQ(record->remoteRevision.has_value(), c.asReceived);
        EXPECT_EQ(resultOf(store->sync().syncBase(QStringLiteral("primary"), SyncKind::note, id)), stored.payload);
    }
}

TEST_F(SyncRecords, MergedNotesKeepTheOtherSideOnlyWhenEditsOverlapped)
{
    for (int overlaps : {0, 2}) {
        SCOPED_TRACE(overlaps);
        const QString id = note("Merged", paragraphs({"a"}));
        const SyncItem local = item(id);
        const SyncItem merged = with(local, "title", JSONValue("Merged both"));
        const SyncItem theirs = with(local, "title", JSONValue("Theirs"));
        // A guard that no longer matches gives nullopt and must leave no trace. Had this call
        // stored the other side's version, the conflict count below would be 2 and not 1 for
        // overlapping edits.
        EXPECT_EQ(resultOf(store->sync().applyMergedNote(merged, QStringLiteral("stale"), theirs, overlaps, QStringLiteral("Phone"))),
                  std::nullopt);
        EXPECT_EQ(resultOf(store->sync().applyMergedNote(merged, local.hash(), theirs, overlaps, QStringLiteral("Phone"))),
                  true);
        EXPECT_EQ(one<QString>("SELECT title FROM notes WHERE id = ?", id), "Merged both");
        // The other version is kept only if something was lost in the merge: no overlap gives no
        // row, two overlaps still give a single row, not one for each.
        EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts WHERE item_id = ? AND device = 'Phone'", {id}),
                  overlaps > 0 ? 1 : 0);
        // A merge without a document is reported by an exception, unlike a stale guard. The hash
        // is read anew because the note changed since local was taken; with the old hash the call
        // would end at the guard and never reach the refusal.
        const auto refused = refusal<MergeNotStored>([&] {
            store->sync().applyMergedNote(with(merged, "document", std::nullopt), item(id).hash(), theirs, overlaps, {})
                .waitForFinished();
        });
        EXPECT_TRUE(refused);
    }
}

TEST_F(SyncRecords, ConflictsAreListedAndVersionsUsed)
{
    const QString notebook = resultOf(store->organization().createNotebook(QStringLiteral("Shelf"))).id;
    const SyncItem kept = item(SyncKind::notebook, notebook);
    store->sync().recordSyncConflict(SyncItem{SyncKind::stack, QStringLiteral("gone"), std::nullopt, {}}, QStringLiteral("Pad"))
        .waitForFinished();
    store->sync().recordSyncConflict(with(kept, "name", JSONValue("Old shelf")), std::nullopt).waitForFinished();
    exec("INSERT INTO sync_conflicts (id, kind, item_id, payload, detected_at) VALUES ('x1', 'gadget', 'g', NULL, '0')");
    exec("INSERT INTO sync_conflicts (id, kind, item_id, payload, detected_at) VALUES ('x2', 'tag', 'g', NULL, 'soon')");
    const Instant before = Instant::now();
    const std::vector<SyncConflict> listed = resultOf(store->sync().unresolvedSyncConflicts());
    // Four rows exist and three are listed: the one with the unknown kind is passed over. That
    // also makes the lookup of "g" below unambiguous, since both inserted rows use that item id.
    ASSERT_EQ(listed.size(), 3u);
    const auto find = [&](const QString &itemID) {
        return *std::find_if(listed.begin(), listed.end(), [&](const SyncConflict &c) { return c.itemID == itemID; });
    };
    EXPECT_EQ(find(QStringLiteral("gone")).title, std::nullopt);
    EXPECT_EQ(find(QStringLiteral("gone")).device, "Pad");
    EXPECT_EQ(find(notebook).title, "Old shelf");
    // The stored time "soon" cannot be read, so the moment of listing takes its place. That is why
    // before has to be taken ahead of the call.
    EXPECT_GE(find(QStringLiteral("g")).detectedAt, before);

    // Using a version: it replaces the current one, stamped now; the current one is kept, resolved.
    const QString conflictID = find(notebook).id;
    EXPECT_TRUE(resultOf(store->sync().useSyncConflictVersion(conflictID)));
    EXPECT_EQ(one<QString>("SELECT name FROM notebooks WHERE id = ?", notebook), "Old shelf");
    EXPECT_NE(one<QString>("SELECT updated_at FROM notebooks WHERE id = ?", notebook),
              kept.payload->find(QStringLiteral("updatedAt"))->stringValue());
    EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts WHERE item_id = ? AND resolved_at IS NULL", {notebook}), 0);
    // Using the version "Old shelf" pushes out the name "Shelf", which is kept as a conflict row
    // of its own. That row counts as resolved from the start, so the swap can be reversed without
    // a new open conflict showing up.
    EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts WHERE item_id = ? AND json_extract(payload, '$.name') = 'Shelf'",
                    {notebook}),
              1);
    // Twice: the row's version still applies.
    EXPECT_TRUE(resultOf(store->sync().useSyncConflictVersion(conflictID)));
    // A conflict that stands for a deletion has no payload to put in place, so the answer is
    // false, just as for an unknown conflict id.
    EXPECT_FALSE(resultOf(store->sync().useSyncConflictVersion(find(QStringLiteral("gone")).id)));
    EXPECT_FALSE(resultOf(store->sync().useSyncConflictVersion(QStringLiteral("no-such-conflict"))));
}

TEST_F(SyncRecords, ASyncedNotebookReplacesAnUntouchedDefault)
{
    const QString localDefault = *text("SELECT id FROM notebooks WHERE is_default = 1");
    const auto adopt = [&] { store->sync().adoptSyncedDefaultNotebook(QStringLiteral("primary")).waitForFinished(); };
    // Makes a notebook that looks as if it came from the target: it is applied and then recorded
    // under "primary" with a matching hash. The creation time is a parameter because it decides
    // which notebook is adopted.
    const auto synced = [&](const char *tail, const char *createdAt) {
        const QString id = QStringLiteral("01900000-0000-7000-8000-0000000000") + QString::fromLatin1(tail);
        SyncItem nb{SyncKind::notebook, id,
                    JSONValue(JSONValue::Object{{QStringLiteral("id"), id},
                                                {QStringLiteral("name"), JSONValue("Synced")},
                                                {QStringLiteral("createdAt"), JSONValue(createdAt)},
                                                {QStringLiteral("updatedAt"), JSONValue(createdAt)}}),
                    {}};
        EXPECT_TRUE(apply(nb));
        store->sync().saveSyncRecord(QStringLiteral("primary"), SyncKind::notebook, id, SyncRecord{nb.hash(), {}}, nb)
            .waitForFinished();
        return id;
    };
    const QString first = synced("d1", "2025-01-02T00:00:00.000Z");
    // An upload of it still journalled, for any place, keeps it: a crash may have lost the
    // record of a notebook the place already holds.
    store->sync()
        .recordPendingUploads(QStringLiteral("backup"),
                              {PendingUpload{SyncKey(SyncKind::notebook, localDefault),
                                             item(SyncKind::notebook, localDefault).hash(), std::nullopt}})
        .waitForFinished();
    adopt();
    EXPECT_EQ(text("SELECT id FROM notebooks WHERE is_default = 1"), localDefault);
    EXPECT_EQ(count("SELECT count(*) FROM notebooks WHERE id = ?", {localDefault}), 1);
    // Clears the journal so that the next check rests on the note alone; otherwise the pending
    // upload would still hold the local default in place.
    exec("DELETE FROM sync_pending");

    // A note written into the local default first keeps it.
    const QString written = note("Here first", paragraphs({"a"}));
    adopt();
    EXPECT_EQ(text("SELECT id FROM notebooks WHERE is_default = 1"), localDefault);
    EXPECT_EQ(count("SELECT count(*) FROM notebooks WHERE id = ?", {localDefault}), 1);

    // Moves the only note out, leaving the local default empty again and therefore free to be
    // replaced.
    store->notes().moveNote(written, first).waitForFinished();
    const QString oldest = synced("d2", "2025-01-01T00:00:00.000Z");
    adopt();
    // The second notebook arrived later but carries the earlier creation time, and it is the one
    // chosen. Holding a note does not help the first one. The former default is then removed and
    // not merely unmarked.
    EXPECT_EQ(text("SELECT id FROM notebooks WHERE is_default = 1"), oldest);
    EXPECT_EQ(count("SELECT count(*) FROM notebooks WHERE id = ?", {localDefault}), 0);
    adopt(); // once replaced, nothing more happens
    EXPECT_EQ(text("SELECT id FROM notebooks WHERE is_default = 1"), oldest);
}

} // namespace
} // namespace tovra
