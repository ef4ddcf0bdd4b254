#include "TovraNotes/SyncService.h"

#include "TovraPlatform/Log.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

#include <stdexcept>

namespace tovra {

StorageConfigurationStore::StorageConfigurationStore(const QString &dataDirectory)
    : m_url(QDir(dataDirectory).filePath(QStringLiteral("storage.json")))
{
}

StorageConfigurationStore::Loaded StorageConfigurationStore::load() const
{
    QFile file(m_url);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {Setup::invalid, {}, QStringLiteral("The storage settings can't be read.")};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("configurationVersion"));
    const QJsonObject primary = object.value(QStringLiteral("primary")).toObject();
    const QString kind = primary.value(QStringLiteral("kind")).toString();
    if (error.error != QJsonParseError::NoError || !document.isObject() || !version.isDouble() || kind.isEmpty()
        || !object.value(QStringLiteral("configuredAt")).isString())
        return {Setup::invalid, {}, QStringLiteral("The storage settings are damaged.")};
    if (version.toDouble() > 1)
        return {Setup::invalid, {}, QStringLiteral("The storage settings were saved by a newer version of TovraNotes.")};
    return {Setup::configured, kind, {}};
}

void StorageConfigurationStore::saveLocal() const
{
    QJsonObject primary{{QStringLiteral("kind"), QStringLiteral("local")}};
    // Whole seconds, without a fraction.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    QJsonObject object{{QStringLiteral("configurationVersion"), 1},
                       {QStringLiteral("primary"), primary},
                       {QStringLiteral("configuredAt"), now}};
    QDir().mkpath(QFileInfo(m_url).absolutePath());
    QSaveFile file(m_url);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        throw std::runtime_error("storage settings not written");
}

SyncService::SyncService(std::optional<StorageConfigurationStore> configurationStore, QObject *parent)
    : QObject(parent), m_configurationStore(std::move(configurationStore))
{
    if (m_configurationStore)
        m_needsSetup = m_configurationStore->load().setup != StorageConfigurationStore::Setup::configured;
}

void SyncService::chooseLocal()
{
    if (m_configurationStore)
        m_configurationStore->saveLocal();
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
