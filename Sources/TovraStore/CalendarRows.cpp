/*
 * Turns rows of the calendar tables into model values by column position, so each function relies
 * on its select listing the columns in the expected order. Both event decoders get their time from
 * one shared helper and give up on the row when it finds none; the archive entry is built on top
 * of the local event decoder. Unknown statuses and unreadable attendee lists get a default, while
 * an unknown provider drops the connection.
 */
#include "TovraStore/CalendarRows.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraStore/Rows.h"

namespace tovra::Rows {

namespace {

// The time of an event row from its all-day flag and its date or instant columns.
std::optional<EventTime> eventTime(const Row &row, int allDay, int startAt, int endAt, int startDate, int endDate,
                                   int zone)
{
    // The flag alone decides which pair of columns counts: a row with all_day = 1 and only
    // start_at and end_at filled yields nothing, because the instants are not tried as a
    // substitute.
    if (row.integer(allDay) != 0) {
        if (row.isNull(startDate) || row.isNull(endDate))
            return std::nullopt;
        const auto start = LocalDate::parse(row.text(startDate));
        const auto end = LocalDate::parse(row.text(endDate));
        if (!start || !end)
            return std::nullopt;
        return EventTime::allDay(*start, *end);
    }
    const auto start = optionalTime(row, startAt);
    const auto end = optionalTime(row, endAt);
    if (!start || !end)
        return std::nullopt;
    return EventTime::timed(*start, *end, row.optionalText(zone));
}

QStringList attendees(const Row &row, int column)
{
    if (row.isNull(column))
        return {};
    QStringList out;
    try {
        const JSONValue value = JSONValue::decode(row.text(column).toUtf8(), 192);
        // JSON that is not an array gives an empty list, and items that are not strings are
        // skipped: ["a", 3, "b"] gives a and b.
        if (const auto *array = value.arrayValue())
            for (const JSONValue &item : *array)
                if (const auto text = item.stringValue())
                    out.append(*text);
    } catch (const JSONError &) {
        return {}; // unreadable: no attendees
    } catch (const TooDeeplyNested &) {
        return {};
    }
    return out;
}

} // namespace

std::optional<CalendarEvent> event(const Row &row)
{
    const auto time = eventTime(row, 7, 8, 9, 10, 11, 12);
    if (!time)
        return std::nullopt;
    const QString status = row.text(13);
    // An unknown status reads as confirmed, so the event is kept.
    CalendarEvent e(row.text(1), row.text(2), row.text(3), row.optionalText(4), row.optionalText(5), row.text(6),
                    *time, EventStatuses::fromRaw(status).value_or(EventStatus::confirmed), row.optionalText(14),
                    row.optionalText(15), row.optionalText(16), attendees(row, 17), row.optionalText(18),
                    row.optionalText(19), requiredTime(row, 20), optionalTime(row, 21));
    // Assigned after construction, so the event carries the row's stored key whatever the
    // constructor set.
    e.key = row.text(0);
    return e;
}

std::optional<CalendarConnection> connection(const Row &row)
{
    const auto provider = CalendarProviderKinds::fromRaw(row.text(1));
    if (!provider)
        return std::nullopt;
    CalendarConnection c;
    c.id = row.text(0);
    c.provider = *provider;
    c.account = row.text(2);
    // Unlike the provider, an unknown status keeps the row and reads as failing.
    c.status = ConnectionStatuses::fromRaw(row.text(3)).value_or(ConnectionStatus::failing);
    c.lastSuccess = optionalTime(row, 4);
    c.lastError = row.optionalText(5);
    return c;
}

CalendarLink link(const Row &row)
{
    return {row.text(0), row.text(1), row.text(2), requiredTime(row, 3), optionalTime(row, 4)};
}

std::optional<CalendarEvent> localEvent(const Row &row)
{
    const auto time = eventTime(row, 2, 3, 4, 5, 6, 7);
    if (!time)
        return std::nullopt;
    LocalEventDraft draft;
    draft.title = row.text(1);
    draft.time = *time;
    draft.location = row.optionalText(8);
    draft.details = row.optionalText(9);
    return CalendarEvent::local(row.text(0), draft, row.integer(10), requiredTime(row, 11), optionalTime(row, 12));
}

std::optional<LibraryArchive::LocalEventEntry> localEventEntry(const Row &row)
{
    // Shares the first 13 columns with localEvent, so the extra created_at must stay at position
    // 13, after them.
    const auto event = localEvent(row);
    if (!event)
        return std::nullopt;
    LibraryArchive::LocalEventEntry entry;
    entry.id = row.text(0);
    entry.draft = event->draft();
    entry.revision = row.integer(10);
    entry.updatedAt = event->fetchedAt;
    entry.createdAt = optionalTime(row, 13).value_or(entry.updatedAt);
    entry.deletedAt = event->removedAt;
    return entry;
}

} // namespace tovra::Rows
