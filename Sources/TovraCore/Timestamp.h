// The store's text form of an instant: canonical UTC text with exactly three
// fraction digits (YYYY-MM-DDTHH:MM:SS.mmmZ). Pure functions; thread-safe.
#pragma once

#include "TovraCore/Instant.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra::Timestamp {

// The canonical text of a count of milliseconds since 1970.
QString string(std::int64_t millis);

// The canonical 24-character form is read exactly, to the millisecond (second 60 rolls
// into the next minute); any other text must be a whole-second ISO 8601 date and time
// with a zone ("Z" or an offset). Absent for anything else, the empty text included.
std::optional<Instant> date(QStringView text);

} // namespace tovra::Timestamp
