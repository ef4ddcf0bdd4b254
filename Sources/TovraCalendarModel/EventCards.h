// What notes show of calendar events: the title of a meeting note, the date and time
// texts of event cards and lists, and the content of an event card. Pure; any thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraFoundation/ID.h"

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

// Posted by the calendar sync whenever the events it holds for event cards change.
inline const char *const tovraEventsDidChange = "TovraEventsDidChange";

namespace MeetingNote {
// "Agenda", "Notes", "Decisions", "Action items".
QStringList headings();
// The event's title (or "Meeting"), " — " and its date in the medium style; an all-day
// event's date is taken at noon of its first day in `zone`.
QString title(const CalendarEvent &event, const QTimeZone &zone, const QLocale &locale);
// The event card, then each heading (level 2, a fresh anchor) followed by an empty paragraph.
std::vector<Block> blocks(const QString &linkID,
                          const std::function<QString()> &makeID = [] { return ID::make(); });
} // namespace MeetingNote

namespace EventDateText {
// One line: "Thu, Mar 7, 2024, 10:00 AM–11:00 AM", or both days when it spans midnight.
QString describe(const EventTime &time, const QTimeZone &zone, const QLocale &locale);
// The time range alone: "All day", "10:00–11:00", or with weekdays when it spans days.
QString times(const EventTime &time, const QTimeZone &zone, const QLocale &locale);
// As `times`, on two lines.
QString stackedTimes(const EventTime &time, const QTimeZone &zone, const QLocale &locale);
// A timed event whose start and end fall on different days in `zone`.
bool spansDays(const EventTime &time, const QTimeZone &zone);
// The event's own zone when it is known and isn't the display zone.
std::optional<QString> originalZone(const EventTime &time, const QTimeZone &zone);
} // namespace EventDateText

struct EventCardContent {
    enum class Kind : std::uint8_t { event, loading, unavailable };
    Kind kind = Kind::loading;
    CalendarEvent event;
    std::optional<QString> calendar;
    std::optional<QString> color;
    bool stale = false;

    static EventCardContent shows(CalendarEvent event, std::optional<QString> calendar,
                                  std::optional<QString> color, bool stale)
    {
        return {Kind::event, std::move(event), std::move(calendar), std::move(color), stale};
    }
    static EventCardContent loading() { return {}; }
    static EventCardContent unavailable() { return {Kind::unavailable, {}, {}, {}, false}; }

    friend bool operator==(const EventCardContent &, const EventCardContent &) = default;
};

} // namespace tovra
