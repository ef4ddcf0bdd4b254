// One link on the pasteboard: the address as plain text and as a URL, and the text linked to it
// (the address itself when the text is empty) as rich text in the editor's 15-point style.
#pragma once

class QMimeData;
class QString;

namespace tovra {

// The caller owns the result (usually handing it to a `Pasteboard`).
QMimeData *linkMimeData(const QString &text, const QString &href);

} // namespace tovra
