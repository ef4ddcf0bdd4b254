#include "TovraStore/NoteStore.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraStore/CalendarLinkWriter.h"
#include "TovraStore/CalendarReader.h"
#include "TovraStore/LocalEventWriter.h"
#include "TovraStore/CalendarWriter.h"

namespace tovra {

QFuture<std::vector<CalendarConnection>> NoteStore::calendarConnections()
{
    return onReader([this] { return CalendarReader::connections(m_reader->db()); });
}

QFuture<void> NoteStore::saveCalendarConnection(const CalendarConnection &connection)
{
    return onWriter([this, connection] { CalendarWriter(*m_writer).saveConnection(connection); });
}

QFuture<void> NoteStore::updateCalendarConnectionStatus(const CalendarConnection &connection)
{
    return onWriter([this, connection] { CalendarWriter(*m_writer).updateConnectionStatus(connection); });
}

QFuture<void> NoteStore::removeCalendarConnection(const QString &id, bool removeCachedEvents)
{
    return onWriter([this, id, removeCachedEvents] { CalendarWriter(*m_writer).removeConnection(id, removeCachedEvents); });
}

QFuture<std::vector<CalendarInfo>> NoteStore::calendars(const std::optional<QString> &connectionID)
{
    return onReader([this, connectionID] { return CalendarReader::calendars(m_reader->db(), connectionID); });
}

QFuture<void> NoteStore::replaceCalendars(const std::vector<CalendarInfo> &calendars, const QString &connectionID)
{
    return onWriter([this, calendars, connectionID] { CalendarWriter(*m_writer).replaceCalendars(calendars, connectionID); });
}

QFuture<void> NoteStore::setCalendarSelected(const QString &connectionID, const QString &calendarID, bool selected)
{
    return onWriter([this, connectionID, calendarID, selected] { CalendarWriter(*m_writer).setCalendarSelected(connectionID, calendarID, selected); });
}

QFuture<std::optional<QString>> NoteStore::calendarCursor(const QString &connectionID, const QString &calendarID)
{
    return onReader([this, connectionID, calendarID] { return CalendarReader::cursor(m_reader->db(), connectionID, calendarID); });
}

QFuture<std::optional<Instant>> NoteStore::calendarCursorWindowEnd(const QString &connectionID,
                                                                   const QString &calendarID)
{
    return onReader([this, connectionID, calendarID] { return CalendarReader::cursorWindowEnd(m_reader->db(), connectionID, calendarID); });
}

QFuture<void> NoteStore::applyCalendarRefresh(const CalendarReconcile::Result &result, const QString &connectionID,
                                              const QString &calendarID, const std::optional<QString> &cursor,
                                              bool keepCursor, const std::optional<Instant> &windowEnd)
{
    return onWriter([this, result, connectionID, calendarID, cursor, keepCursor, windowEnd] { CalendarWriter(*m_writer).applyRefresh(result, connectionID, calendarID, cursor, keepCursor, windowEnd); });
}

QFuture<std::vector<CalendarEvent>> NoteStore::cachedEvents(const QString &connectionID, const QString &calendarID)
{
    return onReader([this, connectionID, calendarID] { return CalendarReader::cachedEvents(m_reader->db(), connectionID, calendarID); });
}

QFuture<std::vector<CalendarEvent>> NoteStore::events(Instant from, Instant to, bool includeLocal,
                                                      const QTimeZone &zone)
{
    return onReader([this, from, to, includeLocal, zone] { return CalendarReader::events(m_reader->db(), from, to, includeLocal, zone); });
}

QFuture<std::optional<CalendarEvent>> NoteStore::event(const QString &key)
{
    return onReader([this, key] { return CalendarReader::event(m_reader->db(), key); });
}

QFuture<std::vector<CalendarEvent>> NoteStore::searchEvents(const QString &query, int limit)
{
    return onPool([this, query, limit] {
        const Instant now = m_writer->now().date;
        return m_reader->queue().sync(
            [&] { return CalendarReader::searchEvents(m_reader->db(), query, limit, now); });
    });
}

QFuture<std::vector<CalendarLink>> NoteStore::calendarLinks(const QString &noteID)
{
    return onReader([this, noteID] { return CalendarReader::linksOfNote(m_reader->db(), noteID); });
}

QFuture<std::vector<CalendarLink>> NoteStore::calendarLinksOfEvent(const QString &eventKey)
{
    return onReader([this, eventKey] { return CalendarReader::linksOfEvent(m_reader->db(), eventKey); });
}

QFuture<std::vector<CalendarLink>> NoteStore::calendarLinks(const std::vector<QString> &ids)
{
    return onReader([this, ids] { return CalendarReader::links(m_reader->db(), ids); });
}

QFuture<std::map<QString, int>> NoteStore::linkedNoteCounts(const std::vector<QString> &eventKeys)
{
    return onReader([this, eventKeys] { return CalendarReader::linkedNoteCounts(m_reader->db(), eventKeys); });
}

QFuture<std::vector<QString>> NoteStore::linkedNoteIDs(const QString &eventKey)
{
    return onReader([this, eventKey] { return CalendarReader::linkedNoteIDs(m_reader->db(), eventKey); });
}

QFuture<CalendarLink> NoteStore::linkEvent(const QString &eventKey, const QString &noteID, const QString &linkID,
                                           const std::optional<DocNode> &document,
                                           std::optional<std::uint64_t> sequence)
{
    auto prepare = [document] {
        std::optional<PreparedDocument> prepared;
        if (document)
            prepared = PreparedDocument::prepare(*document);
        return prepared;
    };
    return preparedWrite(prepare, [this, eventKey, noteID, linkID, sequence](const std::optional<PreparedDocument> &prepared) {
        bool saved = false;
        CalendarLink link = CalendarLinkWriter(*m_writer).linkEvent(eventKey, noteID, linkID, prepared, sequence, saved);
        if (saved)
            m_writer->recordSequence(noteID, sequence);
        return link;
    });
}

QFuture<NoteSummary> NoteStore::createMeetingNote(const CalendarEvent &event, const std::optional<QString> &notebookID,
                                                  const QString &creationKey, const QTimeZone &zone)
{
    return preparedWrite([event, zone] { return MeetingNote::title(event, zone, QLocale()); },
                         [this, event, notebookID, creationKey](const QString &title) {
                             return CalendarLinkWriter(*m_writer).createMeetingNote(event, notebookID, creationKey,
                                                                                    title);
                         });
}

QFuture<std::optional<CalendarEvent>> NoteStore::localEvent(const QString &id)
{
    return onReader([this, id] { return CalendarReader::localEvent(m_reader->db(), id); });
}

QFuture<CalendarEvent> NoteStore::createLocalEvent(const LocalEventDraft &draft, const QString &id,
                                                   const QString &operationID)
{
    return onWriter([this, command = LocalEventCommand{LocalEventCommand::Create{id, draft}}, operationID] { return LocalEventWriter(*m_writer).writeLocalEvent(command, operationID); });
}

QFuture<CalendarEvent> NoteStore::updateLocalEvent(const QString &id, const LocalEventDraft &draft,
                                                   std::optional<std::int64_t> expectedRevision,
                                                   const QString &operationID)
{
    return onWriter([this, command = LocalEventCommand{LocalEventCommand::Update{id, draft, expectedRevision}},
                   operationID] { return LocalEventWriter(*m_writer).writeLocalEvent(command, operationID); });
}

QFuture<CalendarEvent> NoteStore::deleteLocalEvent(const QString &id, const QString &operationID)
{
    return onWriter([this, command = LocalEventCommand{LocalEventCommand::Delete{id}}, operationID] { return LocalEventWriter(*m_writer).writeLocalEvent(command, operationID); });
}

QFuture<CalendarEvent> NoteStore::restoreLocalEvent(const QString &id, const QString &operationID)
{
    return onWriter([this, command = LocalEventCommand{LocalEventCommand::Restore{id}}, operationID] { return LocalEventWriter(*m_writer).writeLocalEvent(command, operationID); });
}

QFuture<std::vector<LibraryArchive::LocalEventEntry>> NoteStore::allLocalEvents()
{
    return onReader([this] { return CalendarReader::allLocalEvents(m_reader->db()); });
}

QFuture<std::vector<LibraryArchive::LocalEventLink>> NoteStore::allLocalEventLinks()
{
    return onReader([this] { return CalendarReader::allLocalEventLinks(m_reader->db()); });
}

QFuture<int> NoteStore::importLocalEvents(const std::vector<LibraryArchive::LocalEventEntry> &entries,
                                          const std::vector<LibraryArchive::LocalEventLink> &links)
{
    return onWriter([this, entries, links] { return LocalEventWriter(*m_writer).importLocalEvents(entries, links); });
}

} // namespace tovra
