// The plain values of the calendar mirror: event times, events with the cleaning of
// service texts and links, calendars, connections, links to notes, fetched pages,
// calendar fetch errors and the fetch window. Immutable values; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraFoundation/Instant.h"
#include "TovraTasks/LocalDate.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

#include <array>
#include <exception>
#include <optional>
#include <ostream>
#include <vector>

namespace tovra {

enum class CalendarProviderKind : std::uint8_t { google, microsoft, eventKit };

namespace CalendarProviderKinds {
QString rawValue(CalendarProviderKind k);
std::optional<CalendarProviderKind> fromRaw(const QString &raw);
// "Google Calendar", "Microsoft Outlook", "Calendars on this computer".
QString title(CalendarProviderKind k);
constexpr std::array<CalendarProviderKind, 3> allCases{
    CalendarProviderKind::google, CalendarProviderKind::microsoft, CalendarProviderKind::eventKit};
} // namespace CalendarProviderKinds

// A half-open interval of instants [start, end).
struct DateInterval {
    Instant start;
    Instant end;
    friend bool operator==(const DateInterval &, const DateInterval &) = default;
};

// Closed range of days.
struct DayRange {
    LocalDate first;
    LocalDate last;
    friend bool operator==(const DayRange &, const DayRange &) = default;
};

class EventTime {
public:
    EventTime() = default;
    // At times of day; `timeZone` is the zone the event was written in, when given.
    static EventTime timed(Instant start, Instant end, std::optional<QString> timeZone = std::nullopt);
    // Whole days from `start` up to but not including `endExclusive`.
    static EventTime allDay(LocalDate start, LocalDate endExclusive);

    bool isAllDay() const { return m_allDay; }
    // REQUIRES: !isAllDay().
    Instant start() const { return m_start; }
    Instant end() const { return m_end; }
    const std::optional<QString> &timeZone() const { return m_zone; }
    // REQUIRES: isAllDay().
    LocalDate startDay() const { return m_startDay; }
    LocalDate endDayExclusive() const { return m_endDay; }

    // The days covered in `zone`; an event ending at midnight doesn't cover the next day.
    DayRange days(const QTimeZone &zone) const;
    // The start, or 00:00 of the first day in `zone`.
    Instant sortStart(const QTimeZone &zone) const;
    // Meets [from, to); a zero-length event counts as one second or one day long.
    bool overlaps(Instant from, Instant to, const QTimeZone &zone) const;

    friend bool operator==(const EventTime &a, const EventTime &b);
    friend bool operator!=(const EventTime &a, const EventTime &b) { return !(a == b); }

private:
    bool m_allDay = false;
    Instant m_start;
    Instant m_end;
    std::optional<QString> m_zone;
    LocalDate m_startDay;
    LocalDate m_endDay;
};

enum class EventStatus : std::uint8_t { confirmed, tentative, cancelled };

namespace EventStatuses {
QString rawValue(EventStatus s);
std::optional<EventStatus> fromRaw(const QString &raw);
} // namespace EventStatuses

struct LocalEventDraft;

struct CalendarEvent {
    static constexpr qsizetype maxTitle = 500;
    static constexpr qsizetype maxDetails = 2000;

    QString key;
    QString connectionID;
    QString calendarID;
    QString providerEventID;
    std::optional<QString> seriesID;
    std::optional<QString> originalStart;
    QString title;
    EventTime time;
    EventStatus status = EventStatus::confirmed;
    std::optional<QString> location;
    std::optional<QString> conferenceURL;
    std::optional<QString> organizer;
    QStringList attendees;
    std::optional<QString> details;
    std::optional<QString> revision;
    Instant fetchedAt;
    std::optional<Instant> removedAt;

    CalendarEvent() = default;
    // The one constructor for service data: builds the key and cleans every text and the link.
    CalendarEvent(QString connectionID, QString calendarID, QString providerEventID,
                  std::optional<QString> seriesID, std::optional<QString> originalStart,
                  const QString &title, EventTime time, EventStatus status,
                  const std::optional<QString> &location, const std::optional<QString> &conferenceURL,
                  const std::optional<QString> &organizer, const QStringList &attendees,
                  const std::optional<QString> &details, std::optional<QString> revision,
                  Instant fetchedAt, std::optional<Instant> removedAt);

    static QString makeKey(const QString &connectionID, const QString &calendarID, const QString &eventID);
    // Line breaks and tabs become spaces (line feeds kept with `keepLines`), controls and
    // invisible format characters go, the ends are trimmed, the rest is cut to `max`
    // characters. Absent when nothing is left.
    static std::optional<QString> clean(const std::optional<QString> &text, qsizetype max, bool keepLines);
    // Only an https link with a host and no user or password, at most 2048 characters; the
    // scheme stays as written.
    static std::optional<QString> safeURL(const std::optional<QString> &text);
    // The link that joins the meeting, for every view that offers it: the text reads as a URL
    // and its scheme, as written, is "https" ("HTTPS://…" isn't: a parsed URL folds the case).
    static std::optional<QUrl> meetingLink(const std::optional<QString> &conferenceURL);

    const QString &id() const { return key; }
    bool isCancelled() const { return status == EventStatus::cancelled; }
    // An event of the application's own calendar.
    bool isLocal() const;

    // The event of a stored local event, built directly (not through the cleaning constructor).
    static CalendarEvent local(const QString &id, const LocalEventDraft &draft, std::int64_t revision,
                               Instant updatedAt, std::optional<Instant> deletedAt);
    // The editable fields, unchanged.
    LocalEventDraft draft() const;

    friend bool operator==(const CalendarEvent &, const CalendarEvent &) = default;
};

void PrintTo(const CalendarEvent &event, std::ostream *os);

struct CalendarInfo {
    QString connectionID;
    QString calendarID;
    QString name;
    std::optional<QString> color;
    bool selected = true;

    CalendarInfo() = default;
    // Cleans the name ("Calendar" when nothing is left) and keeps only "#RRGGBB" colours, upper-cased.
    CalendarInfo(QString connectionID, QString calendarID, const QString &name,
                 const std::optional<QString> &color, bool selected);

    QString id() const { return connectionID + QLatin1Char('/') + calendarID; }
    friend bool operator==(const CalendarInfo &, const CalendarInfo &) = default;
};

enum class ConnectionStatus : std::uint8_t { connected, needsReconnect, failing };

namespace ConnectionStatuses {
QString rawValue(ConnectionStatus s);
std::optional<ConnectionStatus> fromRaw(const QString &raw);
} // namespace ConnectionStatuses

struct CalendarConnection {
    QString id;
    CalendarProviderKind provider = CalendarProviderKind::google;
    QString account;
    ConnectionStatus status = ConnectionStatus::connected;
    std::optional<Instant> lastSuccess;
    std::optional<QString> lastError;
    friend bool operator==(const CalendarConnection &, const CalendarConnection &) = default;
};

struct CalendarLink {
    QString id;
    QString noteID;
    QString eventKey;
    Instant createdAt;
    std::optional<Instant> deletedAt;
    bool isLive() const { return !deletedAt.has_value(); }
    friend bool operator==(const CalendarLink &, const CalendarLink &) = default;
};

struct EventPage {
    std::vector<CalendarEvent> events;
    QStringList removed;   // provider event IDs
    QStringList skipped;   // provider event IDs present but not turned into events
    QStringList cancelled; // provider event IDs of cancelled occurrences without data
    std::optional<QString> nextPage;
    std::optional<QString> nextCursor;

    EventPage() = default;
    EventPage(std::vector<CalendarEvent> events, QStringList removed,
              std::optional<QString> nextPage = std::nullopt, std::optional<QString> nextCursor = std::nullopt)
        : events(std::move(events)), removed(std::move(removed)), nextPage(std::move(nextPage)),
          nextCursor(std::move(nextCursor)) {}
    friend bool operator==(const EventPage &, const EventPage &) = default;
};

// Why fetching a calendar failed; thrown by the adapters.
class CalendarSyncError : public AppError {
public:
    enum class Kind : std::uint8_t { rateLimited, transient, notConnected, unauthorized, resyncRequired, invalidResponse };

    static CalendarSyncError rateLimited(double retryAfter) { return {Kind::rateLimited, retryAfter, {}}; }
    static CalendarSyncError transient(QString text) { return {Kind::transient, 0, std::move(text)}; }
    static CalendarSyncError of(Kind kind) { return {kind, 0, {}}; }

    Kind kind() const { return m_kind; }
    double retryAfter() const { return m_retryAfter; }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return "CalendarSyncError"; }

    friend bool operator==(const CalendarSyncError &a, const CalendarSyncError &b)
    {
        return a.m_kind == b.m_kind && a.m_retryAfter == b.m_retryAfter && a.m_text == b.m_text;
    }

private:
    CalendarSyncError(Kind kind, double retryAfter, QString text)
        : m_kind(kind), m_retryAfter(retryAfter), m_text(std::move(text)) {}
    Kind m_kind;
    double m_retryAfter;
    QString m_text;
};

// For test failure output: the case and its payload.
inline void PrintTo(const CalendarSyncError &e, std::ostream *os)
{
    static const char *const names[] = {"rateLimited", "transient", "notConnected", "unauthorized", "resyncRequired", "invalidResponse"};
    *os << "CalendarSyncError." << names[int(e.kind())];
    if (e.kind() == CalendarSyncError::Kind::rateLimited)
        *os << "(" << e.retryAfter() << ")";
    else if (!e.text().isEmpty())
        *os << "(" << e.text().toStdString() << ")";
}

struct CalendarWindow {
    static constexpr int pastDays = 30;
    static constexpr int futureDays = 90;
    // From 00:00 of the day 30 days before to 00:00 of the day 91 days after, end excluded.
    static DateInterval around(Instant date, const QTimeZone &zone);
};

} // namespace tovra
