/*
 * Builds a drop folder in a temporary directory, dates its entries around a fixed cut-off and
 * checks which ones the clean-up removes. A folder outside the drops is the target of two links,
 * one at the top level and one inside an old drop, so its file shows whether removal went through
 * a link.
 */
#include "TovraNotes/Services/DropFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tovra;

namespace {

void touch(const QString &path, qint64 seconds)
{
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    // Without AT_SYMLINK_NOFOLLOW the date would land on the link's target, and old-link would
    // keep its fresh one.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void write(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(DropFolderTest, RemovesOnlyEntriesOlderThanTheCutOffWithoutFollowingLinks)
{
    QTemporaryDir root;
    const QString drops = root.path() + QStringLiteral("/drops");
    ASSERT_TRUE(DropFolder::prepare(drops));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(drops).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const qint64 cutOff = 1'700'000'000;
    const QString outside = root.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    write(outside + QStringLiteral("/keep.txt"));

    QDir().mkpath(drops + QStringLiteral("/old-drop/inner"));
    write(drops + QStringLiteral("/old-drop/inner/file.png"));
    ASSERT_TRUE(QFile::link(outside, drops + QStringLiteral("/old-drop/link")));
    // Dated last, because adding entries to a folder renews its modification time. What lies
    // inside keeps today's date, yet goes with it.
    touch(drops + QStringLiteral("/old-drop"), cutOff - 1);
    write(drops + QStringLiteral("/exactly-a-day"));
    // Equal to the cut-off, so it must stay.
    touch(drops + QStringLiteral("/exactly-a-day"), cutOff);
    ASSERT_TRUE(QFile::link(outside, drops + QStringLiteral("/old-link")));
    touch(drops + QStringLiteral("/old-link"), cutOff - 10);

    // Two top-level entries, old-drop and old-link; nested ones aren't counted.
    EXPECT_EQ(DropFolder::removeOlderThan(drops, QDateTime::fromSecsSinceEpoch(cutOff)), 2);
    EXPECT_FALSE(QFileInfo::exists(drops + QStringLiteral("/old-drop")));
    EXPECT_FALSE(QFileInfo(drops + QStringLiteral("/old-link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(drops + QStringLiteral("/exactly-a-day")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt"))) << "a link was followed";
    EXPECT_EQ(DropFolder::removeOlderThan(root.path() + QStringLiteral("/missing"), QDateTime::currentDateTimeUtc()), 0);
}

} // namespace
