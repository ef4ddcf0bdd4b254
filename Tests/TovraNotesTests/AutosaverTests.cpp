/*
 * Runs the autosaver, the registry that hands autosavers out, the save queue and the quit check
 * against a real store in a temporary directory, with the pause timer replaced by one the test
 * fires by hand. A test acquires the note's autosaver, gives it a snapshot function through
 * documentChanged, fires the timer, waits for a state and then reads the text back from the store.
 * Races are made repeatable by holding a save at a semaphore, on its snapshot or in a job queued
 * ahead of it, and failures come from a counter on the snapshot. The numbering, the back-off table
 * and the queue's order are also tested on their own.
 */
#include "TestSupport.h"
#include "../Support/DocumentText.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/NoteAutosaver.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QTemporaryDir>

using namespace tovra;
using namespace tovra::test;
using namespace std::chrono_literals;

namespace {

// Gives each test one stored note and an AppModel whose autosavers start manual timers that write
// to a shared log. No pause ends unless the test calls fire, so a test can look at the state in
// between.
class Autosave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use
        // an unset model.
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3")));
        // Set before a test acquires an autosaver, so the autosavers the registry makes get manual
        // timers. The lambda holds its own shared pointer to the log.
        model->saving().setTimerFactory([log = timers] { return std::make_unique<ManualTimer>(log); });
        // Created with a title but no document, so storedText() is empty until a save has landed.
        auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("First"));
        created.waitForFinished();
        noteID = resultOf(created).id;
    }

    // Reads from the store and blocks until the read is done, so it shows what was written and not
    // what the autosaver still holds.
    QString storedText()
    {
        auto note = model->store().notes().note(noteID);
        note.waitForFinished();
        return firstText(resultOf(note).second);
    }

    // The returned function gives the same snapshot on each call. Through out a test can still set
    // a gate or a failure count on it after documentChanged, as long as that happens before the
    // timer is fired.
    SnapshotProvider text(const QString &value, std::shared_ptr<TextSnapshot> *out = nullptr)
    {
        auto snapshot = std::make_shared<TextSnapshot>(value);
        if (out)
            *out = snapshot;
        return [snapshot] { return snapshot; };
    }

    // Declared before model, so it is destroyed after it and the database's directory outlasts the
    // store.
    QTemporaryDir dir;
    std::shared_ptr<ManualTimer::Log> timers = std::make_shared<ManualTimer::Log>();
    std::unique_ptr<AppModel> model;
    QString noteID;
};

TEST(SaveSequencerTest, NumbersRiseFromOnePerNote)
{
    // The count is kept per note: "a" gets 1 and 2, "b" starts again at 1, and "a" then goes on
    // with 3.
    SaveSequencer sequencer;
    EXPECT_EQ(sequencer.next(QStringLiteral("a")), 1u);
    EXPECT_EQ(sequencer.next(QStringLiteral("a")), 2u);
    EXPECT_EQ(sequencer.next(QStringLiteral("b")), 1u);
    EXPECT_EQ(sequencer.next(QStringLiteral("a")), 3u);
}

TEST(NoteAutosaverTest, RetryBackOff)
{
    // The delay doubles from one second and is capped at 30: the sixth failure would give 32 s and
    // gets 30 s. The count starts at 1, hence the index failures - 1.
    const std::chrono::milliseconds expected[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
    for (int failures = 1; failures <= 8; ++failures) {
        SCOPED_TRACE(failures);
        EXPECT_EQ(NoteAutosaver::retryDelay(failures), expected[failures - 1]);
    }
}

TEST_F(Autosave, ChangesWaitForThePauseThenSaveOnce)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    std::vector<NoteAutosaver::State> states;
    saver->onStateChange = [&](NoteAutosaver::State state) { states.push_back(state); };
    // Each change starts the pause again, so five changes log five starts of 400 ms and one fire
    // is enough to save the last text, "draft 4".
    for (int i = 0; i < 5; ++i)
        saver->documentChanged(text(QStringLiteral("draft %1").arg(i)));
    EXPECT_EQ(timers->starts, std::vector<std::chrono::milliseconds>(5, 400ms));
    EXPECT_EQ(storedText(), QString()) << "nothing is saved before the pause ends";

    // Read before the timer fires, so the one step it rises by belongs to the save.
    const int revision = model->presentation().linkRevision();
    ASSERT_TRUE(fire(*timers));
    awaitUntil([&] { return saver->state() == NoteAutosaver::State::saved; });
    EXPECT_EQ(storedText(), QStringLiteral("draft 4"));
    EXPECT_EQ(model->presentation().linkRevision(), revision + 1);
    // Five changes report editing once: the callback gets changes of state, not keystrokes.
    EXPECT_EQ(states, (std::vector<NoteAutosaver::State>{NoteAutosaver::State::editing, NoteAutosaver::State::saving,
                                                         NoteAutosaver::State::saved}));
}

TEST_F(Autosave, FailedSavesRetryWithBackOffAndWriteTheNewestText)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    std::shared_ptr<TextSnapshot> failing;
    saver->documentChanged(text(QStringLiteral("lost?"), &failing));
    // More failures than the seven attempts below use up. The counter can be set after
    // documentChanged because the autosaver reads the snapshot when the timer fires.
    failing->failures = std::make_shared<std::atomic<int>>(100);
    // Drops the 400 ms start made by typing, so the log below holds the retry delays alone.
    timers->starts.clear();
    for (int attempt = 0; attempt < 7; ++attempt) {
        ASSERT_TRUE(fire(*timers));
        // Waits for the failed save to come back and for the next timer to be armed; with the
        // first condition alone, the next fire could come before there was a retry to fire.
        awaitUntil([&] { return !saver->hasInFlight() && timers->fire; });
        EXPECT_EQ(saver->state(), NoteAutosaver::State::failed);
    }
    // Failures one to seven give 1, 2, 4, 8, 16, 30 and 30 seconds.
    EXPECT_EQ(timers->starts, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));

    // Typing keeps the failed state and goes back to the short pause; the retry writes the
    // editor's current text, not the snapshot that failed.
    saver->documentChanged(text(QStringLiteral("newest")));
    EXPECT_EQ(saver->state(), NoteAutosaver::State::failed);
    EXPECT_EQ(timers->starts.back(), 400ms);
    ASSERT_TRUE(fire(*timers));
    awaitUntil([&] { return saver->state() == NoteAutosaver::State::saved; });
    EXPECT_EQ(storedText(), QStringLiteral("newest"));
    // A save that works sets the count back to 0, so a later failure would start again at the
    // shortest delay.
    EXPECT_EQ(saver->failures(), 0);
}

TEST_F(Autosave, QuitWritesCurrentTextAndTheOlderSaveChangesNothing)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    std::shared_ptr<TextSnapshot> slow;
    saver->documentChanged(text(QStringLiteral("older"), &slow));
    // The semaphore starts at 0, so the save that reads this snapshot blocks until the release
    // below.
    slow->gate = std::make_shared<std::binary_semaphore>(0);
    ASSERT_TRUE(fire(*timers));
    ASSERT_TRUE(saver->hasInFlight());

    // The editor moved on while the save waits in the queue; quitting saves that text.
    saver->documentChanged(text(QStringLiteral("newer")));
    // Returns while the older save is still held at its gate, so the quit's write can't be waiting
    // for that save to finish.
    EXPECT_TRUE(model->saving().flushAllSynchronously());
    EXPECT_EQ(saver->state(), NoteAutosaver::State::saved);
    EXPECT_EQ(storedText(), QStringLiteral("newer"));

    // The older save runs now, after "newer" was stored. Its number was given out earlier and is
    // lower, which is how the store knows to leave the text alone.
    slow->gate->release();
    awaitUntil([&] { return !saver->hasInFlight() && saver->isIdle(); });
    EXPECT_EQ(storedText(), QStringLiteral("newer")) << "the late, lower-numbered save was applied";
    EXPECT_FALSE(saver->unsavedContent());
}

// A snapshot function may answer nothing once its editor has gone. The text a save took from it
// is then the newest there is: a failed save's retry and the reopened note use it, and so does
// the quit's save of a save still on its way.
TEST_F(Autosave, WhenTheEditorAnswersNoMoreTheTakenTextIsKept)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    auto gone = std::make_shared<bool>(false);
    auto typed = std::make_shared<TextSnapshot>(QStringLiteral("typed"));
    // One failure: the first save fails and its retry works.
    typed->failures = std::make_shared<std::atomic<int>>(1);
    // Answers with the text until gone is set and with null from then on. The shared flag lets the
    // test switch it after the function was handed over.
    saver->documentChanged([gone, typed]() -> SnapshotPtr { return *gone ? nullptr : typed; });
    ASSERT_TRUE(fire(*timers));
    awaitUntil([&] { return !saver->hasInFlight(); });
    ASSERT_EQ(saver->state(), NoteAutosaver::State::failed);

    *gone = true;
    // Asked after the editor has gone, so the text can come only from the snapshot the failed save
    // had taken.
    const auto unsaved = saver->unsavedContent();
    ASSERT_TRUE(unsaved && unsaved->first);
    EXPECT_EQ(firstText(unsaved->first->document()), QStringLiteral("typed"));
    ASSERT_TRUE(fire(*timers));
    awaitUntil([&] { return !saver->hasInFlight() && saver->isIdle(); });
    EXPECT_EQ(saver->state(), NoteAutosaver::State::saved);
    EXPECT_EQ(storedText(), QStringLiteral("typed"));
}

TEST_F(Autosave, TheQuitWritesTheTakenTextOfASaveOnItsWayWhenTheEditorAnswersNoMore)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    auto gone = std::make_shared<bool>(false);
    auto typed = std::make_shared<TextSnapshot>(QStringLiteral("typed"));
    saver->documentChanged([gone, typed]() -> SnapshotPtr { return *gone ? nullptr : typed; });
    auto gate = std::make_shared<std::binary_semaphore>(0);
    // Occupies the queue before the timer fires, so the save lines up behind this job and stays in
    // flight until the gate opens.
    model->saving().saveQueue().reserve([gate] { gate->acquire(); });
    ASSERT_TRUE(fire(*timers));
    ASSERT_TRUE(saver->hasInFlight());

    *gone = true;
    // The snapshot function gives null by now and the queued save hasn't run, so the flush has to
    // write the snapshot which that save took.
    EXPECT_TRUE(saver->flushSynchronously());
    EXPECT_EQ(storedText(), QStringLiteral("typed"));
    gate->release();
    awaitUntil([&] { return !saver->hasInFlight(); });
    EXPECT_EQ(storedText(), QStringLiteral("typed"));
}

// Quitting while a save is on its way: the quit's own save writes the text, the window goes
// and lets go of the note, and the library goes before the older save has come back.
TEST_F(Autosave, TheLibraryGoingBeforeASaveOnItsWayComesBackLetsGoOfItsNote)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    saver->documentChanged(text(QStringLiteral("last words")));
    auto gate = std::make_shared<std::binary_semaphore>(0);
    // Keeps the save waiting in the queue through the flush and the release of the note.
    model->saving().saveQueue().reserve([gate] { gate->acquire(); });
    ASSERT_TRUE(fire(*timers));
    ASSERT_TRUE(saver->hasInFlight());
    ASSERT_TRUE(model->saving().flushAllSynchronously());
    model->saving().releaseAutosaver(noteID);
    // Opened before the model goes, so the blocked job doesn't hold up the queue while the library
    // is torn down. The test runs no event loop of its own between here and the reset.
    gate->release();
    model.reset();

    // Opening the same file again shows that the text reached the disk and that the first library
    // let go of it.
    model = std::make_unique<AppModel>(NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3")));
    EXPECT_EQ(storedText(), QStringLiteral("last words"));
}

TEST_F(Autosave, AutosaverGoneWhileItsSaveWaitsRunsNothingAfterIt)
{
    // Built directly and not through the registry, so the test owns it and can destroy it while
    // its save waits.
    auto saver = std::make_unique<NoteAutosaver>(noteID, model->store(), model->saving().saveQueue(), model->saving().sequencer(),
                                                 std::make_unique<ManualTimer>(timers));
    std::shared_ptr<TextSnapshot> slow;
    saver->documentChanged(text(QStringLiteral("held"), &slow));
    slow->gate = std::make_shared<std::binary_semaphore>(0);
    ASSERT_TRUE(fire(*timers));
    ASSERT_TRUE(saver->hasInFlight());

    saver.reset();
    slow->gate->release();
    // The queue runs its jobs in order, so once this empty job is done the held save has run too.
    model->saving().saveQueue().reserve([] {}).waitForFinished();
    // Gives a callback posted by the save a chance to run; one that still used the destroyed
    // autosaver would show up here.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(storedText(), QStringLiteral("held")) << "the queued save itself still ran";
}

TEST_F(Autosave, QuitWithNothingPendingTouchesNothing)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    // With nothing to write, a flush counts as a success.
    EXPECT_TRUE(saver->flushSynchronously());
    saver->titleChanged(QStringLiteral("Renamed"));
    auto unsaved = saver->unsavedContent();
    ASSERT_TRUE(unsaved);
    // A title change alone leaves the snapshot half empty, so the document isn't taken for
    // changed.
    EXPECT_FALSE(unsaved->first);
    EXPECT_EQ(unsaved->second, QStringLiteral("Renamed"));
    EXPECT_TRUE(model->saving().flushAllSynchronously());
    EXPECT_FALSE(saver->unsavedContent());
    auto summary = model->store().notes().summary(noteID);
    summary.waitForFinished();
    EXPECT_EQ(resultOf(summary).title, QStringLiteral("Renamed"));
}

TEST_F(Autosave, DeletedNoteDiscardsTheAutosaver)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    model->store().notes().trashNote(noteID).waitForFinished();
    model->store().notes().deleteNotePermanently(noteID).waitForFinished();
    saver->documentChanged(text(QStringLiteral("too late")));
    ASSERT_TRUE(fire(*timers));
    // The save finds no note to write to. That discards the autosaver and ends in saved, not
    // failed, so no retry is left over.
    awaitUntil([&] { return saver->isDiscarded(); });
    EXPECT_EQ(saver->state(), NoteAutosaver::State::saved);
    saver->documentChanged(text(QStringLiteral("ignored")));
    EXPECT_FALSE(saver->documentDirty());
    // Acquiring replaces the discarded autosaver, so the old pointer isn't used from here on.
    EXPECT_NE(model->saving().acquireAutosaver(noteID), nullptr);
    EXPECT_FALSE(model->saving().existingAutosaver(noteID)->isDiscarded()) << "a discarded autosaver is replaced";
}

TEST_F(Autosave, RegistrySharesAndDropsAutosavers)
{
    NoteAutosaver *first = model->saving().acquireAutosaver(noteID);
    EXPECT_EQ(model->saving().acquireAutosaver(noteID), first);
    // Two acquires and one release leave one user, so even a finished flush and a turn of the
    // event loop must not drop it.
    model->saving().releaseAutosaver(noteID);
    await(model->saving().flush(noteID));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->saving().existingAutosaver(noteID), first) << "one editor still holds it";

    // A title still to be saved when the last user lets go: the autosaver has to write it before
    // it is dropped.
    first->titleChanged(QStringLiteral("Kept"));
    model->saving().releaseAutosaver(noteID);
    model->saving().releaseAutosaver(noteID); // more releases than acquires leave it at 0
    // Read before events are processed again; the autosaver is dropped during the wait below, and
    // the pointer is not used after that.
    EXPECT_EQ(first->users, 0);
    awaitUntil([&] { return model->saving().existingAutosaver(noteID) == nullptr; });
    auto summary = model->store().notes().summary(noteID);
    summary.waitForFinished();
    EXPECT_EQ(resultOf(summary).title, QStringLiteral("Kept"));
}

} // namespace

#include "TovraNotes/Shell/QuitReply.h"

namespace {

TEST_F(Autosave, QuitLoopAsksUntilSavedOrAnswered)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    std::shared_ptr<TextSnapshot> failing;
    saver->documentChanged(text(QStringLiteral("unsaved"), &failing));
    // Two failures: the first quit uses one and is cancelled. The second quit uses the other, asks
    // once, and its retry finds the counter at 0 and saves.
    failing->failures = std::make_shared<std::atomic<int>>(2);

    std::vector<bool> asked;
    // No timer is fired in this test, so the quit check itself starts the saves.
    EXPECT_FALSE(shouldTerminate(model.get(), [&](bool locking) {
        asked.push_back(locking);
        return QuitReply::Choice::cancel;
    }));
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_EQ(saver->state(), NoteAutosaver::State::failed);
    EXPECT_TRUE(saver->unsavedContent()) << "\"Don't Quit\" keeps the edits";

    int retries = 0;
    EXPECT_TRUE(shouldTerminate(model.get(), [&](bool) {
        ++retries;
        return QuitReply::Choice::retry;
    }));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(storedText(), QStringLiteral("unsaved"));
}

} // namespace

namespace {

TEST(SaveQueueTest, RunsInOrderAndGoesOnAfterAFailure)
{
    SaveQueue queue;
    std::vector<int> ran;
    std::mutex mutex;
    std::vector<QFuture<int>> futures;
    for (int i = 0; i < 5; ++i) {
        futures.push_back(queue.reserve([&, i] {
            std::lock_guard lock(mutex);
            // Noted before the throw, so the failing job 2 is in the list as well.
            ran.push_back(i);
            if (i == 2)
                throw std::runtime_error("full");
            return i;
        }));
    }
    // The jobs use ran and mutex by reference, so all of them must finish before the test returns.
    // waitForFinished can rethrow a job's exception, which is why it is caught here.
    for (auto &future : futures) {
        try {
            future.waitForFinished();
        } catch (const std::runtime_error &) {
        }
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    // The failure stays with its own future: the third one throws, while the last still gives 4.
    EXPECT_THROW(resultOf(futures[2]), std::runtime_error);
    EXPECT_EQ(resultOf(futures[4]), 4);
}

TEST_F(Autosave, ChangeDuringASaveIsSavedRightAfterIt)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    std::vector<NoteAutosaver::State> states;
    saver->onStateChange = [&](NoteAutosaver::State state) { states.push_back(state); };
    std::shared_ptr<TextSnapshot> slow;
    saver->documentChanged(text(QStringLiteral("first"), &slow));
    slow->gate = std::make_shared<std::binary_semaphore>(0);
    ASSERT_TRUE(fire(*timers));
    // Arrives while the first save is held at its gate, so the state goes back to editing although
    // a save is in flight.
    saver->documentChanged(text(QStringLiteral("second")));
    EXPECT_EQ(saver->state(), NoteAutosaver::State::editing);
    slow->gate->release();
    // The timer isn't fired a second time: the end of the first save is what starts the second.
    awaitUntil([&] { return saver->state() == NoteAutosaver::State::saved; });
    EXPECT_EQ(storedText(), QStringLiteral("second"));
    using S = NoteAutosaver::State;
    EXPECT_EQ(states, (std::vector<S>{S::editing, S::saving, S::editing, S::saving, S::saved}))
        << "never saved between the two saves";
}

} // namespace

// A flush over a whole long list of notes (an action on every note selected) writes the one
// with typing pending and waits on none of the others.
TEST_F(Autosave, FlushingAWholeListWritesTheNoteWithTypingPending)
{
    NoteAutosaver *saver = model->saving().acquireAutosaver(noteID);
    saver->titleChanged(QStringLiteral("Typed before the move"));
    // The other 299,999 entries name a note that has no autosaver, so the flush has nothing to
    // write or wait for there.
    std::vector<QString> ids(300000, QStringLiteral("no-such-note"));
    ids[150000] = noteID;
    QFuture<void> flushed = model->saving().flushNotes(ids);
    awaitFinished(flushed, 60000);
    auto note = model->store().notes().note(noteID);
    note.waitForFinished();
    EXPECT_EQ(resultOf(note).first.title, QStringLiteral("Typed before the move"));
    model->saving().releaseAutosaver(noteID);
}
