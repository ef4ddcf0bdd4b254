#include "TovraEditor/ColorPickerView.h"

#include "TovraEditor/EventEditing.h"
#include "TovraEditor/Popover.h"
#include "TovraEditor/SignatureInk.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraMarkup/CSSColor.h"
#include "TovraText/EditorStyle.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <map>

namespace tovra {

namespace {

// Room around the swatches for the focus ring.
constexpr int swatchGridMargin = 3;

class TextViewColorTarget final : public ColorTarget {
public:
    explicit TextViewColorTarget(TovraTextView &view) : m_view(&view), m_lifetime(view.eventLifetime()) {}
    ColorState colorState(ColorKind kind) const override
    {
        return isAlive() ? ColorEditing::colorState(*m_view, kind) : ColorState::none();
    }
    void applyPickedColor(const std::optional<QString> &color, ColorKind kind) override
    {
        if (isAlive())
            ColorEditing::applyColor(*m_view, color, kind);
    }
    bool isAlive() const override { return !m_lifetime.expired(); }
    QWidget *focusWidget() const override { return isAlive() ? dynamic_cast<QWidget *>(m_view->host()) : nullptr; }

private:
    TovraTextView *m_view;
    std::weak_ptr<const int> m_lifetime;
};

// A swatch for assistive technologies: a button named by the swatch, pressed to choose it.
class SwatchElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SwatchElement(QAccessibleInterface *parent, SwatchGrid *grid, int index)
        : m_parent(parent), m_grid(grid), m_index(index)
    {
    }
    bool isValid() const override { return m_grid; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_parent->window(); }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.selected = m_grid && m_grid->isCurrent(m_index);
        s.focusable = true;
        s.focused = m_grid && m_grid->hasFocus() && m_grid->focusIndex() == m_index;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !inside())
            return {};
        return m_grid->items()[std::size_t(m_index)].swatch.name;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!inside())
            return {};
        const QRect frame = m_grid->frames()[std::size_t(m_index)].toRect();
        return QRect(m_grid->mapToGlobal(frame.topLeft() + QPoint(swatchGridMargin, swatchGridMargin)), frame.size());
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override { press(name); }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    // False when the grid is gone or the swatch no longer exists.
    bool press(const QString &name)
    {
        if (name != pressAction() || !inside())
            return false;
        if (m_grid->onChoose)
            m_grid->onChoose(m_grid->items()[std::size_t(m_index)].swatch);
        return true;
    }

private:
    bool inside() const { return m_grid && m_index >= 0 && m_index < int(m_grid->items().size()); }
    QAccessibleInterface *m_parent;
    QPointer<SwatchGrid> m_grid;
    int m_index;
};

class SwatchGridAccessible final : public QAccessibleWidget {
public:
    explicit SwatchGridAccessible(SwatchGrid *grid) : QAccessibleWidget(grid, QAccessible::Grouping) {}
    ~SwatchGridAccessible() override
    {
        for (const auto &[index, id] : m_elements)
            QAccessible::deleteAccessibleInterface(id);
    }
    SwatchGrid *grid() const { return static_cast<SwatchGrid *>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return grid()->kind() == ColorKind::text ? QStringLiteral("Text colors") : QStringLiteral("Highlight colors");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(grid()->items().size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto it = m_elements.find(index);
        if (it == m_elements.end()) {
            auto *element = new SwatchElement(const_cast<SwatchGridAccessible *>(this), grid(), index);
            it = m_elements.emplace(index, QAccessible::registerAccessibleInterface(element)).first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[index, id] : m_elements)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->rect().contains(x, y))
                return child(i);
        return nullptr;
    }

private:
    mutable std::map<int, QAccessible::Id> m_elements;
};

QAccessibleInterface *swatchGridAccessibilityFactory(const QString &, QObject *object)
{
    if (auto *grid = qobject_cast<SwatchGrid *>(object))
        return new SwatchGridAccessible(grid);
    return nullptr;
}

void installSwatchGridAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(swatchGridAccessibilityFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The text colour moved toward the background.
QColor secondaryLabel(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    return QColor::fromRgbF(float(text.redF() + (base.redF() - text.redF()) * 0.45),
                            float(text.greenF() + (base.greenF() - text.greenF()) * 0.45),
                            float(text.blueF() + (base.blueF() - text.blueF()) * 0.45));
}

QFont smallFont(const QWidget *w)
{
    QFont f = w->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

// A bold tick drawn into `r`.
void drawCheckmark(QPainter &p, const QRectF &r, const QColor &color)
{
    QPainterPath tick;
    tick.moveTo(r.left() + r.width() * 0.12, r.top() + r.height() * 0.55);
    tick.lineTo(r.left() + r.width() * 0.40, r.top() + r.height() * 0.82);
    tick.lineTo(r.left() + r.width() * 0.90, r.top() + r.height() * 0.20);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

QPointer<QWidget> &shownPicker()
{
    static QPointer<QWidget> picker;
    return picker;
}

} // namespace

std::shared_ptr<ColorTarget> colorTarget(TovraTextView &view)
{
    return std::make_shared<TextViewColorTarget>(view);
}

// ---------------------------------------------------------------------------
// SwatchGrid

SwatchGrid::SwatchGrid(ColorKind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    installSwatchGridAccessibility();
    setObjectName(QStringLiteral("swatchGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SwatchGrid::~SwatchGrid() = default;

void SwatchGrid::setItems(std::vector<ColorPicker::GridItem> items)
{
    m_items = std::move(items);
    m_frames = ColorPicker::frames(m_items);
    updateGeometry();
    update();
}

void SwatchGrid::setCurrent(std::optional<std::optional<QString>> current)
{
    m_current = std::move(current);
    update();
}

bool SwatchGrid::isCurrent(int index) const
{
    if (!m_current || index < 0 || index >= int(m_items.size()))
        return false;
    return m_items[std::size_t(index)].swatch.color == *m_current;
}

void SwatchGrid::setFocusIndex(int index)
{
    const bool changed = index != m_focus;
    m_focus = index;
    update();
    if (changed && index >= 0 && index < int(m_items.size())) {
        if (onFocus)
            onFocus(m_items[std::size_t(index)].swatch);
        if (hasFocus()) {
            QAccessibleEvent event(this, QAccessible::Focus);
            event.setChild(index);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void SwatchGrid::chooseFocused()
{
    if (m_focus >= 0 && m_focus < int(m_items.size()) && onChoose)
        onChoose(m_items[std::size_t(m_focus)].swatch);
}

QSize SwatchGrid::sizeHint() const
{
    const QSizeF content = ColorPicker::gridSize(m_frames);
    return QSize(int(std::ceil(content.width())) + 2 * swatchGridMargin,
                 int(std::ceil(content.height())) + 2 * swatchGridMargin);
}

void SwatchGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(swatchGridMargin, swatchGridMargin);
    const QPalette &pal = palette();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const QRectF frame = m_frames[i];
        const QRectF circle = frame.adjusted(2, 2, -2, -2);
        const std::optional<QColor> fill =
            m_items[i].swatch.color ? EditorStyle::exactColor(*m_items[i].swatch.color) : std::nullopt;
        if (fill) {
            p.setBrush(*fill);
            p.setPen(QPen(pal.color(QPalette::Mid), 1));
            p.drawEllipse(circle);
        } else {
            p.setBrush(pal.color(QPalette::Base));
            p.setPen(QPen(secondaryLabel(pal), 1));
            p.drawEllipse(circle);
            p.setPen(QPen(QColor(0xFF, 0x3B, 0x30), 1.5));
            p.drawLine(QPointF(frame.left() + 6, frame.bottom() - 6), QPointF(frame.right() - 6, frame.top() + 6));
        }
        if (isCurrent(int(i))) {
            QColor tick = pal.color(QPalette::Text);
            if (fill)
                tick = CSSColor::relativeLuminance(fill->red(), fill->green(), fill->blue()) > 0.45 ? QColor(Qt::black)
                                                                                                    : QColor(Qt::white);
            drawCheckmark(p, frame.adjusted(6, 6, -6, -6), tick);
        }
        if (int(i) == m_focus && hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(pal.color(QPalette::Highlight), 2.5));
            p.drawEllipse(frame.adjusted(-1, -1, 1, 1));
        }
    }
}

void SwatchGrid::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position() - QPointF(swatchGridMargin, swatchGridMargin);
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        if (m_frames[i].adjusted(-3, -3, 3, 3).contains(at)) {
            setFocusIndex(int(i));
            if (onChoose)
                onChoose(m_items[i].swatch);
            return;
        }
    }
}

void SwatchGrid::keyPressEvent(QKeyEvent *event)
{
    const int count = int(m_items.size());
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (count > 0)
            setFocusIndex(std::clamp(m_focus + (event->key() == Qt::Key_Left ? -1 : 1), 0, count - 1));
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        setFocusIndex(ColorPicker::verticalMove(m_frames, m_focus, event->key() == Qt::Key_Up ? -1 : 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: chooseFocused(); return;
    case Qt::Key_Escape:
        if (onCancel)
            onCancel();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: QWidget::keyPressEvent(event); return;
    default:
        // Any other typed text is ignored, not passed on.
        event->accept();
    }
}

void SwatchGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void SwatchGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---------------------------------------------------------------------------
// ColorPickerController

ColorPickerController::ColorPickerController(ColorKind kind, ColorState state, QStringList recent, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_state(std::move(state)), m_recent(std::move(recent))
{
    setObjectName(QStringLiteral("colorPicker"));
    m_grid = new SwatchGrid(kind, this);
    m_field = new QLineEdit(this);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_stateLabel = new QLabel(this);
    m_message = new QLabel(this);
    m_warning = new QLabel(this);

    auto *title = new QLabel(kind == ColorKind::text ? QStringLiteral("Text Color") : QStringLiteral("Highlight"), this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    const QString described = ColorPalette::describe(m_state, kind);
    m_stateLabel->setText(described);
    m_stateLabel->setAccessibleName(QStringLiteral("Current: ") + described);
    QPalette secondary = m_stateLabel->palette();
    secondary.setColor(QPalette::WindowText, secondaryLabel(palette()));
    m_stateLabel->setPalette(secondary);
    auto *header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_stateLabel);

    m_grid->setItems(ColorPicker::items(kind, m_recent));
    std::optional<std::optional<QString>> current;
    if (m_state.kind == ColorState::Kind::none)
        current = std::optional<QString>();
    else if (m_state.kind == ColorState::Kind::color)
        current = std::optional<QString>(m_state.color);
    m_grid->setCurrent(current);
    int focus = 0;
    if (current) {
        const auto &items = m_grid->items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].swatch.color == *current) {
                focus = int(i);
                break;
            }
    }
    // The contrast check is not connected yet: opening shows it once, when shown.
    m_grid->setFocusIndex(focus);
    QPointer<ColorPickerController> self(this);
    m_grid->onChoose = [self](const ColorSwatch &swatch) {
        if (self && self->onChoose)
            self->onChoose(swatch.color);
    };
    m_grid->onCancel = [self] {
        if (self && self->onCancel)
            self->onCancel();
    };
    m_grid->onFocus = [self](const ColorSwatch &swatch) {
        if (self)
            self->showContrast(swatch.color);
    };

    m_field->setPlaceholderText(QStringLiteral("#RRGGBB"));
    m_field->setAccessibleName(QStringLiteral("Custom color, six hex digits"));
    m_field->setFixedWidth(92);
    if (m_state.kind == ColorState::Kind::color) {
        const auto &palette = ColorPalette::swatches(kind);
        const bool named = std::any_of(palette.begin(), palette.end(),
                                       [&](const ColorSwatch &s) { return s.color == m_state.color; });
        if (!named)
            m_field->setText(m_state.color);
    }
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (const auto color = ColorPicker::customColor(text))
            showContrast(color);
    });
    connect(m_field, &QLineEdit::returnPressed, this, &ColorPickerController::applyCustom);
    connect(m_apply, &QPushButton::clicked, this, &ColorPickerController::applyCustom);
    // Return on Apply, once Tab has reached it, presses it as in a dialog; the grid and the
    // field answer Return themselves, so no button is the default.
    m_apply->setAutoDefault(true);
    auto *custom = new QHBoxLayout;
    custom->addWidget(new QLabel(QStringLiteral("Custom"), this));
    custom->addWidget(m_field);
    custom->addWidget(m_apply);
    custom->addStretch(1);

    m_message->setFont(smallFont(this));
    QPalette red = m_message->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    m_message->setPalette(red);
    m_message->hide();
    m_warning->setFont(smallFont(this));
    m_warning->setWordWrap(true);
    QPalette orange = m_warning->palette();
    orange.setColor(QPalette::WindowText, QColor(0xD9, 0x77, 0x06));
    m_warning->setPalette(orange);
    m_warning->hide();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    stack->addLayout(header);
    stack->addWidget(m_grid, 0, Qt::AlignLeft);
    stack->addWidget(m_warning);
    stack->addLayout(custom);
    stack->addWidget(m_message);
    stack->setSizeConstraint(QLayout::SetFixedSize);
    m_warning->setFixedWidth(m_grid->sizeHint().width() + 60);

    setTabOrder(m_grid, m_field);
    setTabOrder(m_field, m_apply);
    setTabOrder(m_apply, m_grid);
}

bool ColorPickerController::isDarkAppearance() const
{
    return m_dark ? *m_dark : SignatureInk::isDark(palette());
}

std::optional<QString> ColorPickerController::customColor()
{
    if (const auto color = ColorPicker::customColor(m_field->text())) {
        m_message->hide();
        return color;
    }
    m_message->setText(ColorPicker::customColorMessage());
    m_message->show();
    QAccessibleEvent announce(m_message, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
    return std::nullopt;
}

void ColorPickerController::showContrast(const std::optional<QString> &color)
{
    const QString warning = ColorPicker::contrastWarning(ColorPicker::contrast(color, m_kind, isDarkAppearance()));
    m_warning->setText(warning);
    m_warning->setAccessibleName(warning);
    m_warning->setVisible(!warning.isEmpty());
}

void ColorPickerController::applyCustom()
{
    if (const auto color = customColor(); color && onChoose)
        onChoose(color);
}

void ColorPickerController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_grid->setFocus(Qt::PopupFocusReason);
    const int focus = m_grid->focusIndex();
    if (focus >= 0 && focus < int(m_grid->items().size()))
        showContrast(m_grid->items()[std::size_t(focus)].swatch.color);
}

// Escape left by the control with the focus (Apply, once Tab has reached it) cancels as
// Escape in the grid or the field does, giving the focus back to the text.
void ColorPickerController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (onCancel)
            onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ColorPickerController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (onCancel)
            onCancel();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// ColorPickerPresenter

namespace ColorPickerPresenter {

QWidget *shown() { return shownPicker().data(); }

ColorPickerController *shownController()
{
    QWidget *popup = shown();
    return popup ? popup->findChild<ColorPickerController *>() : nullptr;
}

void show(ColorKind kind, std::shared_ptr<ColorTarget> target, QRectF rect, QWidget *anchor, RecentColorStore *recent)
{
    if (QWidget *open = shownPicker().data()) {
        shownPicker() = nullptr;
        open->close();
    }
    if (!target || !anchor)
        return;
    const QStringList colors = recent ? RecentColors(*recent).colors(kind) : QStringList();
    auto *popup = new QFrame(anchor, Qt::Popup);
    popup->setObjectName(QStringLiteral("colorPickerPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *controller = new ColorPickerController(kind, target->colorState(kind), colors, popup);
    layout->addWidget(controller);

    // The window and the widget to give the focus back to, both held weakly.
    QPointer<QWidget> focus(target->focusWidget() ? target->focusWidget() : anchor);
    QPointer<QWidget> window(anchor->window());
    const auto refocus = [focus, window] {
        if (!focus || !window)
            return;
        window->activateWindow();
        focus->setFocus(Qt::PopupFocusReason);
    };
    QPointer<QFrame> weakPopup(popup);
    const auto close = [weakPopup] {
        if (shownPicker() == weakPopup)
            shownPicker() = nullptr;
        if (weakPopup)
            weakPopup->close();
    };
    // The target holds what it stands for weakly; the popup's closures keep only the target.
    controller->onChoose = [close, refocus, target, kind, recent](const std::optional<QString> &color) {
        close();
        refocus();
        if (!target->isAlive())
            return;
        target->applyPickedColor(color, kind);
        if (color && recent)
            RecentColors(*recent).record(*color, kind);
    };
    controller->onCancel = [close, refocus] {
        close();
        refocus();
    };
    Popover::install(popup, kind == ColorKind::text ? QStringLiteral("Text Color") : QStringLiteral("Highlight"));
    shownPicker() = popup;
    popup->adjustSize();
    Popover::keepBeside(popup, anchor, rect.toAlignedRect().adjusted(0, 0, 0, 3));
    popup->show();
}

void showForTextView(TovraTextView &view, ColorKind kind)
{
    const EventEditing::CaretAnchor anchor = EventEditing::caretAnchor(view);
    if (!anchor.widget) {
        EditorCommands::beep(view);
        return;
    }
    const QRectF rect = anchor.rect.isNull() ? QRectF(0, 0, 1, 16) : anchor.rect;
    show(kind, colorTarget(view), rect, anchor.widget, view.delegate().recentColorStore());
}

} // namespace ColorPickerPresenter

} // namespace tovra
