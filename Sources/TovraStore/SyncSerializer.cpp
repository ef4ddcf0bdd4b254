/*
 * Turns database rows into the JSON payloads that syncing compares and exchanges. item() picks the
 * reader by kind: some build their object column by column, others let a row reader make a record
 * and SyncCodec encode it. An item without a payload means there is nothing to sync under that id,
 * whereas a row that is merely marked deleted still has a payload, with deletedAt in it. An item's
 * hash is the digest of its encoded payload and SyncWriter compares such hashes to notice local
 * edits, so a key added, dropped or written differently changes the hash of items nobody touched.
 * Notes are read in one step and encoded in another, so that a caller holding the parts can encode
 * them without a second read.
 */
#include "TovraStore/SyncItem.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/NoteLocation.h"
#include "TovraSyncItems/SyncCodec.h"
#include "TovraStore/CalendarRows.h"
#include "TovraStore/Rows.h"
#include "TovraStore/TaskRows.h"

namespace tovra {

namespace {

using Object = JSONValue::Object;

// Replaces a value already stored under the key. Key names are read as Latin-1, so they should
// stay plain ASCII.
void put(Object &object, const char *key, JSONValue value)
{
    object.insert_or_assign(QString::fromLatin1(key), std::move(value));
}

// A text column that is always written: NULL gives the empty text.
JSONValue text(const Row &row, int column) { return row.optionalText(column).value_or(QString()); }

// A NULL column leaves the key out, while text() writes an empty string. Swapping one for the
// other changes the payload, and with it the hash, of each row that holds a NULL there.
void putText(Object &object, const char *key, const Row &row, int column)
{
    if (const auto value = row.optionalText(column))
        put(object, key, *value);
}

// Only NULL leaves the key out; a stored 0 is written as 0.
void putInteger(Object &object, const char *key, const Row &row, int column)
{
    if (const auto value = row.optionalInt(column))
        put(object, key, JSONValue(static_cast<long long>(*value)));
}

JSONValue integer(const Row &row, int column) { return JSONValue(static_cast<long long>(row.integer(column))); }

// The codec's payload of the record a row reader makes; none without a row or a record.
template <typename Read>
std::optional<JSONValue> encoded(Connection &db, const std::string &sql, const QString &id, Read read)
{
    // Two layers of optional: the outer one is empty when no row matched, the inner one when the
    // reader could not make a record from the row. Read must therefore return an optional itself.
    const auto record = db.queryOne(sql, {id}, read);
    if (!record || !*record)
        return std::nullopt;
    return SyncCodec::encode(**record);
}

} // namespace

// Starts without a payload, which is also the answer for an id that is not in its table. The
// switch has no default, so a compiler that checks enum switches can point at a new kind that is
// not handled here.
SyncItem SyncSerializer::item(SyncKind kind, const QString &id) const
{
    SyncItem item{kind, id, std::nullopt, {}};
    switch (kind) {
    case SyncKind::stack: item.payload = stack(id); break;
    case SyncKind::notebook: item.payload = notebook(id); break;
    case SyncKind::tag: item.payload = tag(id); break;
    // Returns the whole item because a resource also fills blobs, which the other readers have no
    // way to hand back.
    case SyncKind::resource: return resource(id);
    case SyncKind::signature: item.payload = signature(id); break;
    case SyncKind::series: item.payload = series(id); break;
    case SyncKind::task: item.payload = task(id); break;
    case SyncKind::reminder: item.payload = reminder(id); break;
    case SyncKind::localEvent: item.payload = localEvent(id); break;
    case SyncKind::note: item.payload = note(id); break;
    case SyncKind::eventLink: item.payload = eventLink(id); break;
    }
    return item;
}

std::optional<JSONValue> SyncSerializer::stack(const QString &id) const
{
    return m_db.queryOne("SELECT name, created_at, updated_at FROM stacks WHERE id = ?", {id}, [&](const Row &r) {
        return JSONValue(Object{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), text(r, 0)},
                                {QStringLiteral("createdAt"), text(r, 1)},
                                {QStringLiteral("updatedAt"), text(r, 2)}});
    });
}

std::optional<JSONValue> SyncSerializer::notebook(const QString &id) const
{
    return m_db.queryOne("SELECT name, stack_id, created_at, updated_at FROM notebooks WHERE id = ?", {id},
                         [&](const Row &r) {
                             Object o{{QStringLiteral("id"), id},
                                      {QStringLiteral("name"), text(r, 0)},
                                      {QStringLiteral("createdAt"), text(r, 2)},
                                      {QStringLiteral("updatedAt"), text(r, 3)}};
                             // Column 1 is left out of the initial object because it may be NULL:
                             // a notebook outside any stack has no stackId key at all, not an
                             // empty one.
                             putText(o, "stackId", r, 1);
                             return JSONValue(std::move(o));
                         });
}

std::optional<JSONValue> SyncSerializer::tag(const QString &id) const
{
    return m_db.queryOne("SELECT name, parent_id, created_at, updated_at, color FROM tags WHERE id = ?", {id},
                         [&](const Row &r) {
                             Object o{{QStringLiteral("id"), id},
                                      {QStringLiteral("name"), text(r, 0)},
                                      {QStringLiteral("createdAt"), text(r, 2)},
                                      {QStringLiteral("updatedAt"), text(r, 3)}};
                             // A tag at the top level has no parentId key, and one without a
                             // colour has no color key.
                             putText(o, "parentId", r, 1);
                             putText(o, "color", r, 4);
                             return JSONValue(std::move(o));
                         });
}

SyncItem SyncSerializer::resource(const QString &id) const
{
    SyncItem item{SyncKind::resource, id, std::nullopt, {}};
    // The orphaned_at condition matches the listing in allKeys. An orphaned resource therefore
    // looks just like a missing one: no payload and no blobs.
    m_db.queryOne("SELECT sha256, filename, mime_type, type_identifier, byte_size, kind, pixel_width, pixel_height,"
                  " page_count, created_at, role FROM resources WHERE id = ? AND orphaned_at IS NULL",
                  {id}, [&](const Row &r) {
                      const QString sha256 = r.text(0);
                      Object o{{QStringLiteral("id"), id},
                               {QStringLiteral("sha256"), sha256},
                               {QStringLiteral("filename"), text(r, 1)},
                               {QStringLiteral("mimeType"), text(r, 2)},
                               {QStringLiteral("byteSize"), integer(r, 4)},
                               {QStringLiteral("kind"), text(r, 5)},
                               {QStringLiteral("createdAt"), text(r, 9)}};
                      putText(o, "typeIdentifier", r, 3);
                      putInteger(o, "pixelWidth", r, 6);
                      putInteger(o, "pixelHeight", r, 7);
                      putInteger(o, "pageCount", r, 8);
                      putText(o, "role", r, 10);
                      item.payload = JSONValue(std::move(o));
                      // Names the file content by its digest and does not read it. The digest is
                      // set together with the payload, so an item without a payload asks for no
                      // content.
                      item.blobs = {sha256};
                      return 0;
                  });
    return item;
}

std::optional<JSONValue> SyncSerializer::signature(const QString &id) const
{
    // The id takes column 0, so the name is at 1 and the other indexes follow from there; a column
    // added to the SELECT belongs at the end. Rows with deleted_at set are read too, and their
    // deletion travels as the deletedAt key.
    return m_db.queryOne("SELECT id, name, resource_id, width, height, position, created_at, updated_at, deleted_at"
                         " FROM signatures WHERE id = ?",
                         {id}, [&](const Row &r) {
                             Object o{{QStringLiteral("id"), id},
                                      {QStringLiteral("name"), text(r, 1)},
                                      {QStringLiteral("resourceId"), text(r, 2)},
                                      {QStringLiteral("width"), integer(r, 3)},
                                      {QStringLiteral("height"), integer(r, 4)},
                                      {QStringLiteral("position"), integer(r, 5)},
                                      {QStringLiteral("createdAt"), text(r, 6)},
                                      {QStringLiteral("updatedAt"), text(r, 7)}};
                             putText(o, "deletedAt", r, 8);
                             return JSONValue(std::move(o));
                         });
}

std::optional<JSONValue> SyncSerializer::series(const QString &id) const
{
    // Built on the first call and shared afterwards. Column list and reader belong together:
    // Rows::series reads by position what kSeriesColumns selects.
    static const std::string sql = Rows::select(Rows::kSeriesColumns, "FROM task_series WHERE id = ?");
    return encoded(m_db, sql, id, Rows::series);
}

std::optional<JSONValue> SyncSerializer::task(const QString &id) const
{
    static const std::string sql = Rows::select(Rows::kTaskColumns, "FROM tasks WHERE id = ?");
    // Does not go through encoded(), because encodeSynced needs deleted_with as well, which is
    // fetched apart from the record.
    const auto task = m_db.queryOne(sql, {id}, Rows::task);
    if (!task)
        return std::nullopt;
    const auto deletedWith = m_db.queryOne("SELECT deleted_with FROM tasks WHERE id = ?", {id},
                                           [](const Row &r) { return r.optionalText(0); });
    // deletedWith is an optional inside an optional: the outer one tells whether a row came, the
    // inner one whether the column was NULL. value_or folds both into a plain absent value.
    return SyncCodec::encodeSynced(*task, deletedWith.value_or(std::nullopt));
}

std::optional<JSONValue> SyncSerializer::reminder(const QString &id) const
{
    static const std::string sql = Rows::select(Rows::kReminderColumns, "FROM reminders WHERE id = ?");
    return encoded(m_db, sql, id, Rows::reminder);
}

std::optional<JSONValue> SyncSerializer::localEvent(const QString &id) const
{
    // The text follows the shared column list directly, so its leading comma adds created_at as
    // one more column, after those in kLocalEventColumns.
    static const std::string sql =
        Rows::select(Rows::kLocalEventColumns, ", created_at FROM local_events WHERE id = ?");
    return encoded(m_db, sql, id, Rows::localEventEntry);
}

std::optional<JSONValue> SyncSerializer::note(const QString &id) const
{
    const std::optional<NoteParts> parts = noteParts(id);
    if (!parts)
        return std::nullopt;
    return notePayload(id, *parts);
}

std::optional<SyncSerializer::NoteParts> SyncSerializer::noteParts(const QString &id) const
{
    // No filter on deleted_at: a note in the trash is read like any other, and notePayload adds
    // deletedAt for it. The tag list stays empty here and is filled by a query of its own below.
    auto rows = m_db.queryOne(
        "SELECT notebook_id, title, created_at, updated_at, deleted_at, is_pinned, location FROM notes WHERE id = ?",
        {id}, [](const Row &r) {
            return NoteRows{r.optionalText(0), r.optionalText(1), r.optionalText(2), r.optionalText(3),
                            r.optionalText(4), r.integer(5) != 0, r.optionalText(6), {}};
        });
    if (!rows)
        return std::nullopt;
    // A note without a document row is still a note: documentJSON stays absent and the payload
    // carries a null document.
    NoteParts parts{std::move(*rows), m_db.queryOne("SELECT document_json FROM note_documents WHERE note_id = ?",
                                                    {id}, [](const Row &r) { return r.bytes(0); })};
    // The fixed order matters, as the ids go into the payload as an array. Without it, the same
    // tags read in another order would give another hash and look like an edit.
    parts.rows.tagIDs = m_db.query("SELECT tag_id FROM note_tags WHERE note_id = ? ORDER BY tag_id", {id},
                                   [](const Row &r) { return r.text(0); });
    return parts;
}

JSONValue SyncSerializer::notePayload(const QString &id, const NoteParts &parts)
{
    JSONValue document;
    if (parts.documentJSON) {
        // An unreadable stored document still travels, as null.
        try {
            // Only the two decoding errors are swallowed, leaving document as null; any other
            // exception still reaches the caller. The depth limit keeps a deeply nested document
            // from being decoded without bound.
            document = JSONValue::decode(*parts.documentJSON, DocumentSchema::maxJSONDepth);
        } catch (const JSONError &) {
        } catch (const TooDeeplyNested &) {
        }
    }
    return notePayload(id, parts.rows, std::move(document));
}

JSONValue SyncSerializer::notePayload(const QString &id, const NoteRows &rows, JSONValue document)
{
    JSONValue::Array tagIDs;
    for (const QString &tag : rows.tagIDs)
        tagIDs.emplace_back(tag);
    // These keys are written for each note, with the empty string for a NULL column: a note
    // without a notebook has an empty notebookId. deletedAt and location differ, as they are
    // present only when there is a value.
    Object payload{
        {QStringLiteral("id"), JSONValue(id)},
        {QStringLiteral("notebookId"), JSONValue(rows.notebookID.value_or(QString()))},
        {QStringLiteral("title"), JSONValue(rows.title.value_or(QString()))},
        {QStringLiteral("document"), std::move(document)},
        {QStringLiteral("createdAt"), JSONValue(rows.createdAt.value_or(QString()))},
        {QStringLiteral("updatedAt"), JSONValue(rows.updatedAt.value_or(QString()))},
        {QStringLiteral("isPinned"), JSONValue(rows.pinned)},
        {QStringLiteral("tagIds"), JSONValue(std::move(tagIDs))},
    };
    if (rows.deletedAt)
        payload.insert_or_assign(QStringLiteral("deletedAt"), JSONValue(*rows.deletedAt));
    // The stored text goes through NoteLocation and is written from the parsed value, not copied.
    // Text that gives no location leaves the key out.
    if (const auto location = NoteLocation::fromJSONText(rows.location))
        payload.insert_or_assign(QStringLiteral("location"), location->json());
    return JSONValue(std::move(payload));
}

// Gives the bytes of a note's payload without decoding its document: the payload is encoded with a
// null document, and the stored JSON is then put in place of the null. The result equals
// notePayload(...).encoded(false), and so has the same digest, only if documentJSON is already in
// the form encoded(false) writes.
QByteArray SyncSerializer::encodedNotePayload(const QString &id, const NoteRows &rows, const QByteArray &documentJSON)
{
    // The top-level key is the only place its quoted name can stand outside a string.
    static const QByteArray marker = QByteArrayLiteral("\"document\":null");
    QByteArray bytes = notePayload(id, rows, JSONValue()).encoded(false);
    // A quote inside a title or another string is encoded with a backslash before it, so text that
    // a user typed cannot match the marker.
    const qsizetype at = bytes.indexOf(marker);
    // An empty result stands for failure. saveSyncRecordEncoded takes empty bytes as no agreed
    // payload and saves the record without a base.
    if (at < 0)
        return {};
    return bytes.replace(at + marker.size() - 4, 4, documentJSON);
}

std::optional<JSONValue> SyncSerializer::eventLink(const QString &id) const
{
    // Same condition as in allKeys: a link without a local event gives no payload. The column
    // local_event_id travels under the key eventId.
    return m_db.queryOne("SELECT note_id, local_event_id, created_at, deleted_at FROM calendar_links"
                         " WHERE id = ? AND local_event_id IS NOT NULL",
                         {id}, [&](const Row &r) {
                             Object o{{QStringLiteral("id"), id},
                                      {QStringLiteral("noteId"), text(r, 0)},
                                      {QStringLiteral("eventId"), text(r, 1)},
                                      {QStringLiteral("createdAt"), text(r, 2)}};
                             putText(o, "deletedAt", r, 3);
                             return JSONValue(std::move(o));
                         });
}

} // namespace tovra
