// The writer's side of signature pictures: they keep no recognised text, and deleted
// signatures are purged with their pictures left to the orphan clean-up.
#include "TovraStore/SignatureWriter.h"

#include "TovraStore/ResourceWriter.h"
#include "TovraStore/Rows.h"
#include "TovraStore/SearchIndex.h"


namespace tovra {

// Each message is a string literal, so the returned pointer stays valid after the exception is
// gone. The last return answers for a kind outside the switch.
const char *SignatureError::what() const noexcept
{
    switch (m_kind) {
    case Kind::notPNG: return "not a PNG picture within the limits";
    case Kind::invalidName: return "invalid signature name";
    case Kind::notFound: return "signature not found";
    case Kind::invalidID: return "invalid signature id";
    }
    return "signature refused";
}

// Works by content hash, so resources sharing the same bytes lose their text together. It opens no
// transaction; insertSignature() and importSignature() reach it inside theirs.
void SignatureWriter::forgetTextOfSignatureContent(const QString &sha256)
{
    // Dropped before the early return below, because a picture whose text was not extracted yet
    // has a queued job but no text row.
    m_db->execute("DELETE FROM jobs WHERE kind = 'extract_text' AND subject = ?", {sha256});
    if (m_db->execute("DELETE FROM resource_text WHERE sha256 = ?", {sha256}) == 0)
        return;
    // Notes are looked up by hash, not by one resource id, since the deleted text served every
    // copy. DISTINCT keeps a note holding two copies from being refreshed twice.
    const std::vector<QString> notes = m_db->query(
        "SELECT DISTINCT nr.note_id FROM note_resources nr JOIN resources r ON r.id = nr.resource_id WHERE r.sha256 = ?",
        {sha256}, [](const Row &r) { return r.text(0); });
    SearchIndex::refreshAttachments(*m_db, notes);
}

void SignatureWriter::forgetTextOfSignaturePictures(const QSet<QString> &resourceIDs)
{
    // Sorting gives a fixed order, which a QSet's iteration does not. Ids without a resource row
    // are skipped.
    for (const QString &id : StoreWriter::sorted(resourceIDs)) {
        const auto sha256 = m_db->queryOne("SELECT sha256 FROM resources WHERE id = ?", {id},
                                           [](const Row &r) { return r.text(0); });
        if (sha256)
            forgetTextOfSignatureContent(*sha256);
    }
}

// The bound is strict: a signature deleted exactly at `before` stays. Times are compared as text,
// so this relies on stamps that sort in time order.
void SignatureWriter::purgeDeletedSignatures(Instant before)
{
    struct Deleted {
        QString id;
        QString resourceID;
    };
    // The rows are collected in full first, so the loop doesn't delete from the table while a
    // SELECT is still walking it.
    const auto rows = m_db->query(
        "SELECT id, resource_id FROM signatures WHERE deleted_at IS NOT NULL AND deleted_at < ?",
        {StoreWriter::stamp(before).text}, [](const Row &r) { return Deleted{r.text(0), r.text(1)}; });
    if (rows.empty())
        return;
    const Stamp purged = now();
    for (const Deleted &d : rows) {
        // The row goes before its picture is checked, so its own reference is already gone by
        // then.
        m_db->execute("DELETE FROM signatures WHERE id = ?", {d.id});
        ResourceWriter(m_writer).orphanIfUnreferenced({d.resourceID}, purged);
    }
}

// Content counts as a signature in two ways: a resource with these bytes has a role, whichever it
// is, or a note linking such a resource shows it as an image node with attrs.signature set. The
// second finds pictures without a role. json_tree visits nodes at any depth, and JSON true is
// extracted as 1.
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

namespace tovra {

namespace SignatureRows {

// Reads columns by index, so every SELECT passed to it must list the same nine columns in this
// order.
Signature signature(const Row &row)
{
    Signature s;
    s.id = row.text(0);
    s.name = row.text(1);
    s.resourceID = row.text(2);
    s.width = row.integer(3);
    s.height = row.integer(4);
    s.position = row.integer(5);
    s.createdAt = Rows::requiredTime(row, 6);
    s.updatedAt = Rows::requiredTime(row, 7);
    s.deletedAt = Rows::optionalTime(row, 8);
    return s;
}

// Deleted signatures are found too, as there is no test on deleted_at.
std::optional<Signature> signatureRow(Connection &db, const QString &id)
{
    return db.queryOne("SELECT id, name, resource_id, width, height, position, created_at, updated_at, deleted_at FROM signatures WHERE id = ?", {id}, signature);
}

// Positions can tie, since importSignature() stores them as given; created_at and then id settle
// the order.
std::vector<Signature> signatures(Connection &db, bool includingDeleted)
{
    if (includingDeleted)
        return db.query("SELECT id, name, resource_id, width, height, position, created_at, updated_at, deleted_at FROM signatures ORDER BY position, created_at, id", {}, signature);
    return db.query("SELECT id, name, resource_id, width, height, position, created_at, updated_at, deleted_at FROM signatures WHERE deleted_at IS NULL ORDER BY position, created_at, id", {},
                    signature);
}

} // namespace SignatureRows

namespace {

// For imports, where a blank name gets the default; renameSignature() refuses one instead.
QString trimmedName(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? Signature::defaultName : trimmed;
}

} // namespace

// Repeating a call with a known id changes nothing and returns the stored row, even a deleted one,
// whatever the other arguments. IMMEDIATE takes the write lock at the start, so no other
// connection can write between the check and the insert.
Signature SignatureWriter::insertSignature(const QString &id, const QString &name, const QString &resourceID,
                                           std::int64_t width, std::int64_t height)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (auto existing = signatureRow(id))
            return *existing;
        // The picture must already have a role; a resource without one is refused as not found.
        const auto sha256 = m_db->queryOne("SELECT sha256 FROM resources WHERE id = ? AND role IS NOT NULL",
                                           {resourceID}, [](const Row &r) { return r.text(0); });
        if (!sha256)
            throw SignatureError(SignatureError::Kind::notFound);
        const Stamp stamp = now();
        // Places it after the last live signature: positions 0, 1 and 4 give 5. With none live,
        // max() is NULL, coalesce gives -1 and the result is 0.
        const std::int64_t position =
            m_db->queryOne("SELECT coalesce(max(position), -1) + 1 FROM signatures WHERE deleted_at IS NULL", {},
                           [](const Row &r) { return r.integer(0); })
                .value_or(0);
        m_db->execute("INSERT INTO signatures (id, name, resource_id, width, height, position, created_at, updated_at)"
                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                      {id, name, resourceID, SQLValue::integer(width), SQLValue::integer(height),
                       SQLValue::integer(position), stamp.text, stamp.text});
        adoptSignaturePicture(resourceID, *sha256);
        return *signatureRow(id);
    });
}

// `assignment` is pasted into the SQL, so it must be fixed text from the code, with user data only
// in `values`. Its placeholders come first: "name = ?" binds the name, then the stamp, then the
// id.
Signature SignatureWriter::updateSignature(const QString &id, const char *assignment, const SQLValues &values)
{
    if (!signatureRow(id))
        throw SignatureError(SignatureError::Kind::notFound);
    const Stamp stamp = now();
    SQLValues all = values;
    all.push_back(stamp.text);
    all.push_back(id);
    m_db->execute(std::string("UPDATE signatures SET ") + assignment + ", updated_at = ? WHERE id = ?", all);
    return *signatureRow(id);
}

Signature SignatureWriter::renameSignature(const QString &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw SignatureError(SignatureError::Kind::invalidName);
    return m_db->transaction("IMMEDIATE", [&] { return updateSignature(id, "name = ?", {trimmed}); });
}

// Deletes or restores. When the state already matches, nothing is written, so a second delete
// keeps the first deleted_at and doesn't postpone the purge.
Signature SignatureWriter::setSignatureDeleted(const QString &id, bool deleted)
{
    return m_db->transaction("IMMEDIATE", [&] {
        const auto row = signatureRow(id);
        if (!row)
            throw SignatureError(SignatureError::Kind::notFound);
        if (row->isDeleted() == deleted)
            return *row;
        const Stamp stamp = now();
        // An empty SQLValue clears deleted_at. The position is left alone, so a restored signature
        // may share it with a live one.
        m_db->execute("UPDATE signatures SET deleted_at = ?, updated_at = ? WHERE id = ?",
                      {deleted ? SQLValue(stamp.text) : SQLValue(), stamp.text, id});
        return *signatureRow(id);
    });
}

// `ids` may be partial, repeated or unknown. With A, B, C live at 0, 1, 2, the list C, X, C, A
// gives C, A, B.
void SignatureWriter::reorderSignatures(const std::vector<QString> &ids)
{
    m_db->transaction("IMMEDIATE", [&] {
        struct Live {
            QString id;
            std::int64_t position;
        };
        const auto live = m_db->query("SELECT id, position FROM signatures WHERE deleted_at IS NULL"
                                      " ORDER BY position, created_at, id",
                                      {}, [](const Row &r) { return Live{r.text(0), r.integer(1)}; });
        QHash<QString, std::int64_t> stored;
        for (const Live &l : live)
            stored.insert(l.id, l.position);
        std::vector<QString> order;
        QSet<QString> placed;
        for (const QString &id : ids)
            if (stored.contains(id) && !placed.contains(id)) {
                order.push_back(id);
                placed.insert(id);
            }
        // Live signatures missing from `ids` follow in their current order.
        for (const Live &l : live)
            if (!placed.contains(l.id))
                order.push_back(l.id);
        const Stamp stamp = now();
        // Only rows whose position changes are written, so the others keep their updated_at. Gaps
        // close too: 0, 1, 4 becomes 0, 1, 2.
        for (std::size_t i = 0; i < order.size(); ++i)
            if (stored.value(order[i]) != std::int64_t(i))
                m_db->execute("UPDATE signatures SET position = ?, updated_at = ? WHERE id = ?",
                              {SQLValue::integer(std::int64_t(i)), stamp.text, order[i]});
    });
}

// Keeps the entry's own id, position, times and deleted state. The resource must be stored
// beforehand, or the result is `unreadable`; unlike insertSignature(), it needs no role yet. An
// existing id wins over the entry, even if deleted.
SignatureImportResult SignatureWriter::importSignature(const Signature &entry)
{
    return m_db->transaction("IMMEDIATE", [&] {
        if (signatureRow(entry.id))
            return SignatureImportResult::existing;
        const auto sha256 = m_db->queryOne("SELECT sha256 FROM resources WHERE id = ?", {entry.resourceID},
                                           [](const Row &r) { return r.text(0); });
        if (!sha256)
            return SignatureImportResult::unreadable;
        // A width or height of 0 or less is stored as 1.
        m_db->execute("INSERT INTO signatures (id, name, resource_id, width, height, position, created_at, updated_at,"
                      " deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {entry.id, trimmedName(entry.name), entry.resourceID,
                       SQLValue::integer(std::max<std::int64_t>(entry.width, 1)),
                       SQLValue::integer(std::max<std::int64_t>(entry.height, 1)), SQLValue::integer(entry.position),
                       StoreWriter::stamp(entry.createdAt).text, StoreWriter::stamp(entry.updatedAt).text,
                       entry.deletedAt ? SQLValue(StoreWriter::stamp(*entry.deletedAt).text) : SQLValue()});
        adoptSignaturePicture(entry.resourceID, *sha256);
        return SignatureImportResult::added;
    });
}

// Takes the picture off the orphan list and gives it a role if it has none; coalesce keeps an
// existing one. The WHERE avoids rewriting a row that needs neither, but the text is forgotten in
// both cases.
void SignatureWriter::adoptSignaturePicture(const QString &resourceID, const QString &sha256)
{
    m_db->execute("UPDATE resources SET orphaned_at = NULL, role = coalesce(role, 'signature')"
                  " WHERE id = ? AND (orphaned_at IS NOT NULL OR role IS NULL)",
                  {resourceID});
    forgetTextOfSignatureContent(sha256);
}

} // namespace tovra
