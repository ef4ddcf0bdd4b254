// "5 minutes ago", "yesterday", "in 2 hours": an offset from now in seconds (negative: in the
// past) in words of the locale (near days named where the locale has names, units written
// out). Any thread.
#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace tovra {

QString relativeTime(double seconds, const QLocale &locale = QLocale::system());

} // namespace tovra
