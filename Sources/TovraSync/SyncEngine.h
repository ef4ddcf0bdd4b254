// One synchronisation of one library with one repository under one target name ("primary",
// "secondary", "migration-" + id): prepare the repository, pull what other devices wrote,
// push what changed here.
//
// Threading: every run, and all of the engine's mutable state (device id, kept deletions,
// the unfinished report), lives on the engine's own SerialQueue. Store and provider calls
// block that queue's thread, one at a time. Any thread may call sync(), takeUnfinished(),
// unfinished() and cancel(); target() and the statics need no queue. The progress callback
// runs on the engine's queue and must not block. Callers start a run only after the
// previous one ended (a second one queues behind it). A PreparedProvider's place is readied
// first thing in every run and finished after a run without failure, on the same queue.
#pragma once

#include "TovraFoundation/Clock.h"
#include "TovraFoundation/Instant.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/StorageProvider.h"
#include "TovraSync/SyncStore.h"

#include <QtCore/QFuture>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tovra {

struct SyncReport {
    std::int64_t pulled = 0;
    std::int64_t pushed = 0;
    std::int64_t conflicts = 0;
    std::int64_t merged = 0;
    std::int64_t deferred = 0;
    std::int64_t blobsUploaded = 0;
    std::int64_t blobsDownloaded = 0;
    std::set<QString> changedNotes;
    friend bool operator==(const SyncReport &, const SyncReport &) = default;
};

struct SyncProgress {
    enum class Stage { receiving, sending };
    Stage stage = Stage::receiving;
    std::int64_t done = 0;
    std::int64_t total = 0;
    friend bool operator==(const SyncProgress &, const SyncProgress &) = default;
};

class SyncEngine {
public:
    enum class Mode { bidirectional, pushOnly, pullOnly };
    using Progress = std::function<void(const SyncProgress &)>;
    using Pair = std::pair<RemoteEntry, ItemEnvelope>;

    // A receive decides an item at most this many times while the library keeps changing
    // underneath it; then the item is deferred.
    static constexpr int receivePasses = 16;
    // Received items that plainly replace the local one are applied this many to a transaction.
    static constexpr size_t receiveBatch = 256;
    // Batches handed to the store before the oldest is settled, so that a long commit (a first
    // fill's full-text rows) doesn't hold up the reading and preparing of the ones after it.
    static constexpr size_t receiveAhead = 8;

    // No I/O. The store and the provider are shared with others and must allow calls from
    // the engine's queue.
    SyncEngine(std::shared_ptr<SyncStore> store, std::shared_ptr<StorageProvider> provider, QString target, Mode mode,
               QString deviceName, std::int64_t schema = ItemEnvelope::currentDocumentSchema, Progress progress = {},
               Clock clock = [] { return Instant::now(); });
    // Waits for a queued or running run.
    ~SyncEngine();
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    const QString &target() const { return m_target; }
    Mode mode() const { return m_mode; }
    // The host name, else "Computer".
    static QString defaultDeviceName();

    // One run on the engine's queue. The future fails with the run's error (StorageError,
    // SyncError, StoreError, Cancelled); the partial report is then kept as unfinished().
    QFuture<SyncReport> sync();
    // The same, blocking. REQUIRES: not called on the engine's queue.
    SyncReport syncSynchronously();
    std::optional<SyncReport> unfinished();
    std::optional<SyncReport> takeUnfinished();
    // The running run, or the next one, stops with Cancelled before its next store or provider step.
    void cancel() { m_cancelled = true; }

    // Tags are put after the tag their "parentId" names when it is in the list; other kinds unchanged.
    static std::vector<Pair> parentsFirst(std::vector<Pair> pairs);
    // Whether a's "updatedAt" is not before b's; an unreadable one is the future for a, the past for b.
    static bool isNewer(const SyncItem &a, const SyncItem &b);
    // A log-safe text: storage and sync errors by case, "sqlite <code>", else the type's name.
    static QString logDescription(std::exception_ptr error);
    // Whether a note's remote payload was built on this library's upload rather than on the
    // version agreed before it (none: nothing was agreed): more of the writing the upload
    // brought is in the remote than is missing from it.
    static bool buildsOnUpload(const std::optional<JSONValue> &agreed, const JSONValue &upload, const JSONValue &remote);

private:
    using Records = std::map<QString, SyncRecord>;
    struct Merged {
        SyncItem item;
        int overlaps = 0;
    };

    // All on the engine's queue.
    SyncReport run();
    void prepare();
    void pull(SyncReport &report);
    void push(SyncReport &report);
    // Applies the remote deletions the store kept once more and records each with its revision.
    void settleKeptDeletions(SyncReport &report);
    void pushPages(const std::vector<SyncKey> &keys, std::optional<std::set<QString>> &remoteBlobs, SyncReport &report);
    // The local item and its record as push read them, and whether its hash is kept as pending.
    struct Outgoing {
        SyncItem local;
        std::optional<SyncRecord> record;
        bool pendingKept = false;
        QString hash; // local's, worked out once
        QByteArray file; // the item's file as written; empty: made at the upload
        QByteArray payloadBytes; // local's payload as its hash encodes it; empty: none
        std::optional<PreparedWrite> prepared; // the provider's part of writing `file`, made with it
    };
    static Outgoing outgoing(SyncItem local, std::optional<SyncRecord> record);
    // The file written for the item; any thread.
    static QByteArray fileFor(const Outgoing &out, const QString &device, const QString &deviceName, Instant writtenAt,
                              std::int64_t schema);
    // Whether the item differs from what the target agreed (so push writes it).
    static bool needsSending(const Outgoing &out);
    void send(SyncKind kind, const QString &id, std::optional<std::set<QString>> &remoteBlobs, SyncReport &report,
              int attempts, std::optional<Outgoing> outgoing = std::nullopt);
    // The remote item is this library's own upload whose record was never saved: it becomes the
    // record and base (true) instead of being merged in a second time; when `local` is gone
    // since, the item is marked changed too, so the push sends its deletion.
    bool adoptPendingUpload(const SyncItem &remote, const SyncItem &local, const RemoteRevision &revision);
    bool isPendingUpload(const SyncItem &remote) const;
    // The pending upload of a note that the remote version was built on (buildsOnUpload), with
    // its payload; none when there is none or it can't be told.
    struct Upload {
        QString hash;
        std::optional<JSONValue> payload;
    };
    std::optional<Upload> builtOnUpload(const SyncItem &remote, const SyncItem &local, const QString &localHash,
                                        const std::optional<SyncRecord> &record);
    bool take(const ItemEnvelope &envelope, const RemoteEntry &entry, const Records &records, SyncReport &report);
    // take() for each pair added, in order: those that replace the local item as they stand in
    // batches, one applied on the store's writer while the next is read and made ready. The pairs
    // not taken yet go to `later`. (SyncEngineReceive.cpp)
    class Receiving;
    // Leaves out the items this run's pull recorded that haven't changed since.
    void leaveOutRecordedHere(std::vector<SyncKey> &keys);
    // The local hash a plain apply of the pair is guarded by (its blobs fetched), or absent
    // when the pair needs the whole receive.
    // `local`: the local item as read a moment ago (the apply checks it again).
    std::optional<QString> plainApplyGuard(const ItemEnvelope &envelope, const SyncItem &local, const Records &records,
                                           SyncReport &report);
    bool receive(const ItemEnvelope &envelope, const RemoteRevision &revision, const std::optional<SyncRecord> &record,
                 SyncReport &report);
    // One pass of receive; absent asks for another pass.
    std::optional<bool> receiveOnce(const ItemEnvelope &envelope, const RemoteRevision &revision,
                                    const std::optional<SyncRecord> &record, SyncReport &report);
    std::optional<bool> applyRemote(const SyncItem &remote, const QString &localHash, const RemoteRevision &revision,
                                    SyncReport &report);
    // What follows a guarded apply of `remote`; absent asks for another pass.
    std::optional<bool> settle(const SyncItem &remote, const AppliedSyncItem &applied, const RemoteRevision &revision,
                               SyncReport &report);
    // An apply recorded as received: counted as pulled, its record no longer unsaved.
    void counted(const SyncItem &remote, SyncReport &report);
    std::optional<bool> keepConflict(const ItemEnvelope &envelope, const SyncItem &local, const QString &localHash,
                                     const RemoteRevision &revision, const std::optional<SyncRecord> &record,
                                     SyncReport &report);
    // Against `agreed` when given, else the record's base.
    std::optional<Merged> merge(const SyncItem &ours, const SyncItem &theirs,
                                const std::optional<JSONValue> &agreed = std::nullopt);
    // The library stored `remote` otherwise than received. The first time its file is read again
    // at the next pull (false); when that read stores it otherwise again, the record is made to
    // differ so that the push writes this library's version (true, the record saved).
    bool writeBack(const SyncItem &remote, const RemoteRevision &revision);
    void readAgain(const SyncItem &remote);
    // Saves the record that follows a change already made (and marks the item changed when
    // asked). When that fails it is kept and saved first thing in the next run: a later pull
    // would otherwise merge the change in a second time against the old base.
    void saveRecord(SyncKind kind, const QString &id, const SyncRecord &record, const std::optional<SyncItem> &agreed,
                    bool markChanged = false);
    void saveUnsavedRecords();
    // An upload's record, saved while the push goes on; awaitSaves() waits for every one started,
    // keeps those that failed as unsaved and throws the first failure (unless `quietly`).
    void startSavingRecord(SyncKind kind, const QString &id, const SyncRecord &record, const SyncItem &agreed,
                           const QByteArray &agreedBytes);
    void awaitSaves(bool quietly = false);
    // Frees `value` on the pool. A page of items is thousands of small blocks that the
    // allocator sweeps when a large one is freed; done here, that would hold up the uploads.
    template <typename T>
    static void freeOnPool(T &&value)
    {
        SharedPool::post([v = std::make_shared<std::decay_t<T>>(std::forward<T>(value))]() mutable { v.reset(); });
    }
    void forgetUnsavedRecord(SyncKind kind, const QString &id);
    void fetchBlobs(const std::vector<QString> &hashes, SyncReport &report);
    void report(SyncProgress::Stage stage, std::int64_t done, std::int64_t total);
    // Throws Cancelled once cancel() was called.
    void checkCancelled() const;
    QString key(const QString &suffix) const { return m_target + suffix; }

    std::shared_ptr<SyncStore> m_store;
    std::shared_ptr<StorageProvider> m_provider;
    const QString m_target;
    const Mode m_mode;
    const QString m_deviceName;
    const std::int64_t m_schema;
    const Progress m_progress;
    const Clock m_clock;
    std::atomic<bool> m_cancelled{false};
    // Owned by the queue's thread.
    QString m_deviceID;
    // Deletions the library didn't take, with their revisions: recorded only once settled.
    std::vector<std::pair<SyncItem, RemoteRevision>> m_keptDeletions;
    std::set<QString> m_storedOtherwise; // item paths the library took in differently; read again
    std::set<QString> m_rereading;       // during a pull: the deferred paths it started with
    std::optional<SyncReport> m_unfinished;
    std::map<QString, QString> m_pendingUploads; // as read at the pull's start, keyed as Records
    // During a run: the items its pull applied and recorded in batches, each with the change
    // feed's place at that moment; one placed later since has changed.
    std::map<SyncKey, std::int64_t> m_recordedAt;
    struct UnsavedRecord {
        SyncKind kind;
        QString id;
        SyncRecord record;
        std::optional<SyncItem> agreed;
        bool markChanged = false;
    };
    std::vector<UnsavedRecord> m_unsavedRecords; // oldest first
    struct SaveInFlight {
        UnsavedRecord record;
        std::function<void()> wait;
    };
    std::vector<SaveInFlight> m_savesInFlight; // oldest first
    // Last, so that it is joined before the state above goes.
    SerialQueue m_queue;
};

} // namespace tovra
