// The writer's side of the application's own calendar: local events created, changed,
// moved to the trash and back under an operation id (a repeat returns the stored event,
// a reuse for something else is refused), and the archive import with its links.
#pragma once

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraSyncItems/LibraryArchive.h"
#include "TovraStore/StoreWriter.h"

#include <optional>
#include <variant>
#include <vector>

namespace tovra {

struct LocalEventCommand {
    struct Create {
        QString id;
        LocalEventDraft draft;
    };
    struct Update {
        QString id;
        LocalEventDraft draft;
        std::optional<std::int64_t> expectedRevision;
    };
    struct Delete {
        QString id;
    };
    struct Restore {
        QString id;
    };
    std::variant<Create, Update, Delete, Restore> value;

    // "createLocalEvent", "updateLocalEvent", "deleteLocalEvent", "restoreLocalEvent".
    QString name() const;
    const QString &eventID() const;
};

// Why a local event command was refused; thrown as the value itself.
struct LocalEventError {
    enum class Kind : std::uint8_t { invalid, notFound, conflict, operationConflict };
    Kind kind;
    std::optional<LocalEventDraft::Problem> problem; // invalid only
    friend bool operator==(const LocalEventError &, const LocalEventError &) = default;
};

class LocalEventWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // Own transaction: runs the command once per operation id and records it. invalidID
    // (TaskError) for an invalid operation id or a non-canonical event id.
    CalendarEvent writeLocalEvent(const LocalEventCommand &command, const QString &operationID);
    // Own transaction: adds the entries whose ids are new and whose drafts are valid, then the
    // links whose note and event exist, each settled by the notes' cards. The events added.
    int importLocalEvents(const std::vector<LibraryArchive::LocalEventEntry> &entries,
                          const std::vector<LibraryArchive::LocalEventLink> &links);

    // The hex SHA-256 of the command as compact JSON with sorted keys.
    static QString localEventHash(const LocalEventCommand &command);
    // The seven time columns: all_day, start_at, end_at, start_date, end_date, time_zone, sort_start.
    static SQLValues localEventTime(const EventTime &time);
};

} // namespace tovra
