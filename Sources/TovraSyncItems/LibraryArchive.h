// The library archive: a folder (or a ZIP of one) holding "library.json", one single-note file
// per note under "notes/" and the attachment files under "resources/". This is its manifest
// model with the writer and the careful reader, and the JSON records in which an archive
// carries tasks, their moments and reminders, repeat series, saved signatures and the
// application's own calendar events (local events with their revision and times, and the
// links from notes to them). The same records are the sync payloads of those kinds. Pure
// values and functions; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraCore/Signatures.h"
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
inline QString manifestName() { return QStringLiteral("library.json"); }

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

struct NotebookEntry {
    QString id;
    QString name;
    std::optional<QString> stack; // the name of the stack holding it
    friend bool operator==(const NotebookEntry &, const NotebookEntry &) = default;
};

struct TagEntry {
    QString id;
    QString name;
    std::optional<QString> parentID;
    std::optional<QString> color; // normalised on reading
    friend bool operator==(const TagEntry &, const TagEntry &) = default;
};

struct NoteEntry {
    QString id;
    QString notebookID;
    QString title;
    Instant createdAt;
    Instant updatedAt;
    std::optional<Instant> deletedAt; // in the trash
    bool isPinned = false;
    std::vector<QString> tagIDs;
    QString file; // the single-note file, relative to the archive folder
    friend bool operator==(const NoteEntry &, const NoteEntry &) = default;
};

struct ResourceEntry {
    QString id;
    QString filename; // as it was attached
    QString sha256;   // hexadecimal; compared with the bytes by the importer, not here
    std::int64_t byteSize = 0;
    QString file; // the bytes, relative to the archive folder
    std::optional<QString> role;
    friend bool operator==(const ResourceEntry &, const ResourceEntry &) = default;
};

// "library.json" read or to be written; arrays keep document order.
struct Manifest {
    Instant createdAt;
    std::vector<NotebookEntry> notebooks;
    std::vector<TagEntry> tags;
    std::vector<NoteEntry> notes;
    std::vector<ResourceEntry> resources;
    std::vector<TaskRecord> tasks;
    std::vector<Reminder> reminders;
    std::vector<TaskSeries> series;
    std::vector<LocalEventEntry> localEvents;
    std::vector<LocalEventLink> localEventLinks;
    std::vector<Signature> signatures;
    friend bool operator==(const Manifest &, const Manifest &) = default;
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

JSONValue signatureJSON(const Signature &signature);
// Throws invalid("signature").
Signature signature(const JSONValue &value);

// Pretty UTF-8 JSON with sorted keys; "signatures" only when there are any.
QByteArray encode(const Manifest &manifest);
// Reads a manifest: notALibrary for data nested past 192 levels, no JSON object or another
// "format"; newerFormat past `formatVersion`; otherwise every entry of every array must read
// (invalid with the member or record at fault). Nothing partial is returned.
Manifest decode(const QByteArray &data);
// `path` itself when it is relative, at most 512 UTF-8 bytes and free of empty, "." and ".."
// components; throws invalid("path") otherwise.
QString relativePath(const QString &path);

// Where a manifest's relative `path` lies in the archive `folder`: the joined, cleaned path.
// Throws invalid("path") unless it stays below the folder with links resolved (a look-alike
// sibling such as "<folder>-x" is outside). `resolved`, when given, receives the path with its
// links resolved, the one a caller should open (without following links) so that a link
// swapped in after this check can't lead out. Reads the file system; any thread.
QString inside(const QString &folder, const QString &path, QString *resolved = nullptr);

} // namespace tovra::LibraryArchive
