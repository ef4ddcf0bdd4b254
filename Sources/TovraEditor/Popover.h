// A frame shown as a popup or a tool window beside its anchor answers keys as a dialog does:
// Return and Enter press the push button with the focus, or else its default button, once no
// control in it took the key; Escape closes
// it. Assistive technologies see it as a named dialog, told when it opens and closes (the
// toolkit lists no popup window among the application's children, so the opening is how a
// screen reader finds it) with the focus inside it. Main thread only.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>

class QPushButton;
class QWidget;

namespace tovra::Popover {

// Makes the window `frame` a popover named `name`. Call before it is shown.
void install(QWidget *frame, const QString &name);
// Whether `frame` is one.
bool isPopover(const QWidget *frame);
// Makes `button` one that Return doesn't press when it has the focus: the default button takes
// the key, as a dialog's button that isn't auto-default passes it on.
void passReturnToDefault(QPushButton *button);
// Whether `button` was made one.
bool passesReturnToDefault(const QPushButton *button);
// Places the window `content` below `rect` of `anchor` (its whole area when empty), or above it
// where there is more room, inside the screen's free area; and keeps it there as it grows or
// its window moves. Called again for the same window, it moves to the new anchor.
void keepBeside(QWidget *content, QWidget *anchor, const QRect &rect = {});

} // namespace tovra::Popover
