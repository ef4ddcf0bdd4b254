/*
 * Opens paper sessions over a persistence, an ink chunk store and a clock that live in memory, and
 * checks journal replay, the sealing of inline ink into chunks, damage reports and the resulting
 * saves. A test first puts the stored document and journal in place, then opens a session, edits
 * through its controller and reads what reached the fakes. The fixture shares those fakes with the
 * session, so both see the same state. Sealing started by an edit or a working set change shows
 * after the event loop has run, so such checks follow drainEvents() or await().
 */
#include "PaperEngineTestSupport.h"

#include "TovraPaperEngine/PaperSealer.h"
#include "TovraPaperEngine/PaperSession.h"

#include <QtCore/QRegularExpression>

namespace tovra {
namespace {

using test::pageID;
using test::stroke;
using test::uuid;

// Counts the log lines that match while it lives.
class LogLines {
public:
    // Qt takes a plain function as its handler, so the lambda captures nothing and finds its
    // object through s_current. Messages that do not match are dropped while this lives.
    explicit LogLines(QString pattern) : m_pattern(std::move(pattern))
    {
        s_current = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            if (s_current && message.contains(QRegularExpression(s_current->m_pattern)))
                s_current->lines << message;
        });
    }
    ~LogLines()
    {
        // The old handler goes back before s_current is cleared, so later messages go to it again.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    // One pointer serves the class, so just one LogLines may live at a time.
    static inline LogLines *s_current = nullptr;
    QString m_pattern;
    QtMessageHandler m_previous;
};

class Session : public ::testing::Test {
protected:
    // May be called again in a test: each call makes a new session over whatever the fakes hold by
    // then.
    std::shared_ptr<PaperSession> open()
    {
        PaperSession::Options options;
        options.chunks = chunks;
        options.clock = clock;
        options.screenScale = 1;
        return test::await(PaperSession::open(QStringLiteral("note"), persistence, options));
    }
    // A journal row's text that inserts the stroke on the first page, so the stored document must
    // have that page for the replay to find.
    static QString insertJSON(const InkStroke &s)
    {
        return QString::fromUtf8(PaperOp::insert(pageID(), {{0, PaperObject(s).node()}}).json().encoded());
    }

    // Shared with the sessions, so a test can look inside after opening. Replacing one affects
    // sessions opened later, not those already open.
    std::shared_ptr<test::FakePersistence> persistence = std::make_shared<test::FakePersistence>();
    std::shared_ptr<MemoryInkChunks> chunks = std::make_shared<MemoryInkChunks>();
    std::shared_ptr<FakePaperClock> clock = std::make_shared<FakePaperClock>();
};

TEST_F(Session, AnEmptyJournalOpensWithoutASave)
{
    const auto session = open();
    EXPECT_EQ(session->recovered(), 0);
    EXPECT_TRUE(persistence->saves.empty());
    // A document without a paper cannot be opened; the failure travels through the future and is
    // thrown by await().
    persistence->stored = DocNode::emptyDocument();
    EXPECT_THROW(open(), PaperDocumentController::LoadError);
}

TEST_F(Session, ReplaysTheReadableJournalRowsAndSavesAtOnce)
{
    // The middle row is not JSON. It is skipped with a log line and the row after it is still
    // replayed, so two of three are recovered.
    persistence->journal = {{4, insertJSON(stroke(uuid(1), 10, 10))},
                            {5, QStringLiteral("{not json")},
                            {6, insertJSON(stroke(uuid(2), 50, 50))}};
    // Must exist before open(), since the line is logged during the replay.
    LogLines unreadable(QStringLiteral("unreadable"));
    const auto session = open();
    EXPECT_EQ(session->recovered(), 2);
    ASSERT_EQ(unreadable.lines.size(), 1);
    EXPECT_TRUE(unreadable.lines[0].contains(QStringLiteral("entry 5 ")));
    EXPECT_EQ(session->autosave().lastSeq(), 6);
    EXPECT_EQ(session->controller().pages()[0].objects.size(), 2u);
    ASSERT_EQ(persistence->saves.size(), 1u);
    // The save covers the journal through 6, which also clears row 5, so the unreadable row is not
    // met again at the next opening.
    EXPECT_EQ(persistence->saves[0].journalThrough, 6);
    EXPECT_TRUE(persistence->journal.empty());
}

// The rows a store read with the document are the ones replayed: none is asked for after it.
TEST_F(Session, ReplaysTheJournalReadWithTheDocument)
{
    persistence->journalWithLoad = true;
    persistence->journal = {{3, insertJSON(stroke(uuid(1), 10, 10))}};
    const auto session = open();
    EXPECT_EQ(session->recovered(), 1);
    EXPECT_EQ(session->autosave().lastSeq(), 3);
    EXPECT_EQ(persistence->journalReads, 0);
}

TEST_F(Session, SealsAPageOnceItsInlineTextPassesTheLimit)
{
    const auto session = open();
    PaperDocumentController &c = session->controller();
    // 49,152 points of two bytes each: 131,072 characters of base64.
    c.addStroke(test::flatStroke(uuid(1), 49152), pageID());
    c.addStroke(test::flatStroke(uuid(2), 49152), pageID());
    // Two strokes of 131,072 characters make 262,144, just at the limit. The third has one point,
    // two bytes or four characters of base64, and tips the page over.
    ASSERT_EQ(PaperSealer::inlineByteSize(*c.page(pageID())), PaperSealer::inlineLimit);
    test::drainEvents();
    EXPECT_EQ(chunks->count(), 0) << "exactly at the limit";
    c.addStroke(test::flatStroke(uuid(3), 1), pageID());
    test::drainEvents();
    // One chunk takes the ink of all three strokes, which leaves no inline text on the page.
    EXPECT_EQ(chunks->count(), 1);
    EXPECT_EQ(PaperSealer::inlineByteSize(*c.page(pageID())), 0);
}

TEST_F(Session, LeavingTheWorkingSetSeals)
{
    const auto session = open();
    session->controller().addStroke(stroke(uuid(1), 10, 10), pageID());
    // The page has to be in the set first, for sealing follows from its leaving.
    session->setWorkingSet({pageID()});
    test::drainEvents();
    EXPECT_EQ(chunks->count(), 0);
    session->setWorkingSet({});
    test::drainEvents();
    EXPECT_EQ(chunks->count(), 1);
    EXPECT_FALSE(session->controller().object(uuid(1))->ink()->isInline());
}

// A page never edited since opening may still hold its ink inline (an import, a page a sync
// brought): it is sealed as it leaves the working set, at close and on going to the background,
// in saves that say they carry sealed ink only.
TEST_F(Session, UneditedPagesAreSealedInSavesOfSealedInkOnly)
{
    const std::vector<std::pair<const char *, std::function<void(PaperSession &)>>> routes = {
        {"leaving the working set",
         [](PaperSession &s) {
             // Leaving only starts the seals: the events have to run so that they finish, and the
             // flush then writes the sealed document.
             s.setWorkingSet({pageID(0), pageID(1)});
             s.setWorkingSet({});
             test::drainEvents();
             test::await(s.autosave().flush());
         }},
        {"closing", [](PaperSession &s) { test::await(s.close()); }},
        {"going to the background", [](PaperSession &s) { test::await(s.enterBackground()); }},
    };
    for (const auto &[how, go] : routes) {
        SCOPED_TRACE(how);
        // Fresh fakes for each route, so chunks and saves from the one before are not counted.
        persistence = std::make_shared<test::FakePersistence>();
        chunks = std::make_shared<MemoryInkChunks>();
        Paper paper = *Paper::fromNode(*PaperNote::paper(test::paperDocument(2)));
        // Put straight into the stored document and not added through the controller, so the
        // session sees no edit. The two strokes differ, since equal ink would share one chunk id.
        paper.pages[0].objects.emplace_back(stroke(uuid(1), 10, 10));
        paper.pages[1].objects.emplace_back(stroke(uuid(2), 60, 60));
        persistence->stored = DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
        const auto session = open();
        go(*session);
        EXPECT_EQ(chunks->count(), 2);
        for (const int n : {1, 2})
            EXPECT_FALSE(session->controller().object(uuid(n))->ink()->isInline()) << n;
        // The last save came after both seals, for what is stored already refers to the chunks.
        EXPECT_EQ(persistence->stored, session->controller().document());
        ASSERT_FALSE(persistence->saves.empty());
        for (const auto &save : persistence->saves)
            EXPECT_EQ(save.kind, PaperSaveKind::inkForm);
    }
}

TEST_F(Session, ASecondSealOfAPageWhileTheFirstRunsIsNothing)
{
    auto held = std::make_shared<test::HeldInkChunks>();
    PaperSession::Options options;
    options.chunks = held;
    options.clock = clock;
    const auto session = test::await(PaperSession::open(QStringLiteral("note"), persistence, options));
    session->controller().addStroke(stroke(uuid(1), 10, 10), pageID());
    // The chunk store holds its answer back, so this seal is still running when the next one is
    // asked for.
    QFuture<int> first = session->seal(pageID());
    // Finishes with 0 while the first is still held; if it waited for that one, the test would
    // hang here until the wait gave up.
    EXPECT_EQ(test::await(session->seal(pageID())), 0);
    held->release(0, uuid(50));
    EXPECT_EQ(test::await(first), 1);
}

TEST_F(Session, AChunkThatArrivesOrGoesMissingDamagesItsPageOnce)
{
    // The ink is sealed into a store the session does not know, so the document refers to a chunk
    // its own store lacks.
    MemoryInkChunks elsewhere;
    persistence->stored = PaperFixtures::sealed(PaperFixtures::document(1, 3, 5, 3), elsewhere);
    const auto session = open();
    const QString page = session->controller().pages()[0].id;
    std::vector<PaperDamage> damages;
    session->onDamage = [&](const PaperDamage &d) { damages.push_back(d); };

    EXPECT_EQ(test::await(session->prepare(page, false)).size(), 1);
    ASSERT_EQ(damages.size(), 1u) << "newly missing";
    EXPECT_TRUE(damages[0].isWhole(page));
    test::await(session->prepare(page, false));
    test::await(session->prepare(page, true));
    EXPECT_EQ(damages.size(), 1u) << "still missing: no damage";

    // The fixture document is the same as before, so sealing it again gives the same chunk id, now
    // in the session's store.
    PaperFixtures::sealed(PaperFixtures::document(1, 3, 5, 3), *chunks);
    session->setWorkingSet({page});
    test::await(session->retryMissingChunks());
    EXPECT_EQ(damages.size(), 2u) << "arrived";
    EXPECT_TRUE(test::await(session->prepare(page, false)).isEmpty());
    EXPECT_EQ(damages.size(), 2u);
}

TEST_F(Session, ChangesReachTilesInkAndTheEditor)
{
    persistence->stored = test::paperDocument(2);
    const auto session = open();
    int damaged = 0;
    session->onDamage = [&](const PaperDamage &) { ++damaged; };
    session->controller().addStroke(stroke(uuid(1), 10, 10), pageID(1));
    session->setWorkingSet({pageID(0), pageID(1)});
    const PaperPage page = *session->controller().page(pageID(1));
    // Fills the tile cache, and the next line the ink cache, so the zeros below show that entries
    // were dropped.
    session->tiles()->tile(PaperTiles::keys(page, QRectF(0, 0, 10, 10), 1).front(), page);
    session->ink()->points(*page.objects[0].ink(), page.id);
    EXPECT_EQ(session->tiles()->cachedCount(), 1);
    // The remote paper has the first page alone, so the second goes, together with its stroke.
    session->controller().adoptRemote(test::paperDocument(1));
    EXPECT_EQ(session->tiles()->cachedCount(), 0) << "the page is gone";
    EXPECT_EQ(session->ink()->cachedStrokeCount(), 0);
    EXPECT_EQ(damaged, 2);
}

TEST_F(Session, ClosingSealsEverythingAndFlushes)
{
    persistence->stored = test::paperDocument(2);
    const auto session = open();
    session->controller().addStroke(stroke(uuid(1), 10, 10), pageID(0));
    session->controller().addStroke(stroke(uuid(2), 60, 60), pageID(1));
    test::await(session->close());
    // Neither page was ever in the working set; closing seals them all the same, one chunk for
    // each.
    EXPECT_EQ(chunks->count(), 2);
    ASSERT_FALSE(persistence->saves.empty());
    EXPECT_EQ(persistence->stored, session->controller().document());
    EXPECT_FALSE(session->autosave().isDirty());
}

// The journal's rows are edits a session ended before sealing (a crash): closing seals their
// pages with every other, and saves them as the edits they are.
TEST_F(Session, ClosingSealsThePagesTheJournalReplayed)
{
    persistence->stored = test::paperDocument(2);
    persistence->journal = {{7, insertJSON(stroke(uuid(1), 10, 10))}};
    const auto session = open();
    ASSERT_EQ(session->recovered(), 1);
    // Replay leaves the ink inline, so the chunk counted below comes from closing.
    ASSERT_TRUE(session->controller().object(uuid(1))->ink()->isInline());
    test::await(session->close());
    EXPECT_EQ(chunks->count(), 1);
    EXPECT_FALSE(session->controller().object(uuid(1))->ink()->isInline());
    EXPECT_EQ(persistence->stored, session->controller().document());
    ASSERT_FALSE(persistence->saves.empty());
    // The first save was made while opening, before any sealing, so it carries the edit kind.
    EXPECT_EQ(persistence->saves.front().kind, PaperSaveKind::edit) << "the replay's save";
}

} // namespace
} // namespace tovra
