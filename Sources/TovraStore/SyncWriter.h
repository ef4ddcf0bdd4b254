// The writer's side of syncing: the change feed, what was agreed with each target and its
// note bases, sync settings and targets, conflicts, the default notebook after a pull, and
// applying items received from another device. Every method joins an open transaction or
// runs in its own IMMEDIATE one (resolveSyncConflicts and setSyncMeta are one statement).
// Throws StoreError, and the sync codec's LibraryArchive::ReadError for a payload it can't
// decode; a refusal that may pass later ("not yet") is false with nothing written.
#pragma once

#include "TovraStore/PreparedDocument.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/StoreWriter.h"
#include "TovraStore/SyncItem.h"
#include "TovraStore/SyncRecords.h"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tovra {

// A received note made ready off the writer: its document, and the record it gets when it is
// stored as received (its notebook and every tag it names already here).
struct ReadyNote {
    std::optional<PreparedDocument> document;
    std::optional<SyncSerializer::NoteRows> rows; // as stored then; absent without a document
    QByteArray bytes; // the payload encoded from those rows, as reading it back would encode it
    QString hash;     // of `bytes`
};

// A new note's search row, left for the caller to write before its transaction ends (or, in a
// first fill, a later one: the id tells whether the seq still names that note).
struct SearchRowLater {
    std::int64_t seq = 0;
    QString id;
    QString title;
    SearchIndex::DocumentText text;
};

class SyncWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // New notes leave their search rows in `rows` (not owned) instead of writing them: a
    // batch writes them last, as a statement run between two of them makes the index flush
    // its pending rows, a small segment for every note.
    void leaveSearchRowsIn(std::vector<SearchRowLater> *rows) { m_searchLater = rows; }
    // The next note stored takes `document` (prepareNoteDocument of its payload, made off the
    // writer) instead of preparing its own; cleared by that note. Not owned.
    void useDocument(const std::optional<PreparedDocument> *document) { m_ready = document; }
    // A received note's document validated and prepared; absent when the payload has none or
    // the schema refuses it. Pure; any thread. Throws StoreError::documentRejected as prepare does.
    static std::optional<PreparedDocument> prepareNoteDocument(const JSONValue &payload);
    // The document prepared, and the rows, bytes and hash of the note stored from it. Pure; any thread.
    static ReadyNote prepareNote(const QString &id, const JSONValue &payload);
    // The rows and stored document bytes of the last note applySyncedNote made new, as written;
    // absent after any other apply. The bytes live as long as the document given to useDocument.
    struct NewNote {
        SyncSerializer::NoteRows rows;
        const QByteArray *documentJSON = nullptr;
    };
    const std::optional<NewNote> &newNote() const { return m_newNote; }

    // The kinds whose agreed payloads are kept for a three-way merge: notes alone.
    static inline const std::set<SyncKind> kindsWithBases{SyncKind::note};

    // --- Feed, records, settings and targets ---

    // Moves the item to the end of the change feed.
    void markSyncChanged(SyncKind kind, const QString &id);
    // Stores the record; for a note also the agreed payload when it hashes to the record's
    // hash, else drops any base older than the record.
    void saveSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                        const std::optional<SyncItem> &agreed);
    // The same with the agreed payload already encoded as SyncCodec::hash encodes it (empty: none).
    void saveSyncRecordEncoded(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                               const QByteArray &agreedBytes);
    // The same with bytes the caller knows to hash to the record's hash (not checked again).
    void saveAgreedSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                              const QByteArray &agreedBytes);
    // Each in order, in one transaction.
    void saveSyncRecords(const std::vector<SyncRecordSave> &saves);
    // Keeps the hash (and payload) of each item about to be uploaded to `target`, in one
    // transaction; the item's next saved record drops it.
    void recordPendingUploads(const QString &target, const std::vector<PendingUpload> &uploads);
    // An absent value deletes the key.
    void setSyncMeta(const QString &key, const std::optional<QString> &value);
    // Stores `value` in decimal unless the key already holds a larger or equal number; a value
    // that is not a number in that form (no sign, no leading zeros) is replaced. One statement,
    // so two raises at once keep the larger.
    void raiseSyncMeta(const QString &key, std::uint64_t value);
    // Each pair raised so, all in one transaction (nothing for none).
    void raiseSyncMetas(const std::vector<std::pair<QString, std::uint64_t>> &raises);
    // Forgets the target's records, bases, pending uploads and keys (target + "." ...).
    void clearSyncTarget(const QString &target);
    // Forgets the target's remote revisions and keys; hashes and bases stay.
    void forgetRemoteRevisions(const QString &target);
    // What `to` held is replaced by what `from` held. Renaming onto itself does nothing.
    void renameSyncTarget(const QString &from, const QString &to);

    // --- Conflicts ---

    // Keeps a version that lost against another one as an open sync conflict; a note's
    // version with a valid document also enters the note's history (reason conflict) while
    // the note exists.
    void recordSyncConflict(const SyncItem &item, const std::optional<QString> &device);
    // Marks every open conflict of the item resolved now. One statement.
    void resolveSyncConflicts(SyncKind kind, const QString &itemID);
    // Applies a recorded version (its "updatedAt" becomes now) in place of the current one,
    // which is recorded in turn (notes keep it in their history instead); resolves the item's
    // conflicts. False, with nothing written, when the apply refuses it.
    bool useSyncConflictVersion(const SyncItem &item);
    // Replaces an untouched local default notebook (no notes, never synced, no shortcut) by
    // the earliest notebook synced with `target`.
    void adoptSyncedDefaultNotebook(const QString &target);

    // --- Applying received items ---

    // True: the item is in the library. False: not yet (a missing parent, task, attachment,
    // event or key of the right type; a draft with a problem), nothing written.
    bool applySyncItem(const SyncItem &item);
    // Absent, with nothing written, when the local item no longer hashes to `ifUnchangedFrom`.
    std::optional<bool> applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom);
    // Absent when the local note changed; throws MergeNotStored when the merged note can't be
    // stored. With overlaps, `theirs` is recorded as a conflict under `device`. With a target,
    // `theirs` at `remoteRevision` becomes its record and base and the note is marked changed, in
    // the same transaction: a merge stored without its record would be merged in again.
    std::optional<bool> applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom, const SyncItem &theirs,
                                        int overlaps, const std::optional<QString> &device,
                                        const QString &target = {}, const QString &remoteRevision = {});
    // Stores another device's version of a note, new or existing: document and title (a
    // changed note keeps its previous version, reason sync, and counts an outside change for
    // an open editor), notebook, pin, times, trash state, tags and location. False, with
    // nothing written, for a payload without a valid document or readable createdAt/updatedAt.
    // REQUIRES: inside an open transaction.
    bool applySyncedNote(const QString &id, const JSONValue &payload);

private:
    bool apply(const SyncItem &item);
    bool applyDeletion(const SyncItem &item);
    bool applyStack(const QString &id, const JSONValue &payload);
    bool applyNotebook(const QString &id, const JSONValue &payload);
    bool applyTag(const QString &id, const JSONValue &payload);
    bool applyResource(const QString &id, const JSONValue &payload);
    bool applySignature(const QString &id, const JSONValue &payload);
    bool applySeries(const JSONValue &payload);
    bool applyLocalEvent(const JSONValue &payload);
    bool applyEventLink(const QString &id, const JSONValue &payload);
    bool upsertSyncedTask(const JSONValue &payload, const std::optional<QString> &deletedWith);
    bool applyReminder(const JSONValue &payload);
    // The default notebook; "My Notebook", made the default, when there is none.
    QString defaultNotebookID();
    QString localHash(SyncKind kind, const QString &id);
    // `agreed`: the base's bytes, hashing to the record's hash; none drops an older base.
    void writeSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                         const QByteArray *agreed);

    std::vector<SearchRowLater> *m_searchLater = nullptr; // Not owned.
    const std::optional<PreparedDocument> *m_ready = nullptr; // Not owned.
    std::optional<NewNote> m_newNote;
};

} // namespace tovra
