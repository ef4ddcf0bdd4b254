/*
 * Escapes text for HTML in two passes: the first measures the result, the second fills a string of
 * exactly that size.
 */
#include "TovraCore/HTMLEscape.h"

namespace tovra::HTMLEscape {

QString escape(QStringView text)
{
    const auto entity = [](char16_t c) -> QLatin1String {
        switch (c) {
        case '&':
            return QLatin1String("&amp;");
        case '<':
            return QLatin1String("&lt;");
        case '>':
            return QLatin1String("&gt;");
        case '"':
            return QLatin1String("&quot;");
        case '\'':
            return QLatin1String("&#39;");
        default:
            return QLatin1String();
        }
    };
    qsizetype size = 0;
    for (const QChar c : text) {
        const QLatin1String e = entity(c.unicode());
        // "a<b" needs 1 + 4 + 1 = 6 characters.
        size += e.isEmpty() ? 1 : e.size();
    }
    // The buffer starts uninitialized, so the second pass must write exactly the measured number
    // of characters. Sharing one lambda keeps both passes in step.
    QString out(size, Qt::Uninitialized);
    QChar *d = out.data();
    for (const QChar c : text) {
        const QLatin1String e = entity(c.unicode());
        if (e.isEmpty()) {
            *d++ = c;
            continue;
        }
        for (const char x : e)
            *d++ = QLatin1Char(x);
    }
    return out;
}

} // namespace tovra::HTMLEscape
