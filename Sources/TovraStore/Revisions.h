// The version history's values: why a version was taken (RevisionReason), one stored
// version as read back (NoteRevision), the fixed policy constants (RevisionPolicy) and
// the row decoder. Plain values and pure functions; any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tovra {

enum class RevisionReason {
    session,
    periodic,
    largePaste,
    destructiveChange,
    manual,
    restore,
    beforeRestore,
    sync,
    conflict,
    importing,
};

namespace RevisionReasons {
inline constexpr std::array<RevisionReason, 10> allCases{
    RevisionReason::session,       RevisionReason::periodic, RevisionReason::largePaste,
    RevisionReason::destructiveChange, RevisionReason::manual, RevisionReason::restore,
    RevisionReason::beforeRestore, RevisionReason::sync,     RevisionReason::conflict,
    RevisionReason::importing};
// The stored text of the reason column.
QString rawValue(RevisionReason reason);
std::optional<RevisionReason> fromRawValue(const QString &raw);
// The version list's label.
QString label(RevisionReason reason);
} // namespace RevisionReasons

struct NoteRevision {
    QString id;
    QString noteID;
    std::int64_t number = 0;
    QString title;
    RevisionReason reason = RevisionReason::session;
    Instant contentAt;
    Instant createdAt;
    std::int64_t wordCount = 0;
    std::int64_t documentSchemaVersion = 0;

    friend bool operator==(const NoteRevision &, const NoteRevision &) = default;
};

namespace RevisionPolicy {
inline constexpr double sessionGap = 1800;
inline constexpr double periodicInterval = 600;
inline constexpr double keepAll = 604800;
inline constexpr double keepDaily = 7776000;
inline constexpr std::int64_t maxPerNote = 500;
} // namespace RevisionPolicy

namespace Rows {
// The nine version columns, in NoteRevision's order.
inline constexpr const char *revisionColumns =
    "id, note_id, number, title, reason, content_at, created_at, word_count, document_schema_version";
// Absent when the reason is not one of the known texts.
std::optional<NoteRevision> revision(const Row &row);
} // namespace Rows

} // namespace tovra
