/*
 * Formats times by taking the locale's own short pattern, cutting its seconds and handing the rest
 * back to the locale, so "HH:mm:ss" gives "HH:mm" and field order stays local.
 */
#include "TovraFoundation/ShortTimes.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

namespace tovra {

QString withoutSeconds(QString format)
{
    format.remove(QStringLiteral(":ss"));
    format.remove(QStringLiteral(".ss"));
    return format;
}

QString shortTime(const QLocale &locale, const QTime &time)
{
    return locale.toString(time, withoutSeconds(locale.timeFormat(QLocale::ShortFormat)));
}

QString shortDateTime(const QLocale &locale, const QDateTime &moment)
{
    return locale.toString(moment, withoutSeconds(locale.dateTimeFormat(QLocale::ShortFormat)));
}

} // namespace tovra
