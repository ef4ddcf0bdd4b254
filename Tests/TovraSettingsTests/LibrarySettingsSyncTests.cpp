/*
 * Runs the sync between a device's settings and the library's settings file, with the file kept in
 * memory. A run reads the file, merges its entries into the device and writes the result back when
 * the file differs, on condition that the file still has the revision that was read. The storage
 * records each attempted write with its condition, so tests can tell a skipped write from a
 * refused one. Conflicts and failed reads are switched on per test, and time moves only when a
 * test changes the clock.
 */
#include "SettingsTestSupport.h"

#include "TovraSettings/DeviceSettings.h"
#include "TovraSettings/LibrarySettingsFile.h"
#include "TovraSettings/LibrarySettingsSync.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

const QString filePath = QLatin1String(LibrarySettingsFile::path);

// Both arguments go into the JSON as they are, so a test can pass a version that is a text or a
// fraction.
QByteArray fileWith(const char *settings, const char *version = "1")
{
    return QByteArray("{\"format\":\"tovranotes-settings\",\"version\":") + version + ",\"settings\":" + settings + "}";
}

class LibrarySettingsSyncTests : public ::testing::Test {
protected:
    // Members are built in the order they are declared, not the order listed here. The store and
    // clock must stay declared before the device, and the device before the sync, since each is
    // used to build the next.
    LibrarySettingsSyncTests()
        : defaults(store.open()), device(*defaults, DeviceSettings::defaultsKey, clock.source()), sync(device)
    {
        sync.received = [this](const QStringList &keys) { received.push_back(keys); };
    }

    LibrarySettingsSync::Outcome run() { return sync.sync(storage, now()); }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(clock.now, Qt::UTC); }
    // Throws when no file exists, so call it only after one was put or written.
    SettingsDocument fileSettings() const
    {
        return LibrarySettingsFile::decode(storage.files.at(filePath).data).settings();
    }

    IniStore store;
    TestClock clock;
    std::unique_ptr<QSettings> defaults;
    DeviceSettings device;
    LibrarySettingsSync sync;
    MemoryFileStorage storage;
    std::vector<QStringList> received;
};

TEST_F(LibrarySettingsSyncTests, NoFileIsCreatedOnlyForSomething)
{
    // Neither side has anything, so the run must not leave an empty file behind.
    EXPECT_EQ(run(), LibrarySettingsSync::Outcome::unchanged);
    EXPECT_TRUE(storage.writes.empty());

    device.set(SettingKey::vimMode, true);
    EXPECT_EQ(run(), LibrarySettingsSync::Outcome::written);
    ASSERT_EQ(storage.writes.size(), 1u);
    // No condition means that the file must not exist yet; the storage reports a conflict if it
    // does.
    EXPECT_EQ(storage.writes[0].condition, std::nullopt);
    EXPECT_EQ(fileSettings(), device.document());
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(sync.dirty());
    EXPECT_FALSE(sync.lastError());
}

TEST_F(LibrarySettingsSyncTests, FileFormatIsPrettySortedAndVersioned)
{
    device.set(SettingKey::lockAfter, 1440.0);
    run();
    const QByteArray written = storage.files.at(filePath).data;
    EXPECT_TRUE(written.contains('\n'));
    // Decoding and encoding again drops the line breaks checked above, so the text can be compared
    // in compact form. The 1440.0 that was set comes out as 1440.
    const JSONValue json = JSONValue::decode(written);
    EXPECT_EQ(json.encoded(),
              "{\"format\":\"tovranotes-settings\",\"settings\":{\"lockAfter\":{\"updated\":" +
                  QByteArray::number(clock.now) + ",\"value\":1440}},\"version\":1}");
}

TEST_F(LibrarySettingsSyncTests, EqualFileIsLeftAlone)
{
    device.set(SettingKey::appearance, "dark");
    // put() bypasses the write record, so anything in storage.writes comes from the run itself.
    storage.put(filePath, LibrarySettingsFile(device.document()).encoded());
    EXPECT_EQ(run(), LibrarySettingsSync::Outcome::unchanged);
    EXPECT_TRUE(storage.writes.empty());
    EXPECT_TRUE(received.empty());
}

TEST_F(LibrarySettingsSyncTests, FileEntriesAreMergedAndNewerOnesAdopted)
{
    device.set(SettingKey::appearance, "dark");
    device.set(SettingKey::vimMode, true);
    // 9000000000000 lies far after the test clock's 1700000000000, so those entries beat the
    // device's, while stamp 1 loses. The last two keys aren't shared and must be ignored despite
    // their late stamps.
    storage.put(filePath, fileWith("{\"appearance\":{\"value\":\"light\",\"updated\":9000000000000},"
                                   "\"vimMode\":{\"value\":false,\"updated\":1},"
                                   "\"vault.autoLockMinutes\":{\"value\":60,\"updated\":9000000000000},"
                                   "\"noteListStyle\":{\"value\":\"cards\",\"updated\":9000000000000}}"));
    // Adopting "light" alone wouldn't need a write; the device's newer vimMode does.
    EXPECT_EQ(run(), LibrarySettingsSync::Outcome::written);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList({"appearance"}));
    EXPECT_EQ(device.value(SettingKey::appearance), JSONValue("light"));
    EXPECT_EQ(device.value(SettingKey::vimMode), JSONValue(true));
    EXPECT_EQ(fileSettings(), device.document());
    EXPECT_FALSE(device.document().count("vault.autoLockMinutes"));
    // The first put() gives revision "1", and the write must name it so that a file changed in
    // between isn't overwritten.
    EXPECT_EQ(storage.writes[0].condition, std::optional<QString>("1"));
}

TEST_F(LibrarySettingsSyncTests, NewerVersionIsReadButNeverWritten)
{
    device.set(SettingKey::vimMode, true);
    // Version 2 is above the known one. Its newer entries are still adopted, but the file stays
    // untouched even though the device's vimMode is newer than the one in it.
    storage.put(filePath, fileWith("{\"appearance\":{\"value\":\"dark\",\"updated\":5},"
                                   "\"vimMode\":{\"value\":false,\"updated\":1}}",
                                   "2"));
    EXPECT_EQ(run(), LibrarySettingsSync::Outcome::newerFile);
    EXPECT_TRUE(storage.writes.empty());
    EXPECT_EQ(device.value(SettingKey::appearance), JSONValue("dark"));
    EXPECT_EQ(device.value(SettingKey::vimMode), JSONValue(true));
    EXPECT_FALSE(sync.lastError());
}

TEST_F(LibrarySettingsSyncTests, DamagedFileIsReplacedWholeAndNothingOfItApplied)
{
    const QByteArray entry = "{\"appearance\":{\"value\":\"light\",\"updated\":9000000000000}}";
    // The file, its settings and the entry are three objects around the value, so 14 arrays make
    // 17 levels, one more than allowed.
    const QByteArray deepValue = "{\"appearance\":{\"value\":" + QByteArray(14, '[') + QByteArray(14, ']') +
                                 ",\"updated\":1}}";
    // All but the first two and the last carry a "light" entry with a very late stamp, which would
    // win if any part of a damaged file were applied.
    const QByteArray damaged[] = {
        "not json",
        "[]",
        fileWith(entry, "0"),
        fileWith(entry, "\"1\""),
        fileWith(entry, "1.5"),
        "{\"version\":1,\"settings\":" + entry + "}",
        "{\"format\":\"other\",\"version\":1,\"settings\":" + entry + "}",
        "{\"format\":\"tovranotes-settings\",\"settings\":" + entry + "}",
        fileWith(deepValue),
    };
    for (const QByteArray &bytes : damaged) {
        SCOPED_TRACE(bytes.left(60).toStdString());
        // Stamp 1 is as weak as a real stamp gets, so "dark" survives only if the file's entry is
        // ignored. From the second round on this merge changes nothing.
        device.merge({{"appearance", {"dark", 1}}});
        storage.files.clear();
        storage.writes.clear();
        storage.put(filePath, bytes);
        // The revision counter goes on through the rounds, so the expected value is read anew
        // instead of being fixed at "1".
        const QString revision = storage.files.at(filePath).revision;

        EXPECT_EQ(run(), LibrarySettingsSync::Outcome::written);
        EXPECT_EQ(device.value(SettingKey::appearance), JSONValue("dark"));
        ASSERT_EQ(storage.writes.size(), 1u);
        // Even a damaged file is replaced only while it is the one that was read.
        EXPECT_EQ(storage.writes[0].condition, std::optional<QString>(revision));
        EXPECT_EQ(fileSettings(), device.document());
    }
    EXPECT_TRUE(received.empty());
    // Sixteen levels in all are still a file.
    EXPECT_NO_THROW(LibrarySettingsFile::decode(fileWith(
        ("{\"appearance\":{\"value\":" + QByteArray(13, '[') + QByteArray(13, ']') + ",\"updated\":1}}").constData())));
}

TEST_F(LibrarySettingsSyncTests, ConflictsAreRetriedTwiceWithAFreshMerge)
{
    device.set(SettingKey::vimMode, true);
    // The first write stores the other device's file and then fails. The second attempt must read
    // again to see that file and merge it; sending the old data again would lose its appearance
    // entry.
    storage.conflictsToThrow = 1;
    storage.othersWrite = fileWith("{\"appearance\":{\"value\":\"light\",\"updated\":9000000000000}}");
    EXPECT_EQ(run(), LibrarySettingsSync::Outcome::written);
    EXPECT_EQ(storage.reads, 2);
    // Refused writes are recorded too, so this counts one conflict and one success.
    EXPECT_EQ(storage.writes.size(), 2u);
    // The other device's entry is kept beside this one's.
    EXPECT_EQ(fileSettings(), device.document());
    EXPECT_EQ(device.value(SettingKey::appearance), JSONValue("light"));
    EXPECT_EQ(device.value(SettingKey::vimMode), JSONValue(true));
}

TEST_F(LibrarySettingsSyncTests, ThirdConflictFailsTheRunAndKeepsItDirty)
{
    device.set(SettingKey::vimMode, true);
    // Three conflicts use up the first attempt and both retries, so the exception reaches the
    // caller.
    storage.conflictsToThrow = 3;
    EXPECT_THROW(run(), SettingsFileStorage::Conflict);
    EXPECT_EQ(storage.reads, 3);
    EXPECT_EQ(storage.writes.size(), 3u);
    EXPECT_TRUE(sync.dirty());
    EXPECT_TRUE(sync.lastError());
    EXPECT_TRUE(storage.files.empty());

    // No conflicts are left, and a run that succeeds clears the error of the one before.
    EXPECT_EQ(run(), LibrarySettingsSync::Outcome::written);
    EXPECT_FALSE(sync.lastError());
}

TEST_F(LibrarySettingsSyncTests, FailedReadKeepsTheLastReadAndIsDueAtOnce)
{
    // A run that finds no file still counts as a read, so lastRead is set and can be dereferenced.
    run();
    const QDateTime firstRead = *sync.lastRead();
    EXPECT_FALSE(sync.isDue(firstRead.addMSecs(1)));

    storage.failReads = true;
    // Moves the clock so that a failed run wrongly counted as a read would show as a different
    // lastRead.
    clock.now += 5000;
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(sync.lastRead(), firstRead);
    EXPECT_TRUE(sync.dirty());
    EXPECT_TRUE(sync.lastError());
    // One millisecond after the last read is far from stale; it is the failure that makes the sync
    // due.
    EXPECT_TRUE(sync.isDue(firstRead.addMSecs(1)));
}

TEST_F(LibrarySettingsSyncTests, DueWhenDirtyUnreadOrStale)
{
    EXPECT_TRUE(sync.isDue(now()));
    run();
    const QDateTime read = *sync.lastRead();
    // The last read goes stale at exactly 60 seconds, the bound included.
    EXPECT_FALSE(sync.isDue(read.addMSecs(59'900)));
    EXPECT_TRUE(sync.isDue(read.addMSecs(60'000)));
    sync.changedHere();
    EXPECT_TRUE(sync.isDue(read));
}

TEST_F(LibrarySettingsSyncTests, AClockSetBackIsDueAtOnceAndCountsFromTheNextRead)
{
    run();
    const QDateTime read = *sync.lastRead();
    // A time before the last read counts as due. Otherwise a clock set back by an hour would hold
    // up the next read for that hour and a minute more.
    EXPECT_TRUE(sync.isDue(read.addSecs(-3600)));
    clock.now -= 3'600'000;
    run();
    const QDateTime again = *sync.lastRead();
    EXPECT_FALSE(sync.isDue(again.addMSecs(59'900)));
    EXPECT_TRUE(sync.isDue(again.addMSecs(60'000)));
}

} // namespace
} // namespace tovra
