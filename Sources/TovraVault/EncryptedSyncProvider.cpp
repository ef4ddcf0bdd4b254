/*
 * Passes storage calls through to the encrypting provider and puts a preparing and a finishing
 * step around each run of a target. beforeSync readies the place and notes, per target, whether a
 * conversion is owed and what happened to the key slots. afterSync must follow the run: it flushes
 * the ledger, completes an owed conversion and adds the result to the same news, which takeNews
 * hands out once. Reading and preparing turn the encrypting provider's refusals into PlaceRefusal,
 * while the other calls let errors through unchanged.
 */
#include "TovraVault/EncryptedSyncProvider.h"

#include "TovraVault/EncryptingStorageProvider.h"

namespace tovra {

namespace {

// The place's refusal as the sync service words it.
[[noreturn]] void refuseAsPlace(const EncryptedRepositoryError &e)
{
    switch (e.kind()) {
    case EncryptedRepositoryError::Kind::readable:
        throw PlaceRefusal(PlaceRefusal::Kind::readable);
    case EncryptedRepositoryError::Kind::anotherLibrary:
        throw PlaceRefusal(PlaceRefusal::Kind::anotherLibrary);
    case EncryptedRepositoryError::Kind::otherKeys:
        throw PlaceRefusal(PlaceRefusal::Kind::otherKeys);
    case EncryptedRepositoryError::Kind::damagedFile:
        break;
    }
    // Reached for a damaged file and for any value without a case, so the function never returns,
    // as its attribute promises.
    throw PlaceRefusal(PlaceRefusal::Kind::damagedFile);
}

// Takes bodies with or without a result. The handler needs no return value because refuseAsPlace
// doesn't return; exceptions of other types pass through.
template <typename F>
auto refusingAsPlace(F &&body) -> decltype(body())
{
    try {
        return body();
    } catch (const EncryptedRepositoryError &e) {
        refuseAsPlace(e);
    }
}

} // namespace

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
    } catch (const EncryptedRepositoryError &e) {
        // A sealed attachment that doesn't open stops the run: trying again soon opens it no better.
        refuseAsPlace(e);
    }
}

RemoteRevision EncryptedSyncProvider::write(const QString &path, const QByteArray &data,
                                            const WriteCondition &condition)
{
    return m_inner->write(path, data, condition);
}

std::optional<PreparedWrite> EncryptedSyncProvider::prepareWrite(const QString &path, const QByteArray &data) const
{
    return m_inner->prepareWrite(path, data);
}

RemoteRevision EncryptedSyncProvider::writePrepared(const QString &path, const QByteArray &data,
                                                    const WriteCondition &condition, PreparedWrite prepared)
{
    return m_inner->writePrepared(path, data, condition, std::move(prepared));
}

std::vector<RemoteEntry> EncryptedSyncProvider::list(const QString &prefix)
{
    return m_inner->list(prefix);
}

RemoteChanges EncryptedSyncProvider::changes(const std::optional<QString> &cursor)
{
    return m_inner->changes(cursor);
}


// prepareSync runs before the lock is taken, as it works at the place and may pull. If it throws,
// the notes for the target stay as the previous run left them.
void EncryptedSyncProvider::beforeSync(const QString &target)
{
    const EncryptingStorageProvider::SyncPreparation prepared =
        refusingAsPlace([&] { return m_inner->prepareSync(m_store, target, target == u"primary"); });
    using Outcome = EncryptingStorageProvider::ManifestOutcome;
    std::lock_guard guard(m_lock);
    m_finish[target] = prepared.finishConversion;
    PlaceNews &news = m_news[target];
    // Other outcomes leave the news alone, so an adoption reported by an earlier run and not yet
    // taken isn't lost.
    if (prepared.manifest == Outcome::adopted)
        news.secrets = PlaceNews::Secrets::adopted;
    else if (prepared.manifest == Outcome::replacedOther)
        news.secrets = PlaceNews::Secrets::replacedOther;
}

void EncryptedSyncProvider::prepareRepository()
{
    refusingAsPlace([&] { m_inner->prepareRepository(); });
}

// Removes what it returns, so a second call without a run in between gives empty news.
PlaceNews EncryptedSyncProvider::takeNews(const QString &target)
{
    std::lock_guard guard(m_lock);
    const auto it = m_news.find(target);
    if (it == m_news.end())
        return {};
    const PlaceNews news = it->second;
    m_news.erase(it);
    return news;
}

void EncryptedSyncProvider::afterSync(const QString &target)
{
    // A run whose uploads the ledger didn't keep doesn't end as a success.
    m_inner->flushLedger();
    bool finish = false;
    {
        std::lock_guard guard(m_lock);
        // A target that beforeSync hasn't seen gets false here, so nothing is converted for it.
        finish = m_finish[target];
    }
    if (!finish)
        return;
    // Comes after the flush, so a flush that throws leaves the readable files in place. The flag
    // is cleared after this call returns, so a conversion that fails stays owed.
    const int overwritten = m_inner->finishConversion(&m_store, target);
    // Read after finishConversion, which sets this count from the target's keep list.
    const int kept = m_inner->keptReadable();
    std::lock_guard guard(m_lock);
    m_finish[target] = false;
    PlaceNews &news = m_news[target];
    news.converted = true;
    news.overwritten = overwritten;
    news.keptReadable = kept;
}

void EncryptedSyncProvider::watchCancellation(const std::atomic<bool> *flag)
{
    m_inner->watchCancellation(flag);
}

} // namespace tovra
