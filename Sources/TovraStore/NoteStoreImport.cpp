/*
 * Takes over notes and tasks that arrive with their own ids and dates. The note imports do the
 * work that needs no database on the store's pool, namely checking ids and preparing documents,
 * and then enter the writer's queue to let an ImportWriter store the result. A bad id or a refused
 * document therefore throws before the writer is touched. Tasks need no such preparation and go
 * straight to the writer.
 */
#include "TovraStore/NoteStoreImport.h"

#include "TovraFoundation/ID.h"
#include "TovraStore/ImportWriter.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

namespace tovra {

QFuture<std::optional<NoteSummary>> NoteStoreImport::importNote(const QString &id,
                                                                const std::optional<QString> &notebookID,
                                                                const QString &title, const DocNode &document,
                                                                Instant createdAt, Instant updatedAt,
                                                                std::optional<Instant> deletedAt, bool isPinned,
                                                                const std::optional<NoteLocation> &location)
{
    // The outer lambda copies its arguments because it may run after the caller's references are
    // gone; the inner one may borrow them, since sync waits for it.
    return m_store.onPool([=, this] {
        if (!ID::isValid(id))
            throw StoreError(StoreError::Kind::invalidID);
        const PreparedDocument prepared = PreparedDocument::prepare(document);
        return m_store.m_writer->queue().sync([&] {
            return ImportWriter(*m_store.m_writer)
                .importNote(id, notebookID, title, prepared, createdAt, updatedAt, deletedAt, isPinned, location);
        });
    });
}

QFuture<std::vector<ImportedNoteOutcome>> NoteStoreImport::importNotes(std::vector<ImportedNote> notes)
{
    return m_store.onPool([this, notes = std::move(notes)] {
        // Runs parallel to `notes`: prepared[i] belongs to notes[i], so the loop has to add
        // exactly one entry per note, in order.
        std::vector<PreparedDocument> prepared;
        prepared.reserve(notes.size());
        for (const ImportedNote &note : notes) {
            if (!ID::isValid(note.id))
                throw StoreError(StoreError::Kind::invalidID);
            prepared.push_back(PreparedDocument::prepare(note.document));
        }
        return m_store.m_writer->queue().sync(
            [&] { return ImportWriter(*m_store.m_writer).importNotes(notes, prepared); });
    });
}

QFuture<int> NoteStoreImport::importTasks(const std::vector<TaskRecord> &tasks, const std::vector<Reminder> &reminders,
                                          const std::vector<TaskSeries> &series)
{
    return m_store.onWriter(
        [this, tasks, reminders, series] { return ImportWriter(*m_store.m_writer).importTasks(tasks, reminders, series); });
}

} // namespace tovra
