// What the paper engine asks of the store: the journal of one note, whole-document saves and
// loading, each asynchronous with blocking forms for quitting. The store's adapter answers
// through NoteStore; tests answer with fakes.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/StorePaperJournal.h"

#include <QtCore/QFuture>

#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

class PaperPersistence {
public:
    struct Loaded {
        DocNode document;
        std::int64_t outsideVersion = 0;
        // The journal rows read with the document, in the same transaction; none: the session
        // asks paperJournal after the document.
        std::optional<std::vector<PaperJournalEntry>> journal;
    };

    virtual ~PaperPersistence() = default;
    virtual QFuture<void> appendPaperJournal(const QString &noteID, const std::vector<PaperJournalEntry> &entries) = 0;
    virtual void appendPaperJournalSynchronously(const QString &noteID,
                                                 const std::vector<PaperJournalEntry> &entries) = 0;
    virtual QFuture<std::vector<PaperJournalEntry>> paperJournal(const QString &noteID) = 0;
    // `kind` inkForm: only the ink's points moved into chunks since the last save; the store
    // keeps the note's modified time and revision, or writes nothing.
    virtual QFuture<EditorSave> savePaper(const QString &id, const DocNode &document,
                                          std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                          std::optional<std::int64_t> journalThrough, PaperSaveKind kind) = 0;
    virtual EditorSave savePaperSynchronously(const QString &id, const DocNode &document,
                                              std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                              std::optional<std::int64_t> journalThrough, PaperSaveKind kind) = 0;
    virtual QFuture<Loaded> loadPaper(const QString &noteID) = 0;
    struct Staged {
        Loaded first;
        // The whole document when `first` holds only the objects of its first pages.
        std::optional<QFuture<DocNode>> rest;
        // For one who waits for the rest: reads it on the calling thread unless it is in; main thread.
        std::function<void()> hurry;
    };
    // The document with the objects of its first `pages` pages at least, and the whole after
    // when it came without the others'. Here, the whole at once.
    virtual QFuture<Staged> loadPaperStaged(const QString &noteID, int pages);
};

// The library's note store as the engine's persistence. The store must outlive it.
class StorePaperPersistence : public PaperPersistence {
public:
    explicit StorePaperPersistence(NoteStore &store) : m_store(store) {}

    QFuture<void> appendPaperJournal(const QString &noteID, const std::vector<PaperJournalEntry> &entries) override;
    void appendPaperJournalSynchronously(const QString &noteID, const std::vector<PaperJournalEntry> &entries) override;
    QFuture<std::vector<PaperJournalEntry>> paperJournal(const QString &noteID) override;
    QFuture<EditorSave> savePaper(const QString &id, const DocNode &document, std::optional<std::uint64_t> sequence,
                                  std::int64_t basedOn, std::optional<std::int64_t> journalThrough,
                                  PaperSaveKind kind) override;
    EditorSave savePaperSynchronously(const QString &id, const DocNode &document,
                                      std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                      std::optional<std::int64_t> journalThrough, PaperSaveKind kind) override;
    QFuture<Loaded> loadPaper(const QString &noteID) override;
    QFuture<Staged> loadPaperStaged(const QString &noteID, int pages) override;

private:
    NoteStore &m_store;
};

} // namespace tovra
