// The paper note operations of the store: journal rows, whole-document saves that trim the
// journal they absorbed, loading and duplicating.
#include "TovraStore/NoteStore.h"
#include "TovraStore/OffQueue.h"

#include "TovraPaperModel/PaperModel.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/TagWriter.h"

namespace tovra {

// Queues the rows behind the writes already waiting on the writer. The list and the id are
// captured by value, as the caller's references may be gone by the time the block runs.
QFuture<void> NoteStorePaper::appendPaperJournal(const QString &noteID, const std::vector<PaperJournalEntry> &entries)
{
    // Tested before the note is looked at, so an empty list succeeds for an unknown id too.
    if (entries.empty())
        return QtFuture::makeReadyFuture();
    return m_store.onWriter([this, noteID, entries] { PaperJournalWriter(*m_store.m_writer).append(noteID, entries); });
}

void NoteStorePaper::appendPaperJournalSynchronously(const QString &noteID,
                                                     const std::vector<PaperJournalEntry> &entries)
{
    if (entries.empty())
        return;
    // Blocking on the writer's queue from that same queue would wait for itself, hence the check
    // before sync. The block can capture by reference because sync returns only after it has run.
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStorePaper::appendPaperJournalSynchronously");
    m_store.m_writer->queue().sync([&] { PaperJournalWriter(*m_store.m_writer).append(noteID, entries); });
}

QFuture<std::vector<PaperJournalEntry>> NoteStorePaper::paperJournal(const QString &noteID)
{
    return m_store.onWriter([this, noteID] { return PaperJournalWriter(*m_store.m_writer).entries(noteID); });
}

QFuture<void> NoteStorePaper::clearPaperJournal(const QString &noteID, std::optional<std::int64_t> through)
{
    return m_store.onWriter([this, noteID, through] { PaperJournalWriter(*m_store.m_writer).clear(noteID, through); });
}

namespace {

// Must run on the writer's queue; both forms of savePaper get here through its sync. The document
// and the journal trim share one transaction, so a stroke is never gone from the journal while the
// document that absorbed it is still unwritten.
EditorSave savePaperOnWriter(StoreWriter &writer, const QString &id, const PreparedDocument &document,
                             std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                             std::optional<std::int64_t> journalThrough, PaperSaveKind kind)
{
    EditorSave result = writer.db().transaction("IMMEDIATE", [&] {
        NoteWriter notes(writer);
        EditorSave saved = kind == PaperSaveKind::inkForm
            ? notes.saveInkFormFromEditor(id, document, sequence, basedOn)
            : notes.saveFromEditor(id, std::nullopt, document, sequence, basedOn);
        // A save that neither wrote nor rebased keeps its journal rows, which may be the only
        // place their strokes are stored. Rows past journalThrough stay as well: with 40, a stroke
        // appended as 41 while the document was being prepared is still there for the next load.
        if (journalThrough && (saved.summary || saved.rebased))
            PaperJournalWriter(writer).trim(id, *journalThrough);
        return saved;
    });
    // Done after the transaction has returned, so a save that throws leaves no sequence behind.
    // The condition is narrower than the trim's: a rebased result without a summary trims the
    // journal but records nothing.
    if (result.summary)
        writer.recordSequence(id, sequence);
    return result;
}

} // namespace

QFuture<EditorSave> NoteStorePaper::savePaper(const QString &id, const DocNode &document,
                                              std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                              std::optional<std::int64_t> journalThrough, PaperSaveKind kind)
{
    return m_store.onPool([this, id, document, sequence, basedOn, journalThrough, kind] {
        // Preparing a whole document can take long, so it happens on the pool thread and the
        // writer's queue is held for the write alone.
        const PreparedDocument p = PreparedDocument::prepare(document);
        EditorSave result = m_store.m_writer->queue().sync(
            [&] { return savePaperOnWriter(*m_store.m_writer, id, p, sequence, basedOn, journalThrough, kind); });
        // No summary means the save was skipped. The current one is read in a separate step after
        // the writer is done, so it may already show a later write; a note that no longer exists
        // ends as notFound here.
        if (!result.summary) {
            auto current = m_store.m_reader->queue().sync([&] { return m_store.m_reader->summary(id); });
            if (!current)
                throw StoreError(StoreError::Kind::notFound);
            result.summary = std::move(current);
        }
        return result;
    });
}

EditorSave NoteStorePaper::savePaperSynchronously(const QString &id, const DocNode &document,
                                                  std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                                  std::optional<std::int64_t> journalThrough, PaperSaveKind kind)
{
    const PreparedDocument p = PreparedDocument::prepare(document);
    store_internal::requireOffQueue(m_store.m_writer->queue(), "NoteStorePaper::savePaperSynchronously");
    return m_store.m_writer->queue().sync(
        [&] { return savePaperOnWriter(*m_store.m_writer, id, p, sequence, basedOn, journalThrough, kind); });
}

// An empty title gives "Untitled copy" and "Plan" gives "Plan copy". Copies are not numbered:
// copying "Plan copy" gives "Plan copy copy".
QString NoteStorePaper::duplicateTitle(const QString &title)
{
    return (title.isEmpty() ? QStringLiteral("Untitled") : title) + QStringLiteral(" copy");
}

// Reads, checks and prepares on the pool, then enters the writer once. A note that is refused has
// therefore written nothing.
QFuture<NoteSummary> NoteStorePaper::duplicatePaperNote(const QString &id, const std::optional<QString> &title)
{
    return m_store.onPool([this, id, title] {
        auto record = m_store.m_reader->queue().sync([&] { return m_store.m_reader->noteRecord(id); });
        if (!record)
            throw StoreError(StoreError::Kind::notFound);
        const std::int64_t version = record->note.documentSchemaVersion;
        // Version 19 is the newest accepted here: 19 passes and 20 is refused before its JSON is
        // loaded, with both numbers in the error.
        if (version > 19)
            throw StoreError::documentTooNew(id, version, 19);
        // The mark, the JSON and the version come from one record read, so the answer is about
        // exactly the bytes loaded on the next line.
        const bool vouched = m_store.m_writer->documentMarks().vouches(record->mark, record->json, version);
        const std::optional<DocNode> document = PreparedDocument::load(record->json, version, vouched);
        if (!document || !PaperNote::isPaper(*document))
            throw StoreError(StoreError::Kind::documentRejected);
        // The notebook and the tags come from the summary, a second read. The note may have been
        // deleted since the first one, so absence is checked again.
        auto summary = m_store.m_reader->queue().sync([&] { return m_store.m_reader->summary(id); });
        if (!summary)
            throw StoreError(StoreError::Kind::notFound);
        // A title that was passed is used as it is, even an empty one; the suffix is added only
        // when none was given.
        const QString copyTitle = title ? *title : duplicateTitle(record->note.title);
        const PreparedDocument p = PreparedDocument::prepare(*document);
        // One block covers both transactions, so no other work on the writer's queue comes between
        // creating the copy and tagging it. Creation goes first because setTags needs the new id.
        return m_store.m_writer->queue().sync([&] {
            NoteSummary copy = m_store.m_writer->db().transaction("IMMEDIATE", [&] {
                return NoteWriter(*m_store.m_writer).createNote(summary->notebookID, copyTitle, p);
            });
            if (summary->tagIDs.empty())
                return copy;
            // The summary from setTags is returned instead of `copy`, which was made before the
            // tags were set.
            QSet<QString> tags(summary->tagIDs.begin(), summary->tagIDs.end());
            return m_store.m_writer->db().transaction("IMMEDIATE",
                                                      [&] { return TagWriter(*m_store.m_writer).setTags(copy.id, tags); });
        });
    });
}

} // namespace tovra
