#include "TovraCore/TextSanitizer.h"

namespace tovra::TextSanitizer {

namespace {

bool changes(char16_t u)
{
    return (u < 0x20 && u != 0x09 && u != 0x0A) || (u >= 0x7F && u <= 0x9F) || u == 0xFEFF || u == 0xFFFC
        || u == 0x2029;
}

} // namespace

QString sanitize(const QString &text)
{
    // Most text needs nothing: it is handed back shared rather than copied.
    const QStringView all(text);
    qsizetype first = 0;
    while (first < all.size() && !changes(all[first].unicode()))
        ++first;
    if (first == all.size())
        return text;

    QString out;
    out.reserve(text.size());
    out.append(all.first(first));
    bool afterCR = false;
    // Every character handled specially is in the BMP and never a surrogate, so the
    // text can be walked by code units: surrogate halves are simply copied.
    for (QChar c : all.sliced(first)) {
        const char16_t u = c.unicode();
        const bool wasAfterCR = afterCR;
        afterCR = false;
        if (u == 0x0D) {
            out.append(QChar(u'\n'));
            afterCR = true;
        } else if (u == 0x0A) {
            if (!wasAfterCR)
                out.append(c);
        } else if (u == 0x09) {
            out.append(c);
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x84) || (u >= 0x86 && u <= 0x9F) || u == 0xFEFF
                   || u == 0xFFFC) {
            // dropped
        } else if (u == 0x2029) {
            out.append(QChar(u'\n'));
        } else if (u == 0x85) {
            out.append(QChar(0x2028));
        } else {
            out.append(c);
        }
    }
    return out;
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString trimSpaces(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace tovra::TextSanitizer
