#include "TovraStorage/ProviderSettingsStorage.h"

#include "TovraSync/StorageProvider.h"

namespace tovra {

std::unique_lock<std::mutex> ProviderSettingsStorage::open()
{
    std::unique_lock held(m_lock);
    if (m_closed)
        throw Cancelled();
    return held;
}

void ProviderSettingsStorage::close()
{
    std::lock_guard held(m_lock);
    m_closed = true;
}

std::optional<SettingsFileStorage::File> ProviderSettingsStorage::read(const QString &path)
{
    const auto held = open();
    std::optional<RemoteFile> file = m_provider.read(path);
    if (!file)
        return std::nullopt;
    return File{std::move(file->data), std::move(file->revision.value)};
}

void ProviderSettingsStorage::write(const QString &path, const QByteArray &data, const Condition &condition)
{
    const auto held = open();
    try {
        m_provider.write(path, data,
                         condition ? WriteCondition::matching(RemoteRevision(*condition)) : WriteCondition::absent());
    } catch (const StorageError &error) {
        if (error.kind() == StorageError::Kind::conflict)
            throw Conflict();
        throw;
    }
}

} // namespace tovra
