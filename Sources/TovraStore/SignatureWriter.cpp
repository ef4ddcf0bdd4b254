// The writer's side of signature pictures: they keep no recognised text, and deleted
// signatures are purged with their pictures left to the orphan clean-up.
#include "TovraStore/SignatureWriter.h"

#include "TovraStore/ResourceWriter.h"
#include "TovraStore/SearchIndex.h"


namespace tovra {

void SignatureWriter::forgetTextOfSignatureContent(const QString &sha256)
{
    m_db->execute("DELETE FROM jobs WHERE kind = 'extract_text' AND subject = ?", {sha256});
    if (m_db->execute("DELETE FROM resource_text WHERE sha256 = ?", {sha256}) == 0)
        return;
    const std::vector<QString> notes = m_db->query(
        "SELECT DISTINCT nr.note_id FROM note_resources nr JOIN resources r ON r.id = nr.resource_id WHERE r.sha256 = ?",
        {sha256}, [](const Row &r) { return r.text(0); });
    SearchIndex::refreshAttachments(*m_db, notes);
}

void SignatureWriter::forgetTextOfSignaturePictures(const QSet<QString> &resourceIDs)
{
    for (const QString &id : StoreWriter::sorted(resourceIDs)) {
        const auto sha256 = m_db->queryOne("SELECT sha256 FROM resources WHERE id = ?", {id},
                                           [](const Row &r) { return r.text(0); });
        if (sha256)
            forgetTextOfSignatureContent(*sha256);
    }
}

void SignatureWriter::purgeDeletedSignatures(Instant before)
{
    struct Deleted {
        QString id;
        QString resourceID;
    };
    const auto rows = m_db->query(
        "SELECT id, resource_id FROM signatures WHERE deleted_at IS NOT NULL AND deleted_at < ?",
        {StoreWriter::stamp(before).text}, [](const Row &r) { return Deleted{r.text(0), r.text(1)}; });
    if (rows.empty())
        return;
    const Stamp purged = now();
    for (const Deleted &d : rows) {
        m_db->execute("DELETE FROM signatures WHERE id = ?", {d.id});
        ResourceWriter(m_writer).orphanIfUnreferenced({d.resourceID}, purged);
    }
}

bool SignatureWriter::isSignatureContent(const QString &sha256)
{
    return m_db
        ->queryOne("SELECT EXISTS (SELECT 1 FROM resources WHERE sha256 = ?1 AND role IS NOT NULL)"
                   " OR EXISTS (SELECT 1 FROM resources r JOIN note_resources nr ON nr.resource_id = r.id"
                   " JOIN note_documents d ON d.note_id = nr.note_id, json_tree(d.document_json) t"
                   " WHERE r.sha256 = ?1 AND t.type = 'object' AND json_extract(t.value, '$.type') = 'image'"
                   " AND json_extract(t.value, '$.attrs.resourceId') = r.id"
                   " AND json_extract(t.value, '$.attrs.signature') = 1)",
                   {sha256}, [](const Row &r) { return r.boolean(0); })
        .value_or(false);
}

} // namespace tovra
