// Held while a TPM storage key and the record that names it are made or replaced, and by the
// reclaim that evicts the keys no record names: within the process a mutex, across this user's
// processes an advisory lock (flock) on a file of the data folder, 0600. A second copy of the
// application then can't evict a key that is being made. Any thread.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace tovra {

class TpmKeysLock {
public:
    // name: the lock file's name inside the folder.
    explicit TpmKeysLock(QString name) : m_name(std::move(name)) {}
    TpmKeysLock(const TpmKeysLock &) = delete;
    TpmKeysLock &operator=(const TpmKeysLock &) = delete;

    // The folder of the lock files (the data folder, set at launch). Unset, or where the file
    // can't be used, only this process's threads are kept apart.
    static void setFolder(const QString &folder);
    static QString folder();
    // The lock file's path, empty while no folder is set.
    QString path() const;

    // The system calls the lock makes, for tests; none given: the system's own.
    struct Calls {
        std::function<int(const char *path, int flags, mode_t mode)> open;
        std::function<int(int fd, int operation)> flock;
    };
    static void setCalls(Calls calls);

    class Held {
    public:
        Held(Held &&other) noexcept;
        Held &operator=(Held &&) = delete;
        ~Held();

    private:
        friend class TpmKeysLock;
        Held(std::unique_lock<std::mutex> local, int fd) : m_local(std::move(local)), m_fd(fd) {}
        std::unique_lock<std::mutex> m_local;
        int m_fd = -1;
    };

    // Waits until held.
    Held hold();
    // Held now, or nothing when this process or another holds it. A lock file that can't be
    // used (a link, a folder, a folder that can't be written, a file system without locks)
    // is logged once, and both give a hold of this process's threads only.
    std::optional<Held> tryHold();

private:
    // The open lock file, or -1 when there is none to use (logged once).
    int openFile() const;
    // Logs, once for the path, that its file lock can't be had.
    void unusable(const char *what, int error) const;

    const QString m_name;
    std::mutex m_mutex;
};

} // namespace tovra
