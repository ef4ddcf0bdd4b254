// A name the user gave (a tag, a stack) as a menu item's title: its "&" is a character,
// not the mark of a keyboard accelerator.
#pragma once

#include <QtCore/QString>

namespace tovra {

inline QString asMenuText(QString name)
{
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace tovra
