/*
 * Checks the settings one device keeps as a JSON document under a single QSettings key: seeding,
 * setting, merging, reading back and the key limit. Tests put raw values into a temporary INI file
 * or start with none, then drive a DeviceSettings object and compare its document. A second open()
 * on the same file shows what was really stored, not just what the first object holds in memory.
 * Stamps come from the hand-set clock, so expected values can be written exactly.
 */
#include "SettingsTestSupport.h"

#include "TovraSettings/DeviceSettings.h"
#include "TovraSettings/SettingsLimits.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Members are destroyed in reverse order, so the QSettings objects go before the temporary folder
// that holds their file.
class DeviceSettingsTests : public ::testing::Test {
protected:
    // DeviceSettings gets a QSettings by reference, so that object must outlive it. The vector
    // holds pointers, so its growth on a later open() doesn't move the QSettings an earlier result
    // uses.
    std::unique_ptr<DeviceSettings> open()
    {
        m_settings.push_back(store.open());
        return std::make_unique<DeviceSettings>(*m_settings.back(), DeviceSettings::defaultsKey, clock.source());
    }
    void storeRaw(const QVariant &value)
    {
        store.open()->setValue(DeviceSettings::defaultsKey, value);
    }
    QVariant storedRaw() const
    {
        return store.open()->value(DeviceSettings::defaultsKey);
    }

    IniStore store;
    TestClock clock;
    std::vector<std::unique_ptr<QSettings>> m_settings; // one per open(), kept for the test
};

TEST_F(DeviceSettingsTests, FirstSeedOfNothingStoresAnEmptyDocument)
{
    auto device = open();
    EXPECT_TRUE(device->document().empty());
    EXPECT_FALSE(device->isKept());
    device->seed({});
    EXPECT_TRUE(device->isKept());
    EXPECT_EQ(storedRaw().toByteArray(), "{\"settings\":{}}");
}

TEST_F(DeviceSettingsTests, UnreadableStoredValuesReadAsEmptyAndAreReplaced)
{
    // 200 nested arrays are well-formed JSON, yet must be refused for their depth.
    const QByteArray deep = QByteArray(200, '[') + QByteArray(200, ']');
    // The third value has the right text but is a QString instead of bytes, so the stored type
    // matters too.
    const QVariant unreadable[] = {QByteArray("not json"), deep, QStringLiteral("{\"settings\":{}}"), 42};
    for (const QVariant &stored : unreadable) {
        SCOPED_TRACE(stored.toString().left(20).toStdString());
        storeRaw(stored);
        auto device = open();
        EXPECT_TRUE(device->document().empty());
        EXPECT_FALSE(device->isKept());
        EXPECT_TRUE(device->set(SettingKey::vimMode, true));
        EXPECT_EQ(open()->value(SettingKey::vimMode), JSONValue(true));
        store.open()->remove(DeviceSettings::defaultsKey);
    }
}

TEST_F(DeviceSettingsTests, ReadsOnlySharedKeys)
{
    storeRaw(QByteArray("{\"settings\":{\"noteListStyle\":{\"value\":\"cards\",\"updated\":3},"
                        "\"lockAfter\":{\"value\":10,\"updated\":4}}}"));
    auto device = open();
    EXPECT_TRUE(device->isKept());
    // noteListStyle belongs to each device alone, so reading drops it even though its entry is
    // well formed.
    EXPECT_EQ(device->document(), (SettingsDocument{{"lockAfter", {10, 4}}}));
}

TEST_F(DeviceSettingsTests, SetStampsAcceptedChangesOnly)
{
    storeRaw(QByteArray("{\"settings\":{\"textSize\":{\"value\":17.0,\"updated\":4}}}"));
    auto device = open();
    // 17 equals the stored 17.0, so nothing changes and stamp 4 stays. The 30 below is refused
    // because textSize ends at 24.
    EXPECT_FALSE(device->set(SettingKey::textSize, 17));
    EXPECT_EQ(device->document().at("textSize").updated, 4);
    EXPECT_FALSE(device->set(SettingKey::textSize, 30));

    EXPECT_TRUE(device->set(SettingKey::vimMode, true));
    EXPECT_TRUE(device->set(SettingKey::vimMode, false)); // same millisecond
    // The clock stands still, so the first set gets its time and the second must take one more to
    // count as newer.
    EXPECT_EQ(device->document().at("vimMode").updated, clock.now + 1);
    clock.now -= 60'000; // the clock went back
    EXPECT_TRUE(device->set(SettingKey::vimMode, true));
    // clock.now is already 60,000 lower here; adding that back gives the time of the first set,
    // and the third change is stamped 2 above it.
    EXPECT_EQ(device->document().at("vimMode").updated, clock.now + 60'000 + 2);

    // Every change is stored at once.
    EXPECT_EQ(open()->document(), device->document());
}

TEST_F(DeviceSettingsTests, MergeReportsAndStoresOnlyRealChanges)
{
    auto device = open();
    device->seed({});
    // A key that is never synced is dropped even from a merge, whatever its stamp.
    EXPECT_EQ(device->merge({{"vault.autoLockMinutes", {60, 99}}}), QStringList());
    EXPECT_TRUE(device->document().empty());

    device->set(SettingKey::appearance, "dark");
    const SettingsDocument later{{"appearance", {"light", clock.now + 5}}, {"noteListStyle", {"cards", 9}}};
    EXPECT_EQ(device->merge(later), QStringList({"appearance"}));
    EXPECT_EQ(open()->value(SettingKey::appearance), JSONValue("light"));
    // An entry equal to the stored one doesn't win, so repeating a merge reports nothing.
    EXPECT_EQ(device->merge(later), QStringList());
    EXPECT_EQ(device->merge({{"appearance", {"dark", 1}}}), QStringList());
}

TEST_F(DeviceSettingsTests, SeedAddsMissingAcceptedValuesAtStampZero)
{
    auto device = open();
    // 99 is outside textSize's range, so only vimMode is seeded.
    device->seed({{SettingKey::vimMode, true}, {SettingKey::textSize, 99}});
    EXPECT_EQ(device->document(), (SettingsDocument{{"vimMode", {true, 0}}}));

    // Neither an earlier seed nor a stamped entry is replaced.
    device->set(SettingKey::appearance, "dark");
    device->seed({{SettingKey::vimMode, false}, {SettingKey::appearance, "light"}});
    EXPECT_EQ(device->value(SettingKey::vimMode), JSONValue(true));
    EXPECT_EQ(device->value(SettingKey::appearance), JSONValue("dark"));

    // Any stamped value from elsewhere wins over a seeded one.
    EXPECT_EQ(device->merge({{"vimMode", {false, 1}}}), QStringList({"vimMode"}));
}

TEST_F(DeviceSettingsTests, ValueHidesWhatTheKeyDoesNotAccept)
{
    auto device = open();
    // Merging doesn't check values against their key: "sepia" is stored, and only value() hides
    // it.
    device->merge({{"appearance", {"sepia", 5}}, {"textSize", {15.5, 5}}});
    EXPECT_EQ(device->value(SettingKey::appearance), std::nullopt);
    EXPECT_EQ(device->value(SettingKey::textSize), JSONValue(15.5));
    // It stays until a newer value comes.
    EXPECT_TRUE(device->document().count("appearance"));
}

TEST_F(DeviceSettingsTests, StaysWithinTheKeyLimit)
{
    auto device = open();
    SettingsDocument many;
    for (int i = 0; i < 120; ++i)
        many[QStringLiteral("future%1").arg(i, 3, 10, QChar(u'0'))] = {i, 1};
    device->merge(many);
    EXPECT_EQ(device->document().size(), std::size_t(SettingsLimits::maxKeys));
    // The document is already full, so one "future" key must give way to vimMode, although vimMode
    // sorts after them all.
    device->set(SettingKey::vimMode, true);
    EXPECT_EQ(device->document().size(), std::size_t(SettingsLimits::maxKeys));
    EXPECT_EQ(device->value(SettingKey::vimMode), JSONValue(true));
}

} // namespace
} // namespace tovra
