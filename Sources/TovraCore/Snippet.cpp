#include "TovraCore/PlainText.h"

#include "TovraPlatform/Unicode.h"

#include <QtCore/QTextBoundaryFinder>

namespace tovra::Snippet {

QString make(const QString &text, qsizetype maxLength)
{
    maxLength = std::max<qsizetype>(maxLength, 1);
    QString joined;
    joined.reserve(text.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t scalar = text.at(i).unicode();
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (QChar::isSpace(scalar)) {
            pendingSpace = !joined.isEmpty();
        } else {
            if (pendingSpace)
                joined.append(QLatin1Char(' '));
            pendingSpace = false;
            joined.append(QStringView(text).mid(i, width));
        }
        i += width;
    }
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
