/*
 * Lists, loads, records and restores the versions of a note kept in note_revisions. Reads run on
 * the reader's connection; writes run RevisionWriter inside one transaction on the writer.
 * Documents are prepared before that transaction starts, so the conversion doesn't lengthen the
 * time the write lock is held. Restoring joins both halves, and a version that can't be loaded
 * fails before the writer is involved.
 */
#include "TovraStore/NoteStore.h"

#include "TovraStore/Revisions.h"
#include "TovraStore/RevisionWriter.h"

namespace tovra {

namespace {

// Uses the connection directly, so it must be called on the queue that owns it, as both callers
// do.
std::pair<NoteRevision, DocNode> loadRevision(Connection &db, const QString &id)
{
    static const std::string sql = (QStringLiteral("SELECT ") + QLatin1String(Rows::revisionColumns)
                                    + QStringLiteral(", document_json FROM note_revisions WHERE id = ?"))
                                       .toStdString();
    // Index 9 has to stay the position of document_json, which follows the shared revision
    // columns; adding a column to that list shifts it.
    auto row = db.queryOne(sql, {id}, [](const Row &r) { return std::make_pair(Rows::revision(r), r.bytes(9)); });
    // Two cases end as notFound: no row with this ID, and a row that Rows::revision could not turn
    // into a revision.
    if (!row || !row->first)
        throw StoreError(StoreError::Kind::notFound);
    const NoteRevision &revision = *row->first;
    // Tested before decoding, so a document from a newer schema is reported as too new and not as
    // invalid: 19 is loaded, 20 is refused.
    if (revision.documentSchemaVersion > 19)
        throw StoreError::documentTooNew(revision.noteID, revision.documentSchemaVersion, 19);
    auto document = PreparedDocument::load(row->second, revision.documentSchemaVersion);
    if (!document)
        throw StoreError::invalidDocument(revision.noteID);
    return {revision, std::move(*document)};
}

} // namespace

QFuture<std::vector<NoteRevision>> NoteStoreVersions::revisions(const QString &noteID)
{
    // The number breaks ties in time: versions 3 and 4 with equal content_at, and version 2 with a
    // later one, come out as 2, 4, 3.
    return m_store.onReader([this, noteID] { static const std::string sql =
                (QStringLiteral("SELECT ") + QLatin1String(Rows::revisionColumns)
                 + QStringLiteral(" FROM note_revisions WHERE note_id = ? ORDER BY content_at DESC, number DESC"))
                    .toStdString();
            std::vector<NoteRevision> out;
            // Rows that don't convert are left out, so one of them doesn't fail the whole list.
            for (auto &r : m_store.m_reader->db().query(sql, {noteID}, Rows::revision))
                if (r)
                    out.push_back(std::move(*r));
            return out; });
}

QFuture<std::pair<NoteRevision, DocNode>> NoteStoreVersions::revision(const QString &id)
{
    return m_store.onReader([this, id] { return loadRevision(m_store.m_reader->db(), id); });
}

QFuture<std::optional<NoteRevision>> NoteStoreVersions::checkpoint(const QString &noteID,
                                                                   const std::optional<QString> &title,
                                                                   const std::optional<DocNode> &document,
                                                                   std::optional<Instant> at, RevisionReason reason)
{
    // A missing document stays missing through preparation and is passed on that way, leaving that
    // case to RevisionWriter.
    auto prepare = [document] {
        std::optional<PreparedDocument> prepared;
        if (document)
            prepared = PreparedDocument::prepare(*document);
        return prepared;
    };
    return m_store.preparedWrite(prepare, [this, noteID, title, at, reason](const std::optional<PreparedDocument> &prepared) {
        // IMMEDIATE takes SQLite's write lock at the start, so no other connection can write
        // between what the checkpoint reads and what it stores.
        return m_store.m_writer->db().transaction(
            "IMMEDIATE", [&] { return RevisionWriter(*m_store.m_writer).checkpoint(noteID, title, prepared, at, reason); });
    });
}

QFuture<NoteSummary> NoteStoreVersions::restoreRevision(const QString &id, std::optional<std::uint64_t> sequence)
{
    // Runs on the pool because it waits on the reader's queue and then the writer's; from either
    // queue, one of those waits would be for itself.
    return m_store.onPool([this, id, sequence] {
        // Named, not a structured binding: the lambda below captures it.
        auto loaded = m_store.m_reader->queue().sync([&] { return loadRevision(m_store.m_reader->db(), id); });
        const auto &revision = loaded.first;
        // Done between the two waits, so neither queue is held meanwhile. Other writer jobs may
        // land in this gap; the restore still uses the version as loaded.
        const PreparedDocument prepared = PreparedDocument::prepare(loaded.second);
        return m_store.m_writer->queue().sync([&] {
            return m_store.m_writer->db().transaction("IMMEDIATE", [&] {
                return RevisionWriter(*m_store.m_writer).restoreRevision(revision, prepared, sequence);
            });
        });
    });
}

} // namespace tovra
