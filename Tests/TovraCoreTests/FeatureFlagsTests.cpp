#include "TovraCore/FeatureFlags.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tovra {
namespace {

class FeatureFlagsTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults =
        std::make_unique<QSettings>(dir.filePath("defaults.ini"), QSettings::IniFormat);

    static QHash<QString, QString> env(const QString &value)
    {
        return {{QStringLiteral("TOVRANOTES_FEATURES"), value}, {QStringLiteral("HOME"), "/x"}};
    }
};

TEST_F(FeatureFlagsTest, DefaultsWithoutEnvironmentOrSwitch)
{
    EXPECT_TRUE(FeatureFlags::isEnabled(FeatureFlag::paperNotesV065, {}, *defaults));
    EXPECT_FALSE(FeatureFlags::isEnabled(FeatureFlag::highRiskSecurityModeV070, {}, *defaults));
    EXPECT_EQ(FeatureFlags::preferenceKey(FeatureFlag::paperNotesV065), QStringLiteral("labs.paperNotesV065"));
    EXPECT_EQ(featureFlagFromRaw(u"paperNotesV065"), FeatureFlag::paperNotesV065);
    EXPECT_EQ(featureFlagFromRaw(u"PaperNotesV065"), std::nullopt);
}

TEST_F(FeatureFlagsTest, EnvironmentParsing)
{
    struct Case {
        QString value;
        bool paper;
        bool highRisk;
    };
    const Case cases[] = {
        {"paperNotesV065,-highRiskSecurityModeV070", true, false},
        {"-paperNotesV065,highRiskSecurityModeV070", false, true},
        {"paperNotesV065,-paperNotesV065", false, false},
        {" \t-paperNotesV065 , highRiskSecurityModeV070\t", false, true},
        {"PAPERNOTESV065,-PAPERNOTESV065", true, false},         // not understood
        {"highRiskSecurityModeV070\n", true, false},            // a line break is not trimmed
        {",,,", true, false},
        {"unknownFlag,-otherFlag", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(FeatureFlags::isEnabled(FeatureFlag::paperNotesV065, env(c.value), *defaults), c.paper);
        EXPECT_EQ(FeatureFlags::isEnabled(FeatureFlag::highRiskSecurityModeV070, env(c.value), *defaults),
                  c.highRisk);
    }
}

TEST_F(FeatureFlagsTest, StoredSwitchesAndOverride)
{
    FeatureFlags::set(FeatureFlag::paperNotesV065, false, *defaults);
    EXPECT_FALSE(FeatureFlags::isEnabled(FeatureFlag::paperNotesV065, {}, *defaults));
    // An environment naming only other flags leaves the stored switch in charge.
    EXPECT_FALSE(FeatureFlags::isEnabled(FeatureFlag::paperNotesV065, env("highRiskSecurityModeV070"), *defaults));
    FeatureFlags::set(FeatureFlag::paperNotesV065, std::nullopt, *defaults);
    EXPECT_TRUE(FeatureFlags::isEnabled(FeatureFlag::paperNotesV065, {}, *defaults));

    FeatureFlags::set(FeatureFlag::paperNotesV065, true, *defaults);
    EXPECT_FALSE(FeatureFlags::isEnabled(FeatureFlag::paperNotesV065, env("-paperNotesV065"), *defaults));

    // Switches survive a reopened store.
    FeatureFlags::set(FeatureFlag::highRiskSecurityModeV070, true, *defaults);
    defaults->sync();
    QSettings reopened(dir.filePath("defaults.ini"), QSettings::IniFormat);
    EXPECT_TRUE(FeatureFlags::isEnabled(FeatureFlag::highRiskSecurityModeV070, {}, reopened));
}

TEST_F(FeatureFlagsTest, ForgetRetiredTouchesOnlyRetiredKeys)
{
    FeatureFlags::forgetRetired(*defaults); // nothing stored: fine
    defaults->setValue("labs.highRiskDestructionV070", true);
    defaults->setValue("labs.paperNotesV065", false);
    defaults->setValue("other", 3);
    FeatureFlags::forgetRetired(*defaults);
    EXPECT_FALSE(defaults->contains("labs.highRiskDestructionV070"));
    EXPECT_TRUE(defaults->contains("labs.paperNotesV065"));
    EXPECT_EQ(defaults->value("other").toInt(), 3);
}

} // namespace
} // namespace tovra
