/*
 * Measures, cuts and orders text by what a reader sees instead of by UTF-16 units. Counting and
 * cutting walk grapheme boundaries, so a letter with its combining accent is one character.
 * Ordering compares code points, after composing texts that may need it.
 */
#include "TovraTasks/TextLimits.h"

#include <QtCore/QTextBoundaryFinder>

namespace tovra::TextLimits {

// Counts at most one past `limit`: with limit 3, a text of ten characters gives 4, enough to tell
// that it's too long.
qsizetype characterCount(const QString &text, qsizetype limit)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (limit >= 0 && count > limit)
            break;
    }
    return count;
}

QString firstCharacters(const QString &text, qsizetype max)
{
    if (max <= 0)
        return QString();
    // A character takes at least one UTF-16 unit, so a text of `max` units or fewer can't hold
    // more than `max` characters.
    if (text.size() <= max)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype pos = 0;
    while (count < max) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        pos = next;
        ++count;
    }
    return text.left(pos);
}

bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

} // namespace tovra::TextLimits

#include "TovraPlatform/Unicode.h"

namespace tovra::TextLimits {

namespace {

// Below U+0300 nothing composes, so such text is already in composed form.
bool isPlain(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x300)
            return false;
    return true;
}

} // namespace

int compareText(const QString &a, const QString &b)
{
    const QString x = isPlain(a) ? a : Unicode::composed(a);
    const QString y = isPlain(b) ? b : Unicode::composed(b);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        char32_t cx = x[i].unicode();
        char32_t cy = y[j].unicode();
        // By single units U+1F600 (first unit D83D) would sort before U+FF01; joining the pair
        // puts it after. The extra step passes the first half, and a lone surrogate compares by
        // its own value.
        if (x[i].isHighSurrogate() && i + 1 < x.size() && x[i + 1].isLowSurrogate())
            cx = QChar::surrogateToUcs4(x[i], x[i + 1]), ++i;
        if (y[j].isHighSurrogate() && j + 1 < y.size() && y[j + 1].isLowSurrogate())
            cy = QChar::surrogateToUcs4(y[j], y[j + 1]), ++j;
        if (cx != cy)
            return cx < cy ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < x.size())
        return 1;
    if (j < y.size())
        return -1;
    return 0;
}

} // namespace tovra::TextLimits
