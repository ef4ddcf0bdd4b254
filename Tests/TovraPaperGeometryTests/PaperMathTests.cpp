/*
 * Checks the plain geometry that works on flat x, y lists: rounding, affine transforms, segment
 * and polygon tests, rectangles and ellipses. The tests are independent of each other and mainly
 * fix the edge cases: halves, touching ends, degenerate matrices, empty lists and lists with an
 * odd number of values. Where an answer may not exist, as with the bounds of no points or the
 * inverse of a flat matrix, the functions return an optional without a value.
 */
#include "TovraPaperGeometry/PaperMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovra {
namespace {

TEST(PaperMath, Rounding)
{
    struct Case {
        double (*round)(double);
        double in, out;
    };
    // Halves go up towards positive infinity, not away from zero: -0.125 becomes -0.12 but 0.125
    // becomes 0.13. The double nearest to 1.005 is slightly smaller than that, so it rounds down
    // to 1.0. The last case would also accept a negative zero, since the two compare equal.
    const Case cases[] = {{PaperMath::round2, -0.125, -0.12}, {PaperMath::round2, 0.125, 0.13},
                          {PaperMath::round2, 1.005, 1.0},    {PaperMath::round3, 2.0005, 2.001},
                          {PaperMath::round6, 1.0000004, 1},  {PaperMath::round6, -0.0000005, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.round(c.in), c.out);
    }
}

TEST(PaperMath, Transforms)
{
    const JSONValue identity = JSONValue::decode("[1,0,0,1,0,0]");
    EXPECT_EQ(PaperTransform::fromJSON(&identity), PaperTransform::identity());
    // Exactly six numbers are accepted; a shorter or longer array, a value that is no array and a
    // string among the numbers all give no transform.
    for (const char *bad : {"[1,0,0,1,0]", "[1,0,0,1,0,0,0]", "1", "null", "[1,0,0,1,0,\"0\"]"}) {
        SCOPED_TRACE(bad);
        const JSONValue v = JSONValue::decode(bad);
        EXPECT_FALSE(PaperTransform::fromJSON(&v));
    }
    EXPECT_FALSE(PaperTransform::fromJSON(nullptr));
    EXPECT_EQ(PaperTransform::fromJSON(&identity)->json(), identity);

    // The four matrix values are rounded to six places and the offsets to two. This one then
    // equals the identity, which is expressed as no transform. An offset of 0.005 rounds up to
    // 0.01 and survives.
    EXPECT_FALSE((PaperTransform{1.0000004, 0, 0, 0.9999996, 0.004, -0.004}.canonical()));
    EXPECT_EQ((PaperTransform{1, 0, 0, 1, 0.005, 0}.canonical()), (PaperTransform{1, 0, 0, 1, 0.01, 0}));
    // The determinant is 1e-13, too close to zero for an inverse.
    EXPECT_FALSE((PaperTransform{1e-6, 0, 0, 1e-7, 0, 0}.inverted()));

    const PaperTransform m{2, 1, -1, 3, 5, -7};
    const PaperTransform back = m.composed(*m.inverted());
    // The inverse divides by 7, which is not exact in binary, hence a tolerance here and exact
    // comparison in the other checks.
    for (const auto &[got, want] : {std::pair{back.a, 1.0}, {back.b, 0.0}, {back.c, 0.0}, {back.d, 1.0},
                                    {back.tx, 0.0}, {back.ty, 0.0}})
        EXPECT_NEAR(got, want, 1e-12);
    // 2 * 3 - 1 * -1 = 7. Areas grow by this factor, so line widths grow by its square root.
    EXPECT_EQ(m.determinant(), 7);
    EXPECT_EQ(m.widthScale(), std::sqrt(7.0));
    // The larger factor comes first.
    const auto [big, small] = PaperTransform::scaling(3, 2, 0, 0).singularValues();
    EXPECT_EQ(big, 3);
    EXPECT_EQ(small, 2);

    // The last two arguments are the point that stays in place, so (0, 0) moves to 10 - 2 * 10 =
    // -10 on both axes.
    const auto scale = PaperTransform::scaling(2, 2, 10, 10);
    EXPECT_EQ(scale.apply(10, 10), std::pair(10.0, 10.0));
    EXPECT_EQ(scale.apply(0, 0), std::pair(-10.0, -10.0));
    // Rotation takes the cosine and sine directly, so a quarter turn is exact.
    EXPECT_EQ(PaperTransform::rotation(0, 1, 0, 0).apply(1, 0), std::pair(0.0, 1.0));
    EXPECT_EQ(PaperTransform::translation(1, 2).apply(1, 1), std::pair(2.0, 3.0));
    EXPECT_EQ(PaperTransform::fromValues(m.values()), m);
    EXPECT_FALSE(PaperTransform::fromValues({1, 2}));
}

TEST(PaperMath, Segments)
{
    struct Case {
        const char *name;
        double s[8];
        bool meet;
    };
    // Touching counts as meeting, whether at a shared end, in a T or along a common stretch. In
    // the last case, the two lines would cross at (1.5, 1.5), beyond the ends of both segments.
    const Case cases[] = {
        {"crossing", {0, 0, 10, 10, 0, 10, 10, 0}, true},
        {"collinear overlap", {0, 0, 10, 0, 5, 0, 15, 0}, true},
        {"shared end", {0, 0, 10, 0, 10, 0, 10, 10}, true},
        {"T touch", {0, 0, 10, 0, 5, 0, 5, 5}, true},
        {"parallel", {0, 0, 10, 0, 0, 0.001, 10, 0.001}, false},
        {"collinear apart", {0, 0, 1, 0, 2, 0, 3, 0}, false},
        {"miss", {0, 0, 1, 1, 3, 0, 2, 1}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double *s = c.s;
        EXPECT_EQ(PaperMath::segmentsIntersect(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), c.meet);
    }
    // A segment of zero length is treated as a point, which avoids a division by zero: 3 * 3 + 4 *
    // 4 = 25. In the third check the point lies before the start, so the distance is taken to the
    // end (0, 0) and not to the endless line.
    EXPECT_EQ(PaperMath::segmentDistanceSquared(3, 4, 0, 0, 0, 0), 25);
    EXPECT_EQ(PaperMath::segmentDistanceSquared(5, 3, 0, 0, 10, 0), 9);
    EXPECT_EQ(PaperMath::segmentDistanceSquared(-3, 4, 0, 0, 10, 0), 25);
    EXPECT_EQ(PaperMath::distance(0, 0, 3, 4), 5);
}

TEST(PaperMath, PolygonsAndBounds)
{
    const std::vector<double> outer = {0, 0, 10, 0, 10, 10, 0, 10};
    const std::vector<double> inner = {2, 2, 8, 2, 8, 8, 2, 8};
    // Only crossing edges count, so a polygon lying wholly inside another does not cross it;
    // containment needs pointInPolygon.
    EXPECT_FALSE(PaperMath::polylinesCross(outer, true, inner, true));
    EXPECT_TRUE(PaperMath::polylinesCross(outer, true, {5, 5, 15, 5}, false));
    // A single point has no segment, so it crosses nothing even when it lies on an edge.
    EXPECT_FALSE(PaperMath::polylinesCross({5, 0}, false, outer, true));
    // The odd value at the end is ignored. What remains ends at (3, 3), short of the other line,
    // which it would meet at (5, 5).
    EXPECT_FALSE(PaperMath::polylinesCross({0, 10, 10, 0}, false, {0, 0, 3, 3, 9}, false));
    EXPECT_TRUE(PaperMath::pointInPolygon(5, 5, outer));
    EXPECT_FALSE(PaperMath::pointInPolygon(15, 5, outer));
    EXPECT_FALSE(PaperMath::pointInPolygon(0, 0, {1}));
    // The area is signed: the same square listed in the other direction gives -100.
    EXPECT_EQ(PaperMath::polygonArea(outer), 100);
    EXPECT_EQ(PaperMath::polygonArea({0, 0, 0, 10, 10, 10, 10, 0}), -100);
    EXPECT_EQ(PaperMath::polygonArea({}), 0);
    EXPECT_EQ(PaperMath::bounds({3, 4}), (PaperRect{3, 4, 0, 0}));
    // The 7 has no partner and is left out; as an x it would have widened the box to 8.
    EXPECT_EQ(PaperMath::bounds({3, 4, -1, 9, 7}), (PaperRect{-1, 4, 4, 5}));
    EXPECT_FALSE(PaperMath::bounds({}));

    const PaperRect r{0, 0, 10, 10};
    // Rectangles that share only an edge intersect.
    EXPECT_TRUE(r.intersects({10, 0, 5, 5}));
    EXPECT_FALSE(r.intersects({10.5, 0, 5, 5}));
    EXPECT_EQ(r.united(PaperRect{20, -5, 1, 1}), (PaperRect{0, -5, 21, 15}));
    EXPECT_EQ(r.united(std::nullopt), r);
    EXPECT_EQ(r.corners(PaperTransform::translation(1, 1)), (std::vector<double>{1, 1, 11, 1, 11, 11, 1, 11}));
}

TEST(PaperMath, Ellipses)
{
    const std::vector<std::vector<double>> box = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    const auto curves = PaperMath::ellipseBeziers(box);
    // One start point and four curves of three points each make 13 points, or 26 numbers. The path
    // starts at the middle of the right side, passes the bottom first and ends where it began.
    ASSERT_EQ(curves.size(), 26u);
    EXPECT_EQ(curves[0], 20);
    EXPECT_EQ(curves[1], 5);
    EXPECT_EQ(curves[6], 10); // the bottom midpoint
    EXPECT_EQ(curves[7], 10);
    EXPECT_EQ(curves[24], 20);
    EXPECT_EQ(curves[25], 5);
    const auto line = PaperMath::ellipsePolyline(box, 8);
    // Four curves with eight points each make 32 points, so the start is not repeated at the end
    // as it is in the curves. Zero steps give an empty list.
    ASSERT_EQ(line.size(), 64u);
    EXPECT_EQ(line[0], 20);
    EXPECT_EQ(line[1], 5);
    EXPECT_TRUE(PaperMath::ellipsePolyline(box, 0).empty());
}

} // namespace
} // namespace tovra
