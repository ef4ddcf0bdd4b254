// Trimming that leaves line breaks alone, for titles and names typed in one field.
#pragma once

#include <QtCore/QString>

namespace tovra {

// `text` without the characters `strip` accepts at either end.
template <typename Strip>
QString trimmedWhere(const QString &text, Strip strip)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && strip(text[start]))
        ++start;
    while (end > start && strip(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// `text` without spaces and tabs at either end.
inline QString trimSpacesAndTabs(const QString &text)
{
    return trimmedWhere(text, [](QChar ch) { return ch == u' ' || ch == u'\t'; });
}

// `text` without spaces of any width and tabs at either end.
inline QString trimSpaces(const QString &text)
{
    return trimmedWhere(text, [](QChar ch) { return ch == u'\t' || ch.category() == QChar::Separator_Space; });
}

} // namespace tovra
