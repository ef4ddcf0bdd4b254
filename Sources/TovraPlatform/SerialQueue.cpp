#include "TovraPlatform/SerialQueue.h"

#include "TovraPlatform/Log.h"
#include "TovraPlatform/QueueActivity.h"

#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tovra {

namespace {
std::atomic<int> g_unfinished{0}; // jobs queued or running, over every queue
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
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
        m_jobs.push_back(std::move(job));
        ++g_unfinished;
    }
    m_cv.notify_one();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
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
}

QThreadPool &threads()
{
    // As many threads as Qt's global pool has; it ends, waiting for its jobs, at exit.
    static QThreadPool pool;
    return pool;
}

void post(std::function<void()> job)
{
    threads().start([job = std::move(job)] {
        t_inJob = 1;
        job();
        t_inJob = 0;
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
    ~IdleThreads() { waitForAll(); }
    void add(std::shared_ptr<QThread> thread)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_threads, [](const std::shared_ptr<QThread> &t) { return t->isFinished(); });
        m_threads.push_back(std::move(thread));
    }
    bool any()
    {
        std::lock_guard lock(m_mutex);
        return !m_threads.empty();
    }
    void waitForAll()
    {
        std::vector<std::shared_ptr<QThread>> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (const auto &thread : threads)
            thread->wait();
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<QThread>> m_threads;
};

IdleThreads &idleThreads()
{
    static IdleThreads threads;
    return threads;
}
} // namespace

void postIdle(std::function<void()> job)
{
    std::shared_ptr<QThread> thread(QThread::create(std::move(job)));
    thread->start(QThread::IdlePriority);
    idleThreads().add(std::move(thread));
}

void postAlone(std::function<void()> job) { (void)startAlone(std::move(job)); }

bool startAlone(std::function<void()> job)
{
    std::shared_ptr<QThread> thread(QThread::create(std::move(job)));
    thread->start(QThread::NormalPriority);
    // A thread that couldn't be made is neither running nor finished; its job never runs.
    const bool started = thread->isRunning() || thread->isFinished();
    idleThreads().add(std::move(thread));
    return started;
}

void waitForDone()
{
    // Idle work may post to the pool and the reverse: wait until both are still.
    do {
        threads().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        idleThreads().waitForAll();
    } while (threads().activeThreadCount() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0
             || idleThreads().any());
}
} // namespace SharedPool

} // namespace tovra
