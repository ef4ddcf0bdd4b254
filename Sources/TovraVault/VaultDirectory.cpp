/*
 * Names the files of a vault folder and does the disk work on them. write() fills a new file under
 * "tmp", syncs it and renames it over the target, so a reader finds either the former content or
 * the complete new one. Sequence numbers stand zero-padded in file names, and numbered() turns a
 * folder's names back into sorted numbers. Writes, renames and syncs go through the replaceable
 * FileCalls, other calls straight to the system, and failures are thrown as VaultError.
 */
#include "TovraVault/VaultDirectory.h"

#include "TovraPlatform/PrivateFiles.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/vault" has the parent "/", and "/" is its own parent, which is where makeFolder() stops
    // climbing.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

VaultDirectory::VaultDirectory(QString root, std::shared_ptr<const FileCalls> files)
    : m_root(std::move(root)), m_files(files ? std::move(files) : FileCalls::system())
{
    // With a trailing slash, parentOf() would answer the folder itself, and move() would sync the
    // wrong one. A lone "/" is kept.
    while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

VaultDirectory VaultDirectory::inside(const QString &dataDirectory, std::shared_ptr<const FileCalls> files)
{
    return VaultDirectory(dataDirectory + QStringLiteral("/vault"), std::move(files));
}

QString VaultDirectory::journalName(std::uint64_t sequence)
{
    // 42 becomes "0000000000000042.tnv". sequence() accepts exactly 16 digits, so numbers up to
    // 9999999999999999 can be read back.
    return QStringLiteral("%1.tnv").arg(sequence, 16, 10, QLatin1Char('0'));
}

QString VaultDirectory::snapshotName(std::uint64_t sequence)
{
    return QStringLiteral("snapshot-%1.tnv").arg(sequence, 16, 10, QLatin1Char('0'));
}

bool VaultDirectory::exists() const
{
    return QFileInfo(manifest()).isFile();
}

VaultManifest VaultDirectory::readManifest() const
{
    if (!exists())
        throw VaultError::noVault();
    return VaultManifest::decode(VaultFiles::read(manifest()));
}

std::vector<std::uint64_t> VaultDirectory::numbered(const QString &folder, const QString &prefix)
{
    std::vector<std::uint64_t> out;
    // A missing folder lists as empty and gives no numbers. Names that don't fit the pattern are
    // skipped.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        if (const std::optional<std::uint64_t> n = sequence(name, prefix))
            out.push_back(*n);
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::uint64_t> VaultDirectory::sequence(const QString &name, const QString &prefix)
{
    // 20 is the 16 digits and the 4 characters of ".tnv": with the prefix "snapshot-" a name has
    // 29 characters.
    if (name.size() != prefix.size() + 20 || !name.startsWith(prefix) || !name.endsWith(QLatin1String(".tnv")))
        return std::nullopt;
    std::uint64_t value = 0;
    // ASCII digits only, since QChar::isDigit() would also take those of other scripts. Sixteen
    // digits can't overflow 64 bits.
    for (const QChar c : QStringView(name).mid(prefix.size(), 16)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + std::uint64_t(c.unicode() - '0');
    }
    return value;
}

void VaultDirectory::write(const QByteArray &data, const QString &target) const
{
    // The temporary folder lies inside the vault because rename() can't cross file systems;
    // targets must be on the same one.
    const QString tmpFolder = file(QStringLiteral("tmp"));
    VaultFiles::makeFolder(tmpFolder);
    VaultFiles::makeFolder(parentOf(target));
    const QByteArray tmp = native(tmpFolder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // O_EXCL fails on a name already taken instead of writing into that file, and 0600 keeps the
    // file to its owner.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw VaultError::fromErrno(errno);
    // Takes the error by value, because close() and unlink() may change errno before it is thrown.
    auto fail = [&](int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(tmp.constData());
        throw VaultError::fromErrno(error);
    };
    const char *at = data.constData();
    std::size_t left = std::size_t(data.size());
    while (left > 0) {
        const ssize_t n = m_files->write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, true);
        }
        // A write may be partial: after 60 of 100 bytes, the next round writes 40 from byte 60.
        at += n;
        left -= std::size_t(n);
    }
    // Must come before the rename; otherwise a power loss could leave the new name on a file whose
    // content never reached the disk.
    if (m_files->fsync(fd) != 0)
        fail(errno, true);
    // After a failed close() the descriptor isn't closed again, as its number may already belong
    // to another file.
    if (::close(fd) != 0)
        fail(errno, false);
    if (m_files->rename(tmp.constData(), native(target).constData()) != 0)
        fail(errno, false);
    // Makes the rename itself durable. By now the new content is in place.
    VaultFiles::syncFolder(*m_files, parentOf(target));
}

namespace VaultFiles {

void makeFolder(const QString &path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        throw VaultError::fromErrno(ENOTDIR);
    }
    const QString parent = parentOf(path);
    if (parent != path)
        makeFolder(parent);
    // EEXIST is accepted because another thread or process may have created the folder since the
    // stat(). Folders that existed at the stat() keep their mode.
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST)
        throw VaultError::fromErrno(errno);
    ::chmod(native(path).constData(), 0700);
}

bool existsAt(const QString &path)
{
    struct stat st;
    // lstat() also finds a link whose target is gone, so such a link counts as something at the
    // path.
    return ::lstat(native(path).constData(), &st) == 0;
}

Removal remove(const QString &path, bool keepModes)
{
    PrivateFiles::RemoveOptions options;
    options.openFolders = !keepModes;
    switch (PrivateFiles::removeTree(path, options)) {
    case PrivateFiles::Removal::absent:
        return Removal::absent;
    case PrivateFiles::Removal::removed:
        return Removal::removed;
    case PrivateFiles::Removal::failed:
    // Reported as a failure too, so the caller doesn't take the path for free.
    case PrivateFiles::Removal::notOurs:
        break;
    }
    return Removal::failed;
}

void move(const FileCalls &files, const QString &from, const QString &to)
{
    if (files.rename(native(from).constData(), native(to).constData()) != 0)
        throw VaultError::fromErrno(errno);
    // The destination is synced first, so the new entry is requested to disk before the old one's
    // removal. Within one folder a single sync covers both.
    syncFolder(files, parentOf(to));
    if (parentOf(from) != parentOf(to))
        syncFolder(files, parentOf(from));
}

void syncFolder(const FileCalls &files, const QString &folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    // Syncing a folder is best effort: the rename has already happened, so neither a failed open
    // nor a failed fsync is thrown.
    if (fd < 0)
        return;
    files.fsync(fd);
    ::close(fd);
}

QByteArray read(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw VaultError::fromErrno(errno == ENOSPC ? EIO : errno);
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close(), which may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw VaultError::fromErrno(error);
        }
        if (n == 0)
            break;
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}

std::int64_t size(const QString &path)
{
    struct stat st;
    // -1 sets a missing or non-regular file apart from an empty one, whose size is 0.
    if (::stat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return std::int64_t(st.st_size);
}

void copy(const VaultDirectory &directory, const QString &from, const QString &to)
{
    // The whole file is held in memory, and the copy gets write()'s temporary file and rename, so
    // a failed copy leaves no partial target.
    directory.write(read(from), to);
}

} // namespace VaultFiles

} // namespace tovra
