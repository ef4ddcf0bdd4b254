// The helpers every row decoder shares: statements over a column list, stored instants and
// stored JSON, read with fixed fallbacks instead of failures. The decoders themselves are by
// aggregate: NoteRows.h, ResourceRows.h, TaskRows.h. Pure; any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QString>

#include <optional>
#include <string>

namespace tovra {

namespace Rows {

// "SELECT " + columns + " " + tail, for statements over one of the column lists above.
std::string select(const char *columns, const char *tail);
// An instant as its canonical text, rounded to whole milliseconds; NULL for none.
QString timestamp(Instant instant);
SQLValue optionalTimestamp(const std::optional<Instant> &instant);
// Within 0001-01-01T00:00:00Z ... 9999-12-31T23:59:59Z, the instants stored texts can hold.
bool isSupportedInstant(double secondsSince1970);
// Stored JSON text with the nesting limit of 192; absent when unreadable.
std::optional<JSONValue> decodedJSON(const QByteArray &bytes);

// A required time: unreadable text (NULL included) reads as 1970-01-01T00:00:00Z.
Instant requiredTime(const Row &row, int column);
// NULL or unreadable text reads as absent.
std::optional<Instant> optionalTime(const Row &row, int column);

// The first column of the statement's first row, bound to one id, as a truth; false when no row.
bool exists(Connection &db, const char *sql, const QString &id);

} // namespace Rows

} // namespace tovra
