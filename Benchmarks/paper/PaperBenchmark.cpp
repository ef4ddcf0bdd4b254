// One page of 100,000 points: 500 random-walk strokes of 200 points with time and pressure,
// fixed seed. Each figure is printed with its floor from the same run and the ratio: the codec
// against a memcpy of the column bytes, in alternating rounds; a click and an eraser step against a plain scan of every
// segment of the page's already decoded points (no boxes, no decoding). Outlines are reported only.
#include "BenchSupport.h"

#include "TovraPaperGeometry/InkOutline.h"
#include "TovraPaperGeometry/PaperEraser.h"

#include <cstring>

using namespace tovra;

namespace {

struct Corpus {
    PaperPage page;
    std::vector<InkCodec::Points> points;
    std::vector<QString> texts;
    // Every stroke's page points, flat, for the floors.
    std::vector<double> flat;
};

Corpus makeCorpus()
{
    Corpus c;
    c.page = PaperPage(QStringLiteral("page"), 600, 800);
    std::mt19937 rng(19);
    std::uniform_real_distribution<double> start(20, 580), step(-2, 2), pressure(0.2, 1);
    for (int s = 0; s < 500; ++s) {
        std::vector<InkCodec::DevicePoint> samples;
        double x = start(rng), y = start(rng) * 1.3;
        for (int i = 0; i < 200; ++i) {
            x += step(rng);
            y += step(rng);
            samples.emplace_back(x, y, i * 8.0, pressure(rng));
        }
        const InkChannels tp = *InkChannels::fromRaw(u"tp");
        InkCodec::Points points = InkCodec::quantize(samples, tp);
        const QString text = InkCodec::encodeBase64(points);
        std::vector<double> box = StrokePoints::box(points);
        c.page.objects.emplace_back(InkStroke(QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-%1").arg(s, 12, 10, QChar(u'0')),
                                              "fountain", "#000000", 1.6, box, 200, tp, InkStroke::Inline{text}));
        const auto page = StrokePoints::pagePoints(points);
        c.flat.insert(c.flat.end(), page.begin(), page.end());
        c.points.push_back(std::move(points));
        c.texts.push_back(text);
    }
    return c;
}

// The median of each beside the other, and the spread of the rounds' own ratios.
void ratio(const char *name, const bench::Rounds &rounds)
{
    const auto [low, high] = rounds.ratioSpread();
    std::printf("%s: %.2f x (%.3f ms against a floor of %.4f ms, medians of %zu rounds; rounds %.2f to %.2f)\n", name,
                rounds.ratio(), rounds.workMedian(), rounds.floorMedian(), rounds.work.size(), low, high);
    std::fflush(stdout);
}

void perCall(const char *name, double mean, double floor)
{
    std::printf("%s: %.4f ms (floor %.4f ms, ratio %.3f)\n", name, mean, floor, mean / floor);
    std::fflush(stdout);
}

// The nearest squared distance from (x, y) to any consecutive pair of the flat points: a hit
// test with no boxes, decoding or objects.
double rawNearest(const std::vector<double> &flat, double x, double y)
{
    double best = INFINITY;
    for (std::size_t s = 0; s < flat.size(); s += 400)
        for (std::size_t i = s; i + 3 < s + 400; i += 2)
            best = std::min(best, PaperMath::segmentDistanceSquared(x, y, flat[i], flat[i + 1], flat[i + 2], flat[i + 3]));
    return best;
}

} // namespace

int main()
{
    const Corpus c = makeCorpus();
    std::size_t columnBytes = 0;
    for (const auto &p : c.points)
        columnBytes += p.count() * 4 * 4;
    std::vector<char> source(columnBytes, 1), target(columnBytes);
    volatile std::size_t sink = 0;

    // One copy takes some 25 microseconds, too short to time beside a loaded core's swings: each
    // round times 40 and takes their mean, as long as the codec's own round.
    const auto copy = [&] {
        std::memcpy(target.data(), source.data(), columnBytes);
        sink = sink + std::size_t(target[columnBytes / 2]);
    };
    const int copies = 40;
    const bench::Rounds decode = bench::interleavedRounds(
        21,
        [&] {
            for (std::size_t i = 0; i < c.texts.size(); ++i)
                sink = sink + InkCodec::decodeBase64(c.texts[i], 200, c.points[i].channels).count();
        },
        copy, true, copies);
    const bench::Rounds encode = bench::interleavedRounds(
        21,
        [&] {
            for (const auto &p : c.points)
                sink = sink + std::size_t(InkCodec::encodeBase64(p).size());
        },
        copy, true, copies);
    ratio("decode_vs_memcpy", decode);
    ratio("encode_vs_memcpy", encode);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(0, 600), py(0, 800), nudge(-6, 6);
    std::vector<std::pair<double, double>> clicks(1000);
    for (auto &click : clicks)
        click = {px(rng), py(rng)};
    const PaperGeometryContext context;
    const double hitTotal = bench::medianCpuMillis(1, [&] {
        for (const auto &[x, y] : clicks)
            sink = sink + (PaperHit::hitTest(c.page, x, y, 4, context) ? 1 : 0);
    });
    const double rawTotal = bench::medianCpuMillis(1, [&] {
        for (const auto &[x, y] : clicks)
            sink = sink + (rawNearest(c.flat, x, y) < 1 ? 1 : 0);
    });
    perCall("hit_test_ms", hitTotal / 1000, rawTotal / 1000);

    std::vector<std::vector<double>> paths;
    for (const auto &[x, y] : clicks)
        paths.push_back({x, y, x + nudge(rng), y + nudge(rng)});
    const double eraseTotal = bench::medianCpuMillis(1, [&] {
        for (const auto &path : paths)
            sink = sink + PaperEraser::erase(c.page, path, 8, context).size();
    });
    const double eraseRaw = bench::medianCpuMillis(1, [&] {
        for (const auto &path : paths)
            sink = sink + (rawNearest(c.flat, path[0], path[1]) < 64 ? 1 : 0);
    });
    perCall("erase_step_ms", eraseTotal / 1000, eraseRaw / 1000);

    const double outline = bench::medianCpuMillis(5, [&] {
        for (std::size_t i = 0; i < c.points.size(); ++i)
            sink = sink + InkOutline(*c.page.objects[i].ink(), c.points[i]).polygons.size();
    });
    bench::report("outline_ms", outline, "ms");
    return sink == 0 ? 1 : 0;
}
