// The undo stack of a top-level window, shared by everything shown in that window.
// Main thread only.
#pragma once

class QUndoStack;
class QWidget;

namespace tovra {

// The main window's own stack for a widget inside it; elsewhere one made on first use and
// owned by the widget's window.
QUndoStack *windowUndoStack(QWidget *widget);

} // namespace tovra
