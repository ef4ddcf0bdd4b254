/*
 * Reads the changes, items and records that syncing compares, and applies received items together
 * with the record of what both sides agree on. Reads run on the reader and writes on the writer,
 * while blob checks and the decoding of notes are kept off the writer where possible. A resource
 * item is turned away until its blob is here, so storeBlob has to come before applying it. During
 * a first fill, leaveOutNoteListIndexes starts holding back search rows, applySyncItems adds to
 * them or writes them out, and makeNoteListIndexes writes the rest and ends the fill.
 */
#include "TovraStore/NoteStore.h"

#include "TovraStore/LocalSchema.h"
#include "TovraStore/SearchIndex.h"

#include "TovraStore/StoreError.h"
#include "TovraStore/SyncItem.h"
#include "TovraStore/SyncWriter.h"

#include <QtCore/QFile>

#include <limits>

namespace tovra {

// A first fill's new notes' search rows, held past their batches' commits and written a few
// batches at a time: each batch's rows written alone make a small segment of the full-text
// index, and merging hundreds of those costs more than indexing the text.
struct HeldSearchRows {
    // Written with the batch that brings them past either bound.
    static constexpr size_t mostRows = 4096;
    // 8,388,608 characters, counted over titles and all text parts together.
    static constexpr qsizetype mostCharacters = 8 << 20;

    std::vector<SearchRowLater> rows;
    // The sum of charactersOf over the rows, kept in step by take so that roomFor needn't walk
    // them all again.
    qsizetype characters = 0;

    static qsizetype charactersOf(const SearchRowLater &row)
    {
        return row.title.size() + row.text.headings.size() + row.text.files.size() + row.text.body.size();
    }
    // Asks whether a batch may join the held rows, without adding it. Both bounds are inclusive:
    // with 4000 rows held, 96 more make 4096 and fit, while 97 don't. A batch that breaks a bound
    // by itself never fits, even when nothing is held.
    bool roomFor(const std::vector<SearchRowLater> &more) const
    {
        qsizetype added = 0;
        for (const SearchRowLater &row : more)
            added += charactersOf(row);
        return rows.size() + more.size() <= mostRows && characters + added <= mostCharacters;
    }
    void take(std::vector<SearchRowLater> &more)
    {
        for (SearchRowLater &row : more) {
            // Counted before the move, which may leave the row's strings empty.
            characters += charactersOf(row);
            rows.push_back(std::move(row));
        }
        // The rows left here have been moved from, so the caller gets back an empty list rather
        // than hollow rows.
        more.clear();
    }
    // The full-text table gathers this much of a transaction's terms before it writes them out
    // as a segment (1 MB unless told, which it is again after): thousands of held rows then go
    // out in a few segments rather than dozens, each merged into the ones before.
    static constexpr std::int64_t termBytes = 8 << 20;
    static constexpr std::int64_t defaultTermBytes = 1 << 20;

    // A note edited since it was stored has its row already, one deleted wants none.
    void write(Connection &db) const
    {
        // With nothing held the index setting isn't touched either. The rows stay held after
        // writing, since the transaction around this may still roll back; the caller lets go of
        // them once it has committed.
        if (rows.empty())
            return;
        // An insert into the column named after the table is an FTS5 command: it changes the
        // setting and adds no row.
        const auto gather = [&](std::int64_t bytes) {
            db.execute("INSERT INTO notes_fts (notes_fts, rank) VALUES ('hashsize', ?)", {SQLValue::integer(bytes)});
        };
        gather(termBytes);
        // Held rows can be out of date by now, so each is checked against the notes table. A
        // deleted note gives no result and counts as false, a place now taken by another note
        // fails the id comparison, and a note already indexed fails the NOT EXISTS. Only a row
        // passing all three is inserted, so a newer text is never overwritten by the held one.
        for (const SearchRowLater &row : rows)
            if (db.queryOne("SELECT id = ?2 AND NOT EXISTS (SELECT 1 FROM notes_fts WHERE rowid = ?1) FROM notes"
                            " WHERE seq = ?1",
                            {SQLValue::integer(row.seq), row.id}, [](const Row &r) { return r.boolean(0); })
                    .value_or(false))
                SearchIndex::insertMissing(db, row.seq, row.id, row.title, row.text);
        // The setting outlasts this write, so ordinary edits would keep gathering 8 MB without
        // this.
        gather(defaultTermBytes);
    }
};

QFuture<SyncChanges> NoteStoreSync::syncChanges(std::int64_t after, std::int64_t limit)
{
    // Runs later on another thread, so the arguments are captured as copies; the same holds for
    // the other calls here that capture by value.
    return m_store.onReader([=, this] { return SyncReader::changes(m_store.m_reader->db(), after, limit); });
}

QFuture<std::int64_t> NoteStoreSync::latestSyncChange()
{
    return m_store.onReader([this] { return SyncReader::latestChange(m_store.m_reader->db()); });
}

QFuture<std::map<SyncKey, std::int64_t>> NoteStoreSync::syncChangePlaces(std::int64_t after)
{
    return m_store.onReader([=, this] { return SyncReader::placesAfter(m_store.m_reader->db(), after); });
}

QFuture<std::vector<SyncKey>> NoteStoreSync::allSyncKeys()
{
    return m_store.onReader([this] { return SyncReader::allKeys(m_store.m_reader->db()); });
}

QFuture<SyncItem> NoteStoreSync::syncItem(SyncKind kind, const QString &id)
{
    return m_store.onReader([=, this] { return SyncSerializer(m_store.m_reader->db()).item(kind, id); });
}

QFuture<void> NoteStoreSync::markSyncChanged(SyncKind kind, const QString &id)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).markSyncChanged(kind, id); });
}

QFuture<std::optional<SyncRecord>> NoteStoreSync::syncRecord(const QString &target, SyncKind kind, const QString &id)
{
    return m_store.onReader([=, this] { return SyncReader::record(m_store.m_reader->db(), target, kind, id); });
}

QFuture<std::map<QString, SyncRecord>> NoteStoreSync::syncRecords(const QString &target)
{
    return m_store.onReader([=, this] { return SyncReader::records(m_store.m_reader->db(), target); });
}

QFuture<void> NoteStoreSync::saveSyncRecord(const QString &target, SyncKind kind, const QString &id,
                                        const SyncRecord &record, const std::optional<SyncItem> &agreed)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).saveSyncRecord(target, kind, id, record, agreed); });
}

QFuture<void> NoteStoreSync::saveSyncRecords(std::function<std::vector<SyncRecordSave>()> take)
{
    // The records are collected when the writer gets to this task, not when it is queued, so they
    // can include what was gathered meanwhile. The function must therefore be callable from the
    // writer's thread.
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).saveSyncRecords(take()); });
}

QFuture<std::vector<std::pair<SyncItem, std::optional<SyncRecord>>>> NoteStoreSync::syncItemsAndRecords(
    const QString &target, const std::vector<SyncKey> &keys)
{
    return m_store.onReader([=, this] {
        Connection &db = m_store.m_reader->db();
        // One read transaction: each item beside the record of the same moment.
        return db.transaction("DEFERRED", [&] {
            std::vector<std::pair<SyncItem, std::optional<SyncRecord>>> out;
            out.reserve(keys.size());
            SyncSerializer serializer(db);
            // Results follow the order of the keys, one pair for each, so a caller can match them
            // by position.
            for (const auto &[kind, id] : keys)
                out.emplace_back(serializer.item(kind, id), SyncReader::record(db, target, kind, id));
            return out;
        });
    });
}

// Like syncItemsAndRecords, but a note's payload is built on the pool while the reader goes on to
// the next key. The outer future can finish before the inner ones, so each item has to be waited
// for separately.
QFuture<std::vector<NoteStoreSync::ItemOnPool>> NoteStoreSync::syncItemsAndRecordsDecodedOnPool(
    const QString &target, const std::vector<SyncKey> &keys)
{
    return m_store.onReader([=, this] {
        Connection &db = m_store.m_reader->db();
        return db.transaction("DEFERRED", [&] {
            std::vector<ItemOnPool> out;
            out.reserve(keys.size());
            SyncSerializer serializer(db);
            for (const SyncKey &key : keys) {
                // Named, not a structured binding: older clang can't capture one.
                const SyncKind kind = key.first;
                const QString &id = key.second;
                QFuture<SyncItem> item;
                if (kind == SyncKind::note) {
                    // The parts are read while the lambda is being made, on the reader and inside
                    // the transaction. The pool task works on its copies alone and never touches
                    // the connection.
                    item = SharedPool::async([id, parts = serializer.noteParts(id)] {
                        // A note without parts keeps an empty payload.
                        SyncItem note{SyncKind::note, id, std::nullopt, {}};
                        if (parts)
                            note.payload = SyncSerializer::notePayload(id, *parts);
                        return note;
                    });
                } else {
                    // Other kinds are read in full at once; the finished future just gives them
                    // the same type as notes.
                    item = QtFuture::makeReadyFuture(serializer.item(kind, id));
                }
                // Read in the same transaction as the item, even though a note's payload may still
                // be in the making.
                out.emplace_back(std::move(item), SyncReader::record(db, target, kind, id));
            }
            return out;
        });
    });
}

QFuture<void> NoteStoreSync::recordPendingUploads(const QString &target, const std::vector<PendingUpload> &uploads)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).recordPendingUploads(target, uploads); });
}

QFuture<std::map<QString, QString>> NoteStoreSync::pendingUploads(const QString &target)
{
    return m_store.onReader([=, this] { return SyncReader::pendingUploads(m_store.m_reader->db(), target); });
}

QFuture<std::optional<JSONValue>> NoteStoreSync::pendingUploadPayload(const QString &target, SyncKind kind,
                                                                      const QString &id, const QString &hash)
{
    return m_store.onReader([=, this] {
        return SyncReader::pendingUploadPayload(m_store.m_reader->db(), target, kind, id, hash);
    });
}

QFuture<std::optional<JSONValue>> NoteStoreSync::syncBase(const QString &target, SyncKind kind, const QString &id)
{
    return m_store.onReader([=, this] { return SyncReader::base(m_store.m_reader->db(), target, kind, id); });
}

QFuture<std::optional<QString>> NoteStoreSync::syncMeta(const QString &key)
{
    return m_store.onReader([=, this] { return SyncReader::meta(m_store.m_reader->db(), key); });
}

QFuture<std::map<QString, QString>> NoteStoreSync::syncMetaStartingWith(const QString &prefix)
{
    return m_store.onReader([=, this] { return SyncReader::metaStartingWith(m_store.m_reader->db(), prefix); });
}

QFuture<void> NoteStoreSync::setSyncMeta(const QString &key, const std::optional<QString> &value)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).setSyncMeta(key, value); });
}

QFuture<void> NoteStoreSync::raiseSyncMeta(const QString &key, std::uint64_t value)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).raiseSyncMeta(key, value); });
}

QFuture<void> NoteStoreSync::raiseSyncMetas(std::function<MetaRaises()> take)
{
    // As in saveSyncRecords, the values are fetched when the write runs.
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).raiseSyncMetas(take()); });
}

QFuture<void> NoteStoreSync::clearSyncTarget(const QString &target)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).clearSyncTarget(target); });
}

QFuture<void> NoteStoreSync::forgetRemoteRevisions(const QString &target)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).forgetRemoteRevisions(target); });
}

QFuture<void> NoteStoreSync::renameSyncTarget(const QString &from, const QString &to)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).renameSyncTarget(from, to); });
}

// Looks for the file alone, on the calling thread; its contents aren't hashed again.
bool NoteStoreSync::hasBlob(const QString &sha256) const { return QFile::exists(m_store.m_blobs->url(sha256)); }

QFuture<std::optional<QByteArray>> NoteStoreSync::blobData(const QString &sha256)
{
    return m_store.onPool([=, this]() -> std::optional<QByteArray> {
        // An absent blob is an ordinary answer here, not a failure.
        if (!hasBlob(sha256))
            return std::nullopt;
        return m_store.m_blobs->data(sha256);
    });
}

QFuture<void> NoteStoreSync::storeBlob(const QByteArray &data, const QString &sha256)
{
    return m_store.onPool([=, this] {
        // Compared before storing, so bytes that don't match their hash leave nothing behind.
        if (SHA256Hex::digest(data) != sha256)
            throw StoreError(StoreError::Kind::documentRejected);
        // The largest 64-bit value as the bound, so no blob is refused for its size here.
        const BlobStore::Stored stored =
            m_store.m_blobs->store(ResourceSource::fromData(data), std::numeric_limits<std::int64_t>::max());
        // The blob must lie under the very hash the item names, because lacksBlob looks for it
        // there.
        if (stored.sha256 != sha256)
            throw StoreError(StoreError::Kind::documentRejected);
    });
}

QFuture<bool> NoteStoreSync::isResourceInUse(const QString &id)
{
    return m_store.onReader([=, this] { return SyncReader::isResourceInUse(m_store.m_reader->db(), id); });
}

QFuture<bool> NoteStoreSync::isResourceUsedByNotes(const QString &id)
{
    return m_store.onReader([=, this] { return SyncReader::isResourceUsedByNotes(m_store.m_reader->db(), id); });
}

QFuture<LibrarySummary> NoteStoreSync::librarySummary()
{
    return m_store.onReader([this] { return SyncReader::librarySummary(m_store.m_reader->db()); });
}

// True just for a resource whose payload names a hash with no blob file here. A deletion, which
// has no payload, and a payload without a textual hash both give false and go on to the writer.
bool NoteStore::lacksBlob(const SyncItem &item) const
{
    if (item.kind != SyncKind::resource || !item.payload)
        return false;
    const JSONValue *sha256 = item.payload->find(QStringLiteral("sha256"));
    const auto text = sha256 ? sha256->stringValue() : std::nullopt;
    return text && !m_syncFacade.hasBlob(*text);
}

QFuture<bool> NoteStoreSync::applySyncItem(const SyncItem &item)
{
    // The first function looks for the blob and the second, which writes, is handed its answer. A
    // lacking blob gives false with nothing written, so the item can be applied again once the
    // blob is stored.
    return m_store.preparedWrite([=, this] { return m_store.lacksBlob(item); }, [=, this](bool lacking) {
        if (lacking)
            return false;
        const bool applied = SyncWriter(*m_store.m_writer).applySyncItem(item);
        if (applied && item.kind == SyncKind::resource)
            m_store.m_jobSignal.fire();
        return applied;
    });
}

QFuture<std::optional<bool>> NoteStoreSync::applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom)
{
    // The answer has three states: a lacking blob gives false, and otherwise the writer's own
    // result, which may be none, is passed on as it is.
    return m_store.preparedWrite([=, this] { return m_store.lacksBlob(item); }, [=, this](bool lacking) -> std::optional<bool> {
        if (lacking)
            return false;
        const auto applied = SyncWriter(*m_store.m_writer).applySyncItem(item, ifUnchangedFrom);
        // Neither none nor false equals true, so the signal fires for an applied resource alone.
        if (applied == true && item.kind == SyncKind::resource)
            m_store.m_jobSignal.fire();
        return applied;
    });
}

QFuture<AppliedSyncItem> NoteStoreSync::applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom,
                                                  const QString &target, const QString &remoteRevision)
{
    return m_store.preparedWrite([=, this] { return m_store.lacksBlob(item); }, [=, this](bool lacking) -> AppliedSyncItem {
        if (lacking)
            return {false, {}, false, 0};
        // Item and record share one transaction, so a process that dies can't leave an applied
        // item without its record. IMMEDIATE takes the write lock at the start, before the
        // comparison with the expected state.
        AppliedSyncItem result = m_store.m_writer->db().transaction(
            "IMMEDIATE", [&] { return m_store.applyAndRecord(item, ifUnchangedFrom, target, remoteRevision); });
        // Fired after the commit, so that whoever wakes up finds the resource.
        if (result.applied == true && item.kind == SyncKind::resource)
            m_store.m_jobSignal.fire();
        return result;
    });
}

// Writer thread, inside a transaction.
AppliedSyncItem NoteStore::applyAndRecord(const SyncItem &item, const QString &ifUnchangedFrom, const QString &target,
                                          const QString &remoteRevision,
                                          std::vector<SearchRowLater> *searchLater, const QString &itemHash,
                                          const ReadyNote *ready)
{
    Connection &db = m_writer->db();
    SyncWriter writer(*m_writer);
    // The batch passes a list in which the rows gather, and afterwards decides whether to index or
    // hold them.
    writer.leaveSearchRowsIn(searchLater);
    if (item.kind == SyncKind::note && item.payload && ready)
        writer.useDocument(&ready->document);
    AppliedSyncItem r{writer.applySyncItem(item, ifUnchangedFrom), {}, false, 0};
    // Both false and none end here: no record is saved and the current item stays empty.
    if (r.applied != true)
        return r;
    // A hash supplied by the caller spares encoding the item once more.
    const QString expected = itemHash.isEmpty() ? item.hash() : itemHash;
    if (const auto &made = writer.newNote(); made && item.kind == SyncKind::note) {
        // A note made here from a prepared document: its stored form is known without reading
        // it back. Only a match is taken so; anything else is read back as stored.
        if (ready && ready->rows == made->rows && ready->hash == expected) {
            // Rows and hash both match, so the bytes encoded during preparation serve as the
            // agreed base and nothing is encoded here.
            writer.saveAgreedSyncRecord(target, item.kind, item.id, SyncRecord{expected, remoteRevision}, ready->bytes);
            r.now = item;
            r.recorded = true;
            return r;
        }
        // Without a usable preparation the note is encoded from the rows and document just
        // written. If that gives no bytes or another hash, the read-back below decides.
        const QByteArray bytes = SyncSerializer::encodedNotePayload(item.id, made->rows, *made->documentJSON);
        if (!bytes.isEmpty() && SHA256Hex::digest(bytes) == expected) {
            writer.saveAgreedSyncRecord(target, item.kind, item.id, SyncRecord{expected, remoteRevision}, bytes);
            // The hashes are equal, so the received item also describes what is stored.
            r.now = item;
            r.recorded = true;
            return r;
        }
    }
    // Reads inside the same transaction and so sees what was just applied.
    r.now = SyncSerializer(db).item(item.kind, item.id);
    // Encoded once for the hash and the base the record keeps.
    const QByteArray bytes = r.now.payload ? r.now.payload->encoded(false) : QByteArray();
    // A deleted item has a hash as well, so an applied deletion can match the expected one and be
    // recorded.
    const QString hash = r.now.payload ? SHA256Hex::digest(bytes) : SyncCodec::hash(std::nullopt);
    if (hash == expected) {
        writer.saveSyncRecordEncoded(target, item.kind, item.id, SyncRecord{hash, remoteRevision}, bytes);
        r.recorded = true;
    } else if (item.payload && r.now.payload) {
        // Stored otherwise than received: what is stored becomes the base, at no revision, so
        // that a process dying before the caller settles it neither merges this apply in again
        // as a local edit nor takes the repository's version as agreed (the file is read again).
        writer.saveSyncRecordEncoded(target, item.kind, item.id, SyncRecord{hash, std::nullopt}, bytes);
    }
    // When just one side has a payload, say a deletion was received but the item is still stored,
    // no record is saved and recorded stays false.
    return r;
}

// Applies a batch in one transaction and answers in the order of the items. An exception from any
// of them rolls back the whole batch, whereas an item that lacks its blob is merely skipped.
QFuture<std::vector<AppliedSyncItem>> NoteStoreSync::applySyncItems(const std::vector<SyncItemToApply> &items,
                                                                const QString &target)
{
    // Each item made ready on its own pool task, so that a batch's notes are prepared side
    // by side and the writer only stores them.
    struct Ready {
        bool lacking = false;
        // Empty for other kinds, deletions and skipped items, and when preparing gives nothing;
        // the writer then works from the item's payload.
        std::optional<ReadyNote> note;
    };
    using Work = PreparedWork<Ready, std::function<Ready()>>;
    // Shared because the writer's task and the offers to the pool below both refer to the same
    // pieces of work.
    std::vector<std::shared_ptr<Work>> ready;
    ready.reserve(items.size());
    for (const SyncItemToApply &a : items)
        ready.push_back(std::make_shared<Work>([this, item = a.item] {
            Ready r{m_store.lacksBlob(item), std::nullopt};
            if (!r.lacking && item.kind == SyncKind::note && item.payload)
                r.note = SyncWriter::prepareNote(item.id, *item.payload);
            return r;
        }));
    auto written = m_store.onWriter([=, this] {
        // What was made ready is let go on the pool: freeing a batch of documents is the
        // writer's time otherwise.
        auto used = std::make_shared<std::vector<Ready>>();
        used->reserve(items.size());
        std::vector<SearchRowLater> searchRows;
        // Null outside a first fill. The held rows are touched on the writer alone, so they need
        // no lock.
        HeldSearchRows *const held = m_store.m_heldSearchRows.get();
        // Noted inside the transaction but acted on after it, so a rollback leaves the held rows
        // as they were.
        bool heldWritten = false;
        std::vector<AppliedSyncItem> results = m_store.m_writer->db().transaction("IMMEDIATE", [&] {
            std::vector<AppliedSyncItem> out;
            out.reserve(items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                // Kept in the list rather than in a local, as the writer is given a pointer into
                // it.
                const Ready &r = used->emplace_back(ready[i]->take());
                if (r.lacking) {
                    // Takes the item's place, so that results and items keep the same index.
                    out.push_back({false, {}, false, 0});
                    continue;
                }
                const SyncItemToApply &a = items[i];
                out.push_back(m_store.applyAndRecord(a.item, a.ifUnchangedFrom, target, a.remoteRevision, &searchRows,
                                                     a.itemHash, r.note ? &*r.note : nullptr));
            }
            // Outside a fill the batch's rows are indexed at once. During a fill with room nothing
            // is written here and the rows join the held ones after the commit. Without room both
            // are written now: 4000 held and 200 new make 4200, over the 4096 allowed, so all of
            // them go through this transaction.
            if (!held || !held->roomFor(searchRows)) {
                if (held)
                    held->write(m_store.m_writer->db());
                heldWritten = held != nullptr;
                for (const SearchRowLater &row : searchRows)
                    SearchIndex::reindex(m_store.m_writer->db(), row.seq, row.title, row.text);
            }
            // Read after the last item, so the number covers every change of this batch; all
            // recorded items get the same one.
            const std::int64_t feed = SyncReader::latestChange(m_store.m_writer->db());
            for (AppliedSyncItem &r : out)
                if (r.recorded)
                    r.feed = feed;
            return out;
        });
        // Committed: the rows written leave the held ones, those not yet written join them.
        if (heldWritten)
            *held = HeldSearchRows();
        else if (held)
            held->take(searchRows);
        // The pointer is moved into the task, so the writer keeps no share and the last release
        // happens on the pool.
        SharedPool::post([used = std::move(used)]() mutable { used.reset(); });
        // One signal is enough for the batch, so the loop stops at the first applied resource.
        for (size_t i = 0; i < items.size(); ++i)
            if (results[i].applied == true && items[i].item.kind == SyncKind::resource) {
                m_store.m_jobSignal.fire();
                break;
            }
        return results;
    });
    // Offered once the write is queued; the writer's task holds its own shares, so the work
    // outlives this call.
    for (const std::shared_ptr<Work> &work : ready)
        m_store.offerPreparation(work);
    return written;
}

QFuture<std::optional<bool>> NoteStoreSync::applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom,
                                                        const SyncItem &theirs, int overlaps,
                                                        const std::optional<QString> &device, const QString &target,
                                                        const QString &remoteRevision)
{
    return m_store.onWriter([=, this] {
        return SyncWriter(*m_store.m_writer)
            .applyMergedNote(merged, ifUnchangedFrom, theirs, overlaps, device, target, remoteRevision);
    });
}

QFuture<void> NoteStoreSync::recordSyncConflict(const SyncItem &item, const std::optional<QString> &device)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).recordSyncConflict(item, device); });
}

QFuture<std::vector<SyncConflict>> NoteStoreSync::unresolvedSyncConflicts()
{
    return m_store.onReader([this] { return SyncReader::unresolvedConflicts(m_store.m_reader->db(), Instant::now()); });
}

QFuture<void> NoteStoreSync::resolveSyncConflicts(SyncKind kind, const QString &itemID)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).resolveSyncConflicts(kind, itemID); });
}

QFuture<bool> NoteStoreSync::useSyncConflictVersion(const QString &id)
{
    return m_store.onWriter([=, this] {
        // Read through the writer's connection in the same turn as its use, so no other write
        // comes between.
        const auto item = SyncReader::conflictVersion(m_store.m_writer->db(), id);
        // An unknown conflict and a resource without its blob both give false and change nothing.
        if (!item || m_store.lacksBlob(*item))
            return false;
        return SyncWriter(*m_store.m_writer).useSyncConflictVersion(*item);
    });
}

QFuture<void> NoteStoreSync::adoptSyncedDefaultNotebook(const QString &target)
{
    return m_store.onWriter([=, this] { SyncWriter(*m_store.m_writer).adoptSyncedDefaultNotebook(target); });
}

QFuture<bool> NoteStoreSync::leaveOutNoteListIndexes()
{
    return m_store.onWriter([this] {
        Connection &db = m_store.m_writer->db();
        // A repeated call during a fill must keep the rows already held, so the marker and the
        // holder are made by the first call alone.
        const bool holding = m_store.m_heldSearchRows != nullptr;
        const bool out = db.transaction("IMMEDIATE", [&] {
            // If the indexes aren't left out, no fill begins: no marker is set, no rows are held
            // and the checkpointer isn't told.
            if (!NoteListIndexes::leaveOut(db))
                return false;
            // Search rows are held past their notes' commits now: an open after the process
            // ended meanwhile rebuilds the index.
            if (!holding)
                SearchIndex::markForRebuild(db);
            return true;
        });
        // Made after the commit, so rows are never held without the rebuild marker on disk.
        if (out && !holding)
            m_store.m_heldSearchRows = std::make_shared<HeldSearchRows>();
        if (out && m_store.m_checkpointer)
            m_store.m_checkpointer->setFilling(true);
        return out;
    });
}

QFuture<void> NoteStoreSync::makeNoteListIndexes()
{
    return m_store.onWriter([this] {
        Connection &db = m_store.m_writer->db();
        const std::shared_ptr<HeldSearchRows> held = m_store.m_heldSearchRows;
        // Tells the checkpointer that the fill is over when the task ends, also when the
        // transaction below throws.
        struct FillEnds {
            WALCheckpointer *checkpointer;
            ~FillEnds()
            {
                if (checkpointer)
                    checkpointer->setFilling(false);
            }
        } fillEnds{m_store.m_checkpointer.get()};
        db.transaction("IMMEDIATE", [&] {
            if (held) {
                // The rows and the removal of the marker commit together. A process that dies
                // before then still leaves the marker, and the next open rebuilds the index.
                held->write(db);
                SearchIndex::clearRebuildMarker(db);
            }
            // Runs whether or not rows were held.
            NoteListIndexes::makeLeftOut(db);
        });
        // Reached only after the commit. After a failure the rows stay held and the marker stays
        // set, so a further call can still write them. From here on batches index their rows
        // directly.
        m_store.m_heldSearchRows.reset();
    });
}

} // namespace tovra
