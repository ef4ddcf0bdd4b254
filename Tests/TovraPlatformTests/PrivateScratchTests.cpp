/*
 * Checks where per-user scratch folders are made, who may enter them, what a sweep removes, and
 * how a failed write is reported. The tests that touch folders build throwaway directories, point
 * the environment at them, and only then ask PrivateScratch for a path. The paths nest: root() for
 * a place, one process folder below it, and makeFolder()'s named folders inside that. The sweep
 * tests plant leftovers beside this process's own folder and use flock to play processes that
 * still run. Environment, umask and the sweep's lock hook are shared by the whole process, so a
 * test that changes them puts them back.
 */
#include "TovraPlatform/PrivateScratch.h"

#include "../Support/ScopedEnvironment.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

namespace tovra {
namespace {

// Asks lstat, so a symbolic link reports its own mode and not its target's.
mode_t modeOf(const QString &path)
{
    // Zeroed first, so a path that doesn't exist reads as mode 0 and can't pass a check for 0700.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // Drops the file type but keeps setuid, setgid and sticky: a setgid folder reads as 02700, not
    // 0700.
    return st.st_mode & 07777;
}

// The runtime, temporary and cache folders for one test, put back when it ends.
class ScratchEnvironment : public test::ScopedEnvironment {
public:
    // The cache folder is only named, not made. A test that wants another one calls set() again
    // afterwards.
    ScratchEnvironment(const QByteArray &runtime, const QByteArray &temp)
    {
        set("XDG_RUNTIME_DIR", runtime);
        set("TMPDIR", temp);
        set("XDG_CACHE_HOME", temp + "/cache");
    }
};

// Where constData() is taken from the result, the bytes last only to the end of that full
// expression, so the pointer has to be used within the same call.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The root expected under TMPDIR when no better folder serves: for effective user 1000,
// TovraNotes-1000. The tests add a dash and a suffix to it for the folders made beside it.
QString temporaryRoot(const QTemporaryDir &temp)
{
    return temp.path() + QStringLiteral("/TovraNotes-") + QString::number(::geteuid());
}

// Returns void because ASSERT_TRUE needs that; a failed open ends this helper, not the calling
// test. The file is closed on return, so its bytes are written by then.
void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Another user's folder; only root can make one.
void makeSomeoneElses(const QString &path)
{
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_EQ(::chown(encoded(path).constData(), 65534, 65534), 0);
}

TEST(PrivateScratch, LivesInThisUsersRuntimeFolderWhenThereIsOne)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    // Declared after the two directories, so it is destroyed first and the variables are back
    // before the folders they name are deleted.
    const ScratchEnvironment environment(QFile::encodeName(runtime.path()), QFile::encodeName(temp.path()));
    // Under 022 an ordinary mkdir with 0777 gives 0755, so the 0700 checked below can't be owed to
    // a strict umask the tests were started with.
    const mode_t before = ::umask(022);
    EXPECT_EQ(PrivateScratch::root(), runtime.path() + QStringLiteral("/TovraNotes"));
    EXPECT_EQ(modeOf(PrivateScratch::root()), 0700u);
    const QString folder = PrivateScratch::makeFolder(QStringLiteral("TovraNotes-Export"));
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(PrivateScratch::processFolder() + QStringLiteral("/TovraNotes-Export-")));
    EXPECT_TRUE(PrivateScratch::processFolder().startsWith(runtime.path() + QStringLiteral("/TovraNotes/")));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(PrivateScratch::processFolder()), 0700u);
    // Making folders inside the runtime folder must leave that folder's own mode as it was.
    EXPECT_EQ(modeOf(runtime.path()), 0700u);
    ::umask(before);
}

TEST(PrivateScratch, LargeUnpacksLiveInThisUsersCacheFolderOnDisk)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    QTemporaryDir home;
    ::chmod(encoded(runtime.path()).constData(), 0700);
    ScratchEnvironment environment(encoded(runtime.path()), encoded(temp.path()));
    environment.set("XDG_CACHE_HOME", QByteArray());
    // With no cache folder named, the place on disk is worked out from HOME, as .cache below it.
    environment.set("HOME", encoded(home.path()));
    const mode_t before = ::umask(022);
    const QString expected = home.path() + QStringLiteral("/.cache/TovraNotes/Scratch");
    EXPECT_EQ(PrivateScratch::root(PrivateScratch::Place::disk), expected);
    const QString folder = PrivateScratch::makeFolder(QStringLiteral("Import"), PrivateScratch::Place::disk);
    ::umask(before);
    EXPECT_TRUE(folder.startsWith(PrivateScratch::processFolder(PrivateScratch::Place::disk) + QStringLiteral("/Import-")));
    EXPECT_TRUE(PrivateScratch::processFolder(PrivateScratch::Place::disk).startsWith(expected + QLatin1Char('/')));
    // Goes from the innermost folder out to .cache. The home is new and empty, so .cache is made
    // on the way and has to be private too.
    for (const QString &made : {folder, PrivateScratch::processFolder(PrivateScratch::Place::disk), expected,
                                home.path() + QStringLiteral("/.cache")})
        EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();
    // The small kind stays in the runtime folder.
    EXPECT_TRUE(PrivateScratch::makeFolder(QStringLiteral("Printed")).startsWith(runtime.path() + QLatin1Char('/')));

    // XDG_CACHE_HOME wins; a link where the scratch folder belongs is never used.
    QTemporaryDir cache;
    QTemporaryDir elsewhere;
    environment.set("XDG_CACHE_HOME", encoded(cache.path()));
    ASSERT_TRUE(QDir().mkdir(cache.path() + QStringLiteral("/TovraNotes")));
    ASSERT_EQ(::symlink(encoded(elsewhere.path()).constData(), encoded(cache.path() + QStringLiteral("/TovraNotes/Scratch")).constData()), 0);
    // The refused cache folder sends the disk kind to the temporary root, although a usable
    // runtime folder exists: large unpacks don't move there.
    EXPECT_EQ(PrivateScratch::root(PrivateScratch::Place::disk), temporaryRoot(temp));
    EXPECT_FALSE(PrivateScratch::makeFolder(QStringLiteral("Import"), PrivateScratch::Place::disk).isEmpty());
    // Had the link been followed, the Import folder just made would show up here.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(PrivateScratch, SomeoneElsesEntryInTheTemporaryFolderLeadsToAFolderOfThisProcesssOwn)
{
    // Each plant puts its entry at the exact path root() would otherwise use; elsewhere is the
    // directory a planted link points to.
    const struct {
        const char *what;
        std::function<void(const QString &root, const QString &elsewhere)> plant;
    } cases[] = {
        {"a link", [](const QString &root, const QString &elsewhere) {
             ASSERT_EQ(::symlink(encoded(elsewhere).constData(), encoded(root).constData()), 0);
         }},
        {"a file", [](const QString &root, const QString &) { writeFile(root); }},
        {"someone else's folder", [](const QString &root, const QString &) { makeSomeoneElses(root); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Compared as string_view, by characters; two plain char pointers would compare by
        // address.
        if (c.what == std::string_view("someone else's folder") && ::geteuid() != 0)
            continue;
        QTemporaryDir runtime; // group- and world-readable: not a runtime folder to trust
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        ::chmod(encoded(runtime.path()).constData(), 0755);
        // No cache folder either: both kinds of scratch fall back to the temporary folder.
        ScratchEnvironment environment(encoded(runtime.path()), encoded(temp.path()));
        environment.set("XDG_CACHE_HOME", QByteArray());
        // A relative HOME gives no usable cache path, so the disk kind ends in the temporary
        // folder as well.
        environment.set("HOME", "relative");
        const QString planted = temporaryRoot(temp);
        c.plant(planted, elsewhere.path());
        const QFileInfo before(planted);

        for (const PrivateScratch::Place place : {PrivateScratch::Place::runtime, PrivateScratch::Place::disk}) {
            const QString root = PrivateScratch::root(place);
            // The taken name is left alone and a suffixed one is made beside it,
            // TovraNotes-1000-something for user 1000. The dash in the check rules out the planted
            // path itself.
            EXPECT_TRUE(root.startsWith(planted + QLatin1Char('-'))) << root.toStdString();
            EXPECT_EQ(modeOf(root), 0700u);
            EXPECT_EQ(QFileInfo(root).ownerId(), ::geteuid());
            const QString folder = PrivateScratch::makeFolder(QStringLiteral("Printed"), place);
            EXPECT_TRUE(folder.startsWith(root + QLatin1Char('/'))) << folder.toStdString();
        }
        // Both kinds share one fallback, and asking again returns it: a new folder for each call
        // would make these two differ.
        EXPECT_EQ(PrivateScratch::root(PrivateScratch::Place::runtime), PrivateScratch::root(PrivateScratch::Place::disk));
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        EXPECT_EQ(QFileInfo(planted).ownerId(), before.ownerId());
        EXPECT_EQ(QFileInfo(planted).isSymLink(), before.isSymLink());
        EXPECT_EQ(PrivateScratch::sweep(), 0);
        EXPECT_TRUE(QFileInfo::exists(PrivateScratch::processFolder())); // held: never swept
    }

    // This user's own folder there is used, and tightened.
    QTemporaryDir temp;
    const ScratchEnvironment environment(QByteArray(), encoded(temp.path()));
    ASSERT_TRUE(QDir().mkdir(temporaryRoot(temp)));
    ::chmod(encoded(temporaryRoot(temp)).constData(), 0755);
    EXPECT_EQ(PrivateScratch::root(), temporaryRoot(temp));
    EXPECT_EQ(modeOf(temporaryRoot(temp)), 0700u);
}

TEST(PrivateScratch, SweepTakesWhatNoLiveProcessHolds)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const ScratchEnvironment environment(QFile::encodeName(runtime.path()), QFile::encodeName(temp.path()));
    const QString root = PrivateScratch::root();
    // Made before the sweep, so this process already holds a folder that the sweep has to spare.
    const QString mine = PrivateScratch::makeFolder(QStringLiteral("TovraNotes-PDF"));
    ASSERT_FALSE(mine.isEmpty());
    writeFile(mine + QStringLiteral("/note.html"));

    // What a crashed process left: a read-only tree, and a stray file.
    const QString crashed = root + QStringLiteral("/process-crash1");
    ASSERT_TRUE(QDir().mkpath(crashed + QStringLiteral("/TovraNotes-Import-1/deep")));
    // Written before its folder becomes 0500. After that, a user other than root can neither add
    // nor unlink entries there, so the sweep has to give write permission back before it can
    // remove the page.
    writeFile(crashed + QStringLiteral("/TovraNotes-Import-1/deep/page.pdf"));
    ::chmod(QFile::encodeName(crashed + QStringLiteral("/TovraNotes-Import-1/deep/page.pdf")).constData(), 0444);
    ::chmod(QFile::encodeName(crashed + QStringLiteral("/TovraNotes-Import-1/deep")).constData(), 0500);
    writeFile(root + QStringLiteral("/stray"));

    // A crashed process's folder with its lock file, which nothing holds any more; and one whose
    // lock file is no file, a link to elsewhere, that holds nothing either.
    const QString crashedHeld = root + QStringLiteral("/process-crash2");
    ASSERT_TRUE(QDir().mkpath(crashedHeld + QStringLiteral("/Import-1")));
    writeFile(crashedHeld + QStringLiteral("/.held"), QByteArray());
    writeFile(crashedHeld + QStringLiteral("/Import-1/archive.bin"));
    QTemporaryDir elsewhere;
    // The target of the linked lock file: the sweep may remove the link but must leave this file.
    writeFile(elsewhere.filePath(QStringLiteral("kept")));
    const QString linkedHeld = root + QStringLiteral("/process-crash3");
    ASSERT_TRUE(QDir().mkdir(linkedHeld));
    ASSERT_EQ(::symlink(encoded(elsewhere.filePath(QStringLiteral("kept"))).constData(),
                        encoded(linkedHeld + QStringLiteral("/.held")).constData()), 0);

    // Live processes' folders: one holds its lock file, opened for reading and writing as NFS
    // needs; one of an earlier version holds the lock on the folder's own descriptor.
    const QString live = root + QStringLiteral("/process-live1");
    ASSERT_TRUE(QDir().mkdir(live));
    const int liveHeld = ::open(encoded(live + QStringLiteral("/.held")).constData(), O_RDWR | O_CREAT, 0600);
    // A flock belongs to the open file description, not to the process, so a descriptor opened
    // here stands in for another process. A shared lock is enough to make an exclusive try fail.
    ASSERT_EQ(::flock(liveHeld, LOCK_SH), 0);
    const QString other = root + QStringLiteral("/process-other1");
    ASSERT_TRUE(QDir().mkdir(other));
    // This folder has no .held file at all, so the lock on the directory itself is all that keeps
    // it.
    const int held = ::open(QFile::encodeName(other).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);

    // Zero isn't a count of what was removed: three folders and a stray file go in this very call.
    EXPECT_EQ(PrivateScratch::sweep(), 0);
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_FALSE(QFileInfo::exists(crashedHeld));
    EXPECT_FALSE(QFileInfo::exists(linkedHeld));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("kept"))));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/stray")));
    EXPECT_TRUE(QFileInfo::exists(mine + QStringLiteral("/note.html")));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo::exists(other));

    // This process holds its own folder the same way: its lock file, read-write, is taken.
    const int mineHeld = ::open(encoded(PrivateScratch::processFolder() + QStringLiteral("/.held")).constData(),
                                O_RDWR | O_NOFOLLOW);
    ASSERT_GE(mineHeld, 0);
    // The new descriptor has its own open file description, so it conflicts even with a lock this
    // same process took. LOCK_NB makes the try fail at once where it would otherwise wait for
    // good.
    EXPECT_NE(::flock(mineHeld, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(mineHeld);

    ::close(liveHeld);
    ::close(held);
    // Closing the last descriptor released each lock, so the same two folders are now leftovers.
    EXPECT_EQ(PrivateScratch::sweep(), 0);
    EXPECT_FALSE(QFileInfo::exists(live));
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(mine));

    // Only a lock another process holds keeps a folder: a try the file system refuses (a
    // descriptor it won't lock, no locks there at all) leaves one that nothing holds.
    const struct {
        int error;
        bool kept;
    } tries[] = {{EBADF, false}, {ENOLCK, false}, {EWOULDBLOCK, true}};
    for (const auto &t : tries) {
        SCOPED_TRACE(std::strerror(t.error));
        const QString left = root + QStringLiteral("/process-left");
        ASSERT_TRUE(QDir().mkpath(left + QStringLiteral("/Import-1")));
        writeFile(left + QStringLiteral("/.held"), QByteArray());
        // Stands in for flock during the sweep: each try fails with the row's errno, whatever the
        // real lock state is.
        PrivateScratch::setSweepFlock([&](int, int) {
            errno = t.error;
            return -1;
        });
        EXPECT_EQ(PrivateScratch::sweep(), 0);
        // The hook refers to this iteration's t, so it must not outlive the iteration or reach a
        // later sweep.
        PrivateScratch::setSweepFlock({});
        EXPECT_EQ(QFileInfo::exists(left), t.kept);
        // Holds even for EBADF and ENOLCK, where a leftover goes: this process's own folder
        // doesn't depend on the answer to a lock try.
        EXPECT_TRUE(QFileInfo::exists(mine));
        // Clears the folder the EWOULDBLOCK row keeps; for the other rows it is already gone.
        QDir(left).removeRecursively();
    }
}

TEST(PrivateScratch, SweepAlsoTakesWhatRunsWithoutARuntimeFolderLeftInTheTemporaryFolder)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ::chmod(encoded(runtime.path()).constData(), 0700);
    const ScratchEnvironment environment(encoded(runtime.path()), encoded(temp.path()));
    const QString old = temporaryRoot(temp);
    // A print that crashed in an ssh session: this user's old root, with a decrypted page.
    ASSERT_TRUE(QDir().mkpath(old + QStringLiteral("/process-crash1/Printed-1")));
    writeFile(old + QStringLiteral("/process-crash1/Printed-1/page.pdf"));
    // That session is still running elsewhere: its folder holds its lock.
    ASSERT_TRUE(QDir().mkdir(old + QStringLiteral("/process-live1")));
    // The lock lasts as long as this descriptor, so it stays open until the checks after the sweep
    // are done.
    const int live = ::open(encoded(old + QStringLiteral("/process-live1")).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(live, LOCK_SH), 0);
    // A folder of its own that an ended process made beside someone else's entry there.
    const QString fresh = old + QStringLiteral("-a1b2c3");
    ASSERT_TRUE(QDir().mkpath(fresh + QStringLiteral("/process-x/Import-1")));
    writeFile(fresh + QStringLiteral("/process-x/Import-1/archive.bin"));
    // Someone else's entries with names like ours stay.
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(QStringLiteral("theirs")));
    const QString planted = old + QStringLiteral("-zzzzzz");
    ASSERT_EQ(::symlink(encoded(elsewhere.path()).constData(), encoded(planted).constData()), 0);
    const QString theirs = old + QStringLiteral("-yyyyyy");
    if (::geteuid() == 0)
        makeSomeoneElses(theirs);

    EXPECT_EQ(PrivateScratch::sweep(), 0);
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral("/process-crash1")));
    EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/process-live1")));
    // The whole suffixed root goes, not just the process folder in it, since nothing there is
    // held. The plain root has to stay for process-live1.
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("theirs"))));
    // Without root the folder was never made, so both sides are false; as root it was made and
    // must still be there.
    EXPECT_EQ(QFileInfo::exists(theirs), ::geteuid() == 0);
    ::close(live);

    // Another user's root of that name is never entered.
    QTemporaryDir otherTemp;
    // Laid over the first environment and destroyed before it, so the variables go back in reverse
    // order.
    const ScratchEnvironment other(encoded(runtime.path()), encoded(otherTemp.path()));
    ASSERT_EQ(::symlink(encoded(elsewhere.path()).constData(), encoded(temporaryRoot(otherTemp)).constData()), 0);
    EXPECT_EQ(PrivateScratch::sweep(), 0);
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("theirs"))));
}

TEST(PrivateScratch, AWriteWithoutRoomBecomesOutOfSpaceNamingTheFolder)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ::chmod(encoded(runtime.path()).constData(), 0700);
    const ScratchEnvironment environment(encoded(runtime.path()), encoded(temp.path()));
    // Disk full, quota reached and file too large all count as lack of room; an I/O error or a
    // refused permission doesn't.
    const struct {
        int code;
        bool outOfSpace;
    } cases[] = {{ENOSPC, true}, {EDQUOT, true}, {EFBIG, true}, {EIO, false}, {EACCES, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        try {
            PrivateScratch::writing(PrivateScratch::Place::disk, [&] {
                throw std::system_error(c.code, std::generic_category(), "Couldn't write an extracted file");
            });
        } catch (const PrivateScratch::OutOfSpace &e) {
            EXPECT_TRUE(c.outOfSpace);
            // The exception names the root of the place handed to writing(), not the file that
            // failed.
            EXPECT_EQ(e.folder(), PrivateScratch::root(PrivateScratch::Place::disk));
        } catch (const std::system_error &e) {
            EXPECT_FALSE(c.outOfSpace);
            // Other errors come through with their code unchanged: EIO is still EIO.
            EXPECT_EQ(e.code().value(), c.code);
        }
    }
    // When nothing is thrown, the callable's result is handed back.
    EXPECT_EQ(PrivateScratch::writing(PrivateScratch::Place::disk, [] { return 7; }), 7);
}

} // namespace
} // namespace tovra
