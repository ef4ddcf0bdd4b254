#include "TovraPlatform/MonthTitle.h"

#include "TovraPlatform/DateTemplate.h"

namespace tovra {

QString monthTitle(int year, int month, const QLocale &locale)
{
    if (auto title = dateFromTemplate(QDate(year, month, 1), locale, u"yMMMM"))
        return *title;
    return locale.standaloneMonthName(month, QLocale::LongFormat) + QLatin1Char(' ') + QString::number(year);
}

} // namespace tovra
