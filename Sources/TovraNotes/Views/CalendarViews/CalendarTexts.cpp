#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraPlatform/RelativeTime.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

namespace tovra {

namespace AgendaTexts {

bool markerBefore(int position, const std::vector<CalendarEvent> &timed, Instant now, const QTimeZone &zone)
{
    int first = int(timed.size());
    for (int i = 0; i < int(timed.size()); ++i)
        if (timed[std::size_t(i)].time.sortStart(zone) > now) {
            first = i;
            break;
        }
    return position == first;
}

std::optional<QString> linkedNotesTitle(int count)
{
    if (count < 1)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("1 note");
    return QStringLiteral("%1 notes").arg(count);
}

Status status(const std::vector<CalendarConnection> &connections, std::optional<Instant> lastRefresh, Instant now,
              const QLocale &locale)
{
    for (const CalendarConnection &c : connections)
        if (c.status != ConnectionStatus::connected)
            return {Status::Kind::trouble, c.lastError.value_or(QStringLiteral("Couldn't refresh; showing saved events."))};
    if (lastRefresh) {
        const QString when = relativeTime(lastRefresh->secondsSince1970 - now.secondsSince1970, locale);
        if (now.secondsSince1970 - lastRefresh->secondsSince1970 > 3600)
            return {Status::Kind::stale, QStringLiteral("Saved events, last updated ") + when};
        return {Status::Kind::updated, QStringLiteral("Updated ") + when};
    }
    if (!connections.empty())
        return {Status::Kind::notRefreshed, QStringLiteral("Not refreshed yet")};
    return {};
}

QString dayTitle(LocalDate day, const QTimeZone &zone, const QLocale &locale)
{
    QString text = EventDateText::describe(EventTime::allDay(day, day.addingDays(1)), zone, locale);
    text.remove(QStringLiteral(", all day"));
    return text;
}

QString nowText(Instant now, const QTimeZone &zone, const QLocale &locale)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(now.secondsSince1970 * 1000), zone);
    return QStringLiteral("Now ") + shortTime(locale, at.time());
}

QString linkSheetTitle(const CalendarEvent &event)
{
    return QStringLiteral("Link \u201C") + event.title + QStringLiteral("\u201D to a Note");
}

} // namespace AgendaTexts

EventSummary EventSummary::of(const CalendarEvent &event, const std::optional<CalendarInfo> &calendar, bool showDate,
                              const QTimeZone &zone, const QLocale &locale)
{
    EventSummary summary;
    summary.title = event.title.isEmpty() ? QStringLiteral("Untitled event") : event.title;
    summary.struck = event.isCancelled();
    if (event.isCancelled())
        summary.badge = QStringLiteral("Canceled");
    else if (event.removedAt)
        summary.badge = QStringLiteral("No longer in the calendar");
    summary.detail = showDate ? EventDateText::describe(event.time, zone, locale)
                              : EventDateText::times(event.time, zone, locale);
    if (calendar) {
        summary.detail += QStringLiteral(" \u00B7 ") + calendar->name;
        summary.color = calendar->color;
    }
    return summary;
}

std::optional<QColor> colorFromHex(const std::optional<QString> &text)
{
    if (!text || text->size() != 7 || text->at(0) != QLatin1Char('#'))
        return std::nullopt;
    for (qsizetype i = 1; i < 7; ++i) {
        const QChar c = text->at(i);
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                         || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return std::nullopt;
    }
    return QColor(*text);
}

QColor calendarColor(const std::optional<QString> &text)
{
    if (const std::optional<QColor> color = colorFromHex(text))
        return *color;
    return QGuiApplication::palette().color(QPalette::Highlight);
}

DesktopCalendarAccess desktopCalendarAccess(bool serverAnswers)
{
    return serverAnswers ? DesktopCalendarAccess::allowed : DesktopCalendarAccess::refused;
}

} // namespace tovra
