/*
 * Paints the storage screens' symbols as vector paths and supplies the colours, panel and
 * symbol-with-text row used beside them. drawStorageSymbol tries the shapes drawn here first and
 * passes other names on to the sync status or note list painters. storageSymbolIcon turns the same
 * drawing into a pixmap, which SymbolLabel remakes when its symbol or colour changes. The colours
 * are worked out from a palette at the time of the call, so a caller holding one keeps a fixed
 * value. retireLater lets a screen swap a page even from inside that page's own click.
 */
#include "TovraNotes/Views/Storage/StorageSymbols.h"

#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/Storage/SyncStatusButton.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLabel>

namespace tovra {

namespace {

// Each symbol is drawn on a 16 x 16 grid with the pen already set.
void fillWith(QPainter &p, const QPainterPath &path, const QColor &color)
{
    // The outline pen is put back afterwards, so a caller can go on stroking in the symbol's
    // colour: lock.fill fills its body here and then draws the shackle with that pen.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.restore();
}

// A white mark drawn over a filled shape.
void markPen(QPainter &p)
{
    QPen pen(Qt::white, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
}

// Returns false with nothing painted when the name is not one of these, which tells
// drawStorageSymbol to look elsewhere. Expects no brush, or the outlined shapes would come out
// filled. Some shapes leave markPen's white pen set, so the caller has to restore the painter.
bool drawStorageShape(QPainter &p, const QString &name, const QColor &color)
{
    if (name == u"shippingbox") {
        QPainterPath box;
        box.moveTo(8, 1.5);
        box.lineTo(14.5, 4.5);
        box.lineTo(14.5, 11.5);
        box.lineTo(8, 14.5);
        box.lineTo(1.5, 11.5);
        box.lineTo(1.5, 4.5);
        box.closeSubpath();
        p.drawPath(box);
        p.drawPolyline(QPolygonF({QPointF(1.5, 4.5), QPointF(8, 7.5), QPointF(14.5, 4.5)}));
        p.drawLine(QPointF(8, 7.5), QPointF(8, 14.5));
        p.drawLine(QPointF(4.8, 3), QPointF(11.2, 6));
    } else if (name == u"archivebox") {
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 3.5), 0.8, 0.8);
        p.drawRoundedRect(QRectF(2.5, 6, 11, 8), 0.8, 0.8);
        p.drawLine(QPointF(6, 8.7), QPointF(10, 8.7));
    } else if (name == u"lock.shield") {
        QPainterPath shield;
        shield.moveTo(8, 1.2);
        shield.cubicTo(10, 2.6, 12.5, 3, 14, 3);
        shield.cubicTo(14, 9, 12, 12.8, 8, 14.8);
        shield.cubicTo(4, 12.8, 2, 9, 2, 3);
        shield.cubicTo(3.5, 3, 6, 2.6, 8, 1.2);
        p.drawPath(shield);
        p.drawRect(QRectF(5.8, 7.5, 4.4, 3.4));
        // Angles count in sixteenths of a degree, anticlockwise from three o'clock, so 0 with a
        // span of 180 * 16 is the upper half. The arc ends at y = 7.2, and the pen's width covers
        // the 0.3 gap to the box at 7.5.
        p.drawArc(QRectF(6.5, 5, 3, 4.4), 0, 180 * 16);
    } else if (name == u"folder") {
        QPainterPath folder;
        folder.moveTo(1.5, 3.5);
        folder.lineTo(6, 3.5);
        folder.lineTo(7.5, 5);
        folder.lineTo(14.5, 5);
        folder.lineTo(14.5, 13);
        folder.lineTo(1.5, 13);
        folder.closeSubpath();
        p.drawPath(folder);
    } else if (name == u"checkmark.circle.fill") {
        QPainterPath circle;
        circle.addEllipse(QPointF(8, 8), 7, 7);
        fillWith(p, circle, color);
        markPen(p);
        p.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7, 10.4), QPointF(11.2, 5.8)}));
    } else if (name == u"checkmark.circle") {
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.drawPolyline(QPolygonF({QPointF(5, 8.2), QPointF(7, 10.2), QPointF(11, 5.9)}));
    } else if (name == u"exclamationmark.triangle.fill") {
        QPainterPath triangle;
        triangle.moveTo(8, 1.5);
        triangle.lineTo(15, 14);
        triangle.lineTo(1, 14);
        triangle.closeSubpath();
        fillWith(p, triangle, color);
        markPen(p);
        p.drawLine(QPointF(8, 6), QPointF(8, 9.5));
        p.drawPoint(QPointF(8, 11.8));
    } else if (name == u"lock.fill") {
        QPainterPath body;
        body.addRoundedRect(QRectF(3, 7, 10, 7.5), 1.2, 1.2);
        fillWith(p, body, color);
        // The arc's box runs from y = 2 to 10, so its upper half ends at y = 6; the two short
        // lines carry it down to the body at 7.
        p.drawArc(QRectF(5, 2, 6, 8), 0, 180 * 16);
        p.drawLine(QPointF(5, 6), QPointF(5, 7));
        p.drawLine(QPointF(11, 6), QPointF(11, 7));
    } else if (name == u"square.stack") {
        p.drawRoundedRect(QRectF(2, 5.5, 10, 9), 1.2, 1.2);
        p.drawPolyline(QPolygonF({QPointF(4, 3.5), QPointF(14, 3.5), QPointF(14, 11.5)}));
    } else if (name == u"signature") {
        QPainterPath stroke;
        stroke.moveTo(1.5, 11);
        stroke.cubicTo(3.5, 3, 6, 2, 5.5, 6);
        stroke.cubicTo(5, 10, 4, 12.5, 6.5, 10);
        stroke.cubicTo(8.5, 8, 9, 8, 9.5, 10);
        stroke.cubicTo(10, 11.5, 12, 9, 14.5, 9);
        p.drawPath(stroke);
        p.drawLine(QPointF(1.5, 14), QPointF(14.5, 14));
    } else if (name == u"bell") {
        QPainterPath bell;
        bell.moveTo(2.5, 12);
        bell.cubicTo(4, 10.5, 4, 9, 4, 7);
        bell.cubicTo(4, 2.5, 12, 2.5, 12, 7);
        bell.cubicTo(12, 9, 12, 10.5, 13.5, 12);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawArc(QRectF(6.5, 12, 3, 2.6), 180 * 16, 180 * 16);
    } else {
        return false;
    }
    return true;
}

} // namespace

void drawStorageSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the origin before scaling makes the grid's 0 to 16 cover the box exactly. In a box 15
    // wide the factor is 0.9375, and the 1.3 pen shrinks with it to about 1.22.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 16, box.height() / 16);
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const bool drawn = drawStorageShape(painter, name, color);
    // Undone before the fallbacks, which get `box` in the caller's coordinates; with the grid's
    // transform still set they would be moved and scaled a second time.
    painter.restore();
    if (drawn)
        return;
    // The sync states' symbols and the list's cover the rest.
    if (name == u"cloud")
        SyncStatusLabel::draw(painter, QStringLiteral("icloud"), box, color);
    else if (name == u"desktopcomputer" || name == u"exclamationmark.2" || name.contains(QLatin1String("icloud"))
        || name.startsWith(QLatin1String("arrow.")) || name.startsWith(QLatin1String("person.")))
        SyncStatusLabel::draw(painter, name, box, color);
    else
        drawListSymbol(&painter, name, box, color);
}

QColor attentionColor(const QPalette &palette)
{
    // A window lightness below 0.5 counts as dark and gets the brighter orange: (30, 30, 30) is
    // about 0.12, (240, 240, 240) about 0.94. Exactly 0.5 counts as light.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(255, 159, 10) : QColor(230, 126, 0);
}

QColor secondaryColor(const QPalette &palette)
{
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    return secondary;
}

QColor successColor(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(48, 209, 88) : QColor(36, 138, 61);
}

void tintText(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void retireLater(QLayout *layout, QWidget *widget)
{
    if (!widget)
        return;
    if (layout)
        layout->removeWidget(widget);
    // Deletion waits for the event loop, and leaving a layout does not hide a widget, so without
    // this the old page would stay visible along with its replacement until then.
    widget->hide();
    widget->deleteLater();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-unit inset keeps the 1-unit outline inside the widget: at a width of 100 the path
    // runs from 0.5 to 99.5 and the stroke fills 0 to 1 and 99 to 100.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, palette().color(QPalette::Base));
    if (!m_outlined)
        return;
    QColor separator = palette().color(QPalette::WindowText);
    separator.setAlphaF(0.15);
    painter.setPen(QPen(separator, 1));
    painter.drawPath(shape);
}

QIcon storageSymbolIcon(const QString &name, const QColor &color, int size)
{
    // Twice the pixels at a ratio of 2: size 16 gives 32 x 32 pixels, painted in 16-unit
    // coordinates.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawStorageSymbol(painter, name, QRectF(0.5, 0.5, size - 1, size - 1), color);
    painter.end();
    return QIcon(pixmap);
}

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, QWidget *parent, int symbolSize)
    : QWidget(parent), m_symbol(symbol), m_size(symbolSize), m_icon(new QLabel(this)), m_text(new QLabel(text, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_icon->setObjectName(QStringLiteral("symbol"));
    m_icon->setFixedSize(symbolSize, symbolSize);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setWordWrap(true);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    applyColor();
}

void SymbolLabel::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    applyColor();
}

void SymbolLabel::setText(const QString &text)
{
    m_text->setText(text);
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setColor(const std::optional<QColor> &color)
{
    m_color = color;
    applyColor();
}

void SymbolLabel::applyColor()
{
    const QColor color = m_color.value_or(palette().color(QPalette::WindowText));
    m_icon->setPixmap(storageSymbolIcon(m_symbol, color, m_size).pixmap(m_size, m_size));
    // Without a colour of its own the text gets the row's whole palette back, which clears an
    // earlier tint.
    QPalette textPalette = m_text->palette();
    if (m_color)
        textPalette.setColor(QPalette::WindowText, *m_color);
    else
        textPalette = palette();
    m_text->setPalette(textPalette);
}

} // namespace tovra
