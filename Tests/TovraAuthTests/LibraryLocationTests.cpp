/*
 * Checks the rules for settings shared through an account, the library location kept among them,
 * the choices made from it at launch and after a change, the sign-in gate and the account
 * branding. The tests are mostly tables of inputs with the expected answer, run through functions
 * that take all they need as arguments. Locations build on each other: path and identifier rules
 * come first, then the JSON form that applies them, then the decisions that compare a device's
 * location with the account's. The branding test also reads the wordmark image files.
 */
#include "TovraAuth/Account/AccountBranding.h"
#include "TovraAuth/Account/AccountGate.h"
#include "TovraAuth/AccountSettings/AccountSettings.h"
#include "TovraAuth/AccountSettings/LibraryLocation.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using Provider = LibraryLocation::Provider;

JSONValue parsed(const char *json)
{
    return JSONValue::decode(QByteArray(json));
}

TEST(SharedSettingsDocument, AcceptsReadsAndMerges)
{
    EXPECT_EQ(SharedSettings::rawValue(SharedSetting::vimRelativeNumbers), "vimRelativeNumbers");
    EXPECT_EQ(SharedSettings::fromRaw("library"), SharedSetting::library);
    EXPECT_EQ(SharedSettings::fromRaw("pastedTodoLists"), std::nullopt); // stays on the device
    struct Row {
        SharedSetting setting;
        JSONValue value;
        bool accepted;
    };
    // Each setting has its own rule for type and range. Text size takes 13 but not 30, the lock
    // delay takes 1440 but not the fraction 2.5, and a switch such as vimMode refuses the number
    // 1. A null library is accepted, while a location with ".." in its path is refused although
    // its JSON is well formed.
    const std::vector<Row> rows = {
        {SharedSetting::textSize, 13, true},          {SharedSetting::textSize, 30, false},
        {SharedSetting::appearance, "greenScreen", true}, {SharedSetting::appearance, "sepia", false},
        {SharedSetting::lockAfter, 1440, true},       {SharedSetting::lockAfter, 2.5, false},
        {SharedSetting::sortAscending, true, true}, {SharedSetting::vimMode, 1, false},
        {SharedSetting::library, JSONValue(), true},
        {SharedSetting::library, parsed(R"({"provider":"box","encrypted":false})"), true},
        {SharedSetting::library, parsed(R"({"provider":"box","path":"a/../b","encrypted":false})"), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SharedSettings::accepts(row.setting, row.value), row.accepted) << row.value.encoded().toStdString();

    const SettingsDocument read = AccountSettings::document(parsed(R"({
        "vimMode":{"value":true,"updated":3}, "a.b-c_d":{"value":null,"updated":0},
        "1st":{"value":1,"updated":1}, "neg":{"value":1,"updated":-1}, "novalue":{"updated":4},
        "half":{"value":1,"updated":1.5}, "text":{"value":1,"updated":"5"}})"));
    // Two of the seven entries survive. The others are dropped one by one, without failing the
    // document: a key that starts with a digit, a negative stamp, a missing value, a fractional
    // stamp and a stamp given as text. A null value and a stamp of 0 are both fine.
    EXPECT_EQ(read, (SettingsDocument{{"vimMode", SettingEntry{true, 3}}, {"a.b-c_d", SettingEntry{JSONValue(), 0}}}));
    // An array where an object is expected reads as an empty document.
    EXPECT_TRUE(AccountSettings::document(parsed("[1]")).empty());
    EXPECT_EQ(AccountSettings::document(AccountSettings::json(read)), read);

    // Later stamps win either way; equal stamps go to the greater value on both sides.
    const SettingsDocument theirs{{"textSize", SettingEntry{14, 5}}, {"noteSort", SettingEntry{"title", 9}}, {"only", SettingEntry{1, 1}}};
    const SettingsDocument mine{{"textSize", SettingEntry{16, 5}}, {"noteSort", SettingEntry{"created", 8}}, {"mine", SettingEntry{2, 2}}};
    // textSize ties at stamp 5, so 16 beats 14. noteSort takes "title" because stamp 9 is later
    // than 8. Keys found on one side alone are carried over.
    const SettingsDocument expected{{"textSize", SettingEntry{16, 5}}, {"noteSort", SettingEntry{"title", 9}},
                                    {"only", SettingEntry{1, 1}}, {"mine", SettingEntry{2, 2}}};
    EXPECT_EQ(AccountSettings::merge(theirs, mine), expected);
    // Swapping the sides must not change the result, or two devices merging the same pair could
    // settle on different values.
    EXPECT_EQ(AccountSettings::merge(mine, theirs), expected);
}

TEST(LibraryLocation, PathsAndIdentifiers)
{
    // The constructor strips slashes at both ends and keeps the inner one. An empty repository ID
    // is turned into none.
    const LibraryLocation trimmed(Provider::dropbox, QStringLiteral("//Notes/Work/"), QString(), false);
    EXPECT_EQ(trimmed.path, QStringLiteral("Notes/Work"));
    EXPECT_EQ(trimmed.repositoryID, std::nullopt);
    // Nothing is left once the slashes are stripped, so the path becomes none and not an empty
    // text.
    EXPECT_EQ(LibraryLocation(Provider::box, QStringLiteral("///"), std::nullopt, false).path, std::nullopt);

    struct PathRow {
        QString path;
        bool safe;
    };
    // The limit of 512 applies after the outer slashes are stripped: 512 letters between two
    // slashes pass, 513 letters fail. Dots are refused only as a whole component, so "a..b/c"
    // passes while "a/../b" and "./a" don't. An empty inner component, a backslash, a tab and a
    // zero-width space are refused too; accents and emoji are allowed.
    const std::vector<PathRow> paths = {
        {"Notes/Work", true},          {"/Notes/", true},           {"", true},
        {"a..b/c", true},              {QString(512, u'a'), true},  {"/" + QString(512, u'a') + "/", true},
        {QString(513, u'a'), false},   {"a/../b", false},           {"./a", false},
        {"a//b", false},               {"a\\b", false},             {"a\tb", false},
        {QStringLiteral("a\u200Bb"), false}, {QStringLiteral("Caf\u00E9/\U0001F600"), true},
    };
    for (const PathRow &row : paths)
        EXPECT_EQ(LibraryLocation::isSafePath(row.path), row.safe) << row.path.left(40).toStdString();

    struct IdRow {
        QString id;
        bool valid;
    };
    // An ID may be up to 128 characters long; 129 is too many. Letters, digits, dot, underscore
    // and hyphen pass, while a space or an accented letter fails.
    const std::vector<IdRow> ids = {{QString(128, u'a'), true}, {"A-z_0.9", true},         {QString(129, u'a'), false},
                                    {"a b", false},             {QStringLiteral("\u00E9"), false}, {"", false}};
    for (const IdRow &row : ids)
        EXPECT_EQ(LibraryLocation::isRepositoryID(row.id), row.valid) << row.id.toStdString();
}

TEST(LibraryLocation, JSONForm)
{
    struct Row {
        const char *json;
        std::optional<LibraryLocation> location;
    };
    // "encrypted" is required and must be a real boolean, so the text "false" is refused. A null
    // path is fine and an unknown key such as "x" is ignored, but a path or ID of the wrong type
    // rejects the whole location instead of being dropped. The path is trimmed on the way in:
    // "/A/B/" becomes "A/B".
    const std::vector<Row> rows = {
        {R"({"provider":"box","path":null,"encrypted":false})", LibraryLocation(Provider::box, std::nullopt, std::nullopt, false)},
        {R"({"provider":"iCloud","path":"/A/B/","repositoryId":"r-1","encrypted":true,"x":1})",
         LibraryLocation(Provider::iCloud, QStringLiteral("A/B"), QStringLiteral("r-1"), true)},
        {R"({"provider":"box","path":null})", std::nullopt},
        {R"({"provider":"box","encrypted":"false"})", std::nullopt},
        {R"({"provider":"folder","encrypted":false})", std::nullopt},
        {R"({"provider":"box","path":"a/../b","encrypted":false})", std::nullopt},
        {R"({"provider":"box","path":5,"encrypted":false})", std::nullopt},
        {R"({"provider":"box","repositoryId":"","encrypted":false})", std::nullopt},
        {R"({"provider":"box","repositoryId":7,"encrypted":false})", std::nullopt},
        {R"("box")", std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(LibraryLocation::fromJSON(parsed(row.json)), row.location) << row.json;
    const LibraryLocation l(Provider::oneDrive, QStringLiteral("x"), std::nullopt, false);
    // Keys come out in alphabetical order, and a missing ID is written as null, which the line
    // below reads back as none.
    EXPECT_EQ(l.json().encoded(), R"({"encrypted":false,"path":"x","provider":"oneDrive","repositoryId":null})");
    EXPECT_EQ(LibraryLocation::fromJSON(l.json()), l);
    EXPECT_EQ(LibraryLocation::providerForKind("dropbox"), Provider::dropbox);
    EXPECT_EQ(LibraryLocation::providerForKind("folder"), std::nullopt);
    EXPECT_EQ(AccountLibrary::from(std::nullopt), AccountLibrary::none());
    EXPECT_EQ(AccountLibrary::from(JSONValue()), AccountLibrary::none());
    // Unreadable must stay apart from none. With none, a device that has a library tells the
    // account about it, which would overwrite a value that merely couldn't be read.
    EXPECT_EQ(AccountLibrary::from(parsed("{}")), AccountLibrary::unreadable());
}

TEST(LibraryLocation, Decisions)
{
    const LibraryLocation plain(Provider::box, QStringLiteral("Notes"), std::nullopt, false);
    const LibraryLocation withID(Provider::box, QStringLiteral("Notes"), QStringLiteral("r1"), true);
    const LibraryLocation otherID(Provider::box, QStringLiteral("Notes"), QStringLiteral("r2"), false);
    const LibraryLocation elsewhere(Provider::dropbox, QStringLiteral("Notes"), std::nullopt, false);
    // A missing repository ID on either side is no obstacle when provider and path agree, and the
    // encrypted flags may differ. Two IDs that are both present must be equal.
    EXPECT_TRUE(plain.isSameLibrary(withID));
    EXPECT_TRUE(withID.isSameLibrary(plain));
    EXPECT_FALSE(withID.isSameLibrary(otherID));
    EXPECT_FALSE(plain.isSameLibrary(LibraryLocation(Provider::box, std::nullopt, std::nullopt, false)));
    // For the same library, the other side's ID and encrypted flag are taken over. For a different
    // library the location is returned unchanged, as in the next line.
    EXPECT_EQ(plain.updated(withID), withID);
    EXPECT_EQ(otherID.updated(withID), otherID);

    using D = LibraryDecision;
    const auto stored = DeviceLibrary::stored;
    const auto known = AccountLibrary::known;
    struct Launch {
        DeviceLibrary device;
        AccountLibrary account;
        std::optional<LibraryLocation> declined;
        LibraryDecision decision;
    };
    // The third column is the account library already declined on this device. It silences an
    // offer or a question only when it equals the account's present library; having declined
    // another one doesn't count. For the same library, the device tells the account only when it
    // knows more: a device with the ID "r1" reports it to an account without one, but not the
    // other way round.
    const std::vector<Launch> launches = {
        {stored(plain), AccountLibrary::unreadable(), {}, D::nothing()},
        {stored(plain), AccountLibrary::none(), {}, D::tellAccount(plain)},
        {DeviceLibrary::notChosen(), AccountLibrary::none(), {}, D::nothing()},
        {DeviceLibrary::thisDeviceOnly(), AccountLibrary::none(), {}, D::nothing()},
        {DeviceLibrary::notChosen(), known(plain), {}, D::openAccounts(plain)},
        {DeviceLibrary::thisDeviceOnly(), known(plain), plain, D::nothing()},
        {DeviceLibrary::thisDeviceOnly(), known(plain), elsewhere, D::offerAccounts(plain)},
        {stored(withID), known(plain), {}, D::tellAccount(withID)},
        {stored(plain), known(withID), {}, D::nothing()},
        {stored(elsewhere), known(plain), {}, D::ask(elsewhere, plain)},
        {stored(elsewhere), known(plain), plain, D::nothing()},
    };
    for (std::size_t i = 0; i < launches.size(); ++i) {
        const Launch &row = launches[i];
        EXPECT_EQ(LibraryDecision::atLaunch(row.device, row.account, row.declined), row.decision) << "launch row " << i;
    }
    struct Change {
        DeviceLibrary device;
        AccountLibrary account;
        LibraryDecision decision;
    };
    // After a change, the device's stored library wins. Where launch asks about two different
    // libraries, this tells the account about the device's one, and a device without a stored
    // library does nothing even if the account has one. An unreadable account value is still left
    // alone.
    const std::vector<Change> changes = {
        {DeviceLibrary::notChosen(), known(plain), D::nothing()},
        {DeviceLibrary::thisDeviceOnly(), AccountLibrary::none(), D::nothing()},
        {stored(plain), AccountLibrary::none(), D::tellAccount(plain)},
        {stored(plain), AccountLibrary::unreadable(), D::nothing()},
        {stored(elsewhere), known(plain), D::tellAccount(elsewhere)},
        {stored(plain), known(withID), D::nothing()},
        {stored(withID), known(plain), D::tellAccount(withID)},
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change &row = changes[i];
        EXPECT_EQ(LibraryDecision::afterChange(row.device, row.account), row.decision) << "change row " << i;
    }
}

TEST(AccountGate, DecisionsAndOfflineOffer)
{
    using AccountGate::Decision;
    struct Row {
        bool signedIn, hasLibrary, askedBefore, selfTest;
        Decision decision;
    };
    // Being signed in or running a self-test opens at once. Having been asked before is enough
    // only together with a library: with a library and no earlier question the answer is
    // ask(false), and with an earlier question but no library it is ask(true).
    const std::vector<Row> rows = {
        {true, false, false, false, Decision::open()},  {false, false, false, true, Decision::open()},
        {false, true, true, false, Decision::open()},   {false, true, false, false, Decision::ask(false)},
        {false, false, true, false, Decision::ask(true)},
    };
    for (const Row &r : rows)
        EXPECT_EQ(AccountGate::decide(r.signedIn, r.hasLibrary, r.askedBefore, r.selfTest), r.decision);
    const auto reachable = AccountReachability::reachable;
    const auto unreachable = AccountReachability::unreachable;
    // A true first argument rules the offer out, whatever the other two say. Otherwise an
    // unreachable account or a true last argument is enough.
    EXPECT_FALSE(AccountGate::canContinueOffline(true, unreachable, true));
    EXPECT_FALSE(AccountGate::canContinueOffline(false, reachable, false));
    EXPECT_TRUE(AccountGate::canContinueOffline(false, unreachable, false));
    EXPECT_TRUE(AccountGate::canContinueOffline(false, reachable, true));
    // Reachability that isn't known yet doesn't count as unreachable.
    EXPECT_FALSE(AccountGate::canContinueOffline(false, std::nullopt, false));
    EXPECT_TRUE(AccountGate::canContinueOffline(false, std::nullopt, true));
}

TEST(AccountBranding, WordmarksAndVersionLine)
{
    for (const bool dark : {false, true}) {
        const auto path = AccountBranding::wordmarkPath(dark);
        ASSERT_TRUE(path);
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(24); // signature, then the IHDR chunk's width and height
        ASSERT_TRUE(head.startsWith("\x89PNG\r\n\x1a\n"));
        // In a PNG the 8-byte signature is followed by the chunk's 4-byte length and 4-byte type,
        // which puts the width at byte 16 and the height at byte 20, both big-endian.
        const double width = qFromBigEndian<quint32>(head.constData() + 16);
        const double height = qFromBigEndian<quint32>(head.constData() + 20);
        EXPECT_EQ(width, 1200);
        // The image, scaled to the width it is shown at, must come out at the declared height to
        // within 0.1, or it would be drawn stretched.
        EXPECT_NEAR(height * AccountBranding::wordmarkWidth / width, AccountBranding::wordmarkHeight, 0.1);
    }
    using AccountBranding::versionLine;
    // An invalid QVariant leaves its key out of the map, which is how a missing entry is tried.
    const auto info = [](QVariant version, QVariant build) {
        QVariantMap m;
        if (version.isValid())
            m.insert(AccountBranding::shortVersionKey, version);
        if (build.isValid())
            m.insert(AccountBranding::buildNumberKey, build);
        return m;
    };
    EXPECT_EQ(versionLine(info(" 2.1 ", "340")), "Version 2.1 (build 340)");
    // A build placeholder that was never filled in gives no line at all, so it can't be shown to
    // the user.
    EXPECT_EQ(versionLine(info("2.1", "$(CURRENT_PROJECT_VERSION)")), std::nullopt);
    EXPECT_EQ(versionLine(info("", "340")), std::nullopt);
    EXPECT_EQ(versionLine(info("2.1", QVariant())), std::nullopt);
    // The version must be text; the number 2.1 is refused.
    EXPECT_EQ(versionLine(info(2.1, "340")), std::nullopt);
    EXPECT_EQ(versionLine(info("2.1\n", "340")), "Version 2.1\n (build 340)"); // line breaks are not trimmed
    const auto ours = versionLine();
    ASSERT_TRUE(ours); // a build from a checkout counts its commits
    EXPECT_TRUE(ours->startsWith(QStringLiteral("Version 0.1 (build ")));
}

} // namespace
} // namespace tovra
