/*
 * Carries the sync engine's calls over to the NoteStore's sync object, which answers through
 * futures, and turns those futures back into plain calls. A blocking method waits in await, so a
 * result or a failure reaches the caller as if the work had been done on its own thread. The start
 * methods queue the work first and return a function that waits for it later, letting the engine
 * read, save and apply while it does something else. SyncStore's own versions of them do the work
 * at once through the blocking methods, so another store needs no queues. Single record saves
 * share one more piece of state, a batch that collects them until the writer takes it.
 */
#include "TovraSync/SyncStore.h"

#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <mutex>

namespace tovra {

namespace {

template <typename T>
T await(QFuture<T> future)
{
    return resultOf(future);
}

// A void future has no result to fetch, but waitForFinished rethrows an exception stored in it, so
// a failed write still reaches the caller. Being no template, this overload is chosen over the one
// above for QFuture<void>.
void await(QFuture<void> future)
{
    future.waitForFinished();
}

} // namespace

// The record saves handed to a writer job that hasn't started yet: later saves join it, so
// that a writer that falls behind an upload per record commits once for many.
struct NoteStoreSyncStore::RecordSaves {
    // Guards both fields below and the contents of the open vector, which callers append to and
    // the writer job takes.
    std::mutex mutex;
    // Null when no batch can be joined: before the first save, and from when the writer takes a
    // batch until the next save.
    std::shared_ptr<std::vector<SyncRecordSave>> open;
    // The job that will write the open batch; every save in that batch waits on this same future,
    // so if the job fails, each of them sees the failure.
    QFuture<void> openJob;
};

// m_saves is shared because the queued job keeps its own reference: the mutex and the batch stay
// alive for it even if this object goes first.
NoteStoreSyncStore::NoteStoreSyncStore(NoteStore &store)
    : m_store(store), m_saves(std::make_shared<RecordSaves>())
{
}

SyncItem NoteStoreSyncStore::syncItem(SyncKind kind, const QString &id)
{
    return await(m_store.sync().syncItem(kind, id));
}

std::optional<SyncRecord> NoteStoreSyncStore::syncRecord(const QString &target, SyncKind kind, const QString &id)
{
    return await(m_store.sync().syncRecord(target, kind, id));
}

std::map<QString, SyncRecord> NoteStoreSyncStore::syncRecords(const QString &target)
{
    QFuture<std::map<QString, SyncRecord>> reading = m_store.sync().syncRecords(target);
    return takeFinished(reading); // a whole library's records: moved, not copied
}

// The map sits behind a shared pointer so that the returned function can be copied, as
// std::function requires, and still move the map out. Call it once: a second call finds a map
// already moved from. A failed read throws from here, not from the returned function.
std::function<std::map<QString, SyncRecord>()> SyncStore::startReadingSyncRecords(const QString &target)
{
    auto read = std::make_shared<std::map<QString, SyncRecord>>(syncRecords(target));
    return [read] { return std::move(*read); };
}

std::function<std::map<QString, SyncRecord>()> NoteStoreSyncStore::startReadingSyncRecords(const QString &target)
{
    QFuture<std::map<QString, SyncRecord>> reading = m_store.sync().syncRecords(target);
    // Mutable because the result is taken out of the captured future, so this too is to be called
    // once.
    return [reading]() mutable { return takeFinished(reading); };
}

// Queued as a job of its own; it doesn't join the open batch of startSavingSyncRecord.
void NoteStoreSyncStore::saveSyncRecord(const QString &target, SyncKind kind, const QString &id,
                                        const SyncRecord &record, const std::optional<SyncItem> &agreed)
{
    await(m_store.sync().saveSyncRecord(target, kind, id, record, agreed));
}

std::function<void()> SyncStore::startSavingSyncRecord(const QString &target, SyncKind kind, const QString &id,
                                                      const SyncRecord &record, const std::optional<SyncItem> &agreed,
                                                      const QByteArray &)
{
    saveSyncRecord(target, kind, id, record, agreed);
    return [] {};
}

// Saves A, B and C started before the writer gets to A's job make one batch: A queues the job, B
// and C only append, and the job takes all three. D, started after that, finds no open batch and
// queues a new job.
std::function<void()> NoteStoreSyncStore::startSavingSyncRecord(const QString &target, SyncKind kind,
                                                                const QString &id, const SyncRecord &record,
                                                                const std::optional<SyncItem> &agreed,
                                                                const QByteArray &agreedBytes)
{
    const std::lock_guard lock(m_saves->mutex);
    if (!m_saves->open) {
        auto open = std::make_shared<std::vector<SyncRecordSave>>();
        m_saves->open = open;
        // Queued, never run here, so the job's take can't meet this lock held.
        m_saves->openJob = m_store.sync().saveSyncRecords([saves = m_saves, open] {
            // Waits out an append in progress. Once open is reset under this lock, no later save
            // can reach the vector, so nothing is added to a batch already taken.
            const std::lock_guard taking(saves->mutex);
            if (saves->open == open)
                saves->open.reset();
            return std::move(*open);
        });
    }
    // Given the bytes, the writer holds no payload of its own to free.
    if (agreedBytes.isEmpty())
        m_saves->open->push_back({target, kind, id, record, agreed, {}});
    else
        m_saves->open->push_back({target, kind, id, record, std::nullopt, agreedBytes});
    // Copied while the lock is held, since a later batch replaces openJob and this save must wait
    // for its own.
    QFuture<void> saving = m_saves->openJob;
    return [saving] { await(saving); };
}

SyncStore::ItemsAndRecords SyncStore::syncItemsAndRecords(const QString &target, const std::vector<SyncKey> &keys)
{
    std::vector<std::pair<SyncItem, std::optional<SyncRecord>>> out;
    out.reserve(keys.size());
    for (const auto &[kind, id] : keys) {
        // Read in a statement of its own, so the item always comes before its record; the order of
        // two calls within one argument list isn't fixed.
        SyncItem item = syncItem(kind, id);
        out.emplace_back(std::move(item), syncRecord(target, kind, id));
    }
    return out;
}

// One request for the whole list: 50 keys cost one wait, where the default makes 100 calls.
SyncStore::ItemsAndRecords NoteStoreSyncStore::syncItemsAndRecords(const QString &target,
                                                                  const std::vector<SyncKey> &keys)
{
    return await(m_store.sync().syncItemsAndRecords(target, keys));
}

std::function<SyncStore::ItemsAndRecords()> SyncStore::startReadingSyncItemsAndRecords(const QString &target,
                                                                                     const std::vector<SyncKey> &keys)
{
    auto read = std::make_shared<ItemsAndRecords>(syncItemsAndRecords(target, keys));
    return [read] { return std::move(*read); };
}

std::function<SyncStore::ItemsAndRecords()> NoteStoreSyncStore::startReadingSyncItemsAndRecords(
    const QString &target, const std::vector<SyncKey> &keys)
{
    // Two levels of futures: the outer one gives the list, and each item in it is a future of its
    // own, decoded on the pool.
    QFuture<std::vector<NoteStoreSync::ItemOnPool>> reading =
        m_store.sync().syncItemsAndRecordsDecodedOnPool(target, keys);
    return [reading]() mutable {
        std::vector<NoteStoreSync::ItemOnPool> read = takeFinished(reading);
        ItemsAndRecords out;
        out.reserve(read.size());
        // Items are taken in the list's order whichever is decoded first, so the results stay in
        // step with the keys.
        for (auto &[item, record] : read)
            out.emplace_back(takeFinished(item), std::move(record));
        return out;
    };
}

// Returns once the store has finished, so an upload begun afterwards already has its hash kept.
void NoteStoreSyncStore::recordPendingUploads(const QString &target, const std::vector<PendingUpload> &uploads)
{
    await(m_store.sync().recordPendingUploads(target, uploads));
}

std::map<QString, QString> NoteStoreSyncStore::pendingUploads(const QString &target)
{
    return await(m_store.sync().pendingUploads(target));
}

std::optional<JSONValue> NoteStoreSyncStore::pendingUploadPayload(const QString &target, SyncKind kind,
                                                                  const QString &id, const QString &hash)
{
    return await(m_store.sync().pendingUploadPayload(target, kind, id, hash));
}

std::optional<JSONValue> NoteStoreSyncStore::syncBase(const QString &target, SyncKind kind, const QString &id)
{
    return await(m_store.sync().syncBase(target, kind, id));
}

bool NoteStoreSyncStore::applySyncItem(const SyncItem &item)
{
    return await(m_store.sync().applySyncItem(item));
}

std::optional<bool> NoteStoreSyncStore::applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom)
{
    return await(m_store.sync().applySyncItem(item, ifUnchangedFrom));
}

AppliedSyncItem NoteStoreSyncStore::applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom,
                                                  const QString &target, const QString &remoteRevision)
{
    return await(m_store.sync().applySyncItem(item, ifUnchangedFrom, target, remoteRevision));
}

std::vector<AppliedSyncItem> NoteStoreSyncStore::applySyncItems(const std::vector<SyncItemToApply> &items,
                                                                const QString &target)
{
    return await(m_store.sync().applySyncItems(items, target));
}

std::function<std::vector<AppliedSyncItem>()> SyncStore::startApplyingSyncItems(
    const std::vector<SyncItemToApply> &items, const QString &target)
{
    // Unlike the other defaults, a failure is kept and thrown by the returned function, so a
    // caller with several batches started meets it when it waits for that batch. The results are
    // copied out, so this function may be called again.
    try {
        return [results = applySyncItems(items, target)] { return results; };
    } catch (...) {
        return [error = std::current_exception()]() -> std::vector<AppliedSyncItem> { std::rethrow_exception(error); };
    }
}

std::function<std::vector<AppliedSyncItem>()> NoteStoreSyncStore::startApplyingSyncItems(
    const std::vector<SyncItemToApply> &items, const QString &target)
{
    QFuture<std::vector<AppliedSyncItem>> applying = m_store.sync().applySyncItems(items, target);
    return [applying] { return await(applying); };
}

std::optional<bool> NoteStoreSyncStore::applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom,
                                                        const SyncItem &theirs, int overlaps,
                                                        const std::optional<QString> &device, const QString &target,
                                                        const QString &remoteRevision)
{
    return await(m_store.sync().applyMergedNote(merged, ifUnchangedFrom, theirs, overlaps, device, target, remoteRevision));
}

void NoteStoreSyncStore::recordSyncConflict(const SyncItem &item, const std::optional<QString> &device)
{
    await(m_store.sync().recordSyncConflict(item, device));
}

void NoteStoreSyncStore::markSyncChanged(SyncKind kind, const QString &id)
{
    await(m_store.sync().markSyncChanged(kind, id));
}

// No places rather than an empty map: an empty map would say that nothing changed after the given
// place.
std::optional<std::map<SyncKey, std::int64_t>> SyncStore::syncChangePlaces(std::int64_t)
{
    return std::nullopt;
}

std::optional<std::map<SyncKey, std::int64_t>> NoteStoreSyncStore::syncChangePlaces(std::int64_t after)
{
    return await(m_store.sync().syncChangePlaces(after));
}

SyncChanges NoteStoreSyncStore::syncChanges(std::int64_t after, std::int64_t limit)
{
    return await(m_store.sync().syncChanges(after, limit));
}

std::int64_t NoteStoreSyncStore::latestSyncChange()
{
    return await(m_store.sync().latestSyncChange());
}

std::vector<SyncKey> NoteStoreSyncStore::allSyncKeys()
{
    return await(m_store.sync().allSyncKeys());
}

void NoteStoreSyncStore::clearSyncTarget(const QString &target)
{
    await(m_store.sync().clearSyncTarget(target));
}

std::optional<QString> NoteStoreSyncStore::syncMeta(const QString &key)
{
    return await(m_store.sync().syncMeta(key));
}

void NoteStoreSyncStore::setSyncMeta(const QString &key, const std::optional<QString> &value)
{
    await(m_store.sync().setSyncMeta(key, value));
}

// Unlike its neighbours, this goes without await; the answer is returned as it comes.
bool NoteStoreSyncStore::hasBlob(const QString &sha256)
{
    return m_store.sync().hasBlob(sha256);
}

void NoteStoreSyncStore::storeBlob(const QByteArray &data, const QString &sha256)
{
    await(m_store.sync().storeBlob(data, sha256));
}

std::optional<QByteArray> NoteStoreSyncStore::blobData(const QString &sha256)
{
    return await(m_store.sync().blobData(sha256));
}

bool NoteStoreSyncStore::isResourceInUse(const QString &id)
{
    return await(m_store.sync().isResourceInUse(id));
}

void NoteStoreSyncStore::adoptSyncedDefaultNotebook(const QString &target)
{
    await(m_store.sync().adoptSyncedDefaultNotebook(target));
}

bool NoteStoreSyncStore::leaveOutNoteListIndexes()
{
    return await(m_store.sync().leaveOutNoteListIndexes());
}

void NoteStoreSyncStore::makeNoteListIndexes()
{
    await(m_store.sync().makeNoteListIndexes());
}

void NoteStoreSyncStore::runEnded()
{
    m_store.releaseCacheMemory();
}

} // namespace tovra
