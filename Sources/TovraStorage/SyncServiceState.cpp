// The storage choice, the observed properties and the shown state.
#include "TovraStorage/SyncService.h"

#include "TovraCrypto/VaultManifest.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraSync/StorageProvider.h"

#include <QtCore/QPointer>

#include <stdexcept>

namespace tovra {

// `timers` must not be null, as the initializer list already asks it for m_lastUse. A stored setup
// caught in the middle of a storage move is settled here, either as a commit still to finish or as
// a failed move.
SyncService::SyncService(std::optional<StorageConfigurationStore> configurationStore, std::unique_ptr<SyncTimers> timers,
                         QObject *parent)
    : QObject(parent), m_timers(std::move(timers)), m_configurationStore(std::move(configurationStore)),
      m_lastUse(m_timers->now())
{
    prepareRegistrations();
    iCloudContainer = StorageProviderKinds::iCloudContainer();
    if (!m_configurationStore) {
        m_setup.kind = StorageSetupState::Kind::configured;
        m_setup.configuration = StorageConfiguration::make(ProviderConfiguration::local(), std::nullopt, std::nullopt,
                                                           m_timers->now());
    } else {
        m_setup = m_configurationStore->load();
    }
    if (m_setup.configuration && m_setup.configuration->migration) {
        const MigrationState move = *m_setup.configuration->migration;
        // For a move from local storage to iCloud, phase committing with a primary that is already
        // iCloud means the switch was saved, and start() hands the rest to finishCommit(). The
        // same phase with the primary still local ends as failed below.
        if (move.phase == MigrationState::Phase::committing && m_setup.configuration->primary == move.to) {
            // Only its commit was left; the sync moves finish it.
            m_pendingCommit = move;
        } else if (move.phase != MigrationState::Phase::failed) {
            MigrationState interrupted = move;
            interrupted.phase = MigrationState::Phase::failed;
            interrupted.failure = QStringLiteral("The change of storage was interrupted.");
            m_setup.configuration->migration = interrupted;
            if (m_configurationStore) {
                try {
                    m_configurationStore->save(*m_setup.configuration);
                } catch (const std::runtime_error &) {
                    // Shown as failed for this run all the same.
                }
            }
        }
    }
    if (m_setup.configuration)
        m_migration = m_setup.configuration->migration;
    refreshState();
}

SyncService::~SyncService()
{
    // stop() waits for the retiring runs while the members are still alive. After an earlier
    // stop() it finds null handles and an empty m_retiring, so a second run has nothing left to
    // do.
    stop();
}

std::optional<StorageProviderKind> SyncService::primaryKind() const
{
    if (!m_setup.configuration)
        return std::nullopt;
    return m_setup.configuration->primary.kind;
}

bool SyncService::isSyncing() const
{
    // Answers by the capabilities of the chosen kind, not by the presence of an engine, so it can
    // be true while none is built.
    const auto kind = primaryKind();
    return kind && StorageProviderKinds::capabilities(*kind).contains(ProviderCapabilities::remoteSync);
}

void SyncService::chooseLocal()
{
    // Through save(): an unusable file goes aside under a name of its own, so the choice that
    // Start Over kept as "storage.previous.json" stays. A save that fails changes nothing.
    save(StorageConfiguration::make(ProviderConfiguration::local(), std::nullopt, std::nullopt, m_timers->now()));
    // A commit left from an earlier move would otherwise be finished by the next start(), on top
    // of the new choice.
    m_pendingCommit.reset();
    setMigration(std::nullopt);
}

QString SyncService::primaryTitle(const QString &fallback) const
{
    const auto kind = primaryKind();
    return kind ? StorageProviderKinds::title(*kind) : fallback;
}

void SyncService::setSetup(StorageSetupState setup)
{
    if (m_setup == setup)
        return;
    // Both answers are read before the assignment so they can be compared with those of the new
    // setup: going from local storage to a kind with remoteSync emits setupChanged, then
    // isSyncingChanged.
    const bool neededSetup = needsSetup();
    const bool wasSyncing = isSyncing();
    m_setup = std::move(setup);
    emit setupChanged();
    if (neededSetup != needsSetup())
        emit needsSetupChanged();
    if (wasSyncing != isSyncing())
        emit isSyncingChanged();
}

// The setters from here to setConflicts() share one rule: an equal value returns without a signal,
// and the field is assigned before the signal, so a slot reading it back sees the new value. None
// calls refreshState(), so the shown state follows only when that runs.
void SyncService::setMigration(std::optional<MigrationState> migration)
{
    if (m_migration == migration)
        return;
    m_migration = std::move(migration);
    emit migrationChanged();
}

void SyncService::setState(SyncState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void SyncService::setLastSync(std::optional<Instant> at)
{
    if (m_lastSync == at)
        return;
    m_lastSync = at;
    emit lastSyncChanged();
}

void SyncService::setPending(std::int64_t pending)
{
    if (m_pending == pending)
        return;
    m_pending = pending;
    emit pendingChanged();
}

void SyncService::setWaiting(std::int64_t waiting)
{
    if (m_waiting == waiting)
        return;
    m_waiting = waiting;
    emit waitingChanged();
}

void SyncService::setSyncing(bool syncing)
{
    if (m_syncing == syncing)
        return;
    m_syncing = syncing;
    emit syncingChanged();
}

void SyncService::setSyncProgress(std::optional<SyncProgress> progress)
{
    if (m_syncProgress == progress)
        return;
    m_syncProgress = progress;
    emit syncProgressChanged();
}

void SyncService::setEngineProblem(std::optional<QString> problem)
{
    if (m_engineProblem == problem)
        return;
    m_engineProblem = std::move(problem);
    emit engineProblemChanged();
}

void SyncService::setEncryptedElsewhere(std::shared_ptr<const VaultManifest> manifest)
{
    // Compared by content when the pointers differ, so a manifest read again with equal content
    // raises no signal and the old object is kept. Two null pointers are equal too.
    const bool same = manifest == m_encryptedElsewhere
                   || (manifest && m_encryptedElsewhere && *manifest == *m_encryptedElsewhere);
    if (same)
        return;
    m_encryptedElsewhere = std::move(manifest);
    emit encryptedElsewhereChanged();
}

void SyncService::setConflicts(std::vector<SyncConflict> conflicts)
{
    if (m_conflicts == conflicts)
        return;
    m_conflicts = std::move(conflicts);
    emit conflictsDidChange();
}

// Picks one state by fixed priority. With remote storage, 2 conflicts and 5 pending changes show
// conflict with 2; once the conflicts are gone it shows pendingChanges with 5, and at 0 pending
// the last sync, or idle if there was none.
void SyncService::refreshState()
{
    if (!m_setup.configuration)
        return;
    const StorageConfiguration &configuration = *m_setup.configuration;
    const bool remote = isSyncing();
    // A leftover engine problem is ignored for local storage, while for remote storage it hides
    // even a move in progress. A failed move doesn't hold the state: the later cases decide.
    if (m_engineProblem && remote)
        setState(SyncState::error(*m_engineProblem));
    else if (configuration.migration && configuration.migration->phase != MigrationState::Phase::failed)
        setState(SyncState::of(SyncState::Kind::migrationInProgress));
    else if (!remote)
        setState(SyncState::of(SyncState::Kind::localOnly));
    else if (!m_conflicts.empty())
        setState(SyncState::counted(SyncState::Kind::conflict, std::int64_t(m_conflicts.size())));
    else if (m_pending >= 1)
        setState(SyncState::counted(SyncState::Kind::pendingChanges, m_pending));
    else if (m_lastSync)
        setState(SyncState::synced(*m_lastSync));
    else
        setState(SyncState::of(SyncState::Kind::idle));
}

namespace {

// "primary.pushed" as a decimal integer; anything else counts as 0.
std::int64_t syncServicePushedMark(const std::optional<QString> &text)
{
    if (!text)
        return 0;
    bool ok = false;
    const qlonglong value = text->trimmed().toLongLong(&ok);
    // toLongLong() skips surrounding blanks, so the comparison with the trimmed text is what
    // refuses them: "12" gives 12, while " 12" and "12a" give 0.
    return ok && *text == text->trimmed() ? value : 0;
}

} // namespace

// Reads the mark, then the changes after it, then the conflicts, each step starting in the
// callback of the one before. The future tells only that the chain ended: a failed read is
// swallowed and not reported to the caller.
QFuture<void> SyncService::refreshCounts()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    if (!m_host) {
        done->finish();
        return done->future();
    }
    NoteStore &store = m_host->store();
    QPointer<SyncService> self(this);
    auto readConflicts = [self, &store, done] {
        // stop() may have cleared m_host since the chain began; then the store reference is not
        // touched again.
        if (!self || !self->m_host) {
            done->finish();
            return;
        }
        whenFinished(self, store.sync().unresolvedSyncConflicts(),
                     [self, done](QFuture<std::vector<SyncConflict>> read) {
                         try {
                             self->setConflicts(resultOf(read));
                         } catch (const std::exception &) {
                             // A failed read keeps the list it had.
                         }
                         done->finish();
                     });
    };
    whenFinished(this, store.sync().syncMeta(QStringLiteral("primary.pushed")),
                 [self, &store, done, readConflicts](QFuture<std::optional<QString>> mark) {
                     std::int64_t after = 0;
                     try {
                         after = syncServicePushedMark(resultOf(mark));
                     } catch (const std::exception &) {
                         after = 0;
                     }
                     whenFinished(self, store.sync().syncChanges(after, pendingLimit),
                                  [self, readConflicts](QFuture<SyncChanges> changes) {
                                      try {
                                          self->setPending(std::int64_t(resultOf(changes).keys.size()));
                                      } catch (const std::exception &) {
                                          // The count keeps its value.
                                      }
                                      // Called after a failed read too, because once the chain has
                                      // begun `done` is finished only in there.
                                      readConflicts();
                                  });
                 });
    return done->future();
}

} // namespace tovra
