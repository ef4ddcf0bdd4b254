/*
 * Writes task records to a JSON object keyed by task id, and reads such an object back leniently.
 * encode copies a few fields of each record and checks nothing, while decode tests each member and
 * skips one without a canonical id or a text title. A bad status, flag or due costs the record
 * only that field. Both sides must agree on the key names, as the JSON is all that links them.
 */
#include "TovraTasks/TaskClipboardCodec.h"

#include "TovraCore/TextSanitizer.h"
#include "TovraFoundation/ID.h"

namespace tovra::TaskClipboardCodec {

JSONValue encode(const std::map<QString, TaskRecord> &tasks)
{
    JSONValue::Object out;
    for (const auto &[id, task] : tasks) {
        JSONValue::Object record;
        record[QStringLiteral("title")] = task.title;
        record[QStringLiteral("status")] = TaskStatuses::rawValue(task.status);
        record[QStringLiteral("flagged")] = task.flagged;
        // A day goes out as text under "date", a moment as seconds since 1970 under "at"; the zone
        // accompanies either, since clipboardDue rejects a due without one.
        if (task.due) {
            JSONValue::Object due;
            if (task.due->isDateOnly())
                due[QStringLiteral("date")] = task.due->dateValue().description();
            else
                due[QStringLiteral("at")] = task.due->instantValue().secondsSince1970;
            due[QStringLiteral("timeZone")] = task.due->timeZoneID();
            record[QStringLiteral("due")] = JSONValue(std::move(due));
        }
        out[id] = JSONValue(std::move(record));
    }
    return JSONValue(std::move(out));
}

namespace {

std::optional<When> clipboardDue(const JSONValue *due)
{
    if (!due || !due->isObject())
        return std::nullopt;
    const JSONValue *zone = due->find(QStringLiteral("timeZone"));
    const std::optional<QString> zoneID = zone ? zone->stringValue() : std::nullopt;
    if (!zoneID || !When::isValidTimeZone(*zoneID))
        return std::nullopt;
    // An unreadable "date" falls through to "at", so it doesn't yet lose the due.
    if (const JSONValue *date = due->find(QStringLiteral("date")))
        if (const auto text = date->stringValue())
            if (const auto day = LocalDate::parse(*text))
                return When::date(*day, *zoneID);
    // Both limits are allowed values; a NaN fails the comparisons and gives no due.
    if (const JSONValue *at = due->find(QStringLiteral("at")))
        if (const auto seconds = at->numberValue();
            seconds && *seconds >= LocalDate::supportedMin && *seconds <= LocalDate::supportedMax)
            return When::instant(Instant(*seconds), *zoneID);
    return std::nullopt;
}

} // namespace

std::map<QString, TaskRecord> decode(const JSONValue *tasks, Instant now)
{
    std::map<QString, TaskRecord> out;
    const JSONValue::Object *members = tasks ? tasks->objectValue() : nullptr;
    if (!members)
        return out;
    int examined = 0;
    for (const auto &[id, value] : *members) {
        // Counts before any check, so skipped members use up the limit too.
        if (++examined > maxRecords)
            break;
        if (!ID::isCanonical(id))
            continue;
        const JSONValue *title = value.find(QStringLiteral("title"));
        const std::optional<QString> text = title ? title->stringValue() : std::nullopt;
        if (!text)
            continue;
        TaskRecord record;
        record.id = id;
        record.title = TaskRecord::normalizeTitle(TextSanitizer::sanitize(*text));
        // Unknown status text becomes open; a missing or non-text status leaves TaskRecord's
        // default.
        if (const JSONValue *status = value.find(QStringLiteral("status")))
            if (const auto raw = status->stringValue())
                record.status = TaskStatuses::fromRaw(*raw).value_or(TaskStatus::open);
        const JSONValue *flagged = value.find(QStringLiteral("flagged"));
        record.flagged = flagged && flagged->boolValue() == true;
        record.due = clipboardDue(value.find(QStringLiteral("due")));
        record.createdAt = now;
        record.updatedAt = now;
        out.insert_or_assign(id, std::move(record));
    }
    return out;
}

} // namespace tovra::TaskClipboardCodec
