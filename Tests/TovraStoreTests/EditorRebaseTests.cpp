/*
 * Plays a change from outside against an editor save on a real library, checking how the two are
 * merged. A test creates a note, rewrites its rows directly through SQL, then calls save with the
 * outside version the editor last saw. When that number lags behind the stored one, save merges
 * three states: the kept base, the stored content and the editor's content. The tests read both
 * the returned EditorSave and the database rows, because the merged content has to reach the
 * editor as well as the disk.
 */
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/PreparedDocument.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>

namespace tovra {
namespace {

using namespace test;

// Expected documents pass through PreparedDocument::prepare, so they can be compared byte for byte
// with the JSON column.
QByteArray stored(const DocNode &document) { return PreparedDocument::prepare(document).json; }

// A library in a temporary folder where a note can be changed "from outside" the way a
// sync applies a remote change: new content, the version counted up, the old state kept as base.
class EditorRebase : public LibraryFixture {
protected:
    QString note(const char *title, const DocNode &document)
    {
        // A new note's outside version starts at 0, which is why the tests pass 0 as the version
        // known to the editor.
        return resultOf(store->notes().createNote(std::nullopt, QString::fromUtf8(title), document)).id;
    }

    // `base`: the state the editor holds, or none to leave outside_base NULL.
    void changeOutside(const QString &id, const char *title, const DocNode &document,
                       const std::optional<std::pair<const char *, DocNode>> &base)
    {
        // The document and the title live in two tables, so one outside change takes two updates.
        onDB([&](Connection &db) {
            db.execute("UPDATE note_documents SET document_json = ? WHERE note_id = ?",
                       {QString::fromUtf8(stored(document)), id});
            // The JSON is put together as text, so a base title must hold no quotes or
            // backslashes. A base of "Plan" gives {"title":"Plan","document":{...}}. Passing both
            // values to one arg call fills them in a single pass, so a percent sign in the first
            // cannot be taken for a placeholder.
            const QString baseJSON = base ? QStringLiteral("{\"title\":\"%1\",\"document\":%2}")
                                                .arg(QString::fromUtf8(base->first),
                                                     QString::fromUtf8(stored(base->second)))
                                          : QString();
            // The default SQLValue binds NULL, which differs from an empty string: it means that
            // no base was kept.
            db.execute("UPDATE notes SET title = ?, outside_version = outside_version + 1, outside_pending = 1,"
                       " outside_base = ? WHERE id = ?",
                       {QString::fromUtf8(title), base ? SQLValue(baseJSON) : SQLValue(), id});
            return 0;
        });
    }

    QByteArray documentOf(const QString &id)
    {
        // The result of queryOne is dereferenced unchecked, so the id must belong to an existing
        // note.
        return onDB([&](Connection &db) {
            return *db.queryOne("SELECT document_json FROM note_documents WHERE note_id = ?", {id},
                                [](const Row &r) { return r.bytes(0); });
        });
    }
    bool pending(const QString &id)
    {
        // The flag stays set after a merge and is cleared once a save arrives that is based on the
        // current outside version.
        return onDB([&](Connection &db) {
            return *db.queryOne("SELECT outside_pending FROM notes WHERE id = ?", {id},
                                [](const Row &r) { return r.boolean(0); });
        });
    }
    // Titles of the stored versions kept as conflicts, oldest first.
    std::vector<QString> conflicts(const QString &id)
    {
        // Conflicts hold the whole item as a JSON payload, from which the title is extracted. The
        // rowid gives the order of insertion.
        return onDB([&](Connection &db) {
            return db.query("SELECT json_extract(payload, '$.title') FROM sync_conflicts WHERE item_id = ?"
                            " ORDER BY rowid",
                            {id}, [](const Row &r) { return r.text(0); });
        });
    }

};

TEST_F(EditorRebase, EditsOfDifferentParagraphsAreMergedAndConfirmedByTheNextSave)
{
    const DocNode base = paragraphs({"first", "middle", "last"});
    const QString id = note("Plan", base);
    changeOutside(id, "Plan", paragraphs({"first", "middle", "last, synced"}), std::pair("Plan", base));

    const DocNode mine = paragraphs({"first, edited", "middle", "last"});
    // The last argument, 0, is the version before the outside change, while the row now stands at
    // 1. The mismatch is what makes this save merge.
    const EditorSave save = resultOf(store->notes().save(id, QStringLiteral("Plan"), mine, 1, 0));
    const DocNode merged = paragraphs({"first, edited", "middle", "last, synced"});
    ASSERT_TRUE(save.rebased);
    EXPECT_FALSE(save.keptOther);
    // After a merge the new version travels in rebased->outsideVersion, and this field stays
    // empty. A save that was not merged reports it here instead.
    EXPECT_FALSE(save.outsideVersion);
    EXPECT_EQ(save.rebased->document, merged);
    // Besides the merged document, the result carries the editor's own content as it was merged.
    EXPECT_EQ(save.rebased->ours, mine);
    EXPECT_EQ(save.rebased->title, "Plan");
    EXPECT_EQ(save.rebased->outsideVersion, 1);
    EXPECT_EQ(documentOf(id), stored(merged));
    // The merged content is on disk, but the editor has not yet shown that it took it over, so the
    // change still counts as pending.
    EXPECT_TRUE(pending(id));
    EXPECT_TRUE(conflicts(id).empty());

    // The editor took the merged content: its next save is based on the version it was given.
    const DocNode next = paragraphs({"first, edited", "middle", "last, synced", "more"});
    // Passing back version 1 matches the row, so this content is stored as it is, without another
    // merge.
    const EditorSave confirmed = resultOf(store->notes().save(id, std::nullopt, next, 2, save.rebased->outsideVersion));
    EXPECT_FALSE(confirmed.rebased);
    EXPECT_EQ(confirmed.outsideVersion, 1);
    EXPECT_FALSE(pending(id));
    EXPECT_EQ(documentOf(id), stored(next));
}

TEST_F(EditorRebase, SecondSaveFromTheOldBaseMergesOnlyItsNewEdits)
{
    const DocNode base = paragraphs({"a", "b", "c"});
    const QString id = note("T", base);
    changeOutside(id, "T", paragraphs({"a", "b", "c2"}), std::pair("T", base));
    ASSERT_TRUE(resultOf(store->notes().save(id, std::nullopt, paragraphs({"a1", "b", "c"}), 1, 0)).rebased);
    // The stored document is now a1, b, c2, and the editor still saves on version 0. Its old "c"
    // must not undo "c2", so only b to b1 counts as new and the result is a1, b1, c2.
    const EditorSave again = resultOf(store->notes().save(id, std::nullopt, paragraphs({"a1", "b1", "c"}), 2, 0));
    ASSERT_TRUE(again.rebased);
    EXPECT_FALSE(again.keptOther);
    EXPECT_EQ(documentOf(id), stored(paragraphs({"a1", "b1", "c2"})));
}

TEST_F(EditorRebase, Titles)
{
    // Titles are merged three ways like the content. With base A, outside B and editor A, the
    // editor changed nothing, so B wins. A conflict arises only where both sides moved away from
    // the base to different titles.
    struct Case {
        const char *name;
        const char *base, *outside, *editor, *expected;
        bool keptOther;
    } cases[] = {
        {"both changed: the editor's wins", "A", "Outside", "Editor", "Editor", true},
        {"only the outside changed it", "A", "B", "A", "B", false},
        {"only the editor changed it", "A", "A", "C", "C", false},
        {"both made the same change", "A", "D", "D", "D", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DocNode base = paragraphs({"one", "two"});
        const QString id = note(c.base, base);
        // The outside changes the second paragraph and the editor the first, so the documents
        // merge cleanly and keptOther depends on the title alone.
        changeOutside(id, c.outside, paragraphs({"one", "two!"}), std::pair(c.base, base));
        const EditorSave save =
            resultOf(store->notes().save(id, QString::fromUtf8(c.editor), paragraphs({"one!", "two"}), 1, 0));
        ASSERT_TRUE(save.rebased);
        EXPECT_EQ(save.rebased->title, c.expected);
        EXPECT_EQ(save.summary->title, c.expected);
        EXPECT_EQ(save.keptOther, c.keptOther);
        EXPECT_EQ(documentOf(id), stored(paragraphs({"one!", "two!"})));
        // A conflict keeps the stored version as it was before the merged one replaced it.
        EXPECT_EQ(conflicts(id), c.keptOther ? std::vector<QString>{c.outside} : std::vector<QString>{});
    }
}

TEST_F(EditorRebase, WithoutAUsableBaseTheStoredVersionIsKeptAsAConflict)
{
    // Each case leaves the merge without a complete base: the column is NULL, or its JSON has the
    // wrong shape or lacks the title.
    struct Case {
        const char *name;
        std::optional<QString> base;
    } cases[] = {
        {"no base", std::nullopt},
        {"base not an object", QStringLiteral("[1]")},
        {"base document not a document", QStringLiteral("{\"title\":\"T\",\"document\":5}")},
        {"base without a title", QStringLiteral("{\"document\":{\"type\":\"doc\"}}")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = note("T", paragraphs({"a"}));
        changeOutside(id, "T", paragraphs({"theirs"}), std::nullopt);
        // changeOutside can build only well-formed bases, so the malformed ones are written over
        // the NULL afterwards.
        if (c.base)
            onDB([&](Connection &db) {
                db.execute("UPDATE notes SET outside_base = ? WHERE id = ?", {*c.base, id});
                return 0;
            });
        const DocNode mine = paragraphs({"mine"});
        // Without a base there is no telling which side changed what. The editor's document
        // replaces the stored one whole, the replaced version goes to the conflicts, and the
        // pending flag is cleared at once because the editor has nothing to take over.
        const EditorSave save = resultOf(store->notes().save(id, std::nullopt, mine, 1, 0));
        EXPECT_FALSE(save.rebased);
        EXPECT_TRUE(save.keptOther);
        EXPECT_EQ(save.outsideVersion, 1);
        EXPECT_EQ(documentOf(id), stored(mine));
        EXPECT_EQ(conflicts(id), std::vector<QString>{"T"});
        EXPECT_FALSE(pending(id));
    }
}

TEST_F(EditorRebase, TitleOnlySaveKeepsTheOutsideDocument)
{
    const DocNode base = paragraphs({"a"});
    const QString id = note("Old", base);
    changeOutside(id, "Old", paragraphs({"a", "synced"}), std::pair("Old", base));
    // No document is passed, so the editor's side of the content is taken to be the base. The
    // outside paragraph then counts as the sole change and survives, while the title comes from
    // the editor.
    const EditorSave save = resultOf(store->notes().save(id, QStringLiteral("New"), std::nullopt, 1, 0));
    ASSERT_TRUE(save.rebased);
    EXPECT_FALSE(save.keptOther);
    EXPECT_EQ(save.summary->title, "New");
    EXPECT_EQ(save.rebased->ours, base);
    EXPECT_EQ(documentOf(id), stored(paragraphs({"a", "synced"})));
}

TEST_F(EditorRebase, ConflictingEditsOfOneParagraphKeepTheEditorsAndTheStoredVersion)
{
    const DocNode base = paragraphs({"same line"});
    const QString id = note("T", base);
    changeOutside(id, "T", paragraphs({"same line, theirs"}), std::pair("T", base));
    const EditorSave save = resultOf(store->notes().save(id, std::nullopt, paragraphs({"same line, mine"}), 1, 0));
    // An overlap does not stop the merge: the result is still a rebased one, with the editor's
    // text in the disputed paragraph and the stored version kept as a conflict.
    ASSERT_TRUE(save.rebased);
    EXPECT_TRUE(save.keptOther);
    EXPECT_EQ(documentOf(id), stored(paragraphs({"same line, mine"})));
    EXPECT_EQ(conflicts(id).size(), 1u);
}

} // namespace
} // namespace tovra
