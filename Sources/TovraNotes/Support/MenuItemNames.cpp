/*
 * Lets a menu item be read out under a name that differs from its title. setSpokenName keeps the
 * name as a dynamic property on the action and, on its first call, registers namedItems with Qt's
 * accessibility. When Qt then asks for an object's interface, that factory answers with a
 * NamedItem if the object is an action that has the property and belongs to a QMenu, and otherwise
 * declines with null. NamedItem copies nothing: it reads the action and the menu at each query.
 */
#include "TovraNotes/Support/MenuItemNames.h"

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QWindow>
#include <QtWidgets/QMenu>

namespace tovra::MenuItemNames {

namespace {

constexpr const char *property = "spokenName";

// The item of `menu` for `action`, as the toolkit's own menu item reads it but for its name.
class NamedItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    NamedItem(QAction *action, QMenu *menu) : m_action(action), m_menu(menu) {}

    bool isValid() const override { return m_action && m_menu; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_menu); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        if (!m_action)
            return {};
        switch (kind) {
        case QAccessible::Name: return m_action->property(property).toString();
        case QAccessible::Description: return m_action->toolTip();
        case QAccessible::Accelerator: return m_action->shortcut().toString(QKeySequence::NativeText);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_menu || !m_action)
            return {};
        // actionGeometry is relative to the menu, while accessibility wants screen coordinates: a
        // menu at (100, 200) with an item at (0, 30) gives (100, 230).
        const QRect box = m_menu->actionGeometry(m_action);
        return QRect(m_menu->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_action || !m_menu)
            return s;
        s.disabled = !m_action->isEnabled();
        s.invisible = !m_action->isVisible() || !m_menu->isVisible();
        s.focusable = true;
        s.focused = m_menu->activeAction() == m_action;
        s.checkable = m_action->isCheckable();
        s.checked = m_action->isChecked();
        return s;
    }
    // Qt finds the press action through this cast; without it, doAction would be out of a client's
    // reach.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && m_action && m_action->isEnabled())
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Both pointers turn null when their object is destroyed, as a client may still hold the item
    // then; isValid reports it.
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

QAccessibleInterface *namedItems(const QString &, QObject *object)
{
    auto *action = qobject_cast<QAction *>(object);
    // Tests that the property was set, not that it has text: an empty name still gets a NamedItem.
    if (!action || !action->property(property).isValid())
        return nullptr;
    // An action shared by several menus is tied to the first one listed.
    for (QObject *associated : action->associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(associated))
            return new NamedItem(action, menu);
    return nullptr;
}

} // namespace

void setSpokenName(QAction *action, const QString &name)
{
    // The static's initialiser runs once, so further names don't install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(namedItems);
        return true;
    }();
    Q_UNUSED(installed);
    action->setProperty(property, name);
}

} // namespace tovra::MenuItemNames
