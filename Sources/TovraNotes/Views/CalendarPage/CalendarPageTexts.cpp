/*
 * Turns calendar dates and the state of the calendar connections into display text. Both date
 * functions read the same LocalDate fields, and the status function goes through its cases in a
 * fixed order and returns at the first match.
 */
#include "TovraNotes/Views/CalendarPage/CalendarPageTexts.h"

#include "TovraPlatform/MonthTitle.h"
#include "TovraPlatform/RelativeTime.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

namespace tovra {

namespace {

// The day's 00:00 in GMT, shown in GMT.
QDateTime calendarPageMidnight(LocalDate day)
{
    return QDateTime(QDate(int(day.year), int(day.month), int(day.day)), QTime(0, 0), QTimeZone::utc());
}

} // namespace

QString CalendarDayText::full(LocalDate day, const QLocale &locale)
{
    return locale.toString(calendarPageMidnight(day).date(), QLocale::LongFormat);
}

QString CalendarDayText::month(LocalDate day, const QLocale &locale)
{
    return monthTitle(int(day.year), int(day.month), locale);
}

CalendarStatus CalendarStatus::of(const std::vector<CalendarConnection> &connections, bool refreshing,
                                  std::optional<Instant> lastRefresh, Instant now, const QLocale &locale)
{
    // A separate pass over the whole list puts sign-in ahead of failure whatever the order: with a
    // failing account first and one needing sign-in second, the second is reported.
    for (const CalendarConnection &connection : connections)
        if (connection.status == ConnectionStatus::needsReconnect)
            return {Kind::signIn,
                    connection.account + QStringLiteral(" needs you to sign in again. Showing its saved events."),
                    connection.id};
    for (const CalendarConnection &connection : connections)
        if (connection.status == ConnectionStatus::failing) {
            QString text = QStringLiteral("Couldn't refresh ") + connection.account
                + QStringLiteral("; showing saved events");
            // The difference is negative for a past moment: a success at 1000 s seen at 1300 s
            // gives -300. With no earlier success the sentence ends after "saved events".
            if (connection.lastSuccess)
                text += QStringLiteral(" from ")
                    + relativeTime(connection.lastSuccess->secondsSince1970 - now.secondsSince1970, locale);
            return {Kind::failing, text + QLatin1Char('.'), {}};
        }
    if (refreshing)
        return {Kind::refreshing, QStringLiteral("Refreshing calendars\u2026"), {}};
    if (lastRefresh)
        return {Kind::updated,
                QStringLiteral("Calendars updated ")
                    + relativeTime(lastRefresh->secondsSince1970 - now.secondsSince1970, locale),
                {}};
    // No case applied: the kind stays none and the text empty.
    return {};
}

} // namespace tovra
