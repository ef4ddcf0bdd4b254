#include "TovraPlatform/SharedWork.h"

#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace tovra {

void shareWork(std::size_t count, int helpers, const std::function<std::function<void(std::size_t)>()> &makeWorker)
{
    if (count == 0)
        return;
    // Outlives this call for a helper that starts late; such a helper reads only the counter,
    // since every index was taken before this call could return.
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::size_t count = 0;
        const std::function<std::function<void(std::size_t)>()> *makeWorker = nullptr;
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0;
        std::size_t failedAt = 0;
        std::exception_ptr failure;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->makeWorker = &makeWorker;
    // A thread reports its indices once its worker is gone, so no worker outlives this call.
    const auto work = [](Shared &s) {
        std::size_t done = 0, failedAt = 0;
        std::exception_ptr failure;
        {
            std::function<void(std::size_t)> worker;
            for (std::size_t i; (i = s.next.fetch_add(1)) < s.count; ++done) {
                try {
                    if (!worker)
                        worker = (*s.makeWorker)();
                    worker(i);
                } catch (...) {
                    if (!failure) {
                        failure = std::current_exception();
                        failedAt = i;
                    }
                }
            }
        }
        if (done == 0)
            return;
        std::lock_guard lock(s.mutex);
        if (failure && (!s.failure || failedAt < s.failedAt)) {
            s.failure = failure;
            s.failedAt = failedAt;
        }
        s.done += done;
        if (s.done == s.count)
            s.finished.notify_all();
    };
    const QThreadPool *pool = &SharedPool::threads();
    // Work at idle priority leaves the pool to work someone waits for.
    if (QThread::currentThread()->priority() == QThread::IdlePriority)
        helpers = 0;
    const int started = std::min({helpers, int(std::min<std::size_t>(count - 1, 64)), pool->maxThreadCount()});
    for (int h = 0; h < started; ++h)
        SharedPool::post([shared, work] { work(*shared); });
    work(*shared);
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->count; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

} // namespace tovra
