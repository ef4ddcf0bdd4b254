/*
 * Drives a SyncService over folders in temporary directories to check how a library changes its
 * storage place and how it gives up its choice of place. The larger tests replace the service's
 * provider lookup so that a credential ID picks a folder, call migrate or startOver, and compare
 * the service's memory, storage.json and the store's sync records. To look at work in progress, a
 * test parks it behind an unfinished promise in the host's flushWaits or a hook on a folder,
 * checks the running state, and only then releases and awaits it. Restart tests put a half-done
 * move on disk, or provoke one, and start a service on it.
 */
#include "../Support/EventWait.h"
#include "StorageTestSupport.h"
#include "SyncTestSupport/MemoryTokenVault.h"
#include "../Support/OnePoolThread.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSQLite/FaultVFS.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraSync/MigrationEngine.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/SyncStore.h"

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

#include <sqlite3.h>

#include <thread>

namespace tovra {
namespace {

using namespace storagetest;

// The ID is both the key by which a test finds the folder and the root: "new" gives the root
// "/new". Two calls with the same arguments compare equal, which lets tests check a saved primary
// against a freshly built one.
ProviderConfiguration movePlace(const QString &id, StorageProviderKind kind = StorageProviderKind::dropbox)
{
    ProviderConfiguration place;
    place.kind = kind;
    place.credentialID = id;
    place.storageRoot = QStringLiteral("/") + id;
    return place;
}

// A library syncing with the place "dropbox.test" (the fixture's) that can move to the places
// "new" and "other", each a folder of its own.
struct MoveWorld {
    // The library's folder lies inside placesDir, so placesDir has to be constructed first; the
    // order of the member declarations below sees to that.
    MoveWorld() : library(placesDir.filePath(QStringLiteral("old")))
    {
        for (const char *name : {"new", "other"})
            places[QString::fromLatin1(name)] =
                std::make_shared<FailingFolder>(placesDir.filePath(QString::fromLatin1(name)), StorageProviderKind::dropbox);
        // The same object as the library's own place, not a second folder on the same path, so a
        // hook set through library.place is also met by providers looked up here.
        places[QStringLiteral("dropbox.test")] = library.place;
        // Set before start, so the service already finds the test folders when it begins. A
        // configuration without a credential ID falls back to "dropbox.test", which the start-over
        // row without a connection ID depends on. A name in readied wins over one in places, and a
        // name in neither throws from at(). The lambda keeps this, so a MoveWorld must stay where
        // it was built.
        library.service->providerOverride = [this](const ProviderConfiguration &c) -> std::shared_ptr<StorageProvider> {
            const QString id = c.credentialID.value_or(QStringLiteral("dropbox.test"));
            if (const auto it = readied.find(id); it != readied.end())
                return it->second;
            return places.at(id);
        };
        library.start();
    }
    QString note(const QString &title)
    {
        return resultOf(library.store->notes().createNote(std::nullopt, title)).id;
    }
    // Leaves out items recorded as deleted, which have no content to find in a place. The result
    // covers more than the notes a test made: two notes give three keys in the cut-move test, so
    // expected totals should be taken from here and not from the number of note() calls.
    std::vector<SyncKey> keysWithContent()
    {
        std::vector<SyncKey> keys;
        for (const SyncKey &k : resultOf(library.store->sync().allSyncKeys()))
            if (!resultOf(library.store->sync().syncItem(k.first, k.second)).isDeleted())
                keys.push_back(k);
        return keys;
    }
    // Every item of the library has its file in the place.
    bool holdsEverything(StorageProvider &place)
    {
        // Only presence is checked, not the bytes read. With no keys the loop passes without
        // looking at the place, so a test should create something first.
        for (const SyncKey &k : keysWithContent())
            if (!place.read(ItemEnvelope::path(k.first, k.second)))
                return false;
        return true;
    }
    // Loads through a store object of its own, so the answer is what a restarted app would find
    // and not what the service remembers. It is empty when no configuration can be loaded, as
    // after a start over.
    std::optional<StorageConfiguration> onDisk()
    {
        return StorageConfigurationStore(library.dir.path()).load().configuration;
    }
    template <typename T>
    std::exception_ptr failureOf(QFuture<T> future)
    {
        // The qualified name is needed: unqualified, the call would find this member again and
        // recurse. A null result means that the future succeeded.
        return storagetest::failureOf(future);
    }

    // The moves, the syncs they cancel and their engines' work on one pool thread, as on a one-core machine.
    const test::OnePoolThread onePool;
    // Declared before library because members are built in this order and destroyed in reverse:
    // the library is gone before its folders are deleted.
    QTemporaryDir placesDir;
    StorageLibrary library;
    std::map<QString, std::shared_ptr<FailingFolder>> places;
    // Places that are readied before anything is written there, by name.
    std::map<QString, std::shared_ptr<PreparedFolder>> readied;
};

// A move asked for while a sync is held in the middle of a write: the call returns at once (the
// run is cancelled and its engine goes off this thread), the move waits for the run to stop,
// and the library ends in the new place.
TEST(SyncServiceMigration, AMoveDuringASyncCancelsItWithoutWaiting)
{
    MoveWorld world;
    world.note(QStringLiteral("one"));
    struct Gate {
        std::atomic<bool> reached{false}, released{false}, gaveUp{false};
    };
    // Shared, because the hook stored in the folder keeps its own reference and may still be
    // running on the pool thread when this scope looks at the flags.
    auto gate = std::make_shared<Gate>();
    world.library.place->failure = [gate](const QString &path) {
        // exchange returns the earlier value, so just the first call with a non-empty path is
        // held. Later ones, including the writes of any sync after the move, pass straight
        // through.
        if (path.isEmpty() || gate->reached.exchange(true))
            return;
        // Held until the test lets go; a main thread stuck waiting for it is let go too, so
        // that the fault shows as a failure rather than a hang.
        QDeadlineTimer cap(30000);
        while (!gate->released && !cap.hasExpired())
            std::this_thread::yield();
        // True only when the 30 seconds ran out without a release, which tells a stuck caller from
        // a normal hand-over.
        gate->gaveUp = !gate->released;
    };
    SyncService &service = *world.library.service;
    const QFuture<void> syncing = service.syncNow(true);
    // The sync wrote.
    tovra::test::awaitUntil([&] { return bool(gate->reached); }, 30000);
    const QFuture<MigrationSummary> moved = service.migrate(movePlace(QStringLiteral("new")), false);
    // Sampled before the release. Had migrate blocked this thread on the held write, the cap would
    // have expired first and gaveUp would be true, so a true value here means the call came back
    // while the write was still held.
    const bool heldMeanwhile = !gate->released && !gate->gaveUp;
    gate->released = true;
    EXPECT_TRUE(heldMeanwhile) << "the move waited for the sync on the main thread";
    EXPECT_EQ(world.failureOf(moved), nullptr);
    // The cancelled run is awaited as well, so that it isn't still using the folder and the gate
    // when the world is torn down. How it ended is not checked.
    await(syncing);
    EXPECT_EQ(service.configuration()->primary.credentialID, QStringLiteral("new"));
    EXPECT_TRUE(world.holdsEverything(*world.places.at(QStringLiteral("new"))));
}

TEST(SyncServiceMigration, AMoveCopiesVerifiesAndSwitches)
{
    MoveWorld world;
    world.note(QStringLiteral("one"));
    world.note(QStringLiteral("two"));
    await(world.library.service->syncNow(true));
    SyncService &service = *world.library.service;
    // The same phase may be recorded more than once, so the checks below look at the first entry
    // and search for the later ones instead of comparing the whole list.
    std::vector<MigrationState::Phase> phases;
    QObject::connect(&service, &SyncService::migrationChanged, [&] {
        // migration() is empty once the move has ended, so a signal that announces the end must
        // not be dereferenced.
        if (service.migration())
            phases.push_back(service.migration()->phase);
    });

    // Held at its first step, so that it still runs while the refusals are tried.
    QPromise<void> held;
    // The future of a promise that is started but not finished stays pending, so the move stops
    // where it awaits the host's flush and goes on only after held.finish().
    held.start();
    world.library.host->flushWaits = held.future();
    const QFuture<MigrationSummary> moved = service.migrate(movePlace(QStringLiteral("new")), false);
    EXPECT_TRUE(service.changingStorage());
    EXPECT_FALSE(service.canSyncPrimary()) << "no sync while the move runs";
    // Each refusal must arrive without waiting for the held move: failureOf waits for its future,
    // and held is finished only after the three refusals, so a queued request would hang here.
    EXPECT_EQ(world.failureOf(service.migrate(movePlace(QStringLiteral("other")), false)) != nullptr, true)
        << "a second move is refused";
    EXPECT_NE(world.failureOf(service.adopt(movePlace(QStringLiteral("other")), false)), nullptr)
        << "so is adopting a place";
    EXPECT_NE(world.failureOf(service.addRedundantStorage(StorageProviderKind::dropbox)), nullptr)
        << "and adding the redundant copy";
    held.finish();
    world.library.host->flushWaits.reset();
    ASSERT_EQ(world.failureOf(moved), nullptr);
    // Counted from the store, not written as a literal. Two notes make three keys, as the cut-move
    // test asserts, so the expected summary is {3, 3, 0}.
    const auto live = static_cast<std::int64_t>(world.keysWithContent().size());
    EXPECT_EQ(resultOf(moved), (MigrationSummary{live, live, 0}));
    EXPECT_FALSE(service.changingStorage());

    // storage.json and memory agree: the new primary, no move left.
    ASSERT_TRUE(world.onDisk());
    // Compares the whole provider configuration, so a wrong kind or storage root is caught too,
    // not just a wrong credential ID.
    EXPECT_EQ(world.onDisk()->primary, movePlace(QStringLiteral("new")));
    EXPECT_FALSE(world.onDisk()->migration);
    EXPECT_EQ(service.configuration()->primary, movePlace(QStringLiteral("new")));
    EXPECT_FALSE(service.migration());
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), MigrationState::Phase::pulling);
    EXPECT_NE(std::find(phases.begin(), phases.end(), MigrationState::Phase::verifying), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), MigrationState::Phase::committing), phases.end());

    // Both places hold everything; the store's "primary" now speaks of the new place.
    EXPECT_TRUE(world.holdsEverything(*world.places.at(QStringLiteral("new"))));
    EXPECT_TRUE(world.holdsEverything(*world.library.place));
    // One record for each live item under "primary" shows that what the move learned about the new
    // place was handed over, so the next sync doesn't have to start from nothing.
    EXPECT_EQ(resultOf(world.library.store->sync().syncRecords(QStringLiteral("primary"))).size(),
              static_cast<size_t>(live));
    EXPECT_TRUE(service.canSyncPrimary());
    // Both places hold the same items at this point, so only a note made after the switch can tell
    // which of them the service now writes to.
    const QString later = world.note(QStringLiteral("after the move"));
    await(service.syncNow(true));
    EXPECT_TRUE(world.places.at(QStringLiteral("new"))->read(ItemEnvelope::path(SyncKind::note, later)));
    EXPECT_FALSE(world.library.place->read(ItemEnvelope::path(SyncKind::note, later))) << "the old place is left";
}

TEST(SyncServiceMigration, RefusalsChangeNothing)
{
    MoveWorld world;
    SyncService &service = *world.library.service;
    // Taken before any refused call. The comparison at the end is by bytes, so even a rewrite of
    // the file with an equivalent choice would be noticed.
    const QByteArray before = [&] {
        QFile file(world.library.dir.filePath(QStringLiteral("storage.json")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // Waits for the move and reduces its outcome to an error kind. Success gives an empty
    // optional, which equals none of the expected kinds, while an exception of another type leaves
    // the lambda and fails the test.
    auto kindOf = [&](QFuture<MigrationSummary> future) {
        const std::exception_ptr error = world.failureOf(future);
        std::optional<StorageError::Kind> kind;
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const StorageError &e) {
            kind = e.kind();
        }
        return kind;
    };
    // The place in use already (same kind, account and root).
    EXPECT_EQ(kindOf(service.migrate(world.library.service->configuration()->primary, false)),
              StorageError::Kind::conflict);
    // No host.
    SyncService hostless(std::nullopt, std::make_unique<ManualSyncTimers>());
    EXPECT_EQ(kindOf(hostless.migrate(movePlace(QStringLiteral("new")), false)), StorageError::Kind::notConfigured);
    QFile file(world.library.dir.filePath(QStringLiteral("storage.json")));
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(service.migration());
    EXPECT_TRUE(service.canSyncPrimary());
}

TEST(SyncServiceMigration, AnEncryptedLibrarysDestinationIsReadiedFirstOrRefuses)
{
    MoveWorld world;
    world.note(QStringLiteral("one"));
    SyncService &service = *world.library.service;
    // These two names exist only in readied, so the lookup gives the folders that count their
    // writes and note when they were readied.
    for (const char *name : {"sealed", "readable"})
        world.readied[QString::fromLatin1(name)] = std::make_shared<PreparedFolder>(
            world.placesDir.filePath(QString::fromLatin1(name)), StorageProviderKind::dropbox);
    PreparedFolder &refusing = *world.readied.at(QStringLiteral("readable"));
    // Makes this folder turn the library down when it is readied, as a place with unencrypted
    // notes would.
    refusing.refusal = PlaceRefusal::Kind::readable;

    const std::exception_ptr refused = world.failureOf(service.migrate(movePlace(QStringLiteral("readable")), false));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(SyncService::migrationMessage(refused),
              QStringLiteral("That place holds readable TovraNotes notes; your encrypted notes aren't mixed with them. "
                             "Choose an empty folder. Nothing was switched."));
    EXPECT_EQ(refusing.writes, 0) << "nothing is written to a refused place";
    EXPECT_EQ(service.configuration()->primary.credentialID, QStringLiteral("dropbox.test"));
    // Clears what the refused move may have left in the service, so that the second move starts
    // from a plain state.
    service.dismissMigration();

    PreparedFolder &sealed = *world.readied.at(QStringLiteral("sealed"));
    ASSERT_EQ(world.failureOf(service.migrate(movePlace(QStringLiteral("sealed")), false)), nullptr);
    EXPECT_EQ(sealed.readied, 1);
    // Zero early writes would also hold if nothing had been written at all, so the check that
    // writes is above zero belongs with this one.
    EXPECT_EQ(sealed.writesBeforeReadied, 0);
    EXPECT_GT(sealed.writes, 0);
    EXPECT_EQ(service.configuration()->primary.credentialID, QStringLiteral("sealed"));
}

TEST(SyncServiceMigration, AFailedCopyKeepsTheOldPrimary)
{
    MoveWorld world;
    world.note(QStringLiteral("kept"));
    SyncService &service = *world.library.service;
    // Fails only paths under items/, so other files can still be written and the move breaks while
    // copying items instead of at its first contact with the place.
    world.places.at(QStringLiteral("new"))->failure = [](const QString &path) {
        if (path.startsWith(QLatin1String("items/")))
            throw StorageError::offline();
    };
    const QString text = SyncService::migrationMessage(world.failureOf(service.migrate(movePlace(QStringLiteral("new")), false)));
    EXPECT_EQ(text, QStringLiteral("The connection was lost. Nothing was switched."));
    // One loop checks the file and the memory, which must tell the same story: the old primary is
    // still in force, and beside it stands a failed move with the very text shown to the user.
    // That record stays until it is dismissed.
    for (const std::optional<StorageConfiguration> &c : {world.onDisk(), service.configuration()}) {
        ASSERT_TRUE(c);
        EXPECT_EQ(c->primary.credentialID, QStringLiteral("dropbox.test"));
        ASSERT_TRUE(c->migration);
        EXPECT_EQ(c->migration->phase, MigrationState::Phase::failed);
        EXPECT_EQ(c->migration->failure, text);
    }
    EXPECT_TRUE(service.canSyncPrimary()) << "the old place syncs again";
    EXPECT_FALSE(service.changingStorage());
    EXPECT_TRUE(world.holdsEverything(*world.library.place));

    service.dismissMigration();
    EXPECT_FALSE(service.migration());
    EXPECT_FALSE(world.onDisk()->migration);
}

// A move cut at each recorded phase, then the app started again.
TEST(SyncServiceMigration, ACutMoveIsFailedOrFinishedAtTheNextStart)
{
    using Phase = MigrationState::Phase;
    for (const Phase phase : {Phase::pulling, Phase::copying, Phase::verifying, Phase::committing}) {
        SCOPED_TRACE(MigrationState::rawValue(phase).toStdString());
        MoveWorld world;
        world.note(QStringLiteral("a"));
        world.note(QStringLiteral("b"));
        await(world.library.service->syncNow(true));
        // The engine below works on the same store directly, so the service has to be at rest
        // first.
        world.library.service->stop();
        const ProviderConfiguration to = movePlace(QStringLiteral("new"));
        // The ID becomes part of the names under which the store keeps the move's records, such as
        // "migration-cut-move.pushed" looked up below. The engine and the saved state must
        // therefore be given the same one.
        const QString id = QStringLiteral("cut-move");
        // The engine got as far as the phase says (copied and verified unless still pulling).
        if (phase != Phase::pulling)
            MigrationEngine(std::make_shared<NoteStoreSyncStore>(*world.library.store), world.library.place,
                            world.places.at(QStringLiteral("new")), id, false)
                .runSynchronously();
        const StorageConfiguration old = *world.onDisk();
        const MigrationState move = MigrationState::make(id, old.primary, to, phase, Instant(1.7e9), 1, 3);
        // The primary on disk separates the two outcomes. At committing the file already names the
        // new place, so the move can only be finished; in the three earlier phases it still names
        // the old one, so the move can be given up without loss.
        StorageConfigurationStore(world.library.dir.path())
            .save(phase == Phase::committing ? StorageConfiguration::make(to, std::nullopt, move, Instant(1.7e9))
                                             : StorageConfiguration::make(old.primary, std::nullopt, move, Instant(1.7e9)));

        // The old service is destroyed before the new one is built on the same file, as in a real
        // restart.
        world.library.service.reset();
        world.library.service = std::make_unique<SyncService>(StorageConfigurationStore(world.library.dir.path()),
                                                              std::make_unique<ManualSyncTimers>());
        SyncService &service = *world.library.service;
        // The override belongs to the service object, so the rebuilt service needs its own before
        // start.
        service.providerOverride = [&world](const ProviderConfiguration &c)
            -> std::shared_ptr<StorageProvider> { return world.places.at(c.credentialID.value_or(QStringLiteral("dropbox.test"))); };
        if (phase == Phase::committing) {
            // Known from the saved file alone, before a library is attached; the finishing itself
            // needs the store and so waits for start.
            EXPECT_TRUE(service.pendingCommit());
            service.start(world.library.host.get());
            // The finishing step works off the main thread.
            for (int i = 0; i < 5000 && service.migration(); ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(2);
            }
            settle(service);
            EXPECT_FALSE(service.pendingCommit());
            EXPECT_FALSE(service.migration());
            EXPECT_EQ(world.onDisk()->primary, to);
            EXPECT_FALSE(world.onDisk()->migration);
            // The move's own mark is gone and the one under "primary" exists: the records were
            // renamed to their new role, not left behind as a second set.
            EXPECT_FALSE(resultOf(world.library.store->sync().syncMeta(QStringLiteral("migration-cut-move.pushed"))));
            EXPECT_TRUE(resultOf(world.library.store->sync().syncMeta(QStringLiteral("primary.pushed"))));
        } else {
            // The interrupted move is already marked as failed before start is called, so the
            // choice can be shown correctly even with no library attached.
            ASSERT_TRUE(service.migration());
            EXPECT_EQ(service.migration()->phase, Phase::failed);
            EXPECT_EQ(service.migration()->failure, QStringLiteral("The change of storage was interrupted."));
            EXPECT_EQ(world.onDisk()->primary, old.primary);
            service.start(world.library.host.get());
            settle(service);
            EXPECT_TRUE(service.canSyncPrimary());
            service.dismissMigration();
            EXPECT_FALSE(world.onDisk()->migration);
        }
        // Nothing lost: the library still has both notes, and the old place all of it.
        EXPECT_EQ(world.keysWithContent().size(), 3u);
        EXPECT_TRUE(world.holdsEverything(*world.library.place));
        // The pulling case never ran the engine, so nothing was copied and the new place can't be
        // expected to hold anything.
        if (phase != Phase::pulling) {
            EXPECT_TRUE(world.holdsEverything(*world.places.at(QStringLiteral("new"))));
        }
        service.stop();
    }
}

TEST(SyncServiceMigration, MovesToAndFromThisComputerAndOntoTheRedundantCopy)
{
    MoveWorld world;
    world.note(QStringLiteral("n"));
    SyncService &service = *world.library.service;
    // Back to this computer only: "primary" is forgotten.
    ASSERT_EQ(world.failureOf(service.migrate(ProviderConfiguration::local(), false)), nullptr);
    EXPECT_EQ(service.configuration()->primary.kind, StorageProviderKind::local);
    EXPECT_TRUE(resultOf(world.library.store->sync().syncRecords(QStringLiteral("primary"))).empty());

    // From this computer to a place, with a redundant copy on that same place: the copy goes.
    StorageConfiguration withCopy = *service.configuration();
    withCopy.secondary = movePlace(QStringLiteral("new"));
    // Saved through the service so that its memory and the file both name the redundant copy
    // before the move begins. Without the move's clean-up, one folder would end up as primary and
    // secondary at once.
    service.save(withCopy);
    ASSERT_EQ(world.failureOf(service.migrate(movePlace(QStringLiteral("new")), false)), nullptr);
    EXPECT_EQ(service.configuration()->primary, movePlace(QStringLiteral("new")));
    EXPECT_FALSE(service.configuration()->secondary);
    EXPECT_TRUE(resultOf(world.library.store->sync().syncRecords(QStringLiteral("secondary"))).empty());
    EXPECT_TRUE(world.holdsEverything(*world.places.at(QStringLiteral("new"))));
}

TEST(SyncServiceStartOver, ForgetsTheChoiceAndKeepsTheNotes)
{
    MoveWorld world;
    const QString id = world.note(QStringLiteral("stays"));
    await(world.library.service->syncNow(true));
    SyncService &service = *world.library.service;
    // Makes the later check for empty records mean something: they have to exist before they can
    // be forgotten.
    ASSERT_FALSE(resultOf(world.library.store->sync().syncRecords(QStringLiteral("primary"))).empty());

    // Refused while a move runs; nothing changes.
    const QFuture<MigrationSummary> moving = service.migrate(movePlace(QStringLiteral("new")), false);
    EXPECT_NE(world.failureOf(service.startOver()), nullptr);
    ASSERT_EQ(world.failureOf(moving), nullptr);
    EXPECT_EQ(service.configuration()->primary, movePlace(QStringLiteral("new")));
    settle(service); // the sync the switch asked for

    const QFuture<void> started = service.startOver();
    // On a busy machine the whole start over can be done by the time it returns.
    EXPECT_TRUE(service.changingStorage() || started.isFinished());
    EXPECT_FALSE(service.canSyncPrimary()) << "engines go before the first wait";
    ASSERT_EQ(world.failureOf(started), nullptr);
    EXPECT_TRUE(service.needsSetup());
    EXPECT_EQ(service.state().kind, SyncState::Kind::localOnly);
    EXPECT_FALSE(service.lastSync());
    EXPECT_FALSE(service.changingStorage());
    EXPECT_FALSE(QFile::exists(world.library.dir.filePath(QStringLiteral("storage.json"))));
    // The old choice is set aside under another name and not deleted.
    EXPECT_TRUE(QFile::exists(world.library.dir.filePath(QStringLiteral("storage.previous.json"))));
    EXPECT_TRUE(resultOf(world.library.store->sync().syncRecords(QStringLiteral("primary"))).empty());
    EXPECT_EQ(resultOf(world.library.store->notes().summary(id)).title, QStringLiteral("stays"));
    EXPECT_TRUE(world.holdsEverything(*world.places.at(QStringLiteral("new")))) << "the place's copy stays";
}

// No error and an exception of another standard type both give an empty optional. The callers
// compare with an expected kind, so either shows as a failed expectation rather than as an
// exception leaving the test.
std::optional<StorageError::Kind> storageErrorKind(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const StorageError &e) {
        return e.kind();
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// While a sync, a move (at each of its phases) or another start over runs, start over is
// refused at once and leaves the choice, the file and the sync records as they were.
TEST(SyncServiceStartOver, RefusedWhileAnythingElseRuns)
{
    MoveWorld world;
    world.note(QStringLiteral("n"));
    SyncService &service = *world.library.service;
    // Fills the "primary" records, which the unchanged check below expects to find.
    await(service.syncNow(true));
    const auto unchanged = [&](const char *row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(service.needsSetup());
        EXPECT_TRUE(QFile::exists(world.library.dir.filePath(QStringLiteral("storage.json"))));
        EXPECT_FALSE(resultOf(world.library.store->sync().syncRecords(QStringLiteral("primary"))).empty());
    };
    // isFinished is read before failureOf, since failureOf would wait for a late refusal and hide
    // that it was late.
    const auto refusedNow = [&](const char *row) {
        const QFuture<void> refused = service.startOver();
        EXPECT_TRUE(refused.isFinished()) << row << ": refused before anything waits";
        EXPECT_EQ(storageErrorKind(world.failureOf(refused)), StorageError::Kind::conflict) << row;
    };

    // The run is held at its first step (saving the edits): a run left to itself may end before
    // syncNow returns, its every step being finished by then on a busy single core.
    world.note(QStringLiteral("to send"));
    QPromise<void> held;
    held.start();
    world.library.host->flushWaits = held.future();
    const QFuture<void> sync = service.syncNow(true);
    ASSERT_TRUE(service.syncing());
    refusedNow("a sync runs");
    unchanged("a sync runs");
    held.finish();
    world.library.host->flushWaits.reset();
    ASSERT_EQ(world.failureOf(sync), nullptr);
    settle(service);

    std::vector<MigrationState::Phase> phases;
    const QMetaObject::Connection watch = QObject::connect(&service, &SyncService::migrationChanged, [&] {
        const std::optional<MigrationState> &migration = service.migration();
        // The signal can come several times within one phase. Dropping repeats gives one entry for
        // each phase, so the list can be compared exactly after the move.
        if (!migration || (!phases.empty() && phases.back() == migration->phase))
            return;
        // Recorded before the start over is tried, so that a signal raised from inside that call
        // would return at the check above instead of recursing.
        phases.push_back(migration->phase);
        const QFuture<void> refused = service.startOver();
        EXPECT_EQ(storageErrorKind(world.failureOf(refused)), StorageError::Kind::conflict);
    });
    ASSERT_EQ(world.failureOf(service.migrate(movePlace(QStringLiteral("new")), false)), nullptr);
    QObject::disconnect(watch);
    using Phase = MigrationState::Phase;
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::pulling, Phase::copying, Phase::verifying, Phase::committing}));
    settle(service);
    unchanged("after the move");

    // The first one waits for the saving of the edits.
    QPromise<void> saving;
    saving.start();
    world.library.host->flushWaits = saving.future();
    const QFuture<void> first = service.startOver();
    // With the flush pending, the first start over has begun but has not yet touched the file or
    // the records, which is why the unchanged check still holds during it.
    ASSERT_FALSE(first.isFinished());
    refusedNow("another start over runs");
    unchanged("another start over runs");
    saving.finish();
    ASSERT_EQ(world.failureOf(first), nullptr);
    EXPECT_TRUE(service.needsSetup());
}

// What a start over forgets and what it keeps, by the choice it starts from.
TEST(SyncServiceStartOver, ForgetsOnlyTheChoicesTokens)
{
    enum class From { primaryAndCopy, copyOnly, failedMove, unwritableAside };
    struct Row {
        const char *name;
        From from;
        QStringList forgotten; // tokens removed; every other one stays
        bool succeeds;
    };
    // The vault holds tokens for all three IDs in each row, so a removal too many shows as well as
    // one too few. In the second row the primary loses its ID, so "dropbox.test" is no longer
    // named by the choice and its token stays; only "new" goes.
    const Row rows[] = {
        {"a primary and its redundant copy", From::primaryAndCopy, {"dropbox.test", "new"}, true},
        {"a primary without a connection id", From::copyOnly, {"new"}, true},
        {"after a failed move", From::failedMove, {"dropbox.test"}, true},
        {"the old choice can't be set aside", From::unwritableAside, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MoveWorld world;
        world.note(QStringLiteral("stays"));
        SyncService &service = *world.library.service;
        auto vault = std::make_shared<MemoryTokenVault>();
        const QStringList all{QStringLiteral("dropbox.test"), QStringLiteral("new"), QStringLiteral("other")};
        for (const QString &id : all)
            vault->store(OAuthTokens{QStringLiteral("access"), std::nullopt, Instant(4e9), std::nullopt}, id);
        service.vault = vault;
        StorageConfiguration choice = *service.configuration();
        if (row.from == From::primaryAndCopy || row.from == From::copyOnly) {
            // Only the ID is cleared; the kind and root stay, and the provider lookup falls back
            // to the old folder.
            if (row.from == From::copyOnly)
                choice.primary.credentialID.reset();
            choice.secondary = movePlace(QStringLiteral("new"));
            service.save(choice);
        }
        if (row.from == From::failedMove) {
            world.places.at(QStringLiteral("other"))->failure = [](const QString &path) {
                if (path.startsWith(QLatin1String("items/")))
                    throw StorageError::offline();
            };
            ASSERT_NE(world.failureOf(service.migrate(movePlace(QStringLiteral("other")), false)), nullptr);
            ASSERT_EQ(service.migration()->phase, MigrationState::Phase::failed);
            // The failed move's destination is forgotten by the move itself, off this thread.
            for (int i = 0; i < 10000 && vault->tokens(QStringLiteral("other")); ++i)
                QThread::msleep(2);
            ASSERT_FALSE(vault->tokens(QStringLiteral("other")));
            // Put back so that the start over is tested on its own: "other" belonged to the failed
            // move and not to the choice, so its token must survive this time.
            vault->store(OAuthTokens{QStringLiteral("access"), std::nullopt, Instant(4e9), std::nullopt},
                         QStringLiteral("other"));
        }
        // The inner folder keeps the obstacle from being empty, so it can't be cleared away by a
        // plain directory removal.
        if (row.from == From::unwritableAside) {
            // A folder in the way of the old choice's new name.
            ASSERT_TRUE(QDir(world.library.dir.path()).mkpath(QStringLiteral("storage.previous.json/in-the-way")));
        }
        // A start over is refused while a sync runs, so any run in progress has to end first; the
        // snapshot of the choice is then taken at rest.
        settle(service);
        const std::optional<StorageConfiguration> before = service.configuration();

        const std::exception_ptr failure = world.failureOf(service.startOver());
        EXPECT_EQ(failure == nullptr, row.succeeds);
        // Run for the failing row too: with nothing listed as forgotten, all three tokens must
        // still be there, so a choice that can't be set aside must not cost any sign-in.
        for (const QString &id : all)
            EXPECT_EQ(vault->tokens(id).has_value(), !row.forgotten.contains(id)) << id.toStdString();
        EXPECT_FALSE(service.changingStorage());
        if (!row.succeeds) {
            EXPECT_EQ(service.configuration(), before);
            EXPECT_TRUE(QFile::exists(world.library.dir.filePath(QStringLiteral("storage.json"))));
            EXPECT_TRUE(service.canSyncPrimary()) << "the choice stays and syncs on";
            // The checks below describe a forgotten choice and don't apply when it was kept.
            continue;
        }
        EXPECT_TRUE(service.needsSetup());
        EXPECT_FALSE(service.migration());
        EXPECT_FALSE(service.secondaryState());
        EXPECT_FALSE(service.lastSync());
        EXPECT_FALSE(service.lastSecondaryCopy());
        EXPECT_EQ(service.pending(), 0);
        EXPECT_EQ(service.waiting(), 0);
        EXPECT_EQ(service.state().kind, SyncState::Kind::localOnly);
        EXPECT_FALSE(service.canSyncPrimary());
        EXPECT_TRUE(resultOf(world.library.store->sync().syncRecords(QStringLiteral("primary"))).empty());
        EXPECT_TRUE(resultOf(world.library.store->sync().syncRecords(QStringLiteral("secondary"))).empty());
        EXPECT_EQ(resultOf(world.library.store->notes().createNote(std::nullopt, QStringLiteral("after"))).title,
                  QStringLiteral("after"));
    }
}

// Without a library attached or a file to manage, what is there is still forgotten.
TEST(SyncServiceStartOver, WithoutHostOrConfigurationFile)
{
    QTemporaryDir dir;
    const StorageConfigurationStore saved(dir.path());
    // Written before the service is built, because the service takes its choice from the file on
    // construction.
    saved.save(StorageConfiguration::make(movePlace(QStringLiteral("p")), std::nullopt, std::nullopt, Instant(1.7e9)));
    auto vault = std::make_shared<MemoryTokenVault>();
    for (const char *id : {"p", "q"})
        vault->store(OAuthTokens{QStringLiteral("access"), std::nullopt, Instant(4e9), std::nullopt}, QString::fromLatin1(id));

    SyncService hostless(saved, std::make_unique<ManualSyncTimers>());
    hostless.vault = vault;
    ASSERT_EQ(failureOf(hostless.startOver()), nullptr);
    EXPECT_TRUE(hostless.needsSetup());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("storage.json"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("storage.previous.json"))));
    EXPECT_FALSE(vault->tokens(QStringLiteral("p")));
    EXPECT_TRUE(vault->tokens(QStringLiteral("q")));

    // Never configured: nothing to forget.
    ASSERT_EQ(failureOf(hostless.startOver()), nullptr);
    EXPECT_TRUE(vault->tokens(QStringLiteral("q")));

    // An unreadable choice names no connection: its file goes aside, every token stays.
    {
        // The inner block closes the file, so its bytes are on disk before the next service reads
        // it.
        QFile damaged(dir.filePath(QStringLiteral("storage.json")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"primary\":");
    }
    SyncService unreadable(saved, std::make_unique<ManualSyncTimers>());
    unreadable.vault = vault;
    // An unreadable file counts as invalid, not as never configured, so the user isn't silently
    // treated as new; the start over moves the service from the first state to the second.
    ASSERT_EQ(unreadable.setup().kind, StorageSetupState::Kind::invalid);
    ASSERT_EQ(failureOf(unreadable.startOver()), nullptr);
    EXPECT_EQ(unreadable.setup().kind, StorageSetupState::Kind::neverConfigured);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("storage.json"))));
    EXPECT_TRUE(vault->tokens(QStringLiteral("q")));

    // With no configuration store the choice lives in memory alone, so forgetting it must work
    // without any file to set aside.
    SyncService fileless(std::nullopt, std::make_unique<ManualSyncTimers>());
    fileless.chooseLocal();
    ASSERT_FALSE(fileless.needsSetup());
    ASSERT_EQ(failureOf(fileless.startOver()), nullptr);
    EXPECT_TRUE(fileless.needsSetup());
}

// The move switched (its new choice is saved) but handing the store's records to the new place
// failed: its text says where the notes are now rather than that nothing was switched, and the
// next start finishes the move.
TEST(SyncServiceMigration, AMoveWhoseLastStepFailedSaysWhereTheNotesAreNow)
{
    // The file system layer has to be registered before the library opens its database under that
    // name.
    ASSERT_NE(faultvfs::install(), nullptr);
    faultvfs::reset();
    // The armed fault is kept outside this test's objects, so it is cleared on each way out,
    // including a failed ASSERT that returns early; otherwise it could reach the next test.
    const auto noFaultsAfter = qScopeGuard([] { faultvfs::reset(); });
    const test::OnePoolThread onePool;
    QTemporaryDir places;
    StorageLibrary library(places.filePath(QStringLiteral("old")), StorageProviderKind::dropbox,
                           QString::fromLatin1(faultvfs::name));
    const auto destination =
        std::make_shared<FailingFolder>(places.filePath(QStringLiteral("new")), StorageProviderKind::dropbox);
    // The folders are captured by value as shared pointers, so the lookup doesn't depend on these
    // locals. A configuration with no ID is not equal to "new" and gets the old place.
    library.service->providerOverride = [old = library.place, destination](const ProviderConfiguration &c)
        -> std::shared_ptr<StorageProvider> { return c.credentialID == QStringLiteral("new") ? destination : old; };
    library.start();
    library.store->notes().createNote(std::nullopt, QStringLiteral("moved")).waitForFinished();
    SyncService &service = *library.service;
    // Armed at committing and not before: a full disk while pulling or copying would end the move
    // before the switch, and the message would then say that nothing was switched.
    QObject::connect(&service, &SyncService::migrationChanged, [&service] {
        if (service.migration() && service.migration()->phase == MigrationState::Phase::committing)
            faultvfs::failAfter(faultvfs::Operation::write, 0, SQLITE_FULL, "-wal", true);
    });
    const std::exception_ptr failure = failureOf(service.migrate(movePlace(QStringLiteral("new")), false));
    // Lifted before the service is started again, since finishing the move has to write to the
    // same database.
    faultvfs::reset();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(SyncService::migrationMessage(failure),
              QStringLiteral("Couldn't finish the move's last step. Your notes are now stored in Dropbox; TovraNotes "
                             "finishes the move the next time it starts."));
    ASSERT_TRUE(service.configuration());
    EXPECT_EQ(service.configuration()->primary.credentialID, QStringLiteral("new"));
    EXPECT_TRUE(service.pendingCommit());
    EXPECT_FALSE(service.changingStorage());

    // The same service object is stopped and started here, while the cut-move test rebuilds it
    // from the file, so both ways of resuming a pending commit are covered.
    service.stop();
    service.start(library.host.get());
    for (int i = 0; i < 5000 && service.migration(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_FALSE(service.migration()) << "the next start finished the move";
    EXPECT_FALSE(service.pendingCommit());
    service.stop();
}

TEST(SyncServiceMigration, TheMoveTexts)
{
    struct Row {
        std::exception_ptr error;
        const char *text;
    };
    // The errors are of several types, so each is held as an exception_ptr, just as a failed
    // future hands it over. The last two rows show the general text for kinds without their own.
    // "Another library" appears twice on purpose: as a MigrationError it tells the user to choose
    // the place again, as a SyncError it gets the general text.
    const Row rows[] = {
        {std::make_exception_ptr(MigrationError::verificationFailed(MigrationError::itemsNotHere, 2)),
         "The copy couldn't be verified (2 items not on this computer). Nothing was switched."},
        {std::make_exception_ptr(StorageError::authenticationRequired()), "Sign-in expired. Nothing was switched."},
        {std::make_exception_ptr(StorageError::quotaExceeded()), "The new storage is full. Nothing was switched."},
        {std::make_exception_ptr(MigrationError::anotherLibrary()),
         "That place already holds other TovraNotes notes. Nothing was switched; choose it again to add your notes "
         "to them."},
        {std::make_exception_ptr(SyncError(SyncError::Kind::newerVersion)),
         "Notes there were saved by a newer version of TovraNotes, or encrypted by another computer. Nothing was "
         "switched."},
        {std::make_exception_ptr(SyncError(SyncError::Kind::anotherLibrary)),
         "The move didn't finish. Nothing was switched."},
        {std::make_exception_ptr(StorageError::permissionDenied()), "The move didn't finish. Nothing was switched."},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SyncService::migrationMessage(row.error), QString::fromUtf8(row.text));
}

} // namespace
} // namespace tovra
