#include "TovraNotes/Shell/WindowCloseKeys.h"

#include "TovraNotes/Shell/MainWindow.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace tovra {

void WindowCloseKeys::install(QObject *owner)
{
    qApp->installEventFilter(new WindowCloseKeys(owner));
}

bool WindowCloseKeys::closes(const QWidget *window)
{
    if (!window || !window->isWindow() || !window->isVisible() || qobject_cast<const MainWindow *>(window))
        return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
        return false;
    if (window->isModal())
        return false;
    // A field that takes typing keeps Escape and Ctrl+W for the text in it; an empty one-line
    // field has none to keep (Ask Your Notes waits in its question field).
    const QWidget *focus = QApplication::focusWidget();
    if (!(focus && focus->window() == window && focus->testAttribute(Qt::WA_InputMethodEnabled)))
        return true;
    const auto *line = qobject_cast<const QLineEdit *>(focus);
    return line && line->text().isEmpty();
}

bool WindowCloseKeys::eventFilter(QObject *watched, QEvent *event)
{
    // A key press reaches the window itself only when none of its controls took it.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    if (!escape && !key->matches(QKeySequence::Close))
        return false;
    if (!closes(window))
        return false;
    window->close();
    return true;
}

} // namespace tovra
