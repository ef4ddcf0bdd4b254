/*
 * Keeps sealed files on disk for a short time in a folder only this user can enter. write checks
 * or creates the outbox, then gives each file a subfolder of its own, and remove relies on that
 * layout to delete file and subfolder together. removeAfter polls a clock and then calls remove,
 * while removeAll empties the whole outbox.
 */
#include "TovraNotes/Services/SealedOutbox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tovra::SealedOutbox {

QString folder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative runtime path is ignored like a missing one, since it would depend on the working
    // directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(base).filePath(QStringLiteral("TovraNotes Sealed"));
}

namespace {

// A real directory (no link) of this user.
bool isOwnFolder(const QString &path, struct stat &info)
{
    // lstat looks at the path itself, so a symbolic link fails the directory test even when it
    // points to a folder of this user.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

bool isPrivateFolder(const QString &path)
{
    struct stat info {};
    // The mask covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    return isOwnFolder(path, info) && (info.st_mode & 077) == 0;
}

namespace {

// Makes the outbox when missing; refuses one that exists but isn't private.
void preparedOutbox(const QString &outbox)
{
    const QByteArray path = QFile::encodeName(outbox);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        QDir().mkpath(QFileInfo(outbox).absolutePath());
        // EEXIST is tolerated because another process may create the folder after the lstat; the
        // check below judges the result either way.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            throw SealedOutboxError(SealedOutboxError::Kind::writeFailed);
    }
    if (!isPrivateFolder(outbox))
        throw SealedOutboxError(SealedOutboxError::Kind::unsafeFolder);
}

} // namespace

QString write(const QByteArray &bytes, const QString &name, const QString &outbox)
{
    preparedOutbox(outbox);
    const QString own = QDir(outbox).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0)
        throw SealedOutboxError(SealedOutboxError::Kind::writeFailed);
    const QString file = QDir(own).filePath(name);
    // O_EXCL makes an existing file an error instead of overwriting it.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    qsizetype done = 0;
    // One call may write only part: of 10000 bytes, 4096 may go first, then 5904 are asked for. An
    // interrupted call is repeated, and a result of 0 counts as failure, so the loop can't spin.
    while (written && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    // close can report a write error that came late, so its result counts too.
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        QDir(own).removeRecursively();
        throw SealedOutboxError(SealedOutboxError::Kind::writeFailed);
    }
    return file;
}

void remove(const QString &file, const QString &outbox)
{
    const QFileInfo info(file);
    const QString parent = info.absolutePath();
    // Only a file exactly two levels down, as outbox/UUID/name, takes its parent folder with it.
    // Elsewhere the parent may hold unrelated files, so just the file is deleted.
    if (QDir::cleanPath(QFileInfo(parent).absolutePath()) == QDir::cleanPath(QFileInfo(outbox).absoluteFilePath())
        && isPrivateFolder(outbox)) {
        QDir(parent).removeRecursively();
        return;
    }
    QFile::remove(file);
}

double bootSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void removeAfter(const QString &file, double seconds, std::function<double()> clock, int pollMs, const QString &outbox)
{
    const double due = clock() + seconds;
    // Outlives the flow that asked: the application owns it.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(pollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, file, outbox, due, clock] {
        // With 60 seconds and the default poll of 5000 ms, removal comes at the first tick at or
        // after 60 seconds, normally within 5 more.
        if (clock() < due)
            return;
        remove(file, outbox);
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

void removeAll(const QString &folder)
{
    struct stat info {};
    // Asks for ownership but not for private mode, so a folder that write would refuse can still
    // be emptied.
    if (isOwnFolder(folder, info))
        QDir(folder).removeRecursively();
}

} // namespace tovra::SealedOutbox
