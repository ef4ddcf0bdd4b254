// Texts of the Calendar window apart from its widgets: day and month titles, formatted at
// 00:00 GMT in GMT so that no time zone shifts the day, and the status line's choice (an
// account to sign in again, a failed refresh, a refresh running, the last update). Main thread.
#pragma once

#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

namespace CalendarDayText {
// Weekday, day, month and year as the locale writes a complete date.
QString full(LocalDate day, const QLocale &locale = QLocale::system());
// The full month name and the year, in the locale's order.
QString month(LocalDate day, const QLocale &locale = QLocale::system());
} // namespace CalendarDayText

struct CalendarStatus {
    enum class Kind : std::uint8_t { none, signIn, failing, refreshing, updated };
    Kind kind = Kind::none;
    QString text;
    // The connection to reconnect (signIn only).
    QString connectionID;
    friend bool operator==(const CalendarStatus &, const CalendarStatus &) = default;

    // The first case that applies, naming only the first connection in its state.
    static CalendarStatus of(const std::vector<CalendarConnection> &connections, bool refreshing,
                             std::optional<Instant> lastRefresh, Instant now, const QLocale &locale = QLocale::system());
};

} // namespace tovra
