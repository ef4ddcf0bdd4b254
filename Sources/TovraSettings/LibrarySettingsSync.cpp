#include "TovraSettings/LibrarySettingsSync.h"

#include "TovraPlatform/Log.h"
#include "TovraSettings/DeviceSettings.h"
#include "TovraSettings/LibrarySettingsFile.h"
#include "TovraSettings/SettingsScope.h"

namespace tovra {

namespace {

constexpr int maxRetries = 2;

} // namespace

LibrarySettingsSync::LibrarySettingsSync(DeviceSettings &settings) : m_settings(settings)
{
}

bool LibrarySettingsSync::isDue(const QDateTime &now) const
{
    if (m_dirty || !m_lastRead)
        return true;
    // A clock set back puts the last read in the future; waiting for it to come round again
    // could take far longer than the interval, so read now and start over from the new time.
    const qint64 elapsed = m_lastRead->msecsTo(now);
    return elapsed < 0 || elapsed >= qint64(interval * 1000);
}

LibrarySettingsSync::Outcome LibrarySettingsSync::sync(SettingsFileStorage &storage, const QDateTime &now)
{
    m_dirty = false;
    try {
        const Outcome outcome = run(storage, now);
        m_lastError = nullptr;
        return outcome;
    } catch (...) {
        m_dirty = true;
        m_lastError = std::current_exception();
        qCInfo(logSettings, "SETTINGS_SYNC_FAILED");
        throw;
    }
}

LibrarySettingsSync::Outcome LibrarySettingsSync::run(SettingsFileStorage &storage, const QDateTime &now)
{
    const QString path = QLatin1String(LibrarySettingsFile::path);
    for (int retries = 0;; ++retries) {
        const std::optional<SettingsFileStorage::File> file = storage.read(path);
        std::optional<LibrarySettingsFile> decoded;
        if (file) {
            try {
                decoded = LibrarySettingsFile::decode(file->data);
            } catch (const LibrarySettingsFile::Damaged &) {
                qCInfo(logSettings, "SETTINGS_FILE_DAMAGED");
            }
        }
        if (decoded) {
            const QStringList changed = m_settings.merge(decoded->settings());
            if (!changed.isEmpty() && received)
                received(changed);
        }
        m_lastRead = now;
        if (decoded && decoded->isNewer())
            return Outcome::newerFile;

        const SettingsDocument local = SettingsScope::shared(m_settings.document());
        if ((decoded && decoded->settings() == local) || (!file && local.empty()))
            return Outcome::unchanged;
        const QByteArray bytes = LibrarySettingsFile(local).encoded();
        try {
            storage.write(path, bytes, file ? SettingsFileStorage::Condition(file->revision) : std::nullopt);
            return Outcome::written;
        } catch (const SettingsFileStorage::Conflict &) {
            if (retries >= maxRetries)
                throw;
        }
    }
}

} // namespace tovra
