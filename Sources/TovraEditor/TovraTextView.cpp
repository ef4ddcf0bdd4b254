/*
 * Holds the note's text storage, selection and undo history, and ties edits, pointer events and
 * drags to its helpers and observers. An edit goes through the replace or rewrite methods, which
 * change the storage and register the undo step, while the storage's handler passes each report to
 * the text system. These methods do not run didChangeText themselves: that later pass repairs,
 * canonicalises, lays out and then notifies observers. Undo and redo reach the same pass through
 * didReplay. Work that must wait is kept as flags in the pipeline and the layout helpers, and
 * taken up by flushDeferredLayout or a queued turn.
 */
#include "TovraEditor/TovraTextView.h"


#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateTyping.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLineF>
#include <QtCore/QMetaObject>
#include <QtCore/QMimeData>

#include <cmath>

namespace tovra {

TovraTextView::TovraTextView(const EditorStyle &style, AttributedText text, TextViewHost *host)
    : m_selection(std::make_unique<TextSelectionController>(*this)),
      m_keys(std::make_unique<KeyRouter>(*this)),
      m_mouse(std::make_unique<MouseRouter>(*this)),
      m_clipboard(std::make_unique<TextClipboard>(*this)),
      m_structure(std::make_unique<TextStructure>(*this)),
      m_pastedTodos(std::make_unique<PastedTodoEditing>(*this)),
      m_host(host),
      m_storage(std::move(text)),
      m_textSystem(style),
      m_undo(m_storage)
{
    m_textSystem.textView = this;
    m_textSystem.undoManager = &m_undo;
    // The text system becomes the storage's delegate only once the content is in place.
    m_storage.setProcessEditingHandler([this](const TextStorage::EditReport &r) { processStorageEdit(r); });
    // Replayed steps do not pass through the replace methods here, so this callback is what sets
    // the selection and runs didChangeText after them.
    m_undo.didReplay = [this](TextRange restored) { didReplay(restored); };
    // The text always ends with a paragraph break, an empty note too.
    if (m_storage.length() == 0)
        m_storage.replaceCharacters(TextRange(0, 0), QString(QChar(Projection::terminator)),
                                    style.typingAttributes(BlockAttribute::paragraph(), {}, std::nullopt, {}));
    refreshTypingAttributes();
}

TovraTextView::~TovraTextView()
{
    *m_alive = false;
    // The handler captures this, so it is detached before the members go. Observers are told last,
    // while the view's members still exist.
    m_storage.setProcessEditingHandler({});
    notify(&TextViewObserver::textViewDestroyed);
}

TextViewDelegate &TovraTextView::defaultDelegate()
{
    // One instance, made on first use and shared by every view that falls back to it, so state
    // kept in it would be shared too.
    static TextViewDelegate fallback;
    return fallback;
}

void TovraTextView::setSearchHighlights(std::vector<TextRange> ranges) { m_searchHighlights = std::move(ranges); }

void TovraTextView::setStyle(const EditorStyle &style)
{
    m_textSystem.setStyle(style);
    refreshTypingAttributes();
}

void TovraTextView::processStorageEdit(const TextStorage::EditReport &report)
{
    // Copied again for each edit, so a highlighting helper set or replaced after construction is
    // picked up at the next one.
    m_textSystem.highlighting = m_helpers.codeHighlighting;
    m_textSystem.processEditing(m_storage, report);
}

// ---------------------------------------------------------------------------
// Paragraph helpers

TovraTextView::AssistantSource TovraTextView::assistantSource() const
{
    // The flag in the result tells the two cases apart: a bare caret gives the blocks of the whole
    // note with false, a selection gives only its own blocks with true.
    const TextRange selected = selectedRange();
    if (selected.isEmpty())
        return {Projection::blocks(m_storage.text()), false};
    return {Projection::blocks(m_storage.text(), selected), true};
}

std::vector<Projection::Paragraph> TovraTextView::paragraphs(TextRange range) const
{
    // Positions are held at or before the final terminator, so a range past the end still finds
    // the last paragraph. With length 6, a range at 4 of length 10 becomes 4 to 5, and one
    // starting at 9 becomes an empty range at 5.
    const qsizetype last = std::max<qsizetype>(length() - 1, 0);
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, last);
    const qsizetype end = std::clamp<qsizetype>(range.end(), 0, last);
    return Projection::paragraphs(m_storage.text(), TextRange(start, std::max<qsizetype>(0, end - start)));
}

Projection::Paragraph TovraTextView::paragraph(qsizetype location) const
{
    // The inner max keeps the upper bound at 0 for an empty storage, since std::clamp needs its
    // bounds in order.
    return Projection::paragraph(m_storage.text(), std::clamp<qsizetype>(location, 0, std::max<qsizetype>(length() - 1, 0)));
}

BlockAttribute::Pointer TovraTextView::block(qsizetype location) const
{
    return Projection::blockAttribute(m_storage.text(), paragraph(location).content.location);
}

// ---------------------------------------------------------------------------
// Selection

void TovraTextView::setSelectedRanges(std::vector<TextRange> ranges, Affinity affinity, bool stillSelecting)
{
    // The selection is never left without a range, as other code takes the front one.
    if (ranges.empty())
        ranges.push_back(TextRange(0, 0));
    // The final terminator cannot be selected. With length 6, a range at 3 of length 10 becomes 3
    // to 5, and a caret at 6 moves back to 5.
    const qsizetype last = std::max<qsizetype>(length() - 1, 0);
    for (TextRange &r : ranges) {
        const qsizetype s = std::clamp<qsizetype>(r.location, 0, last);
        const qsizetype e = std::clamp<qsizetype>(r.end(), 0, last);
        r = TextRange(s, std::max<qsizetype>(0, e - s));
    }
    ranges = unfoldedSelection(std::move(ranges));
    // Moving the selection without an edit in the same turn ends the run of coalesced typing, so
    // text typed at the new place is undone separately. A move that results from an edit leaves
    // the run open.
    if (ranges != m_selectedRanges && !m_pipeline.editedThisTurn())
        m_undo.breakCoalescing();
    // The remembered paragraph selection holds only while the selection is exactly that one range.
    if (m_paragraphSelection && (ranges.size() != 1 || ranges.front() != *m_paragraphSelection))
        m_paragraphSelection.reset();
    m_selectedRanges = std::move(ranges);
    m_affinity = affinity;
    if (m_host)
        m_host->needsDisplay();
    // During a drag the range is just stored and repainted. Opening folds, refreshing helpers and
    // notifying observers wait for the closing call with stillSelecting false, which must
    // therefore follow even if the range is the same.
    if (stillSelecting)
        return;
    revealSelectionIfFolded();
    refreshStaleTypingAttributes();
    if (m_helpers.resourceRendering)
        m_helpers.resourceRendering->selectionChanged();
    if (m_helpers.floatLayout)
        m_helpers.floatLayout->selectionChanged();
    updateImageControls();
    notify(&TextViewObserver::selectionChanged);
    notify(&TextViewObserver::vimSelectionChanged);
    // After an edit the caret's grip is not requested. Otherwise the request is only noted here,
    // and flushDeferredLayout shows the grip.
    if (!m_pipeline.editedThisTurn())
        m_pipeline.requestGripForCaret();
}

void TovraTextView::selectAll()
{
    // Leaves out the final terminator, so a note holding nothing else gets a caret at 0. The
    // paragraph selection is reset afterwards because an equal range would let it survive.
    setSelectedRange(TextRange(0, std::max<qsizetype>(length() - 1, 0)));
    m_paragraphSelection.reset();
    m_selectionAnchor = 0;
}

// ---------------------------------------------------------------------------
// Composition

// ---------------------------------------------------------------------------
// Changing the storage

void TovraTextView::replaceCharacters(TextRange range, const AttributedText &replacement)
{
    // Clamped first, so that the text saved for undo and the text replaced cover the same range.
    range = range.clamped(length());
    const AttributedText before = m_storage.text().attributedSubstring(range);
    m_storage.replaceCharacters(range, replacement);
    // Read back from the storage instead of taken from the argument, because the edit handler has
    // run over the storage in between and redo must restore what is there now.
    const AttributedText after =
        m_storage.text().attributedSubstring(TextRange(range.location, replacement.length()).clamped(length()));
    m_undo.registerReplacement(range, before, after);
}

void TovraTextView::replaceCharacters(const std::vector<TextReplacement> &replacements)
{
    // Ranges that cannot be done in one pass are replaced singly, from last to first, so a change
    // of length never moves a range still to be done.
    if (!m_storage.text().inOnePass(replacements)) {
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
            replaceCharacters(it->range, it->text);
        return;
    }
    // All the old texts are taken before the storage changes, while the ranges still point at
    // them.
    std::vector<AttributedText> before;
    before.reserve(replacements.size());
    for (const auto &r : replacements)
        before.push_back(m_storage.text().attributedSubstring(r.range));
    m_storage.replaceCharacters(replacements);
    // Where each replacement's text now starts: moved by the replacements before it.
    std::vector<qsizetype> starts;
    starts.reserve(replacements.size());
    // The sum of the length changes so far. Replacing 2 characters at 2 with 3, then 1 at 10 with
    // none, gives starts 2 and 11: the second text begins one further on.
    qsizetype shift = 0;
    for (const auto &r : replacements) {
        starts.push_back(r.range.location + shift);
        shift += r.text.length() - r.range.length;
    }
    // Registered from last to first, as if the replacements had been made in that order. Each
    // range can then stay in the old coordinates, because the steps registered before it lie after
    // it in the text. Undo, running backwards, puts the first one back first.
    for (std::size_t i = replacements.size(); i-- > 0;) {
        const TextRange now = TextRange(starts[i], replacements[i].text.length()).clamped(length());
        m_undo.registerReplacement(replacements[i].range, before[i], m_storage.text().attributedSubstring(now));
    }
}

void TovraTextView::rewriteAttributes(TextRange span, const std::function<void(TextStorage &)> &write)
{
    // The same span is read before and after the write, so the callback may change attributes but
    // not the length of the text.
    span = span.clamped(length());
    const AttributedText before = m_storage.text().attributedSubstring(span);
    // The bracket makes the callback's writes one storage edit, however many there are.
    m_storage.beginEditing();
    write(m_storage);
    m_storage.endEditing();
    m_undo.registerReplacement(span, before, m_storage.text().attributedSubstring(span));
}

void TovraTextView::rewriteAttributes(const std::vector<TextRange> &changed,
                                      const std::function<void(TextStorage &)> &write)
{
    // Saves only the attribute runs of the changed ranges, not their text, which keeps the undo
    // step small for scattered changes. The ranges must cover everything the callback writes, or
    // undo would miss the rest, and the text must keep its length.
    std::vector<AttributedText::AttributeWrite> before = m_storage.text().runsIn(changed);
    m_storage.beginEditing();
    write(m_storage);
    m_storage.endEditing();
    m_undo.registerAttributeChange(std::move(before), m_storage.text().runsIn(changed));
}

void TovraTextView::addObserver(TextViewObserver *observer)
{
    // Null and repeated observers are ignored, so registering twice does not notify twice and one
    // removal is enough.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TovraTextView::removeObserver(TextViewObserver *observer)
{
    std::erase(m_observers, observer);
}

void TovraTextView::onNextTurn(std::function<void()> work)
{
    // Without an application there is no event loop to queue on, and the work is dropped.
    if (!QCoreApplication::instance())
        return;
    // The queued call holds only a weak pointer, so it does not keep the token alive. Work still
    // waiting when the token is gone is skipped, which lets callers capture this.
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, work = std::move(work)] {
            if (!alive.expired())
                work();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// The post-edit pipeline

void TovraTextView::didChangeText()
{
    // Undo and redo restore text that was already repaired and canonical, so those stages are
    // skipped for them: a further edit here would alter the history being replayed.
    const bool undoOrRedo = isUndoOrRedo();
    // Attachment repair. A fold change writes only fold flags, and atoms' own blocks with them.
    if (m_pipeline.resourceRange() && !m_pipeline.isRewriting() && !m_selection->hasMarkedText()) {
        // Taking the range clears it before the repair, so a nested didChangeText does not start
        // the same repair again. While text is being composed the range is left in place for a
        // later call.
        const TextRange range = *m_pipeline.takeResource();
        if (!undoOrRedo && !m_pipeline.isChangingFolds())
            repairResourceBlocks(range);
    }
    // A nested call made by the repair stops here; the outer call goes on with the remaining
    // stages once the repair is done.
    if (m_pipeline.isRepairingResources())
        return;
    // Canonical structure.
    if (m_pipeline.canonicalRange()) {
        // A fold change rewrites only fold flags, which canonical form carries as they are.
        if (undoOrRedo || m_pipeline.isChangingFolds()) {
            // Taken only to discard it, or the next ordinary edit would canonicalise a stale
            // range.
            m_pipeline.takeCanonical();
        } else if (!m_pipeline.isCanonicalizing() && !m_selection->hasMarkedText()) {
            canonicalizeStructure(*m_pipeline.takeCanonical());
        }
    }
    refreshTypingAttributes();
    if (m_helpers.foldLayout && m_helpers.foldLayout->needsUpdate) {
        // Cleared before the update, so a request made while it runs is kept for the next pass and
        // not wiped out.
        m_helpers.foldLayout->needsUpdate = false;
        m_helpers.foldLayout->update();
    }
    // A caret left inside folded text opens the fold.
    const TextRange sel = selectedRange();
    // Read after the repair and canonical stages, which may have moved the caret. Only a bare
    // caret opens a fold here.
    if (!undoOrRedo && !m_pipeline.isChangingFolds() && !m_pipeline.isCanonicalizing() && sel.isEmpty() && sel.location < length()
        && isFolded(sel.location)) {
        reveal(sel, QStringLiteral("Expand"));
        // Puts the caret back where it was before the reveal, held in front of the final
        // terminator.
        setSelectedRange(TextRange(std::min(sel.location, std::max<qsizetype>(length() - 1, 0)), 0));
    }
    if (m_pipeline.insertedRange() && !m_pipeline.isCanonicalizing() && !m_selection->hasMarkedText()) {
        // Taken on undo and redo as well, but without a reveal, so that an old range does not act
        // on a later edit.
        const TextRange range = *m_pipeline.takeInserted();
        if (!undoOrRedo)
            revealInsertedText(range);
    }
    if (m_helpers.floatLayout && m_helpers.floatLayout->needsLayout) {
        m_helpers.floatLayout->needsLayout = false;
        m_helpers.floatLayout->layout();
    }
    reportRemovedTaskBlocks();
    hideBlockHandle();
    if (!m_searchHighlights.empty())
        clearSearchMatches();
    // Observers come last, so they see the text with its structure and folds settled.
    notify(&TextViewObserver::documentChanged);
    notify(&TextViewObserver::textChanged);
}

void TovraTextView::didReplay(TextRange restored)
{
    // A step that changed only folds selects nothing: what it restored may be folded, and a
    // selection there would unfold it again as a step of its own.
    const bool keep = m_undo.replayKeepsSelection();
    const qsizetype last = std::max<qsizetype>(length() - 1, 0);
    // Written directly, not through setSelectedRanges, so the old selection cannot point past the
    // restored text while didChangeText runs, and observers hear of it only afterwards. When the
    // selection is kept, it shrinks to a caret at its start.
    m_selectedRanges = {keep ? TextRange(std::min(selectedRange().location, last), 0) : restored.clamped(last)};
    didChangeText();
    // The full selection path now runs over the stored ranges, opening folds, refreshing helpers
    // and notifying observers.
    setSelectedRanges(m_selectedRanges);
}

void TovraTextView::flushDeferredLayout()
{
    // The flag may already have been served by didChangeText, in which case nothing is done twice.
    if (m_helpers.foldLayout && m_helpers.foldLayout->needsUpdate) {
        m_helpers.foldLayout->needsUpdate = false;
        m_helpers.foldLayout->update();
    }
    if (m_pipeline.takeGripForCaret())
        showGripForCaret();
    // The request is used up either way, but acts only if the selection is still the one it was
    // made for and is still folded. A caret moved since then opens nothing.
    if (const auto pending = m_pipeline.takeFoldReveal()) {
        const TextRange range = *pending;
        if (range == selectedRange() && isFolded(range.location)) {
            reveal(range, QStringLiteral("Expand"));
            if (m_host)
                m_host->scrollRangeToVisible(range);
        }
    }
    if (m_pipeline.takeTableOfContentsRefresh())
        tableOfContentsChanged();
    // First: a wider gutter narrows the column the pictures are then placed in.
    if (m_helpers.lineNumberGutter)
        m_helpers.lineNumberGutter->checkWidth();
    if (m_helpers.floatLayout && m_helpers.floatLayout->needsLayout) {
        m_helpers.floatLayout->needsLayout = false;
        m_helpers.floatLayout->layout();
    }
}

// ---------------------------------------------------------------------------
// Undo and redo

void TovraTextView::undo()
{
    undoOrRedo(true);
}

void TovraTextView::redo()
{
    undoOrRedo(false);
}

void TovraTextView::undoOrRedo(bool undoing)
{
    // Replaying a step edits the text as much as typing does.
    if (!isEditable())
        return;
    // Both notices are sent even when there is nothing to replay, so observers can rely on them as
    // a pair. A read-only view sends neither.
    notify(&TextViewObserver::willUndoOrRedo);
    if (undoing && m_undo.canUndo())
        m_undo.undo();
    else if (!undoing && m_undo.canRedo())
        m_undo.redo();
    notify(&TextViewObserver::didUndoOrRedo);
}

// ---------------------------------------------------------------------------
// Focus, find and hover

bool TovraTextView::becomeFirstResponder()
{
    updateImageControls();
    notify(&TextViewObserver::focusChanged);
    return true;
}

bool TovraTextView::resignFirstResponder()
{
    // The specific notice goes out before the general one, which is shared with gaining focus.
    notify(&TextViewObserver::resignedFocus);
    notify(&TextViewObserver::focusChanged);
    return true;
}

void TovraTextView::mouseMoved(QPointF point)
{
    if (m_helpers.foldLayout) {
        // Stays empty when the pointer is over no character or over a paragraph that is not a
        // heading, and passing it on then ends the previous hover.
        std::optional<qsizetype> heading;
        if (m_host)
            if (const auto index = m_host->characterIndex(point)) {
                const auto p = paragraph(*index);
                if (Projection::blockAttribute(m_storage.text(), p.content.location)->isHeading())
                    heading = p.content.location;
            }
        m_helpers.foldLayout->hover(heading);
    }
    updateBlockHandle(point);
    updateLinkCursor(point);
}

void TovraTextView::mouseExited()
{
    if (m_helpers.foldLayout)
        m_helpers.foldLayout->hover(std::nullopt);
    hideBlockHandle();
}

// ---------------------------------------------------------------------------
// Layout inset, attachment moves and the drop bar

void TovraTextView::setLeadingContainerInset(std::optional<double> inset)
{
    if (inset == m_leadingContainerInset)
        return;
    m_leadingContainerInset = inset;
    if (m_host)
        m_host->needsDisplay();
}

void TovraTextView::setFrameSize(QSizeF size)
{
    // The column can narrow inside a frame of the same width (line numbers, a wider margin):
    // the wrapped pictures are placed against the column.
    const double column = m_host ? m_host->textContainerWidth() : size.width();
    // Both widths are compared with the last recorded ones, so a change of height alone never
    // places the pictures again.
    const bool widthChanged = size.width() != m_frameSize.width() || column != m_laidOutColumnWidth;
    m_frameSize = size;
    m_laidOutColumnWidth = column;
    // A flag already set means a layout is already due, so no second call is queued.
    if (!widthChanged || !m_helpers.floatLayout || m_helpers.floatLayout->needsLayout)
        return;
    m_helpers.floatLayout->needsLayout = true;
    // Waits for the next turn, so several resizes in a row cost one layout. The flag is checked
    // again because didChangeText or flushDeferredLayout may have done the work meanwhile.
    onNextTurn([this] {
        if (!m_helpers.floatLayout || !m_helpers.floatLayout->needsLayout)
            return;
        m_helpers.floatLayout->needsLayout = false;
        m_helpers.floatLayout->layout();
    });
}

bool TovraTextView::mouseDragged(QPointF window)
{
    // True means no press on a resource is pending and the caller may handle the drag itself;
    // false means the view has dealt with it.
    if (!pendingResourceDrag)
        return true;
    // A drag needs 3 units of straight distance, so a shaky click does not start one. Moving by 2
    // and 2 is about 2.83 and still waits; moving by 3 and 0 starts.
    if (QLineF(pendingResourceDrag->start, window).length() < 3)
        return false;
    // Copied out first, because the reset destroys the value it is read from.
    const TextRange range = pendingResourceDrag->range;
    pendingResourceDrag.reset();
    startResourceDrag(range);
    return false;
}

bool TovraTextView::mouseUp()
{
    if (!pendingResourceDrag)
        return true;
    // Released before the threshold, so the press was a click and no drag starts.
    pendingResourceDrag.reset();
    return false;
}

TovraTextView::DragOperation TovraTextView::dragSourceOperations(bool withinApplication, DragOperation standard) const
{
    const bool kept = AppPasteboard::policy() == AppPasteboard::Policy::keptInApp;
    // A resource being moved may be copied or moved inside the application. Outside it can only be
    // copied, and not even that when the pasteboard policy keeps content in the app.
    if (movingResource) {
        if (withinApplication)
            return DragOperation::copyOrMove;
        return kept ? DragOperation::none : DragOperation::copy;
    }
    if (!withinApplication && kept)
        return DragOperation::none;
    return standard;
}

TovraTextView::DragOperation TovraTextView::draggingUpdated(QPointF point, bool fromThisView, DragOperation standard)
{
    // Only a resource dragged within this same view gets the block drop bar; other drags keep the
    // standard operation.
    if (!movingResource || !fromThisView)
        return standard;
    const auto target = blockDropTarget(point);
    if (!target) {
        showDropIndicator(std::nullopt);
        return DragOperation::none;
    }
    showDropIndicator(target->second);
    if (Projection::blockAttribute(m_storage.text(), *movingResource)->kind().isImage()) {
        if (const auto outline = dropOutline(movingResourceSize, target->second, point)) {
            // Grown by 2 on each side and then rounded outwards to whole units, so the frame never
            // cuts the outline. A left edge of 10.4 becomes 8, and a right edge of 50.2 becomes
            // 53.
            const QRectF grown = outline->adjusted(-2, -2, 2, 2);
            dropOutlineFrame = QRectF(QPointF(std::floor(grown.left()), std::floor(grown.top())),
                                      QPointF(std::ceil(grown.right()), std::ceil(grown.bottom())));
        }
    }
    return DragOperation::move;
}

void TovraTextView::draggingExited()
{
    showDropIndicator(std::nullopt);
}

void TovraTextView::draggingEnded()
{
    // Clearing the moved resource returns later drags to the standard rules, so this must run
    // however the drag ended.
    movingResource.reset();
    showDropIndicator(std::nullopt);
    updateImageControls();
}

void TovraTextView::showDropIndicator(std::optional<double> y)
{
    // No position hides both the bar and the picture outline.
    if (!y) {
        dropIndicatorFrame.reset();
        dropOutlineFrame.reset();
        return;
    }
    const double x = m_leadingContainerInset ? *m_leadingContainerInset : (m_host ? m_host->textContainerX() : 0);
    const double width = m_host ? m_host->textContainerWidth() : 0;
    // The bar is 3 units high and centred on the position: at 100 it covers 98.5 to 101.5.
    dropIndicatorFrame = QRectF(x, *y - 1.5, width, 3);
}

void TovraTextView::beep()
{
    if (m_host)
        m_host->beep();
}

// ---------------------------------------------------------------------------
// Pure neighbour queries

std::optional<TovraTextView::ResourceParagraph> TovraTextView::resourceParagraph(qsizetype location) const
{
    if (length() == 0)
        return std::nullopt;
    const auto p = paragraph(location);
    // The attachment character must be the paragraph's whole content. One that stands among other
    // text does not count here, though resourceCharacters does find it.
    if (p.content.length != 1 || m_storage.text().characterAt(p.content.location) != QChar(Projection::attachmentCharacter))
        return std::nullopt;
    auto b = Projection::blockAttribute(m_storage.text(), p.content.location);
    if (!b->kind().isAtom())
        return std::nullopt;
    return ResourceParagraph{p, std::move(b)};
}

std::vector<TovraTextView::ResourceCharacter> TovraTextView::resourceCharacters(TextRange range) const
{
    std::vector<ResourceCharacter> out;
    range = range.clamped(length());
    const AttributedText &text = m_storage.text();
    // Each search starts just after the last hit and keeps the range's end. After a hit at 4 in a
    // range ending at 10, positions 5 to 9 remain; a hit at 9 leaves an empty range.
    for (qsizetype i = text.indexOf(QChar(Projection::attachmentCharacter), range); i >= 0;
         i = text.indexOf(QChar(Projection::attachmentCharacter), TextRange(i + 1, range.end() - i - 1))) {
        auto b = Projection::blockAttribute(m_storage.text(), i);
        // The character alone is not enough: its block must be an atom as well.
        if (b->kind().isAtom())
            out.push_back(ResourceCharacter{i, std::move(b)});
    }
    return out;
}

std::optional<qsizetype> TovraTextView::location(const QString &resourceID) const
{
    // Scans the whole note on each call and returns the first match, so with a repeated ID the
    // earliest one in the text wins.
    for (const ResourceCharacter &c : resourceCharacters(TextRange(0, length()))) {
        if (c.block->kind().resourceID() == resourceID)
            return c.location;
    }
    return std::nullopt;
}

std::vector<TovraTextView::TableCharacter> TovraTextView::tableCharacters(TextRange range) const
{
    std::vector<TableCharacter> out;
    // The table pointer comes from the block's own data, so the block is stored beside it.
    for (auto &c : resourceCharacters(range))
        if (const TableData *table = c.block->kind().tableData())
            out.push_back(TableCharacter{c.location, c.block, table});
    return out;
}

std::vector<TaskBlock> TovraTextView::taskBlocks(TextRange range) const
{
    std::vector<TaskBlock> out;
    for (const auto &c : resourceCharacters(range))
        if (const TaskBlock *task = c.block->kind().taskBlock())
            out.push_back(*task);
    return out;
}

qsizetype TovraTextView::blockIndex(qsizetype location) const
{
    // Counts the terminators before the paragraph's start, so the result is zero-based: anywhere
    // in the third paragraph gives 2. The text is read piece by piece, without joining it into one
    // string.
    const qsizetype start = paragraph(location).content.location;
    qsizetype count = 0;
    m_storage.text().forEachPiece(TextRange(0, start), [&](QStringView piece) { count += piece.count(QChar(Projection::terminator)); });
    return count;
}

std::optional<qsizetype> TovraTextView::headingLocation(const QString &anchorID) const
{
    std::optional<qsizetype> found;
    // The callback cannot stop the enumeration, so once a heading is found the remaining runs
    // return at once. A run may begin in the middle of a paragraph where attributes change, hence
    // the step back to the paragraph's start.
    m_storage.text().enumerateRuns(TextRange(0, length()), [&](TextRange r, const AttributeSet &a) {
        if (found)
            return;
        const auto b = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
        if (b->isHeading() && b->anchorID() == anchorID)
            found = Projection::paragraphStart(m_storage.text(), r.location);
    });
    return found;
}

bool TovraTextView::isFolded(qsizetype location) const
{
    // Positions outside the text count as visible, including the one just after the last
    // character, so callers may ask without checking first.
    if (location < 0 || location >= length())
        return false;
    return m_storage.isHidden(location);
}

} // namespace tovra
