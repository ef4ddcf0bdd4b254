// The structural keys: Return and the chain of blocks that take it over, Tab and Shift-Tab,
// Backspace and the deletion family; and the routing of the block commands of lists, code,
// containers and captions. Each change is one undo step.
#include "TovraEditor/TovraTextView.h"

#include "TovraEditor/BlockMoving.h"
#include "TovraEditor/CaptionEditing.h"
#include "TovraEditor/CodeBlockEditing.h"
#include "TovraEditor/ContainerEditing.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/ListEditing.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/EventEditing.h"
#include "TovraEditor/ProcessEditing.h"
#include "TovraEditor/SignatureEditing.h"
#include "TovraEditor/StructureEditing.h"
#include "TovraEditor/TableOfContents.h"
#include "TovraEditor/TaskEditing.h"

namespace tovra {



namespace {


// The paragraph attribute made from `x` that keeps its list and alignment.
BlockAttribute::Pointer keepingList(const BlockAttribute &x)
{
    using namespace StructureEditing;
    return plainBlock(x.list(), x.textAlign());
}

} // namespace

bool TovraTextView::replaceStructure(TextRange range, const AttributedText &replacement, const QString &actionName,
                                     TextRange selection)
{
    m_pipeline.markStructural();
    if (!shouldChangeText(range, replacement.string()))
        return false;
    replaceCharacters(range, replacement);
    m_selectedRanges = {selection};
    didChangeText();
    m_undo.setActionName(actionName);
    setSelectedRanges(m_selectedRanges);
    return true;
}

bool TovraTextView::rewriteBlocks(TextRange span, const std::function<void(TextStorage &)> &write,
                                  const QString &actionName, const std::optional<std::vector<TextRange>> &changed)
{
    span = span.clamped(length());
    if (span.isEmpty())
        return false;
    m_pipeline.markStructural();
    const auto saved = m_selectedRanges;
    if (!shouldChangeText(span, std::nullopt))
        return false;
    if (changed)
        rewriteAttributes(*changed, write);
    else
        rewriteAttributes(span, write);
    m_selectedRanges = saved;
    didChangeText();
    m_undo.setActionName(actionName);
    setSelectedRanges(saved);
    return true;
}

// ---------------------------------------------------------------------------
// Return

bool TovraTextView::handleReturn(bool splitOnly)
{
    using namespace StructureEditing;
    const auto scroll = [this] {
        if (m_host)
            m_host->scrollRangeToVisible(selectedRange());
    };
    if (m_selection->hasMarkedText()) {
        standardInsertText(newline, std::nullopt);
        return true;
    }
    if (TaskEditing::editSelectedTask(*this))
        return true;
    if (ResourceEditing::handleReturnAtResource(*this))
        return true;
    if (!splitOnly && Folding::handleReturnAtFold(*this))
        return true;
    if (CodeBlockEditing::handleReturnInCode(*this, splitOnly) || CaptionEditing::handleReturnInCaption(*this)) {
        scroll();
        return true;
    }
    if (!splitOnly
        && (CodeBlockEditing::convertFenceToCodeBlock(*this, false) || ContainerEditing::convertRuleToDivider(*this)
            || TaskEditing::convertSlashTask(*this)
            || EventEditing::convertSlashEvent(*this) || SignatureEditing::convertSlashSignature(*this)
            || ProcessEditing::convertSlashProcess(*this))) {
        scroll();
        return true;
    }
    if (!splitOnly && selectedRange().isEmpty())
        autolinkWord(selectedRange().location);

    const TextRange sel = selectedRange();
    const qsizetype L = sel.location;
    const qsizetype N = sel.length;
    const Projection::Paragraph A = paragraph(L);
    const Projection::Paragraph B = paragraph(L + N);
    const qsizetype S = A.content.location;
    const qsizetype C = A.content.length;
    const BlockAttribute::Pointer X = Projection::blockAttribute(m_storage.text(), S);

    if (!splitOnly && N == 0 && C == 0 && X->list()) {
        if (X->list()->startsItem()) {
            ListEditing::outdent(*this, {A}, QStringLiteral("Outdent"));
            scroll();
            return true;
        }
        if (!X->list()->levels.empty() && X->list()->levels.back().kind.isContainer()) {
            ContainerEditing::leaveContainer(*this, A);
            scroll();
            return true;
        }
    }

    // The split.
    const qsizetype D = B.content.end() - (L + N);
    BlockAttribute::Pointer F = X;
    BlockAttribute::Pointer G = X;
    if (X->isHeading()) {
        if (D == 0) {
            G = keepingList(*X);
        } else if (L == S && N == 0) {
            F = keepingList(*X);
        } else {
            BlockAttribute::Changes first;
            first.collapsed = false;
            F = X->with(first);
            BlockAttribute::Changes second;
            second.anchorID = std::optional<QString>(delegate().makeID());
            G = X->with(second);
        }
    }
    const bool E = L == S && N == 0 && D > 0 && X->list() && X->list()->checked && X->list()->startsItem();
    if (const auto &list = G->list(); list && !(G->isHeading() && list->continuation))
        G = withList(*G, ListContext{list->levels, false, E});
    if (E)
        F = withList(*F, ListContext{F->list()->levels, F->list()->continuation, false});

    AttributedText R = blockText(*this, newline, F);
    R.append(retagged(*this, TextRange(L + N, D), G));
    R.append(blockText(*this, newline, G));
    TextRange range(L, B.full().end() - L);
    if (X->isHeading() && !F->equals(*X) && S < L) {
        AttributedText front = retagged(*this, TextRange(S, L - S), F);
        front.append(R);
        R = std::move(front);
        range = TextRange(S, B.full().end() - S);
    }

    MarkSet marks = typingMarks();
    TextColors colors = TextAttributes::colors(m_typingAttributes);
    if (X->kind().isCodeBlock()) {
        marks = MarkSet();
        colors = TextColors();
    } else if (marks.contains(MarkSet::code)) {
        colors = TextColors();
    }
    marks.remove(MarkSet::code);
    m_selection->setStoredTypingStyle(StoredTypingStyle{L + 1, marks, colors});
    if (!replaceStructure(range, R, TextUndo::typingName, TextRange(L + 1, 0)))
        m_selection->setStoredTypingStyle(std::nullopt);
    scroll();
    return true;
}

// ---------------------------------------------------------------------------
// Deletion

namespace {

bool deleteEverythingIfSelected(TovraTextView &view)
{
    using namespace StructureEditing;
    const TextRange sel = view.selection().selectedRange();
    if (sel.location != 0 || sel.isEmpty() || view.length() != sel.length + 1)
        return false;
    return view.replaceStructure(TextRange(0, view.length()), blockText(view, newline, BlockAttribute::paragraph()),
                                 QStringLiteral("Delete"), TextRange(0, 0));
}

// Whether Backspace at the caret changes the block structure instead of deleting a character.
bool backspaceChangesStructure(const TovraTextView &view)
{
    using namespace StructureEditing;
    const TextRange sel = view.selection().selectedRange();
    if (!sel.isEmpty())
        return false;
    const Projection::Paragraph A = view.structure().paragraph(sel.location);
    if (sel.location != A.content.location)
        return false;
    const auto X = blockOf(view, A);
    return (X->list() && X->list()->startsItem()) || ContainerEditing::startsContainer(view, A)
        || (X->kind().isCodeBlock() && A.content.length == 0) || (X->isHeading() && sel.location == 0);
}

// Backspace at the start of a list item, a container's first paragraph, an empty code
// block or a heading at the note's start changes the structure instead of joining.
bool backspaceAtParagraphStart(TovraTextView &view)
{
    using namespace StructureEditing;
    const TextRange sel = view.selection().selectedRange();
    if (!sel.isEmpty())
        return false;
    const qsizetype L = sel.location;
    const Projection::Paragraph A = view.structure().paragraph(L);
    if (L != A.content.location)
        return false;
    const auto X = blockOf(view, A);
    if (X->list() && X->list()->startsItem()) {
        if (A.content.length > 0 && ListEditing::checkedItemLeavingChecklist(view, {A})) {
            if (view.availableOutsideTableCells(EditorCommand::outdentListItems))
                ListEditing::outdentListItems(view);
        } else {
            ListEditing::outdent(view, {A}, QStringLiteral("Outdent"));
        }
        return true;
    }
    if (ContainerEditing::startsContainer(view, A)) {
        const ListLevel &inner = X->list()->levels.back();
        if (inner.kind.isToggle())
            ContainerEditing::unwrapToggle(view, inner.listID);
        else
            ContainerEditing::leaveContainer(view, A);
        return true;
    }
    if ((X->kind().isCodeBlock() && A.content.length == 0) || (X->isHeading() && L == 0)) {
        makeBodyText(view, A);
        return true;
    }
    return false;
}

} // namespace

bool TovraTextView::performStructureCommand(EditorCommand command, const CommandSender &sender)
{
    using enum EditorCommand;
    const TextRange sel = selectedRange();
    const auto startBlock = [&] { return block(sel.location); };
    switch (command) {
    case insertTab: {
        const auto b = startBlock();
        if (b->kind().isAtom())
            return true;
        if (b->kind().isCodeBlock())
            CodeBlockEditing::shiftCodeLines(*this, 1);
        else if (b->list()) {
            if (availableOutsideTableCells(indentListItems))
                ListEditing::indent(*this, paragraphs(sel));
        } else {
            insertText(QStringLiteral("\t"));
        }
        return true;
    }
    case insertBacktab: {
        const auto b = startBlock();
        if (b->kind().isAtom())
            return true;
        if (b->kind().isCodeBlock())
            CodeBlockEditing::shiftCodeLines(*this, -1);
        else if (b->list() && availableOutsideTableCells(outdentListItems))
            ListEditing::outdentListItems(*this);
        return true;
    }
    case deleteBackward:
        // Hidden text is shown before a deletion enters it, an attachment in it included.
        return deleteEverythingIfSelected(*this)
            || (!backspaceChangesStructure(*this) && Folding::revealBeforeDeleting(*this, false))
            || deleteBackwardAtResource() || backspaceAtParagraphStart(*this);
    case deleteForward:
    case deleteWordForward:
    case deleteToEndOfLine:
    case deleteToEndOfParagraph:
        return deleteEverythingIfSelected(*this) || Folding::revealBeforeDeleting(*this, true) || deleteForwardAtResource();
    case deleteWordBackward:
    case deleteToBeginningOfLine:
    case deleteToBeginningOfParagraph:
    case deleteBackwardByDecomposingPreviousCharacter:
        return deleteEverythingIfSelected(*this) || Folding::revealBeforeDeleting(*this, false)
            || deleteBackwardAtResource();
    case indentListItems:
        if (availableOutsideTableCells(command))
            ListEditing::indent(*this, paragraphs(sel));
        return true;
    case outdentListItems:
        if (availableOutsideTableCells(command))
            ListEditing::outdentListItems(*this);
        return true;
    case tovraToggleBulletList:
    case tovraToggleNumberedList:
    case tovraToggleChecklist:
        if (availableOutsideTableCells(command))
            ListEditing::toggleList(*this, command == tovraToggleBulletList  ? ListKind::bullet()
                                           : command == tovraToggleNumberedList ? ListKind::ordered()
                                                                                : ListKind::task());
        return true;
    case tovraToggleChecked: ContainerEditing::toggleChecked(*this); return true;
    case tovraToggleQuote:
        if (availableOutsideTableCells(command))
            ContainerEditing::toggleContainer(*this, ListKind::quote(), QStringLiteral("Quote"));
        return true;
    case tovraToggleCallout:
        if (availableOutsideTableCells(command))
            ContainerEditing::toggleCallout(*this, sender.menuString());
        return true;
    case tovraToggleToggleBlock:
        if (availableOutsideTableCells(command))
            ContainerEditing::toggleContainer(*this, ListKind::toggle(true), QStringLiteral("Toggle"));
        return true;
    case tovraInsertDivider: ContainerEditing::insertDivider(*this); return true;
    case tovraInsertTableOfContents: TableOfContents::insert(*this); return true;
    case tovraMoveItemUp: BlockMoving::moveCurrentUnit(*this, -1); return true;
    case tovraMoveItemDown: BlockMoving::moveCurrentUnit(*this, 1); return true;
    case tovraMoveItemToTop: BlockMoving::moveCurrentUnit(*this, -1, true); return true;
    case tovraMoveItemToBottom: BlockMoving::moveCurrentUnit(*this, 1, true); return true;
    case tovraToggleFold: Folding::toggleFold(*this); return true;
    case tovraCollapseAllSections: Folding::collapseAllSections(*this); return true;
    case tovraExpandAll: Folding::expandAll(*this); return true;
    case tovraToggleCodeBlock:
        if (availableOutsideTableCells(command))
            CodeBlockEditing::toggleCodeBlock(*this);
        return true;
    case tovraSetCodeLanguage: CodeBlockEditing::setCodeLanguage(*this, sender.menuString(), sel.location); return true;
    case tovraAddCaption: CaptionEditing::addCaption(*this); return true;
    case tovraRemoveCaption: CaptionEditing::removeCaption(*this); return true;
    case tovraToggleCaption: CaptionEditing::toggleCaption(*this); return true;
    default: return false;
    }
}

bool TovraTextView::handleCheckboxClick(const MouseEvent &event)
{
    return event.leftButton && ContainerEditing::handleCheckboxClick(*this, event.point);
}

} // namespace tovra
