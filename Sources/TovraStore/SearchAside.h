// Work a search's caller does beside the reader. The thread that hands a search to the
// reader's queue would sit idle until it ends; instead it runs, meanwhile, the jobs the
// search offers here (work that needs no connection). The search takes back what was not
// begun before it leaves the frame the jobs borrow from.
#pragma once

#include "TovraPlatform/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

namespace tovra {

class SearchAside {
public:
    SearchAside() = default;
    SearchAside(const SearchAside &) = delete;
    SearchAside &operator=(const SearchAside &) = delete;

    // Runs `search` on `queue`, serving its offers until it ends; its result or its error.
    template <typename F>
    auto run(SerialQueue &queue, F &&search) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (queue.isCurrent()) {
            // Nobody would serve: offers are refused and the search does its work itself.
            return search();
        }
        {
            std::lock_guard lock(m_mutex);
            m_serving = true;
        }
        std::optional<R> result;
        std::exception_ptr error;
        queue.post([&] {
            try {
                result.emplace(search());
            } catch (...) {
                error = std::current_exception();
            }
            withdraw();
            std::lock_guard lock(m_mutex);
            m_serving = false;
            m_wake.notify_all();
        });
        serve();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }

    // Queues a job for the caller; false when nobody serves (do the work in place). The job
    // must not throw.
    bool offer(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_serving)
                return false;
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
        return true;
    }

    // Drops the jobs not begun and waits for the others to end.
    void withdraw()
    {
        std::unique_lock lock(m_mutex);
        m_jobs.clear();
        m_wake.wait(lock, [&] { return m_running == 0; });
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_jobs.empty() || !m_serving; });
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_running;
            lock.unlock();
            job();
            lock.lock();
            --m_running;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    int m_running = 0;
    bool m_serving = false;
};

} // namespace tovra
