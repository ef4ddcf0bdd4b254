/*
 * Gathers caret and geometry changes of a focused widget into one input method update per turn of
 * the event loop. An event filter on the widget starts and stops watching its parents with the
 * focus, and their moves schedule an update too.
 */
#include "TovraEditor/InputMethodUpdates.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>

namespace tovra {

InputMethodUpdates::InputMethodUpdates(QWidget &widget)
    : QObject(&widget),
      m_widget(widget)
{
    widget.installEventFilter(this);
}

void InputMethodUpdates::schedule()
{
    if (m_pending || !m_widget.hasFocus())
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] { tell(); });
}

void InputMethodUpdates::tell()
{
    // Cleared before the focus check, so a turn that finds the focus gone doesn't block later
    // calls to schedule().
    m_pending = false;
    if (!m_widget.hasFocus())
        return;
    QInputMethod *method = QGuiApplication::inputMethod();
    // Qt places the widget on focus and on its own moves; a parent's move carries it too.
    const QPoint at = m_widget.mapTo(m_widget.window(), QPoint());
    const QTransform place = QTransform::fromTranslate(at.x(), at.y());
    if (method->inputItemTransform() != place)
        method->setInputItemTransform(place);
    if (method->inputItemRectangle() != QRectF(m_widget.rect()))
        method->setInputItemRectangle(m_widget.rect());
    method->update(Qt::ImQueryInput);
}

void InputMethodUpdates::watchParents(bool on)
{
    // A parent may have been destroyed since it was watched; its QPointer is then null.
    for (const QPointer<QWidget> &parent : m_parents)
        if (parent)
            parent->removeEventFilter(this);
    m_parents.clear();
    if (!on)
        return;
    // Stops below the window: the transform is relative to it, so moving the window changes
    // nothing here.
    for (QWidget *parent = m_widget.parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget()) {
        parent->installEventFilter(this);
        m_parents.emplace_back(parent);
    }
}

bool InputMethodUpdates::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_widget) {
        if (event->type() == QEvent::FocusIn) {
            watchParents(true);
            schedule();
        } else if (event->type() == QEvent::FocusOut) {
            watchParents(false);
        }
    } else if (event->type() == QEvent::Move) {
        schedule();
    }
    // Only observes; the events still reach their widgets.
    return false;
}

} // namespace tovra
