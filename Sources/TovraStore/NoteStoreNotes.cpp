/*
 * The calls that return futures copy their arguments into a task for the shared pool, the reader
 * or the writer. A document read fetches the rows in one short transaction on the reader's queue
 * and parses them afterwards on the pool, with the check of the stored mark running beside the
 * parse. A save goes the other way: the document is prepared first, then written in a transaction
 * by saveOnWriter or editorSaveOnWriter, and its sequence is recorded after the commit. Writes
 * reach the database through a NoteWriter built for the call on the store's writer.
 */
#include "TovraStore/NoteStore.h"
#include "TovraStore/OffQueue.h"

#include "TovraFoundation/ISODate.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraPaperModel/PaperModel.h"


#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tovra {

namespace {

// Keeps "no document given" apart from an empty document: nullopt stays nullopt, so a title-only
// save prepares nothing and the save functions can see that no document came with it.
std::optional<PreparedDocument> prepared(const std::optional<DocNode> &document)
{
    if (!document)
        return std::nullopt;
    return PreparedDocument::prepare(*document);
}

// Work offered to the shared pool while the caller does something else: whoever comes first
// runs it, so a busy pool costs no wait.
template <typename T>
class Claimed {
public:
    explicit Claimed(std::function<T()> work) : m_work(std::move(work)) {}
    static std::shared_ptr<Claimed> offered(std::function<T()> work)
    {
        auto job = std::make_shared<Claimed>(std::move(work));
        // The posted task holds its own shared_ptr, so the job stays alive even if the caller has
        // let go of it before the pool gets round to it.
        SharedPool::post([job] { job->run(); });
        return job;
    }
    // Called by the pool's task and by value(). The first call does the work; a later one returns
    // at once, possibly before the result exists, which is why value() still waits.
    void run()
    {
        // exchange sets the flag and reads the old value in one step, so of two threads arriving
        // together exactly one sees false and goes on. A separate load and store could let both
        // run the work.
        if (m_claimed.exchange(true))
            return;
        // The work runs without the mutex; the lock covers just the handover of the value, which
        // the wait in value() tests under the same mutex.
        T value = m_work();
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
        m_done.notify_all();
    }
    // The reference points into this object, so the caller must keep the job alive while using it.
    const T &result() { return value(); }
    // REQUIRES: taken once, after no result().
    T take() { return std::move(value()); }

private:
    T &value()
    {
        // Claiming first means that a caller whose pool task has not started does the work on its
        // own thread. If the pool was faster, this returns at once and the wait below lasts until
        // the value is there.
        run();
        std::unique_lock lock(m_mutex);
        // The condition is tested before sleeping, so a notify sent before this thread arrived is
        // not missed.
        m_done.wait(lock, [this] { return m_value.has_value(); });
        return *m_value;
    }

    const std::function<T()> m_work;
    std::atomic<bool> m_claimed{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
    // Set by the run that claimed the work and never reset. After take() it still counts as filled
    // but holds a moved-from T, so a second take() would return that without waiting.
    std::optional<T> m_value;
};

// Whether the marks vouch for a stored document.
using MarkCheck = Claimed<bool>;

// The returned function holds copies because the task that carries it may outlive the caller's
// arguments. QByteArray copies share their data, so the document's bytes are not duplicated.
std::function<bool()> vouching(const DocumentMarks &marks, const QByteArray &mark, const QByteArray &json,
                               std::int64_t version)
{
    return [marks, mark, json, version] { return marks.vouches(mark, json, version); };
}

// Decides whether a row may be read before its mark is confirmed. A row one version behind the
// current schema fails the last test even if it has a mark, and takes the plain path in
// loadStored.
bool checksMark(const DocumentMarks &marks, const QByteArray &mark, std::int64_t version)
{
    return marks.enabled() && !mark.isEmpty() && version == DocumentSchema::currentVersion;
}

// A stored document as a tree. A marked one of the current version is read as vouched for while
// its mark is checked beside the read (a check already started is taken over), and read again
// with every check if the mark fails.
std::optional<DocNode> loadStored(const DocumentMarks &marks, const QByteArray &mark, const QByteArray &json,
                                  std::int64_t version, std::shared_ptr<MarkCheck> check = nullptr)
{
    // Here the verdict is an argument, so it is settled before the load starts and one read is
    // enough.
    if (!checksMark(marks, mark, version))
        return PreparedDocument::load(json, version, marks.vouches(mark, json, version));
    // A check handed in by loadPaperStaged has already finished; result() then returns its stored
    // verdict and the mark is not computed twice.
    if (!check)
        check = MarkCheck::offered(vouching(marks, mark, json, version));
    // The `true` is an assumption until result() confirms it, so this tree must not leave the
    // function earlier.
    std::optional<DocNode> document = PreparedDocument::load(json, version, true);
    // Depends on the mark alone: with a good mark, a document that failed to load is returned as
    // nullopt and not read a second time.
    if (check->result())
        return document;
    return PreparedDocument::load(json, version, false);
}

// A note's row with its document's bytes: notFound, or documentTooNew past the schema read here.
// With `journal`, the note's paper journal rows too, read in the same transaction: a save landing
// between two reads would give the document from before it and the journal after its trim.
std::mutex betweenReadsLock;
// The reference carries no lock with it: hold betweenReadsLock while touching the hook, as
// setBetweenReads and readRecord do.
std::function<void()> &betweenReads()
{
    static std::function<void()> hook;
    return hook;
}

StoreReader::NoteRecord readRecord(StoreReader &reader, const QString &id,
                                   std::vector<PaperJournalEntry> *journal = nullptr)
{
    // Blocks the calling pool thread until the transaction is over. Parsing is left to the
    // callers, so the reader's queue is held for the rows only.
    auto record = reader.queue().sync([&] {
        return reader.db().transaction("DEFERRED", [&] {
            auto found = reader.noteRecord(id);
            // For an unknown note the journal is left untouched, and notFound is thrown further
            // down, once the transaction has ended.
            if (found && journal) {
                // Copied under the lock but called outside it, so a hook that itself calls
                // setBetweenReads does not wait for a mutex its own thread holds.
                std::function<void()> hook;
                {
                    const std::lock_guard guard(betweenReadsLock);
                    hook = betweenReads();
                }
                if (hook)
                    hook();
                *journal = paperJournalRows(reader.db(), id);
            }
            return found;
        });
    });
    if (!record)
        throw StoreError(StoreError::Kind::notFound);
    const std::int64_t version = record->note.documentSchemaVersion;
    // Version 19 passes and 20 is refused. The test comes before any parsing, so bytes in a newer
    // format are not handed to the document reader.
    if (version > 19)
        throw StoreError::documentTooNew(id, version, 19);
    return std::move(*record);
}

// The record's document read in full, or invalidDocument.
DocNode storedDocument(const DocumentMarks &marks, const StoreReader::NoteRecord &record, const QString &id,
                       std::shared_ptr<MarkCheck> check = nullptr)
{
    // An unreadable document becomes an exception here, for the plain read and both paper loads
    // alike, so code after this call can count on having a tree.
    auto document = loadStored(marks, record.mark, record.json, record.note.documentSchemaVersion, std::move(check));
    if (!document) {
        qCCritical(logStore, "Stored document for note %s failed to load", qUtf8Printable(privateValue(id)));
        throw StoreError::invalidDocument(id);
    }
    return std::move(*document);
}

} // namespace

QFuture<std::pair<Note, DocNode>> NoteStoreNotes::note(const QString &id)
{
    return m_store.onPool([this, id] {
        StoreReader::NoteRecord record = readRecord(*m_store.m_reader, id);
        DocNode document = storedDocument(m_store.m_writer->documentMarks(), record, id);
        // The note is moved out last, because storedDocument still reads the schema version from
        // it.
        return std::make_pair(std::move(record.note), std::move(document));
    });
}

// Affects reads that copy the hook from now on; one that has already copied the old hook still
// calls it. An empty function turns the hook off.
void NoteStorePaper::setBetweenReads(std::function<void()> hook)
{
    const std::lock_guard guard(betweenReadsLock);
    betweenReads() = std::move(hook);
}

// Here, as the staged load, for the reads it shares with the note read above.
QFuture<NoteStorePaper::LoadedPaper> NoteStorePaper::loadPaper(const QString &noteID)
{
    return m_store.onPool([this, noteID] {
        std::vector<PaperJournalEntry> journal;
        StoreReader::NoteRecord record = readRecord(*m_store.m_reader, noteID, &journal);
        DocNode document = storedDocument(m_store.m_writer->documentMarks(), record, noteID);
        return LoadedPaper{std::move(document), record.note.outsideVersion, std::move(journal)};
    });
}

// Here for the mark check it shares with the note read above.
QFuture<NoteStorePaper::StagedPaper> NoteStorePaper::loadPaperStaged(const QString &noteID, int pages)
{
    return m_store.onPool([this, noteID, pages] {
        std::vector<PaperJournalEntry> journal;
        StoreReader::NoteRecord record = readRecord(*m_store.m_reader, noteID, &journal);
        const DocumentMarks &marks = m_store.m_writer->documentMarks();
        const std::int64_t outside = record.note.outsideVersion;
        std::shared_ptr<MarkCheck> check;
        if (checksMark(marks, record.mark, record.note.documentSchemaVersion)) {
            // The first pages are read on the pool while the mark, the longer of the two, is
            // checked here at once.
            auto first = Claimed<std::optional<DocNode>>::offered(
                [json = record.json, pages] { return DocumentSchema::readFirstPages(json, pages); });
            // Built directly and not offered, so no pool task exists and result() runs the check
            // on this thread. The pointer is kept so that the full load at the end can reuse the
            // verdict.
            check = std::make_shared<MarkCheck>(
                vouching(marks, record.mark, record.json, record.note.documentSchemaVersion));
            const bool vouched = check->result();
            // Waits for the pool or, if it has not begun, reads the pages here. It is taken
            // whatever the verdict was.
            std::optional<DocNode> head = first->take();
            // An early answer needs all three: readable first pages, a paper note and a good mark.
            // Otherwise the head is dropped and the whole document is loaded below.
            if (head && PaperNote::isPaper(*head) && vouched) {
                // Read at idle priority: the pool stays free for the first pages' ink.
                auto rest = SharedPool::asyncIdle([noteID, json = std::move(record.json)] {
                    // The rest is validated in full although the mark was good. A failure arrives
                    // through this task's future, when the caller may already have the first
                    // pages.
                    DocumentValidationResult whole = DocumentSchema::readValidated(json);
                    if (!whole.isValid())
                        throw StoreError::invalidDocument(noteID);
                    return std::move(whole).document();
                });
                // This branch has to return: record.json was moved into the idle task, so the full
                // load below would no longer have the document.
                return StagedPaper{LoadedPaper{std::move(*head), outside, std::move(journal)}, std::move(rest.future),
                                   std::move(rest.hurry)};
            }
        }
        // The whole document in one piece, with no future for a rest and an empty hurry. Rows
        // without a usable mark, notes that are not paper and failed marks end up here.
        return StagedPaper{LoadedPaper{storedDocument(marks, record, noteID, std::move(check)), outside, std::move(journal)},
                           std::nullopt, {}};
    });
}

QFuture<NoteSummary> NoteStoreNotes::summary(const QString &id)
{
    return m_store.onReader([this, id] {
        auto s = m_store.m_reader->summary(id);
        if (!s)
            throw StoreError(StoreError::Kind::notFound);
        return std::move(*s);
    });
}

QFuture<std::vector<NoteSummary>> NoteStoreNotes::summaries(const std::vector<QString> &ids)
{
    // Unlike summary(), this raises no notFound of its own for ids without a note.
    return m_store.onReader([this, ids] { return m_store.m_reader->summaries(ids); });
}

QFuture<NoteSummary> NoteStoreNotes::createNote(const std::optional<QString> &notebookID, const QString &title,
                                                const std::optional<DocNode> &document)
{
    // A missing document is replaced before preparation, so the empty document passes through the
    // same step as a given one.
    return m_store.preparedWrite(
        [document] { return PreparedDocument::prepare(document.value_or(DocNode::emptyDocument())); },
        [this, notebookID, title](const PreparedDocument &p) {
            return NoteWriter(*m_store.m_writer).createNote(notebookID, title, p);
        });
}

QFuture<std::optional<NoteSummary>> NoteStoreNotes::importNote(const QString &id, const std::optional<QString> &notebookID,
                                                               const QString &title, const DocNode &document,
                                                               Instant createdAt, Instant updatedAt,
                                                               std::optional<Instant> deletedAt, bool isPinned,
                                                               const QSet<QString> &tagIDs)
{
    return m_store.onPool([=, this] {
        // Prepared before entering the writer's queue, so a large document does not hold up other
        // writes and a rejected one never gets there.
        const PreparedDocument p = PreparedDocument::prepare(document);
        NoteWriter::NewNoteTimes times{ISODate::string(createdAt), ISODate::string(updatedAt),
                                       deletedAt ? std::optional<QString>(ISODate::string(*deletedAt)) : std::nullopt,
                                       isPinned, std::nullopt};
        // References are enough in this inner lambda because sync waits for it. The outer one
        // copies, since it may run after importNote has returned.
        return m_store.m_writer->queue().sync([&] { return NoteWriter(*m_store.m_writer).importNote(id, notebookID, title, p, times, tagIDs); });
    });
}

std::optional<NoteSummary> NoteStore::saveOnWriter(const QString &id, const std::optional<QString> &title,
                                                   const std::optional<PreparedDocument> &document,
                                                   std::optional<std::uint64_t> sequence)
{
    // Nothing to write and a stale sequence both give nullopt, and callers can't tell them apart.
    // With 7 last written for the note, another 7 is dropped and 8 goes on.
    if ((!title && !document) || !m_writer->isNewer(id, sequence))
        return std::nullopt;
    // IMMEDIATE takes the write lock at the start of the transaction and not at its first write.
    auto s = m_writer->db().transaction(
        "IMMEDIATE", [&] { return NoteWriter(*m_writer).saveUnchecked(id, title, document, true, true); });
    // Recorded only once the save is committed, so a failed save never makes a later one stale.
    m_writer->recordSequence(id, sequence);
    return s;
}

// Has no staleness test up front as saveOnWriter has: sequence and basedOn go to saveFromEditor,
// so that decision falls inside the transaction.
EditorSave NoteStore::editorSaveOnWriter(const QString &id, const std::optional<QString> &title,
                                         const std::optional<PreparedDocument> &document,
                                         std::optional<std::uint64_t> sequence, std::int64_t basedOn)
{
    EditorSave result = m_writer->db().transaction(
        "IMMEDIATE", [&] { return NoteWriter(*m_writer).saveFromEditor(id, title, document, sequence, basedOn); });
    // Without a summary the recorded sequence stays as it was, so a save that came to nothing does
    // not make a later one stale.
    if (result.summary)
        m_writer->recordSequence(id, sequence);
    return result;
}

QFuture<NoteSummary> NoteStoreNotes::save(const QString &id, const std::optional<QString> &title,
                                          const std::optional<DocNode> &document, std::optional<std::uint64_t> sequence)
{
    return m_store.preparedWrite([document] { return prepared(document); },
                                 [this, id, title, sequence](const std::optional<PreparedDocument> &p) {
                                     // A call with neither title nor document also gets nullopt
                                     // here, and so answers with the current summary.
                                     if (auto written = m_store.saveOnWriter(id, title, p, sequence))
                                         return std::move(*written);
                                     // Dropped: the note as it stands (notFound when it is gone).
                                     return NoteWriter(*m_store.m_writer).summary(id);
                                 });
}

QFuture<NoteSummary> NoteStoreNotes::updateTitle(const QString &id, const QString &title)
{
    return save(id, title, std::nullopt, std::nullopt);
}

QFuture<NoteSummary> NoteStoreNotes::saveDocument(const QString &id, const DocNode &document)
{
    return save(id, std::nullopt, document, std::nullopt);
}

QFuture<EditorSave> NoteStoreNotes::save(const QString &id, const std::optional<QString> &title,
                                         const std::optional<DocNode> &document, std::optional<std::uint64_t> sequence,
                                         std::int64_t basedOn)
{
    return m_store.preparedWrite([document] { return prepared(document); },
                                 [this, id, title, sequence, basedOn](const std::optional<PreparedDocument> &p) {
                                     EditorSave result = m_store.editorSaveOnWriter(id, title, p, sequence, basedOn);
                                     // Just the missing summary is filled in; the other fields
                                     // stay as saveFromEditor set them, so the caller still sees
                                     // how the save went.
                                     if (!result.summary)
                                         result.summary = NoteWriter(*m_store.m_writer).summary(id);
                                     return result;
                                 });
}

std::optional<NoteSummary> NoteStoreNotes::saveSynchronously(const QString &id, const std::optional<QString> &title,
                                                             const std::optional<DocNode> &document,
                                                             std::optional<std::uint64_t> sequence)
{
    // Returns before the queue check, so an empty flush neither waits nor touches the writer.
    if (!title && !document)
        return std::nullopt;
    // The call blocks until the writer's queue has run the save; made on that queue, it would wait
    // for itself.
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStoreNotes::saveSynchronously");
    // The document is captured by reference, not copied as in the future-returning saves, because
    // this call does not return before the work is done.
    return m_store.preparedWriteHere([&document] { return prepared(document); },
                                     [this, id, title, sequence](const std::optional<PreparedDocument> &p) {
                                         return m_store.saveOnWriter(id, title, p, sequence);
                                     });
}

EditorSave NoteStoreNotes::saveSynchronously(const QString &id, const std::optional<QString> &title,
                                             const std::optional<DocNode> &document,
                                             std::optional<std::uint64_t> sequence, std::int64_t basedOn)
{
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStoreNotes::saveSynchronously");
    return m_store.preparedWriteHere([&document] { return prepared(document); },
                                     [this, id, title, sequence, basedOn](const std::optional<PreparedDocument> &p) {
                                         // The summary is not filled in here, unlike in the
                                         // future-returning form, so callers must expect a result
                                         // without one.
                                         return m_store.editorSaveOnWriter(id, title, p, sequence, basedOn);
                                     });
}

QFuture<NoteSummary> NoteStoreNotes::moveNote(const QString &id, const QString &notebookID)
{
    return m_store.onWriter([this, id, notebookID] { return NoteWriter(*m_store.m_writer).move(id, notebookID); });
}

QFuture<std::vector<NoteSummary>> NoteStoreNotes::moveNotes(const std::vector<QString> &ids, const QString &notebookID)
{
    // The whole list goes to the writer as one task, not one per note.
    return m_store.onWriter([this, ids, notebookID] { return NoteWriter(*m_store.m_writer).move(ids, notebookID); });
}

QFuture<NoteSummary> NoteStoreNotes::setPinned(const QString &id, bool pinned)
{
    return m_store.onWriter([this, id, pinned] { return NoteWriter(*m_store.m_writer).setPinned(id, pinned); });
}

QFuture<std::vector<NoteSummary>> NoteStoreNotes::setPinned(const std::vector<QString> &ids, bool pinned)
{
    return m_store.onWriter([this, ids, pinned] { return NoteWriter(*m_store.m_writer).setPinned(ids, pinned); });
}

QFuture<NoteSummary> NoteStoreNotes::setLocation(const QString &id, const std::optional<NoteLocation> &location)
{
    return m_store.onWriter([this, id, location] { return NoteWriter(*m_store.m_writer).setLocation(id, location); });
}

QFuture<std::optional<NoteSummary>> NoteStoreNotes::fillPlace(const QString &id, const NoteLocation &location,
                                                              const QString &place)
{
    // Unlike setLocation, this can succeed without a summary, so callers must handle an empty
    // result.
    return m_store.onWriter([this, id, location, place] { return NoteWriter(*m_store.m_writer).fillPlace(id, location, place); });
}

QFuture<void> NoteStoreNotes::trashNote(const QString &id)
{
    // The future carries no summary, only completion or the error; read the note again to show its
    // new state.
    return m_store.onWriter([this, id] { NoteWriter(*m_store.m_writer).trash(id); });
}

QFuture<void> NoteStoreNotes::restoreNote(const QString &id)
{
    return m_store.onWriter([this, id] { NoteWriter(*m_store.m_writer).restore(id); });
}

QFuture<void> NoteStoreNotes::trashNotes(const std::vector<QString> &ids)
{
    return m_store.onWriter([this, ids] { NoteWriter(*m_store.m_writer).trash(ids); });
}

QFuture<void> NoteStoreNotes::restoreNotes(const std::vector<QString> &ids)
{
    return m_store.onWriter([this, ids] { NoteWriter(*m_store.m_writer).restore(ids); });
}

QFuture<void> NoteStoreNotes::deleteNotePermanently(const QString &id)
{
    // Works on notes already in the trash, so trashNote has to come first.
    return m_store.onWriter([this, id] { NoteWriter(*m_store.m_writer).deletePermanently(id); });
}

QFuture<std::int64_t> NoteStoreNotes::emptyTrash()
{
    return m_store.onWriter([this] { return NoteWriter(*m_store.m_writer).emptyTrash(); });
}

} // namespace tovra
