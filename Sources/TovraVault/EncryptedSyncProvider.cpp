#include "TovraVault/EncryptedSyncProvider.h"

#include "TovraVault/EncryptingStorageProvider.h"

namespace tovra {

EncryptedSyncProvider::EncryptedSyncProvider(std::shared_ptr<EncryptingStorageProvider> inner, NoteStore &store)
    : m_inner(std::move(inner)), m_store(store)
{
}

EncryptedSyncProvider::~EncryptedSyncProvider() = default;

StorageProviderKind EncryptedSyncProvider::kind() const
{
    return m_inner->kind();
}

ProviderAccount EncryptedSyncProvider::validate()
{
    return m_inner->validate();
}

std::optional<RemoteFile> EncryptedSyncProvider::read(const QString &path)
{
    try {
        return m_inner->read(path);
    } catch (const EncryptedRepositoryError &) {
        // A sealed attachment that doesn't open: damaged like any unreadable file.
        throw StorageError::corrupt(QStringLiteral("encrypted attachment"));
    }
}

RemoteRevision EncryptedSyncProvider::write(const QString &path, const QByteArray &data,
                                            const WriteCondition &condition)
{
    return m_inner->write(path, data, condition);
}

std::vector<RemoteEntry> EncryptedSyncProvider::list(const QString &prefix)
{
    return m_inner->list(prefix);
}

RemoteChanges EncryptedSyncProvider::changes(const std::optional<QString> &cursor)
{
    return m_inner->changes(cursor);
}

void EncryptedSyncProvider::beforeSync(const QString &target)
{
    EncryptingStorageProvider::SyncPreparation prepared;
    try {
        prepared = m_inner->prepareSync(m_store, target, target == u"primary");
    } catch (const EncryptedRepositoryError &e) {
        switch (e.kind()) {
        case EncryptedRepositoryError::Kind::readable:
            throw PlaceRefusal(PlaceRefusal::Kind::readable);
        case EncryptedRepositoryError::Kind::anotherLibrary:
            throw PlaceRefusal(PlaceRefusal::Kind::anotherLibrary);
        case EncryptedRepositoryError::Kind::otherKeys:
            throw PlaceRefusal(PlaceRefusal::Kind::otherKeys);
        case EncryptedRepositoryError::Kind::damagedFile:
            throw StorageError::corrupt(QStringLiteral("encrypted attachment"));
        }
        throw;
    }
    std::lock_guard guard(m_lock);
    m_finish[target] = prepared.finishConversion;
}

void EncryptedSyncProvider::afterSync(const QString &target)
{
    bool finish = false;
    {
        std::lock_guard guard(m_lock);
        finish = m_finish[target];
    }
    if (!finish)
        return;
    m_inner->finishConversion(&m_store, target);
    std::lock_guard guard(m_lock);
    m_finish[target] = false;
}

} // namespace tovra
