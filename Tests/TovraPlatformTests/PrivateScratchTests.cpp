#include "TovraPlatform/PrivateScratch.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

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
        runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : (void)qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", temp);
    }
    ~ScratchEnvironment()
    {
        m_hadRuntime ? (void)qputenv("XDG_RUNTIME_DIR", m_runtime) : qunsetenv("XDG_RUNTIME_DIR");
        m_hadTemp ? (void)qputenv("TMPDIR", m_temp) : qunsetenv("TMPDIR");
    }

private:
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
    EXPECT_TRUE(folder.startsWith(runtime.path() + QStringLiteral("/TovraNotes/TovraNotes-Export-")));
    EXPECT_EQ(modeOf(folder), 0700u);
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
}

} // namespace
} // namespace tovra
