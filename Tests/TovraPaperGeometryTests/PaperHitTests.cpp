/*
 * Checks how page objects are measured, hit by a point and selected by a lasso. Bounds and hits
 * rest on the same ingredients: the object's points or box, its transform, its line width and, for
 * text boxes, a height that the context may supply. The lasso tests add the rules for enclosing,
 * intersecting and groups, and the last test covers the distance functions for segments and
 * polylines. Lists of ids are expected in page order, whatever order they were asked for in.
 */
#include "TovraPaperGeometry/PaperHit.h"

#include "PaperTestSupport.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using test::line;
using test::shape;
using test::stroke;

const PaperGeometryContext plainContext;

TEST(PaperHit, HeightsCornersAndBounds)
{
    PaperTextBox box("t", 10, 20, 100, {});
    // A box without paragraphs counts as one line of 24, and three paragraphs give 3 * 24 = 72. A
    // measuring function in the context replaces this estimate, and a height set on the box is
    // used in place of the estimate too.
    EXPECT_EQ(PaperHit::textHeight(box, plainContext), 24);
    box.paragraphs.assign(3, DocNode(QStringLiteral("paragraph")));
    EXPECT_EQ(PaperHit::textHeight(box, plainContext), 72);
    EXPECT_EQ(PaperHit::textHeight(box, {{}, [](const PaperTextBox &) { return 40.0; }}), 40);
    box.height = 5;
    EXPECT_EQ(PaperHit::textHeight(box, plainContext), 5);

    // The transform works from the box's own corner, not from the page origin. The far corner (4,
    // 2) becomes (4 * 2 + 1, 2 * 3 + 1) = (9, 7) and is then moved by (10, 20) to (19, 27).
    EXPECT_EQ(PaperHit::boxCorners(10, 20, 4, 2, PaperTransform{2, 0, 0, 3, 1, 1}),
              (std::vector<double>{11, 21, 19, 21, 19, 27, 11, 27}));

    struct Case {
        const char *name;
        PaperObject object;
        PaperRect bounds;
    };
    PaperShape arrow = shape("a", "arrow", {{0, 0}, {10, 0}}, 1);
    PaperShape thick = shape("b", "arrow", {{0, 0}, {10, 0}}, 3);
    PaperShape headed = shape("c", "line", {{0, 0}, {10, 0}}, 1);
    headed.heads = QStringLiteral("end");
    InkStroke wide = stroke("s", {0, 0, 10, 10}, 10);
    PaperImage picture("i", "r", 5, 5, 10, 20);
    picture.transform = PaperTransform{0, 1, -1, 0, 0, 0};
    // Margins are half the line width plus room for a head: 0.5 + 8 for width 1 and 1.5 + 12 for
    // width 3, so the head does not grow in proportion for thin lines. A plain line that gets a
    // head needs the same room as an arrow. The stroke of width 10 has a margin of 8, more than
    // its half width. The picture turns about its own corner, so its height of 20 extends left
    // from x = 5 to -15. A shape without points still has a box, around the origin.
    const Case cases[] = {
        {"arrow", arrow, {-8.5, -8.5, 27, 17}},
        {"thick arrow", thick, {-13.5, -13.5, 37, 27}},
        {"line with a head", headed, {-8.5, -8.5, 27, 17}},
        {"wide stroke", wide, {-8, -8, 26, 26}},
        {"turned picture", picture, {-15, 5, 20, 10}},
        {"empty shape", shape("e", "line", {}, 2), {-1, -1, 2, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaperHit::bounds(c.object, plainContext), c.bounds);
    }
    // The arrow reaches from -8.5 to 18.5 across and the stroke down to 18, which gives a size of
    // 27 by 26.5. An empty list has no bounds at all, rather than a rectangle of size zero.
    EXPECT_EQ(PaperHit::bounds(std::vector<PaperObject>{arrow, wide}, plainContext), (PaperRect{-8.5, -8.5, 27, 26.5}));
    EXPECT_FALSE(PaperHit::bounds(std::vector<PaperObject>{}, plainContext));
}

TEST(PaperHit, HitTests)
{
    InkStroke wide = stroke("s", {0, 0, 100, 0}, 10);
    InkStroke scaled = stroke("z", {0, 0, 50, 0}, 2);
    scaled.transform = PaperTransform{2, 0, 0, 2, 0, 0};
    // Without inline points the exact distance cannot be measured, so the cases below expect the
    // box with its margin to decide: 8 + 1 = 9 is the limit, and 8.5 hits although the stroke with
    // its points ends at 6.
    InkStroke sealed = wide;
    sealed.points = InkStroke::Chunk{"gone", 0};
    PaperShape rect = shape("r", "rect", {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    PaperShape filled = rect;
    filled.fill = QStringLiteral("#FF0000");
    struct Case {
        const char *name;
        PaperObject object;
        double x, y;
        bool hit;
    };
    // The text box has no paragraphs and is therefore 24 high, so with a tolerance of 1 a point at
    // 24.9 hits and one at 26 does not. An unfilled shape is hit near its edge only, a filled one
    // on its whole area.
    const Case cases[] = {
        {"on the line", wide, 50, 6, true},        // within 1 + 5
        {"beyond the line", wide, 50, 6.5, false}, // inside the box margin of 8 + 1, past the reach
        {"scaled reach", scaled, 50, 3, true},     // within 1 + 2 after the scale
        {"scaled beyond", scaled, 50, 3.5, false},
        {"sealed inside its box", sealed, 50, 8.5, true},
        {"sealed outside its box", sealed, 50, 9.5, false},
        {"inside unfilled", rect, 50, 50, false},
        {"near unfilled edge", rect, 50, 1.5, true},
        {"inside filled", filled, 50, 50, true},
        {"text box", PaperTextBox("t", 0, 0, 10, {}), 5, 20, true},
        {"near a text box", PaperTextBox("t", 0, 0, 10, {}), 5, 24.9, true},
        {"off a text box", PaperTextBox("t", 0, 0, 10, {}), 5, 26, false},
        {"dot stroke", stroke("d", {5, 5}), 5, 7, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaperHit::hits(c.object, c.x, c.y, 1, plainContext), c.hit);
    }
    PaperPage page("p", 100, 100);
    page.objects = {PaperImage("under", "r", 0, 0, 10, 10), PaperImage("over", "r", 0, 0, 10, 10)};
    // Both pictures cover the point, and the later one in the list lies on top and wins.
    EXPECT_EQ(PaperHit::hitTest(page, 5, 5, 1, plainContext)->id(), u"over");
    EXPECT_FALSE(PaperHit::hitTest(page, 50, 50, 1, plainContext));
}

TEST(PaperHit, LassoAndGroups)
{
    const std::vector<double> lasso = {0, 0, 100, 0, 100, 100, 0, 100};
    // Eight points inside the lasso and two outside, so 80 % are enclosed. The other stroke has
    // seven of ten, so the share needed lies above 70 % and at most at 80 %.
    std::vector<double> eightIn = line(10, 50, 90, 50, 8);
    eightIn.insert(eightIn.end(), {150, 50, 160, 50});
    std::vector<double> sevenIn = line(10, 50, 90, 50, 7);
    sevenIn.insert(sevenIn.end(), {150, 50, 160, 50, 170, 50});
    PaperTextBox box("t", 10, 10, 50, {});
    // The right side is at 10 + 95 = 105, past the lasso's edge at 100.
    PaperTextBox wideBox("w", 10, 10, 95, {});
    // This shape surrounds the lasso without any edges crossing, so intersect mode has to notice
    // containment as well as crossings.
    PaperShape big = shape("big", "rect", {{-50, -50}, {200, -50}, {200, 200}, {-50, 200}});
    struct Case {
        const char *name;
        PaperObject object;
        PaperHit::LassoMode mode;
        bool selected;
    };
    using M = PaperHit::LassoMode;
    const Case cases[] = {
        {"eight of ten", stroke("a", eightIn), M::enclose, true},
        {"seven of ten", stroke("b", sevenIn), M::enclose, false},
        {"box inside", box, M::enclose, true},
        {"box one corner out", wideBox, M::enclose, false},
        {"box touched", wideBox, M::intersect, true},
        {"lasso inside a shape", big, M::intersect, true},
        {"lasso inside a shape, enclosing", big, M::enclose, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaperHit::lassoSelects(c.object, lasso, c.mode, plainContext), c.selected);
    }

    PaperPage page("p", 200, 200);
    PaperImage a("a", "r", 10, 10, 5, 5), b("b", "r", 150, 150, 5, 5), c("c", "r", 20, 20, 5, 5);
    b.group = QStringLiteral("g");
    c.group = QStringLiteral("g");
    page.objects = {b, a, PaperImage("d", "r", 180, 180, 5, 5), c};
    // The triangle reaches a and c. The group of c brings in b, which is far outside, and d stays
    // out. The result follows the page, so b comes first.
    EXPECT_EQ(PaperHit::lassoSelect(page, {0, 0, 50, 0, 50, 50}, M::intersect, plainContext),
              (std::vector<QString>{"b", "a", "c"}));
    // Two points span no area, so such a lasso selects nothing.
    EXPECT_TRUE(PaperHit::lassoSelect(page, {0, 0, 50, 0}, M::intersect, plainContext).empty());
    // Unknown ids are dropped and repeated ones are merged.
    EXPECT_EQ(PaperHit::expandToGroups(page, {"c", "zz", "c"}), (std::vector<QString>{"b", "c"}));
}

TEST(PaperHit, DistanceTests)
{
    EXPECT_EQ(PaperHit::segmentSegmentDistanceSquared(0, 0, 10, 10, 0, 10, 10, 0), 0);
    EXPECT_EQ(PaperHit::segmentSegmentDistanceSquared(0, 0, 10, 0, 5, 3, 5, 8), 9);
    EXPECT_EQ(PaperHit::segmentSegmentDistanceSquared(0, 0, 10, 0, 10, 0, 20, 5), 0);
    // The distance limit is inclusive: 3 is near, 3.1 is not.
    EXPECT_TRUE(PaperHit::polylineNear({5, 3}, {0, 0, 10, 0}, false, 3));
    EXPECT_FALSE(PaperHit::polylineNear({5, 3.1}, {0, 0, 10, 0}, false, 3));
    // The point is 1 from the closing edge between (0, 10) and (0, 0), which exists only for a
    // closed outline. For the open one, the nearest place is the corner (0, 0), about 5.1 away.
    EXPECT_TRUE(PaperHit::polylineNear({-1, 5}, {0, 0, 10, 0, 10, 10, 0, 10}, true, 1));
    EXPECT_FALSE(PaperHit::polylineNear({-1, 5}, {0, 0, 10, 0, 10, 10, 0, 10}, false, 0.5));
    // An empty path is near nothing, however large the distance.
    EXPECT_FALSE(PaperHit::polylineNear({}, {0, 0}, false, 100));
}

} // namespace
} // namespace tovra
