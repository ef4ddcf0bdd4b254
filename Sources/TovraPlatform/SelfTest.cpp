/*
 * Reads the self-test settings from the environment and decides whether a run may use a data
 * folder. claimDataFolder() either looks for the marker of an earlier launch or makes the folder
 * and marker itself; its answer stays in `claimed`, a plain process-wide flag that folderClaimed()
 * reads.
 */
#include "TovraPlatform/SelfTest.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <algorithm>

namespace tovra::SelfTest {

namespace {
bool claimed = false;
}

bool isRunning() { return qEnvironmentVariableIsSet("TOVRANOTES_SELF_TEST"); }

double timeScale(const QString &raw)
{
    bool ok = false;
    // For example "2.5" gives 2.5, "80" gives 50, and "0.5", "abc" and "nan" give 1; the negated
    // comparison below is what catches NaN.
    const double scale = raw.trimmed().toDouble(&ok);
    // Never shorter than usual: a limit below the normal one only makes failures.
    if (!ok || !(scale >= 1))
        return 1;
    return std::min(scale, maxTimeScale);
}

double timeScale()
{
    static const double scale = timeScale(qEnvironmentVariable("TOVRA_TEST_TIME_SCALE"));
    return scale;
}

bool runsOnEarlierFolder(const QString &mode)
{
    // "clips" runs on the folder its runner prepared and sent the clip into.
    return mode == QLatin1String("verify") || mode == QLatin1String("paper-verify") || mode == QLatin1String("quit-verify")
           || mode == QLatin1String("clips");
}

bool claimDataFolder(const QString &mode, const QString &folder)
{
    claimed = false;
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder);
    const QString marker = QDir(folder).filePath(QLatin1String(folderMarker));
    if (runsOnEarlierFolder(mode)) {
        const QFileInfo mark(marker);
        claimed = info.isDir() && mark.isFile() && !mark.isSymLink();
        return claimed;
    }
    // exists() follows links and is false for a dangling one, so links are tested separately.
    if (info.exists() || info.isSymLink()) {
        if (!info.isDir() || info.isSymLink())
            return false;
        if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            return false;
    } else if (!QDir().mkpath(folder)) {
        return false;
    }
    QFile file(marker);
    // NewOnly makes this fail if a marker has appeared since the folder was found empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    claimed = true;
    return true;
}

bool folderClaimed() { return claimed; }

} // namespace tovra::SelfTest
