// "March 2024", "2024年3月", "2024. március": a month with its year, in the order and forms the
// locale gives a month title (the wide month name as it stands alone). Any thread.
#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace tovra {

// REQUIRES: 1 <= month <= 12.
QString monthTitle(int year, int month, const QLocale &locale);

} // namespace tovra
