// The library's storage choice and sync service as the application model and the launch
// see it. Only keeping notes on this computer is offered yet: the service reads and writes the
// storage choice in "storage.json" (StorageConfigurationStore) and builds no sync engine; a
// primary sync run lent to it is what Sync Now runs, and the shown SyncState follows it. It
// lists the store's open sync conflicts and settles them by keeping a version. Main thread only.
#pragma once

#include "TovraSync/StorageConfiguration.h"
#include "TovraSync/SyncEngine.h"
#include "TovraStore/SyncRecords.h"

#include <QtCore/QDateTime>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class LibrarySettingsSync;
class StorageProvider;
class NoteStore;
class Reporter;

// The library model's answers to the sync service.
class SyncHost {
public:
    virtual ~SyncHost() = default;
    // Saves every open editor's pending edits now.
    virtual QFuture<void> flushAll() = 0;
    // The note holds edits that aren't stored yet (its last save failed).
    virtual bool holdsUnsavedEdits(const QString &noteID) const = 0;
};

class SyncService : public QObject {
    Q_OBJECT
public:
    // Without a configuration store the library is kept here and nothing is written.
    explicit SyncService(std::optional<StorageConfigurationStore> configurationStore, QObject *parent = nullptr);

    const std::optional<StorageConfigurationStore> &configurationStore() const { return m_configurationStore; }
    // True while no storage place has been chosen (or the saved choice can't be used).
    bool needsSetup() const { return m_needsSetup; }
    // Keeps the notes on this computer only; an unusable earlier file is set aside first.
    // Throws std::runtime_error when it can't be saved.
    void chooseLocal();
    // The chosen place's kind; none while no usable choice is saved.
    std::optional<StorageProviderKind> primaryKind() const { return m_primaryKind; }
    // The chosen place syncs with somewhere else (every kind but local). Not whether a sync
    // runs now: that is syncing().
    bool isSyncing() const;

    // What the sync status shows.
    const SyncState &state() const { return m_state; }
    // A sync runs now.
    bool syncing() const { return m_syncing; }
    // The end of the last sync that succeeded.
    std::optional<Instant> lastSync() const { return m_lastSync; }
    // The primary place's sync: one run, failing with its error. Set by whoever builds the
    // engine; the service has none of its own yet.
    using PrimarySync = std::function<QFuture<SyncReport>()>;
    void setPrimarySync(PrimarySync run);
    bool canSyncPrimary() const { return bool(m_primarySync); }
    // Syncs now and finishes when no sync runs. A running sync stands for the one asked for;
    // with `force` one more runs after it. Without a primary sync nothing runs.
    QFuture<void> syncNow(bool force);

    // Remembers the host. A syncing choice without a primary sync to run shows as a problem.
    void start(SyncHost *host);
    bool started() const { return m_started; }
    SyncHost *host() const { return m_host; }
    void setHost(SyncHost *host) { m_host = host; }
    // Something changed in this library: with nothing to sync, only the time of last use moves.
    void changedHere();
    int changes() const { return m_changes; }

    // Where conflicts are read and settled, and where their failures and alerts go; neither
    // is owned, both outlive the service. Without a store the list is never read.
    void setStore(NoteStore *store) { m_store = store; }
    void setReporter(Reporter *reporter) { m_reporter = reporter; }
    // Named in the alert about a version that needs something not here yet.
    QString deviceName;

    // The library's unresolved conflicts, oldest first, as last read from the store.
    const std::vector<SyncConflict> &conflicts() const { return m_conflicts; }
    // Reads the conflicts again; a failed read keeps the list it had.
    QFuture<void> conflictsChanged();
    void setConflicts(std::vector<SyncConflict> conflicts);
    // Resolves every open conflict of the item; its content stays as it is.
    QFuture<void> keepThisVersion(SyncKind kind, const QString &itemID);
    // Saves the pending edits, then makes the conflict's recorded version the item's content.
    // A version that needs something not on this device yet changes nothing and says so.
    QFuture<void> useOtherVersion(const SyncConflict &conflict);

    // The library settings file's exchange, lent by the settings sync (not owned; it clears
    // this before it goes).
    LibrarySettingsSync *librarySettings() const { return m_librarySettings; }
    void setLibrarySettings(LibrarySettingsSync *sync) { m_librarySettings = sync; }
    // The settings file's turn in the regular checks, with the primary storage place: runs
    // when due or forced. A failure is logged; the exchange stays due and retries next time.
    void settingsPass(StorageProvider &primary, const QDateTime &now, bool forced);

signals:
    void needsSetupChanged();
    void isSyncingChanged();
    void stateChanged();
    void syncingChanged();
    void conflictsDidChange();
    // The recorded version of `conflict` is now the item's content.
    void conflictVersionTaken(const tovra::SyncConflict &conflict);

private:
    void refreshState();
    void setState(SyncState state);
    void setSyncing(bool syncing);
    void runSync();

    std::optional<StorageConfigurationStore> m_configurationStore;
    bool m_needsSetup = false;
    std::optional<StorageProviderKind> m_primaryKind;
    bool m_moving = false; // The saved choice records a move that is only left to commit.
    SyncState m_state = SyncState::of(SyncState::Kind::localOnly);
    bool m_syncing = false;
    std::optional<Instant> m_lastSync;
    std::optional<QString> m_engineProblem;
    PrimarySync m_primarySync;
    bool m_syncAgain = false;
    std::shared_ptr<QPromise<void>> m_syncDone; // Set while a sync runs.
    bool m_started = false;
    SyncHost *m_host = nullptr; // Not owned: cleared by the library model before the host goes.
    int m_changes = 0;
    std::vector<SyncConflict> m_conflicts;
    LibrarySettingsSync *m_librarySettings = nullptr; // Not owned.
    NoteStore *m_store = nullptr;    // Not owned.
    Reporter *m_reporter = nullptr;  // Not owned.
};

// The application's sync service.
class StorageService : public SyncService {
    Q_OBJECT
public:
    using SyncService::SyncService;
};

} // namespace tovra
