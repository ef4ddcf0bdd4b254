// The self-test's coroutines: a lazy task that starts when awaited or detached, resumed only from
// the main thread's event loop (timers and future callbacks), never from a nested loop.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace tovra::SelfTest {

template<typename T>
class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool detached = false;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    template<typename Promise>
    struct Final {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
        {
            PromiseBase &promise = self.promise();
            if (promise.continuation)
                return promise.continuation;
            if (promise.detached) {
                // Nobody waits for a detached task: an error left in it ends the run.
                const std::exception_ptr error = promise.error;
                self.destroy();
                if (error)
                    detachedFailed(error);
            }
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    static void detachedFailed(std::exception_ptr error) noexcept;
};

template<typename T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    Final<Promise> final_suspend() noexcept { return {}; }
    template<typename U>
    void return_value(U &&result) { value.emplace(std::forward<U>(result)); }
};

template<>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    Final<Promise> final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
};

} // namespace detail

template<typename T = void>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle handle) : m_handle(handle) {}
    Task(Task &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            if (m_handle)
                m_handle.destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task()
    {
        if (m_handle)
            m_handle.destroy();
    }

    // Runs the task to its first suspension; it frees itself when it ends.
    void detach() &&
    {
        Handle handle = std::exchange(m_handle, {});
        handle.promise().detached = true;
        handle.resume();
    }

    // For a caller that drives the task itself (tests): start it, then ask whether it ended.
    void start() { m_handle.resume(); }
    bool done() const { return m_handle && m_handle.done(); }
    // The task's result once done; rethrows what ended it.
    auto result()
    {
        if (m_handle.promise().error)
            std::rethrow_exception(m_handle.promise().error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_handle.promise().value);
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> waiting) noexcept
    {
        m_handle.promise().continuation = waiting;
        return m_handle;
    }
    auto await_resume() { return result(); }

private:
    Handle m_handle;
};

namespace detail {
template<typename T>
Task<T> Promise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

} // namespace tovra::SelfTest
