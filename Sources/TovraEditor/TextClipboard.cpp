/*
 * Hands the text view's selection to the pasteboard through a callback that fills the mime data,
 * and leaves formats and paste to TextViewClipboard.
 */
#include "TovraEditor/TextClipboard.h"

#include "TovraEditor/TovraTextViewClipboard.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>

namespace tovra {

bool TextClipboard::writeSelection(QMimeData &data) const { return TextViewClipboard::writeSelection(m_view, data); }

void TextClipboard::copyThroughAppPasteboard()
{
    AppPasteboard::copy([this](QMimeData &data) { return writeSelection(data); });
}

void TextClipboard::cutThroughAppPasteboard()
{
    const TextRange selected = m_view.selection().selectedRange();
    if (selected.isEmpty())
        return;
    // The deletion waits for a successful copy, so a failed one leaves the text in place.
    if (!AppPasteboard::copy([this](QMimeData &data) { return writeSelection(data); }))
        return;
    m_view.deleteRange(selected);
    m_view.undoManager().setActionName(QStringLiteral("Cut"));
}

void TextClipboard::pasteThroughAppPasteboard() { TextViewClipboard::paste(m_view); }

} // namespace tovra
