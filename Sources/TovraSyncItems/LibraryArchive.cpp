/*
 * Converts a library manifest to JSON bytes and back, entry by entry. encode builds one root
 * object and fills its lists through the ...JSON writers, while decode checks the format marks
 * first and then runs a matching reader over each list. The readers throw ReadError when a field
 * they need is missing or malformed, and decode lets that through, so one bad entry refuses the
 * whole archive; many lesser fields fall back to a default or are dropped instead. Apart from the
 * manifest, relativePath and inside judge paths: the first by the text alone, the second against
 * the real file system with links resolved. The functions share no mutable state.
 */
#include "TovraSyncItems/LibraryArchive.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/TagColor.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <climits>
#include <cstdlib>

namespace tovra::LibraryArchive {

namespace {

using Object = JSONValue::Object;

// Missing key and a member without a string value give the same empty result, so a caller that
// needs to tell them apart has to look the member up itself.
std::optional<QString> text(const JSONValue &value, const char *key)
{
    const JSONValue *member = value.find(QString::fromLatin1(key));
    return member ? member->stringValue() : std::nullopt;
}

std::optional<std::int64_t> integer(const JSONValue &value, const char *key)
{
    const JSONValue *member = value.find(QString::fromLatin1(key));
    return member ? member->integerValue() : std::nullopt;
}

// A missing date and one that ISODate can't parse both come back empty. Required dates are
// therefore refused in either case, and optional ones such as deletedAt are silently left unset.
std::optional<Instant> instant(const JSONValue &value, const char *key)
{
    const auto t = text(value, key);
    return t ? ISODate::parse(*t) : std::nullopt;
}

// Same contract as instant, for calendar days without a time.
std::optional<LocalDate> day(const JSONValue &value, const char *key)
{
    const auto t = text(value, key);
    return t ? LocalDate::parse(*t) : std::nullopt;
}

// Only JSON true counts as true, or only JSON false as false.
bool isTrue(const JSONValue &value, const char *key)
{
    const JSONValue *member = value.find(QString::fromLatin1(key));
    return member && member->boolValue() == true;
}

// Not the negation of isTrue: for a missing key both return false. Fields that default to on are
// read as !isFalse, and fields that default to off as isTrue.
bool isFalse(const JSONValue &value, const char *key)
{
    const JSONValue *member = value.find(QString::fromLatin1(key));
    return member && member->boolValue() == false;
}

// Writing the same key twice keeps the last value.
void put(Object &object, const char *key, JSONValue value)
{
    object.insert_or_assign(QString::fromLatin1(key), std::move(value));
}

// An empty optional leaves the key out instead of writing null, which the readers take as unset.
void putIf(Object &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        put(object, key, *value);
}

void putIf(Object &object, const char *key, const std::optional<Instant> &value)
{
    if (value)
        put(object, key, ISODate::string(*value));
}

QString dayText(const LocalDate &date) { return date.description(); }

} // namespace

// The base class is initialised first, so it copies the text out of reason before the member
// initialiser moves from it. Only the invalid kind carries its reason into the message; the other
// kinds share one general text.
ReadError::ReadError(Kind kind, std::int64_t version, QString reason)
    : AppError(kind == Kind::invalid ? "invalid library archive: " + reason.toStdString()
                                               : std::string("not a readable library archive")),
      m_kind(kind), m_version(version), m_reason(std::move(reason))
{
}

// These factories keep the fields consistent with the kind: the version is meaningful for
// newerFormat alone and is 0 otherwise, and the reason is filled for invalid alone.
ReadError ReadError::newerFormat(std::int64_t version) { return ReadError(Kind::newerFormat, version, {}); }
ReadError ReadError::invalid(const QString &reason) { return ReadError(Kind::invalid, 0, reason); }
ReadError ReadError::notALibrary() { return ReadError(Kind::notALibrary, 0, {}); }

// Writes either "date" or "at" next to the zone, and when() tells the two forms apart by which of
// them it can read.
JSONValue whenJSON(const When &when)
{
    Object object;
    put(object, "zone", when.timeZoneID());
    if (when.isDateOnly())
        put(object, "date", dayText(when.dateValue()));
    else
        put(object, "at", ISODate::string(when.instantValue()));
    return object;
}

// Returns empty instead of throwing, so the caller decides how much a bad value matters: task()
// just leaves the due date unset, while series() refuses the entry for a bad anchor.
std::optional<When> when(const JSONValue &value)
{
    const auto zone = text(value, "zone");
    if (!zone || !When::isValidTimeZone(*zone))
        return std::nullopt;
    // The date form wins if both keys are present. A "date" that doesn't parse falls through to
    // "at", and the value is refused if that fails too.
    if (const auto date = day(value, "date"))
        return When::date(*date, *zone);
    const auto at = instant(value, "at");
    // Both bounds are inclusive. Instants outside the range LocalDate supports are turned away
    // here, before a When is built from them.
    if (!at || at->secondsSince1970 < LocalDate::supportedMin || at->secondsSince1970 > LocalDate::supportedMax)
        return std::nullopt;
    return When::instant(*at, *zone);
}

// The record's revision is not written; task() starts it again at 1.
JSONValue taskJSON(const TaskRecord &task)
{
    Object object;
    put(object, "id", task.id);
    put(object, "noteId", task.noteID);
    put(object, "blockId", task.blockID);
    put(object, "title", task.title);
    put(object, "status", TaskStatuses::rawValue(task.status));
    put(object, "flagged", task.flagged);
    put(object, "createdAt", ISODate::string(task.createdAt));
    put(object, "updatedAt", ISODate::string(task.updatedAt));
    // std::int64_t is long on some platforms and long long on others, so the cast hands JSONValue
    // the same integer type everywhere.
    put(object, "position", JSONValue(static_cast<long long>(task.position)));
    if (task.details)
        put(object, "details", task.details->json());
    if (task.priority)
        put(object, "priority", TaskPriorities::rawValue(*task.priority));
    putIf(object, "assignee", task.assignee);
    if (task.due)
        put(object, "due", whenJSON(*task.due));
    if (task.nextCheck)
        put(object, "nextCheck", whenJSON(*task.nextCheck));
    putIf(object, "waitingOn", task.waitingOn);
    putIf(object, "followUpOf", task.followUpOf);
    putIf(object, "seriesId", task.seriesID);
    putIf(object, "occurrenceKey", task.occurrenceKey);
    putIf(object, "completedAt", task.completedAt);
    putIf(object, "deletedAt", task.deletedAt);
    return object;
}

// The identifiers, status and creation time are checked before the record is built, and a failure
// in any of them throws. Later fields are lenient: a bad one is dropped or defaulted and the task
// survives.
TaskRecord task(const JSONValue &value)
{
    const auto fail = [] { return ReadError::invalid(QStringLiteral("task")); };
    const auto id = text(value, "id");
    if (!id || !ID::isCanonical(*id))
        throw fail();
    // Needs to be present as text, but isn't put through the canonical check that id and blockId
    // get.
    const auto noteID = text(value, "noteId");
    if (!noteID)
        throw fail();
    const auto blockID = text(value, "blockId");
    if (!blockID || !ID::isCanonical(*blockID))
        throw fail();
    const auto statusText = text(value, "status");
    // An unknown status refuses the task, as there is no default to fall back on.
    const auto status = statusText ? TaskStatuses::fromRaw(*statusText) : std::nullopt;
    if (!status)
        throw fail();
    const auto createdAt = instant(value, "createdAt");
    if (!createdAt)
        throw fail();

    TaskRecord record;
    record.id = *id;
    record.noteID = *noteID;
    record.blockID = *blockID;
    record.status = *status;
    record.createdAt = *createdAt;
    // Details that don't validate against the document schema are dropped, and the task is kept
    // without them.
    if (const JSONValue *details = value.find(QStringLiteral("details"))) {
        auto valid = DocumentSchema::validate(*details);
        if (valid.isValid())
            record.details = std::move(valid).document();
    }
    record.title = TaskRecord::normalizeTitle(text(value, "title").value_or(QString()));
    if (const JSONValue *due = value.find(QStringLiteral("due")))
        record.due = when(*due);
    record.flagged = isTrue(value, "flagged");
    if (const auto priority = text(value, "priority"))
        record.priority = TaskPriorities::fromRaw(*priority);
    // An assignee is kept only if it equals me(); other names are discarded and leave the task
    // unassigned.
    if (text(value, "assignee") == TaskRecord::me())
        record.assignee = TaskRecord::me();
    record.waitingOn = text(value, "waitingOn");
    if (const JSONValue *next = value.find(QStringLiteral("nextCheck")))
        record.nextCheck = when(*next);
    record.followUpOf = text(value, "followUpOf");
    record.seriesID = text(value, "seriesId");
    record.occurrenceKey = text(value, "occurrenceKey");
    record.completedAt = instant(value, "completedAt");
    record.deletedAt = instant(value, "deletedAt");
    // Without a readable update time, the task counts as last changed when it was created.
    record.updatedAt = instant(value, "updatedAt").value_or(*createdAt);
    record.position = integer(value, "position").value_or(0);
    record.revision = 1;
    return record;
}

// Snooze, generation and creation time stay out of the JSON, and reminder() sets them afresh.
JSONValue reminderJSON(const Reminder &reminder)
{
    Object object;
    put(object, "id", reminder.id);
    put(object, "taskId", reminder.taskID);
    put(object, "dateOnlyHour", JSONValue(static_cast<long long>(reminder.dateOnlyHour)));
    put(object, "dateOnlyMinute", JSONValue(static_cast<long long>(reminder.dateOnlyMinute)));
    put(object, "enabled", reminder.enabled);
    // Each kind writes just the fields it needs: an instant for absolute, minutes for dueOffset,
    // nothing more for nextCheck. A new kind needs a case here and a matching branch in
    // reminder(), which refuses kind names it doesn't know.
    switch (reminder.kind.type) {
    case Reminder::Kind::Type::absolute:
        put(object, "kind", "absolute");
        put(object, "at", ISODate::string(reminder.kind.at));
        break;
    case Reminder::Kind::Type::dueOffset:
        put(object, "kind", "dueOffset");
        put(object, "minutes", JSONValue(static_cast<long long>(reminder.kind.minutes)));
        break;
    case Reminder::Kind::Type::nextCheck:
        put(object, "kind", "nextCheck");
        break;
    }
    return object;
}

// The creation time isn't in the JSON, so the caller passes it in as now. decode takes the time
// once, which gives all reminders of one archive the same value.
Reminder reminder(const JSONValue &value, Instant now)
{
    const auto fail = [] { return ReadError::invalid(QStringLiteral("reminder")); };
    const auto id = text(value, "id");
    if (!id || !ID::isValid(*id))
        throw fail();
    const auto taskID = text(value, "taskId");
    const auto kind = text(value, "kind");
    if (!taskID || !kind)
        throw fail();
    Reminder out;
    out.id = *id;
    out.taskID = *taskID;
    if (*kind == QLatin1String("absolute")) {
        const auto at = instant(value, "at");
        if (!at)
            throw fail();
        out.kind = Reminder::Kind::absolute(*at);
    } else if (*kind == QLatin1String("dueOffset")) {
        const auto minutes = integer(value, "minutes");
        if (!minutes)
            throw fail();
        out.kind = Reminder::Kind::dueOffset(*minutes);
    } else if (*kind == QLatin1String("nextCheck")) {
        out.kind = Reminder::Kind::nextCheck();
    } else {
        // Guessing a kind would change when the reminder fires, so an unknown one is an error.
        throw fail();
    }
    out.dateOnlyHour = integer(value, "dateOnlyHour").value_or(Reminder::defaultHour);
    out.dateOnlyMinute = integer(value, "dateOnlyMinute").value_or(0);
    // A reminder without the key, or with something other than false there, is enabled.
    out.enabled = !isFalse(value, "enabled");
    out.snoozedUntil = std::nullopt;
    out.generation = 1;
    out.createdAt = now;
    return out;
}

JSONValue seriesJSON(const TaskSeries &series)
{
    return Object{{QStringLiteral("id"), series.id},
                  {QStringLiteral("rule"), series.rule.json()},
                  {QStringLiteral("anchor"), whenJSON(series.anchor)},
                  {QStringLiteral("active"), series.active}};
}

// The checks run in the order rule, anchor, id, and the first to fail sets the reason. An entry
// with both a bad rule and a bad id is reported as "series", while a bad id alone is reported as
// "id".
TaskSeries series(const JSONValue &value)
{
    const auto fail = [] { return ReadError::invalid(QStringLiteral("series")); };
    const JSONValue::Object *object = value.objectValue();
    if (!object || object->empty())
        throw fail();
    const JSONValue *ruleValue = value.find(QStringLiteral("rule"));
    const auto rule = ruleValue ? RecurrenceRule::fromJSON(*ruleValue) : std::nullopt;
    if (!rule)
        throw fail();
    const JSONValue *anchorValue = value.find(QStringLiteral("anchor"));
    const auto anchor = anchorValue ? when(*anchorValue) : std::nullopt;
    if (!anchor)
        throw fail();
    const auto id = text(value, "id");
    if (!id || !ID::isValid(*id))
        throw ReadError::invalid(QStringLiteral("id"));
    TaskSeries out;
    out.id = *id;
    out.rule = *rule;
    out.anchor = *anchor;
    // Like a reminder's enabled flag, this is on unless the JSON says false.
    out.active = !isFalse(value, "active");
    out.revision = 1;
    return out;
}

// Unlike tasks and series, a local event carries its revision in the JSON, and localEvent()
// restores it.
JSONValue localEventJSON(const LocalEventEntry &entry)
{
    Object object;
    put(object, "id", entry.id);
    put(object, "title", entry.draft.title);
    put(object, "revision", JSONValue(static_cast<long long>(entry.revision)));
    put(object, "createdAt", ISODate::string(entry.createdAt));
    put(object, "updatedAt", ISODate::string(entry.updatedAt));
    const EventTime &time = entry.draft.time;
    put(object, "allDay", time.isAllDay());
    if (time.isAllDay()) {
        put(object, "startDate", dayText(time.startDay()));
        // The end is exclusive: an event covering just 3 May is written with startDate 3 May and
        // endDate 4 May. Both writer and reader have to keep to this, or events would grow or
        // shrink by a day on a round trip.
        put(object, "endDate", dayText(time.endDayExclusive()));
    } else {
        put(object, "startAt", ISODate::string(time.start()));
        put(object, "endAt", ISODate::string(time.end()));
        putIf(object, "timeZone", time.timeZone());
    }
    putIf(object, "location", entry.draft.location);
    putIf(object, "details", entry.draft.details);
    putIf(object, "deletedAt", entry.deletedAt);
    return object;
}

// The form is chosen by allDay alone. If it is missing or not true, the entry has to have startAt
// and endAt, even if it also holds startDate and endDate.
LocalEventEntry localEvent(const JSONValue &value)
{
    LocalEventEntry entry;
    if (isTrue(value, "allDay")) {
        const auto start = day(value, "startDate");
        const auto end = day(value, "endDate");
        if (!start || !end)
            throw ReadError::invalid(QStringLiteral("local event dates"));
        entry.draft.time = EventTime::allDay(*start, *end);
    } else {
        const auto start = instant(value, "startAt");
        const auto end = instant(value, "endAt");
        if (!start || !end)
            throw ReadError::invalid(QStringLiteral("local event times"));
        entry.draft.time = EventTime::timed(*start, *end, text(value, "timeZone"));
    }
    const auto createdAt = instant(value, "createdAt");
    // The update time is read only after the creation time has parsed, so a set updatedAt implies
    // a set createdAt. That is why the single test below is enough before both are dereferenced.
    const auto updatedAt = createdAt ? instant(value, "updatedAt") : std::nullopt;
    if (!updatedAt)
        throw ReadError::invalid(QStringLiteral("local event dates"));
    entry.createdAt = *createdAt;
    entry.updatedAt = *updatedAt;
    const auto id = text(value, "id");
    if (!id || !ID::isValid(*id))
        throw ReadError::invalid(QStringLiteral("id"));
    const auto title = text(value, "title");
    if (!title)
        throw ReadError::invalid(QStringLiteral("title"));
    entry.id = *id;
    entry.draft.title = *title;
    entry.draft.location = text(value, "location");
    entry.draft.details = text(value, "details");
    // Entries without a revision start at 1.
    entry.revision = integer(value, "revision").value_or(1);
    entry.deletedAt = instant(value, "deletedAt");
    return entry;
}

JSONValue signatureJSON(const Signature &signature)
{
    Object object;
    put(object, "id", signature.id);
    put(object, "resourceId", signature.resourceID);
    put(object, "name", signature.name);
    put(object, "width", JSONValue(static_cast<long long>(signature.width)));
    put(object, "height", JSONValue(static_cast<long long>(signature.height)));
    put(object, "position", JSONValue(static_cast<long long>(signature.position)));
    put(object, "createdAt", ISODate::string(signature.createdAt));
    put(object, "updatedAt", ISODate::string(signature.updatedAt));
    putIf(object, "deletedAt", signature.deletedAt);
    return object;
}

// Both dates are required here, whereas a task can do without its update time.
Signature signature(const JSONValue &value)
{
    const auto fail = [] { return ReadError::invalid(QStringLiteral("signature")); };
    const auto id = text(value, "id");
    if (!id || !ID::isValid(*id))
        throw fail();
    const auto resourceID = text(value, "resourceId");
    if (!resourceID || !ID::isValid(*resourceID))
        throw fail();
    const auto width = integer(value, "width");
    const auto height = integer(value, "height");
    // Zero is refused along with negatives, so a signature that has been read has a real width and
    // height, and a ratio of the two can't divide by zero.
    if (!width || *width <= 0 || !height || *height <= 0)
        throw fail();
    const auto createdAt = instant(value, "createdAt");
    const auto updatedAt = instant(value, "updatedAt");
    if (!createdAt || !updatedAt)
        throw fail();
    Signature out;
    out.id = *id;
    out.resourceID = *resourceID;
    out.width = *width;
    out.height = *height;
    out.createdAt = *createdAt;
    out.updatedAt = *updatedAt;
    // Trimming comes before the empty test, so a name made of spaces gets the default name just
    // like a missing one.
    out.name = text(value, "name").value_or(QString()).trimmed();
    if (out.name.isEmpty())
        out.name = Signature::defaultName;
    out.position = integer(value, "position").value_or(0);
    out.deletedAt = instant(value, "deletedAt");
    return out;
}

// Judges the text without touching the disk and returns it unchanged. Accepted paths have
// non-empty parts, none of them "." or "..": "notes/a.json" passes, while "/a", "a//b", "a/" and
// "a/../b" throw. A name such as "a..b" is fine, since whole parts are compared.
QString relativePath(const QString &path)
{
    const auto fail = [] { return ReadError::invalid(QStringLiteral("path")); };
    // The limit counts UTF-8 bytes, not characters: 256 letters "é" take 512 bytes and fit, 257
    // take 514 and don't.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.toUtf8().size() > 512)
        throw fail();
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            throw fail();
    return path;
}

namespace {

// realpath fails if a part of the path doesn't exist, so empty here often just means "not created
// yet"; resolvedPath relies on that to try a shorter path. The buffer has the PATH_MAX size that
// realpath requires of its caller.
std::optional<QString> realPath(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return std::nullopt;
    return QFile::decodeName(buffer);
}

// Links resolved in the longest part of `path` that exists; the rest (no "." or "..", the
// path is clean) appended as it stands.
std::optional<QString> resolvedPath(const QString &path)
{
    // Example: for /lib/a/b/c.txt, where /lib/a is a link to /data and b doesn't exist, the first
    // two rounds fail and move "c.txt" and then "b" into rest. The third resolves /lib/a to /data,
    // and the result is /data/b/c.txt.
    QString head = path;
    QString rest;
    for (;;) {
        if (const auto real = realPath(head))
            return rest.isEmpty() ? *real : QDir(*real).filePath(rest);
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        // Stops when there is no slash left or only the leading one, so head never becomes empty
        // and the loop ends.
        if (slash <= 0)
            return std::nullopt;
        rest = rest.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + QLatin1Char('/') + rest;
        head.truncate(slash);
    }
}

} // namespace

// Returns the joined path in the folder's own spelling, with links left in it, and hands out the
// resolved form through the pointer if one is given. The folder has to exist, since its real path
// is the base of the comparison; the target itself need not.
QString inside(const QString &folder, const QString &path, QString *resolved)
{
    const auto fail = [] { return ReadError::invalid(QStringLiteral("path")); };
    const QString base = QDir(folder).absolutePath();
    auto root = realPath(base);
    if (!root)
        throw fail();
    // The closing slash makes the prefix test respect part boundaries. With root /lib/, the path
    // /lib/a matches but /library/a doesn't, and neither does /lib itself. The file system root
    // already ends in a slash and must not get a second one.
    if (!root->endsWith(QLatin1Char('/')))
        *root += QLatin1Char('/');
    // Folding "." and ".." comes before resolving, because resolvedPath appends the missing tail
    // as it stands. A path with enough ".." to climb out of the folder becomes a plain outside
    // path here and fails the prefix test.
    const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + path);
    const auto real = resolvedPath(candidate);
    if (!real || !real->startsWith(*root))
        throw fail();
    // Written only after the test has passed; on a throw the caller's string is untouched.
    if (resolved)
        *resolved = *real;
    return candidate;
}

namespace {

// Keeps the order of the items, which the readers restore by appending in list order.
template <class T, class F>
JSONValue arrayOf(const std::vector<T> &items, F &&write)
{
    JSONValue::Array out;
    out.reserve(items.size());
    for (const T &item : items)
        out.push_back(write(item));
    return out;
}

// A required identifier: a valid one, else invalid(`reason`).
QString requiredID(const JSONValue &value, const char *key, const char *reason)
{
    const auto id = text(value, key);
    if (!id || !ID::isValid(*id))
        throw ReadError::invalid(QString::fromLatin1(reason));
    return *id;
}

// Presence is what counts: an empty string passes. The key itself serves as the reason in the
// error.
QString requiredText(const JSONValue &value, const char *key)
{
    const auto t = text(value, key);
    if (!t)
        throw ReadError::invalid(QString::fromLatin1(key));
    return *t;
}

NotebookEntry notebook(const JSONValue &value)
{
    NotebookEntry out;
    out.id = requiredID(value, "id", "id");
    out.name = requiredText(value, "name");
    out.stack = text(value, "stack");
    return out;
}

TagEntry tag(const JSONValue &value)
{
    TagEntry out;
    out.id = requiredID(value, "id", "id");
    out.name = requiredText(value, "name");
    // Taken as it stands, without the identifier check or a look at whether such a tag is in the
    // archive.
    out.parentID = text(value, "parentId");
    if (const auto color = text(value, "color"))
        out.color = TagColor::normalized(*color);
    return out;
}

NoteEntry note(const JSONValue &value)
{
    NoteEntry out;
    // Tag references are lenient: a tagIds that isn't a list leaves the note untagged, and
    // elements that aren't strings are skipped.
    if (const JSONValue *tags = value.find(QStringLiteral("tagIds")))
        if (const JSONValue::Array *list = tags->arrayValue())
            for (const JSONValue &t : *list)
                if (const auto id = t.stringValue())
                    out.tagIDs.push_back(*id);
    // Fetching the text first separates two errors: a missing date is reported under its key, and
    // one that doesn't parse as "note dates".
    const QString created = requiredText(value, "createdAt");
    const QString updated = requiredText(value, "updatedAt");
    const auto createdAt = ISODate::parse(created);
    const auto updatedAt = ISODate::parse(updated);
    if (!createdAt || !updatedAt)
        throw ReadError::invalid(QStringLiteral("note dates"));
    out.createdAt = *createdAt;
    out.updatedAt = *updatedAt;
    out.id = requiredID(value, "id", "id");
    out.notebookID = requiredID(value, "notebookId", "notebookId");
    out.title = text(value, "title").value_or(QString());
    out.deletedAt = instant(value, "deletedAt");
    out.isPinned = isTrue(value, "isPinned");
    // The path is checked while reading, so a note with an absolute or climbing path stops the
    // decode and doesn't reach the manifest.
    out.file = relativePath(requiredText(value, "file"));
    return out;
}

ResourceEntry resource(const JSONValue &value)
{
    ResourceEntry out;
    out.id = requiredID(value, "id", "id");
    out.filename = text(value, "filename").value_or(QString());
    // Kept as text; the reader neither checks its form nor compares it with the file's content.
    out.sha256 = requiredText(value, "sha256");
    out.byteSize = integer(value, "byteSize").value_or(0);
    out.file = relativePath(requiredText(value, "file"));
    out.role = text(value, "role");
    return out;
}

LocalEventLink link(const JSONValue &value)
{
    const JSONValue::Object *object = value.objectValue();
    // A value that isn't an object, an empty object and a missing date all end in the same "link
    // dates" error, ahead of the identifier checks.
    const auto createdAt = object && !object->empty() ? instant(value, "createdAt") : std::nullopt;
    if (!createdAt)
        throw ReadError::invalid(QStringLiteral("link dates"));
    LocalEventLink out;
    out.createdAt = *createdAt;
    out.id = requiredID(value, "id", "id");
    out.noteID = requiredID(value, "noteId", "noteId");
    out.eventID = requiredID(value, "eventId", "eventId");
    out.deletedAt = instant(value, "deletedAt");
    return out;
}

} // namespace

QByteArray encode(const Manifest &manifest)
{
    Object root;
    put(root, "format", format());
    put(root, "formatVersion", JSONValue(static_cast<long long>(formatVersion)));
    // Recorded for information as far as decode is concerned, which doesn't look at it and tests
    // formatVersion alone.
    put(root, "documentSchemaVersion", JSONValue(static_cast<long long>(DocumentSchema::currentVersion)));
    put(root, "createdAt", ISODate::string(manifest.createdAt));
    put(root, "notebooks", arrayOf(manifest.notebooks, [](const NotebookEntry &n) {
            Object o;
            put(o, "id", n.id);
            put(o, "name", n.name);
            putIf(o, "stack", n.stack);
            return JSONValue(std::move(o));
        }));
    put(root, "tags", arrayOf(manifest.tags, [](const TagEntry &t) {
            Object o;
            put(o, "id", t.id);
            put(o, "name", t.name);
            putIf(o, "parentId", t.parentID);
            putIf(o, "color", t.color);
            return JSONValue(std::move(o));
        }));
    put(root, "notes", arrayOf(manifest.notes, [](const NoteEntry &n) {
            Object o;
            put(o, "id", n.id);
            put(o, "notebookId", n.notebookID);
            put(o, "title", n.title);
            put(o, "createdAt", ISODate::string(n.createdAt));
            put(o, "updatedAt", ISODate::string(n.updatedAt));
            put(o, "isPinned", n.isPinned);
            put(o, "tagIds", arrayOf(n.tagIDs, [](const QString &id) { return JSONValue(id); }));
            // decode runs this through relativePath, so a manifest that is to be read back needs
            // paths which pass there. The same holds for the resources below.
            put(o, "file", n.file);
            putIf(o, "deletedAt", n.deletedAt);
            return JSONValue(std::move(o));
        }));
    put(root, "resources", arrayOf(manifest.resources, [](const ResourceEntry &r) {
            Object o;
            put(o, "id", r.id);
            put(o, "filename", r.filename);
            put(o, "sha256", r.sha256);
            put(o, "byteSize", JSONValue(static_cast<long long>(r.byteSize)));
            put(o, "file", r.file);
            putIf(o, "role", r.role);
            return JSONValue(std::move(o));
        }));
    // This key is left out when there are no signatures, whereas the other lists are written even
    // when empty. decode reads a missing list as an empty one, so both forms round-trip.
    if (!manifest.signatures.empty())
        put(root, "signatures", arrayOf(manifest.signatures, signatureJSON));
    put(root, "tasks", arrayOf(manifest.tasks, taskJSON));
    put(root, "reminders", arrayOf(manifest.reminders, reminderJSON));
    put(root, "series", arrayOf(manifest.series, seriesJSON));
    put(root, "localEvents", arrayOf(manifest.localEvents, localEventJSON));
    put(root, "localEventLinks", arrayOf(manifest.localEventLinks, [](const LocalEventLink &l) {
            Object o;
            put(o, "id", l.id);
            put(o, "noteId", l.noteID);
            put(o, "eventId", l.eventID);
            put(o, "createdAt", ISODate::string(l.createdAt));
            putIf(o, "deletedAt", l.deletedAt);
            return JSONValue(std::move(o));
        }));
    return JSONValue(std::move(root)).encoded(true);
}

// Entries are checked one at a time. References between lists, such as a note's notebook or a
// reminder's task, aren't matched up, and repeated identifiers are all kept, so that is left to
// the caller.
Manifest decode(const QByteArray &data)
{
    JSONValue root;
    try {
        root = JSONValue::decode(data, 192);
    } catch (const JSONError &) {
        // Bytes that aren't JSON, or are nested too deeply, are reported the same way as JSON with
        // another format mark: as not being a library at all.
        throw ReadError::notALibrary();
    } catch (const TooDeeplyNested &) {
        throw ReadError::notALibrary();
    }
    if (!root.isObject() || text(root, "format") != format())
        throw ReadError::notALibrary();
    // An absent or odd version reads as this one; only a newer one is refused.
    if (const auto version = integer(root, "formatVersion"); version && *version > formatVersion)
        throw ReadError::newerFormat(*version);

    Manifest manifest;
    // An archive without a readable creation time gets the time of decoding, so two decodes of it
    // can differ.
    manifest.createdAt = instant(root, "createdAt").value_or(Instant::now());
    // Missing and malformed lists differ: without a "tasks" key the manifest simply has no tasks,
    // but "tasks" holding a number throws invalid with reason "tasks".
    const auto each = [&](const char *key, const auto &read) {
        const JSONValue *list = root.find(QString::fromLatin1(key));
        if (!list)
            return;
        const JSONValue::Array *elements = list->arrayValue();
        if (!elements)
            throw ReadError::invalid(QString::fromLatin1(key));
        for (const JSONValue &element : *elements)
            read(element);
    };
    const Instant now = Instant::now();
    // The lists are read in this order, whatever their order in the JSON, so with several bad
    // entries the error comes from the first list named here.
    each("notebooks", [&](const JSONValue &e) { manifest.notebooks.push_back(notebook(e)); });
    each("tags", [&](const JSONValue &e) { manifest.tags.push_back(tag(e)); });
    each("notes", [&](const JSONValue &e) { manifest.notes.push_back(note(e)); });
    each("resources", [&](const JSONValue &e) { manifest.resources.push_back(resource(e)); });
    each("signatures", [&](const JSONValue &e) { manifest.signatures.push_back(signature(e)); });
    each("tasks", [&](const JSONValue &e) { manifest.tasks.push_back(task(e)); });
    each("reminders", [&](const JSONValue &e) { manifest.reminders.push_back(reminder(e, now)); });
    each("series", [&](const JSONValue &e) { manifest.series.push_back(series(e)); });
    each("localEvents", [&](const JSONValue &e) { manifest.localEvents.push_back(localEvent(e)); });
    each("localEventLinks", [&](const JSONValue &e) { manifest.localEventLinks.push_back(link(e)); });
    return manifest;
}

} // namespace tovra::LibraryArchive
