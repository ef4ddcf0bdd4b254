// A search's cancellation: the caller's handle to stop a search it started, and the
// error a cancelled search fails with. `cancel` may be called from any thread, any
// number of times; the handler runs at most once per installation.
#pragma once

#include "TovraPlatform/AppError.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace tovra {

// A search that was cancelled or superseded; callers ignore it.
class CancellationError : public AppError {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

class SearchCancellation {
public:
    static std::shared_ptr<SearchCancellation> make() { return std::make_shared<SearchCancellation>(); }

    void cancel()
    {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            handler = std::move(m_handler);
            m_handler = nullptr;
        }
        if (handler)
            handler();
    }

    bool isCancelled() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

    // Installs what `cancel` runs; runs it at once when already cancelled.
    void setHandler(std::function<void()> handler)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_cancelled) {
                m_handler = std::move(handler);
                return;
            }
        }
        if (handler)
            handler();
    }

    void clearHandler()
    {
        std::lock_guard lock(m_mutex);
        m_handler = nullptr;
    }

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::function<void()> m_handler;
};

} // namespace tovra
