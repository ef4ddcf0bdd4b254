#include "TovraPlatform/PrivateFiles.h"

#include <QtCore/QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The mode a folder or file is given: no group or other bits; a folder also this user's to enter,
// read and change (`opened`: every bit kept, only this user's added).
mode_t wantedMode(const struct stat &st, bool opened = false)
{
    const mode_t mode = st.st_mode & 07777;
    if (!S_ISDIR(st.st_mode))
        return mode & 07700;
    return (opened ? mode : mode & 07700) | 0700;
}

// Gives the entry `name` of `folder` the mode `wanted`, when it is still `seen` and not a link.
// Through an O_PATH descriptor, which needs no permission on the entry itself: a file its owner
// may not read or write (0044) is changed too. Without /proc, through a descriptor for reading or
// writing, which such a file refuses.
bool setModeAt(int folder, const char *name, const struct stat &seen, mode_t wanted)
{
    const int fd = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && idOf(st) == idOf(seen) && !S_ISLNK(st.st_mode);
    if (ok && (st.st_mode & 07777) != wanted) {
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        ok = ::chmod(self, wanted) == 0;
        if (!ok && errno == ENOENT) {
            for (const int access : {O_RDONLY, O_WRONLY}) {
                const int file = ::openat(folder, name, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                struct stat fs;
                ok = file >= 0 && ::fstat(file, &fs) == 0 && idOf(fs) == idOf(seen) && ::fchmod(file, wanted) == 0;
                if (file >= 0)
                    ::close(file);
                if (ok || S_ISDIR(st.st_mode))
                    break;
            }
        }
    }
    ::close(fd);
    return ok;
}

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
    // Made enterable first: a folder of mode 0055 can't be opened for reading by its owner.
    if (openFolders || !removing)
        setModeAt(parent, name.constData(), top, wantedMode(top, removing));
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
            const mode_t wanted = wantedMode(st, removing);
            if (wanted != (st.st_mode & 07777) && (openFolders || !removing) && ::fchmod(fd, wanted) != 0 && !removing)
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
                if ((openFolders || !removing) && wantedMode(es, removing) != (es.st_mode & 07777))
                    setModeAt(::dirfd(dir), entryName, es, wantedMode(es, removing)); // checked again once open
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
                if (!setModeAt(::dirfd(dir), entryName, es, wantedMode(es)))
                    ok = false;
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

bool createEmpty(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

namespace {

// Calls `change` with the folder holding `path`, the entry's name and its lstat; false when the
// entry can't be looked at.
template <class Change>
bool changeEntry(const QString &path, Change &&change)
{
    QByteArray name;
    const int parent = openParent(path, name);
    if (parent < 0)
        return false;
    struct stat st;
    const bool ok = ::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && change(parent, name, st);
    ::close(parent);
    return ok;
}

// The entry a link of this user's at `path` leads to, when that is this user's too (a data folder
// moved elsewhere and linked back); empty otherwise. Someone else's link is never followed.
QString ownLinkTarget(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat link;
    struct stat target;
    if (::lstat(native.constData(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != ::geteuid()
        || ::stat(native.constData(), &target) != 0 || target.st_uid != ::geteuid())
        return {};
    char *resolved = ::realpath(native.constData(), nullptr);
    if (!resolved)
        return {};
    const QString real = QFile::decodeName(resolved);
    std::free(resolved);
    // The change itself checks the entry again, by descriptor, as it makes it.
    struct stat again;
    if (::lstat(QFile::encodeName(real).constData(), &again) != 0 || idOf(again) != idOf(target))
        return {};
    return real;
}

// `change` for `path`, and for the entry this user's link there leads to.
template <class Change>
bool changeEntryAndOwnTarget(const QString &path, Change &&change)
{
    bool ok = changeEntry(path, change);
    const QString target = ownLinkTarget(path);
    if (!target.isEmpty())
        ok = changeEntry(target, change) && ok;
    return ok;
}

bool restrictEntry(int parent, const QByteArray &name, const struct stat &st)
{
    return S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0 || setModeAt(parent, name.constData(), st, st.st_mode & 07700);
}

} // namespace

bool restrict(const QString &path)
{
    return changeEntryAndOwnTarget(path, restrictEntry);
}

namespace {

// An entry that stands for a folder: a real folder, or a link of this user's or the system's
// (a data folder moved to another disk and linked back, /home on some systems) to one. Someone
// else's link, or a link to anything else, is no folder of ours.
bool standsForFolder(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return true;
    if (!S_ISLNK(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0))
        return false;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool makeFolders(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (native.isEmpty())
        return false;
    if (::lstat(native.constData(), &st) == 0)
        return standsForFolder(native);
    qsizetype end = native.size();
    while (end > 1 && native.at(end - 1) == '/')
        --end;
    const qsizetype slash = native.lastIndexOf('/', end - 1);
    if (slash > 0 && !makeFolders(QFile::decodeName(native.left(slash))))
        return false;
    const QByteArray folder = native.left(end);
    if (::mkdir(folder.constData(), 0700) != 0)
        return errno == EEXIST && standsForFolder(folder);
    // The folder just made, never what may have been put in its place since.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::fchmod(fd, 0700) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool restrictTree(const QString &path)
{
    return changeEntryAndOwnTarget(path, [](int parent, const QByteArray &name, const struct stat &st) {
        return S_ISDIR(st.st_mode) ? walk(parent, name, st, false, true, {}) : restrictEntry(parent, name, st);
    });
}

} // namespace tovra::PrivateFiles
