/*
 * Converts tasks, reminders, series and local events to and from sync payloads by handing them to
 * the library archive's record functions, so both formats stay in step. It steps in only where a
 * payload differs from an archive record: in a task's members, in the reason given for a bad
 * series, and in the way a single local event is read.
 */
#include "TovraSyncItems/SyncCodec.h"

namespace tovra::SyncCodec {

JSONValue encodeSynced(const TaskRecord &task, const std::optional<QString> &deletedWith)
{
    JSONValue::Object object = *LibraryArchive::taskJSON(task).objectValue();
    // Since the payload is what gets hashed, a change of position alone doesn't alter a task's
    // hash.
    object.erase(QStringLiteral("position"));
    if (task.deletedAt && deletedWith)
        object.insert_or_assign(QStringLiteral("deletedWith"), JSONValue(*deletedWith));
    return object;
}

JSONValue encode(const Reminder &reminder) { return LibraryArchive::reminderJSON(reminder); }

JSONValue encode(const TaskSeries &series) { return LibraryArchive::seriesJSON(series); }

JSONValue encode(const LibraryArchive::LocalEventEntry &entry) { return LibraryArchive::localEventJSON(entry); }

TaskRecord decodeTask(const JSONValue &payload) { return LibraryArchive::task(payload); }

Reminder decodeReminder(const JSONValue &payload) { return LibraryArchive::reminder(payload); }

TaskSeries decodeSeries(const JSONValue &payload)
{
    try {
        return LibraryArchive::series(payload);
    } catch (const LibraryArchive::ReadError &) {
        // The archive reader reports a bad id as "id"; here every read failure carries the one
        // reason "series".
        throw LibraryArchive::ReadError::invalid(QStringLiteral("series"));
    }
}

LibraryArchive::LocalEventEntry decodeLocalEvent(const JSONValue &payload)
{
    // The event is wrapped in a manifest with a single entry, so it passes through the archive
    // reader's own checks.
    const JSONValue document(JSONValue::Object{
        {QStringLiteral("format"), LibraryArchive::format()},
        {QStringLiteral("formatVersion"), JSONValue(1)},
        {QStringLiteral("localEvents"), JSONValue(JSONValue::Array{payload})},
    });
    LibraryArchive::Manifest manifest = LibraryArchive::decode(document.encoded(false));
    // Taking front() of an empty vector would be undefined, so this test must come first.
    if (manifest.localEvents.empty())
        throw LibraryArchive::ReadError::invalid(QStringLiteral("local event"));
    return std::move(manifest.localEvents.front());
}

} // namespace tovra::SyncCodec
