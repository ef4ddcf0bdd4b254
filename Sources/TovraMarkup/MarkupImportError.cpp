/*
 * Builds the messages for an import refused because the text is over a limit, with limitText() as
 * the shared wording.
 */
#include "TovraMarkup/MarkupImportError.h"

#include <QtCore/QLocale>

namespace tovra {

// limitText() reads m_limit and m_unit, so both must stay declared before m_what.
MarkupImportError::MarkupImportError(qsizetype limit, Unit unit)
    : m_limit(limit), m_unit(unit), m_what(QStringLiteral("The text is larger than %1.").arg(limitText()).toUtf8())
{
}

QString MarkupImportError::limitText() const
{
    // The messages are English; so are their numbers.
    const QLocale english(QLocale::English);
    QString number = english.toString(m_limit);
    if (m_limit >= 1000000) {
        // 4200000 gives "4.2 million", 2000000 gives "2 million", and 999999 stays "999,999".
        number = english.toString(double(m_limit) / 1e6, 'f', 1);
        if (number.endsWith(QLatin1String(".0")))
            number.chop(2);
        number += QStringLiteral(" million");
    }
    return number + (m_unit == Unit::characters ? QStringLiteral(" characters") : QStringLiteral(" paragraphs"));
}

QString MarkupImportError::userText(const QString &name) const
{
    // The two-argument arg() substitutes in one pass, so a "%2" inside the name is left alone.
    return QStringLiteral("Couldn't import %1: it is larger than %2.").arg(name, limitText());
}

} // namespace tovra
