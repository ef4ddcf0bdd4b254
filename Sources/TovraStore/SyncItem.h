// What syncing moves around: the kinds of syncable records (SyncKind), one record as it
// travels (SyncItem), its content hash, and the serializer that builds an item from the
// library's rows. The values and hash functions are pure (any thread); a SyncSerializer
// runs on the thread that owns its connection.
#pragma once

#include "TovraCore/JSONValue.h"
#include "TovraStore/SQLite.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <optional>
#include <vector>

namespace tovra {

// Declaration order is the order in which kinds are handled.
enum class SyncKind {
    stack,
    notebook,
    tag,
    resource,
    signature,
    series,
    task,
    reminder,
    localEvent,
    note,
    eventLink,
};

namespace SyncKinds {
inline constexpr std::array<SyncKind, 11> allCases{
    SyncKind::stack,    SyncKind::notebook, SyncKind::tag,        SyncKind::resource,
    SyncKind::signature, SyncKind::series,  SyncKind::task,       SyncKind::reminder,
    SyncKind::localEvent, SyncKind::note,   SyncKind::eventLink};
// The wire name stored in sync_changes.kind and sync_conflicts.kind ("eventLink" etc.).
QString rawValue(SyncKind kind);
// Exactly the eleven wire names, case-sensitive; absent for anything else.
std::optional<SyncKind> fromRawValue(const QString &raw);
} // namespace SyncKinds

namespace SHA256Hex {
// 64 lower-case hexadecimal characters.
QString digest(const QByteArray &data);
} // namespace SHA256Hex

namespace SyncCodec {
// "deleted" for no payload (or one the JSON writer refuses), else the digest of the
// compact, key-sorted encoding, so key order never changes it.
QString hash(const std::optional<JSONValue> &payload);
} // namespace SyncCodec

// One syncable record. No payload means the record is gone (a tombstone).
struct SyncItem {
    SyncKind kind = SyncKind::note;
    QString id;
    std::optional<JSONValue> payload = std::nullopt;
    std::vector<QString> blobs; // SHA-256 texts the payload needs; empty but for resources

    bool isDeleted() const { return !payload; }
    QString hash() const { return SyncCodec::hash(payload); }

    friend bool operator==(const SyncItem &, const SyncItem &) = default;
};

void PrintTo(const SyncItem &item, std::ostream *os);

// Builds items from the rows as `db` sees them (inside a transaction: its own changes).
// Never writes. Not owned: the connection must outlive the serializer.
class SyncSerializer {
public:
    explicit SyncSerializer(Connection &db) : m_db(db) {}

    // The item of one record; a tombstone when the row is missing. Throws StoreError::sqlite.
    // Only notes have a payload so far: any other kind throws std::logic_error.
    SyncItem item(SyncKind kind, const QString &id) const;

private:
    SyncItem note(const QString &id) const;

    Connection &m_db;
};

} // namespace tovra
