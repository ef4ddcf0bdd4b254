#include "TovraPlatform/PrivateScratch.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tovra {
namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Sets XDG_RUNTIME_DIR and TMPDIR for one test and puts them back.
class ScratchEnvironment {
public:
    ScratchEnvironment(const QByteArray &runtime, const QByteArray &temp)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR")), m_hadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")),
          m_temp(qgetenv("TMPDIR")), m_hadTemp(qEnvironmentVariableIsSet("TMPDIR"))
    {
        setOrUnset("XDG_RUNTIME_DIR", !runtime.isNull(), runtime);
        qputenv("TMPDIR", temp);
    }
    ~ScratchEnvironment()
    {
        setOrUnset("XDG_RUNTIME_DIR", m_hadRuntime, m_runtime);
        setOrUnset("TMPDIR", m_hadTemp, m_temp);
    }

private:
    static void setOrUnset(const char *name, bool set, const QByteArray &value)
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    QByteArray m_runtime;
    bool m_hadRuntime;
    QByteArray m_temp;
    bool m_hadTemp;
};

TEST(PrivateScratch, LivesInThisUsersRuntimeFolderWhenThereIsOne)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const ScratchEnvironment environment(QFile::encodeName(runtime.path()), QFile::encodeName(temp.path()));
    ::umask(022);
    EXPECT_EQ(PrivateScratch::root(), runtime.path() + QStringLiteral("/TovraNotes"));
    EXPECT_EQ(modeOf(PrivateScratch::root()), 0700u);
    const QString folder = PrivateScratch::makeFolder(QStringLiteral("TovraNotes-Export"));
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(PrivateScratch::processFolder() + QStringLiteral("/TovraNotes-Export-")));
    EXPECT_TRUE(PrivateScratch::processFolder().startsWith(runtime.path() + QStringLiteral("/TovraNotes/")));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(PrivateScratch::processFolder()), 0700u);
    EXPECT_EQ(modeOf(runtime.path()), 0700u);
}

TEST(PrivateScratch, FallsBackToAnOwnedFolderOfTheTemporaryFolderAndRefusesALink)
{
    QTemporaryDir runtime; // group- and world-readable: not a runtime folder to trust
    QTemporaryDir temp;
    QTemporaryDir elsewhere;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    const ScratchEnvironment environment(QFile::encodeName(runtime.path()), QFile::encodeName(temp.path()));
    const QString expected = temp.path() + QStringLiteral("/TovraNotes-") + QString::number(::geteuid());

    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(expected).constData()), 0);
    EXPECT_TRUE(PrivateScratch::root().isEmpty());
    EXPECT_TRUE(PrivateScratch::makeFolder(QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    ASSERT_TRUE(QFile::remove(expected));
    ASSERT_TRUE(QDir().mkdir(expected));
    ::chmod(QFile::encodeName(expected).constData(), 0755);
    EXPECT_EQ(PrivateScratch::root(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);
    EXPECT_EQ(modeOf(runtime.path()), 0755u); // the desktop's folder is never changed
}

void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(PrivateScratch, SweepTakesWhatNoLiveProcessHolds)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const ScratchEnvironment environment(QFile::encodeName(runtime.path()), QFile::encodeName(temp.path()));
    const QString root = PrivateScratch::root();
    const QString mine = PrivateScratch::makeFolder(QStringLiteral("TovraNotes-PDF"));
    ASSERT_FALSE(mine.isEmpty());
    writeFile(mine + QStringLiteral("/note.html"));

    // What a crashed process left: a read-only tree, and a stray file.
    const QString crashed = root + QStringLiteral("/process-crash1");
    ASSERT_TRUE(QDir().mkpath(crashed + QStringLiteral("/TovraNotes-Import-1/deep")));
    writeFile(crashed + QStringLiteral("/TovraNotes-Import-1/deep/page.pdf"));
    ::chmod(QFile::encodeName(crashed + QStringLiteral("/TovraNotes-Import-1/deep/page.pdf")).constData(), 0444);
    ::chmod(QFile::encodeName(crashed + QStringLiteral("/TovraNotes-Import-1/deep")).constData(), 0500);
    writeFile(root + QStringLiteral("/stray"));

    // Another live process's folder: it holds the lock on its own descriptor.
    const QString other = root + QStringLiteral("/process-other1");
    ASSERT_TRUE(QDir().mkdir(other));
    const int held = ::open(QFile::encodeName(other).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);

    EXPECT_EQ(PrivateScratch::sweep(), 0);
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/stray")));
    EXPECT_TRUE(QFileInfo::exists(mine + QStringLiteral("/note.html")));
    EXPECT_TRUE(QFileInfo::exists(other));

    ::close(held);
    EXPECT_EQ(PrivateScratch::sweep(), 0);
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(mine));
}

} // namespace
} // namespace tovra
