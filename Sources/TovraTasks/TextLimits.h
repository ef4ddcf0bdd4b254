// Length limits counted in user-perceived characters, shared by the task and
// calendar values. Pure functions; any thread.
#pragma once

#include <QtCore/QString>

namespace tovra::TextLimits {

// The number of user-perceived characters, stopping early once it passes `limit` (-1: no limit).
qsizetype characterCount(const QString &text, qsizetype limit = -1);
// The first `max` user-perceived characters; a character is never split.
QString firstCharacters(const QString &text, qsizetype max);
// Whether `c` is Unicode White_Space.
bool isWhiteSpace(char32_t c);

} // namespace tovra::TextLimits

namespace tovra::TextLimits {
// Ordinary text order: Unicode code points of the canonically composed texts (<0, 0, >0).
int compareText(const QString &a, const QString &b);
} // namespace tovra::TextLimits
