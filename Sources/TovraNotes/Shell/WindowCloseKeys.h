// Escape and Ctrl+W close a secondary window (Settings, Tasks, Calendar, Ask…) the way a
// desktop user expects, once no control in it took the key. Not the main window, a modal
// window, a menu, or a window whose focused control takes typing and holds text. Main thread only.
#pragma once

#include <QtCore/QObject>

class QWidget;

namespace tovra {

class WindowCloseKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Watches the application's key presses.
    static void install(QObject *owner);
    // Whether the keys would close `window` now.
    static bool closes(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace tovra
