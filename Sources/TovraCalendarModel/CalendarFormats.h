// The calendar services' JSON answers as calendar values: calendar lists and event pages of the
// Google Calendar API and of Microsoft Graph, their instants and HTML descriptions. Pure: no
// network, clock or state; any thread. A whole answer fails only with CalendarSyncError
// invalidResponse (nesting past 192, not JSON, no list member); below the list every element
// and member degrades on its own.
#pragma once

#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

namespace tovra {

class JSONValue;

// One page of a calendar list: its calendars in answer order and the next-page marker.
struct CalendarListPage {
    std::vector<CalendarInfo> calendars;
    std::optional<QString> nextPage;
};

namespace CalendarFormats {
inline constexpr int maxDepth = 192;
} // namespace CalendarFormats

struct GoogleCalendarFormat {
    static CalendarListPage calendars(const QByteArray &body, const QString &connectionID);
    static EventPage page(const QByteArray &body, const QString &connectionID, const QString &calendarID,
                          Instant fetchedAt);
    // The "start" and "end" members of an event, either absent.
    static std::optional<EventTime> time(const JSONValue *start, const JSONValue *end);
};

struct GraphCalendarFormat {
    static CalendarListPage calendars(const QByteArray &body, const QString &connectionID);
    static EventPage page(const QByteArray &body, const QString &connectionID, const QString &calendarID,
                          Instant fetchedAt);
    static std::optional<EventTime> time(const JSONValue &event);
};

// An RFC 3339 date-time: "yyyy-MM-ddTHH:mm:ss", an optional fraction and "Z" or "+hh:mm"/"-hh:mm".
// With `assumeUTC` a text without any zone is read as UTC; without it such a text is refused.
// Fractions past milliseconds are cut, not rounded.
std::optional<Instant> parseInstant(const std::optional<QString> &text, bool assumeUTC);

// Tags out, a line break for br, p*, div and li tags, and six entities decoded; never fails.
QString plainText(const QString &markup);

} // namespace tovra
