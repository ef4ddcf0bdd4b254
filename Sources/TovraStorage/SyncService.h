// The sync service of the open library: the storage choice read from "storage.json", the
// engine of the primary place built over the library's store, when syncs run (a due check,
// a push after a change, Sync Now), what the user sees of them (SyncState, counts, conflicts)
// and what a failure turns into (a quiet state and a back-off, never an alert). Its operations
// are spread over files by area: state, providers, scheduling, running, failures, conflicts.
//
// Threading: a main-thread QObject. Engines run on their own queues; their results come back
// to the main thread. Observed properties signal only when the value really changes.
#pragma once

#include "TovraStorage/SyncTimers.h"
#include "TovraStore/SyncRecords.h"
#include "TovraSync/MigrationEngine.h"
#include "TovraSync/PreparedProvider.h"
#include "TovraSync/StorageConfiguration.h"
#include "TovraSync/SyncEngine.h"

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace tovra {

class AccountClient;
class AccountTokenRelay;
class HTTPTransport;
class ProviderSettingsStorage;
class LibrarySettingsSync;
class NoteStore;
class StorageProvider;
class TokenVault;
struct VaultManifest;
struct OAuthConfig;
struct OAuthTokens;

// The sign-in in progress: the place's kind, and whether the browser step or the account check runs.
struct Connecting {
    enum class Phase { browser, checking };
    StorageProviderKind kind = StorageProviderKind::local;
    Phase phase = Phase::browser;
    friend bool operator==(const Connecting &, const Connecting &) = default;
};

// The keyring didn't keep the tokens of a sign-in just made.
struct SignInNotKept : std::exception {
    const char *what() const noexcept override { return "SignInNotKept"; }
};

// The redundant copy can't be added or removed while the storage place is being changed (a move,
// most often); nothing was changed.
struct StorageChangeRunning : std::exception {
    const char *what() const noexcept override { return "StorageChangeRunning"; }
};

// What the sync service asks of the application. Main thread only; the service never owns it.
class SyncHost {
public:
    virtual ~SyncHost() = default;
    // The open library's store.
    virtual NoteStore &store() = 0;
    // An encrypted library's open vault is present: its places sync through the encrypting
    // provider (SyncService::wrapProvider).
    virtual bool hasSyncVault() const { return false; }
    // Saves every open editor's pending edits now.
    virtual QFuture<void> flushAll() = 0;
    // The note holds edits that aren't stored yet (its last save failed).
    virtual bool holdsUnsavedEdits(const QString &noteID) const = 0;
    // A sync brought changes into the store: refresh what is shown of them.
    virtual QFuture<void> syncBrought(const SyncReport &report) = 0;
    // The other version of a conflict replaced the item here.
    virtual QFuture<void> conflictVersionTaken(const SyncConflict &conflict) = 0;
    // One-time news, shown as a passing notice.
    virtual void syncNotice(const QString &text) = 0;
    // Something that needs the user, shown as an alert.
    virtual void syncAlert(const QString &text) = 0;
    // An action the user started failed.
    virtual void syncFailed(std::exception_ptr error, const QString &title) = 0;
};

class SyncService : public QObject {
    Q_OBJECT
public:
    // Sync intervals in seconds: while this computer is in active use with a place that tracks
    // changes itself, otherwise, and how long after the last use it still counts as in use.
    static constexpr double inUseInterval = 15;
    static constexpr double idleInterval = 60;
    static constexpr double inUseWindow = 300;
    // The due check's period.
    static constexpr double dueCheckPeriod = 5;
    // Changes counted as pending at most.
    static constexpr std::int64_t pendingLimit = 10000;

    // Without a configuration store the library is kept here and nothing is written. Loads
    // the choice; a move cut short is marked failed; starts nothing.
    explicit SyncService(std::optional<StorageConfigurationStore> configurationStore,
                         std::unique_ptr<SyncTimers> timers = SyncTimers::eventLoop(), QObject *parent = nullptr);
    ~SyncService() override;

    // --- The storage choice
    const std::optional<StorageConfigurationStore> &configurationStore() const { return m_configurationStore; }
    const StorageSetupState &setup() const { return m_setup; }
    std::optional<StorageConfiguration> configuration() const { return m_setup.configuration; }
    // True while no storage place has been chosen (or the saved choice can't be used).
    bool needsSetup() const { return !m_setup.configuration; }
    std::optional<StorageProviderKind> primaryKind() const;
    // The chosen place syncs with somewhere else (every kind but local); not whether a sync
    // runs now: that is syncing().
    bool isSyncing() const;
    // The primary engine exists.
    bool canSyncPrimary() const { return bool(m_engine); }
    // The redundant copy's push-only engine exists.
    bool canCopyToSecondary() const { return bool(m_secondaryEngine); }
    // The redundant copy's last outcome (none before its first copy or without a copy), and
    // when it last succeeded.
    const std::optional<SyncState> &secondaryState() const { return m_secondaryState; }
    std::optional<Instant> lastSecondaryCopy() const { return m_lastSecondaryCopy; }
    // The move recorded in the choice; a committing one found at launch waits in pendingCommit.
    const std::optional<MigrationState> &migration() const { return m_migration; }
    const std::optional<MigrationState> &pendingCommit() const { return m_pendingCommit; }
    // Keeps the notes on this computer only, through save(): an unusable earlier file is set
    // aside first. Throws std::runtime_error when it can't be saved.
    void chooseLocal();
    // Makes a connected place the primary storage. A library holding notes (trashed ones too)
    // is first copied there, or joins the library found there when `joining`, showing the copy
    // in settingUp; then the choice is saved, which starts syncing. Fails with the error of the
    // summary, the provider, the place's refusal, the copy or the save (the choice then stays as
    // it was), or StorageError::conflict while another change of storage runs.
    QFuture<void> adopt(const ProviderConfiguration &provider, bool joining);
    // The first copy while adopt runs it; never saved.
    const std::optional<MigrationState> &settingUp() const { return m_settingUp; }
    // The account sign-in a sync waited for was made: a sync goes at once if that was all it
    // waited for.
    void accountSignedIn();
    // Connects a place of `kind` as the redundant copy, saves it and runs a sync with the first
    // copy. Fails with StorageError::notConfigured (no choice, or a kind that can't hold a copy;
    // before any sign-in), StorageError::conflict (the primary's own place: its new tokens go),
    // StorageChangeRunning (another change of storage runs), or the error of connecting,
    // clearing or saving.
    QFuture<void> addRedundantStorage(StorageProviderKind kind);
    // Forgets the redundant place and its tokens. Throws the save's error (nothing changed), or
    // StorageChangeRunning while another change of storage runs.
    void removeRedundantStorage();

    // --- What the user sees
    const SyncState &state() const { return m_state; }
    bool syncing() const { return m_syncing; }
    std::optional<Instant> lastSync() const { return m_lastSync; }
    std::int64_t pending() const { return m_pending; }
    std::int64_t waiting() const { return m_waiting; }
    const std::optional<SyncProgress> &syncProgress() const { return m_syncProgress; }
    const std::optional<QString> &engineProblem() const { return m_engineProblem; }
    // The repository's vault manifest when the library there is encrypted and this one isn't.
    const VaultManifest *encryptedElsewhere() const { return m_encryptedElsewhere.get(); }
    // The unresolved conflicts, oldest first, as last read from the store.
    const std::vector<SyncConflict> &conflicts() const { return m_conflicts; }
    void setConflicts(std::vector<SyncConflict> conflicts);
    // What this device and the others are called in texts.
    QString deviceName = QStringLiteral("computer");
    QString otherDevice = QStringLiteral("another computer");

    // --- Collaborators, replaceable before start()
    // Asked first for every provider; an answer replaces the real one.
    std::function<std::shared_ptr<StorageProvider>(const ProviderConfiguration &)> providerOverride;
    // The build's registrations by key (ProviderKeys::information()).
    QHash<QString, QString> information;
    // The user's own registrations ("storageDropboxAppKey", "storageOneDriveClientID",
    // "storageBoxClientID"); by default the application's settings.
    std::shared_ptr<QSettings> defaults;
    // A kind's client secret: for Box the build's, else the keyring's "box.client-secret" as last
    // read. Never blocks: the keyring is read on the pool, the first ask starting the read.
    std::function<std::optional<QString>(StorageProviderKind)> clientSecret;
    // The keyring's "box.client-secret"; blocks, so it is called on the pool only.
    std::function<std::optional<QString>()> boxSecretReader;
    // Settings writes a Box secret to the keyring: until the write ends, Box connections and
    // engines wait for it; then the keyring is read again on the pool, and a changed secret
    // rebuilds the engines.
    void boxSecretWriting(const QFuture<void> &written);
    // Box token requests through the account service, when there is no client secret.
    std::shared_ptr<AccountTokenRelay> boxRelay;
    std::shared_ptr<TokenVault> vault;
    std::shared_ptr<HTTPTransport> transport;
    // This computer saves energy (syncs less often).
    std::function<bool()> isLowPower = [] { return false; };
    // Delay from a local change to its push, in seconds.
    double pushDelay = 2;
    // The library settings file's exchange, lent by the settings sync (not owned; it clears
    // this before it goes).
    LibrarySettingsSync *librarySettings() const { return m_librarySettings; }
    void setLibrarySettings(LibrarySettingsSync *sync) { m_librarySettings = sync; }

    // --- Registrations
    // The keyring service of every storage secret.
    static QString secretService();
    static inline const QString boxSecretAccount = QStringLiteral("box.client-secret");
    static constexpr std::uint16_t redirectPort = 53682;
    // The build's client id or app key of the kind, else the user's own; none for other kinds.
    static std::optional<QString> registration(StorageProviderKind kind, const QHash<QString, QString> &information,
                                               QSettings &defaults);
    // The build alone registers the kind.
    static bool hasBuiltInRegistration(StorageProviderKind kind, const QHash<QString, QString> &information);
    // The Dropbox app folder's name from the build.
    std::optional<QString> appFolderName(StorageProviderKind kind) const;
    // The Dropbox or OneDrive sign-in with a registration; none for other kinds.
    static std::optional<OAuthConfig> oauthConfig(StorageProviderKind kind, const QString &registration);
    static OAuthConfig boxConfig(const QString &clientID, const QString &secret);
    static OAuthConfig boxConfig(const QString &clientID, std::shared_ptr<AccountTokenRelay> relay);
    // The sign-in of a kind, or none when the kind isn't registered.
    std::optional<OAuthConfig> oauthConfig(StorageProviderKind kind) const;
    // Box token requests go through this account client from now on (none stops them).
    void useAccount(std::shared_ptr<AccountClient> account);
    // The kind can be offered in the storage choice.
    bool isAvailable(StorageProviderKind kind) const;
    static QString notRegisteredMessage(StorageProviderKind kind);

    // --- Providers
    // The plain provider of a configuration. Throws StorageError (notConfigured when this build
    // can't reach the kind).
    std::shared_ptr<StorageProvider> makeBaseProvider(const ProviderConfiguration &configuration) const;
    // The provider to sync with: the plain one through wrapProvider.
    std::shared_ptr<StorageProvider> makeProvider(const ProviderConfiguration &configuration) const;
    // Given the plain provider, the one to sync through (an encrypted library's wraps it); none
    // keeps the plain one. Main thread; the engines are rebuilt when it changes.
    std::function<std::shared_ptr<StorageProvider>(std::shared_ptr<StorageProvider>)> wrapProvider;

    // --- Connecting, saving and reconnecting
    // QObject's connect stays callable beside the place's.
    using QObject::connect;
    // The browser sign-in, installed by the application; by default it fails with notConfigured.
    // `number` is the one lastSignIn() gave the connect or reconnect it belongs to.
    std::function<QFuture<OAuthTokens>(const OAuthConfig &, std::uint64_t number)> signIn;
    // The number of the browser sign-in that the latest connect, reconnect or redundant-copy add
    // begins, given when it was asked for (before any wait): read right after that call, it names
    // that sign-in alone, whatever other sign-ins run.
    std::uint64_t lastSignIn() const { return m_lastSignIn; }
    // The user gave up the connect, reconnect or redundant-copy add of sign-in `number`. Once the
    // browser has answered, the attempt stops at its next step with Cancelled and leaves nothing
    // behind: the new tokens go, no choice is saved, a reconnect keeps the old tokens. Ending a
    // browser step that still waits is the application's sign-in's own (StorageService does
    // both). Too late once the attempt has kept what it made; unknown numbers are ignored.
    void abandonSignIn(std::uint64_t number);
    const std::optional<Connecting> &connecting() const { return m_connecting; }
    // The provider's sign-in page while the browser step waits (the sign-in sets it).
    const std::optional<QUrl> &signInPage() const { return m_signInPage; }
    void setSignInPage(std::optional<QUrl> page);
    // Signs in to a place of `kind`, keeps its tokens under a fresh connection id and proves the
    // account; writes no configuration. A failure after the tokens were kept removes them. Box
    // (here and in reconnect) first waits for the keyring's client secret to be read.
    QFuture<ProviderConfiguration> connect(StorageProviderKind kind);
    // Forgets the tokens of a connection that was made but not used; the configured primary's
    // and redundant copy's stay.
    void discard(const ProviderConfiguration &configuration);
    // Writes "storage.json" (an unreadable one is set aside first), makes the configuration the
    // current one and rebuilds the engine. Throws std::runtime_error when it can't be written.
    void save(const StorageConfiguration &configuration);
    // Signs in again to the primary place, keeps the stored configuration, replaces its tokens
    // once the same account is proven, and syncs.
    QFuture<void> reconnect();

    // --- Moving the library between places
    // Copies the library to `to`, verifies the copy and only then makes `to` the primary; the
    // old place keeps its files and loses its sign-in. Fails with StorageError::notConfigured
    // (nothing configured or no host), StorageError::conflict (`to` is the primary, or a move
    // already runs; nothing changed), the write error of the started move, or the move's error
    // (recorded as failed, with migrationMessage's text; the old primary stays), or
    // MigrationUnfinished (switched: `to` is the primary now).
    QFuture<MigrationSummary> migrate(const ProviderConfiguration &to, bool joining);
    // A move that switched (the new choice is saved and `to` is the primary) but whose last step,
    // handing the store's records to the new place, failed; the next start finishes it.
    struct MigrationUnfinished : std::exception {
        explicit MigrationUnfinished(StorageProviderKind to) : to(to) {}
        StorageProviderKind to;
        const char *what() const noexcept override { return "MigrationUnfinished"; }
    };
    // A move, or another change of the storage place, runs: scheduled syncs wait.
    bool changingStorage() const { return m_changingStorage; }
    // Clears a recorded move; the abandoned destination's tokens are forgotten.
    void dismissMigration();
    // The user text of a failed move: "Nothing was switched." ends each, but a switched move's,
    // which names the place the notes are now kept in.
    static QString migrationMessage(std::exception_ptr error);
    // Forgets, on this computer only, the storage choice ("storage.json" set aside as
    // "storage.previous.json"), the records of "primary" and "secondary" and their tokens; the
    // notes and the places' copies stay. Fails with StorageError::conflict while a sync, a move or
    // another change of storage runs (nothing changed), or with the store's or the file's error
    // (the choice then stays and syncs on). A run still ending its redundant copy is waited for.
    QFuture<void> startOver();

    // --- iCloud account checks
    // Thrown when this computer's iCloud account isn't the library's.
    struct ICloudAccountChanged : std::exception {
        const char *what() const noexcept override { return "ICloudAccountChanged"; }
    };
    // A confirmed account is not checked again for this long, in seconds.
    static constexpr double iCloudCheckInterval = 600;
    // The record container; none on this platform, so iCloud is never offered.
    std::optional<QString> iCloudContainer;
    std::optional<Instant> iCloudCheckedAt() const { return m_iCloudCheckedAt; }
    // This computer's iCloud account changed: the next check asks again.
    void iCloudAccountChanged();
    bool needsICloudCheck() const;
    // Whether the place already holds a library; any failure counts as none.
    QFuture<bool> holdsLibrary(const ProviderConfiguration &configuration);
    QString accountSignInMessage() const;
    bool needsAccountSignIn() const;
    QString iCloudAccountMessage() const;
    QString iCloudDeletedMessage() const;
    // Confirms the library's iCloud account unless that was done lately. Throws
    // ICloudAccountChanged or the record store's error.
    QFuture<void> checkICloudAccount();
    // Whether the configuration's iCloud account is this computer's (true for other places).
    QFuture<bool> isLibrarysICloudAccount(const ProviderConfiguration &configuration);

    // --- Starting and stopping
    // Attaches the host without starting anything: conflict actions and counts work, no sync
    // runs. Not owned; cleared (or stop()) before it goes.
    void setHost(SyncHost *host) { m_host = host; }
    // Attaches the host, builds the engine and, the first time, the due check; then asks for
    // a sync.
    void start(SyncHost *host);
    // Cancels the running sync, drops the timers, the engine and the host.
    void stop();
    bool started() const { return bool(m_dueCheck); }
    SyncHost *host() const { return m_host; }
    // Rebuilds the engine from the choice.
    void configureEngine();
    // Lets an engine go without waiting for its run: cancels it, and its destructor (which
    // waits for the run) runs on the shared pool. stop() waits for those still going.
    void retire(std::shared_ptr<SyncEngine> &engine);

    // --- Scheduling
    static double interval(bool inFront, double sinceUse, bool changeTracking, bool lowPower);
    bool syncIsDue(Instant now) const;
    // Asks for a sync without waiting (honours the back-off and the offline hold).
    void syncSoon();
    // Syncs now and finishes when done. A running sync stands for the one asked for; with
    // `force` one more runs after it, the back-off and the offline hold ignored.
    QFuture<void> syncNow(bool force);
    // Waits for the running sync, then syncs once more (honours the back-off).
    QFuture<void> syncAfterCurrent();
    // A local change was saved: a push follows pushDelay after the last of a burst.
    void changedHere();
    // Local changes told since construction.
    int changes() const { return m_changes; }
    // A library setting changed here: the settings file goes with the next push.
    void settingsChangedHere();
    // The application went to the back: a pending push goes at once.
    void wentToTheBack();
    // The application came to the front.
    void cameToTheFront();
    // The network became reachable.
    void networkBecameReachable();
    std::optional<Instant> backoffUntil() const { return m_backoffUntil; }
    std::optional<Instant> offlineUntil() const { return m_offlineUntil; }
    int failures() const { return m_failures; }

    // --- Failures and their texts
    // The user text for an error of a place of `kind`.
    static QString message(std::exception_ptr error, StorageProviderKind kind);
    // A short technical detail for the end of a text.
    static QString failureDetail(std::exception_ptr error);
    // This computer's disk is full.
    static bool isDiskFull(std::exception_ptr error);
    static QString newerVersionMessage();
    QString newerVersionText() const;
    // The notices of what readying or finishing the primary place did, in the order told.
    QStringList placeNewsTexts(const PlaceNews &news) const;
    // A refused place's text for a move or the redundant copy, titled with that place.
    static QString encryptedRepositoryMessage(PlaceRefusal::Kind kind, const QString &title);

    // --- Conflicts
    // Reads the counts and conflicts again; the shown state stays.
    QFuture<void> conflictsChanged();
    // Resolves every open conflict of the item; its content stays as it is.
    QFuture<void> keepThisVersion(SyncKind kind, const QString &itemID);
    QFuture<void> resolveConflicts(const QString &noteID) { return keepThisVersion(SyncKind::note, noteID); }
    // Saves the pending edits, then makes the conflict's recorded version the item's content
    // and syncs it out. Takes nothing when the edits couldn't be saved.
    QFuture<void> useOtherVersion(const SyncConflict &conflict);

signals:
    void setupChanged();
    void needsSetupChanged();
    void isSyncingChanged();
    void migrationChanged();
    void stateChanged();
    void lastSyncChanged();
    void pendingChanged();
    void waitingChanged();
    void syncingChanged();
    void syncProgressChanged();
    void engineProblemChanged();
    void encryptedElsewhereChanged();
    void conflictsDidChange();
    void connectingChanged();
    void signInPageChanged();
    void secondaryStateChanged();
    void lastSecondaryCopyChanged();
    void settingUpChanged();

private:
    // The build's registrations, the application's settings and the Box secret lookup.
    void prepareRegistrations();
    struct KeyringSecret;
    std::shared_ptr<KeyringSecret> m_boxSecret;
    // Reads the keyring's Box secret again on the pool; a changed secret rebuilds the engines.
    void reloadBoxSecret();
    // Finishes once the keyring's Box secret has been read (at once when the build carries one),
    // so that a Box sign-in chooses between the secret and the relay on what is really kept.
    QFuture<void> boxSecretKnown();
    // The keyring's Box secret has been read, or the build carries one.
    bool boxSecretRead() const;
    // Set while the engines wait for the keyring's Box secret; finishes once they are built.
    std::shared_ptr<QPromise<void>> m_engineAwaited;
    // State
    void setSetup(StorageSetupState setup);
    void setMigration(std::optional<MigrationState> migration);
    void setState(SyncState state);
    void setLastSync(std::optional<Instant> at);
    void setPending(std::int64_t pending);
    void setWaiting(std::int64_t waiting);
    void setSyncing(bool syncing);
    void setSyncProgress(std::optional<SyncProgress> progress);
    void setEngineProblem(std::optional<QString> problem);
    void setEncryptedElsewhere(std::shared_ptr<const VaultManifest> manifest);
    void refreshState();
    QFuture<void> refreshCounts();
    QString primaryTitle(const QString &fallback) const;
    // Scheduling
    void dueCheck();
    // Runs a sync once none runs, unless no engine is there or the hold says no; `done`
    // finishes after it.
    enum class Hold { none, backoff, backoffAndOffline };
    void runWhenIdle(std::shared_ptr<QPromise<void>> done, Hold hold);
    // A run has something to do: the primary's engine, or the redundant copy's alone (a library
    // kept here with a copy elsewhere).
    bool engineReady() const { return m_engine || m_secondaryEngine; }
    bool heldBack(bool offlineToo) const;
    // Running
    QFuture<void> runSync();
    void performSync(std::shared_ptr<QPromise<void>> done);
    void finishRun(const std::weak_ptr<SyncEngine> &engine, std::exception_ptr failure,
                   std::optional<SyncReport> report, std::shared_ptr<QPromise<void>> done);
    // Never fails: a settings file that didn't sync is logged and left due.
    QFuture<void> syncLibrarySettings();
    // A run that ended well: its report applied, the host told, the counts and state refreshed.
    void settleRun(const SyncReport &report, std::function<void()> end);
    // Passes on to the host what readying the primary place did in the last run.
    void tellPlaceNews();
    // Pushes the library to the redundant place after every run, whatever the run's outcome;
    // never fails and leaves the primary's state and back-off alone.
    QFuture<void> copyToSecondary();
    void setSecondaryState(std::optional<SyncState> state);
    // A repository of a newer version may be an encrypted library: reads its manifest through
    // the plain provider, off the main thread; none when there is none or it can't be read.
    QFuture<std::shared_ptr<const VaultManifest>> lookForEncryptedLibrary();
    // Connecting
    void setConnecting(std::optional<Connecting> connecting);
    // Clears the sign-in in progress and its page.
    void endConnecting();
    // Shows the browser phase and runs the application's sign-in.
    QFuture<OAuthTokens> beginSignIn(StorageProviderKind kind, const OAuthConfig &config, std::uint64_t number);
    // connect() and reconnect() once the registrations they read are known.
    QFuture<ProviderConfiguration> connectNow(StorageProviderKind kind, std::uint64_t number);
    QFuture<void> reconnectNow(std::uint64_t number);
    std::uint64_t m_lastSignIn = 0;
    // The sign-ins whose attempts still run, each with whether it was abandoned.
    std::map<std::uint64_t, bool> m_signIns;
    // Whether the attempt of `number` was abandoned; `finished` forgets it.
    bool signInAbandoned(std::uint64_t number, bool finished = false);
    QFuture<ProviderConfiguration> connectICloud();
    // The closing steps of a reconnect: a fresh engine, the forced settings sync, one run.
    QFuture<void> reconnected();
    // The iCloud check of one query; repeats while the account changed during it.
    void queryICloudAccount(std::shared_ptr<StorageProvider> provider, std::shared_ptr<QPromise<void>> done);
    // Moving
    // Writes the configuration with `migration` (an error is thrown before anything changes),
    // then makes both current.
    void persist(const StorageConfiguration &configuration, std::optional<MigrationState> migration);
    // The engine's progress, on the main thread; dropped when no move is recorded.
    void reportMigration(MigrationState::Phase phase, std::int64_t done, std::int64_t total);
    // Start over's steps once no sync runs: save, clear the targets, set the choice aside.
    void startOverAfterSync(std::shared_ptr<QPromise<void>> done);
    // After the running sync (if any) ended, runs the move.
    void runMigration(StorageConfiguration current, MigrationState state, bool joining,
                      std::shared_ptr<QPromise<MigrationSummary>> done);
    // The readied places copied by the migration engine.
    void copyForMigration(StorageConfiguration current, StorageConfiguration base, MigrationState state, bool joining,
                          std::shared_ptr<StorageProvider> source, std::shared_ptr<StorageProvider> destination,
                          std::shared_ptr<QPromise<MigrationSummary>> done);
    void commitMigration(StorageConfiguration current, MigrationState state, MigrationSummary summary,
                         std::shared_ptr<QPromise<MigrationSummary>> done, std::shared_ptr<StorageProvider> source);
    void failMigration(StorageConfiguration base, MigrationState state, std::exception_ptr error,
                       const std::shared_ptr<QPromise<MigrationSummary>> &done);
    // The switched move's store records take over "primary"; the move's record goes. Safe to run
    // again. Fails with the store's error.
    QFuture<void> finishCommit(const MigrationState &state);
    // Choosing
    void setSettingUp(std::optional<MigrationState> state);
    void reportSettingUp(MigrationState::Phase phase, std::int64_t done, std::int64_t total);
    // save() with its error in the future.
    QFuture<void> saveNow(const StorageConfiguration &configuration);
    // Failures
    void fail(std::exception_ptr error);
    void backOff(double seconds);

    std::unique_ptr<SyncTimers> m_timers;
    std::optional<StorageConfigurationStore> m_configurationStore;
    StorageSetupState m_setup;
    std::optional<MigrationState> m_migration;
    std::optional<MigrationState> m_pendingCommit;
    std::optional<MigrationState> m_settingUp;
    SyncState m_state = SyncState::of(SyncState::Kind::localOnly);
    std::optional<Instant> m_lastSync;
    std::int64_t m_pending = 0;
    std::int64_t m_waiting = 0;
    std::vector<SyncConflict> m_conflicts;
    bool m_syncing = false;
    std::optional<SyncProgress> m_syncProgress;
    std::optional<QString> m_engineProblem;
    std::shared_ptr<const VaultManifest> m_encryptedElsewhere;
    std::optional<Connecting> m_connecting;
    std::optional<QUrl> m_signInPage;
    std::optional<Instant> m_iCloudCheckedAt;
    std::uint64_t m_iCloudAccountGeneration = 0;

    SyncHost *m_host = nullptr; // Not owned.
    LibrarySettingsSync *m_librarySettings = nullptr; // Not owned.
    std::shared_ptr<SyncEngine> m_engine;
    std::shared_ptr<StorageProvider> m_primaryProvider;
    std::shared_ptr<SyncEngine> m_secondaryEngine;
    std::vector<QFuture<void>> m_retiring; // engines going on the pool
    std::shared_ptr<StorageProvider> m_secondaryProvider;
    std::optional<SyncState> m_secondaryState;
    std::optional<Instant> m_lastSecondaryCopy;
    bool m_stopped = false;
    std::unique_ptr<SyncTimer> m_dueCheck;
    std::unique_ptr<SyncTimer> m_pushSoon;
    std::uint64_t m_pushGeneration = 0;

    // Set before a move's first suspension, cleared when it ended.
    bool m_changingStorage = false;

    int m_changes = 0;
    bool m_inFront = true;
    Instant m_lastUse;
    std::optional<Instant> m_lastAttempt;
    bool m_settingsForced = false;
    // The settings file's place while a run syncs it; closed by stop().
    std::shared_ptr<ProviderSettingsStorage> m_settingsStorage;
    std::optional<Instant> m_backoffUntil;
    std::optional<Instant> m_offlineUntil;
    int m_failures = 0;
    // Set from the moment a run is asked for until it ended: one run at a time.
    std::shared_ptr<QPromise<void>> m_currentSync;
    std::vector<std::function<void()>> m_afterCurrent;
};

} // namespace tovra
