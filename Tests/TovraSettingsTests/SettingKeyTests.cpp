/*
 * Checks the tables behind the setting keys: the text each key is stored under, the values it
 * accepts, and the scope that decides whether a text is synced. The stored texts tie a key to data
 * already written, so changing one cuts it off from its old value. Each table row runs on its own
 * with a trace naming it, so a failure points to the row.
 */
#include "TovraSettings/SettingKey.h"
#include "TovraSettings/SettingsScope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovra {
namespace {

TEST(SettingKeyTests, RawTextsRoundTripExactly)
{
    // Going over allCases covers a newly added key by itself, but the count below must then be
    // raised by hand.
    for (SettingKey key : SettingKeys::allCases)
        EXPECT_EQ(settingKeyFromRaw(rawValue(key)), key);
    EXPECT_EQ(SettingKeys::allCases.size(), 16u);
    EXPECT_EQ(rawValue(SettingKey::calendarEvents), "calendar.events");
    EXPECT_EQ(rawValue(SettingKey::calendarTasks), "calendar.tasks");
    EXPECT_EQ(rawValue(SettingKey::paperNotes), "labs.paperNotesV065");
    // The enum's name is not its stored text, and the lookup minds case: "Appearance" finds
    // nothing either.
    EXPECT_EQ(settingKeyFromRaw(u"calendarEvents"), std::nullopt);
    EXPECT_EQ(settingKeyFromRaw(u"Appearance"), std::nullopt);
    EXPECT_EQ(settingKeyFromRaw(u""), std::nullopt);
}

TEST(SettingKeyTests, AcceptsOnlyTheKeysValues)
{
    // NaN compares false with both bounds, so a check that only refuses values below 13 or above
    // 24 would let it through.
    const double nan = std::nan("");
    struct Case {
        SettingKey key;
        JSONValue value;
        bool accepted;
    };
    // Rows stand on both sides of each bound: textSize takes fractions from 13 to 24, lockAfter
    // whole numbers from 0 to 1440, and dateOnlyReminderMinutes stops at 1439. Types are not
    // converted, so 1 is no boolean, true is no number and "15" is no size. 1440.0 passes because
    // its value is whole.
    const Case cases[] = {
        {SettingKey::appearance, "greenScreen", true},
        {SettingKey::appearance, "system", true},
        {SettingKey::appearance, "Light", false},
        {SettingKey::appearance, "", false},
        {SettingKey::appearance, 1, false},
        {SettingKey::noteSort, "title", true},
        {SettingKey::noteSort, "name", false},
        {SettingKey::pastedTodoLists, "keepAsText", true},
        {SettingKey::pastedTodoLists, true, false},
        {SettingKey::textSize, 13, true},
        {SettingKey::textSize, 15.5, true},
        {SettingKey::textSize, 24, true},
        {SettingKey::textSize, 12.99, false},
        {SettingKey::textSize, 24.01, false},
        {SettingKey::textSize, "15", false},
        {SettingKey::textSize, nan, false},
        {SettingKey::lockAfter, 0, true},
        {SettingKey::lockAfter, 1440, true},
        {SettingKey::lockAfter, 1440.0, true},
        {SettingKey::lockAfter, 1441, false},
        {SettingKey::lockAfter, -1, false},
        {SettingKey::lockAfter, 5.5, false},
        {SettingKey::lockAfter, true, false},
        {SettingKey::dateOnlyReminderMinutes, 1439, true},
        {SettingKey::dateOnlyReminderMinutes, 1440, false},
        {SettingKey::vimMode, true, true},
        {SettingKey::vimMode, false, true},
        {SettingKey::vimMode, 1, false},
        {SettingKey::vimMode, "true", false},
        {SettingKey::paperNotes, JSONValue(), false},
        {SettingKey::calendarTasks, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.key).toStdString() + " " + ::testing::PrintToString(c.value));
        EXPECT_EQ(SettingKeys::accepts(c.key, c.value), c.accepted);
    }
}

TEST(SettingKeyTests, ScopeOfKeyTexts)
{
    struct Case {
        const char *key;
        SettingScope scope;
    };
    // Any text not known as private to a device or never synced is shared, so settings of a newer
    // app still travel. Case counts: "library" is never synced, but "Library" is just an unknown
    // text. The empty text is shared here too, although it is no valid key.
    const Case cases[] = {
        {"library", SettingScope::neverSynced},
        {"vault.autoLockMinutes", SettingScope::neverSynced},
        {"account.settings", SettingScope::neverSynced},
        {"sealing.pins", SettingScope::neverSynced},
        {"storageBoxClientID", SettingScope::neverSynced},
        {"labs.highRiskSecurityModeV070", SettingScope::neverSynced},
        {"noteListStyle", SettingScope::perDevice},
        {"tasks.filters", SettingScope::perDevice},
        {"teleprompter.wordsPerMinute", SettingScope::perDevice},
        {"paper.tools.v1", SettingScope::perDevice},
        {"labs.paperNotesV065", SettingScope::shared},
        {"lockAfter", SettingScope::shared},
        {"Library", SettingScope::shared},
        {"", SettingScope::shared},
        {"somethingNewer", SettingScope::shared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SettingsScope::scope(QString::fromUtf8(c.key)), c.scope);
    }
}

} // namespace
} // namespace tovra
