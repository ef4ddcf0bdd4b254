// The texts and small decisions of the agenda and the event rows, apart from their widgets:
// where the now marker stands, the linked-notes button's title, the status line's case, the
// day title, which conference links may open, an event's summary lines, calendar colours and
// this computer's calendar access. Main thread only (colours read the application palette).
#pragma once

#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtGui/QColor>

#include <optional>
#include <vector>

namespace tovra {

namespace AgendaTexts {

// Whether the now marker stands just before `position` of the timed events: before the first
// event that starts strictly later than `now`, or after them all.
bool markerBefore(int position, const std::vector<CalendarEvent> &timed, Instant now, const QTimeZone &zone);
// None for 0, "1 note", "3 notes".
std::optional<QString> linkedNotesTitle(int count);

struct Status {
    enum class Kind : std::uint8_t { none, trouble, stale, updated, notRefreshed };
    Kind kind = Kind::none;
    QString text;
    friend bool operator==(const Status &, const Status &) = default;
};
// The status line's message: the first troubled connection, an old or a recent refresh, a
// connection never refreshed, or nothing without connections.
Status status(const std::vector<CalendarConnection> &connections, std::optional<Instant> lastRefresh, Instant now,
              const QLocale &locale = QLocale::system());

// The day as event cards write it, never with ", all day".
QString dayTitle(LocalDate day, const QTimeZone &zone, const QLocale &locale = QLocale::system());
// "Now 10:00".
QString nowText(Instant now, const QTimeZone &zone, const QLocale &locale = QLocale::system());
// The note picker's heading for linking the event.
QString linkSheetTitle(const CalendarEvent &event);

} // namespace AgendaTexts

// One event's summary: the title ("Untitled event" when empty), struck through when cancelled,
// its badge, and the second line of date or times and the calendar's name.
struct EventSummary {
    QString title;
    bool struck = false;
    std::optional<QString> badge;
    QString detail;
    std::optional<QString> color;

    static EventSummary of(const CalendarEvent &event, const std::optional<CalendarInfo> &calendar, bool showDate,
                           const QTimeZone &zone, const QLocale &locale = QLocale::system());
};

// Exactly "#RRGGBB"; anything else is none.
std::optional<QColor> colorFromHex(const std::optional<QString> &text);
// The calendar's colour, or the accent colour.
QColor calendarColor(const std::optional<QString> &text);

// This computer's calendars as the views see them: readable while Evolution Data Server answers
// on the session bus. There is no prompt, so never `notAsked`.
enum class DesktopCalendarAccess : std::uint8_t { notAsked, allowed, refused };
DesktopCalendarAccess desktopCalendarAccess(bool serverAnswers);

} // namespace tovra
