#include "TovraStorage/ProviderSettingsStorage.h"

#include "TovraSync/StorageProvider.h"

namespace tovra {

std::optional<SettingsFileStorage::File> ProviderSettingsStorage::read(const QString &path)
{
    std::optional<RemoteFile> file = m_provider.read(path);
    if (!file)
        return std::nullopt;
    return File{std::move(file->data), std::move(file->revision.value)};
}

void ProviderSettingsStorage::write(const QString &path, const QByteArray &data, const Condition &condition)
{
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
