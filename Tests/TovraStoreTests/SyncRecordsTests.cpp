#include "TovraStore/NoteStore.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/SyncItem.h"
#include "TovraStore/SyncWriter.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>

namespace tovra {
namespace {

using namespace test;

JSONValue json(const char *text) { return JSONValue::decode(QByteArray(text)); }
JSONValue json(const DocNode &document) { return JSONValue::decode(PreparedDocument::prepare(document).json); }

class SyncRecords : public LibraryFixture {
protected:
    SyncItem item(const QString &id)
    {
        return onWriter([&](StoreWriter &w) { return SyncSerializer(w.db()).item(SyncKind::note, id); });
    }
    QString note(const char *title, const DocNode &document)
    {
        return store->createNote(std::nullopt, QString::fromUtf8(title), document).result().id;
    }
    template <typename T>
    T one(const char *sql, const QString &id)
    {
        return onWriter([&](StoreWriter &w) {
            return *w.db().queryOne(sql, {id}, [](const Row &r) {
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
        for (const NoteRevision &r : store->revisions(id).result())
            out.push_back(r.reason);
        return out;
    }
    std::int64_t count(RevisionReason reason, const QString &id)
    {
        const auto all = reasons(id);
        return std::count(all.begin(), all.end(), reason);
    }

};

TEST(SyncValues, KindsAndHashes)
{
    for (SyncKind kind : SyncKinds::allCases)
        EXPECT_EQ(SyncKinds::fromRawValue(SyncKinds::rawValue(kind)), kind);
    EXPECT_EQ(SyncKinds::rawValue(SyncKind::localEvent), "localEvent");
    EXPECT_FALSE(SyncKinds::fromRawValue(QStringLiteral("Note")));
    EXPECT_FALSE(SyncKinds::fromRawValue(QStringLiteral("notes")));

    EXPECT_EQ(SHA256Hex::digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SyncCodec::hash(std::nullopt), "deleted");
    // The 7-byte compact form: a whole number without a fraction, no whitespace.
    EXPECT_EQ(SyncCodec::hash(json(R"({"a": 1.0})")), SHA256Hex::digest(R"({"a":1})"));
    EXPECT_EQ(SyncCodec::hash(json(R"({"b":"x/y","a":[true,null]})")),
              SyncCodec::hash(json(R"({"a":[true,null],"b":"x/y"})")));
    EXPECT_EQ(SyncCodec::hash(json(R"("a/b")")), SHA256Hex::digest(R"("a/b")"));
}

TEST_F(SyncRecords, NotePayloadHoldsTheStoredFields)
{
    const DocNode document = paragraphs({"hello"});
    const QString id = note("Trip", document);
    const Tag b = store->createTag(QStringLiteral("zeta")).result();
    const Tag a = store->createTag(QStringLiteral("alpha")).result();
    store->setTags(id, {a.id, b.id}).result();
    const auto location = NoteLocation::make(48.1, 11.5, 150, Instant(1.6e9), QStringLiteral("Munich"),
                                             QStringLiteral("device"));
    ASSERT_TRUE(location);
    store->setLocation(id, location).result();
    store->setPinned(id, true).result();
    store->trashNote(id).waitForFinished();

    const SyncItem synced = item(id);
    ASSERT_TRUE(synced.payload);
    EXPECT_EQ(synced.kind, SyncKind::note);
    EXPECT_TRUE(synced.blobs.empty());
    const QString notebook = one<QString>("SELECT notebook_id FROM notes WHERE id = ?", id);
    const auto text = [&](const char *column) {
        return JSONValue(one<QString>(
            (std::string("SELECT ") + column + " FROM notes WHERE id = ?").c_str(), id));
    };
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
    EXPECT_EQ(synced.payload->objectValue()->size(), std::size(cases));
}

TEST_F(SyncRecords, PlainNoteMissingDocumentAndMissingNote)
{
    const QString id = note("Plain", paragraphs({"x"}));
    const SyncItem plain = item(id);
    ASSERT_TRUE(plain.payload);
    EXPECT_EQ(*plain.payload->find(QStringLiteral("tagIds")), JSONValue(JSONValue::Array{}));
    EXPECT_EQ(*plain.payload->find(QStringLiteral("isPinned")), JSONValue(false));
    EXPECT_FALSE(plain.payload->find(QStringLiteral("deletedAt")));
    EXPECT_FALSE(plain.payload->find(QStringLiteral("location")));

    onWriter([&](StoreWriter &w) { return w.db().execute("DELETE FROM note_documents WHERE note_id = ?", {id}); });
    const SyncItem bare = item(id);
    ASSERT_TRUE(bare.payload);
    EXPECT_TRUE(bare.payload->find(QStringLiteral("document"))->isNull());
    EXPECT_NE(bare.hash(), "deleted");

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
    EXPECT_EQ(JSONValue::decode(rows[0].payload.toUtf8()), *other.payload);
    EXPECT_EQ(rows[0].device, "Laptop");
    EXPECT_FALSE(rows[0].resolved);
    EXPECT_EQ(count(RevisionReason::conflict, id), 1);

    onWriter([&](StoreWriter &w) {
        SyncWriter(w).resolveSyncConflicts(SyncKind::note, id);
        return 0;
    });
    EXPECT_TRUE(one<std::optional<QString>>("SELECT resolved_at FROM sync_conflicts WHERE item_id = ?", id));
}

TEST_F(SyncRecords, ConflictWithoutAUsableDocumentOrNoteAddsNoRevision)
{
    struct Case {
        const char *name;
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
        SyncItem recorded = item(id);
        if (c.payload)
            recorded.payload = c.payload(id);
        if (c.deleteNote) {
            store->trashNote(id).waitForFinished();
            store->deleteNotePermanently(id).waitForFinished();
        }
        onWriter([&](StoreWriter &w) {
            SyncWriter(w).recordSyncConflict(recorded, std::nullopt);
            return 0;
        });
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
    auto apply = [&](const char *title, const DocNode &document) {
        JSONValue::Object payload = *item(id).payload->objectValue();
        payload.insert_or_assign(QStringLiteral("title"), JSONValue(title));
        payload.insert_or_assign(QStringLiteral("document"), json(document));
        return onWriter([&](StoreWriter &w) { return SyncWriter(w).applySyncedNote(id, JSONValue(payload)); });
    };

    ASSERT_TRUE(apply("Plan", paragraphs({"first", "last, synced"})));
    const QString base = one<QString>("SELECT outside_base FROM notes WHERE id = ?", id);
    EXPECT_EQ(JSONValue::decode(base.toUtf8()),
              JSONValue(JSONValue::Object{{QStringLiteral("title"), JSONValue("Plan")},
                                          {QStringLiteral("document"), json(original)}}));
    ASSERT_TRUE(apply("Plan 2", paragraphs({"first", "last, synced twice"})));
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
    const EditorSave save = store->save(id, QStringLiteral("Plan"), paragraphs({"first, mine", "last"}), 1, 0).result();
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
        payload.insert_or_assign(QStringLiteral("title"), JSONValue("Changed"));
        if (c.value)
            payload.insert_or_assign(QString::fromUtf8(c.key), *c.value);
        else
            payload.erase(QString::fromUtf8(c.key));
        EXPECT_FALSE(onWriter([&](StoreWriter &w) { return SyncWriter(w).applySyncedNote(id, JSONValue(payload)); }));
        EXPECT_EQ(one<QString>("SELECT title FROM notes WHERE id = ?", id), "Keep");
        EXPECT_EQ(one<std::int64_t>("SELECT outside_version FROM notes WHERE id = ?", id), 0);
    }
}

} // namespace
} // namespace tovra
