/*
 * Finds or creates the one undo stack that a window's widgets share; a null widget gives null.
 */
#include "TovraNotes/Views/WindowUndo.h"

#include <QtGui/QUndoStack>
#include <QtWidgets/QWidget>

namespace tovra {

QUndoStack *windowUndoStack(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    const QString name = QString::fromLatin1(windowUndoStackName);
    // Searching direct children only skips stacks owned by nested widgets.
    if (auto *stack = window->findChild<QUndoStack *>(name, Qt::FindDirectChildrenOnly))
        return stack;
    auto *stack = new QUndoStack(window);
    stack->setObjectName(name);
    return stack;
}

} // namespace tovra
