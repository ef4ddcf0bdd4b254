// Folds the pages of one calendar fetch (complete or incremental) into the upserts and
// removals of the event cache. Pure, total and linear; any thread.
#pragma once

#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QStringList>

#include <vector>

namespace tovra {

struct CalendarReconcile {
    struct Result {
        std::vector<CalendarEvent> upserts;
        QStringList removedKeys;
        QStringList removedSeries; // provider event IDs, not keys
        QStringList cancelledKeys;
        friend bool operator==(const Result &, const Result &) = default;
    };

    // The pages' events are moved into the result.
    static Result incremental(std::vector<EventPage> pages, const QString &connectionID, const QString &calendarID);
    // `cached` is this calendar's cache; cached events of the window that the fetch didn't
    // account for are removed, unless they began before the window.
    static Result complete(std::vector<EventPage> pages, const DateInterval &window,
                           const std::vector<CalendarEvent> &cached, const QString &connectionID,
                           const QString &calendarID, const QTimeZone &zone);
};

} // namespace tovra
