// A process's hold on one library database: across processes an exclusive flock on
// the hidden lock file beside the database, within the process a reference-counted
// table keyed by the database's canonical path. Leases of one library share its import
// queue and its set of running jobs. Acquire and release from any thread.
#pragma once

#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace tovra {

// The background jobs this process is running on one library. Thread-safe.
class RunningJobs {
public:
    void insert(std::int64_t id);
    void erase(std::int64_t id);
    std::set<std::int64_t> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::set<std::int64_t> m_ids;
};

class StoreLease {
public:
    // Throws StoreError: alreadyOpen (another process holds the lock, or an exclusive
    // lease is involved on either side), resourceStorageFailed (the lock file can't be opened).
    static std::shared_ptr<StoreLease> acquire(const QString &databasePath, bool exclusive);
    // Releases the lease; the last one of a key closes the lock file and drops its lock.
    ~StoreLease();
    StoreLease(const StoreLease &) = delete;
    StoreLease &operator=(const StoreLease &) = delete;

    // The database's path with its folder's symbolic links resolved.
    const QString &key() const { return m_key; }
    const std::shared_ptr<SerialQueue> &importQueue() const { return m_importQueue; }
    const std::shared_ptr<RunningJobs> &running() const { return m_running; }

    // The canonical key of a database path (folder resolved, file name kept).
    static QString keyFor(const QString &databasePath);
    // "." + file name + ".lock" in the resolved folder.
    static QString lockFilePath(const QString &databasePath);

private:
    StoreLease(QString key, std::shared_ptr<SerialQueue> importQueue, std::shared_ptr<RunningJobs> running);

    QString m_key;
    std::shared_ptr<SerialQueue> m_importQueue;
    std::shared_ptr<RunningJobs> m_running;
};

} // namespace tovra
