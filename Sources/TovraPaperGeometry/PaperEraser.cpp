/*
 * Works out what an eraser path does to a page without changing the page. Ink can be cut: the
 * stroke is measured against the path, the stretches outside the eraser become ranges of
 * positions, and each range is turned into a new stroke. Ink can also be picked whole by id, as
 * can the other objects, through separate calls. In the cutting calls no result means the stroke
 * is untouched, while an empty list means nothing of it is left.
 */
#include "TovraPaperGeometry/PaperEraser.h"

#include "TovraMerge/NoteMergeInk.h"

#include <cmath>

namespace tovra {

namespace {

// A closed range, first of the parameter t along a line and later of positions along a stroke. The
// ends may be infinite.
struct Interval {
    double lo, hi;
};

// t with lo <= a + t·b <= hi, or none.
std::optional<Interval> linear(double a, double b, double lo, double hi)
{
    // With b zero the value doesn't depend on t, so either every t fits or none does, and the
    // division is avoided.
    if (b == 0) {
        if (a >= lo && a <= hi)
            return Interval{-INFINITY, INFINITY};
        return std::nullopt;
    }
    const double t1 = (lo - a) / b, t2 = (hi - a) / b;
    // A negative b swaps the two ends: a = 2, b = −4 with limits 0 and 10 gives 0.5 and −2, so the
    // range is −2 to 0.5.
    return Interval{std::min(t1, t2), std::max(t1, t2)};
}

std::optional<Interval> meet(const std::optional<Interval> &a, const std::optional<Interval> &b)
{
    if (!a || !b)
        return std::nullopt;
    // Ranges that share just one value still meet there.
    const Interval out{std::max(a->lo, b->lo), std::min(a->hi, b->hi)};
    if (out.lo > out.hi)
        return std::nullopt;
    return out;
}

// t with |A + t·D − P| <= r.
std::optional<Interval> disc(double ax, double ay, double dx, double dy, double px, double py, double r)
{
    // Solves the quadratic for the two crossings of the circle. D must not be zero, as the result
    // is divided by its squared length; a line that only touches the circle gives a range of one
    // value.
    const double fx = ax - px, fy = ay - py;
    const double a = dx * dx + dy * dy, b = 2 * (dx * fx + dy * fy), c = fx * fx + fy * fy - r * r;
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0)
        return std::nullopt;
    const double root = std::sqrt(discriminant);
    return Interval{(-b - root) / (2 * a), (-b + root) / (2 * a)};
}

// The part of A + t·D (D not zero) inside the capsule of radius r around P0–P1: the hull of
// the two end discs and the band along the segment.
std::optional<Interval> capsule(double ax, double ay, double dx, double dy, double p0x, double p0y, double p1x,
                                double p1y, double r)
{
    // A capsule is convex, so a line passes through it in one stretch, and joining the parts by
    // their outer ends covers no gap that lies outside.
    std::optional<Interval> out;
    auto widen = [&out](const std::optional<Interval> &part) {
        if (!part)
            return;
        out = out ? Interval{std::min(out->lo, part->lo), std::max(out->hi, part->hi)} : *part;
    };
    widen(disc(ax, ay, dx, dy, p0x, p0y, r));
    widen(disc(ax, ay, dx, dy, p1x, p1y, r));
    const double length = PaperMath::distance(p0x, p0y, p1x, p1y);
    // A path segment of zero length has no direction; its end discs alone are the whole shape.
    if (length > 0) {
        const double ux = (p1x - p0x) / length, uy = (p1y - p0y) / length;
        const double fx = ax - p0x, fy = ay - p0y;
        // The first range keeps the projection between the segment's ends, the second keeps the
        // signed distance from its line within r.
        const auto along = linear(fx * ux + fy * uy, dx * ux + dy * uy, 0, length);
        const auto across = linear(ux * fy - uy * fx, ux * dy - uy * dx, -r, r);
        widen(meet(along, across));
    }
    return out;
}

// Starts of kept ranges are rounded up and ends down, so rounding shrinks what is kept: 1.2341 to
// 3.4567 becomes 1.235 to 3.456.
double ceil3(double v) { return std::ceil(v * 1000) / 1000; }
double floor3(double v) { return std::floor(v * 1000) / 1000; }

std::pair<double, double> pointAt(const std::vector<double> &xs, const std::vector<double> &ys, double p)
{
    const std::size_t n = xs.size();
    if (n == 1)
        return {xs[0], ys[0]};
    // A position is a point index plus a fraction. The last point has no segment after it, so it
    // is read as the end of the segment before, with f = 1.
    const auto k = std::size_t(std::min(double(n - 2), std::floor(p)));
    const double f = p - double(k);
    return {xs[k] + f * (xs[k + 1] - xs[k]), ys[k] + f * (ys[k + 1] - ys[k])};
}


} // namespace

bool PaperEraser::touchesRegion(const std::vector<double> &path, const std::vector<double> &region, double radius)
{
    // Catches a path that lies well inside the region, far from its edge; the test on the closed
    // outline after it catches one that crosses or passes by without a point inside.
    for (std::size_t i = 0; i + 1 < path.size(); i += 2)
        if (PaperMath::pointInPolygon(path[i], path[i + 1], region))
            return true;
    return PaperHit::polylineNear(path, region, true, radius);
}

std::vector<QString> PaperEraser::strokesTouched(const PaperPage &page, const std::vector<double> &path, double radius,
                                                 const PaperGeometryContext &context)
{
    std::vector<QString> out;
    for (const PaperObject &object : page.objects) {
        const InkStroke *stroke = object.ink();
        if (!stroke)
            continue;
        bool touched;
        if (const auto points = PaperHit::pagePoints(*stroke, context)) {
            const double scale = stroke->transform ? stroke->transform->widthScale() : 1.0;
            // The path must come within the eraser's radius plus half the stroke's width as drawn
            // on the page: width 4 at scale 2 adds 4.
            touched = PaperHit::polylineNear(path, *points, false, radius + stroke->width / 2 * scale);
        } else {
            // Without points the stroke is judged by its box corners, so a path through an empty
            // part of the box counts as a touch.
            touched = touchesRegion(path, PaperHit::corners(object, context), radius);
        }
        if (touched)
            out.push_back(object.id());
    }
    return out;
}

bool PaperEraser::touches(const PaperObject &object, const std::vector<double> &path, double radius,
                          const PaperGeometryContext &context)
{
    // Ink is left to strokesTouched and erase, so objectsTouched doesn't report strokes.
    if (object.ink())
        return false;
    if (const PaperShape *shape = object.shape()) {
        const auto outline = PaperHit::outline(*shape);
        // Only a closed shape with a fill is hit from its inside; a hollow or open one has to be
        // touched at its line.
        if (outline.closed && shape->fill)
            for (std::size_t i = 0; i + 1 < path.size(); i += 2)
                if (PaperMath::pointInPolygon(path[i], path[i + 1], outline.points))
                    return true;
        return PaperHit::polylineNear(path, outline.points, outline.closed, radius + shape->width / 2);
    }
    return touchesRegion(path, PaperHit::corners(object, context), radius);
}

std::vector<QString> PaperEraser::objectsTouched(const PaperPage &page, const std::vector<double> &path, double radius,
                                                 const PaperGeometryContext &context)
{
    std::vector<QString> out;
    for (const PaperObject &object : page.objects)
        if (touches(object, path, radius, context))
            out.push_back(object.id());
    return out;
}

// Positions are point indices with fractions, so 2.25 lies a quarter of the way from point 2 to
// point 3.
std::optional<std::vector<PaperEraser::Range>> PaperEraser::keptRanges(const InkCodec::Points &points,
                                                                      const std::optional<PaperTransform> &transform,
                                                                      const std::vector<double> &pagePath,
                                                                      double radius)
{
    const std::size_t n = points.count();
    if (n == 0 || pagePath.size() < 2)
        return std::nullopt;
    std::vector<double> path(pagePath.begin(), pagePath.begin() + std::ptrdiff_t(pagePath.size() / 2 * 2));
    double r = radius;
    double lengthScale = 1;
    // The path is moved into the stroke's coordinates instead of moving the stroke, so the
    // positions found fit the stored points. For a transform that doubles everything, a radius of
    // 6 on the page becomes 3 here. A transform without an inverse counts as a miss.
    if (transform) {
        const auto inverse = transform->inverted();
        if (!inverse)
            return std::nullopt;
        for (std::size_t i = 0; i < path.size(); i += 2)
            std::tie(path[i], path[i + 1]) = inverse->apply(path[i], path[i + 1]);
        r /= transform->singularValues().first;
        lengthScale = transform->widthScale();
    }
    std::vector<double> xs(n), ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = points.x[i] / 20.0;
        ys[i] = points.y[i] / 20.0;
    }
    // Path segments; one point is a segment of zero length.
    const std::size_t m = path.size() / 2;
    std::vector<std::array<double, 4>> segments;
    // Three path points give two segments; a single point gives one segment from the point to
    // itself, so a tap erases too.
    for (std::size_t j = 0; j + 1 < m || (m == 1 && j == 0); ++j) {
        const std::size_t k = m == 1 ? 0 : j + 1;
        segments.push_back({path[2 * j], path[2 * j + 1], path[2 * k], path[2 * k + 1]});
    }
    const double r2 = r * r;
    auto inCapsule = [&](double x, double y) {
        for (const auto &s : segments)
            if (PaperMath::segmentDistanceSquared(x, y, s[0], s[1], s[2], s[3]) <= r2)
                return true;
        return false;
    };
    // A stroke of one point can't be cut, so it is either wholly erased or untouched.
    if (n == 1) {
        if (inCapsule(xs[0], ys[0]))
            return std::vector<Range>{};
        return std::nullopt;
    }

    std::vector<Interval> erased;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double dx = xs[i + 1] - xs[i], dy = ys[i + 1] - ys[i];
        // capsule would divide by zero for two equal points, so the step between them is erased
        // whole or not at all.
        if (dx == 0 && dy == 0) {
            if (inCapsule(xs[i], ys[i]))
                erased.push_back({double(i), double(i + 1)});
            continue;
        }
        for (const auto &s : segments) {
            const auto part = capsule(xs[i], ys[i], dx, dy, s[0], s[1], s[2], s[3], r);
            // The range was found on the endless line, so only its overlap with 0 to 1 belongs to
            // this segment: −0.2 to 0.4 on segment 3 becomes 3 to 3.4.
            if (part && part->hi >= 0 && part->hi >= part->lo && part->lo <= 1)
                erased.push_back({double(i) + std::max(part->lo, 0.0), double(i) + std::min(part->hi, 1.0)});
        }
    }
    if (erased.empty())
        return std::nullopt;
    std::sort(erased.begin(), erased.end(),
              [](const Interval &a, const Interval &b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; });

    std::vector<Range> candidates;
    double end = 0;
    // Sweeps the sorted ranges, with end as the furthest erased position so far, so overlaps
    // merge. On five points, erased 1.2–1.8 and 1.5–2.4 leave 0–1.2 and 2.4–4.
    for (const Interval &e : erased) {
        if (end < e.lo)
            candidates.push_back({ceil3(end), floor3(e.lo)});
        end = std::max(end, e.hi);
    }
    const double last = double(n - 1);
    if (end < last)
        candidates.push_back({ceil3(end), floor3(last)});
    std::vector<Range> kept;
    for (const Range &c : candidates)
        if (c.first < c.second && lengthBetween(xs, ys, c.first, c.second) * lengthScale >= 0.5)
            kept.push_back(c);
    return kept;
}

double PaperEraser::lengthBetween(const std::vector<double> &xs, const std::vector<double> &ys, double from, double to)
{
    if (xs.size() < 2 || !(from < to))
        return 0;
    auto [px, py] = pointAt(xs, ys, from);
    double length = 0;
    // Starts at the next whole point, so a start that is itself a point isn't counted twice. From
    // 1.5 to 3.25 it adds half of segment 1, all of segment 2 and, after the loop, a quarter of
    // segment 3.
    for (double k = std::floor(from) + 1; k < to; k += 1) {
        const auto at = std::size_t(k);
        length += PaperMath::distance(px, py, xs[at], ys[at]);
        px = xs[at];
        py = ys[at];
    }
    const auto [ex, ey] = pointAt(xs, ys, to);
    return length + PaperMath::distance(px, py, ex, ey);
}

double PaperEraser::parameterAt(const std::vector<double> &parameters, double position)
{
    // Translates a position among the points at hand into the stroke's own parameters. With 0, 2,
    // 5 the position 1.5 gives 2 + 0.5 · 3 = 3.5, and the last point gives 5; with no parameters
    // the position stands as it is.
    if (parameters.empty())
        return position;
    const double k = std::floor(position);
    if (k >= 0 && k < double(parameters.size() - 1)) {
        const auto at = std::size_t(k);
        return parameters[at] + (position - k) * (parameters[at + 1] - parameters[at]);
    }
    return parameters.back();
}

std::optional<InkStroke> PaperEraser::fragment(const InkStroke &stroke, const InkCodec::Points &points, double from,
                                               double to)
{
    const auto parameters = StrokePoints::parameters(std::int64_t(points.count()), stroke.source);
    const double start = PaperMath::round3(parameterAt(parameters, from));
    const double end = PaperMath::round3(parameterAt(parameters, to));
    // Rounding to thousandths can make both ends equal, and then there is no piece to cut.
    if (!(start < end))
        return std::nullopt;
    Attrs attrs = stroke.attrs();
    // Ink kept outside the stroke is written into its attributes before the cut, and the reference
    // to it is removed so that the piece carries only its own points.
    if (!stroke.isInline()) {
        try {
            attrs.insert_or_assign(QStringLiteral("pts"), InkCodec::encodeBase64(points));
        } catch (const InkCodec::CodecError &) {
            return std::nullopt;
        }
        attrs.erase(QStringLiteral("ink"));
    }
    // A piece of an earlier piece keeps naming the first stroke as its origin, in line with the
    // parameters above, which are taken from the same source.
    const QString origin = stroke.source ? stroke.source->strokeID : stroke.id.value_or(QString());
    const auto cut = NoteMergeInk::cutInkFragment(attrs, origin, start, end);
    if (!cut)
        return std::nullopt;
    return InkStroke::fromAttrs(*cut);
}

std::optional<std::vector<InkStroke>> PaperEraser::erase(const InkStroke &stroke, const InkCodec::Points &points,
                                                         const std::vector<double> &path, double radius)
{
    const auto ranges = keptRanges(points, stroke.transform, path, radius);
    // A miss is passed on as no result, so the caller can tell it from a stroke that was erased
    // completely.
    if (!ranges)
        return std::nullopt;
    std::vector<InkStroke> out;
    for (const auto &[from, to] : *ranges)
        if (auto piece = fragment(stroke, points, from, to))
            out.push_back(std::move(*piece));
    return out;
}

PaperEraser::Result PaperEraser::erase(const PaperPage &page, const std::vector<double> &path, double radius,
                                       const PaperGeometryContext &context)
{
    Result out;
    const auto pathBounds = PaperMath::bounds(path);
    if (!pathBounds)
        return out;
    // The path's box grown by the radius on each side: 10 to 30 with radius 5 becomes 5 to 35. The
    // stroke's width isn't added, because keptRanges measures to the centre line.
    const PaperRect reach{pathBounds->x - radius, pathBounds->y - radius, pathBounds->w + 2 * radius,
                          pathBounds->h + 2 * radius};
    for (const PaperObject &object : page.objects) {
        const InkStroke *stroke = object.ink();
        if (!stroke)
            continue;
        // Strokes whose box lies beyond the eraser's reach are not decoded; the margin covers
        // the box's rounding to hundredths.
        const auto box = PaperMath::bounds(PaperHit::inkBoxCorners(*stroke, 0.01));
        // A stroke whose stored box doesn't have four numbers can't be ruled out this way and goes
        // on to the exact test.
        if (stroke->box.size() == 4 && box && !box->intersects(reach))
            continue;
        // A stroke whose points can't be had is left out of the result, and so counts as
        // untouched.
        const auto points = StrokePoints::points(*stroke, context.readChunk);
        if (!points)
            continue;
        // An entry with an empty list means the stroke is to vanish; strokes the path missed get
        // no entry.
        if (auto fragments = erase(*stroke, *points, path, radius))
            out.emplace_back(object.id(), std::move(*fragments));
    }
    return out;
}

} // namespace tovra
