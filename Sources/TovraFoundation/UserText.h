// Names from the user or from outside (a notebook, a tag, an account, a device, a saved search)
// shown in menus, on buttons and in tooltips: as the characters they are, never as the mark of a
// keyboard accelerator or as markup. Pure; any thread.
#pragma once

#include <QtCore/QString>

namespace tovra {

// A menu item's or a button's title: each "&" is a character, not an accelerator's mark.
inline QString asMenuText(QString name)
{
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A tooltip that shows `text` as it is. Qt reads a tooltip holding a tag as rich text, so such
// a text goes escaped inside a paragraph that keeps its spaces and line breaks; any other text
// is already shown plainly and comes back unchanged.
inline QString asPlainToolTip(const QString &text)
{
    if (!text.contains(QLatin1Char('<')))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace tovra
