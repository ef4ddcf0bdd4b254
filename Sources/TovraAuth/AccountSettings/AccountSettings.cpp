/*
 * Maps the account's shared settings onto the setting keys of the settings library and forwards
 * the document work to it, so both use the same rules for keys, limits and merging. The exception
 * handled here is the library entry, which has no setting key and takes its own branch before any
 * conversion.
 */
#include "TovraAuth/AccountSettings/AccountSettings.h"

#include "TovraAuth/AccountSettings/LibraryLocation.h"
#include "TovraSettings/SettingsClock.h"
#include "TovraSettings/SettingsLimits.h"
#include "TovraSettings/SettingsMerge.h"

namespace tovra {

QString SharedSettings::rawValue(SharedSetting setting)
{
    if (setting == SharedSetting::library)
        return QStringLiteral("library");
    // The cast relies on both enums listing these settings in the same order. A setting inserted
    // in one alone would shift the names and rules of those after it.
    return tovra::rawValue(SettingKey(int(setting)));
}

std::optional<SharedSetting> SharedSettings::fromRaw(const QString &raw)
{
    for (SharedSetting s : allCases) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

bool SharedSettings::accepts(SharedSetting setting, const JSONValue &value)
{
    if (setting == SharedSetting::library)
        return value.isNull() || LibraryLocation::fromJSON(value).has_value();
    return SettingKeys::accepts(SettingKey(int(setting)), value);
}

SettingsDocument AccountSettings::document(const JSONValue &json)
{
    return SettingsLimits::entries(json);
}

JSONValue AccountSettings::json(const SettingsDocument &document)
{
    return SettingsLimits::json(document);
}

SettingsDocument AccountSettings::merge(const SettingsDocument &theirs, const SettingsDocument &mine)
{
    return SettingsMerge::merge(theirs, mine);
}

bool AccountSettings::isKey(const QString &key)
{
    return SettingsLimits::isKey(key);
}

std::int64_t AccountSettings::milliseconds(const QDateTime &time)
{
    return SettingsClock::milliseconds(time);
}

} // namespace tovra
