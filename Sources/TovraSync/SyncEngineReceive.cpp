// The decision for one received item: apply, merge, keep a conflict copy, or defer.
#include "TovraSync/SyncEngine.h"
#include "TovraSync/SyncEngineReceiving.h"

#include "TovraPlatform/AppError.h"
#include "TovraMerge/NoteMerge.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/StoreError.h"
#include "TovraSync/CloudRecordStore.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace tovra {

namespace {

// Runs `body`; an error that belongs to the item rather than the run goes to `onItemError`.
template <typename F, typename G>
auto unlessRunStops(F &&body, G &&onItemError) -> decltype(body())
{
    // Handlers are tried from top to bottom, so bad_alloc and logic_error must stay above
    // std::exception, from which both derive; below it they would pass for the item's own error.
    try {
        return body();
    } catch (const StorageError &) {
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (const ICloudDataDeleted &) {
        throw; // the whole place is gone, not this item
    } catch (const PlaceRefusal &) {
        throw; // the place's, as a damaged encrypted attachment is
    } catch (const StoreError &e) {
        // With the database unavailable the run ends; another store error is handed on as this
        // item's.
        if (e.isDatabaseUnavailable())
            throw;
        // What onItemError returns stands in for body's result, so it must convert to body's
        // return type.
        return onItemError(std::current_exception());
    } catch (const AppError &) {
        return onItemError(std::current_exception());
    } catch (const std::bad_alloc &) {
        throw; // out of memory: never this item's fault
    } catch (const std::logic_error &) {
        throw; // a fault in the code, never the item's data
    } catch (const std::exception &) {
        // Another type's error while the store applies the item (a parse, a range): this item's too.
        return onItemError(std::current_exception());
    }
}

} // namespace

// Returns false when the item has to wait for a later attempt, either because receive used up its
// passes or because an item error was caught here. The caller must then keep the item on a list or
// mark it changed, or it would be lost from view.
bool SyncEngine::take(const ItemEnvelope &envelope, const RemoteEntry &entry, const Records &records,
                      SyncReport &report)
{
    // Records are keyed by the kind's raw value, a slash and the id, the form the push splits at
    // the first slash.
    const auto it = records.find(SyncKinds::rawValue(envelope.item.kind) + u'/' + envelope.item.id);
    const std::optional<SyncRecord> record = it != records.end() ? std::optional(it->second) : std::nullopt;
    return unlessRunStops([&] { return receive(envelope, entry.revision, record, report); },
                          [&](std::exception_ptr error) {
                              qCWarning(logSync, "SYNC_ITEM_DEFERRED %s %s",
                                        qUtf8Printable(SyncKinds::rawValue(envelope.item.kind)),
                                        qUtf8Printable(logDescription(error)));
                              return false;
                          });
}

// Matters when an exception leaves batches in flight: their writes may still reach the store, so
// they are waited for, and what was applied and recorded is still counted in the report. Nothing
// is retried here, and errors are swallowed because a throw during unwinding would end the
// process.
SyncEngine::Receiving::~Receiving()
{
    for (Batch &batch : m_inFlight) {
        try {
            const std::vector<AppliedSyncItem> results = batch.wait();
            // The results can be fewer than the pairs, as when a batch failed to start and its
            // wait gives an empty list, so both sizes bound the loop.
            for (size_t i = 0; i < results.size() && i < batch.pairs.size(); ++i)
                if (results[i].applied == true && results[i].recorded)
                    m_engine.counted(batch.pairs[i].second.item, m_report);
        } catch (...) {
        }
    }
}

void SyncEngine::Receiving::add(Pair pair)
{
    m_waiting.push_back(std::move(pair));
    if (m_waiting.size() == receiveBatch)
        guardWaiting();
}

// Call after the last add: a group smaller than receiveBatch is still waiting then and would
// otherwise never be started.
void SyncEngine::Receiving::finish()
{
    guardWaiting();
    drain();
}

// Splits the waiting items into runs the store can apply in bulk. An item without a guard ends the
// run before it. With A, B, C, D and no guard for C, the batch of A and B is started and settled,
// C goes through the full receive, and D opens a new batch.
void SyncEngine::Receiving::guardWaiting()
{
    if (m_waiting.empty())
        return;
    // Emptied before any work, so the next add starts a new group even if something below throws.
    std::vector<Pair> waiting = std::exchange(m_waiting, {});
    std::vector<SyncKey> keys;
    keys.reserve(waiting.size());
    for (const Pair &pair : waiting)
        keys.emplace_back(pair.second.item.kind, pair.second.item.id);
    // Matched to the waiting items by index, so the store must answer in the order of the keys. If
    // the read fails with an item error the list stays empty, no item gets a guard, and each goes
    // through the full receive.
    std::vector<SyncItem> locals;
    unlessRunStops(
        [&] {
            m_engine.checkCancelled();
            for (auto &[item, record] : m_engine.m_store->syncItemsAndRecords(m_engine.m_target, keys))
                locals.push_back(std::move(item));
        },
        [](std::exception_ptr) {});
    Batch batch;
    std::vector<SyncItemToApply> items;
    for (size_t i = 0; i < waiting.size(); ++i) {
        Pair &pair = waiting[i];
        // The guard is the hash the local item must still have when the store applies the batch.
        // An error while finding it counts as no guard; the full receive then meets the error
        // itself and defers the item.
        const std::optional<QString> guard = i < locals.size()
            ? unlessRunStops([&] { return m_engine.plainApplyGuard(pair.second, locals[i], m_records, m_report); },
                             [](std::exception_ptr) { return std::optional<QString>(); })
            : std::nullopt;
        if (!guard) {
            // Earlier items are settled before this one is received alone, which keeps the order
            // of arrival. The exchange leaves both lists empty for the next run.
            start(std::exchange(batch, {}), std::exchange(items, {}));
            drain();
            one(pair);
            continue;
        }
        // The item is copied out before the pair is moved on the next line; the other way round
        // this would read a moved-from pair.
        items.push_back({pair.second.item, *guard, pair.first.revision.value, pair.second.itemHash()});
        batch.pairs.push_back(std::move(pair));
    }
    start(std::move(batch), std::move(items));
}

void SyncEngine::Receiving::start(Batch batch, std::vector<SyncItemToApply> items)
{
    if (batch.pairs.empty())
        return;
    // If the batch can't be started, its wait yields no results; settle sees the sizes differ and
    // receives each pair singly.
    batch.wait = unlessRunStops(
        [&] {
            m_engine.checkCancelled();
            return m_engine.m_store->startApplyingSyncItems(items, m_engine.m_target);
        },
        [](std::exception_ptr) {
            return std::function<std::vector<AppliedSyncItem>()>([] { return std::vector<AppliedSyncItem>(); });
        });
    m_inFlight.push_back(std::move(batch));
    // Lets up to receiveAhead batches stay in flight while the next is prepared, and settles the
    // oldest beyond that.
    drain(receiveAhead);
}

void SyncEngine::Receiving::drain(size_t leaving)
{
    while (m_inFlight.size() > leaving) {
        Batch oldest = std::move(m_inFlight.front());
        // Removed before it is settled: if settle throws, the destructor must not wait for this
        // batch and count it a second time.
        m_inFlight.pop_front();
        settle(oldest);
    }
}

void SyncEngine::Receiving::settle(Batch &batch)
{
    const std::vector<AppliedSyncItem> results =
        unlessRunStops([&] { return batch.wait(); }, [](std::exception_ptr) { return std::vector<AppliedSyncItem>(); });
    for (size_t i = 0; i < batch.pairs.size(); ++i) {
        const Pair &pair = batch.pairs[i];
        // Results are matched by index, so a differing size makes the whole batch unusable. An
        // unset `applied` means the local item no longer had the guard's hash.
        if (results.size() != batch.pairs.size() || !results[i].applied) {
            one(pair); // the whole receive starts over for it
            continue;
        }
        // Remembers where on the change feed this pull's own write landed, so that
        // leaveOutRecordedHere can tell it from a later edit.
        if (results[i].recorded && results[i].feed > 0)
            m_engine.m_recordedAt[SyncKey(pair.second.item.kind, pair.second.item.id)] = results[i].feed;
        // Three outcomes: unset starts the receive over, false puts the pair on the later list,
        // true is done. An item error counts as false.
        const std::optional<bool> settled = unlessRunStops(
            [&] { return m_engine.settle(pair.second.item, results[i], pair.first.revision, m_report); },
            [](std::exception_ptr) { return std::optional<bool>(false); });
        if (!settled)
            one(pair);
        else if (!*settled)
            m_later.push_back(pair);
    }
}

void SyncEngine::Receiving::one(const Pair &pair)
{
    if (!m_engine.take(pair.second, pair.first, m_records, m_report))
        m_later.push_back(pair);
}

// Drops from the push the keys whose latest change is the write a pull just made. With a key
// recorded at place 40, a latest place of 40 drops it, while an edit at 43 keeps it.
void SyncEngine::leaveOutRecordedHere(std::vector<SyncKey> &keys)
{
    if (m_recordedAt.empty())
        return;
    // One query from the smallest recorded place covers all recorded keys. A key sitting exactly
    // there is dropped whether the answer lists it or not.
    std::int64_t after = m_recordedAt.begin()->second;
    for (const auto &[key, place] : m_recordedAt)
        after = std::min(after, place);
    checkCancelled();
    const auto places = m_store->syncChangePlaces(after);
    // Without places the keys all stay, which costs time but sends nothing extra: needsSending
    // still skips an item whose record matches.
    if (!places)
        return;
    std::erase_if(keys, [&](const SyncKey &key) {
        const auto recorded = m_recordedAt.find(key);
        if (recorded == m_recordedAt.end())
            return false;
        const auto place = places->find(key);
        return place == places->end() || place->second <= recorded->second;
    });
}

// Returns the local hash when the received item can simply replace the local one, otherwise
// nothing. Its tests must agree with the order of cases in receiveOnce, or a batch would apply an
// item that needs adopting or merging.
std::optional<QString> SyncEngine::plainApplyGuard(const ItemEnvelope &envelope, const SyncItem &local,
                                                   const Records &records, SyncReport &report)
{
    const SyncItem &remote = envelope.item;
    const auto it = records.find(SyncKinds::rawValue(remote.kind) + u'/' + remote.id);
    const std::optional<SyncRecord> record = it != records.end() ? std::optional(it->second) : std::nullopt;
    checkCancelled();
    const QString localHash = local.hash();
    const QString remoteHash = envelope.itemHash();
    // These three cases end in a record being saved rather than the item applied, so they are left
    // to receiveOnce.
    if (localHash == remoteHash || (record && record->hash == remoteHash && !record->remoteRevision)
        || isPendingUpload(remote))
        return std::nullopt;
    // Plain means unchanged here since the last agreement, or unknown here altogether: no record
    // and no payload.
    if (!((record && record->hash == localHash) || (!record && !local.payload)))
        return std::nullopt;
    // Fetched before the guard is given out, so the blobs that could be had are in the store
    // before the batch applies the item.
    fetchBlobs(remote.blobs, report);
    return localHash;
}

// An unset result means the local item changed between the read and the guarded write, so the
// decision is made again on a fresh read. After receivePasses such passes the item is deferred.
bool SyncEngine::receive(const ItemEnvelope &envelope, const RemoteRevision &revision,
                         const std::optional<SyncRecord> &record, SyncReport &report)
{
    for (int pass = 0; pass < receivePasses; ++pass)
        if (const auto settled = receiveOnce(envelope, revision, record, report))
            return *settled;
    return false;
}

// The first matching case wins, so their order matters: cases that need just a record come first,
// then plain replacement, then merge, with the conflict last. True is settled, false is deferred,
// unset asks for another pass.
std::optional<bool> SyncEngine::receiveOnce(const ItemEnvelope &envelope, const RemoteRevision &revision,
                                            const std::optional<SyncRecord> &record, SyncReport &report)
{
    const SyncItem &remote = envelope.item;
    checkCancelled();
    // Read anew on each pass, while `record` remains the one the caller had. The hash taken from
    // it guards the writes below.
    const SyncItem local = m_store->syncItem(remote.kind, remote.id);
    const QString localHash = local.hash();
    const QString remoteHash = envelope.itemHash();

    if (localHash == remoteHash) {
        saveRecord(remote.kind, remote.id, {localHash, revision.value}, local);
        return true;
    }
    // The content was already agreed and just the revision is missing, as after send found the
    // file gone. With record H1, remote H1 and local H2, the record gains the revision and H2
    // still differs from it, so the local edit remains to be pushed.
    if (record && record->hash == remoteHash && !record->remoteRevision) {
        saveRecord(remote.kind, remote.id, {record->hash, revision.value}, remote, true);
        return true;
    }
    if ((!record || record->hash != remoteHash) && adoptPendingUpload(remote, local, revision))
        return true;
    // Nothing was changed here: with record and local both H1 and remote H3, H3 replaces H1
    // without a merge.
    if ((record && record->hash == localHash) || (!record && !local.payload))
        return applyRemote(remote, localHash, revision, report);

    // Another device built on this library's upload before its record was saved: that upload,
    // not the older record, is what both sides agreed on.
    std::optional<JSONValue> uploadBase;
    if (auto upload = builtOnUpload(remote, local, localHash, record)) {
        qCInfo(logSync, "PENDING_UPLOAD_BUILT_ON %s", qUtf8Printable(SyncKinds::rawValue(remote.kind)));
        // The local item is still exactly what was uploaded, so the remote version already
        // contains it and no merge is needed.
        if (upload->hash == localHash)
            return applyRemote(remote, localHash, revision, report);
        uploadBase = std::move(upload->payload);
    }

    if ((record || uploadBase) && remote.kind == SyncKind::note) {
        if (const auto merged = merge(local, remote, uploadBase)) {
            // Unset: the local note changed meanwhile, so start over. False, also set when the
            // merge can't be stored: fall through to keepConflict. True: stored and recorded.
            std::optional<bool> stored;
            try {
                // Stored and recorded together, so that the merge is never taken in twice.
                stored = m_store->applyMergedNote(merged->item, localHash, remote, merged->overlaps,
                                                  envelope.deviceName, m_target, revision.value);
            } catch (const MergeNotStored &) {
                qCWarning(logSync, "NOTE_MERGE_NOT_STORED");
                stored = false;
            }
            if (!stored)
                return std::nullopt;
            if (*stored) {
                ++report.merged;
                // A merged note counts as one conflict however many overlaps it has.
                if (merged->overlaps > 0)
                    ++report.conflicts;
                report.changedNotes.insert(remote.id);
                qCInfo(logSync, "NOTE_MERGED overlaps %d", merged->overlaps);
                forgetUnsavedRecord(remote.kind, remote.id);
                return true;
            }
        }
    }
    // Reached when both sides changed and no merge was possible or stored.
    return keepConflict(envelope, local, localHash, revision, record, report);
}

bool SyncEngine::isPendingUpload(const SyncItem &remote) const
{
    const auto it = m_pendingUploads.find(SyncKinds::rawValue(remote.kind) + u'/' + remote.id);
    return it != m_pendingUploads.end() && it->second == remote.hash();
}

namespace {

// A note's own writing: its title, each block's text run together, and the strings of its
// nodes' attributes (file names, identifiers), cut into overlapping pieces of `pieceLength`
// characters; a short one whole, with its ends marked so it can't match inside a longer one.
constexpr qsizetype pieceLength = 8;

// A text node adds to its parent's line, so a block split into "Hel" and "lo" gives "Hello"
// whatever its formatting. Other nodes put attribute strings straight into `out` and gather their
// children's text as a line of their own.
void writing(const JSONValue &node, QString &line, QStringList &out)
{
    if (const JSONValue *text = node.find(QStringLiteral("text")))
        if (const auto s = text->stringValue()) {
            line += *s;
            return;
        }
    if (const JSONValue *attrs = node.find(QStringLiteral("attrs")))
        if (const JSONValue::Object *members = attrs->objectValue())
            for (const auto &[name, value] : *members)
                if (const auto s = value.stringValue())
                    out << *s;
    if (const JSONValue *content = node.find(QStringLiteral("content")))
        if (const JSONValue::Array *children = content->arrayValue()) {
            QString inner;
            for (const JSONValue &child : *children)
                writing(child, inner, out);
            if (!inner.isEmpty())
                out << inner;
        }
}

std::set<QString> writingPieces(const JSONValue &payload)
{
    QStringList texts;
    if (const JSONValue *title = payload.find(QStringLiteral("title")))
        if (const auto s = title->stringValue())
            texts << *s;
    if (const JSONValue *document = payload.find(QStringLiteral("document"))) {
        QString line;
        writing(*document, line, texts);
        // Filled just when the document node is itself a text node; otherwise its children's text
        // is already in `texts`.
        if (!line.isEmpty())
            texts << line;
    }
    std::set<QString> pieces;
    for (const QString &text : texts) {
        // The marks count toward the length: "milk" becomes 6 characters and stays whole, while a
        // text of 10 becomes 12 and gives 5 pieces.
        const QString marked = QChar(2) + text + QChar(3);
        if (marked.size() <= pieceLength) {
            pieces.insert(marked);
            continue;
        }
        for (qsizetype i = 0; i + pieceLength <= marked.size(); ++i)
            pieces.insert(marked.mid(i, pieceLength));
    }
    return pieces;
}

} // namespace

// Judges by the writing the upload added to the agreed version: more of it must survive in the
// remote than is missing. If a new block of 10 characters gives 5 pieces and the remote changed
// its last character, 3 are kept and 2 dropped, so it builds on the upload. A tie, or an upload
// that added no writing, gives false.
bool SyncEngine::buildsOnUpload(const std::optional<JSONValue> &agreed, const JSONValue &upload,
                                const JSONValue &remote)
{
    const std::set<QString> before = agreed ? writingPieces(*agreed) : std::set<QString>();
    const std::set<QString> now = writingPieces(remote);
    std::int64_t kept = 0, dropped = 0;
    for (const QString &piece : writingPieces(upload)) {
        if (before.count(piece))
            continue;
        if (now.count(piece))
            ++kept;
        else
            ++dropped;
    }
    return kept > dropped;
}

std::optional<SyncEngine::Upload> SyncEngine::builtOnUpload(const SyncItem &remote, const SyncItem &local,
                                                            const QString &localHash,
                                                            const std::optional<SyncRecord> &record)
{
    if (remote.kind != SyncKind::note || !remote.payload)
        return std::nullopt;
    const QString key = SyncKinds::rawValue(remote.kind) + u'/' + remote.id;
    const auto pending = m_pendingUploads.find(key);
    if (pending == m_pendingUploads.end())
        return std::nullopt;
    Upload upload{pending->second, std::nullopt};
    // Unedited since the upload, the local payload is the uploaded one. Otherwise it must come
    // from the store, where the push keeps it for notes that already had a record.
    if (upload.hash == localHash) {
        upload.payload = local.payload;
    } else {
        checkCancelled();
        upload.payload = m_store->pendingUploadPayload(m_target, remote.kind, remote.id, upload.hash);
    }
    if (!upload.payload)
        return std::nullopt;
    // Without a record nothing was agreed before, so all of the upload's writing counts as new.
    std::optional<JSONValue> agreed;
    if (record) {
        checkCancelled();
        agreed = m_store->syncBase(m_target, remote.kind, remote.id);
        if (!agreed)
            return std::nullopt; // nothing to tell what the upload brought
    }
    if (!buildsOnUpload(agreed, *upload.payload, *remote.payload))
        return std::nullopt;
    return upload;
}

bool SyncEngine::adoptPendingUpload(const SyncItem &remote, const SyncItem &local, const RemoteRevision &revision)
{
    if (!isPendingUpload(remote))
        return false;
    qCInfo(logSync, "PENDING_UPLOAD_ADOPTED %s", qUtf8Printable(SyncKinds::rawValue(remote.kind)));
    if (remote.payload && !local.payload) {
        // Gone here since it was sent: the upload is agreed and the push sends the deletion.
        // Marked first, so a run that stops before the record leaves both for the next one;
        // a record saved alone would match the place and nothing would send it.
        checkCancelled();
        m_store->markSyncChanged(remote.kind, remote.id);
    }
    // Records the uploaded hash, not the local one, so an edit made since the upload still differs
    // from the record and gets pushed.
    saveRecord(remote.kind, remote.id, {remote.hash(), revision.value}, remote);
    // Forgotten once recorded, so a later receive can't adopt the same upload again.
    m_pendingUploads.erase(SyncKinds::rawValue(remote.kind) + u'/' + remote.id);
    return true;
}

std::optional<bool> SyncEngine::applyRemote(const SyncItem &remote, const QString &localHash,
                                            const RemoteRevision &revision, SyncReport &report)
{
    fetchBlobs(remote.blobs, report);
    checkCancelled();
    // Applied, read back and recorded in one transaction when stored as received.
    return settle(remote, m_store->applySyncItem(remote, localHash, m_target, revision.value), revision, report);
}

// Turns the store's answer into the receive's outcome. An unset `applied` means the guard failed;
// false means the item was not applied and must wait.
std::optional<bool> SyncEngine::settle(const SyncItem &remote, const AppliedSyncItem &applied,
                                       const RemoteRevision &revision, SyncReport &report)
{
    if (!applied.applied)
        return std::nullopt;
    if (!*applied.applied)
        return false;
    const SyncItem &now = applied.now;
    if (applied.recorded) {
        counted(remote, report);
        return true;
    }
    // The remote deleted the item but the store still holds it. It is set aside for
    // settleKeptDeletions, which send calls before writing the item again under the deletion's
    // revision.
    if (!remote.payload && now.payload) {
        // No record yet: one saved here without the item marked changed would keep a run that
        // stops before the pull's end from ever writing the kept item back.
        m_keptDeletions.emplace_back(remote, revision);
        return true;
    }
    // Stored otherwise than received (a note naming a tag that isn't here yet): read it again at
    // the next pull, or this library would keep its version while claiming the repository's.
    // Stored otherwise again, this library's version is written over the repository's.
    if (now.hash() != remote.hash() && writeBack(remote, revision))
        return true;
    // Saves the hash of what the store really holds, so the item doesn't look edited here and
    // isn't pushed before it has been read again.
    saveRecord(remote.kind, remote.id, {now.hash(), revision.value}, now);
    ++report.pulled;
    if (remote.kind == SyncKind::note)
        report.changedNotes.insert(remote.id);
    return true;
}

// For items whose record was written together with the apply; a received deletion counts as pulled
// too.
void SyncEngine::counted(const SyncItem &remote, SyncReport &report)
{
    forgetUnsavedRecord(remote.kind, remote.id);
    ++report.pulled;
    if (remote.kind == SyncKind::note)
        report.changedNotes.insert(remote.id);
}

std::optional<bool> SyncEngine::keepConflict(const ItemEnvelope &envelope, const SyncItem &local,
                                             const QString &localHash, const RemoteRevision &revision,
                                             const std::optional<SyncRecord> &record, SyncReport &report)
{
    const SyncItem &remote = envelope.item;
    ++report.conflicts;
    qCInfo(logSync, "CONFLICT_DETECTED %s", qUtf8Printable(SyncKinds::rawValue(remote.kind)));
    // The old hash is paired with the new revision on purpose. With record H1, local H2 and a
    // remote at r2, the record becomes H1 at r2: H2 differs, so the push sends it, and the write
    // condition matches r2. Without a record, the word "conflict" stands where no digest can equal
    // it.
    const QString kept = record ? record->hash : QStringLiteral("conflict");
    const SyncRecord keptRecord{kept, revision.value};
    checkCancelled();
    // A local edit wins over a remote deletion; there is no content to keep a copy of.
    if (!remote.payload) {
        saveRecord(remote.kind, remote.id, keptRecord, std::nullopt);
        return true;
    }
    // A note here is not replaced, and a local deletion stands; the received version survives as
    // the conflict copy.
    if (remote.kind == SyncKind::note || !local.payload) {
        m_store->recordSyncConflict(remote, envelope.deviceName);
        saveRecord(remote.kind, remote.id, keptRecord, std::nullopt);
        return true;
    }
    if (isNewer(remote, local)) {
        fetchBlobs(remote.blobs, report);
        // The copy must be made before the apply, which overwrites the local version.
        m_store->recordSyncConflict(local, m_deviceName);
        // Guarded, so an edit made since `local` was read is not overwritten: the receive
        // starts over with it (the copy of `local` stays). Read back and recorded in the same
        // transaction: an edit made just after the apply must not pass for the repository's.
        const AppliedSyncItem applied = m_store->applySyncItem(remote, localHash, m_target, revision.value);
        if (!applied.applied) {
            // Taken back because the next pass will count the conflict again if it still exists.
            --report.conflicts;
            return std::nullopt;
        }
        if (*applied.applied) {
            if (applied.recorded) {
                forgetUnsavedRecord(remote.kind, remote.id);
                return true;
            }
            if (writeBack(remote, revision))
                return true;
            saveRecord(remote.kind, remote.id, {applied.now.hash(), revision.value}, std::nullopt);
        } else {
            // Not applied, so the local version remains and this record makes the push send it.
            saveRecord(remote.kind, remote.id, keptRecord, std::nullopt);
        }
        return true;
    }
    m_store->recordSyncConflict(remote, envelope.deviceName);
    saveRecord(remote.kind, remote.id, keptRecord, std::nullopt);
    return true;
}

// The first time an item is stored otherwise than received, it is queued for rereading and false
// tells the caller to save its own record. During that rereading the remote's hash is recorded
// instead, so the differing local version goes out with the push.
bool SyncEngine::writeBack(const SyncItem &remote, const RemoteRevision &revision)
{
    if (!m_rereading.count(ItemEnvelope::path(remote.kind, remote.id))) {
        readAgain(remote);
        return false;
    }
    saveRecord(remote.kind, remote.id, {remote.hash(), revision.value}, remote, true);
    return true;
}

void SyncEngine::readAgain(const SyncItem &remote)
{
    // Kept before the record, so that a run that stops in between still reads it again.
    const QString path = ItemEnvelope::path(remote.kind, remote.id);
    m_storedOtherwise.insert(path);
    const QString key = m_target + QStringLiteral(".deferred");
    // A missing list reads as empty, and skipping empty parts keeps a blank path out of it.
    QStringList paths = m_store->syncMeta(key).value_or(QString()).split(u'\n', Qt::SkipEmptyParts);
    if (paths.contains(path))
        return;
    paths << path;
    paths.sort();
    m_store->setSyncMeta(key, paths.join(u'\n'));
}

// Gives nothing when either side is a deletion, when no base is known or when the merge yields no
// result; the caller then keeps a conflict. An upload the remote was built on takes precedence
// over the stored base.
std::optional<SyncEngine::Merged> SyncEngine::merge(const SyncItem &ours, const SyncItem &theirs,
                                                   const std::optional<JSONValue> &agreed)
{
    if (!ours.payload || !theirs.payload)
        return std::nullopt;
    const std::optional<JSONValue> base = agreed ? agreed : m_store->syncBase(m_target, SyncKind::note, ours.id);
    if (!base)
        return std::nullopt;
    const auto result = NoteMerge::mergeNotePayloads(*base, *ours.payload, *theirs.payload);
    if (!result)
        return std::nullopt;
    return Merged{SyncItem{SyncKind::note, ours.id, result->value, {}}, result->overlaps};
}

void SyncEngine::fetchBlobs(const std::vector<QString> &hashes, SyncReport &report)
{
    for (const QString &hash : hashes) {
        if (m_store->hasBlob(hash))
            continue;
        checkCancelled();
        const std::optional<RemoteFile> file = m_provider->read(QStringLiteral("blobs/") + hash);
        // A blob missing from the place is skipped and the item is still applied; a read that
        // throws ends the fetch before the apply.
        if (!file)
            continue;
        m_store->storeBlob(file->data, hash);
        ++report.blobsDownloaded;
    }
}

} // namespace tovra
