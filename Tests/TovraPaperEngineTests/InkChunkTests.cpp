// Ink chunks seen from the engine: the sealer and the ink cache.
#include "PaperEngineTestSupport.h"

#include "TovraPaperEngine/PaperInkCache.h"
#include "TovraPaperEngine/PaperSealer.h"
#include "TovraStore/StoreError.h"

#include <new>
#include <stdexcept>

namespace tovra {
namespace {

using test::pageID;
using test::stroke;
using test::uuid;

PaperShape shapeWithInk(const QString &id, const InkStroke &ink)
{
    PaperShape shape(id, QStringLiteral("line"), {{0, 0}, {50, 50}}, QStringLiteral("#000000"), 2);
    shape.sourceInk = ink;
    return shape;
}

TEST(PaperSealer, SealsAPageWhole)
{
    PaperDocumentController c(test::paperDocument());
    const InkStroke a = stroke(uuid(1), 10, 10), b = stroke(uuid(2), 40, 40);
    // Four objects, of which the text box has no ink, so the seal below counts 3 and puts them all
    // in one chunk.
    c.add({PaperObject(a), PaperObject(shapeWithInk(uuid(3), stroke(QString(), 70, 70))), PaperObject(b),
           PaperObject(PaperTextBox(uuid(4), 1, 1, 50, {DocNode(QStringLiteral("paragraph"))}))},
          pageID(), QStringLiteral("Paste"));
    auto memory = std::make_shared<MemoryInkChunks>();
    EXPECT_EQ(test::await(PaperSealer::seal(pageID(), c, memory)), 3);
    ASSERT_EQ(memory->count(), 1);
    const std::optional<PaperObject> shape = c.object(uuid(3));
    ASSERT_TRUE(shape && shape->shape() && shape->shape()->sourceInk);
    // points is a variant, and get_if gives null while the ink is still inline.
    const auto *sealed = std::get_if<InkStroke::Chunk>(&shape->shape()->sourceInk->points);
    ASSERT_TRUE(sealed) << "the shape's ink goes into the chunk, keyed by the shape";
    // Entries count from 0 in page order; the shape is the second object, so its ink is entry 1.
    EXPECT_EQ(sealed->entry, 1);
    EXPECT_EQ(test::await(PaperSealer::seal(pageID(), c, memory)), 0) << "nothing inline is left";

    PaperDocumentController onlyBoxes(test::paperDocument());
    onlyBoxes.add({PaperObject(PaperTextBox(uuid(4), 1, 1, 50, {DocNode(QStringLiteral("paragraph"))}))}, pageID(), QStringLiteral("Add Text Box"));
    EXPECT_EQ(test::await(PaperSealer::seal(pageID(), onlyBoxes, memory)), 0);
    PaperDocumentController drawn(test::paperDocument());
    drawn.addStroke(a, pageID());
    // A store that cannot take chunks ends the seal with 0 instead of an error, and the stroke
    // keeps its inline points, so no ink is lost.
    EXPECT_EQ(test::await(PaperSealer::seal(pageID(), drawn, std::make_shared<UnavailableInkChunks>())), 0);
    EXPECT_TRUE(drawn.object(uuid(1))->ink()->isInline());
}

TEST(PaperSealer, AnUnreadableStrokeStopsTheSeal)
{
    Paper paper = *Paper::fromNode(*PaperNote::paper(test::paperDocument()));
    InkStroke broken = stroke(uuid(2), 40, 40);
    broken.points = InkStroke::Inline{QStringLiteral("not base64!")};
    // The readable stroke comes first, so there is something that could be sealed. One stroke that
    // cannot be decoded still calls off the whole page.
    paper.pages[0].objects = {PaperObject(stroke(uuid(1), 10, 10)), PaperObject(broken)};
    PaperDocumentController c(DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()}));
    // This store answers a seal when release is called, and nothing here calls it. The await below
    // can finish because the sealer never hands it a chunk.
    auto held = std::make_shared<test::HeldInkChunks>();
    EXPECT_EQ(test::await(PaperSealer::seal(pageID(), c, held)), 0);
    EXPECT_TRUE(held->sealed.empty()) << "no chunk is stored";
}

TEST(PaperSealer, AStrokeEditedWhileTheChunkIsStoredKeepsItsPoints)
{
    PaperDocumentController c(test::paperDocument());
    c.addStrokes({stroke(uuid(1), 10, 10), stroke(uuid(2), 40, 40)}, pageID());
    auto held = std::make_shared<test::HeldInkChunks>();
    // The store has the chunk but hasn't answered, so the document still holds inline points while
    // the edits below run.
    QFuture<int> sealing = PaperSealer::seal(pageID(), c, held);
    c.transform({uuid(2)}, QTransform::fromTranslate(5, 5), QStringLiteral("Move"));
    c.deleteObjects({uuid(2)}, QStringLiteral("Delete"));
    // Matching on the id alone would swap the new points at 90, 90 for a reference to the old
    // ones. The sealer has to compare the points as well before it replaces them.
    c.addStroke(stroke(uuid(2), 90, 90), pageID()); // same id, new points
    // Answers the first pending seal with uuid(50) as the chunk's id. Two strokes went in, but
    // just the first still has the points that were sealed, so the count is 1.
    held->release(0, uuid(50));
    EXPECT_EQ(test::await(sealing), 1);
    EXPECT_FALSE(c.object(uuid(1))->ink()->isInline());
    EXPECT_TRUE(c.object(uuid(2))->ink()->isInline());
}

TEST(PaperInkCache, DecodesEachStrokeOnce)
{
    // Inline points need no chunk, so the cache decodes them even over a store that has none to
    // give.
    PaperInkCache cache(std::make_shared<UnavailableInkChunks>());
    const InkStroke s = stroke(uuid(1), 10, 10);
    ASSERT_TRUE(cache.points(s, pageID()));
    cache.points(s, pageID());
    EXPECT_EQ(cache.decodeCount(), 1);
    // The cache finds strokes by id, so one without an id has nothing to be kept under.
    InkStroke anonymous = s;
    anonymous.id.reset();
    cache.points(anonymous, pageID());
    EXPECT_EQ(cache.cachedStrokeCount(), 1) << "a stroke without id is not cached";

    const auto outline = cache.outline(s, pageID());
    InkStroke recoloured = s;
    recoloured.color = QStringLiteral("#FF0000");
    EXPECT_EQ(cache.outline(recoloured, pageID()), outline) << "colour is not part of an outline";
    // Width does shape the outline, so a wider copy with the same id must not be given the earlier
    // one.
    InkStroke wider = s;
    wider.width = 5;
    EXPECT_NE(cache.outline(wider, pageID()), outline);
    // The outlines were built from the points already decoded, the wider one included, so the
    // count hasn't moved.
    EXPECT_EQ(cache.decodeCount(), 1);

    // With nothing listed to keep, both the strokes and the pages are dropped.
    cache.retain({});
    EXPECT_EQ(cache.cachedStrokeCount(), 0);
    EXPECT_TRUE(cache.cachedPages().isEmpty());
}

TEST(PaperInkCache, LoadsChunksAndRemembersTheMissing)
{
    auto memory = std::make_shared<MemoryInkChunks>();
    MemoryInkChunks elsewhere;
    const DocNode sealed =
        PaperFixtures::sealed(PaperFixtures::document(2, 2, 5, 7), elsewhere); // chunks this store lacks
    const Paper paper = *Paper::fromNode(*PaperNote::paper(sealed));
    const PaperPage &page = paper.pages[0];
    auto cache = std::make_shared<PaperInkCache>(memory, 1);
    const InkStroke first = *page.objects[0].ink();

    // points answers from what is already loaded and doesn't start a read; until load has
    // finished, sealed ink gives nothing.
    EXPECT_FALSE(cache->points(first, page.id));
    EXPECT_EQ(cache->unloadedChunks(page).size(), 1);
    // load reports the chunks it could not get, here the page's single one, and the cache
    // remembers them as missing.
    const QSet<QString> missing = test::await(cache->load(page, false));
    EXPECT_EQ(missing, cache->unloadedChunks(page));
    EXPECT_TRUE(cache->isMissing(first));
    EXPECT_EQ(cache->knownMissing(missing), missing);
    // The flag asks for known-missing chunks to be tried again: with false the read count stays at
    // 1, with true it goes to 2.
    test::await(cache->load(page, false));
    EXPECT_EQ(memory->readCount(), 1) << "a known-missing chunk is not read again";
    test::await(cache->load(page, true));
    EXPECT_EQ(memory->readCount(), 2);

    // Sealing the same fixture again yields the same chunk ids, so the page's existing references
    // now resolve. The retry flag is still needed, as the chunk is marked missing.
    PaperFixtures::sealed(PaperFixtures::document(2, 2, 5, 7), *memory); // now it arrives
    EXPECT_TRUE(test::await(cache->load(page, true)).isEmpty());
    EXPECT_FALSE(cache->isMissing(first));
    EXPECT_TRUE(cache->points(first, page.id));
    EXPECT_TRUE(cache->outline(first, page.id));
    const auto &chunk = std::get<InkStroke::Chunk>(first.points);
    // The page's two strokes are entries 0 and 1. Index 2 gives an empty result instead of reading
    // beyond the chunk.
    EXPECT_TRUE(cache->geometryContext().readChunk(chunk.resourceID, 1));
    EXPECT_FALSE(cache->geometryContext().readChunk(chunk.resourceID, 2)) << "past the entries";

    // A limit of one chunk: loading the second page's drops the first's, decoded points stay.
    test::await(cache->load(paper.pages[1], false));
    EXPECT_EQ(cache->unloadedChunks(page).size(), 1);
    EXPECT_TRUE(cache->points(first, page.id));
    // The second stroke was not decoded while its chunk was loaded, so it went with the chunk; the
    // first had been decoded by then.
    EXPECT_FALSE(cache->points(*page.objects[1].ink(), page.id));
}

// A chunk store whose every read and seal fails with the exception `fail` makes.
class FailingInkChunks : public InkChunkStore {
public:
    explicit FailingInkChunks(std::function<std::exception_ptr()> fail) : m_fail(std::move(fail)) {}
    // The failure travels in the future and isn't thrown by the call, so it surfaces where the
    // result is taken.
    QFuture<QString> sealInk(const Entries &) override { return QtFuture::makeExceptionalFuture<QString>(m_fail()); }
    QFuture<std::optional<Entries>> inkEntries(const QString &) override
    {
        return QtFuture::makeExceptionalFuture<std::optional<Entries>>(m_fail());
    }

private:
    // Called for each operation, so every future gets an exception made for it.
    std::function<std::exception_ptr()> m_fail;
};

// The store's own failures leave ink inline or unloaded; running out of memory or a fault in
// the code fails the operation with itself instead of passing for missing ink.
TEST(PaperInkCache, OnlyTheStoresFailuresReadAsUnavailableInk)
{
    MemoryInkChunks elsewhere;
    const Paper paper = *Paper::fromNode(*PaperNote::paper(PaperFixtures::sealed(PaperFixtures::document(1, 1, 5, 7), elsewhere)));
    const PaperPage &page = paper.pages[0];

    auto refusing = std::make_shared<PaperInkCache>(std::make_shared<FailingInkChunks>(
        [] { return std::make_exception_ptr(StoreError(StoreError::Kind::resourceUnreadable)); }));
    // A StoreError lets load finish normally, with the chunk listed among those it could not get.
    EXPECT_EQ(test::await(refusing->load(page, false)), refusing->unloadedChunks(page));

    auto exhausted = std::make_shared<PaperInkCache>(
        std::make_shared<FailingInkChunks>([] { return std::make_exception_ptr(std::bad_alloc()); }));
    EXPECT_THROW(test::await(exhausted->load(page, false)), std::bad_alloc);
    // Running out of memory says nothing about the chunk. Marking it missing would make later
    // loads without the retry flag skip it.
    EXPECT_FALSE(exhausted->isMissing(*page.objects[0].ink()));

    PaperDocumentController c(test::paperDocument());
    c.addStroke(stroke(uuid(1), 10, 10), pageID());
    EXPECT_EQ(test::await(PaperSealer::seal(pageID(), c, std::make_shared<FailingInkChunks>([] {
                  return std::make_exception_ptr(StoreError(StoreError::Kind::resourceStorageFailed));
              }))),
              0);
    // Works on the same stroke as the seal above, which left it inline; had it been sealed, this
    // call would have no ink to send and would not reach the store.
    EXPECT_THROW(test::await(PaperSealer::seal(pageID(), c, std::make_shared<FailingInkChunks>([] {
                     return std::make_exception_ptr(std::logic_error("bug"));
                 }))),
                 std::logic_error);
    // After both failures the document still holds the points themselves.
    EXPECT_TRUE(c.object(uuid(1))->ink()->isInline());
}

} // namespace
} // namespace tovra
