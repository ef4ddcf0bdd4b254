/*
 * Tracks whether storage still has to be set up and which sync conflicts are open, and carries out
 * the user's answer to a conflict. An answer runs as a chain of futures: the store's change, then
 * conflictsChanged() to read the list again, then the end of the returned future. A failed store
 * change goes to the reporter and not into that future, so a caller learns only that the work has
 * ended. Without a store these calls finish at once.
 */
#include "TovraNotes/SyncService.h"

#include "TovraNotes/Continuation.h"
#include "TovraNotes/ProviderSettingsStorage.h"
#include "TovraNotes/Reporter.h"
#include "TovraNotes/TaskFutures.h"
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
    // An invalid configuration counts as needing setup just like a missing one.
    if (m_configurationStore)
        m_needsSetup = m_configurationStore->load().kind != StorageSetupState::Kind::configured;
}

void SyncService::chooseLocal()
{
    if (m_configurationStore) {
        if (m_configurationStore->load().kind == StorageSetupState::Kind::invalid)
            m_configurationStore->setAside();
        m_configurationStore->save(
            StorageConfiguration::make(ProviderConfiguration::local(), std::nullopt, std::nullopt, Instant::now()));
    }
    // Only the step out of the setup state is announced; a later call saves the local
    // configuration again but emits nothing.
    if (m_needsSetup) {
        m_needsSetup = false;
        emit needsSetupChanged();
    }
}

void SyncService::start(SyncHost *host)
{
    m_host = host;
    m_started = true;
}

void SyncService::changedHere()
{
    ++m_changes;
}

// `forced` skips only the isDue() test. Storage errors and standard exceptions end in the log, so
// a failed settings pass doesn't stop the caller.
void SyncService::settingsPass(StorageProvider &primary, const QDateTime &now, bool forced)
{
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
        // The list is read again after a failure too, and `done` finishes only after that, so a
        // caller that waits finds the conflicts up to date if the read succeeded.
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
    // `conflict` is captured by value: the steps run after this method has returned, and a
    // reference into m_conflicts would dangle once setConflicts() replaces the list.
    auto take = [this, conflict, done] {
        whenFinished(this, m_store->useSyncConflictVersion(conflict.id), [this, conflict, done](QFuture<bool> used) {
            bool taken = false;
            try {
                // False means the store didn't take the version and gets its own message; an
                // exception goes to the reporter and leaves `taken` false.
                taken = used.result();
                if (!taken && m_reporter)
                    m_reporter->setErrorMessage(QStringLiteral("That version refers to something not on this ")
                                                + deviceName
                                                + QStringLiteral(" yet. Try again after the next sync."));
            } catch (...) {
                if (m_reporter)
                    m_reporter->report(std::current_exception(), QStringLiteral("Couldn't use the other version"));
            }
            // Sent before the list is read again, so a slot may still find this conflict in it.
            if (taken)
                emit conflictVersionTaken(conflict);
            whenFinished(this, conflictsChanged(), [done](QFuture<void>) { done->finish(); });
        });
    };
    if (m_host)
        // Taken even when a save failed: the edits stay in their autosaver.
        whenFinished(this, m_host->flushAll(), [take](QFuture<void>) { take(); });
    else
        take();
    return done->future();
}

void SyncService::setConflicts(std::vector<SyncConflict> conflicts)
{
    // Reading an unchanged list again emits nothing. The comparison includes the order, so the
    // same conflicts in another order count as a change.
    if (m_conflicts == conflicts)
        return;
    m_conflicts = std::move(conflicts);
    emit conflictsDidChange();
}

} // namespace tovra
