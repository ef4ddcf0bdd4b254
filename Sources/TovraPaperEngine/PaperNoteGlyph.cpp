#include "TovraPaperEngine/PaperNoteGlyph.h"

#include <QtGui/QTransform>

#include <cmath>
#include <numbers>

namespace tovra::PaperNoteGlyph {

namespace {

// A rounded corner at `corner` between the current point and `toward`: a line to where the
// arc of radius `r` starts, then the quarter arc (the glyph's corners are right angles).
void glyphCorner(QPainterPath &path, QPointF corner, QPointF toward, double r)
{
    const QPointF from = path.currentPosition();
    const auto unit = [](QPointF v) { return v / std::hypot(v.x(), v.y()); };
    const QPointF in = unit(corner - from), out = unit(toward - corner);
    const QPointF start = corner - in * r, end = corner + out * r;
    // The circle's centre lies r inside both edges; the arc runs from start to end.
    const QPointF centre = start + out * r;
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    // Angles in degrees, counter-clockwise with y up, as QPainterPath::arcTo takes them.
    const auto angle = [&centre](QPointF p) { return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / std::numbers::pi; };
    double sweep = angle(end) - angle(start);
    if (sweep > 180)
        sweep -= 360;
    if (sweep < -180)
        sweep += 360;
    path.lineTo(start);
    path.arcTo(box, angle(start), sweep);
}

} // namespace

Paths paths(const QRectF &rect)
{
    Paths design;
    QPainterPath &sheet = design.sheet;
    sheet.moveTo(6, 2.5);
    sheet.lineTo(14.5, 2.5);
    sheet.lineTo(19.5, 7.5);
    glyphCorner(sheet, {19.5, 21.5}, {4.5, 21.5}, 1.5);
    glyphCorner(sheet, {4.5, 21.5}, {4.5, 2.5}, 1.5);
    glyphCorner(sheet, {4.5, 2.5}, {14.5, 2.5}, 1.5);
    sheet.closeSubpath();
    sheet.moveTo(14.5, 2.5);
    sheet.lineTo(14.5, 7.5);
    sheet.lineTo(19.5, 7.5);

    for (const auto &[a, b] : {std::pair{QPointF(9.5, 10.5), QPointF(9.5, 21.5)},
                               std::pair{QPointF(14.5, 10.5), QPointF(14.5, 21.5)},
                               std::pair{QPointF(4.5, 12.5), QPointF(19.5, 12.5)},
                               std::pair{QPointF(4.5, 17), QPointF(19.5, 17)}}) {
        design.grid.moveTo(a);
        design.grid.lineTo(b);
    }

    QPainterPath &scribble = design.scribble;
    scribble.moveTo(7, 18);
    scribble.cubicTo(QPointF(8, 14.5), QPointF(9.8, 14.2), QPointF(10.5, 16.6));
    scribble.cubicTo(QPointF(11.1, 18.6), QPointF(12.6, 18.4), QPointF(13.4, 15.4));
    scribble.cubicTo(QPointF(14, 13.2), QPointF(15.8, 13.1), QPointF(17.2, 15.6));

    QTransform fit;
    fit.translate(rect.x(), rect.y());
    fit.scale(rect.width() / 24, rect.height() / 24);
    return Paths{fit.map(design.sheet), fit.map(design.grid), fit.map(design.scribble)};
}

} // namespace tovra::PaperNoteGlyph
