// The application's own calendar: its identity and key form, and the editable draft
// of a local event with its normalisation, limits, validation and default times.
// Pure values; `normalized` reads the device's current zone. Any thread.
#pragma once

#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

namespace tovra {

namespace LocalCalendar {
inline QString connectionID() { return QStringLiteral("local"); }
inline QString calendarID() { return QStringLiteral("tovranotes"); }
inline QString name() { return QStringLiteral("TovraNotes calendar"); }
inline QString eventColor() { return QStringLiteral("#2E9E5B"); }
inline QString taskColor() { return QStringLiteral("#8A56D8"); }
// "local/tovranotes/" + id.
QString key(const QString &eventID);
// Begins with "local/tovranotes/" (exact, case-sensitive).
bool isLocalKey(const QString &key);
// The tail of a local key when it is a valid identifier (either letter case).
std::optional<QString> eventID(const QString &key);
CalendarInfo info();
} // namespace LocalCalendar

struct LocalEventDraft {
    static constexpr qsizetype maxTitle = 500;
    static constexpr qsizetype maxLocation = 1000;
    static constexpr qsizetype maxDetails = 20000;

    enum class Problem : std::uint8_t {
        emptyTitle,
        titleTooLong,
        locationTooLong,
        detailsTooLong,
        endNotAfterStart,
        unknownTimeZone,
        unsupportedDate,
    };

    QString title;
    EventTime time;
    std::optional<QString> location;
    std::optional<QString> details;

    // Texts cleaned without a cut; a timed event without a zone gets the device's zone.
    LocalEventDraft normalized() const;
    // The first problem of the normalised draft; absent when it may be saved.
    std::optional<Problem> problem() const;

    struct Times {
        Instant start;
        Instant end;
        friend bool operator==(const Times &, const Times &) = default;
    };
    // Today: the next half-hour of the wall clock at or after now; other days 09:00; one hour long.
    static Times defaultTimes(LocalDate day, Instant now, const QTimeZone &zone);

    friend bool operator==(const LocalEventDraft &, const LocalEventDraft &) = default;
};

} // namespace tovra
