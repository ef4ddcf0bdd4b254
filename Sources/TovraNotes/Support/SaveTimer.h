// The autosaver's one-shot timer, behind a seam so that tests drive it by hand.
// Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tovra {

class SaveTimer {
public:
    virtual ~SaveTimer() = default;
    // Replaces any running countdown.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

using SaveTimerFactory = std::function<std::unique_ptr<SaveTimer>()>;

// A QTimer on the main thread's event loop.
std::unique_ptr<SaveTimer> makeEventLoopTimer();

} // namespace tovra
