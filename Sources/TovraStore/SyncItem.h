// The serializer that builds a sync item (TovraSyncItems/SyncItem.h) from the library's
// rows. A SyncSerializer runs on the thread that owns its connection.
#pragma once

#include "TovraSyncItems/SyncItem.h"
#include "TovraStore/SQLiteConnection.h"

#include <optional>
#include <vector>

namespace tovra {

// Builds items from the rows as `db` sees them (inside a transaction: its own changes).
// Never writes. Not owned: the connection must outlive the serializer.
class SyncSerializer {
public:
    explicit SyncSerializer(Connection &db) : m_db(db) {}

    // The item of one record; a tombstone when the row is missing, does not take part in
    // syncing (an orphaned attachment, a link to a provider's event) or can't be read as its
    // record. Throws StoreError::sqlite.
    SyncItem item(SyncKind kind, const QString &id) const;

    // A note's rows as `item` reads them (tag ids in the order SQLite sorts them).
    struct NoteRows {
        std::optional<QString> notebookID, title, createdAt, updatedAt, deletedAt;
        bool pinned = false;
        std::optional<QString> location;
        std::vector<QString> tagIDs;
        friend bool operator==(const NoteRows &, const NoteRows &) = default;
    };
    // The payload `item` makes of those rows and the decoded document.
    static JSONValue notePayload(const QString &id, const NoteRows &rows, JSONValue document);
    // A note's rows and stored document as read, not decoded yet; none for a missing note.
    struct NoteParts {
        NoteRows rows;
        std::optional<QByteArray> documentJSON;
    };
    std::optional<NoteParts> noteParts(const QString &id) const;
    // The payload `item` makes of them (an unreadable document travels as null). Any thread.
    static JSONValue notePayload(const QString &id, const NoteParts &parts);
    // The bytes of that payload for a document stored as `documentJSON`, spliced in without
    // decoding it; equal to encoding notePayload when the stored bytes are in the encoder's
    // own form, which the store's documents are.
    static QByteArray encodedNotePayload(const QString &id, const NoteRows &rows, const QByteArray &documentJSON);

private:
    std::optional<JSONValue> stack(const QString &id) const;
    std::optional<JSONValue> notebook(const QString &id) const;
    std::optional<JSONValue> tag(const QString &id) const;
    SyncItem resource(const QString &id) const;
    std::optional<JSONValue> signature(const QString &id) const;
    std::optional<JSONValue> series(const QString &id) const;
    std::optional<JSONValue> task(const QString &id) const;
    std::optional<JSONValue> reminder(const QString &id) const;
    std::optional<JSONValue> localEvent(const QString &id) const;
    std::optional<JSONValue> note(const QString &id) const;
    std::optional<JSONValue> eventLink(const QString &id) const;

    Connection &m_db;
};

} // namespace tovra
