// The library's notes one by one: reading, creating, importing, saving, moving, pinning, the
// trash. Futures fail with StoreError; the store must outlive them. Any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraCore/Entities.h"
#include "TovraFoundation/Instant.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreNotes {
public:
    explicit NoteStoreNotes(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreNotes(const NoteStoreNotes &) = delete;
    NoteStoreNotes &operator=(const NoteStoreNotes &) = delete;

    // The note and its document; documentTooNew for a document from a newer program,
    // invalidDocument (logged) for one that can't be read.
    QFuture<std::pair<Note, DocNode>> note(const QString &id);
    QFuture<NoteSummary> summary(const QString &id);
    QFuture<std::vector<NoteSummary>> summaries(const std::vector<QString> &ids);

    // Without a document: the empty document. documentRejected before anything is written.
    QFuture<NoteSummary> createNote(const std::optional<QString> &notebookID, const QString &title,
                                    const std::optional<DocNode> &document = std::nullopt);
    // One note under the given identifier with the given tags, in one transaction; none when
    // that identifier exists; notFound for an unknown notebook (none means the default one)
    // or tag.
    QFuture<std::optional<NoteSummary>> importNote(const QString &id, const std::optional<QString> &notebookID,
                                                   const QString &title, const DocNode &document, Instant createdAt,
                                                   Instant updatedAt, std::optional<Instant> deletedAt, bool isPinned,
                                                   const QSet<QString> &tagIDs = {});
    // A save with a sequence not above the last one written for the note is dropped (the
    // current summary is returned); 0 is never written.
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

private:
    NoteStore &m_store;
};

} // namespace tovra
