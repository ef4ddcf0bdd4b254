// The provider the sync service syncs an encrypted library through: the encrypting provider
// over the place, readied before every run of a target (sealing, the shared manifest) and its
// conversion finished after a run that needed one. Refusals of the place, and a sealed
// attachment that doesn't open, become PlaceRefusal.
// Threading as the wrapped provider's; the per-target state sits under one mutex never held
// across a call.
#pragma once

#include "TovraSync/PreparedProvider.h"
#include "TovraSync/StorageProvider.h"

#include <map>
#include <memory>
#include <mutex>

namespace tovra {

class EncryptingStorageProvider;
class NoteStore;

class EncryptedSyncProvider final : public StorageProvider, public PreparedProvider {
public:
    // Not owned: the store must outlive every run through this provider.
    EncryptedSyncProvider(std::shared_ptr<EncryptingStorageProvider> inner, NoteStore &store);
    ~EncryptedSyncProvider() override;

    const std::shared_ptr<EncryptingStorageProvider> &inner() const { return m_inner; }

    StorageProviderKind kind() const override;
    ProviderAccount validate() override;
    std::optional<RemoteFile> read(const QString &path) override;
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    std::optional<PreparedWrite> prepareWrite(const QString &path, const QByteArray &data) const override;
    RemoteRevision writePrepared(const QString &path, const QByteArray &data, const WriteCondition &condition,
                                 PreparedWrite prepared) override;
    std::vector<RemoteEntry> list(const QString &prefix) override;
    RemoteChanges changes(const std::optional<QString> &cursor) override;
    void watchCancellation(const std::atomic<bool> *flag) override;
    using StorageProvider::changes;

    // "primary" is the target that pulls while sealing and adopts key slots changed elsewhere.
    void beforeSync(const QString &target) override;
    void afterSync(const QString &target) override;
    void prepareRepository() override;
    PlaceNews takeNews(const QString &target) override;

private:
    std::shared_ptr<EncryptingStorageProvider> m_inner;
    NoteStore &m_store;
    std::mutex m_lock;
    std::map<QString, bool> m_finish; // targets whose conversion is owed after the run
    std::map<QString, PlaceNews> m_news;
};

} // namespace tovra
