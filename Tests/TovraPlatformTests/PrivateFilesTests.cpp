/*
 * Builds trees of files, folders and links in temporary folders, runs the PrivateFiles calls on
 * them and reads the result back as modes, contents and existence. Several tests plant links that
 * lead to a Victim, a separate folder whose contents and modes must be the same afterwards. Modes
 * that a check depends on are set by chmod, since the umask would otherwise alter them. Cases that
 * need an entry owned by another user run only as root, while one test gives up root's power to
 * open any file so that permissions count for it too.
 */
#include "TovraPlatform/PrivateFiles.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace tovra {
namespace {

// Uses lstat, so a link reports its own mode (0777 on Linux) and not its target's; a check for
// 0600 therefore also shows that the path is no longer a link. The struct starts zeroed, so a path
// that can't be reached gives 0. The mask keeps the setuid, setgid and sticky bits, and a stray
// one fails the comparison.
mode_t permissionsOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// A file that is missing or can't be opened reads as empty, so comparing with non-empty bytes also
// proves that the file is there.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mode is set by chmod after the write: the umask can't trim it, and modes without owner
// write, such as 0444, still get their contents. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void put(const QString &path, const QByteArray &bytes = "x", mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// The target is stored as text and need not exist, which lets a test plant a link to nothing. An
// entry already at the new place makes symlink fail.
void link(const QString &target, const QString &at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// Someone else's files, which a removal or a change of modes must never reach.
struct Victim {
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("secret")); }
    // QTemporaryDir makes its folder 0700, which tightening would leave as it is. Widened to 0755,
    // with the file at 0644, both show a change if a call reaches them through a link.
    Victim()
    {
        put(file(), "theirs", 0644);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }
    // The contents catch both a write through a link and a removal, as a missing file reads as
    // empty; the two modes catch a chmod that followed a link.
    void expectUntouched() const
    {
        EXPECT_EQ(contentsOf(file()), QByteArray("theirs"));
        EXPECT_EQ(permissionsOf(file()), 0644u);
        EXPECT_EQ(permissionsOf(dir.path()), 0755u);
    }
};

// Each level adds the three characters of "/dd", so 1500 levels come to 4500, past Linux's
// PATH_MAX of 4096. The tree has to be built by descriptor as well, since no single path could
// name its bottom.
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
        // Opened relative to the parent before the parent is closed, so only one or two
        // descriptors are held at a time however deep the tree gets.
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
    // A second removal finds nothing and says so with a result of its own, distinct from having
    // removed something.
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
    // Stands in for another process acting at the worst moment: the entry has been looked at as a
    // folder but not yet entered. Only the first call swaps; later ones return at once, so the
    // rest of the walk runs undisturbed.
    options.beforeEntering = [&](int folder, const char *name) {
        if (swaps++ > 0)
            return;
        // The real folder is renamed first because symlinkat fails while the name is taken.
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
    // Up to here only the expected owner was made up. Now the folder itself changes hands and the
    // expected owner is the real user, so the mismatch comes from the file system.
    if (::geteuid() == 0) {
        // Where the test may, an entry really owned by someone else.
        ASSERT_EQ(::chown(QFile::encodeName(top).constData(), 65534, 65534), 0);
        options.owner = ::geteuid();
        EXPECT_EQ(PrivateFiles::removeTree(top, options), PrivateFiles::Removal::notOurs);
        EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("/note.md")));
    }
    // With no owner set, ownership isn't compared, so the same tree goes even if it now belongs to
    // 65534.
    options.owner.reset();
    EXPECT_EQ(PrivateFiles::removeTree(top, options), PrivateFiles::Removal::removed);
}

TEST(PrivateFiles, WritesOwnerOnlyWhateverTheUmaskAndReplacesALink)
{
    QTemporaryDir root;
    const Victim victim;
    // Under 022 a file created with the usual 0666 would come out as 0644. The umask belongs to
    // the whole process, so it is put back before the checks.
    const mode_t before = ::umask(022);
    const QString path = root.filePath(QStringLiteral("out.pdf"));
    link(victim.file(), path);
    EXPECT_TRUE(PrivateFiles::write(path, "%PDF-1.7"));
    ::umask(before);
    EXPECT_EQ(contentsOf(path), QByteArray("%PDF-1.7"));
    EXPECT_EQ(permissionsOf(path), 0600u);
    // Hidden and System entries are listed too, so a temporary file left beside the result or a
    // dangling link would show up as a second name.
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
    // Files lose the group and other bits and keep the owner's as they were: 0644 becomes 0600,
    // but 0444 becomes 0400 and gains no write bit.
    const struct {
        const char *path;
        mode_t mode;
    } expected[] = {{"", 0700}, {"/resources", 0700}, {"/resources/ab", 0700},
                    {"/tovranotes.sqlite3", 0600}, {"/resources/ab/abcd", 0400}};
    for (const auto &entry : expected)
        EXPECT_EQ(permissionsOf(top + QLatin1String(entry.path)), entry.mode) << entry.path;
    victim.expectUntouched();
}

// A data folder moved elsewhere and linked back: this user's link to this user's folder (or file)
// has its target tightened; a link or target of someone else's is left alone.
TEST(PrivateFiles, RestrictingFollowsOnlyThisUsersLinkToThisUsersEntry)
{
    // Says which side of the link belongs to another user: neither, the link itself, or the folder
    // it points at.
    enum class Owner { me, linkTheirs, targetTheirs };
    const struct {
        const char *what;
        Owner owner;
        bool tree;
    } cases[] = {
        {"my link to my folder, as a tree", Owner::me, true},
        {"my link to my folder", Owner::me, false},
        {"someone else's link to my folder", Owner::linkTheirs, true},
        {"my link to someone else's folder", Owner::targetTheirs, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != Owner::me && ::geteuid() != 0)
            continue; // only root can give an entry to someone else
        QTemporaryDir root;
        const QString target = root.filePath(QStringLiteral("elsewhere/library"));
        ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/resources/ab")));
        for (const char *folder : {"", "/resources", "/resources/ab"})
            ::chmod(QFile::encodeName(target + QLatin1String(folder)).constData(), 0755);
        put(target + QStringLiteral("/tovranotes.sqlite3"), "x", 0644);
        put(target + QStringLiteral("/resources/ab/abcd"), "x", 0644);
        const QString at = root.filePath(QStringLiteral("library"));
        link(target, at);
        // lchown changes the link's own owner; chown would follow the link and give away the
        // folder instead.
        if (c.owner == Owner::linkTheirs) {
            ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), 65534, 65534), 0);
        } else if (c.owner == Owner::targetTheirs) {
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }

        // True is expected in each case: leaving alone what belongs to someone else counts as
        // success, not as an error.
        EXPECT_TRUE(c.tree ? PrivateFiles::restrictTree(at) : PrivateFiles::restrict(at));
        const bool followed = c.owner == Owner::me;
        EXPECT_EQ(permissionsOf(target), followed ? 0700u : 0755u);
        // Entries below the target change only when the link was followed and the whole tree was
        // asked for. For "my link to my folder" without the tree, the target becomes 0700 while
        // its resources folder stays 0755.
        EXPECT_EQ(permissionsOf(target + QStringLiteral("/resources")), followed && c.tree ? 0700u : 0755u);
        EXPECT_EQ(permissionsOf(target + QStringLiteral("/tovranotes.sqlite3")), followed && c.tree ? 0600u : 0644u);
        EXPECT_EQ(permissionsOf(target + QStringLiteral("/resources/ab/abcd")), followed && c.tree ? 0600u : 0644u);
        EXPECT_TRUE(QFileInfo(at).isSymLink());
    }

    // A file of mine behind a link of mine.
    QTemporaryDir root;
    put(root.filePath(QStringLiteral("notes.txt")), "x", 0644);
    link(root.filePath(QStringLiteral("notes.txt")), root.filePath(QStringLiteral("linked.txt")));
    EXPECT_TRUE(PrivateFiles::restrict(root.filePath(QStringLiteral("linked.txt"))));
    EXPECT_EQ(permissionsOf(root.filePath(QStringLiteral("notes.txt"))), 0600u);
}

// For this thread, without the capabilities that let root open any file: a test run as root then
// meets a file's permissions as its owner does. Nothing changes for other users.
class WithoutOverrides {
public:
    // Only the effective set is reduced. The permitted set keeps both capabilities, which is what
    // allows the destructor to raise them again. Both numbers are below 32, so they lie in the
    // first of the two words.
    WithoutOverrides()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct fewer[2];
        std::memcpy(fewer, m_saved, sizeof fewer);
        fewer[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, fewer);
    }
    ~WithoutOverrides() { ::syscall(SYS_capset, &m_header, m_saved); }
    // A copy would restore the saved capabilities when it went away, while the original was still
    // meant to hold them back.
    WithoutOverrides(const WithoutOverrides &) = delete;
    WithoutOverrides &operator=(const WithoutOverrides &) = delete;

private:
    // Process id 0 means the calling thread, so the object has to be destroyed on the thread that
    // made it. Version 3 of the interface splits the 64 capability bits over two structs, hence
    // the arrays of two.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};

TEST(PrivateFiles, RestrictingReachesFilesAndFoldersTheirOwnerMayNotOpen)
{
    QTemporaryDir root;
    const QString top = root.filePath(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/closed")));
    // With 0044 the owner has no access though everyone else may read. Taking away the group and
    // other bits then leaves 0000: the owner's missing bits are not filled in for a file.
    const struct {
        const char *name;
        mode_t before;
        mode_t after;
    } files[] = {{"unreadable", 0044, 0000}, {"write-only", 0244, 0200}, {"readable", 0644, 0600}};
    for (const auto &file : files) {
        put(root.filePath(QLatin1String(file.name)), "x", file.before);
        put(top + QLatin1Char('/') + QLatin1String(file.name), "x", file.before);
        put(top + QStringLiteral("/closed/") + QLatin1String(file.name), "x", file.before);
    }
    ::chmod(QFile::encodeName(top + QStringLiteral("/closed")).constData(), 0055);
    ::chmod(QFile::encodeName(top).constData(), 0055);

    // Declared after the temporary folder, so the capabilities are back before that folder is
    // cleaned up.
    const WithoutOverrides asOwner;
    // Linux judges the owner by the owner bits alone, so the read bits for group and others don't
    // help here.
    ASSERT_LT(::open(QFile::encodeName(root.filePath(QStringLiteral("unreadable"))).constData(), O_RDONLY), 0)
        << "the owner may open a 0044 file: nothing to show";
    for (const auto &file : files) {
        const QString path = root.filePath(QLatin1String(file.name));
        EXPECT_TRUE(PrivateFiles::restrict(path)) << file.name;
        EXPECT_EQ(permissionsOf(path), file.after) << file.name;
    }
    EXPECT_TRUE(PrivateFiles::restrictTree(top));
    // Folders differ from files: masking 0055 would leave 0000, but the owner bits are added,
    // since the walk must enter a folder to reach what is inside.
    EXPECT_EQ(permissionsOf(top), 0700u);
    EXPECT_EQ(permissionsOf(top + QStringLiteral("/closed")), 0700u);
    for (const auto &file : files) {
        EXPECT_EQ(permissionsOf(top + QLatin1Char('/') + QLatin1String(file.name)), file.after) << file.name;
        EXPECT_EQ(permissionsOf(top + QStringLiteral("/closed/") + QLatin1String(file.name)), file.after) << file.name;
    }
}

TEST(PrivateFiles, MakesFoldersOwnerOnlyAndTakesNoLinkOfSomeoneElseForOne)
{
    QTemporaryDir root;
    const Victim victim;
    // With this umask a plain mkdir would give 0755, so 0700 on all three levels shows that the
    // parents are made owner-only as well.
    const mode_t before = ::umask(022);
    const QString made = root.filePath(QStringLiteral("a/b/c"));
    EXPECT_TRUE(PrivateFiles::makeFolders(made));
    ::umask(before);
    for (const QString &folder : {made, root.filePath(QStringLiteral("a/b")), root.filePath(QStringLiteral("a"))})
        EXPECT_EQ(permissionsOf(folder), 0700u) << folder.toStdString();

    // This user's own link to a folder of theirs stands for it, as a moved library does.
    const QString alias = root.filePath(QStringLiteral("alias"));
    link(made, alias);
    EXPECT_TRUE(PrivateFiles::makeFolders(alias));
    // The link is also accepted as a parent: the new folder appears in the real one behind it.
    EXPECT_TRUE(PrivateFiles::makeFolders(alias + QStringLiteral("/d")));
    EXPECT_TRUE(QFileInfo(made + QStringLiteral("/d")).isDir());

    const struct {
        const char *what;
        QString target;
        bool someoneElses;
    } cases[] = {
        {"a link to a file", victim.file(), false},
        {"a link to nothing", victim.dir.filePath(QStringLiteral("missing")), false},
        {"someone else's link to a folder", victim.dir.path(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.someoneElses && ::geteuid() != 0)
            continue; // only root can give a link another owner
        const QString planted = root.filePath(QStringLiteral("planted"));
        // The name is reused for each case, and symlink fails on an existing one. This removes the
        // link of the previous round, not what it points at.
        QFile::remove(planted);
        link(c.target, planted);
        if (c.someoneElses) {
            ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
        }
        EXPECT_FALSE(PrivateFiles::makeFolders(planted));
        // Asked for a folder below the link, the call must refuse as well; in the last case, going
        // through the link would create "inside" in the victim's folder.
        EXPECT_FALSE(PrivateFiles::makeFolders(planted + QStringLiteral("/inside")));
        EXPECT_FALSE(QFileInfo::exists(victim.dir.filePath(QStringLiteral("missing"))));
        EXPECT_FALSE(QFileInfo::exists(victim.dir.filePath(QStringLiteral("inside"))));
        victim.expectUntouched();
    }
}

} // namespace
} // namespace tovra
