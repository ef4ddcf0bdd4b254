// The sync service's clock and timers as one seam: the application runs them on the event
// loop, tests on a clock they move by hand. Main thread only.
#pragma once

#include "TovraFoundation/Instant.h"

#include <functional>
#include <memory>

namespace tovra {

// A scheduled callback; destroying the handle stops it.
class SyncTimer {
public:
    virtual ~SyncTimer() = default;
};

class SyncTimers {
public:
    virtual ~SyncTimers() = default;
    virtual Instant now() const = 0;
    // `tick` every `seconds` until the handle goes.
    virtual std::unique_ptr<SyncTimer> every(double seconds, std::function<void()> tick) = 0;
    // `fire` once after `seconds`, unless the handle went first.
    virtual std::unique_ptr<SyncTimer> after(double seconds, std::function<void()> fire) = 0;

    // Qt timers on the calling thread's event loop and the system clock.
    static std::unique_ptr<SyncTimers> eventLoop();
};

} // namespace tovra
