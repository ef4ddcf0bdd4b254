/*
 * These tests drive SyncService through the storage test support: they load a saved storage
 * choice, count pending changes, work out the shown state, and choose sign-in keys and secrets.
 * Where a stored choice matters, the test writes the file first and then builds the service,
 * because loading happens in the constructor. Later tests swap the service's public hooks, such as
 * its settings, build information and secret readers, before asking for a configuration. Signal
 * counters and rereads from disk check side effects as well as returned values.
 */
#include "../Support/EventWait.h"
#include "StorageTestSupport.h"

#include "TovraAuth/Account/AccountTokenRelay.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreSync.h"

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include <future>

#include <unistd.h>

namespace tovra {
namespace {

using namespace storagetest;

// Two places built here with different roots share kind and credential, so only the root tells
// them apart. The migration cases below depend on that.
ProviderConfiguration dropboxPlace(const QString &root = QString())
{
    ProviderConfiguration dropbox;
    dropbox.kind = StorageProviderKind::dropbox;
    dropbox.storageRoot = root;
    dropbox.credentialID = QStringLiteral("dropbox.one");
    return dropbox;
}

// Each case puts raw bytes in place of the stored choice, constructs the service once, then
// compares both what it shows in memory and what is left on disk.
TEST(SyncServiceState, LoadingTheStorageChoice)
{
    // The source is the local place in each move, so the cases vary only the phase and the target.
    const auto moving = [](MigrationState::Phase phase, ProviderConfiguration to) {
        return MigrationState::make(QStringLiteral("m"), ProviderConfiguration::local(), to, phase, Instant(1.7e9), 0, 0);
    };
    const ProviderConfiguration dropbox = dropboxPlace();
    const ProviderConfiguration elsewhere = dropboxPlace(QStringLiteral("/Other"));
    struct Case {
        const char *name;
        std::optional<QByteArray> file; // none: no storage.json
        bool readOnly;
        bool needsSetup;
        std::optional<MigrationState::Phase> shownMove;
        bool pendingCommit;
        bool rewritten;
        SyncState::Kind shown;
    };
    // The result serves twice: as the bytes written before loading, and as the reference for
    // checking that the file was not touched.
    const auto saved = [](const ProviderConfiguration &primary, std::optional<MigrationState> move) {
        return std::optional(StorageConfiguration::make(primary, std::nullopt, move, Instant(1.7e9)).encoded());
    };
    // The replacement matches the encoder's exact spacing. If that format changed, replace() would
    // quietly do nothing and the case would load an ordinary version 1 file, so the assertion
    // after it stops the test first.
    QByteArray newer = *saved(dropbox, std::nullopt);
    newer.replace("\"configurationVersion\" : 1", "\"configurationVersion\" : 2");
    ASSERT_TRUE(newer.contains("\"configurationVersion\" : 2")) << newer.constData();
    // An unfinished move survives loading only when it is committing and its target equals the
    // primary. With primary Dropbox at the default root, committing to that same place stays
    // pending, while committing to root "/Other" becomes failed, as does a move still copying. A
    // move that has already failed needs no second write.
    const Case cases[] = {
        {"never chosen", std::nullopt, false, true, std::nullopt, false, false, SyncState::Kind::localOnly},
        {"a newer version", newer, false, true, std::nullopt, false, false, SyncState::Kind::localOnly},
        {"damaged", QByteArray("{not json"), false, true, std::nullopt, false, false, SyncState::Kind::localOnly},
        {"a cloud place", saved(dropbox, std::nullopt), false, false, std::nullopt, false, false, SyncState::Kind::idle},
        {"a copying move is cut short", saved(dropbox, moving(MigrationState::Phase::copying, dropbox)), false, false,
         MigrationState::Phase::failed, false, true, SyncState::Kind::idle},
        {"a committing move to the primary waits", saved(dropbox, moving(MigrationState::Phase::committing, dropbox)),
         false, false, MigrationState::Phase::committing, true, false, SyncState::Kind::migrationInProgress},
        {"a committing move elsewhere is cut short",
         saved(dropbox, moving(MigrationState::Phase::committing, elsewhere)), false, false,
         MigrationState::Phase::failed, false, true, SyncState::Kind::idle},
        {"a failed move is left alone", saved(dropbox, moving(MigrationState::Phase::failed, dropbox)), false, false,
         MigrationState::Phase::failed, false, false, SyncState::Kind::idle},
        {"a read-only folder still shows the failed move", saved(dropbox, moving(MigrationState::Phase::copying, dropbox)),
         true, false, MigrationState::Phase::failed, false, false, SyncState::Kind::idle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly && ::geteuid() == 0)
            continue; // permissions don't stop root
        QTemporaryDir dir;
        const StorageConfigurationStore store(dir.path());
        // The inner scope matters: the QFile destructor flushes and closes the file before the
        // service reads it.
        if (c.file) {
            QFile file(store.url());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        // Read and execute without write still lets the stored file be found and read, but no
        // entry can be created or replaced in the folder. The failed phase must then show in
        // memory although it could not be saved.
        if (c.readOnly)
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const SyncService service(store, std::make_unique<ManualSyncTimers>());
        // Write permission comes back only after the constructor has run, so its attempt to save
        // meets the locked folder. The temporary directory also needs it to delete its contents.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(service.needsSetup(), c.needsSetup);
        EXPECT_EQ(service.isSyncing(), !c.needsSetup);
        EXPECT_FALSE(service.canSyncPrimary());
        // Comparing optionals makes a missing move and a wrong phase both count as mismatches.
        EXPECT_EQ(service.migration() ? std::optional(service.migration()->phase) : std::nullopt, c.shownMove);
        EXPECT_EQ(service.pendingCommit().has_value(), c.pendingCommit);
        EXPECT_EQ(service.state().kind, c.shown);
        // Loading again through the store shows what reached the disk, independent of the
        // service's memory. The configuration and its migration may each be absent, so both are
        // tested before the phase is read.
        const StorageSetupState reread = store.load();
        const bool failedOnDisk = reread.configuration && reread.configuration->migration
                               && reread.configuration->migration->phase == MigrationState::Phase::failed;
        if (c.rewritten) {
            EXPECT_TRUE(failedOnDisk);
            EXPECT_EQ(reread.configuration->migration->failure, QStringLiteral("The change of storage was interrupted."));
        } else if (c.file) {
            // Comparing bytes also catches a rewrite that means the same. For the damaged and
            // newer files it shows that unreadable content is kept rather than replaced by
            // defaults.
            QFile file(store.url());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), *c.file) << "not written again";
        }
    }
}

// Having no store differs from having a store without a file: both show localOnly, but only the
// latter asks for setup, as the "never chosen" case above expects.
TEST(SyncServiceState, WithoutAStoreTheLibraryIsKeptHereAndNothingIsWritten)
{
    QTemporaryDir dir;
    const SyncService service(std::nullopt, std::make_unique<ManualSyncTimers>());
    EXPECT_FALSE(service.needsSetup());
    EXPECT_EQ(service.primaryKind(), StorageProviderKind::local);
    EXPECT_FALSE(service.isSyncing());
    EXPECT_FALSE(service.migration());
    EXPECT_EQ(service.state(), SyncState::of(SyncState::Kind::localOnly));
}

TEST(SyncServiceState, PendingChangesCountFromThePushedMark)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    library.service->setHost(library.host.get());
    // Waiting for each note ensures its change is recorded before the latest change number is read
    // below.
    for (const char *title : {"one", "two", "three"})
        library.store->notes().createNote(std::nullopt, QString::fromLatin1(title)).waitForFinished();
    const std::int64_t last = resultOf(library.store->sync().latestSyncChange());
    struct Case {
        const char *name;
        std::optional<QString> mark;
        std::int64_t pending;
    };
    // Pending is what lies after the mark: a mark at the last change leaves 0, and one step
    // earlier leaves 1. A missing or unparsable mark leaves all 4.
    const Case cases[] = {
        // Three notes and the default notebook.
        {"no mark counts from the start", std::nullopt, 4},
        {"a mark that is no number counts from the start", QStringLiteral("soon"), 4},
        {"everything pushed", QString::number(last), 0},
        {"the last one left", QString::number(last - 1), 1},
    };
    // Starting from 0, the counts run 4, 4, 0, 1, so the expected number of signals after each
    // case is 1, 1, 2, 3. The second case is the one that proves an unchanged count stays silent.
    int told = 0;
    QObject::connect(library.service.get(), &SyncService::pendingChanged, [&] { ++told; });
    int expectedTold = 0;
    std::int64_t before = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The mark must be stored before the service is told to look again, and that work must
        // finish before pending() is read; otherwise the previous case's count could be seen.
        library.store->sync().setSyncMeta(QStringLiteral("primary.pushed"), c.mark).waitForFinished();
        await(library.service->conflictsChanged());
        EXPECT_EQ(library.service->pending(), c.pending);
        if (c.pending != before)
            ++expectedTold;
        before = c.pending;
        EXPECT_EQ(told, expectedTold) << "only a real change is told";
    }
}

TEST(SyncServiceState, TheShownStateRules)
{
    QTemporaryDir place;
    StorageLibrary library(place.path());
    SyncService &service = *library.service;
    int told = 0;
    QObject::connect(&service, &SyncService::stateChanged, [&] { ++told; });
    EXPECT_EQ(service.state().kind, SyncState::Kind::idle) << "never synced, nothing pending";
    SyncConflict conflict;
    conflict.id = QStringLiteral("c");
    // Setting the same conflict twice covers both a changed and an unchanged list; neither may
    // emit stateChanged.
    service.setConflicts({conflict});
    service.setConflicts({conflict});
    EXPECT_EQ(told, 0) << "counts alone don't work the state out again";
    // The local place shows no conflicts.
    QTemporaryDir local;
    // This second service has its own empty folder, so the local choice has to be made explicitly
    // before the conflict is set.
    SyncService here(StorageConfigurationStore(local.path()), std::make_unique<ManualSyncTimers>());
    here.chooseLocal();
    here.setConflicts({conflict});
    EXPECT_EQ(here.state().kind, SyncState::Kind::localOnly);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

using namespace storagetest;

TEST(SyncServiceRegistrations, TheBuildsRegistrationWinsOverTheUsersOwn)
{
    QTemporaryDir dir;
    // An INI file in the temporary folder keeps the test away from the real user's settings.
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    defaults.setValue(QStringLiteral("storageDropboxAppKey"), QStringLiteral("users-key"));
    defaults.setValue(QStringLiteral("storageOneDriveClientID"), QStringLiteral("  "));
    struct Case {
        const char *name;
        StorageProviderKind kind;
        QHash<QString, QString> information;
        std::optional<QString> registration;
        bool builtIn;
    };
    // For Dropbox, "built" beats "users-key", and a build value of one space is passed over in
    // favour of "users-key". The two spaces stored for OneDrive count as no key. The folder kind
    // gets none even though a Dropbox key is present.
    const Case cases[] = {
        {"the build's key", StorageProviderKind::dropbox, {{QStringLiteral("TovraNotesDropboxAppKey"), QStringLiteral("built")}},
         QStringLiteral("built"), true},
        {"a blank build key leaves the user's", StorageProviderKind::dropbox,
         {{QStringLiteral("TovraNotesDropboxAppKey"), QStringLiteral(" ")}}, QStringLiteral("users-key"), true},
        {"the user's own", StorageProviderKind::dropbox, {}, QStringLiteral("users-key"), false},
        {"a blank entry is none", StorageProviderKind::oneDrive, {}, std::nullopt, false},
        {"no keys for other kinds", StorageProviderKind::folder,
         {{QStringLiteral("TovraNotesDropboxAppKey"), QStringLiteral("built")}}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncService::registration(c.kind, c.information, defaults), c.registration);
        EXPECT_EQ(SyncService::hasBuiltInRegistration(c.kind, c.information), c.builtIn);
    }
}

TEST(SyncServiceRegistrations, SignInSettingsByKind)
{
    QTemporaryDir dir;
    SyncService service(std::nullopt, std::make_unique<ManualSyncTimers>());
    // The fresh settings file holds no keys, so whatever registration is found must come from the
    // information set next. That is why OneDrive is unavailable below.
    service.defaults = std::make_shared<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    service.information = {{QStringLiteral("TovraNotesDropboxAppKey"), QStringLiteral("dk")},
                           {QStringLiteral("TovraNotesBoxClientID"), QStringLiteral("bk")},
                           {QStringLiteral("TovraNotesDropboxAppFolder"), QStringLiteral("TovraNotes")}};
    std::optional<QString> secret;
    // Capturing by reference lets the later assignments to secret change what the service gets on
    // its next call, without installing a new hook.
    service.clientSecret = [&secret](StorageProviderKind) { return secret; };

    const std::optional<OAuthConfig> dropbox = service.oauthConfig(StorageProviderKind::dropbox);
    ASSERT_TRUE(dropbox);
    EXPECT_EQ(dropbox->clientID, QStringLiteral("dk"));
    EXPECT_EQ(dropbox->redirectPort, SyncService::redirectPort);
    EXPECT_TRUE(dropbox->usesPKCE);
    EXPECT_EQ(dropbox->extra.at(QStringLiteral("token_access_type")), QStringLiteral("offline"));
    EXPECT_EQ(service.appFolderName(StorageProviderKind::dropbox), QStringLiteral("TovraNotes"));

    EXPECT_FALSE(service.oauthConfig(StorageProviderKind::oneDrive)) << "no OneDrive registration";
    EXPECT_FALSE(service.isAvailable(StorageProviderKind::oneDrive));
    EXPECT_TRUE(service.isAvailable(StorageProviderKind::box));
    EXPECT_FALSE(service.isAvailable(StorageProviderKind::folder));

    // Box relays its token exchange unless a secret is there.
    std::optional<OAuthConfig> box = service.oauthConfig(StorageProviderKind::box);
    ASSERT_TRUE(box);
    // The cast gives both pointers the same type, so the comparison checks that the configuration
    // holds the service's own relay object.
    EXPECT_EQ(box->tokenRelay, std::static_pointer_cast<TokenRelay>(service.boxRelay));
    EXPECT_FALSE(box->clientSecret);
    EXPECT_FALSE(box->usesPKCE);
    // This optional has a value, an empty string, unlike the nullopt used so far. The relay must
    // still be chosen.
    secret = QString();
    EXPECT_TRUE(service.oauthConfig(StorageProviderKind::box)->tokenRelay) << "an empty secret is none";
    // With a real secret the configuration carries it and drops the relay: the two are
    // alternatives. It has to be requested again, since the earlier result was built before the
    // secret existed.
    secret = QStringLiteral("s3");
    box = service.oauthConfig(StorageProviderKind::box);
    EXPECT_EQ(box->clientSecret, QStringLiteral("s3"));
    EXPECT_FALSE(box->tokenRelay);
}

// The keyring may be slow or locked: its Box secret is read on the pool, the main thread never
// waits for it, and the relay serves until the secret has been read.
TEST(SyncServiceRegistrations, TheKeyringsBoxSecretIsReadOnThePool)
{
    QTemporaryDir dir;
    SyncService service(std::nullopt, std::make_unique<ManualSyncTimers>());
    service.defaults = std::make_shared<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    service.information = {{QStringLiteral("TovraNotesBoxClientID"), QStringLiteral("bk")}};
    // The reader blocks on this future, which holds the service in the "being read" stage for as
    // long as the test needs.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // The counters are atomic because the reader raises them on a pool thread while the test polls
    // them here.
    std::atomic<int> reads = 0, onMain = 0;
    QThread *main = QThread::currentThread();
    service.boxSecretReader = [&, released]() -> std::optional<QString> {
        ++reads;
        // A read on the main thread is counted but does not wait. Waiting there would block the
        // very thread that has to release the promise, and the test would hang instead of failing.
        if (QThread::currentThread() == main)
            ++onMain;
        else
            released.wait(); // a keyring that answers when the test lets it
        return QStringLiteral("s3");
    };
    EXPECT_TRUE(service.oauthConfig(StorageProviderKind::box)->tokenRelay) << "not read yet";
    // The reader must have started before the next check; otherwise that check would only repeat
    // the "not read yet" one.
    tovra::test::awaitUntil([&] { return reads != 0; }, 10000);
    EXPECT_TRUE(service.oauthConfig(StorageProviderKind::box)->tokenRelay) << "still being read";
    release.set_value();
    // Each poll asks for the configuration again, so the single read expected below also shows
    // that repeated requests neither start a second read nor discard the first result.
    tovra::test::awaitUntil([&] { return bool(service.oauthConfig(StorageProviderKind::box)->clientSecret); }, 10000);
    EXPECT_EQ(service.oauthConfig(StorageProviderKind::box)->clientSecret, QStringLiteral("s3"));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(onMain, 0);
}

} // namespace
} // namespace tovra
