// The text view as the calendar service sees an open note (EventCardTextView).
#include "TovraEditor/EventEditing.h"

namespace tovra {

void TovraTextView::setEventProvider(EventProvider *provider)
{
    m_eventProvider.set(provider);
    EventEditing::reloadEventCards(*this);
}

void TovraTextView::moveCaretToStart() { setSelectedRanges({TextRange(0, 0)}); }

std::vector<QString> TovraTextView::eventLinkIDsInDocument() const { return EventEditing::eventLinkIDs(*this); }

void TovraTextView::revealEventCard(const QString &linkID) { EventEditing::revealEventCard(*this, linkID); }

void TovraTextView::insertEventCard(const QString &linkID) { EventEditing::insertEventCard(*this, linkID); }

void TovraTextView::withdrawEventCard(const QString &linkID) { EventEditing::withdrawEventCard(*this, linkID); }

} // namespace tovra
