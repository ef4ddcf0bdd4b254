/*
 * Turns calendar events into one-character cards in the note's text and carries out the commands
 * on them. Insertion has two halves: insertEvent only asks the provider to choose, and the chosen
 * link comes back later through insertEventCard. convertSlashEvent leaves the range of the typed
 * "/event" in the view's pendingSlashEvent, which insertEventCard takes and checks again before
 * replacing it. Edits to an existing card first find its attachment's current range, since the
 * text may have moved or lost it. Collapsing rewrites the block in an editable text, and changes
 * only the attachment in a read-only one.
 */
#include "TovraEditor/EventEditing.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/EventAttachment.h"
#include "TovraEditor/EventCardView.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/StructureEditing.h"
#include "TovraEditor/TableAttachment.h"

#include <QtWidgets/QMenu>

namespace tovra::EventEditing {

namespace {

// The whole text must match: "/Event" does, "/event " with a trailing space does not.
bool isSlashEvent(const QString &text)
{
    return text.toLower() == QLatin1String("/event");
}

// The atom paragraph of an event block carrying `attachment`, the one this view shows.
AttributedText eventParagraph(const TovraTextView &view, const BlockAttribute::Pointer &block,
                              const EventAttachment *attachment = nullptr)
{
    using namespace StructureEditing;
    // Two characters: the card at offset 0 and its newline at 1. The attachment goes on the first
    // alone, and must already be owned by a shared_ptr for shared_from_this to work. Without one,
    // the paragraph carries just its block.
    AttributedText text = blockText(view, QString(QChar(Projection::attachmentCharacter)) + newline, block);
    if (attachment)
        text.addAttribute(AttributeKey::Attachment,
                          AttributeValue(std::static_pointer_cast<const EventAttachment>(attachment->shared_from_this())),
                          TextRange(0, 1));
    return text;
}

BlockAttribute::Pointer eventBlockAttribute(const QString &linkID, bool collapsed, std::optional<ListContext> list)
{
    // The list context is passed through, so a card that replaces a list item, or is rebuilt
    // inside one, keeps its place in the list.
    return std::make_shared<const BlockAttribute>(BlockKind::eventRef(EventBlock{linkID, collapsed}), std::nullopt, false,
                                                  std::move(list), std::nullopt);
}

} // namespace

CaretAnchor caretAnchor(TovraTextView &view)
{
    CaretAnchor anchor;
    TextViewHost *host = view.host();
    // A host need not be a widget; the cast then gives null, and the anchor goes back with no
    // widget and a null rectangle.
    anchor.widget = dynamic_cast<QWidget *>(host);
    if (!host || !anchor.widget)
        return anchor;
    anchor.rect = host->caretRect(view.selection().selectedRange().location);
    // The caret is in text coordinates; the viewport shows them scrolled.
    if (auto *canvas = dynamic_cast<EditorCanvas *>(host)) {
        anchor.widget = canvas->viewport();
        // For example, a caret at y 500 in a canvas scrolled down by 300 is at y 200 in the
        // viewport.
        anchor.rect.translate(-canvas->scrollOffset());
    }
    return anchor;
}

bool canInsertEvent(const TovraTextView &view)
{
    return view.isEditable() && view.eventProvider();
}

void insertEvent(TovraTextView &view)
{
    EventProvider *provider = view.eventProvider();
    if (!canInsertEvent(view) || !provider)
        return;
    const CaretAnchor anchor = caretAnchor(view);
    // A zero rectangle when the view is in no window.
    const QRect rect = view.host() && view.host()->isInWindow() ? anchor.rect.toAlignedRect() : QRect();
    // Nothing is inserted here. The provider gets the view's eventCards() interface and puts the
    // choice in through it.
    provider->chooseEvent(anchor.widget, rect, &view.eventCards());
}

bool convertSlashEvent(TovraTextView &view)
{
    if (!canInsertEvent(view))
        return false;
    const TextRange sel = view.selection().selectedRange();
    if (!sel.isEmpty())
        return false;
    const Projection::Paragraph p = view.structure().paragraph(sel.location);
    // The caret has to be at the very end of the paragraph and the paragraph has to hold nothing
    // else, so Return in the middle of "/event" still breaks the line.
    if (sel.location != p.content.end() || !view.structure().block(p.content.location)->kind().isParagraph()
        || !isSlashEvent(view.string().mid(p.content.location, p.content.length)))
        return false;
    // Recorded before the command is sent, because insertEventCard looks for it when the choice
    // arrives. The typed "/event" stays in the text until then, so giving up the choice loses
    // nothing.
    view.pendingSlashEvent() = p.content;
    EditorRoute::send(view, EditorCommand::tovraInsertEvent);
    // Return is used up here whether or not an event is chosen in the end.
    return true;
}

void insertEventCard(TovraTextView &view, const QString &linkID)
{
    using namespace StructureEditing;
    // Taken and cleared before any check, so a range left from an earlier "/event" can't steer a
    // later insertion, even when this one stops at a read-only view.
    const std::optional<TextRange> pending = std::exchange(view.pendingSlashEvent(), std::nullopt);
    if (!view.isEditable())
        return;
    const TextRange sel = view.selection().selectedRange();
    // The text may have changed while the event was being chosen. A pending range from 10 to 16
    // counts only if the text still reaches 16, still reads "/event" there and has a bare caret at
    // 16; otherwise the card goes in as an ordinary insertion below.
    if (pending && pending->end() <= view.length()
        && isSlashEvent(view.string().mid(pending->location, pending->length)) && sel.isEmpty()
        && sel.location == pending->end()) {
        const Projection::Paragraph p = view.structure().paragraph(pending->location);
        // The caret lands past the card and its newline: with the paragraph at 10, the card is at
        // 10, the newline at 11 and the caret at 12.
        view.replaceStructure(p.full(), eventParagraph(view, eventBlockAttribute(linkID, false, blockOf(view, p)->list())),
                              insertEventName, TextRange(p.content.location + 2, 0));
        return;
    }
    // An empty note (nothing, or its one empty paragraph) becomes the card alone.
    if (view.length() == 0 || view.string() == newline) {
        // Covers both forms of an empty note, with length 0 or a single newline. The caret goes to
        // 1, between the card and its newline, as there is no paragraph after it.
        view.replaceStructure(TextRange(0, view.length()), eventParagraph(view, eventBlockAttribute(linkID, false, {})),
                              insertEventName, TextRange(1, 0));
        return;
    }
    ResourceEditing::insertResources(view, {BlockKind::eventRef(EventBlock{linkID, false})}, insertEventName);
}

void withdrawEventCard(TovraTextView &view, const QString &linkID)
{
    // Stops after the first card of the link, which also means the list of characters isn't walked
    // on after the edit has shifted the text.
    for (const auto &c : view.structure().resourceCharacters(TextRange(0, view.length()))) {
        const EventBlock *event = c.block->kind().eventBlock();
        if (!event || event->linkID != linkID)
            continue;
        // Whatever the user did meanwhile stays; only the card goes, and with it the history
        // that would bring it back.
        const bool editable = view.isEditable();
        // Editing is turned on just for the deletion, so a note that has become read-only can lose
        // its card too; the earlier state is put back right after.
        view.setEditable(true);
        ResourceEditing::deleteResource(view, view.structure().paragraph(c.location), *c.block,
                                        QStringLiteral("Unlink Event"));
        view.setEditable(editable);
        // Comes after the deletion so that a step recorded by it goes as well. This empties the
        // view's whole history, edits unrelated to the card included.
        view.undoManager().removeAllActions();
        return;
    }
}

bool selectCard(TovraTextView &view, const EventAttachment &attachment)
{
    const std::optional<TextRange> range = TableAttachment::range(view, &attachment);
    if (!range)
        return false;
    view.becomeFirstResponder();
    if (QWidget *anchor = static_cast<TaskTextView &>(view).anchorWidget())
        anchor->setFocus(Qt::MouseFocusReason);
    // The range is the card's own character, so the card is selected as a whole rather than given
    // a caret beside it.
    view.selection().setSelectedRange(*range);
    return true;
}

void toggleEventCard(TovraTextView &view, const EventAttachment &attachment)
{
    const std::optional<TextRange> range = TableAttachment::range(view, &attachment);
    if (!range)
        return;
    // In an editable text the collapsed state is read from the block in the text, not from the
    // attachment, so the edit and its undo work on what the note stores.
    const BlockAttribute::Pointer block = Projection::blockAttribute(view.textStorage().text(), range->location);
    const EventBlock *event = block->kind().eventBlock();
    if (view.isEditable() && event) {
        const Projection::Paragraph p = view.structure().paragraph(range->location);
        // The paragraph is replaced by one with the same link, list and attachment object, and
        // only the collapsed flag differs. The step is named after the state being left: a
        // collapsed card gives "Expand Event". The card ends up selected.
        view.replaceStructure(p.full(),
                              eventParagraph(view, eventBlockAttribute(event->linkID, !event->collapsed, block->list()),
                                             &attachment),
                              event->collapsed ? QStringLiteral("Expand Event") : QStringLiteral("Collapse Event"),
                              TextRange(p.content.location, 1));
        return;
    }
    // A read-only text: the card's own state, lost when the text is built again.
    EventBlock flipped = attachment.block();
    flipped.collapsed = !flipped.collapsed;
    attachment.setBlock(flipped);
}

void unlinkEvent(TovraTextView &view, const EventAttachment &attachment)
{
    const std::optional<TextRange> range = TableAttachment::range(view, &attachment);
    if (!range || !view.isEditable())
        return;
    const auto resource = view.structure().resourceParagraph(range->location);
    if (!resource)
        return;
    view.becomeFirstResponder();
    ResourceEditing::deleteResource(view, resource->paragraph, *resource->block, QStringLiteral("Unlink Event"));
}

bool revealEventCard(TovraTextView &view, const QString &linkID)
{
    for (const auto &c : view.structure().resourceCharacters(TextRange(0, view.length()))) {
        const EventBlock *event = c.block->kind().eventBlock();
        if (!event || event->linkID != linkID)
            continue;
        view.becomeFirstResponder();
        const TextRange card(c.location, 1);
        // Done before selecting and scrolling, so that both act on a card no longer folded away.
        Folding::revealInsertedText(view, card);
        view.selection().setSelectedRange(card);
        if (view.host())
            view.host()->scrollRangeToVisible(card);
        return true;
    }
    return false;
}

std::unique_ptr<QMenu> eventMenu(TovraTextView &view, const EventAttachment &attachment)
{
    auto menu = std::make_unique<QMenu>();
    // The handlers below keep the attachment alive and ask it for its text view when triggered,
    // instead of capturing `view`, which could be gone by the time an entry is chosen.
    const std::shared_ptr<const EventAttachment> held =
        std::static_pointer_cast<const EventAttachment>(attachment.shared_from_this());
    const auto provider = [held]() -> EventProvider * {
        TovraTextView *v = held->textView();
        return v ? v->eventProvider() : nullptr;
    };
    if (held->content().kind == EventCardContent::Kind::event) {
        // The link is copied into the handler, so it opens the address the card had when the menu
        // was built.
        if (const auto url = EventCard::joinURL(held->content()))
            QObject::connect(menu->addAction(QStringLiteral("Join Meeting")), &QAction::triggered, [provider, url = *url] {
                if (EventProvider *p = provider())
                    p->openConference(url);
            });
        QObject::connect(menu->addAction(QStringLiteral("Linked Notes…")), &QAction::triggered, [held, provider] {
            TovraTextView *v = held->textView();
            EventProvider *p = provider();
            // Needs the card's widget as the popover's anchor; without one the entry does nothing.
            if (v && p && held->cardView())
                p->showLinkedNotes(held->block().linkID, held->cardView(), &v->eventCards());
        });
        // The label shows the state at the time the menu is built, while the handler flips
        // whatever state it finds when triggered.
        QObject::connect(menu->addAction(held->block().collapsed ? QStringLiteral("Show details")
                                                                 : QStringLiteral("Hide details")),
                         &QAction::triggered, [held] {
                             if (TovraTextView *v = held->textView())
                                 toggleEventCard(*v, *held);
                         });
    }
    if (view.isEditable()) {
        if (!menu->actions().isEmpty())
            menu->addSeparator();
        QObject::connect(menu->addAction(QStringLiteral("Unlink Event")), &QAction::triggered, [held] {
            if (TovraTextView *v = held->textView())
                unlinkEvent(*v, *held);
        });
    }
    // Happens for a read-only text whose card shows no event, for example while it is still
    // loading. Callers must expect null.
    if (menu->actions().isEmpty())
        return nullptr;
    return menu;
}

std::vector<QString> eventLinkIDs(const TovraTextView &view)
{
    std::vector<QString> ids;
    // Reads the blocks of the structure, so an event block counts here even if no attachment has
    // been set on its character.
    for (const auto &c : view.structure().resourceCharacters(TextRange(0, view.length())))
        if (const EventBlock *event = c.block->kind().eventBlock())
            ids.push_back(event->linkID);
    return ids;
}

std::vector<std::shared_ptr<const EventAttachment>> eventCardAttachments(const TovraTextView &view)
{
    std::vector<std::shared_ptr<const EventAttachment>> out;
    const AttributedText &text = view.textStorage().text();
    const QString &string = text.string();
    // Steps from one attachment character to the next: with two, at 3 and 9, it visits both and
    // ends when indexOf gives -1. Attachments of other types share the character and are dropped
    // by the typed lookup.
    for (qsizetype i = string.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
         i = string.indexOf(QChar(Projection::attachmentCharacter), i + 1))
        if (const AttributeValue *v = text.attribute(AttributeKey::Attachment, i))
            if (auto attachment = v->objectPointer<EventAttachment>())
                out.push_back(std::move(attachment));
    return out;
}

int visibleEventCards(const TovraTextView &view)
{
    int count = 0;
    // An attachment may have no card widget yet and is then skipped. Qt also counts a widget
    // covered by another window as visible.
    for (const auto &attachment : eventCardAttachments(view))
        if (EventCardView *card = attachment->cardView(); card && card->isVisible() && card->window())
            ++count;
    return count;
}

void reloadEventCards(const TovraTextView &view)
{
    // The list is complete and owns its attachments before the first reload, so a reload that
    // changes the text can't upset the loop.
    for (const auto &attachment : eventCardAttachments(view))
        attachment->reload();
}

} // namespace tovra::EventEditing
