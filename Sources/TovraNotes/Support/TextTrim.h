// Trimming that leaves line breaks alone, for titles and names typed in one field.
#pragma once

#include <QtCore/QString>

namespace tovra {

// `text` without spaces and tabs at either end.
inline QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace tovra
