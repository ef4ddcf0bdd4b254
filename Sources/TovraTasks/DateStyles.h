// The locale's date styles that QLocale lacks, derived from its long format: medium
// ("Mar 7, 2024") and abbreviated with weekday ("Thu, Mar 7, 2024"). Pure; any thread.
#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>

class QDateTime;

namespace tovra::DateStyles {

QString mediumFormat(const QLocale &locale);
QString abbreviatedWithWeekdayFormat(const QLocale &locale);
// The medium date and the short time without seconds, in the moment's own zone ("Mar 7, 2024 9:41 AM").
QString mediumDateTime(const QLocale &locale, const QDateTime &moment);

} // namespace tovra::DateStyles
