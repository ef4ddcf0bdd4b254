// The writer's calendar mirror: connections, their calendars with the fetch cursors,
// and the cache of fetched events. An event that some note still shows is kept as a
// removed row (a tombstone) instead of being deleted, so its card keeps its text.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraCalendarModel/CalendarReconcile.h"
#include "TovraStore/StoreWriter.h"

#include <optional>
#include <vector>

namespace tovra {

class CalendarWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // One statement: inserts, or on an existing id replaces account, status and outcome
    // (provider and the first save time stay).
    void saveConnection(const CalendarConnection &connection);
    // Status, last success and last error of the connection; a missing row changes nothing.
    void updateConnectionStatus(const CalendarConnection &connection);
    // Own transaction: the connection and its calendars go; its events go too, or stay as
    // tombstones. Links and cards are not touched.
    void removeConnection(const QString &id, bool removeCachedEvents);
    // Own transaction: calendars missing from the list go with their live events (the removal
    // rule); the listed ones are inserted or renamed, keeping the user's choice and cursor.
    void replaceCalendars(const std::vector<CalendarInfo> &calendars, const QString &connectionID);
    void setCalendarSelected(const QString &connectionID, const QString &calendarID, bool selected);
    // Inside the caller's transaction: an event shown by a note becomes a tombstone (an
    // earlier removal time stays), any other is deleted.
    void removeEvents(const QStringList &keys, const Stamp &stamp);
    // Own transaction: stores one fetch's changes with the new cursor and marks the
    // connection connected. Nothing at all for a calendar that no longer has a row.
    void applyRefresh(const CalendarReconcile::Result &result, const QString &connectionID,
                      const QString &calendarID, const std::optional<QString> &cursor, bool keepCursor,
                      const std::optional<Instant> &windowEnd);
};

} // namespace tovra
