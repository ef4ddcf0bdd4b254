/*
 * Counts and cuts text by grapheme clusters, so a surrogate pair or a letter with its combining
 * marks is one character and is not split.
 */
#include "TovraCore/Tasks/TextLimits.h"

#include <QtCore/QTextBoundaryFinder>

namespace tovra::TextLimits {

qsizetype characterCount(const QString &text, qsizetype limit)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        // Stopping at limit + 1 is enough to show that the limit is exceeded; a negative limit
        // counts the whole text.
        if (limit >= 0 && count > limit)
            break;
    }
    return count;
}

QString firstCharacters(const QString &text, qsizetype max)
{
    if (max <= 0)
        return QString();
    // Each character takes at least one code unit, so a text this short cannot exceed max and
    // needs no boundary search.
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
