#include "TovraSecurityMode/TpmKeysLock.h"

#include "TovraPlatform/Log.h"

#include <QtCore/QFile>
#include <QtCore/QSet>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tovra {

namespace {

std::mutex folderLock;
QString &lockFolder()
{
    static QString folder;
    return folder;
}

TpmKeysLock::Calls &calls()
{
    static TpmKeysLock::Calls given;
    return given;
}

int openCall(const char *path, int flags, mode_t mode)
{
    std::function<int(const char *, int, mode_t)> open;
    {
        std::lock_guard guard(folderLock);
        open = calls().open;
    }
    return open ? open(path, flags, mode) : ::open(path, flags, mode);
}

int flockCall(int fd, int operation)
{
    std::function<int(int, int)> flock;
    {
        std::lock_guard guard(folderLock);
        flock = calls().flock;
    }
    return flock ? flock(fd, operation) : ::flock(fd, operation);
}

} // namespace

void TpmKeysLock::setFolder(const QString &folder)
{
    std::lock_guard guard(folderLock);
    lockFolder() = folder;
}

QString TpmKeysLock::folder()
{
    std::lock_guard guard(folderLock);
    return lockFolder();
}

void TpmKeysLock::setCalls(Calls given)
{
    std::lock_guard guard(folderLock);
    calls() = std::move(given);
}

QString TpmKeysLock::path() const
{
    const QString in = folder();
    return in.isEmpty() ? QString() : in + u'/' + m_name;
}

void TpmKeysLock::unusable(const char *what, int error) const
{
    static std::mutex loggedLock;
    static QSet<QString> logged;
    const QString file = path();
    {
        std::lock_guard guard(loggedLock);
        if (logged.contains(file))
            return;
        logged.insert(file);
    }
    // Without the file lock a second copy of the application could evict a key this one is
    // making; this copy's own threads are still kept apart.
    qCWarning(logVault, "The TPM keys lock file %s can't be %s (%s): only this copy of TovraNotes is kept apart",
              qUtf8Printable(file), what, std::strerror(error));
}

int TpmKeysLock::openFile() const
{
    const QString file = path();
    if (file.isEmpty())
        return -1;
    // Each hold opens the file afresh: flock belongs to an open file description, so one of this
    // process's threads never counts as holding another's lock.
    int fd;
    do
        fd = openCall(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        unusable("opened", errno);
    return fd;
}

TpmKeysLock::Held::Held(Held &&other) noexcept : m_local(std::move(other.m_local)), m_fd(std::exchange(other.m_fd, -1)) {}

TpmKeysLock::Held::~Held()
{
    if (m_fd >= 0)
        ::close(m_fd); // drops the flock
}

TpmKeysLock::Held TpmKeysLock::hold()
{
    std::unique_lock local(m_mutex);
    int fd = openFile();
    if (fd >= 0) {
        int rc;
        do
            rc = flockCall(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            unusable("locked", errno);
            ::close(fd);
            fd = -1;
        }
    }
    return Held(std::move(local), fd);
}

std::optional<TpmKeysLock::Held> TpmKeysLock::tryHold()
{
    std::unique_lock local(m_mutex, std::try_to_lock);
    if (!local.owns_lock())
        return std::nullopt;
    const int fd = openFile();
    if (fd < 0)
        return Held(std::move(local), -1);
    int rc;
    do
        rc = flockCall(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return Held(std::move(local), fd);
    const int error = errno;
    ::close(fd);
    // Only a lock held elsewhere keeps the reclaim out; a lock that can't be had at all would
    // keep it out for good.
    if (error == EWOULDBLOCK)
        return std::nullopt;
    unusable("locked", error);
    return Held(std::move(local), -1);
}

} // namespace tovra
