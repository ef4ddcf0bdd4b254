// The entries of the application's own calendar as a library archive carries them:
// local events with their revision and times, and the links from notes to them.
// Plain values; any thread.
#pragma once

#include "TovraCore/Calendar/LocalEvents.h"
#include "TovraCore/Instant.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra::LibraryArchive {

struct LocalEventEntry {
    QString id;
    LocalEventDraft draft;
    std::int64_t revision = 1;
    Instant createdAt;
    Instant updatedAt;
    std::optional<Instant> deletedAt;
};

struct LocalEventLink {
    QString id;
    QString noteID;
    QString eventID;
    Instant createdAt;
    std::optional<Instant> deletedAt;
    friend bool operator==(const LocalEventLink &, const LocalEventLink &) = default;
};

} // namespace tovra::LibraryArchive
