/*
 * Paints a selected row's rounded fill and border, and the pin symbol, in oranges chosen from the
 * palette at each call, so no light or dark state is kept here.
 */
#include "TovraNotes/Views/List/NoteRowBackground.h"

#include "TovraNotes/Views/List/ListSymbols.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace tovra {
namespace {

QColor rgb(unsigned value, qreal alpha)
{
    // 0xFB8A3C splits into red 251, green 138 and blue 60.
    QColor color = QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

bool NoteListOrange::isDark(const QPalette &palette)
{
    // A lightness of exactly 0.5 counts as light.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor NoteListOrange::accent(const QPalette &palette)
{
    return isDark(palette) ? rgb(0xFB8A3C, 1) : rgb(0xF2701F, 1);
}

QColor NoteListOrange::selection(const QPalette &palette)
{
    return isDark(palette) ? rgb(0x3A2414, 1) : rgb(0xFDE6D2, 1);
}

QColor NoteListOrange::selectionEdge(const QPalette &palette)
{
    return isDark(palette) ? rgb(0xFB8A3C, 0.3) : rgb(0xF2701F, 0.22);
}

QRectF NoteRowBackground::shape(const QRect &row)
{
    // adjusted() adds to each edge, so the right and bottom insets are negated to shrink the
    // shape.
    return QRectF(row).adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
}

void NoteRowBackground::paint(QPainter *painter, const QRect &row, bool selected, const QPalette &palette)
{
    if (!selected)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(shape(row), radius, radius);
    painter->fillPath(outline, NoteListOrange::selection(palette));
    // A 1-point border inside the shape's edge.
    QPainterPath inner;
    // The pen straddles its path, so half a pixel in, its outer edge meets the fill's; the radius
    // shrinks equally to keep the corners concentric.
    inner.addRoundedRect(shape(row).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter->setPen(QPen(NoteListOrange::selectionEdge(palette), 1));
    // drawPath would otherwise also fill with the caller's brush, over the selection colour.
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(inner);
    painter->restore();
}

void PinMark::paint(QPainter *painter, const QRectF &box, const QPalette &palette)
{
    drawListSymbol(painter, QStringLiteral("pin.fill"), box, NoteListOrange::accent(palette));
}

} // namespace tovra
