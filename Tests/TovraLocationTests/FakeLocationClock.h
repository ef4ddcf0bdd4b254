// A clock the test moves by hand (its own name: other test libraries have clocks of their own in
// the same namespace, and two classes of one name in one test binary break each other): waits
// finish when the test advances past them.
#pragma once

#include "../Support/EventWait.h"
#include "TovraLocation/LocationClock.h"
#include "TovraLocation/LocationError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <QtCore/QPromise>

#include <memory>
#include <vector>

namespace tovra::test {

class FakeLocationClock final : public LocationClock {
public:
    Instant at{1'767'225'600}; // 2026-01-01T00:00:00Z
    Instant now() const override { return at; }
    QFuture<void> sleep(std::chrono::milliseconds delay) override
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_waits.push_back({at.adding(double(delay.count()) / 1000), promise});
        return promise->future();
    }
    // Moves the time on and finishes the waits that are due.
    void advance(double seconds)
    {
        at = at.adding(seconds);
        std::vector<Wait> due;
        std::erase_if(m_waits, [&](const Wait &w) {
            if (w.until > at)
                return false;
            due.push_back(w);
            return true;
        });
        for (const Wait &w : due)
            w.promise->finish();
    }

private:
    struct Wait {
        Instant until;
        std::shared_ptr<QPromise<void>> promise;
    };
    std::vector<Wait> m_waits;
};

// Runs the event loop until the future is done, within a generous cap.
template <typename T>
bool settle(const QFuture<T> &future)
{
    return tovra::test::runEventsUntilFinished(future, 30000);
}

// The LocationError kind a finished future failed with; none when it succeeded or failed otherwise.
template <typename T>
std::optional<LocationError::Kind> failure(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (const LocationError &error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace tovra::test
