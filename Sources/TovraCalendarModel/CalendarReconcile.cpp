/*
 * Folds the pages of one sync into a single final state for each event key and sorts the outcome
 * into upserts, removals and cancellations. Both entry points run the same fold, in which later
 * entries override earlier ones. complete then also compares the cached events with what the fold
 * saw, and reports as removed those the answer should have held but did not.
 */
#include "TovraCalendarModel/CalendarReconcile.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

namespace tovra {

namespace {

struct State {
    enum class Kind : std::uint8_t { upsert, removed, cancelled };
    Kind kind = Kind::removed;
    QString key;
    // Filled for upserts; the other kinds are described by `key` alone and leave it empty.
    CalendarEvent event;
};

// Each key's last state in first-seen order; the index maps a key to its place.
struct Fold {
    std::vector<State> states;
    QHash<QString, qsizetype> index;

    // The pointer leads into `states`, so it is good until the next set, which may grow the
    // vector.
    State *find(const QString &key)
    {
        const auto it = index.constFind(key);
        return it == index.constEnd() ? nullptr : &states[std::size_t(*it)];
    }
    void set(State state)
    {
        // Replaced in place: the key keeps its first position, and its index entry stays right.
        if (State *known = find(state.key)) {
            *known = std::move(state);
            return;
        }
        // The size before the push is the place the new state is about to take, so this must come
        // before push_back.
        index.insert(state.key, qsizetype(states.size()));
        states.push_back(std::move(state));
    }
};

// Moves the pages' events out; their id lists stay.
CalendarReconcile::Result fold(std::vector<EventPage> &pages, const QString &connectionID, const QString &calendarID,
                               Fold &f)
{
    std::size_t events = 0;
    for (const EventPage &page : pages)
        events += page.events.size();
    f.states.reserve(events);
    f.index.reserve(qsizetype(events));
    // Order decides. Within a page, events come first, then removals, then cancellations, and a
    // later page overrides an earlier one: removed on page 1 and sent again on page 2 ends as an
    // upsert.
    for (EventPage &page : pages) {
        for (CalendarEvent &event : page.events) {
            QString key = event.key;
            f.set({State::Kind::upsert, std::move(key), std::move(event)});
        }
        for (const QString &id : page.removed)
            f.set({State::Kind::removed, CalendarEvent::makeKey(connectionID, calendarID, id), {}});
        for (const QString &id : page.cancelled) {
            const QString key = CalendarEvent::makeKey(connectionID, calendarID, id);
            State *known = f.find(key);
            if (known && known->kind == State::Kind::upsert)
                known->event.status = EventStatus::cancelled; // keep the data, change the status
            else
                f.set({State::Kind::cancelled, key, {}});
        }
    }

    CalendarReconcile::Result r;
    // Gives the plain ids, not keys, and just those whose final state is still removed; one that a
    // later page brought back is left out.
    for (const EventPage &page : pages)
        for (const QString &id : page.removed) {
            const State *known = f.find(CalendarEvent::makeKey(connectionID, calendarID, id));
            if (known && known->kind == State::Kind::removed)
                r.removedSeries << id;
        }
    r.upserts.reserve(f.states.size());
    for (State &s : f.states) {
        switch (s.kind) {
        case State::Kind::upsert:
            r.upserts.push_back(std::move(s.event));
            break;
        case State::Kind::removed:
            r.removedKeys << s.key;
            break;
        case State::Kind::cancelled:
            r.cancelledKeys << s.key;
            break;
        }
    }
    return r;
}

} // namespace

CalendarReconcile::Result CalendarReconcile::incremental(std::vector<EventPage> pages, const QString &connectionID,
                                                         const QString &calendarID)
{
    Fold f;
    return fold(pages, connectionID, calendarID, f);
}

CalendarReconcile::Result CalendarReconcile::complete(std::vector<EventPage> pages, const DateInterval &window,
                                                      const std::vector<CalendarEvent> &cached,
                                                      const QString &connectionID,
                                                      const QString &calendarID, const QTimeZone &zone)
{
    Fold f;
    Result r = fold(pages, connectionID, calendarID, f);
    // With nothing cached, absence from the answer can't remove anything.
    if (cached.empty())
        return r;
    // Accounted for: every key the fold saw (events, removals, cancellations) and the skipped.
    QSet<QString> skipped;
    // A skipped event was in the answer though its time was unreadable, so its cached copy must
    // not count as gone.
    for (const EventPage &page : pages)
        for (const QString &id : page.skipped)
            skipped.insert(CalendarEvent::makeKey(connectionID, calendarID, id));
    for (const CalendarEvent &e : cached) {
        // The index owns its keys, so it can still be asked after the fold has moved the events
        // out of the states.
        if (e.removedAt || f.index.contains(e.key) || skipped.contains(e.key))
            continue;
        if (!e.time.overlaps(window.start, window.end, zone))
            continue;
        // An event that began before the window is kept even when it reaches into it: with a
        // window from 10 March, one running from 9 to 11 March is not removed for being absent.
        if (e.time.sortStart(zone) < window.start)
            continue;
        r.removedKeys << e.key;
    }
    return r;
}

} // namespace tovra
