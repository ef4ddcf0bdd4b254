#include "TovraPlatform/SerialQueue.h"

#include "TovraPlatform/Log.h"
#include "TovraPlatform/ProcessAllocator.h"
#include "TovraPlatform/QueueActivity.h"
#include "TovraPlatform/SharedPoolWait.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace tovra {

namespace {
std::atomic<int> g_unfinished{0}; // jobs queued or running, over every queue
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        // The thread starts with the first job: a queue made at launch that nothing uses (a
        // service the library never calls on) costs no thread.
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
            m_threadID = m_thread.get_id();
        }
        m_jobs.push_back(std::move(job));
        ++g_unfinished;
    }
    m_cv.notify_one();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_threadID.load();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping and drained
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception &e) {
            qCWarning(logApp, "Job on %s threw: %s", qUtf8Printable(m_label), e.what());
        } catch (...) {
            qCWarning(logApp, "Job on %s threw", qUtf8Printable(m_label));
        }
        --g_unfinished;
    }
}

bool QueueActivity::anyBusy()
{
    return g_unfinished.load() > 0;
}

namespace SharedPool {
namespace {
// A word, not a byte: Debian's mold laid a lone one-byte thread-local out in a page no segment
// maps, and an executable whose only thread-local this was couldn't start (its RELRO protect failed).
alignas(8) thread_local std::uint64_t t_inJob = 0;

// A pool thread that ends, idle for 5 s, gives back the free memory its work left in the
// allocator: mimalloc keeps a thread's free pages until that thread allocates again, and once
// it has gone nothing would (three sync rounds on eight threads left about 13 MiB).
struct EndingThread {
    bool worked = false;
    ~EndingThread()
    {
        if (worked)
            returnFreeMemory();
    }
};
alignas(8) thread_local EndingThread t_ending;

QString nameOf(const std::type_info &type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

// The pool's jobs until they end, by the type of their function: only read when they are waited
// for too long, so a job costs one short lock as it is queued, starts and ends.
class PoolWork {
public:
    std::uint64_t queued(const std::type_info &type)
    {
        std::lock_guard lock(m_mutex);
        m_work.emplace(++m_numbers, Work{&type, false});
        return m_numbers;
    }
    void started(std::uint64_t job)
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_work.find(job); it != m_work.end())
            it->second.running = true;
    }
    void ended(std::uint64_t job)
    {
        std::lock_guard lock(m_mutex);
        m_work.erase(job);
    }
    QStringList names()
    {
        std::vector<Work> work;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[job, w] : m_work)
                work.push_back(w);
        }
        QStringList names;
        for (const Work &w : work)
            names << (w.running ? QStringLiteral("running: ") : QStringLiteral("queued: ")) + nameOf(*w.type);
        return names;
    }

private:
    struct Work {
        const std::type_info *type = &typeid(void);
        bool running = false;
    };
    std::mutex m_mutex;
    std::map<std::uint64_t, Work> m_work;
    std::uint64_t m_numbers = 0;
};

// Never destroyed: jobs still running at exit, which the pool's destructor waits for, end here.
PoolWork &poolWork()
{
    static PoolWork *const work = new PoolWork;
    return *work;
}
} // namespace

QThreadPool &threads()
{
    // As many threads as Qt's global pool has; it ends, waiting for its jobs, at exit. A thread
    // idle for 5 s ends (Qt's default keeps it 30 s): an idle application holds only the
    // threads it needs, and a burst of work makes them again in microseconds.
    static QThreadPool *const pool = [] {
        static QThreadPool made;
        made.setExpiryTimeout(5000);
        return &made;
    }();
    return *pool;
}

void post(std::function<void()> job)
{
    const std::uint64_t number = poolWork().queued(job.target_type());
    threads().start([number, job = std::move(job)] {
        poolWork().started(number);
        t_ending.worked = true;
        t_inJob = 1;
        job();
        t_inJob = 0;
        poolWork().ended(number);
    });
}

bool inJob()
{
    return t_inJob != 0;
}

namespace {
// The idle threads and those of work alone, each deleted once it has run: by the next one
// started, or when they are waited for (waitForDone, and at exit for a process that never called it).
class IdleThreads {
public:
    ~IdleThreads() { waitForAll(QDeadlineTimer(QDeadlineTimer::Forever)); }
    void add(std::shared_ptr<QThread> thread, const std::type_info &type)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_threads, [](const Entry &e) { return e.thread->isFinished(); });
        m_threads.push_back({std::move(thread), &type});
    }
    bool any()
    {
        std::lock_guard lock(m_mutex);
        return !m_threads.empty();
    }
    // False when one still runs at the deadline.
    bool waitForAll(QDeadlineTimer deadline)
    {
        std::vector<Entry> threads;
        {
            std::lock_guard lock(m_mutex);
            threads = m_threads;
        }
        for (const Entry &e : threads) {
            if (!e.thread->wait(deadline))
                return false;
        }
        std::lock_guard lock(m_mutex);
        std::erase_if(m_threads, [](const Entry &e) { return e.thread->isFinished(); });
        return true;
    }
    QStringList names()
    {
        QStringList names;
        std::lock_guard lock(m_mutex);
        for (const Entry &e : m_threads) {
            if (!e.thread->isFinished())
                names << QStringLiteral("on a thread of its own: ") + nameOf(*e.type);
        }
        return names;
    }

private:
    struct Entry {
        std::shared_ptr<QThread> thread;
        const std::type_info *type;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_threads;
};

IdleThreads &idleThreads()
{
    static IdleThreads threads;
    return threads;
}

bool startThread(QThread &thread, QThread::Priority priority)
{
    thread.start(priority);
    // A thread that couldn't be made is neither running nor finished; its job never runs.
    return thread.isRunning() || thread.isFinished();
}

std::atomic<ThreadStart> g_threadStart{&startThread};

bool start(std::function<void()> job, QThread::Priority priority)
{
    const std::type_info &type = job.target_type();
    std::shared_ptr<QThread> thread(QThread::create(std::move(job)));
    // One that never ran is not kept: it would never finish, and every wait would wait for it.
    if (!g_threadStart.load()(*thread, priority))
        return false;
    idleThreads().add(std::move(thread), type);
    return true;
}

bool waitUntil(QDeadlineTimer deadline)
{
    const auto left = [&] { return int(std::min<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max())); };
    // Idle work may post to the pool and the reverse: wait until both are still.
    for (;;) {
        if (!threads().waitForDone(left()) || !QThreadPool::globalInstance()->waitForDone(left())
            || !idleThreads().waitForAll(deadline))
            return false;
        if (threads().activeThreadCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0
            && !idleThreads().any())
            return true;
        if (deadline.hasExpired())
            return false;
    }
}
} // namespace

void postIdle(std::function<void()> job)
{
    (void)start(std::move(job), QThread::IdlePriority);
}

bool postAlone(std::function<void()> job) { return startAlone(std::move(job)); }

bool startAlone(std::function<void()> job)
{
    return start(std::move(job), QThread::NormalPriority);
}

void waitForDone()
{
    waitUntil(QDeadlineTimer(QDeadlineTimer::Forever));
}

bool waitForDone(std::chrono::milliseconds limit)
{
    return waitUntil(QDeadlineTimer(limit));
}

struct Lane::State {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool running = false; // a thread drains the jobs
};

Lane::Lane() : m_state(std::make_shared<State>()) {}

bool Lane::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        if (std::exchange(m_state->running, true))
            return true;
    }
    const bool started = postAlone([state = m_state] {
        for (;;) {
            std::function<void()> next;
            {
                const std::lock_guard lock(state->mutex);
                if (state->jobs.empty()) {
                    state->running = false;
                    return;
                }
                next = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            try {
                next();
            } catch (...) {
                qCWarning(logApp, "A job of a lane threw");
            }
        }
    });
    if (started)
        return true;
    // No thread to drain them: what waited for it is dropped (their futures end without a value).
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(m_state->mutex);
        dropped.swap(m_state->jobs);
        m_state->running = false;
    }
    return false;
}

ThreadStart setThreadStart(ThreadStart start)
{
    return g_threadStart.exchange(start ? start : &startThread);
}

QStringList unfinished()
{
    QStringList names = poolWork().names() + idleThreads().names();
    if (const int others = QThreadPool::globalInstance()->activeThreadCount(); others > 0)
        names << QStringLiteral("%1 job(s) of Qt's own pool").arg(others);
    return names;
}
} // namespace SharedPool

} // namespace tovra
