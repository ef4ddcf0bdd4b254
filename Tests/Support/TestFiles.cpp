#include "TestFiles.h"

#include "PoolAtExit.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace tovra::test {

namespace {

struct Moved {
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/tovra-tests-XXXXXX")};
    QString userConfig;
};

Moved &moved()
{
    static Moved one;
    return one;
}

void point(const char *variable, const QString &folder)
{
    QDir().mkpath(folder);
    qputenv(variable, QFile::encodeName(folder));
}

} // namespace

void keepFilesAway()
{
    Moved &m = moved();
    if (!m.home.isValid()) {
        std::fprintf(stderr, "No temporary folder for the test's files\n");
        std::abort();
    }
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    m.userConfig = !config.isEmpty() ? config : QDir::homePath() + QStringLiteral("/.config");

    const QString root = m.home.path();
    point("HOME", root);
    point("XDG_CONFIG_HOME", root + QStringLiteral("/.config"));
    point("XDG_DATA_HOME", root + QStringLiteral("/.local/share"));
    point("XDG_STATE_HOME", root + QStringLiteral("/.local/state"));
    point("XDG_CACHE_HOME", root + QStringLiteral("/.cache"));
    const QString runtime = root + QStringLiteral("/runtime");
    point("XDG_RUNTIME_DIR", runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Scratch files too, so a test that looks for leftovers sees only its own process's.
    point("TMPDIR", root + QStringLiteral("/tmp"));
    // This computer's TPM stays out of the tests: a test that wants one starts its own.
    qputenv("TOVRANOTES_TPM_DEVICE", QByteArray());
    // Also keeps what Qt writes away from the names the application uses for real.
    QStandardPaths::setTestModeEnabled(true);
    setUpOpenSslBeforeThePools();
}

QString userConfigFolder()
{
    return moved().userConfig;
}

QString temporaryHome()
{
    return moved().home.path();
}

} // namespace tovra::test
