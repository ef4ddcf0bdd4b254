/*
 * Recognises a drawn stroke as a simple shape and builds the page shape for it. The stroke is
 * resampled to evenly spaced points and tried as a line and as an arrow; if both fail and its ends
 * nearly meet, it is trimmed, resampled as a loop and tried as an ellipse and as a polygon. Each
 * test divides its fit error by its own tolerance, so the ratios are comparable, 1 is the limit
 * and the smallest wins. Corners are found from short chords across neighbouring samples, and
 * straight parts from the second moments of their points.
 */
#include "TovraPaperGeometry/ShapeRecognizer.h"

#include "TovraPaperGeometry/PaperMath.h"
#include "TovraPaperGeometry/PaperVectorInternal.h"

#include <cmath>

namespace tovra {

namespace {

using ShapeKind = ShapeRecognizer::Kind;

using P = paper_internal::Vector;
using paper_internal::cross;
using paper_internal::dot;
using paper_internal::norm;

// Sines of 4 and 12 degrees. A segment lies within such an angle of an axis when its offset across
// the axis is at most the sine times its length, so no angle has to be computed.
constexpr double sin4 = 0.0697564737441253;
constexpr double sin12 = 0.20791169081775934;
constexpr double pi = 3.141592653589793;

struct Candidate {
    double ratio;
    ShapeKind kind;
    std::vector<P> points;
    std::optional<QString> heads;
};

struct Moments {
    double mx = 0, my = 0, sxx = 0, sxy = 0, syy = 0;
};

struct Axis {
    P u;
    double major, minor;
};

double pathLength(const std::vector<P> &p, bool closed)
{
    if (p.size() < 2)
        return 0;
    double total = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        total += norm(p[i + 1] - p[i]);
    if (closed)
        total += norm(p.front() - p.back());
    return total;
}

// Places n points at equal distances along the path. For length 100 and n 5, an open path gets 0,
// 25, 50, 75, 100; a closed one gets 0, 20, 40, 60, 80, because its start would otherwise appear
// twice.
std::vector<P> resample(std::vector<P> p, int n, bool closed)
{
    if (closed)
        p.push_back(p.front());
    std::vector<double> cumulative(p.size(), 0);
    for (std::size_t i = 1; i < p.size(); ++i)
        cumulative[i] = cumulative[i - 1] + norm(p[i] - p[i - 1]);
    const double total = cumulative.back();
    const double step = closed ? total / n : total / (n - 1);
    std::vector<P> out{p.front()};
    std::size_t segment = 0;
    const int last = closed ? n - 1 : n - 2;
    for (int i = 1; i <= last; ++i) {
        const double at = i * step;
        while (segment + 2 < p.size() && at > cumulative[segment + 1])
            ++segment;
        const double length = cumulative[segment + 1] - cumulative[segment];
        const double f = length > 0 ? (at - cumulative[segment]) / length : 0;
        out.push_back(p[segment] + f * (p[segment + 1] - p[segment]));
    }
    if (!closed)
        out.push_back(p.back());
    return out;
}

Moments moments(const std::vector<P> &p, std::size_t first, std::size_t last)
{
    Moments m;
    const double n = double(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) {
        m.mx += p[i].x;
        m.my += p[i].y;
    }
    m.mx /= n;
    m.my /= n;
    for (std::size_t i = first; i <= last; ++i) {
        const double dx = p[i].x - m.mx, dy = p[i].y - m.my;
        m.sxx += dx * dx;
        m.sxy += dx * dy;
        m.syy += dy * dy;
    }
    m.sxx /= n;
    m.sxy /= n;
    m.syy /= n;
    return m;
}

// Solves the 2 by 2 covariance matrix for its eigenvalues d + e and d - e. Points on y = x with
// all three second moments 1 give 2 and 0, with the axis along 1, 1. The minor value is clamped
// because rounding can take it just below zero and callers take its root.
Axis principal(const Moments &m)
{
    const double d = (m.sxx + m.syy) / 2;
    const double e = std::sqrt(m.sxy * m.sxy + (m.sxx - m.syy) / 2 * ((m.sxx - m.syy) / 2));
    Axis a{{1, 0}, d + e, std::max(d - e, 0.0)};
    if (std::abs(m.sxy) > 1e-12) {
        P u{d + e - m.syy, m.sxy};
        u = (1 / norm(u)) * u;
        if (u.x < 0 || (u.x == 0 && u.y < 0))
            u = -1.0 * u;
        a.u = u;
    } else if (m.sxx < m.syy) {
        a.u = {0, 1};
    }
    return a;
}

double median(std::vector<double> values)
{
    // The infinite entries are the ends of an open path, which have no straw; counting them would
    // raise the median. With nothing left the result is 0, and no corner passes.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isinf(v); }), values.end());
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Distance between the samples three before and three after each point. With samples 1 apart it is
// 6 on a straight run and about 4.24 at a right angle, so bends show as dips.
std::vector<double> straws(const std::vector<P> &p, bool closed)
{
    const std::size_t n = p.size();
    std::vector<double> out(n, INFINITY);
    for (std::size_t i = 0; i < n; ++i) {
        if (closed)
            out[i] = norm(p[(i + 3) % n] - p[(i + n - 3) % n]);
        else if (i >= 3 && i + 3 < n)
            out[i] = norm(p[i + 3] - p[i - 3]);
    }
    return out;
}

// Indices whose straw is small and a local minimum over three neighbours each side.
std::vector<std::size_t> corners(const std::vector<double> &s, bool closed)
{
    const double m = median(s);
    const std::size_t n = s.size();
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < n; ++j) {
        if (!(s[j] < 0.95 * m))
            continue;
        bool minimum = true;
        for (std::size_t k = 1; k <= 3 && minimum; ++k) {
            // Strict on the left and loose on the right, so two equal neighbours at the bottom of
            // a dip yield one corner, the first.
            const double left = closed ? s[(j + n - k) % n] : (j >= k ? s[j - k] : INFINITY);
            minimum = s[j] < left;
            if (minimum && (closed || j + k < n))
                minimum = s[j] <= s[closed ? (j + k) % n : j + k];
        }
        if (minimum)
            out.push_back(j);
    }
    return out;
}

P project(P point, const Moments &m, P u)
{
    const P c{m.mx, m.my};
    return c + dot(point - c, u) * u;
}

// Levels a line within 4 degrees of an axis: 0, 0 to 100, 5 allows an offset of about 6.98, so
// both ends move to y 2.5.
void snap(P &s, P &e)
{
    const double d = norm(e - s) * sin4;
    if (std::abs(e.y - s.y) <= d) {
        s.y = e.y = (s.y + e.y) / 2;
    } else if (std::abs(e.x - s.x) <= d) {
        s.x = e.x = (s.x + e.x) / 2;
    }
}

// Expects one stroke that runs along the shaft to the tip and then draws both barbs. The first
// corner is taken as the tip, and the checks after it bail out as soon as one fails.
std::optional<Candidate> recognizeArrow(const std::vector<P> &r, double length)
{
    const auto s = straws(r, false);
    const auto tips = corners(s, false);
    if (tips.empty())
        return std::nullopt;
    const std::size_t k = tips.front();
    const P t = r[k];
    const double shaft = pathLength(std::vector<P>(r.begin(), r.begin() + std::ptrdiff_t(k) + 1), false);
    if (shaft < 0.6 * length || shaft > 0.92 * length)
        return std::nullopt;
    const double chord = norm(t - r[0]);
    if (chord == 0 || shaft > 1.2 * chord)
        return std::nullopt;
    const Moments m = moments(r, 0, k);
    const Axis axis = principal(m);
    const double ratio = std::sqrt(axis.minor) / shaft / ShapeRecognizer::lineTolerance;
    if (ratio > 1)
        return std::nullopt;
    const P d = (1 / chord) * (t - r[0]);
    std::optional<std::size_t> left, right;
    double leftCross = 0, rightCross = 0;
    for (std::size_t i = k + 1; i < r.size(); ++i) {
        const P v = r[i] - t;
        if (norm(v) > 0.45 * chord || dot(v, d) > 0.05 * chord)
            return std::nullopt;
        // The sign of the cross product tells the side of the shaft; the point farthest out on
        // each side is taken as the barb end.
        const double c = cross(d, v);
        if (c > leftCross) {
            leftCross = c;
            left = i;
        } else if (c < rightCross) {
            rightCross = c;
            right = i;
        }
    }
    if (!left || !right || leftCross < 0.06 * chord || -rightCross < 0.06 * chord)
        return std::nullopt;
    for (const std::size_t b : {*left, *right}) {
        const P v = r[b] - t;
        const double distance = norm(v);
        if (distance < 0.08 * chord)
            return std::nullopt;
        // Measured from the tip back along the shaft, a barb must open by 10 to 75 degrees, whose
        // cosines are the two limits.
        const double cosine = dot(v, -1.0 * d) / distance;
        if (cosine < 0.25881904510252074 || cosine > 0.984807753012208)
            return std::nullopt;
    }
    P start = project(r[0], m, axis.u), end = project(t, m, axis.u);
    snap(start, end);
    return Candidate{ratio, ShapeKind::arrow, {start, end}, QStringLiteral("end")};
}

// Cuts off an overshoot past the start: looks back from the end over at most a tenth of the
// length, 20 for a stroke of 200, and ends the path at the point nearest the first one.
std::vector<P> trimOverlap(const std::vector<P> &p, double length)
{
    std::size_t best = p.size() - 1;
    double bestDistance = norm(p.back() - p.front());
    double walked = 0;
    for (std::size_t i = p.size() - 1; i-- > 1;) {
        walked += norm(p[i + 1] - p[i]);
        if (walked > 0.1 * length)
            break;
        const double d = norm(p[i] - p.front());
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return std::vector<P>(p.begin(), p.begin() + std::ptrdiff_t(best) + 1);
}

// Fits a * x * x + b * y * y = 1 by least squares, in coordinates centred on the mean and turned
// to the main axis. The sums are the terms of the two normal equations, solved through det.
std::optional<Candidate> recognizeEllipse(const std::vector<P> &e, double length, double area)
{
    const Moments m = moments(e, 0, e.size() - 1);
    const Axis axis = principal(m);
    const P c{m.mx, m.my}, u = axis.u;
    double x4 = 0, x2y2 = 0, y4 = 0, x2 = 0, y2 = 0;
    std::vector<std::pair<double, double>> local;
    for (const P &p : e) {
        const P d = p - c;
        const double x = u.x * d.x + u.y * d.y, y = u.x * d.y - u.y * d.x;
        local.push_back({x, y});
        x4 += x * x * x * x;
        x2y2 += x * x * y * y;
        y4 += y * y * y * y;
        x2 += x * x;
        y2 += y * y;
    }
    const double det = x4 * y4 - x2y2 * x2y2;
    if (!(det > 0))
        return std::nullopt;
    const double a = (x2 * y4 - y2 * x2y2) / det, b = (x4 * y2 - x2y2 * x2) / det;
    if (!(a > 0) || !(b > 0))
        return std::nullopt;
    double misfit = 0;
    for (const auto &[x, y] : local) {
        // The root is 1 on the ellipse and 1.1 for a point a tenth too far out, so the error is
        // relative to size.
        const double r = std::sqrt(a * x * x + b * y * y) - 1;
        misfit += r * r;
    }
    const double ratio = std::sqrt(misfit / double(e.size())) / ShapeRecognizer::ellipseTolerance;
    if (ratio > 1)
        return std::nullopt;
    const double sa = 1 / std::sqrt(a), sb = 1 / std::sqrt(b);
    double major = std::max(sa, sb), minor = std::min(sa, sb);
    P w = u;
    // u follows the spread of the points, yet the fit can make the other axis the longer one; w is
    // then turned to that axis, with its x kept from going negative.
    if (sb > sa)
        w = (u.y > 0 || (u.y == 0 && u.x < 0)) ? P{u.y, -u.x} : P{-u.y, u.x};
    const double expected = pi * minor * major;
    if (area < 0.8 * expected || area > 1.25 * expected)
        return std::nullopt;
    const double perimeter = pi * (3 * (minor + major) - std::sqrt((major + 3 * minor) * (minor + 3 * major)));
    if (length > 1.35 * perimeter)
        return std::nullopt;
    ShapeKind kind = ShapeKind::ellipse;
    // Axes within 10 percent make a circle: 50 and 46 both become 48, and the rotation is dropped
    // as it no longer matters.
    if (major - minor <= 0.1 * major) {
        kind = ShapeKind::circle;
        major = minor = (sa + sb) / 2;
        w = {1, 0};
    }
    const P p{w.y, -w.x};
    return Candidate{ratio,
                     kind,
                     {c - major * w + minor * p, c + major * w + minor * p, c + major * w - minor * p,
                      c - major * w - minor * p},
                     std::nullopt};
}

// Works in two passes. The first merges corners less than a tenth of the loop apart, closest pair
// first, and keeps the one with the shorter straw, which is the sharper; with 100 samples a gap of
// 9 merges and 10 does not. The second drops corners that hardly turn, down to no fewer than
// three.
std::vector<std::size_t> cleanCorners(const std::vector<P> &e, std::vector<std::size_t> c, const std::vector<double> &straw)
{
    const std::size_t n = e.size();
    bool closePair = true;
    while (c.size() >= 2) {
        std::optional<std::size_t> pair;
        std::size_t smallest = n;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const std::size_t gap = (c[(i + 1) % c.size()] + n - c[i]) % n;
            if (gap * 10 < n && gap < smallest) {
                smallest = gap;
                pair = i;
            }
        }
        if (!pair) {
            closePair = false;
            break;
        }
        const std::size_t first = *pair, second = (*pair + 1) % c.size();
        const bool wasTwo = c.size() == 2;
        c.erase(c.begin() + std::ptrdiff_t(straw[c[first]] > straw[c[second]] ? first : second));
        if (wasTwo)
            break;
    }
    if (!closePair && c.size() >= 3) {
        while (c.size() > 3) {
            std::optional<std::size_t> flattest;
            // Starting at the cosine of 25 degrees means only a smaller turn qualifies. One corner
            // goes per round, because removing it changes the turn at its neighbours.
            double largest = 0.9063077870366499;
            for (std::size_t i = 0; i < c.size(); ++i) {
                const P in = e[c[i]] - e[c[(i + c.size() - 1) % c.size()]];
                const P out = e[c[(i + 1) % c.size()]] - e[c[i]];
                if (norm(in) == 0 || norm(out) == 0)
                    continue;
                const double cosine = dot(in, out) / (norm(in) * norm(out));
                if (cosine > largest) {
                    largest = cosine;
                    flattest = i;
                }
            }
            if (!flattest)
                break;
            c.erase(c.begin() + std::ptrdiff_t(*flattest));
        }
    }
    return c;
}

// Averages the side directions at four times their angle, where directions 90 degrees apart
// coincide: sides at 10, 100, 190 and 280 all become 40, giving a tilt of 10. Longer sides weigh
// more, and a tilt of up to 4 degrees is straightened to 0.
std::pair<std::vector<P>, bool> fitRectangle(const std::vector<P> &q)
{
    double sumS = 0, sumC = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const P d = q[(i + 1) % 4] - q[i];
        const double s = norm(d), theta = std::atan2(d.y, d.x);
        sumS += s * std::sin(4 * theta);
        sumC += s * std::cos(4 * theta);
    }
    double phi = std::atan2(sumS, sumC) / 4;
    if ((sumS == 0 && sumC == 0) || std::abs(std::sin(phi)) <= sin4)
        phi = 0;
    const double cs = std::cos(phi), sn = std::sin(phi);
    const P c = 0.25 * (q[0] + q[1] + q[2] + q[3]);
    double hx = 0, hy = 0;
    for (const P &p : q) {
        const P d = p - c;
        hx += std::abs(d.x * cs + d.y * sn) / 4;
        hy += std::abs(-d.x * sn + d.y * cs) / 4;
    }
    const bool square = std::abs(hx - hy) <= 0.1 * std::max(hx, hy);
    if (square)
        hx = hy = (hx + hy) / 2;
    auto turned = [&](double x, double y) { return c + P{x * cs - y * sn, x * sn + y * cs}; };
    return {{turned(-hx, -hy), turned(hx, -hy), turned(hx, hy), turned(-hx, hy)}, square};
}

bool isSimple(const std::vector<P> &q)
{
    const std::size_t k = q.size();
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i + 2; j < k; ++j) {
            if (i == 0 && j == k - 1)
                continue;
            const P a = q[i], b = q[(i + 1) % k], c = q[j], d = q[(j + 1) % k];
            if (PaperMath::segmentsIntersect(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y))
                return false;
        }
    return true;
}

// Root mean square distance from each sample to its nearest side, as a share of the perimeter so
// that large and small drawings are judged alike, then over the tolerance.
std::pair<double, double> polygonResidual(const std::vector<P> &e, const std::vector<P> &q)
{
    const double perimeter = pathLength(q, true);
    double sum = 0;
    for (const P &p : e) {
        double best = INFINITY;
        for (std::size_t i = 0; i < q.size(); ++i) {
            const P a = q[i], b = q[(i + 1) % q.size()];
            best = std::min(best, PaperMath::segmentDistanceSquared(p.x, p.y, a.x, a.y, b.x, b.y));
        }
        sum += best;
    }
    return {std::sqrt(sum / double(e.size())) / perimeter / ShapeRecognizer::polygonTolerance, perimeter};
}

std::vector<double> flat(const std::vector<P> &q)
{
    std::vector<double> out;
    for (const P &p : q)
        out.insert(out.end(), {p.x, p.y});
    return out;
}

std::optional<Candidate> recognizePolygon(const std::vector<P> &e, double length, double area)
{
    const std::size_t n = e.size();
    const auto s = straws(e, true);
    const auto c = cleanCorners(e, corners(s, true), s);
    if (c.size() < 3 || c.size() > 8)
        return std::nullopt;
    struct Fit {
        P c, u;
    };
    std::vector<Fit> sides;
    for (std::size_t k = 0; k < c.size(); ++k) {
        const std::size_t from = c[k], gap = (c[(k + 1) % c.size()] + n - from) % n;
        std::vector<P> run;
        for (std::size_t i = 0; i <= gap; ++i)
            run.push_back(e[(from + i) % n]);
        // Samples at a corner may lie on its rounding and tilt the line fit, so longer runs leave
        // out their two end samples.
        if (gap > 5)
            run = std::vector<P>(run.begin() + 1, run.end() - 1);
        const Moments m = moments(run, 0, run.size() - 1);
        sides.push_back({{m.mx, m.my}, principal(m).u});
    }
    std::vector<P> q;
    for (std::size_t k = 0; k < c.size(); ++k) {
        const Fit &in = sides[(k + c.size() - 1) % c.size()], &out = sides[k];
        const double denominator = cross(in.u, out.u);
        // A corner is where two neighbouring fitted lines cross. Nearly parallel lines would meet
        // far away, so the sampled corner is used instead.
        if (std::abs(denominator) < 0.05)
            q.push_back(e[c[k]]);
        else
            q.push_back(in.c + (cross(out.c - in.c, out.u) / denominator) * in.u);
    }
    ShapeKind kind = c.size() == 3 ? ShapeKind::triangle : ShapeKind::polygon;
    if (c.size() == 4) {
        auto orientation = [](P a, P b) {
            const P d = b - a;
            const double l = norm(d);
            return std::abs(d.y) <= sin12 * l ? 1 : std::abs(d.x) <= sin12 * l ? 2 : 0;
        };
        const int first = orientation(q[0], q[2]), second = orientation(q[1], q[3]);
        bool rightAngles = true;
        for (std::size_t i = 0; i < 4 && rightAngles; ++i) {
            const P a = q[i] - q[(i + 3) % 4], b = q[(i + 1) % 4] - q[i];
            rightAngles = norm(a) > 0 && norm(b) > 0 && std::abs(dot(a, b) / (norm(a) * norm(b))) <= sin12;
        }
        // Diamond is tested before the right angles, since a square standing on its corner passes
        // both.
        if ((first == 1 && second == 2) || (first == 2 && second == 1)) {
            kind = ShapeKind::diamond;
        } else if (rightAngles) {
            const auto [rect, square] = fitRectangle(q);
            q = rect;
            kind = square ? ShapeKind::square : ShapeKind::rect;
        }
    }
    if (!isSimple(q))
        return std::nullopt;
    const auto [ratio, perimeter] = polygonResidual(e, q);
    const double polygonArea = std::abs(PaperMath::polygonArea(flat(q)));
    if (ratio > 1 || area < 0.8 * polygonArea || area > 1.25 * polygonArea || length > 1.35 * perimeter)
        return std::nullopt;
    return Candidate{ratio, kind, q, std::nullopt};
}

} // namespace

QString ShapeRecognizer::rawValue(Kind kind)
{
    static const char *names[] = {"line", "arrow", "rect", "square", "circle", "ellipse", "triangle", "diamond", "polygon"};
    return QString::fromLatin1(names[int(kind)]);
}

// Squares and circles are stored under the broader name; a shape named circle would be drawn by
// shapePath as a four-cornered polygon.
QString ShapeRecognizer::shapeName(Kind kind)
{
    if (kind == Kind::square)
        return QStringLiteral("rect");
    if (kind == Kind::circle)
        return QStringLiteral("ellipse");
    return rawValue(kind);
}

std::optional<ShapeRecognizer::Recognition> ShapeRecognizer::recognize(const InkCodec::Points &points)
{
    std::vector<P> p;
    // Repeats in a row add no length, so they are skipped; coordinates are divided by 20, so 100
    // becomes 5.
    for (std::size_t i = 0; i < points.count(); ++i)
        if (i == 0 || points.x[i] != points.x[i - 1] || points.y[i] != points.y[i - 1])
            p.push_back({points.x[i] / 20.0, points.y[i] / 20.0});
    if (p.size() < 4)
        return std::nullopt;
    const auto box = *PaperMath::bounds(flat(p));
    if (std::max(box.w, box.h) < minSize)
        return std::nullopt;
    const double strokeLength = pathLength(p, false);
    const std::vector<P> r = resample(p, resampleCount, false);
    const double length = pathLength(r, false);

    std::vector<Candidate> candidates;
    const double chord = norm(r.back() - r.front());
    if (length > 0 && chord > 0 && chord >= length / 1.25) {
        const Moments m = moments(r, 0, r.size() - 1);
        const Axis axis = principal(m);
        const double ratio = std::sqrt(axis.minor) / length / lineTolerance;
        if (ratio <= 1) {
            P start = project(r.front(), m, axis.u), end = project(r.back(), m, axis.u);
            snap(start, end);
            candidates.push_back({ratio, ShapeKind::line, {start, end}, std::nullopt});
        }
    }
    if (auto arrow = recognizeArrow(r, length))
        candidates.push_back(*arrow);
    // Loops are tried only when neither line nor arrow fits. The ends must be close relative to
    // the stroke's length, and trimming works on the points before resampling, not on the open
    // resampling.
    if (candidates.empty() && norm(p.back() - p.front()) < closedGap * strokeLength) {
        const std::vector<P> trimmed = trimOverlap(p, strokeLength);
        const double closedLength = pathLength(trimmed, true);
        const std::vector<P> e = resample(trimmed, resampleCount, true);
        const double area = std::abs(PaperMath::polygonArea(flat(e)));
        if (auto ellipse = recognizeEllipse(e, closedLength, area))
            candidates.push_back(*ellipse);
        if (auto polygon = recognizePolygon(e, closedLength, area))
            candidates.push_back(*polygon);
    }
    if (candidates.empty())
        return std::nullopt;
    const Candidate *best = &candidates.front();
    for (const Candidate &c : candidates)
        if (c.ratio < best->ratio)
            best = &c;
    // Maps ratio 0 to 1, 0.5 to 0.9 and 1 to 0.8, rounded to three decimals before the threshold
    // is applied.
    const double confidence = std::floor((1 - 0.2 * best->ratio) * 1000 + 0.5) / 1000;
    if (confidence < minConfidence)
        return std::nullopt;
    Recognition out{best->kind, {}, best->heads, confidence};
    for (const P &q : best->points)
        out.points.push_back({PaperMath::round2(q.x), PaperMath::round2(q.y)});
    return out;
}

PaperShape ShapeRecognizer::shape(const Recognition &recognition, const InkStroke &stroke, const QString &id)
{
    PaperShape out(id, shapeName(recognition.kind), recognition.points, stroke.color, stroke.width);
    out.opacity = stroke.opacity;
    out.heads = recognition.heads;
    // The stroke is kept inside the shape as a copy without its id, so the caller's stroke stays
    // unchanged.
    InkStroke source = stroke;
    source.id.reset();
    out.sourceInk = source;
    out.group = stroke.group;
    return out;
}

} // namespace tovra
