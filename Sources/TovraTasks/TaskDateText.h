// The short text of a due moment relative to now: "Yesterday", "Today", "Tomorrow", the
// weekday two to six days ahead, else the month and day as the locale writes them ("Mar 17",
// "17. März"), with the year when it isn't this year's; a timed moment adds a space and the
// locale's short time. Gregorian, in the given zone and locale. Pure; any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

namespace tovra::TaskDateText {

QString shortText(const When &when, Instant now, const QTimeZone &zone, const QLocale &locale);
// The long text of a due in its own zone (`When::timeZone`): the long date, with the short
// time for a timed due, then the zone's identifier in brackets.
QString fullText(const When &when, const QLocale &locale);

} // namespace tovra::TaskDateText
