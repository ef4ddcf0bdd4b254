#include "TovraPlatform/Unicode.h"

#include <QtCore/QTextBoundaryFinder>

namespace tovra::Unicode {

QString composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString decomposed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_D);
}

namespace {

// Every character below U+0300 is its own composed form and combines with nothing before it,
// so such a text is already composed.
bool belowCombiningMarks(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0300)
            return false;
    return true;
}

} // namespace

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Keys and most texts compared are plain; composing them allocates twice per call.
    if (belowCombiningMarks(a) && belowCombiningMarks(b))
        return false;
    return composed(a) == composed(b);
}

QString caseFolded(const QString &text)
{
    // Upper-casing first applies the full mappings (ß to SS) that simple folding lacks.
    return text.toUpper().toCaseFolded();
}

QString widthFolded(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E) {
            out.append(QChar(char16_t(u - 0xFF01 + 0x21)));
        } else if (u == 0x3000) {
            out.append(QLatin1Char(' '));
        } else if (u >= 0xFF61 && u <= 0xFFEE) {
            // Half-width katakana, Hangul and symbols: their compatibility mapping is the folded form.
            out.append(QString(c).normalized(QString::NormalizationForm_KC));
        } else {
            out.append(c);
        }
    }
    return out;
}

QString foldedKey(const QString &text)
{
    return composed(caseFolded(widthFolded(text)));
}

QString diacriticsFolded(const QString &text)
{
    const QString d = decomposed(text);
    QString out;
    out.reserve(d.size());
    for (QChar c : d) {
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return composed(out);
}

bool unitsAreGraphemes(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || c.unicode() == u'\r')
            return false;
    return true;
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    if (unitsAreGraphemes(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype scalarCount(const QString &text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype at = 0;
    while (seen < count && (at = finder.toNextBoundary()) != -1)
        ++seen;
    return at == -1 ? text : text.left(at);
}

bool isControlOrFormat(char32_t scalar)
{
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString withoutControlOrFormat(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text.at(i).unicode();
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (!isControlOrFormat(scalar))
            out += text.mid(i, width);
        i += width - 1;
    }
    return out;
}

} // namespace tovra::Unicode
