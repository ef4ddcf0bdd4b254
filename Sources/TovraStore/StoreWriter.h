// The library's single writer: every change to the database runs here, one
// operation at a time on the writer's own serial queue, on its read-write connection.
// Call its methods only on `queue()` (NoteStore does); the static helpers take any
// connection on the thread that owns it.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/Instant.h"
#include "TovraCore/NoteLocation.h"
#include "TovraCore/Tasks/TaskCommands.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/Revisions.h"
#include "TovraStore/SQLite.h"
#include "TovraStore/SyncItem.h"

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

    // --- Tasks, calendar links and signature pictures that follow the notes' documents
    //     (StoreWriterTasks.cpp, StoreWriterCalendar.cpp, StoreWriterSignatures.cpp).
    //     Inside the caller's transaction unless a comment says otherwise. ---

    // A pending row of the operations outbox with the document changes it still waits for.
    struct PendingOperation {
        QString id;
        std::vector<TaskDocumentChange> changes;
    };

    // The task rows with these ids, in id order, each once; unknown ids are left out.
    std::vector<TaskRecord> taskRows(const std::vector<QString> &ids);
    // Exists and is outside the trash.
    bool noteIsLive(const QString &noteID);
    // Puts a live task in the trash with `reason`; a trashed one keeps its first reason and time.
    void setDeleted(const QString &taskID, const QString &reason, const Stamp &stamp);
    // Makes task_blocks, the tasks' notes, positions and trash state, and the pending changes
    // agree with the task blocks (in document order) of the note's newly stored document.
    void reconcileTasks(const QString &noteID, const std::vector<std::pair<TaskBlock, int>> &blocks,
                        const Stamp &stamp);
    // Brings back the note's tasks that went to the trash with it.
    void restoreTasks(const QString &noteID, const Stamp &stamp);
    // Deletes for good the trashed tasks of the notes `notesWhere` selects (an SQL expression
    // yielding note ids, with its bound values), with their reminders, deliveries and history.
    void deleteTasks(const QString &notesWhere, const SQLValues &values);
    // Records as canceled the firings of the tasks' active reminders that lie more than a minute
    // before the stamp, except those whose keys are in `before`, so none alerts late.
    void settlePastGenerations(const std::vector<QString> &taskIDs, const QSet<QString> &before, const Stamp &stamp);

    // Pending outbox rows, oldest first (ties by id).
    std::vector<PendingOperation> pendingOperations();
    // Rewrites the row's changes, keeping its task ids; no change left makes it applied.
    void updateOperation(const QString &id, const std::vector<TaskDocumentChange> &remaining);
    // The task block ids of the note's stored document as last reconciled.
    QSet<QString> storedBlockIDs(const QString &noteID);
    void dropPendingChanges(const QString &noteID);
    // Removes the note's pending changes that `blockIDs` already satisfy.
    void settlePendingOperations(const QString &noteID, const QSet<QString> &blockIDs);
    // Rewrites the stored documents of notes with pending changes, except `excluding`, each
    // note in its own IMMEDIATE transaction (or the open one); the notes it saved. A failing
    // note ends the pass with its error; notes done before stay done.
    std::set<QString> applyPendingTaskChanges(const std::set<QString> &excluding);
    // The outbox payload: compact JSON with sorted keys, "{}" when it can't be encoded.
    static QString payload(const std::vector<QString> &taskIDs, const std::vector<TaskDocumentChange> &changes);
    // Never fails: unreadable text or elements count as no change.
    static std::vector<TaskDocumentChange> changesFromPayload(const QString &payload);
    // One change on a note's flat block list.
    static void apply(const TaskDocumentChange &change, std::vector<Block> &blocks);

    // Makes the note's calendar_blocks rows equal `linkIDs` and settles each link that changed.
    void reconcileCalendarLinks(const QString &noteID, const QSet<QString> &linkIDs);
    // A link lives while some note's document holds its card (moving to such a note when its
    // own holds none); without a holder it is marked deleted. An unknown id changes nothing.
    void settleLink(const QString &linkID, const Stamp &stamp);
    // The link ids of the cards of the notes `notesWhere` selects.
    QSet<QString> calendarLinkIDs(const QString &notesWhere, const SQLValues &values);

    // Signature pictures keep no recognised text: drops the text job and text of the bytes
    // and reindexes the attachment text of the notes holding them.
    void forgetTextOfSignatureContent(const QString &sha256);
    // The same for the bytes of each resource id; ids of no resource are skipped.
    void forgetTextOfSignaturePictures(const QSet<QString> &resourceIDs);

    // --- Attachment records and their jobs (StoreWriterResources.cpp). insertResource and
    // deleteOrphanedResources join an open transaction or run in their own IMMEDIATE one;
    // the helpers after them run inside the caller's. ---

    // A new attachment record, orphaned from its creation unless a note already names the
    // id; its jobs are queued. An existing id with the same hash returns that record and
    // writes nothing; with another hash it throws resourceConflict.
    ResourceRecord insertResource(const QString &id, const QString &sha256, const ResourceInspection &metadata);
    struct OrphanCleanup {
        std::int64_t deleted = 0;
        QSet<QString> hashesInUse; // every hash a record still has: its blob stays
    };
    // Purges signatures deleted before the cutoff, then deletes the records orphaned
    // strictly before it that nothing refers to, with the text and jobs of gone hashes.
    OrphanCleanup deleteOrphanedResources(Instant before);
    // Queues text extraction and thumbnail jobs for a record just inserted.
    void enqueueJobs(const ResourceRecord &record, const Stamp &stamp);
    // Whether the bytes are a role resource's (signature, ink) or a signature picture in a note.
    bool isSignatureContent(const QString &sha256);
    // Deletes the signatures deleted before the cut-off; their pictures may become orphans.
    void purgeDeletedSignatures(Instant before);

    // --- Sync records (StoreWriterSync.cpp) ---

    // Keeps a version that lost against another one as an open sync conflict; a note's
    // version with a valid document also enters the note's history (reason conflict) while
    // the note exists. Own IMMEDIATE transaction or the open one. Throws StoreError::sqlite.
    void recordSyncConflict(const SyncItem &item, const std::optional<QString> &device);
    // Marks every open conflict of the item resolved now. One statement.
    void resolveSyncConflicts(SyncKind kind, const QString &itemID);
    // Moves the item to the end of the change feed.
    void markSyncChanged(SyncKind kind, const QString &id);
    // Stores another device's version of an existing note: its title and document replace the
    // stored ones (no checkpoint, no body-kind guard); a changed note keeps its previous
    // version (reason sync) and counts an outside change for an open editor. False, with
    // nothing written, for a payload without a valid document or readable createdAt/updatedAt.
    // Creating notes and the note's other fields (notebook, pin, dates, trash, tags, location)
    // are not applied yet. notFound for a missing note; a failed preparation throws.
    bool applySyncedNote(const QString &id, const JSONValue &payload);

private:
    std::optional<QString> tagParent(const QString &id);
    int ancestorCount(const QString &id);
    int subtreeHeight(const QString &id);
    std::vector<QString> notesTaggedWith(const QString &tagID);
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
