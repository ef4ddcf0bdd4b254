#include "TovraInk/PaperDetector.h"

#include "TovraInk/InkExtractor.h"
#include "TovraInk/QuickDivision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <system_error>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tovra {

namespace {

struct IntPoint {
    qint64 x = 0, y = 0;
};

qint64 cross(const IntPoint &o, const IntPoint &a, const IntPoint &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

struct Luminance {
    qint64 width = 0, height = 0, scale = 1;
    InkExtractor::Plane plane;
};

// The luminance of one pixel, transparent parts blended towards white. At full alpha the
// blend gives the luminance back unchanged, so no pixel needs a branch.
inline std::uint32_t pixelLuminance(const unsigned char *p)
{
    const std::uint32_t l = (54u * p[0] + 183u * p[1] + 19u * p[2] + 128u) >> 8;
    const std::uint32_t a = p[3];
    return (l * a + 255u * (255u - a) + 127u) / 255u;
}

// Adds the luminance of `count` pixels from `row` to `columns`.
void addRowLuminance(const unsigned char *row, qint64 count, std::uint32_t *columns)
{
    qint64 x = 0;
#ifdef __SSE2__
    // Eight pixels at a time in 16-bit lanes, the same integers as pixelLuminance: every sum
    // stays below 65,536, and v / 255 is (v + 1 + (v >> 8)) >> 8 for every v up to 65,152,
    // the most the blend reaches.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(54, 183, 19, 0, 54, 183, 19, 0);
    const __m128i half = _mm_set1_epi32(128), full = _mm_set1_epi16(255), round = _mm_set1_epi16(127),
                  one = _mm_set1_epi16(1);
    // The weighted sums of four pixels' channels (two pixels a half), as 32-bit lanes.
    auto weighted = [&](__m128i pixels) {
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights);
        const __m128i loSums = _mm_shuffle_epi32(_mm_add_epi32(lo, _mm_srli_epi64(lo, 32)), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i hiSums = _mm_shuffle_epi32(_mm_add_epi32(hi, _mm_srli_epi64(hi, 32)), _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_srli_epi32(_mm_add_epi32(_mm_unpacklo_epi64(loSums, hiSums), half), 8);
    };
    for (; x + 8 <= count; x += 8) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x * 4));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x * 4 + 16));
        const __m128i l = _mm_packs_epi32(weighted(first), weighted(second));
        const __m128i a = _mm_packs_epi32(_mm_srli_epi32(first, 24), _mm_srli_epi32(second, 24));
        __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(l, a), _mm_mullo_epi16(_mm_sub_epi16(full, a), full)),
                                  round);
        v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
        auto *out = reinterpret_cast<__m128i *>(columns + x);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_unpacklo_epi16(v, zero)));
        _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_unpackhi_epi16(v, zero)));
    }
#endif
    for (; x < count; ++x)
        columns[x] += pixelLuminance(row + x * 4);
}

// The most threads that read one picture's luminance.
constexpr int maxLuminanceThreads = 4;

// Block averages of the luminance (transparent parts as white), at most maxWorkingSide a side.
Luminance luminance(const RGBAImage &image)
{
    const qint64 W = image.width(), H = image.height();
    const qint64 side = PaperDetector::maxWorkingSide;
    const qint64 d = std::max<qint64>(1, (std::max(W, H) + side - 1) / side);
    Luminance out;
    out.scale = d;
    out.width = (W + d - 1) / d;
    out.height = (H + d - 1) / d;
    out.plane.resize(size_t(out.width * out.height));
    const unsigned char *pixels = image.pixels();
    // The block rows from y0 to y1, with `columns` (W values) for the sums over each block's rows
    // per column (at most 255 x 64,000 each).
    auto blockRows = [&out, pixels, W, H, d](qint64 y0, qint64 y1, std::uint32_t *columns) {
        for (qint64 y = y0; y < y1; ++y) {
            std::fill(columns, columns + W, 0);
            const qint64 rows = std::min(H, y * d + d) - y * d;
            for (qint64 sy = y * d; sy < y * d + rows; ++sy)
                addRowLuminance(pixels + sy * W * 4, W, columns);
            // Every block of the row but perhaps the last holds rows x d pixels; a block's sum is
            // at most 255 x 64,000 x 2 (the widest block of the largest picture), well within 32 bits.
            const QuickDivisor full{std::uint32_t(rows * d)};
            for (qint64 x = 0; x < out.width; ++x) {
                const qint64 end = std::min(W, x * d + d);
                std::uint32_t sum = 0;
                for (qint64 sx = x * d; sx < end; ++sx)
                    sum += columns[sx];
                const auto count = std::uint32_t(rows * (end - x * d));
                const std::uint32_t rounded = sum + count / 2;
                out.plane[size_t(y * out.width + x)] =
                    std::uint8_t(count == full.divisor() ? full(rounded) : rounded / count);
            }
        }
    };
    // A large picture is read by a few threads at once, each its own band of block rows: the
    // pass is bound by memory more than by arithmetic. Results are the same however it is cut.
    const int bands = W * H >= (qint64(1) << 22)
                          ? int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(maxLuminanceThreads)))
                          : 1;
    std::vector<std::uint32_t> columns(size_t(W) * size_t(bands));
    auto band = [&](int b) { return std::pair{out.height * b / bands, out.height * (b + 1) / bands}; };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(bands));
    for (int b = 1; b < bands; ++b) {
        const auto [y0, y1] = band(b);
        std::uint32_t *own = columns.data() + size_t(W) * size_t(b);
        try {
            helpers.emplace_back(blockRows, y0, y1, own);
        } catch (const std::system_error &) {
            blockRows(y0, y1, own); // no thread to be had: this one does the band
        }
    }
    const auto [y0, y1] = band(0);
    blockRows(y0, y1, columns.data());
    for (std::thread &helper : helpers)
        helper.join();
    return out;
}

// Andrew's monotone chain; the result turns positively (clockwise on screen), no collinear points.
std::vector<IntPoint> convexHull(std::vector<IntPoint> points)
{
    std::sort(points.begin(), points.end(),
              [](const IntPoint &a, const IntPoint &b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const IntPoint &a, const IntPoint &b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    if (points.size() < 3)
        return points;
    std::vector<IntPoint> hull(points.size() * 2);
    size_t k = 0;
    for (const IntPoint &p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

// Drops the vertex that spans the least triangle with its neighbours until `keep` remain: the
// corners of a sheet span large triangles, the points along its blurred edges almost none.
void simplify(std::vector<IntPoint> &hull, size_t keep)
{
    while (hull.size() > keep) {
        size_t weakest = 0;
        qint64 least = -1;
        for (size_t i = 0; i < hull.size(); ++i) {
            const IntPoint &prev = hull[(i + hull.size() - 1) % hull.size()];
            const IntPoint &next = hull[(i + 1) % hull.size()];
            const qint64 spanned = std::abs(cross(prev, hull[i], next));
            if (least < 0 || spanned < least) {
                least = spanned;
                weakest = i;
            }
        }
        hull.erase(hull.begin() + qsizetype(weakest));
    }
}

qint64 doubledArea(const IntPoint &a, const IntPoint &b, const IntPoint &c, const IntPoint &d)
{
    return std::abs((a.x * b.y - a.y * b.x) + (b.x * c.y - b.y * c.x) + (c.x * d.y - c.y * d.x)
                    + (d.x * a.y - d.y * a.x));
}

// The largest quadrilateral with corners on the hull, in hull order.
std::optional<std::array<IntPoint, 4>> largestQuad(std::vector<IntPoint> hull)
{
    simplify(hull, 16);
    const size_t n = hull.size();
    if (n < 4)
        return std::nullopt;
    qint64 best = -1;
    std::array<IntPoint, 4> quad{};
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k)
                for (size_t l = k + 1; l < n; ++l) {
                    const qint64 a = doubledArea(hull[i], hull[j], hull[k], hull[l]);
                    if (a > best) {
                        best = a;
                        quad = {hull[i], hull[j], hull[k], hull[l]};
                    }
                }
    return quad;
}

} // namespace

std::vector<PaperDetector::Quad> PaperDetector::candidates(const RGBAImage &image)
{
    const Luminance lum = luminance(image);
    const qint64 w = lum.width, h = lum.height;
    const InkExtractor::Plane blurred = InkExtractor::blur2D(lum.plane, w, h, blurRadius);
    const InkExtractor::Histogram histogram = InkExtractor::histogram(blurred);
    const int threshold = InkExtractor::otsu(histogram, 0);

    // Too little between the two classes: a blank picture or one sheet filling it.
    qint64 darkCount = 0, darkSum = 0, brightCount = 0, brightSum = 0;
    for (int bin = 0; bin < 256; ++bin) {
        const qint64 count = histogram[size_t(bin)];
        (bin <= threshold ? darkCount : brightCount) += count;
        (bin <= threshold ? darkSum : brightSum) += count * bin;
    }
    if (darkCount == 0 || brightCount == 0 || brightSum / brightCount - darkSum / darkCount < minContrast)
        return {};

    // Bright regions, 4-connected.
    std::vector<std::int32_t> labels(blurred.size(), 0);
    std::vector<qint64> sizes{0};
    // Each pixel with its column, so that finding its neighbours divides nothing.
    struct Pixel {
        qint64 at, x;
    };
    std::vector<Pixel> stack;
    for (qint64 start = 0; start < w * h; ++start) {
        if (blurred[size_t(start)] <= threshold || labels[size_t(start)])
            continue;
        const auto label = std::int32_t(sizes.size());
        qint64 size = 0;
        stack.assign(1, Pixel{start, start % w});
        labels[size_t(start)] = label;
        while (!stack.empty()) {
            const Pixel p = stack.back();
            stack.pop_back();
            ++size;
            const Pixel next[4] = {{p.x > 0 ? p.at - 1 : -1, p.x - 1},
                                   {p.x + 1 < w ? p.at + 1 : -1, p.x + 1},
                                   {p.at >= w ? p.at - w : -1, p.x},
                                   {p.at + w < w * h ? p.at + w : -1, p.x}};
            for (const Pixel &n : next) {
                if (n.at >= 0 && blurred[size_t(n.at)] > threshold && !labels[size_t(n.at)]) {
                    labels[size_t(n.at)] = label;
                    stack.push_back(n);
                }
            }
        }
        sizes.push_back(size);
    }
    std::vector<std::int32_t> order(sizes.size() - 1);
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](std::int32_t a, std::int32_t b) { return sizes[size_t(a)] > sizes[size_t(b)]; });
    if (order.size() > size_t(maxRegions))
        order.resize(size_t(maxRegions));

    struct Found {
        Quad quad;
        double area;
    };
    std::vector<Found> found;
    const double W = double(image.width()), H = double(image.height()), d = double(lum.scale);
    // Each row's outermost pixels, by their outer corners, carry a region's hull: every
    // region looked at is gathered in one pass over the labels.
    std::vector<int> slotOf(sizes.size(), -1);
    for (size_t slot = 0; slot < order.size(); ++slot)
        slotOf[size_t(order[slot])] = int(slot);
    std::vector<std::vector<IntPoint>> regionPoints(order.size());
    std::vector<qint64> first(order.size()), last(order.size());
    for (qint64 y = 0; y < h; ++y) {
        std::fill(first.begin(), first.end(), -1);
        const std::int32_t *row = labels.data() + y * w;
        for (qint64 x = 0; x < w; ++x) {
            const int slot = slotOf[size_t(row[x])];
            if (slot < 0)
                continue;
            if (first[size_t(slot)] < 0)
                first[size_t(slot)] = x;
            last[size_t(slot)] = x;
        }
        for (size_t slot = 0; slot < order.size(); ++slot)
            if (const qint64 f = first[slot]; f >= 0)
                regionPoints[slot].insert(regionPoints[slot].end(),
                                          {{f, y}, {f, y + 1}, {last[slot] + 1, y}, {last[slot] + 1, y + 1}});
    }
    for (size_t slot = 0; slot < order.size(); ++slot) {
        std::vector<IntPoint> points = std::move(regionPoints[slot]);
        const std::optional<std::array<IntPoint, 4>> corners = largestQuad(convexHull(std::move(points)));
        if (!corners)
            continue;
        // The corner nearest the top left starts the clockwise order.
        size_t first = 0;
        for (size_t i = 1; i < 4; ++i)
            if ((*corners)[i].x + (*corners)[i].y < (*corners)[first].x + (*corners)[first].y)
                first = i;
        auto at = [&](size_t i) {
            const IntPoint &p = (*corners)[(first + i) % 4];
            return Point{std::min(W, double(p.x) * d), std::min(H, double(p.y) * d)};
        };
        const Quad quad{at(0), at(1), at(2), at(3)};
        found.push_back({quad, area(quad)});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.area > b.area; });
    std::vector<Quad> quads;
    for (const Found &f : found)
        quads.push_back(f.quad);
    return quads;
}

std::optional<PaperDetector::Quad> PaperDetector::detect(const RGBAImage &image)
{
    for (const Quad &quad : candidates(image))
        if (acceptable(quad, image.width(), image.height()))
            return quad;
    return std::nullopt;
}

bool PaperDetector::acceptable(const Quad &quad, qint64 width, qint64 height)
{
    if (width < 1 || height < 1)
        return false;
    const double share = area(quad) / (double(width) * double(height));
    return share > minArea && share < maxArea && isConvex(quad);
}

bool PaperDetector::isConvex(const Quad &quad)
{
    const Point corners[4] = {quad.topLeft, quad.topRight, quad.bottomRight, quad.bottomLeft};
    for (int i = 0; i < 4; ++i) {
        const Point &a = corners[i], &b = corners[(i + 1) % 4], &c = corners[(i + 2) % 4];
        const double turn = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // Also false for a turn that is not a number.
        if (!(turn > turnTolerance))
            return false;
    }
    return true;
}

double PaperDetector::area(const Quad &quad)
{
    const Point corners[4] = {quad.topLeft, quad.topRight, quad.bottomRight, quad.bottomLeft};
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const Point &p = corners[i], &q = corners[(i + 1) % 4];
        sum += p.x * q.y - p.y * q.x;
    }
    return std::abs(sum) / 2;
}

PaperDetector::Quad PaperDetector::shrunk(const Quad &quad, double fraction)
{
    const double cx = (quad.topLeft.x + quad.topRight.x + quad.bottomRight.x + quad.bottomLeft.x) / 4;
    const double cy = (quad.topLeft.y + quad.topRight.y + quad.bottomRight.y + quad.bottomLeft.y) / 4;
    const double f = 1 - 2 * fraction;
    auto pull = [&](const Point &p) { return Point{cx + (p.x - cx) * f, cy + (p.y - cy) * f}; };
    return {pull(quad.topLeft), pull(quad.topRight), pull(quad.bottomRight), pull(quad.bottomLeft)};
}

} // namespace tovra
