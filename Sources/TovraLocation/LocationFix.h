// One position as the platform measured it: no rounding, no checks beyond a non-negative
// accuracy. A plain value; any thread.
#pragma once

#include "TovraFoundation/Instant.h"

#include <ostream>

namespace tovra {

struct LocationFix {
    double latitude = 0;  // degrees
    double longitude = 0; // degrees
    double accuracy = 0;  // horizontal radius in metres, never negative
    Instant timestamp;    // when it was measured

    friend bool operator==(const LocationFix &, const LocationFix &) = default;
};

void PrintTo(const LocationFix &fix, std::ostream *os);

} // namespace tovra
