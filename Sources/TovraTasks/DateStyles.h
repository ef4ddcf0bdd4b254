// The locale's date styles that QLocale lacks, derived from its long format: long without the
// weekday ("March 7, 2024"), medium ("Mar 7, 2024") and abbreviated with weekday
// ("Thu, Mar 7, 2024"). Pure; any thread.
#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>

class QDateTime;

namespace tovra::DateStyles {

QString mediumFormat(const QLocale &locale);
// The long format without its weekday: "March 7, 2024".
QString longFormat(const QLocale &locale);
QString abbreviatedWithWeekdayFormat(const QLocale &locale);
// The medium date and the short time without seconds, in the moment's own zone ("Mar 7, 2024 9:41 AM").
QString mediumDateTime(const QLocale &locale, const QDateTime &moment);

} // namespace tovra::DateStyles
