#include "TovraNotes/Views/Common/LinkColour.h"

#include <QtCore/QEvent>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractButton>

namespace tovra {

namespace {

// Lives as the button's child; watches the button's palette and its parent's.
class LinkColourFollower final : public QObject {
public:
    explicit LinkColourFollower(QAbstractButton *button) : QObject(button), m_button(button)
    {
        button->installEventFilter(this);
        if (QWidget *parent = button->parentWidget())
            parent->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::ParentChange) {
            if (QWidget *parent = m_button->parentWidget())
                parent->installEventFilter(this);
            apply();
        } else if (event->type() == QEvent::PaletteChange && (watched == m_button || watched == m_button->parentWidget())) {
            apply();
        }
        return false;
    }

private:
    void apply()
    {
        QWidget *parent = m_button->parentWidget();
        const QColor link = (parent ? parent : m_button)->palette().color(QPalette::Link);
        QPalette shown = m_button->palette();
        if (shown.color(QPalette::Active, QPalette::ButtonText) == link
            && shown.color(QPalette::Inactive, QPalette::ButtonText) == link)
            return;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            shown.setColor(group, QPalette::ButtonText, link);
        m_button->setPalette(shown);
    }

    QAbstractButton *m_button;
};

} // namespace

void showInLinkColour(QAbstractButton *button)
{
    new LinkColourFollower(button);
}

} // namespace tovra
