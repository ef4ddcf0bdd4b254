// The writer's bookkeeping of syncing: the change feed, records and bases, settings and
// targets, conflicts and the default notebook after a pull.
#include "TovraStore/SyncWriter.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/RevisionWriter.h"
#include "TovraStore/StoreError.h"

namespace tovra {

namespace {

// The LIKE pattern of a target's own keys ("primary.%"); target names hold no "%" or "_".
QString keysOf(const QString &target) { return target + QStringLiteral(".%"); }

} // namespace

// Moves the item to the end of the feed. Updating its old row would keep the old seq: with the
// item at 12 and a reader already at 30, the change would go unseen. The transaction keeps the
// item from vanishing from the feed between the two statements.
void SyncWriter::markSyncChanged(SyncKind kind, const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        const QString raw = SyncKinds::rawValue(kind);
        m_db->execute("DELETE FROM sync_changes WHERE kind = ? AND item_id = ?", {raw, id});
        m_db->execute("INSERT INTO sync_changes (kind, item_id) VALUES (?, ?)", {raw, id});
    });
}

// Encodes the agreed item only for kinds that keep bases. Other kinds, an absent item and a
// deletion pass empty bytes, which the next method reads as no base to store.
void SyncWriter::saveSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                                const std::optional<SyncItem> &agreed)
{
    // The payload's hash is the digest of these bytes (SyncCodec::hash): encoded once for both.
    saveSyncRecordEncoded(target, kind, id, record,
                          kindsWithBases.contains(kind) && agreed && agreed->payload ? agreed->payload->encoded(false)
                                                                                     : QByteArray());
}

void SyncWriter::saveSyncRecordEncoded(const QString &target, SyncKind kind, const QString &id,
                                       const SyncRecord &record, const QByteArray &bytes)
{
    // The bytes become the base only if they hash to the record's hash; base() later joins on that
    // hash and hands the payload out as what was agreed. With other bytes the record is still
    // saved, just without them.
    const bool agreed = kindsWithBases.contains(kind) && !bytes.isEmpty() && SHA256Hex::digest(bytes) == record.hash;
    writeSyncRecord(target, kind, id, record, agreed ? &bytes : nullptr);
}

// Skips the digest check of saveSyncRecordEncoded. The caller must pass non-empty bytes whose
// digest is record.hash, as nothing further down compares them.
void SyncWriter::saveAgreedSyncRecord(const QString &target, SyncKind kind, const QString &id,
                                      const SyncRecord &record, const QByteArray &agreedBytes)
{
    writeSyncRecord(target, kind, id, record, kindsWithBases.contains(kind) ? &agreedBytes : nullptr);
}

void SyncWriter::writeSyncRecord(const QString &target, SyncKind kind, const QString &id, const SyncRecord &record,
                                 const QByteArray *agreed)
{
    // Record, journal and base change together. A stop halfway could otherwise leave a record
    // whose upload still counts as pending, or a base that belongs to an older record.
    m_db->transaction("IMMEDIATE", [&] {
        const QString raw = SyncKinds::rawValue(kind);
        // The upsert replaces the revision too: a record without one sets the column to NULL and
        // does not keep the old value.
        m_db->execute("INSERT INTO sync_items (target, kind, item_id, hash, remote_revision, synced_at)"
                      " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (target, kind, item_id) DO UPDATE SET"
                      " hash = excluded.hash, remote_revision = excluded.remote_revision,"
                      " synced_at = excluded.synced_at",
                      {target, raw, id, record.hash, record.remoteRevision, now().text});
        // Removes the item's journal entry whatever hash it holds, since the saved record now
        // tells what the target has.
        m_db->execute("DELETE FROM sync_pending WHERE target = ? AND kind = ? AND item_id = ?", {target, raw, id});
        if (!kindsWithBases.contains(kind))
            return;
        if (agreed) {
            m_db->execute("INSERT INTO sync_bases (target, kind, item_id, hash, payload) VALUES (?, ?, ?, ?, ?)"
                          " ON CONFLICT (target, kind, item_id) DO UPDATE SET hash = excluded.hash,"
                          " payload = excluded.payload",
                          {target, raw, id, record.hash, SQLValue::utf8(*agreed)});
            return;
        }
        // No payload came with the record, so a base may stay only if it belongs to the same hash.
        // Going from H1 to H2 deletes the base of H1; saving H1 again, perhaps with a new
        // revision, keeps it.
        m_db->execute("DELETE FROM sync_bases WHERE target = ? AND kind = ? AND item_id = ? AND hash <> ?",
                      {target, raw, id, record.hash});
    });
}

void SyncWriter::saveSyncRecords(const std::vector<SyncRecordSave> &saves)
{
    // Returns before a write transaction is opened for nothing.
    if (saves.empty())
        return;
    // One transaction for the whole batch: an exception in any save undoes those before it. The
    // saves run in order, so the last one wins when a key comes twice.
    m_db->transaction("IMMEDIATE", [&] {
        for (const SyncRecordSave &s : saves) {
            if (s.agreedBytes.isEmpty())
                saveSyncRecord(s.target, s.kind, s.id, s.record, s.agreed);
            else
                saveSyncRecordEncoded(s.target, s.kind, s.id, s.record, s.agreedBytes);
        }
    });
}

void SyncWriter::recordPendingUploads(const QString &target, const std::vector<PendingUpload> &uploads)
{
    if (uploads.empty())
        return;
    m_db->transaction("IMMEDIATE", [&] {
        // An item has one journal entry per target, and a newer upload replaces both hash and
        // payload. An upload without a payload thus clears the one kept before, so an old payload
        // cannot stand beside a new hash.
        for (const auto &[key, hash, payload] : uploads)
            m_db->execute("INSERT INTO sync_pending (target, kind, item_id, hash, payload) VALUES (?, ?, ?, ?, ?)"
                          " ON CONFLICT (target, kind, item_id) DO UPDATE SET hash = excluded.hash,"
                          " payload = excluded.payload",
                          {target, SyncKinds::rawValue(key.first), key.second, hash,
                           payload ? std::optional(QString::fromUtf8(payload->encoded(false))) : std::nullopt});
    });
}

// An absent value deletes the key, so meta() then returns none; an empty text is a value and is
// stored.
void SyncWriter::setSyncMeta(const QString &key, const std::optional<QString> &value)
{
    if (value)
        m_db->execute("INSERT INTO sync_meta (key, value) VALUES (?, ?)"
                      " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                      {key, *value});
    else
        m_db->execute("DELETE FROM sync_meta WHERE key = ?", {key});
}

// Writes the value only if it is higher than the stored number, so a late or repeated call cannot
// lower it. From "9" to 10 the longer text wins; with "250" stored, 99 is ignored. A stored text
// that is no plain decimal within std::uint64_t, such as "007" or "abc", is replaced by whatever
// value comes.
void SyncWriter::raiseSyncMeta(const QString &key, std::uint64_t value)
{
    // Decimal texts without leading zeros compare as numbers by length, then as text.
    m_db->execute("INSERT INTO sync_meta (key, value) VALUES (?1, ?2)"
                  " ON CONFLICT (key) DO UPDATE SET value = excluded.value"
                  " WHERE NOT ((sync_meta.value = '0' OR (sync_meta.value GLOB '[1-9]*'"
                  "             AND sync_meta.value NOT GLOB '*[^0-9]*'))"
                  "            AND (length(sync_meta.value) < 20 OR (length(sync_meta.value) = 20"
                  "                 AND sync_meta.value <= '18446744073709551615')))"
                  " OR length(sync_meta.value) < length(excluded.value)"
                  " OR (length(sync_meta.value) = length(excluded.value) AND sync_meta.value < excluded.value)",
                  {key, QString::number(value)});
}

void SyncWriter::raiseSyncMetas(const std::vector<std::pair<QString, std::uint64_t>> &raises)
{
    if (raises.empty())
        return;
    // Raises all the keys or none; each keeps its own comparison, so some may stay as they are.
    m_db->transaction("IMMEDIATE", [&] {
        for (const auto &[key, value] : raises)
            raiseSyncMeta(key, value);
    });
}

void SyncWriter::clearSyncTarget(const QString &target)
{
    // Leaves the target as if it had never been synced. The change feed and the conflicts are not
    // kept by target and stay untouched.
    m_db->transaction("IMMEDIATE", [&] {
        m_db->execute("DELETE FROM sync_items WHERE target = ?", {target});
        m_db->execute("DELETE FROM sync_bases WHERE target = ?", {target});
        m_db->execute("DELETE FROM sync_pending WHERE target = ?", {target});
        m_db->execute("DELETE FROM sync_meta WHERE key LIKE ?", {keysOf(target)});
    });
}

// Hashes, bases and journalled uploads stay, so it is still known what was agreed. Only the
// revisions and the target's own settings are dropped.
void SyncWriter::forgetRemoteRevisions(const QString &target)
{
    m_db->transaction("IMMEDIATE", [&] {
        m_db->execute("UPDATE sync_items SET remote_revision = NULL WHERE target = ?", {target});
        m_db->execute("DELETE FROM sync_meta WHERE key LIKE ?", {keysOf(target)});
    });
}

// Moves the bookkeeping of from over to to, replacing what to had. In each table the rows of to
// that would collide on the key must go before the update that renames the target.
void SyncWriter::renameSyncTarget(const QString &from, const QString &to)
{
    // The steps below would first delete the target's own bookkeeping.
    if (from == to)
        return;
    m_db->transaction("IMMEDIATE", [&] {
        m_db->execute("DELETE FROM sync_items WHERE target = ?", {to});
        m_db->execute("UPDATE sync_items SET target = ? WHERE target = ?", {to, from});
        // A base the two targets agree on is kept where it is and its twin dropped: moving a
        // note's payload rewrites it, which for a whole library is most of the transaction.
        m_db->execute("DELETE FROM sync_bases WHERE target = ?1 AND (kind, item_id, hash) NOT IN"
                      " (SELECT kind, item_id, hash FROM sync_bases WHERE target = ?2)",
                      {to, from});
        // The twins' payloads stay in the store under `to` (same hash, same bytes): zeroing their
        // freed pages hides nothing, and with secure delete on it wrote each page once more (most
        // of a whole library's switch).
        const std::string secure = "PRAGMA secure_delete = " + std::to_string(m_db->pragmaInt("secure_delete"));
        // The setting belongs to the connection and would outlast this method, so its former value
        // is put back both after the delete and when the delete throws.
        m_db->executeScript("PRAGMA secure_delete = FAST");
        try {
            // Say from has bases A/H1 and B/H2, and to has A/H1 and B/H9. The first delete dropped
            // B/H9 from to, this one drops the twin A/H1 from from, and the update below moves
            // B/H2. In the end to holds A/H1 and B/H2, and only one payload was rewritten.
            m_db->execute("DELETE FROM sync_bases WHERE target = ?2 AND (kind, item_id, hash) IN"
                          " (SELECT kind, item_id, hash FROM sync_bases WHERE target = ?1)",
                          {to, from});
        } catch (...) {
            m_db->executeScript(secure);
            throw;
        }
        m_db->executeScript(secure);
        // No key can collide any more: what is left under to are the twins, and their copies under
        // from are gone.
        m_db->execute("UPDATE sync_bases SET target = ? WHERE target = ?", {to, from});
        m_db->execute("DELETE FROM sync_pending WHERE target = ?", {to});
        m_db->execute("UPDATE sync_pending SET target = ? WHERE target = ?", {to, from});
        m_db->execute("DELETE FROM sync_meta WHERE key LIKE ?", {keysOf(to)});
        // substr counts from 1, so size + 1 starts at the dot. With from "primary" and to
        // "backup", the key "primary.x" is cut at position 8 to ".x" and becomes "backup.x".
        m_db->execute("UPDATE sync_meta SET key = ? || substr(key, ?) WHERE key LIKE ?",
                      {to, static_cast<long long>(from.size() + 1), keysOf(from)});
    });
}

// Always writes the conflict row, and for a note also tries to put the version into the note's
// history. The early returns below leave the lambda normally, so the row is committed even when no
// revision can be made.
void SyncWriter::recordSyncConflict(const SyncItem &item, const std::optional<QString> &device)
{
    m_db->transaction("IMMEDIATE", [&] {
        // Taken once, so the conflict row and the revision carry the same time.
        const Stamp stamp = now();
        // A deletion is stored as a NULL payload, which conflictVersion later reads as nothing to
        // offer.
        const std::optional<QString> payload =
            item.payload ? std::optional(QString::fromUtf8(item.payload->encoded(false))) : std::nullopt;
        m_db->execute("INSERT INTO sync_conflicts (id, kind, item_id, payload, device, detected_at)"
                      " VALUES (?, ?, ?, ?, ?, ?)",
                      {ID::make(), SyncKinds::rawValue(item.kind), item.id, payload, device, stamp.text});
        if (item.kind != SyncKind::note || !item.payload)
            return;
        const JSONValue *document = item.payload->find(QStringLiteral("document"));
        if (!document)
            return;
        // The payload may come from another device, so its document is validated before it goes
        // into the history.
        auto valid = DocumentSchema::validate(*document, [] { return ID::make(); });
        if (!valid.isValid())
            return;
        std::optional<PreparedDocument> prepared;
        try {
            prepared = PreparedDocument::prepare(std::move(valid).document());
        } catch (const StoreError &) {
            return; // the conflict row stands alone
        }
        // A revision is added only to a note that exists here. applyMergedNote therefore stores
        // the merged note before it records the conflict.
        if (!m_db->queryOne("SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)", {item.id},
                            [](const Row &r) { return r.boolean(0); })
                 .value_or(false))
            return;
        const JSONValue *title = item.payload->find(QStringLiteral("title"));
        // A title that is missing or not a string becomes the empty text and does not stop the
        // revision.
        RevisionWriter(m_writer).insertRevision(item.id, title ? title->stringValue().value_or(QString()) : QString(),
                                                prepared->json, prepared->schemaVersion, RevisionReason::conflict,
                                                stamp.date, stamp, false);
    });
}

// Closes all open versions of the item at once. Rows resolved earlier keep their time, and an item
// without open conflicts is no error.
void SyncWriter::resolveSyncConflicts(SyncKind kind, const QString &itemID)
{
    m_db->execute("UPDATE sync_conflicts SET resolved_at = ? WHERE kind = ? AND item_id = ? AND resolved_at IS NULL",
                  {now().text, SyncKinds::rawValue(kind), itemID});
}

bool SyncWriter::useSyncConflictVersion(const SyncItem &item)
{
    return m_db->transaction("IMMEDIATE", [&] {
        // Must be read before apply() replaces it, as this is the version that may be recorded
        // below.
        const SyncItem local = SyncSerializer(*m_db).item(item.kind, item.id);
        SyncItem chosen{item.kind, item.id, item.payload, {}};
        // The chosen version gets the current time, so it counts as edited now and not at the time
        // it lost. Payloads without the key, such as event links, and deletions are applied
        // unchanged.
        if (chosen.payload && chosen.payload->find(QStringLiteral("updatedAt"))) {
            JSONValue::Object object = *chosen.payload->objectValue();
            object.insert_or_assign(QStringLiteral("updatedAt"), JSONValue(now().text));
            chosen.payload = JSONValue(std::move(object));
        }
        // When the version is refused, the conflict stays open and nothing is recorded.
        if (!apply(chosen))
            return false;
        // A note keeps its previous version in its history instead.
        if (local.payload && item.kind != SyncKind::note)
            recordSyncConflict(local, std::nullopt);
        // Comes after recordSyncConflict on purpose of order: the local version just recorded has
        // the same kind and id, so it is closed too. It is kept in the table but does not show up
        // as a new open conflict.
        resolveSyncConflicts(item.kind, item.id);
        return true;
    });
}

// Replaces the local default notebook by a synced one, provided nothing refers to the local one.
// The recursive query steps from one target name to the next by min(): with targets A and B it
// yields A, B and then NULL, where it stops, so each name costs one index lookup.
void SyncWriter::adoptSyncedDefaultNotebook(const QString &target)
{
    m_db->transaction("IMMEDIATE", [&] {
        const auto local = m_db->queryOne("SELECT id FROM notebooks WHERE is_default = 1 LIMIT 1", {},
                                          [](const Row &r) { return r.text(0); });
        if (!local)
            return;
        // Asked at the end of every pull: each part goes by an index (live notes by notebook,
        // the trash, the records target by target), never a scan of every note and record.
        const bool touched =
            m_db->queryOne("WITH RECURSIVE targets (name) AS (SELECT min(target) FROM sync_items UNION ALL"
                           " SELECT (SELECT min(target) FROM sync_items WHERE target > targets.name) FROM targets"
                           " WHERE targets.name IS NOT NULL)"
                           " SELECT EXISTS (SELECT 1 FROM notes WHERE notebook_id = ?1 AND deleted_at IS NULL)"
                           " OR EXISTS (SELECT 1 FROM notes WHERE notebook_id = ?1 AND deleted_at IS NOT NULL)"
                           " OR EXISTS (SELECT 1 FROM targets JOIN sync_items i ON i.target = targets.name"
                           "            AND i.kind = 'notebook' AND i.item_id = ?1)"
                           " OR EXISTS (SELECT 1 FROM shortcuts WHERE entity_type = 'notebook' AND entity_id = ?1)"
                           // An upload still journalled (its record lost to a crash, say) may
                           // be at a place already: dropped here, the other devices would keep
                           // it. The journal is short, a row going when its record is saved.
                           " OR EXISTS (SELECT 1 FROM sync_pending WHERE kind = 'notebook' AND item_id = ?1)",
                           {*local}, [](const Row &r) { return r.boolean(0); })
                .value_or(true);
        // A missing answer counts as touched, so in doubt the notebook is kept.
        if (touched)
            return;
        // Only a notebook with a record for this target qualifies. The oldest is taken and equal
        // times are settled by id, so the choice does not depend on the order of rows.
        const auto successor = m_db->queryOne(
            "SELECT n.id FROM notebooks n WHERE n.id <> ?1 AND EXISTS (SELECT 1 FROM sync_items i"
            " WHERE i.target = ?2 AND i.kind = 'notebook' AND i.item_id = n.id) ORDER BY n.created_at, n.id LIMIT 1",
            {*local, target}, [](const Row &r) { return r.text(0); });
        if (!successor)
            return;
        // Both statements share the transaction, so no other connection sees the library without a
        // default notebook.
        m_db->execute("DELETE FROM notebooks WHERE id = ?", {*local});
        m_db->execute("UPDATE notebooks SET is_default = 1 WHERE id = ?", {*successor});
    });
}

std::optional<bool> SyncWriter::applySyncItem(const SyncItem &item, const QString &ifUnchangedFrom)
{
    return m_db->transaction("IMMEDIATE", [&]() -> std::optional<bool> {
        // Checked inside the transaction that writes, so no local edit can slip in between the
        // comparison and apply(). On a mismatch nothing is written, and the caller can tell this
        // from a refusal, which gives false.
        if (localHash(item.kind, item.id) != ifUnchangedFrom)
            return std::nullopt;
        return apply(item);
    });
}

// Applies without comparing hashes, so a local edit the caller has not seen is overwritten.
bool SyncWriter::applySyncItem(const SyncItem &item)
{
    return m_db->transaction("IMMEDIATE", [&] { return apply(item); });
}

std::optional<bool> SyncWriter::applyMergedNote(const SyncItem &merged, const QString &ifUnchangedFrom,
                                                const SyncItem &theirs, int overlaps,
                                                const std::optional<QString> &device, const QString &target,
                                                const QString &remoteRevision)
{
    return m_db->transaction("IMMEDIATE", [&]() -> std::optional<bool> {
        if (localHash(SyncKind::note, merged.id) != ifUnchangedFrom)
            return std::nullopt;
        // Thrown, not returned, so that the transaction is abandoned and the caller cannot mistake
        // the failure for a refused item.
        if (!merged.payload || !applySyncedNote(merged.id, *merged.payload))
            throw MergeNotStored();
        // Without overlaps the merge holds both sides' changes, and no losing version needs to be
        // kept.
        if (overlaps > 0)
            recordSyncConflict(theirs, device);
        if (!target.isEmpty()) {
            // The record takes the hash of theirs, not of the merge, because theirs is what the
            // target holds. With theirs at H2 and the merge at H3, the local note differs from its
            // record, and its new place on the feed makes that visible. Theirs also becomes the
            // base for the next merge.
            saveSyncRecord(target, SyncKind::note, merged.id, SyncRecord{theirs.hash(), remoteRevision}, theirs);
            markSyncChanged(SyncKind::note, merged.id);
        }
        return true;
    });
}

// Computed afresh from the rows and not taken from sync_items, as only this shows edits made since
// the last record. For a note it reads and encodes the whole document.
QString SyncWriter::localHash(SyncKind kind, const QString &id)
{
    return SyncSerializer(*m_db).item(kind, id).hash();
}

} // namespace tovra
