/*
 * Draws synthetic strokes, quantizes them as real ink would be and checks which shape the
 * recognizer sees in them. The helpers produce flat x, y lists for polylines and ellipses,
 * quantized turns these into codec points, and recognize returns a result with kind, confidence
 * and points, or nothing. Pairs of inputs on both sides of a limit, such as slopes of 3 and 5
 * degrees, pin down where snapping to the axes stops. The last test carries a result on into a
 * paper shape that keeps its source stroke.
 */
#include "TovraPaperGeometry/ShapeRecognizer.h"

#include "PaperTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovra {
namespace {

constexpr double pi = 3.141592653589793;

InkCodec::Points quantized(const std::vector<double> &xy)
{
    // The samples hold positions alone, and no channels are asked for, so recognition here depends
    // on geometry and not on time or pressure.
    std::vector<InkCodec::DevicePoint> samples;
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2)
        samples.emplace_back(xy[i], xy[i + 1]);
    return InkCodec::quantize(samples, InkChannels::none());
}

// A polyline through the corners, `per` points a side, closed back to the first corner when asked.
std::vector<double> through(const std::vector<std::pair<double, double>> &corners, int per, bool closed)
{
    std::vector<double> out;
    const std::size_t sides = closed ? corners.size() : corners.size() - 1;
    for (std::size_t s = 0; s < sides; ++s) {
        const auto [x0, y0] = corners[s];
        const auto [x1, y1] = corners[(s + 1) % corners.size()];
        // A side leaves out its own end, which the next side supplies as its start, so corners are
        // not doubled. The last end is added after the loop: a closed square with 16 a side has 4
        // * 16 + 1 = 65 points.
        for (int i = 0; i < per; ++i)
            out.insert(out.end(), {x0 + (x1 - x0) * i / per, y0 + (y1 - y0) * i / per});
    }
    const auto end = closed ? corners.front() : corners.back();
    out.insert(out.end(), {end.first, end.second});
    return out;
}

// Gives n + 1 points, the last one back on the first when extra is 0. The turn is in radians, and
// extra is the share of a full round drawn past the start: 0.06 adds 21.6 degrees.
std::vector<double> ellipse(double cx, double cy, double a, double b, double turn, int n, double extra = 0)
{
    std::vector<double> out;
    for (int i = 0; i <= n; ++i) {
        const double t = 2 * pi * i / n * (1 + extra);
        const double x = a * std::cos(t), y = b * std::sin(t);
        out.insert(out.end(), {cx + x * std::cos(turn) - y * std::sin(turn), cy + x * std::sin(turn) + y * std::cos(turn)});
    }
    return out;
}

// Turns about (100, 100), the centre of both the square and the wide rectangle below, so they
// rotate in place.
std::vector<std::pair<double, double>> turned(const std::vector<std::pair<double, double>> &corners, double degrees)
{
    const double a = degrees * pi / 180;
    std::vector<std::pair<double, double>> out;
    for (const auto &[x, y] : corners)
        out.push_back({100 + (x - 100) * std::cos(a) - (y - 100) * std::sin(a), 100 + (x - 100) * std::sin(a) + (y - 100) * std::cos(a)});
    return out;
}

TEST(ShapeRecognizer, Kinds)
{
    // The two slopes lie on either side of the limit below which a line is made level.
    const double d3 = 3 * pi / 180, d5 = 5 * pi / 180;
    const std::vector<std::pair<double, double>> square = {{60, 60}, {140, 60}, {140, 140}, {60, 140}};
    const std::vector<std::pair<double, double>> wide = {{40, 70}, {160, 70}, {160, 130}, {40, 130}};
    // The two diagonals cross at (50, 50). The path is closed and has straight sides, but it must
    // not pass for a quadrilateral.
    std::vector<double> figureEight = through({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, 20, true);
    struct Case {
        const char *name;
        std::vector<double> stroke;
        const char *kind; // null when nothing is recognised
    };
    // The first two cases are refused for too few points and for too small an extent, although
    // their outlines are regular. The diamond is the same square turned by 45 degrees, so only its
    // orientation sets the kind. The circles have slightly unequal radii, as a hand-drawn one
    // would.
    const Case cases[] = {
        {"three points", {0, 0, 50, 0, 100, 0}, nullptr},
        {"too small", through({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 5, true), nullptr},
        {"line", through({{0, 0}, {100 * std::cos(d3), 100 * std::sin(d3)}}, 30, false), "line"},
        {"circle", ellipse(100, 100, 50, 48, 0, 60), "circle"},
        {"ellipse", ellipse(100, 100, 80, 40, 0.3, 60), "ellipse"},
        {"square", through(square, 16, true), "square"},
        {"diamond", through(turned(square, 45), 16, true), "diamond"},
        {"rectangle", through(wide, 16, true), "rect"},
        {"triangle", through({{100, 20}, {170, 150}, {30, 150}}, 20, true), "triangle"},
        {"figure eight", figureEight, nullptr},
        {"overdrawn circle", ellipse(100, 100, 50, 49, 0, 60, 0.06), "circle"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ShapeRecognizer::recognize(quantized(c.stroke));
        // Ends the whole test on a mismatch, so the remaining cases do not run after a failure
        // here.
        ASSERT_EQ(r.has_value(), c.kind != nullptr);
        if (r) {
            EXPECT_EQ(ShapeRecognizer::rawValue(r->kind), QString::fromLatin1(c.kind));
            EXPECT_GE(r->confidence, ShapeRecognizer::minConfidence);
        }
    }

    const auto level = ShapeRecognizer::recognize(quantized(through({{0, 0}, {100 * std::cos(d3), 100 * std::sin(d3)}}, 30, false)));
    ASSERT_TRUE(level);
    // The input rises by about 5.2 over its length, so equal y values show that the line was
    // snapped.
    EXPECT_EQ(level->points[0][1], level->points[1][1]);
    const auto sloped = ShapeRecognizer::recognize(quantized(through({{0, 0}, {100 * std::cos(d5), 100 * std::sin(d5)}}, 30, false)));
    ASSERT_TRUE(sloped);
    EXPECT_NE(sloped->points[0][1], sloped->points[1][1]);
    EXPECT_GE(sloped->confidence, 0.99);
    // An exactly level line leaves no deviation, even after quantizing, and so scores the full 1.
    EXPECT_EQ(ShapeRecognizer::recognize(quantized(through({{0, 0}, {100, 0}}, 30, false)))->confidence, 1);

    const auto tilted = ShapeRecognizer::recognize(quantized(through(turned(wide, 3), 16, true)));
    ASSERT_TRUE(tilted);
    EXPECT_EQ(tilted->kind, ShapeRecognizer::Kind::rect);
    // A rectangle turned by 3 degrees gets a level top edge, while the one turned by 10 keeps its
    // tilt.
    EXPECT_EQ(tilted->points[0][1], tilted->points[1][1]);
    const auto turnedRect = ShapeRecognizer::recognize(quantized(through(turned(wide, 10), 16, true)));
    ASSERT_TRUE(turnedRect);
    EXPECT_NE(turnedRect->points[0][1], turnedRect->points[1][1]);

    const auto circle = ShapeRecognizer::recognize(quantized(ellipse(100, 100, 50, 48, 0, 60)));
    ASSERT_EQ(circle->points.size(), 4u);
    // The four points are box corners, so the first difference is the width and the second the
    // height. The drawn 100 by 96 has to come out with both equal.
    EXPECT_EQ(circle->points[1][0] - circle->points[0][0], circle->points[2][1] - circle->points[1][1]);
}

TEST(ShapeRecognizer, Arrows)
{
    std::vector<double> hooked = through({{0, 100}, {150, 100}}, 40, false);
    const auto barbs = through({{150, 100}, {135, 88}, {150, 100}, {135, 112}}, 5, false);
    // The barbs start on the tip that already ends the shaft, and skipping two numbers drops that
    // one repeated point. The pen then goes out to one barb, back over the tip and out to the
    // other.
    hooked.insert(hooked.end(), barbs.begin() + 2, barbs.end());
    const auto arrow = ShapeRecognizer::recognize(quantized(hooked));
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->kind, ShapeRecognizer::Kind::arrow);
    EXPECT_EQ(arrow->heads, QStringLiteral("end"));

    std::vector<double> oneBarb = through({{0, 100}, {150, 100}}, 40, false);
    const auto barb = through({{150, 100}, {135, 88}}, 8, false);
    oneBarb.insert(oneBarb.end(), barb.begin() + 2, barb.end());
    const auto single = ShapeRecognizer::recognize(quantized(oneBarb));
    // With one barb the result may be some other kind or nothing; only an arrow is ruled out.
    EXPECT_FALSE(single && single->kind == ShapeRecognizer::Kind::arrow);
}

TEST(ShapeRecognizer, RepeatedPointsAndShapes)
{
    std::vector<double> doubled;
    const auto line = through({{0, 0}, {100, 0}}, 10, false);
    // Writes each point twice in a row, as a resting pen would. The whole result, confidence
    // included, must equal that of the plain line.
    for (std::size_t i = 0; i < line.size(); i += 2)
        doubled.insert(doubled.end(), {line[i], line[i + 1], line[i], line[i + 1]});
    EXPECT_EQ(ShapeRecognizer::recognize(quantized(doubled)), ShapeRecognizer::recognize(quantized(line)));

    InkStroke stroke = test::stroke("s", line);
    stroke.opacity = 0.5;
    stroke.group = QStringLiteral("g");
    const auto r = *ShapeRecognizer::recognize(*stroke.inlinePoints());
    // The shape takes opacity and group from the stroke but its id from the caller. The kept
    // source ink loses its id, so the old one does not live on inside the shape.
    const PaperShape shape = ShapeRecognizer::shape(r, stroke, QStringLiteral("new"));
    EXPECT_EQ(shape.id, u"new");
    EXPECT_EQ(shape.shape, u"line");
    EXPECT_EQ(shape.opacity, 0.5);
    EXPECT_EQ(shape.group, QStringLiteral("g"));
    EXPECT_FALSE(shape.sourceInk->id);
    EXPECT_EQ(shape.sourceInk->group, QStringLiteral("g"));
    EXPECT_EQ(shape.points, (std::vector<std::vector<double>>{{0, 0}, {100, 0}}));
}

} // namespace
} // namespace tovra
