/*
 * Turns a due into text, either relative to today or in full. shortText compares calendar days in
 * the caller's zone and picks a word, a weekday or a date, whereas fullText keeps to the due's own
 * zone and names it. Both add the clock time only for a timed due.
 */
#include "TovraTasks/TaskDateText.h"

#include "TovraFoundation/ShortTimes.h"
#include "TovraPlatform/DateTemplate.h"
#include "TovraTasks/DateStyles.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>

namespace tovra::TaskDateText {

namespace {

// The locale's form of the template, or Qt's nearest format when its data can't be read.
template <typename Fallback>
QString monthAndDay(QDate date, const QLocale &locale, QStringView skeleton, Fallback fallback)
{
    // The fallback is a callable, so its format is worked out only when the template yields
    // nothing.
    if (auto text = dateFromTemplate(date, locale, skeleton))
        return *std::move(text);
    return locale.toString(date, fallback());
}

} // namespace

QString shortText(const When &when, Instant now, const QTimeZone &zone, const QLocale &locale)
{
    const LocalDate day = when.day(zone);
    const LocalDate today = LocalDate::in(now, zone);
    // Counts calendar days, not 24-hour spans: at 23:50, a due at 00:10 is one day ahead and reads
    // "Tomorrow". Weekday names stop at six, because seven days ahead has the same name as today.
    const std::int64_t ahead = day.daysSinceEpoch() - today.daysSinceEpoch();
    const QDate date(int(day.year), int(day.month), int(day.day));
    QString text;
    if (ahead == -1)
        text = QStringLiteral("Yesterday");
    else if (ahead == 0)
        text = QStringLiteral("Today");
    else if (ahead == 1)
        text = QStringLiteral("Tomorrow");
    else if (ahead >= 2 && ahead <= 6)
        text = locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
    else if (day.year == today.year)
        text = monthAndDay(date, locale, u"MMMd", [&] { return QStringLiteral("MMM d"); });
    else
        text = monthAndDay(date, locale, u"yMMMd", [&] { return DateStyles::mediumFormat(locale); });
    if (!when.isDateOnly()) {
        // Uses the zone that chose the day, so that day and clock time agree.
        const QDateTime at = when.instantValue().toDateTime().toTimeZone(zone);
        text += QLatin1Char(' ') + shortTime(locale, at.time());
    }
    return text;
}

QString fullText(const When &when, const QLocale &locale)
{
    const QTimeZone zone = when.timeZone();
    // Noon stands in for a day without a time: clock changes around midnight can't push it onto a
    // neighbouring date.
    const Instant at = when.isDateOnly() ? when.dateValue().instant(12, 0, zone) : when.instantValue();
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(at.millis(), zone);
    QString text = locale.toString(dt.date(), QLocale::LongFormat);
    if (!when.isDateOnly())
        text += QLatin1Char(' ') + shortTime(locale, dt.time());
    return text + QStringLiteral(" (") + when.timeZoneID() + QLatin1Char(')');
}

} // namespace tovra::TaskDateText
