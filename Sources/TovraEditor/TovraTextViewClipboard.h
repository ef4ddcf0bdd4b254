// The text view's side of the clipboard: the MIME types it writes and reads, writing the
// selection in several representations, the fixed order in which a paste is read, Paste
// and Match Style, cut, and drops. The board itself is chosen by `AppPasteboard`.
// Main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/Clipboard.h"

#include <QtCore/QStringList>

#include <functional>

class QMimeData;

namespace tovra::TextViewClipboard {

// In this order: fragment, HTML, the selected attachment's types, plain text.
QStringList writableTypes(const TovraTextView &view);
// In this order: fragment, file URLs, HTML, the picture types, plain text.
QStringList readableTypes();

// HTML is written only for a selection of at most this many units.
inline constexpr qsizetype htmlLimit = 2000000;
// The HTML writer; tests put a stand-in here. Empty restores `HTMLExport::html`.
void setHTMLWriter(std::function<QString(const std::vector<Block> &)> writer);

// Writes the selection for the types asked; false for an empty selection or when nothing
// was written.
bool writeSelection(const TovraTextView &view, QMimeData &data, const QStringList &types);
bool writeSelection(const TovraTextView &view, QMimeData &data);
// Tries each readable type the data offers; false when nothing could be read (the text is
// then unchanged).
bool readSelection(TovraTextView &view, const QMimeData &data);
// The paste pipeline for one type.
bool readSelection(TovraTextView &view, const QMimeData &data, const QString &type);
// A web address pasted over a selection inside one paragraph links it ("Paste").
bool linkSelection(TovraTextView &view, const QMimeData &data);
// Plain text pasted literally into code, line ends made "\n".
bool pasteLiterallyIntoCode(TovraTextView &view, const QMimeData &data);
// The pasted blocks take the caret's marks, colours and alignment and lose their links.
void pasteMatchingStyle(TovraTextView &view, const QMimeData *data);

void copy(TovraTextView &view);
// After Select All: copies, then leaves one empty paragraph ("Delete"); else a routed cut.
void cut(TovraTextView &view);
void paste(TovraTextView &view);

// Whether a drop of `data` (as `AppPasteboard::dragContents` resolves it) offers something the
// paste steps read: a note fragment, HTML, plain text, a file or a picture. A web address
// alone offers none of them.
bool readsDrop(const QMimeData &data);
// A drop of `data` at a character index. `fromThisView` with `move` moves the dragged
// selection there; `taskPasteKeepsIdentity` holds only while the drop runs.
bool performDrop(TovraTextView &view, const QMimeData &data, qsizetype index, bool fromThisView, bool move);

} // namespace tovra::TextViewClipboard
