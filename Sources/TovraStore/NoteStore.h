// The asynchronous interface to one open library: one SQLite database with its folder
// of attachment files. Operations start on the shared pool, do their database work on
// the single writer's or single reader's queue and return futures; any thread may call
// them. The library stays locked against other processes while the object lives.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraCore/Entities.h"
#include "TovraCore/Instant.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/StoreLease.h"
#include "TovraStore/StoreReader.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tovra {

class NoteStore {
public:
    // Opens (creating when missing) the library database at `path` and makes it ready:
    // lease, writer connection, migrations (with a backup of an older file), a pending
    // index rebuild, interrupted jobs, WAL, the default notebook, the reader.
    // Blocks the caller. Throws StoreError, or std::system_error when the folder can't be made.
    static std::unique_ptr<NoteStore> open(const QString &path);
    static std::unique_ptr<NoteStore> open(const QString &path, Clock clock);
    ~NoteStore();
    NoteStore(const NoteStore &) = delete;
    NoteStore &operator=(const NoteStore &) = delete;

    const QString &url() const { return m_url; }
    bool isEncrypted() const { return false; }
    // The folders of attachment files and thumbnails beside the database.
    const QString &blobsRoot() const { return m_blobsRoot; }
    const QString &thumbnailsRoot() const { return m_thumbnailsRoot; }

    // --- Notes. Futures fail with StoreError; the store must outlive them. ---

    // The note and its document; documentTooNew for a document from a newer program,
    // invalidDocument (logged) for one that can't be read.
    QFuture<std::pair<Note, DocNode>> note(const QString &id);
    QFuture<NoteSummary> summary(const QString &id);
    QFuture<std::vector<NoteSummary>> summaries(const std::vector<QString> &ids);
    QFuture<std::vector<NoteSummary>> notes(const NoteScope &scope, NoteSort sort, SortDirection direction);
    QFuture<NoteCounts> counts();
    QFuture<std::vector<NoteSummary>> backlinks(const QString &id);

    // Without a document: the empty document. documentRejected before anything is written.
    QFuture<NoteSummary> createNote(const std::optional<QString> &notebookID, const QString &title,
                                    const std::optional<DocNode> &document = std::nullopt);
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
    QFuture<std::int64_t> reindexSearch();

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

    StoreWriter &writer() { return *m_writer; }
    StoreReader &reader() { return *m_reader; }
    StoreLease &lease() { return *m_lease; }

private:
    NoteStore() = default;

    template <typename F>
    auto onWriter(F fn) -> QFuture<std::invoke_result_t<F>>;
    template <typename F>
    auto onReader(F fn) -> QFuture<std::invoke_result_t<F>>;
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
    QString m_blobsRoot;
    QString m_thumbnailsRoot;
};

} // namespace tovra
