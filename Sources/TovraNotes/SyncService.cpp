#include "TovraNotes/SyncService.h"

#include "TovraNotes/ProviderSettingsStorage.h"
#include "TovraPlatform/Log.h"
#include "TovraSettings/LibrarySettingsSync.h"
#include "TovraSync/StorageProvider.h"

namespace tovra {

SyncService::SyncService(std::optional<StorageConfigurationStore> configurationStore, QObject *parent)
    : QObject(parent), m_configurationStore(std::move(configurationStore))
{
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

void SyncService::conflictsChanged()
{
    // Without a sync engine there is nothing to read: the list stays as it is.
}

void SyncService::setConflicts(std::vector<SyncConflict> conflicts)
{
    if (m_conflicts == conflicts)
        return;
    m_conflicts = std::move(conflicts);
    emit conflictsDidChange();
}

} // namespace tovra
