/*
 * Turns page objects into flat lists of page coordinates and answers point, lasso and distance
 * questions on them. Corners and outlines are built first, with the object's transform applied;
 * hitTest, lassoSelect and the bounds functions then run the PaperMath tests on those lists. Ink
 * is decoded through the context's chunk reader, and where that yields no points the stroke's
 * stored box stands in for it. A lasso selection ends by widening to groups.
 */
#include "TovraPaperGeometry/PaperHit.h"

#include <QtCore/QSet>

namespace tovra {

namespace {

double widthScaleOf(const InkStroke &stroke) { return stroke.transform ? stroke.transform->widthScale() : 1.0; }

// Whether (x, y) is within reach of the polyline's segments; one point is a segment to itself.
bool nearPolyline(double x, double y, const std::vector<double> &p, bool closed, double reach)
{
    const std::size_t n = p.size() / 2;
    if (n == 0)
        return false;
    const double r2 = reach * reach;
    if (n == 1)
        return PaperMath::segmentDistanceSquared(x, y, p[0], p[1], p[0], p[1]) <= r2;
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t k = (i + 1) % n;
        if (PaperMath::segmentDistanceSquared(x, y, p[2 * i], p[2 * i + 1], p[2 * k], p[2 * k + 1]) <= r2)
            return true;
    }
    return false;
}

// Consecutive pairs, the closing pair when closed; one point pairs with itself.
std::vector<std::array<double, 4>> segmentsOf(const std::vector<double> &p, bool closed)
{
    std::vector<std::array<double, 4>> out;
    const std::size_t n = p.size() / 2;
    if (n == 1)
        out.push_back({p[0], p[1], p[0], p[1]});
    for (std::size_t i = 0; n > 1 && i + 1 < n; ++i)
        out.push_back({p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3]});
    if (closed && n > 1)
        out.push_back({p[2 * n - 2], p[2 * n - 1], p[0], p[1]});
    return out;
}

} // namespace

// A stored height wins over the context's measurement. Without both, the height is estimated from
// the paragraph count: three paragraphs give 72, an empty box 24.
double PaperHit::textHeight(const PaperTextBox &box, const PaperGeometryContext &context)
{
    if (box.height)
        return *box.height;
    if (context.textHeight)
        return context.textHeight(box);
    return defaultParagraphHeight * double(std::max<std::size_t>(box.paragraphs.size(), 1));
}

// Corners are transformed around the box's own origin and shifted to (x, y) afterwards; shifting
// first would turn or scale the box about the page origin. A 10 by 20 box at (100, 50) under a
// doubling transform gets its far corner at (120, 90).
std::vector<double> PaperHit::boxCorners(double x, double y, double w, double h,
                                         const std::optional<PaperTransform> &transform)
{
    std::vector<double> local = PaperRect{0, 0, w, h}.corners(transform);
    for (std::size_t i = 0; i < local.size(); i += 2) {
        local[i] += x;
        local[i + 1] += y;
    }
    return local;
}

double PaperHit::arrowHeadLength(double lineWidth) { return std::max(4 * lineWidth, 8.0); }

// An ellipse with four usable corners becomes a closed polygon of 32 points. Other shapes keep
// their points in order, and a point that is not a pair is replaced by (0, 0), so the count stays
// the same. Lines and arrows stay open, as does a shape with fewer than three points.
PaperHit::Outline PaperHit::outline(const PaperShape &shape)
{
    if (shape.shape == u"ellipse" && shape.points.size() == 4) {
        bool pairs = true;
        for (const auto &p : shape.points)
            pairs = pairs && p.size() >= 2;
        if (pairs)
            return {PaperMath::ellipsePolyline(shape.points, 8), true};
    }
    Outline out;
    for (const auto &p : shape.points) {
        const bool pair = p.size() == 2;
        out.points.push_back(pair ? p[0] : 0);
        out.points.push_back(pair ? p[1] : 0);
    }
    const bool open = shape.shape == u"line" || shape.shape == u"arrow";
    out.closed = !open && shape.points.size() > 2;
    return out;
}

std::optional<std::vector<double>> PaperHit::pagePoints(const InkStroke &stroke, const PaperGeometryContext &context,
                                                        const std::optional<InkCodec::Points> &points)
{
    const auto decoded = points ? points : StrokePoints::points(stroke, context.readChunk);
    if (!decoded)
        return std::nullopt;
    std::vector<double> out = StrokePoints::pagePoints(*decoded);
    if (stroke.transform)
        for (std::size_t i = 0; i + 1 < out.size(); i += 2)
            std::tie(out[i], out[i + 1]) = stroke.transform->apply(out[i], out[i + 1]);
    return out;
}

// The margin is added before the transform, so it is scaled along with the stroke. Box 10, 10, 20,
// 5 with margin 2 becomes 8, 8, 24, 9. A box without exactly four numbers counts as an empty one
// at the origin.
std::vector<double> PaperHit::inkBoxCorners(const InkStroke &stroke, double margin)
{
    const std::vector<double> b = stroke.box.size() == 4 ? stroke.box : std::vector<double>{0, 0, 0, 0};
    return PaperRect{b[0] - margin, b[1] - margin, b[2] + 2 * margin, b[3] + 2 * margin}.corners(stroke.transform);
}

std::vector<double> PaperHit::corners(const PaperObject &object, const PaperGeometryContext &context)
{
    if (const InkStroke *s = object.ink())
        return inkBoxCorners(*s, 0.8 * s->width);
    if (const PaperShape *shape = object.shape()) {
        PaperRect r = PaperMath::bounds(outline(*shape).points).value_or(PaperRect{});
        // Half the line lies outside the outline, and arrow heads reach further: an arrow of width
        // 2 grows by 1 + 8 = 9 on each side.
        double grow = shape->width / 2;
        if (shape->heads || shape->shape == u"arrow")
            grow += arrowHeadLength(shape->width);
        return PaperRect{r.x - grow, r.y - grow, r.w + 2 * grow, r.h + 2 * grow}.corners();
    }
    if (const PaperTextBox *t = object.text())
        return boxCorners(t->x, t->y, t->width, textHeight(*t, context), t->transform);
    const PaperImage *i = object.image();
    return boxCorners(i->x, i->y, i->width, i->height, i->transform);
}

PaperRect PaperHit::bounds(const PaperObject &object, const PaperGeometryContext &context)
{
    return PaperMath::bounds(corners(object, context)).value_or(PaperRect{});
}

std::optional<PaperRect> PaperHit::bounds(const std::vector<PaperObject> &objects, const PaperGeometryContext &context)
{
    // united() returns the rectangle itself while nothing is collected yet, so the first object
    // starts the union and an empty list gives none.
    std::optional<PaperRect> out;
    for (const PaperObject &o : objects)
        out = bounds(o, context).united(out);
    return out;
}

bool PaperHit::hits(const PaperObject &object, double x, double y, double tolerance,
                    const PaperGeometryContext &context)
{
    if (object.text() || object.image()) {
        const auto box = corners(object, context);
        return PaperMath::pointInPolygon(x, y, box) || nearPolyline(x, y, box, true, tolerance);
    }
    if (const PaperShape *shape = object.shape()) {
        const Outline o = outline(*shape);
        if (o.closed && shape->fill && PaperMath::pointInPolygon(x, y, o.points))
            return true;
        return nearPolyline(x, y, o.points, o.closed, tolerance + shape->width / 2);
    }
    const InkStroke &stroke = *object.ink();
    // A point outside the grown box misses without the cost of decoding the stroke.
    if (!PaperMath::pointInPolygon(x, y, inkBoxCorners(stroke, tolerance + 0.8 * stroke.width)))
        return false;
    const auto points = pagePoints(stroke, context);
    if (!points)
        return true;
    // The points are in page units, so half the width is scaled to match while the tolerance is
    // taken as it is: width 4 at scale 2 with tolerance 3 reaches 7.
    return nearPolyline(x, y, *points, false, tolerance + stroke.width / 2 * widthScaleOf(stroke));
}

std::optional<PaperObject> PaperHit::hitTest(const PaperPage &page, double x, double y, double tolerance,
                                             const PaperGeometryContext &context)
{
    for (auto it = page.objects.rbegin(); it != page.objects.rend(); ++it)
        if (hits(*it, x, y, tolerance, context))
            return *it;
    return std::nullopt;
}

std::vector<double> PaperHit::sampleOutline(const std::vector<double> &p, bool closed)
{
    const std::size_t n = p.size() / 2;
    if (n < 2)
        return p;
    std::vector<double> out;
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t k = (i + 1) % n;
        for (const double f : {0.0, 0.25, 0.5, 0.75}) {
            out.push_back(p[2 * i] + f * (p[2 * k] - p[2 * i]));
            out.push_back(p[2 * i + 1] + f * (p[2 * k + 1] - p[2 * i + 1]));
        }
    }
    if (!closed) {
        out.push_back(p[2 * n - 2]);
        out.push_back(p[2 * n - 1]);
    }
    return out;
}

bool PaperHit::lassoSelects(const PaperObject &object, const std::vector<double> &lasso, LassoMode mode,
                            const PaperGeometryContext &context)
{
    Outline o;
    std::vector<double> samples;
    bool everySample = false;
    if (object.text() || object.image()) {
        o = {corners(object, context), true};
        samples = o.points;
        everySample = true;
    } else if (const PaperShape *shape = object.shape()) {
        o = outline(*shape);
        samples = sampleOutline(o.points, o.closed);
    } else {
        const InkStroke &stroke = *object.ink();
        if (const auto points = pagePoints(stroke, context)) {
            o = {*points, false};
            samples = *points;
        } else {
            o = {inkBoxCorners(stroke, 0), true};
            samples = o.points;
            // Corners 0 and 2 are opposite, so their midpoint is the centre. With these five
            // samples, four inside are enough to enclose the stroke.
            samples.push_back((o.points[0] + o.points[4]) / 2);
            samples.push_back((o.points[1] + o.points[5]) / 2);
        }
    }
    const std::size_t n = samples.size() / 2;
    std::size_t inside = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (PaperMath::pointInPolygon(samples[2 * i], samples[2 * i + 1], lasso))
            ++inside;
    if (mode == LassoMode::enclose) {
        if (n == 0)
            return false;
        // Boxes need all corners inside, shapes and ink four fifths of their samples, compared in
        // integers: of 10 samples 8 pass (40 >= 40) and 7 fail (35 < 40).
        return everySample ? inside == n : 5 * inside >= 4 * n;
    }
    if (inside >= 1)
        return true;
    // A lasso drawn wholly inside a closed outline holds no sample and crosses no edge. One of its
    // points decides, since without a crossing all of them lie on the same side.
    if (o.closed && lasso.size() >= 2 && PaperMath::pointInPolygon(lasso[0], lasso[1], o.points))
        return true;
    return PaperMath::polylinesCross(o.points, o.closed, lasso, true);
}

std::vector<QString> PaperHit::lassoSelect(const PaperPage &page, const std::vector<double> &lasso, LassoMode mode,
                                           const PaperGeometryContext &context)
{
    const auto lassoBounds = PaperMath::bounds(lasso);
    if (lasso.size() < 6 || !lassoBounds)
        return {};
    // One unit of slack keeps rounding from dropping an object at the edge. The rectangle serves
    // enclose mode, where an object whose bounds miss it cannot be enclosed.
    const PaperRect reach{lassoBounds->x - 1, lassoBounds->y - 1, lassoBounds->w + 2, lassoBounds->h + 2};
    std::vector<QString> selected;
    for (const PaperObject &object : page.objects) {
        if (mode == LassoMode::enclose && !bounds(object, context).intersects(reach))
            continue;
        if (lassoSelects(object, lasso, mode, context))
            selected.push_back(object.id());
    }
    return expandToGroups(page, selected);
}

// Two passes, because a group member may come before the object that brings its group in. The
// result follows page order whatever the order of ids, and ids that are not on the page drop out.
std::vector<QString> PaperHit::expandToGroups(const PaperPage &page, const std::vector<QString> &ids)
{
    const QSet<QString> wanted(ids.begin(), ids.end());
    QSet<QString> groups;
    for (const PaperObject &object : page.objects)
        if (const auto g = object.group(); g && wanted.contains(object.id()))
            groups.insert(*g);
    std::vector<QString> out;
    for (const PaperObject &object : page.objects) {
        const auto g = object.group();
        if (wanted.contains(object.id()) || (g && groups.contains(*g)))
            out.push_back(object.id());
    }
    return out;
}

double PaperHit::segmentSegmentDistanceSquared(double x1, double y1, double x2, double y2, double x3, double y3,
                                               double x4, double y4)
{
    // The shortest way between segments that do not meet starts at an endpoint, so the four
    // endpoint distances suffice for them. Crossing ones need this test: (0, 0)-(10, 0) and (5,
    // -5)-(5, 5) would otherwise give 25 instead of 0.
    if (PaperMath::segmentsIntersect(x1, y1, x2, y2, x3, y3, x4, y4))
        return 0;
    return std::min({PaperMath::segmentDistanceSquared(x3, y3, x1, y1, x2, y2),
                     PaperMath::segmentDistanceSquared(x4, y4, x1, y1, x2, y2),
                     PaperMath::segmentDistanceSquared(x1, y1, x3, y3, x4, y4),
                     PaperMath::segmentDistanceSquared(x2, y2, x3, y3, x4, y4)});
}

// `closed` concerns the polyline; the path stays open. A path of one point acts as a segment of
// zero length, so a mere tap can touch.
bool PaperHit::polylineNear(const std::vector<double> &path, const std::vector<double> &polyline, bool closed,
                            double reach)
{
    if (path.size() < 2 || polyline.size() < 2)
        return false;
    const double r2 = reach * reach;
    const auto pathSegments = segmentsOf(path, false);
    const auto lineSegments = segmentsOf(polyline, closed);
    for (const auto &a : pathSegments)
        for (const auto &b : lineSegments)
            if (segmentSegmentDistanceSquared(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]) <= r2)
                return true;
    return false;
}

} // namespace tovra
