// A named thread that runs jobs one at a time in the order they were queued: the
// stand-in for a serial dispatch queue. Any thread may queue work; jobs run on the
// queue's own thread, which starts with the first job. `sync` must never be called from the
// queue's own thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

class QThreadPool;

namespace tovra {

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Runs every job already queued, then joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }

    // Queues a job; its result or exception arrives through the future.
    template <typename F>
    auto async(F &&fn) -> QFuture<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        post([promise, fn = std::forward<F>(fn)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                } else {
                    promise->addResult(fn());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Runs a job on the queue and waits for it; exceptions reach the caller.
    // REQUIRES: not called from this queue's thread (that would deadlock).
    template <typename F>
    auto sync(F &&fn) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (isCurrent()) {
            // A re-entrant call would wait on itself forever; run it in place.
            return fn();
        }
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<R>, int, R>> result;
        post([&] {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                } else {
                    result.emplace(fn());
                }
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(m);
            done = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*result);
    }

    // Queues a job with no result. A job that throws is logged and dropped.
    void post(std::function<void()> job);

    // Whether the calling thread is this queue's thread.
    bool isCurrent() const;

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
    // m_thread's, once it started: read without the lock.
    std::atomic<std::thread::id> m_threadID;
};

// The shared pool for work that needs no particular queue: a pool of our own, not Qt's global one,
// whose threads Qt's painting hands parts of large fills to and waits for (on one core a job of ours
// that runs long, or waits on the window thread, would stall the painting or never end).
namespace SharedPool {
QThreadPool &threads();
// Every job of the pool starts here, so that a job knows it is one (inJob).
void post(std::function<void()> job);
// Whether the calling thread is running a job posted here.
bool inJob();
// Work nobody waits for yet, on a thread of its own at idle priority: it takes only the time
// the pool and the main thread leave, and shares its work with no helper (see shareWork).
void postIdle(std::function<void()> job);
// Work that waits on work of the pool (a sync engine's run hands it its decoding and hashing), on
// a thread of its own: as a pool job it would hold the thread that work needs (the only one on one
// core). Waited for as the idle threads are. False when no thread could be made (thread, process
// or memory limits): the job is dropped unrun, and whoever waits for it must be told.
bool postAlone(std::function<void()> job);
// postAlone by another name, for callers that read the answer.
bool startAlone(std::function<void()> job);
// Waits for the pool's work and every idle or alone thread's: before the application object goes, which
// the threads' continuations hop through.
void waitForDone();

// The failure of work whose thread couldn't be made.
class NoThread : public AppError {
public:
    NoThread() : AppError("couldn't start a thread for the work") {}
};

// `post` may say whether it took the job (postAlone does): when it didn't, the future fails with NoThread.
template <typename Post, typename F>
auto asyncBy(Post &&post, F &&fn) -> QFuture<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    auto job = [promise, fn = std::forward<F>(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
            } else {
                promise->addResult(fn());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    if constexpr (std::is_same_v<std::invoke_result_t<Post, decltype(job)>, bool>) {
        if (!post(std::move(job))) {
            promise->setException(std::make_exception_ptr(NoThread()));
            promise->finish();
        }
    } else {
        post(std::move(job));
    }
    return future;
}

// Asked for from a pool job, the work runs at once in that job and the future comes back
// finished: queued behind the job, it could never start while the job waits for it (a pool
// of one thread on one core).
template <typename F>
auto async(F &&fn) -> QFuture<std::invoke_result_t<F>>
{
    if (inJob())
        return asyncBy([](auto &&job) { job(); }, std::forward<F>(fn));
    return asyncBy(post, std::forward<F>(fn));
}

// Work that waits on one outside service (the media worker), one job at a time in the order it
// came, on a thread of its own (postAlone) that ends once the lane is empty: however much is
// queued, a lane holds at most one thread, and waitForDone waits for it. Any thread.
class Lane {
public:
    Lane();
    // False when no thread could be made for it: the job is dropped unrun (asyncBy fails its future).
    bool post(std::function<void()> job);
    template <typename F>
    auto async(F &&fn) -> QFuture<std::invoke_result_t<F>>
    {
        return asyncBy([this](std::function<void()> job) { return post(std::move(job)); }, std::forward<F>(fn));
    }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

template <typename R>
struct IdleWork {
    QFuture<R> future;
    // For one who now waits for the result: unless it is in already, works it out on the calling
    // thread (an idle thread can't be raised again once it runs, and may get no time while the
    // cores are busy); the idle thread's result, if it comes second, is dropped.
    std::function<void()> hurry;
};

// `fn` may run on both threads at once: it must only read what it holds.
template <typename F>
auto asyncIdle(F &&fn) -> IdleWork<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    using Fn = std::decay_t<F>;
    static_assert(std::is_invocable_v<const Fn &>, "idle work is called as const, from two threads");
    struct State {
        explicit State(F &&f) : fn(std::forward<F>(f)) {}
        const Fn fn;
        std::mutex mutex;
        bool done = false;
        QPromise<R> promise;
        bool isDone()
        {
            std::lock_guard lock(mutex);
            return done;
        }
        void run()
        {
            if (isDone())
                return;
            std::optional<std::conditional_t<std::is_void_v<R>, char, R>> value;
            std::exception_ptr error;
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    value.emplace();
                } else {
                    value.emplace(fn());
                }
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (std::exchange(done, true))
                return;
            if (error)
                promise.setException(error);
            else if constexpr (!std::is_void_v<R>)
                promise.addResult(std::move(*value));
            promise.finish();
        }
    };
    auto state = std::make_shared<State>(std::forward<F>(fn));
    state->promise.start();
    IdleWork<R> work{state->promise.future(), [state] { state->run(); }};
    postIdle([state] { state->run(); });
    return work;
}
} // namespace SharedPool

} // namespace tovra
