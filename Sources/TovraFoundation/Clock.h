// The current moment as a seam: the application passes Instant::now, tests a clock they move.
#pragma once

#include "TovraFoundation/Instant.h"

#include <functional>

namespace tovra {

using Clock = std::function<Instant()>;

} // namespace tovra
