// What the sync engine asks of the library (SyncStore), and that interface over a NoteStore
// (NoteStoreSyncStore). Calls block the calling thread until the store's writer or reader
// has done the work, so they are made from the engine's queue, never from the store's own
// queues or the GUI thread. Failures are StoreError (and MergeNotStored); tests wrap the
// interface to inject faults and interleave other work between calls.
#pragma once

#include "TovraSyncItems/SyncItem.h"
#include "TovraStore/SyncRecords.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

class SyncStore {
public:
    virtual ~SyncStore() = default;

    virtual SyncItem syncItem(SyncKind kind, const QString &id) = 0;
    virtual std::optional<SyncRecord> syncRecord(const QString &target, SyncKind kind, const QString &id) = 0;
    // Keyed kind raw value + "/" + id.
    virtual std::map<QString, SyncRecord> syncRecords(const QString &target) = 0;
    // syncRecords started now, the returned call waiting for it and throwing what it threw. By
    // default read before this returns.
    virtual std::function<std::map<QString, SyncRecord>()> startReadingSyncRecords(const QString &target);
    virtual void saveSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                                const std::optional<SyncItem> &agreed) = 0;
    // saveSyncRecord started in the order of the calls made, the returned call waiting for it and
    // throwing what it threw. By default the save is done (or throws) before this returns.
    // `agreedBytes`: the agreed payload as SyncCodec::hash encodes it (empty: none), so that the
    // save needn't encode it again.
    virtual std::function<void()> startSavingSyncRecord(const QString &target, SyncKind kind, const QString &id,
                                                        const SyncRecord &record, const std::optional<SyncItem> &agreed,
                                                        const QByteArray &agreedBytes);
    // syncItem and syncRecord of each key, in order; by default one call each.
    using ItemsAndRecords = std::vector<std::pair<SyncItem, std::optional<SyncRecord>>>;
    virtual ItemsAndRecords syncItemsAndRecords(const QString &target, const std::vector<SyncKey> &keys);
    // syncItemsAndRecords started now, the returned call waiting for it and throwing what it
    // threw. By default read before this returns.
    virtual std::function<ItemsAndRecords()> startReadingSyncItemsAndRecords(const QString &target,
                                                                           const std::vector<SyncKey> &keys);
    // The hash (and a note's payload) of each item about to be uploaded, kept durably until
    // its record is saved.
    virtual void recordPendingUploads(const QString &target, const std::vector<PendingUpload> &uploads) = 0;
    // Keyed as syncRecords.
    virtual std::map<QString, QString> pendingUploads(const QString &target) = 0;
    // The payload kept with the pending upload of `hash`, if any.
    virtual std::optional<JSONValue> pendingUploadPayload(const QString &target, SyncKind kind, const QString &id,
                                                          const QString &hash) = 0;
    virtual std::optional<JSONValue> syncBase(const QString &target, SyncKind kind, const QString &id) = 0;
    virtual bool applySyncItem(const SyncItem &item) = 0;
    // Absent when the local item no longer hashes to `ifUnchangedFrom`.
    virtual std::optional<bool> applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom) = 0;
    // The guarded apply, and the record saved with it when the item is stored as received (stored
    // otherwise: what was stored, at no revision; NoteStoreSync::applySyncItem).
    virtual AppliedSyncItem applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom, const QString &target,
                                          const QString &remoteRevision) = 0;
    // The same for many items in order and in one transaction; one item's failure fails them all,
    // keeping none.
    virtual std::vector<AppliedSyncItem> applySyncItems(const std::vector<SyncItemToApply> &items,
                                                        const QString &target) = 0;
    // applySyncItems started in the order of the calls made, the returned call waiting for its
    // results and throwing what it threw. By default applied (or failed) before this returns.
    virtual std::function<std::vector<AppliedSyncItem>()> startApplyingSyncItems(
        const std::vector<SyncItemToApply> &items, const QString &target);
    // Throws MergeNotStored when the merged note can't be stored. `theirs` at `remoteRevision`
    // becomes the record of `target` in the same transaction, the note marked changed.
    virtual std::optional<bool> applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom,
                                                const SyncItem &theirs, int overlaps,
                                                const std::optional<QString> &device, const QString &target,
                                                const QString &remoteRevision) = 0;
    virtual void recordSyncConflict(const SyncItem &item, const std::optional<QString> &device) = 0;
    virtual void markSyncChanged(SyncKind kind, const QString &id) = 0;
    virtual SyncChanges syncChanges(std::int64_t after, std::int64_t limit) = 0;
    virtual std::int64_t latestSyncChange() = 0;
    // Each item's place on the change feed, for those placed after `after`; none when the store
    // can't tell (callers then take every item as changed).
    virtual std::optional<std::map<SyncKey, std::int64_t>> syncChangePlaces(std::int64_t after);
    virtual std::vector<SyncKey> allSyncKeys() = 0;
    // Forgets every record and base kept for `target`.
    virtual void clearSyncTarget(const QString &target) = 0;
    virtual std::optional<QString> syncMeta(const QString &key) = 0;
    virtual void setSyncMeta(const QString &key, const std::optional<QString> &value) = 0;
    virtual bool hasBlob(const QString &sha256) = 0;
    virtual void storeBlob(const QByteArray &data, const QString &sha256) = 0;
    virtual std::optional<QByteArray> blobData(const QString &sha256) = 0;
    virtual bool isResourceInUse(const QString &id) = 0;
    virtual void adoptSyncedDefaultNotebook(const QString &target) = 0;
    // Before many notes are received: an empty library may write them without its note list's
    // indexes, made once by makeNoteListIndexes; a run cut short leaves that to the next open.
    // True when they are out. By default nothing is left out.
    virtual bool leaveOutNoteListIndexes() { return false; }
    virtual void makeNoteListIndexes() {}
    // After each run, finished or failed: a round reads most of the library, which
    // interactive use needn't keep cached. Nothing by default.
    virtual void runEnded() {}
};

class NoteStoreSyncStore : public SyncStore {
public:
    // Not owned: the store must outlive this object and every call in flight.
    explicit NoteStoreSyncStore(NoteStore &store);

    SyncItem syncItem(SyncKind kind, const QString &id) override;
    std::optional<SyncRecord> syncRecord(const QString &target, SyncKind kind, const QString &id) override;
    std::map<QString, SyncRecord> syncRecords(const QString &target) override;
    // Queued on the store's reader, not waited for.
    std::function<std::map<QString, SyncRecord>()> startReadingSyncRecords(const QString &target) override;
    void saveSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                        const std::optional<SyncItem> &agreed) override;
    // Queued on the store's writer, not waited for. Saves started while the writer has not yet
    // begun the one before are made with it, in one transaction.
    std::function<void()> startSavingSyncRecord(const QString &target, SyncKind kind, const QString &id,
                                                const SyncRecord &record, const std::optional<SyncItem> &agreed,
                                                const QByteArray &agreedBytes) override;
    ItemsAndRecords syncItemsAndRecords(const QString &target, const std::vector<SyncKey> &keys) override;
    // Queued on the store's reader, not waited for.
    std::function<ItemsAndRecords()> startReadingSyncItemsAndRecords(const QString &target,
                                                                   const std::vector<SyncKey> &keys) override;
    void recordPendingUploads(const QString &target, const std::vector<PendingUpload> &uploads) override;
    std::map<QString, QString> pendingUploads(const QString &target) override;
    std::optional<JSONValue> pendingUploadPayload(const QString &target, SyncKind kind, const QString &id,
                                                  const QString &hash) override;
    std::optional<JSONValue> syncBase(const QString &target, SyncKind kind, const QString &id) override;
    bool applySyncItem(const SyncItem &item) override;
    std::optional<bool> applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom) override;
    AppliedSyncItem applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom, const QString &target,
                                  const QString &remoteRevision) override;
    std::vector<AppliedSyncItem> applySyncItems(const std::vector<SyncItemToApply> &items,
                                                const QString &target) override;
    // Queued on the store's writer, not waited for.
    std::function<std::vector<AppliedSyncItem>()> startApplyingSyncItems(const std::vector<SyncItemToApply> &items,
                                                                          const QString &target) override;
    std::optional<bool> applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom, const SyncItem &theirs,
                                        int overlaps, const std::optional<QString> &device, const QString &target,
                                        const QString &remoteRevision) override;
    void recordSyncConflict(const SyncItem &item, const std::optional<QString> &device) override;
    void markSyncChanged(SyncKind kind, const QString &id) override;
    SyncChanges syncChanges(std::int64_t after, std::int64_t limit) override;
    std::int64_t latestSyncChange() override;
    std::optional<std::map<SyncKey, std::int64_t>> syncChangePlaces(std::int64_t after) override;
    std::vector<SyncKey> allSyncKeys() override;
    void clearSyncTarget(const QString &target) override;
    std::optional<QString> syncMeta(const QString &key) override;
    void setSyncMeta(const QString &key, const std::optional<QString> &value) override;
    bool hasBlob(const QString &sha256) override;
    void storeBlob(const QByteArray &data, const QString &sha256) override;
    std::optional<QByteArray> blobData(const QString &sha256) override;
    bool isResourceInUse(const QString &id) override;
    void adoptSyncedDefaultNotebook(const QString &target) override;
    bool leaveOutNoteListIndexes() override;
    void makeNoteListIndexes() override;
    // The store's connections give back their page caches (NoteStore::releaseCacheMemory).
    void runEnded() override;

private:
    struct RecordSaves;
    NoteStore &m_store;
    std::shared_ptr<RecordSaves> m_saves;
};

} // namespace tovra
