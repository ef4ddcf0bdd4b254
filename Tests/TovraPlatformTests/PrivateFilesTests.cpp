#include "TovraPlatform/PrivateFiles.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

mode_t permissionsOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString &path, const QByteArray &bytes = "x", mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

void link(const QString &target, const QString &at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// Someone else's files, which a removal or a change of modes must never reach.
struct Victim {
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("secret")); }
    Victim()
    {
        put(file(), "theirs", 0644);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }
    void expectUntouched() const
    {
        EXPECT_EQ(contentsOf(file()), QByteArray("theirs"));
        EXPECT_EQ(permissionsOf(file()), 0644u);
        EXPECT_EQ(permissionsOf(dir.path()), 0755u);
    }
};

TEST(PrivateFiles, RemovesATreeDeeperThanAnyPathWithoutFollowingLinks)
{
    QTemporaryDir root;
    const Victim victim;
    const QString top = root.filePath(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkdir(top));
    link(victim.dir.path(), top + QStringLiteral("/to-folder"));
    link(victim.file(), top + QStringLiteral("/to-file"));
    put(top + QStringLiteral("/read-only"), "x", 0444);
    // Deeper than PATH_MAX: only a walk by descriptor reaches the bottom.
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; depth < 1500; ++depth) {
        ASSERT_EQ(::mkdirat(fd, "dd", 0500 | 0200), 0);
        const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ASSERT_EQ(::symlinkat(QFile::encodeName(victim.dir.path()).constData(), fd, "bottom-link"), 0);
    ::fchmod(fd, 0500); // a read-only folder is opened up before it is emptied
    ::close(fd);

    EXPECT_EQ(PrivateFiles::removeTree(top), PrivateFiles::Removal::removed);
    EXPECT_FALSE(QFileInfo::exists(top));
    victim.expectUntouched();
    EXPECT_EQ(PrivateFiles::removeTree(top), PrivateFiles::Removal::absent);
}

TEST(PrivateFiles, AFolderSwappedForALinkBetweenLookingAndEnteringIsOnlyUnlinked)
{
    QTemporaryDir root;
    const Victim victim;
    const QString top = root.filePath(QStringLiteral("planted"));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/sub")));
    put(top + QStringLiteral("/sub/file"));
    PrivateFiles::RemoveOptions options;
    int swaps = 0;
    options.beforeEntering = [&](int folder, const char *name) {
        if (swaps++ > 0)
            return;
        ASSERT_EQ(::renameat(folder, name, folder, "moved-away"), 0);
        ASSERT_EQ(::symlinkat(QFile::encodeName(victim.dir.path()).constData(), folder, name), 0);
    };
    EXPECT_EQ(PrivateFiles::removeTree(top, options), PrivateFiles::Removal::removed);
    EXPECT_FALSE(QFileInfo::exists(top));
    victim.expectUntouched();
}

TEST(PrivateFiles, AnEntryOfAnotherUserIsLeftAlone)
{
    QTemporaryDir root;
    const QString top = root.filePath(QStringLiteral("TovraNotes-Export-x"));
    ASSERT_TRUE(QDir().mkdir(top));
    put(top + QStringLiteral("/note.md"));
    PrivateFiles::RemoveOptions options;
    options.owner = ::geteuid() + 1; // whoever this user is, the entry isn't theirs
    EXPECT_EQ(PrivateFiles::removeTree(top, options), PrivateFiles::Removal::notOurs);
    EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("/note.md")));
    if (::geteuid() == 0) {
        // Where the test may, an entry really owned by someone else.
        ASSERT_EQ(::chown(QFile::encodeName(top).constData(), 65534, 65534), 0);
        options.owner = ::geteuid();
        EXPECT_EQ(PrivateFiles::removeTree(top, options), PrivateFiles::Removal::notOurs);
        EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("/note.md")));
    }
    options.owner.reset();
    EXPECT_EQ(PrivateFiles::removeTree(top, options), PrivateFiles::Removal::removed);
}

TEST(PrivateFiles, WritesOwnerOnlyWhateverTheUmaskAndReplacesALink)
{
    QTemporaryDir root;
    const Victim victim;
    const mode_t before = ::umask(022);
    const QString path = root.filePath(QStringLiteral("out.pdf"));
    link(victim.file(), path);
    EXPECT_TRUE(PrivateFiles::write(path, "%PDF-1.7"));
    ::umask(before);
    EXPECT_EQ(contentsOf(path), QByteArray("%PDF-1.7"));
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{"out.pdf"});
    victim.expectUntouched();
    EXPECT_FALSE(PrivateFiles::write(root.filePath(QStringLiteral("missing/out.pdf")), "x"));
}

TEST(PrivateFiles, RestrictingATreeTakesGroupAndOtherBitsAndLeavesWhatLinksPointAt)
{
    QTemporaryDir root;
    const Victim victim;
    const QString top = root.filePath(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/resources/ab")));
    ::chmod(QFile::encodeName(top).constData(), 0755);
    ::chmod(QFile::encodeName(top + QStringLiteral("/resources")).constData(), 0775);
    put(top + QStringLiteral("/tovranotes.sqlite3"), "x", 0644);
    put(top + QStringLiteral("/resources/ab/abcd"), "x", 0444);
    link(victim.file(), top + QStringLiteral("/link"));
    link(victim.dir.path(), top + QStringLiteral("/resources/folder-link"));

    EXPECT_TRUE(PrivateFiles::restrictTree(top));
    const struct {
        const char *path;
        mode_t mode;
    } expected[] = {{"", 0700}, {"/resources", 0700}, {"/resources/ab", 0700},
                    {"/tovranotes.sqlite3", 0600}, {"/resources/ab/abcd", 0400}};
    for (const auto &entry : expected)
        EXPECT_EQ(permissionsOf(top + QLatin1String(entry.path)), entry.mode) << entry.path;
    victim.expectUntouched();
}

} // namespace
} // namespace tovra
