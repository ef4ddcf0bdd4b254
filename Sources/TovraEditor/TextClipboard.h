// The clipboard of one text view through the pasteboard policy: the selection written as the
// fragment format and plain text, cut, copy and paste as single undo steps. Paste formats,
// drops and Paste and Match Style are in `TextViewClipboard`. Reached as
// `TovraTextView::clipboard()`; main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

namespace tovra {

class TextClipboard {
public:
    explicit TextClipboard(TovraTextView &view) : m_view(view) {}
    TextClipboard(const TextClipboard &) = delete;
    TextClipboard &operator=(const TextClipboard &) = delete;

    // The selection as the fragment format and plain text; false for an empty selection.
    bool writeSelection(QMimeData &data) const;
    void copyThroughAppPasteboard();
    // Nothing for an empty selection or a failed copy; else deletes it as "Cut".
    void cutThroughAppPasteboard();
    // Reads the fragment format, else plain text, as one "Paste" step.
    void pasteThroughAppPasteboard();

private:
    TovraTextView &m_view;
};

} // namespace tovra
