// The storage place that keeps a repository as records of a CloudRecordStore under a root
// folder. Holds no state of its own: the record store serialises and guards its calls, so
// any thread may call it. The change token travels as the cursor (standard Base64).
#pragma once

#include "TovraSync/CloudRecordStore.h"
#include "TovraSync/RepositoryRemoval.h"
#include "TovraSync/StorageProvider.h"

#include <memory>

namespace tovra {

class ICloudStorageProvider : public StorageProvider, public RepositoryRemoval {
public:
    // Leading and trailing "/" of the root are dropped.
    ICloudStorageProvider(std::shared_ptr<CloudRecordStore> store, const QString &root);

    StorageProviderKind kind() const override { return StorageProviderKind::iCloud; }
    const QString &root() const { return m_root; }

    QString accountID() { return m_store->accountID(); }
    ProviderAccount validate() override;
    std::optional<RemoteFile> read(const QString &path) override;
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    std::vector<RemoteEntry> list(const QString &prefix) override;
    RemoteChanges changes(const std::optional<QString> &cursor) override;
    using StorageProvider::changes;

    // Resets the store's zone; a repository under a root is never removed record by record
    // (notConfigured).
    void removeRepository() override;
    bool revokeAccess() override { return false; }

private:
    // The record path; corrupt("Not a repository path: " + the path) for a path that is not one.
    QString full(const QString &path) const;
    // The repository path of a record path; absent outside the root.
    std::optional<QString> inside(const QString &recordPath) const;

    std::shared_ptr<CloudRecordStore> m_store;
    QString m_root;
};

} // namespace tovra
