/*
 * Draws and animates the row of boxes for a sealed note's PIN, and keeps the state that goes with
 * typing it. The row knows a count of digits, not the digits: setCount stores the old and the new
 * count, starts the spring and tells screen readers, and paintEvent then asks layout, activeBox
 * and dotScale what to draw. SealedShake runs a second animation that reaches the same painting
 * through setShift. SecureKeyboardEntry stands apart from the drawing and turns a wanted state
 * into paired on and off calls.
 */
#include "TovraNotes/Views/Sealed/SealedPINEntry.h"

#include "TovraNotes/Views/Sealed/SealedNoteViews.h"
#include "TovraSeal/SealedNote.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovra {

// --- PIN boxes ---

namespace {

// The row is one element: "PIN", its value the number of digits typed ("3 digits" as text),
// its hint the description. Screen readers hear a change through the value.
class PINBoxesAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PINBoxesAccessible(SealedPINBoxes *boxes) : QAccessibleWidget(boxes) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return SealedPINBoxes::accessibleValue(count());
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // The class has two bases, so the cast to the value interface has to come before the pointer
    // turns into void *: it moves the address to that base, and a bare `this` would be read as the
    // wrong type.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return count(); }
    void setCurrentValue(const QVariant &) override {} // digits come only from typing
    QVariant maximumValue() const override { return SealedNote::maxPINLength; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    int count() const { return static_cast<const SealedPINBoxes *>(widget())->count(); }
};

QAccessibleInterface *pinBoxesFactory(const QString &className, QObject *object)
{
    // Qt asks the factory about other classes too, and null means "not this one". The name has to
    // match the meta-object's, namespace included; the static_cast relies on that match.
    if (className == QLatin1String("tovra::SealedPINBoxes") && object && object->isWidgetType())
        return new PINBoxesAccessible(static_cast<SealedPINBoxes *>(object));
    return nullptr;
}

qreal springEasing(qreal progress)
{
    // Turns the curve's progress into seconds: 0.5 × 300 / 1000 = 0.15 s. This holds as long as
    // the animation's duration is springMilliseconds.
    return SealedPINBoxes::spring(progress * SealedPINBoxes::springMilliseconds / 1000.0);
}

} // namespace

SealedPINBoxes::Layout SealedPINBoxes::layout(int count)
{
    // One box stays free for the next digit until the clamp stops it: 2 digits give 4 boxes, 5
    // give 6, 7 give 8, and 8 still give 8. Six boxes take 6 × 48 + 5 × 10 = 338 across, eight of
    // the narrower ones 8 × 40 + 7 × 8 = 376.
    const int boxes = std::clamp(count + 1, 4, 8);
    return boxes >= 7 ? Layout{boxes, 40, 8, 54} : Layout{boxes, 48, 10, 54};
}

std::optional<int> SealedPINBoxes::activeBox(int count, bool focused)
{
    if (!focused || count >= layout(count).boxes)
        return std::nullopt;
    return count;
}

QString SealedPINBoxes::accessibleValue(int count)
{
    return count == 1 ? QStringLiteral("1 digit") : QString::number(count) + QStringLiteral(" digits");
}

double SealedPINBoxes::spring(double seconds)
{
    constexpr double response = 0.15;
    constexpr double damping = 0.85;
    const double natural = 2 * std::numbers::pi / response;
    const double damped = natural * std::sqrt(1 - damping * damping);
    const double decay = std::exp(-damping * natural * seconds);
    // At 0 s this is 1 − 1 × (1 + 0) = 0. It passes 1 by about 0.6 % near 0.14 s, and at 0.3 s
    // decay is about 0.00002, so the dots don't jump when the animation ends. The damping has to
    // stay below 1, or `damped` is 0 and the division breaks.
    return 1 - decay * (std::cos(damped * seconds) + damping * natural / damped * std::sin(damped * seconds));
}

SealedPINBoxes::SealedPINBoxes(QWidget *parent) : QWidget(parent), m_spring(new QVariantAnimation(this))
{
    // The factory serves the whole process, so the static's initialiser installs it once, with the
    // first row made.
    static const bool accessible = [] {
        QAccessible::installFactory(pinBoxesFactory);
        return true;
    }();
    (void)accessible;
    setObjectName(QStringLiteral("pinBoxes"));
    setAccessibleName(QStringLiteral("PIN"));
    setAccessibleDescription(QStringLiteral("Type the PIN's digits."));
    setToolTip(accessibleValue(0));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(58);
    // The digits come in through the boxes: with the focus on a button, Space would press it.
    setFocusPolicy(Qt::StrongFocus);
    m_spring->setObjectName(QStringLiteral("countSpring"));
    m_spring->setDuration(springMilliseconds);
    QEasingCurve curve;
    curve.setCustomType(springEasing);
    m_spring->setEasingCurve(curve);
    m_spring->setStartValue(0.0);
    m_spring->setEndValue(1.0);
    connect(m_spring, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The last valueChanged comes while the animation still counts as running. This repaint
    // follows the stop, when dotScale takes exactly 1.
    connect(m_spring, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));
}

void SealedPINBoxes::setCount(int count)
{
    if (m_count == count)
        return;
    // Saved before m_count is overwritten, since dotScale tells growing dots from shrinking ones
    // by the pair. A change during a running spring starts over from the count set last, not from
    // the sizes on screen.
    m_countBefore = m_count;
    m_count = count;
    setToolTip(accessibleValue(count));
    m_spring->stop();
    m_spring->start();
    update();
    // Sent once m_count is new, so a screen reader that asks for the value in reply hears the new
    // count.
    QAccessibleValueChangeEvent changed(this, count);
    QAccessible::updateAccessibility(&changed);
}

double SealedPINBoxes::dotScale(int box) const
{
    const double t = m_spring->state() == QAbstractAnimation::Running ? m_spring->currentValue().toDouble() : 1.0;
    // From 2 to 3 digits, box 2 grows with t while boxes 0 and 1 stay at 1; from 3 back to 2, box
    // 2 gets 1 − t. The spring runs a little past 1, which would make a shrinking dot negative,
    // hence the max below.
    if (box >= m_countBefore && box < m_count)
        return t;
    if (box >= m_count && box < m_countBefore)
        return std::max(0.0, 1 - t);
    return box < m_count ? 1.0 : 0.0;
}

void SealedPINBoxes::setTaking(bool taking)
{
    if (m_taking == taking)
        return;
    m_taking = taking;
    update();
}

void SealedPINBoxes::setShift(double shift)
{
    m_shift = shift;
    update();
}

QSize SealedPINBoxes::sizeHint() const
{
    const Layout l = layout(m_count);
    // The extra 24 leave 12 on each side at this width, enough for the shake's swing of 10.
    return QSize(int(l.boxes * l.width + (l.boxes - 1) * l.spacing) + 24, 58);
}

void SealedPINBoxes::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout l = layout(m_count);
    const double total = l.boxes * l.width + (l.boxes - 1) * l.spacing;
    const double left = (width() - total) / 2 + m_shift;
    const double top = (height() - l.height) / 2;
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = palette().color(QPalette::Highlight);
    const std::optional<int> active = activeBox(m_count, m_taking);
    for (int i = 0; i < l.boxes; ++i) {
        const QRectF box(left + i * (l.width + l.spacing), top, l.width, l.height);
        const bool on = active == i;
        if (on) {
            // The glow is three strokes centred on the box's edge: 6 wide at 0.125 opacity, 4 at
            // about 0.17, 2 at 0.25. They overlap, so the colour gets stronger towards the edge.
            for (int ring = 3; ring >= 1; --ring) {
                painter.setPen(QPen(sealedViewsAlpha(accent, 0.5 / (ring + 1)), ring * 2.0));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(box, 10, 10);
            }
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(sealedViewsAlpha(primary, 0.06));
        painter.drawRoundedRect(box, 10, 10);
        const double line = on ? 2 : 1;
        painter.setPen(QPen(on ? accent : sealedViewsAlpha(primary, 0.15), line));
        painter.setBrush(Qt::NoBrush);
        // A stroke lies half on each side of its path; moving the path in by half the line keeps
        // the border inside the box at both widths.
        painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 10, 10);
        if (const double scale = dotScale(i); scale > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawEllipse(box.center(), 5 * scale, 5 * scale);
        }
    }
}

// --- Shake ---

double SealedShake::offset(double times)
{
    // One whole step of `times` is two full swings: 10 at 0.125, −10 at 0.375, and 0 again at 0.5
    // and 1. Each whole number gives 0, so a finished shake leaves the row centred.
    return std::sin(times * std::numbers::pi * 4) * 10;
}

SealedShake::SealedShake(SealedPINBoxes *boxes) : QObject(boxes), m_boxes(boxes), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(400);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_boxes)
            m_boxes->setShift(offset(value.toDouble()));
    });
}

void SealedShake::shakeTo(int times)
{
    m_animation->stop();
    // shakeTo(3) runs from 2 to 3. A count that goes up by one with each shake gives the same
    // movement each time.
    m_animation->setStartValue(double(times - 1));
    m_animation->setEndValue(double(times));
    m_animation->start();
}

// --- Secure keyboard entry ---

void SecureKeyboardEntry::update(bool active, bool keyWindow)
{
    const bool wanted = active && keyWindow;
    if (wanted == m_on)
        return;
    // Set before the call, so a call that comes back into this object sees the new state and
    // doesn't repeat itself.
    m_on = wanted;
    if (m_call)
        m_call(wanted);
}

void SecureKeyboardEntry::disappear()
{
    if (!m_on)
        return;
    m_on = false;
    if (m_call)
        m_call(false);
}

} // namespace tovra
