// The location service: a position from the fixer made into a NoteLocation, named by the namer
// within a time limit. A failed fix is the caller's error; a missing or late name never is.
// Main thread only; the namer's answers may arrive on another thread.
#pragma once

#include "TovraCore/NoteLocation.h"
#include "TovraLocation/LocationFixing.h"

#include <chrono>
#include <memory>

namespace tovra {

class LocationClock;

class NoteLocator {
public:
    // Without a namer (place names turned off) nothing is named.
    NoteLocator(std::shared_ptr<LocationFixing> fixer, std::shared_ptr<PlaceNaming> namer, QString source,
                std::chrono::milliseconds namingTimeout, std::shared_ptr<LocationClock> clock);

    // This computer's location now, with a place when one is named in time. Fails with the
    // fixer's error, or LocationError::unavailable for values NoteLocation refuses.
    QFuture<NoteLocation> locate() const;
    // The namer's answer for the location's coordinate, not yet cleaned; none when nothing came
    // within the time limit. Never fails. A lookup that loses the race still fills the cache.
    QFuture<std::optional<QString>> name(const NoteLocation &location) const;

    const QString &source() const { return m_source; }

private:
    std::shared_ptr<LocationFixing> m_fixer;
    std::shared_ptr<PlaceNaming> m_namer;
    QString m_source;
    std::chrono::milliseconds m_namingTimeout;
    std::shared_ptr<LocationClock> m_clock;
};

} // namespace tovra
