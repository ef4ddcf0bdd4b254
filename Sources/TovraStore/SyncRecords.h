// The store's bookkeeping of syncing, read side: the change feed, what was last agreed
// with each target (SyncRecord), the agreed note bases, sync settings, the open sync
// conflicts (SyncConflict) and the counts a sync reports. Functions on a connection, run
// on the thread that owns it (the reader's queue in NoteStore). Throw StoreError::sqlite.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraSyncItems/SyncItem.h"
#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QString>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

// What was last agreed for one item with one target.
struct SyncRecord {
    QString hash;
    std::optional<QString> remoteRevision;
    friend bool operator==(const SyncRecord &, const SyncRecord &) = default;
};

// One recorded version that lost, while unresolved.
struct SyncConflict {
    QString id;
    SyncKind kind = SyncKind::note;
    QString itemID;
    std::optional<QString> device;
    Instant detectedAt;
    std::optional<QString> title;
    friend bool operator==(const SyncConflict &, const SyncConflict &) = default;
};

// A merged note that could not be stored; the caller falls back to keeping one version.
struct MergeNotStored : std::exception {
    const char *what() const noexcept override { return "MergeNotStored"; }
};

// A guarded apply with the item as stored afterwards; `recorded` when its record was saved too.
struct AppliedSyncItem {
    std::optional<bool> applied; // absent: the local item had moved on; false: refused for now
    SyncItem now;
    bool recorded = false;
    // Recorded in a batch: the change feed's last seq as the batch committed (the item's own
    // place is at or before it until it changes again); 0 when not known.
    std::int64_t feed = 0;
};

// One item of a batched apply: `item` over the local one hashing to `ifUnchangedFrom`.
struct SyncItemToApply {
    SyncItem item;
    QString ifUnchangedFrom;
    QString remoteRevision;
    QString itemHash; // item.hash() when the caller has it, else empty
};

using SyncKey = std::pair<SyncKind, QString>;

// An item about to be uploaded: its hash, and for a note that had a record the payload that
// hashes to it (a later merge's base should another device build on it unrecorded).
struct PendingUpload {
    SyncKey key;
    QString hash;
    std::optional<JSONValue> payload = std::nullopt;
};

// One record to save as SyncWriter::saveSyncRecord saves it; many go in one transaction.
// `agreedBytes`, when not empty, is the agreed payload as SyncCodec::hash encodes it, and
// stands for `agreed`.
struct SyncRecordSave {
    QString target;
    SyncKind kind;
    QString id;
    SyncRecord record;
    std::optional<SyncItem> agreed;
    QByteArray agreedBytes;
};

struct SyncChanges {
    std::vector<SyncKey> keys;
    std::int64_t last = 0; // the seq of the last row read, even one of an unknown kind
    friend bool operator==(const SyncChanges &, const SyncChanges &) = default;
};

struct LibrarySummary {
    std::int64_t notes = 0;       // trashed ones included
    std::int64_t notebooks = 0;
    std::int64_t attachments = 0; // not orphaned
    std::int64_t bytes = 0;       // of those attachments
    friend bool operator==(const LibrarySummary &, const LibrarySummary &) = default;
};

namespace SyncReader {

// The feed after `after`, at most `limit` rows; without rows, last is `after`.
SyncChanges changes(Connection &db, std::int64_t after, std::int64_t limit);
// 0 for an empty feed.
std::int64_t latestChange(Connection &db);
// Each item's place on the feed, for those placed after `after`.
std::map<SyncKey, std::int64_t> placesAfter(Connection &db, std::int64_t after);
// Every syncable row by kind, then id; trashed and deleted rows included, orphaned
// attachments and links to a provider's events left out.
std::vector<SyncKey> allKeys(Connection &db);

std::optional<SyncRecord> record(Connection &db, const QString &target, SyncKind kind, const QString &id);
// Keyed by kind raw value + "/" + id.
std::map<QString, SyncRecord> records(Connection &db, const QString &target);
// The hashes of items uploaded to `target` whose record isn't saved yet, keyed as records().
std::map<QString, QString> pendingUploads(Connection &db, const QString &target);
// The payload kept with the item's pending upload of `hash`; none when another hash or none was kept.
std::optional<JSONValue> pendingUploadPayload(Connection &db, const QString &target, SyncKind kind, const QString &id,
                                              const QString &hash);
// The agreed payload whose hash the current record holds; none when unreadable.
std::optional<JSONValue> base(Connection &db, const QString &target, SyncKind kind, const QString &id);
std::optional<QString> meta(Connection &db, const QString &key);
// Every key that starts with `prefix` (which ends in an ASCII character) with its value.
std::map<QString, QString> metaStartingWith(Connection &db, const QString &prefix);

// By a note (any) or a signature (deleted ones included).
bool isResourceInUse(Connection &db, const QString &id);
bool isResourceUsedByNotes(Connection &db, const QString &id);
LibrarySummary librarySummary(Connection &db);

// Oldest first; rows of an unknown kind left out; an unreadable detection time reads as `now`.
std::vector<SyncConflict> unresolvedConflicts(Connection &db, Instant now);
// A recorded version as an item (no blobs); none for a missing row, an unknown kind, a
// recorded deletion or a payload that does not read as an object.
std::optional<SyncItem> conflictVersion(Connection &db, const QString &id);

} // namespace SyncReader

} // namespace tovra
