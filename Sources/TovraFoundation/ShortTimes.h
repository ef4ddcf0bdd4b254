// Times as people read them: the locale's short form without seconds. Qt's C locale (a session
// without LANG) has "HH:mm:ss" as its short time, which no row, card or sheet wants. Pure.
#pragma once

#include <QtCore/QString>

class QDateTime;
class QLocale;
class QTime;

namespace tovra {

// A time or date-and-time format with its seconds (":ss", ".ss") taken out.
QString withoutSeconds(QString format);
QString shortTime(const QLocale &locale, const QTime &time);
QString shortDateTime(const QLocale &locale, const QDateTime &moment);

} // namespace tovra
