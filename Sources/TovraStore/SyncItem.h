// The serializer that builds a sync item (TovraSyncItems/SyncItem.h) from the library's
// rows. A SyncSerializer runs on the thread that owns its connection.
#pragma once

#include "TovraSyncItems/SyncItem.h"
#include "TovraStore/SQLiteConnection.h"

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
