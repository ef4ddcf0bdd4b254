// Decoders from result rows to tasks, their activity, reminders and series, with their column
// lists and the values that write a task moment or a reminder kind. Pure; any thread.
#pragma once

#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraTasks/TaskSeries.h"
#include "TovraStore/Rows.h"

#include <QtCore/QString>

namespace tovra {

namespace Rows {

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

} // namespace Rows

} // namespace tovra
