/*
 * Finds, secures and clears out a private folder with plain POSIX calls. The clean-up opens the
 * folder once and reaches its entries through that descriptor, so renaming the folder meanwhile
 * can't lead it elsewhere. Failures come back as false or as a lower count.
 */
#include "TovraNotes/Services/DropFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <cstring>

namespace tovra::DropFolder {

namespace {
// Removes an entry below an open directory without following links: a link is unlinked
// itself, a folder is emptied through its own descriptor.
bool removeAt(int parent, const char *name)
{
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name, 0) == 0;
    // O_NOFOLLOW makes this fail if the name became a link after the fstatat above.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success closedir also closes fd; only a failed fdopendir leaves it to be closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The result can be ignored: whatever stays behind makes the final unlinkat fail, as
        // AT_REMOVEDIR takes only an empty folder.
        removeAt(fd, entry->d_name);
    }
    ::closedir(dir);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}
} // namespace

QString path()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base + QStringLiteral("/TovraNotes-Drops");
}

bool prepare(const QString &folder)
{
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // EEXIST says only that the name is taken, so lstat has to confirm a real folder owned by this
    // user.
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 0777) == 0700 || ::chmod(encoded.constData(), 0700) == 0;
}

int removeOlderThan(const QString &folder, const QDateTime &cutOff)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0; // a folder that can't be listed counts as empty
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    const qint64 cutOffSeconds = cutOff.toSecsSinceEpoch();
    int removed = 0;
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Compared in whole seconds: an entry modified in the same second as cutOff stays. A
        // folder counts by its own time, not by that of its files.
        if (static_cast<qint64>(info.st_mtim.tv_sec) < cutOffSeconds && removeAt(fd, entry->d_name))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace tovra::DropFolder
