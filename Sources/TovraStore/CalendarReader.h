// Reads of the calendar mirror and the application's own calendar: connections,
// calendars and cursors, the events of a time range, one event by key and the event
// search. Statements only, on whichever connection is given (the store's reader), on the
// thread that owns it. Rows that don't decode are left out.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraSyncItems/LibraryArchive.h"
#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QTimeZone>

#include <map>
#include <optional>
#include <vector>

namespace tovra::CalendarReader {

// By first save, then id.
std::vector<CalendarConnection> connections(Connection &db);
// One connection's calendars by name (NOCASE), or all by connection, then name.
std::vector<CalendarInfo> calendars(Connection &db, const std::optional<QString> &connectionID);
std::optional<QString> cursor(Connection &db, const QString &connectionID, const QString &calendarID);
std::optional<Instant> cursorWindowEnd(Connection &db, const QString &connectionID, const QString &calendarID);
// Both of every calendar of the connection, by calendar id.
std::map<QString, std::pair<std::optional<QString>, std::optional<Instant>>> cursors(Connection &db,
                                                                                    const QString &connectionID);
// The whole cache of one calendar, tombstones included, unsorted.
std::vector<CalendarEvent> cachedEvents(Connection &db, const QString &connectionID, const QString &calendarID);
// The events of shown calendars (and live local events) meeting [from, to), by start in `zone`, then key.
std::vector<CalendarEvent> events(Connection &db, Instant from, Instant to, bool includeLocal, const QTimeZone &zone);
// Any cached event, or a local one in the trash or not.
std::optional<CalendarEvent> event(Connection &db, const QString &key);
// Live events of shown calendars and live local events whose title, location or an
// attendee contains `query` (ASCII letters in any case), nearest to `now` first; every
// match for a negative limit.
std::vector<CalendarEvent> searchEvents(Connection &db, const QString &query, int limit, Instant now);
// The local event with that id, in the trash or not.
std::optional<CalendarEvent> localEvent(Connection &db, const QString &id);

// The links whose cards the note's document holds, live or not, by creation then id.
std::vector<CalendarLink> linksOfNote(Connection &db, const QString &noteID);
// The live links of an event, by creation.
std::vector<CalendarLink> linksOfEvent(Connection &db, const QString &eventKey);
// The links with those ids, in any state and order.
std::vector<CalendarLink> links(Connection &db, const std::vector<QString> &ids);
// Per event key, the notes outside the trash holding a card of any of its links; keys
// without such a note are absent.
std::map<QString, int> linkedNoteCounts(Connection &db, const std::vector<QString> &eventKeys);
// Those notes' ids, most recently updated first.
std::vector<QString> linkedNoteIDs(Connection &db, const QString &eventKey);

// Every local event (the trash included) and every link to one, by creation then id.
std::vector<LibraryArchive::LocalEventEntry> allLocalEvents(Connection &db);
std::vector<LibraryArchive::LocalEventLink> allLocalEventLinks(Connection &db);

// The text with backslash, "%" and "_" escaped for LIKE ... ESCAPE '\'.
QString escapedLike(const QString &text);

} // namespace tovra::CalendarReader
