// This computer's calendars behind the adapter interface: the desktop calendar store's enabled
// sources, every one shown at first, and their objects read and expanded over the window. No
// paging and no cursor. Blocks on the bus: run it on a worker queue.
#pragma once

#include "TovraCalendarSync/CalendarAdapters.h"

#include <QtCore/QTimeZone>

#include <memory>

namespace tovra {

class DesktopCalendars;

class DesktopCalendarAdapter final : public CalendarAdapter {
public:
    DesktopCalendarAdapter(QString connectionID, std::shared_ptr<DesktopCalendars> store, Clock clock = &Instant::now,
                           QTimeZone zone = QTimeZone::systemTimeZone());

    CalendarProviderKind provider() const override { return CalendarProviderKind::eventKit; }
    bool supportsCursors() const override { return false; }
    // unauthorized without a calendar store on the bus.
    std::vector<CalendarInfo> calendars() override;
    // invalidResponse for a calendar the store doesn't know, or past the occurrence limit.
    EventPage events(const QString &calendarID, const DateInterval &window, const std::optional<QString> &cursor,
                     const std::optional<QString> &page) override;

private:
    QString m_connectionID;
    std::shared_ptr<DesktopCalendars> m_store;
    Clock m_clock;
    QTimeZone m_zone;
};

} // namespace tovra
