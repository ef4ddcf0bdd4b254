// Paper notes: the journal of strokes, saves, loading and copies, and the ink chunks their
// strokes live in. Any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraCore/Entities.h"
#include "TovraCore/InkCodec.h"
#include "TovraStore/InkChunk.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/StorePaperJournal.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

class NoteStore;
struct InkStroke;

class NoteStorePaper {
public:
    explicit NoteStorePaper(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStorePaper(const NoteStorePaper &) = delete;
    NoteStorePaper &operator=(const NoteStorePaper &) = delete;

    // An empty list returns at once; notFound for an unknown note.
    QFuture<void> appendPaperJournal(const QString &noteID, const std::vector<PaperJournalEntry> &entries);
    void appendPaperJournalSynchronously(const QString &noteID, const std::vector<PaperJournalEntry> &entries);
    // In ascending seq; read on the writer, so it sees every finished append.
    QFuture<std::vector<PaperJournalEntry>> paperJournal(const QString &noteID);
    QFuture<void> clearPaperJournal(const QString &noteID, std::optional<std::int64_t> through);
    // The editor save of a whole paper document; a save that writes the note also trims the
    // journal through `journalThrough`, in the same transaction. A skipped save carries the
    // current summary (the synchronous form leaves it empty). An inkForm save keeps the note's
    // modified time and revision, and writes only over the editor's own stored version
    // (NoteWriter::saveInkFormFromEditor).
    QFuture<EditorSave> savePaper(const QString &id, const DocNode &document, std::optional<std::uint64_t> sequence,
                                  std::int64_t basedOn, std::optional<std::int64_t> journalThrough,
                                  PaperSaveKind kind);
    EditorSave savePaperSynchronously(const QString &id, const DocNode &document,
                                      std::optional<std::uint64_t> sequence, std::int64_t basedOn,
                                      std::optional<std::int64_t> journalThrough, PaperSaveKind kind);
    // For tests: runs on the reader in a paper load, after the document's read and before the
    // journal's (a save may land there).
    static void setBetweenReads(std::function<void()> hook);
    struct LoadedPaper {
        DocNode document;
        std::int64_t outsideVersion = 0;
        // The note's journal rows, read with the document.
        std::optional<std::vector<PaperJournalEntry>> journal;
    };
    // The stored document, paper or not, with the note's outside version and journal.
    QFuture<LoadedPaper> loadPaper(const QString &noteID);
    struct StagedPaper {
        LoadedPaper first;
        // The whole document, read in the background, when `first` holds only the first pages' objects.
        std::optional<QFuture<DocNode>> rest;
        // Called on the main thread by one who waits for the rest: reads it there unless it is in.
        std::function<void()> hurry;
    };
    // As loadPaper, except for a marked paper of more than `pages` pages: it comes first with
    // the objects of its first `pages` pages only, the others keeping their attributes, and
    // whole after. The marks vouch for the bytes before the first part is handed over.
    QFuture<StagedPaper> loadPaperStaged(const QString &noteID, int pages);
    // A copy in the same notebook with the same tags, sharing the ink chunks and pictures;
    // documentRejected for a note that is not paper.
    QFuture<NoteSummary> duplicatePaperNote(const QString &id, const std::optional<QString> &title = std::nullopt);
    static QString duplicateTitle(const QString &title);

    // Ink chunks (NoteStoreInk.cpp). Futures fail with InkChunkError, StoreError or
    // InkCodec::CodecError.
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

private:
    NoteStore &m_store;
};

} // namespace tovra
