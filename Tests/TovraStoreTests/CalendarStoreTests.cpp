/*
 * Drives the calendar side of NoteStore on a library and checks both the answers and the stored
 * rows. The fixture provides one connection, one calendar and a clock of its own; provider events
 * come in through refresh(), while local events go through commands that carry an operation id.
 * Much turns on what happens to an event that goes away: if a note shows it, a refresh leaves it
 * as a tombstone with a removal time, otherwise its row is deleted. Links tie events to notes and
 * live or die with the cards in the stored documents. Where the store's answer would hide a
 * detail, the tests read the column by SQL or put an odd value into it.
 */
#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraCore/Blocks.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraStore/CalendarLinkWriter.h"
#include "TovraStore/CalendarReader.h"
#include "TovraStore/LocalEventWriter.h"
#include "TovraStore/NoteStore.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using namespace test;

const QString kConn = QStringLiteral("conn");
const QString kCal = QStringLiteral("work");

// The text must be a complete, valid ISO date and time, as the parse result is dereferenced
// unchecked.
Instant at(const char *text)
{
    return *ISODate::parse(QString::fromLatin1(text));
}

LocalDate day(const char *text)
{
    return *LocalDate::parse(QString::fromLatin1(text));
}

// A confirmed event with fixed defaults, so that tests name only what matters to them. The times
// are instants, written in UTC; the zone goes along with them without shifting them.
CalendarEvent timed(const char *id, const char *title, const char *start, const char *end,
                    QStringList attendees = {}, const QString &calendar = kCal)
{
    return CalendarEvent(kConn, calendar, QString::fromLatin1(id), std::nullopt, std::nullopt, QString::fromUtf8(title),
                         EventTime::timed(at(start), at(end), QStringLiteral("Europe/Berlin")), EventStatus::confirmed,
                         std::nullopt, std::nullopt, std::nullopt, attendees, std::nullopt, std::nullopt,
                         Instant(1.7e9), std::nullopt);
}

// The end date is exclusive: 2025-03-10 to 2025-03-11 is the single day of 10 March.
CalendarEvent allDay(const char *id, const char *title, const char *start, const char *end)
{
    return CalendarEvent(kConn, kCal, QString::fromLatin1(id), std::nullopt, std::nullopt, QString::fromUtf8(title),
                         EventTime::allDay(day(start), day(end)), EventStatus::confirmed, std::nullopt, std::nullopt,
                         std::nullopt, {}, std::nullopt, std::nullopt, Instant(1.7e9), std::nullopt);
}

// The calendar is part of the key, so an event stored in another calendar than "work" is found
// only if that calendar is passed here too.
QString key(const char *id, const QString &calendar = kCal)
{
    return CalendarEvent::makeKey(kConn, calendar, QString::fromLatin1(id));
}

// A library with one connection and its calendar "work", shown, and a clock at noon
// on 2026-03-02 that moves 1 ms per reading.
class CalendarStore : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Closes the library before the same path is opened again with the test's clock.
        store.reset();
        const double noon = at("2026-03-02T12:00:00Z").secondsSince1970;
        // The first reading is 12:00:00.001 and no two are equal. Tests rely on this: a removal
        // time that stays the same really was left alone, not written again with an equal value.
        store = NoteStore::open(path(), [this, noon] { return Instant(noon + double(++m_ticks) / 1000.0); });
        get(store->calendar().saveCalendarConnection({kConn, CalendarProviderKind::google, QStringLiteral("me@example.com"),
                                           ConnectionStatus::failing, std::nullopt, QStringLiteral("offline")}));
        get(store->calendar().replaceCalendars({CalendarInfo(kConn, kCal, QStringLiteral("Work"), std::nullopt, true)}, kConn));
    }

    // Builds by hand the result that reconciling with a provider would give. It passes neither a
    // window end nor the wish to keep the cursor, so a call without a cursor clears the stored
    // one.
    void refresh(std::vector<CalendarEvent> upserts, QStringList removed = {}, QStringList removedSeries = {},
                 const std::optional<QString> &cursor = std::nullopt, const QString &calendar = kCal)
    {
        CalendarReconcile::Result r;
        r.upserts = std::move(upserts);
        r.removedKeys = std::move(removed);
        r.removedSeries = std::move(removedSeries);
        get(store->calendar().applyCalendarRefresh(r, kConn, calendar, cursor, false, std::nullopt));
    }

    // A note whose document shows the event: its link and card rows.
    void showInNote(const QString &eventKey)
    {
        const QString note = get(store->notes().createNote(std::nullopt, QStringLiteral("Meeting"))).id;
        const QString link = ID::make();
        // Goes past the store's own linking, so that tests of refreshes and removals don't also
        // depend on linkEvent().
        onDB([&](Connection &db) {
            db.execute("INSERT INTO calendar_links (id, note_id, external_key, created_at) VALUES (?, ?, ?, ?)",
                       {link, note, eventKey, QStringLiteral("2026-01-01T00:00:00.000Z")});
            db.execute("INSERT INTO calendar_blocks (note_id, link_id) VALUES (?, ?)", {note, link});
        });
    }

    // Gives nullopt both for a missing row and for a NULL value; a query that must tell them apart
    // has to replace the NULL itself, as removedAt() does. The SQL takes exactly one bound value.
    std::optional<QString> column(const char *sql, const QString &value)
    {
        return onDB([&](Connection &db) {
            return db.queryOne(sql, {value}, [](const Row &r) { return r.optionalText(0); }).value_or(std::nullopt);
        });
    }

    // Three answers are possible: nullopt when the row is gone, "live" when the event isn't
    // removed, and otherwise the removal time, which marks a tombstone.
    std::optional<QString> removedAt(const QString &eventKey)
    {
        return column("SELECT coalesce(removed_at, 'live') FROM calendar_events WHERE key = ?", eventKey);
    }
};

TEST_F(CalendarStore, ConnectionsKeepTheirFirstProviderAndRefreshesMarkThemConnected)
{
    get(store->calendar().saveCalendarConnection({kConn, CalendarProviderKind::microsoft, QStringLiteral("other@example.com"),
                                       ConnectionStatus::needsReconnect, at("2026-01-02T03:04:05.000Z"), std::nullopt}));
    // SetUp saved this id as google. Saving it again as microsoft changes the account, status and
    // last success, but the provider of the first save stands.
    auto list = get(store->calendar().calendarConnections());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].provider, CalendarProviderKind::google);
    EXPECT_EQ(list[0].account, QStringLiteral("other@example.com"));
    EXPECT_EQ(list[0].status, ConnectionStatus::needsReconnect);
    EXPECT_EQ(list[0].lastSuccess, at("2026-01-02T03:04:05.000Z"));

    // Even a refresh without events counts as a success: it sets the status, clears the error and
    // replaces the January time with one from the test's clock, which runs just after noon on 2
    // March.
    refresh({});
    list = get(store->calendar().calendarConnections());
    EXPECT_EQ(list[0].status, ConnectionStatus::connected);
    EXPECT_TRUE(list[0].lastSuccess > at("2026-03-02T12:00:00Z"));
    EXPECT_FALSE(list[0].lastError);

    // An unknown status reads as failing; an unknown provider hides the row.
    onDB([](Connection &db) {
        // The table's CHECK constraints would refuse both odd values. The setting lasts for the
        // connection, so it is turned off again before anything else writes.
        db.execute("PRAGMA ignore_check_constraints = ON");
        db.execute("UPDATE calendar_connections SET status = 'odd'");
        db.execute("INSERT INTO calendar_connections (id, provider, account, created_at) VALUES ('x', 'fax', '', '')");
        db.execute("PRAGMA ignore_check_constraints = OFF");
    });
    // Still one connection: the row with the provider "fax" is left out, while the one with the
    // odd status stays visible.
    list = get(store->calendar().calendarConnections());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].status, ConnectionStatus::failing);
}

TEST_F(CalendarStore, ReplacingCalendarsKeepsTheUsersChoiceAndRemovesDroppedCalendarsEvents)
{
    get(store->calendar().replaceCalendars({CalendarInfo(kConn, kCal, QStringLiteral("Work"), std::nullopt, true),
                                 CalendarInfo(kConn, QStringLiteral("home"), QStringLiteral("Home"), std::nullopt, true)},
                                kConn));
    get(store->calendar().setCalendarSelected(kConn, kCal, false));
    // The cursor is stored here so that the test can see it survive the change of the calendar
    // list.
    refresh({timed("a", "Kept", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z")}, {}, {}, QStringLiteral("c1"));
    refresh({timed("s", "Shown", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z", {}, QStringLiteral("home")),
             timed("n", "Not shown", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z", {}, QStringLiteral("home"))},
            {}, {}, std::nullopt, QStringLiteral("home"));
    // Has to come before the list is replaced: whether a note shows the event decides then between
    // a tombstone and deletion. The event "n" is left unshown for comparison.
    showInNote(key("s", QStringLiteral("home")));

    get(store->calendar().replaceCalendars({CalendarInfo(kConn, kCal, QStringLiteral("Job"), QStringLiteral("#aabbcc"), true)},
                                kConn));
    const auto calendars = get(store->calendar().calendars(kConn));
    ASSERT_EQ(calendars.size(), 1u);
    EXPECT_EQ(calendars[0].name, QStringLiteral("Job"));
    // Colours are stored in upper case, whatever case the provider used.
    EXPECT_EQ(calendars[0].color, QStringLiteral("#AABBCC"));
    // The new list says selected, but the user's earlier choice to hide the calendar wins.
    EXPECT_FALSE(calendars[0].selected);
    EXPECT_EQ(get(store->calendar().calendarCursor(kConn, kCal)), QStringLiteral("c1"));
    // A missing row counts as "live" here, so this passes only if there is a real removal time.
    EXPECT_NE(removedAt(key("s", QStringLiteral("home"))).value_or("live"), QStringLiteral("live"));
    EXPECT_FALSE(removedAt(key("n", QStringLiteral("home"))));
    EXPECT_EQ(removedAt(key("a")), QStringLiteral("live"));
}

TEST_F(CalendarStore, RefreshFollowsTheRemovalRuleAndRevivesTombstones)
{
    // One occurrence of a series. It is removed below through its series id, without its key being
    // listed.
    CalendarEvent series = timed("r1", "Standup", "2026-03-02T09:00:00Z", "2026-03-02T09:15:00Z");
    series.seriesID = QStringLiteral("standup");
    refresh({timed("a", "A", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z"),
             timed("b", "B", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z"), series});
    showInNote(key("a"));

    // Upserted and removed in one result: removal wins; a shown event becomes a tombstone.
    refresh({timed("a", "A2", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z")}, {key("a"), key("b")},
            {QStringLiteral("standup")});
    const auto first = removedAt(key("a"));
    // Checks for a value as well as for its content, since a missing row would also differ from
    // "live".
    ASSERT_TRUE(first && *first != QStringLiteral("live"));
    EXPECT_FALSE(removedAt(key("b")));
    EXPECT_FALSE(removedAt(key("r1")));

    // Removed again: the first removal time stays; upserted: back to life.
    refresh({}, {key("a")});
    // The clock has moved on since the first removal, so an equal time means that the tombstone
    // wasn't written again.
    EXPECT_EQ(removedAt(key("a")), first);
    refresh({timed("a", "A3", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z")});
    EXPECT_EQ(removedAt(key("a")), QStringLiteral("live"));
    EXPECT_EQ(get(store->calendar().event(key("a")))->title, QStringLiteral("A3"));

    // Cancelled keys keep the row with the cancelled status.
    CalendarReconcile::Result cancel;
    // Cancelling isn't removing: the event remains and only its status tells. The result is
    // applied directly because refresh() has no parameter for cancelled keys.
    cancel.cancelledKeys = {key("a")};
    get(store->calendar().applyCalendarRefresh(cancel, kConn, kCal, std::nullopt, true, std::nullopt));
    EXPECT_TRUE(get(store->calendar().event(key("a")))->isCancelled());
}

TEST_F(CalendarStore, RefreshCursorsAndDroppedCalendars)
{
    // Every case starts from the cursor "old" and the stored window end, set by the first refresh
    // in the loop. The second refresh applies the case, and the last two fields say what must
    // remain.
    struct Case {
        const char *name;
        std::optional<QString> cursor;
        bool keepCursor;
        std::optional<Instant> windowEnd;
        std::optional<QString> wantCursor;
        std::optional<Instant> wantWindowEnd;
    };
    // The stored end is in June and the given one in July, so the value read back shows which of
    // the two was kept.
    const Instant stored = at("2026-06-01T00:00:00Z");
    const Instant given = at("2026-07-01T00:00:00Z");
    const Case cases[] = {
        {"cursor with window end", QStringLiteral("new"), false, given, QStringLiteral("new"), given},
        {"cursor without window end keeps the stored one", QStringLiteral("new"), false, std::nullopt,
         QStringLiteral("new"), stored},
        {"no cursor clears both", std::nullopt, false, given, std::nullopt, std::nullopt},
        {"kept cursor", QStringLiteral("new"), true, given, QStringLiteral("old"), stored},
    };
    // The window end goes with the cursor. Without a cursor the given end is dropped and the
    // stored one cleared as well; with keepCursor set, both passed values are ignored and "old"
    // and June stay.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        get(store->calendar().applyCalendarRefresh({}, kConn, kCal, QStringLiteral("old"), false, stored));
        get(store->calendar().applyCalendarRefresh({}, kConn, kCal, c.cursor, c.keepCursor, c.windowEnd));
        EXPECT_EQ(get(store->calendar().calendarCursor(kConn, kCal)), c.wantCursor);
        EXPECT_EQ(get(store->calendar().calendarCursorWindowEnd(kConn, kCal)), c.wantWindowEnd);
    }

    // A refresh for a calendar removed meanwhile writes nothing, not even the status.
    get(store->calendar().updateCalendarConnectionStatus({kConn, CalendarProviderKind::google, {}, ConnectionStatus::failing,
                                               std::nullopt, QStringLiteral("boom")}));
    // The calendar "gone" isn't in the connection's list, as if it had been dropped while the
    // refresh was under way. A refresh that was applied would have cleared the error "boom".
    refresh({timed("x", "X", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z", {}, QStringLiteral("gone"))}, {}, {},
            std::nullopt, QStringLiteral("gone"));
    EXPECT_FALSE(get(store->calendar().event(key("x", QStringLiteral("gone")))));
    EXPECT_EQ(get(store->calendar().calendarConnections())[0].lastError, QStringLiteral("boom"));
}

TEST_F(CalendarStore, StoredColumnsAndRowFallbacks)
{
    // The fraction .4567 tells rounding from cutting off: stored with three digits it must become
    // .457, not .456.
    refresh({allDay("d", "Holiday", "2025-03-10", "2025-03-11"),
             timed("t", "Call", "2026-03-01T10:00:00.4567Z", "2026-03-01T11:00:00Z", {QStringLiteral("Ann")})});
    // An all-day event sorts at midnight UTC of its first day, which puts it before the timed
    // events of that day.
    EXPECT_EQ(column("SELECT sort_start FROM calendar_events WHERE key = ?", key("d")),
              QStringLiteral("2025-03-10T00:00:00.000Z"));
    EXPECT_EQ(column("SELECT sort_start || ' ' || start_at FROM calendar_events WHERE key = ?", key("t")),
              QStringLiteral("2026-03-01T10:00:00.457Z 2026-03-01T10:00:00.457Z"));

    onDB([&](Connection &db) {
        // Puts in values that a reader has to cope with. The number in the attendee list is
        // skipped and the names around it are kept; the unknown status reads as confirmed.
        db.execute("UPDATE calendar_events SET attendees = '[\"a\", 1, \"b\"]', status = 'maybe' WHERE key = ?", {key("t")});
        // Without a readable start date the event has no time, so the row as a whole can't be
        // turned into an event.
        db.execute("UPDATE calendar_events SET start_date = 'soon' WHERE key = ?", {key("d")});
    });
    const auto t = get(store->calendar().event(key("t")));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->attendees, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(t->status, EventStatus::confirmed);
    EXPECT_FALSE(get(store->calendar().event(key("d"))));
    // The unreadable row is skipped, and the other event in the calendar is still returned.
    EXPECT_EQ(get(store->calendar().cachedEvents(kConn, kCal)).size(), 1u);
}

TEST_F(CalendarStore, RemovingAConnectionLeavesTombstonesOrNothing)
{
    refresh({timed("a", "A", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z"),
             timed("b", "B", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z")});
    showInNote(key("a"));
    // Makes "a" a tombstone before the connection goes, so that its earlier removal time can be
    // compared afterwards.
    refresh({}, {key("a")});
    const auto earlier = removedAt(key("a"));

    get(store->calendar().removeCalendarConnection(kConn, false));
    EXPECT_TRUE(get(store->calendar().calendarConnections()).empty());
    EXPECT_TRUE(get(store->calendar().calendars(std::nullopt)).empty());
    EXPECT_EQ(removedAt(key("a")), earlier);
    // No note shows "b", yet it too becomes a tombstone. That differs from a refresh, which would
    // delete it. With true as the flag, the later call leaves no event at all, tombstones
    // included.
    const auto b = removedAt(key("b"));
    ASSERT_TRUE(b);
    EXPECT_NE(*b, QStringLiteral("live"));
    // Without a calendar row they are out of ranges, but still readable by key.
    EXPECT_TRUE(get(store->calendar().events(at("2026-03-01T00:00:00Z"), at("2026-03-02T00:00:00Z"), false, QTimeZone::utc())).empty());
    EXPECT_TRUE(get(store->calendar().event(key("b"))));

    get(store->calendar().removeCalendarConnection(kConn, true));
    EXPECT_TRUE(get(store->calendar().cachedEvents(kConn, kCal)).empty());
}

TEST_F(CalendarStore, RangeEdges)
{
    // The range runs from midnight to midnight on 2 March. An event must end after its start and
    // begin before its end, so the one ending at midnight, the zero-length one at midnight,
    // yesterday and tomorrow all fall outside.
    refresh({timed("ends-at-from", "", "2026-03-01T22:00:00Z", "2026-03-02T00:00:00Z"),
             timed("zero-at-from", "", "2026-03-02T00:00:00Z", "2026-03-02T00:00:00Z"),
             timed("eight", "", "2026-03-02T08:00:00Z", "2026-03-02T09:00:00Z"),
             timed("eight-b", "", "2026-03-02T08:00:00Z", "2026-03-02T08:30:00Z"),
             allDay("today", "", "2026-03-02", "2026-03-03"), allDay("yesterday", "", "2026-03-01", "2026-03-02"),
             allDay("tomorrow", "", "2026-03-03", "2026-03-04")});
    get(store->calendar().replaceCalendars({CalendarInfo(kConn, kCal, QStringLiteral("Work"), std::nullopt, true),
                                 CalendarInfo(kConn, QStringLiteral("hidden"), QStringLiteral("H"), std::nullopt, false)},
                                kConn));
    // This calendar isn't selected, so its event stays out of the range although the time fits. By
    // key it can still be read.
    refresh({timed("hid", "", "2026-03-02T08:00:00Z", "2026-03-02T09:00:00Z", {}, QStringLiteral("hidden"))}, {}, {},
            std::nullopt, QStringLiteral("hidden"));
    // Without a note that shows it, the removal in the next line would delete the row, and there
    // would be no tombstone to find in the range.
    showInNote(key("eight-b"));
    refresh({}, {key("eight-b")});

    const auto found = get(store->calendar().events(at("2026-03-02T00:00:00Z"), at("2026-03-03T00:00:00Z"), true, QTimeZone::utc()));
    QStringList keys;
    for (const CalendarEvent &e : found)
        keys.append(e.providerEventID);
    // The all-day event comes first because it sorts at midnight. The two at 08:00 aren't ordered
    // by their end: "eight" lasts until 09:00 and still comes before "eight-b", which ends at
    // 08:30.
    EXPECT_EQ(keys, QStringList({QStringLiteral("today"), QStringLiteral("eight"), QStringLiteral("eight-b")}));
    EXPECT_TRUE(found[2].removedAt);
    EXPECT_TRUE(get(store->calendar().event(key("hid", QStringLiteral("hidden")))));
}

TEST_F(CalendarStore, SearchEscapesPatternsAndMatchesAttendeesByName)
{
    // The titles are chosen to catch unescaped patterns: as a wildcard, the % in "50%" would also
    // find "500", and the _ in "a_b" would find "axb".
    refresh({timed("pct", "Sales up 50%", "2026-03-03T10:00:00Z", "2026-03-03T11:00:00Z"),
             timed("num", "Sales up 500", "2026-03-03T10:00:00Z", "2026-03-03T11:00:00Z"),
             timed("axb", "axb review", "2026-03-03T10:00:00Z", "2026-03-03T11:00:00Z"),
             timed("ann", "Lunch", "2026-03-04T10:00:00Z", "2026-03-04T11:00:00Z", {QStringLiteral("Ann \"Bo\"")}),
             timed("old", "Lunch", "2026-02-20T10:00:00Z", "2026-02-20T11:00:00Z"),
             timed("slash", "C:\\temp", "2026-03-05T10:00:00Z", "2026-03-05T11:00:00Z")});
    struct Case {
        const char *query;
        int limit;
        QStringList want;
    };
    // Attendees are stored as a JSON list, so "[" and "," would match its punctuation if the raw
    // text were searched, and the quotes in "bo" would miss because JSON escapes them. For "lunch"
    // the event of 4 March comes before that of 20 February, as the clock stands at 2 March. The
    // empty query lists what is coming up: three events share the first time, and the limit of 2
    // keeps "axb" and "num", in order of id.
    const Case cases[] = {
        {"50%", 50, {QStringLiteral("pct")}},
        {"a_b", 50, {}},
        {"AXB", 50, {QStringLiteral("axb")}},
        {"[", 50, {}},
        {",", 50, {}},
        {"\"bo\"", 50, {QStringLiteral("ann")}},
        {"\\t", 50, {QStringLiteral("slash")}},
        {"lunch", 50, {QStringLiteral("ann"), QStringLiteral("old")}},
        {"lunch", 1, {QStringLiteral("ann")}},
        {"", 2, {QStringLiteral("axb"), QStringLiteral("num")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        QStringList got;
        for (const CalendarEvent &e : get(store->calendar().searchEvents(QString::fromUtf8(c.query), c.limit)))
            got.append(e.providerEventID);
        EXPECT_EQ(got, c.want);
    }
}

// A document of one paragraph and the cards of the links.
DocNode withCards(const std::vector<QString> &linkIDs)
{
    std::vector<Block> blocks;
    Block text;
    text.inlines.push_back(Inline::run(QStringLiteral("Notes")));
    blocks.push_back(text);
    // A card names a link, not an event. The event is reached only through the link's row, so a
    // document may carry a card whose link doesn't exist yet.
    for (const QString &id : linkIDs) {
        Block card;
        card.kind = BlockKind::eventRef(EventBlock{id, false});
        blocks.push_back(card);
    }
    return Blocks::build(blocks);
}

TEST_F(CalendarStore, LinkingFollowsTheCardsOfStoredDocuments)
{
    const QString note = get(store->notes().createNote(std::nullopt, QStringLiteral("Plan"))).id;
    const QString other = get(store->notes().createNote(std::nullopt, QStringLiteral("Other"))).id;
    const QString link = ID::make();
    // The number 5 is the sequence of the document saved along with the link. No event "a" has
    // been stored: the key of a provider's event is accepted without a row.
    const CalendarLink made = get(store->calendar().linkEvent(key("a"), note, link, withCards({link}), 5));
    EXPECT_EQ(made.eventKey, key("a"));
    EXPECT_EQ(get(store->calendar().calendarLinks(note)), std::vector<CalendarLink>{made});

    // The same link id again returns the first link and stores no document.
    EXPECT_EQ(get(store->calendar().linkEvent(key("b"), other, link, withCards({}), 6)), made);
    // The second call named another note and a document without the card. Had either been used,
    // the first note would have lost its link.
    EXPECT_EQ(get(store->calendar().calendarLinks(note)).size(), 1u);

    // A stale sequence: the link is made, the document is not stored.
    const QString stale = ID::make();
    get(store->calendar().linkEvent(key("a"), note, stale, withCards({link, stale}), 5));
    // Sequence 5 is already used by the first save, so this document isn't newer. Asked by note,
    // the new link doesn't show, since no stored document has its card; asked by id, it is there.
    EXPECT_EQ(get(store->calendar().calendarLinks(note)).size(), 1u);
    EXPECT_EQ(get(store->calendar().calendarLinks(std::vector<QString>{stale})).size(), 1u);

    // The card in two notes: dropping it from the owner moves the link; from both, it dies.
    get(store->notes().saveDocument(other, withCards({link})));
    get(store->notes().saveDocument(note, withCards({})));
    // The order of the two saves matters. The other note gets the card first, so the link has
    // somewhere to go when its owner drops it; the other way round there would be no card left to
    // follow.
    auto now = get(store->calendar().calendarLinks(std::vector<QString>{link}));
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].noteID, other);
    EXPECT_TRUE(now[0].isLive());
    EXPECT_EQ(get(store->calendar().linkedNoteIDs(key("a"))), std::vector<QString>{other});
    get(store->notes().trashNote(other));
    // A note in the trash no longer counts as linked, but the links themselves remain: the moved
    // one and the stale one make 2.
    EXPECT_TRUE(get(store->calendar().linkedNoteCounts({key("a")})).empty());
    EXPECT_EQ(get(store->calendar().calendarLinksOfEvent(key("a"))).size(), 2u);
    get(store->notes().emptyTrash());
    now = get(store->calendar().calendarLinks(std::vector<QString>{link}));
    // Emptying the trash removes the last document with the card. The link ends but can still be
    // read by its id.
    EXPECT_FALSE(now[0].isLive());
}

TEST_F(CalendarStore, LinkKeysAndIdsAreChecked)
{
    const QString note = get(store->notes().createNote(std::nullopt, QStringLiteral("Plan"))).id;
    const QString local = ID::make();
    // Inserts a local event that is already deleted; ?2 serves as start, sort and deletion time
    // alike.
    onDB([&](Connection &db) {
        db.execute("INSERT INTO local_events (id, title, all_day, start_at, end_at, time_zone, sort_start, created_at,"
                   " updated_at, deleted_at) VALUES (?1, 'Trip', 0, ?2, ?3, 'UTC', ?2, ?2, ?2, ?2)",
                   {local, QStringLiteral("2026-03-02T10:00:00.000Z"), QStringLiteral("2026-03-02T11:00:00.000Z")});
    });
    // A deleted local event can still be linked, because its row exists. The two refusals that
    // follow are for ids with no row behind them.
    EXPECT_TRUE(get(store->calendar().linkEvent(LocalCalendar::key(local), note, ID::make())).isLive());
    EXPECT_EQ(refusal<CalendarStoreError>([&] { get(store->calendar().linkEvent(LocalCalendar::key(ID::make()), note, ID::make())); }),
              CalendarStoreError::unknownEvent);
    EXPECT_EQ(refusal<CalendarStoreError>([&] { get(store->calendar().linkEvent(QStringLiteral("local/tovranotes/x"), note, ID::make())); }),
              CalendarStoreError::unknownEvent);
    // An id in capitals is refused, so the same id can't be stored in two spellings.
    EXPECT_EQ(refusal<TaskError>([&] { get(store->calendar().linkEvent(key("a"), note, ID::make().toUpper())); }),
              TaskError::invalidID);
    // A provider's key is stored as given, though no event "a" exists here. Only keys of local
    // events are looked up first.
    const QString external = ID::make();
    get(store->calendar().linkEvent(key("a"), note, external));
    EXPECT_EQ(column("SELECT external_key FROM calendar_links WHERE id = ?", external), key("a"));
}

TEST_F(CalendarStore, OneMeetingNotePerCreationKey)
{
    refresh({timed("m", "Review", "2026-03-02T10:00:00Z", "2026-03-02T11:00:00Z")});
    const CalendarEvent event = *get(store->calendar().event(key("m")));
    // The creation key makes the call repeatable: the second call with "k1" returns the first note
    // and creates no other.
    const NoteSummary first = get(store->calendar().createMeetingNote(event, std::nullopt, QStringLiteral("k1"), QTimeZone::utc()));
    const NoteSummary again = get(store->calendar().createMeetingNote(event, std::nullopt, QStringLiteral("k1"), QTimeZone::utc()));
    EXPECT_EQ(again.id, first.id);
    EXPECT_TRUE(first.title.startsWith(QStringLiteral("Review")));
    // An event without notes is absent from the map; it isn't listed with a count of 0.
    EXPECT_EQ(get(store->calendar().linkedNoteCounts({key("m"), key("none")})), (std::map<QString, int>{{key("m"), 1}}));
    const auto links = get(store->calendar().calendarLinks(first.id));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].isLive());

    // A missing local event rolls the new note back.
    CalendarEvent ghost = event;
    ghost.key = LocalCalendar::key(ID::make());
    const auto before = get(store->search().counts()).all;
    EXPECT_EQ(refusal<CalendarStoreError>(
                  [&] { get(store->calendar().createMeetingNote(ghost, std::nullopt, QStringLiteral("k2"), QTimeZone::utc())); }),
              CalendarStoreError::unknownEvent);
    // An equal count shows that the note didn't stay behind without its link.
    EXPECT_EQ(get(store->search().counts()).all, before);
}

// A valid draft in UTC with both optional fields empty, so a test can break one thing at a time.
LocalEventDraft draftAt(const char *title, const char *start, const char *end)
{
    return {QString::fromUtf8(title), EventTime::timed(at(start), at(end), QStringLiteral("UTC")), std::nullopt,
            std::nullopt};
}

TEST_F(CalendarStore, LocalEventCommandsRunOncePerOperation)
{
    const QString id = ID::make();
    const QString op = ID::make();
    const LocalEventDraft draft = draftAt("Trip", "2026-03-02T10:00:00Z", "2026-03-02T11:00:00Z");
    const CalendarEvent created = get(store->calendar().createLocalEvent(draft, id, op));
    EXPECT_EQ(created.key, LocalCalendar::key(id));
    EXPECT_EQ(created.revision, QStringLiteral("1"));
    // Counts the recorded operations, to show which calls leave a record and which don't.
    const auto operations = [&] {
        return onDB([](Connection &db) {
            return *db.queryOne("SELECT count(*) FROM operations WHERE entity = 'local_event'", {},
                                [](const Row &r) { return r.integer(0); });
        });
    };
    const auto refused = [](auto &&f) { return refusal<LocalEventError>(f).value_or(LocalEventError{}).kind; };

    // The same operation with the same id and draft is a repeat and gives the stored event back.
    // With another draft or another id it is a conflict, since the operation already stands for
    // something else.
    EXPECT_EQ(get(store->calendar().createLocalEvent(draft, id, op)), created);
    EXPECT_EQ(refused([&] { get(store->calendar().createLocalEvent(draftAt("Other", "2026-03-02T10:00:00Z", "2026-03-02T11:00:00Z"), id, op)); }),
              LocalEventError::Kind::operationConflict);
    EXPECT_EQ(refused([&] { get(store->calendar().createLocalEvent(draft, ID::make(), op)); }),
              LocalEventError::Kind::operationConflict);
    // An existing id under a new operation: the stored event, no record.
    EXPECT_EQ(get(store->calendar().createLocalEvent(draftAt("New", "2026-03-03T10:00:00Z", "2026-03-03T11:00:00Z"), id, ID::make())),
              created);
    // One record after five calls: the repeat, the two conflicts and the call with an existing id
    // added none.
    EXPECT_EQ(operations(), 1);

    // The third argument is the revision the caller expects. The event is at 1, so 0 is refused
    // and 1 passes, giving 2; nullopt skips the check and gives 3.
    EXPECT_EQ(refused([&] { get(store->calendar().updateLocalEvent(id, draft, 0, ID::make())); }), LocalEventError::Kind::conflict);
    EXPECT_EQ(get(store->calendar().updateLocalEvent(id, draft, 1, ID::make())).revision, QStringLiteral("2"));
    EXPECT_EQ(get(store->calendar().updateLocalEvent(id, draft, std::nullopt, ID::make())).revision, QStringLiteral("3"));
    EXPECT_EQ(refused([&] { get(store->calendar().deleteLocalEvent(ID::make(), ID::make())); }), LocalEventError::Kind::notFound);
    // Passes the current revision 3 and a fresh operation id, so the title is the only reason left
    // to refuse. A title of just a space counts as empty.
    const auto invalid = refusal<LocalEventError>(
        [&] { get(store->calendar().updateLocalEvent(id, draftAt(" ", "2026-03-02T10:00:00Z", "2026-03-02T11:00:00Z"), 3, ID::make())); });
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->problem, LocalEventDraft::Problem::emptyTitle);

    const CalendarEvent deleted = get(store->calendar().deleteLocalEvent(id, ID::make()));
    EXPECT_TRUE(deleted.removedAt);
    // Counted after the first deletion. The second one returns the same event, removal time
    // included, but still adds a record of its own, unlike creating an id that exists.
    const auto records = operations();
    EXPECT_EQ(get(store->calendar().deleteLocalEvent(id, ID::make())), deleted);
    EXPECT_EQ(operations(), records + 1);
    // Deleting leaves the row in place with a removal time, and that is what makes restoring
    // possible.
    EXPECT_TRUE(get(store->calendar().event(LocalCalendar::key(id)))->removedAt);
    EXPECT_FALSE(get(store->calendar().restoreLocalEvent(id, ID::make())).removedAt);
    EXPECT_EQ(refusal<TaskError>([&] { get(store->calendar().deleteLocalEvent(id, QStringLiteral("op"))); }), TaskError::invalidID);
}

TEST_F(CalendarStore, LocalEventTimeColumns)
{
    const QString day = ID::make(), timedID = ID::make();
    get(store->calendar().createLocalEvent({QStringLiteral("Holiday"), EventTime::allDay(LocalDate::parse(QStringLiteral("2026-03-10")).value(),
                                                                              LocalDate::parse(QStringLiteral("2026-03-11")).value()),
                                 std::nullopt, std::nullopt},
                                day, ID::make()));
    get(store->calendar().createLocalEvent(draftAt("Call", "2026-03-02T10:00:00.2Z", "2026-03-02T11:00:00Z"), timedID, ID::make()));
    // In SQL, joining with a NULL gives NULL, so the one comparison also shows that all three
    // columns are filled.
    EXPECT_EQ(column("SELECT start_date || ' ' || end_date || ' ' || sort_start FROM local_events WHERE id = ?", day),
              QStringLiteral("2026-03-10 2026-03-11 2026-03-10T00:00:00.000Z"));
    // The fraction .2 is written as .200: with the same number of digits everywhere, sorting the
    // text sorts the times.
    EXPECT_EQ(column("SELECT start_at || ' ' || sort_start FROM local_events WHERE id = ?", timedID),
              QStringLiteral("2026-03-02T10:00:00.200Z 2026-03-02T10:00:00.200Z"));
    // Local events join the day range and the search.
    const auto found = get(store->calendar().events(at("2026-03-02T00:00:00Z"), at("2026-03-03T00:00:00Z"), true, QTimeZone::utc()));
    // The holiday on 10 March lies outside this range, so only the call is found.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].key, LocalCalendar::key(timedID));
    EXPECT_EQ(get(store->calendar().searchEvents(QStringLiteral("holi"), 10)).size(), 1u);
}

TEST_F(CalendarStore, LocalEventsExportAndImport)
{
    const QString note = get(store->notes().createNote(std::nullopt, QStringLiteral("Plan"))).id;
    const QString kept = ID::make();
    get(store->calendar().createLocalEvent(draftAt("Kept", "2026-03-02T10:00:00Z", "2026-03-02T11:00:00Z"), kept, ID::make()));
    // The document with the card is saved before its link exists; the import below then finds the
    // card waiting.
    const QString fresh = ID::make(), linked = ID::make(), orphan = ID::make();
    get(store->notes().saveDocument(note, withCards({linked})));

    LibraryArchive::LocalEventEntry entry{fresh, draftAt("Fresh", "2026-03-04T10:00:00Z", "2026-03-04T11:00:00Z"), 0,
                                          at("2026-01-01T00:00:00Z"), at("2026-01-02T00:00:00Z"), std::nullopt};
    // Has the id of an event already in the library. Import doesn't overwrite: "Kept" keeps its
    // title, and only the fresh event is counted.
    LibraryArchive::LocalEventEntry existing = entry;
    existing.id = kept;
    existing.draft.title = QStringLiteral("Replaced");
    // The first link comes marked as deleted on 5 January, but its card is in the note, so it is
    // brought back to life. The second names a note that doesn't exist and is left out.
    const int added = get(store->calendar().importLocalEvents(
        {entry, existing},
        {{linked, note, fresh, at("2026-01-01T00:00:00Z"), at("2026-01-05T00:00:00Z")},
         {orphan, ID::make(), fresh, at("2026-01-01T00:00:00Z"), std::nullopt}}));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(get(store->calendar().localEvent(kept))->title, QStringLiteral("Kept"));
    EXPECT_EQ(get(store->calendar().localEvent(fresh))->revision, QStringLiteral("1"));

    const auto links = get(store->calendar().allLocalEventLinks());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].id, linked);
    EXPECT_FALSE(links[0].deletedAt); // its card is in the note
    const auto events = get(store->calendar().allLocalEvents());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, fresh); // created earlier
    // Import keeps the given creation time and doesn't use the clock. That is also why the fresh
    // event sorts before "Kept", which was created at the clock's time in March.
    EXPECT_EQ(events[0].createdAt, at("2026-01-01T00:00:00Z"));
}

TEST(CalendarReader, EscapesLikePatternsInOrder)
{
    // The backslash has to be doubled before the others are escaped. With % first, \% would become
    // \\% and then \\\\%, which LIKE reads as two backslashes followed by an open wildcard.
    EXPECT_EQ(CalendarReader::escapedLike(QStringLiteral("a\\%_b")), QStringLiteral("a\\\\\\%\\_b"));
}

} // namespace
} // namespace tovra
