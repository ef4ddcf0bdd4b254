// Decoders of the calendar tables' rows, with fixed fallbacks instead of failures; a
// row whose times can't be read yields nothing. Pure; any thread.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraSyncItems/LibraryArchive.h"
#include "TovraStore/SQLiteConnection.h"

#include <optional>

namespace tovra::Rows {

// The 22 columns of kEventColumns, in order.
std::optional<CalendarEvent> event(const Row &row);
inline constexpr const char *kEventColumns =
    "key, connection_id, calendar_id, provider_event_id, series_id, original_start, title, all_day, start_at, end_at, "
    "start_date, end_date, time_zone, status, location, conference_url, organizer, attendees, details, revision, "
    "fetched_at, removed_at";
// "id, provider, account, status, last_success, last_error"; an unknown provider yields nothing.
std::optional<CalendarConnection> connection(const Row &row);
// "id, note_id, event_key, created_at, deleted_at"
CalendarLink link(const Row &row);
// The 13 columns of kLocalEventColumns, in order.
std::optional<CalendarEvent> localEvent(const Row &row);
inline constexpr const char *kLocalEventColumns =
    "id, title, all_day, start_at, end_at, start_date, end_date, time_zone, location, details, revision, updated_at, "
    "deleted_at";
// The columns of kLocalEventColumns and then created_at; an unreadable creation time
// takes the update time.
std::optional<LibraryArchive::LocalEventEntry> localEventEntry(const Row &row);

} // namespace tovra::Rows
