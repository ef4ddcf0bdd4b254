/*
 * Holds the composition beside the view and places it at the selection's start.
 */
#include "TovraEditor/TextSelectionController.h"

namespace tovra {

TextRange TextSelectionController::markedRange() const
{
    return TextRange(selectedRange().location, m_markedText.size());
}

void TextSelectionController::setMarkedText(const QString &text, TextRange selectedRange,
                                            std::optional<TextRange> replacementRange)
{
    // Only a composition's first call may move the caret; a given replacement range already says
    // where it goes.
    if (!hasMarkedText() && !replacementRange)
        m_view.moveInputOffResource();
    m_markedText = text;
    m_markedSelection = selectedRange;
}

void TextSelectionController::unmarkText()
{
    m_markedText.clear();
    m_markedSelection = TextRange();
}

} // namespace tovra
