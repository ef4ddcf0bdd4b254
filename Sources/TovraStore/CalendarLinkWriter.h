// The writer's calendar links: which notes' documents hold each link's card, and the
// link's liveness and owner following them. Inside the caller's transaction.
#pragma once

#include "TovraStore/NoteSelection.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

namespace tovra {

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
};

} // namespace tovra
