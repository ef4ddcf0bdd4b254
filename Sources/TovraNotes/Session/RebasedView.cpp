/*
 * Captures an editor's text, selection, scroll point and focus, then puts them into an editor
 * whose text may differ, mapping both selection ends from the old text to the new.
 */
#include "TovraNotes/Session/RebasedView.h"

#include "TovraMerge/NoteMerge.h"

#include <algorithm>

namespace tovra {

RebasedView::RebasedView(const RebasableEditor &editor)
    : text(editor.text()), selection(editor.selectedRange()), scroll(editor.scrollOrigin()),
      focused(editor.hasKeyboardFocus())
{
}

void RebasedView::restore(RebasableEditor &editor) const
{
    const QString newText = editor.text();
    const qsizetype length = newText.size();
    qsizetype start = NoteMerge::mapPosition(selection.location, text, newText);
    qsizetype end = NoteMerge::mapPosition(selection.location + selection.length, text, newText);
    // The start stays before the final paragraph end; the end may reach the text's end.
    end = std::min(end, length);
    // In a new text of 10 units a start mapped to 10 becomes 9; in an empty text it is 0.
    start = std::min(start, std::max<qsizetype>(length - 1, 0));
    editor.setSelectedRange(TextRange(start, std::max<qsizetype>(end - start, 0)));
    editor.layoutIfNeeded();
    editor.scrollTo(scroll);
    if (focused)
        editor.focus();
}

} // namespace tovra
