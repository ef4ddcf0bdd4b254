/*
 * Checks erasing on three levels: which index ranges of a stroke survive an eraser path, which
 * fragments are built from those ranges, and which strokes or other objects on a page are touched.
 * Ranges are given in fractional point indexes, and fragments carry them on as their source. An
 * eraser path is a flat x, y list in page coordinates, and a single pair acts as a dot. A final
 * test repeats the erasing on random strokes and checks properties instead of fixed results.
 */
#include "TovraPaperGeometry/PaperEraser.h"

#include "PaperTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace tovra {
namespace {

using test::line;
using test::shape;
using test::stroke;

const PaperGeometryContext none;

// Prints the kept ranges as text so that the table can tell two results apart: no value means the
// path missed the stroke, while an empty list means that nothing of it is left. Every range ends
// in a space, which the expected strings repeat.
std::string ranges(const std::optional<std::vector<PaperEraser::Range>> &kept)
{
    if (!kept)
        return "untouched";
    std::string out;
    for (const auto &[from, to] : *kept)
        out += testing::PrintToString(from) + "-" + testing::PrintToString(to) + " ";
    return out;
}

TEST(PaperEraser, KeptRanges)
{
    // The points lie 10 apart, so a position of 45 on the page is index 4.5.
    const InkStroke straight = stroke("s", line(0, 0, 100, 0, 11));
    const auto points = *straight.inlinePoints();
    struct Case {
        const char *name;
        std::vector<double> path;
        double radius;
        std::optional<PaperTransform> transform;
        const char *kept;
    };
    // A path at x = 50 with radius 5 removes 45 to 55, which is index 4.5 to 5.5. At x = 96 with
    // radius 3.7 the cut ends at 99.7, and the remaining 0.3 is dropped as too short. With the
    // scale of 2, path and radius are halved to 96.375 and 3.25, cutting 93.125 to 99.625; the
    // tail of 0.375 measures 0.75 on the page and is kept, while the same tail without the scale
    // is dropped. A transform that cannot be inverted leaves the stroke untouched.
    const Case cases[] = {
        {"across the middle", {50, -20, 50, 20}, 5, {}, "0-4.5 5.5-10 "},
        {"a dot", {50, 0}, 5, {}, "0-4.5 5.5-10 "},
        {"missed", {50, 20, 60, 20}, 5, {}, "untouched"},
        {"short tail erased", {96, -20, 96, 20}, 3.7, {}, "0-9.23 "},
        {"scaled keeps a short tail", {192.75, -20, 192.75, 20}, 6.5, PaperTransform{2, 0, 0, 2, 0, 0}, "0-9.312 9.963-10 "},
        {"the same tail unscaled", {96.375, -20, 96.375, 20}, 3.25, {}, "0-9.312 "},
        {"all of it", {-10, 0, 110, 0}, 5, {}, ""},
        {"not invertible", {50, -20, 50, 20}, 5, PaperTransform{0, 0, 0, 0, 0, 0}, "untouched"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranges(PaperEraser::keptRanges(points, c.transform, c.path, c.radius)), c.kept);
    }
    const auto dot = *stroke("d", {5, 5}).inlinePoints();
    // The eraser is about 1.41 away from the dot, within its radius of 2, so nothing remains; from
    // (9, 9) it is about 5.66 away.
    EXPECT_EQ(ranges(PaperEraser::keptRanges(dot, {}, {6, 6}, 2)), "");
    EXPECT_EQ(ranges(PaperEraser::keptRanges(dot, {}, {9, 9}, 2)), "untouched");
}

TEST(PaperEraser, FragmentsKeepTheirOrigin)
{
    const InkStroke straight = stroke("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b", line(0, 0, 100, 0, 11));
    const auto pieces = *PaperEraser::erase(straight, *straight.inlinePoints(), {50, -20, 50, 20}, 5);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].source, (InkStroke::Source{*straight.id, 0, 4.5}));
    EXPECT_EQ(pieces[1].source, (InkStroke::Source{*straight.id, 5.5, 10}));
    // Points 0 to 4 and a new one interpolated at 4.5 make six.
    EXPECT_EQ(pieces[0].count, 6);
    EXPECT_NE(pieces[0].id, pieces[1].id);

    // Cutting a fragment again keeps naming the first stroke, inside the fragment's range.
    const auto again = *PaperEraser::erase(pieces[1], *pieces[1].inlinePoints(), {80, -20, 80, 20}, 5);
    ASSERT_EQ(again.size(), 2u);
    // The second cut works in the fragment's own indexes, which start again at 0, so they have to
    // be mapped back into 5.5 to 10 before they are stored as the source.
    EXPECT_EQ(again[0].source->strokeID, *straight.id);
    EXPECT_GE(again[0].source->from, 5.5);
    EXPECT_LE(again[1].source->to, 10);

    // The stroke now only refers to a chunk, so erase works on the points handed in beside it. The
    // fragments hold their points inline, and the attribute for the ink reference must not be
    // carried over to them.
    InkStroke sealed = straight;
    sealed.points = InkStroke::Chunk{"chunk", 0};
    const auto fromChunk = *PaperEraser::erase(sealed, *straight.inlinePoints(), {50, -20, 50, 20}, 5);
    ASSERT_EQ(fromChunk.size(), 2u);
    EXPECT_TRUE(fromChunk[0].isInline());
    EXPECT_EQ(fromChunk[0].attrs().count(QStringLiteral("ink")), 0u);
}

TEST(PaperEraser, StrokeAndObjectErasers)
{
    PaperPage page("p", 200, 200);
    InkStroke sealed = stroke("sealed", line(100, 100, 120, 100, 3));
    sealed.points = InkStroke::Chunk{"gone", 0};
    PaperShape rect = shape("r", "rect", {{0, 0}, {50, 0}, {50, 50}, {0, 50}});
    PaperShape filled = shape("f", "rect", {{60, 0}, {90, 0}, {90, 30}, {60, 30}});
    filled.fill = QStringLiteral("#00FF00");
    // The order of this list matters, because touched ids are compared in page order.
    page.objects = {stroke("a", line(0, 25, 50, 25, 6)), rect, filled, sealed, PaperImage("i", "r", 0, 150, 10, 10)};

    EXPECT_EQ(PaperEraser::strokesTouched(page, {25, 10, 25, 40}, 1, none), std::vector<QString>{"a"});
    // This stroke has no inline points. With a radius of 0, a path point 1 above its row still
    // counts as touching, while the check further down at 3 above does not.
    EXPECT_EQ(PaperEraser::strokesTouched(page, {110, 99}, 0, none), std::vector<QString>{"sealed"});
    // This path crosses stroke a and runs inside r without coming near its edge. Strokes are not
    // reported here, and the inside of an unfilled shape does not count, so the result is empty.
    // The longer path below crosses the edge of r at x = 50 and ends inside f, which is filled.
    EXPECT_EQ(PaperEraser::objectsTouched(page, {25, 10, 25, 40}, 1, none), std::vector<QString>{});
    EXPECT_EQ(PaperEraser::objectsTouched(page, {25, 10, 25, 40, 75, 15}, 1, none), (std::vector<QString>{"r", "f"}));
    EXPECT_TRUE(PaperEraser::strokesTouched(page, {110, 97}, 0, none).empty());
    // The point is 2 from the left edge of r but the radius is 1, so the reach has to be larger
    // than the radius alone.
    EXPECT_EQ(PaperEraser::objectsTouched(page, {2, 10}, 1, none), std::vector<QString>{"r"});
    EXPECT_EQ(PaperEraser::objectsTouched(page, {5, 155}, 1, none), std::vector<QString>{"i"});

    // Only strokes that lose something are listed, each with its id and its fragments; a path that
    // touches none gives an empty list.
    const auto erased = PaperEraser::erase(page, {25, 10, 25, 40}, 1, none);
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased[0].first, u"a");
    EXPECT_EQ(erased[0].second.size(), 2u);
    EXPECT_TRUE(PaperEraser::erase(page, {190, 190}, 1, none).empty());
}

// Random strokes and paths: fragments lie ordered inside the stroke, keep no point within the
// radius of the path, and come out the same on a second run.
TEST(PaperEraser, RandomErasing)
{
    // The fixed seed makes the engine repeat its numbers, so a failing round can be run again. The
    // distributions may give other values with another standard library.
    std::mt19937 rng(133);
    std::uniform_real_distribution<double> coordinate(0, 200);
    for (int round = 0; round < 60; ++round) {
        std::vector<double> xy;
        double x = coordinate(rng), y = coordinate(rng);
        for (int i = 0; i < 40; ++i) {
            x += std::uniform_real_distribution<double>(-6, 6)(rng);
            y += std::uniform_real_distribution<double>(-6, 6)(rng);
            xy.insert(xy.end(), {x, y});
        }
        const InkStroke s = stroke("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b", xy);
        const auto points = *s.inlinePoints();
        const std::vector<double> path = {coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng)};
        const double radius = 4;
        const auto first = PaperEraser::erase(s, points, path, radius);
        EXPECT_EQ(first, PaperEraser::erase(s, points, path, radius));
        // No value means the path missed this stroke, so there are no fragments to check.
        if (!first)
            continue;
        // Starting at -1 lets the first fragment begin at index 0 and still pass the strict
        // comparison. From then on, each fragment has to start after the end of the one before,
        // with a gap between them.
        double previous = -1;
        for (const InkStroke &f : *first) {
            ASSERT_TRUE(f.source);
            EXPECT_LE(0, f.source->from);
            EXPECT_LE(f.source->to, double(points.count() - 1));
            EXPECT_LT(previous, f.source->from);
            previous = f.source->to;
            const auto kept = StrokePoints::pagePoints(*f.inlinePoints());
            // Cut ends lie right at the radius and are rounded, so the limit is relaxed slightly:
            // 16 * 0.98 = 15.68, a distance of about 3.96 instead of 4. This looks at the points
            // of a fragment, not at the segments between them.
            for (std::size_t i = 0; i < kept.size(); i += 2)
                EXPECT_GT(PaperMath::segmentDistanceSquared(kept[i], kept[i + 1], path[0], path[1], path[2], path[3]),
                          radius * radius * 0.98)
                    << "round " << round;
        }
    }
    const InkStroke far = stroke("s", line(0, 0, 10, 0, 5));
    EXPECT_FALSE(PaperEraser::erase(far, *far.inlinePoints(), {500, 500, 600, 600}, 5));
}

} // namespace
} // namespace tovra
