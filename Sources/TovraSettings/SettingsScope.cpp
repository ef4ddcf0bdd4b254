#include "TovraSettings/SettingsScope.h"

#include "TovraSettings/SettingsLimits.h"

#include <algorithm>

namespace tovra {

const QSet<QString> &SettingsScope::neverSynced()
{
    static const QSet<QString> keys{
        QStringLiteral("library"),
        QStringLiteral("calendarGoogleClientID"),
        QStringLiteral("calendarMicrosoftClientID"),
        QStringLiteral("storageDropboxAppKey"),
        QStringLiteral("storageOneDriveClientID"),
        QStringLiteral("storageBoxClientID"),
    };
    return keys;
}

const QStringList &SettingsScope::neverSyncedPrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("vault."),    QStringLiteral("hrsm."),    QStringLiteral("account."),
        QStringLiteral("sealing."),  QStringLiteral("storage."), QStringLiteral("labs.highRisk"),
    };
    return prefixes;
}

const QSet<QString> &SettingsScope::perDevice()
{
    static const QSet<QString> keys{
        QStringLiteral("interface"),
        QStringLiteral("detailedNotifications"),
        QStringLiteral("aiMeaningSearch"),
        QStringLiteral("noteListStyle"),
        QStringLiteral("panelLayout"),
        QStringLiteral("paper.showsPageSidebar"),
        QStringLiteral("paper.fingerDraws"),
        QStringLiteral("paper.tools"),
        QStringLiteral("paper.tools.v1"),
        QStringLiteral("export.paperPNGResolution"),
        QStringLiteral("recentTextColors"),
        QStringLiteral("recentHighlightColors"),
        QStringLiteral("calendar.panel"),
    };
    return keys;
}

const QStringList &SettingsScope::perDevicePrefixes()
{
    static const QStringList prefixes{QStringLiteral("teleprompter."), QStringLiteral("tasks.")};
    return prefixes;
}

SettingScope SettingsScope::scope(const QString &key)
{
    const auto startsWithAny = [&key](const QStringList &prefixes) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&key](const QString &p) { return key.startsWith(p, Qt::CaseSensitive); });
    };
    if (neverSynced().contains(key) || startsWithAny(neverSyncedPrefixes()))
        return SettingScope::neverSynced;
    if (perDevice().contains(key) || startsWithAny(perDevicePrefixes()))
        return SettingScope::perDevice;
    return SettingScope::shared;
}

bool SettingsScope::isShared(const QString &key)
{
    return SettingsLimits::isKey(key) && scope(key) == SettingScope::shared;
}

SettingsDocument SettingsScope::shared(const SettingsDocument &document)
{
    SettingsDocument out;
    for (const auto &[key, entry] : document) {
        if (isShared(key))
            out.emplace_hint(out.end(), key, entry);
    }
    return out;
}

} // namespace tovra
