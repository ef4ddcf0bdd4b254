// This computer's position from GeoClue on the system bus: a client named by the desktop id that
// asks for the exact position (the desktop may allow less), Start, the first LocationUpdated with
// a non-negative accuracy, Stop. A fix of its own younger
// than `freshness` and within `goodEnough` metres is handed out again without asking.
// No GeoClue on the bus is `restricted`, a refusal (AccessDenied) is `denied`, nothing usable
// within `timeout` is `unavailable`. Main thread only; every bus call is asynchronous.
#pragma once

#include "TovraLocation/LocationFixing.h"

#include <QtDBus/QDBusConnection>

#include <chrono>
#include <memory>

namespace tovra {

class LocationClock;

class GeoClueFixer final : public LocationFixing {
public:
    struct Options {
        double freshness = 120;  // seconds
        double goodEnough = 1000; // metres
        std::chrono::milliseconds timeout{10'000};
        QString desktopID = QStringLiteral("tovranotes");
    };
    static constexpr char service[] = "org.freedesktop.GeoClue2";

    // The bus is the system bus in the application and a private one in tests.
    GeoClueFixer(QDBusConnection bus, std::shared_ptr<LocationClock> clock, Options options);
    GeoClueFixer(QDBusConnection bus, std::shared_ptr<LocationClock> clock)
        : GeoClueFixer(std::move(bus), std::move(clock), Options())
    {
    }

    QFuture<LocationFix> currentFix() override;

private:
    QDBusConnection m_bus;
    std::shared_ptr<LocationClock> m_clock;
    Options m_options;
    // The last live fix; shared with the requests under way.
    std::shared_ptr<std::optional<LocationFix>> m_last;
};

} // namespace tovra
