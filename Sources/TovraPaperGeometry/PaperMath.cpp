/*
 * Holds the plane geometry under hit testing, lasso and eraser: rectangle corners and unions,
 * segment and polygon tests, bounds and ellipse curves. Point lists are walked two numbers at a
 * time, and a closed outline wraps from the last point to the first instead of repeating it. The
 * functions share no changing state, so calls need no particular order.
 */
#include "TovraPaperGeometry/PaperMath.h"

#include <cmath>
#include <ostream>

namespace tovra {

namespace {

// std::round would send halves away from zero; floor turns -1.125 at scale 100 into -1.12 and not
// -1.13.
double roundTo(double v, double scale) { return std::floor(v * scale + 0.5) / scale; }

double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

bool inBox(double px, double py, double ax, double ay, double bx, double by)
{
    return std::min(ax, bx) <= px && px <= std::max(ax, bx) && std::min(ay, by) <= py && py <= std::max(ay, by);
}

int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

} // namespace

// The order runs around the rectangle, so numbers 0, 1 and 4, 5 are opposite corners, also after a
// transform; lasso selection takes a stroke's centre from them.
std::vector<double> PaperRect::corners(const std::optional<PaperTransform> &transform) const
{
    std::vector<double> out = {x, y, x + w, y, x + w, y + h, x, y + h};
    if (transform)
        for (std::size_t i = 0; i < out.size(); i += 2)
            std::tie(out[i], out[i + 1]) = transform->apply(out[i], out[i + 1]);
    return out;
}

PaperRect PaperRect::united(const std::optional<PaperRect> &other) const
{
    if (!other)
        return *this;
    const double minX = std::min(x, other->x), minY = std::min(y, other->y);
    const double maxX = std::max(x + w, other->x + other->w), maxY = std::max(y + h, other->y + other->h);
    return {minX, minY, maxX - minX, maxY - minY};
}

bool PaperRect::intersects(const PaperRect &o) const
{
    return o.x <= x + w && x <= o.x + o.w && o.y <= y + h && y <= o.y + o.h;
}

void PrintTo(const PaperRect &r, std::ostream *os) { *os << "PaperRect(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ')'; }

double PaperMath::round2(double v) { return roundTo(v, 100); }
double PaperMath::round3(double v) { return roundTo(v, 1000); }
double PaperMath::round6(double v) { return roundTo(v, 1000000); }

double PaperMath::distance(double ax, double ay, double bx, double by) { return std::hypot(bx - ax, by - ay); }

double PaperMath::segmentDistanceSquared(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length = dx * dx + dy * dy;
    // A segment of zero length keeps t at 0 and measures to its one point, avoiding a division by
    // zero. Beyond the ends t is clamped: (12, 3) against (0, 0)-(10, 0) has t = 1.2, which
    // becomes 1 and gives 4 + 9 = 13.
    double t = 0;
    if (length > 0)
        t = std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

bool PaperMath::segmentsIntersect(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                  double dy)
{
    const double d1 = cross(bx - ax, by - ay, cx - ax, cy - ay);
    const double d2 = cross(bx - ax, by - ay, dx - ax, dy - ay);
    const double d3 = cross(dx - cx, dy - cy, ax - cx, ay - cy);
    const double d4 = cross(dx - cx, dy - cy, bx - cx, by - cy);
    // Both pairs of endpoints on opposite sides mean a true crossing. Touching and collinear
    // overlap have a zero product and fall to the tests below: (5, 0)-(5, 5) meets (0, 0)-(10, 0)
    // with d1 = 0 and its start in the box.
    if (sign(d1) * sign(d2) < 0 && sign(d3) * sign(d4) < 0)
        return true;
    return (d1 == 0 && inBox(cx, cy, ax, ay, bx, by)) || (d2 == 0 && inBox(dx, dy, ax, ay, bx, by))
        || (d3 == 0 && inBox(ax, ay, cx, cy, dx, dy)) || (d4 == 0 && inBox(bx, by, cx, cy, dx, dy));
}

bool PaperMath::polylinesCross(const std::vector<double> &a, bool closeA, const std::vector<double> &b, bool closeB)
{
    const std::size_t na = a.size() / 2, nb = b.size() / 2;
    const std::size_t segmentsA = na < 2 ? 0 : (closeA ? na : na - 1);
    const std::size_t segmentsB = nb < 2 ? 0 : (closeB ? nb : nb - 1);
    for (std::size_t i = 0; i < segmentsA; ++i) {
        const std::size_t i2 = (i + 1) % na;
        for (std::size_t j = 0; j < segmentsB; ++j) {
            const std::size_t j2 = (j + 1) % nb;
            if (segmentsIntersect(a[2 * i], a[2 * i + 1], a[2 * i2], a[2 * i2 + 1], b[2 * j], b[2 * j + 1],
                                  b[2 * j2], b[2 * j2 + 1]))
                return true;
        }
    }
    return false;
}

bool PaperMath::pointInPolygon(double x, double y, const std::vector<double> &polygon)
{
    const std::size_t n = polygon.size() / 2;
    if (n < 1)
        return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = polygon[2 * i], yi = polygon[2 * i + 1];
        const double xj = polygon[2 * j], yj = polygon[2 * j + 1];
        // Counts the edges to the right of the point. The half-open test counts a vertex the ray
        // passes through once and skips horizontal edges, so yj - yi is not zero. In the square
        // (0, 0) to (10, 10), (0, 5) is inside and (10, 5) outside.
        if ((y < yi) != (y < yj) && x < xi + (y - yi) * (xj - xi) / (yj - yi))
            inside = !inside;
    }
    return inside;
}

double PaperMath::polygonArea(const std::vector<double> &points)
{
    const std::size_t n = points.size() / 2;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (i + 1) % n;
        sum += points[2 * i] * points[2 * k + 1] - points[2 * k] * points[2 * i + 1];
    }
    return sum / 2;
}

std::optional<PaperRect> PaperMath::bounds(const std::vector<double> &points)
{
    const std::size_t n = points.size() / 2;
    if (n == 0)
        return std::nullopt;
    double minX = points[0], maxX = points[0], minY = points[1], maxY = points[1];
    for (std::size_t i = 1; i < n; ++i) {
        minX = std::min(minX, points[2 * i]);
        maxX = std::max(maxX, points[2 * i]);
        minY = std::min(minY, points[2 * i + 1]);
        maxY = std::max(maxY, points[2 * i + 1]);
    }
    return PaperRect{minX, minY, maxX - minX, maxY - minY};
}

std::vector<double> PaperMath::ellipseBeziers(const std::vector<std::vector<double>> &p)
{
    // u and v are half edges from the first corner, so a rotated or skewed frame works as well.
    // Corners (0, 0), (20, 0), (20, 10), (0, 10) give centre (10, 5), u = (10, 0), v = (0, 5) and
    // a start at (20, 5).
    const double cx = (p[0][0] + p[2][0]) / 2, cy = (p[0][1] + p[2][1]) / 2;
    const double ux = (p[1][0] - p[0][0]) / 2, uy = (p[1][1] - p[0][1]) / 2;
    const double vx = (p[3][0] - p[0][0]) / 2, vy = (p[3][1] - p[0][1]) / 2;
    const double k = kappa;
    // Each point is c + su·u + sv·v.
    const double weights[13][2] = {{1, 0},  {1, k},  {k, 1},   {0, 1},  {-k, 1},  {-1, k},  {-1, 0},
                                   {-1, -k}, {-k, -1}, {0, -1}, {k, -1}, {1, -k}, {1, 0}};
    std::vector<double> out;
    out.reserve(26);
    for (const auto &w : weights) {
        out.push_back(cx + w[0] * ux + w[1] * vx);
        out.push_back(cy + w[0] * uy + w[1] * vy);
    }
    return out;
}

std::vector<double> PaperMath::ellipsePolyline(const std::vector<std::vector<double>> &corners, int perQuarter)
{
    const std::vector<double> curve = ellipseBeziers(corners);
    std::vector<double> out;
    out.reserve(std::size_t(std::max(perQuarter, 0)) * 8);
    for (int q = 0; q < 4; ++q) {
        // Neighbouring curves share an endpoint, so they begin 6 numbers apart though 8 are read;
        // the last curve reads up to index 25.
        const double *s = &curve[std::size_t(q) * 6];
        // j stops before t = 1, because a quarter's end is the next one's start; the outline
        // closes without a repeated point.
        for (int j = 0; j < perQuarter; ++j) {
            const double t = double(j) / perQuarter, u = 1 - t;
            const double w0 = u * u * u, w1 = 3 * t * u * u, w2 = 3 * t * t * u, w3 = t * t * t;
            out.push_back(w0 * s[0] + w1 * s[2] + w2 * s[4] + w3 * s[6]);
            out.push_back(w0 * s[1] + w1 * s[3] + w2 * s[5] + w3 * s[7]);
        }
    }
    return out;
}

} // namespace tovra
