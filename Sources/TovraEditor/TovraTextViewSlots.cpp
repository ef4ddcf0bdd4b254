// The operations other parts of the editor add to the text view (the commands, attachments,
// folds, tasks, tables and links). Until each exists it answers "not handled" or does
// nothing, so the rules here run without it.
#include "TovraEditor/TovraTextView.h"

namespace tovra {

void TovraTextView::autolinkWord(qsizetype) {}
void TovraTextView::noteLinkTriggerTyped() {}
void TovraTextView::dismissPastedTodoOffer() { hasPastedTodoOffer = false; }
void TovraTextView::reveal(TextRange, const QString &) {}
void TovraTextView::revealInsertedText(TextRange) {}
void TovraTextView::reportRemovedTaskBlocks()
{
    if (!repairingResources && !canonicalizing)
        removedTaskCandidates.clear();
}
void TovraTextView::clearSearchMatches() { searchHighlights.clear(); }
void TovraTextView::hideBlockHandle() {}
void TovraTextView::showGripForCaret() {}
void TovraTextView::tableOfContentsChanged() {}
void TovraTextView::updateImageControls() {}
std::vector<TextRange> TovraTextView::unfoldedSelection(std::vector<TextRange> ranges) { return ranges; }
void TovraTextView::revealSelectionIfFolded() {}
std::vector<Block> TovraTextView::prepareTaskBlocksForPaste(std::vector<Block> blocks) { return blocks; }
void TovraTextView::createTasks() {}
bool TovraTextView::handleLinkClick(const MouseEvent &) { return false; }
bool TovraTextView::handleFoldClick(const MouseEvent &) { return false; }
bool TovraTextView::handleTableOfContentsClick(const MouseEvent &) { return false; }
bool TovraTextView::handleResourceMouseDown(const MouseEvent &) { return false; }
void TovraTextView::openLink(const QString &) {}
void TovraTextView::updateBlockHandle(QPointF) {}
void TovraTextView::updateLinkCursor(QPointF) {}
void TovraTextView::startResourceDrag(TextRange) {}
std::optional<std::pair<qsizetype, double>> TovraTextView::blockDropTarget(QPointF) const { return std::nullopt; }
std::optional<QRectF> TovraTextView::dropOutline(QSizeF, double, QPointF) const { return std::nullopt; }
bool TovraTextView::availableOutsideTableCells(EditorCommand) { return true; }
bool TovraTextView::performEditorCommand(EditorCommand) { return false; }

} // namespace tovra
