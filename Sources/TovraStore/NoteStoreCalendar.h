// The calendar mirror (connections, calendars, cached events), the links between events and
// notes, and the application's own calendar; any thread.
#pragma once

#include "TovraCalendarModel/CalendarReconcile.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraSyncItems/LibraryArchive.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreCalendar {
public:
    explicit NoteStoreCalendar(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreCalendar(const NoteStoreCalendar &) = delete;
    NoteStoreCalendar &operator=(const NoteStoreCalendar &) = delete;

    QFuture<std::vector<CalendarConnection>> calendarConnections();
    QFuture<void> saveCalendarConnection(const CalendarConnection &connection);
    QFuture<void> updateCalendarConnectionStatus(const CalendarConnection &connection);
    QFuture<void> removeCalendarConnection(const QString &id, bool removeCachedEvents);
    QFuture<std::vector<CalendarInfo>> calendars(const std::optional<QString> &connectionID = std::nullopt);
    QFuture<void> replaceCalendars(const std::vector<CalendarInfo> &calendars, const QString &connectionID);
    QFuture<void> setCalendarSelected(const QString &connectionID, const QString &calendarID, bool selected);
    QFuture<std::optional<QString>> calendarCursor(const QString &connectionID, const QString &calendarID);
    QFuture<std::optional<Instant>> calendarCursorWindowEnd(const QString &connectionID, const QString &calendarID);
    // The cursor and its window's end of each of the connection's calendars, in one read.
    struct StoredCursor {
        std::optional<QString> cursor;
        std::optional<Instant> windowEnd;
    };
    QFuture<std::map<QString, StoredCursor>> calendarCursors(const QString &connectionID);
    QFuture<void> applyCalendarRefresh(CalendarReconcile::Result result, const QString &connectionID,
                                       const QString &calendarID, const std::optional<QString> &cursor,
                                       bool keepCursor, const std::optional<Instant> &windowEnd);
    QFuture<std::vector<CalendarEvent>> cachedEvents(const QString &connectionID, const QString &calendarID);
    QFuture<std::vector<CalendarEvent>> events(Instant from, Instant to, bool includeLocal, const QTimeZone &zone);
    QFuture<std::optional<CalendarEvent>> event(const QString &key);
    QFuture<std::vector<CalendarEvent>> searchEvents(const QString &query, int limit);
    QFuture<std::vector<CalendarLink>> calendarLinks(const QString &noteID);
    QFuture<std::vector<CalendarLink>> calendarLinksOfEvent(const QString &eventKey);
    QFuture<std::vector<CalendarLink>> calendarLinks(const std::vector<QString> &ids);
    QFuture<std::map<QString, int>> linkedNoteCounts(const std::vector<QString> &eventKeys);
    QFuture<std::vector<QString>> linkedNoteIDs(const QString &eventKey);
    // Links an event to a note once per link id; `document` is the note's new document
    // holding the card, stored unless `sequence` is not above the last one written.
    // invalidID (TaskError) for a link id that isn't canonical, unknownEvent for a missing local event.
    QFuture<CalendarLink> linkEvent(const QString &eventKey, const QString &noteID, const QString &linkID,
                                    const std::optional<DocNode> &document = std::nullopt,
                                    std::optional<std::uint64_t> sequence = std::nullopt);
    // --- The application's own calendar (NoteStoreCalendar.cpp). Commands fail with
    // LocalEventError, or TaskError::invalidID for a bad operation or event id. ---
    QFuture<std::optional<CalendarEvent>> localEvent(const QString &id);
    // The stored event unchanged when the id exists.
    QFuture<CalendarEvent> createLocalEvent(const LocalEventDraft &draft, const QString &id, const QString &operationID);
    QFuture<CalendarEvent> updateLocalEvent(const QString &id, const LocalEventDraft &draft,
                                            std::optional<std::int64_t> expectedRevision, const QString &operationID);
    QFuture<CalendarEvent> deleteLocalEvent(const QString &id, const QString &operationID);
    QFuture<CalendarEvent> restoreLocalEvent(const QString &id, const QString &operationID);
    QFuture<std::vector<LibraryArchive::LocalEventEntry>> allLocalEvents();
    QFuture<std::vector<LibraryArchive::LocalEventLink>> allLocalEventLinks();
    // The number of events added; bad entries and links are skipped.
    QFuture<int> importLocalEvents(const std::vector<LibraryArchive::LocalEventEntry> &entries,
                                   const std::vector<LibraryArchive::LocalEventLink> &links);
    // One note per creation key, titled after the event in `zone`.
    QFuture<NoteSummary> createMeetingNote(const CalendarEvent &event, const std::optional<QString> &notebookID,
                                           const QString &creationKey, const QTimeZone &zone);

private:
    NoteStore &m_store;
};

} // namespace tovra
