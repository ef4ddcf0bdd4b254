/*
 * Runs text extraction and thumbnail making in a separate helper process, so that a crash or
 * runaway memory use there costs one job and not the application. Each job becomes one encoded
 * line on the helper's standard input and waits for one line from its standard output, which a
 * LineReader thread collects. While waiting, the request checks time and memory about every 200
 * milliseconds and kills a helper that exceeds either. A helper is started on demand and reused
 * for later requests as long as its replies stay in step; otherwise it is dropped and the next
 * request starts another. Failures of the attachment surface as ExtractionFailure, failures of the
 * helper as WorkerError.
 */
#include "TovraStore/WorkerPerformer.h"

#include "TovraPlatform/Log.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace tovra {

namespace {

// How long one wait for a reply lasts before the limits are looked at again, so an overrun is
// noticed up to about this much late.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

// Resident plus swapped memory in bytes; none once the process is gone.
std::optional<std::uint64_t> memoryOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::uint64_t kilobytes = 0;
    bool found = false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:") || line.startsWith("VmSwap:")) {
            // A line such as "VmRSS:   2048 kB" yields 2048; with 512 kB swapped the sum is 2560,
            // returned as 2621440 bytes.
            kilobytes += line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toULongLong();
            found = true;
        }
    // A process that has ended but isn't reaped still has a status file, though without these
    // lines; that must read as none, not as zero.
    return found ? std::optional(kilobytes * 1024) : std::nullopt;
}

} // namespace

// --- LineReader ---

LineReader::LineReader(int fd) : m_fd(fd), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Started in the body, when the descriptors and all other members the thread uses are ready.
    m_thread = std::thread([this] { run(); });
}

LineReader::~LineReader()
{
    // The thread is woken and joined before the descriptors are closed, so it can't poll or read a
    // number that has since been given to another file.
    finish();
    m_thread.join();
    ::close(m_fd);
    if (m_wake >= 0)
        ::close(m_wake);
}

void LineReader::run()
{
    char chunk[65536];
    for (;;) {
        // Waits without a time limit for output or for finish(). If no eventfd could be made, only
        // the output is watched, and the thread ends when the pipe does.
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, m_wake >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the output, so finish() ends the thread even while the helper keeps
        // writing.
        if (fds[1].revents)
            break;
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means that every write end of the pipe is closed.
        if (n <= 0)
            break;
        // This lock belongs to the loop body, so leaving the loop releases it before the mutex is
        // taken again below.
        std::lock_guard lock(m_mutex);
        m_buffer.append(chunk, n);
        if (m_buffer.size() > maxBuffer) {
            m_overflowed = true;
            break;
        }
        m_changed.notify_all();
    }
    std::lock_guard lock(m_mutex);
    // Set on every way out of the loop; without it nextLine() would keep timing out instead of
    // reporting the end.
    m_ended = true;
    m_changed.notify_all();
}

std::optional<QByteArray> LineReader::nextLine(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this] { return m_ended || m_buffer.contains('\n'); });
    // Looked for before the end is reported, so complete lines that arrived earlier are still
    // handed out. With "a\nb" buffered and the output ended, the first call returns "a" and the
    // second throws, since "b" never got its line feed.
    const qsizetype newline = m_buffer.indexOf('\n');
    if (newline >= 0) {
        QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        return line;
    }
    if (m_ended)
        throw WorkerError(WorkerError::Kind::ended);
    // Timed out with the output still open: the caller may simply ask again.
    return std::nullopt;
}

void LineReader::finish()
{
    {
        std::lock_guard lock(m_mutex);
        // Waiting callers are released here at once, without depending on the thread noticing the
        // wake-up.
        m_ended = true;
        m_changed.notify_all();
    }
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        // The counter is never read back, so the eventfd stays readable and the wake-up can't be
        // missed, even if the thread isn't polling yet.
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

bool LineReader::hasUnread() const
{
    // Counts part of a line too, not just complete ones.
    std::lock_guard lock(m_mutex);
    return !m_buffer.isEmpty();
}

bool LineReader::overflowed() const
{
    std::lock_guard lock(m_mutex);
    return m_overflowed;
}

// --- WorkerPerformer ---

struct WorkerPerformer::Worker {
    pid_t pid = -1;
    int input = -1;
    std::unique_ptr<LineReader> reader;
    std::mutex mutex;  // a reaped pid may belong to another process: never signal it
    bool reaped = false;
    sigset_t sent;     // the signals this side sent it: their endings are no crash
    QByteArray job;    // the kind of request it is working on, none between requests

    Worker() { sigemptyset(&sent); }
    void working(const QByteArray &kind)
    {
        std::lock_guard lock(mutex);
        job = kind;
    }
    bool running()
    {
        std::lock_guard lock(mutex);
        if (reaped)
            return false;
        int status = 0;
        // WNOHANG returns 0 while the process runs. Once it has ended, this call reaps it and its
        // pid is free for reuse, hence the flag is set under the same lock.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended(status);
            return false;
        }
        return true;
    }
    void signal(int sig)
    {
        std::lock_guard lock(mutex);
        if (!reaped) {
            // Recorded before sending, so that the ending is already known as wanted when its
            // status is read.
            sigaddset(&sent, sig);
            ::kill(pid, sig);
        }
    }
    void killAndReap()
    {
        std::lock_guard lock(mutex);
        if (reaped)
            return;
        sigaddset(&sent, SIGKILL);
        ::kill(pid, SIGKILL);
        int status = 0;
        pid_t got;
        // A signal handled by this process can interrupt the wait, which is then repeated. SIGKILL
        // can't be caught or ignored, so the wait doesn't depend on the helper's cooperation.
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (got == pid)
            ended(status);
        // Also set when waitpid failed, so that the pid is never signalled or waited for again.
        reaped = true;
    }
    // Under the mutex. A crash says so in the log (the worker's own stack, written before it
    // ended, is just above): the signal and the kind of request, never its file.
    void ended(int status)
    {
        reaped = true;
        // An ordinary exit, whatever its code, and an ending by a signal sent from here are not
        // logged. After stop() a death by SIGTERM is silent, while SIGSEGV is reported.
        if (!WIFSIGNALED(status) || sigismember(&sent, WTERMSIG(status)) == 1)
            return;
        const int sig = WTERMSIG(status);
        const char *abbreviation = ::sigabbrev_np(sig);
        const QByteArray name = abbreviation ? QByteArray("SIG") + abbreviation : QByteArray("?");
        if (job.isEmpty())
            qCWarning(logStore, "A job's helper ended by signal %d (%s) between jobs", sig, name.constData());
        else
            qCWarning(logStore, "A job's helper ended by signal %d (%s) during a %s job", sig, name.constData(),
                      job.constData());
    }
    ~Worker()
    {
        // The reader is finished only after the process is reaped; its own destructor then joins
        // the thread.
        if (input >= 0)
            ::close(input);
        killAndReap();
        if (reader)
            reader->finish();
    }
};

// Starts no process; the first request does.
WorkerPerformer::WorkerPerformer(QString executable, QStringList arguments, std::uint64_t memoryLimit,
                                 std::chrono::milliseconds textTimeLimit, std::chrono::milliseconds thumbnailTimeLimit)
    : executable(std::move(executable)), arguments(std::move(arguments)), memoryLimit(memoryLimit),
      textTimeLimit(textTimeLimit), thumbnailTimeLimit(thumbnailTimeLimit)
{
}

WorkerPerformer::~WorkerPerformer()
{
    stop();
}

std::shared_ptr<WorkerPerformer::Worker> WorkerPerformer::current() const
{
    std::lock_guard lock(m_mutex);
    // The copy keeps the helper object alive after the lock is released, even if another thread
    // drops it meanwhile.
    return m_worker;
}

void WorkerPerformer::drop(const std::shared_ptr<Worker> &worker)
{
    {
        std::lock_guard lock(m_mutex);
        // Another thread may already have put a newer helper in place, which must stay.
        if (m_worker == worker)
            m_worker.reset();
    }
    // Outside the lock, because reaping waits for the process to end and would hold up stop() and
    // current().
    worker->killAndReap();
}

// Ends the helper without waiting for a running request. That request holds its own reference,
// sees the output end and throws WorkerError; with no request running, the reference here is the
// last one and its release kills and reaps the process.
void WorkerPerformer::stop()
{
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(m_mutex);
        worker.swap(m_worker);
    }
    if (worker)
        worker->signal(SIGTERM);
}

std::optional<pid_t> WorkerPerformer::workerPID() const
{
    // The pid stays the same after the process has ended, so a value here doesn't prove that it
    // still runs.
    const auto worker = current();
    return worker ? std::optional(worker->pid) : std::nullopt;
}

std::shared_ptr<WorkerPerformer::Worker> WorkerPerformer::start()
{
    // Writing to a worker that has gone must fail, never end the application.
    static const bool ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
    if (!executable.startsWith(QLatin1Char('/')))
        throw WorkerError(WorkerError::Kind::failed);
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other child processes, where a stray copy would hold
    // the pipe open and hide its end. The copies made by dup2 below don't carry the flag, so the
    // helper keeps its input and output.
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category());
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(in[0]);
        ::close(in[1]);
        throw std::system_error(error, std::generic_category());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Standard error stays the application's: the log, where a crash of the worker writes its stack.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    // An ignored signal stays ignored across exec and the signal mask is inherited, so without
    // these two settings the helper would start with SIGPIPE ignored and with whatever the calling
    // thread blocks.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const QByteArray program = QFile::encodeName(executable);
    std::vector<QByteArray> storage{program};
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    // These pointers lead into `storage`, which must stay unchanged until the spawn is done.
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // OCR starts a thread per core unless told otherwise; several jobs on a busy machine then
    // fight for the cores past their time limits, so each worker recognises on one.
    const QByteArray threadLimit("OMP_THREAD_LIMIT=");
    // An inherited OMP_THREAD_LIMIT is left out before the new one is added, since with two
    // entries of one name it is uncertain which counts. The text recogniser sees the variable set
    // and leaves OpenMP's settings alone.
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e)
        if (!QByteArray::fromRawData(*e, qsizetype(std::strlen(*e))).startsWith(threadLimit))
            envp.push_back(*e);
    QByteArray oneThread = threadLimit + '1';
    envp.push_back(oneThread.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    // The parent's copies of the child's ends are closed by now; had the write end stayed open,
    // the reader would never see the output end. posix_spawn returns its error number instead of
    // setting errno.
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        throw std::system_error(rc, std::generic_category());
    }
    auto worker = std::make_shared<Worker>();
    // From here the Worker owns the process and the input end, and its reader owns the output end.
    worker->pid = pid;
    worker->input = in[1];
    worker->reader = std::make_unique<LineReader>(out[0]);
    std::lock_guard lock(m_mutex);
    m_worker = worker;
    return worker;
}

// Sends one message and waits for its reply. A reply without an error is returned; "unreadable"
// and "missing" throw ExtractionFailure, as does going past a limit; anything else throws
// WorkerError. Requests must not overlap on one helper, because replies carry nothing here that
// matches them to their request.
JobWorker::Message WorkerPerformer::request(const JobWorker::Message &message, std::chrono::milliseconds timeLimit)
{
    std::shared_ptr<Worker> worker = current();
    if (worker && (!worker->running() || worker->reader->hasUnread())) {
        // Gone, or output nobody asked for: it must never be read as this request's reply.
        drop(worker);
        worker.reset();
    }
    if (!worker)
        worker = start();
    const QByteArray bytes = JobWorker::encode(message) + '\n';
    worker->working(message.value(QStringLiteral("op")).toLatin1());
    // Runs on every way out, after any drop() below, so a crash noticed there is still logged with
    // its kind of request.
    const auto between = qScopeGuard([&] { worker->working({}); });
    const auto started = std::chrono::steady_clock::now();
    bool overLimit = false;
    std::optional<JobWorker::Message> reply;
    try {
        if (!JobWorker::writeAll(worker->input, bytes)) // EPIPE: the application ignores SIGPIPE
            throw WorkerError(WorkerError::Kind::ended);
        std::optional<QByteArray> line;
        while (!(line = worker->reader->nextLine(kPollInterval))) {
            const bool late = std::chrono::steady_clock::now() - started > timeLimit;
            // None while the status can't be read, which counts as within the limit; the end of
            // the output then settles the matter.
            const std::optional<std::uint64_t> memory = memoryOf(worker->pid);
            if (late || (memory && *memory > memoryLimit)) {
                overLimit = true;
                // The loop is left through nextLine(): once the reader is finished it either
                // returns a line that was already complete or throws.
                worker->killAndReap();
                worker->reader->finish();
            }
        }
        reply = JobWorker::decode(*line);
    } catch (const WorkerError &) {
    }
    // A complete reply counts even if it arrived just as the helper was killed; the next request
    // then finds the process gone and starts another.
    if (reply && !reply->contains(QStringLiteral("error"))) {
        if (worker->reader->hasUnread())
            drop(worker); // two replies to one request: the next one starts afresh
        return *reply;
    }
    if (reply) {
        // These two are verdicts on the file, so the helper is kept for the next request. Any
        // other error text falls through and ends as a WorkerError.
        const QString error = reply->value(QStringLiteral("error"));
        if (error == QLatin1String("unreadable"))
            throw ExtractionFailure(ExtractionFailure::Kind::unreadable);
        if (error == QLatin1String("missing"))
            throw ExtractionFailure(ExtractionFailure::Kind::missing);
    }
    // No reply at all: its output ended, so it is going even if not yet gone, and the next
    // request must not be written to it.
    if (!reply || overLimit || worker->reader->overflowed() || !worker->running())
        drop(worker);
    if (overLimit) {
        qCInfo(logStore, "A job's helper went past its limits and was ended");
        // Reported as a fault of the file and not of the helper, unlike an ending nobody here
        // caused.
        throw ExtractionFailure(ExtractionFailure::Kind::unreadable);
    }
    throw WorkerError(WorkerError::Kind::ended);
}

ExtractedText WorkerPerformer::extractText(const QString &path, ResourceKind kind,
                                           const std::optional<QString> &typeIdentifier)
{
    const JobWorker::Message reply = request({{QStringLiteral("op"), QStringLiteral("text")},
                                              {QStringLiteral("path"), path},
                                              {QStringLiteral("kind"), rawValue(kind)},
                                              {QStringLiteral("type"), typeIdentifier.value_or(QString())}},
                                             textTimeLimit);
    const std::optional<ExtractedText::Source> source = extractedTextSource(reply.value(QStringLiteral("source")));
    // A reply without a known source or without text is a breach of the exchange, not a file
    // lacking text.
    if (!source || !reply.contains(QStringLiteral("text")))
        throw WorkerError(WorkerError::Kind::failed);
    return {*source, reply.value(QStringLiteral("text"))};
}

bool WorkerPerformer::makeThumbnail(const QString &blobPath, ResourceKind kind, const QString &sha256,
                                    const ThumbnailStore &into)
{
    // The root goes along with the hash, and the reply carries only a flag, not the picture.
    const JobWorker::Message reply = request({{QStringLiteral("op"), QStringLiteral("thumbnail")},
                                              {QStringLiteral("path"), blobPath},
                                              {QStringLiteral("kind"), rawValue(kind)},
                                              {QStringLiteral("sha256"), sha256},
                                              {QStringLiteral("root"), into.root()}},
                                             thumbnailTimeLimit);
    if (!reply.contains(QStringLiteral("made")))
        throw WorkerError(WorkerError::Kind::failed);
    // Any value other than "1" means that no thumbnail was made, which is an answer and not an
    // error.
    return reply.value(QStringLiteral("made")) == QLatin1String("1");
}

} // namespace tovra
