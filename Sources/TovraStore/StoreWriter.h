// The library's single writer: every change to the database runs here, one
// operation at a time on the writer's own serial queue, on its read-write connection.
// Call its methods only on `queue()` (NoteStore does); the static helpers take any
// connection on the thread that owns it.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/Instant.h"
#include "TovraCore/NoteLocation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/Revisions.h"
#include "TovraStore/SQLite.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

namespace tovra {

using Clock = std::function<Instant()>;

class StoreWriter {
public:
    // The moment of one operation: the clock rounded to whole milliseconds, and its text.
    struct Stamp {
        Instant date;
        QString text;
    };

    // Takes the connection; creates the queue.
    StoreWriter(std::unique_ptr<Connection> db, Clock clock);
    // Finishes queued work, then closes the connection.
    ~StoreWriter();
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

    SerialQueue &queue() { return *m_queue; }
    Connection &db() { return *m_db; }

    Stamp now() const;
    static Stamp stamp(Instant instant);

    // Highest editor save sequence written per note since opening. Writer queue only.
    std::unordered_map<QString, std::uint64_t> writtenSequences;

    // Inserts "My Notebook" as the default notebook unless one exists. Throws StoreError::sqlite.
    static void ensureDefaultNotebook(Connection &db, Instant now);
    // Jobs left running by an earlier process go back to the queue, or fail after 3 attempts.
    static void recoverJobs(Connection &db, Instant now, const std::set<std::int64_t> &running);
    // Applies task changes left pending in the operations outbox to their notes' documents.
    void applyPendingTaskChanges(const std::set<QString> &excluding);

    // A name trimmed of white space and line breaks; empty throws emptyName.
    static QString validName(const QString &name);
    // The compact JSON array text of a list of strings ("[]" when empty).
    static QString jsonArray(const std::vector<QString> &values);

    // --- Notes (each joins an open transaction or runs in its own IMMEDIATE one) ---

    // The default notebook's id; notFound when there is none.
    QString defaultNotebookID();
    // notFound unless the note exists (in the trash or not).
    void assertExists(const QString &id);
    // The note's summary as this connection sees it; notFound when missing.
    NoteSummary summary(const QString &id);
    NoteSummary summaryBySeq(std::int64_t seq);

    // A new note in the notebook (the default one when absent); notFound for a missing notebook.
    NoteSummary createNote(const std::optional<QString> &notebookID, const QString &title,
                           const PreparedDocument &document);
    // Stores a title and/or a document; an unchanged one counts as not given. Inside the
    // caller's transaction. notFound; documentRejected when keepsKind and a text document
    // would replace a paper note's.
    NoteSummary saveUnchecked(const QString &id, const std::optional<QString> &title,
                              const std::optional<PreparedDocument> &document, bool checkpoint, bool keepsKind);
    // The editor's save: the sequence guard, the outside-change check, then saveUnchecked.
    // A sequence is recorded only by the caller, after its transaction committed.
    EditorSave saveFromEditor(const QString &id, const std::optional<QString> &title,
                              const std::optional<PreparedDocument> &document, std::optional<std::uint64_t> sequence,
                              std::int64_t basedOn);
    // Whether a save with this sequence would be written (absent: always).
    bool isNewer(const QString &id, std::optional<std::uint64_t> sequence) const;
    void recordSequence(const QString &id, std::optional<std::uint64_t> sequence);

    NoteSummary move(const QString &id, const QString &notebookID);
    NoteSummary setPinned(const QString &id, bool pinned);
    NoteSummary setLocation(const QString &id, const std::optional<NoteLocation> &location);
    std::optional<NoteSummary> fillPlace(const QString &id, const NoteLocation &location, const QString &place);
    void trash(const QString &id);
    void restore(const QString &id);
    void deletePermanently(const QString &id);
    std::int64_t emptyTrash();
    std::int64_t reindexSearch();

    // Flushes a working copy's recorder, then serialises the database; `fence` leaves the
    // connection query-only (taken down again when serialising fails).
    QByteArray exportWorkingCopy(bool fence);

    // --- Version history (StoreWriterRevisions.cpp), inside the caller's transaction ---

    // A version of the stored content before a save, when a session began or the last version is old enough.
    void checkpointBeforeSave(const QString &noteID, const Stamp &stamp);
    // A version on request (the stored document when none is given); absent when it equals the newest.
    // notFound for a missing note.
    std::optional<NoteRevision> checkpoint(const QString &noteID, const std::optional<QString> &title,
                                           const std::optional<PreparedDocument> &document,
                                           std::optional<Instant> at, RevisionReason reason);
    // Stores one version and prunes the note's history; absent when it equals the newest
    // version (or is empty and `skipEmpty`).
    std::optional<NoteRevision> insertRevision(const QString &noteID, const QString &title, const QByteArray &json,
                                               std::int64_t schemaVersion, RevisionReason reason, Instant contentAt,
                                               const Stamp &stamp, bool skipEmpty);
    // Makes a version the note's content, keeping the replaced content as a version first.
    // notFound, inTrash, documentRejected (a text version for a paper note).
    NoteSummary restoreRevision(const NoteRevision &revision, const PreparedDocument &document,
                                std::optional<std::uint64_t> sequence);
    // Thins the note's history by age and caps it; protected versions stay.
    void pruneRevisions(const QString &noteID, const Stamp &stamp);
    // Maximal runs of non-white-space scalars.
    static std::int64_t wordCount(const QString &text);

    // Bulk forms: all or nothing.
    void trash(const std::vector<QString> &ids);
    void restore(const std::vector<QString> &ids);
    std::vector<NoteSummary> move(const std::vector<QString> &ids, const QString &notebookID);
    std::vector<NoteSummary> setPinned(const std::vector<QString> &ids, bool pinned);

    // --- Notebooks and stacks ---
    Notebook createNotebook(const QString &name, const std::optional<QString> &stackID);
    Notebook renameNotebook(const QString &id, const QString &name);
    void deleteNotebook(const QString &id);
    // Live notes of the notebook (0 for a missing one).
    std::int64_t notesToDelete(const QString &notebookID);
    // The ids of the notes moved to the trash, in creation order.
    std::vector<QString> deleteNotebookTrashingNotes(const QString &id, std::int64_t expectedNotes);
    Stack createStack(const QString &name);
    Stack renameStack(const QString &id, const QString &name);
    void deleteStack(const QString &id);
    Notebook setStack(const QString &notebookID, const std::optional<QString> &stackID);

    // --- The tag tree (one IMMEDIATE transaction each, joining an open one) ---
    Tag createTag(const QString &name, const std::optional<QString> &parentID);
    Tag ensureTag(const QString &name);
    Tag renameTag(const QString &id, const QString &name);
    Tag setTagColor(const QString &id, const std::optional<QString> &color);
    Tag moveTag(const QString &id, const std::optional<QString> &parentID);
    void deleteTag(const QString &id);
    NoteSummary setTags(const QString &noteID, const QSet<QString> &tagIDs);
    std::vector<NoteSummary> addTag(const QString &tagID, const std::vector<QString> &noteIDs);
    std::vector<NoteSummary> removeTag(const QString &tagID, const std::vector<QString> &noteIDs);
    // Trimmed; emptyName, or invalidName for a comma, a double quote or more than 100 characters.
    static QString validTagName(const QString &name);
    // Trimmed, composed, folded for case and width, composed again.
    static QString tagNameKey(const QString &name);

    // --- Shortcuts and saved searches ---
    Shortcut addShortcut(const ShortcutTarget &target);
    void removeShortcut(const ShortcutTarget &target);
    void moveShortcut(const QString &id, const std::optional<QString> &before);
    SavedSearch createSavedSearch(const QString &name, const QString &query);
    SavedSearch updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                  const std::optional<QString> &query);
    void deleteSavedSearch(const QString &id);

    // Makes the note's attachment references equal to `ids`; whether they changed.
    bool replaceResourceReferences(const QString &noteID, const QSet<QString> &ids, const Stamp &stamp);
    void orphanIfUnreferenced(const QSet<QString> &ids, const Stamp &stamp);
    void replaceNoteLinks(const QString &noteID, const std::vector<NoteLink> &links);

private:
    std::optional<QString> tagParent(const QString &id);
    int ancestorCount(const QString &id);
    int subtreeHeight(const QString &id);
    std::vector<QString> notesTaggedWith(const QString &tagID);
    void recordConflict(const QString &id, const Stamp &stamp);
    // Three-way merge of an editor save with the outside version stored since its base; none
    // when there is no base or no sound merge. Inside the caller's transaction.
    std::optional<EditorSave> rebase(const QString &id, const std::optional<QString> &title,
                                     const std::optional<PreparedDocument> &document, const QString &currentTitle,
                                     const QByteArray &currentJSON, std::int64_t version);

    std::unique_ptr<Connection> m_db;
    Clock m_clock;
    std::unique_ptr<SerialQueue> m_queue; // destroyed before the connection
};

} // namespace tovra
