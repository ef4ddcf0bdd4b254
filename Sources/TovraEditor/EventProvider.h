// What the editor asks of the application about calendar events (the calendar service
// implements it), and the calls the service makes on an open note's text, which the note
// editor's text view implements. The view holds its provider weakly. Main thread only.
#pragma once

#include "TovraText/EditorSnapshot.h"

#include <QtCore/QRect>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

class QUrl;
class QWidget;

namespace tovra {

struct EventCardContent;

// An open note's text as the calendar service sees it.
class EventCardTextView {
public:
    virtual ~EventCardTextView() = default;
    // The note shown; none for text that belongs to no note.
    virtual std::optional<QString> eventNoteID() const = 0;
    virtual bool acceptsEventCards() const = 0;
    virtual EditorSnapshot eventDocumentSnapshot() const = 0;
    // Puts the caret at the very start of the note.
    virtual void moveCaretToStart() = 0;
    // The link ids of the text's event cards, in text order.
    virtual std::vector<QString> eventLinkIDsInDocument() const = 0;
    // Scrolls to the card and selects it.
    virtual void revealEventCard(const QString &linkID) = 0;
    // Inserts a card at the selection as one undo step, "Insert Calendar Event".
    virtual void insertEventCard(const QString &linkID) = 0;
    // Takes a card out again after its save failed, with no undo step; the insertion's own
    // step goes too.
    virtual void withdrawEventCard(const QString &linkID) = 0;
    // The widget popovers anchor to.
    virtual QWidget *eventAnchor() { return nullptr; }

    // Lets the service hold the view weakly: the token dies with the view.
    std::weak_ptr<const int> eventLifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

// What the editor asks of the calendar service about events; every card's content comes from it.
class EventProvider {
public:
    virtual ~EventProvider() = default;
    // The card's content from what the service holds now, at once: loading while it is being
    // fetched, unavailable when the link or its event is unknown. Fresh data comes later with
    // the events-changed notification.
    virtual EventCardContent eventCard(const QString &linkID) = 0;
    // The event picker at `rect` of `anchor` (its bounds when empty); the choice goes in as a card.
    virtual void chooseEvent(QWidget *anchor, const QRect &rect, EventCardTextView *from) = 0;
    virtual void openConference(const QUrl &url) = 0;
    // The other notes linked to the card's event.
    virtual void showLinkedNotes(const QString &linkID, QWidget *anchor, EventCardTextView *from) = 0;
};

} // namespace tovra
