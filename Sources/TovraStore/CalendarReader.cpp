/*
 * Runs the SQL for calendars, events and links and decodes each row into a model value, keeping no
 * state between calls except statement texts built once. Time-range reads work in two stages: SQL
 * narrows the candidates with generous bounds, then the exact overlap is decided in the caller's
 * time zone. Search first ranks ids across mirrored and local events, then loads each hit through
 * the single-event reads. For links, calendar_blocks says which notes hold a card, while
 * calendar_links holds the link's own data and deletion mark.
 */
#include "TovraStore/CalendarReader.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraStore/CalendarRows.h"
#include "TovraStore/Rows.h"
#include "TovraStore/StoreWriter.h"

#include <algorithm>

namespace tovra::CalendarReader {

namespace {

// Qualifies each name in a comma-separated column list: "key, title" with "e." becomes "e.key,
// e.title". The join with calendars needs this, since both tables have connection_id and
// calendar_id. The list must hold plain names; an expression with a comma inside would be cut
// apart.
QString prefixed(const char *columns, const QString &alias)
{
    QStringList out;
    for (const QString &c : QString::fromLatin1(columns).split(QLatin1Char(',')))
        out.append(alias + c.trimmed());
    return out.join(QStringLiteral(", "));
}

// Keeps the rows that decoded, in query order, and drops the empty ones, so one bad row doesn't
// fail the whole read.
template <typename T>
void appendDecoded(std::vector<T> &out, std::vector<std::optional<T>> rows)
{
    for (auto &row : rows)
        if (row)
            out.push_back(std::move(*row));
}

} // namespace

std::vector<CalendarConnection> connections(Connection &db)
{
    std::vector<CalendarConnection> out;
    appendDecoded(out, db.query("SELECT id, provider, account, status, last_success, last_error"
                                " FROM calendar_connections ORDER BY created_at, id",
                                {}, Rows::connection));
    return out;
}

std::vector<CalendarInfo> calendars(Connection &db, const std::optional<QString> &connectionID)
{
    // Shared by both queries below, so their column lists must keep the same order.
    const auto decode = [](const Row &r) {
        return CalendarInfo(r.text(0), r.text(1), r.text(2), r.optionalText(3), r.integer(4) != 0);
    };
    if (connectionID)
        return db.query("SELECT connection_id, calendar_id, name, color, selected FROM calendars"
                        " WHERE connection_id = ? ORDER BY name COLLATE NOCASE",
                        {*connectionID}, decode);
    return db.query("SELECT connection_id, calendar_id, name, color, selected FROM calendars"
                    " ORDER BY connection_id, name COLLATE NOCASE",
                    {}, decode);
}

// The row and its column can each be absent; value_or folds the two cases together. A caller can't
// tell an unknown calendar from one without a cursor.
std::optional<QString> cursor(Connection &db, const QString &connectionID, const QString &calendarID)
{
    return db
        .queryOne("SELECT cursor FROM calendars WHERE connection_id = ? AND calendar_id = ?", {connectionID, calendarID},
                  [](const Row &r) { return r.optionalText(0); })
        .value_or(std::nullopt);
}

// Folds a missing row and a NULL time into the same empty result, as cursor() does.
std::optional<Instant> cursorWindowEnd(Connection &db, const QString &connectionID, const QString &calendarID)
{
    return db
        .queryOne("SELECT cursor_window_end FROM calendars WHERE connection_id = ? AND calendar_id = ?",
                  {connectionID, calendarID}, [](const Row &r) { return Rows::optionalTime(r, 0); })
        .value_or(std::nullopt);
}

// Unlike the two single reads, this shows whether a calendar exists: one with neither value still
// has an entry, holding an empty pair.
std::map<QString, std::pair<std::optional<QString>, std::optional<Instant>>> cursors(Connection &db,
                                                                                    const QString &connectionID)
{
    std::map<QString, std::pair<std::optional<QString>, std::optional<Instant>>> out;
    const auto rows = db.query("SELECT calendar_id, cursor, cursor_window_end FROM calendars WHERE connection_id = ?",
                               {connectionID}, [](const Row &r) {
                                   return std::make_pair(r.text(0), std::make_pair(r.optionalText(1), Rows::optionalTime(r, 2)));
                               });
    for (const auto &[calendarID, cursor] : rows)
        out[calendarID] = cursor;
    return out;
}

// Filters on neither removed_at nor the calendar's selected flag, so events of hidden calendars
// are returned too.
std::vector<CalendarEvent> cachedEvents(Connection &db, const QString &connectionID, const QString &calendarID)
{
    std::vector<CalendarEvent> out;
    appendDecoded(out, db.query(QStringLiteral("SELECT %1 FROM calendar_events WHERE connection_id = ? AND calendar_id = ?")
                                    .arg(QLatin1String(Rows::kEventColumns))
                                    .toStdString(),
                                {connectionID, calendarID}, Rows::event));
    return out;
}

// The SQL bounds may let too much through but must not lose an event, since the overlap check
// afterwards can only discard. Both queries bind the same three values by number, so ?1, ?2 and ?3
// must mean the same in each.
std::vector<CalendarEvent> events(Connection &db, Instant from, Instant to, bool includeLocal, const QTimeZone &zone)
{
    // The extra day leaves room for all-day events, whose real start depends on the zone. The
    // bounds are compared as text, so they must be written in the same stamp format as the stored
    // columns.
    const QString upper = StoreWriter::stamp(to.adding(86400)).text;
    const QString lower = StoreWriter::stamp(from).text;
    // All-day events are compared by date, and the local date can be a day behind UTC. For a
    // `from` at 03:00 UTC on the 10th the bound is the 9th, so an event with end_date on the 10th
    // still reaches the overlap check, as it should where it is still the evening of the 9th.
    const QString lowerDate = LocalDate::in(from, QTimeZone::utc()).addingDays(-1).description();
    static const std::string calendarSQL =
        QStringLiteral("SELECT %1 FROM calendar_events e JOIN calendars c ON c.connection_id = e.connection_id"
                       " AND c.calendar_id = e.calendar_id WHERE c.selected = 1 AND e.sort_start < ?1"
                       " AND ((e.all_day = 0 AND e.end_at > ?2) OR (e.all_day = 1 AND e.end_date > ?3))")
            .arg(prefixed(Rows::kEventColumns, QStringLiteral("e.")))
            .toStdString();
    static const std::string localSQL =
        QStringLiteral("SELECT %1 FROM local_events WHERE deleted_at IS NULL AND sort_start < ?1"
                       " AND ((all_day = 0 AND end_at > ?2) OR (all_day = 1 AND end_date > ?3))")
            .arg(QLatin1String(Rows::kLocalEventColumns))
            .toStdString();
    std::vector<CalendarEvent> found;
    appendDecoded(found, db.query(calendarSQL, {upper, lower, lowerDate}, Rows::event));
    if (includeLocal)
        appendDecoded(found, db.query(localSQL, {upper, lower, lowerDate}, Rows::localEvent));
    std::vector<CalendarEvent> out;
    // Decides membership exactly, removing what the widened bounds let in.
    for (CalendarEvent &e : found)
        if (e.time.overlaps(from, to, zone))
            out.push_back(std::move(e));
    // Sorted again here because the start of an all-day event depends on `zone` and the two
    // queries were simply appended. The key settles equal starts, which keeps the order stable
    // between calls.
    std::stable_sort(out.begin(), out.end(), [&](const CalendarEvent &a, const CalendarEvent &b) {
        const Instant sa = a.time.sortStart(zone);
        const Instant sb = b.time.sortStart(zone);
        return sa != sb ? sa < sb : a.key < b.key;
    });
    return out;
}

// A missing row and one that doesn't decode both give an empty result.
std::optional<CalendarEvent> localEvent(Connection &db, const QString &id)
{
    static const std::string sql =
        QStringLiteral("SELECT %1 FROM local_events WHERE id = ?").arg(QLatin1String(Rows::kLocalEventColumns)).toStdString();
    return db.queryOne(sql, {id}, Rows::localEvent).value_or(std::nullopt);
}

std::optional<CalendarEvent> event(Connection &db, const QString &key)
{
    // A local key is looked up in local_events alone; if no id can be read from it, the result is
    // empty without trying the mirror.
    if (LocalCalendar::isLocalKey(key)) {
        const auto id = LocalCalendar::eventID(key);
        return id ? localEvent(db, *id) : std::nullopt;
    }
    static const std::string sql =
        QStringLiteral("SELECT %1 FROM calendar_events WHERE key = ?").arg(QLatin1String(Rows::kEventColumns)).toStdString();
    return db.queryOne(sql, {key}, Rows::event).value_or(std::nullopt);
}

// The backslash has to be escaped first. Done last, it would double the ones just added: "50%"
// would become "50\%" and then "50\\%", a literal backslash followed by a live wildcard.
QString escapedLike(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    out.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return out;
}

// Ordering and LIMIT apply to the union, so mirrored and local events compete for the same places
// by their distance in days from `now`, past or future alike. An empty query gives the pattern
// "%%", which matches any title that isn't NULL.
std::vector<CalendarEvent> searchEvents(Connection &db, const QString &query, int limit, Instant now)
{
    // For a local hit `id` is the row id, otherwise the event key, so `local` decides which read
    // can load it.
    struct Hit {
        bool local;
        QString id;
    };
    // Attendees are matched one name at a time, so that the JSON punctuation of the stored
    // list never matches.
    const auto hits = db.query(
        "SELECT local, id FROM (SELECT 0 AS local, e.key AS id, e.sort_start AS sort_start FROM calendar_events e JOIN calendars c"
        " ON c.connection_id = e.connection_id AND c.calendar_id = e.calendar_id"
        " WHERE c.selected = 1 AND e.removed_at IS NULL AND (e.title LIKE ?1 ESCAPE '\\'"
        " OR e.location LIKE ?1 ESCAPE '\\' OR EXISTS (SELECT 1 FROM json_each(e.attendees) a"
        " WHERE a.type = 'text' AND a.value LIKE ?1 ESCAPE '\\'))"
        " UNION ALL SELECT 1, id, sort_start FROM local_events WHERE deleted_at IS NULL"
        " AND (title LIKE ?1 ESCAPE '\\' OR location LIKE ?1 ESCAPE '\\'))"
        " ORDER BY abs(julianday(sort_start) - julianday(?2)), id LIMIT ?3",
        {QLatin1Char('%') + escapedLike(query) + QLatin1Char('%'), StoreWriter::stamp(now).text,
         SQLValue::integer(limit)},
        [](const Row &r) { return Hit{r.integer(0) != 0, r.text(1)}; });
    std::vector<CalendarEvent> out;
    // Loading one by one keeps the ranking. A hit that doesn't decode is dropped after the limit
    // was applied, so the result can be shorter than `limit` although more events match.
    for (const Hit &hit : hits) {
        auto e = hit.local ? localEvent(db, hit.id) : event(db, hit.id);
        if (e)
            out.push_back(std::move(*e));
    }
    return out;
}

// Goes through calendar_blocks rather than calendar_links.note_id, because a card can stand in
// several notes while the link names one owner.
std::vector<CalendarLink> linksOfNote(Connection &db, const QString &noteID)
{
    return db.query("SELECT id, note_id, event_key, created_at, deleted_at FROM calendar_links"
                    " WHERE id IN (SELECT link_id FROM calendar_blocks WHERE note_id = ?) ORDER BY created_at, id",
                    {noteID}, Rows::link);
}

std::vector<CalendarLink> linksOfEvent(Connection &db, const QString &eventKey)
{
    return db.query("SELECT id, note_id, event_key, created_at, deleted_at FROM calendar_links"
                    " WHERE event_key = ? AND deleted_at IS NULL ORDER BY created_at",
                    {eventKey}, Rows::link);
}

// The ids travel as one JSON parameter, so the statement stays the same for any number of them.
// Unknown ids are absent from the result, and a repeated id gives its link once.
std::vector<CalendarLink> links(Connection &db, const std::vector<QString> &ids)
{
    return db.query("SELECT id, note_id, event_key, created_at, deleted_at FROM calendar_links"
                    " WHERE id IN (SELECT value FROM json_each(?))",
                    {StoreWriter::jsonArray(ids)}, Rows::link);
}

// Counts notes, not cards: if two links of an event both have cards in note A and one also has a
// card in note B, the count is 2.
std::map<QString, int> linkedNoteCounts(Connection &db, const std::vector<QString> &eventKeys)
{
    std::map<QString, int> out;
    db.query("SELECT l.event_key, count(DISTINCT b.note_id) FROM calendar_links l"
             " JOIN calendar_blocks b ON b.link_id = l.id JOIN notes n ON n.id = b.note_id"
             " WHERE n.deleted_at IS NULL AND l.event_key IN (SELECT value FROM json_each(?)) GROUP BY l.event_key",
             {StoreWriter::jsonArray(eventKeys)}, [&](const Row &r) {
                 out[r.text(0)] = int(r.integer(1));
                 return 0;
             });
    return out;
}

// Uses the same joins and trash filter as linkedNoteCounts, so the list has as many ids as the
// count given there for this event.
std::vector<QString> linkedNoteIDs(Connection &db, const QString &eventKey)
{
    return db.query("SELECT DISTINCT n.id FROM calendar_links l JOIN calendar_blocks b ON b.link_id = l.id"
                    " JOIN notes n ON n.id = b.note_id WHERE n.deleted_at IS NULL AND l.event_key = ?"
                    " ORDER BY n.updated_at DESC, n.id",
                    {eventKey}, [](const Row &r) { return r.text(0); });
}

std::vector<LibraryArchive::LocalEventEntry> allLocalEvents(Connection &db)
{
    // created_at comes after the shared columns, so adding a column to that list moves its
    // position for the decoder.
    static const std::string sql = QStringLiteral("SELECT %1, created_at FROM local_events ORDER BY created_at, id")
                                       .arg(QLatin1String(Rows::kLocalEventColumns))
                                       .toStdString();
    std::vector<LibraryArchive::LocalEventEntry> out;
    db.query(sql, {}, [&](const Row &r) {
        if (auto entry = Rows::localEventEntry(r))
            out.push_back(std::move(*entry));
        return 0;
    });
    return out;
}

// The NOT NULL condition leaves out links to external events and ensures that the third column has
// an id to read. Deleted links are included with their deletion time.
std::vector<LibraryArchive::LocalEventLink> allLocalEventLinks(Connection &db)
{
    return db.query("SELECT id, note_id, local_event_id, created_at, deleted_at FROM calendar_links"
                    " WHERE local_event_id IS NOT NULL ORDER BY created_at, id",
                    {}, [](const Row &r) {
                        return LibraryArchive::LocalEventLink{r.text(0), r.text(1), r.text(2),
                                                              Rows::requiredTime(r, 3), Rows::optionalTime(r, 4)};
                    });
}

} // namespace tovra::CalendarReader
