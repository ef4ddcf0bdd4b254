// The operations other parts of the editor add to the text view (the commands, attachments,
// folds, tasks, tables and links). Until each exists it answers "not handled" or does
// nothing, so the rules here run without it.
#include "TovraEditor/TovraTextView.h"

#include "TovraEditor/BlockHandle.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/ImageControls.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraEditor/NoteLinkEditing.h"
#include "TovraEditor/ResourceDrops.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TableOfContents.h"

namespace tovra {

// Connects the text view to the editor's helpers for links, folds, tables, pictures and dragging,
// many calls just passing the view on. Dragging an attachment runs across several methods: a mouse
// press notes a pending drag, startResourceDrag records which attachment is moving, and the drop
// methods read that record to answer for it. For table editing, the cell or formula field in use
// is looked up from the host widget and accepted only if its table belongs to this view. The
// command check relies on that lookup to decide whether a command goes to the cell, is refused or
// may act on the note.
void TovraTextView::autolinkWord(qsizetype endingAt) { LinkEditing::autolinkWord(*this, endingAt); }
void TovraTextView::noteLinkTriggerTyped() { NoteLinkEditing::noteLinkTriggerTyped(*this); }
void TovraTextView::dismissPastedTodoOffer() { m_pastedTodos->dismiss(); }
// Only the start of the range is used, so what gets unfolded is decided by that one location.
void TovraTextView::reveal(TextRange range, const QString &actionName)
{
    Folding::reveal(*this, range.location, actionName);
}
void TovraTextView::revealInsertedText(TextRange range) { Folding::revealInsertedText(*this, range); }
void TovraTextView::clearSearchMatches() { m_searchHighlights.clear(); }
void TovraTextView::hideBlockHandle() { BlockHandle::hide(*this); }
void TovraTextView::showGripForCaret() { BlockHandle::showForCaret(*this); }
void TovraTextView::tableOfContentsChanged()
{
    if (m_helpers.tableOfContents)
        m_helpers.tableOfContents->redraw();
}
void TovraTextView::updateImageControls() { ImageControls::update(*this); }
std::vector<TextRange> TovraTextView::unfoldedSelection(std::vector<TextRange> ranges)
{
    return Folding::unfoldedSelection(*this, std::move(ranges));
}
void TovraTextView::revealSelectionIfFolded() { Folding::revealSelectionIfFolded(*this); }
bool TovraTextView::handleLinkClick(const MouseEvent &event) { return LinkEditing::handleLinkClick(*this, event); }
bool TovraTextView::handleFoldClick(const MouseEvent &event) { return Folding::handleFoldClick(*this, event); }
bool TovraTextView::handleTableOfContentsClick(const MouseEvent &event)
{
    return TableOfContents::handleClick(*this, event);
}
// A click selects the attachment (and may start its drag); a double click opens it.
bool TovraTextView::handleResourceMouseDown(const MouseEvent &event)
{
    if (!event.leftButton)
        return false;
    const auto hit = ResourceEditing::resourceHit(*this, event.point);
    if (!hit)
        return false;
    // The selection has to be set first, since opening works on the selected resource.
    selection().setSelectedRange(*hit);
    // Opening also works in a read-only note, but a drag is prepared only when the note can be
    // edited. The range and window are kept until the drag really starts.
    if (event.clickCount > 1)
        ResourceEditing::openSelectedResource(*this);
    else if (isEditable())
        pendingResourceDrag = PendingResourceDrag{*hit, event.window};
    return true;
}
void TovraTextView::openLink(const QString &link) { LinkEditing::open(*this, link); }
void TovraTextView::updateBlockHandle(QPointF point) { BlockHandle::pointerMoved(*this, point); }
void TovraTextView::updateLinkCursor(QPointF point)
{
    // The cursor belongs to the canvas's viewport, so with any other kind of host it is left
    // unchanged.
    if (auto *canvas = dynamic_cast<EditorCanvas *>(m_host))
        canvas->viewport()->setCursor(LinkEditing::isOverLink(*this, point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
}
// Needs a host that is a widget, to act as the drag's source, and a resource at the start of the
// range; otherwise nothing is changed.
void TovraTextView::startResourceDrag(TextRange range)
{
    auto *source = dynamic_cast<QWidget *>(m_host);
    const auto resource = resourceParagraph(range.location);
    if (!source || !resource)
        return;
    const qsizetype at = resource->paragraph.content.location;
    const QRectF frame = m_host->attachmentFrame(at).value_or(QRectF(0, 0, 64, 48));
    // Must be set before runDrag: dropOutline and dropMovingResource answer "nothing" while no
    // resource is recorded as moving.
    movingResource = at;
    movingResourceSize = frame.size();
    updateImageControls();
    ResourceDrops::runDrag(*this, at, frame.size(), source);
    draggingEnded();
    if (auto *canvas = dynamic_cast<EditorCanvas *>(m_host))
        ImageControls::showDropFeedback(*canvas);
}
// Gives the text location of the boundary and the height at which to show it, or no value when the
// point is no place to drop.
std::optional<std::pair<qsizetype, double>> TovraTextView::blockDropTarget(QPointF point) const
{
    const auto target = ResourceDrops::blockDropTarget(*this, point);
    return target ? std::optional(std::pair(target->boundary, target->y)) : std::nullopt;
}
std::optional<QRectF> TovraTextView::dropOutline(QSizeF size, double y, QPointF point) const
{
    // The image is read from the current text at the recorded location. Without a moving resource,
    // or when it is not an image, there is no outline to show.
    const ImageAttributes *image =
        movingResource ? Projection::blockAttribute(m_storage.text(), *movingResource)->kind().imageAttributes() : nullptr;
    if (!image)
        return std::nullopt;
    return ResourceDrops::dropOutline(*this, size, y, ResourceDrops::dropPosition(*this, point.x(), *image));
}
bool TovraTextView::dropMovingResource(QPointF point)
{
    // When nothing of this view is moving, the drop is reported as not handled and the helper is
    // not called.
    return movingResource && ResourceDrops::dropMovingImage(*this, *movingResource, point);
}
TableCellView *TovraTextView::editingTableCell() const
{
    TableCellView *cell = TableEditing::editingTableCell(dynamic_cast<QWidget *>(m_host));
    // Only a cell of this note's own tables, whose table is still there.
    return cell && cell->table().attachment().textView() == this ? cell : nullptr;
}

// Follows the same ownership rule as editingTableCell: a field of another view's table counts as
// none.
FormulaBarField *TovraTextView::editingFormulaField() const
{
    FormulaBarField *field = TableEditing::editingFormulaField(dynamic_cast<QWidget *>(m_host));
    return field && field->table().attachment().textView() == this ? field : nullptr;
}

// True means the caller may run the command on the note. False means it has been dealt with here,
// either carried out in the cell or refused with a beep.
bool TovraTextView::availableOutsideTableCells(EditorCommand command)
{
    TableCellView *cell = editingTableCell();
    if (!cell)
        return true;
    // Line commands are tried on the cell itself and beep when the cell can't carry them out. In
    // both cases the note must not run them as well, hence false.
    if (TableEditing::isCellLineCommand(command)) {
        if (!TableEditing::runLineCommand(*cell, command))
            EditorCommands::beep(*this);
        return false;
    }
    if (TableEditing::neverInCells(command)) {
        EditorCommands::beep(*this);
        return false;
    }
    return true;
}
bool TovraTextView::performEditorCommand(EditorCommand command) { return EditorCommands::perform(*this, command); }

} // namespace tovra
