// Small libraries under every schedule of two runs with at most one preemption: one run
// takes k steps, the other runs to its end, then the first ends; for every k and both orders.
#include "SyncTestSupport/SyncWorld.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovra {
namespace {

using synctest::Backend;
using synctest::Fault;
using synctest::Op;
using synctest::SyncWorld;

using Setup = std::function<void(SyncWorld &)>;

void shared(SyncWorld &w, std::initializer_list<Op> first)
{
    for (Op op : first)
        w.edit(0, op);
    w.syncNow(0);
    w.syncNow(1);
}

int steps(const Setup &setup, int device)
{
    SyncWorld w(Backend::folder, 2, 1);
    setup(w);
    w.scheduler().setEnabled(true);
    w.startRun(device);
    int n = 0;
    while (w.running(device)) {
        w.step(device);
        ++n;
    }
    return n;
}

void explore(const char *name, const Setup &setup)
{
    for (int first = 0; first < 2; ++first) {
        const int length = steps(setup, first);
        for (int k = 0; k <= length; ++k) {
            SyncWorld w(Backend::folder, 2, 1);
            setup(w);
            w.scheduler().setEnabled(true);
            w.startRun(first);
            for (int i = 0; i < k && w.running(first); ++i)
                w.step(first);
            w.startRun(1 - first);
            w.finishRun(1 - first);
            w.finishRun(first);
            QStringList failures;
            if (const auto stuck = w.converge())
                failures << *stuck;
            failures << w.check(false);
            EXPECT_TRUE(failures.isEmpty()) << name << ": device " << first << " preempted after " << k << " calls\n"
                                            << failures.join(u'\n').toStdString() << "\n"
                                            << w.trace().join(u'\n').toStdString();
            if (!failures.isEmpty())
                return;
        }
    }
}

TEST(SmallScope, ConcurrentNoteEdits)
{
    explore("concurrent note edits", [](SyncWorld &w) {
        shared(w, {Op::createNote});
        w.edit(0, Op::editText);
        w.edit(1, Op::editText);
    });
}

TEST(SmallScope, EditAgainstDeletion)
{
    explore("edit against deletion", [](SyncWorld &w) {
        shared(w, {Op::createNote});
        w.edit(0, Op::editText);
        w.edit(1, Op::trash);
        w.edit(1, Op::deleteNote);
    });
}

TEST(SmallScope, TaskAgainstTask)
{
    explore("task against task", [](SyncWorld &w) {
        shared(w, {Op::createNote, Op::task});
        w.edit(0, Op::taskTitle);
        w.edit(1, Op::taskTitle);
    });
}

TEST(SmallScope, AnEditAtAnyPointOfARunIsKept)
{
    // Device 0's run meets what device 1 wrote (device 1's clock runs ahead, so its side is the
    // newer one in a conflict); at each point of that run in turn the user edits on device 0.
    struct Case {
        const char *name;
        tovra::Setup setup;
        Op during;
    };
    const Case cases[] = {
        {"task against a newer task",
         [](SyncWorld &w) {
             shared(w, {Op::createNote, Op::task});
             w.edit(1, Op::taskTitle);
             w.syncNow(1);
             w.edit(0, Op::taskTitle);
         },
         Op::taskTitle},
        {"note against note",
         [](SyncWorld &w) {
             shared(w, {Op::createNote});
             w.edit(1, Op::editText);
             w.syncNow(1);
             w.edit(0, Op::editText);
         },
         Op::editText},
    };
    for (const Case &c : cases) {
        const int length = steps(c.setup, 0);
        for (int k = 0; k < length; ++k) {
            SyncWorld w(Backend::folder, 2, 1);
            c.setup(w);
            w.scheduler().setEnabled(true);
            w.startRun(0);
            for (int i = 0; i < k && w.running(0); ++i)
                w.step(0);
            const QString at = w.scheduler().parkedCall(1);
            w.edit(0, c.during);
            w.finishRun(0);
            QStringList failures;
            if (const auto stuck = w.converge())
                failures << *stuck;
            failures << w.check(false);
            ASSERT_TRUE(failures.isEmpty()) << c.name << ": edited after " << k << " calls, at " << at.toStdString()
                                            << "\n"
                                            << failures.join(u'\n').toStdString() << "\n"
                                            << w.trace().join(u'\n').toStdString();
        }
    }
}

TEST(SmallScope, AStoreFailureAtAnyPointOfAKeptDeletionLosesNothing)
{
    // Device 0 deleted a note that device 1 never saw in the trash, so device 1 keeps it and
    // must write it back. Device 1's run fails at each store call in turn.
    const tovra::Setup setup = [](SyncWorld &w) {
        shared(w, {Op::createNote});
        w.edit(0, Op::trash);
        w.edit(0, Op::deleteNote);
        w.syncNow(0);
    };
    const int length = steps(setup, 1);
    for (int k = 0; k < length; ++k) {
        SyncWorld w(Backend::folder, 2, 1);
        setup(w);
        w.scheduler().setEnabled(true);
        w.startRun(1);
        for (int i = 0; i < k && w.running(1); ++i)
            w.step(1);
        if (!w.running(1) || !w.scheduler().isStoreCall(2))
            continue;
        const QString at = w.scheduler().parkedCall(2);
        w.step(1, Fault::sqliteBusy);
        w.finishRun(1);
        QStringList failures;
        if (const auto stuck = w.converge())
            failures << *stuck;
        failures << w.check(false);
        ASSERT_TRUE(failures.isEmpty()) << "failed after " << k << " calls, at " << at.toStdString() << "\n"
                                        << failures.join(u'\n').toStdString() << "\n"
                                        << w.trace().join(u'\n').toStdString();
    }
}

TEST(SmallScope, FreshLibrariesRaceForTheDescriptor)
{
    explore("fresh libraries", [](SyncWorld &w) {
        w.edit(0, Op::createNote);
        w.edit(1, Op::createNote);
    });
}

TEST(SmallScope, ResponseLostAfterUpload)
{
    // Every write of a first sync in turn: the file lands, the answer is lost.
    for (int lost = 1;; ++lost) {
        SyncWorld w(Backend::folder, 2, 2);
        w.edit(0, Op::createNote);
        w.edit(0, Op::attachment);
        w.scheduler().setEnabled(true);
        w.startRun(0);
        int writes = 0;
        while (w.running(0)) {
            if (w.scheduler().parkedCall(1) == u"write" && ++writes == lost)
                break;
            w.step(0);
        }
        if (!w.running(0))
            break;
        w.step(0, Fault::offlineAfter);
        w.finishRun(0);
        QStringList failures;
        if (const auto stuck = w.converge())
            failures << *stuck;
        failures << w.check(true);
        ASSERT_TRUE(failures.isEmpty()) << "write " << lost << "\n"
                                        << failures.join(u'\n').toStdString() << "\n"
                                        << w.trace().join(u'\n').toStdString();
    }
}

TEST(SmallScope, ARecordLostAfterItsUploadIsSavedInTheNextRun)
{
    // The upload lands but its record doesn't: an edit made before the next run must not
    // bring the uploaded text in a second time.
    SyncWorld w(Backend::folder, 2, 3);
    w.edit(0, Op::createNote);
    ASSERT_FALSE(w.converge());
    w.edit(0, Op::editText);
    w.scheduler().setEnabled(true);
    w.startRun(0);
    bool wrote = false;
    while (w.running(0)) {
        const QString call = w.scheduler().parkedCall(1);
        if (call == u"write")
            wrote = true;
        else if (wrote && call == u"saveSyncRecord")
            break;
        w.step(0);
    }
    ASSERT_TRUE(w.running(0));
    w.step(0, Fault::sqliteBusy);
    w.finishRun(0);
    w.edit(0, Op::editText);
    QStringList failures;
    if (const auto stuck = w.converge())
        failures << *stuck;
    failures << w.check(true);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << w.trace().join(u'\n').toStdString();
}

TEST(SmallScope, ACrashAfterAnUploadBeforeItsRecordLosesAndRepeatsNothing)
{
    // For each upload of the run in turn: the process dies right after it, before its record is
    // saved; the library is changed again in each way; then either device syncs first. Nobody
    // edits at the same time, so no conflict may appear and no text may arrive twice.
    for (const Op again : {Op::editText, Op::style, Op::retitle, Op::tag, Op::move, Op::trash, Op::task}) {
        for (int upload = 1;; ++upload) {
            bool reached = false;
            for (int first = 0; first < 2; ++first) {
                SyncWorld w(Backend::folder, 2, 4);
                shared(w, {Op::createNote, Op::task});
                w.edit(0, Op::editText);
                w.edit(0, Op::style);
                w.edit(0, Op::createNote);
                w.scheduler().setEnabled(true);
                w.startRun(0);
                int writes = 0;
                bool crashed = false;
                while (w.running(0)) {
                    const QString call = w.scheduler().parkedCall(1);
                    if (call == u"write")
                        ++writes;
                    else if (writes == upload && call == u"saveSyncRecord") {
                        w.step(0, Fault::crash);
                        w.finishRun(0);
                        crashed = true;
                        break;
                    }
                    w.step(0);
                }
                if (!crashed)
                    break;
                reached = true;
                w.scheduler().setEnabled(false);
                w.edit(0, again);
                w.syncNow(first);
                w.syncNow(1 - first);
                QStringList failures;
                if (const auto stuck = w.converge())
                    failures << *stuck;
                failures << w.check(true);
                ASSERT_TRUE(failures.isEmpty()) << "change " << int(again) << ", upload " << upload << ", device "
                                                << first << " first\n"
                                                << failures.join(u'\n').toStdString() << "\n"
                                                << w.trace().join(u'\n').toStdString();
            }
            if (!reached)
                break;
        }
    }
}

TEST(SmallScope, AnUploadBuiltOnElsewhereBeforeItWasRecorded)
{
    // A's edit lands but A never records it (the answer is lost, or A dies before the record
    // save); B takes it in and changes the note again; then A syncs, with or without a further
    // edit of its own. A must take B's version as built on its upload: nothing twice, no
    // conflict, B's change kept.
    struct Loss {
        const char *name;
        const char *call; // the call the fault hits: A's write of the note or the first one after it
        Fault fault;
    };
    const Loss losses[] = {{"answer lost", "write", Fault::offlineAfter},
                           {"crash before the record", "saveSyncRecord", Fault::crash}};
    for (const Loss &loss : losses) {
        for (const Op onB : {Op::editText, Op::retitle, Op::style, Op::trash}) {
            for (const std::optional<Op> onA : {std::optional<Op>(), std::optional<Op>(Op::editText)}) {
                SyncWorld w(Backend::folder, 2, 5);
                shared(w, {Op::createNote});
                w.edit(0, Op::editText);
                w.scheduler().setEnabled(true);
                w.startRun(0);
                bool wrote = false;
                while (w.running(0)) {
                    const QString call = w.scheduler().parkedCall(1);
                    wrote = wrote || call == u"write";
                    if (wrote && call == QLatin1String(loss.call)) {
                        w.step(0, loss.fault);
                        break;
                    }
                    w.step(0);
                }
                w.finishRun(0);
                w.scheduler().setEnabled(false);
                w.syncNow(1);
                w.edit(1, onB);
                w.syncNow(1);
                if (onA)
                    w.edit(0, *onA);
                QStringList failures;
                if (const auto stuck = w.converge())
                    failures << *stuck;
                failures << w.check(true);
                EXPECT_TRUE(failures.isEmpty()) << loss.name << ", B's change " << int(onB) << ", A's "
                                                << (onA ? int(*onA) : -1) << "\n"
                                                << failures.join(u'\n').toStdString() << "\n"
                                                << w.trace().join(u'\n').toStdString();
            }
        }
    }
}

TEST(SmallScope, AnItemSentBeforeACrashAndGoneHereIsGoneEverywhere)
{
    // A's first run journals its uploads, B runs whole meanwhile (its fresh default notebook goes
    // to the place first), then A dies after an upload, before its record. A's next run can't
    // read one of the files back (each in turn), so its own upload waits for a later pull. What
    // A sent must then be kept here, or its deletion sent: never a record of an item A lacks.
    struct Case {
        const char *name;
        std::function<void(SyncWorld &)> before; // on A, before its first run
        int lost;                                // the upload whose record is lost
        std::function<void(SyncWorld &)> after;  // on A, after the crash
    };
    const auto nothing = [](SyncWorld &) {};
    const Case cases[] = {
        {"A's fresh default notebook, B's arriving", nothing, 1, nothing},
        {"a note deleted for good here",
         [](SyncWorld &w) { w.edit(0, Op::createNote); },
         2,
         [](SyncWorld &w) {
             w.edit(0, Op::trash);
             w.edit(0, Op::deleteNote);
         }},
    };
    for (const Case &c : cases) {
        for (int damaged = 1;; ++damaged) { // read 0 is the repository's descriptor
            SyncWorld w(Backend::folder, 2, 11);
            c.before(w);
            w.scheduler().setEnabled(true);
            w.startRun(0);
            while (w.running(0) && w.scheduler().parkedCall(1) != u"recordPendingUploads")
                w.step(0);
            ASSERT_TRUE(w.running(0)) << c.name;
            w.step(0);
            w.startRun(1);
            w.finishRun(1);
            int writes = 0;
            while (w.running(0)) {
                const QString call = w.scheduler().parkedCall(1);
                writes += call == u"write";
                if (writes == c.lost && call == u"saveSyncRecord") {
                    w.step(0, Fault::crash);
                    break;
                }
                w.step(0);
            }
            w.finishRun(0);
            ASSERT_EQ(writes, c.lost) << c.name;
            c.after(w);
            w.startRun(0);
            int reads = 0;
            bool hit = false;
            while (w.running(0)) {
                if (w.scheduler().parkedCall(1) == u"read" && reads++ == damaged) {
                    hit = true;
                    w.step(0, Fault::corruptItem);
                    continue;
                }
                w.step(0);
            }
            if (!hit)
                break;
            w.scheduler().setEnabled(false);
            QStringList failures;
            if (const auto stuck = w.converge())
                failures << *stuck;
            failures << w.check(true);
            ASSERT_TRUE(failures.isEmpty()) << c.name << ", damaged read " << damaged << "\n"
                                            << failures.join(u'\n').toStdString() << "\n"
                                            << w.trace().join(u'\n').toStdString();
        }
    }
}

TEST(SmallScope, ACrashRightAfterAMergeTakesNothingInTwice)
{
    // Both change the note; B syncs first; A merges B's version in, dies at its next call and
    // restyles the note before it syncs again. The merge and its record are one step, so the
    // next run finds B's version agreed instead of merging it in a second time.
    for (const Op onB : {Op::style, Op::editText}) {
        SyncWorld w(Backend::folder, 2, 9);
        shared(w, {Op::createNote, Op::editText});
        w.edit(1, onB);
        w.edit(1, Op::editText);
        w.syncNow(1);
        w.edit(0, Op::editText);
        w.scheduler().setEnabled(true);
        w.startRun(0);
        bool merged = false;
        while (w.running(0)) {
            const QString call = w.scheduler().parkedCall(1);
            if (merged) {
                w.step(0, Fault::crash);
                break;
            }
            merged = call == u"applyMergedNote";
            w.step(0);
        }
        ASSERT_TRUE(merged);
        w.finishRun(0);
        w.edit(0, Op::style);
        w.edit(0, Op::style);
        QStringList failures;
        if (const auto stuck = w.converge())
            failures << *stuck;
        failures << w.check(false);
        EXPECT_TRUE(failures.isEmpty()) << "B's change " << int(onB) << "\n"
                                        << failures.join(u'\n').toStdString() << "\n"
                                        << w.trace().join(u'\n').toStdString();
    }
}

TEST(SmallScope, AnUploadLeftForLaterIsSentByTheNextRun)
{
    // A deletes the note; B edits it while A's run is about to write; A's write meets B's
    // version, and reading that fails. The deletion isn't sent this run, but must be later,
    // or A keeps nothing while its record claims B's version.
    SyncWorld w(Backend::folder, 2, 7);
    shared(w, {Op::createNote, Op::editText});
    w.edit(0, Op::trash);
    w.edit(0, Op::deleteNote);
    w.scheduler().setEnabled(true);
    w.startRun(0);
    bool wrote = false, failedRead = false;
    while (w.running(0)) {
        const QString call = w.scheduler().parkedCall(1);
        if (!wrote && call == u"write") {
            wrote = true;
            w.edit(1, Op::editText);
            w.syncNow(1);
        } else if (wrote && !failedRead && call == u"read") {
            failedRead = true;
            w.step(0, Fault::corruptItem);
            continue;
        }
        w.step(0);
    }
    ASSERT_TRUE(failedRead);
    QStringList failures;
    if (const auto stuck = w.converge())
        failures << *stuck;
    failures << w.check(false);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n" << w.trace().join(u'\n').toStdString();
}

TEST(SmallScope, ACrashAfterAnApplyStoredOtherwiseTakesNothingInTwice)
{
    // A tags the note with a new tag and writes in it; B can't read one of the changed files, so
    // the note may arrive naming a tag B lacks and be stored otherwise than received. B dies at
    // the call after that apply; A restyles the paragraph B took in (this seed's pick), both
    // write again. B must not merge what it applied in a second time as an edit of its own.
    for (int damaged = 1; damaged <= 2; ++damaged) { // read 0 is the repository's descriptor
        SyncWorld w(Backend::folder, 2, 1);
        shared(w, {Op::createNote, Op::editText});
        w.edit(0, Op::tag);
        w.edit(0, Op::editText);
        w.syncNow(0);
        w.scheduler().setEnabled(true);
        w.startRun(1);
        int reads = 0;
        bool applied = false;
        while (w.running(1)) {
            const QString call = w.scheduler().parkedCall(2);
            if (applied) {
                w.step(1, Fault::crash);
                break;
            }
            applied = call == u"applySyncItems" && reads > damaged;
            if (call == u"read" && reads++ == damaged) {
                w.step(1, Fault::corruptItem);
                continue;
            }
            w.step(1);
        }
        ASSERT_TRUE(applied);
        w.finishRun(1);
        w.edit(0, Op::style);
        w.edit(1, Op::editText);
        w.edit(0, Op::editText);
        w.syncNow(0);
        QStringList failures;
        if (const auto stuck = w.converge())
            failures << *stuck;
        failures << w.check(false);
        EXPECT_TRUE(failures.isEmpty()) << "damaged read " << damaged << "\n"
                                        << failures.join(u'\n').toStdString() << "\n"
                                        << w.trace().join(u'\n').toStdString();
    }
}

} // namespace
} // namespace tovra
