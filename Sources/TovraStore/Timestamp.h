// The one stored form of an instant in the library database: UTC text of exactly
// 24 characters, YYYY-MM-DDTHH:MM:SS.mmmZ, so that text order is time order.
// Pure functions; any thread.
#pragma once

#include "TovraCore/Instant.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra {

struct Timestamp {
    // Years outside 0000-9999 are clamped in the text (and so do not read back).
    static QString string(std::int64_t millis);
    // Canonical text read exactly (days past a month's end and second 60 carry over);
    // other text through the general ISO 8601 reader; absent when neither reads it.
    static std::optional<Instant> date(QStringView text);
    // Milliseconds of canonical text, or absent.
    static std::optional<std::int64_t> parseCanonical(QStringView text);
    // Seconds to milliseconds, rounded half away from zero.
    static std::int64_t millis(Instant instant) { return instant.millis(); }
};

} // namespace tovra
