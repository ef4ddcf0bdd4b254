// The library archive's records: the JSON forms in which an archive carries tasks, their
// moments and reminders, repeat series and the application's own calendar events (local
// events with their revision and times, and the links from notes to them). The same
// records are the sync payloads of those kinds. Pure values and functions; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/Instant.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraTasks/TaskSeries.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tovra::LibraryArchive {

// The manifest's "format".
inline QString format() { return QStringLiteral("tovranotes-library"); }
// The newest "formatVersion" this program reads.
inline constexpr std::int64_t formatVersion = 1;

// Why a manifest or one of its records can't be read.
class ReadError : public AppError {
public:
    enum class Kind : std::uint8_t { newerFormat, invalid, notALibrary };
    static ReadError newerFormat(std::int64_t version);
    // `reason` names what was wrong: "task", "reminder", "series", "id", "local event dates" ...
    static ReadError invalid(const QString &reason);
    static ReadError notALibrary();

    Kind kind() const { return m_kind; }
    std::int64_t version() const { return m_version; }
    const QString &reason() const { return m_reason; }
    friend bool operator==(const ReadError &a, const ReadError &b)
    {
        return a.m_kind == b.m_kind && a.m_version == b.m_version && a.m_reason == b.m_reason;
    }

private:
    ReadError(Kind kind, std::int64_t version, QString reason);
    Kind m_kind;
    std::int64_t m_version = 0;
    QString m_reason;
};

struct LocalEventEntry {
    QString id;
    LocalEventDraft draft;
    std::int64_t revision = 1;
    Instant createdAt;
    Instant updatedAt;
    std::optional<Instant> deletedAt;
    friend bool operator==(const LocalEventEntry &, const LocalEventEntry &) = default;
};

struct LocalEventLink {
    QString id;
    QString noteID;
    QString eventID;
    Instant createdAt;
    std::optional<Instant> deletedAt;
    friend bool operator==(const LocalEventLink &, const LocalEventLink &) = default;
};

// What a manifest holds of the planning data read so far.
struct Manifest {
    std::vector<TaskSeries> series;
    std::vector<LocalEventEntry> localEvents;
};

// {"date": "%04d-%02d-%02d", "zone"} or {"at": instant, "zone"}.
JSONValue whenJSON(const When &when);
// Absent unless "zone" names a known zone and "date" is a day or "at" an instant within the
// years 1 to 9999 (the day wins when both read). Never throws.
std::optional<When> when(const JSONValue &value);

// With "position", without the revision.
JSONValue taskJSON(const TaskRecord &task);
// Throws invalid("task") for a missing or bad "id", "noteId", "blockId", "status" or
// "createdAt"; other members fall back to defaults. Revision 1.
TaskRecord task(const JSONValue &value);

JSONValue reminderJSON(const Reminder &reminder);
// Throws invalid("reminder"). No snooze, generation 1, created at `now`.
Reminder reminder(const JSONValue &value, Instant now = Instant::now());

// {"id", "rule", "anchor", "active"}.
JSONValue seriesJSON(const TaskSeries &series);
// Throws invalid("id") for a bad id, invalid("series") for anything else. Revision 1.
TaskSeries series(const JSONValue &value);

JSONValue localEventJSON(const LocalEventEntry &entry);
// Throws invalid("local event dates"), invalid("local event times"), invalid("id") or invalid("title").
LocalEventEntry localEvent(const JSONValue &value);

// Reads a manifest: notALibrary for another format (or no JSON object), newerFormat past
// `formatVersion`; every "series" and "localEvents" entry must read.
Manifest decode(const QByteArray &data);

} // namespace tovra::LibraryArchive
