#include "TovraEditor/Popover.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tovra::Popover {

namespace {

constexpr const char *popoverProperty = "tovraPopover";
constexpr const char *passesReturnProperty = "tovraPassesReturn";

QAccessibleInterface *popoverAccessible(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->property(popoverProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Dialog);
}

// Keeps a popup at its anchor and inside the anchor's screen, also when it grows once its
// content has loaded: below the anchor where there is room, else above it.
class PopoverPlacement : public QObject {
public:
    PopoverPlacement(QWidget *content, QWidget *anchor, const QRect &rect) : QObject(content), m_content(content)
    {
        content->installEventFilter(this);
        retarget(anchor, rect);
    }

    // A popup opened again, maybe from elsewhere, is placed by the placement it has.
    void retarget(QWidget *anchor, const QRect &rect)
    {
        if (m_window)
            m_window->removeEventFilter(this);
        m_anchor = anchor;
        m_rect = rect.isEmpty() ? anchor->rect() : rect;
        m_window = anchor->window();
        // The window's geometry may only land after the popover opened (the window manager
        // places it, or a resize is still on its way): the popover follows its anchor there.
        m_window->installEventFilter(this);
    }

    void place()
    {
        if (!m_anchor)
            return;
        const QScreen *screen = m_anchor->screen() ? m_anchor->screen() : QGuiApplication::primaryScreen();
        const QRect at(m_anchor->mapToGlobal(m_rect.topLeft()), m_rect.size());
        // A window with a frame (a tool window's title bar) is moved by its frame's corner.
        const QSize size = m_content->frameSize();
        if (!screen) {
            m_content->move(at.left(), at.bottom() + 1);
            return;
        }
        const QRect room = screen->availableGeometry();
        const int below = room.bottom() - at.bottom();
        const int above = at.top() - room.top();
        int y = at.bottom() + 1;
        if (size.height() > below && above > below)
            y = at.top() - size.height();
        y = std::clamp(y, room.top(), std::max(room.top(), room.bottom() + 1 - size.height()));
        const int x = std::clamp(at.left(), room.left(), std::max(room.left(), room.right() + 1 - size.width()));
        m_content->move(x, y);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_content && event->type() == QEvent::Resize)
            place();
        else if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_content;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_window;
    QRect m_rect;
};

QPushButton *defaultButton(QWidget *frame)
{
    for (QPushButton *button : frame->findChildren<QPushButton *>())
        if (button->isDefault() && button->isVisibleTo(frame) && button->window() == frame)
            return button;
    return nullptr;
}

class PopoverKeys : public QObject {
public:
    explicit PopoverKeys(QWidget *frame) : QObject(frame), m_frame(frame) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_frame)
            return false;
        switch (event->type()) {
        case QEvent::Show: opened(); break;
        case QEvent::Hide: sendAccessible(QAccessible::DialogEnd); break;
        case QEvent::KeyPress: return key(static_cast<QKeyEvent *>(event));
        default: break;
        }
        return false;
    }

private:
    void sendAccessible(QAccessible::Event type)
    {
        QAccessibleEvent event(m_frame, type);
        QAccessible::updateAccessibility(&event);
    }

    void opened()
    {
        // A popover opened by a key or a menu item takes the keys that follow.
        QWidget *focus = m_frame->focusWidget();
        if (!focus || focus->window() != m_frame) {
            for (QWidget *next = m_frame->nextInFocusChain(); next && next != m_frame; next = next->nextInFocusChain())
                if (next->window() == m_frame && next->isVisibleTo(m_frame) && next->isEnabled()
                    && (next->focusPolicy() & Qt::TabFocus)) {
                    // As a popup takes the focus, so the control left keeps what it shows.
                    next->setFocus(Qt::PopupFocusReason);
                    break;
                }
        }
        sendAccessible(QAccessible::DialogStart);
    }

    // The key reaches the frame only when the control with the focus didn't take it.
    bool key(QKeyEvent *key)
    {
        if (!m_frame->isVisible())
            return false;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier)
            return false;
        if (key->key() == Qt::Key_Escape) {
            m_frame->close();
            return true;
        }
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // In a dialog a push button with the focus takes Return itself; outside one it passes
        // the key on, so it is pressed here rather than the default.
        auto *focused = qobject_cast<QPushButton *>(m_frame->focusWidget());
        const bool takesReturn = focused && focused->window() == m_frame && focused->isVisible()
                                 && !focused->property(passesReturnProperty).toBool();
        QPushButton *button = takesReturn ? focused : defaultButton(m_frame);
        if (!button)
            return false;
        if (button->isEnabled())
            button->click();
        return true;
    }

    QWidget *m_frame;
};

} // namespace

void install(QWidget *frame, const QString &name)
{
    static const bool factory = [] {
        QAccessible::installFactory(popoverAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    if (!frame || isPopover(frame))
        return;
    frame->setProperty(popoverProperty, true);
    frame->setAccessibleName(name);
    frame->setWindowTitle(name);
    frame->installEventFilter(new PopoverKeys(frame));
}

bool isPopover(const QWidget *frame)
{
    return frame && frame->property(popoverProperty).toBool();
}

void passReturnToDefault(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setProperty(passesReturnProperty, true);
}

bool passesReturnToDefault(const QPushButton *button)
{
    return button && button->property(passesReturnProperty).toBool();
}

void keepBeside(QWidget *content, QWidget *anchor, const QRect &rect)
{
    for (QObject *child : content->children())
        if (auto *placement = dynamic_cast<PopoverPlacement *>(child)) {
            placement->retarget(anchor, rect);
            placement->place();
            return;
        }
    (new PopoverPlacement(content, anchor, rect))->place();
}

} // namespace tovra::Popover
