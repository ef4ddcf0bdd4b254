// The showcase's stand-in for a calendar service: fixed calendars and events in memory.
#pragma once

#include "TovraCalendarSync/CalendarAdapters.h"

#include <vector>

class QTimeZone;

namespace tovra {
struct LocalDate;
}

namespace tovra::SelfTest {

// Immutable: every call for a calendar answers all of its stored events, in stored order, as one
// last page, whatever window, cursor or page is asked for. Safe from any thread.
class FixtureCalendarAdapter final : public CalendarAdapter {
public:
    FixtureCalendarAdapter(std::vector<CalendarInfo> calendars, std::vector<CalendarEvent> events);

    CalendarProviderKind provider() const override { return CalendarProviderKind::google; }
    bool supportsCursors() const override { return false; }
    std::vector<CalendarInfo> calendars() override { return m_calendars; }
    EventPage events(const QString &calendarID, const DateInterval &window, const std::optional<QString> &cursor,
                     const std::optional<QString> &page) override;

private:
    const std::vector<CalendarInfo> m_calendars;
    const std::vector<CalendarEvent> m_events;
};

// The showcase's day: six events of connection "demo" in calendars "work" and "personal".
std::vector<CalendarEvent> showcaseEvents(const LocalDate &today, const QTimeZone &zone);
std::vector<CalendarInfo> showcaseCalendars();

} // namespace tovra::SelfTest
