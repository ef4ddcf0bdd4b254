// The preparation of one write, run once by whichever thread gets to it first: the pool,
// or the writer when it reaches the write's place before the pool started it. The writer
// then never waits for a pool thread that isn't running, and no pool thread waits for the writer.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovra {

template <typename T, typename F>
class PreparedWork {
public:
    explicit PreparedWork(F prepare)
        : m_prepare(std::move(prepare))
    {
    }

    // Runs the preparation unless another thread took it.
    void run()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_state != State::waiting)
                return;
            m_state = State::running;
        }
        prepare();
    }

    // The prepared value, running the preparation here when nobody started it, waiting for
    // it when it runs elsewhere. Rethrows what the preparation threw.
    T take()
    {
        std::unique_lock lock(m_mutex);
        if (m_state == State::waiting) {
            m_state = State::running;
            lock.unlock();
            prepare();
            lock.lock();
        }
        m_done.wait(lock, [this] { return m_state == State::done; });
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_value);
    }

private:
    enum class State { waiting, running, done };

    void prepare()
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(m_prepare());
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
        m_error = error;
        m_state = State::done;
        m_done.notify_all();
    }

    F m_prepare;
    std::mutex m_mutex;
    std::condition_variable m_done;
    State m_state = State::waiting;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

} // namespace tovra
