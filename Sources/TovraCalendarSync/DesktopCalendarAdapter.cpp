/*
 * Reads calendars and events from a shared DesktopCalendars store and returns them tagged with one
 * connection's id. Both reads run wholly inside `translated`, so a store error raised at any step
 * reaches the caller as a CalendarSyncError.
 */
#include "TovraCalendarSync/DesktopCalendarAdapter.h"

#include "TovraCalendarModel/IcsEvents.h"
#include "TovraPlatform/DesktopCalendars.h"

namespace tovra {

namespace {

// The calendar store's failures as the adapters' errors.
template <typename F>
auto translated(F &&f) -> decltype(f())
{
    // Only DesktopCalendarsError is converted; any other exception passes through unchanged.
    try {
        return f();
    } catch (const DesktopCalendarsError &e) {
        switch (e.kind()) {
        case DesktopCalendarsError::Kind::unavailable:
            throw CalendarSyncError::of(CalendarSyncError::Kind::unauthorized);
        case DesktopCalendarsError::Kind::unknownCalendar:
            throw CalendarSyncError::of(CalendarSyncError::Kind::invalidResponse);
        case DesktopCalendarsError::Kind::failed:
            break;
        }
        // `failed` lands here, as would a kind without a case, so a caught error never ends in a
        // normal return.
        throw CalendarSyncError::transient(QStringLiteral("calendar store"));
    }
}

} // namespace

DesktopCalendarAdapter::DesktopCalendarAdapter(QString connectionID, std::shared_ptr<DesktopCalendars> store,
                                               Clock clock, QTimeZone zone)
    : m_connectionID(std::move(connectionID)), m_store(std::move(store)), m_clock(std::move(clock)),
      m_zone(std::move(zone))
{
}

std::vector<CalendarInfo> DesktopCalendarAdapter::calendars()
{
    return translated([&] {
        std::vector<CalendarInfo> list;
        for (const DesktopCalendarSource &s : m_store->calendars())
            list.emplace_back(m_connectionID, s.id, s.name, s.color, true);
        return list;
    });
}

// Both optional arguments are ignored: every call reads the whole window afresh.
EventPage DesktopCalendarAdapter::events(const QString &calendarID, const DateInterval &window,
                                         const std::optional<QString> &, const std::optional<QString> &)
{
    return translated([&] {
        const auto objects = m_store->objects(calendarID, window.start.toDateTime(), window.end.toDateTime());
        // Taken once, after the store has answered, so all objects of the page are read against
        // the same instant.
        const Instant now = m_clock();
        return EventPage(IcsEvents::read(objects, window, m_connectionID, calendarID, m_zone, now), {});
    });
}

} // namespace tovra
