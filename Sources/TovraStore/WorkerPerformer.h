// The application side of the job worker: runs each job in a child process (the running
// executable itself with the worker switch, never a searched path), watched for time and
// memory, so that a crashing or runaway decoder costs one attempt of one job. The job
// runner's thread makes the requests, one at a time; stop() may come from any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraStore/JobPerformer.h"
#include "TovraStore/JobWorker.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/types.h>

namespace tovra {

// The worker gave no usable reply: `ended` (its output ended, it went away or answered
// nonsense) or `failed` (it couldn't start, or a reply lacked its operation's fields).
class WorkerError : public AppError {
public:
    enum class Kind { ended, failed };
    explicit WorkerError(Kind kind) : AppError(kind == Kind::ended ? "ended" : "failed"), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Splits a worker's output into lines on a reader thread of its own. At most 64 MiB wait
// without a line feed; past that the reader ends (and the worker is killed by its owner).
class LineReader {
public:
    static constexpr qsizetype maxBuffer = 67108864;

    // Takes the descriptor (closed by the destructor).
    explicit LineReader(int fd);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line without its line feed; none when `timeout` passed first. Throws
    // WorkerError::ended once no further line can come (lines that came first are still given).
    std::optional<QByteArray> nextLine(std::chrono::milliseconds timeout);
    // Ends the reader: waiting and later calls throw ended once the lines are used up.
    void finish();
    // Whether bytes wait that no request asked for.
    bool hasUnread() const;
    bool overflowed() const;

private:
    void run();

    int m_fd;
    int m_wake; // eventfd that stops the thread's poll
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_buffer;
    bool m_ended = false;
    bool m_overflowed = false;
    std::thread m_thread;
};

class WorkerPerformer : public JobPerformer {
public:
    // `executable` must be an absolute path (the application passes "/proc/self/exe").
    WorkerPerformer(QString executable, QStringList arguments, std::uint64_t memoryLimit,
                    std::chrono::milliseconds textTimeLimit, std::chrono::milliseconds thumbnailTimeLimit);
    ~WorkerPerformer() override;

    const QString executable;
    const QStringList arguments;
    const std::uint64_t memoryLimit;
    const std::chrono::milliseconds textTimeLimit;
    const std::chrono::milliseconds thumbnailTimeLimit;

    // Throws ExtractionFailure (the worker's "missing"/"unreadable", or past its limits),
    // WorkerError, or std::system_error when no process can be started.
    ExtractedText extractText(const QString &path, ResourceKind kind,
                              const std::optional<QString> &typeIdentifier) override;
    bool makeThumbnail(const QString &blobPath, ResourceKind kind, const QString &sha256,
                       const ThumbnailStore &into) override;
    void interrupt() override { stop(); }

    // Terminates the worker; the next request starts a new one.
    void stop();
    // The running worker's process id (tests).
    std::optional<pid_t> workerPID() const;
    // One exchange under the limits. Public for the protocol tests.
    JobWorker::Message request(const JobWorker::Message &message, std::chrono::milliseconds timeLimit);

private:
    struct Worker;
    std::shared_ptr<Worker> start();
    std::shared_ptr<Worker> current() const;
    void drop(const std::shared_ptr<Worker> &worker);

    mutable std::mutex m_mutex;
    std::shared_ptr<Worker> m_worker; // guarded by m_mutex
};

} // namespace tovra
