/*
 * Derives date styles by editing the pattern of the locale's long format, so the order of day,
 * month and year stays the locale's own. The medium style is the long one without its weekday and
 * with a short month.
 */
#include "TovraTasks/DateStyles.h"

#include "TovraFoundation/ShortTimes.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

namespace tovra::DateStyles {

namespace {

QString abbreviateMonth(QString format)
{
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format;
}

} // namespace

QString longFormat(const QLocale &locale)
{
    QString f = locale.dateFormat(QLocale::LongFormat);
    // Drop the weekday with the separator that ties it to the rest.
    static const QRegularExpression weekdayFirst(QStringLiteral("^dddd[,.]?\\s*"));
    // Covers a weekday that isn't in front: "d MMMM yyyy, dddd" becomes "d MMMM yyyy".
    static const QRegularExpression weekdayLater(QStringLiteral("\\s*,?\\s*dddd"));
    f.remove(weekdayFirst);
    f.remove(weekdayLater);
    return f.trimmed();
}

QString mediumFormat(const QLocale &locale)
{
    return abbreviateMonth(longFormat(locale));
}

QString abbreviatedWithWeekdayFormat(const QLocale &locale)
{
    QString f = abbreviateMonth(locale.dateFormat(QLocale::LongFormat));
    // "dddd, MMMM d, yyyy" gives "ddd, MMM d, yyyy"; a pattern without a weekday gets one put in
    // front below.
    if (f.contains(QStringLiteral("dddd")))
        return f.replace(QStringLiteral("dddd"), QStringLiteral("ddd"));
    return QStringLiteral("ddd, ") + f;
}

QString mediumDateTime(const QLocale &locale, const QDateTime &moment)
{
    return locale.toString(moment.date(), mediumFormat(locale)) + QLatin1Char(' ') + shortTime(locale, moment.time());
}

} // namespace tovra::DateStyles
