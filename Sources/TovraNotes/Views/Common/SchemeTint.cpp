#include "TovraNotes/Views/Common/SchemeTint.h"

#include <QtCore/QEvent>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

namespace tovra {

namespace {

// Lives as the widget's child; watches the widget's palette and its parent's.
class TintFollower final : public QObject {
public:
    explicit TintFollower(QWidget *widget) : QObject(widget), m_widget(widget)
    {
        widget->installEventFilter(this);
        if (QWidget *parent = widget->parentWidget())
            parent->installEventFilter(this);
    }

    void show(std::optional<TextTint> tint)
    {
        m_tint = tint;
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::ParentChange) {
            if (QWidget *parent = m_widget->parentWidget())
                parent->installEventFilter(this);
            apply();
        } else if (event->type() == QEvent::PaletteChange
                   && (watched == m_widget || watched == m_widget->parentWidget())) {
            apply();
        }
        return false;
    }

private:
    void apply()
    {
        // The parent's palette follows the window's; the widget's own keeps the colour set here.
        QWidget *parent = m_widget->parentWidget();
        const QPalette &around = (parent ? parent : m_widget)->palette();
        QPalette shown = m_widget->palette();
        bool same = true;
        // Labels draw in the window's text colour, buttons in the button's.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
            const QColor ink = m_tint ? tintColour(*m_tint, around) : around.color(role);
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                same = same && shown.color(group, role) == ink;
                shown.setColor(group, role, ink);
            }
        }
        if (same)
            return;
        m_widget->setPalette(shown);
    }

    QWidget *m_widget;
    std::optional<TextTint> m_tint;
};

} // namespace

QColor tintColour(TextTint tint, const QPalette &palette)
{
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    switch (tint) {
    case TextTint::red:
        return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xd7, 0x00, 0x15);
    case TextTint::orange:
        return dark ? QColor(0xff, 0x9f, 0x43) : QColor(0xa3, 0x52, 0x00);
    case TextTint::green:
        return dark ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1b, 0x7a, 0x32);
    }
    return palette.color(QPalette::WindowText);
}

void showInTint(QWidget *widget, std::optional<TextTint> tint)
{
    auto *follower = widget->findChild<TintFollower *>(QString(), Qt::FindDirectChildrenOnly);
    if (!follower)
        follower = new TintFollower(widget);
    follower->show(tint);
}

} // namespace tovra
