#include "TovraCalendarModel/CalendarReconcile.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

namespace tovra {

namespace {

struct State {
    enum class Kind : std::uint8_t { upsert, removed, cancelled };
    Kind kind = Kind::removed;
    CalendarEvent event;
};

// Moves the pages' events out; their id lists stay.
CalendarReconcile::Result fold(std::vector<EventPage> &pages, const QString &connectionID, const QString &calendarID)
{
    QHash<QString, State> states;
    QStringList order;
    auto set = [&](const QString &key, State state) {
        auto it = states.find(key);
        if (it == states.end()) {
            order << key;
            // emplace moves the event in; insert would copy it.
            states.emplace(key, std::move(state));
        } else {
            *it = std::move(state);
        }
    };
    for (EventPage &page : pages) {
        for (CalendarEvent &event : page.events) {
            const QString key = event.key;
            set(key, {State::Kind::upsert, std::move(event)});
        }
        for (const QString &id : page.removed)
            set(CalendarEvent::makeKey(connectionID, calendarID, id), {State::Kind::removed, {}});
        for (const QString &id : page.cancelled) {
            const QString key = CalendarEvent::makeKey(connectionID, calendarID, id);
            auto it = states.find(key);
            if (it != states.end() && it->kind == State::Kind::upsert)
                it->event.status = EventStatus::cancelled; // keep the data, change the status
            else
                set(key, {State::Kind::cancelled, {}});
        }
    }

    CalendarReconcile::Result r;
    for (const EventPage &page : pages)
        for (const QString &id : page.removed) {
            const auto it = states.constFind(CalendarEvent::makeKey(connectionID, calendarID, id));
            if (it != states.constEnd() && it->kind == State::Kind::removed)
                r.removedSeries << id;
        }
    r.upserts.reserve(std::size_t(order.size()));
    for (const QString &key : order) {
        State &s = *states.find(key);
        switch (s.kind) {
        case State::Kind::upsert:
            r.upserts.push_back(std::move(s.event));
            break;
        case State::Kind::removed:
            r.removedKeys << key;
            break;
        case State::Kind::cancelled:
            r.cancelledKeys << key;
            break;
        }
    }
    return r;
}

} // namespace

CalendarReconcile::Result CalendarReconcile::incremental(std::vector<EventPage> pages, const QString &connectionID,
                                                         const QString &calendarID)
{
    return fold(pages, connectionID, calendarID);
}

CalendarReconcile::Result CalendarReconcile::complete(std::vector<EventPage> pages, const DateInterval &window,
                                                      const std::vector<CalendarEvent> &cached,
                                                      const QString &connectionID,
                                                      const QString &calendarID, const QTimeZone &zone)
{
    Result r = fold(pages, connectionID, calendarID);
    QSet<QString> accounted;
    for (const CalendarEvent &e : r.upserts)
        accounted.insert(e.key);
    for (const QString &key : r.removedKeys)
        accounted.insert(key);
    for (const EventPage &page : pages) {
        for (const QString &id : page.skipped)
            accounted.insert(CalendarEvent::makeKey(connectionID, calendarID, id));
        for (const QString &id : page.cancelled)
            accounted.insert(CalendarEvent::makeKey(connectionID, calendarID, id));
    }
    for (const CalendarEvent &e : cached) {
        if (e.removedAt || accounted.contains(e.key))
            continue;
        if (!e.time.overlaps(window.start, window.end, zone))
            continue;
        if (e.time.sortStart(zone) < window.start)
            continue;
        r.removedKeys << e.key;
    }
    return r;
}

} // namespace tovra
