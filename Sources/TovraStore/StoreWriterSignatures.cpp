// The writer's side of signature pictures: they keep no recognised text, and deleted
// signatures are purged with their pictures left to the orphan clean-up.
#include "TovraStore/StoreWriter.h"

#include "TovraStore/SearchIndex.h"

#include <algorithm>

namespace tovra {

void StoreWriter::forgetTextOfSignatureContent(const QString &sha256)
{
    // Queued jobs go first and in any case, even if no text has been stored yet, so that a waiting
    // extraction doesn't bring the text back.
    m_db->execute("DELETE FROM jobs WHERE kind = 'extract_text' AND subject = ?", {sha256});
    // No deleted row means that no searchable text has changed, so the index refresh can be
    // skipped.
    if (m_db->execute("DELETE FROM resource_text WHERE sha256 = ?", {sha256}) == 0)
        return;
    // Several resources can share one content and a note can hold more than one of them; DISTINCT
    // names each note once.
    const std::vector<QString> notes = m_db->query(
        "SELECT DISTINCT nr.note_id FROM note_resources nr JOIN resources r ON r.id = nr.resource_id WHERE r.sha256 = ?",
        {sha256}, [](const Row &r) { return r.text(0); });
    SearchIndex::refreshAttachments(*m_db, notes);
}

void StoreWriter::forgetTextOfSignaturePictures(const QSet<QString> &resourceIDs)
{
    std::vector<QString> ids(resourceIDs.begin(), resourceIDs.end());
    // A QSet has no defined order, so sorting makes the work run in the same order each time. Ids
    // without a resource row are skipped below.
    std::sort(ids.begin(), ids.end());
    for (const QString &id : ids) {
        const auto sha256 = m_db->queryOne("SELECT sha256 FROM resources WHERE id = ?", {id},
                                           [](const Row &r) { return r.text(0); });
        if (sha256)
            forgetTextOfSignatureContent(*sha256);
    }
}

void StoreWriter::purgeDeletedSignatures(Instant before)
{
    struct Deleted {
        QString id;
        QString resourceID;
    };
    // The comparison is strict: a signature deleted exactly at the given instant stays.
    const auto rows = m_db->query(
        "SELECT id, resource_id FROM signatures WHERE deleted_at IS NOT NULL AND deleted_at < ?",
        {stamp(before).text}, [](const Row &r) { return Deleted{r.text(0), r.text(1)}; });
    if (rows.empty())
        return;
    const Stamp purged = now();
    for (const Deleted &d : rows) {
        // The row goes before orphanIfUnreferenced runs, so the signature itself no longer refers
        // to the picture.
        m_db->execute("DELETE FROM signatures WHERE id = ?", {d.id});
        orphanIfUnreferenced({d.resourceID}, purged);
    }
}

} // namespace tovra
