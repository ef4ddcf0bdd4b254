// The selection's handles at a zoom, which handle a press hits, the transform of a drag, and
// the shift constraint of a shape drag.
#include "TovraPaperEditor/PaperEditor.h"

#include <cmath>

namespace tovra {

// The order is a contract with transformHandle() and transform(): 0 to 7 run clockwise from the
// top left corner, so even indices are corners, odd ones edge middles, and (i + 4) % 8 is the
// opposite handle. Index 8 is the rotation handle, 24 / zoom above the top edge: 12 page units at
// zoom 2.
std::vector<QPointF> PaperEditor::handles(const QRectF &r, double zoom)
{
    const double z = std::max(zoom, zoomMin);
    const double midX = r.center().x(), midY = r.center().y();
    return {{r.left(), r.top()},     {midX, r.top()},    {r.right(), r.top()},  {r.right(), midY},
            {r.right(), r.bottom()}, {midX, r.bottom()}, {r.left(), r.bottom()}, {r.left(), midY},
            {midX, r.top() - 24 / z}};
}

std::optional<PaperEditor::TransformKind> PaperEditor::transformHandle(QPointF point, const QString &page) const
{
    if (m_selectionPage != page)
        return std::nullopt;
    const std::optional<QRectF> bounds = selectionBounds();
    if (!bounds)
        return std::nullopt;
    const std::vector<QPointF> points = handles(*bounds, m_zoom);
    const double radius = pageLength(6);
    // The first handle within reach wins, so on a tiny selection where several overlap, the lowest
    // index is taken and rotation comes last.
    for (int i = 0; i < int(points.size()); ++i)
        if (std::hypot(points[std::size_t(i)].x() - point.x(), points[std::size_t(i)].y() - point.y()) <= radius)
            return i == 8 ? TransformKind::rotate() : TransformKind::resize(i);
    return std::nullopt;
}

// Works from the whole drag, start to point, not from the last step. Only a move does without
// selection bounds; the others give the identity then. A resize expects a handle from 0 to 7 and
// ignores `start`: the handle's edge or corner goes to the pointer itself.
QTransform PaperEditor::transform(TransformKind kind, QPointF start, QPointF point, bool shift) const
{
    if (kind.type == TransformKind::Type::move) {
        const double dx = point.x() - start.x(), dy = point.y() - start.y();
        if (!shift)
            return QTransform::fromTranslate(dx, dy);
        return std::abs(dy) < std::abs(dx) ? QTransform::fromTranslate(dx, 0) : QTransform::fromTranslate(0, dy);
    }
    const std::optional<QRectF> bounds = selectionBounds();
    if (!bounds)
        return {};
    if (kind.type == TransformKind::Type::rotate) {
        const QPointF c = bounds->center();
        // The turn is the difference between two directions seen from the centre, so the selection
        // doesn't jump when the drag begins. It may pass half a turn either way, which is harmless
        // because only its sine and cosine are used.
        double angle = std::atan2(point.y() - c.y(), point.x() - c.x()) - std::atan2(start.y() - c.y(), start.x() - c.x());
        if (shift) {
            // Steps of 15 degrees: a turn of 20 rounds to 15, one of 25 to 30.
            const double step = 3.141592653589793 / 12;
            angle = std::round(angle / step) * step;
        }
        return PaperBounds::affine(PaperTransform::rotation(std::cos(angle), std::sin(angle), c.x(), c.y()));
    }
    const int i = kind.handle;
    const std::vector<QPointF> points = handles(*bounds, m_zoom);
    const QPointF h = points[std::size_t(i)], a = points[std::size_t((i + 4) % 8)];
    double sx = 1, sy = 1;
    // Handles 1 and 5 leave x alone, 3 and 7 leave y alone. An axis with almost no extent, such as
    // the width of an upright line, keeps scale 1 instead of dividing by nearly zero. With the
    // anchor at 0 and the handle at 100, a pointer at 150 gives 1.5.
    if (i % 4 != 1 && std::abs(h.x() - a.x()) > 0.01)
        sx = (point.x() - a.x()) / (h.x() - a.x());
    if (i % 4 != 3 && std::abs(h.y() - a.y()) > 0.01)
        sy = (point.y() - a.y()) / (h.y() - a.y());
    // Keeps a scale from collapsing the selection to nothing while preserving its sign, so
    // dragging past the anchor still mirrors: -0.02 becomes -0.05.
    const auto floored = [](double f) { return std::abs(f) < 0.05 ? (f < 0 ? -0.05 : 0.05) : f; };
    sx = floored(sx);
    sy = floored(sy);
    if (i % 2 == 0) {
        bool uniform = shift;
        if (!shift) {
            const std::vector<PaperObject> objects = selectedObjects();
            uniform = std::any_of(objects.begin(), objects.end(), [](const PaperObject &o) { return o.image(); });
        }
        if (uniform) {
            // The larger size wins, but each axis keeps its own sign: -1.5 and 1.2 become -1.5 and
            // 1.5.
            const double s = std::max(std::abs(sx), std::abs(sy));
            sx = std::copysign(s, sx);
            sy = std::copysign(s, sy);
        }
    }
    return PaperBounds::affine(PaperTransform::scaling(sx, sy, a.x(), a.y()));
}

// From (0, 0), a rect dragged to (30, -10) ends at (30, -30): the longer side sets both, each in
// its own direction. A line to (30, 10) flattens to (30, 0), while one to (30, 20) takes the
// diagonal to (30, 30).
QPointF PaperEditor::constrained(PaperShapeKind kind, QPointF f, QPointF t)
{
    const double dx = t.x() - f.x(), dy = t.y() - f.y();
    const double m = std::max(std::abs(dx), std::abs(dy));
    const QPointF square(f.x() + (dx < 0 ? -m : m), f.y() + (dy < 0 ? -m : m));
    if (kind != PaperShapeKind::line && kind != PaperShapeKind::arrow)
        return square;
    if (2 * std::abs(dy) < std::abs(dx))
        return {t.x(), f.y()};
    if (2 * std::abs(dx) < std::abs(dy))
        return {f.x(), t.y()};
    return square;
}

} // namespace tovra
