// The asynchronous interface to one open library: one SQLite database with its folder
// of attachment files. Operations start on the shared pool, do their database work on
// the single writer's or single reader's queue and return futures; any thread may call
// them. The library stays locked against other processes while the object lives.
#pragma once

#include "TovraCalendarModel/CalendarReconcile.h"
#include "TovraCore/DocNode.h"
#include "TovraCore/Entities.h"
#include "TovraCore/InkCodec.h"
#include "TovraFoundation/Instant.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSyncItems/LibraryArchive.h"
#include "TovraStore/BlobStore.h"
#include "TovraStore/InkChunk.h"
#include "TovraStore/InkChunkCache.h"
#include "TovraStore/JobPerformer.h"
#include "TovraStore/JobSignal.h"
#include "TovraStore/JobWriter.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/NoteStoreImport.h"
#include "TovraStore/NoteStoreJobs.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStorePaper.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/NoteStoreSearch.h"
#include "TovraStore/NoteStoreSignatures.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/NoteStoreTasks.h"
#include "TovraStore/NoteStoreVersions.h"
#include "TovraStore/NoteStoreWorkingCopies.h"
#include "TovraStore/OnceSet.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/PreparedWork.h"
#include "TovraStore/RemoteImages.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/Revisions.h"
#include "TovraStore/StoreLease.h"
#include "TovraStore/StoreReader.h"
#include "TovraStore/StoreTopics.h"
#include "TovraStore/SignatureWriter.h"
#include "TovraStore/StorePaperJournal.h"
#include "TovraStore/StoreWriter.h"
#include "TovraStore/SyncRecords.h"
#include "TovraStore/TaskCommandWriter.h"
#include "TovraStore/ThumbnailStore.h"
#include "TovraStore/WALCheckpointer.h"
#include "TovraStore/WorkingCopy.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tovra {

struct SearchRowLater;
struct ReadyNote;
struct HeldSearchRows;

struct InkStroke;

// How a library's files are reached; the defaults are the only ones the application uses.
// Tests choose a SQLite VFS and blob-store file calls that fail on purpose.
struct StoreOpenOptions {
    QString vfs;                            // a registered SQLite VFS; SQLite's default when empty
    std::shared_ptr<const FileCalls> files; // the blob store's; the system's when absent
    // The secret that marks documents the store checked and wrote (DocumentMarks), kept
    // outside the library file; empty: every document read is checked in full.
    QByteArray documentMarkKey;
};

class NoteStore {
public:
    // Opens (creating when missing) the library database at `path` and makes it ready:
    // lease, writer connection, migrations (with a backup of an older file), a pending
    // index rebuild, interrupted jobs, WAL, the default notebook, the reader.
    // Blocks the caller. Throws StoreError, or std::system_error when the folder can't be made.
    static std::unique_ptr<NoteStore> open(const QString &path);
    static std::unique_ptr<NoteStore> open(const QString &path, Clock clock);
    static std::unique_ptr<NoteStore> open(const QString &path, Clock clock, const StoreOpenOptions &options);
    ~NoteStore();
    NoteStore(const NoteStore &) = delete;
    NoteStore &operator=(const NoteStore &) = delete;

    const QString &url() const { return m_url; }
    // Whether attachment files are sealed (a working copy opened with a cipher).
    bool isEncrypted() const { return m_blobs->cipher() != nullptr; }
    // Background jobs read blob files directly, so they run only on plain ones.
    bool backgroundJobsAvailable() const { return !isEncrypted(); }
    // The folders of attachment files and thumbnails ("resources" and "thumbnails" beside
    // the database; "blobs" and "thumbnails" in a working copy's folder).
    const BlobStore &blobs() const { return *m_blobs; }
    const ThumbnailStore &thumbnails() const { return *m_thumbnails; }
    const QString &blobsRoot() const { return m_blobs->root(); }
    const QString &thumbnailsRoot() const { return m_thumbnails->root(); }
    JobSignal &jobSignal() { return m_jobSignal; }
    InkChunkCache &inkCache() { return m_inkCache; }
    // The attachments whose missing thumbnail was queued again since opening.
    OnceSet &thumbnailRequeues() { return m_thumbnailRequeues; }

    // --- Working copies (NoteStoreWorkingCopy.cpp; their journal through workingCopies()) ---

    // The largest library that may run as a working copy (1.5 GiB); callers enforce it.
    static constexpr std::int64_t workingCopyLimit = 1610612736;
    // Opens an encrypted library's folder as an in-memory database rebuilt from the
    // journal's contents; every later commit is handed to `persistence`. `contents` is
    // called once, after the lease is held. Blocks the caller. Throws StoreError (alreadyOpen,
    // sqlite for a damaged snapshot or a conflicting changeset, schemaTooNew) or what
    // `contents` or the journal throw; a failed opening leaves no store and changes no file.
    // Attachment files go to the folder's "blobs", sealed by `cipher`.
    static std::unique_ptr<NoteStore> openWorkingCopy(std::shared_ptr<WorkingCopyJournal> persistence,
                                                      std::shared_ptr<const BlobCipher> cipher,
                                                      const QString &directory,
                                                      const std::function<WorkingCopyContents()> &contents,
                                                      Clock clock = [] { return Instant::now(); });
    static std::unique_ptr<NoteStore> openWorkingCopy(const std::optional<QByteArray> &snapshot,
                                                      const std::vector<WorkingCopyChanges> &journal,
                                                      std::shared_ptr<WorkingCopyJournal> persistence,
                                                      std::shared_ptr<const BlobCipher> cipher,
                                                      const QString &directory, bool forceSnapshot = false);
    // One consistent image of a library file. notFound when there is no file (none is made).
    static QByteArray serializedDatabase(const QString &path);
    // Per ordinary table: "<rows>:<sha256 of the sorted rows>". sqlite 11 "integrity check failed".
    static std::map<QString, QString> fingerprint(const QByteArray &database);

    using PlacedResource = NoteStoreSignatures::PlacedResource;

    // The aggregates, each with its own header.
    NoteStoreNotes &notes() { return m_notesFacade; }
    NoteStoreSearch &search() { return m_searchFacade; }
    NoteStoreVersions &versions() { return m_versionsFacade; }
    NoteStoreOrganization &organization() { return m_organizationFacade; }
    NoteStorePaper &paper() { return m_paperFacade; }
    NoteStoreResources &resources() { return m_resourcesFacade; }
    NoteStoreJobs &jobs() { return m_jobsFacade; }
    NoteStoreTasks &tasks() { return m_tasksFacade; }
    NoteStoreSignatures &signatures() { return m_signaturesFacade; }
    NoteStoreCalendar &calendar() { return m_calendarFacade; }
    NoteStoreSync &sync() { return m_syncFacade; }
    NoteStoreWorkingCopies &workingCopies() { return m_workingCopiesFacade; }
    NoteStoreImport &imports() { return m_importFacade; }
    StoreTopics &topics() { return m_topicsFacade; }

    // The writer itself, for tests and benchmarks that drive its aggregates directly
    // (`NoteWriter(store.writerForTesting())`, on its queue); the application goes through the futures above.
    StoreWriter &writerForTesting() { return *m_writer; }
    // After a burst of work that read far more of the library than the user's reading keeps
    // (a sync round, an import), each connection gives back the memory of its cached pages,
    // on its own queue. Not waited for: a call queued on a connection after it runs after it.
    void releaseCacheMemory();
    StoreReader &reader() { return *m_reader; }
    StoreLease &lease() { return *m_lease; }

private:
    friend class NoteStoreNotes;
    friend class NoteStoreSearch;
    friend class NoteStoreVersions;
    friend class NoteStoreOrganization;
    friend class NoteStorePaper;
    friend class NoteStoreResources;
    friend class NoteStoreJobs;
    friend class NoteStoreTasks;
    friend class NoteStoreSignatures;
    friend class NoteStoreCalendar;
    friend class NoteStoreSync;
    friend class NoteStoreWorkingCopies;
    friend class NoteStoreImport;
    friend class StoreTopics;

    NoteStore() = default;

    // Pool jobs that still hold `this`: the destructor waits for them, so a store can go
    // while a caller's future is still running.
    struct InFlight {
        std::mutex mutex;
        std::condition_variable idle;
        int count = 0;
    };
    // Counts a job from when it is queued until it has run.
    template <typename F>
    static auto tracked(InFlight *track, F fn)
    {
        {
            std::lock_guard lock(track->mutex);
            ++track->count;
        }
        return [track, fn = std::move(fn)]() mutable {
            struct Done {
                InFlight *track;
                ~Done()
                {
                    std::lock_guard lock(track->mutex);
                    if (--track->count == 0)
                        track->idle.notify_all();
                }
            } done{track};
            return fn();
        };
    }
    template <typename F>
    auto onPool(F fn) -> QFuture<std::invoke_result_t<F>>
    {
        return SharedPool::async(tracked(m_inFlight.get(), std::move(fn)));
    }
    // Work that waits on a server: on a thread of its own, so that it never holds one of the
    // pool's (the only one on one core) while the answer is on its way.
    template <typename F>
    auto onThreadOfItsOwn(F fn) -> QFuture<std::invoke_result_t<F>>
    {
        return SharedPool::asyncBy(SharedPool::postAlone, tracked(m_inFlight.get(), std::move(fn)));
    }
    // Queued on the connection's own thread at once, so calls made in order run in order.
    template <typename F>
    auto onQueue(SerialQueue &queue, F fn) -> QFuture<std::invoke_result_t<F>>
    {
        return queue.async(tracked(m_inFlight.get(), std::move(fn)));
    }
    template <typename F>
    auto onWriter(F fn) -> QFuture<std::invoke_result_t<F>>
    {
        return onQueue(m_writer->queue(), std::move(fn));
    }
    template <typename F>
    auto onReader(F fn) -> QFuture<std::invoke_result_t<F>>
    {
        return onQueue(m_reader->queue(), std::move(fn));
    }
    // Reads of background passes (topic words) run on a connection of their own, so that a
    // search or a list page the user waits for never queues behind a scan of the library. An
    // in-memory working copy has only the one reader.
    StoreReader &backgroundReader() { return m_backgroundReader ? *m_backgroundReader : *m_reader; }
    template <typename F>
    auto onBackgroundReader(F fn) -> QFuture<std::invoke_result_t<F>>
    {
        return onQueue(backgroundReader().queue(), std::move(fn));
    }
    // A write prepared off the writer. Its place on the writer's queue is taken when it is
    // issued, so writes land in the order they were issued; `prepare` runs on the pool, or on
    // the writer when it gets there first, and no pool thread waits for the writer.
    template <typename P, typename W>
    auto preparedWrite(P prepare, W write)
    {
        auto work = std::make_shared<PreparedWork<std::invoke_result_t<P>, P>>(std::move(prepare));
        auto written = onWriter([work, write = std::move(write)]() mutable { return write(work->take()); });
        offerPreparation(work);
        return written;
    }
    // Offers a preparation the writer otherwise takes over to the pool. A pool job prepares it at
    // once: queued behind the job, it would keep a store that goes in that job waiting for ever.
    template <typename W>
    void offerPreparation(const std::shared_ptr<W> &work)
    {
        if (SharedPool::inJob())
            work->run();
        else
            SharedPool::post(tracked(m_inFlight.get(), [work] { work->run(); }));
    }
    // The same, preparing on the calling thread and waiting for the write; its exception reaches the caller.
    template <typename P, typename W>
    auto preparedWriteHere(P prepare, W write)
    {
        auto work = std::make_shared<PreparedWork<std::invoke_result_t<P>, P>>(std::move(prepare));
        auto written = onWriter([work, write = std::move(write)]() mutable { return write(work->take()); });
        work->run();
        if constexpr (std::is_void_v<std::invoke_result_t<W, std::invoke_result_t<P>>>)
            written.waitForFinished();
        else
            return resultOf(written);
    }
    // On the writer's queue.
    void putRemoteImages(const std::vector<RemoteImageRequest> &requests);
    std::vector<RemoteImageRequest> remoteImageRows();
    // One attempt for one request, off the writer.
    RemoteImageOutcome downloadRemoteImage(RemoteImageRequest request, RemoteImageFetcher &fetcher, Instant now);
    // The work of importResource and signaturePNG, on the calling thread.
    ResourceRecord importResourceNow(const QString &id, const ResourceSource &source,
                                     const ResourceInspection &inspection, std::int64_t maxByteSize);
    QByteArray signaturePNGNow(const QString &id);
    // One claimed job handled in any way; false when none was claimed.
    bool runNextJob(JobPerformer &performer);
    void stopJobThread();
    // Whether a resource item's blob is missing here (other items never are).
    bool lacksBlob(const SyncItem &item) const;
    // `searchLater`: where new notes leave their search rows (SyncWriter::leaveSearchRowsIn);
    // `ready`: a note made ready off the writer (SyncWriter::prepareNote).
    AppliedSyncItem applyAndRecord(const SyncItem &item, const QString &ifUnchangedFrom, const QString &target,
                                   const QString &remoteRevision,
                                   std::vector<SearchRowLater> *searchLater = nullptr, const QString &itemHash = {},
                                   const ReadyNote *ready = nullptr);
    // On the writer's queue: the unchecked save with the sequence rule; absent when dropped.
    std::optional<NoteSummary> saveOnWriter(const QString &id, const std::optional<QString> &title,
                                            const std::optional<PreparedDocument> &document,
                                            std::optional<std::uint64_t> sequence);
    EditorSave editorSaveOnWriter(const QString &id, const std::optional<QString> &title,
                                  const std::optional<PreparedDocument> &document,
                                  std::optional<std::uint64_t> sequence, std::int64_t basedOn);

    // Declared first so that it is released last, after both connections closed.
    std::shared_ptr<StoreLease> m_lease;
    QString m_url;
    std::unique_ptr<StoreWriter> m_writer;
    std::unique_ptr<StoreReader> m_reader;
    std::unique_ptr<StoreReader> m_backgroundReader; // absent: background reads use m_reader
    std::unique_ptr<WALCheckpointer> m_checkpointer; // released on the writer's queue, before it
    std::optional<BlobStore> m_blobs;
    std::optional<ThumbnailStore> m_thumbnails;
    JobSignal m_jobSignal;
    InkChunkCache m_inkCache{32};
    OnceSet m_thumbnailRequeues;
    std::unique_ptr<InFlight> m_inFlight = std::make_unique<InFlight>();
    std::function<void()> m_textObserver;
    // While a first fill has the note list's indexes out: its notes' search rows not yet
    // written (NoteStoreSync::applySyncItems). Writer queue only.
    std::shared_ptr<HeldSearchRows> m_heldSearchRows;
    // The fetchers of the remote-picture passes under way, cancelled when the store closes.
    std::mutex m_remoteFetchersMutex;
    std::vector<std::shared_ptr<RemoteImageFetcher>> m_remoteFetchers;
    bool m_closing = false; // guarded by m_remoteFetchersMutex
    std::mutex m_jobThreadMutex;
    std::shared_ptr<JobPerformer> m_jobPerformer; // the started runner's; guarded by m_jobThreadMutex
    std::thread m_jobThread;                      // joined before the store closes
    std::atomic<bool> m_jobThreadActive = false;  // its loop hasn't left yet
    NoteStoreNotes m_notesFacade{*this};
    NoteStoreSearch m_searchFacade{*this};
    NoteStoreVersions m_versionsFacade{*this};
    NoteStoreOrganization m_organizationFacade{*this};
    NoteStorePaper m_paperFacade{*this};
    NoteStoreResources m_resourcesFacade{*this};
    NoteStoreJobs m_jobsFacade{*this};
    NoteStoreTasks m_tasksFacade{*this};
    NoteStoreSignatures m_signaturesFacade{*this};
    NoteStoreCalendar m_calendarFacade{*this};
    NoteStoreSync m_syncFacade{*this};
    NoteStoreWorkingCopies m_workingCopiesFacade{*this};
    NoteStoreImport m_importFacade{*this};
    StoreTopics m_topicsFacade{*this};
};

} // namespace tovra
