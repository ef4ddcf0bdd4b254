// The one text form of an instant in documents, files and the database:
// YYYY-MM-DDTHH:MM:SS.mmmZ in UTC with exactly three fraction digits, proleptic
// Gregorian. Pure functions; thread-safe.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra {

struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
    friend bool operator==(const CivilDate &, const CivilDate &) = default;
};

struct ISODate {
    static QString string(Instant instant);
    // Canonical text goes through the fast reader only; other text through the general ISO 8601 reader.
    // Instants outside the years 0000 to 9999 (after rounding to milliseconds) are refused.
    static std::optional<Instant> parse(QStringView text);
    // At least 20 bytes ending in "Z" with the separators in place.
    static bool isCanonical(QStringView text);
    // The strict reader of canonical text: 0 or 1-9 fraction digits, real days, no leap second.
    static std::optional<Instant> fast(QStringView text);

    // The instant of milliseconds since 1970 when its text has a four-digit year
    // (0000-01-01T00:00:00.000Z to 9999-12-31T23:59:59.999Z): only those read back.
    static std::optional<Instant> writable(std::int64_t millis);

    // Days since 1970-01-01 (day 0) and back.
    static std::int64_t days(std::int64_t year, int month, int day);
    static CivilDate civil(std::int64_t days);
};

} // namespace tovra
