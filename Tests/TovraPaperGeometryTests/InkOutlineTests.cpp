/*
 * Checks that ink points become filled outline polygons with the right brush settings, opacity,
 * caps and width. The tests build point columns with one helper, feed them to an InkOutline
 * together with a brush name, a width and an optional opacity, and compare the resulting flat x, y
 * lists. Most polygon comparisons are exact, so a change in rounding, in start point or in winding
 * direction fails them even where the drawn shape looks the same.
 */
#include "TovraPaperGeometry/InkOutline.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Takes page coordinates and stores them in twentieths, so 10 becomes 200. The third number of
// each triple goes into whichever of the optional columns the channels switched on, so it means
// time in one test and pressure in another.
InkCodec::Points pointsOf(InkChannels channels, const std::vector<std::array<std::int32_t, 3>> &xyv)
{
    InkCodec::Points p(channels, xyv.size());
    for (std::size_t i = 0; i < xyv.size(); ++i) {
        p.x[i] = xyv[i][0] * 20;
        p.y[i] = xyv[i][1] * 20;
        for (auto *column : {&p.t, &p.p, &p.alt})
            if (*column)
                (**column)[i] = xyv[i][2];
    }
    return p;
}

TEST(BrushProfile, Named)
{
    struct Case {
        const char *name;
        const char *profile;
    };
    // Lookup is case-sensitive, and a name it does not know, the empty one included, falls back to
    // ballpoint instead of failing.
    const Case cases[] = {{"pencil", "pencil"}, {"Pencil", "ballpoint"}, {"", "ballpoint"},
                          {"brush", "ballpoint"}, {"highlighter", "highlighter"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrushProfile::named(QString::fromLatin1(c.name)).name, QString::fromLatin1(c.profile));
    }
    for (const BrushProfile &p : BrushProfile::all()) {
        SCOPED_TRACE(p.name.toStdString());
        const bool highlighter = p.name == u"highlighter";
        EXPECT_EQ(p.cap == BrushProfile::Cap::flat, highlighter);
        EXPECT_EQ(p.blend == BrushProfile::Blend::multiply, highlighter);
        EXPECT_EQ(p.pressureOpacityBase.has_value(), p.name == u"pencil");
    }
}

TEST(InkOutline, DotsOpacitiesAndCaps)
{
    // A stroke without points has no polygons but still carries the opacity and blend of its
    // brush.
    const InkCodec::Points none(InkChannels::none(), 0);
    const InkOutline empty(none, "highlighter", 10, std::nullopt);
    EXPECT_TRUE(empty.polygons.empty());
    EXPECT_EQ(empty.opacity, 0.35);
    EXPECT_EQ(empty.blend, BrushProfile::Blend::multiply);

    // Two points on the same spot collapse into one dot of radius 4 / 2 = 2. Its 32 numbers are 16
    // points starting at the right, so index 0 is x = 10 + 2 and index 9 is the y of the fifth
    // point, a quarter turn on.
    const InkOutline dot(pointsOf(InkChannels::none(), {{10, 10, 0}, {10, 10, 0}}), "ballpoint", 4, std::nullopt);
    ASSERT_EQ(dot.polygons.size(), 1u);
    EXPECT_EQ(dot.polygons[0], InkOutline::dot(10, 10, 2));
    EXPECT_EQ(dot.polygons[0].size(), 32u);
    EXPECT_EQ(dot.polygons[0][0], 12);
    EXPECT_EQ(dot.polygons[0][9], 12); // the bottom point

    const InkOutline pressed(pointsOf(InkChannels::fromRaw(u"p").value(), {{10, 10, 255}}), "ballpoint", 4, {});
    EXPECT_EQ(pressed.polygons[0][0], 12.2); // 4 × 1.1 × 0.5 = 2.2

    // Pencil opacity follows pressure, from 0.41 at 0 to 0.9 at 255, and an opacity passed in
    // replaces the one of the brush.
    EXPECT_EQ(InkOutline(pointsOf(InkChannels::fromRaw(u"p").value(), {{0, 0, 0}, {9, 0, 0}}), "pencil", 1, {}).opacity,
              0.41);
    EXPECT_EQ(InkOutline(pointsOf(InkChannels::fromRaw(u"p").value(), {{0, 0, 255}}), "pencil", 1, {}).opacity, 0.9);
    EXPECT_EQ(InkOutline(pointsOf(InkChannels::none(), {{0, 0, 0}}), "pencil", 1, 0.5).opacity, 0.5);

    // A straight ballpoint line: both sides at half the width, round caps of seven points.
    const InkOutline straight(pointsOf(InkChannels::none(), {{0, 0, 0}, {2, 0, 0}}), "ballpoint", 2, {});
    ASSERT_EQ(straight.polygons.size(), 1u);
    // The list runs along the y = 1 side, round the end cap, back along y = -1 and round the start
    // cap: 2 + 7 + 2 + 7 = 18 points.
    EXPECT_EQ(straight.polygons[0],
              (std::vector<double>{0, 1, 2, 1, 2.38, 0.92, 2.71, 0.71, 2.92, 0.38, 3, 0, 2.92, -0.38, 2.71, -0.71,
                                   2.38, -0.92, 2, -1, 0, -1, -0.38, -0.92, -0.71, -0.71, -0.92, -0.38, -1, 0,
                                   -0.92, 0.38, -0.71, 0.71, -0.38, 0.92}));
    const InkOutline flat(pointsOf(InkChannels::none(), {{0, 0, 0}, {2, 0, 0}}), "highlighter", 2, {});
    EXPECT_EQ(flat.polygons[0], (std::vector<double>{0, 1, 2, 1, 2, -1, 0, -1}));
}

TEST(InkOutline, RefinementRunsAndWidths)
{
    // A corners value of 0 means the corner count is not checked.
    struct Case {
        const char *name;
        std::vector<std::array<std::int32_t, 3>> points;
        std::size_t polygons;
        std::size_t corners; // points of the first polygon
    };
    // Eight steps give nine centre points, each with a left and a right side, plus 14 cap points:
    // 2 * 9 + 14 = 32. A right-angled turn stays in one polygon, while a near reversal starts a
    // second one.
    const Case cases[] = {
        {"short segment, one step", {{0, 0, 0}, {2, 0, 0}}, 1, 2 * 2 + 14},
        {"long segment, eight steps", {{0, 0, 0}, {30, 0, 0}}, 1, 2 * 9 + 14},
        {"a V turns back", {{0, 0, 0}, {10, 10, 0}, {20, 0, 0}}, 1, 0},
        {"a doubling back", {{0, 0, 0}, {30, 0, 0}, {0, 1, 0}}, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const InkOutline o(pointsOf(InkChannels::none(), c.points), "ballpoint", 2, {});
        EXPECT_EQ(o.polygons.size(), c.polygons);
        if (c.corners) {
            EXPECT_EQ(o.polygons[0].size() / 2, c.corners);
        }
    }
    // A fast fountain stroke draws at 65 % of its width before smoothing.
    const InkOutline fast(pointsOf(InkChannels::time(), {{0, 0, 0}, {2, 0, 1}}), "fountain", 2, {});
    // Half of width 2 is 1, and 65 % of that is the y of the first side point.
    EXPECT_EQ(fast.polygons[0][1], 0.65);
    // Never thinner than 0.05.
    const InkOutline thin(pointsOf(InkChannels::fromRaw(u"p").value(), {{0, 0, 0}}), "fountain", 0.01, {});
    // The dot is centred on 0, so its first x is its radius; half of 0.01 alone would give 0.005.
    EXPECT_EQ(thin.polygons[0][0], 0.05);
}

} // namespace
} // namespace tovra
