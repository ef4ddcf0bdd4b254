// The pointer side of a paper editor: presses, drags and releases turned into ink, erasing,
// lasso selection, transforms of the selection and shapes; and held strokes recognised.
#include "TovraPaperEditor/PaperAccessibility.h"
#include "TovraPaperEditor/PaperEditor.h"

#include "TovraFoundation/ID.h"
#include "TovraPaperGeometry/PaperEraser.h"
#include "TovraPaperGeometry/ShapeRecognizer.h"

#include <cmath>

namespace tovra {

// Turns pointer input into edits of a page. pointerDown picks a gesture from the current tool and
// stores it in m_gesture, pointerMoved extends it, and pointerUp clears it and passes the result
// to the controller or the selection. While ink is drawn, checkDwell tests whether the pen has
// rested; if a shape is recognised it is held in m_preview, and commitInk adds that shape in place
// of the stroke. Leaving the dwell radius drops the preview and restarts the rest time at a new
// anchor. Without a gesture in progress, pointerMoved and pointerUp do nothing.
bool DwellDetector::moved(QPointF point, double time)
{
    if (std::hypot(point.x() - anchor.x(), point.y() - anchor.y()) <= radius)
        return false;
    anchor = point;
    since = time;
    return true;
}

namespace {

// Gives no recognition both for a stroke without inline points and for one whose points fail to
// decode, so callers treat either as plain ink.
std::optional<ShapeRecognizer::Recognition> recognised(const InkStroke &stroke)
{
    try {
        const std::optional<InkCodec::Points> points = stroke.inlinePoints();
        return points ? ShapeRecognizer::recognize(*points) : std::nullopt;
    } catch (const InkCodec::CodecError &) {
        return std::nullopt;
    }
}

} // namespace

// Returns true when a gesture has begun and moves should follow. Selecting in a read-only editor,
// opening a text box and the image tool finish within the press and return false.
bool PaperEditor::pointerDown(const LiveStroke::Sample &sample, const QString &page, InkChannels channels, bool shift)
{
    const QPointF p = sample.location;
    endTextEditing();
    // The page is awaited before the hit tests below, which look at its objects.
    awaitPage(page);
    setCurrentPageID(page);
    if (!m_isEditable) {
        select(p, page, false);
        return false;
    }
    Gesture gesture;
    gesture.page = page;
    switch (m_tools.tool()) {
    case PaperTool::pen:
    case PaperTool::highlighter: {
        clearSelection();
        const QString brush = m_tools.brush();
        LiveStroke stroke(brush, m_tools.color(brush), m_tools.width(brush), m_tools.strokeOpacity(brush), channels);
        stroke.add({sample}, {});
        gesture.kind = Gesture::Kind::ink;
        gesture.stroke = std::move(stroke);
        // The rest time counts from the press, on the clock of the sample timestamps; the time
        // given to checkDwell must come from the same clock.
        gesture.dwell = DwellDetector(p, sample.timestamp);
        break;
    }
    case PaperTool::eraser:
        clearSelection();
        gesture.kind = Gesture::Kind::erase;
        gesture.path = {p};
        break;
    case PaperTool::shape:
        clearSelection();
        gesture.kind = Gesture::Kind::shape;
        gesture.shape = m_tools.shapeKind();
        // Both ends start at the press, so a press without a drag has length 0 and pointerUp adds
        // nothing.
        gesture.from = gesture.to = p;
        break;
    case PaperTool::lasso:
        // The order of these tests decides what a press means. The handle comes first, because a
        // press on one could also lie within the grown selection bounds and would then move the
        // selection instead of resizing or rotating it.
        if (const std::optional<TransformKind> handle = transformHandle(p, page)) {
            gesture.kind = Gesture::Kind::transform;
            gesture.transform = *handle;
            gesture.start = p;
        } else if (shift) {
            // The selection changes at the press already, and a lasso starts from the same point.
            // If the pointer hardly moves, lasso() leaves this selection alone.
            select(p, page, true);
            gesture.kind = Gesture::Kind::lasso;
            gesture.path = {p};
            gesture.extending = true;
        } else if (const std::optional<QRectF> bounds = selectionBounds();
                   m_selectionPage == page && bounds && bounds->adjusted(-4, -4, 4, 4).contains(p)) {
            gesture.kind = Gesture::Kind::transform;
            gesture.transform = TransformKind::move();
            gesture.start = p;
        } else if (select(p, page, false)) {
            // A press on an unselected object selects it and can drag it in the same stroke of the
            // pointer; on release without movement the transform is still the identity and no edit
            // is made.
            gesture.kind = Gesture::Kind::transform;
            gesture.transform = TransformKind::move();
            gesture.start = p;
        } else {
            gesture.kind = Gesture::Kind::lasso;
            gesture.path = {p};
        }
        break;
    case PaperTool::text:
    case PaperTool::sticky: {
        clearSelection();
        if (const PaperPage *target = this->page(page)) {
            const std::optional<PaperObject> hit = PaperHit::hitTest(*target, p.x(), p.y(), 2.0, geometry());
            // A press on an existing text opens that text; otherwise a new box is made at the
            // point below.
            if (hit && hit->text()) {
                setEditingText(EditingText{page, *hit->text(), false});
                return false;
            }
        }
        newTextBox(p, page, m_tools.tool() == PaperTool::sticky ? std::optional(m_tools.stickyColor()) : std::nullopt);
        return false;
    }
    case PaperTool::image:
        return false;
    }
    setGesture(std::move(gesture));
    gestureRedraw();
    return true;
}

void PaperEditor::pointerMoved(const std::vector<LiveStroke::Sample> &samples, bool shift)
{
    if (!m_gesture || samples.empty())
        return;
    // Works on a copy and hands it back through setGesture, so the stored gesture changes in one
    // go.
    Gesture gesture = *m_gesture;
    const QPointF q = samples.back().location;
    switch (gesture.kind) {
    case Gesture::Kind::ink:
        // pointerDown fills stroke and dwell together for ink; both are dereferenced here without
        // a check, so a new way of starting ink must set both.
        gesture.stroke->add(samples, {});
        // Goes through the whole batch and not just its last sample: the pen may leave the radius
        // and come back between two calls, and that still ends the rest.
        for (const LiveStroke::Sample &s : samples)
            if (gesture.dwell->moved(s.location, s.timestamp))
                setPreview(std::nullopt);
        break;
    case Gesture::Kind::erase:
    case Gesture::Kind::lasso:
        for (const LiveStroke::Sample &s : samples)
            gesture.path.push_back(s.location);
        break;
    case Gesture::Kind::transform:
        // Worked out from the press point to the latest point, not added to the previous
        // transform, so skipped samples don't change the result.
        gesture.current = transform(gesture.transform, gesture.start, q, shift);
        break;
    case Gesture::Kind::shape:
        gesture.to = shift ? constrained(gesture.shape, gesture.from, q) : q;
        break;
    }
    setGesture(std::move(gesture));
    gestureRedraw();
}

void PaperEditor::pointerUp()
{
    if (!m_gesture)
        return;
    const Gesture gesture = *m_gesture;
    // The gesture is cleared before its result is committed, but m_preview must last until
    // commitInk has read it; it is dropped after the switch.
    setGesture(std::nullopt);
    switch (gesture.kind) {
    case Gesture::Kind::ink:
        commitInk(*gesture.stroke, gesture.page);
        break;
    case Gesture::Kind::erase:
        erase(gesture.path, gesture.page);
        break;
    case Gesture::Kind::lasso:
        lasso(gesture.path, gesture.page, gesture.extending);
        break;
    case Gesture::Kind::transform:
        // The selection may have changed since the press, so it must still be on the gesture's
        // page and not empty. An identity transform is skipped, so a mere tap records no edit.
        if (m_selectionPage == gesture.page && !m_selection.empty() && !gesture.current.isIdentity()) {
            const char *name = gesture.transform.type == TransformKind::Type::move     ? "Move"
                               : gesture.transform.type == TransformKind::Type::rotate ? "Rotate"
                                                                                       : "Resize";
            attempt([&] { controller().transform(m_selection, gesture.current, QLatin1String(name)); });
        }
        break;
    case Gesture::Kind::shape:
        // Drags shorter than 3 count as slips: from (10, 10) to (12, 12) is about 2.83 and adds
        // nothing, while to (13, 10) is exactly 3 and adds a shape.
        if (std::hypot(gesture.to.x() - gesture.from.x(), gesture.to.y() - gesture.from.y()) >= 3.0) {
            const PaperShape shape = newShape(gesture.shape, gesture.from, gesture.to);
            if (attempt([&] {
                    controller().add({PaperObject(shape)}, gesture.page,
                                     QStringLiteral("Add ") + PaperTools::title(gesture.shape));
                }))
                setSelection({shape.id}, gesture.page);
        }
        break;
    }
    setPreview(std::nullopt);
    gestureRedraw();
}

void PaperEditor::cancelGesture() { dropGesture(); }

// Tells whether a preview is showing. Once there is one it returns true at once, so the stroke
// isn't recognised or announced again until a move clears the preview.
bool PaperEditor::checkDwell(double now)
{
    if (!m_gesture || m_gesture->kind != Gesture::Kind::ink || m_preview)
        return m_preview.has_value();
    // With the anchor taken at 12.0 and a dwell of 0.5, this first passes at 12.5.
    if (!m_gesture->dwell->isDwelling(now, m_tools.dwell()))
        return false;
    std::vector<InkStroke> finished;
    try {
        // The strokes finished here serve recognition and are then dropped, so a fixed id will do;
        // commitInk finishes the stroke again under a new one.
        finished = m_gesture->stroke->finish(QStringLiteral("00000000-0000-7000-8000-000000000000"));
    } catch (const InkCodec::CodecError &) {
        return false;
    }
    if (finished.empty() || !finished.front().isInline())
        return false;
    const std::optional<ShapeRecognizer::Recognition> recognition = recognised(finished.front());
    if (!recognition)
        return false;
    setPreview(ShapeRecognizer::shape(*recognition, finished.front(), ID::make()));
    gestureRedraw();
    if (announce)
        announce(PaperAccessibility::shapeName(m_preview->shape) + QStringLiteral(" recognised; release to keep it"));
    return true;
}

PaperShape PaperEditor::newShape(PaperShapeKind kind, QPointF from, QPointF to) const
{
    const QString ballpoint = QStringLiteral("ballpoint");
    // The outline is half as wide again as the ballpoint, but at least 1: a width of 2 gives 3, a
    // width of 0.5 gives 0.75 and is raised to 1.
    PaperShape shape(ID::make(), PaperTools::rawValue(kind), PaperTools::points(kind, from, to),
                     m_tools.color(ballpoint), std::max(1.5 * m_tools.width(ballpoint), 1.0));
    if (kind != PaperShapeKind::line && kind != PaperShapeKind::arrow)
        shape.fill = m_tools.shapeFill();
    if (kind == PaperShapeKind::arrow)
        shape.heads = QStringLiteral("end");
    return shape;
}

// Decides what a finished stroke becomes, in this order: the shape previewed during a hold, a
// shape recognised now if the tools ask for it, or the ink itself.
void PaperEditor::commitInk(const LiveStroke &stroke, const QString &page)
{
    std::vector<InkStroke> finished;
    try {
        finished = stroke.finish(ID::make(), [] { return ID::make(); });
    } catch (const InkCodec::CodecError &) {
        return;
    }
    if (finished.empty())
        return;
    if (m_preview) {
        // The previewed shape is added as it was shown, without recognising again, and regardless
        // of the autoRecognize setting.
        const PaperShape shape = *m_preview;
        attempt([&] { controller().add({PaperObject(shape)}, page, QStringLiteral("Draw Shape")); });
        return;
    }
    // Recognition looks at one stroke with inline points; ink that finished as several strokes
    // stays ink.
    if (m_tools.autoRecognize() && finished.size() == 1 && finished.front().isInline())
        if (const std::optional<ShapeRecognizer::Recognition> recognition = recognised(finished.front())) {
            const PaperShape shape = ShapeRecognizer::shape(*recognition, finished.front(), ID::make());
            attempt([&] { controller().add({PaperObject(shape)}, page, QStringLiteral("Draw Shape")); });
            return;
        }
    attempt([&] {
        if (finished.size() == 1)
            controller().addStroke(finished.front(), page);
        else
            controller().addStrokes(finished, page);
    });
}

void PaperEditor::erase(const std::vector<QPointF> &path, const QString &pageID)
{
    const PaperPage *p = page(pageID);
    if (!p)
        return;
    std::vector<QPointF> points = path;
    // A tap leaves one point; doubling it gives a segment of zero length, so the path has two ends
    // like a drag.
    if (points.size() == 1)
        points.push_back(points.front());
    const std::vector<double> flat = flatten(points);
    // The eraser size is a diameter: a size of 10 erases within 5 of the path.
    const double radius = m_tools.eraserSize() * 0.5;
    const PaperGeometryContext context = geometry();
    switch (m_tools.eraserMode()) {
    case PaperEraserMode::stroke:
    case PaperEraserMode::object: {
        // These two modes differ in what they find and then delete whole objects alike; partial
        // mode below hands its result to the controller's erase instead.
        const std::vector<QString> ids = m_tools.eraserMode() == PaperEraserMode::stroke
                                             ? PaperEraser::strokesTouched(*p, flat, radius, context)
                                             : PaperEraser::objectsTouched(*p, flat, radius, context);
        if (!ids.empty())
            attempt([&] { controller().deleteObjects(ids, QStringLiteral("Erase")); });
        break;
    }
    case PaperEraserMode::partial: {
        const PaperEraser::Result erased = PaperEraser::erase(*p, flat, radius, context);
        if (!erased.empty())
            attempt([&] { controller().erase(pageID, erased); });
        break;
    }
    }
}

void PaperEditor::lasso(const std::vector<QPointF> &path, const QString &pageID, bool extending)
{
    const PaperPage *p = page(pageID);
    if (!p)
        return;
    // Measures along the path, not from start to end, so a loop closing on its start still counts
    // as a lasso. (0,0), (2,0), (2,1) adds up to 3 and is a tap; going on to (0,1) makes 5 and is
    // a lasso.
    double length = 0;
    for (std::size_t i = 1; i < path.size(); ++i)
        length += std::hypot(path[i].x() - path[i - 1].x(), path[i].y() - path[i - 1].y());
    if (!path.empty() && length >= 4.0) {
        std::vector<QString> ids = PaperHit::lassoSelect(*p, flatten(path), PaperHit::LassoMode::enclose, geometry());
        // A lasso begun with shift adds what it encloses to what the press left selected.
        if (extending && m_selectionPage == pageID) {
            // With the earlier selection on another page this is skipped, and the enclosed objects
            // alone become the selection.
            std::vector<QString> both = m_selection;
            both.insert(both.end(), ids.begin(), ids.end());
            ids = PaperHit::expandToGroups(*p, both);
        }
        setSelection(ids, pageID);
        return;
    }
    // A shift tap keeps the selection its press made.
    if (!extending)
        select(path.empty() ? QPointF() : path.front(), pageID, false);
}

} // namespace tovra
