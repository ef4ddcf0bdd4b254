/*
 * Reads the system clock in whole microseconds before dividing into seconds; printing adds the raw
 * seconds because the ISO text stops at milliseconds.
 */
#include "TovraFoundation/Instant.h"

#include "TovraFoundation/ISODate.h"

#include <chrono>
#include <ostream>

namespace tovra {

Instant Instant::now()
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Instant(double(us) / 1e6);
}

void PrintTo(const Instant &instant, std::ostream *os)
{
    *os << ISODate::string(instant).toStdString() << " (" << instant.secondsSince1970 << ")";
}

} // namespace tovra
