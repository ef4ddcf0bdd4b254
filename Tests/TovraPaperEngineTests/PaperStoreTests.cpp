// The store's side of paper notes on a temporary library: journal rows, paper saves that trim
// them, copies, and ink chunks.
#include "PaperEngineTestSupport.h"

#include "TovraPaperModel/PaperSealing.h"
#include "TovraPaperEngine/StoreInkChunks.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreVersions.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

using test::uuid;

// Runs a real store on a file in a temporary directory. Most tests call the store's parts directly
// and take results with resultOf(); failures are read with storeError() or caught as ink chunk
// errors.
class PaperStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each reading of the clock is 0.001 later than the one before, from 1.7e9 + 0.001 on. A
        // write that touched a note's time would therefore show up as a different value.
        store = NoteStore::open(m_dir.filePath(QStringLiteral("tovranotes.sqlite3")),
                                [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
    }

    QString paperNote(const QString &title = QStringLiteral("Sketch"))
    {
        return resultOf(store->notes().createNote(std::nullopt, title, test::paperDocument())).id;
    }
    std::vector<PaperJournalEntry> journal(const QString &id) { return resultOf(store->paper().paperJournal(id)); }
    // The text is valid JSON but no real operation: 4 gives {"op":4}. That is enough here, as the
    // store takes such rows without replaying them.
    static std::vector<PaperJournalEntry> rows(std::initializer_list<int> seqs)
    {
        std::vector<PaperJournalEntry> list;
        for (int s : seqs)
            list.push_back({s, QStringLiteral("{\"op\":%1}").arg(s)});
        return list;
    }
    // Drops the text, so a test can compare which rows are left and in what order.
    static std::vector<std::int64_t> seqs(const std::vector<PaperJournalEntry> &entries)
    {
        std::vector<std::int64_t> list;
        for (const auto &e : entries)
            list.push_back(e.seq);
        return list;
    }
    // A paper document with one stroke, so the save differs from what is stored.
    static DocNode drawn()
    {
        // The stroke's points depend on its position alone, so two calls give equal documents and
        // tests can compare a loaded one with drawn().
        Paper paper = *Paper::fromNode(*PaperNote::paper(test::paperDocument()));
        paper.pages[0].objects.emplace_back(test::stroke(uuid(1), 10, 10));
        return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
    }

    // Members are destroyed in reverse order: the store goes first, while its directory and the
    // counter its clock reads still exist. Keep the store last.
    QTemporaryDir m_dir;
    int m_ticks = 0;
    std::unique_ptr<NoteStore> store;
};

// Gives the kind of StoreError that f throws, or nothing if it returns. Other exceptions pass
// through and fail the test. Callers wait for the future inside f, so that a failure stored in it
// is thrown here.
template <typename F>
std::optional<StoreError::Kind> storeError(F &&f)
{
    try {
        f();
    } catch (const StoreError &e) {
        return e.kind();
    }
    return std::nullopt;
}

TEST_F(PaperStore, JournalRows)
{
    // With no rows to write, an unknown note is no error; the same call with one row reports
    // notFound.
    EXPECT_NO_THROW(store->paper().appendPaperJournal(uuid(404), {}).waitForFinished()) << "empty, unknown note";
    EXPECT_EQ(storeError([&] { store->paper().appendPaperJournal(uuid(404), rows({1})).waitForFinished(); }),
              StoreError::Kind::notFound);
    const QString id = paperNote();
    // Appended out of order on purpose: the read below comes back as 1, 2, 3.
    store->paper().appendPaperJournal(id, rows({3, 1})).waitForFinished();
    store->paper().appendPaperJournal(id, {{2, QStringLiteral("{\"a\":1}")}, {2, QStringLiteral("{\"a\":2}")}})
        .waitForFinished();
    const auto read = journal(id);
    EXPECT_EQ(seqs(read), std::vector<std::int64_t>({1, 2, 3}));
    EXPECT_EQ(read[1].json, QStringLiteral("{\"a\":2}")) << "the same seq twice keeps the second";
    // Text that is not JSON is refused, and the row count stays at three.
    EXPECT_ANY_THROW(store->paper().appendPaperJournal(id, {{9, QStringLiteral("not json")}}).waitForFinished());
    EXPECT_EQ(journal(id).size(), 3u) << "a failed append writes nothing";
    // The bound is inclusive: rows 1 and 2 go, 3 stays.
    store->paper().clearPaperJournal(id, 2).waitForFinished();
    EXPECT_EQ(seqs(journal(id)), std::vector<std::int64_t>({3}));
}

TEST_F(PaperStore, SavesTrimTheJournalTheyAbsorbed)
{
    const QString id = paperNote();
    store->paper().appendPaperJournal(id, rows({1, 2, 3, 4, 5, 6, 7, 8})).waitForFinished();
    // The save has sequence 1000 and covers the journal through 7, so of eight rows only 8 is
    // left.
    const EditorSave saved = resultOf(store->paper().savePaper(id, drawn(), 1000, 0, 7, PaperSaveKind::edit));
    ASSERT_TRUE(saved.summary);
    EXPECT_EQ(seqs(journal(id)), std::vector<std::int64_t>({8}));

    store->paper().appendPaperJournal(id, rows({9})).waitForFinished();
    // Sequence 999 is below the stored 1000, so this save is stale. It must not trim either: row 9
    // holds an edit that the stored document would then lack.
    const EditorSave stale = resultOf(store->paper().savePaper(id, test::paperDocument(), 999, 0, 9, PaperSaveKind::edit));
    ASSERT_TRUE(stale.summary) << "a stale save still answers with the note";
    EXPECT_EQ(stale.summary->id, id);
    EXPECT_EQ(seqs(journal(id)), std::vector<std::int64_t>({8, 9}));
    EXPECT_EQ(resultOf(store->paper().loadPaper(id)).document, drawn()) << "the stale save wrote nothing";

    // Sequence 1001 is newer, so the document is written, but the save names no journal row and
    // both rows stay.
    store->paper().savePaper(id, test::paperDocument(), 1001, 0, std::nullopt, PaperSaveKind::edit).waitForFinished();
    EXPECT_EQ(journal(id).size(), 2u) << "no journalThrough, no trim";

    // Sequence 1002 would be accepted, so the refusal is due to the document. Neither the journal
    // nor the stored paper changes, though the save named row 9.
    EXPECT_EQ(storeError([&] {
                  store->paper().savePaper(id, DocNode(QStringLiteral("bogus")), 1002, 0, 9, PaperSaveKind::edit).waitForFinished();
              }),
              StoreError::Kind::documentRejected);
    EXPECT_EQ(journal(id).size(), 2u) << "a failed save touches nothing";
    EXPECT_EQ(resultOf(store->paper().loadPaper(id)).document, test::paperDocument());

    EXPECT_EQ(storeError([&] { store->paper().loadPaper(uuid(404)).waitForFinished(); }), StoreError::Kind::notFound);
}

// The journal comes with the document, from one read: a reopen never pairs the document from
// before a save with the journal that save trimmed.
TEST_F(PaperStore, LoadingReadsTheJournalWithTheDocument)
{
    const QString id = paperNote();
    store->paper().appendPaperJournal(id, rows({1, 2, 3})).waitForFinished();
    store->paper().savePaper(id, drawn(), 1000, 0, 2, PaperSaveKind::edit).waitForFinished();
    // Both ways of loading must keep the same promise. Braces evaluate left to right, so
    // loadPaper() runs before loadPaperStaged(), and the expectations for the raced loads rely on
    // that order.
    const auto loads = [&] {
        return std::vector<NoteStorePaper::LoadedPaper>{resultOf(store->paper().loadPaper(id)),
                                                        resultOf(store->paper().loadPaperStaged(id, 1)).first};
    };
    for (const auto &loaded : loads()) {
        EXPECT_EQ(loaded.document, drawn());
        ASSERT_TRUE(loaded.journal);
        // The save covered rows 1 and 2, so 3 is the one edit the document does not yet hold.
        EXPECT_EQ(seqs(*loaded.journal), std::vector<std::int64_t>({3}));
    }

    // A save that lands after the document's read and before the journal's, with a row appended
    // just before it and the rows it absorbed trimmed: each load still pairs the document with the
    // journal of its moment.
    store->paper().appendPaperJournal(id, rows({4, 5})).waitForFinished();
    int landed = 0;
    // Runs once inside each load. The first time it appends row 6 and saves the blank paper
    // through 5; the second time it appends row 7 and saves the drawn one through 6. Each save
    // thus leaves just the row appended before it.
    NoteStorePaper::setBetweenReads([&] {
        const int row = 6 + landed;
        store->paper().appendPaperJournalSynchronously(id, rows({row}));
        store->paper().savePaperSynchronously(id, landed % 2 ? drawn() : test::paperDocument(),
                                              std::uint64_t(1001 + landed), 0, row - 1, PaperSaveKind::edit);
        ++landed;
    });
    const std::vector<NoteStorePaper::LoadedPaper> raced = loads();
    // The hook is static and would otherwise fire in the load below and in later tests, where its
    // captured locals are gone.
    NoteStorePaper::setBetweenReads({});
    ASSERT_EQ(landed, 2) << "a save landed in each load";
    EXPECT_EQ(raced[0].document, drawn());
    ASSERT_TRUE(raced[0].journal);
    // The first load began before the landed save, so it shows the drawn paper with rows 3, 4 and
    // 5. Row 6, or a journal already trimmed, would belong to a later document.
    EXPECT_EQ(seqs(*raced[0].journal), std::vector<std::int64_t>({3, 4, 5}));
    EXPECT_EQ(raced[1].document, test::paperDocument()) << "the first landed save";
    ASSERT_TRUE(raced[1].journal);
    // The second load sees what the first landed save left: the blank paper and row 6. Its own
    // landed save shows up in the load after it.
    EXPECT_EQ(seqs(*raced[1].journal), std::vector<std::int64_t>({6}));
    const NoteStorePaper::LoadedPaper after = resultOf(store->paper().loadPaper(id));
    EXPECT_EQ(after.document, drawn()) << "the second landed save";
    ASSERT_TRUE(after.journal);
    EXPECT_EQ(seqs(*after.journal), std::vector<std::int64_t>({7}));
}

// A save that only moved the ink into a chunk leaves the note as the user knows it: its
// modified time, revision and versions stay. It writes only over the editor's own stored
// version, never over a change a sync brought since or another editor's save.
TEST_F(PaperStore, ASaveOfSealedInkKeepsTheNotesTimeAndWritesOnlyOverItsOwnVersion)
{
    Paper paper = *Paper::fromNode(*PaperNote::paper(drawn()));
    // The chunk is stored first, because the page sealed next refers to it by its id. The result
    // is the same drawing as drawn(), with its ink moved out of the document.
    const InkChunk chunk = store->paper().sealInkSynchronously(PaperSealing::inlineEntries(paper.pages[0]));
    paper.pages[0] = PaperSealing::seal(paper.pages[0], chunk.resourceID);
    const DocNode sealed(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
    const auto versions = [&](const QString &id) { return resultOf(store->versions().revisions(id)).size(); };

    // `meanwhile` runs between creating the note and saving its sealed form; `writes` tells
    // whether that save may replace what is stored.
    struct Case {
        const char *name;
        std::function<void(const QString &)> meanwhile;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"the editor's own version", [](const QString &) {}, true},
        {"changed by a sync since",
         [&](const QString &id) {
             // Runs on the writer's own queue and waits for it, so the change is in place before
             // the test reads the note. It moves the version past the 0 on which the sealed save
             // is based.
             store->writerForTesting().queue().sync([&] {
                 store->writerForTesting().db().execute(
                     "UPDATE notes SET outside_version = outside_version + 1, outside_pending = 1 WHERE id = ?", {id});
             });
         },
         false},
        {"saved by another editor",
         [&](const QString &id) {
             // Sequence 1 is below the 2 of the sealed save, so the number alone would let that
             // save through. It must be refused because the stored paper is now another one, and
             // writing would bring the old drawing back.
             store->paper().savePaper(id, test::paperDocument(), 1, 0, std::nullopt, PaperSaveKind::edit).waitForFinished();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new note for each case, so that one case's changes do not reach the next.
        const QString id = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Sketch"), drawn())).id;
        c.meanwhile(id);
        // Read after `meanwhile`, so its effects on time, revision and versions are part of the
        // starting point and the checks see the sealed save alone.
        const NoteSummary before = resultOf(store->notes().summary(id));
        const DocNode document = resultOf(store->paper().loadPaper(id)).document;
        const std::size_t kept = versions(id);
        const EditorSave saved = resultOf(store->paper().savePaper(id, sealed, 2, 0, std::nullopt, PaperSaveKind::inkForm));
        ASSERT_TRUE(saved.summary);
        EXPECT_EQ(saved.summary->updatedAt, before.updatedAt);
        EXPECT_EQ(saved.summary->revision, before.revision);
        EXPECT_FALSE(saved.rebased);
        // A refused save is no error: it answers with the note as usual, and the document read
        // before it is still there.
        EXPECT_EQ(resultOf(store->paper().loadPaper(id)).document, c.writes ? sealed : document);
        const NoteSummary after = resultOf(store->notes().summary(id));
        EXPECT_EQ(after.updatedAt, before.updatedAt);
        EXPECT_EQ(after.revision, before.revision);
        EXPECT_EQ(versions(id), kept) << "no version kept";
    }
}

TEST_F(PaperStore, DeletingTheNoteDeletesItsJournal)
{
    const QString id = paperNote();
    store->paper().appendPaperJournal(id, rows({1, 2})).waitForFinished();
    // The note goes to the trash before it is deleted for good. Reading the journal of the deleted
    // note then gives no rows and does not throw.
    store->notes().trashNote(id).waitForFinished();
    store->notes().deleteNotePermanently(id).waitForFinished();
    EXPECT_TRUE(journal(id).empty());
}

TEST_F(PaperStore, DuplicatingAPaperNote)
{
    // A page whose ink lives in a chunk, and a picture.
    const InkChunk chunk = resultOf(store->paper().sealInk({QByteArray("\x02\x02", 2)}));
    Paper paper = *Paper::fromNode(*PaperNote::paper(test::paperDocument()));
    // A stroke of one point whose ink is entry 0 of the chunk, which was sealed first so that its
    // id exists.
    InkStroke sealed(uuid(1), QStringLiteral("ballpoint"), QStringLiteral("#000000"), 1, {0, 0, 0, 0}, 1,
                     InkChannels::none(), InkStroke::Chunk{chunk.resourceID, 0});
    paper.pages[0].objects.emplace_back(sealed);
    const DocNode document(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
    const NoteSummary source = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Sketch"), document));
    const Tag tag = resultOf(store->organization().createTag(QStringLiteral("drawings")));
    store->organization().setTags(source.id, {tag.id}).waitForFinished();

    const NoteSummary copy = resultOf(store->paper().duplicatePaperNote(source.id));
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(copy.title, u"Sketch copy");
    EXPECT_EQ(copy.notebookID, source.notebookID);
    EXPECT_EQ(copy.tagIDs, std::vector<QString>{tag.id});
    EXPECT_EQ(resultOf(store->paper().loadPaper(copy.id)).document, document) << "the same chunk, not a copy of it";
    // The copy is recorded as a user of the chunk in its own right, not just through the text of
    // its document.
    EXPECT_TRUE(resultOf(store->resources().resourceIDs(copy.id)).contains(chunk.resourceID));

    EXPECT_EQ(NoteStorePaper::duplicateTitle(QString()), u"Untitled copy");
    EXPECT_EQ(resultOf(store->paper().duplicatePaperNote(source.id, QString())).title, QString())
        << "a given title as it is";
    // This note is created without a paper document, so there is no paper to duplicate and the
    // call is refused.
    const QString text = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Plain"))).id;
    EXPECT_EQ(storeError([&] { store->paper().duplicatePaperNote(text).waitForFinished(); }),
              StoreError::Kind::documentRejected);
}

TEST_F(PaperStore, SealingInk)
{
    const std::vector<QByteArray> entries{QByteArray("\x02\x04", 2), QByteArray("\x06\x08", 2)};
    const InkChunk first = resultOf(store->paper().sealInk(entries));
    // A chunk's id comes from the hash of its content, so sealing the same entries again gives the
    // same chunk. Repeating a seal is therefore harmless.
    const InkChunk again = resultOf(store->paper().sealInk(entries));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.entryCount, 2);
    EXPECT_EQ(first.resourceID, PaperSealing::inkChunkResourceID(first.sha256));
    const auto record = resultOf(store->resources().resource(first.resourceID));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->role, QStringLiteral("ink"));
    EXPECT_EQ(record->filename, u"ink.tnk");

    MemoryInkChunks memory;
    // Tests that run on the memory store see the ids the real one would give, so documents sealed
    // with either refer to the same chunks.
    EXPECT_EQ(memory.sealSynchronously(entries), first.resourceID) << "memory and store ids agree";
    StoreInkChunks chunks(*store);
    EXPECT_EQ(test::await(chunks.sealInk(entries)), first.resourceID);

    EXPECT_EQ(resultOf(store->paper().inkEntries(first.resourceID)), entries);
    EXPECT_EQ(resultOf(store->paper().inkEntries(uuid(404))), std::nullopt);
    // Still cached after its blob is gone.
    QFile::remove(store->resources().blobURL(*record));
    EXPECT_EQ(resultOf(store->paper().inkEntries(first.resourceID)), entries);

    // The chunk has entries 0 and 1, so index 2 is the first one past its end. That is an error,
    // as the chunk is there but cannot hold the stroke.
    InkStroke past(uuid(1), QStringLiteral("ballpoint"), QStringLiteral("#000000"), 1, {0, 0, 0, 0}, 1,
                   InkChannels::none(), InkStroke::Chunk{first.resourceID, 2});
    try {
        store->paper().inkPoints(past).waitForFinished();
        ADD_FAILURE() << "an entry past the chunk";
    } catch (const InkChunkError &e) {
        EXPECT_EQ(e.kind(), InkChunkError::Kind::noEntry);
    }
    // A chunk that is not there at all gives no points and no error, so callers can tell missing
    // ink from a wrong reference.
    past.points = InkStroke::Chunk{uuid(404), 0};
    EXPECT_EQ(resultOf(store->paper().inkPoints(past)), std::nullopt);

    // A chunk needs at least one entry.
    EXPECT_THROW(NoteStorePaper::inkChunk({}), InkChunkError);
}

TEST_F(PaperStore, AnIDHeldByAnotherResourceIsNotInk)
{
    const std::vector<QByteArray> entries{QByteArray("\x02\x04", 2)};
    // Works out the id these entries would get without storing them, so that another resource can
    // take the id first.
    const InkChunk chunk = NoteStorePaper::inkChunk(entries).second;
    ResourceInspection inspection;
    inspection.filename = QStringLiteral("notes.txt");
    inspection.mimeType = QStringLiteral("text/plain");
    // The length of "hello", so the inspection agrees with the data.
    inspection.byteSize = 5;
    const ResourceRecord other =
        resultOf(store->resources().importResource(chunk.resourceID, ResourceSource::fromData("hello"), inspection));
    try {
        store->paper().sealInk(entries).waitForFinished();
        ADD_FAILURE() << "sealing over another resource";
    } catch (const InkChunkError &e) {
        EXPECT_EQ(e.kind(), InkChunkError::Kind::notInk);
    }
    // The failed seal left the other resource's record as it was.
    EXPECT_EQ(resultOf(store->resources().resource(chunk.resourceID)), other);
}

TEST_F(PaperStore, DamagedChunkBytes)
{
    // Describes an ink resource of four bytes, the length of "nope". The resource passes as ink,
    // so the error is about its bytes and not its role.
    ResourceInspection inspection = NoteStorePaper::inkInspection(4);
    const QString id = PaperSealing::inkChunkResourceID(QString(64, u'a'));
    store->resources().importResource(id, ResourceSource::fromData("nope"), inspection).waitForFinished();
    try {
        store->paper().inkEntries(id).waitForFinished();
        ADD_FAILURE() << "bytes that are not a chunk";
    } catch (const InkChunkError &e) {
        EXPECT_EQ(e.kind(), InkChunkError::Kind::damaged);
    }
}

TEST(InkChunkCache, DropsTheLeastRecentlyUsedPastItsLimit)
{
    // Room for 32 chunks, filled with 0 to 31. Reading 0 makes 1 the oldest, so adding 32 drops 1
    // and the count stays at 32.
    InkChunkCache cache(32);
    for (int i = 0; i < 32; ++i)
        cache.remember(QString::number(i), {QByteArray::number(i)});
    EXPECT_TRUE(cache.entries(QStringLiteral("0"))) << "reading moves it to the recent end";
    cache.remember(QStringLiteral("32"), {});
    EXPECT_TRUE(cache.entries(QStringLiteral("0")));
    EXPECT_FALSE(cache.entries(QStringLiteral("1")));
    EXPECT_EQ(cache.count(), 32);
}

} // namespace
} // namespace tovra
