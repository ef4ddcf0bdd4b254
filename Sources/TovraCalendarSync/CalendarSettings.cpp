/*
 * Decides which OAuth client registration a sign-in uses and hands it to the presets as a finished
 * configuration. Each id passes through identifier(), so a blank or non-text value counts as
 * absent and the next source is tried. For Google the two sources lead to different
 * configurations: the user's own id comes with a secret, the built-in one with an app redirect. An
 * absent result means that the provider isn't set up.
 */
#include "TovraCalendarSync/CalendarSettings.h"

#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarSync/CalendarAdapters.h"
#include "TovraCore/AppIdentity.h"

namespace tovra {

std::optional<QString> CalendarSettings::identifier(const QVariant &value)
{
    // Only real strings count. A setting stored as the number 123 is refused rather than converted
    // to "123".
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<OAuthConfig> CalendarSettings::googleConfig(const Sources &sources, const CalendarHosts &hosts)
{
    // An empty `setting` function is treated like an unset value, so sources that carry only
    // built-in ids work too.
    if (const auto own = identifier(sources.setting ? sources.setting(QString::fromLatin1(googleClientIDKey)) : QVariant()))
        return OAuthPresets::google(*own, sources.googleSecret ? sources.googleSecret() : std::nullopt, hosts);
    const auto builtIn = identifier(sources.builtInGoogle);
    if (!builtIn)
        return std::nullopt;
    auto redirect = OAuthAppRedirect::google(*builtIn);
    if (!redirect)
        return std::nullopt;
    OAuthConfig config = OAuthPresets::google(*builtIn, std::nullopt, hosts);
    config.appRedirect = std::move(redirect);
    return config;
}

std::optional<OAuthConfig> CalendarSettings::microsoftConfig(const Sources &sources, const CalendarHosts &hosts)
{
    auto id = identifier(sources.setting ? sources.setting(QString::fromLatin1(microsoftClientIDKey)) : QVariant());
    if (!id)
        id = identifier(sources.builtInMicrosoft);
    if (!id)
        return std::nullopt;
    return OAuthPresets::microsoft(*id, hosts);
}

std::optional<OAuthConfig> CalendarSettings::config(CalendarProviderKind kind, const Sources &sources,
                                                    const CalendarHosts &hosts)
{
    switch (kind) {
    case CalendarProviderKind::google:
        return googleConfig(sources, hosts);
    case CalendarProviderKind::microsoft:
        return microsoftConfig(sources, hosts);
    case CalendarProviderKind::eventKit:
        break;
    }
    return std::nullopt;
}

bool CalendarSettings::hasBuiltInGoogle(const Sources &sources)
{
    const auto id = identifier(sources.builtInGoogle);
    // The same redirect test as in googleConfig(), so a built-in id is reported only when that
    // function can make a configuration from it.
    return id && OAuthAppRedirect::google(*id);
}

bool CalendarSettings::hasBuiltInMicrosoft(const Sources &sources)
{
    return identifier(sources.builtInMicrosoft).has_value();
}

bool CalendarSettings::offersSignIn(const QString &advancedClientID, bool builtIn)
{
    return builtIn || identifier(advancedClientID).has_value();
}

CalendarSettings::Sources CalendarSettings::builtIn()
{
    Sources sources;
    sources.builtInGoogle = QString::fromLatin1(AppIdentity::googleCalendarClientID);
    sources.builtInMicrosoft = QString::fromLatin1(AppIdentity::microsoftCalendarClientID);
    // Runs when googleConfig() asks for the secret, not here, so building the sources doesn't
    // touch the keychain. The lambda captures nothing and can be copied to another thread.
    sources.googleSecret = []() -> std::optional<QString> {
        const auto data = CalendarKeychain::load(QString::fromLatin1(googleSecretAccount), CalendarKeychain::service());
        if (!data)
            return std::nullopt;
        return QString::fromUtf8(*data);
    };
    return sources;
}

} // namespace tovra
