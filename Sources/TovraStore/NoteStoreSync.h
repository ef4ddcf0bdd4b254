// What the sync engine reads and writes: changes, items, records, bases, conflicts and blobs.
// Targets name the repositories synced with ("primary", "secondary", "migration-" + id);
// records, bases and keys are per target. Any thread.
#pragma once

#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/SyncRecords.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreSync {
public:
    explicit NoteStoreSync(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreSync(const NoteStoreSync &) = delete;
    NoteStoreSync &operator=(const NoteStoreSync &) = delete;

    // ("primary", "secondary", "migration-" + id); records, bases and keys are per target. ---

    QFuture<SyncChanges> syncChanges(std::int64_t after, std::int64_t limit);
    QFuture<std::int64_t> latestSyncChange();
    // Each item's place on the change feed, for those placed after `after`.
    QFuture<std::map<SyncKey, std::int64_t>> syncChangePlaces(std::int64_t after);
    QFuture<std::vector<SyncKey>> allSyncKeys();
    // The item as the reader sees it; a tombstone when the record is gone.
    QFuture<SyncItem> syncItem(SyncKind kind, const QString &id);
    QFuture<void> markSyncChanged(SyncKind kind, const QString &id);
    QFuture<std::optional<SyncRecord>> syncRecord(const QString &target, SyncKind kind, const QString &id);
    QFuture<std::map<QString, SyncRecord>> syncRecords(const QString &target);
    QFuture<void> saveSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                                 const std::optional<SyncItem> &agreed);
    // The saves `take` returns, in order and in one transaction; `take` is called on the writer
    // when the job starts, so saves handed to it until then are made by this job.
    QFuture<void> saveSyncRecords(std::function<std::vector<SyncRecordSave>()> take);
    // syncItem and syncRecord of each key, in order, in one reader call.
    QFuture<std::vector<std::pair<SyncItem, std::optional<SyncRecord>>>> syncItemsAndRecords(
        const QString &target, const std::vector<SyncKey> &keys);

    // The same for the push: each note's document decoded on the pool while the reader reads on,
    // so each item comes as a future.
    using ItemOnPool = std::pair<QFuture<SyncItem>, std::optional<SyncRecord>>;
    QFuture<std::vector<ItemOnPool>> syncItemsAndRecordsDecodedOnPool(const QString &target,
                                                                      const std::vector<SyncKey> &keys);

    // What an upload leaves until its record is saved (SyncWriter::recordPendingUploads).
    QFuture<void> recordPendingUploads(const QString &target, const std::vector<PendingUpload> &uploads);
    QFuture<std::map<QString, QString>> pendingUploads(const QString &target);
    QFuture<std::optional<JSONValue>> pendingUploadPayload(const QString &target, SyncKind kind, const QString &id,
                                                           const QString &hash);
    QFuture<std::optional<JSONValue>> syncBase(const QString &target, SyncKind kind, const QString &id);
    QFuture<std::optional<QString>> syncMeta(const QString &key);
    // Keys starting with `prefix` (ending in an ASCII character) and their values.
    QFuture<std::map<QString, QString>> syncMetaStartingWith(const QString &prefix);
    QFuture<void> setSyncMeta(const QString &key, const std::optional<QString> &value);
    // Keeps the larger of the stored number and `value` in one statement (SyncWriter::raiseSyncMeta).
    QFuture<void> raiseSyncMeta(const QString &key, std::uint64_t value);
    // The same for every pair `take` returns, in one transaction; `take` is called on the
    // writer when the job starts, so pairs handed to it until then are kept by this job.
    using MetaRaises = std::vector<std::pair<QString, std::uint64_t>>;
    QFuture<void> raiseSyncMetas(std::function<MetaRaises()> take);
    QFuture<void> clearSyncTarget(const QString &target);
    QFuture<void> forgetRemoteRevisions(const QString &target);
    QFuture<void> renameSyncTarget(const QString &from, const QString &to);
    // An attachment's plain bytes by SHA-256 (opened with the cipher when sealed); none without a file.
    QFuture<std::optional<QByteArray>> blobData(const QString &sha256);
    // Any thread.
    bool hasBlob(const QString &sha256) const;
    // documentRejected, storing nothing, for bytes that do not hash to `sha256`.
    QFuture<void> storeBlob(const QByteArray &data, const QString &sha256);
    QFuture<bool> isResourceInUse(const QString &id);
    QFuture<bool> isResourceUsedByNotes(const QString &id);
    QFuture<LibrarySummary> librarySummary();
    // False, with nothing written, for an item that can't be stored yet (a resource whose
    // blob is missing included); the job loop is woken after a resource is stored.
    QFuture<bool> applySyncItem(const SyncItem &item);
    // Absent when the local item no longer hashes to `ifUnchangedFrom`.
    QFuture<std::optional<bool>> applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom);
    // The same apply and, in its transaction, the item as stored afterwards; when that hashes
    // like `item`, its record {hash, remoteRevision} is saved for `target` with it agreed; stored
    // otherwise (both with payloads), {its hash, no revision} with it agreed, so that a process
    // dying before the caller settles the item takes the apply for neither a local edit nor the
    // repository's version. Saves the sync engine a read and a transaction per received item.
    QFuture<AppliedSyncItem> applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom,
                                           const QString &target, const QString &remoteRevision);
    // The same for many items in order, in one transaction: one commit instead of one per item
    // (and no savepoints, which would make the text index flush per item). Any item's failure
    // fails the whole batch, keeping none of it.
    QFuture<std::vector<AppliedSyncItem>> applySyncItems(const std::vector<SyncItemToApply> &items,
                                                         const QString &target);
    // Fails with MergeNotStored when the merged note can't be stored. With a target, the record
    // of `theirs` is saved with it (SyncWriter::applyMergedNote).
    QFuture<std::optional<bool>> applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom,
                                                 const SyncItem &theirs, int overlaps,
                                                 const std::optional<QString> &device, const QString &target = {},
                                                 const QString &remoteRevision = {});
    QFuture<void> recordSyncConflict(const SyncItem &item, const std::optional<QString> &device);
    QFuture<std::vector<SyncConflict>> unresolvedSyncConflicts();
    QFuture<void> resolveSyncConflicts(SyncKind kind, const QString &itemID);
    // False, with nothing changed, for a missing row, an unknown kind, a recorded deletion, a
    // payload that is not an object, an attachment without its blob, or a refused apply.
    QFuture<bool> useSyncConflictVersion(const QString &id);
    QFuture<void> adoptSyncedDefaultNotebook(const QString &target);
    // Before a first sync into an empty library: its notes are written without the note list's
    // indexes, made once by makeNoteListIndexes (NoteListIndexes), and applySyncItems holds their
    // search rows past their batches, writing them a few batches at a time and the rest with the
    // indexes (a search meanwhile misses the notes held). True when the indexes are out.
    QFuture<bool> leaveOutNoteListIndexes();
    QFuture<void> makeNoteListIndexes();


private:
    NoteStore &m_store;
};

} // namespace tovra
