// Events of a desktop calendar store, given as iCalendar objects (one VEVENT, or a VCALENDAR
// holding some), as calendar events in a window: recurrences (RRULE, RDATE, EXDATE) expanded
// inside the window only, changed occurrences (RECURRENCE-ID) in place of theirs, TZID read
// through the system's zones and floating times in the local zone. Pure; any thread.
#pragma once

#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QByteArray>
#include <QtCore/QTimeZone>

#include <vector>

namespace tovra {

struct IcsEvents {
    // More occurrences than this in one read make it invalidResponse: an endless rule must not
    // expand without bound.
    static constexpr int maxOccurrences = 10000;

    // Throws CalendarSyncError invalidResponse past the limits; an object that isn't iCalendar,
    // or an event without a start, is left out.
    static std::vector<CalendarEvent> read(const std::vector<QByteArray> &objects, const DateInterval &window,
                                           const QString &connectionID, const QString &calendarID,
                                           const QTimeZone &localZone, Instant now);
};

} // namespace tovra
