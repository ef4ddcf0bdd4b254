// The time the location service reads and waits on, behind a seam so tests can hold and move
// it. Main thread only.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QFuture>

#include <chrono>

namespace tovra {

class LocationClock {
public:
    virtual ~LocationClock() = default;
    virtual Instant now() const = 0;
    // A future that finishes once `delay` has passed. Nothing else finishes it.
    virtual QFuture<void> sleep(std::chrono::milliseconds delay) = 0;
};

// The wall clock and the event loop's precise timers.
class SystemLocationClock final : public LocationClock {
public:
    Instant now() const override;
    QFuture<void> sleep(std::chrono::milliseconds delay) override;
};

} // namespace tovra
