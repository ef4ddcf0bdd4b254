// The undo stack of a top-level window, shared by everything shown in that window.
// Main thread only.
#pragma once

class QUndoStack;
class QWidget;

namespace tovra {

// The stack of the widget's window: the direct child stack named `windowUndoStackName` (the
// main window names its own so), else one made on first use and owned by the window.
QUndoStack *windowUndoStack(QWidget *widget);
inline constexpr char windowUndoStackName[] = "windowUndoStack";

} // namespace tovra
