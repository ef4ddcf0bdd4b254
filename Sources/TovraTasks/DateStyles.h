// The locale's date styles that QLocale lacks, derived from its long format: medium
// ("Mar 7, 2024") and abbreviated with weekday ("Thu, Mar 7, 2024"). Pure; any thread.
#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace tovra::DateStyles {

QString mediumFormat(const QLocale &locale);
QString abbreviatedWithWeekdayFormat(const QLocale &locale);

} // namespace tovra::DateStyles
