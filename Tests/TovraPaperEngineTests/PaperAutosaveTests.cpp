/*
 * Drives PaperAutosave with a real document controller, a fake store that records what it is asked
 * to do, and a clock that moves only when a test advances it. An edit on the controller reaches
 * the autosave as a change; advancing the clock then makes its journal append or its save fall
 * due, and the test reads both from the fake store. Saves can be made to fail or be held open,
 * which is how retries, rebases and flushes are reached. The final test leaves the fakes and uses
 * the system clock with a real thread.
 */
#include "../Support/EventWait.h"
#include "PaperEngineTestSupport.h"

#include "TovraPaperEngine/PaperAutosave.h"
#include "TovraPaperEngine/PaperClock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <thread>

namespace tovra {
namespace {

using namespace std::chrono_literals;
using test::pageID;
using test::stroke;
using test::uuid;

class Autosave : public ::testing::Test {
protected:
    // Separate from the fixture's construction because tests start from different journal
    // positions: the first operation is numbered lastSeq + 1. The document is based on revision 5
    // and the timings are the defaults.
    void make(std::int64_t lastSeq = 0)
    {
        autosave = std::make_unique<PaperAutosave>(QStringLiteral("note"), controller, persistence, 5, lastSeq,
                                                   PaperAutosave::Timing{}, clock);
    }
    void draw(int n) { controller.addStroke(stroke(uuid(n), 10 * n, 10), pageID()); }

    // The autosave works on this controller and is declared last, so it is destroyed first, while
    // the controller, store and clock are still there.
    PaperDocumentController controller{test::paperDocument()};
    std::shared_ptr<test::FakePersistence> persistence = std::make_shared<test::FakePersistence>();
    std::shared_ptr<FakePaperClock> clock = std::make_shared<FakePaperClock>();
    std::unique_ptr<PaperAutosave> autosave;
};

TEST_F(Autosave, ThreeQuickOperationsMakeOneAppend)
{
    make(4);
    draw(1);
    clock->advance(30ms);
    draw(2);
    clock->advance(30ms);
    draw(3);
    EXPECT_TRUE(persistence->appends.empty());
    // 30 + 30 + 40 ms is 100 ms after the first stroke and only 40 after the last. The append is
    // timed from the first operation waiting, and later ones join it without putting it off.
    clock->advance(40ms);
    ASSERT_EQ(persistence->appends.size(), 1u);
    std::vector<std::int64_t> seqs;
    for (const auto &e : persistence->appends[0])
        seqs.push_back(e.seq);
    // make(4) says that 4 is the last number in use, so the three operations get 5, 6 and 7.
    EXPECT_EQ(seqs, std::vector<std::int64_t>({5, 6, 7}));
    EXPECT_EQ(PaperOp::fromJSON(JSONValue::decode(persistence->appends[0][0].json.toUtf8())),
              PaperOp::insert(pageID(), {{0, PaperObject(stroke(uuid(1), 10, 10)).node()}}));
}

TEST_F(Autosave, SavesAfterTheLatestChangeButNoLaterThanTheMaximum)
{
    make();
    draw(1);
    clock->advance(399ms);
    EXPECT_TRUE(persistence->saves.empty());
    clock->advance(1ms);
    ASSERT_EQ(persistence->saves.size(), 1u);
    EXPECT_EQ(persistence->saves[0].basedOn, 5);
    // The stroke was appended as number 1 after 100 ms, well before this save, so the save may
    // trim the journal through it.
    EXPECT_EQ(persistence->saves[0].journalThrough, 1);
    EXPECT_FALSE(autosave->isDirty());

    // A change every 0.3 s: saved 2 s after the first.
    for (int i = 2; i < 10; ++i) {
        draw(i);
        clock->advance(300ms);
        // Each stroke restarts the 0.4 s wait, so only the maximum of 2 s can bring on a save. The
        // last check, at i = 7, is 1.8 s after the first of these strokes; the next advance
        // reaches 2.1 s and the save happens within it.
        if (i < 8) {
            EXPECT_EQ(persistence->saves.size(), 1u) << i;
        }
    }
    EXPECT_EQ(persistence->saves.size(), 2u);
}

TEST_F(Autosave, WhatEachKindOfChangeDoes)
{
    make();
    controller.adoptRemote(test::paperDocument());
    clock->advance(3s);
    EXPECT_TRUE(persistence->saves.empty()) << "remote: the store has it";

    draw(1);
    clock->advance(3s);
    const auto sealed = controller.object(uuid(1))->ink()->points;
    // Swaps the inline points for a place in a chunk. The look of the stroke doesn't change, but
    // its stored form does, so it has to be saved.
    controller.replacePoints({{uuid(1), {sealed, InkStroke::Chunk{uuid(50), 0}}}});
    clock->advance(3s);
    EXPECT_EQ(persistence->saves.size(), 2u) << "representation: saved";
    EXPECT_EQ(persistence->appends.size(), 1u) << "and not journaled";

    controller.adoptMerge(test::paperDocument(), {}, {});
    clock->advance(3s);
    EXPECT_EQ(persistence->saves.size(), 3u) << "merged: saved";
}

// A save that carries only sealed ink says so, for the store to keep the note's modified time;
// an edit not yet saved (beside the sealing, or in a save that failed) makes it an edit's.
TEST_F(Autosave, ASaveOfOnlySealedInkSaysSo)
{
    make();
    // Seals stroke n as the background sealing would: its current points are given as the ones
    // expected, and the result 1 confirms that the stroke was changed.
    const auto seal = [&](int n) {
        const auto points = controller.object(uuid(n))->ink()->points;
        ASSERT_EQ(controller.replacePoints({{uuid(n), {points, InkStroke::Chunk{uuid(50 + n), 0}}}}), 1);
    };
    for (int n = 1; n <= 4; ++n)
        draw(n);
    persistence->failingSaves = 1;
    clock->advance(400ms);
    // The first save has just failed with the four strokes unsaved. The retry at 800 ms carries
    // them along with this sealing, so it must still count as an edit.
    seal(1);
    clock->advance(400ms);
    seal(2);
    clock->advance(400ms);
    draw(5);
    seal(3);
    clock->advance(400ms);
    seal(4);
    // Saves at once what the last sealing left, without waiting for the clock.
    EXPECT_TRUE(autosave->flushSynchronously());
    std::vector<PaperSaveKind> kinds;
    for (const auto &save : persistence->saves)
        kinds.push_back(save.kind);
    using enum PaperSaveKind;
    EXPECT_EQ(kinds, std::vector<PaperSaveKind>({edit, edit, inkForm, edit, inkForm}))
        << "the failed edit, its retry, a sealing alone, an edit beside one, a sealing at quit";
}

TEST_F(Autosave, NoJournalThroughBeforeAnyOperation)
{
    make();
    // Makes the note dirty with no operation behind it. There is then no journal number to report,
    // and the save leaves it empty instead of giving 0.
    autosave->markDirty();
    test::await(autosave->save());
    ASSERT_EQ(persistence->saves.size(), 1u);
    EXPECT_FALSE(persistence->saves[0].journalThrough);
}

TEST_F(Autosave, ARebaseReplaysTheOperationsMadeMeanwhile)
{
    make();
    // Held saves stay unanswered until release(), which leaves room for an edit while one is under
    // way.
    persistence->holdSaves = true;
    draw(1);
    clock->advance(400ms);
    ASSERT_EQ(persistence->held.size(), 1u);
    draw(2); // made while the store works
    EditorSave merged;
    merged.summary = NoteSummary();
    // What the store merged: our stroke 1, already saved, and a stroke 9 from elsewhere on top of
    // it. Stroke 2 is in neither, so it has to be replayed from the operations made since the save
    // began.
    Paper other = *Paper::fromNode(*PaperNote::paper(test::paperDocument()));
    other.pages[0].objects.emplace_back(stroke(uuid(1), 10, 10));
    other.pages[0].objects.emplace_back(stroke(uuid(9), 300, 300));
    merged.rebased = EditorSave::Rebased{QString(), DocNode(QStringLiteral("doc"), std::nullopt,
                                                            std::vector<DocNode>{other.node()}),
                                         DocNode(), 8};
    persistence->release(0, merged);
    std::vector<QString> ids;
    for (const PaperObject &o : controller.pages()[0].objects)
        ids.push_back(o.id());
    EXPECT_EQ(ids, std::vector<QString>({uuid(1), uuid(2), uuid(9)})) << "ours lands on the stroke it was drawn over";
    EXPECT_EQ(autosave->basedOn(), 8);
    // The replayed stroke exists only here, so the landed save doesn't leave the note clean.
    EXPECT_TRUE(autosave->isDirty());
    persistence->holdSaves = false;
    clock->advance(3s);
    ASSERT_EQ(persistence->saves.size(), 2u);
    EXPECT_EQ(persistence->saves[1].basedOn, 8) << "saved again on the new base";
}

// Closing a note waits on its flush: a save asked for after the flush must not let the flush
// end before the saves ahead of it have landed.
TEST_F(Autosave, AFlushEndsWhenTheSavesBeforeItHaveLanded)
{
    make();
    persistence->holdSaves = true;
    draw(1);
    clock->advance(400ms);
    ASSERT_EQ(persistence->held.size(), 1u);
    draw(2);
    const QFuture<void> flushed = autosave->flush();
    // Asked for while the flush is still waiting. It must neither replace the flush's save nor
    // cancel its future.
    const QFuture<void> again = autosave->save();
    EditorSave landed;
    landed.summary = NoteSummary();
    // The first save was made before stroke 2, so its landing isn't enough for either future. A
    // second save starts straight away, without the clock being advanced.
    persistence->release(0, landed);
    ASSERT_EQ(persistence->held.size(), 2u) << "the flush's save follows the first";
    EXPECT_FALSE(flushed.isFinished() || flushed.isCanceled());
    EXPECT_FALSE(again.isFinished());
    persistence->release(1, landed);
    EXPECT_TRUE(flushed.isFinished());
    EXPECT_FALSE(flushed.isCanceled());
    EXPECT_TRUE(again.isFinished() && !again.isCanceled());
    // One save serves both the flush and the save asked for after it; a third would have had
    // nothing new to store.
    EXPECT_EQ(autosave->saveCount(), 2);
    EXPECT_EQ(persistence->held.size(), 2u) << "nothing left to save";
}

TEST_F(Autosave, RetriesAFailingSaveKeepingTheError)
{
    make();
    persistence->failingSaves = 3;
    int changes = 0;
    // Counts changes of the error and not failures: the second and third failures bring the same
    // message and don't signal again.
    QObject::connect(autosave.get(), &PaperAutosave::lastErrorChanged, [&] { ++changes; });
    draw(1);
    clock->advance(400ms);
    EXPECT_EQ(autosave->lastError(), QStringLiteral("The library is locked."));
    EXPECT_TRUE(autosave->isDirty());
    clock->advance(400ms);
    clock->advance(400ms);
    EXPECT_EQ(persistence->saves.size(), 3u) << "every 0.4 s";
    EXPECT_TRUE(autosave->lastError());
    clock->advance(400ms);
    EXPECT_EQ(persistence->saves.size(), 4u);
    EXPECT_FALSE(autosave->lastError());
    EXPECT_FALSE(autosave->isDirty());
    EXPECT_EQ(changes, 2) << "set once, cleared once";
}

// A save trims only rows known to be in the journal: rows whose append failed are appended
// later, and trimming past them would leave them to replay over newer edits.
TEST_F(Autosave, JournalThroughIsTheLastSeqKnownToBeInTheJournal)
{
    make();
    persistence->failingAppends = 1;
    draw(1);
    draw(2);
    clock->advance(100ms);
    EXPECT_TRUE(autosave->lastError());
    // The save retries the append first; make that one fail too.
    persistence->failingAppends = 1;
    clock->advance(300ms);
    ASSERT_EQ(persistence->saves.size(), 1u);
    EXPECT_FALSE(persistence->saves[0].journalThrough) << "nothing is known to be journaled";
    draw(3);
    clock->advance(3s);
    ASSERT_EQ(persistence->saves.size(), 2u);
    // Rows 1 and 2 were kept and are appended together with 3. Now all three are known to be in
    // the journal, and the save trims it through 3, leaving it empty.
    EXPECT_EQ(persistence->saves[1].journalThrough, 3);
    EXPECT_TRUE(persistence->journal.empty());
}

TEST_F(Autosave, FlushingSynchronously)
{
    make();
    EXPECT_TRUE(autosave->flushSynchronously());
    EXPECT_TRUE(persistence->saves.empty() && persistence->appends.empty()) << "clean: the store is not touched";
    draw(1);
    persistence->failingSaves = 1;
    // The append goes first, so the stroke is in the journal even though the save fails. The note
    // stays dirty, and the next call has something to try again.
    EXPECT_FALSE(autosave->flushSynchronously());
    EXPECT_TRUE(autosave->isDirty());
    EXPECT_EQ(persistence->appends.size(), 1u);
    EXPECT_TRUE(autosave->flushSynchronously());
    EXPECT_EQ(persistence->stored, controller.document());
}


// A session can be released last by work on the pool: its pending timer then goes without
// touching Qt's timers from that thread, and never fires.
TEST(PaperClockTimers, ATimerReleasedOnAnotherThreadNeverFires)
{
    bool fired = false;
    std::unique_ptr<PaperClock::Timer> timer =
        PaperClock::system()->start(PaperClock::system()->now() + std::chrono::milliseconds(20), [&] { fired = true; });
    // The thread is joined before any event runs here, so the timer is released while still
    // pending. The events are then run for 100 ms, well past its 20 ms.
    std::thread([&] { timer.reset(); }).join();
    tovra::test::runEventsFor(100);
    // Deferred deletions can be left waiting when events are run outside an event loop, so they
    // are carried out explicitly, in case the timer's release left one behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(fired);
}

} // namespace
} // namespace tovra
