// Decoders from result rows to the library's records, by column position, with fixed
// fallbacks instead of failures; and the shared note-summary column list. Pure; any thread.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraTasks/TaskSeries.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QString>

#include <string>

namespace tovra {

namespace Rows {

// The twelve summary columns, each name after `prefix` ("n." or empty).
QString summaryColumns(const QString &prefix);
// Columns of summaryColumns(), in order.
NoteSummary summary(const Row &row);
// "id, name, is_default, created_at, updated_at, stack_id"
Notebook notebook(const Row &row);
// "id, name, parent_id, created_at, updated_at, color"
Tag tag(const Row &row);
// "id, name, created_at, updated_at"
Stack stack(const Row &row);
// "id, name, query, created_at, updated_at"
SavedSearch savedSearch(const Row &row);

// The columns of kResourceColumns, in order.
ResourceRecord resource(const Row &row);
inline constexpr const char *kResourceColumns =
    "id, sha256, filename, mime_type, type_identifier, byte_size, kind, pixel_width, pixel_height, page_count, "
    "created_at, role";

// The 27 task columns listed in kTaskColumns, in order.
TaskRecord task(const Row &row);
inline constexpr const char *kTaskColumns =
    "id, note_id, block_id, title, details_json, status, due_kind, due_date, due_at, due_zone, flagged, waiting_on, "
    "next_check_kind, next_check_date, next_check_at, next_check_zone, follow_up_of, series_id, occurrence_key, "
    "completed_at, deleted_at, created_at, updated_at, revision, note_position, priority, assignee";
// Four values for a task moment's columns: kind, date, at, zone.
SQLValues whenValues(const std::optional<When> &when);

// "id, task_id, action, at, operation_id, fields"; fields that are not a JSON array of
// strings read as the strings it holds, or none.
TaskActivity activity(const Row &row);
inline constexpr const char *kActivityColumns = "id, task_id, action, at, operation_id, fields";

// The eleven columns of kReminderColumns; absent when the kind's columns don't fit it.
std::optional<Reminder> reminder(const Row &row);
inline constexpr const char *kReminderColumns =
    "id, task_id, kind, absolute_at, offset_minutes, date_only_hour, date_only_minute, snoozed_until, generation, "
    "enabled, created_at";
// kind, absolute_at, offset_minutes.
SQLValues reminderKindValues(const Reminder::Kind &kind);
// The columns of kSeriesColumns; absent for an unreadable rule or anchor.
std::optional<TaskSeries> series(const Row &row);
inline constexpr const char *kSeriesColumns =
    "id, rule, anchor_kind, anchor_date, anchor_at, anchor_zone, active, revision";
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

} // namespace Rows

} // namespace tovra
