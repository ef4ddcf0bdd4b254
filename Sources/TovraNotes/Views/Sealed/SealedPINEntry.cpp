#include "TovraNotes/Views/Sealed/SealedPINEntry.h"

#include "TovraNotes/Views/Sealed/SealedNoteViews.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovra {

// --- PIN boxes ---

SealedPINBoxes::Layout SealedPINBoxes::layout(int count)
{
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

SealedPINBoxes::SealedPINBoxes(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pinBoxes"));
    setAccessibleName(QStringLiteral("PIN"));
    setAccessibleDescription(QStringLiteral("Type the PIN's digits."));
    setToolTip(accessibleValue(0));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(58);
}

void SealedPINBoxes::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    setToolTip(accessibleValue(count));
    update();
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
        painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 10, 10);
        if (i < m_count) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawEllipse(box.center(), 5, 5);
        }
    }
}

// --- Shake ---

double SealedShake::offset(double times)
{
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
