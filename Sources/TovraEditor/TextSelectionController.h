// The selection of one text view, with what follows the caret: the composition (preedit,
// kept out of the text until committed), the typing attributes and the typing style chosen
// with an empty selection. Ranges are clamped before the final "\n". Reached as
// `TovraTextView::selection()`; main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

namespace tovra {

class TextSelectionController {
public:
    using Affinity = TovraTextView::Affinity;
    using StoredTypingStyle = TovraTextView::StoredTypingStyle;

    explicit TextSelectionController(TovraTextView &view) : m_view(view) {}
    TextSelectionController(const TextSelectionController &) = delete;
    TextSelectionController &operator=(const TextSelectionController &) = delete;

    // ---- Selection ----
    const std::vector<TextRange> &selectedRanges() const { return m_view.selectedRanges(); }
    TextRange selectedRange() const { return m_view.selectedRange(); }
    // A change while `stillSelecting` (the mouse is down) tells no observer yet.
    void setSelectedRanges(std::vector<TextRange> ranges, Affinity affinity = Affinity::downstream,
                           bool stillSelecting = false)
    {
        m_view.setSelectedRanges(std::move(ranges), affinity, stillSelecting);
    }
    void setSelectedRange(TextRange range) { m_view.setSelectedRange(range); }
    // Everything but the final "\n".
    void selectAll() { m_view.selectAll(); }
    Affinity affinity() const { return m_view.selectionAffinity(); }
    // The end that Shift moves extend: the start when they last grew the selection backwards.
    qsizetype activeEnd() const { return m_view.selectionActiveEnd(); }
    // The end a mouse selection grows from: the other one is its active end.
    void setAnchor(qsizetype anchor) { m_view.setSelectionAnchor(anchor); }
    // The selection is whole paragraphs a triple click picked, until it changes.
    void markParagraphSelection() { m_view.markParagraphSelection(); }

    // ---- Composition: preedit stays out of the text until it is committed ----
    bool hasMarkedText() const { return !m_markedText.isEmpty(); }
    const QString &markedText() const { return m_markedText; }
    // The selection inside the composition, relative to its start.
    TextRange markedSelectedRange() const { return m_markedSelection; }
    // Where the composition stands: at the caret, as long as the preedit.
    TextRange markedRange() const;
    // A composition starting on an attachment moves the caret off it first.
    void setMarkedText(const QString &text, TextRange selectedRange, std::optional<TextRange> replacementRange);
    void unmarkText();

    // ---- Typing attributes ----
    const AttributeSet &typingAttributes() const { return m_view.typingAttributes(); }
    void setTypingAttributes(const AttributeSet &attributes) { m_view.setTypingAttributes(attributes); }
    MarkSet typingMarks() const { return m_view.typingMarks(); }
    // Recomputed from the neighbours of the caret.
    void refreshTypingAttributes() { m_view.refreshTypingAttributes(); }
    // Marks and colours chosen with an empty selection, kept while the caret stays put.
    const std::optional<StoredTypingStyle> &storedTypingStyle() const { return m_storedTypingStyle; }
    void setStoredTypingStyle(std::optional<StoredTypingStyle> style) { m_storedTypingStyle = std::move(style); }

    // What an assistant command works on: the blocks the selection touches, or every block
    // when nothing is selected.
    TovraTextView::AssistantSource assistantSource() const { return m_view.assistantSource(); }

private:
    TovraTextView &m_view;
    QString m_markedText;
    TextRange m_markedSelection;
    std::optional<StoredTypingStyle> m_storedTypingStyle;
};

} // namespace tovra
