// Which client registration each provider uses.
#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarSync/CalendarAdapters.h"
#include "TovraCalendarSync/CalendarSettings.h"

#include <gtest/gtest.h>

#include <map>

using namespace tovra;

namespace {

// A built-in ID needs this ending to be accepted: the config then derives its redirect scheme by
// turning the ID round, so 1234-abc becomes com.googleusercontent.apps.1234-abc.
const QString installedGoogleID = QStringLiteral("1234-abc.apps.googleusercontent.com");

// The raw inputs of one case. The lambdas made by sources() hold a pointer to this object, so it
// must outlive the Sources and stay where it is.
struct Given {
    std::map<QString, QVariant> settings;
    QVariant google;
    QVariant microsoft;
    int secretReads = 0;

    CalendarSettings::Sources sources()
    {
        CalendarSettings::Sources s;
        // A missing key gives an invalid QVariant, which is how an unset setting looks to the code
        // under test.
        s.setting = [this](const QString &key) {
            auto it = settings.find(key);
            return it == settings.end() ? QVariant() : it->second;
        };
        // Copied when sources() is called, so set both IDs before it; the settings map is read
        // live.
        s.builtInGoogle = google;
        s.builtInMicrosoft = microsoft;
        // Counting the reads lets a test show that the secret is fetched for the user's own ID and
        // left alone for the built-in one.
        s.googleSecret = [this]() -> std::optional<QString> {
            ++secretReads;
            return QStringLiteral("secret");
        };
        return s;
    }
};

} // namespace

TEST(CalendarSettings, TheUsersOwnIDWins)
{
    const CalendarHosts &hosts = CalendarHosts::published();
    Given own;
    // The padding must be trimmed, or the ID would reach the provider as " mine ".
    own.settings[CalendarSettings::googleClientIDKey] = QStringLiteral(" mine ");
    own.google = installedGoogleID;
    const auto config = CalendarSettings::googleConfig(own.sources(), hosts);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->clientID, QStringLiteral("mine"));
    EXPECT_EQ(config->clientSecret, QStringLiteral("secret"));
    EXPECT_EQ(config->appRedirect, std::nullopt);
    EXPECT_EQ(own.secretReads, 1);

    Given blank;
    // Only spaces count as no ID at all, so the built-in one takes over, with an app redirect in
    // place of a secret.
    blank.settings[CalendarSettings::googleClientIDKey] = QStringLiteral("   ");
    blank.google = installedGoogleID;
    const auto builtIn = CalendarSettings::googleConfig(blank.sources(), hosts);
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->clientID, installedGoogleID);
    EXPECT_EQ(builtIn->clientSecret, std::nullopt);
    ASSERT_TRUE(builtIn->appRedirect);
    EXPECT_EQ(builtIn->appRedirect->scheme, QStringLiteral("com.googleusercontent.apps.1234-abc"));
    EXPECT_EQ(blank.secretReads, 0);
    EXPECT_TRUE(CalendarSettings::hasBuiltInGoogle(blank.sources()));

    Given webID;
    // Without the installed-app ending no redirect scheme can be derived, so the ID is refused
    // rather than used.
    webID.google = QStringLiteral("not-an-installed-app-id");
    EXPECT_EQ(CalendarSettings::googleConfig(webID.sources(), hosts), std::nullopt);
    EXPECT_FALSE(CalendarSettings::hasBuiltInGoogle(webID.sources()));
}

TEST(CalendarSettings, MicrosoftAndTheRest)
{
    const CalendarHosts &hosts = CalendarHosts::published();
    Given trimmed;
    trimmed.microsoft = QStringLiteral("\nms-id\n");
    EXPECT_EQ(CalendarSettings::microsoftConfig(trimmed.sources(), hosts)->clientID, QStringLiteral("ms-id"));
    EXPECT_TRUE(CalendarSettings::hasBuiltInMicrosoft(trimmed.sources()));
    Given number;
    // QVariant could turn 42 into the text "42"; a value that isn't a string has to count as
    // missing instead.
    number.microsoft = 42;
    EXPECT_EQ(CalendarSettings::microsoftConfig(number.sources(), hosts), std::nullopt);
    Given own;
    own.settings[CalendarSettings::microsoftClientIDKey] = QStringLiteral("users");
    own.microsoft = QStringLiteral("built-in");
    EXPECT_EQ(CalendarSettings::config(CalendarProviderKind::microsoft, own.sources(), hosts)->clientID,
              QStringLiteral("users"));
    // The computer's own calendars need no client registration, so there is no config even though
    // both Microsoft IDs are set.
    EXPECT_EQ(CalendarSettings::config(CalendarProviderKind::eventKit, own.sources(), hosts), std::nullopt);

    // Either a typed ID that isn't blank or a built-in one is enough to offer the sign-in.
    EXPECT_FALSE(CalendarSettings::offersSignIn(QStringLiteral("   "), false));
    EXPECT_TRUE(CalendarSettings::offersSignIn(QString(), true));
    EXPECT_TRUE(CalendarSettings::offersSignIn(QStringLiteral("id"), false));
}
