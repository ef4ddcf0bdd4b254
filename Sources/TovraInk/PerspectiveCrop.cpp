/*
 * Resamples a photo backwards: crop walks the output pixels and asks a Mapping where each one lies
 * in the source, so the result has no holes. The order inside crop matters: check bounds the
 * corners and settles their orientation before straightenedSize derives an output size and
 * squareToQuad solves the mapping. Failures leave as CropError through failCrop. No state is kept
 * between calls. The JSON pairs store and restore points and quads without judging their geometry,
 * so a restored quad meets its first test in crop.
 */
#include "TovraInk/PerspectiveCrop.h"

#include <cmath>

namespace tovra {

namespace {

[[noreturn]] void failCrop(CropError::Failure failure)
{
    throw CropError(failure);
}

// Walks around the outline, so indices next to each other modulo 4 share an edge. check depends on
// this order for its turns.
std::array<PerspectiveCrop::Point, 4> corners(const PerspectiveCrop::Quad &q)
{
    return {q.topLeft, q.topRight, q.bottomRight, q.bottomLeft};
}

} // namespace

const char *CropError::what() const noexcept
{
    switch (m_failure) {
    case Failure::degenerate: return "CropError.degenerate";
    case Failure::notConvex: return "CropError.notConvex";
    case Failure::size: return "CropError.size";
    }
    return "CropError";
}

void PerspectiveCrop::check(const Quad &quad)
{
    const auto c = corners(quad);
    // The comparisons are negated so that NaN fails too; a plain "greater than" test would let it
    // through.
    for (const Point &p : c)
        if (!(std::fabs(p.x) <= maxCoordinate) || !(std::fabs(p.y) <= maxCoordinate))
            failCrop(CropError::Failure::degenerate);
    // The cross product of the edges into and out of b is positive for a clockwise turn, as y
    // grows downward: (0,0), (1,0), (1,1) gives 1 * 1 - 0 * 0 = 1. Four positive turns mean a
    // convex quad, while a crossed or anticlockwise one has a negative turn.
    for (int i : {1, 2, 3, 0}) {
        const Point &a = c[size_t((i + 3) % 4)], &b = c[size_t(i)], &n = c[size_t((i + 1) % 4)];
        const double turn = (b.x - a.x) * (n.y - b.y) - (b.y - a.y) * (n.x - b.x);
        // Tested before the sign, so a nearly straight corner counts as degenerate even when its
        // tiny turn is negative.
        if (std::fabs(turn) < 0.000001)
            failCrop(CropError::Failure::degenerate);
        if (turn < 0)
            failCrop(CropError::Failure::notConvex);
    }
}

// Takes the longer of each pair of opposite edges, so the less foreshortened edge sets the
// resolution. Edges of 8192 and 2048 are scaled together to 4096 x 1024, which keeps their ratio.
std::pair<qint64, qint64> PerspectiveCrop::straightenedSize(const Quad &q)
{
    const auto length = [](Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); };
    double width = std::max(length(q.topLeft, q.topRight), length(q.bottomLeft, q.bottomRight));
    double height = std::max(length(q.topLeft, q.bottomLeft), length(q.topRight, q.bottomRight));
    const double longer = std::max(width, height);
    if (longer > double(maxSide)) {
        width = width * double(maxSide) / longer;
        height = height * double(maxSide) / longer;
    }
    const auto side = [](double v) -> qint64 {
        // Converting a non-finite double to an integer is undefined, so such a side becomes 1.
        if (!std::isfinite(v))
            return 1;
        return std::max<qint64>(1, qint64(std::floor(v + 0.5)));
    };
    return {side(width), side(height)};
}

// Solves for the mapping that takes (0,0), (1,0), (1,1) and (0,1) to topLeft, topRight,
// bottomRight and bottomLeft. For (0,0), (4,0), (3,2), (1,2) it finds g = 0 and h = 1, so the
// square's centre lands at y = 2 / 1.5 = 1.33 instead of 1, nearer the short edge, as perspective
// demands.
PerspectiveCrop::Mapping PerspectiveCrop::squareToQuad(const Quad &q)
{
    const double x0 = q.topLeft.x, y0 = q.topLeft.y, x1 = q.topRight.x, y1 = q.topRight.y;
    const double x2 = q.bottomRight.x, y2 = q.bottomRight.y, x3 = q.bottomLeft.x, y3 = q.bottomLeft.y;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    // Both sums vanish for a parallelogram. The mapping is then affine, with g and h zero and a
    // divisor of 1.
    if (std::fabs(sx) < 1e-12 && std::fabs(sy) < 1e-12)
        return {x1 - x0, x3 - x0, x0, y1 - y0, y3 - y0, y0, 0, 0};
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double det = dx1 * dy2 - dx2 * dy1;
    // Zero when topRight, bottomRight and bottomLeft lie in line. After check this cannot happen,
    // but squareToQuad can be called without it.
    if (std::fabs(det) < 1e-12)
        failCrop(CropError::Failure::degenerate);
    const double g = (sx * dy2 - dx2 * sy) / det, h = (dx1 * sy - sx * dy1) / det;
    return {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h};
}

RGBAImage PerspectiveCrop::crop(const RGBAImage &image, const Quad &quad, std::optional<qint64> width,
                                std::optional<qint64> height)
{
    check(quad);
    const auto natural = straightenedSize(quad);
    // Each side falls back separately: giving only a width leaves the natural height, not one
    // scaled to match.
    const qint64 w = width.value_or(natural.first), h = height.value_or(natural.second);
    if (w < 1 || w > maxSide || h < 1 || h > maxSide)
        failCrop(CropError::Failure::size);
    const Mapping map = squareToQuad(quad);
    const qint64 sw = image.width(), sh = image.height();
    const unsigned char *src = image.pixels();
    QByteArray out(w * h * 4, '\0');
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    for (qint64 i = 0; i < h; ++i) {
        for (qint64 j = 0; j < w; ++j, o += 4) {
            // Samples at pixel centres, then shifts back by half a pixel to index space. For a
            // 4-pixel-wide upright quad at x = 0 and w = 4, column 0 gives 0.5 - 0.5 = 0, an exact
            // copy.
            const Point p = map((double(j) + 0.5) / double(w), (double(i) + 0.5) / double(h));
            double sx = p.x - 0.5, sy = p.y - 0.5;
            // std::clamp passes NaN through, and the integer conversion below would then be
            // undefined.
            if (std::isnan(sx))
                sx = 0;
            if (std::isnan(sy))
                sy = 0;
            // Parts of the quad outside the photo repeat its nearest edge pixels.
            sx = std::clamp(sx, 0.0, double(sw - 1));
            sy = std::clamp(sy, 0.0, double(sh - 1));
            const qint64 xl = qint64(std::floor(sx)), yt = qint64(std::floor(sy));
            // On the last column or row the neighbour is the pixel itself, which keeps the reads
            // inside the buffer.
            const qint64 xr = std::min(xl + 1, sw - 1), yb = std::min(yt + 1, sh - 1);
            const double fx = sx - double(xl), fy = sy - double(yt);
            const unsigned char *tl = src + (yt * sw + xl) * 4, *tr = src + (yt * sw + xr) * 4;
            const unsigned char *bl = src + (yb * sw + xl) * 4, *br = src + (yb * sw + xr) * 4;
            for (int c = 0; c < 4; ++c) {
                const double v = (1 - fy) * ((1 - fx) * tl[c] + fx * tr[c]) + fy * ((1 - fx) * bl[c] + fx * br[c]);
                o[c] = (unsigned char)std::clamp(std::floor(v + 0.5), 0.0, 255.0);
            }
        }
    }
    // The dereference holds because both sides are at least 1 and out has exactly w * h * 4 bytes,
    // which is what make asks for.
    return *RGBAImage::make(w, h, std::move(out));
}

JSONValue PerspectiveCrop::Point::toJSON() const
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("x"), JSONValue(x));
    o.insert_or_assign(QStringLiteral("y"), JSONValue(y));
    return JSONValue(std::move(o));
}

std::optional<PerspectiveCrop::Point> PerspectiveCrop::Point::fromJSON(const JSONValue &value)
{
    const JSONValue *x = value.find(QStringLiteral("x")), *y = value.find(QStringLiteral("y"));
    if (!x || !y || !x->numberValue() || !y->numberValue())
        return std::nullopt;
    return Point{*x->numberValue(), *y->numberValue()};
}

JSONValue PerspectiveCrop::Quad::toJSON() const
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("topLeft"), topLeft.toJSON());
    o.insert_or_assign(QStringLiteral("topRight"), topRight.toJSON());
    o.insert_or_assign(QStringLiteral("bottomRight"), bottomRight.toJSON());
    o.insert_or_assign(QStringLiteral("bottomLeft"), bottomLeft.toJSON());
    return JSONValue(std::move(o));
}

// All four corners must be present and readable, otherwise there is no quad. Convexity is left to
// check.
std::optional<PerspectiveCrop::Quad> PerspectiveCrop::Quad::fromJSON(const JSONValue &value)
{
    const auto point = [&](const char *key) -> std::optional<Point> {
        const JSONValue *v = value.find(QString::fromLatin1(key));
        return v ? Point::fromJSON(*v) : std::nullopt;
    };
    const auto tl = point("topLeft"), tr = point("topRight"), br = point("bottomRight"), bl = point("bottomLeft");
    if (!tl || !tr || !br || !bl)
        return std::nullopt;
    return Quad{*tl, *tr, *br, *bl};
}

} // namespace tovra
