// The text view's event commands: Calendar Event… and "/event" ask the provider to choose an
// event, whose card then goes in as one "Insert Calendar Event" step; collapsing and expanding
// a card ("Collapse Event", "Expand Event"), unlinking it ("Unlink Event"), revealing it, the
// card's actions menu and the cards of the text. Main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

#include <memory>
#include <vector>

class QMenu;

namespace tovra {

class EventAttachment;

namespace EventEditing {

inline const QString insertEventName = QStringLiteral("Insert Calendar Event");

// Where a popup at the selection anchors: the canvas's viewport and the caret there (the view's
// host widget and its caret rectangle for another host; none without a widget).
struct CaretAnchor {
    QWidget *widget = nullptr;
    QRectF rect;
};
CaretAnchor caretAnchor(TovraTextView &view);

// Calendar Event…: only while the view is editable and has an event provider.
bool canInsertEvent(const TovraTextView &view);
// Leaves a table cell first, then asks the provider for an event near the selection.
void insertEvent(TovraTextView &view);
// Return at the end of a body paragraph reading "/event" (any case) asks for an event instead
// of breaking the line; false leaves Return to the rest of the chain.
bool convertSlashEvent(TovraTextView &view);
// The card for a link: in place of a pending "/event" paragraph while the caret is still at
// its end, else as its own paragraph at the selection; an empty note becomes the card alone.
void insertEventCard(TovraTextView &view, const QString &linkID);
// Takes the card of a link out again with no undo step, and forgets the history around it.
void withdrawEventCard(TovraTextView &view, const QString &linkID);
// Collapses or expands: an undoable edit in an editable text, a view state otherwise.
void toggleEventCard(TovraTextView &view, const EventAttachment &attachment);
// Removes the card's paragraph as one "Unlink Event" step.
void unlinkEvent(TovraTextView &view, const EventAttachment &attachment);
// Selects the first card of the link and scrolls to it; false when the text has none.
bool revealEventCard(TovraTextView &view, const QString &linkID);
// The card's actions; none when it would be empty.
std::unique_ptr<QMenu> eventMenu(TovraTextView &view, const EventAttachment &attachment);
// The link ids of every event block, in text order, repeats kept.
std::vector<QString> eventLinkIDs(const TovraTextView &view);
// Every event attachment of the text, in text order.
std::vector<std::shared_ptr<const EventAttachment>> eventCardAttachments(const TovraTextView &view);
// How many cards are on screen in a window.
int visibleEventCards(const TovraTextView &view);
// Every card fetches its content again.
void reloadEventCards(const TovraTextView &view);
// Selects the card's character and takes the focus; false when it is no longer in the text.
bool selectCard(TovraTextView &view, const EventAttachment &attachment);

} // namespace EventEditing

} // namespace tovra
