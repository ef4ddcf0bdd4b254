/*
 * Covers the editing core of a paper: a step committed to the controller changes its node tree and
 * its typed pages together, raises the revision and is published to the observers with its
 * operations and damage. Undo and redo go the same way, while adopting a document drops the
 * history. A step that breaks a rule throws and leaves no trace; the same operation in a replayed
 * journal is dropped and counted. Later tests give the controller a document in two parts, whose
 * rest must be in before any edit, and the last ones check how the damage between two papers is
 * worked out and merged.
 */
#include "PaperEngineTestSupport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraPaperEngine/PaperDocumentController.h"
#include "TovraPaperEngine/PaperFixtures.h"
#include "TovraPaperEngine/PaperUndoManager.h"

#include <gmock/gmock.h>

#include <thread>

namespace tovra {
namespace {

using test::pageID;
using test::stroke;
using test::uuid;
using Kind = PaperDocumentController::ChangeKind;

// Keeps every change a controller publishes. The observer holds a pointer to this object, so a
// Recorded must stay where it was made, and one that goes before its controller must be removed by
// its token if changes may still follow.
struct Recorded {
    std::vector<PaperDocumentController::Change> changes;
    int token = 0;
    explicit Recorded(PaperDocumentController &c)
    {
        token = c.addObserver([this](const PaperDocumentController::Change &change) { changes.push_back(change); });
    }
};

// The ids in drawing order: the first is at the bottom of the page and the last on top.
std::vector<QString> objectIDs(const PaperDocumentController &c, int page = 0)
{
    std::vector<QString> ids;
    for (const PaperObject &o : c.pages()[std::size_t(page)].objects)
        ids.push_back(o.id());
    return ids;
}

TEST(PaperDocumentController, OpensOnlyPaperWithPages)
{
    EXPECT_THROW(PaperDocumentController(DocNode::emptyDocument()), PaperDocumentController::LoadError);
    // Paper without pages is refused as well as a document without paper, so code using a
    // controller can count on a first page.
    EXPECT_THROW(PaperDocumentController(test::paperDocument(0)), PaperDocumentController::LoadError);
    PaperDocumentController c(test::paperDocument(2));
    EXPECT_EQ(c.revision(), 0);
    const DocNode document = c.document();
    EXPECT_EQ(document.type, u"doc");
    EXPECT_FALSE(document.attrs);
    ASSERT_TRUE(document.content && document.content->size() == 1);
    EXPECT_EQ(document.content->front(), c.node());
}

// A paper this large has its pages read on several threads: they come out whole and in order,
// and a page that doesn't read is left out as it is in one thread.
TEST(PaperDocumentController, ReadsALargePaperInPageOrder)
{
    DocNode document = PaperFixtures::document(30, 40, 3, 11);
    // Paper::fromNode is the measure here: however the controller reads its pages, the result must
    // equal it.
    const Paper expected = *Paper::fromNode(*PaperNote::paper(document));
    PaperDocumentController c(document);
    EXPECT_EQ(c.pages(), expected.pages);

    std::vector<DocNode> &pages = *document.content->front().content;
    // Page 7 is no longer a page and is dropped. The later ones move up, so index 7 now holds what
    // was page 8, and page 6 stays where it was.
    pages[7].type = QStringLiteral("paragraph");
    PaperDocumentController dropped(document);
    ASSERT_EQ(dropped.pages().size(), 29u);
    EXPECT_EQ(dropped.pages()[7], expected.pages[8]);
    EXPECT_EQ(dropped.pages()[6], expected.pages[6]);
}

// Stored bytes read back as vouched for: a paper this large has its pages walked on several
// threads, giving the tree the full check gives, and a node no walk knows on a late page still
// fails the whole read.
TEST(PaperDocumentController, RereadsALargeStoredPaperAsTheFullCheckDoes)
{
    MemoryInkChunks chunks;
    const DocNode sealed = PaperFixtures::sealed(PaperFixtures::document(30, 60, 3, 5), chunks);
    const QByteArray json = sealed.encoded();
    const DocumentValidationResult checked = DocumentSchema::validate(json);
    ASSERT_TRUE(checked.isValid());
    const DocumentValidationResult reread = DocumentSchema::readValidated(json);
    ASSERT_TRUE(reread.isValid());
    EXPECT_EQ(reread.document(), checked.document());
    EXPECT_EQ(reread.document(), sealed);

    QByteArray broken = json;
    const QByteArray stroke = "\"type\":\"inkStroke\"";
    const qsizetype last = broken.lastIndexOf(stroke);
    // Makes sure that the stroke was found at all, since a miss gives -1, and that it lies in the
    // second half, among the late pages.
    ASSERT_GT(last, json.size() / 2);
    // The replacement has the same length and only changes the type's name. The JSON still parses,
    // and the read must fail on the unknown node itself.
    broken.replace(last, stroke.size(), "\"type\":\"inkStrokf\"");
    EXPECT_FALSE(DocumentSchema::readValidated(broken).isValid());
}

TEST(PaperDocumentController, RevisionRisesOncePerPublishedChange)
{
    PaperDocumentController c(test::paperDocument());
    Recorded seen(c);
    // Runs the action and returns by how much the revision rose, so each row stands apart from the
    // ones before it.
    const auto revisionAfter = [&](auto &&action) {
        const int before = c.revision();
        action();
        return c.revision() - before;
    };
    EXPECT_EQ(revisionAfter([&] { c.addStroke(stroke(uuid(1), 10, 10), pageID()); }), 1);
    EXPECT_EQ(revisionAfter([&] { c.commit(PaperStep(QStringLiteral("Draw"), {})); }), 0) << "an empty step";
    EXPECT_EQ(revisionAfter([&] {
                  // Stroke 9 isn't on the page. The commit throws before anything is published,
                  // which the revision staying put confirms.
                  EXPECT_THROW(c.commit(PaperStep(QStringLiteral("Delete"), {PaperOp::delete_(pageID(), {uuid(9)})})),
                               PaperOps::OpError);
              }),
              0)
        << "a refused step";
    EXPECT_EQ(revisionAfter([&] { c.undo(); }), 1);
    EXPECT_EQ(revisionAfter([&] { c.redo(); }), 1);
    // A journal with nothing in it publishes nothing, unlike one whose operations all fail.
    EXPECT_EQ(revisionAfter([&] { c.replayJournal({}); }), 0);
    EXPECT_EQ(revisionAfter([&] { c.adoptRemote(test::paperDocument()); }), 1);
    // The revision began at 0, so this says that every rise was published exactly once and that
    // nothing was published without a rise.
    EXPECT_EQ(int(seen.changes.size()), c.revision());
}

TEST(PaperDocumentController, DrawNamesUndoAndRedo)
{
    PaperDocumentController c(test::paperDocument());
    Recorded seen(c);
    c.addStroke(stroke(uuid(1), 10, 10), pageID());
    EXPECT_EQ(c.undoManager().undoActionName(), u"Draw");
    // An inserted object has an entry in below even when nothing lies beneath it; the entry is
    // then empty.
    EXPECT_TRUE(seen.changes.back().below.count(uuid(1)));
    c.undo();
    ASSERT_EQ(seen.changes.size(), 2u);
    // Undo is published as a local change with the operations that were really applied, so an
    // observer needs no special case for it.
    EXPECT_EQ(seen.changes[1].kind, Kind::local);
    ASSERT_EQ(seen.changes[1].operations.size(), 1u);
    EXPECT_EQ(seen.changes[1].operations[0].kind, PaperOp::Kind::delete_) << "the inverse of the insert";
    EXPECT_TRUE(objectIDs(c).empty());
    EXPECT_EQ(c.undoManager().redoActionName(), u"Draw");
    c.redo();
    EXPECT_EQ(objectIDs(c), std::vector<QString>{uuid(1)});
    EXPECT_EQ(c.undoManager().undoActionName(), u"Draw");
}

TEST(PaperDocumentController, AdoptingDropsTheHistory)
{
    for (const bool merge : {false, true}) {
        PaperDocumentController c(test::paperDocument());
        c.addStroke(stroke(uuid(1), 10, 10), pageID());
        c.undo();
        c.addStroke(stroke(uuid(2), 10, 10), pageID());
        if (merge)
            c.adoptMerge(test::paperDocument(), {}, {});
        else
            c.adoptRemote(test::paperDocument());
        // The step for stroke 2 would, if undone, delete an object that the adopted document
        // doesn't have. The history is therefore dropped, whichever way the document came in.
        EXPECT_FALSE(c.canUndo());
        EXPECT_FALSE(c.canRedo());
    }
    PaperDocumentController c(test::paperDocument());
    // The document is checked before it is taken in: a refused one leaves the revision, and with
    // it the current paper, as they were.
    EXPECT_THROW(c.adoptRemote(test::paperDocument(0)), PaperDocumentController::LoadError);
    EXPECT_EQ(c.revision(), 0);
}

TEST(PaperDocumentController, ObserversRunInTokenOrder)
{
    PaperDocumentController c(test::paperDocument());
    std::vector<int> calls;
    const int first = c.addObserver([&](const auto &) { calls.push_back(1); });
    const int second = c.addObserver([&](const auto &) { calls.push_back(2); });
    const int third = c.addObserver([&](const auto &) { calls.push_back(3); });
    EXPECT_EQ(std::vector<int>({first, second, third}), std::vector<int>({1, 2, 3}));
    // Removing the middle one leaves the others in their order, and the next observer gets 4
    // instead of the token just freed. A token kept too long can't remove somebody else's
    // observer.
    c.removeObserver(second);
    EXPECT_EQ(c.addObserver([&](const auto &) { calls.push_back(4); }), 4) << "tokens are never reused";
    c.addStroke(stroke(uuid(1), 10, 10), pageID());
    EXPECT_EQ(calls, std::vector<int>({1, 3, 4}));
}

TEST(PaperDocumentController, BelowMapOfAnInsert)
{
    PaperDocumentController c(test::paperDocument());
    c.addStrokes({stroke(uuid(1), 10, 10), stroke(uuid(2), 20, 20)}, pageID());
    struct Case {
        std::int64_t first, second;
        std::optional<QString> belowFirst, belowSecond;
    };
    // The neighbour is the one at the moment each item goes in, one after the other. At 2 and 3,
    // stroke 3 lands on stroke 2 and stroke 4 on stroke 3. At 0 and 0, each is put at the very
    // bottom in turn, so neither has anything below it.
    for (const Case &row : {Case{2, 3, uuid(2), uuid(3)}, Case{0, 0, std::nullopt, std::nullopt}}) {
        Recorded seen(c);
        c.commit(PaperStep(QStringLiteral("Paste"),
                           {PaperOp::insert(pageID(), {{row.first, PaperObject(stroke(uuid(3), 30, 30)).node()},
                                                       {row.second, PaperObject(stroke(uuid(4), 40, 40)).node()}})}));
        EXPECT_EQ(seen.changes.back().below.at(uuid(3)), row.belowFirst);
        EXPECT_EQ(seen.changes.back().below.at(uuid(4)), row.belowSecond);
        // Puts the page back to two strokes for the next row, and takes the observer away before
        // the Recorded it points to is destroyed.
        c.undo();
        c.removeObserver(seen.token);
    }
}

TEST(PaperDocumentController, PlacingAReplayedInsert)
{
    PaperDocumentController c(test::paperDocument());
    c.addStrokes({stroke(uuid(1), 10, 10), stroke(uuid(2), 20, 20)}, pageID());
    // Index 2 is the top of a page with two strokes. Each line below keeps this index and gives a
    // different neighbour, to show which of the two decides.
    const PaperOp insert = PaperOp::insert(pageID(), {{2, PaperObject(stroke(uuid(3), 30, 30)).node()}});
    EXPECT_EQ(PaperDocumentController::placed(insert, c.node(), {{uuid(3), std::nullopt}}).items[0].index, 0)
        << "below none goes to the bottom";
    // The neighbour goes before the index: the stroke belongs directly on stroke 1, which is at 0,
    // so it is placed at 1.
    EXPECT_EQ(PaperDocumentController::placed(insert, c.node(), {{uuid(3), uuid(1)}}).items[0].index, 1);
    EXPECT_EQ(PaperDocumentController::placed(insert, c.node(), {{uuid(3), uuid(9)}}).items[0].index, 2)
        << "a neighbour the page no longer has falls back to the clamped index";
}

TEST(PaperDocumentController, AJournalWhoseOperationsAllFail)
{
    PaperDocumentController c(test::paperDocument());
    Recorded seen(c);
    // Neither can be applied: the page has no stroke 7, and a paper can't lose its only page. One
    // merged change is still published, with no damage, and both operations are counted as
    // dropped.
    const PaperDamage damage = c.replayJournal({PaperOp::delete_(pageID(), {uuid(7)}), PaperOp::deletePage(pageID())});
    EXPECT_TRUE(damage.isEmpty());
    ASSERT_EQ(seen.changes.size(), 1u);
    EXPECT_EQ(seen.changes[0].kind, Kind::merged);
    EXPECT_TRUE(seen.changes[0].damage.isEmpty());
    EXPECT_EQ(c.lastDropped(), 2);
}

TEST(PaperDocumentController, RefusesAStepPastThePaperRules)
{
    PaperDocumentController c(test::paperDocument());
    // A label of 81 characters is longer than a page may have. The step is refused as a whole, so
    // there is nothing to undo either.
    EXPECT_THROW(c.updatePage(pageID(), QStringLiteral("Rename Page"),
                              [](PaperPage &p) { p.label = QString(81, u'x'); }),
                 PaperOps::OpError);
    EXPECT_EQ(c.revision(), 0);
    EXPECT_FALSE(c.canUndo());
    // A replay drops what a step would refuse.
    c.replayJournal({PaperOp::updatePage(pageID(), {{QStringLiteral("label"), JSONValue(QString(81, u'x'))}})});
    EXPECT_FALSE(c.pages()[0].label);
    EXPECT_EQ(c.lastDropped(), 1);
}

TEST(PaperDocumentController, RefusesOperationsTheStoreWouldReject)
{
    // The node is taken by value, so the original stays as it was for the other cases. It must
    // already have attributes, as they are written to without a check.
    const auto withAttr = [](DocNode node, const char *key, JSONValue value) {
        (*node.attrs)[QString::fromLatin1(key)] = std::move(value);
        return node;
    };
    const DocNode fresh = PaperObject(stroke(uuid(2), 30, 30)).node();
    PaperPage page(uuid(1001), 612, 792);
    page.objects.emplace_back(stroke(uuid(3), 40, 40));
    // The stroke inside the page is the faulty part, not the page itself, so an inserted page has
    // to be checked down to its objects.
    const DocNode pageWithBadStroke = [&] {
        DocNode node = page.node();
        node.content->front() = withAttr(node.content->front(), "color", JSONValue(QStringLiteral("blue!")));
        return node;
    }();
    // Put on the page in every round, so that the operation on its content fails because of the
    // content and not because the object is missing.
    const PaperObject textBox(PaperTextBox(uuid(4), 10, 10, 100, {DocNode(QStringLiteral("paragraph"))}));
    // Each operation is well formed as an operation and names things that exist, but would leave a
    // document that the schema doesn't accept.
    struct Case {
        const char *what;
        PaperOp op;
    };
    const Case cases[] = {
        {"an inserted stroke whose id is no UUID",
         PaperOp::insert(pageID(), {{1, withAttr(fresh, "id", JSONValue(QStringLiteral(
                                                               "00000abc-0000-7000-8000-00000000000:")))}})},
        {"an inserted node that is no paper object", PaperOp::insert(pageID(), {{0, DocNode(QStringLiteral("paragraph"))}})},
        {"a width past the limit", PaperOp::update(uuid(1), {{QStringLiteral("width"), JSONValue(500.0)}})},
        {"a page bringing a stroke without a colour", PaperOp::insertPage(1, pageWithBadStroke)},
        {"a paper tint that is neither name nor colour", PaperOp::updatePaper({{QStringLiteral("tint"), JSONValue(3.0)}})},
        {"text-box content that is no paragraph",
         PaperOp::update(uuid(4), {{QStringLiteral("content"), JSONValue(JSONValue::Array{DocNode(QStringLiteral("paper")).json()})}})},
    };
    for (const Case &row : cases) {
        PaperDocumentController c(test::paperDocument());
        c.add({PaperObject(stroke(uuid(1), 10, 10)), textBox}, pageID(), QStringLiteral("Draw"));
        const DocNode before = c.node();
        EXPECT_THROW(c.commit(PaperStep(QStringLiteral("Edit"), {row.op})), PaperOps::OpError) << row.what;
        // The same operation as a journal row: it doesn't throw here, but is dropped and counted,
        // so one bad row can't stop a note from opening.
        c.replayJournal({row.op});
        EXPECT_EQ(c.lastDropped(), 1) << row.what;
        EXPECT_EQ(c.node(), before) << row.what;
        // The outcome that matters to the store: after both attempts, the document still passes
        // the full check.
        EXPECT_TRUE(DocumentSchema::validate(c.document().json()).isValid()) << row.what;
    }
}

TEST(PaperDocumentController, PageSteps)
{
    PaperDocumentController one(test::paperDocument());
    // Does nothing and doesn't throw, unlike the same operation in a journal, which is counted as
    // dropped.
    one.deletePage(pageID());
    EXPECT_EQ(one.revision(), 0) << "the only page stays";

    // The target is clamped to the pages there are: of three, 10 becomes 2 and -3 becomes 0. Page
    // 1 moved to 1 is already there, so no step is made and undo stays empty.
    struct Move {
        std::int64_t to;
        int index; // where page 1 ends up; -1: nothing committed
    };
    for (const Move &row : {Move{10, 2}, Move{-3, 0}, Move{1, -1}}) {
        PaperDocumentController c(test::paperDocument(3));
        c.movePage(pageID(1), row.to);
        if (row.index < 0) {
            EXPECT_EQ(c.revision(), 0);
            EXPECT_FALSE(c.canUndo());
        } else {
            EXPECT_EQ(c.pages()[std::size_t(row.index)].id, pageID(1)) << row.to;
            EXPECT_EQ(c.undoManager().undoActionName(), u"Move Page");
        }
    }

    PaperDocumentController c(test::paperDocument(2));
    c.updatePage(pageID(0), QStringLiteral("Page Style"), [](PaperPage &p) {
        p.width = 400;
        p.templateName = QStringLiteral("grid");
        p.margin = true;
        p.bookmark = true;
        p.label = QStringLiteral("Intro");
    });
    int n = 0;
    const auto makeID = [&n] { return uuid(2000 + n++); };
    // The new page goes right after the given one and takes over its size, template and margin.
    // Bookmark and label belong to the one page they were set on and are not copied.
    const auto added = c.addPage(pageID(0), makeID);
    ASSERT_TRUE(added);
    EXPECT_EQ(c.pages()[1].id, added->id);
    EXPECT_EQ(c.pages()[1].width, 400);
    EXPECT_EQ(c.pages()[1].templateName, QStringLiteral("grid"));
    EXPECT_TRUE(c.pages()[1].margin);
    EXPECT_FALSE(c.pages()[1].bookmark);
    EXPECT_FALSE(c.pages()[1].label);
    // With no page to follow, the new one goes to the end and there is nothing to copy, so its
    // width comes from the paper's default size.
    c.addPage(uuid(5555), makeID);
    EXPECT_EQ(c.pages().back().width, PaperNote::pageSize(std::nullopt).width) << "an unknown page: the paper's size";

    Recorded seen(c);
    // The callback gets a page it may change freely, but only its attributes become an operation.
    // Changes to the id and the objects are ignored, and as nothing else differs, no step is made.
    c.updatePage(pageID(0), QStringLiteral("Rename Page"), [](PaperPage &p) {
        p.id = uuid(77);
        p.objects.push_back(PaperObject(stroke(uuid(3), 1, 1)));
    });
    EXPECT_TRUE(seen.changes.empty()) << "neither the id nor the objects change this way";
    c.updatePage(pageID(0), QStringLiteral("Rename Page"), [](PaperPage &p) { p.label.reset(); });
    ASSERT_EQ(seen.changes.size(), 1u);
    // A cleared label is written as an explicit empty value. Left out of the operation, it would
    // look the same as a label that wasn't touched.
    EXPECT_EQ(seen.changes[0].operations[0].after.at(QStringLiteral("label")), JSONValue());
}

TEST(PaperDocumentController, RestyleAndGroupNames)
{
    PaperDocumentController c(test::paperDocument());
    c.addStroke(stroke(uuid(1), 10, 10), pageID());
    PaperTextBox box(uuid(2), 50, 50, 100, {DocNode(QStringLiteral("paragraph"))});
    c.add({PaperObject(box)}, pageID(), QStringLiteral("Add Text Box"));
    const int before = c.revision();
    c.restyle({uuid(2)}, QStringLiteral("#FF0000"), std::nullopt, std::nullopt);
    EXPECT_EQ(c.revision(), before) << "text boxes only: nothing";
    // In a mixed selection the text box is passed over and the stroke takes the colour, as a
    // single step.
    c.restyle({uuid(2), uuid(1)}, QStringLiteral("#FF0000"), std::nullopt, std::nullopt);
    EXPECT_EQ(c.object(uuid(1))->ink()->color, u"#FF0000");
    EXPECT_EQ(c.undoManager().undoActionName(), u"Style");
    c.group({uuid(1), uuid(2)}, uuid(3));
    EXPECT_EQ(c.undoManager().undoActionName(), u"Group");
    // Grouping and ungrouping are one call: a group id puts the objects together, and none takes
    // them out. The name of the step follows from which it is.
    c.group({uuid(1), uuid(2)}, std::nullopt);
    EXPECT_EQ(c.undoManager().undoActionName(), u"Ungroup");
    // The id is on no page and no pieces are given to replace it, so no step is made and the last
    // name stays.
    c.erase(uuid(404), {});
    EXPECT_EQ(c.undoManager().undoActionName(), u"Ungroup") << "an empty erase does nothing";
}

TEST(PaperDocumentController, ReplacePointsOnlyWhereTheyStillMatch)
{
    PaperDocumentController c(test::paperDocument());
    const InkStroke s = stroke(uuid(1), 10, 10);
    c.addStroke(s, pageID());
    Recorded seen(c);
    const InkStroke::Points chunk = InkStroke::Chunk{uuid(50), 0};
    // Each entry pairs the points expected with those to put in their place, and the result counts
    // the strokes changed. A stroke edited in the meantime no longer matches and keeps its newer
    // points.
    EXPECT_EQ(c.replacePoints({{uuid(1), {s.points, chunk}}}), 1);
    ASSERT_EQ(seen.changes.size(), 1u);
    EXPECT_EQ(seen.changes[0].kind, Kind::representation);
    // Nothing on the page looks different, so there is nothing to draw again.
    EXPECT_TRUE(seen.changes[0].damage.isEmpty());
    EXPECT_EQ(c.object(uuid(1))->ink()->points, chunk);
    EXPECT_EQ(Paper::fromNode(c.node())->pages[0], c.pages()[0]) << "node and typed paper in step";
    EXPECT_EQ(c.undoManager().undoActionName(), u"Draw") << "not undoable";
    // The stroke already points into a chunk: an entry expecting inline points is passed over.
    EXPECT_EQ(c.replacePoints({{uuid(1), {s.points, InkStroke::Chunk{uuid(51), 0}}}}), 0);
    EXPECT_EQ(seen.changes.size(), 1u);
}

// A paper of three pages whose last one holds a stroke, and the same with that page's objects
// still to come, as a long note first arrives.
struct Arriving {
    // The same paper twice: head lacks the last page's objects and whole has them. The page count
    // is equal in both, so the layout is right from the start.
    DocNode head, whole;
    QPromise<PaperDocumentController::Whole> rest;
    Arriving()
    {
        Paper paper = *Paper::fromNode(*PaperNote::paper(test::paperDocument(3)));
        // Copied from the paper before the stroke is added on the next line; the order of these
        // lines is what makes head and whole differ.
        head = DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
        paper.pages[2].objects.emplace_back(stroke(uuid(1), 10, 10));
        whole = DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
        // A promise takes results only once it has been started, and the tests ask for its future
        // right after this.
        rest.start();
    }
    // Finished on another thread, as the reading thread does: its arrival waits for the loop.
    void arrive(std::function<void()> fill)
    {
        // Joined before returning, so the result is surely there while this thread hasn't run any
        // events yet. That is the moment the tests want: arrived, but not taken in.
        std::thread([&] {
            fill();
            rest.finish();
        }).join();
    }
};

TEST(PaperDocumentController, TheRestOfADocumentIsTakenInBeforeAnyEdit)
{
    Arriving a;
    PaperDocumentController c(a.head);
    Recorded r(c);
    // The 2 is the index of the first page still to come: page 2 is pending, while pages 0 and 1
    // are already whole.
    c.completeLater(a.rest.future(), 2);
    EXPECT_FALSE(c.isComplete());
    EXPECT_TRUE(c.isPending(pageID(2)));
    EXPECT_FALSE(c.isPending(pageID(1)));
    ASSERT_EQ(c.pages().size(), 3u);
    EXPECT_TRUE(c.pages()[2].objects.empty());

    a.arrive([&] { a.rest.addResult(PaperDocumentController::whole(a.whole)); });
    // In, but not yet taken in: the edit takes it in first and works on the whole.
    c.addStroke(stroke(uuid(2), 20, 20), pageID(0));
    EXPECT_TRUE(c.isComplete());
    // Completion is a change of its own, published before the edit's. Observers learn of the new
    // objects before they see an operation that builds on them.
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_EQ(r.changes[0].kind, Kind::completed);
    EXPECT_TRUE(r.changes[0].damage.isWhole(pageID(2)));
    EXPECT_FALSE(r.changes[0].damage.rects.count(pageID(0)));
    EXPECT_EQ(r.changes[1].kind, Kind::local);
    EXPECT_EQ(objectIDs(c, 2), std::vector<QString>{uuid(1)});
    c.undo();
    // Undoing takes back the stroke only. The part that arrived isn't in the history, so the
    // document is then the whole one and not the head.
    EXPECT_EQ(c.document(), a.whole);
    // Lets the queued arrival run at last. Completion, stroke and undo make three changes, and the
    // arrival must not add a fourth.
    test::drainEvents();
    EXPECT_EQ(r.changes.size(), 3u) << "its arrival finds it taken in";
}

TEST(PaperDocumentController, AnEditWhileTheRestIsReadHurriesItAndWaits)
{
    Arriving a;
    PaperDocumentController c(a.head);
    std::thread reader;
    bool hurried = false;
    // The reader starts only inside this callback. If the edit waited without calling it, the rest
    // would never come and the test would hang.
    c.completeLater(a.rest.future(), 2, [&] {
        hurried = true;
        reader = std::thread([&] {
            a.rest.addResult(PaperDocumentController::whole(a.whole));
            a.rest.finish();
        });
    });
    // Aimed at the page still pending: the stroke must end up on top of the one that arrives, so
    // the page has to be filled before the insert.
    c.addStroke(stroke(uuid(2), 20, 20), pageID(2));
    // Must come before the thread object goes out of scope, as destroying a thread that is still
    // joinable ends the program.
    reader.join();
    EXPECT_TRUE(hurried);
    EXPECT_EQ(objectIDs(c, 2), (std::vector<QString>{uuid(1), uuid(2)}));
}

TEST(PaperDocumentController, ARestThatDidNotReadRefusesEditsAndSavesNothing)
{
    Arriving a;
    PaperDocumentController c(a.head);
    Recorded r(c);
    c.completeLater(a.rest.future(), 2);
    a.arrive([&] { a.rest.setException(std::make_exception_ptr(std::runtime_error("unreadable"))); });
    EXPECT_THROW(c.addStroke(stroke(uuid(2), 20, 20), pageID(0)), PaperOps::OpError);
    // A document without its rest would be missing the last page's objects, and saving it would
    // lose them. Asking for it therefore throws.
    EXPECT_THROW(c.document(), PaperOps::OpError);
    EXPECT_NO_THROW(c.undo()) << "there is nothing to undo";
    EXPECT_NO_THROW(c.redo());
    test::drainEvents();
    EXPECT_TRUE(r.changes.empty());
    EXPECT_TRUE(objectIDs(c, 0).empty());
    // The failure is not taken for an empty rest: the controller stays incomplete, so the refusals
    // above last.
    EXPECT_FALSE(c.isComplete());
}

TEST(PaperDamage, Rows)
{
    const InkStroke a = stroke(uuid(1), 100, 100), b = stroke(uuid(2), 300, 300), fresh = stroke(uuid(3), 200, 500);
    const PaperGeometryContext bare;
    const auto bounds = [&](const InkStroke &s) { return PaperBounds::of(PaperObject(s), bare); };
    // Every paper gets the same id, so the comparisons below see differences in the pages alone.
    const auto paperOf = [](std::vector<PaperPage> pages) {
        Paper p(uuid(999));
        p.pages = std::move(pages);
        return p;
    };
    PaperPage base(pageID(0), 612, 792);
    base.objects = {PaperObject(a), PaperObject(b)};
    PaperPage other(pageID(1), 612, 792);
    const Paper before = paperOf({base, other});

    EXPECT_TRUE(PaperDamage::between(before, before).isEmpty());

    PaperDamage reordered = PaperDamage::between(before, paperOf({other, base}));
    // The same pages in another order: they only change places, so the layout is marked and no
    // page has anything to redraw.
    EXPECT_TRUE(reordered.layout);
    EXPECT_TRUE(reordered.rects.empty());

    PaperPage moved = base;
    InkStroke shifted = a;
    shifted.transform = PaperTransform::translation(50, 0);
    moved.objects[0] = PaperObject(shifted);
    PaperDamage move = PaperDamage::between(before, paperOf({moved, other}));
    EXPECT_FALSE(move.layout);
    // Both places need drawing: the new one, where the stroke now is, and the old one, where it
    // has to vanish.
    EXPECT_EQ(move.rects.at(pageID(0)), std::vector<QRectF>({PaperBounds::of(PaperObject(shifted), bare), bounds(a)}));

    PaperPage onTop = base;
    onTop.objects.push_back(PaperObject(fresh));
    EXPECT_EQ(PaperDamage::between(before, paperOf({onTop, other})).rects.at(pageID(0)),
              std::vector<QRectF>({bounds(fresh), bounds(fresh)}));

    PaperPage atBottom = base;
    atBottom.objects.insert(atBottom.objects.begin(), PaperObject(fresh));
    // Going in at the bottom shifts a and b up one place, so their bounds are listed too. Added on
    // top, as above, the new stroke leaves them where they were and only its own bounds appear.
    EXPECT_EQ(PaperDamage::between(before, paperOf({atBottom, other})).rects.at(pageID(0)),
              std::vector<QRectF>({bounds(fresh), bounds(fresh), bounds(a), bounds(b)}));

    PaperPage recoloured = base;
    recoloured.objects[1].ink()->color = QStringLiteral("#00FF00");
    // The colour changes but not the outline, so the new and the old bounds are the same
    // rectangle, listed twice.
    EXPECT_EQ(PaperDamage::between(before, paperOf({recoloured, other})).rects.at(pageID(0)),
              std::vector<QRectF>({bounds(b), bounds(b)}));

    PaperPage ruled = base;
    ruled.templateName = QStringLiteral("ruled");
    PaperDamage restyled = PaperDamage::between(before, paperOf({ruled, other}));
    // The template covers the page, so a list of rectangles won't do. Its size is the same, so the
    // layout stays unmarked.
    EXPECT_TRUE(restyled.isWhole(pageID(0)));
    EXPECT_FALSE(restyled.layout);
}

TEST(PaperDamage, AddingAndMerging)
{
    PaperDamage d;
    d.add(pageID(), QRectF(0, 0, 0, 10));
    EXPECT_TRUE(d.isEmpty()) << "a zero-width rectangle";
    d.add(pageID(), QRectF(0, 0, 10, 10));
    d.addWhole(pageID());
    d.add(pageID(), QRectF(5, 5, 10, 10));
    // Once a page is marked whole it has a single entry: the rectangle from before is replaced,
    // and the one added after is absorbed.
    EXPECT_EQ(d.rects.at(pageID()).size(), 1u);
    // A whole page is touched by any rectangle, even one outside its bounds; a page with no entry
    // is touched by none.
    EXPECT_TRUE(d.touches(pageID(), QRectF(1000, 1000, 1, 1)));
    EXPECT_FALSE(d.touches(pageID(1), QRectF(0, 0, 10, 10)));
    PaperDamage other;
    other.layout = true;
    other.add(pageID(1), QRectF(0, 0, 1, 1));
    PaperDamage whole;
    whole.addWhole(pageID(1));
    // Whole wins over the rectangle already there, and the layout mark is kept. Both then pass on
    // to d in the second union.
    other.formUnion(whole);
    d.formUnion(other);
    EXPECT_TRUE(d.layout);
    EXPECT_TRUE(d.isWhole(pageID(1)));
}

} // namespace
} // namespace tovra
