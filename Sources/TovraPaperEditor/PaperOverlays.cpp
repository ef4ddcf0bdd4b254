/*
 * Builds the drawings that lie over the canvas's pages from the editor's current state, and paints
 * them one at a time. The gesture's overlays come first in the list and the selection's outline
 * and handles after them, so painting in list order puts the selection on top. Each overlay
 * carries its own page, path, pen and fill, which lets painting work without the editor or the
 * gesture.
 */
#include "TovraPaperEditor/PaperOverlays.h"

#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEngine/PaperInkCache.h"
#include "TovraPaperEngine/PaperRenderer.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace tovra {

namespace {

// The eraser's and the lasso's path: accent dashes of 4 and 3 points, 1 point wide, unfilled.
PaperOverlay pathOverlay(const QString &page, QPainterPath path, const QColor &accent)
{
    PaperOverlay overlay;
    overlay.layer = PaperOverlay::Layer::path;
    overlay.page = page;
    overlay.path = std::move(path);
    overlay.pen = QPen(accent, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dash lengths in pen widths, so these are 4 and 3 points only while the pen is 1
    // wide; a pen of 2 would double them.
    overlay.pen.setDashPattern({4, 3});
    overlay.brush = Qt::NoBrush;
    return overlay;
}

// A shape outlined in its own colour and width, never filled.
PaperOverlay previewOverlay(const QString &page, const PaperShape &shape)
{
    PaperOverlay overlay;
    overlay.layer = PaperOverlay::Layer::preview;
    overlay.page = page;
    overlay.path = PaperRenderer::path(shape);
    // A colour that gives no RGB value is drawn black rather than dropped, and the wet ink below
    // does the same.
    overlay.pen = QPen(PaperPalette::rgb(shape.color).value_or(QColor(Qt::black)), shape.width, Qt::SolidLine,
                       Qt::RoundCap, Qt::RoundJoin);
    overlay.brush = Qt::NoBrush;
    return overlay;
}

// Starts a new subpath, so the line never joins what the path already holds. The points must not
// be empty, because front() is read unchecked; both callers test for that first. A single point
// only sets the start and adds no line.
void addPolyline(QPainterPath &path, const std::vector<QPointF> &points)
{
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
}

} // namespace

std::vector<PaperOverlay> PaperOverlays::gesture(const PaperGesture &gesture, const std::optional<PaperShape> &preview,
                                                 const std::optional<PaperShape> &dragShape, double eraserSize,
                                                 const QColor &accent)
{
    std::vector<PaperOverlay> overlays;
    switch (gesture.kind) {
    case PaperGesture::Kind::ink:
        if (preview) {
            overlays.push_back(previewOverlay(gesture.page, *preview));
            break;
        }
        // Without a stroke, or while the stroke has no outline, the list stays empty.
        if (gesture.stroke)
            if (const std::optional<InkOutline> outline = gesture.stroke->outline()) {
                // The pen keeps its default of none: the ink is the filled outline, and stroking
                // that as well would widen it.
                PaperOverlay wet;
                wet.layer = PaperOverlay::Layer::wet;
                wet.page = gesture.page;
                wet.path = PaperInkCache::path(*outline);
                wet.brush = PaperPalette::rgb(gesture.stroke->color()).value_or(QColor(Qt::black));
                wet.opacity = outline->opacity;
                wet.multiply = gesture.stroke->brush() == QLatin1String("highlighter");
                overlays.push_back(std::move(wet));
            }
        break;
    case PaperGesture::Kind::erase: {
        // An empty path still yields an overlay here, one with nothing to draw, whereas an empty
        // lasso yields none. An eraser size of 20 gives a circle of radius 10 around the last
        // point.
        QPainterPath path;
        if (!gesture.path.empty()) {
            const double radius = eraserSize / 2;
            path.addEllipse(gesture.path.back(), radius, radius);
            addPolyline(path, gesture.path);
        }
        overlays.push_back(pathOverlay(gesture.page, std::move(path), accent));
        break;
    }
    case PaperGesture::Kind::lasso:
        if (!gesture.path.empty()) {
            QPainterPath path;
            addPolyline(path, gesture.path);
            path.closeSubpath();
            overlays.push_back(pathOverlay(gesture.page, std::move(path), accent));
        }
        break;
    case PaperGesture::Kind::shape:
        if (dragShape)
            overlays.push_back(previewOverlay(gesture.page, *dragShape));
        break;
    case PaperGesture::Kind::transform: break;
    }
    return overlays;
}

std::vector<PaperOverlay> PaperOverlays::selection(const QRectF &bounds, const QString &page, double zoom, bool handles,
                                                   const QColor &accent)
{
    // Dividing by the zoom holds sizes steady on screen: at zoom 2 the outline lies 1 page point
    // out and is 0.5 wide. From 0.25 down it stays 8 out and 4 wide, so it shrinks with the page,
    // and a zoom of zero can't divide by zero.
    const double z = std::max(zoom, zoomFloor);
    std::vector<PaperOverlay> overlays;
    PaperOverlay outline;
    outline.layer = PaperOverlay::Layer::selection;
    outline.page = page;
    const double out = 2 / z;
    outline.path.addRect(bounds.adjusted(-out, -out, out, out));
    outline.pen = QPen(accent, 1 / z, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // A pen's dashes count in its widths: 5 and 3 points at a width of 1 / z.
    outline.pen.setDashPattern({5 * z, 3 * z});
    outline.brush = Qt::NoBrush;
    overlays.push_back(std::move(outline));
    if (!handles)
        return overlays;

    PaperOverlay knobs;
    knobs.layer = PaperOverlay::Layer::handles;
    knobs.page = page;
    knobs.path.setFillRule(Qt::WindingFill); // squares of a tiny selection overlap without holes
    const double s = 7 / z, h = s / 2;
    // At least nine points are needed, in this order and read without a check: 0 to 7 are the
    // centres of the squares, 8 is the centre of the rotation knob.
    const std::vector<QPointF> points = PaperEditor::handles(bounds, zoom);
    for (std::size_t i = 0; i < 8; ++i)
        knobs.path.addRect(points[i].x() - h, points[i].y() - h, s, s);
    const QPointF knob = points[8];
    // The stem starts at the middle of the top edge and stops half a knob below the knob's centre,
    // at the rim of the circle.
    knobs.path.moveTo(bounds.center().x(), bounds.top());
    knobs.path.lineTo(knob.x(), knob.y() + h);
    knobs.path.addEllipse(QRectF(knob.x() - h, knob.y() - h, s, s));
    knobs.pen = QPen(accent, 1 / z, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    knobs.brush = QColor(Qt::white);
    overlays.push_back(std::move(knobs));
    return overlays;
}

bool PaperOverlays::showsHandles(bool editable, PaperTool tool, bool gestureInProgress)
{
    // With the lasso, handles stay up even during a gesture; with another tool they vanish while
    // one runs and return when it ends.
    return editable && (tool == PaperTool::lasso || !gestureInProgress);
}

std::vector<PaperOverlay> PaperOverlays::of(const PaperEditor &editor, const QColor &accent)
{
    std::vector<PaperOverlay> overlays;
    const std::optional<PaperGesture> &gesture = editor.gesture();
    if (gesture) {
        std::optional<PaperShape> dragShape;
        if (gesture->kind == PaperGesture::Kind::shape)
            dragShape = editor.newShape(gesture->shape, gesture->from, gesture->to);
        overlays = PaperOverlays::gesture(*gesture, editor.preview(), dragShape, editor.tools().eraserSize(), accent);
    }
    const std::optional<QString> &page = editor.selectionPage();
    // Kept as a local value because a running transform replaces it below. mapRect returns an
    // upright box, so a 100 by 100 selection turned by 45 degrees gets an outline box about 141
    // wide.
    std::optional<QRectF> bounds = editor.selectionBounds();
    if (!page || !bounds)
        return overlays;
    // During a drag the outline is the box around the moved, scaled or turned selection.
    if (gesture && gesture->kind == PaperGesture::Kind::transform && gesture->page == *page)
        bounds = gesture->current.mapRect(*bounds);
    const bool handles = showsHandles(editor.isEditable(), editor.tools().tool(), gesture.has_value());
    for (PaperOverlay &overlay : selection(*bounds, *page, editor.zoom(), handles, accent))
        overlays.push_back(std::move(overlay));
    return overlays;
}

void PaperOverlays::paint(QPainter &painter, const PaperOverlay &overlay)
{
    // Opacity and the multiply mode would otherwise carry over to whatever the painter draws next.
    painter.save();
    painter.setOpacity(overlay.opacity);
    if (overlay.multiply)
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setPen(overlay.pen);
    painter.setBrush(overlay.brush);
    painter.drawPath(overlay.path);
    painter.restore();
}

} // namespace tovra
