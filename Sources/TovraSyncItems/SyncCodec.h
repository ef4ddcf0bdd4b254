// The sync payloads of tasks, reminders, repeat series and local events, and reading them
// back. They are the library archive's records, but a synced task carries no position and
// says why it was deleted. Pure functions; any thread. Readers throw
// LibraryArchive::ReadError::invalid ("task", "reminder", "series", "local event" or the
// archive reader's own reason for a local event).
#pragma once

#include "TovraSyncItems/LibraryArchive.h"
#include "TovraSyncItems/SyncItem.h"

namespace tovra::SyncCodec {

// "deletedWith" only for a deleted task.
JSONValue encodeSynced(const TaskRecord &task, const std::optional<QString> &deletedWith);
JSONValue encode(const Reminder &reminder);
JSONValue encode(const TaskSeries &series);
JSONValue encode(const LibraryArchive::LocalEventEntry &entry);

// Revision 1; "deletedWith" is left to the caller.
TaskRecord decodeTask(const JSONValue &payload);
// No snooze, generation 1, created now.
Reminder decodeReminder(const JSONValue &payload);
// An "active" that is not a boolean reads as true. Revision 1.
TaskSeries decodeSeries(const JSONValue &payload);
LibraryArchive::LocalEventEntry decodeLocalEvent(const JSONValue &payload);

} // namespace tovra::SyncCodec
