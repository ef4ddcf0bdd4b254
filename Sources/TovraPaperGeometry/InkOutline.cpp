/*
 * Turns a stroke's points into polygons to fill. Repeated points are dropped, each kept point gets
 * a half-width from pressure, speed and tilt, and the centre line is resampled along a smooth
 * curve. That line is then cut into runs at sharp turns, and piece outlines each run; a single
 * kept point becomes a dot instead. Opacity and blend are set first, so a stroke without points
 * still has them, with no polygons.
 */
#include "TovraPaperGeometry/InkOutline.h"

#include "TovraPaperGeometry/PaperMath.h"
#include "TovraPaperGeometry/PaperVectorInternal.h"

#include <cmath>

namespace tovra {

// Cosines of k · 22.5° for k from 0 to 8; sin8 holds the matching sines. dot mirrors them for its
// second half circle, and piece uses entries 1 to 7 for round caps.
const std::array<double, 9> InkOutline::cos8 = {1,  0.9238795325112867,  0.7071067811865476,
                                                0.3826834323650898,  0, -0.3826834323650898,
                                                -0.7071067811865476, -0.9238795325112867, -1};
const std::array<double, 9> InkOutline::sin8 = {0,  0.3826834323650898, 0.7071067811865476,
                                                0.9238795325112867, 1, 0.9238795325112867,
                                                0.7071067811865476, 0.3826834323650898, 0};

namespace {

using Cap = BrushProfile::Cap;

using Point = paper_internal::Vector;
using paper_internal::norm;

// Barry–Goldman evaluation of the centripetal Catmull-Rom segment P1–P2 at t.
Point catmullRom(Point p0, Point p1, Point p2, Point p3, double t0, double t1, double t2, double t3, double t)
{
    // The divisors are differences of knots, so t0 < t1 < t2 < t3 must hold; the constructor
    // checks this before it calls. At t1 the result is p1 and at t2 it is p2, so the curve runs
    // through the kept points.
    const Point a1 = (1 / (t1 - t0)) * ((t1 - t) * p0 + (t - t0) * p1);
    const Point a2 = (1 / (t2 - t1)) * ((t2 - t) * p1 + (t - t1) * p2);
    const Point a3 = (1 / (t3 - t2)) * ((t3 - t) * p2 + (t - t2) * p3);
    const Point b1 = (1 / (t2 - t0)) * ((t2 - t) * a1 + (t - t0) * a2);
    const Point b2 = (1 / (t3 - t1)) * ((t3 - t) * a2 + (t - t1) * a3);
    return (1 / (t2 - t1)) * ((t2 - t) * b1 + (t - t1) * b2);
}

} // namespace

InkOutline::InkOutline(const InkStroke &stroke, const InkCodec::Points &points)
    : InkOutline(points, stroke.brush, stroke.width, stroke.opacity)
{
}

InkOutline::InkOutline(const InkCodec::Points &points, const QString &brush, double width,
                       std::optional<double> storedOpacity)
{
    const BrushProfile &profile = BrushProfile::named(brush);
    const double base = storedOpacity.value_or(profile.opacity);
    double alpha = base;
    // The polygons share one opacity, so pressure enters as its mean over the points. A pencil
    // with pressure 51 throughout has mean 0.2, giving 0.9 · (0.45 + 0.55 · 0.2) = 0.504, stored
    // as 0.5.
    if (profile.pressureOpacityBase && points.p && points.count() > 0) {
        double sum = 0;
        for (const std::int32_t p : *points.p)
            sum += p;
        const double mean = sum / double(points.count()) / 255;
        const double b = *profile.pressureOpacityBase;
        alpha = base * (b + (1 - b) * mean);
    }
    opacity = PaperMath::round2(alpha);
    blend = profile.blend;
    if (points.count() == 0)
        return;

    // Kept points: repeats of the point before are left out.
    std::vector<std::size_t> kept;
    // Only neighbours are compared, so a line may return to an earlier place. With repeats gone
    // each segment has a length, which the curve's knots need. The list holds original indices,
    // because pressure, time and tilt are still looked up by them.
    for (std::size_t i = 0; i < points.count(); ++i)
        if (i == 0 || points.x[i] != points.x[i - 1] || points.y[i] != points.y[i - 1])
            kept.push_back(i);
    const std::size_t n = kept.size();
    std::vector<Point> at(n);
    for (std::size_t i = 0; i < n; ++i)
        at[i] = {points.x[kept[i]] / 20.0, points.y[kept[i]] / 20.0};

    // Each segment's length, measured once: the width, the steps and the curve's knots all ask.
    std::vector<double> length(n > 0 ? n - 1 : 0);
    for (std::size_t i = 0; i + 1 < n; ++i)
        length[i] = norm(at[i + 1] - at[i]);

    std::vector<double> raw(n);
    for (std::size_t i = 0; i < n; ++i) {
        // For a fountain pen of width 2, full pressure gives 1 · (1.1 · 0.5 + 1) = 1.55 and zero
        // pressure 0.45; at the reference speed or faster that is multiplied by 0.65.
        double h = width * 0.5;
        if (points.p)
            h *= profile.pressureWidth * ((*points.p)[kept[i]] / 255.0 - 0.5) + 1;
        if (points.t && n > 1 && profile.speedThin > 0) {
            // Speed is taken across both neighbours, or one at the ends. The time is at least 1,
            // so equal timestamps don't divide by zero.
            const std::size_t prev = i == 0 ? i : i - 1, next = i + 1 == n ? i : i + 1;
            const double d = norm(at[next] - at[prev]);
            const double dt = std::max(double((*points.t)[kept[next]]) - double((*points.t)[kept[prev]]), 1.0);
            h *= 1 - profile.speedThin * std::min(d / dt / profile.speedReference, 1.0);
        }
        if (points.alt && profile.tiltWiden > 0)
            h *= 1 + profile.tiltWiden * (1 - (*points.alt)[kept[i]] / 255.0);
        raw[i] = h;
    }
    // Smooths from the unsmoothed values, so one point's result doesn't leak into the next: 1, 2,
    // 1 gives 1.5 in the middle. The two ends keep their width.
    std::vector<double> half = raw;
    if (n > 2)
        for (std::size_t i = 1; i + 1 < n; ++i)
            half[i] = (raw[i - 1] + 2 * raw[i] + raw[i + 1]) / 4;
    for (double &h : half)
        h = std::max(h, 0.05);

    if (n == 1) {
        polygons.push_back(dot(at[0].x, at[0].y, half[0]));
        return;
    }

    std::vector<double> xs, ys, ws;
    xs.reserve(8 * n);
    ys.reserve(8 * n);
    ws.reserve(8 * n);
    auto append = [&](Point p, double w) {
        xs.push_back(p.x);
        ys.push_back(p.y);
        ws.push_back(w);
    };
    // Each segment adds its start and the steps inside it; its end is added by the next segment,
    // or after the loop for the last, so no joint appears twice. At the ends of the stroke the
    // missing neighbour is mirrored from the segment itself.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Point p1 = at[i], p2 = at[i + 1];
        const Point p0 = i > 0 ? at[i - 1] : 2.0 * p1 - p2;
        const Point p3 = i + 2 < n ? at[i + 2] : 2.0 * p2 - p1;
        const double d12 = length[i];
        const double d01 = i > 0 ? length[i - 1] : norm(p1 - p0);
        const double d23 = i + 2 < n ? length[i + 1] : norm(p3 - p2);
        // One step per 3 units, at most 8: a segment of length 10 gets 4 steps, so 3 points are
        // added between its ends.
        const int steps = int(std::min(std::floor(d12 / 3) + 1, 8.0));
        append(p1, half[i]);
        const double t0 = 0, t1 = std::sqrt(d01);
        const double t2 = t1 + std::sqrt(d12), t3 = t2 + std::sqrt(d23);
        const bool curved = (p0.x != p1.x || p0.y != p1.y) && t1 < t2 && t2 < t3;
        for (int k = 1; k < steps; ++k) {
            const double u = double(k) / steps;
            const Point p = curved ? catmullRom(p0, p1, p2, p3, t0, t1, t2, t3, t1 + u * (t2 - t1)) : p1 + u * (p2 - p1);
            append(p, half[i] + u * (half[i + 1] - half[i]));
        }
    }
    append(at[n - 1], half[n - 1]);

    // Runs end where the line turns back by more than a right angle.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    // The turning point ends one run and starts the next, so the pieces stay joined there.
    std::size_t start = 0;
    for (std::size_t j = 1; j + 1 < xs.size(); ++j) {
        const double dot = (xs[j] - xs[j - 1]) * (xs[j + 1] - xs[j]) + (ys[j] - ys[j - 1]) * (ys[j + 1] - ys[j]);
        if (dot < 0) {
            runs.push_back({start, j});
            start = j;
        }
    }
    runs.push_back({start, xs.size() - 1});
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // Only the two real ends of the stroke take the brush's cap. Cuts at turns get round caps,
        // so the corner is filled even for a flat pen.
        const Cap startCap = r == 0 ? profile.cap : Cap::round;
        const Cap endCap = r + 1 == runs.size() ? profile.cap : Cap::round;
        polygons.push_back(piece(xs, ys, ws, runs[r].first, runs[r].second, startCap, endCap));
    }
}

std::vector<double> InkOutline::dot(double x, double y, double radius)
{
    std::vector<double> out;
    out.reserve(32);
    for (int k = 0; k < 16; ++k) {
        // From k = 9 on the angle is mirrored: k = 12 reads entry 4 with the sine negated, which
        // gives (x, y − radius).
        const double c = k <= 8 ? cos8[std::size_t(k)] : cos8[std::size_t(16 - k)];
        const double s = k <= 8 ? sin8[std::size_t(k)] : -sin8[std::size_t(16 - k)];
        out.push_back(PaperMath::round2(x + radius * c));
        out.push_back(PaperMath::round2(y + radius * s));
    }
    return out;
}

std::vector<double> InkOutline::piece(const std::vector<double> &xs, const std::vector<double> &ys,
                                      const std::vector<double> &w, std::size_t a, std::size_t b, Cap startCap,
                                      Cap endCap)
{
    if (a == b)
        return dot(xs[b], ys[b], w[b]);
    // The direction of the first segment of the run that has a length.
    Point tangent{1, 0};
    for (std::size_t j = a; j < b; ++j) {
        const Point d{xs[j + 1] - xs[j], ys[j + 1] - ys[j]};
        if (const double l = norm(d); l > 1e-9) {
            tangent = (1 / l) * d;
            break;
        }
    }
    std::vector<Point> tangents;
    tangents.reserve(b - a + 1);
    // The direction at a point runs from its previous to its next neighbour. Where those two
    // coincide, the last direction is carried on, so no zero vector is normalised.
    for (std::size_t j = a; j <= b; ++j) {
        const std::size_t prev = j == a ? j : j - 1, next = j == b ? j : j + 1;
        const Point d{xs[next] - xs[prev], ys[next] - ys[prev]};
        if (const double l = norm(d); l > 1e-9)
            tangent = (1 / l) * d;
        tangents.push_back(tangent);
    }
    std::vector<double> out;
    out.reserve(4 * (b - a + 1) + 28);
    auto add = [&out](double x, double y) {
        out.push_back(PaperMath::round2(x));
        out.push_back(PaperMath::round2(y));
    };
    // The polygon goes along one side, around the end cap, back along the other side and around
    // the start cap. With direction (1, 0) this first side lies at y + w.
    for (std::size_t j = a; j <= b; ++j) {
        const Point t = tangents[j - a];
        add(xs[j] - t.y * w[j], ys[j] + t.x * w[j]);
    }
    if (endCap == Cap::round) {
        const Point t = tangents.back();
        // Entries 0 and 8 would repeat the side points, so only 1 to 7 are added; k = 4 is the
        // tip, one half-width beyond the end.
        for (std::size_t k = 1; k <= 7; ++k)
            add(xs[b] + w[b] * (t.x * sin8[k] - t.y * cos8[k]), ys[b] + w[b] * (t.y * sin8[k] + t.x * cos8[k]));
    }
    // The test comes before the decrement, so the unsigned index also reaches a when a is 0.
    for (std::size_t j = b + 1; j-- > a;) {
        const Point t = tangents[j - a];
        add(xs[j] + t.y * w[j], ys[j] - t.x * w[j]);
    }
    if (startCap == Cap::round) {
        const Point t = tangents.front();
        for (std::size_t k = 1; k <= 7; ++k)
            add(xs[a] - w[a] * (t.x * sin8[k] - t.y * cos8[k]), ys[a] - w[a] * (t.y * sin8[k] + t.x * cos8[k]));
    }
    return out;
}

} // namespace tovra
