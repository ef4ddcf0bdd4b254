// The two small seams of the location service: where positions come from and where place
// names come from. Called on the main thread.
#pragma once

#include "TovraLocation/LocationFix.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <optional>

namespace tovra {

class LocationFixing {
public:
    virtual ~LocationFixing() = default;
    // This computer's position now. Fails with LocationError for the known failures; callers
    // take any other failure as well.
    virtual QFuture<LocationFix> currentFix() = 0;
};

class PlaceNaming {
public:
    virtual ~PlaceNaming() = default;
    // The name of the place at the coordinate (degrees); none when no name is known. Never
    // fails; the future may finish on another thread.
    virtual QFuture<std::optional<QString>> placeName(double latitude, double longitude) = 0;
};

} // namespace tovra
