/*
 * Decodes result rows into the store's value types, and encodes a When back into column values.
 * The decoders read columns by position, so each depends on its SELECT listing them in the same
 * order; summaryColumns builds that list for summary. Damaged values do not fail a row where a
 * fallback exists: optional times, moments and details become absent, required times become
 * Instant(0), and unknown kinds or statuses take a default.
 */
#include "TovraStore/Rows.h"
#include "TovraStore/NoteRows.h"
#include "TovraStore/ResourceRows.h"
#include "TovraStore/TaskRows.h"
#include "TovraStore/Timestamp.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"

#include <algorithm>

namespace tovra::Rows {

std::string select(const char *columns, const char *tail)
{
    return std::string("SELECT ").append(columns).append(" ").append(tail);
}

// The prefix includes its dot: "n." gives "n.id, n.title" and so on. With no prefix the tag
// subquery still writes "notes.id", so that the id is the outer note's; such a query must select
// from notes without an alias. The result has 13 columns, with the tags at 10, location at 11 and
// revision at 12.
QString summaryColumns(const QString &prefix)
{
    static const char *const names[] = {"id",         "title",      "snippet",   "notebook_id",
                                        "created_at", "updated_at", "deleted_at", "is_pinned",
                                        "cover_resource_id", "body_kind"};
    QStringList parts;
    for (const char *name : names)
        parts.append(prefix + QLatin1String(name));
    const QString alias = prefix.isEmpty() ? QStringLiteral("notes.") : prefix;
    return parts.join(QStringLiteral(", ")) + QStringLiteral(", (SELECT group_concat(tag_id, ',') FROM note_tags WHERE note_id = ")
        + alias + QStringLiteral("id), ") + prefix + QStringLiteral("location, ") + prefix + QStringLiteral("revision");
}

Instant requiredTime(const Row &row, int column)
{
    return optionalTime(row, column).value_or(Instant(0));
}

// A null column and a text that does not parse both give nullopt, so a caller cannot tell them
// apart.
std::optional<Instant> optionalTime(const Row &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return Timestamp::date(row.text(column));
}

NoteSummary summary(const Row &row)
{
    NoteSummary s;
    s.id = row.text(0);
    s.title = row.text(1);
    s.snippet = row.text(2);
    s.notebookID = row.text(3);
    s.createdAt = requiredTime(row, 4);
    s.updatedAt = requiredTime(row, 5);
    s.deletedAt = optionalTime(row, 6);
    s.isPinned = row.boolean(7);
    s.coverResourceID = row.optionalText(8);
    s.bodyKind = row.text(9) == QLatin1String("paper") ? BodyKind::paper : BodyKind::text;
    // group_concat gives NULL for a note without tags, which leaves the list empty. Its order is
    // not fixed, so the ids are sorted and "b,a" and "a,b" give the same list. Splitting on commas
    // requires ids that contain none.
    if (!row.isNull(10)) {
        const QStringList ids = row.text(10).split(QLatin1Char(','), Qt::SkipEmptyParts);
        s.tagIDs.assign(ids.begin(), ids.end());
        std::sort(s.tagIDs.begin(), s.tagIDs.end());
    }
    if (!row.isNull(11))
        s.location = NoteLocation::fromJSONText(row.text(11));
    s.revision = row.integer(12);
    return s;
}

Notebook notebook(const Row &row)
{
    Notebook n;
    n.id = row.text(0);
    n.name = row.text(1);
    n.isDefault = row.boolean(2);
    n.createdAt = requiredTime(row, 3);
    n.updatedAt = requiredTime(row, 4);
    n.stackID = row.optionalText(5);
    return n;
}

Tag tag(const Row &row)
{
    Tag t;
    t.id = row.text(0);
    t.name = row.text(1);
    t.parentID = row.optionalText(2);
    t.createdAt = requiredTime(row, 3);
    t.updatedAt = requiredTime(row, 4);
    t.color = row.optionalText(5);
    return t;
}

Stack stack(const Row &row)
{
    return {row.text(0), row.text(1), requiredTime(row, 2), requiredTime(row, 3)};
}

SavedSearch savedSearch(const Row &row)
{
    return {row.text(0), row.text(1), row.text(2), requiredTime(row, 3), requiredTime(row, 4)};
}

namespace {

// Reads four neighbouring columns from base: kind, date, instant and zone. Kind and zone must both
// be present, and then just the one value column that the kind selects; the other is ignored.
// whenValues writes the same layout.
std::optional<When> moment(const Row &row, int base)
{
    if (row.isNull(base + 3) || row.isNull(base))
        return std::nullopt;
    const QString zone = row.text(base + 3);
    const QString kind = row.text(base);
    if (kind == QLatin1String("date")) {
        if (row.isNull(base + 1))
            return std::nullopt;
        const auto day = LocalDate::parse(row.text(base + 1));
        return day ? std::optional(When::date(*day, zone)) : std::nullopt;
    }
    if (kind == QLatin1String("instant")) {
        if (row.isNull(base + 2))
            return std::nullopt;
        const auto at = Timestamp::date(row.text(base + 2));
        return at ? std::optional(When::instant(*at, zone)) : std::nullopt;
    }
    return std::nullopt;
}

// Details that are missing, malformed, nested too deeply or invalid under the schema all read as
// none, so one damaged body does not stop the task from loading. Exceptions of other types still
// propagate.
std::optional<DocNode> details(const Row &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    try {
        DocumentValidationResult result =
            DocumentSchema::validate(JSONValue::decode(row.bytes(column), 192), [] { return ID::make(); });
        if (!result.isValid())
            return std::nullopt;
        return std::move(result).document();
    } catch (const JSONError &) {
        return std::nullopt; // unreadable details read as none
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
}

} // namespace

// Each moment takes four columns: due covers 6 to 9 and nextCheck 12 to 15, so the single columns
// resume at 10 and 16. An unknown status reads as open, an unknown priority as none.
TaskRecord task(const Row &row)
{
    TaskRecord t;
    t.id = row.text(0);
    t.noteID = row.text(1);
    t.blockID = row.text(2);
    t.title = row.text(3);
    t.details = details(row, 4);
    t.status = TaskStatuses::fromRaw(row.text(5)).value_or(TaskStatus::open);
    t.due = moment(row, 6);
    t.flagged = row.boolean(10);
    t.waitingOn = row.optionalText(11);
    t.nextCheck = moment(row, 12);
    t.followUpOf = row.optionalText(16);
    t.seriesID = row.optionalText(17);
    t.occurrenceKey = row.optionalText(18);
    t.completedAt = optionalTime(row, 19);
    t.deletedAt = optionalTime(row, 20);
    t.createdAt = requiredTime(row, 21);
    t.updatedAt = requiredTime(row, 22);
    t.revision = row.integer(23);
    t.position = row.integer(24);
    t.priority = row.isNull(25) ? std::nullopt : TaskPriorities::fromRaw(row.text(25));
    t.assignee = row.optionalText(26);
    return t;
}

// Positions follow kResourceColumns. A kind other than "image" or "pdf" reads as file, which
// mirrors the fallback in rawValue.
ResourceRecord resource(const Row &row)
{
    ResourceRecord r;
    r.id = row.text(0);
    r.sha256 = row.text(1);
    r.filename = row.text(2);
    r.mimeType = row.text(3);
    r.typeIdentifier = row.optionalText(4);
    r.byteSize = row.integer(5);
    const QString kind = row.text(6);
    r.kind = kind == QLatin1String("image") ? ResourceKind::image
           : kind == QLatin1String("pdf")   ? ResourceKind::pdf
                                            : ResourceKind::file;
    r.pixelWidth = row.optionalInt(7);
    r.pixelHeight = row.optionalInt(8);
    r.pageCount = row.optionalInt(9);
    r.createdAt = requiredTime(row, 10);
    r.role = row.optionalText(11);
    return r;
}

// The inverse of moment. Each branch returns four values, so the parameters after them keep their
// positions even when there is no When. An instant is stored in whole milliseconds, so anything
// finer is lost on the way back.
SQLValues whenValues(const std::optional<When> &when)
{
    if (!when)
        return {SQLValue(), SQLValue(), SQLValue(), SQLValue()};
    if (when->isDateOnly())
        return {QStringLiteral("date"), when->dateValue().description(), SQLValue(), when->timeZoneID()};
    return {QStringLiteral("instant"), SQLValue(), ISODate::string(Instant::fromMillis(when->instantValue().millis())),
            when->timeZoneID()};
}

// The SQL must take one parameter and give a boolean in its first column, as SELECT EXISTS does.
// The value decides, not the presence of a row; no row at all counts as false.
bool exists(Connection &db, const char *sql, const QString &id)
{
    return db.queryOne(sql, {id}, [](const Row &r) { return r.boolean(0); }).value_or(false);
}

} // namespace tovra::Rows
