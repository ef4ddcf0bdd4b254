/*
 * Forwards the engine's journal, save and load calls to the note store's paper interface with
 * their arguments unchanged. Only loading does more: a continuation repacks the store's result
 * into the engine's own Loaded and Staged types once the read has finished. The continuations
 * capture nothing, so a pending load doesn't refer back to this adapter.
 */
#include "TovraPaperEngine/PaperPersistence.h"

#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

namespace tovra {

QFuture<void> StorePaperPersistence::appendPaperJournal(const QString &noteID,
                                                        const std::vector<PaperJournalEntry> &entries)
{
    return m_store.paper().appendPaperJournal(noteID, entries);
}

void StorePaperPersistence::appendPaperJournalSynchronously(const QString &noteID,
                                                            const std::vector<PaperJournalEntry> &entries)
{
    m_store.paper().appendPaperJournalSynchronously(noteID, entries);
}

QFuture<std::vector<PaperJournalEntry>> StorePaperPersistence::paperJournal(const QString &noteID)
{
    return m_store.paper().paperJournal(noteID);
}

QFuture<EditorSave> StorePaperPersistence::savePaper(const QString &id, const DocNode &document,
                                                     std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                                     std::optional<std::int64_t> journalThrough, PaperSaveKind kind)
{
    return m_store.paper().savePaper(id, document, sequence, basedOn, journalThrough, kind);
}

EditorSave StorePaperPersistence::savePaperSynchronously(const QString &id, const DocNode &document,
                                                         std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                                         std::optional<std::int64_t> journalThrough,
                                                         PaperSaveKind kind)
{
    return m_store.paper().savePaperSynchronously(id, document, sequence, basedOn, journalThrough, kind);
}

QFuture<PaperPersistence::Loaded> StorePaperPersistence::loadPaper(const QString &noteID)
{
    return tovra::then(m_store.paper().loadPaper(noteID), [](QFuture<NoteStorePaper::LoadedPaper> loading) {
                                                      // Taken into a local so that the document and
                                                      // journal can be moved out rather than copied; both
                                                      // can be large.
                                                      NoteStorePaper::LoadedPaper loaded = takeFinished(loading);
                                                      return Loaded{std::move(loaded.document), loaded.outsideVersion,
                                                                    std::move(loaded.journal)};
                                                  });
}

// The fallback for implementations without staged loading. It ignores the page count and calls the
// virtual loadPaper(), so overriding that alone is enough. `rest` is empty because `first` already
// holds the whole document, and `hurry` is an empty function, which a caller must test before
// calling.
QFuture<PaperPersistence::Staged> PaperPersistence::loadPaperStaged(const QString &noteID, int)
{
    return tovra::then(loadPaper(noteID), [](QFuture<Loaded> loading) {
        return Staged{takeFinished(loading), std::nullopt, {}};
    });
}

QFuture<PaperPersistence::Staged> StorePaperPersistence::loadPaperStaged(const QString &noteID, int pages)
{
    return tovra::then(m_store.paper().loadPaperStaged(noteID, pages), [](QFuture<NoteStorePaper::StagedPaper> loading) {
            NoteStorePaper::StagedPaper loaded = takeFinished(loading);
            // `rest` and `hurry` are handed on as the store gave them. When `rest` is set, `first`
            // is only part of the document and must not be taken for the whole.
            return Staged{Loaded{std::move(loaded.first.document), loaded.first.outsideVersion,
                                 std::move(loaded.first.journal)},
                          std::move(loaded.rest), std::move(loaded.hurry)};
        });
}

} // namespace tovra
