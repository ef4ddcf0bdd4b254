#include "TovraPlatform/PrivateScratch.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tovra::PrivateScratch {

namespace {

// A real folder (lstat, so a link is refused) owned by the effective user.
bool ownedFolder(const QByteArray &path, struct stat &st)
{
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The desktop's runtime folder is trusted only as the desktop made it: ours, with no group or
// other bits. It isn't ours to tighten.
bool privateRuntimeFolder(const QByteArray &path)
{
    struct stat st;
    return ownedFolder(path, st) && (st.st_mode & 077) == 0;
}

// A folder of ours with looser bits is tightened.
bool ownedPrivateFolder(const QByteArray &path)
{
    struct stat st;
    if (!ownedFolder(path, st))
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

bool makeOwnedFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return ownedPrivateFolder(path);
}

} // namespace

QString root()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        if (privateRuntimeFolder(QByteArray(runtime))) {
            const QByteArray folder = QByteArray(runtime) + "/TovraNotes";
            if (makeOwnedFolder(folder))
                return QFile::decodeName(folder);
        }
    }
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/TovraNotes-" + QByteArray::number(::geteuid());
    return makeOwnedFolder(folder) ? QFile::decodeName(folder) : QString();
}

QString makeFolder(const QString &prefix)
{
    const QString base = root();
    if (base.isEmpty())
        return {};
    QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + prefix) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

} // namespace tovra::PrivateScratch
