// The undo stack of a top-level window, shared by everything shown in that window.
// Main thread only.
#pragma once

class QUndoStack;
class QWidget;

namespace tovra {

// The stack of `widget`'s window, made on first use and owned by the window.
QUndoStack *windowUndoStack(QWidget *widget);

} // namespace tovra
