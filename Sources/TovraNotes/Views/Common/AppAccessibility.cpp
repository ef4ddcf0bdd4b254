#include "TovraNotes/Views/Common/AppAccessibility.h"

#include "TovraEditor/Popover.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace tovra {

namespace {

// The text of the label that names `widget` as its buddy, without its mnemonic marks.
QString buddyText(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    if (!parent)
        return {};
    for (const QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == widget) {
            QString text = label->text();
            text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            return text.replace(QStringLiteral("&&"), QStringLiteral("&")).trimmed();
        }
    return {};
}

// A combo box as the toolkit reads it, except that its name is what it sets (its accessible name,
// else its label's text) rather than its current value, and that its list is there only while open.
class LabelledComboBox : public QAccessibleWidget {
public:
    explicit LabelledComboBox(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }

    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
    bool open() const { return box()->view() && box()->view()->isVisible(); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return box()->accessibleName().isEmpty() ? buddyText(box()) : box()->accessibleName();
        case QAccessible::Value: return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = open();
        s.collapsed = !s.expanded;
        s.editable = box()->isEditable();
        return s;
    }
    int childCount() const override { return int(open()) + int(box()->isEditable()); }
    QAccessibleInterface *child(int index) const override
    {
        QWidget *children[2] = {};
        int count = 0;
        if (open())
            children[count++] = box()->view();
        if (box()->isEditable())
            children[count++] = box()->lineEdit();
        return index >= 0 && index < count ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (open())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// A stack of pages reads as its showing page alone: the pages under it are out of sight, and the
// toolkit's item cells on them would read as showing (and the current row as focused) whatever
// their view's visibility.
class ShowingPage : public QAccessibleWidget {
public:
    explicit ShowingPage(QStackedWidget *stack) : QAccessibleWidget(stack, QAccessible::LayeredPane) {}

    QStackedWidget *stack() const { return static_cast<QStackedWidget *>(widget()); }

    int childCount() const override { return stack()->currentWidget() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        QWidget *page = stack()->currentWidget();
        return index == 0 && page ? QAccessible::queryAccessibleInterface(page) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() && child->object() == stack()->currentWidget() ? 0 : -1;
    }
};

QAccessibleInterface *appReadings(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("QComboBox"))
        return new LabelledComboBox(static_cast<QComboBox *>(object));
    if (className == QLatin1String("QStackedWidget"))
        return new ShowingPage(static_cast<QStackedWidget *>(object));
    return nullptr;
}

// Whether `read` is the toolkit's reading of a widget this application reads its own way.
bool toolkitReading(QWidget *widget, QAccessibleInterface *read)
{
    if (qobject_cast<QComboBox *>(widget))
        return !dynamic_cast<LabelledComboBox *>(read);
    if (qobject_cast<QStackedWidget *>(widget))
        return !dynamic_cast<ShowingPage *>(read);
    return false;
}

// Return and Enter press the focused push or tool button as Space does, in a dialog or not; the
// key goes to the focused button before any window shortcut takes it for a default button. A
// button made to pass Return on to the default one is left to its popover.
class ButtonKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!qobject_cast<QPushButton *>(watched) && !qobject_cast<QToolButton *>(watched))
            return false;
        auto *button = static_cast<QAbstractButton *>(watched);
        if (!button->hasFocus() || !button->isEnabled() || !button->isVisible())
            return false;
        // One made to leave Return to its window's default button keeps doing so.
        if (Popover::passesReturnToDefault(qobject_cast<QPushButton *>(watched)))
            return false;
        key->accept();
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

void installButtonKeys()
{
    static bool installed = false;
    // Only a widget application has buttons; the clip host and the other roles run without one.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (installed || !app)
        return;
    installed = true;
    app->installEventFilter(new ButtonKeys(app));
}

void installAppAccessibility()
{
    installButtonKeys();
    static bool installed = false;
    if (installed || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    installed = true;
    // The toolkit's factories are asked after the ones installed later: this one, installed once
    // the application is built, comes first. A widget already read keeps the toolkit's reading:
    // dropped, so that the next reading is this one.
    QAccessible::installFactory(appReadings);
    for (QWidget *widget : QApplication::allWidgets())
        if (qobject_cast<QComboBox *>(widget) || qobject_cast<QStackedWidget *>(widget))
            if (QAccessibleInterface *read = QAccessible::queryAccessibleInterface(widget);
                read && toolkitReading(widget, read))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(read));
}

} // namespace tovra
