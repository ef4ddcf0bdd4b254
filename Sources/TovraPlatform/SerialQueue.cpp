#include "TovraPlatform/SerialQueue.h"

#include "TovraPlatform/Log.h"
#include "TovraPlatform/QueueActivity.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>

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
void post(std::function<void()> job)
{
    QThreadPool::globalInstance()->start(std::move(job));
}

std::function<void()> postIdle(std::function<void()> job)
{
    QThread *thread = QThread::create(std::move(job));
    // Owned by the main thread's loop, which deletes it once it has run.
    if (QCoreApplication *app = QCoreApplication::instance())
        thread->moveToThread(app->thread());
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::IdlePriority);
    return [running = QPointer<QThread>(thread)] {
        if (running)
            running->setPriority(QThread::NormalPriority);
    };
}
} // namespace SharedPool

} // namespace tovra
