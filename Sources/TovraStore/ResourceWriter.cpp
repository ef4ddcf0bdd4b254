/*
 * Stores attachment records, keeps each note's set of references to them, and deletes records that
 * nothing refers to any more. The orphaned_at column carries the state between these steps:
 * insertResource starts it, replaceResourceReferences clears it, orphanIfUnreferenced sets it, and
 * deleteOrphanedResources deletes by its age. Extracted text and jobs are keyed by hash and not by
 * record id, so records with the same bytes share them.
 */
#include "TovraStore/ResourceWriter.h"

#include "TovraCore/ExtractableText.h"
#include "TovraStore/ResourceRows.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/SignatureWriter.h"
#include "TovraStore/StoreError.h"

namespace tovra {

namespace {

std::vector<QString> noteIDsReferencing(Connection &db, const char *sql, const QString &value)
{
    return db.query(sql, {value}, [](const Row &r) { return r.text(0); });
}

SQLValue optionalInt(const std::optional<std::int64_t> &v)
{
    return v ? SQLValue::integer(*v) : SQLValue::null();
}

} // namespace

// When this opens its own transaction, IMMEDIATE takes SQLite's write lock before the lookup, so
// no other connection can insert the same id between the SELECT and the INSERT.
ResourceRecord ResourceWriter::insertResource(const QString &id, const QString &sha256,
                                              const ResourceInspection &metadata)
{
    return m_db->transaction("IMMEDIATE", [&] {
        static const std::string lookup = (QStringLiteral("SELECT ") + QLatin1String(Rows::kResourceColumns)
                                           + QStringLiteral(" FROM resources WHERE id = ?"))
                                              .toStdString();
        if (auto existing = m_db->queryOne(lookup, {id}, Rows::resource)) {
            // For a repeated id only the hash is compared. A different filename or type in the new
            // metadata is ignored and the stored record is returned as it is.
            if (existing->sha256 != sha256)
                throw StoreError(StoreError::Kind::resourceConflict);
            return std::move(*existing);
        }

        const Stamp stamp = now();
        ResourceRecord record{id,
                              sha256,
                              metadata.filename,
                              metadata.mimeType,
                              metadata.typeIdentifier,
                              metadata.byteSize,
                              metadata.kind,
                              metadata.pixelWidth,
                              metadata.pixelHeight,
                              metadata.pageCount,
                              stamp.date,
                              metadata.role};
        // A note_resources row may exist before the record it names; then orphaned_at starts as
        // NULL. Otherwise it starts as the creation time (?11), so the cleanup cutoff counts from
        // creation until a note picks the record up.
        m_db->execute("INSERT INTO resources (id, sha256, filename, mime_type, type_identifier, byte_size, kind,"
                      " pixel_width, pixel_height, page_count, created_at, orphaned_at, role)\n"
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11,"
                      " CASE WHEN EXISTS (SELECT 1 FROM note_resources WHERE resource_id = ?1) THEN NULL ELSE ?11 END,"
                      " ?12)",
                      {record.id, record.sha256, record.filename, record.mimeType, record.typeIdentifier,
                       SQLValue::integer(record.byteSize), rawValue(record.kind), optionalInt(record.pixelWidth),
                       optionalInt(record.pixelHeight), optionalInt(record.pageCount), stamp.text, record.role});
        // Runs for any role, and before the text lookup below, so that lookup sees resource_text
        // as this call leaves it.
        if (record.role)
            SignatureWriter(m_writer).forgetTextOfSignatureContent(sha256);
        enqueueJobs(record, stamp);
        // Another record with the same bytes may already have had its text extracted, in which
        // case the finished job usually stays finished. Notes that already name this id are
        // therefore refreshed in the search index here.
        const bool hasText = m_db->queryOne("SELECT EXISTS (SELECT 1 FROM resource_text WHERE sha256 = ?)", {sha256},
                                            [](const Row &r) { return r.boolean(0); })
                                 .value_or(false);
        if (hasText)
            SearchIndex::refreshAttachments(
                *m_db, noteIDsReferencing(*m_db, "SELECT note_id FROM note_resources WHERE resource_id = ?", id));
        return record;
    });
}

ResourceWriter::OrphanCleanup ResourceWriter::deleteOrphanedResources(Instant before)
{
    return m_db->transaction("IMMEDIATE", [&] {
        // Comes first, so that signature rows removed by the purge no longer hold their records
        // back in the DELETE below.
        SignatureWriter(m_writer).purgeDeletedSignatures(before);
        OrphanCleanup out;
        // An old orphaned_at is not enough by itself. RevisionWriter::insertRevision adds a
        // revision_resources row without clearing the mark, so the three NOT EXISTS tests are what
        // keep such a record. The cutoff is compared as text and relies on stamps sorting in time
        // order.
        out.deleted = m_db->execute(
            "DELETE FROM resources WHERE orphaned_at IS NOT NULL AND orphaned_at < ?1"
            " AND NOT EXISTS (SELECT 1 FROM note_resources WHERE resource_id = resources.id)"
            " AND NOT EXISTS (SELECT 1 FROM revision_resources WHERE resource_id = resources.id)"
            " AND NOT EXISTS (SELECT 1 FROM signatures WHERE resource_id = resources.id)",
            {StoreWriter::stamp(before).text});
        // Must follow the record DELETE. If two records share a hash and one is deleted, the hash
        // is still listed and its text and jobs stay. The jobs statement takes every subject to be
        // a resource hash.
        m_db->execute("DELETE FROM resource_text WHERE sha256 NOT IN (SELECT sha256 FROM resources)");
        m_db->execute("DELETE FROM jobs WHERE subject NOT IN (SELECT sha256 FROM resources)");
        m_db->query("SELECT DISTINCT sha256 FROM resources", {}, [&](const Row &r) {
            out.hashesInUse.insert(r.text(0));
            return 0;
        });
        return out;
    });
}

// Images and PDFs get both jobs, except that signature content gets no text extraction. A record
// of kind file gets at most extract_text, and only when its type, filename or MIME type leads to a
// known format.
void ResourceWriter::enqueueJobs(const ResourceRecord &record, const Stamp &stamp)
{
    const std::optional<QString> type =
        ExtractableText::typeIdentifier(record.typeIdentifier, record.filename, record.mimeType);
    const bool extractable = record.kind != ResourceKind::file || ExtractableText::format(type).has_value();
    std::vector<const char *> kinds;
    if (extractable && !SignatureWriter(m_writer).isSignatureContent(record.sha256))
        kinds.push_back("extract_text");
    if (record.kind != ResourceKind::file)
        kinds.push_back("thumbnail");
    // Jobs are unique per kind and hash. Say bytes first stored as a file ended 'done' with source
    // 'none': if they arrive again as a pdf, no other record has that kind, so the job is queued
    // again; a third arrival with the same kind and type leaves it alone. The test on ?4 leaves
    // out the record itself, which is already inserted.
    for (const char *kind : kinds)
        // An existing job keeps its place unless it failed, or found no text and these
        // bytes now arrive with a kind or type no other record of them has.
        m_db->execute(
            "INSERT INTO jobs (kind, subject, not_before, created_at, updated_at) VALUES (?1, ?2, ?3, ?3, ?3)\n"
            "ON CONFLICT (kind, subject) DO UPDATE SET state = 'queued', attempts = 0, last_error = NULL,"
            " not_before = ?3, updated_at = ?3\n"
            "WHERE jobs.state = 'failed' OR (jobs.kind = 'extract_text' AND jobs.state = 'done'"
            " AND EXISTS (SELECT 1 FROM resource_text WHERE sha256 = ?2 AND source = 'none')"
            " AND NOT EXISTS (SELECT 1 FROM resources WHERE sha256 = ?2 AND id <> ?4 AND kind = ?5"
            " AND coalesce(type_identifier, '') = ?6))",
            {kind, record.sha256, stamp.text, record.id, rawValue(record.kind),
             record.typeIdentifier.value_or(QString())});
}

bool ResourceWriter::replaceResourceReferences(const QString &noteID, const QSet<QString> &ids, const Stamp &stamp)
{
    QSet<QString> old;
    m_db->query("SELECT resource_id FROM note_resources WHERE note_id = ?", {noteID}, [&](const Row &r) {
        old.insert(r.text(0));
        return 0;
    });
    // An unchanged set returns before any write, so the search index and change feed stay
    // untouched.
    if (old == ids)
        return false;
    const QSet<QString> removed = QSet<QString>(old).subtract(ids);
    for (const QString &id : StoreWriter::sorted(removed))
        m_db->execute("DELETE FROM note_resources WHERE note_id = ? AND resource_id = ?", {noteID, id});
    // Must run after the deletes above, because a remaining note_resources row, from this note or
    // another, prevents the mark.
    orphanIfUnreferenced(removed, stamp);
    for (const QString &id : StoreWriter::sorted(QSet<QString>(ids).subtract(old))) {
        m_db->execute("INSERT INTO note_resources (note_id, resource_id) VALUES (?, ?)", {noteID, id});
        // orphanIfUnreferenced stamps only rows whose orphaned_at is NULL. A mark left here would
        // keep its old time, and the record could be due for cleanup as soon as it was dropped
        // again.
        m_db->execute("UPDATE resources SET orphaned_at = NULL WHERE id = ? AND orphaned_at IS NOT NULL", {id});
        // The attachment is wanted again: it goes back into the change feed.
        m_db->execute("DELETE FROM sync_changes WHERE kind = 'resource' AND item_id = ?", {id});
        m_db->execute("INSERT INTO sync_changes (kind, item_id) VALUES ('resource', ?)", {id});
    }
    SearchIndex::refreshAttachments(*m_db, {noteID});
    return true;
}

// The first orphan time is kept, since a row already marked is skipped. Callers may pass ids still
// in use; the NOT EXISTS tests leave those alone.
void ResourceWriter::orphanIfUnreferenced(const QSet<QString> &ids, const Stamp &stamp)
{
    for (const QString &id : StoreWriter::sorted(ids))
        m_db->execute("UPDATE resources SET orphaned_at = ?1 WHERE id = ?2 AND orphaned_at IS NULL"
                      " AND NOT EXISTS (SELECT 1 FROM note_resources WHERE resource_id = ?2)"
                      " AND NOT EXISTS (SELECT 1 FROM revision_resources WHERE resource_id = ?2)"
                      " AND NOT EXISTS (SELECT 1 FROM signatures WHERE resource_id = ?2)",
                      {stamp.text, id});
}

} // namespace tovra
