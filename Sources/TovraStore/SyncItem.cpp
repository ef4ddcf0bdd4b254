/*
 * Turns a stored note into the item that syncing sends, and gives payloads the hashes they can be
 * compared by. SyncSerializer reads the note's row, its document and its tag ids, and builds one
 * JSON payload from them. A missing row gives an item without a payload, which stands for a
 * deletion. SyncCodec then hashes the encoded payload, or gives a fixed word when there is none.
 * The kind names convert both ways through one table.
 */
#include "TovraStore/SyncItem.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/NoteLocation.h"

#include <QtCore/QCryptographicHash>

#include <ostream>
#include <stdexcept>

namespace tovra {

namespace SyncKinds {

QString rawValue(SyncKind kind)
{
    switch (kind) {
    case SyncKind::stack: return QStringLiteral("stack");
    case SyncKind::notebook: return QStringLiteral("notebook");
    case SyncKind::tag: return QStringLiteral("tag");
    case SyncKind::resource: return QStringLiteral("resource");
    case SyncKind::signature: return QStringLiteral("signature");
    case SyncKind::series: return QStringLiteral("series");
    case SyncKind::task: return QStringLiteral("task");
    case SyncKind::reminder: return QStringLiteral("reminder");
    case SyncKind::localEvent: return QStringLiteral("localEvent");
    case SyncKind::note: return QStringLiteral("note");
    case SyncKind::eventLink: return QStringLiteral("eventLink");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new kind is left out.
    return {};
}

// Tries each listed kind against rawValue, so the two directions can't drift apart. The match is
// exact: "note" is found, "Note" is not. A kind left out of allCases can be written but not read
// back.
std::optional<SyncKind> fromRawValue(const QString &raw)
{
    for (SyncKind kind : allCases)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

} // namespace SyncKinds

QString SHA256Hex::digest(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The word "deleted" can't collide with a real hash, as a digest is 64 hex characters. A payload
// that fails to encode gets the same word.
QString SyncCodec::hash(const std::optional<JSONValue> &payload)
{
    if (!payload)
        return QStringLiteral("deleted");
    try {
        return SHA256Hex::digest(payload->encoded(false));
    } catch (const JSONError &) {
        return QStringLiteral("deleted");
    }
}

void PrintTo(const SyncItem &item, std::ostream *os)
{
    *os << SyncKinds::rawValue(item.kind).toStdString() << ' ' << item.id.toStdString() << ' ';
    if (item.payload)
        PrintTo(*item.payload, os);
    else
        *os << "(deleted)";
}

SyncItem SyncSerializer::item(SyncKind kind, const QString &id) const
{
    if (kind == SyncKind::note)
        return note(id);
    throw std::logic_error("no sync payload for kind " + SyncKinds::rawValue(kind).toStdString());
}

SyncItem SyncSerializer::note(const QString &id) const
{
    struct NoteRow {
        std::optional<QString> notebookID, title, createdAt, updatedAt, deletedAt;
        bool pinned;
        std::optional<QString> location;
    };
    // The row, document and tags are read by separate statements, so they are sure to belong
    // together only inside one transaction.
    const auto row = m_db.queryOne(
        "SELECT notebook_id, title, created_at, updated_at, deleted_at, is_pinned, location FROM notes WHERE id = ?",
        {id}, [](const Row &r) {
            return NoteRow{r.optionalText(0), r.optionalText(1), r.optionalText(2), r.optionalText(3),
                           r.optionalText(4), r.integer(5) != 0, r.optionalText(6)};
        });
    if (!row)
        return SyncItem{SyncKind::note, id, std::nullopt, {}};

    // Stays null when the note has no document row, just as for one that can't be decoded.
    JSONValue document;
    if (const auto json = m_db.queryOne("SELECT document_json FROM note_documents WHERE note_id = ?", {id},
                                        [](const Row &r) { return r.bytes(0); })) {
        // An unreadable stored document still travels, as null.
        try {
            document = JSONValue::decode(*json, DocumentSchema::maxJSONDepth);
        } catch (const JSONError &) {
        } catch (const TooDeeplyNested &) {
        }
    }
    // The array's order is part of the encoded payload, so the sort gives the same tags the same
    // hash whatever order they were added in.
    JSONValue::Array tagIDs;
    for (QString &tag : m_db.query("SELECT tag_id FROM note_tags WHERE note_id = ? ORDER BY tag_id", {id},
                                   [](const Row &r) { return r.text(0); }))
        tagIDs.emplace_back(std::move(tag));

    JSONValue::Object payload{
        {QStringLiteral("id"), JSONValue(id)},
        {QStringLiteral("notebookId"), JSONValue(row->notebookID.value_or(QString()))},
        {QStringLiteral("title"), JSONValue(row->title.value_or(QString()))},
        {QStringLiteral("document"), std::move(document)},
        {QStringLiteral("createdAt"), JSONValue(row->createdAt.value_or(QString()))},
        {QStringLiteral("updatedAt"), JSONValue(row->updatedAt.value_or(QString()))},
        {QStringLiteral("isPinned"), JSONValue(row->pinned)},
        {QStringLiteral("tagIds"), JSONValue(std::move(tagIDs))},
    };
    // Unlike the NULL columns above, which travel as empty strings, an absent deletion time or
    // location leaves its key out. applySyncedNote reads a missing deletedAt as not deleted.
    if (row->deletedAt)
        payload.insert_or_assign(QStringLiteral("deletedAt"), JSONValue(*row->deletedAt));
    if (const auto location = NoteLocation::fromJSONText(row->location))
        payload.insert_or_assign(QStringLiteral("location"), location->json());
    return SyncItem{SyncKind::note, id, JSONValue(std::move(payload)), {}};
}

} // namespace tovra
