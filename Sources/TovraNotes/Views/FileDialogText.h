// A file dialog's words as this desktop shows them: a short title in the title bar, and the
// sentence that says what to choose inside the dialog, above its buttons. Main thread only.
#pragma once

#include <QtCore/QString>

class QFileDialog;

namespace tovra {

// `message` itself when it is a short title already (a few words, no full stop), else `fallback`.
QString fileDialogTitle(const QString &message, const QString &fallback);

// Titles the dialog and, where it is Qt's own (the platform's has no room for it), puts
// `message` under its file list. Call once the dialog's options are set.
void setFileDialogText(QFileDialog &dialog, const QString &message, const QString &fallbackTitle);

} // namespace tovra
