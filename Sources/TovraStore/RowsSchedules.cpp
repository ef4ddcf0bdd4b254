// Decoders of task history, reminder and series rows (TaskRows.h), with the fallbacks of Rows.h.
#include "TovraStore/Rows.h"
#include "TovraStore/TaskRows.h"

#include "TovraFoundation/ISODate.h"
#include "TovraFoundation/JSONValue.h"

#include <cmath>

namespace tovra::Rows {

// Malformed text and text nested too deeply both end as absence, so callers can't tell them apart.
// Exceptions of other types still pass through.
std::optional<JSONValue> decodedJSON(const QByteArray &bytes)
{
    try {
        return JSONValue::decode(bytes, 192);
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
}

QString timestamp(Instant instant)
{
    return ISODate::string(Instant::fromMillis(instant.millis()));
}

SQLValue optionalTimestamp(const std::optional<Instant> &instant)
{
    return instant ? SQLValue(timestamp(*instant)) : SQLValue();
}

// NaN and the infinities are refused. The upper bound is a whole second, so 253402300799.5 is
// refused although it still falls in the year 9999.
bool isSupportedInstant(double seconds)
{
    return std::isfinite(seconds) && seconds >= -62135596800.0 && seconds <= 253402300799.0;
}

TaskActivity activity(const Row &row)
{
    TaskActivity a;
    a.id = row.text(0);
    a.taskID = row.text(1);
    a.action = row.text(2);
    a.at = requiredTime(row, 3);
    a.operationID = row.optionalText(4);
    // The fields stay empty when column 5 is NULL, unreadable or not an array. Elements that
    // aren't strings are skipped one by one: ["title", 3, "due"] gives title and due.
    if (!row.isNull(5)) {
        const auto json = decodedJSON(row.bytes(5));
        if (json && json->arrayValue())
            for (const JSONValue &v : *json->arrayValue())
                if (const auto s = v.stringValue())
                    a.fields.append(*s);
    }
    return a;
}

// Decodes by column position, so the statement's column order must match. The kind is settled
// first, and the row is absent when the kind is unknown or the column that kind needs can't be
// used.
std::optional<Reminder> reminder(const Row &r)
{
    Reminder reminder;
    const QString kind = r.text(2);
    if (kind == QLatin1String("absolute")) {
        const auto at = optionalTime(r, 3);
        if (!at)
            return std::nullopt;
        reminder.kind = Reminder::Kind::absolute(*at);
    } else if (kind == QLatin1String("due_offset")) {
        // Row::integer reads NULL as 0, which is itself a usable offset, so a missing one has to
        // be caught here.
        if (r.isNull(4))
            return std::nullopt;
        reminder.kind = Reminder::Kind::dueOffset(r.integer(4));
    } else if (kind == QLatin1String("next_check")) {
        reminder.kind = Reminder::Kind::nextCheck();
    } else {
        return std::nullopt;
    }
    reminder.id = r.text(0);
    reminder.taskID = r.text(1);
    reminder.dateOnlyHour = r.integer(5);
    reminder.dateOnlyMinute = r.integer(6);
    reminder.snoozedUntil = optionalTime(r, 7);
    reminder.generation = r.integer(8);
    reminder.enabled = r.integer(9) != 0;
    reminder.createdAt = requiredTime(r, 10);
    return reminder;
}

// The reverse of reminder(): the values for its columns 2, 3 and 4, in that order, with NULL where
// the kind has no use for a column. An offset of 30 minutes gives "due_offset", NULL, 30.
SQLValues reminderKindValues(const Reminder::Kind &kind)
{
    switch (kind.type) {
    case Reminder::Kind::Type::absolute:
        return {QStringLiteral("absolute"), timestamp(kind.at), SQLValue()};
    case Reminder::Kind::Type::dueOffset:
        return {QStringLiteral("due_offset"), SQLValue(), SQLValue::integer(kind.minutes)};
    case Reminder::Kind::Type::nextCheck:
        break;
    }
    return {QStringLiteral("next_check"), SQLValue(), SQLValue()};
}

// Absent unless both the rule and the anchor can be read, so a series that is returned has both.
std::optional<TaskSeries> series(const Row &row)
{
    const auto json = decodedJSON(row.bytes(1));
    if (!json)
        return std::nullopt;
    std::optional<RecurrenceRule> rule;
    try {
        rule = RecurrenceRule::fromJSON(*json);
    } catch (const std::exception &) {
        return std::nullopt; // a rule this program can't read
    }
    if (!rule)
        return std::nullopt;
    TaskSeries s;
    s.id = row.text(0);
    s.rule = *rule;
    const QString zone = row.text(5);
    // Only the exact text "date" selects the day in column 3. Any other text, NULL included, takes
    // the instant branch and then needs a readable time in column 4.
    if (row.text(2) == QLatin1String("date")) {
        const auto day = row.isNull(3) ? std::nullopt : LocalDate::parse(row.text(3));
        if (!day)
            return std::nullopt;
        s.anchor = When::date(*day, zone);
    } else {
        const auto at = optionalTime(row, 4);
        if (!at)
            return std::nullopt;
        s.anchor = When::instant(*at, zone);
    }
    s.active = row.integer(6) != 0;
    s.revision = row.integer(7);
    return s;
}

} // namespace tovra::Rows
