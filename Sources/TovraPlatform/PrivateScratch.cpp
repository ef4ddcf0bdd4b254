#include "TovraPlatform/PrivateScratch.h"

#include "TovraPlatform/PrivateFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tovra::PrivateScratch {

namespace {

// A real folder (lstat, so a link is refused) of the effective user.
bool ownedFolder(const QByteArray &path, struct stat &st)
{
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Our own folder: made when missing, checked on its descriptor to be a real folder of this
// user's, and a looser mode tightened there. `ourSubfolder` only checks that no one else may
// change its entries.
bool makeOwnedFolder(const QByteArray &path, bool ourSubfolder = false)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (ok && ourSubfolder)
        ok = (st.st_mode & 022) == 0;
    else if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, st.st_mode & 07700) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The file inside a process's folder that the process holds (a shared flock) while it lives. A
// file opened for reading and writing, since NFS takes an exclusive lock only on such a one (a
// folder's descriptor, read-only, answers EBADF there).
constexpr char heldFile[] = ".held";

using FolderID = std::pair<dev_t, ino_t>;

// The folders this process holds, with the descriptor holding each: never tried by its own sweep,
// since NFS emulates flock with POSIX locks, which a process never meets as its own and drops
// whenever it closes any descriptor of the file. Its mutex is taken last, after any other.
struct OwnFolders {
    std::mutex mutex;
    std::vector<std::pair<int, FolderID>> held;
};

OwnFolders &ownFolders()
{
    static OwnFolders own;
    return own;
}

std::vector<FolderID> ownFolderIDs()
{
    OwnFolders &own = ownFolders();
    const std::lock_guard<std::mutex> guard(own.mutex);
    std::vector<FolderID> out;
    for (const auto &[fd, id] : own.held)
        out.push_back(id);
    return out;
}

// Lets go of a folder that makeHeldFolder gave.
void closeHeld(int fd)
{
    OwnFolders &own = ownFolders();
    {
        const std::lock_guard<std::mutex> guard(own.mutex);
        std::erase_if(own.held, [fd](const auto &entry) { return entry.first == fd; });
    }
    ::close(fd);
}

// A new folder from the mkdtemp `pattern` (which becomes its name), held with a shared flock on
// its lock file until the returned descriptor is given to closeHeld; -1, with nothing left, on failure.
int makeHeldFolder(QByteArray &pattern)
{
    if (!::mkdtemp(pattern.data()))
        return -1;
    const int folder = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    const int fd = folder < 0 || ::fstat(folder, &st) != 0
                       ? -1
                       : ::openat(folder, heldFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (folder >= 0)
        ::close(folder);
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0) {
        if (fd >= 0)
            ::close(fd);
        ::unlink((pattern + '/' + heldFile).constData());
        ::rmdir(pattern.constData());
        return -1;
    }
    OwnFolders &own = ownFolders();
    const std::lock_guard<std::mutex> guard(own.mutex);
    own.held.push_back({fd, {st.st_dev, st.st_ino}});
    return fd;
}

QByteArray temporaryRootName()
{
    return QFile::encodeName(QDir::tempPath()) + "/TovraNotes-" + QByteArray::number(::geteuid());
}

// A folder of this process's own in the temporary folder, for when this user's usual one there is
// someone else's entry or a link: made once, held (flock) while the process lives.
struct Fresh {
    std::mutex mutex;
    QByteArray name;
    int held = -1;
};

Fresh &fresh()
{
    static Fresh f;
    return f;
}

QString freshRoot()
{
    Fresh &f = fresh();
    const std::lock_guard<std::mutex> guard(f.mutex);
    struct stat st;
    if (f.held >= 0 && f.name.startsWith(temporaryRootName() + '-') && ownedFolder(f.name, st))
        return QFile::decodeName(f.name);
    if (f.held >= 0)
        closeHeld(f.held);
    f.held = -1;
    QByteArray pattern = temporaryRootName() + "-XXXXXX";
    const int fd = makeHeldFolder(pattern);
    if (fd < 0)
        return {};
    f.held = fd;
    f.name = pattern;
    return QFile::decodeName(pattern);
}

QString temporaryRoot()
{
    const QByteArray folder = temporaryRootName();
    return makeOwnedFolder(folder) ? QFile::decodeName(folder) : freshRoot();
}

QString runtimeRoot()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/')
        return {};
    // The desktop's folder: trusted only as it is, never changed.
    struct stat st;
    if (!ownedFolder(QByteArray(runtime), st) || (st.st_mode & 077) != 0)
        return {};
    const QByteArray folder = QByteArray(runtime) + "/TovraNotes";
    return makeOwnedFolder(folder) ? QFile::decodeName(folder) : QString();
}

QString diskRoot()
{
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (!cache.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return {};
        cache = home + "/.cache";
    }
    const QByteArray application = cache + "/TovraNotes";
    const QByteArray folder = application + "/Scratch";
    if (!PrivateFiles::makeFolders(QFile::decodeName(cache)) || !makeOwnedFolder(application, true)
        || !makeOwnedFolder(folder))
        return {};
    return QFile::decodeName(folder);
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

// This process's folder in each place.
struct Held {
    QString root;   // the root the folder was made in
    QString folder; // this process's folder
    int fd = -1;    // its descriptor, holding a shared flock until the process ends
};

std::mutex g_mutex;
Held g_held[2];

// Whether the folder `name` of `parent` is held by a live process: an exclusive lock on its lock
// file can't be had then. A folder without one (an earlier version held the folder itself) is
// tried on its own descriptor. Only a lock another holds counts: any other failure (EBADF, no
// locks on this file system) leaves a folder that nothing holds.
std::mutex g_sweepFlockMutex;
std::function<int(int, int)> g_sweepFlock;

int sweepFlock(int fd, int operation)
{
    std::function<int(int, int)> given;
    {
        const std::lock_guard<std::mutex> guard(g_sweepFlockMutex);
        given = g_sweepFlock;
    }
    return given ? given(fd, operation) : ::flock(fd, operation);
}

bool heldByAProcess(int parent, const char *name)
{
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    int fd = ::openat(folder, heldFile, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    } else if (fd < 0 && errno == ENOENT) {
        fd = ::dup(folder);
    }
    ::close(folder);
    if (fd < 0)
        return false;
    const bool held = sweepFlock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Removes each entry of `folder` that `wanted` takes, is this user's, isn't this process's own
// and no live process holds.
template <class Wanted>
int removeUnheld(const QByteArray &folder, Wanted &&wanted)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    PrivateFiles::RemoveOptions options;
    options.owner = ::geteuid();
    // Read under the root's lock, which making a folder holds: none made since is missing.
    const std::vector<FolderID> own = ownFolderIDs();
    const auto isOwn = [&](int at, const char *name) {
        struct stat st;
        return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0
               && std::find(own.begin(), own.end(), std::pair(st.st_dev, st.st_ino)) != own.end();
    };
    int left = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !wanted(::dirfd(dir), name)
            || isOwn(::dirfd(dir), name) || heldByAProcess(::dirfd(dir), name))
            continue;
        if (PrivateFiles::removeTree(QFile::decodeName(folder + '/' + name), options) == PrivateFiles::Removal::failed)
            ++left;
    }
    ::closedir(dir);
    return left;
}

// What ended processes left in the root `base` (a root of this process's own holds its lock file too).
int sweepRoot(const QString &base)
{
    const RootLock lock(base);
    if (!lock.held())
        return 0;
    return removeUnheld(QFile::encodeName(base), [](int, const char *name) {
        return std::strcmp(name, ".lock") != 0 && std::strcmp(name, heldFile) != 0;
    });
}

// The folders of this user's own that ended processes made beside <tmp>/TovraNotes-<uid>.
int sweepFreshRoots()
{
    const QByteArray temporary = QFile::encodeName(QDir::tempPath());
    const QByteArray prefix = temporaryRootName().mid(temporary.size() + 1) + '-';
    return removeUnheld(temporary, [&](int folder, const char *name) {
        struct stat st;
        return std::strncmp(name, prefix.constData(), std::size_t(prefix.size())) == 0
               && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
               && st.st_uid == ::geteuid();
    });
}

} // namespace

void setSweepFlock(std::function<int(int fd, int operation)> flock)
{
    const std::lock_guard<std::mutex> guard(g_sweepFlockMutex);
    g_sweepFlock = std::move(flock);
}

QString root(Place place)
{
    const QString own = place == Place::runtime ? runtimeRoot() : diskRoot();
    return own.isEmpty() ? temporaryRoot() : own;
}

QString processFolder(Place place)
{
    const QString base = root(place);
    if (base.isEmpty())
        return {};
    const std::lock_guard<std::mutex> guard(g_mutex);
    Held &held = g_held[place == Place::runtime ? 0 : 1];
    struct stat st;
    if (held.root == base && held.fd >= 0 && ::lstat(QFile::encodeName(held.folder).constData(), &st) == 0)
        return held.folder;
    if (held.fd >= 0)
        closeHeld(held.fd);
    held = Held{};
    const RootLock lock(base);
    if (!lock.held())
        return {};
    QByteArray pattern = QFile::encodeName(base) + "/process-XXXXXX";
    const int fd = makeHeldFolder(pattern);
    if (fd < 0)
        return {};
    held = Held{base, QFile::decodeName(pattern), fd};
    return held.folder;
}

QString makeFolder(const QString &prefix, Place place)
{
    const QString base = processFolder(place);
    if (base.isEmpty())
        return {};
    QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + prefix) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

int sweep()
{
    int left = 0;
    QStringList swept;
    for (const Place place : {Place::runtime, Place::disk}) {
        const QString base = root(place);
        if (!base.isEmpty() && !swept.contains(base)) {
            left += sweepRoot(base);
            swept << base;
        }
    }
    // Where a run without a runtime folder (ssh, cron) or an earlier version put scratch: only
    // when it is this user's real folder.
    const QByteArray temporary = temporaryRootName();
    struct stat st;
    if (!swept.contains(QFile::decodeName(temporary)) && ownedFolder(temporary, st))
        left += sweepRoot(QFile::decodeName(temporary));
    return left + sweepFreshRoots();
}

OutOfSpace::OutOfSpace(QString folder)
    : AppError("no space left for scratch files in " + folder.toStdString()), m_folder(std::move(folder))
{
}

bool isOutOfSpace(const std::error_code &code)
{
    if (code.category() != std::generic_category() && code.category() != std::system_category())
        return false;
    return code.value() == ENOSPC || code.value() == EDQUOT || code.value() == EFBIG;
}

} // namespace tovra::PrivateScratch
