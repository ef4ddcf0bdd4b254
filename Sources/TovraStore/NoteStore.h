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
#include "TovraSyncItems/LibraryArchive.h"
#include "TovraStore/BlobStore.h"
#include "TovraStore/InkChunk.h"
#include "TovraStore/InkChunkCache.h"
#include "TovraStore/JobPerformer.h"
#include "TovraStore/JobSignal.h"
#include "TovraStore/JobWriter.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/NoteStoreTasks.h"
#include "TovraStore/NoteStoreSignatures.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraStore/NoteStoreSync.h"
#include "TovraStore/NoteStoreWorkingCopies.h"
#include "TovraStore/OnceSet.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/PreparedWork.h"
#include "TovraStore/RemoteImages.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/Revisions.h"
#include "TovraStore/StoreLease.h"
#include "TovraStore/StoreReader.h"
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

    // --- Attachments (NoteStoreResources.cpp) ---

    // On the import queue, after every import queued before it: deletes the records
    // orphaned before the cutoff that nothing refers to, then the blob files and
    // thumbnails no record keeps and the blob store's temporary files older than a day.
    // The number of records deleted. A failing deletion throws and removes no file.
    QFuture<std::int64_t> collectGarbage(Instant orphanedBefore);

    // Attachment look-ups on the reader: the record, the distinct existing ones in id order,
    // the ids a note refers to.
    QFuture<std::optional<ResourceRecord>> resource(const QString &id);
    QFuture<std::vector<ResourceRecord>> resources(const std::vector<QString> &ids);
    QFuture<QSet<QString>> resourceIDs(const QString &noteID);
    // The plaintext of a record's blob (opened through the cipher when sealed); throws what
    // reading or opening throws.
    QFuture<QByteArray> resourceData(const ResourceRecord &record);
    QByteArray resourceDataSynchronously(const ResourceRecord &record) const;
    // The blob file (sealed in an encrypted library). Never fails.
    QString blobURL(const ResourceRecord &record) const { return m_blobs->url(record.sha256); }
    // Writes the plaintext to a new file; StoreError::resourceStorageFailed(EEXIST) when the
    // destination exists (it is left as it was), else errno.
    void copyResource(const ResourceRecord &record, const QString &destination) const;
    // Queues an import behind the others; `completion` gets the record, or the error as an
    // exception pointer, on the import queue.
    using ImportCompletion = std::function<void(std::optional<ResourceRecord>, std::exception_ptr)>;
    void enqueueImport(const QString &id, const ResourceSource &source, const ResourceInspection &inspection,
                       ImportCompletion completion);
    // REQUIRES: neither on the import queue nor on the writer's queue (either would wait for itself).
    ResourceRecord importResourceSynchronously(const QString &id, const ResourceSource &source,
                                               const ResourceInspection &inspection);
    // False also when the query fails. REQUIRES: not on the writer's queue.
    bool hasResourceSynchronously(const QString &id);
    // Returns once every import queued before it has finished. REQUIRES: as above.
    void waitForImports();

    // --- Background jobs (NoteStoreJobs.cpp) ---
    // Jobs run one at a time on one runner: the thread that calls runJobs (startJobs gives
    // it a thread of the store's own, joined when the store closes). Claims and outcomes go
    // through the writer's queue; the performer does the work.

    struct ResourceTextState {
        enum class Kind { pending, found, noText, failed };
        Kind kind = Kind::noText;
        ExtractedText text; // Kind::found
        friend bool operator==(const ResourceTextState &, const ResourceTextState &) = default;
    };
    struct JobCounts {
        std::int64_t queued = 0, running = 0, done = 0, failed = 0;
        std::int64_t waiting() const { return queued + running; }
        friend bool operator==(const JobCounts &, const JobCounts &) = default;
    };

    // The long side of stored thumbnails; larger pictures are decoded by the caller.
    static constexpr int thumbnailPixelSize = ThumbnailStore::pixelSize;

    // The runner loop on the calling thread: claims due jobs back to back, otherwise sleeps on
    // the job signal until new work, the next due job (1 s to 600 s) or a stop. Returns at
    // once on an encrypted library or while another loop runs. Without a performer, in process.
    void runJobs(const std::shared_ptr<JobPerformer> &performer);
    // How long an idle runner sleeps: until the next due job, at least 1 s and at most 600 s
    // (600 s without one).
    static std::chrono::milliseconds jobWait(std::optional<Instant> next, Instant now);
    // runJobs on the store's "tovra.jobs" thread; nothing when one runs already.
    void startJobs(std::shared_ptr<JobPerformer> performer);
    // Up to `limit` due jobs without waiting; the number handled (0 on an encrypted library).
    int runDueJobs(int limit, const std::shared_ptr<JobPerformer> &performer = nullptr);
    // Stops the runner after its current job and gives running jobs back (not waiting for a
    // performer call in flight). REQUIRES: not on the writer's queue.
    void stopJobsSynchronously();
    // Called on the runner's thread after a job stored non-empty text. Set before starting jobs.
    void setResourceTextObserver(std::function<void()> observer) { m_textObserver = std::move(observer); }

    // None for an unknown id; the blob's text decides before its job's state.
    QFuture<std::optional<ResourceTextState>> recognizedText(const QString &resourceID);
    // Jobs by state, of one kind or all.
    QFuture<JobCounts> jobCounts(std::optional<JobKind> kind);
    // The stored thumbnail; when a picture's or PDF's is missing, its job is queued again (once
    // while the store is open) and the caller asks later. Any thread.
    std::optional<QImage> thumbnail(const ResourceRecord &record, int maxPixelSize);

    // --- Paper notes (NoteStorePaper.cpp): the journal, saves, loading and copies. ---
    // An empty list returns at once; notFound for an unknown note.
    QFuture<void> appendPaperJournal(const QString &noteID, const std::vector<PaperJournalEntry> &entries);
    void appendPaperJournalSynchronously(const QString &noteID, const std::vector<PaperJournalEntry> &entries);
    // In ascending seq; read on the writer, so it sees every finished append.
    QFuture<std::vector<PaperJournalEntry>> paperJournal(const QString &noteID);
    QFuture<void> clearPaperJournal(const QString &noteID, std::optional<std::int64_t> through);
    // The editor save of a whole paper document; a save that writes the note also trims the
    // journal through `journalThrough`, in the same transaction. A skipped save carries the
    // current summary (the synchronous form leaves it empty).
    QFuture<EditorSave> savePaper(const QString &id, const DocNode &document, std::optional<std::uint64_t> sequence,
                                  std::int64_t basedOn, std::optional<std::int64_t> journalThrough);
    EditorSave savePaperSynchronously(const QString &id, const DocNode &document,
                                      std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                      std::optional<std::int64_t> journalThrough);
    struct LoadedPaper {
        DocNode document;
        std::int64_t outsideVersion = 0;
    };
    // The stored document, paper or not, with the note's outside version.
    QFuture<LoadedPaper> loadPaper(const QString &noteID);
    // A copy in the same notebook with the same tags, sharing the ink chunks and pictures;
    // documentRejected for a note that is not paper.
    QFuture<NoteSummary> duplicatePaperNote(const QString &id, const std::optional<QString> &title = std::nullopt);
    static QString duplicateTitle(const QString &title);

    // --- Ink chunks (NoteStoreInk.cpp). Futures fail with InkChunkError, StoreError or
    // InkCodec::CodecError. ---
    static QString inkChunkFilename() { return QStringLiteral("ink.tnk"); }
    // The chunk file of the entries with its description; empty, tooMany.
    static std::pair<QByteArray, InkChunk> inkChunk(const std::vector<QByteArray> &entries);
    static ResourceInspection inkInspection(std::int64_t byteSize);
    // The entries of stored chunk bytes; damaged for bytes that are not a chunk.
    static std::vector<QByteArray> inkChunkEntries(const QByteArray &bytes);
    // Stores the chunk once per content (notInk when its id holds something else) and
    // remembers its entries.
    QFuture<InkChunk> sealInk(const std::vector<QByteArray> &entries);
    // REQUIRES: neither on the import queue nor on the writer's queue.
    InkChunk sealInkSynchronously(const std::vector<QByteArray> &entries);
    // None for an unknown id or an unreadable blob; damaged for bytes that are not a chunk.
    QFuture<std::optional<std::vector<QByteArray>>> inkEntries(const QString &resourceID);
    // A stroke's points wherever they live; none when its chunk is unknown.
    QFuture<std::optional<InkCodec::Points>> inkPoints(const InkStroke &stroke);

    // --- Notes. Futures fail with StoreError; the store must outlive them. ---

    // The note and its document; documentTooNew for a document from a newer program,
    // invalidDocument (logged) for one that can't be read.
    QFuture<std::pair<Note, DocNode>> note(const QString &id);
    QFuture<NoteSummary> summary(const QString &id);
    QFuture<std::vector<NoteSummary>> summaries(const std::vector<QString> &ids);
    // The notes of the scope that match `filter`, a text in the search language (a text that
    // yields no query filters nothing), read in one snapshot. Without a page, the whole list.
    QFuture<std::vector<NoteSummary>> notes(const NoteScope &scope, const std::optional<QString> &filter,
                                            NoteSort sort, SortDirection direction,
                                            const std::optional<NotePage> &page = std::nullopt);
    QFuture<std::vector<NoteSummary>> notes(const NoteScope &scope, NoteSort sort, SortDirection direction,
                                            const std::optional<NotePage> &page = std::nullopt)
    {
        return notes(scope, std::nullopt, sort, direction, page);
    }
    // A page of the same list with the number of notes in the whole list, from one snapshot.
    QFuture<CountedPage> countedNotes(const NoteScope &scope, const std::optional<QString> &filter, NoteSort sort,
                                      SortDirection direction, const NotePage &page);
    QFuture<NoteCounts> counts();
    QFuture<std::vector<NoteSummary>> backlinks(const QString &id);

    // Without a document: the empty document. documentRejected before anything is written.
    QFuture<NoteSummary> createNote(const std::optional<QString> &notebookID, const QString &title,
                                    const std::optional<DocNode> &document = std::nullopt);
    // A save with a sequence not above the last one written for the note is dropped (the
    // current summary is returned); 0 is never written.
    // One note under the given identifier with the given tags, in one transaction; none when
    // that identifier exists; notFound for an unknown notebook (none means the default one)
    // or tag.
    QFuture<std::optional<NoteSummary>> importNote(const QString &id, const std::optional<QString> &notebookID,
                                                   const QString &title, const DocNode &document, Instant createdAt,
                                                   Instant updatedAt, std::optional<Instant> deletedAt, bool isPinned,
                                                   const QSet<QString> &tagIDs = {});
    QFuture<NoteSummary> save(const QString &id, const std::optional<QString> &title,
                              const std::optional<DocNode> &document, std::optional<std::uint64_t> sequence);
    QFuture<NoteSummary> updateTitle(const QString &id, const QString &title);
    QFuture<NoteSummary> saveDocument(const QString &id, const DocNode &document);
    // The editor's save, checked against changes from outside the editor.
    QFuture<EditorSave> save(const QString &id, const std::optional<QString> &title,
                             const std::optional<DocNode> &document, std::optional<std::uint64_t> sequence,
                             std::int64_t basedOn);
    // Blocking forms for the flush at quit. REQUIRES: not called on the writer's queue.
    std::optional<NoteSummary> saveSynchronously(const QString &id, const std::optional<QString> &title,
                                                 const std::optional<DocNode> &document,
                                                 std::optional<std::uint64_t> sequence);
    EditorSave saveSynchronously(const QString &id, const std::optional<QString> &title,
                                 const std::optional<DocNode> &document, std::optional<std::uint64_t> sequence,
                                 std::int64_t basedOn);

    QFuture<NoteSummary> moveNote(const QString &id, const QString &notebookID);
    QFuture<std::vector<NoteSummary>> moveNotes(const std::vector<QString> &ids, const QString &notebookID);
    QFuture<NoteSummary> setPinned(const QString &id, bool pinned);
    QFuture<std::vector<NoteSummary>> setPinned(const std::vector<QString> &ids, bool pinned);
    QFuture<NoteSummary> setLocation(const QString &id, const std::optional<NoteLocation> &location);
    QFuture<std::optional<NoteSummary>> fillPlace(const QString &id, const NoteLocation &location, const QString &place);
    QFuture<void> trashNote(const QString &id);
    QFuture<void> restoreNote(const QString &id);
    QFuture<void> trashNotes(const std::vector<QString> &ids);
    QFuture<void> restoreNotes(const std::vector<QString> &ids);
    // notInTrash for a note outside the trash.
    QFuture<void> deleteNotePermanently(const QString &id);
    QFuture<std::int64_t> emptyTrash();
    QFuture<std::int64_t> reindexSearch();

    // Up to `limit` hits for a search text (ranked for words and phrases, newest first for
    // other queries); empty for a limit below 1 or a text without terms. Cancelling
    // `cancellation` interrupts this search only and fails it with CancellationError.
    QFuture<std::vector<SearchHit>> search(const QString &text, const std::optional<NoteScope> &scope, int limit,
                                           std::shared_ptr<SearchCancellation> cancellation = nullptr);
    // Up to `limit` hits, best first, for notes whose topic words match any of `words` as
    // prefixes (words of three or more characters), leaving out `excluding` and notes of
    // notebooks kept out of the assistant; each hit lists its matched topic words. Empty for
    // a limit below 1 or no usable word. Cancellation does not interrupt it.
    QFuture<std::vector<SearchHit>> searchByMeaning(const std::vector<QString> &words,
                                                    const std::optional<NoteScope> &scope,
                                                    const QSet<QString> &excluding, int limit);

    // --- Version history (NoteStoreRevisions.cpp) ---

    // The note's versions, newest content first; empty for an unknown note.
    QFuture<std::vector<NoteRevision>> revisions(const QString &noteID);
    // One version with its document in the current schema; notFound, documentTooNew, invalidDocument.
    QFuture<std::pair<NoteRevision, DocNode>> revision(const QString &id);
    // A version on request; absent when it equals the newest one (a manual request then
    // marks an automatic newest version as saved by the user and returns it).
    QFuture<std::optional<NoteRevision>> checkpoint(const QString &noteID, const std::optional<QString> &title,
                                                    const std::optional<DocNode> &document,
                                                    std::optional<Instant> at, RevisionReason reason);
    // Makes a version the note's content; the replaced content is kept as a version.
    QFuture<NoteSummary> restoreRevision(const QString &id, std::optional<std::uint64_t> sequence = std::nullopt);

    // --- Organisation ---
    QFuture<std::vector<Notebook>> notebooks();
    QFuture<std::vector<Stack>> stacks();
    QFuture<std::vector<Tag>> tags();
    QFuture<std::vector<SavedSearch>> savedSearches();
    QFuture<std::vector<Shortcut>> shortcuts();
    QFuture<Notebook> createNotebook(const QString &name, const std::optional<QString> &stackID = std::nullopt);
    QFuture<Notebook> renameNotebook(const QString &id, const QString &name);
    QFuture<void> deleteNotebook(const QString &id);
    // Counted on the writer, in the order of writes; 0 for a missing notebook.
    QFuture<std::int64_t> notesToDelete(const QString &notebookID);
    // The ids of the notes moved to the trash; notebookNotesChanged when the live count is
    // no longer `expectedNotes` (nothing changes then).
    QFuture<std::vector<QString>> deleteNotebookTrashingNotes(const QString &id, std::int64_t expectedNotes);
    QFuture<Notebook> setStack(const QString &notebookID, const std::optional<QString> &stackID);
    QFuture<Stack> createStack(const QString &name);
    QFuture<Stack> renameStack(const QString &id, const QString &name);
    QFuture<void> deleteStack(const QString &id);

    QFuture<Tag> createTag(const QString &name, const std::optional<QString> &parentID = std::nullopt);
    QFuture<Tag> ensureTag(const QString &name);
    QFuture<Tag> renameTag(const QString &id, const QString &name);
    QFuture<Tag> setTagColor(const QString &id, const std::optional<QString> &color);
    QFuture<Tag> moveTag(const QString &id, const std::optional<QString> &parentID);
    QFuture<void> deleteTag(const QString &id);
    QFuture<NoteSummary> setTags(const QString &noteID, const QSet<QString> &tagIDs);
    QFuture<std::vector<NoteSummary>> addTag(const QString &tagID, const std::vector<QString> &noteIDs);
    QFuture<std::vector<NoteSummary>> removeTag(const QString &tagID, const std::vector<QString> &noteIDs);

    QFuture<Shortcut> addShortcut(const ShortcutTarget &target);
    QFuture<void> removeShortcut(const ShortcutTarget &target);
    QFuture<void> moveShortcut(const QString &id, const std::optional<QString> &before);
    QFuture<SavedSearch> createSavedSearch(const QString &name, const QString &query);
    QFuture<SavedSearch> updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                           const std::optional<QString> &query);
    QFuture<void> deleteSavedSearch(const QString &id);

    // --- Remote pictures (RemoteImagesQueue.cpp) ---
    // Writes the requests, all or none; a queued id is replaced whole.
    QFuture<void> queueRemoteImages(const std::vector<RemoteImageRequest> &requests);
    // The same, blocking. Throws std::logic_error, writing nothing, on the writer's own queue.
    void queueRemoteImagesSynchronously(const std::vector<RemoteImageRequest> &requests);
    // Every queued request, failed ones too, earliest createdAt first; undecodable rows skipped.
    QFuture<std::vector<RemoteImageRequest>> remoteImages();
    QFuture<void> forgetRemoteImage(const QString &id);
    // One download pass over the due requests, at most 4 downloads at once. Never fails.
    // Passes must not overlap (the runner sees to that).
    QFuture<std::vector<RemoteImageOutcome>> runRemoteImages(std::shared_ptr<RemoteImageFetcher> fetcher, Instant now);
    // The earliest notBefore of the requests not failed; none also when reading fails.
    QFuture<std::optional<Instant>> nextRemoteImageDue();

    // On the import queue: stores the bytes once per hash and inserts the record (orphaned
    // until something refers to it), then wakes the job loop. invalidResourceID for an
    // invalid id, resourceTooLarge past `maxByteSize` (declared or read); names are cleaned
    // and a plain blob is measured again rather than trusting the caller.
    QFuture<ResourceRecord> importResource(const QString &id, const ResourceSource &source,
                                           const ResourceInspection &inspection,
                                           std::int64_t maxByteSize = ResourceLimits::maxByteSize);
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
    NoteStoreTasks &tasks() { return m_tasksFacade; }
    NoteStoreSignatures &signatures() { return m_signaturesFacade; }
    NoteStoreCalendar &calendar() { return m_calendarFacade; }
    NoteStoreSync &sync() { return m_syncFacade; }
    NoteStoreWorkingCopies &workingCopies() { return m_workingCopiesFacade; }

    // The writer itself, for tests and benchmarks that drive its aggregates directly
    // (`NoteWriter(store.writerForTesting())`, on its queue); the application goes through the futures above.
    StoreWriter &writerForTesting() { return *m_writer; }
    StoreReader &reader() { return *m_reader; }
    StoreLease &lease() { return *m_lease; }

private:
    friend class NoteStoreTasks;
    friend class NoteStoreSignatures;
    friend class NoteStoreCalendar;
    friend class NoteStoreSync;
    friend class NoteStoreWorkingCopies;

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
    // A write prepared off the writer. Its place on the writer's queue is taken when it is
    // issued, so writes land in the order they were issued; `prepare` runs on the pool, or on
    // the writer when it gets there first, and no pool thread waits for the writer.
    template <typename P, typename W>
    auto preparedWrite(P prepare, W write)
    {
        auto work = std::make_shared<PreparedWork<std::invoke_result_t<P>, P>>(std::move(prepare));
        auto written = onWriter([work, write = std::move(write)]() mutable { return write(work->take()); });
        SharedPool::post(tracked(m_inFlight.get(), [work] { work->run(); }));
        return written;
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
            return written.result();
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
    AppliedSyncItem applyAndRecord(const SyncItem &item, const QString &ifUnchangedFrom, const QString &target,
                                   const QString &remoteRevision);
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
    std::unique_ptr<WALCheckpointer> m_checkpointer; // released on the writer's queue, before it
    std::optional<BlobStore> m_blobs;
    std::optional<ThumbnailStore> m_thumbnails;
    JobSignal m_jobSignal;
    InkChunkCache m_inkCache{32};
    OnceSet m_thumbnailRequeues;
    std::unique_ptr<InFlight> m_inFlight = std::make_unique<InFlight>();
    std::function<void()> m_textObserver;
    // The fetchers of the remote-picture passes under way, cancelled when the store closes.
    std::mutex m_remoteFetchersMutex;
    std::vector<std::shared_ptr<RemoteImageFetcher>> m_remoteFetchers;
    bool m_closing = false; // guarded by m_remoteFetchersMutex
    std::mutex m_jobThreadMutex;
    std::shared_ptr<JobPerformer> m_jobPerformer; // the started runner's; guarded by m_jobThreadMutex
    std::thread m_jobThread;                      // joined before the store closes
    std::atomic<bool> m_jobThreadActive = false;  // its loop hasn't left yet
    NoteStoreTasks m_tasksFacade{*this};
    NoteStoreSignatures m_signaturesFacade{*this};
    NoteStoreCalendar m_calendarFacade{*this};
    NoteStoreSync m_syncFacade{*this};
    NoteStoreWorkingCopies m_workingCopiesFacade{*this};
};

} // namespace tovra
