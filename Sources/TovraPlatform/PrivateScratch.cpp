#include "TovraPlatform/PrivateScratch.h"

#include "TovraPlatform/PrivateFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tovra::PrivateScratch {

namespace {

// A real folder (lstat, so a link is refused) of the effective user.
bool ownedFolder(const QByteArray &path, struct stat &st)
{
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Our own folder: made when missing, and a looser mode tightened.
bool makeOwnedFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (!ownedFolder(path, st))
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.constData(), st.st_mode & 07700) == 0;
}

// Taken by a process while it makes its folder and while a sweep looks for unheld ones, so that
// a sweep never takes a folder between its making and its holding.
class RootLock {
public:
    explicit RootLock(const QString &root)
        : m_fd(::open(QFile::encodeName(root + QStringLiteral("/.lock")).constData(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RootLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RootLock(const RootLock &) = delete;
    RootLock &operator=(const RootLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::mutex g_mutex;
QString g_root;   // the root g_folder was made in
QString g_folder; // this process's folder
int g_held = -1;  // its descriptor, holding a shared flock until the process ends

} // namespace

QString root()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        // The desktop's folder: trusted only as it is, never changed.
        struct stat st;
        if (ownedFolder(QByteArray(runtime), st) && (st.st_mode & 077) == 0) {
            const QByteArray folder = QByteArray(runtime) + "/TovraNotes";
            if (makeOwnedFolder(folder))
                return QFile::decodeName(folder);
        }
    }
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/TovraNotes-" + QByteArray::number(::geteuid());
    return makeOwnedFolder(folder) ? QFile::decodeName(folder) : QString();
}

QString processFolder()
{
    const QString base = root();
    if (base.isEmpty())
        return {};
    const std::lock_guard<std::mutex> guard(g_mutex);
    struct stat st;
    if (g_root == base && g_held >= 0 && ::lstat(QFile::encodeName(g_folder).constData(), &st) == 0)
        return g_folder;
    if (g_held >= 0)
        ::close(g_held);
    g_held = -1;
    g_root.clear();
    g_folder.clear();
    const RootLock lock(base);
    if (!lock.held())
        return {};
    QByteArray pattern = QFile::encodeName(base) + "/process-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0) {
        if (fd >= 0)
            ::close(fd);
        ::rmdir(pattern.constData());
        return {};
    }
    g_held = fd;
    g_root = base;
    g_folder = QFile::decodeName(pattern);
    return g_folder;
}

QString makeFolder(const QString &prefix)
{
    const QString base = processFolder();
    if (base.isEmpty())
        return {};
    QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + prefix) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

int sweep()
{
    const QString base = root();
    if (base.isEmpty())
        return 0;
    const RootLock lock(base);
    if (!lock.held())
        return 0;
    DIR *dir = ::opendir(QFile::encodeName(base).constData());
    if (!dir)
        return 0;
    int left = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !std::strcmp(name, ".lock"))
            continue;
        // A live process holds its folder's lock: an exclusive one can't be had then.
        const int fd = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
            if (held)
                continue;
        }
        const QString path = base + QLatin1Char('/') + QFile::decodeName(name);
        if (PrivateFiles::removeTree(path) == PrivateFiles::Removal::failed)
            ++left;
    }
    ::closedir(dir);
    return left;
}

} // namespace tovra::PrivateScratch
