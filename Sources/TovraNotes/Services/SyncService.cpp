/*
 * Keeps the library's storage choice, runs the lent primary sync and settles sync conflicts
 * through the note store. refreshState() derives the shown state from the choice, the engine
 * problem, the conflicts and the last success, while runSync() sets the syncing and failure states
 * itself. m_syncDone marks a sync in progress, and its future is shared by whoever asks for one
 * meanwhile. Once the store has been asked to settle a conflict, the caller's future finishes only
 * after the conflict list has been read again.
 */
#include "TovraNotes/Services/SyncService.h"

#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Services/ProviderSettingsStorage.h"
#include "TovraNotes/Support/Reporter.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Log.h"
#include "TovraSettings/LibrarySettingsSync.h"
#include "TovraStore/NoteStore.h"
#include "TovraSync/StorageProvider.h"

#include <QtCore/QPromise>
#include <QtCore/QSysInfo>

namespace tovra {

SyncService::SyncService(std::optional<StorageConfigurationStore> configurationStore, QObject *parent)
    : QObject(parent), deviceName(QSysInfo::machineHostName()), m_configurationStore(std::move(configurationStore))
{
    if (deviceName.isEmpty())
        deviceName = QStringLiteral("computer");
    if (!m_configurationStore) {
        m_primaryKind = StorageProviderKind::local;
    } else if (const StorageSetupState setup = m_configurationStore->load(); setup.configuration) {
        m_primaryKind = setup.configuration->primary.kind;
        // Only a move left at its commit, with the new place already primary, still runs; any
        // other unfinished move was cut short.
        const auto &migration = setup.configuration->migration;
        // A migration from A to B in its committing phase counts as moving only when the primary
        // is already B; with A still primary, m_moving stays false.
        m_moving = migration && migration->phase == MigrationState::Phase::committing
                && migration->to == setup.configuration->primary;
    }
    // A file that yields no usable configuration leaves the kind empty, and refreshState() then
    // returns without touching the initial localOnly state.
    m_needsSetup = !m_primaryKind;
    refreshState();
}

bool SyncService::isSyncing() const
{
    return m_primaryKind
        && StorageProviderKinds::capabilities(*m_primaryKind).contains(ProviderCapabilities::remoteSync);
}

void SyncService::chooseLocal()
{
    if (m_configurationStore) {
        if (m_configurationStore->load().kind == StorageSetupState::Kind::invalid)
            m_configurationStore->setAside();
        // The save may throw, so it comes before the members change: on failure the service still
        // shows the old choice.
        m_configurationStore->save(
            StorageConfiguration::make(ProviderConfiguration::local(), std::nullopt, std::nullopt, Instant::now()));
    }
    // Read before the kind changes, because isSyncing() is worked out from it.
    const bool wasSyncing = isSyncing();
    m_primaryKind = StorageProviderKind::local;
    m_moving = false;
    m_engineProblem.reset();
    if (m_needsSetup) {
        m_needsSetup = false;
        emit needsSetupChanged();
    }
    if (wasSyncing)
        emit isSyncingChanged();
    refreshState();
}

void SyncService::start(SyncHost *host)
{
    m_host = host;
    m_started = true;
    if (isSyncing() && !m_primarySync) {
        m_engineProblem = QStringLiteral("Couldn't sync with ") + StorageProviderKinds::title(*m_primaryKind)
                        + QStringLiteral(": this version of TovraNotes can't reach it from this computer.");
        refreshState();
    }
}

void SyncService::setPrimarySync(PrimarySync run)
{
    m_primarySync = std::move(run);
    m_engineProblem.reset();
    refreshState();
}

void SyncService::refreshState()
{
    if (!m_primaryKind)
        return;
    // The first match wins: with 2 open conflicts and an earlier success the state is conflict
    // with a count of 2, not synced.
    if (m_engineProblem && isSyncing())
        setState(SyncState::error(*m_engineProblem));
    else if (m_moving)
        setState(SyncState::of(SyncState::Kind::migrationInProgress));
    else if (!isSyncing())
        setState(SyncState::of(SyncState::Kind::localOnly));
    else if (!m_conflicts.empty())
        setState(SyncState::counted(SyncState::Kind::conflict, std::int64_t(m_conflicts.size())));
    else if (m_lastSync)
        setState(SyncState::synced(*m_lastSync));
    else
        setState(SyncState::of(SyncState::Kind::idle));
}

void SyncService::setState(SyncState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void SyncService::setSyncing(bool syncing)
{
    if (m_syncing == syncing)
        return;
    m_syncing = syncing;
    emit syncingChanged();
}

QFuture<void> SyncService::syncNow(bool force)
{
    if (m_syncDone) {
        // A forced request sticks even if an unforced one follows, and several forced ones during
        // one run add up to a single extra run. The shared future ends after that extra run too.
        m_syncAgain = m_syncAgain || force;
        return m_syncDone->future();
    }
    if (!m_primarySync || !isSyncing())
        return tasks_internal::readyFuture();
    m_syncDone = std::make_shared<QPromise<void>>();
    m_syncDone->start();
    QFuture<void> done = m_syncDone->future();
    runSync();
    return done;
}

void SyncService::runSync()
{
    setSyncing(true);
    setState(SyncState::of(SyncState::Kind::syncing));
    QFuture<SyncReport> run;
    // A throw while starting becomes a failed future, so the continuation below is the one place
    // that ends the run and finishes the promise.
    try {
        run = m_primarySync();
    } catch (...) {
        run = QtFuture::makeExceptionalFuture<SyncReport>(std::current_exception());
    }
    whenFinished(this, run, [this](QFuture<SyncReport> finished) {
        std::optional<QString> failure;
        try {
            finished.waitForFinished();
            // waitForFinished() rethrows a stored error; a run cancelled without one returns
            // normally and has to be asked.
            if (finished.isCanceled())
                failure = QStringLiteral("cancelled");
        } catch (...) {
            failure = SyncEngine::logDescription(std::current_exception());
        }
        setSyncing(false);
        if (failure) {
            qCWarning(logStorage, "SYNC_FAILED %s", qUtf8Printable(*failure));
            setState(SyncState::error(QStringLiteral("Couldn't sync with ")
                                      + StorageProviderKinds::title(*m_primaryKind) + QLatin1Char('.')));
        } else {
            m_lastSync = Instant::now();
            refreshState();
        }
        // Asked again because the choice may have become local during the run.
        if (m_syncAgain && m_primarySync && isSyncing()) {
            // Cleared before the extra run, so a forced request that arrives during it can ask for
            // another. m_syncDone stays set, which keeps the same promise waiting.
            m_syncAgain = false;
            runSync();
            return;
        }
        m_syncAgain = false;
        // Emptied before finish(), so whoever asks for a sync in answer to it starts a new run
        // instead of joining the ended one.
        const auto done = std::move(m_syncDone);
        done->finish();
    });
}

void SyncService::changedHere()
{
    ++m_changes;
}

void SyncService::settingsPass(StorageProvider &primary, const QDateTime &now, bool forced)
{
    // Forcing skips the due check, not the need for an exchange to be set.
    if (!m_librarySettings || (!forced && !m_librarySettings->isDue(now)))
        return;
    ProviderSettingsStorage storage(primary);
    try {
        m_librarySettings->sync(storage, now);
    } catch (const StorageError &error) {
        qCWarning(logStorage, "SETTINGS_NOT_SYNCED %s", qUtf8Printable(error.description()));
    } catch (const std::exception &error) {
        qCWarning(logStorage, "SETTINGS_NOT_SYNCED %s", error.what());
    }
}

QFuture<void> SyncService::conflictsChanged()
{
    if (!m_store)
        return tasks_internal::readyFuture();
    return whenDone(
        this, m_store->unresolvedSyncConflicts(),
        [this](const std::vector<SyncConflict> &conflicts) { setConflicts(conflicts); },
        [] { qCWarning(logApp, "Reading the sync conflicts failed"); });
}

QFuture<void> SyncService::keepThisVersion(SyncKind kind, const QString &itemID)
{
    if (!m_store)
        return tasks_internal::readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(this, m_store->resolveSyncConflicts(kind, itemID), [this, done](QFuture<void> resolved) {
        try {
            resolved.waitForFinished();
        } catch (...) {
            if (m_reporter)
                m_reporter->report(std::current_exception(), QStringLiteral("Couldn't keep this version"));
        }
        // Runs after a failure too: the list is read again and the promise finishes either way.
        whenFinished(this, conflictsChanged(), [done](QFuture<void>) { done->finish(); });
    });
    return done->future();
}

QFuture<void> SyncService::useOtherVersion(const SyncConflict &conflict)
{
    if (!m_store)
        return tasks_internal::readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    auto take = [this, conflict, done] {
        whenFinished(this, m_store->useSyncConflictVersion(conflict.id), [this, conflict, done](QFuture<bool> used) {
            bool taken = false;
            try {
                // False means the version needs something missing here; a failed store call throws
                // from result() instead and gets the other alert.
                taken = used.result();
                if (!taken && m_reporter)
                    m_reporter->setErrorMessage(QStringLiteral("That version refers to something not on this ")
                                                + deviceName
                                                + QStringLiteral(" yet. Try again after the next sync."));
            } catch (...) {
                if (m_reporter)
                    m_reporter->report(std::current_exception(), QStringLiteral("Couldn't use the other version"));
            }
            if (taken)
                emit conflictVersionTaken(conflict);
            whenFinished(this, conflictsChanged(), [done](QFuture<void>) { done->finish(); });
        });
    };
    // Pending edits are saved first. The flush's own outcome isn't looked at; holdsUnsavedEdits()
    // tells afterwards whether the note still has some. The host is tested again there, since it
    // may be cleared while the flush runs.
    if (m_host)
        whenFinished(this, m_host->flushAll(), [this, conflict, take, done](QFuture<void>) {
            // Taking the other version over edits that couldn't be stored would lose them.
            if (conflict.kind == SyncKind::note && m_host && m_host->holdsUnsavedEdits(conflict.itemID)) {
                if (m_reporter)
                    m_reporter->setErrorMessage(
                        QStringLiteral("Couldn't save your changes, so the other version wasn't used."));
                // take() is skipped, so the conflict stays open and the list needs no new read.
                done->finish();
                return;
            }
            take();
        });
    else
        take();
    return done->future();
}

void SyncService::setConflicts(std::vector<SyncConflict> conflicts)
{
    if (m_conflicts == conflicts)
        return;
    m_conflicts = std::move(conflicts);
    // During a run the state stays syncing; a successful end calls refreshState() and shows the
    // new count.
    if (!m_syncing)
        refreshState();
    emit conflictsDidChange();
}

} // namespace tovra
