// The canvas's drag and drop and its context menu: dragging the selection out, drops onto
// the text, and the attachment menu or the link and clipboard items offered on a right click.
#include "TovraEditor/HeadingLinks.h"
#include "TovraEditor/EditorCanvas.h"

#include "TovraEditor/EditorActions.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/ImageControls.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TovraTextViewClipboard.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateTyping.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtWidgets/QMenu>

namespace tovra {

// Answers in two steps: the character index at the point picks out one paragraph, then the
// rectangles of the selected part of that paragraph decide. An empty selection is never hit.
bool EditorCanvas::insideSelection(QPointF point) const
{
    const TextRange sel = m_view.selection().selectedRange();
    if (sel.isEmpty())
        return false;
    // An index equal to the selection's end is let through and left to the rectangles: with
    // location 5 and length 3, indices 5 to 8 go on to the next test.
    const auto index = m_geometry.characterIndex(point);
    if (!index || *index < sel.location || *index > sel.end())
        return false;
    // Over the selected text itself: the margin beside a line (where checkboxes and chevrons
    // sit) and the space after its end are not the selection.
    const TextRange here = sel.intersection(m_view.structure().paragraph(*index).full());
    // Empty when the selection closes with a paragraph's terminator and the index at its end
    // already belongs to the next paragraph.
    if (here.isEmpty())
        return false;
    const std::vector<QRectF> rects = m_geometry.rangeRects(here);
    return std::any_of(rects.begin(), rects.end(), [point](const QRectF &r) { return r.contains(point); });
}

// Hands ownership to the caller and keeps only a note of the address in m_outgoingDrag.
// dragMoveEvent() and dropEvent() compare against it to know text dragged out of this same canvas.
QMimeData *EditorCanvas::selectionDragData()
{
    auto data = AppPasteboard::forDrag([this](QMimeData &d) { return m_view.clipboard().writeSelection(d); });
    // Has to be read before release(), after which the smart pointer holds nothing.
    m_outgoingDrag = data.get();
    return data.release();
}

void EditorCanvas::startSelectionDrag()
{
    // Cleared before anything else, so it is empty whether or not a drag follows, and during
    // exec(), which returns only when the drag is over.
    m_selectionDragStart.reset();
    QMimeData *data = selectionDragData();
    if (!data)
        return;
    // The QDrag takes over the data, and Qt disposes of the QDrag once the drag ends, so nothing
    // is deleted here.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // A move within this view is done by the drop itself; elsewhere the text stays here.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// Entering runs the same test as moving, so the two can't disagree about what is accepted or which
// action is proposed.
void EditorCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

// Tries three cases in order: a resource being moved within this canvas, which the mouse handling
// judges; a drop the delegate has an opinion on; and otherwise whatever the clipboard code can
// read. It changes no text, dropEvent() does that.
void EditorCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() == this && m_view.mouse().isMovingResource()) {
        const auto operation = m_view.mouse().draggingUpdated(viewPoint(event->position()), true,
                                                              TovraTextView::DragOperation::move);
        if (operation == TovraTextView::DragOperation::none) {
            event->ignore();
        } else {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        }
        // Refreshed after a refusal too, so the feedback follows the state draggingUpdated() has
        // just left.
        ImageControls::showDropFeedback(*this);
        return;
    }
    const QMimeData *data = event->mimeData();
    // Identity of the data object decides, not its content: the same text dragged from another
    // view is not "own". The first test keeps missing data from matching an empty m_outgoingDrag.
    const bool own = m_outgoingDrag && data == m_outgoingDrag.data();
    // Three answers are possible: true and false are final, and no value leaves the decision to
    // the clipboard code. The delegate isn't asked about the canvas's own text.
    const std::optional<bool> taken = data && !own ? m_view.delegate().acceptsDrop(*data) : std::nullopt;
    // Accepted while hovering only when the drop would paste something.
    const QMimeData *contents = AppPasteboard::dragContents(data);
    const bool accepts = m_view.isEditable() && data
        && (taken ? *taken : contents && TextViewClipboard::readsDrop(*contents));
    // Refused, a drag goes on to the widgets around (a cell's to its table, then the note).
    if (!accepts) {
        event->ignore();
        return;
    }
    // Text from elsewhere is copied with or without Ctrl; the canvas's own is moved unless Ctrl is
    // held.
    const bool copy = !own || (event->modifiers() & Qt::ControlModifier);
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void EditorCanvas::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The landing line and the picture's outline go with a drag that leaves the text.
    m_view.mouse().draggingExited();
    ImageControls::showDropFeedback(*this);
    QAbstractScrollArea::dragLeaveEvent(event);
}

// Follows the order of dragMoveEvent(): the resource move first, then the delegate, then the
// clipboard code. Each path ends in accept() or ignore().
void EditorCanvas::dropEvent(QDropEvent *event)
{
    if (event->source() == this && m_view.mouse().isMovingResource()) {
        setFocus(Qt::OtherFocusReason);
        // The move is made here; the drag's source has nothing left to remove.
        if (m_view.mouse().dropMovingResource(viewPoint(event->position()))) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        // Taken away whether or not the move succeeded, since no further drag event will do it.
        m_view.mouse().showDropIndicator(std::nullopt);
        ImageControls::showDropFeedback(*this);
        return;
    }
    const QMimeData *data = event->mimeData();
    const auto index = m_geometry.characterIndex(viewPoint(event->position()));
    // Unlike hovering, a drop needs a character to land at. Refusing here, before setFocus(),
    // leaves the focus where it was.
    if (!data || !index || !m_view.isEditable()) {
        event->ignore();
        return;
    }
    const bool own = m_outgoingDrag && data == m_outgoingDrag.data();
    // Ctrl is the copy modifier of a drag.
    const bool move = own && (event->possibleActions() & Qt::MoveAction) && !(event->modifiers() & Qt::ControlModifier);
    setFocus(Qt::OtherFocusReason);
    // The condition tests whether there is an answer, not whether it is true. A delegate's false
    // therefore ends in ignore(), and performDrop() is reached only when the delegate has no
    // opinion or the text is the canvas's own.
    if (const std::optional<bool> taken = own ? std::nullopt : m_view.delegate().interceptDrop(*data, *index)) {
        if (*taken) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    } else if (TextViewClipboard::performDrop(m_view, *data, *index, own, move)) {
        event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    viewport()->update();
}

// Builds the menu without showing it. The result is a child of the canvas, and the caller arranges
// for its deletion, as contextMenuEvent() does. A resource under the point is selected first,
// because resourceMenu() is given only the view; if it yields no menu, the general one below is
// built and the resource stays selected.
QMenu *EditorCanvas::contextMenu(QPoint viewportPoint)
{
    const QPointF point = viewPoint(viewportPoint);
    if (const auto hit = ResourceEditing::resourceHit(m_view, point)) {
        m_view.selection().setSelectedRange(*hit);
        if (auto attachment = ResourceEditing::resourceMenu(m_view)) {
            // setParent() resets the window flags unless they are passed again; without them the
            // menu would turn into a plain child widget instead of a popup.
            attachment->setParent(this, attachment->windowFlags());
            return attachment.release();
        }
    }
    auto *menu = new QMenu(this);
    QList<QAction *> actions = LinkEditing::linkMenuItems(m_view, viewPoint(viewportPoint), menu);
    actions << HeadingLinks::headingMenuItems(m_view, viewPoint(viewportPoint), menu);
    // Only actions whose object name is a known selector are validated, with their own data as the
    // sender's text; the others keep the state they came with.
    for (QAction *action : actions)
        if (const auto command = editorCommandNamed(action->objectName()))
            action->setEnabled(
                EditorRoute::validate(m_view, *command, CommandSender::menuItem(0, action->data().toString()))
                    .enabled);
    // The enabled state is settled while the menu is built and isn't renewed while it is open.
    const auto item = [this](EditorCommand command, QObject *parent) {
        auto *action = new QAction(EditorActions::title(command), parent);
        action->setObjectName(selectorName(command));
        action->setEnabled(EditorRoute::validate(m_view, command, CommandSender::menuItem()).enabled);
        // The command is captured by value because the action fires after contextMenu() has
        // returned. With the canvas as context object, the connection ends when the canvas is
        // destroyed.
        connect(action, &QAction::triggered, this,
                [this, command] { EditorRoute::send(m_view, command, CommandSender::menuItem()); });
        return action;
    };
    for (EditorCommand command : {EditorCommand::cut, EditorCommand::copy, EditorCommand::paste,
                                  EditorCommand::pasteAsPlainText, EditorCommand::selectAll})
        actions << item(command, menu);
    menu->addActions(PrivateTyping::filtered(actions));
    menu->addSeparator();
    QMenu *transformations = menu->addMenu(QStringLiteral("Transformations"));
    for (EditorCommand command : {EditorCommand::uppercaseWord, EditorCommand::lowercaseWord,
                                  EditorCommand::capitalizeWord, EditorCommand::transpose})
        transformations->addAction(item(command, transformations));
    return menu;
}

void EditorCanvas::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu(event->pos());
    // popup() returns at once, so the menu has to delete itself on closing; otherwise each right
    // click would leave one more child on the canvas.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace tovra
