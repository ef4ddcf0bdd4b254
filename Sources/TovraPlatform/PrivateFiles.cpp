#include "TovraPlatform/PrivateFiles.h"

#include <QtCore/QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace tovra::PrivateFiles {

namespace {

using FileID = std::pair<dev_t, ino_t>;

FileID idOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino};
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder holding `path` (opened by path: the caller's own path is trusted) and the entry's name.
int openParent(const QString &path, QByteArray &name)
{
    QByteArray native = QFile::encodeName(path);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    const qsizetype slash = native.lastIndexOf('/');
    name = slash < 0 ? native : native.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return errno = EINVAL, -1;
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    return ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

struct Level {
    FileID id;
    QByteArray name;
};

// Empties the folder `name` of `parent` (already checked to be `top`), one folder descriptor at
// a time: down by openat with O_NOFOLLOW, back up by "..", each step checked by device and inode.
// `change` is applied to each folder before its entries are read and, when `entries` is set, to
// every other entry too. With `removing`, every entry is removed and so are emptied folders.
bool walk(int parent, const QByteArray &name, const struct stat &top, bool removing, bool openFolders,
          const std::function<void(int, const char *)> &beforeEntering)
{
    int fd = ::openat(parent, name.constData(), folderFlags);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || idOf(st) != idOf(top)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok = true;
    std::vector<Level> levels{{idOf(top), name}};
    std::set<FileID> left; // entries that couldn't be handled: not tried again
    for (;;) {
        if (::fstat(fd, &st) == 0) {
            const mode_t mode = st.st_mode & 07777;
            const mode_t wanted = (removing ? mode : mode & 07700) | 0700;
            if (wanted != mode && (openFolders || !removing) && ::fchmod(fd, wanted) != 0 && !removing)
                ok = false;
        }
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        int child = -1;
        QByteArray childName;
        FileID childID{};
        while (const dirent *entry = ::readdir(dir)) {
            const char *entryName = entry->d_name;
            if (!std::strcmp(entryName, ".") || !std::strcmp(entryName, ".."))
                continue;
            struct stat es;
            if (::fstatat(::dirfd(dir), entryName, &es, AT_SYMLINK_NOFOLLOW) != 0) {
                ok = ok && errno == ENOENT;
                continue;
            }
            if (left.count(idOf(es)))
                continue;
            if (S_ISDIR(es.st_mode)) {
                if (es.st_dev != top.st_dev) { // a mount: not ours to empty
                    left.insert(idOf(es));
                    ok = false;
                    continue;
                }
                if (beforeEntering)
                    beforeEntering(::dirfd(dir), entryName);
                child = ::openat(::dirfd(dir), entryName, folderFlags);
                struct stat cs;
                if (child >= 0 && ::fstat(child, &cs) == 0 && idOf(cs) == idOf(es)) {
                    childName = entryName;
                    childID = idOf(es);
                    break;
                }
                const int error = child < 0 ? errno : 0;
                if (child >= 0)
                    ::close(child);
                child = -1;
                // Replaced since it was looked at: the next reading of the folder sees what stands there now.
                if (error == ELOOP || error == ENOTDIR || error == ENOENT || error == 0) {
                    ::rewinddir(dir);
                    continue;
                }
                left.insert(idOf(es));
                ok = false;
                continue;
            }
            if (removing) {
                if (::unlinkat(::dirfd(dir), entryName, 0) != 0 && errno != ENOENT) {
                    left.insert(idOf(es));
                    ok = false;
                }
            } else if (!S_ISLNK(es.st_mode) && (es.st_mode & 077) != 0) {
                const int file = ::openat(::dirfd(dir), entryName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                struct stat fs;
                const bool same = file >= 0 && ::fstat(file, &fs) == 0 && idOf(fs) == idOf(es);
                if (!same || ::fchmod(file, fs.st_mode & 07700) != 0)
                    ok = false;
                if (file >= 0)
                    ::close(file);
                left.insert(idOf(es)); // done with: a changed mode doesn't change its inode
            } else {
                left.insert(idOf(es));
            }
        }
        if (child >= 0) {
            ::closedir(dir);
            levels.push_back({childID, childName});
            fd = child;
            continue;
        }
        if (levels.size() == 1) {
            ::closedir(dir);
            return ok;
        }
        const Level done = levels.back();
        levels.pop_back();
        const int up = ::openat(::dirfd(dir), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::closedir(dir);
        struct stat us;
        if (up < 0 || ::fstat(up, &us) != 0 || idOf(us) != levels.back().id) {
            // Moved away while being emptied: whatever now holds it isn't ours to touch.
            if (up >= 0)
                ::close(up);
            return false;
        }
        fd = up;
        struct stat again;
        if (::fstatat(fd, done.name.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 && idOf(again) == done.id) {
            if (!removing || ::unlinkat(fd, done.name.constData(), AT_REMOVEDIR) != 0) {
                left.insert(done.id);
                ok = ok && !removing;
            }
        }
    }
}

} // namespace

Removal removeTree(const QString &path, const RemoveOptions &options)
{
    QByteArray name;
    const int parent = openParent(path, name);
    if (parent < 0)
        return errno == ENOENT ? Removal::absent : Removal::failed;
    struct stat st;
    Removal result = Removal::failed;
    if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = errno == ENOENT ? Removal::absent : Removal::failed;
    } else if (options.owner && st.st_uid != *options.owner) {
        result = Removal::notOurs;
    } else if (!S_ISDIR(st.st_mode)) {
        result = ::unlinkat(parent, name.constData(), 0) == 0 ? Removal::removed
                 : errno == ENOENT                          ? Removal::absent
                                                            : Removal::failed;
    } else {
        const bool emptied = walk(parent, name, st, true, options.openFolders, options.beforeEntering);
        struct stat again;
        if (::fstatat(parent, name.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 && idOf(again) == idOf(st))
            result = emptied && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 ? Removal::removed
                                                                                        : Removal::failed;
        else
            result = emptied ? Removal::removed : Removal::failed;
    }
    ::close(parent);
    return result;
}

bool write(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray name = target + ".XXXXXX";
    // mkstemp makes the file 0600 whatever the umask.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const char *at = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            at += n;
            left -= std::size_t(n);
        }
    }
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(name.constData(), target.constData()) != 0) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

bool restrict(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0)
        return true;
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat fs;
    const bool ok = fd >= 0 && ::fstat(fd, &fs) == 0 && idOf(fs) == idOf(st) && ::fchmod(fd, fs.st_mode & 07700) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool makeFolders(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (native.isEmpty() || ::stat(native.constData(), &st) == 0)
        return !native.isEmpty() && S_ISDIR(st.st_mode);
    qsizetype end = native.size();
    while (end > 1 && native.at(end - 1) == '/')
        --end;
    const qsizetype slash = native.lastIndexOf('/', end - 1);
    if (slash > 0 && !makeFolders(QFile::decodeName(native.left(slash))))
        return false;
    const QByteArray folder = native.left(end);
    if (::mkdir(folder.constData(), 0700) != 0)
        return errno == EEXIST && ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    return ::chmod(folder.constData(), 0700) == 0;
}

bool restrictTree(const QString &path)
{
    QByteArray name;
    const int parent = openParent(path, name);
    if (parent < 0)
        return false;
    struct stat st;
    bool ok = ::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok && S_ISDIR(st.st_mode))
        ok = walk(parent, name, st, false, true, {});
    ::close(parent);
    if (ok && !S_ISDIR(st.st_mode))
        ok = restrict(path);
    return ok;
}

} // namespace tovra::PrivateFiles
