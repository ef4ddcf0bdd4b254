#include "TovraPaperEditor/PaperToolStrip.h"

#include "TovraPaperEditor/PaperSymbols.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace tovra {

namespace {

constexpr char neverChosenProperty[] = "paperNeverChosen";
constexpr char leadName[] = "paperStripLead";
constexpr char choiceProperty[] = "paperChoice";

// A choosing button as assistive technologies see it: pressed, it is clicked.
class ChoiceButtonAccessible : public QAccessibleWidget {
public:
    explicit ChoiceButtonAccessible(QToolButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = QString(button()->text()).remove(QLatin1Char('&'));
        if (t == QAccessible::Description && text.isEmpty())
            text = button()->toolTip();
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isChecked();
        return state;
    }
    QStringList actionNames() const override
    {
        if (!button()->isEnabled())
            return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        // "Toggle" too, from a reader that still takes it for a check box.
        if (name == pressAction() || name == toggleAction()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }
};

QAccessibleInterface *choiceButtonFactory(const QString &, QObject *object)
{
    auto *button = qobject_cast<QToolButton *>(object);
    if (!button)
        return nullptr;
    const bool choice = button->property(choiceProperty).toBool()
                     || (button->defaultAction() && button->defaultAction()->property(choiceProperty).toBool());
    return choice ? new ChoiceButtonAccessible(button) : nullptr;
}

// The tool buttons' panel: the accent at 0.22 behind a chosen one, a faint tint under the
// pointer, nothing otherwise; the rest as the application's style draws it.
class SymbolButtonStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_PanelButtonTool || !qobject_cast<const QToolButton *>(widget)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool chosen = (option->state & State_On) && !widget->property(neverChosenProperty).toBool();
        QColor fill;
        if (chosen) {
            fill = option->palette.color(QPalette::Highlight);
            fill.setAlphaF(0.22);
        } else if ((option->state & State_Enabled) && (option->state & (State_MouseOver | State_Sunken))) {
            fill = option->palette.color(QPalette::WindowText);
            fill.setAlphaF(option->state & State_Sunken ? 0.16 : 0.08);
        }
        if (!fill.isValid())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option->rect), 5, 5);
        painter->restore();
    }
};

// A tool bar that asks no more width of its window than its overflow button needs, and keeps that
// button inside its own edge (the bar's layout leaves it a point past).
class Strip : public QToolBar {
public:
    using QToolBar::QToolBar;

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QToolBar::event(event);
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
            if (QToolButton *more = paperStripOverflow(*this); more && more->isVisible())
                more->move(std::min(more->x(), width() - more->width()), (height() - more->height()) / 2);
            // A divider draws only while something follows it, which this layout may have changed.
            for (QFrame *line : findChildren<QFrame *>(Qt::FindDirectChildrenOnly))
                line->update();
        }
        return handled;
    }
};

// A line between groups, drawn only while something of the row follows it: the group after it
// may have gone into the overflow menu.
class Divider : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const QWidget *row = parentWidget();
        const QToolButton *more = qobject_cast<const QToolBar *>(row) ? paperStripOverflow(*static_cast<const QToolBar *>(row)) : nullptr;
        for (const QWidget *sibling : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (sibling != this && sibling != more && sibling->isVisible() && sibling->width() > 0 && sibling->x() > x()) {
                QFrame::paintEvent(event);
                return;
            }
    }
};

QStyle *symbolButtonStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new SymbolButtonStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

} // namespace

PaperStripItem::PaperStripItem(std::function<QWidget *(QWidget *parent)> make, QObject *parent)
    : QWidgetAction(parent), m_make(std::move(make))
{
}

QWidget *PaperStripItem::createWidget(QWidget *parent)
{
    auto *row = qobject_cast<QToolBar *>(parent);
    QWidget *holder = m_lineBefore > 0 && row ? new QWidget(parent) : parent;
    QWidget *made = m_make(holder);
    // Whole or in the overflow menu, never squeezed below its text.
    made->setSizePolicy(QSizePolicy::Fixed, made->sizePolicy().verticalPolicy());
    if (holder == parent)
        return made;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(row->layout()->spacing());
    QWidget *divider = paperStripDivider(m_lineBefore, holder);
    divider->setFixedWidth(1); // its line; the spacing is the room around it
    line->addWidget(divider);
    line->addWidget(made);
    holder->setSizePolicy(QSizePolicy::Fixed, made->sizePolicy().verticalPolicy());
    return holder;
}

QToolBar *paperStrip(const QString &name, int height, int spacing, QWidget *parent)
{
    auto *strip = new Strip(parent);
    strip->setObjectName(name);
    strip->setMovable(false);
    strip->setFloatable(false);
    strip->setIconSize(QSize(16, 16));
    strip->setToolButtonStyle(Qt::ToolButtonIconOnly);
    strip->layout()->setSpacing(spacing);
    // The tool bar's layout keeps one margin on every side: the insets are its holder's.
    strip->layout()->setContentsMargins(0, 0, 0, 0);
    // A tool bar squeezes its first item rather than overflow it: the first is an empty one.
    auto *lead = new QWidget(strip);
    lead->setFixedSize(0, 0);
    strip->addWidget(lead)->setObjectName(QLatin1String(leadName));
    // Whatever the items ask, the row takes the width it is given and overflows the rest.
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const int extension = strip->style()->pixelMetric(QStyle::PM_ToolBarExtensionExtent, nullptr, strip);
    strip->setMinimumSize(extension, height);
    strip->setMaximumHeight(height);
    if (QToolButton *more = paperStripOverflow(*strip)) {
        // Ours, which follows the scheme; the style's is drawn for a light one.
        more->setIcon(drawnPaperSymbol(QStringLiteral("chevron.right.2")));
        more->setIconSize(QSize(12, 12));
        more->setToolTip(QStringLiteral("More"));
        more->setAccessibleName(QStringLiteral("More"));
        more->setFocusPolicy(Qt::TabFocus);
    }
    return strip;
}

QMargins paperStripInsets(const QToolBar &strip, int left, int top, int right, int bottom)
{
    // The empty first item is followed by the spacing.
    return {std::max(0, left - strip.layout()->spacing()), top, right, bottom};
}

void clearPaperStrip(QToolBar *strip)
{
    for (QAction *item : strip->actions()) {
        if (item->objectName() == QLatin1String(leadName))
            continue;
        strip->removeAction(item);
        item->deleteLater();
    }
}

QToolButton *paperStripOverflow(const QToolBar &strip)
{
    return strip.findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly);
}

void paperSymbolButton(QToolButton *button, bool neverChosen)
{
    paperChosenLook(button);
    button->setFixedSize(26, 22);
    button->setIconSize(QSize(16, 16));
    button->setProperty(neverChosenProperty, neverChosen);
}

void paperChoiceButton(QObject *buttonOrAction)
{
    static const bool installed = [] {
        QAccessible::installFactory(choiceButtonFactory);
        return true;
    }();
    (void)installed;
    buttonOrAction->setProperty(choiceProperty, true);
}

void paperChosenLook(QToolButton *button)
{
    button->setStyle(symbolButtonStyle());
    button->setAutoRaise(true);
}

QWidget *paperStripDivider(int height, QWidget *parent)
{
    auto *line = new Divider(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(height);
    return line;
}

} // namespace tovra
