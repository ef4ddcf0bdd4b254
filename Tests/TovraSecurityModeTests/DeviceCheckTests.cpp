#include "BindingStoreCases.h"

#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/DeviceCheck.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;
using namespace std::chrono_literals;

namespace {

QDateTime at(qint64 seconds) { return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + 123, Qt::UTC); }

} // namespace

TEST(DeviceCheck, AFullRunOnSoftwareKeysPasses)
{
    auto store = std::make_shared<MemorySecretStore>();
    deviceCheckPasses(store, std::make_shared<SoftwareBindingStore>(store),
                      {"software keys in the keyring (no TPM this user may open here; ", "software key agreement: median ",
                       "The renewed key's old blob still works on this device: yes"});
}

TEST(DeviceCheck, AFailingStoreStopsTheRunAndIsReported)
{
    QTemporaryDir temp;
    auto store = std::make_shared<BrokenSecretStore>();
    const auto report = HRSMDeviceCheck::run(store, std::make_shared<SoftwareBindingStore>(store), temp.path() + "/c", 1,
                                             Argon2Parameters{65536, 3, 1, 0x13}, 0ms, std::make_shared<FakeClock>(),
                                             std::make_shared<CheapKeyDerivation>());
    ASSERT_EQ(report.lines.size(), 3);
    EXPECT_TRUE(report.lines[1].startsWith("Stopped: keychain(-25291)"));
    EXPECT_EQ(report.lines[2], "Removed afterwards: NOT everything (-1 items)");
    EXPECT_FALSE(report.completed);

    const auto none = HRSMDeviceCheck::runOnThisDevice(store, 1);
    ASSERT_EQ(none.lines.size(), 2);
    EXPECT_TRUE(none.lines[0].contains(": software keys in the keyring (no TPM this user may open here; "));
    EXPECT_EQ(none.lines[1], "No keyring answered: nothing was checked.");
    EXPECT_FALSE(none.completed);
}

TEST(DeviceCheck, InventoriesCompareByNameDatesAndSize)
{
    const QList<SecretItemInfo> before = {{"attempts", 80, at(1), at(2)},
                                          {"binding.hrsm.aa", 32, at(1), at(1)},
                                          {"state", 1, std::nullopt, std::nullopt}};
    const QList<SecretItemInfo> after = {{"attempts", 81, at(1), at(3)},
                                         {"binding.hrsm.bb", 32, at(4), at(4)},
                                         {"state", 1, std::nullopt, std::nullopt}};
    const auto change = HRSMDeviceCheck::changes(before, after);
    EXPECT_EQ(change.lines, (QStringList{"  items 3 \u2192 3", "  attempts: created kept, modified moved, size 80 \u2192 81",
                                         "  device key: new", "  state: created kept, modified same, same size",
                                         "  device key: gone"}));
    EXPECT_EQ(change.summary, (QStringList{"attempts kept moved false", "count 3\u21923", "device key gone",
                                           "device key new", "state kept same true"}));
    EXPECT_EQ(HRSMDeviceCheck::describe(before).mid(0, 2),
              (QStringList{"  3 items", "  attempts: 80 bytes, created 1970-01-01T00:00:01.123, modified "
                                        "1970-01-01T00:00:02.123"}));
    EXPECT_EQ(HRSMDeviceCheck::stamp(std::nullopt), "\u2014");
}

TEST(DeviceCheck, MedianAndNinetyPercentPickTheirSamples)
{
    QList<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.append(i);
    EXPECT_EQ(HRSMDeviceCheck::medianAndNinety(hundred), std::make_pair(51.0, 91.0));
    EXPECT_EQ(HRSMDeviceCheck::medianAndNinety({2, 1}), std::make_pair(2.0, 2.0));
    auto store = std::make_shared<MemorySecretStore>();
    EXPECT_TRUE(HRSMDeviceCheck::agreementLine(SoftwareBindingStore(store), -4).endsWith("(1 in a row)"));
}

TEST(DeviceCheck, TheDeviceLineLeavesOutWhatItCouldNotRead)
{
    const struct {
        const char *model, *system, *starts;
    } rows[] = {{"ThinkPad X1", "Debian GNU/Linux 12", "ThinkPad X1, Debian GNU/Linux 12: software keys"},
                {"", "Debian GNU/Linux 12", "Debian GNU/Linux 12: software keys"},
                {"ThinkPad X1", "", "ThinkPad X1: software keys"},
                {"", "", "software keys"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.starts);
        EXPECT_TRUE(HRSMDeviceCheck::deviceLine(false, QString::fromUtf8(row.model), QString::fromUtf8(row.system))
                        .startsWith(QString::fromUtf8(row.starts)));
    }
    EXPECT_FALSE(HRSMDeviceCheck::deviceLine(true).startsWith(QStringLiteral(", ")));
}
