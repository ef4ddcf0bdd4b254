#include "TovraCore/PlainText.h"

#include "TovraPlatform/Unicode.h"

#include <QtCore/QTextBoundaryFinder>

namespace tovra::Snippet {

QString make(const QString &text, qsizetype maxLength)
{
    maxLength = std::max<qsizetype>(maxLength, 1);
    // Written through a pointer into room for the whole text: never longer than it, and a
    // note's text appended a character at a time cost more than the rest of its snippet.
    QString joined(text.size(), Qt::Uninitialized);
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    char16_t *const begin = reinterpret_cast<char16_t *>(joined.data());
    char16_t *out = begin;
    bool pendingSpace = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t scalar = in[i];
        qsizetype width = 1;
        if (QChar::isHighSurrogate(in[i]) && i + 1 < text.size() && QChar::isLowSurrogate(in[i + 1])) {
            scalar = QChar::surrogateToUcs4(in[i], in[i + 1]);
            width = 2;
        }
        if (QChar::isSpace(scalar)) {
            pendingSpace = out != begin;
        } else {
            if (pendingSpace)
                *out++ = u' ';
            pendingSpace = false;
            for (qsizetype k = 0; k < width; ++k)
                *out++ = in[i + k];
        }
        i += width;
    }
    joined.truncate(out - begin);
    if (joined.size() <= maxLength)
        return joined; // never more characters than code units
    if (Unicode::unitsAreGraphemes(joined))
        return joined.left(maxLength - 1) + QChar(0x2026);

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
    qsizetype count = 0;
    qsizetype cut = -1;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) != -1) {
        ++count;
        if (count == maxLength - 1)
            cut = position;
        if (count > maxLength)
            break;
    }
    if (count <= maxLength)
        return joined;
    return joined.left(std::max<qsizetype>(cut, 0)) + QChar(0x2026);
}

} // namespace tovra::Snippet
