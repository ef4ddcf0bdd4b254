#include "TovraNotes/Views/WindowUndo.h"

#include "TovraNotes/Shell/MainWindow.h"

#include <QtGui/QUndoStack>
#include <QtWidgets/QWidget>

namespace tovra {

QUndoStack *windowUndoStack(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    if (auto *main = qobject_cast<MainWindow *>(window))
        return &main->undoStack();
    // Outside the main window (a widget on its own, as in tests) the window keeps one of its own.
    const QString name = QStringLiteral("windowUndoStack");
    if (auto *stack = window->findChild<QUndoStack *>(name, Qt::FindDirectChildrenOnly))
        return stack;
    auto *stack = new QUndoStack(window);
    stack->setObjectName(name);
    return stack;
}

} // namespace tovra
