/*
 * Carries calendar calls to the store's database connections: reads become jobs on the reader's
 * queue, writes jobs on the writer's, and the caller gets a future at once. Arguments are captured
 * by value because a job can run after the caller's variables are gone; `this` stays valid because
 * the store's destructor waits for counted jobs. Writes land in the order they were issued, but a
 * read issued after a write is on another queue and may run first, so a caller that must see its
 * write waits for that future. A search and the two calls that prepare content take a longer path.
 */
#include "TovraStore/NoteStore.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraStore/CalendarLinkWriter.h"
#include "TovraStore/CalendarReader.h"
#include "TovraStore/LocalEventWriter.h"
#include "TovraStore/CalendarWriter.h"

namespace tovra {

QFuture<std::vector<CalendarConnection>> NoteStoreCalendar::calendarConnections()
{
    // The connection is fetched inside the job, so it is touched on the reader's own thread and
    // not on the caller's.
    return m_store.onReader([this] { return CalendarReader::connections(m_store.m_reader->db()); });
}

QFuture<void> NoteStoreCalendar::saveCalendarConnection(const CalendarConnection &connection)
{
    // A CalendarWriter is made for this one job around the shared writer, so nothing is kept in it
    // between calls.
    return m_store.onWriter([this, connection] { CalendarWriter(*m_store.m_writer).saveConnection(connection); });
}

QFuture<void> NoteStoreCalendar::updateCalendarConnectionStatus(const CalendarConnection &connection)
{
    return m_store.onWriter([this, connection] { CalendarWriter(*m_store.m_writer).updateConnectionStatus(connection); });
}

QFuture<void> NoteStoreCalendar::removeCalendarConnection(const QString &id, bool removeCachedEvents)
{
    return m_store.onWriter([this, id, removeCachedEvents] { CalendarWriter(*m_store.m_writer).removeConnection(id, removeCachedEvents); });
}

// An absent connectionID is passed on as absent, not turned into an empty string.
QFuture<std::vector<CalendarInfo>> NoteStoreCalendar::calendars(const std::optional<QString> &connectionID)
{
    return m_store.onReader([this, connectionID] { return CalendarReader::calendars(m_store.m_reader->db(), connectionID); });
}

QFuture<void> NoteStoreCalendar::replaceCalendars(const std::vector<CalendarInfo> &calendars, const QString &connectionID)
{
    // The whole list goes over in a single job, so no other queued write can run in the middle of
    // the replacement.
    return m_store.onWriter([this, calendars, connectionID] { CalendarWriter(*m_store.m_writer).replaceCalendars(calendars, connectionID); });
}

QFuture<void> NoteStoreCalendar::setCalendarSelected(const QString &connectionID, const QString &calendarID, bool selected)
{
    // Quick toggles keep their order: selecting and then deselecting a calendar queues true before
    // false, so false is what remains.
    return m_store.onWriter([this, connectionID, calendarID, selected] { CalendarWriter(*m_store.m_writer).setCalendarSelected(connectionID, calendarID, selected); });
}

QFuture<std::optional<QString>> NoteStoreCalendar::calendarCursor(const QString &connectionID, const QString &calendarID)
{
    return m_store.onReader([this, connectionID, calendarID] { return CalendarReader::cursor(m_store.m_reader->db(), connectionID, calendarID); });
}

// This is a separate job from calendarCursor, so a refresh can be written between the two.
// calendarCursors fetches both parts of a cursor together.
QFuture<std::optional<Instant>> NoteStoreCalendar::calendarCursorWindowEnd(const QString &connectionID,
                                                                   const QString &calendarID)
{
    return m_store.onReader([this, connectionID, calendarID] { return CalendarReader::cursorWindowEnd(m_store.m_reader->db(), connectionID, calendarID); });
}

QFuture<std::map<QString, NoteStoreCalendar::StoredCursor>> NoteStoreCalendar::calendarCursors(const QString &connectionID)
{
    return m_store.onReader([this, connectionID] {
        std::map<QString, StoredCursor> out;
        // The loop owns the returned map for its whole run, so the first part of each pair can be
        // moved out instead of copied. A calendar that the reader doesn't return has no entry in
        // the result.
        for (auto &[calendarID, cursor] : CalendarReader::cursors(m_store.m_reader->db(), connectionID))
            out[calendarID] = StoredCursor{std::move(cursor.first), cursor.second};
        return out;
    });
}

// Events and cursor travel in one writer job, so no other queued write comes between them.
// `result` is taken by value and moved into the job, which spares a copy of a large refresh when
// the caller moves it in too.
QFuture<void> NoteStoreCalendar::applyCalendarRefresh(CalendarReconcile::Result result, const QString &connectionID,
                                              const QString &calendarID, const std::optional<QString> &cursor,
                                              bool keepCursor, const std::optional<Instant> &windowEnd)
{
    return m_store.onWriter([this, result = std::move(result), connectionID, calendarID, cursor, keepCursor, windowEnd] { CalendarWriter(*m_store.m_writer).applyRefresh(result, connectionID, calendarID, cursor, keepCursor, windowEnd); });
}

QFuture<std::vector<CalendarEvent>> NoteStoreCalendar::cachedEvents(const QString &connectionID, const QString &calendarID)
{
    return m_store.onReader([this, connectionID, calendarID] { return CalendarReader::cachedEvents(m_store.m_reader->db(), connectionID, calendarID); });
}

// The zone is captured with the range, so the read uses the one the caller passed even if the
// system's zone changes while the job waits.
QFuture<std::vector<CalendarEvent>> NoteStoreCalendar::events(Instant from, Instant to, bool includeLocal,
                                                      const QTimeZone &zone)
{
    return m_store.onReader([this, from, to, includeLocal, zone] { return CalendarReader::events(m_store.m_reader->db(), from, to, includeLocal, zone); });
}

QFuture<std::optional<CalendarEvent>> NoteStoreCalendar::event(const QString &key)
{
    return m_store.onReader([this, key] { return CalendarReader::event(m_store.m_reader->db(), key); });
}

// Runs on the pool first and enters the reader's queue from there, so its place among other reads
// is taken when the pool job gets that far, not when the call is made. A read issued just after a
// search can therefore finish before it.
QFuture<std::vector<CalendarEvent>> NoteStoreCalendar::searchEvents(const QString &query, int limit)
{
    return m_store.onPool([this, query, limit] {
        // The time comes from the store's clock, not the system's, so a store opened with a clock
        // of its own searches by that one. It is read before entering the reader's queue, which is
        // not held meanwhile.
        const Instant now = m_store.m_writer->now().date;
        // Capturing by reference is sound here because sync returns only after the lambda has run,
        // while `query`, `limit` and `now` still exist.
        return m_store.m_reader->queue().sync(
            [&] { return CalendarReader::searchEvents(m_store.m_reader->db(), query, limit, now); });
    });
}

QFuture<std::vector<CalendarLink>> NoteStoreCalendar::calendarLinks(const QString &noteID)
{
    return m_store.onReader([this, noteID] { return CalendarReader::linksOfNote(m_store.m_reader->db(), noteID); });
}

QFuture<std::vector<CalendarLink>> NoteStoreCalendar::calendarLinksOfEvent(const QString &eventKey)
{
    return m_store.onReader([this, eventKey] { return CalendarReader::linksOfEvent(m_store.m_reader->db(), eventKey); });
}

// The same name as the lookup by note, but this overload takes a list of link ids and resolves
// them in one job.
QFuture<std::vector<CalendarLink>> NoteStoreCalendar::calendarLinks(const std::vector<QString> &ids)
{
    return m_store.onReader([this, ids] { return CalendarReader::links(m_store.m_reader->db(), ids); });
}

// Takes all the keys at once, so a screen of events costs one job on the reader's queue instead of
// one for each event.
QFuture<std::map<QString, int>> NoteStoreCalendar::linkedNoteCounts(const std::vector<QString> &eventKeys)
{
    return m_store.onReader([this, eventKeys] { return CalendarReader::linkedNoteCounts(m_store.m_reader->db(), eventKeys); });
}

QFuture<std::vector<QString>> NoteStoreCalendar::linkedNoteIDs(const QString &eventKey)
{
    return m_store.onReader([this, eventKey] { return CalendarReader::linkedNoteIDs(m_store.m_reader->db(), eventKey); });
}

// Links an event to a note and can save the note's document in the same writer job. The place on
// the writer's queue is taken at the call, so a save issued afterwards lands after this one even
// when this document takes longer to prepare.
QFuture<CalendarLink> NoteStoreCalendar::linkEvent(const QString &eventKey, const QString &noteID, const QString &linkID,
                                           const std::optional<DocNode> &document,
                                           std::optional<std::uint64_t> sequence)
{
    // Needs no database and doesn't capture the store, so it can run on a pool thread, or on the
    // writer if that gets there first. Without a document the result stays absent, and the link is
    // made with no content to save.
    auto prepare = [document] {
        std::optional<PreparedDocument> prepared;
        if (document)
            prepared = PreparedDocument::prepare(*document);
        return prepared;
    };
    return m_store.preparedWrite(prepare, [this, eventKey, noteID, linkID, sequence](const std::optional<PreparedDocument> &prepared) {
        // Set by linkEvent to tell whether the document was written. It starts false, so a path
        // that doesn't touch it records no sequence.
        bool saved = false;
        CalendarLink link = CalendarLinkWriter(*m_store.m_writer).linkEvent(eventKey, noteID, linkID, prepared, sequence, saved);
        // The sequence is recorded only for a document that was really saved; otherwise a later
        // save could be judged against content that never reached the note. Both steps share one
        // job, so no other save slips between them, and an exception from linkEvent skips the
        // recording.
        if (saved)
            m_store.m_writer->recordSequence(noteID, sequence);
        return link;
    });
}

QFuture<NoteSummary> NoteStoreCalendar::createMeetingNote(const CalendarEvent &event, const std::optional<QString> &notebookID,
                                                  const QString &creationKey, const QTimeZone &zone)
{
    // Formats the title away from the writer where possible, with the application's default locale
    // at the time this runs. The event is captured once here and again by the write, since the two
    // parts can run on different threads.
    return m_store.preparedWrite([event, zone] { return MeetingNote::title(event, zone, QLocale()); },
                         [this, event, notebookID, creationKey](const QString &title) {
                             return CalendarLinkWriter(*m_store.m_writer).createMeetingNote(event, notebookID, creationKey,
                                                                                    title);
                         });
}

QFuture<std::optional<CalendarEvent>> NoteStoreCalendar::localEvent(const QString &id)
{
    return m_store.onReader([this, id] { return CalendarReader::localEvent(m_store.m_reader->db(), id); });
}

// The four local event calls differ only in the command they build; all go through writeLocalEvent
// with the caller's operationID. The command is built in the capture list, on the calling thread,
// so the draft is already copied when this returns.
QFuture<CalendarEvent> NoteStoreCalendar::createLocalEvent(const LocalEventDraft &draft, const QString &id,
                                                   const QString &operationID)
{
    return m_store.onWriter([this, command = LocalEventCommand{LocalEventCommand::Create{id, draft}}, operationID] { return LocalEventWriter(*m_store.m_writer).writeLocalEvent(command, operationID); });
}

QFuture<CalendarEvent> NoteStoreCalendar::updateLocalEvent(const QString &id, const LocalEventDraft &draft,
                                                   std::optional<std::int64_t> expectedRevision,
                                                   const QString &operationID)
{
    // An absent expectedRevision stays absent inside the command, so the writer can tell "no
    // expectation" from a revision of 0.
    return m_store.onWriter([this, command = LocalEventCommand{LocalEventCommand::Update{id, draft, expectedRevision}},
                   operationID] { return LocalEventWriter(*m_store.m_writer).writeLocalEvent(command, operationID); });
}

QFuture<CalendarEvent> NoteStoreCalendar::deleteLocalEvent(const QString &id, const QString &operationID)
{
    return m_store.onWriter([this, command = LocalEventCommand{LocalEventCommand::Delete{id}}, operationID] { return LocalEventWriter(*m_store.m_writer).writeLocalEvent(command, operationID); });
}

QFuture<CalendarEvent> NoteStoreCalendar::restoreLocalEvent(const QString &id, const QString &operationID)
{
    return m_store.onWriter([this, command = LocalEventCommand{LocalEventCommand::Restore{id}}, operationID] { return LocalEventWriter(*m_store.m_writer).writeLocalEvent(command, operationID); });
}

QFuture<std::vector<LibraryArchive::LocalEventEntry>> NoteStoreCalendar::allLocalEvents()
{
    return m_store.onReader([this] { return CalendarReader::allLocalEvents(m_store.m_reader->db()); });
}

// A job of its own, apart from allLocalEvents: a write committed between the two can make a link
// appear here whose event is not in the earlier list.
QFuture<std::vector<LibraryArchive::LocalEventLink>> NoteStoreCalendar::allLocalEventLinks()
{
    return m_store.onReader([this] { return CalendarReader::allLocalEventLinks(m_store.m_reader->db()); });
}

QFuture<int> NoteStoreCalendar::importLocalEvents(const std::vector<LibraryArchive::LocalEventEntry> &entries,
                                          const std::vector<LibraryArchive::LocalEventLink> &links)
{
    // Entries and links are handed over together, so no other queued write runs between the events
    // and the links that refer to them.
    return m_store.onWriter([this, entries, links] { return LocalEventWriter(*m_store.m_writer).importLocalEvents(entries, links); });
}

} // namespace tovra
