// Which OAuth client registration the Google and Microsoft connections use: the user's own
// client id (a device-local setting; for Google with the secret kept in the keychain) wins over
// the built-in one the build carries. No state; main thread or any.
#pragma once

#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <optional>

namespace tovra {

struct CalendarHosts;
struct OAuthConfig;

struct CalendarSettings {
    static constexpr char googleClientIDKey[] = "calendarGoogleClientID";
    static constexpr char microsoftClientIDKey[] = "calendarMicrosoftClientID";
    static constexpr char googleSecretAccount[] = "google.clientSecret";

    // Where the registrations come from: device-local settings by key, the built-in ids, the
    // user's Google secret (read only when the user's own Google id is used).
    struct Sources {
        std::function<QVariant(const QString &key)> setting;
        QVariant builtInGoogle;
        QVariant builtInMicrosoft;
        std::function<std::optional<QString>()> googleSecret;
    };

    // A text trimmed of white space, when something is left.
    static std::optional<QString> identifier(const QVariant &value);
    // The user's id with its secret; else a built-in id that has an app redirect, without one.
    static std::optional<OAuthConfig> googleConfig(const Sources &sources, const CalendarHosts &hosts);
    static std::optional<OAuthConfig> microsoftConfig(const Sources &sources, const CalendarHosts &hosts);
    // None for this computer's calendars, which need no registration.
    static std::optional<OAuthConfig> config(CalendarProviderKind kind, const Sources &sources,
                                             const CalendarHosts &hosts);
    static bool hasBuiltInGoogle(const Sources &sources);
    static bool hasBuiltInMicrosoft(const Sources &sources);
    static bool offersSignIn(const QString &advancedClientID, bool builtIn);

    // The built-in ids of this build, and the user's Google secret from the calendar keychain
    // service (blocks on the keyring); `setting` is left to the caller.
    static Sources builtIn();
};

} // namespace tovra
