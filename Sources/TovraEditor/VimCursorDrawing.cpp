#include "TovraEditor/VimCursorDrawing.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

namespace tovra {

namespace {

constexpr QChar vimObjectCharacter(0xFFFC);

std::function<bool()> &vimReduceMotionSource()
{
    static std::function<bool()> source;
    return source;
}

QRectF vimGrown(const QRectF &rect, double by) { return rect.adjusted(-by, -by, by, by); }

// The view finds the boundary within the paragraph, so the cost does not grow with the note.
TextRange vimGrapheme(const TovraTextView &view, qsizetype at)
{
    return TextRange(at, std::max<qsizetype>(1, view.nextGrapheme(at) - at));
}

} // namespace

// ---------------------------------------------------------------------------
// The pulse

VimPulseView::VimPulseView(QRectF ring, bool reduceMotion, QWidget *parent) : QWidget(parent), m_reduceMotion(reduceMotion)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    // Room for the ring at its largest.
    const double largest = reduceMotion ? 1.0 : 2.2;
    const QPointF c = ring.center();
    const QSizeF size = ring.size() * largest + QSizeF(8, 8);
    const QRect frame = QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height())
                            .toAlignedRect();
    setGeometry(frame);
    m_ring = ring.translated(-frame.topLeft());
}

int VimPulseView::duration() const { return m_reduceMotion ? 600 : 450; }

void VimPulseView::run()
{
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(duration());
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        m_opacity = 1 - t;
        m_scale = m_reduceMotion ? 1 : 2.2 + (1 - 2.2) * t;
        update();
    });
    QObject::connect(m_animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    m_opacity = 1;
    m_scale = m_reduceMotion ? 1 : 2.2;
    show();
    raise();
    m_animation->start();
}

void VimPulseView::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QPointF c = m_ring.center();
    painter.translate(c);
    painter.scale(m_scale, m_scale);
    painter.translate(-c);
    QPen pen(palette().color(QPalette::Highlight), 3 / m_scale);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(m_ring.adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
}

// ---------------------------------------------------------------------------
// The cursor

void VimCursorDrawing::setReduceMotionSource(std::function<bool()> source)
{
    vimReduceMotionSource() = std::move(source);
}

bool VimCursorDrawing::isActive() const
{
    if (!m_canvas.isVisible())
        return true;
    return m_canvas.hasFocus() && m_canvas.isActiveWindow();
}

qsizetype VimCursorDrawing::cursorCharacter() const
{
    const qsizetype length = m_canvas.textView().length();
    return std::clamp<qsizetype>(cursorLocation.value_or(0), 0, std::max<qsizetype>(0, length - 1));
}

std::optional<QRectF> VimCursorDrawing::glyphRect(TextRange range) const
{
    std::optional<QRectF> united;
    for (const QRectF &r : m_canvas.geometry().rangeRects(range))
        united = united ? united->united(r) : r;
    return united;
}

QColor VimCursorDrawing::cursorColor(bool active) const
{
    if (active)
        return m_canvas.palette().color(QPalette::Text);
    return m_canvas.darkAppearance() ? QColor::fromRgbF(1, 1, 1, 0.34f) : QColor::fromRgbF(0, 0, 0, 0.26f);
}

QColor VimCursorDrawing::caretColor() const { return m_canvas.palette().color(QPalette::Active, QPalette::Highlight); }

std::optional<VimCursorOverlay> VimCursorDrawing::computeOverlay() const
{
    const TovraTextView &view = m_canvas.textView();
    if (!cursorLocation || view.length() == 0)
        return std::nullopt;
    const qsizetype c = cursorCharacter();
    const bool active = isActive();
    const double base = view.style().baseSize();
    if (view.string().at(c) == vimObjectCharacter) {
        std::optional<QRectF> frame = m_canvas.attachmentFrame(c);
        if (!frame)
            frame = glyphRect(TextRange(c, 1));
        if (!frame)
            return std::nullopt;
        return VimCursorOverlay{vimGrown(*frame, 4), VimCursorOverlay::Style::ring, active};
    }
    if (!m_block) {
        const auto caret = m_canvas.geometry().caretRect(c);
        if (!caret)
            return std::nullopt;
        QRectF rect = *caret;
        rect.setWidth(std::max(rect.width(), 0.55 * base));
        return VimCursorOverlay{rect, VimCursorOverlay::Style::block, active};
    }
    if (m_blockRect && m_blockRect->width() < 0.5 * base)
        return VimCursorOverlay{m_blockRect->adjusted(-1.5, 0, 1.5, 0), VimCursorOverlay::Style::halo, active};
    return std::nullopt;
}

void VimCursorDrawing::repaint(const std::optional<QRectF> &rect, double grow)
{
    if (!rect)
        return;
    const QPointF offset = m_canvas.scrollOffset();
    m_canvas.viewport()->update(vimGrown(*rect, grow).translated(-offset).toAlignedRect());
}

void VimCursorDrawing::update()
{
    const TovraTextView &view = m_canvas.textView();
    const std::optional<QRectF> oldBlock = m_blockRect;
    const bool wasActive = m_paintedActive;
    m_block.reset();
    m_blockRect.reset();
    if (cursorLocation && view.length() > 0) {
        const qsizetype c = cursorCharacter();
        const QChar unit = view.string().at(c);
        if (unit != vimObjectCharacter && unit != QChar(Projection::terminator)) {
            const TextRange grapheme = vimGrapheme(view, c);
            if (const auto rect = glyphRect(grapheme); rect && rect->width() >= 1) {
                m_block = grapheme;
                m_blockRect = rect;
            }
        }
    }
    m_paintedActive = isActive();
    if (oldBlock != m_blockRect || wasActive != m_paintedActive) {
        repaint(oldBlock, 1);
        repaint(m_blockRect, 1);
    }
    const std::optional<VimCursorOverlay> overlay = computeOverlay();
    if (overlay == m_overlay)
        return;
    repaint(m_overlay ? std::optional<QRectF>(m_overlay->rect) : std::nullopt, 3);
    m_overlay = overlay;
    repaint(m_overlay ? std::optional<QRectF>(m_overlay->rect) : std::nullopt, 3);
}

void VimCursorDrawing::addHighlights(TextRange paragraph, std::vector<ParagraphLayout::Highlight> &highlights) const
{
    if (!m_block)
        return;
    const TextRange inside = m_block->intersection(paragraph);
    if (inside.isEmpty())
        return;
    QTextCharFormat format;
    const bool active = isActive();
    format.setBackground(cursorColor(active));
    format.setForeground(active ? m_canvas.palette().color(QPalette::Base) : m_canvas.palette().color(QPalette::Text));
    highlights.push_back({TextRange(inside.location - paragraph.location, inside.length), format});
}

void VimCursorDrawing::paintOverlay(QPainter &painter, QPointF offset) const
{
    if (!m_overlay)
        return;
    const QRectF rect = m_overlay->rect.translated(-offset);
    const QColor color = cursorColor(m_overlay->active);
    painter.save();
    if (m_overlay->style == VimCursorOverlay::Style::ring) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 5, 5);
    } else {
        painter.fillRect(rect, color);
    }
    painter.restore();
}

void VimCursorDrawing::pulse()
{
    if (!cursorLocation || m_canvas.textView().length() == 0)
        return;
    const qsizetype c = cursorCharacter();
    std::optional<QRectF> rect;
    if (m_overlay)
        rect = m_overlay->rect;
    else if (m_blockRect)
        rect = m_blockRect;
    else
        rect = glyphRect(vimGrapheme(m_canvas.textView(), c));
    if (!rect)
        rect = m_canvas.geometry().caretRect(c);
    if (!rect)
        return;
    if (m_pulse)
        delete m_pulse.data();
    const bool reduce = vimReduceMotionSource() && vimReduceMotionSource()();
    auto *view = new VimPulseView(vimGrown(*rect, 8).translated(-m_canvas.scrollOffset()), reduce, m_canvas.viewport());
    m_pulse = view;
    view->run();
}

void VimCursorDrawing::scrolled(QPoint delta)
{
    if (m_pulse)
        m_pulse->move(m_pulse->pos() + delta);
}

} // namespace tovra
