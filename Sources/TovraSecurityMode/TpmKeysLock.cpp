#include "TovraSecurityMode/TpmKeysLock.h"

#include <QtCore/QFile>

#include <cerrno>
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

QString TpmKeysLock::path() const
{
    const QString in = folder();
    return in.isEmpty() ? QString() : in + u'/' + m_name;
}

int TpmKeysLock::openFile() const
{
    const QString file = path();
    if (file.isEmpty())
        return -1;
    // Each hold opens the file afresh: flock belongs to an open file description, so one of this
    // process's threads never counts as holding another's lock.
    return ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    const int fd = openFile();
    if (fd >= 0) {
        int rc;
        do
            rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
    }
    return Held(std::move(local), fd);
}

std::optional<TpmKeysLock::Held> TpmKeysLock::tryHold()
{
    std::unique_lock local(m_mutex, std::try_to_lock);
    if (!local.owns_lock())
        return std::nullopt;
    if (path().isEmpty())
        return Held(std::move(local), -1);
    const int fd = openFile();
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return Held(std::move(local), fd);
}

} // namespace tovra
