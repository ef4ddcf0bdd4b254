/*
 * Hands out leases on library databases from one process-wide table guarded by a mutex. Acquiring
 * a key already in the table raises its count and shares its queue and job set; a new key first
 * has to win the lock file. Destroying a lease lowers the count, and the last one closes the
 * descriptor that carries the lock.
 */
#include "TovraStore/StoreLease.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace tovra {

void RunningJobs::insert(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    m_ids.insert(id);
}

void RunningJobs::erase(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    m_ids.erase(id);
}

std::set<std::int64_t> RunningJobs::snapshot() const
{
    // Returns a copy, so the caller can walk it without holding the mutex while jobs come and go.
    std::lock_guard lock(m_mutex);
    return m_ids;
}

namespace {

// One entry stands for one locked library. Its descriptor has to stay open as long as count is
// above zero, since closing it gives up the lock.
struct Entry {
    int count = 0;
    int fd = -1;
    bool exclusive = false;
    std::shared_ptr<SerialQueue> importQueue;
    std::shared_ptr<RunningJobs> running;
};

struct Table {
    std::mutex mutex;
    std::map<QString, Entry> leases;
};

Table &table()
{
    static Table *t = new Table(); // never destroyed: leases may outlive static destruction order
    return *t;
}

QString resolvedFolder(const QString &databasePath)
{
    const QFileInfo info(databasePath);
    const QString folder = info.absolutePath();
    // Only the folder is resolved, so the database file need not exist yet. A folder that doesn't
    // exist has an empty canonical path, and the cleaned absolute path is used instead.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

} // namespace

QString StoreLease::keyFor(const QString &databasePath)
{
    return QDir(resolvedFolder(databasePath)).filePath(QFileInfo(databasePath).fileName());
}

QString StoreLease::lockFilePath(const QString &databasePath)
{
    // For a database /data/notes.db this gives /data/.notes.db.lock.
    return QDir(resolvedFolder(databasePath))
        .filePath(QLatin1Char('.') + QFileInfo(databasePath).fileName() + QStringLiteral(".lock"));
}

StoreLease::StoreLease(QString key, std::shared_ptr<SerialQueue> importQueue, std::shared_ptr<RunningJobs> running)
    : m_key(std::move(key)), m_importQueue(std::move(importQueue)), m_running(std::move(running))
{
}

std::shared_ptr<StoreLease> StoreLease::acquire(const QString &databasePath, bool exclusive)
{
    const QString key = keyFor(databasePath);
    Table &t = table();
    std::lock_guard lock(t.mutex);
    // A second lease must reuse the entry: flock belongs to the open file, so opening the lock
    // file again in this process would collide with its own lock.
    if (auto it = t.leases.find(key); it != t.leases.end()) {
        if (exclusive || it->second.exclusive)
            throw StoreError(StoreError::Kind::alreadyOpen);
        ++it->second.count;
        return std::shared_ptr<StoreLease>(new StoreLease(key, it->second.importQueue, it->second.running));
    }
    const QByteArray lockPath = QFile::encodeName(lockFilePath(databasePath));
    // O_NOFOLLOW refuses a symbolic link in the lock file's place, and O_CLOEXEC keeps a program
    // started from here from inheriting the descriptor and with it the lock.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw StoreError::resourceStorageFailed(errno);
    // LOCK_NB makes a taken lock fail at once; waiting here would hold up the other users of the
    // table, whose mutex is held.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        qCCritical(logStore, "Database is in use by another process");
        throw StoreError(StoreError::Kind::alreadyOpen);
    }
    Entry entry;
    entry.count = 1;
    entry.fd = fd;
    entry.exclusive = exclusive;
    entry.importQueue = std::make_shared<SerialQueue>(QStringLiteral("tovranotes.store.import"));
    entry.running = std::make_shared<RunningJobs>();
    auto lease = std::shared_ptr<StoreLease>(new StoreLease(key, entry.importQueue, entry.running));
    t.leases.emplace(key, std::move(entry));
    return lease;
}

StoreLease::~StoreLease()
{
    std::shared_ptr<SerialQueue> lastQueue; // joined outside the table's lock
    {
        Table &t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.leases.find(m_key);
        if (it == t.leases.end())
            return;
        // Closing and erasing happen under one hold of the mutex, so a concurrent acquire() finds
        // either a live entry or a free lock.
        if (it->second.count == 1) {
            ::close(it->second.fd);
            lastQueue = std::move(it->second.importQueue);
            t.leases.erase(it);
        } else {
            --it->second.count;
        }
    }
}

} // namespace tovra
