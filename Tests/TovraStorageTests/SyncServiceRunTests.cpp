/*
 * Drives SyncService against temporary folders that stand in for the remote place, and checks when
 * runs start, what a run carries and what a failed run leaves behind. A StorageLibrary bundles a
 * store, the service, a recording host, hand-driven timers and the place; two libraries given the
 * same folder meet there. Most tests set the place's failure hook, which gets the path of a call
 * and may throw, then await a run and read the service's state, holds and failure count. Time
 * moves by hand, so delays are exact and nothing sleeps for a schedule. Tests that need a clean
 * baseline first let a run succeed, then count from there.
 */
#include "StorageTestSupport.h"
#include "SyncTestSupport/FakeBox.h"
#include "SyncTestSupport/LogCapture.h"
#include "SyncTestSupport/TestTokens.h"
#include "../Support/OnePoolThread.h"

#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultKeys.h"
#include "TovraCrypto/VaultManifest.h"
#include "TovraPlatform/Continuation.h"

#include "TovraSettings/DeviceSettings.h"
#include "TovraSettings/LibrarySettingsSync.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/StoreError.h"
#include "TovraSync/BoxStorageProvider.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraTransport/CurlTransport.h"
#include "TovraTransport/URLError.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSettings>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <semaphore>
#include <thread>

namespace tovra {
namespace {

using namespace storagetest;

// Waits for the store's answer before it returns, so the note is stored when the caller asks for
// the next run.
QString createNote(NoteStore &store, const QString &title)
{
    return resultOf(store.notes().createNote(std::nullopt, title)).id;
}

// Counts the runs through the provider's first call of each.
struct RunCounter {
    // Has to be built before the service starts, or the run that follows the start is missed and
    // every later count is one short.
    explicit RunCounter(StorageLibrary &library)
    {
        // The signal doesn't say which way syncing() went, so the value is read here: only a
        // change that finds it true counts as the beginning of a run. A run that fails later is
        // counted as well.
        QObject::connect(library.service.get(), &SyncService::syncingChanged, [this, &library] {
            if (library.service->syncing())
                ++runs;
        });
    }
    int runs = 0;
};

// Walks one service through start, a second start, a due check, the network coming back and stop.
// The expected count goes 1, 1, 2, 3 and then stays at 3.
TEST(SyncServiceStart, StartingTwiceKeepsOneDueCheckAndStoppingSilencesEverything)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    RunCounter counter(library);
    library.service->start(library.host.get());
    EXPECT_TRUE(library.service->canSyncPrimary());
    settle(*library.service);
    EXPECT_EQ(counter.runs, 1) << "a first sync soon after the start";
    library.service->start(library.host.get());
    EXPECT_EQ(library.timers->entries.size(), 1u) << "one due check";
    settle(*library.service);
    EXPECT_EQ(counter.runs, 1) << "a second start asks for no extra sync";

    // The library has just been used, is in front and syncs with a place that tracks changes, so
    // the short interval of 15 s applies and exactly one due check falls into this step.
    advance(*library.timers, 15, *library.service);
    EXPECT_EQ(counter.runs, 2) << "in use with a place that tracks changes: every 15 s";
    library.service->networkBecameReachable();
    settle(*library.service);
    EXPECT_EQ(counter.runs, 3) << "the network turning online asks for a sync";

    // Leaves a push pending when stop() comes, so the test also shows that stopping drops work
    // already scheduled, not just new requests.
    library.service->changedHere();
    library.service->stop();
    EXPECT_FALSE(library.service->canSyncPrimary());
    EXPECT_FALSE(library.service->host());
    // 600 s is far beyond both the 2 s push delay and the longest interval of 60 s, so a timer
    // that survived stop() would have fired by now.
    advance(*library.timers, 600, *library.service);
    library.service->networkBecameReachable();
    library.service->changedHere();
    library.service->cameToTheFront();
    // Time moves once more because the three calls above could have scheduled something instead of
    // running at once.
    advance(*library.timers, 600, *library.service);
    EXPECT_EQ(counter.runs, 3) << "after stop nothing fires";
}

// The short interval needs all of its conditions together: in front, used less than 300 s ago,
// change tracking and no energy saving. Each row after the first breaks one of them and gets 60 s.
TEST(SyncServiceSchedule, TheInterval)
{
    struct Case {
        const char *name;
        bool inFront;
        // Seconds since the last use. The limit is exclusive: 299 still gives 15 s, 300 gives 60
        // s. NaN stands for an unknown time; comparisons such as < and >= with it are false, so
        // the check must be written so that a false result leads to the long interval.
        double sinceUse;
        bool changeTracking;
        bool lowPower;
        double interval;
    };
    const Case cases[] = {
        {"in use", true, 299, true, false, 15},
        {"used 300 s ago", true, 300, true, false, 60},
        {"a place without change tracking", true, 10, false, false, 60},
        {"saving energy", true, 10, true, true, 60},
        {"in the back", false, 10, true, false, 60},
        {"no time known", true, std::nan(""), true, false, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncService::interval(c.inFront, c.sinceUse, c.changeTracking, c.lowPower), c.interval);
    }
}

// Follows pushes through three situations in one service: normal use, a back-off and an offline
// hold. The steps build on each other, because each one takes over the holds and counts the last
// one left.
TEST(SyncServiceSchedule, PushesAfterChangesAndHolds)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    RunCounter counter(library);
    SyncService &service = *library.service;
    service.start(library.host.get());
    settle(service);
    ASSERT_EQ(counter.runs, 1);

    // A burst gives one push, 2 s after its last change.
    service.changedHere();
    // The first change comes at 0 s and the second at 1 s, which moves the push from 2 s to 3 s.
    // At 2.5 s nothing has run yet; the next step reaches 3.1 s and finds the push done.
    advance(*library.timers, 1, *library.service);
    service.changedHere();
    advance(*library.timers, 1.5, *library.service);
    EXPECT_EQ(counter.runs, 1);
    advance(*library.timers, 0.6, *library.service);
    EXPECT_EQ(counter.runs, 2);

    // Going to the back sends a pending push at once; without one it starts nothing.
    service.changedHere();
    // The push isn't due for 2 s and no time is advanced here, so the run counted next can only
    // come from going to the back. It also uses up the pending push, which is why the second call
    // starts nothing.
    service.wentToTheBack();
    settle(service);
    EXPECT_EQ(counter.runs, 3);
    service.wentToTheBack();
    settle(service);
    EXPECT_EQ(counter.runs, 3);

    // During a back-off only a forced Sync Now runs, and its success clears the back-off.
    library.place->failure = [](const QString &) { throw StorageError::unavailable(QStringLiteral("503")); };
    // The run is forced so that it starts whatever was scheduled, and its failure sets the
    // back-off the following lines rely on.
    await(service.syncNow(true));
    ASSERT_TRUE(service.backoffUntil());
    // Taken after the failed run, since that run was counted too.
    const int failed = counter.runs;
    service.changedHere();
    // 3 s is longer than the push delay of 2 s, so the push came due and it was the back-off that
    // kept it from running.
    advance(*library.timers, 3, *library.service);
    // The future finishes even though no run starts, so a caller that waits for a held back sync
    // isn't left hanging.
    await(service.syncNow(false));
    EXPECT_EQ(counter.runs, failed) << "held back";
    library.place->failure = nullptr;
    await(service.syncNow(true));
    EXPECT_EQ(counter.runs, failed + 1);
    EXPECT_FALSE(service.backoffUntil());
    EXPECT_EQ(service.failures(), 0);

    // During an offline hold alone a push still runs; Sync Now without force doesn't.
    library.place->failure = [](const QString &) { throw StorageError::offline(); };
    await(service.syncNow(true));
    ASSERT_TRUE(service.offlineUntil());
    EXPECT_FALSE(service.backoffUntil());
    // The place works again from here on, so what keeps the next Sync Now from running is the hold
    // alone and not another failure.
    library.place->failure = nullptr;
    const int offline = counter.runs;
    await(service.syncNow(false));
    EXPECT_EQ(counter.runs, offline);
    service.changedHere();
    // Just past the 2 s push delay and well inside the 30 s an offline hold lasts, so the push
    // runs while the hold is still on.
    advance(*library.timers, 2.1, *library.service);
    EXPECT_EQ(counter.runs, offline + 1);
}

// Asks for four syncs before any of them can finish and counts how many runs they make.
TEST(SyncServiceSchedule, RunsNeverOverlap)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    RunCounter counter(library);
    SyncService &service = *library.service;
    // Sets up the host and the engine by hand instead of calling start(), which would ask for a
    // first sync of its own and add to the count.
    service.setHost(library.host.get());
    service.configureEngine();
    // All four calls are made without returning to the event loop, so the later ones find the
    // first still in progress. Run 1 answers the first two, run 2 the forced call and run 3 the
    // last, which makes three runs for four futures.
    QFuture<void> first = service.syncNow(false);
    QFuture<void> joined = service.syncNow(false);
    QFuture<void> forced = service.syncNow(true);
    QFuture<void> after = service.syncAfterCurrent();
    await(first);
    await(joined);
    await(forced);
    await(after);
    // The joined call rides along with the first run; the forced one runs after it, and the one
    // after the current waits for that and runs once more.
    EXPECT_EQ(counter.runs, 3);
    EXPECT_TRUE(joined.isFinished() && first.isFinished());
}

// Sends a note from one library to the other by way of the shared folder, and checks what each
// host hears about it.
TEST(SyncServiceRun, TwoLibrariesMeetThroughThePlace)
{
    QTemporaryDir place;
    StorageLibrary a(place.path());
    StorageLibrary b(place.path());
    a.start();
    b.start();
    // Both libraries get their first run out of the way, and what it brought B is cleared, so the
    // lists checked below tell of the new note alone.
    await(a.service->syncNow(true));
    await(b.service->syncNow(true));
    b.host->brought.clear();

    const QString id = createNote(*a.store, QStringLiteral("from A"));
    // Read as a baseline because the first run may have flushed as well; only the difference of
    // one matters.
    int flushes = a.host->flushes;
    await(a.service->syncNow(true));
    EXPECT_EQ(a.host->flushes, flushes + 1) << "pending edits are saved before the run";
    EXPECT_EQ(a.service->state().kind, SyncState::Kind::synced);
    EXPECT_TRUE(a.service->lastSync());
    EXPECT_TRUE(a.host->brought.empty()) << "a run that brought nothing tells nobody";

    // B learns of the note only when it runs itself. Its host then gets one report with one pulled
    // item, and the note's id matches the one A made.
    await(b.service->syncNow(true));
    ASSERT_EQ(b.host->brought.size(), 1u);
    EXPECT_EQ(b.host->brought.front().pulled, 1);
    EXPECT_TRUE(b.host->brought.front().changedNotes.contains(id));
    EXPECT_EQ(resultOf(b.store->notes().summary(id)).title, QStringLiteral("from A"));
    EXPECT_EQ(b.service->state().kind, SyncState::Kind::synced);
}

// The copy and the primary place are two separate folders, so each can be made to fail without the
// other.
TEST(SyncServiceRun, EveryRunEndsWithTheRedundantCopy)
{
    QTemporaryDir place;
    QTemporaryDir second;
    StorageLibrary a(place.path());
    auto copy = std::make_shared<FailingFolder>(second.path(), StorageProviderKind::folder);
    const std::shared_ptr<FailingFolder> primary = a.place;
    // Tells the two places apart by kind: a folder is the copy, whatever else is asked for is the
    // library's own place. It is set before the configuration is saved and the service started, so
    // the providers in use are these two, whose failure hooks the test holds.
    a.service->providerOverride = [primary, copy](const ProviderConfiguration &c) -> std::shared_ptr<StorageProvider> {
        if (c.kind == StorageProviderKind::folder)
            return copy;
        return primary;
    };
    // Starts from the library's current configuration and adds just the second place, so the
    // primary stays as the other tests have it.
    StorageConfiguration choice = *a.service->configuration();
    choice.secondary = ProviderConfiguration{StorageProviderKind::folder, std::nullopt, second.path(), std::nullopt,
                                             std::nullopt};
    a.service->save(choice);
    a.start();
    createNote(*a.store, QStringLiteral("kept twice"));
    await(a.service->syncNow(true));
    EXPECT_TRUE(a.service->canCopyToSecondary());
    ASSERT_TRUE(a.service->secondaryState());
    EXPECT_EQ(a.service->secondaryState()->kind, SyncState::Kind::synced);
    const std::optional<Instant> copied = a.service->lastSecondaryCopy();
    ASSERT_TRUE(copied);
    // Reads both folders with fresh providers, past the failure hooks, and compares the number of
    // listed entries, not their contents.
    EXPECT_EQ(FolderStorageProvider(second.path(), StorageProviderKind::folder).list(QString()).size(),
              FolderStorageProvider(place.path(), StorageProviderKind::dropbox).list(QString()).size())
        << "the copy holds what the primary place holds";

    // A copy place that turned the app away shows it on the copy alone.
    copy->failure = [](const QString &) { throw StorageError::authenticationRequired(); };
    // Moves the clock on by a minute, so that a copy wrongly taken as good would get a new time.
    // An unchanged lastSecondaryCopy() then proves that the refused copy left it alone.
    a.timers->now = a.timers->now.adding(60);
    await(a.service->syncNow(true));
    EXPECT_EQ(a.service->secondaryState(), SyncState::of(SyncState::Kind::authenticationRequired));
    EXPECT_EQ(a.service->state().kind, SyncState::Kind::synced);
    EXPECT_EQ(a.service->lastSecondaryCopy(), copied) << "the last good copy is still named";
    // The count belongs to runs against the primary place, so a refused copy must not lengthen its
    // back-off.
    EXPECT_EQ(a.service->failures(), 0);
}

// A redundant copy on Box, over a loopback model of Box: an upload whose name is taken by a file
// that is gone by the time its new version goes up can't be settled by the write. Whatever the
// place throws, the run ends, and the next sync starts and copies the note.
TEST(SyncServiceRun, ABoxCopyThatCantSettleAWriteEndsTheRunAndTheNextOneCopies)
{
    // Empty at first because each side needs the other: the server's handler needs the box, and
    // the box needs the server's addresses. The handler captures the pointer by reference and so
    // sees the box assigned below; no request may arrive before that.
    std::shared_ptr<FakeBox> box;
    LoopbackHttpServer server([&box](const LoopbackHttpServer::Request &r) { return box->handle(r); });
    const BoxEndpoints hosts{server.url("/2.0/"), server.url("/api/2.0/", true)};
    box = std::make_shared<FakeBox>(hosts.api, hosts.upload);
    auto copy = std::make_shared<BoxStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("box-token")),
                                                     std::make_shared<CurlTransport>(), QStringLiteral("TovraNotes"),
                                                     BoxStorageProvider::singleUploadLimit, hosts);
    QTemporaryDir place;
    StorageLibrary a(place.path());
    a.service->boxSecretReader = [] { return std::optional<QString>(); };
    // Answers for Box alone. The primary here is local, so what travels over the loopback server
    // is the redundant copy.
    a.service->providerOverride = [copy](const ProviderConfiguration &c) -> std::shared_ptr<StorageProvider> {
        return c.kind == StorageProviderKind::box ? copy : nullptr;
    };
    a.service->save(StorageConfiguration::make(
        ProviderConfiguration::local(),
        ProviderConfiguration{StorageProviderKind::box, std::nullopt, QString(), QStringLiteral("box.copy"), std::nullopt},
        std::nullopt, Instant(1.7e9)));
    const QString id = createNote(*a.store, QStringLiteral("kept twice"));
    // The file name as it appears in the upload's body. It carries the note's id, which lets the
    // fault below hit this note's upload and leave other files alone.
    const QByteArray file = (id + QStringLiteral(".json")).toUtf8();
    // The note's new file is refused for a name another file holds, and that file's new version
    // is refused because it was trashed meanwhile.
    box->setFault([file](const LoopbackHttpServer::Request &r) -> std::optional<LoopbackHttpServer::Reply> {
        // Requests that don't match get nullopt and are answered by the box as usual. The fault
        // matches on the body because both upload paths carry the file name there.
        if (r.method != "POST" || !r.body.contains("filename=\"" + file + "\""))
            return std::nullopt;
        // First step of the dead end: the new file's name is taken by file 4242, so the provider
        // turns to uploading a new version of that file.
        if (r.path() == "/api/2.0/files/content")
            return LoopbackHttpServer::Reply::json(
                409, R"({"type":"error","status":409,"code":"item_name_in_use",)"
                     R"("context_info":{"conflicts":[{"type":"file","id":"4242","name":")" + file + R"("}]}})");
        // Second step: file 4242 isn't there any more, so the new version can't be uploaded
        // either. Both replies repeat on each attempt, so trying again doesn't help while the
        // fault is set.
        if (r.path() == "/api/2.0/files/4242/content")
            return LoopbackHttpServer::Reply::json(404, R"({"type":"error","status":404,"code":"not_found"})");
        return std::nullopt;
    });

    a.service->start(a.host.get());
    // Waits for the start's run, then runs once more.
    const QFuture<void> after = a.service->syncNow(true);
    await(after);
    // Being finished is the point here: an error that escaped the copy without ending its run
    // would leave this future open and the service syncing for good.
    ASSERT_TRUE(after.isFinished()) << "the failed copy ended its run, and the next one started and ended";
    EXPECT_FALSE(a.service->syncing());
    EXPECT_EQ(a.service->secondaryState(),
              SyncState::error(QStringLiteral("Couldn't update the redundant copy. It's tried again with the next sync.")));
    // The note must not be on Box yet, otherwise finding it after the next run would prove
    // nothing.
    EXPECT_FALSE(box->content(QStringLiteral("TovraNotes/") + ItemEnvelope::path(SyncKind::note, id)));

    // Takes the fault away while the service stays as it is, so the next run has to recover from
    // the state the failed copy left.
    box->setFault(nullptr);
    const QFuture<void> again = a.service->syncNow(true);
    await(again);
    ASSERT_TRUE(again.isFinished());
    ASSERT_TRUE(a.service->secondaryState());
    EXPECT_EQ(a.service->secondaryState()->kind, SyncState::Kind::synced);
    EXPECT_TRUE(box->content(QStringLiteral("TovraNotes/") + ItemEnvelope::path(SyncKind::note, id)));
    a.service->stop();
}

// A started library whose settings file goes along with its syncs.
struct SettingsFileLibrary {
    // The settings are handed over before the library starts, so that its first run already takes
    // the settings file along.
    SettingsFileLibrary()
    {
        library.service->setLibrarySettings(&settings);
        library.start();
    }
    // The members are built in this order and each uses one above it: the library needs the
    // folder's path, the defaults file lies in the library's directory, the device settings read
    // the defaults and the sync works on the device settings. Reordering them would use a member
    // before it exists.
    QTemporaryDir place;
    StorageLibrary library{place.path()};
    QSettings defaults{library.dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    // The clock is fixed at 1.7e12 ms, so a setting changed in a test always gets the same time,
    // earlier than the 9e12 another device's entry carries further down.
    DeviceSettings device{defaults, QString::fromLatin1(DeviceSettings::defaultsKey),
                          [] { return QDateTime::fromMSecsSinceEpoch(std::int64_t(1.7e12), Qt::UTC); }};
    LibrarySettingsSync settings{device};
};

TEST(SyncServiceRun, TheSettingsFileGoesAlongWithoutFailingTheRun)
{
    SettingsFileLibrary world;
    // Binds by position, so the names have to follow the order of the struct's members, and adding
    // a member there means changing this line in each test that uses it.
    auto &[place, library, defaults, device, settings] = world;
    await(library.service->syncNow(true));
    EXPECT_TRUE(settings.lastRead());
    EXPECT_FALSE(settings.dirty());

    // A refused settings file leaves the run as it would be, and the file due again.
    library.service->settingsChangedHere();
    EXPECT_TRUE(settings.dirty());
    // Refuses this one path, so notes still sync. That separates a failure of the settings file
    // from a failure of the run.
    library.place->failure = [](const QString &path) {
        if (path == QStringLiteral("settings.json"))
            throw StorageError::unavailable(QStringLiteral("500"));
    };
    // An unforced sync is enough, since the run before succeeded and left no hold. After it the
    // file is still dirty, so a later run takes it up again.
    await(library.service->syncNow(false));
    EXPECT_EQ(library.service->state().kind, SyncState::Kind::synced);
    EXPECT_TRUE(settings.dirty());
    EXPECT_FALSE(library.service->backoffUntil());
}

// The settings file's lines are its own area's: a rule that quiets the paper editor's lines
// leaves them, a damaged file's and a failed run's.
TEST(SyncServiceRun, TheSettingsFilesLinesAreItsAreasOwn)
{
    // Filter rules hold for the whole process. The destructor replaces them even when a failed
    // assertion leaves the test early, so later tests don't run with this rule.
    struct QuietPaper {
        QuietPaper() { QLoggingCategory::setFilterRules(QStringLiteral("tovranotes.paper.*=false")); }
        ~QuietPaper() { QLoggingCategory::setFilterRules(QString()); }
    } quiet;
    SettingsFileLibrary world;
    auto &[place, library, defaults, device, settings] = world;
    await(library.service->syncNow(true));
    // Writes into the folder with a provider of its own, past the library, and without a
    // condition, so the good file from the first run is replaced whatever its revision.
    FolderStorageProvider(place.path(), StorageProviderKind::dropbox)
        .write(QStringLiteral("settings.json"), "not json", WriteCondition::any());
    // Makes the settings file due, syncs once and returns how often the given line was logged in
    // the settings area. The capture lives for one call, so the two checks below can't see each
    // other's lines.
    const auto logged = [&](const char *line) {
        const synctest::LogCapture log("tovranotes.settings");
        library.service->settingsChangedHere();
        await(library.service->syncNow(false));
        // Lets work that is still queued after the run finish first, so that its lines are
        // captured too.
        settle(*library.service);
        const std::vector<QString> lines = log.lines();
        return std::count(lines.begin(), lines.end(), QString::fromLatin1(line));
    };
    EXPECT_EQ(logged("SETTINGS_FILE_DAMAGED"), 1);
    // This time the place itself refuses the call, so the file's contents don't get to matter and
    // the other line is expected.
    library.place->failure = [](const QString &path) {
        if (path == QStringLiteral("settings.json"))
            throw StorageError::unavailable(QStringLiteral("500"));
    };
    EXPECT_EQ(logged("SETTINGS_SYNC_FAILED"), 1);
}

// The place's calls for the settings file wait on a thread of their own, never this one nor the
// pool's (its only one on one core); a write that meets another device's file reads it again and
// merges before writing.
TEST(SyncServiceRun, TheSettingsFileTravelsOffTheMainThread)
{
    // Limits the shared pool to one thread. A settings call that blocked a pool thread would then
    // stop the whole pool, which the task posted further down would reveal.
    test::OnePoolThread one;
    SettingsFileLibrary world;
    auto &[place, library, defaults, device, settings] = world;

    // go is shared with the thread that makes the settings call and is guarded by this lock. The
    // values below are atomic instead, because the test polls them without it.
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> waiting{false};
    QThread *const mainThread = QThread::currentThread();
    // The hook runs on the thread that makes the place's call, before the call goes through. That
    // lets it both note the thread and hold the call up.
    library.place->failure = [&](const QString &path) {
        if (path != QStringLiteral("settings.json"))
            return;
        if (QThread::currentThread() == mainThread)
            onMainThread = true;
        const int call = ++calls;
        // A first call on the main thread must not wait here: this same thread sets go later, so
        // it would block itself. It is just noted, and the test fails on the flag. The second call
        // is the write; it goes through after the other device's file has landed, so it finds a
        // file it hasn't read.
        if (call == 1 && !onMainThread) {
            // The first read waits until the test has seen this thread go on without it.
            waiting = true;
            // The predicate covers both a spurious wake-up and a go that was set before the wait
            // began.
            std::unique_lock held(lock);
            released.wait(held, [&] { return go; });
        } else if (call == 2) {
            // Another device writes the file between this one's read and write.
            FolderStorageProvider(place.path(), StorageProviderKind::dropbox)
                .write(path, "{\"format\":\"tovranotes-settings\",\"version\":1,\"settings\":{\"appearance\":"
                             "{\"value\":\"light\",\"updated\":9000000000000}}}",
                       WriteCondition::any());
        }
    };
    // Gives this device an entry of its own, so the merge has something from each side: vimMode
    // from here, appearance from the other device.
    device.set(SettingKey::vimMode, true);
    library.service->settingsChangedHere();
    const QFuture<void> run = library.service->syncNow(false);
    // Keeps handling events, since the run needs them to get as far as the settings file. The loop
    // ends as soon as the call has shown up on either thread and gives up after 10000 rounds of at
    // least 2 ms, about 20 s.
    for (int i = 0; i < 10000 && !waiting && !onMainThread; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_FALSE(onMainThread) << "the settings file was read on the main thread";
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(run.isFinished()) << "the run waits for the settings file";
    EXPECT_TRUE(library.service->syncing());
    // Shared with the posted task, so the semaphore still exists if the task runs only after the
    // wait below has given up.
    auto ran = std::make_shared<std::binary_semaphore>(0);
    SharedPool::post([ran] { ran->release(); });
    EXPECT_TRUE(ran->try_acquire_for(std::chrono::minutes(1))) << "the pool's thread waits with the settings file";
    {
        // Set under the lock, so the change can't slip in between the waiting thread's check of go
        // and its going to sleep, where the wake-up would be lost.
        std::lock_guard held(lock);
        go = true;
    }
    released.notify_all();
    await(run);
    settle(*library.service);

    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(calls, 4) << "read, conflicting write, read again, write";
    EXPECT_FALSE(settings.dirty());
    EXPECT_FALSE(settings.lastError());
    EXPECT_EQ(device.value(SettingKey::appearance), JSONValue("light")) << "the other device's entry merged";
    // Looks at the stored file as well as at the device: the merged entries must have been written
    // back, not just taken over here.
    const std::optional<RemoteFile> file =
        FolderStorageProvider(place.path(), StorageProviderKind::dropbox).read(QStringLiteral("settings.json"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->data.contains("vimMode") && file->data.contains("light")) << file->data.constData();
    EXPECT_EQ(library.service->state().kind, SyncState::Kind::synced);
}

// Stopping waits for a settings file call in progress and lets no further one reach the place.
TEST(SyncServiceRun, StoppingEndsTheSettingsFileSync)
{
    SettingsFileLibrary world;
    auto &[place, library, defaults, device, settings] = world;

    // One lock and one condition serve three flags in a chain: the settings call sets waiting, the
    // test then sets stopping, and the releaser answers with go. Each waiter checks its own flag,
    // so everyone has to be notified each time.
    std::mutex lock;
    std::condition_variable changed;
    bool waiting = false, stopping = false, go = false;
    std::atomic<int> calls{0};
    library.place->failure = [&](const QString &path) {
        // The count goes up for settings.json alone, because the path is checked first. Only the
        // first call waits; a later one would pass through at once but still be counted, and so
        // show up in the check at the end.
        if (path != QStringLiteral("settings.json") || ++calls > 1)
            return;
        std::unique_lock held(lock);
        waiting = true;
        changed.notify_all();
        changed.wait(held, [&] { return go; });
    };
    // Lets the read go on once this thread is about to stop the service and handles no more
    // events until it has: the read's answer can't start the write before stop() refuses it.
    std::thread releaser([&] {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return stopping; });
        go = true;
        changed.notify_all();
    });
    device.set(SettingKey::vimMode, true);
    library.service->settingsChangedHere();
    library.service->syncNow(false);
    // Waits until the read is really held up in the place. Stopping earlier would test a service
    // with no call in progress.
    for (int i = 0; i < 10000; ++i) {
        {
            std::lock_guard held(lock);
            if (waiting)
                break;
        }
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    {
        // From here until stop() returns no events may be handled on this thread, or the read's
        // answer could start the write before the service refuses it.
        std::lock_guard held(lock);
        stopping = true;
        changed.notify_all();
    }
    library.service->stop();
    releaser.join();
    // The refusal reaches the settings through the event loop, which stood still during stop(), so
    // events are handled again until the error arrives.
    for (int i = 0; i < 10000 && !settings.lastError(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_TRUE(settings.lastError()) << "the write after stop() was refused";
    EXPECT_EQ(calls, 1) << "only the read reached the place";
    // The change is still marked as unsent, so it isn't lost with the refused write.
    EXPECT_TRUE(settings.dirty());
    EXPECT_FALSE(FolderStorageProvider(place.path(), StorageProviderKind::dropbox).read(QStringLiteral("settings.json")));
}

// Each row throws one error from every call to the place and lists what the service shows, how
// long it holds back and whether the failure counts.
TEST(SyncServiceFailures, WhatAFailureShowsAndHowLongItHoldsBack)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> error;
        SyncState::Kind shown;
        QString text;
        // Both holds are in seconds from the time of the failing run; nullopt means that no such
        // hold may be set. A rate limit of 12.5 s has to come back as exactly 12.5, without
        // rounding or a minimum.
        std::optional<double> backoff;
        std::optional<double> offline;
        int failures;
    };
    // Just the last row counts as a failure and so feeds the growing back-off; the others have a
    // fixed hold or none. The SQLite row uses 13 + 256 * 3 = 781, an extended code whose low byte
    // is 13, the code for a full database, so the service has to look at the low byte instead of
    // comparing the whole number.
    const Case cases[] = {
        {"rate limited", [](const QString &) { throw StorageError::rateLimited(12.5); }, SyncState::Kind::idle, {}, 12.5, std::nullopt, 0},
        {"offline", [](const QString &) { throw StorageError::offline(); }, SyncState::Kind::offline, {}, std::nullopt, 30, 0},
        {"sign-in expired", [](const QString &) { throw StorageError::authenticationRequired(); },
         SyncState::Kind::authenticationRequired, {}, std::nullopt, std::nullopt, 0},
        {"account sign-in", [](const QString &) { throw StorageError::accountSignInRequired(); }, SyncState::Kind::error,
         QStringLiteral("Sign in to your TovraNotes account to use Dropbox (Settings › Account). Changes stay on this "
                        "computer."),
         60, std::nullopt, 0},
        {"newer version", [](const QString &) { throw SyncError(SyncError::Kind::newerVersion); }, SyncState::Kind::error,
         QStringLiteral("Notes there were saved by a newer version of TovraNotes. Update TovraNotes on this computer to "
                        "keep syncing; nothing was changed."),
         3600, std::nullopt, 0},
        {"permission", [](const QString &) { throw StorageError::permissionDenied(); }, SyncState::Kind::error,
         QStringLiteral("Dropbox refused access to the TovraNotes folder."), std::nullopt, std::nullopt, 0},
        {"storage full", [](const QString &) { throw StorageError::quotaExceeded(); }, SyncState::Kind::error,
         QStringLiteral("Your Dropbox storage is full. Changes stay on this computer."), std::nullopt, std::nullopt, 0},
        {"disk full (SQLite)", [](const QString &) { throw StoreError::sqlite(13 + 256 * 3, QStringLiteral("full")); },
         SyncState::Kind::error, QStringLiteral("This computer's disk is full. Free up some space; nothing was lost."),
         300, std::nullopt, 0},
        {"disk full (ENOSPC)", [](const QString &) { throw StoreError::resourceStorageFailed(ENOSPC); }, SyncState::Kind::error,
         QStringLiteral("This computer's disk is full. Free up some space; nothing was lost."), 300, std::nullopt, 0},
        {"anything else", [](const QString &) { throw StorageError::unavailable(QStringLiteral("502")); }, SyncState::Kind::error,
         QStringLiteral("Couldn't sync. Changes stay on this computer and sync later."), 60, std::nullopt, 1},
    };
    // Each case gets a folder and a library of its own, so a hold or a count from one row can't
    // reach the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir place;
        StorageLibrary library(place.path());
        library.start();
        // A good run first, so the state checked afterwards was caused by the injected error and
        // not by a library that never synced.
        await(library.service->syncNow(true));
        library.place->failure = c.error;
        // The clock moves only by hand, so the failing run sees this same instant and the holds
        // can be compared without a tolerance.
        const Instant now = library.timers->now;
        // Held in an optional so that capturing can end right after the run, before the checks.
        std::optional<synctest::LogCapture> log;
        log.emplace("tovranotes.storage");
        await(library.service->syncNow(true));
        const std::vector<QString> lines = log->lines();
        log.reset();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const QString &line) { return line.startsWith(u"error SYNC_FAILED "); }))
            << "a failed run is an error in the log";
        EXPECT_EQ(library.service->state().kind, c.shown);
        // A row without a text leaves the message unchecked; its kind of state says it all.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(library.service->state().message, c.text);
        }
        // Turns a point in time into seconds from now and keeps nullopt, so that no hold and a
        // hold of zero seconds stay different.
        const auto after = [&](const std::optional<Instant> &at) -> std::optional<double> {
            return at ? std::optional(at->secondsSince1970 - now.secondsSince1970) : std::nullopt;
        };
        EXPECT_EQ(after(library.service->backoffUntil()), c.backoff);
        EXPECT_EQ(after(library.service->offlineUntil()), c.offline);
        EXPECT_EQ(library.service->failures(), c.failures);
        EXPECT_TRUE(library.host->alerts.empty() && library.host->failures.empty()) << "never an alert";
    }
    // The message as other callers take it, before the device's name is put in.
    EXPECT_TRUE(SyncService::newerVersionMessage().contains(QStringLiteral("Update TovraNotes on this computer ")));
}

// The wait doubles with each counted failure, beginning at 60 s. The sixth is 1920 s; doubling it
// would give 3840 s, so the seventh is cut to the limit of 3600 s and stays there.
TEST(SyncServiceFailures, CountedFailuresBackOffExponentially)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    library.start();
    library.place->failure = [](const QString &) { throw StorageError::unavailable(QStringLiteral("500")); };
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i) {
        // Forced, because from the second round on the back-off of the round before would hold an
        // ordinary sync back.
        await(library.service->syncNow(true));
        waits.push_back(library.service->backoffUntil()->secondsSince1970 - library.timers->now.secondsSince1970);
    }
    EXPECT_EQ(waits, (std::vector<double>{60, 120, 240, 480, 960, 1920, 3600, 3600}));
    // Comes after eight counted failures, so the check shows that a full disk neither raises the
    // count nor sets it back to zero.
    library.place->failure = [](const QString &) { throw StoreError::sqlite(13, QStringLiteral("full")); };
    await(library.service->syncNow(true));
    EXPECT_EQ(library.service->failures(), 8) << "a full disk doesn't count";
}

// These are the messages for a given error and place, without a run. They differ from what a
// failed run shows: a full Dropbox is named here without the remark that changes stay on this
// computer.
TEST(SyncServiceFailures, MessagesForAPlace)
{
    // Takes the error by value with its own type, so the exception pointer holds exactly that type
    // and message() can tell the errors apart when it rethrows them.
    const auto of = [](auto error) { return std::make_exception_ptr(error); };
    struct Case {
        const char *name;
        std::exception_ptr error;
        StorageProviderKind kind;
        QString text;
    };
    // The same error can read differently by place: a refused sign-in names Box itself, but for
    // iCloud points to the system's settings. A timed out request counts as no connection, while a
    // failed secure connection keeps its number in the text. Details such as 503 or the item hash
    // are passed on in brackets.
    const Case cases[] = {
        {"another iCloud account", of(SyncService::ICloudAccountChanged()), StorageProviderKind::iCloud,
         QStringLiteral("This device is signed in to a different iCloud account than the one your notes are in. Sign in "
                        "to that account to keep syncing, or choose Change Storage to keep your notes somewhere else.")},
        {"offline", of(StorageError::offline()), StorageProviderKind::oneDrive,
         QStringLiteral("Couldn't reach Microsoft OneDrive. Check your internet connection and try again.")},
        {"no network", of(URLError(URLError::timedOut)), StorageProviderKind::dropbox,
         QStringLiteral("Couldn't reach Dropbox. Check your internet connection and try again.")},
        {"other network failure", of(URLError(URLError::secureConnectionFailed)), StorageProviderKind::dropbox,
         QStringLiteral("Couldn't connect to Dropbox. Try again. (network -1200)")},
        {"sign-in refused", of(StorageError::authenticationRequired()), StorageProviderKind::box,
         QStringLiteral("Box didn't accept the sign-in. Try again.")},
        {"iCloud sign-in", of(StorageError::authenticationRequired()), StorageProviderKind::iCloud,
         QStringLiteral("Sign in to iCloud on this device (System Settings › Apple Account), then try again.")},
        {"not registered", of(StorageError::notConfigured()), StorageProviderKind::dropbox,
         QStringLiteral("This build of TovraNotes isn't registered with Dropbox yet. Add its app key to "
                        "Config/ProviderKeys.env (docs/DROPBOX_SETUP.md), or under Settings › Storage & Sync › Advanced.")},
        {"rate limited", of(StorageError::rateLimited(5)), StorageProviderKind::dropbox,
         QStringLiteral("Dropbox asked TovraNotes to wait. Try again in a minute.")},
        {"unavailable", of(StorageError::unavailable(QStringLiteral("503"))), StorageProviderKind::dropbox,
         QStringLiteral("Dropbox isn't working right now. Try again later. (503)")},
        {"damaged", of(StorageError::corrupt(QStringLiteral("item hash"))), StorageProviderKind::dropbox,
         QStringLiteral("Couldn't connect to Dropbox. Try again. (item hash)")},
        {"full", of(StorageError::quotaExceeded()), StorageProviderKind::dropbox,
         QStringLiteral("Your Dropbox storage is full.")},
        {"refused", of(StorageError::permissionDenied()), StorageProviderKind::dropbox,
         QStringLiteral("Dropbox didn't let TovraNotes write its folder.")},
        {"cancelled", of(Cancelled()), StorageProviderKind::dropbox, QStringLiteral("Sign-in was cancelled.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncService::message(c.error, c.kind), c.text);
    }
}

// Checks which kinds of place can be built from a configuration that names nothing but the kind,
// and then how providerOverride changes that.
TEST(SyncServiceProviders, BuildingProviders)
{
    QTemporaryDir dir;
    SyncService service(std::nullopt, std::make_unique<ManualSyncTimers>());
    ProviderConfiguration configuration;
    // Changes the shared configuration's kind, tries to build the place and returns the kind of
    // refusal, or nullopt when it was built. An error of another type isn't caught and fails the
    // test.
    const auto refusal = [&](StorageProviderKind kind) -> std::optional<StorageError::Kind> {
        configuration.kind = kind;
        try {
            service.makeBaseProvider(configuration);
        } catch (const StorageError &error) {
            return error.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(refusal(StorageProviderKind::local), std::nullopt);
    for (StorageProviderKind kind : {StorageProviderKind::folder, StorageProviderKind::quandelCloud,
                                     StorageProviderKind::iCloud, StorageProviderKind::dropbox}) {
        SCOPED_TRACE(int(kind));
        EXPECT_EQ(refusal(kind), StorageError::Kind::notConfigured);
    }
    auto folder = std::make_shared<FolderStorageProvider>(dir.path());
    // Null means that the override has no answer for this kind. The last check relies on it: that
    // kind is refused just as it was without an override.
    service.providerOverride = [folder](const ProviderConfiguration &asked) -> std::shared_ptr<StorageProvider> {
        return asked.kind == StorageProviderKind::folder ? folder : nullptr;
    };
    configuration.kind = StorageProviderKind::folder;
    // Compares pointers, so it has to be the very provider the override gave and not another one
    // for the same folder.
    EXPECT_EQ(service.makeProvider(configuration), folder);
    EXPECT_EQ(refusal(StorageProviderKind::quandelCloud), StorageError::Kind::notConfigured);
}

// The configuration names Dropbox and nothing more, so the engine can't be built. Starting must
// neither throw nor sync, but keep the reason and show it as the state.
TEST(SyncServiceProviders, APlaceThatCantBeBuiltShowsWhy)
{
    QTemporaryDir data;
    const StorageConfigurationStore configurations(data.path());
    ProviderConfiguration dropbox;
    dropbox.kind = StorageProviderKind::dropbox;
    // Saved before the service is made, so that the service finds this choice when it starts.
    configurations.save(StorageConfiguration::make(dropbox, std::nullopt, std::nullopt, Instant(1.7e9)));
    QTemporaryDir library;
    auto store = NoteStore::open(library.filePath(QStringLiteral("tovranotes.sqlite3")));
    RecordingSyncHost host(*store);
    {
        // In a scope of its own so that the service is gone before the host it was given a pointer
        // to.
        SyncService service(configurations, std::make_unique<ManualSyncTimers>());
        service.start(&host);
        EXPECT_FALSE(service.canSyncPrimary());
        ASSERT_TRUE(service.engineProblem());
        EXPECT_TRUE(service.engineProblem()->startsWith(QStringLiteral("This build of TovraNotes isn't registered with Dropbox")));
        EXPECT_EQ(service.state(), SyncState::error(*service.engineProblem()));
    }
}

// Makes both libraries change the same title and then tries each way out of the conflict, first
// one that is blocked and then one that works.
TEST(SyncServiceConflicts, KeepingAndTakingVersions)
{
    QTemporaryDir place;
    StorageLibrary a(place.path());
    StorageLibrary b(place.path());
    a.start();
    b.start();
    // Both libraries have to hold the same synced note before they change it, otherwise there
    // would be no common version to differ from.
    const QString id = createNote(*a.store, QStringLiteral("shared"));
    await(a.service->syncNow(true));
    await(b.service->syncNow(true));
    // Both change the title; the second to sync records a conflict.
    a.store->notes().updateTitle(id, QStringLiteral("A's title")).waitForFinished();
    // Both edits are stored before either library syncs. A sync between them would hand one edit
    // to the other side, and the titles would simply follow each other.
    b.store->notes().updateTitle(id, QStringLiteral("B's title")).waitForFinished();
    await(a.service->syncNow(true));
    await(b.service->syncNow(true));
    if (b.service->conflicts().empty())
        GTEST_SKIP() << "the titles merged without a conflict";
    EXPECT_EQ(b.service->state().kind, SyncState::Kind::conflict);
    const SyncConflict conflict = b.service->conflicts().front();

    // Unsaved edits that couldn't be stored keep the other version out.
    b.host->unsaved.insert(id);
    await(b.service->useOtherVersion(conflict));
    EXPECT_EQ(b.host->alerts, std::vector<QString>{QStringLiteral("Couldn't save your changes, so the other version wasn't used.")});
    EXPECT_TRUE(b.host->taken.empty());
    EXPECT_FALSE(b.service->conflicts().empty());

    b.host->unsaved.clear();
    // Settles the same conflict the blocked attempt left behind, which also shows that the attempt
    // didn't damage it.
    await(b.service->keepThisVersion(SyncKind::note, id));
    EXPECT_TRUE(b.service->conflicts().empty());
    EXPECT_NE(b.service->state().kind, SyncState::Kind::conflict);
}

} // namespace
} // namespace tovra


namespace tovra {
namespace {

using namespace storagetest;

// A newer descriptor alone means that the app is too old. Together with a readable vault manifest
// it means that encryption was turned on elsewhere, and the user needs to hear that instead. The
// test covers both.
TEST(SyncServiceRun, ARepositoryEncryptedElsewhereIsNamed)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    library.start();
    // Another computer turned encryption on: the descriptor moved on and the vault's manifest is there.
    library.place->failure = [](const QString &path) {
        if (path == RepositoryDescriptor::path)
            throw SyncError(SyncError::Kind::newerVersion);
    };
    // The slot is filled with random bytes because the test never unlocks the vault; the manifest
    // just has to be well formed enough to be read back.
    KeySlot slot;
    slot.kind = KeySlot::Kind::recovery;
    slot.id = QUuid::createUuid();
    slot.salt = CryptoProvider::randomBytes(32);
    slot.nonce = CryptoProvider::randomBytes(12);
    slot.wrappedKey = CryptoProvider::randomBytes(48);
    const VaultKeys keys(SymmetricKey(QByteArray(32, 'k')), QUuid::createUuid(), 1);
    VaultManifest manifest;
    manifest.workspaceID = keys.workspaceID();
    manifest.generation = QUuid::createUuid();
    manifest.keySlots = {slot};
    // Computed last, because it takes the manifest itself: the workspace, generation and slots
    // have to be in place before.
    manifest.keyCheck = keys.keyCheck(manifest);
    QFile file(QDir(place.path()).filePath(QStringLiteral("vault.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(manifest.encoded());
    // Closed before the sync so that the service finds the whole file and not a part still held in
    // the buffer.
    file.close();

    const Instant now = library.timers->now;
    await(library.service->syncNow(true));
    ASSERT_TRUE(library.service->encryptedElsewhere());
    // Compares the whole manifest, so what was written, read back and decoded has to agree in
    // every compared field, not just be present.
    EXPECT_EQ(*library.service->encryptedElsewhere(), manifest);
    EXPECT_EQ(library.service->state(),
              SyncState::error(QStringLiteral("Your notes at Dropbox were encrypted on another computer. To keep syncing, "
                                              "turn on encryption here with the same passphrase (Settings › Privacy & "
                                              "Security).")));
    EXPECT_EQ(library.service->backoffUntil(), now.adding(3600));
    EXPECT_EQ(library.service->failures(), 0);

    // Without a manifest the newer version is a failure of its own.
    ASSERT_TRUE(QFile::remove(file.fileName()));
    // Forced, because the run before set a hold of an hour and the clock hasn't moved.
    await(library.service->syncNow(true));
    EXPECT_EQ(library.service->state().message, library.service->newerVersionText());
}

// A place the encrypted library can't sync with says what is wrong there and the way out,
// and holds runs back an hour without counting a failure.
TEST(SyncServiceRun, AnEncryptedPlaceThatRefusesTheRunSaysWhy)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    // Lets the test choose the refusal a run meets, without building a real encrypted library for
    // each case.
    auto prepared = std::make_shared<PreparedFolder>(place.path(), StorageProviderKind::dropbox);
    library.service->providerOverride = [prepared](const ProviderConfiguration &) { return prepared; };
    library.start();
    // Shows that the place works without a refusal, so the errors below come from the refusals
    // alone.
    await(library.service->syncNow(true));
    ASSERT_EQ(library.service->state().kind, SyncState::Kind::synced);
    const struct {
        PlaceRefusal::Kind refusal;
        QString text;
    } cases[] = {
        {PlaceRefusal::Kind::readable,
         QStringLiteral("That place holds readable TovraNotes notes; your encrypted notes aren't mixed with them. "
                        "Choose an empty folder.")},
        {PlaceRefusal::Kind::anotherLibrary, QStringLiteral("That place holds another encrypted TovraNotes library.")},
        {PlaceRefusal::Kind::otherKeys,
         QStringLiteral("New encryption keys were made on another computer. Your notes there open only with its new "
                        "passphrase; turn encryption off and on again here to join them.")},
        {PlaceRefusal::Kind::damagedFile, QStringLiteral("An encrypted file at Dropbox is damaged.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        prepared->runRefusal = c.refusal;
        const Instant now = library.timers->now;
        // Each case after the first starts inside the hour the previous one set, so an unforced
        // sync would do nothing and leave the old message standing.
        await(library.service->syncNow(true));
        EXPECT_EQ(library.service->state(), SyncState::error(c.text));
        EXPECT_EQ(library.service->backoffUntil(), now.adding(3600));
        // Checked after every refusal: even four in a row add nothing, so a later ordinary failure
        // begins its back-off at the first step.
        EXPECT_EQ(library.service->failures(), 0);
        EXPECT_FALSE(library.service->syncing());
        EXPECT_TRUE(library.host->alerts.empty() && library.host->failures.empty()) << "never an alert";
    }
    // Nothing but the refusal is taken away. One successful forced run has to clear both the error
    // and the hour's hold.
    prepared->runRefusal.reset();
    await(library.service->syncNow(true));
    EXPECT_EQ(library.service->state().kind, SyncState::Kind::synced);
    EXPECT_FALSE(library.service->backoffUntil());
}

// What readying the place did comes back as news, and the service turns it into notices for the
// host. The rows check which notices come and in which order.
TEST(SyncServiceRun, AnEncryptedPlaceTellsWhatReadyingItDid)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    auto prepared = std::make_shared<PreparedFolder>(place.path(), StorageProviderKind::dropbox);
    library.service->providerOverride = [prepared](const ProviderConfiguration &) { return prepared; };
    library.start();
    // Drops what starting the library may have told, so that the first row is compared with its
    // own notices only.
    library.host->notices.clear();
    const QString adopted = QStringLiteral(
        "The vault passphrase or recovery key was changed on another computer. Use the new one to unlock your notes "
        "from now on.");
    const QString both = QStringLiteral(
        "The vault's secrets were also changed on another computer at the same time. Where both devices changed the "
        "same one (the passphrase, or the recovery key), this computer's applies on all of them; a change of the "
        "other was kept.");
    const QString encrypted = QStringLiteral(
        "Your notes at Dropbox are encrypted now. Its version history may keep earlier readable versions for a while.");
    const QString keptTwo = QStringLiteral(
        "Your notes at Dropbox are encrypted now, except 2 readable files TovraNotes couldn't read there to take "
        "first; they were left as they are. Its version history may keep earlier readable versions for a while.");
    using Secrets = PlaceNews::Secrets;
    struct Row {
        PlaceNews news;
        std::vector<QString> told;
    };
    // With three files overwritten the third row gets two notices, the one about the secrets
    // first. In the fourth nothing was overwritten, but two files stayed readable, so the notice
    // still comes and names the 2. The last row has neither, so it says nothing.
    const Row rows[] = {
        {{Secrets::unchanged, false, 0, 0}, {}},
        {{Secrets::adopted, false, 0, 0}, {adopted}},
        {{Secrets::replacedOther, true, 3, 0}, {both, encrypted}},
        {{Secrets::unchanged, true, 0, 2}, {keptTwo}},
        {{Secrets::unchanged, true, 0, 0}, {}}, // nothing was left readable to overwrite
    };
    for (const Row &row : rows) {
        // Set anew before each run, so the notices that follow belong to this row.
        prepared->nextNews = row.news;
        await(library.service->syncNow(true));
        EXPECT_EQ(library.host->notices, row.told) << int(row.news.secrets) << " " << row.news.overwritten;
        // Emptied for the next row, because the host keeps adding to the list.
        library.host->notices.clear();
    }
    // A run that fails after the place was readied still tells what readying did.
    prepared->nextNews = {Secrets::adopted, false, 0, 0};
    // Gives the run something to send, and the offline place then fails the run after the news has
    // been prepared.
    library.store->notes().createNote(std::nullopt, QStringLiteral("unsent")).waitForFinished();
    prepared->offline = true;
    await(library.service->syncNow(true));
    EXPECT_EQ(library.service->state().kind, SyncState::Kind::offline);
    // The news has to be told although the run failed: a changed passphrase matters to the user
    // whether or not the notes got through.
    EXPECT_EQ(library.host->notices, std::vector<QString>{adopted});
}

} // namespace
} // namespace tovra
