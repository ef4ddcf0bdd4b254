// The writer's calendar links: which notes' documents hold each link's card, and the
// link's liveness and owner following them; linking an event to a note and the meeting
// note made once per creation key. Each method joins an open transaction or runs in its
// own IMMEDIATE one, as its comment says.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraCore/Entities.h"
#include "TovraStore/NoteSelection.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

namespace tovra {

// Why a calendar store operation was refused; thrown as the value itself.
enum class CalendarStoreError : std::uint8_t { unknownEvent, unknownConnection };

class CalendarLinkWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // Makes the note's calendar_blocks rows equal `linkIDs` and settles each link that changed.
    void reconcileCalendarLinks(const QString &noteID, const QSet<QString> &linkIDs);
    // A link lives while some note's document holds its card (moving to such a note when its
    // own holds none); without a holder it is marked deleted. An unknown id changes nothing.
    void settleLink(const QString &linkID, const Stamp &stamp);
    // The link ids of the cards of the selected notes.
    QSet<QString> calendarLinkIDs(const NoteSelection &notes);

    // How an event key is stored: a local event's by its id (unknownEvent when that event
    // doesn't exist, in the trash or not), any other as the external key.
    struct LinkTarget {
        std::optional<QString> externalKey;
        std::optional<QString> localEventID;
    };
    LinkTarget linkTarget(const QString &eventKey);
    // Own transaction. An existing link id returns that link and stores nothing; else the link
    // is inserted and the note's document, when given and newer than the last one written,
    // is saved (`documentSaved` says so; the caller records the sequence after the commit).
    CalendarLink linkEvent(const QString &eventKey, const QString &noteID, const QString &linkID,
                           const std::optional<PreparedDocument> &document, std::optional<std::uint64_t> sequence,
                           bool &documentSaved);
    // Own transaction. The note of an earlier creation with the same key, else a new note
    // holding the event's card and its sections, with its link.
    NoteSummary createMeetingNote(const CalendarEvent &event, const std::optional<QString> &notebookID,
                                  const QString &creationKey, const QString &title);
};

} // namespace tovra
