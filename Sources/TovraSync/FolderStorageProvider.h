// Storage places that need no network: a repository kept as plain files in a folder
// (FolderStorageProvider) and the placeholder for a library kept on this computer only
// (LocalStorageProvider). Any thread; see StorageProvider.h.
#pragma once

#include "TovraSync/RepositoryRemoval.h"
#include "TovraSync/StorageProvider.h"

#include <memory>
#include <mutex>

namespace tovra {

// Every repository path is one file below `root`; a file's revision is a hash of its bytes.
// Calls on one root folder are serialised process-wide (a condition is checked and its write
// made under one lock; reads share it with each other), so conditions hold within one process only; other processes are kept
// out only by atomic replacement. Listings hash only files whose inode, size or change times
// moved since the root's last listing in this process. No symbolic link below the root is followed: reading or
// writing through one is permissionDenied, and listings skip them.
class FolderStorageProvider : public StorageProvider, public RepositoryRemoval {
public:
    // Without a name, the account name is the root folder's own name.
    FolderStorageProvider(QString root, StorageProviderKind kind = StorageProviderKind::folder,
                          std::optional<QString> name = std::nullopt);

    StorageProviderKind kind() const override { return m_kind; }
    const QString &root() const { return m_root; }

    ProviderAccount validate() override;
    std::optional<RemoteFile> read(const QString &path) override;
    bool readsSideBySide() const override { return true; }
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    std::vector<RemoteEntry> list(const QString &prefix) override;
    // Always a complete listing with the cursor "folder".
    RemoteChanges changes(const std::optional<QString> &cursor) override;
    using StorageProvider::changes;

    // Deletes the root folder with everything in it (links removed, never followed);
    // permissionDenied when that fails.
    void removeRepository() override;
    bool revokeAccess() override { return false; }

    // The first 16 bytes of the content's SHA-256 as 32 lower-case hex digits.
    static RemoteRevision revision(const QByteArray &data);
    // What a root folder's providers share in the process: the lock, and the revisions of files
    // already hashed, kept by inode, size and change times, so that a listing reads only files
    // that changed since the last one.
    struct Shared;
    // Every regular, non-hidden file below `folder` (not through links), its path relative to
    // `root`, sorted by path. Never fails: what can't be read is left out. Without `shared`
    // every file is read.
    static std::vector<RemoteEntry> listing(const QString &folder, const QString &root, Shared *shared = nullptr);

private:
    std::optional<RemoteFile> readLocked(const QString &path);

    StorageProviderKind m_kind;
    QString m_root;
    QString m_name;
    std::shared_ptr<Shared> m_shared; // by every provider of the same root folder
};

// "This computer": validate answers, every repository call is notConfigured.
class LocalStorageProvider : public StorageProvider {
public:
    StorageProviderKind kind() const override { return StorageProviderKind::local; }
    ProviderAccount validate() override { return {QStringLiteral("This computer"), std::nullopt}; }
    std::optional<RemoteFile> read(const QString &) override { throw StorageError::notConfigured(); }
    RemoteRevision write(const QString &, const QByteArray &, const WriteCondition &) override
    {
        throw StorageError::notConfigured();
    }
    std::vector<RemoteEntry> list(const QString &) override { throw StorageError::notConfigured(); }
    RemoteChanges changes(const std::optional<QString> &) override { throw StorageError::notConfigured(); }
    using StorageProvider::changes;
};

} // namespace tovra
