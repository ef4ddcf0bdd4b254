/*
 * Writes the calendar tables: connections, calendars and cached events. Changes that span several
 * statements run in one immediate transaction, with the removal time taken once before it begins
 * so that all rows removed together carry the same stamp. Calendar replacement and refresh both
 * hand the keys they drop to removeEvents, which decides for each key between a tombstone and a
 * real delete. Removing a connection does not use that rule and treats its events as one group.
 */
#include "TovraStore/CalendarWriter.h"

#include <QtCore/QSet>
#include <QtCore/QTimeZone>

namespace tovra {

namespace {

SQLValue optionalText(const std::optional<QString> &text)
{
    return text ? SQLValue(*text) : SQLValue();
}

// Instants are stored as the stamp's text; an absent one is bound as NULL, which the coalesce
// calls below depend on.
SQLValue optionalTime(const std::optional<Instant> &instant)
{
    return instant ? SQLValue(StoreWriter::stamp(*instant).text) : SQLValue();
}

std::vector<QString> toVector(const QStringList &list)
{
    return {list.begin(), list.end()};
}

} // namespace

void CalendarWriter::saveConnection(const CalendarConnection &c)
{
    m_db->execute("INSERT INTO calendar_connections (id, provider, account, status, last_success, last_error, created_at)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET account = excluded.account,"
                  " status = excluded.status, last_success = excluded.last_success, last_error = excluded.last_error",
                  {c.id, CalendarProviderKinds::rawValue(c.provider), c.account, ConnectionStatuses::rawValue(c.status),
                   optionalTime(c.lastSuccess), optionalText(c.lastError), now().text});
}

void CalendarWriter::updateConnectionStatus(const CalendarConnection &c)
{
    m_db->execute("UPDATE calendar_connections SET status = ?, last_success = ?, last_error = ? WHERE id = ?",
                  {ConnectionStatuses::rawValue(c.status), optionalTime(c.lastSuccess), optionalText(c.lastError), c.id});
}

void CalendarWriter::removeConnection(const QString &id, bool removeCachedEvents)
{
    const Stamp stamp = now();
    m_db->transaction("IMMEDIATE", [&] {
        m_db->execute("DELETE FROM calendar_connections WHERE id = ?", {id});
        // This choice covers all events of the connection, whether or not a note shows them. When
        // they stay, coalesce keeps an earlier removal time: an event removed on Monday is still
        // dated Monday if the connection goes on Friday.
        if (removeCachedEvents)
            m_db->execute("DELETE FROM calendar_events WHERE connection_id = ?", {id});
        else
            m_db->execute("UPDATE calendar_events SET removed_at = coalesce(removed_at, ?) WHERE connection_id = ?",
                          {stamp.text, id});
    });
}

void CalendarWriter::replaceCalendars(const std::vector<CalendarInfo> &calendars, const QString &connectionID)
{
    const Stamp stamp = now();
    m_db->transaction("IMMEDIATE", [&] {
        QSet<QString> given;
        for (const CalendarInfo &c : calendars)
            given.insert(c.calendarID);
        const auto stored = m_db->query("SELECT calendar_id FROM calendars WHERE connection_id = ?", {connectionID},
                                        [](const Row &r) { return r.text(0); });
        // With a and b stored and b and c given, this loop drops a, and the loop after it updates
        // b and inserts c.
        for (const QString &calendarID : stored) {
            if (given.contains(calendarID))
                continue;
            m_db->execute("DELETE FROM calendars WHERE connection_id = ? AND calendar_id = ?", {connectionID, calendarID});
            // Tombstones are left out, so a row already removed is not looked at again, even if no
            // note shows it any more.
            const auto keys = m_db->query(
                "SELECT key FROM calendar_events WHERE connection_id = ? AND calendar_id = ? AND removed_at IS NULL",
                {connectionID, calendarID}, [](const Row &r) { return r.text(0); });
            removeEvents(QStringList(keys.begin(), keys.end()), stamp);
        }
        // The conflict branch leaves out selected, so the value in the list counts only for a
        // calendar that is new here. The cursor is not named either and survives a rename.
        for (const CalendarInfo &c : calendars)
            m_db->execute("INSERT INTO calendars (connection_id, calendar_id, name, color, selected) VALUES (?, ?, ?, ?, ?)"
                          " ON CONFLICT (connection_id, calendar_id) DO UPDATE SET name = excluded.name,"
                          " color = excluded.color",
                          {connectionID, c.calendarID, c.name, optionalText(c.color), SQLValue::integer(c.selected ? 1 : 0)});
    });
}

void CalendarWriter::setCalendarSelected(const QString &connectionID, const QString &calendarID, bool selected)
{
    m_db->execute("UPDATE calendars SET selected = ? WHERE connection_id = ? AND calendar_id = ?",
                  {SQLValue::integer(selected ? 1 : 0), connectionID, calendarID});
}

void CalendarWriter::removeEvents(const QStringList &keys, const Stamp &stamp)
{
    for (const QString &key : keys) {
        // A link alone does not count as showing the event: a calendar block must point to that
        // link. An event whose links have no block left is therefore deleted.
        const bool shown = m_db->queryOne("SELECT EXISTS (SELECT 1 FROM calendar_links l JOIN calendar_blocks b"
                                          " ON b.link_id = l.id WHERE l.event_key = ?)",
                                          {key}, [](const Row &r) { return r.boolean(0); })
                               .value_or(false);
        if (shown)
            m_db->execute("UPDATE calendar_events SET removed_at = coalesce(removed_at, ?) WHERE key = ?",
                          {stamp.text, key});
        else
            m_db->execute("DELETE FROM calendar_events WHERE key = ?", {key});
    }
}

void CalendarWriter::applyRefresh(const CalendarReconcile::Result &result, const QString &connectionID,
                                  const QString &calendarID, const std::optional<QString> &cursor, bool keepCursor,
                                  const std::optional<Instant> &windowEnd)
{
    const Stamp stamp = now();
    m_db->transaction("IMMEDIATE", [&] {
        // Checked inside the transaction, because the calendar may have been dropped while the
        // fetch was running. Without it, the inserts below would bring back events for a calendar
        // that is gone.
        const bool known = m_db->queryOne("SELECT EXISTS (SELECT 1 FROM calendars WHERE connection_id = ? AND calendar_id = ?)",
                                          {connectionID, calendarID}, [](const Row &r) { return r.boolean(0); })
                               .value_or(false);
        if (!known)
            return;
        for (const CalendarEvent &e : result.upserts) {
            const EventTime &t = e.time;
            const bool allDay = t.isAllDay();
            // Gives all-day and timed events one comparable column: an all-day event on the 3rd
            // sorts as 00:00 UTC on the 3rd, whatever zone the reader is in.
            const QString sortStart = allDay ? StoreWriter::stamp(t.startDay().instant(0, 0, QTimeZone::utc())).text
                                             : StoreWriter::stamp(t.start()).text;
            // Exactly one pair of time columns is filled and the other set to NULL, also on
            // update, so an event that changes from timed to all-day keeps no old instants. The
            // end date is exclusive: a one-day event on the 3rd stores the 4th. Setting removed_at
            // to NULL brings a tombstone back to life when its event is fetched again. The
            // numbered parameters let the update reuse the insert's values.
            m_db->execute(
                "INSERT INTO calendar_events (key, connection_id, calendar_id, provider_event_id, series_id,"
                " original_start, title, all_day, start_at, end_at, start_date, end_date, time_zone, status, location,"
                " conference_url, organizer, attendees, details, revision, fetched_at, removed_at, sort_start)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,"
                " NULL, ?22) ON CONFLICT (key) DO UPDATE SET series_id = ?5, original_start = ?6, title = ?7,"
                " all_day = ?8, start_at = ?9, end_at = ?10, start_date = ?11, end_date = ?12, time_zone = ?13,"
                " status = ?14, location = ?15, conference_url = ?16, organizer = ?17, attendees = ?18, details = ?19,"
                " revision = ?20, fetched_at = ?21, removed_at = NULL, sort_start = ?22",
                {e.key, connectionID, calendarID, e.providerEventID, optionalText(e.seriesID),
                 optionalText(e.originalStart), e.title, SQLValue::integer(allDay ? 1 : 0),
                 allDay ? SQLValue() : SQLValue(StoreWriter::stamp(t.start()).text),
                 allDay ? SQLValue() : SQLValue(StoreWriter::stamp(t.end()).text),
                 allDay ? SQLValue(t.startDay().description()) : SQLValue(),
                 allDay ? SQLValue(t.endDayExclusive().description()) : SQLValue(),
                 allDay ? SQLValue() : optionalText(t.timeZone()), EventStatuses::rawValue(e.status),
                 optionalText(e.location), optionalText(e.conferenceURL), optionalText(e.organizer),
                 StoreWriter::jsonArray(toVector(e.attendees)), optionalText(e.details), optionalText(e.revision),
                 StoreWriter::stamp(e.fetchedAt).text, sortStart});
        }
        // Runs after the upserts, so a key present in both lists ends up removed.
        removeEvents(result.removedKeys, stamp);
        // A cancelled event stays as a row with its text and only changes status; a key with no
        // row changes nothing.
        for (const QString &key : result.cancelledKeys)
            m_db->execute("UPDATE calendar_events SET status = 'cancelled', fetched_at = ? WHERE key = ?",
                          {stamp.text, key});
        // Three cases: keepCursor leaves both columns alone; a new cursor replaces the old one,
        // and keeps the stored window end if none is given; no cursor clears both, so a window end
        // never stays behind without its cursor.
        if (!keepCursor) {
            if (cursor)
                m_db->execute("UPDATE calendars SET cursor = ?, cursor_window_end = coalesce(?, cursor_window_end)"
                              " WHERE connection_id = ? AND calendar_id = ?",
                              {*cursor, optionalTime(windowEnd), connectionID, calendarID});
            else
                m_db->execute("UPDATE calendars SET cursor = NULL, cursor_window_end = NULL"
                              " WHERE connection_id = ? AND calendar_id = ?",
                              {connectionID, calendarID});
        }
        // Comes after the upserts, so it also catches occurrences stored just above. The ids
        // travel as one JSON parameter, which keeps the statement the same for a list of any
        // length. Events without a series have a NULL series_id and never match.
        if (!result.removedSeries.isEmpty()) {
            const auto keys = m_db->query(
                "SELECT key FROM calendar_events WHERE connection_id = ? AND calendar_id = ? AND removed_at IS NULL"
                " AND series_id IN (SELECT value FROM json_each(?))",
                {connectionID, calendarID, StoreWriter::jsonArray(toVector(result.removedSeries))},
                [](const Row &r) { return r.text(0); });
            removeEvents(QStringList(keys.begin(), keys.end()), stamp);
        }
        // Part of the same transaction, so the connection is marked connected only together with
        // the stored changes.
        m_db->execute("UPDATE calendar_connections SET status = 'connected', last_success = ?, last_error = NULL"
                      " WHERE id = ?",
                      {stamp.text, connectionID});
    });
}

} // namespace tovra
