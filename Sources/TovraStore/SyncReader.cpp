/*
 * Reads the sync tables and the syncable rows with SELECTs on the caller's connection and hands
 * the results back as plain values. The change feed is read forward from a seq the caller
 * remembers: changes() returns a page and the seq to pass next, while latestChange() and
 * placesAfter() tell where the feed and its items stand. What was agreed with a target is spread
 * over sync_items, sync_pending and sync_bases, and a hash ties a payload to the record or upload
 * it belongs to. Kinds are stored as text, so readers of the feed and of conflicts must cope with
 * a kind they cannot map.
 */
#include "TovraStore/SyncRecords.h"

#include "TovraStore/Timestamp.h"
#include "TovraStore/Rows.h"

namespace tovra::SyncReader {

namespace {

// The SELECT must put its truth value in the first column; a query that gives no row counts as
// false.
bool exists(Connection &db, const char *sql, const SQLValues &values)
{
    return db.queryOne(sql, values, [](const Row &r) { return r.boolean(0); }).value_or(false);
}

} // namespace

SyncChanges changes(Connection &db, std::int64_t after, std::int64_t limit)
{
    SyncChanges out;
    out.last = after;
    // Paging relies on ORDER BY seq together with the LIMIT: with rows 41, 43 and 47, after = 40
    // and limit = 2, last becomes 43, and the next call from 43 reads 47.
    db.query("SELECT seq, kind, item_id FROM sync_changes WHERE seq > ? ORDER BY seq LIMIT ?", {after, limit},
             [&](const Row &r) {
                 // Moved on before the kind is looked at. Otherwise a full page of unknown kinds
                 // would leave last where it was, and a caller that pages by it would read the
                 // same rows again and again.
                 out.last = r.integer(0);
                 if (const auto kind = SyncKinds::fromRawValue(r.optionalText(1).value_or(QString())))
                     out.keys.emplace_back(*kind, r.optionalText(2).value_or(QString()));
                 // query() collects what the callback returns; the rows already went into out, so
                 // this value is a filler.
                 return 0;
             });
    return out;
}

std::int64_t latestChange(Connection &db)
{
    // max() over an empty table still gives one row, holding NULL, which coalesce turns into 0.
    return db.queryOne("SELECT coalesce(max(seq), 0) FROM sync_changes", {}, [](const Row &r) { return r.integer(0); })
        .value_or(0);
}

std::map<SyncKey, std::int64_t> placesAfter(Connection &db, std::int64_t after)
{
    std::map<SyncKey, std::int64_t> out;
    // Neither ordered nor limited, since the map sorts by key. markSyncChanged deletes an item's
    // older row before it inserts the new one, so a key it placed comes once; were a key to come
    // twice, emplace would keep the first one met.
    db.query("SELECT seq, kind, item_id FROM sync_changes WHERE seq > ?", {after}, [&](const Row &r) {
        if (const auto kind = SyncKinds::fromRawValue(r.optionalText(1).value_or(QString())))
            out.emplace(SyncKey(*kind, r.optionalText(2).value_or(QString())), r.integer(0));
        return 0;
    });
    return out;
}

std::vector<SyncKey> allKeys(Connection &db)
{
    // Entry i lists the ids of SyncKinds::allCases[i], so the two orders must match. Two swapped
    // entries would still compile and would label, say, tag ids as notebooks.
    static const char *const listings[] = {
        "SELECT id FROM stacks ORDER BY id",
        "SELECT id FROM notebooks ORDER BY id",
        "SELECT id FROM tags ORDER BY id",
        "SELECT id FROM resources WHERE orphaned_at IS NULL ORDER BY id",
        "SELECT id FROM signatures ORDER BY id",
        "SELECT id FROM task_series ORDER BY id",
        "SELECT id FROM tasks ORDER BY id",
        "SELECT id FROM reminders ORDER BY id",
        "SELECT id FROM local_events ORDER BY id",
        "SELECT id FROM notes ORDER BY id",
        "SELECT id FROM calendar_links WHERE local_event_id IS NOT NULL ORDER BY id",
    };
    // Catches a kind added without its listing, or the reverse; it compares the counts and not the
    // order.
    static_assert(std::size(listings) == SyncKinds::allCases.size());
    std::vector<SyncKey> out;
    for (std::size_t i = 0; i < SyncKinds::allCases.size(); ++i)
        db.query(listings[i], {}, [&](const Row &r) {
            out.emplace_back(SyncKinds::allCases[i], r.text(0));
            return 0;
        });
    return out;
}

std::optional<SyncRecord> record(Connection &db, const QString &target, SyncKind kind, const QString &id)
{
    // No result means nothing was agreed yet. A record without a remote revision is a different
    // state, the one forgetRemoteRevisions leaves behind: the hash still holds, the revision is
    // unknown.
    return db.queryOne("SELECT hash, remote_revision FROM sync_items WHERE target = ? AND kind = ? AND item_id = ?",
                       {target, SyncKinds::rawValue(kind), id},
                       [](const Row &r) { return SyncRecord{r.text(0), r.optionalText(1)}; });
}

std::map<QString, SyncRecord> records(Connection &db, const QString &target)
{
    std::map<QString, SyncRecord> out;
    // The rows come in key order (the primary key's, and "/" sorts before every
    // kind name's letters), so each is put at the end without comparing it down the tree.
    db.query("SELECT kind, item_id, hash, remote_revision FROM sync_items WHERE target = ?", {target},
             [&](const Row &r) {
                 out.try_emplace(out.end(), r.text(0) + QLatin1Char('/') + r.text(1),
                                 SyncRecord{r.text(2), r.optionalText(3)});
                 return 0;
             });
    return out;
}

std::map<QString, QString> pendingUploads(Connection &db, const QString &target)
{
    std::map<QString, QString> out;
    // A row leaves this table when writeSyncRecord saves the item's record, so what is found here
    // was journalled but not yet confirmed by a record.
    db.query("SELECT kind, item_id, hash FROM sync_pending WHERE target = ?", {target}, [&](const Row &r) {
        out.try_emplace(out.end(), r.text(0) + QLatin1Char('/') + r.text(1), r.text(2)); // in key order, as records()
        return 0;
    });
    return out;
}

std::optional<JSONValue> pendingUploadPayload(Connection &db, const QString &target, SyncKind kind, const QString &id,
                                              const QString &hash)
{
    // The hash is part of the lookup so that the payload of another upload of the same item is not
    // taken for this one. An upload journalled without a payload reads like one that was never
    // journalled.
    const auto payload = db.queryOne(
        "SELECT payload FROM sync_pending WHERE target = ? AND kind = ? AND item_id = ? AND hash = ?"
        " AND payload IS NOT NULL",
        {target, SyncKinds::rawValue(kind), id, hash}, [](const Row &r) { return r.bytes(0); });
    return payload ? Rows::decodedJSON(*payload) : std::nullopt;
}

std::optional<JSONValue> base(Connection &db, const QString &target, SyncKind kind, const QString &id)
{
    // The join on hash drops a base that belongs to another agreement: with the record at H2 and a
    // base stored for H1, no row comes back, and the caller sees no base instead of a wrong one.
    const auto payload = db.queryOne(
        "SELECT b.payload FROM sync_bases b JOIN sync_items i"
        " ON i.target = b.target AND i.kind = b.kind AND i.item_id = b.item_id AND i.hash = b.hash"
        " WHERE b.target = ? AND b.kind = ? AND b.item_id = ?",
        {target, SyncKinds::rawValue(kind), id}, [](const Row &r) { return r.bytes(0); });
    return payload ? Rows::decodedJSON(*payload) : std::nullopt;
}

std::optional<QString> meta(Connection &db, const QString &key)
{
    return db.queryOne("SELECT value FROM sync_meta WHERE key = ?", {key}, [](const Row &r) { return r.text(0); });
}

std::map<QString, QString> metaStartingWith(Connection &db, const QString &prefix)
{
    // A range of the key's index: the prefix up to the prefix with its last character raised.
    QString end = prefix;
    // For the prefix "primary." the end is "primary/", as "/" follows "." in ASCII, so "primary.x"
    // lies inside the range and "primary/x" outside. An empty prefix has no last character to
    // raise, and the range then holds no key.
    if (!end.isEmpty())
        end.back() = QChar(end.back().unicode() + 1);
    std::map<QString, QString> out;
    db.query("SELECT key, value FROM sync_meta WHERE key >= ?1 AND key < ?2", {prefix, end}, [&](const Row &r) {
        out.emplace(r.text(0), r.text(1));
        return 0;
    });
    return out;
}

bool isResourceInUse(Connection &db, const QString &id)
{
    // ?1 stands in both subqueries and is bound once. A signature row counts whatever its
    // deleted_at says, so the image of a deleted signature still counts as used.
    return exists(db,
                  "SELECT EXISTS (SELECT 1 FROM note_resources WHERE resource_id = ?1)"
                  " OR EXISTS (SELECT 1 FROM signatures WHERE resource_id = ?1)",
                  {id});
}

bool isResourceUsedByNotes(Connection &db, const QString &id)
{
    return exists(db, "SELECT EXISTS (SELECT 1 FROM note_resources WHERE resource_id = ?)", {id});
}

LibrarySummary librarySummary(Connection &db)
{
    const auto count = [&](const char *sql) {
        return db.queryOne(sql, {}, [](const Row &r) { return r.integer(0); }).value_or(0);
    };
    LibrarySummary out;
    out.notes = count("SELECT count(*) FROM notes");
    out.notebooks = count("SELECT count(*) FROM notebooks");
    // The count and the size come from one scan, so they describe the same rows. sum() over no
    // rows is NULL, hence the coalesce.
    db.queryOne("SELECT count(*), coalesce(sum(byte_size), 0) FROM resources WHERE orphaned_at IS NULL", {},
                [&](const Row &r) {
                    out.attachments = r.integer(0);
                    out.bytes = r.integer(1);
                    return 0;
                });
    return out;
}

std::vector<SyncConflict> unresolvedConflicts(Connection &db, Instant now)
{
    std::vector<SyncConflict> out;
    // The title is taken from the payload's title, or else from its name, which is what stacks,
    // notebooks and tags carry. A recorded deletion has a NULL payload and so no title.
    db.query("SELECT id, kind, item_id, device, detected_at,"
             " coalesce(json_extract(payload, '$.title'), json_extract(payload, '$.name'))"
             " FROM sync_conflicts WHERE resolved_at IS NULL ORDER BY detected_at",
             {}, [&](const Row &r) {
                 const auto kind = SyncKinds::fromRawValue(r.text(1));
                 if (!kind)
                     return 0;
                 const auto detected = r.optionalText(4);
                 std::optional<QString> title;
                 if (!r.isNull(5))
                     title = r.text(5);
                 // The fallback changes only the time shown. Rows are sorted by the stored text,
                 // so one with a NULL time comes first even though it reads as now.
                 out.push_back(SyncConflict{r.text(0), *kind, r.text(2), r.optionalText(3),
                                            (detected ? Timestamp::date(*detected) : std::nullopt).value_or(now),
                                            title});
                 return 0;
             });
    return out;
}

std::optional<SyncItem> conflictVersion(Connection &db, const QString &id)
{
    // The optional payload keeps a recorded deletion, stored as NULL, apart from a payload that is
    // there but may fail to decode.
    struct Recorded {
        QString kind;
        QString itemID;
        std::optional<QByteArray> payload;
    };
    const auto row = db.queryOne("SELECT kind, item_id, payload FROM sync_conflicts WHERE id = ?", {id},
                                 [](const Row &r) {
                                     return Recorded{r.text(0), r.text(1),
                                                     r.isNull(2) ? std::nullopt : std::optional(r.bytes(2))};
                                 });
    if (!row || !row->payload)
        return std::nullopt;
    const auto kind = SyncKinds::fromRawValue(row->kind);
    if (!kind)
        return std::nullopt;
    std::optional<JSONValue> payload = Rows::decodedJSON(*row->payload);
    // Other code looks up keys in the payload, as useSyncConflictVersion does with updatedAt, so a
    // JSON value that is not an object is turned away here.
    if (!payload || !payload->isObject())
        return std::nullopt;
    return SyncItem{*kind, row->itemID, std::move(payload), {}};
}

} // namespace tovra::SyncReader
