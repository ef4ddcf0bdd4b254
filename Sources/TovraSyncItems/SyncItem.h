// What syncing moves around: the kinds of syncable records (SyncKind), one record as it
// travels (SyncItem) and its content hash. Pure values and functions; any thread.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <optional>
#include <ostream>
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
std::optional<SyncKind> fromRawValue(QStringView raw);
} // namespace SyncKinds

namespace SHA256Hex {
// 64 lower-case hexadecimal characters.
QString digest(const QByteArray &data);
} // namespace SHA256Hex

namespace SyncCodec {
// "deleted" for no payload, else the digest of the compact, key-sorted encoding, so key
// order never changes it. Throws JSONError for a payload the writer refuses (a number that
// is not finite): answering "deleted" would make a live item equal to a tombstone.
QString hash(const std::optional<JSONValue> &payload);
} // namespace SyncCodec

// One syncable record. No payload means the record is gone (a tombstone).
struct SyncItem {
    SyncKind kind = SyncKind::note;
    QString id;
    std::optional<JSONValue> payload = std::nullopt;
    std::vector<QString> blobs; // SHA-256 texts the payload needs; empty but for resources

    bool isDeleted() const { return !payload; }
    // Throws as SyncCodec::hash does.
    QString hash() const { return SyncCodec::hash(payload); }

    friend bool operator==(const SyncItem &, const SyncItem &) = default;
};

void PrintTo(const SyncItem &item, std::ostream *os);

} // namespace tovra
