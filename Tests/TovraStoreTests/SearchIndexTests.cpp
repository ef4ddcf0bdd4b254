/*
 * Tests what the full-text index holds after notes are created, tagged, located or imported, and
 * after its rows are lost. Text extraction is checked on a document built by hand; the rest uses a
 * store in a temporary file, so that it can be closed and opened again. Most changes go through
 * the store's own calls, and the index row is then read with plain SQL on the writer's queue. A
 * note and its index row are tied by number: notes.seq is the rowid in notes_fts.
 */
#include "TovraStore/NoteStore.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/StoreError.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

using namespace test;

DocNode textNode(const char *t)
{
    return DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, QString::fromUtf8(t));
}

TEST(SearchIndexText, HeadingsFilesAndBody)
{
    Attrs imageAttrs{{QStringLiteral("alt"), JSONValue(QStringLiteral("  a cat "))}};
    Attrs noAlt{};
    Attrs numberName{{QStringLiteral("filename"), JSONValue(3.0)}};
    const DocNode doc(
        QStringLiteral("doc"), std::nullopt,
        std::vector<DocNode>{
            DocNode(QStringLiteral("heading"), std::nullopt,
                    std::vector<DocNode>{textNode("One"), DocNode(QStringLiteral("hardBreak")), textNode("Two ")}),
            DocNode(QStringLiteral("heading"), std::nullopt, std::vector<DocNode>{textNode("   ")}),
            DocNode(QStringLiteral("image"), imageAttrs),
            DocNode(QStringLiteral("image"), noAlt),
            DocNode(QStringLiteral("attachment"), numberName),
        });
    // The break becomes a space and the ends are trimmed, which gives "One Two"; the blank heading
    // adds nothing, not even a separator. Of the three file nodes the first alone counts: the
    // second has no alt, and the third has a number for a filename. The body is passed in and
    // comes back unchanged.
    const auto text = SearchIndex::text(doc, QStringLiteral("body"));
    EXPECT_EQ(text.headings, QStringLiteral("One Two"));
    EXPECT_EQ(text.files, QStringLiteral("a cat"));
    EXPECT_EQ(text.body, QStringLiteral("body"));
}

class IndexLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = m_dir.filePath(QStringLiteral("tovranotes.sqlite3"));
        // The clock moves on one millisecond per call, so no two calls get the same time.
        store = NoteStore::open(path, [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
    }
    template <typename F>
    auto onWriter(F &&fn)
    {
        // sync() hands back the result, so the caller waits and the lambdas may capture locals by
        // reference.
        return store->writerForTesting().queue().sync([&] { return fn(store->writerForTesting().db()); });
    }
    // The column is pasted into the SQL, because a bound parameter cannot stand for a column name;
    // pass literals. An unknown note makes the inner select NULL, which matches no rowid and gives
    // "<no row>", while an empty column gives an empty string.
    QString row(const QString &noteID, const char *column)
    {
        return onWriter([&](Connection &db) {
            return db
                .queryOne(std::string("SELECT ") + column + " FROM notes_fts WHERE rowid = (SELECT seq FROM notes WHERE id = ?)",
                          {noteID}, [](const Row &r) { return r.text(0); })
                .value_or(QStringLiteral("<no row>"));
        });
    }

    // Members are destroyed in reverse order, so the store closes before the counter its clock
    // uses and the directory go. Keep the store last.
    QTemporaryDir m_dir;
    QString path;
    int m_ticks = 0;
    std::unique_ptr<NoteStore> store;
};

TEST_F(IndexLibrary, TagsColumnHoldsTagNamesThenThePlace)
{
    const QString id = get(store->notes().createNote(std::nullopt, QStringLiteral("n"))).id;
    // Empty and not "<no row>": creating a note already writes its index row.
    EXPECT_EQ(row(id, "tags"), QString());
    NoteLocation paris;
    paris.latitude = 48.85;
    paris.longitude = 2.35;
    paris.place = QStringLiteral("Paris");
    get(store->notes().setLocation(id, paris));
    onWriter([&](Connection &db) {
        // The second id belongs to no note and must neither raise an error nor disturb the first.
        SearchIndex::refreshTags(db, {id, QStringLiteral("unknown")});
        return 0;
    });
    EXPECT_EQ(row(id, "tags"), QStringLiteral("Paris"));
    const Tag work = get(store->organization().createTag(QStringLiteral("Work")));
    get(store->organization().setTags(id, {work.id}));
    // Without a call to refreshTags() here, setTags() has to update the row itself.
    EXPECT_EQ(row(id, "tags"), QStringLiteral("Work Paris"));
}

// A place name found later is searchable at once; it is no edit of the note, so its revision stays.
TEST_F(IndexLibrary, AFilledPlaceIsSearchableAndKeepsTheRevision)
{
    const QString id = get(store->notes().createNote(std::nullopt, QStringLiteral("n"))).id;
    NoteLocation here;
    here.latitude = 48.85;
    here.longitude = 2.35;
    // The revision to compare with is taken after setLocation(), so a change made by that call
    // does not count.
    const NoteSummary located = get(store->notes().setLocation(id, here));
    const std::optional<NoteSummary> filled = get(store->notes().fillPlace(id, here, QStringLiteral("Paris")));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->revision, located.revision);
    EXPECT_EQ(row(id, "tags"), QStringLiteral("Paris"));
}

TEST_F(IndexLibrary, ImportedNoteGetsItsTagsInItsFirstRow)
{
    const Tag work = get(store->organization().createTag(QStringLiteral("Work")));
    const Tag home = get(store->organization().createTag(QStringLiteral("Home")));
    const DocNode doc(QStringLiteral("doc"), std::nullopt,
                      std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                   std::vector<DocNode>{textNode("hello")})});
    const QString id = QStringLiteral("0190f0a0-0000-7000-8000-000000000001");
    const Instant at(1.7e9);
    const auto made = get(store->notes().importNote(id, std::nullopt, QStringLiteral("Clip"), doc, at, at, std::nullopt,
                                                    false, {work.id, home.id}));
    ASSERT_TRUE(made);
    EXPECT_EQ(QSet<QString>(made->tagIDs.begin(), made->tagIDs.end()), (QSet<QString>{work.id, home.id}));
    const QString tags = row(id, "tags");
    // The order of the tags is left open, so both are accepted.
    EXPECT_TRUE(tags == QStringLiteral("Work Home") || tags == QStringLiteral("Home Work")) << qPrintable(tags);
    EXPECT_EQ(row(id, "body"), QStringLiteral("hello"));

    // An unknown tag refuses the whole note.
    const QString other = QStringLiteral("0190f0a0-0000-7000-8000-000000000002");
    EXPECT_THROW(get(store->notes().importNote(other, std::nullopt, QStringLiteral("Clip"), doc, at, at, std::nullopt,
                                               false, {QStringLiteral("0190f0a0-0000-7000-8000-0000000000ff")})),
                 StoreError);
    // The refusal must leave no index row behind either.
    EXPECT_EQ(row(other, "title"), QStringLiteral("<no row>"));
}

TEST_F(IndexLibrary, UpdateWritesAMissingRowAndRebuildRestoresEverything)
{
    const QString id = get(store->notes().createNote(std::nullopt, QStringLiteral("Title"))).id;
    get(store->notes().saveDocument(id,
                                    DocNode(QStringLiteral("doc"), std::nullopt,
                                            std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                                         std::vector<DocNode>{textNode("hello")})})));
    onWriter([&](Connection &db) {
        const auto seq = db.queryOne("SELECT seq FROM notes WHERE id = ?", {id}, [](const Row &r) { return r.integer(0); });
        db.execute("DELETE FROM notes_fts");
        // The row is gone, so update() must write a whole one: the title comes from the argument
        // and, with nullopt last, the body from the stored document.
        SearchIndex::update(db, *seq, QStringLiteral("Renamed"), std::nullopt);
        return 0;
    });
    EXPECT_EQ(row(id, "title"), QStringLiteral("Renamed"));
    EXPECT_EQ(row(id, "body"), QStringLiteral("hello"));

    onWriter([&](Connection &db) {
        db.execute("DELETE FROM notes_fts");
        // Marks the index as pending, which makes the next open rebuild it.
        db.execute("INSERT INTO search_index_pending (id) VALUES (1)");
        return 0;
    });
    // Closes the first store before the second opens; assigning directly would have both open at
    // once.
    store.reset();
    store = NoteStore::open(path, [] { return Instant(1.8e9); });
    // "Renamed" was written to the index alone, so "Title" shows that the rebuild reads from the
    // notes.
    EXPECT_EQ(row(id, "title"), QStringLiteral("Title"));
    EXPECT_EQ(row(id, "body"), QStringLiteral("hello"));
    // The mark must be gone, or each later open would rebuild again.
    EXPECT_EQ(onWriter([](Connection &db) {
                  return db.queryOne("SELECT count(*) FROM search_index_pending", {}, [](const Row &r) { return r.integer(0); });
              }),
              0);
}

} // namespace
} // namespace tovra
