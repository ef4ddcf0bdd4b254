// The writer's side of syncing that the note store itself needs: conflicts, the change
// feed and the storing of a note changed on another device.
#include "TovraStore/SyncWriter.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/ID.h"
#include "TovraCore/ISODate.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/RevisionWriter.h"

namespace tovra {

namespace {

bool isTimestamp(const JSONValue *value)
{
    const auto text = value ? value->stringValue() : std::nullopt;
    return text && ISODate::parse(*text);
}

} // namespace

void SyncWriter::recordSyncConflict(const SyncItem &item, const std::optional<QString> &device)
{
    m_db->transaction("IMMEDIATE", [&] {
        const Stamp stamp = now();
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
        auto valid = DocumentSchema::validate(*document, [] { return ID::make(); });
        if (!valid.isValid())
            return;
        std::optional<PreparedDocument> prepared;
        try {
            prepared = PreparedDocument::prepare(std::move(valid).document());
        } catch (const StoreError &) {
            return; // the conflict row stands alone
        }
        if (!m_db->queryOne("SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)", {item.id},
                            [](const Row &r) { return r.boolean(0); })
                 .value_or(false))
            return;
        const JSONValue *title = item.payload->find(QStringLiteral("title"));
        RevisionWriter(m_writer).insertRevision(item.id, title ? title->stringValue().value_or(QString()) : QString(),
                                                prepared->json, prepared->schemaVersion, RevisionReason::conflict,
                                                stamp.date, stamp, false);
    });
}

void SyncWriter::resolveSyncConflicts(SyncKind kind, const QString &itemID)
{
    m_db->execute("UPDATE sync_conflicts SET resolved_at = ? WHERE kind = ? AND item_id = ? AND resolved_at IS NULL",
                  {now().text, SyncKinds::rawValue(kind), itemID});
}

void SyncWriter::markSyncChanged(SyncKind kind, const QString &id)
{
    m_db->transaction("IMMEDIATE", [&] {
        const QString raw = SyncKinds::rawValue(kind);
        m_db->execute("DELETE FROM sync_changes WHERE kind = ? AND item_id = ?", {raw, id});
        m_db->execute("INSERT INTO sync_changes (kind, item_id) VALUES (?, ?)", {raw, id});
    });
}

bool SyncWriter::applySyncedNote(const QString &id, const JSONValue &payload)
{
    const JSONValue *document = payload.find(QStringLiteral("document"));
    if (!document)
        return false;
    auto valid = DocumentSchema::validate(*document);
    if (!valid.isValid())
        return false;
    if (!isTimestamp(payload.find(QStringLiteral("createdAt"))) || !isTimestamp(payload.find(QStringLiteral("updatedAt"))))
        return false;
    const PreparedDocument prepared = PreparedDocument::prepare(std::move(valid).document());
    const JSONValue *titleValue = payload.find(QStringLiteral("title"));
    const QString title = titleValue ? titleValue->stringValue().value_or(QString()) : QString();

    return m_db->transaction("IMMEDIATE", [&] {
        NoteWriter(m_writer).assertExists(id);
        struct Stored {
            QString title;
            QByteArray json;
            std::int64_t schemaVersion;
            std::optional<QString> updatedAt;
        };
        const auto stored = m_db->queryOne(
            "SELECT n.title, d.document_json, n.document_schema_version, n.updated_at"
            " FROM notes n JOIN note_documents d ON d.note_id = n.id WHERE n.id = ?",
            {id}, [](const Row &r) { return Stored{r.text(0), r.bytes(1), r.integer(2), r.optionalText(3)}; });
        if (stored && (stored->json != prepared.json || !Unicode::canonicallyEqual(stored->title, title))) {
            const Stamp stamp = now();
            const auto contentAt = stored->updatedAt ? ISODate::parse(*stored->updatedAt) : std::nullopt;
            RevisionWriter(m_writer).insertRevision(id, stored->title, stored->json, stored->schemaVersion,
                                                    RevisionReason::sync, contentAt.value_or(stamp.date), stamp, false);
            // An open editor learns of the change on its next save; only the first outside
            // change since it last confirmed sets the base it is merged from.
            const JSONValue base(JSONValue::Object{
                {QStringLiteral("title"), JSONValue(stored->title)},
                {QStringLiteral("document"), JSONValue::decode(stored->json, DocumentSchema::maxJSONDepth)}});
            m_db->execute("UPDATE notes SET outside_version = outside_version + 1,"
                          " outside_base = CASE WHEN outside_pending = 0 THEN ?1 ELSE outside_base END,"
                          " outside_pending = 1 WHERE id = ?2",
                          {QString::fromUtf8(base.encoded(false)), id});
        }
        NoteWriter(m_writer).saveUnchecked(id, title, prepared, false, false);
        return true;
    });
}

} // namespace tovra
