// A signature service that only counts the times it is asked for the picker and notes where on
// the screen the picker would open; and where it should, under a canvas's caret.
#pragma once

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/SignatureProvider.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

namespace tovra::test {

struct SignaturePickerProbe : SignatureProvider {
    int asked = 0;
    QPoint opensAt;
    void insertSignature(TovraTextView &, QWidget *relativeTo, QRectF rect) override
    {
        ++asked;
        // Where the service pops its menu up: the rectangle's left end, 4 points below it.
        opensAt = relativeTo ? relativeTo->mapToGlobal(QPoint(int(rect.left()), int(rect.bottom()) + 4)) : QPoint();
    }
    void signPDF(const QString &, qsizetype, TovraTextView &) override {}
};

// 4 points under the line of the caret at `location`, on the screen, however far the canvas is
// scrolled.
inline QPoint underCaret(const EditorCanvas &canvas, qsizetype location)
{
    const QRectF caret = canvas.caretRect(location).translated(-canvas.scrollOffset());
    return canvas.viewport()->mapToGlobal(QPoint(int(caret.left()), int(caret.bottom()) + 4));
}

} // namespace tovra::test
