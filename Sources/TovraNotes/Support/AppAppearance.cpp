#include "TovraNotes/Support/AppAppearance.h"

namespace tovra {

QString rawValue(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::system: return QStringLiteral("system");
    case AppAppearance::light: return QStringLiteral("light");
    case AppAppearance::dark: return QStringLiteral("dark");
    case AppAppearance::greenScreen: return QStringLiteral("greenScreen");
    }
    return QStringLiteral("system");
}

AppAppearance appearanceFromRaw(const QString &raw)
{
    for (const AppAppearance appearance : allAppearances) {
        if (rawValue(appearance) == raw)
            return appearance;
    }
    return AppAppearance::system;
}

} // namespace tovra
