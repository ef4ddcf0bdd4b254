#include "TovraNotes/Views/Common/UnaskedDialogs.h"

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

namespace tovra {

void openWithoutTakingTheKeys(QDialog *dialog)
{
    const QPointer<QWidget> typing = QApplication::focusWidget();
    if (!typing || !typing->testAttribute(Qt::WA_InputMethodEnabled) || typing->window() == dialog
        || !typing->window()->isActiveWindow()) {
        dialog->open();
        return;
    }
    const QPointer<QWidget> window = typing->window();
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->show();
    // Where the platform activates what shows anyway, the window being typed in takes it back.
    window->activateWindow();
    typing->setFocus(Qt::OtherFocusReason);
    // Not brought forward, so not read out as it shows: screen readers are told.
    QAccessibleEvent announce(dialog, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

} // namespace tovra
