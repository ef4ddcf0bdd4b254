/*
 * Separates handwriting from paper in a photo and returns an alpha plane with one ink colour. The
 * photo is averaged down to a working size, the paper's brightness is estimated around every
 * pixel, and the darkness relative to that estimate becomes the ink strength that later steps use.
 * A threshold taken from the strengths gives a mask, which is freed of specks and then steers both
 * the soft alpha and the colour samples. Each stage relies on checks made by the one before it,
 * which throw InkError when there is too little ink, too much or too faint ink. The plane filters
 * work on row-major bytes and keep no state between calls.
 */
#include "TovraInk/InkExtractor.h"
#include "TovraInk/QuickDivision.h"

#include <algorithm>
#include <vector>

namespace tovra {

namespace {

using Plane = InkExtractor::Plane;
using P = InkExtractor::Parameters;

[[noreturn]] void fail(InkError::Failure failure)
{
    throw InkError(failure);
}

// The result is `height` wide and `width` high, so a caller must swap the two sizes from then on.
// Going in 32 x 32 tiles keeps reads and writes near each other in memory; a plain double loop
// would jump a whole row on each write.
Plane transpose(const Plane &in, qint64 width, qint64 height)
{
    Plane out(in.size());
    constexpr qint64 tile = 32;
    for (qint64 y0 = 0; y0 < height; y0 += tile)
        for (qint64 x0 = 0; x0 < width; x0 += tile)
            for (qint64 y = y0; y < std::min(y0 + tile, height); ++y)
                for (qint64 x = x0; x < std::min(x0 + tile, width); ++x)
                    out[size_t(x * height + y)] = in[size_t(y * width + x)];
    return out;
}

// Maximum or minimum over the rows y - radius ... y + radius (clipped) of every column, whole
// rows at a time: within blocks of 2r + 1 rows, running extremes from the block's start (ahead)
// and from its end (behind) give any window as at most two look-ups, whatever the radius.
void extremeColumns(const Plane &in, Plane &out, qint64 width, qint64 height, qint64 radius, bool max)
{
    const qint64 block = 2 * radius + 1;
    Plane ahead(in.size()), behind(in.size());
    const auto combine = [max](std::uint8_t *target, const std::uint8_t *a, const std::uint8_t *b, qint64 n) {
        if (max)
            for (qint64 i = 0; i < n; ++i)
                target[i] = std::max(a[i], b[i]);
        else
            for (qint64 i = 0; i < n; ++i)
                target[i] = std::min(a[i], b[i]);
    };
    // The last block may be shorter than the others, and `end` is then the last row. That matters
    // below, where a window clipped at the bottom reads its extreme from `behind`.
    for (qint64 start = 0; start < height; start += block) {
        const qint64 end = std::min(start + block, height) - 1;
        std::copy_n(in.data() + start * width, width, ahead.data() + start * width);
        for (qint64 y = start + 1; y <= end; ++y)
            combine(ahead.data() + y * width, ahead.data() + (y - 1) * width, in.data() + y * width, width);
        std::copy_n(in.data() + end * width, width, behind.data() + end * width);
        for (qint64 y = end - 1; y >= start; --y)
            combine(behind.data() + y * width, behind.data() + (y + 1) * width, in.data() + y * width, width);
    }
    for (qint64 y = 0; y < height; ++y) {
        const qint64 a = std::max<qint64>(y - radius, 0), b = std::min(y + radius, height - 1);
        std::uint8_t *target = out.data() + y * width;
        // With radius 1 the blocks are 3 rows. For y = 3 the window is rows 2 to 4: behind[2]
        // covers row 2 up to its block's end, ahead[4] covers rows 3 and 4, and together they are
        // the window.
        if (a / block != b / block) {
            combine(target, behind.data() + a * width, ahead.data() + b * width, width);
        } else if (a % block == 0) {
            // The window begins with its block, so the running extreme from the block's start to
            // row b is the whole answer.
            std::copy_n(ahead.data() + b * width, width, target);
        } else {
            // A window inside one block that doesn't start it has to be clipped at the bottom, so
            // b is the last row and also the block's end. The extreme from a to that end is then
            // exact.
            std::copy_n(behind.data() + a * width, width, target);
        }
    }
}

void blurRows(const Plane &in, Plane &out, qint64 width, qint64 height, qint64 radius)
{
    // Away from the ends every window holds 2 x radius + 1 values, each at most 255.
    const QuickDivisor window{std::uint32_t(std::clamp<qint64>(2 * radius + 1, 1, 1 << 22))};
    for (qint64 y = 0; y < height; ++y) {
        const std::uint8_t *line = in.data() + y * width;
        std::uint8_t *target = out.data() + y * width;
        qint64 sum = 0;
        // Primes the sum with the first `radius` values only; the main loop adds the value at x +
        // radius before it uses the sum, so at x = 0 the window is complete. In a line shorter
        // than the radius everything is in the sum already and nothing more is added.
        for (qint64 i = 0; i < std::min(radius, width); ++i)
            sum += line[i];
        for (qint64 x = 0; x < width; ++x) {
            if (x + radius < width)
                sum += line[x + radius];
            if (x - radius - 1 >= 0)
                sum -= line[x - radius - 1];
            // Counts the values really inside the line, so pixels at the ends are averaged over
            // fewer neighbours instead of being darkened by missing ones. With radius 1 and x = 0
            // the count is 2. Adding count / 2 rounds to the nearest value.
            const qint64 count = std::min(x + radius, width - 1) - std::max<qint64>(x - radius, 0) + 1;
            // The prepared divisor fits only full windows, so clipped ones take an ordinary
            // division. Its limit of 1 << 22 keeps the sum, at most 255 x 4194304 plus the
            // rounding, within 32 bits.
            target[x] = std::uint8_t(count == window.divisor() ? window(std::uint32_t(sum + count / 2))
                                                               : (sum + count / 2) / count);
        }
    }
}

// The same box mean down every column, whole rows at a time: running sums per column instead
// of turning the plane twice.
void blurColumns(const Plane &in, Plane &out, qint64 width, qint64 height, qint64 radius)
{
    const QuickDivisor window{std::uint32_t(std::clamp<qint64>(2 * radius + 1, 1, 1 << 22))};
    std::vector<std::uint64_t> sums(size_t(width), 0);
    auto add = [&](qint64 y, bool subtract) {
        const std::uint8_t *line = in.data() + y * width;
        if (subtract)
            for (qint64 x = 0; x < width; ++x)
                sums[size_t(x)] -= line[x];
        else
            for (qint64 x = 0; x < width; ++x)
                sums[size_t(x)] += line[x];
    };
    for (qint64 i = 0; i < std::min(radius, height); ++i)
        add(i, false);
    for (qint64 y = 0; y < height; ++y) {
        // The entering row is added before the leaving one is subtracted, and each leaving row was
        // added earlier, so the unsigned sums can't wrap below zero.
        if (y + radius < height)
            add(y + radius, false);
        if (y - radius - 1 >= 0)
            add(y - radius - 1, true);
        const qint64 count = std::min(y + radius, height - 1) - std::max<qint64>(y - radius, 0) + 1;
        std::uint8_t *target = out.data() + y * width;
        if (count == window.divisor())
            for (qint64 x = 0; x < width; ++x)
                target[x] = std::uint8_t(window(std::uint32_t(sums[size_t(x)] + std::uint64_t(count / 2))));
        else
            for (qint64 x = 0; x < width; ++x)
                target[x] = std::uint8_t((sums[size_t(x)] + std::uint64_t(count / 2)) / std::uint64_t(count));
    }
}

} // namespace

const char *InkError::text(Failure failure)
{
    switch (failure) {
    case Failure::noInk: return "noInk";
    case Failure::allInk: return "allInk";
    case Failure::lowContrast: return "lowContrast";
    }
    return "";
}

// Compares with the output of text(), so both directions share one spelling. A new failure has to
// be added to this list too, or its text would not be recognised.
std::optional<InkError::Failure> InkError::fromText(const QString &text)
{
    for (const Failure f : {Failure::noInk, Failure::allInk, Failure::lowContrast})
        if (text == QLatin1String(InkError::text(f)))
            return f;
    return std::nullopt;
}

InkExtractor::Working InkExtractor::downscale(const RGBAImage &photo)
{
    const qint64 W = photo.width(), H = photo.height();
    // The smallest whole factor that brings the longer side within maxWorkingSide, found by
    // rounding the division up: a side one pixel over the limit gives 2. Images within the limit
    // keep 1 and are not enlarged.
    const qint64 d = std::max<qint64>(1, (std::max(W, H) + P::maxWorkingSide - 1) / P::maxWorkingSide);
    Working working;
    working.scale = d;
    // Rounded up so that the last cells cover the rest of the photo: a width of 5 with factor 2
    // gives 3 cells, the last one a single pixel wide.
    working.width = (W + d - 1) / d;
    working.height = (H + d - 1) / d;
    const qint64 w = working.width, h = working.height;
    working.r.resize(size_t(w * h));
    working.g.resize(size_t(w * h));
    working.b.resize(size_t(w * h));
    std::vector<qint64> sums(size_t(w) * 3);
    const unsigned char *src = photo.pixels();
    for (qint64 y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const qint64 rowEnd = std::min(d * y + d, H);
        for (qint64 sy = d * y; sy < rowEnd; ++sy) {
            const unsigned char *p = src + sy * W * 4;
            for (qint64 bx = 0; bx < w; ++bx) {
                const qint64 end = std::min(d * bx + d, W);
                qint64 r = 0, g = 0, b = 0;
                for (qint64 sx = d * bx; sx < end; ++sx) {
                    const unsigned char *q = p + sx * 4;
                    const unsigned a = q[3];
                    if (a == 255) { // the composite of an opaque pixel is the pixel
                        r += q[0];
                        g += q[1];
                        b += q[2];
                        continue;
                    }
                    // Puts a translucent pixel on white; the 127 rounds the division by 255. Black
                    // at alpha 128 gives (127 x 255 + 127) / 255 = 127, and a fully transparent
                    // pixel gives 255, so it is seen as white paper.
                    const unsigned white = (255 - a) * 255 + 127;
                    r += (q[0] * a + white) / 255;
                    g += (q[1] * a + white) / 255;
                    b += (q[2] * a + white) / 255;
                }
                sums[size_t(bx * 3)] += r;
                sums[size_t(bx * 3 + 1)] += g;
                sums[size_t(bx * 3 + 2)] += b;
            }
        }
        for (qint64 bx = 0; bx < w; ++bx) {
            // The number of photo pixels in this cell, which is below d x d at the right and
            // bottom edges. Dividing by the full square there would make the edges look dark.
            const qint64 n = (std::min(d * bx + d, W) - d * bx) * (rowEnd - d * y);
            const size_t at = size_t(y * w + bx);
            working.r[at] = std::uint8_t((sums[size_t(bx * 3)] + n / 2) / n);
            working.g[at] = std::uint8_t((sums[size_t(bx * 3 + 1)] + n / 2) / n);
            working.b[at] = std::uint8_t((sums[size_t(bx * 3 + 2)] + n / 2) / n);
        }
    }
    return working;
}

InkExtractor::Histogram InkExtractor::histogram(const Plane &plane)
{
    Histogram h{};
    for (const std::uint8_t v : plane)
        ++h[v];
    return h;
}

// Nearest-rank percentile: the lowest bin at which the running count reaches the rank, rounded up.
// For 200 values and 90 percent that is rank 180. The bin returned holds at least one value,
// unless the histogram is empty or short of `total`, where the result is 255.
int InkExtractor::percentile(const Histogram &histogram, qint64 total, int percent)
{
    const qint64 target = std::max<qint64>(1, (total * percent + 99) / 100);
    qint64 running = 0;
    for (int bin = 0; bin < 256; ++bin) {
        running += histogram[size_t(bin)];
        if (running >= target)
            return bin;
    }
    return 255;
}

// Otsu's method over the bins from `from` upwards: picks the t that best separates the bins up to
// and including t from those above. The score is the between-class variance without its constant
// factor. If all values sit in one bin there is no split to score, and `from` comes back.
int InkExtractor::otsu(const Histogram &histogram, int from)
{
    if (from >= 255)
        return 255;
    qint64 n = 0, m = 0;
    for (int bin = from; bin < 256; ++bin) {
        n += histogram[size_t(bin)];
        m += qint64(bin) * histogram[size_t(bin)];
    }
    qint64 wB = 0, mB = 0;
    int best = from;
    double bestScore = -1;
    for (int t = from; t <= 254; ++t) {
        wB += histogram[size_t(t)];
        mB += qint64(t) * histogram[size_t(t)];
        // An empty lower class has no mean and would divide by zero. The upper class is empty from
        // some t onwards, so the test below can leave the loop for good.
        if (wB == 0)
            continue;
        const qint64 wF = n - wB;
        if (wF == 0)
            break;
        const double difference = double(m * wB - n * mB);
        const double score = difference * difference / (double(wB) * double(wF));
        // Strictly greater keeps the lowest of equal thresholds. With 10 values at 20 and 10 at
        // 100, each t from 20 to 99 scores the same, and 20 is returned.
        if (score > bestScore) {
            bestScore = score;
            best = t;
        }
    }
    return best;
}

// The extreme over a square equals the extreme down the columns followed by the one along the
// rows. The second pass uses the column code again on the turned plane, so its sizes are swapped,
// and the last transpose restores the layout.
InkExtractor::Plane InkExtractor::filter2D(const Plane &plane, qint64 width, qint64 height, qint64 radius, bool max)
{
    Plane columns(plane.size());
    extremeColumns(plane, columns, width, height, radius, max);
    const Plane turned = transpose(columns, width, height);
    Plane done(plane.size());
    extremeColumns(turned, done, height, width, radius, max);
    return transpose(done, height, width);
}

InkExtractor::Plane InkExtractor::blur2D(const Plane &plane, qint64 width, qint64 height, qint64 radius)
{
    Plane rows(plane.size());
    blurRows(plane, rows, width, height, radius);
    Plane done(plane.size());
    blurColumns(rows, done, width, height, radius);
    return done;
}

// Clears each 8-connected group of fewer than minArea pixels; a group of exactly minArea stays.
// The groups are walked with an explicit stack, so a large one can't exhaust the call stack.
void InkExtractor::removeSpecks(Plane &mask, qint64 width, qint64 height, qint64 minArea)
{
    std::vector<std::int32_t> labels(mask.size(), 0);
    std::vector<qint64> stack, group;
    std::int32_t next = 0;
    for (qint64 start = 0; start < qint64(mask.size()); ++start) {
        if (!mask[size_t(start)] || labels[size_t(start)])
            continue;
        ++next;
        group.clear();
        stack.assign(1, start);
        labels[size_t(start)] = next;
        while (!stack.empty()) {
            const qint64 at = stack.back();
            stack.pop_back();
            group.push_back(at);
            const qint64 x = at % width, y = at / width;
            for (qint64 dy = -1; dy <= 1; ++dy) {
                for (qint64 dx = -1; dx <= 1; ++dx) {
                    const qint64 nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const qint64 n = ny * width + nx;
                    if (mask[size_t(n)] && !labels[size_t(n)]) {
                        // Labelled when pushed and not when popped, so a pixel with several
                        // neighbours in the group enters the stack once and is counted once.
                        labels[size_t(n)] = next;
                        stack.push_back(n);
                    }
                }
            }
        }
        if (qint64(group.size()) < minArea)
            for (const qint64 at : group)
                mask[size_t(at)] = 0;
    }
}

InkExtractor::Analysis InkExtractor::analyze(const RGBAImage &photo)
{
    const Working work = downscale(photo);
    const qint64 w = work.width, h = work.height, N = w * h;
    // A working image under 8 pixels on a side is refused before anything is measured, which also
    // keeps N above zero for the percentile below.
    if (std::min(w, h) < 8)
        fail(InkError::Failure::noInk);

    Plane L(static_cast<size_t>(N));
    // The weights add up to 256, so white stays exactly 255; 128 rounds the division.
    for (size_t i = 0; i < size_t(N); ++i)
        L[i] = std::uint8_t((54 * work.r[i] + 183 * work.g[i] + 19 * work.b[i] + 128) / 256);
    // The 95th percentile stands for the paper: it assumes that paper is the brighter part of the
    // photo, and a few glaring pixels don't move it.
    const int p95 = percentile(histogram(L), N, 95);
    if (p95 < P::minPaperLuminance)
        fail(InkError::Failure::allInk);
    qint64 dark = 0;
    // Counts pixels darker than half the paper level. With p95 at 200, a value of 99 counts and
    // 100 doesn't.
    for (const std::uint8_t v : L)
        dark += 2 * v < p95;
    if (dark * 1000 > N * P::maxInkPerMille)
        fail(InkError::Failure::allInk);

    const qint64 s = std::max(w, h);
    // The radius is about a sixtieth of the longer side, from 3 to 40: a side of 1200 gives 20,
    // and from 2370 on it stays at 40. It decides how wide a stroke can be and still be removed
    // from the background estimate.
    const qint64 r = s + 30 < 180 ? 3 : std::min<qint64>((s + 30) / 60, 40);
    // Maximum then minimum, a closing: dark strokes narrower than the window are filled with the
    // brightness around them, while wide shadows remain. In the other order the strokes would grow
    // instead of vanish.
    const Plane closed = filter2D(filter2D(L, w, h, r, true), w, h, r, false);
    const qint64 b = std::max<qint64>(r / 2, 1);
    // Two box blurs in a row weight near pixels more than far ones, which smooths the square steps
    // that the closing leaves.
    const Plane Bg = blur2D(blur2D(closed, w, h, b), w, h, b);

    Plane S(static_cast<size_t>(N));
    // Darkness relative to the local paper, so a stroke in shadow scores like one in the light:
    // paper 200 and pixel 50 give 150 x 255 / 200 = 191. A background of 0 takes the first branch,
    // so there is no division by zero.
    for (size_t i = 0; i < size_t(N); ++i)
        S[i] = L[i] >= Bg[i] ? 0 : std::uint8_t((Bg[i] - L[i]) * 255 / Bg[i]);

    // The smallest group kept as ink grows with the image area: 4 pixels up to a side of 565, and
    // 18 at a side of 1200.
    const qint64 minArea = s * s < 320000 ? 4 : s * s / 80000;
    Histogram strong{};
    qint64 counted = 0;
    // Only strengths from noiseFloor up enter the histogram. Otherwise the great mass of nearly
    // blank paper would dominate the split that Otsu looks for.
    for (const std::uint8_t v : S) {
        if (v >= P::noiseFloor) {
            ++strong[v];
            ++counted;
        }
    }
    if (counted < minArea)
        fail(InkError::Failure::noInk);

    const int o = otsu(strong, int(P::noiseFloor));
    int q = o;
    if (o != 255) {
        Histogram upper{};
        qint64 total = 0;
        for (int bin = o + 1; bin < 256; ++bin) {
            upper[size_t(bin)] = strong[size_t(bin)];
            total += strong[size_t(bin)];
        }
        // q is the 90th percentile of the strengths above the split, a measure of firm strokes.
        // When nothing lies above the split, q stays at o.
        if (total > 0)
            q = percentile(upper, total, 90);
    }
    // Half the firm-stroke strength caps the threshold so that lighter strokes survive: o = 120
    // and q = 200 give 100, while o = 60 with the same q stays at 60. minThreshold is the lower
    // bound in either case.
    const qint64 T = std::max<qint64>(P::minThreshold, std::min<qint64>(q / 2, o));

    Plane M(static_cast<size_t>(N));
    for (size_t i = 0; i < size_t(N); ++i)
        M[i] = S[i] > T;
    removeSpecks(M, w, h, minArea);
    Histogram inkHistogram{};
    qint64 k = 0;
    for (size_t i = 0; i < size_t(N); ++i) {
        if (M[i]) {
            ++k;
            ++inkHistogram[S[i]];
        }
    }
    // Has to come before the percentile: with an empty mask that would return 255 and pass for
    // strong ink.
    if (k == 0)
        fail(InkError::Failure::noInk);
    if (k * 1000 > N * P::maxInkPerMille)
        fail(InkError::Failure::allInk);
    // Measured on the cleaned mask, so specks have no say. Every mask pixel is stronger than T,
    // which keeps inkStrength above zero for the division in the alpha loop.
    const qint64 inkStrength = percentile(inkHistogram, k, 90);
    if (inkStrength < P::minInkStrength)
        fail(InkError::Failure::lowContrast);

    // Widens the mask by haloRadius. Soft stroke edges below T are kept only next to real ink, and
    // paper samples are taken only outside this zone.
    const Plane halo = filter2D(M, w, h, P::haloRadius, true);
    // The alpha ramp starts and ends below T: T = 50 gives 20 and 35. hi is at least lo + 1, so
    // the ramp never divides by zero.
    const qint64 lo = 2 * T / 5, hi = std::max(7 * T / 10, lo + 1);
    Analysis analysis;
    analysis.width = w;
    analysis.height = h;
    analysis.scale = work.scale;
    analysis.threshold = T;
    analysis.inkStrength = inkStrength;
    analysis.alpha.assign(size_t(N), 0);
    qint64 inkSum[3] = {0, 0, 0}, paperSum[3] = {0, 0, 0}, ci = 0, cp = 0;
    for (size_t i = 0; i < size_t(N); ++i) {
        const qint64 strength = S[i];
        if (halo[i] && strength > lo) {
            // This local P hides the alias for the parameters, which is why minAlpha is reached by
            // its full name below. With lo 20, hi 35 and inkStrength 120, a strength of 30 gives P
            // = 63, ramp = 170 and alpha = 41 before the minAlpha test.
            const qint64 P = std::min<qint64>(255, strength * 255 / inkStrength);
            const qint64 ramp = strength >= hi ? 256 : (strength - lo) * 256 / (hi - lo);
            const qint64 alpha = P * ramp / 256;
            analysis.alpha[i] = alpha < InkExtractor::Parameters::minAlpha ? 0 : std::uint8_t(alpha);
        }
        const qint64 n = std::max<qint64>(Bg[i], 1);
        // Each channel is scaled by the local paper brightness, so samples from shaded and bright
        // areas can be averaged together. A value may exceed 255 where a channel is brighter than
        // the paper's luminance.
        const qint64 rgb[3] = {work.r[i] * 255 / n, work.g[i] * 255 / n, work.b[i] * 255 / n};
        // Only the strongest mask pixels give the ink colour, because paler edge pixels are mixed
        // with paper. Paper samples need both a very low strength and a place outside the halo.
        if (M[i] && strength >= inkStrength) {
            ++ci;
            for (int c = 0; c < 3; ++c)
                inkSum[c] += rgb[c];
        } else if (strength <= 7 && !halo[i]) {
            ++cp;
            for (int c = 0; c < 3; ++c)
                paperSum[c] += rgb[c];
        }
    }
    std::uint8_t channel[3];
    for (int c = 0; c < 3; ++c) {
        // ci can't be zero: inkStrength is a bin of the mask's own histogram that holds a pixel,
        // and that pixel meets the test above.
        const qint64 ink = (inkSum[c] + ci / 2) / ci;
        const qint64 paper = cp >= 1 ? std::max<qint64>(1, (paperSum[c] + cp / 2) / cp) : 255;
        // Divides out the tint of the paper: ink 60 on paper 240 gives 63. Without paper samples
        // 255 is used, which leaves the ink value as it is, and the clamp catches ink that is
        // brighter than the paper in one channel.
        channel[c] = std::uint8_t(std::clamp<qint64>(ink * 255 / paper, 0, 255));
    }
    analysis.inkColor = {channel[0], channel[1], channel[2]};
    return analysis;
}

} // namespace tovra
