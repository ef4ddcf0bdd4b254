/*
 * Checks how process diagrams become boxes, ways and labels: exact coordinates for small graphs,
 * and general properties for random ones. L::layout chooses between rows and layers and may turn a
 * layout that is too wide, while L::layers is called directly where a test needs layers whatever
 * the graph. Tests of the inner stages go through work(), which builds and orders the layers;
 * placeAcross() then needs that order. The random tests use fixed seeds and check that boxes stay
 * inside the drawing and apart from one another.
 */
#include "../TovraCoreTests/ProcessFixtures.h"

#include "TovraDiagrams/ProcessLayout.h"
#include "TovraDiagrams/ProcessLayoutWork.h"
#include "TovraDiagrams/ProcessSVG.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::process_fixtures;
using L = ProcessLayout;

namespace {

std::vector<ProcessShape> plain(int n) { return std::vector<ProcessShape>(n, ProcessShape::process()); }

// The last value is the text size; 14 is also what the nodeSize checks pass.
L::Options options(ProcessDirection direction = ProcessDirection::right, double width = 680)
{
    return L::Options{direction, width, 14};
}

L::EdgeInput edge(int from, int to, std::optional<L::Size> label = std::nullopt) { return {from, to, label}; }

// Runs only the first two stages, so a test can look at the layers and their order before any
// coordinates exist. A test of cross positions calls placeAcross() itself afterwards.
process_layout::LayersWork work(std::vector<L::Size> sizes, std::vector<L::EdgeInput> edges, bool down = false)
{
    process_layout::LayersWork w;
    // Has to come before the sizes are moved away: a moved-from vector no longer gives a reliable
    // count.
    w.insets.assign(sizes.size(), {});
    w.sizes = std::move(sizes);
    w.edges = std::move(edges);
    w.down = down;
    w.buildLayers();
    w.orderLayers();
    return w;
}

} // namespace

TEST(ProcessLayout, ModesAndSizes)
{
    const L::Result none = L::layout({}, {}, {}, options());
    EXPECT_EQ(none.mode, L::Mode::rows);
    // With no steps only the margin of 2 on both sides is left in the height, and the width stays
    // 0. Layers give 4 both ways.
    EXPECT_EQ(std::pair(none.width, none.height), std::pair(0.0, 4.0));
    const L::Result noneDown = L::layout({}, {}, {}, options(ProcessDirection::down));
    EXPECT_EQ(noneDown.mode, L::Mode::layers);
    EXPECT_EQ(std::pair(noneDown.width, noneDown.height), std::pair(4.0, 4.0));

    const std::vector<L::Size> three(3, {100, 40});
    EXPECT_EQ(L::layout({{100, 40}}, plain(1), {}, options()).mode, L::Mode::rows);
    // Rows are used only when the edges link the steps one after another in list order. The same
    // two edges listed the other way round, or one extra shortcut, lead to layers.
    EXPECT_EQ(L::layout(three, plain(3), {edge(0, 1), edge(1, 2)}, options()).mode, L::Mode::rows);
    EXPECT_EQ(L::layout(three, plain(3), {edge(1, 2), edge(0, 1)}, options()).mode, L::Mode::layers);
    EXPECT_EQ(L::layout(three, plain(3), {edge(0, 1), edge(1, 2), edge(0, 2)}, options()).mode, L::Mode::layers);

    // Too wide going right: laid out again going down, every box asked for twice.
    int asked = 0;
    // Steps 0 and 1 share the first layer and step 2 takes the second. Going right, two boxes of
    // 100 and the channel between them cannot fit in 200. The sizes are asked for again because
    // the text width offered to a step depends on the direction.
    const auto laid = L::layout(plain(3), {edge(0, 2), edge(1, 2)}, options(ProcessDirection::right, 200), std::nullopt,
                                [&](int, double) {
                                    ++asked;
                                    return L::Size{100, 40};
                                });
    EXPECT_EQ(laid.result.direction, ProcessDirection::down);
    EXPECT_EQ(asked, 6);
    // One size for each step, not one for each call of the measuring function.
    EXPECT_EQ(laid.sizes.size(), 3u);

    // With 50 to share, a process step is offered all of it but a decision only 30, since a
    // diamond has less room for text than its box.
    EXPECT_EQ(L::textWidths({ProcessShape::decision(), ProcessShape::process()}, {}, options(ProcessDirection::right, 50),
                            std::nullopt),
              (std::vector<double>{30, 50}));
    // A long word widens a step up to the cap; going down, a layer's steps share the width.
    EXPECT_EQ(L::textWidths(plain(1), {}, options(), std::vector<double>{300.4}), (std::vector<double>{210}));
    // Step 0 is alone in its layer and reaches the cap of 210; steps 1 and 2 share the 300 and get
    // 108 each.
    EXPECT_EQ(L::textWidths(plain(3), {edge(0, 1), edge(0, 2)}, options(ProcessDirection::down, 300), std::nullopt),
              (std::vector<double>{210, 108, 108}));

    EXPECT_EQ(L::nodeSize(ProcessShape::parallelGate(), {0, 18}, 14, false, 100), (L::Size{36, 36}));
    // A gate's text makes room for its marker (17 at size 14).
    EXPECT_EQ(L::nodeSize(ProcessShape::parallelGate(), {40, 18}, 14, true, 100), (L::Size{140, 70}));
    // The same text without a marker: 53 high, where the gate above needs 53 + 17 = 70. Both
    // diamonds are twice as wide as they are high, giving 106 and 140.
    EXPECT_EQ(L::nodeSize(ProcessShape::decision(), {40, 18}, 14, true, 100), (L::Size{106, 53}));
    // Empty text still gives a box of 56 x 31, the smallest a process step gets here; a shape name
    // that is not known is sized the same way.
    EXPECT_EQ(L::nodeSize(ProcessShape::process(), {0, 0}, 14, false, std::nullopt), (L::Size{56, 31}));
    EXPECT_EQ(L::nodeSize(ProcessShape(QStringLiteral("fancyThing")), {0, 0}, 14, false, std::nullopt), (L::Size{56, 31}));
    EXPECT_EQ(L::nodeSize(ProcessShape::database(), {100, 18}, 14, true, std::nullopt), (L::Size{130, 42}));
    EXPECT_EQ(L::nodeSize(ProcessShape::start(), {10, 18}, 14, true, std::nullopt), (L::Size{63, 34}));
}

TEST(ProcessLayout, FitSimplifyWords)
{
    L::Result r;
    r.width = 100;
    r.height = 50;
    r.nodes = {{10, 10, 20, 20}};
    // The label starts at -5, outside the drawing, so that fit has something to move.
    r.edges = {L::Edge{0, 0, {{1, 1}}, L::Rect{-5, 10, 10, 10}, false}};
    const L::Result fitted = L::fit(r);
    // Moving the label from -5 to the margin at 2 takes 7. The width grows by 7, and boxes and
    // points move along with the label so that the parts stay together. Nothing sticks out at the
    // top, so the height does not change.
    EXPECT_EQ(fitted.width, 107);
    EXPECT_EQ(fitted.height, 50);
    EXPECT_EQ(fitted.nodes[0].x, 17);
    EXPECT_EQ(fitted.edges[0].points[0].x, 8);

    // Drops the repeated first point, and also (0, 5), which lies in the middle of a straight run;
    // the corner at (0, 9) stays.
    EXPECT_EQ(L::simplify({{0, 0}, {0, 0}, {0, 5}, {0, 9}, {4, 9}}), (std::vector<L::Point>{{0, 0}, {0, 9}, {4, 9}}));
    EXPECT_EQ(L::words(QStringLiteral("  a\tb\n\nc ")), QStringList({"a", "b", "c"}));
}

TEST(ProcessLayout, Rows)
{
    const std::vector<L::Size> three(3, {100, 40});
    const L::Result wrapped = L::layout(three, plain(3), {edge(0, 1), edge(1, 2)}, options(ProcessDirection::right, 300));
    // The second box starts at 2 + 100 + a gap of 34 = 136 and ends at 236. A third would end at
    // 370, beyond 300, so it begins a new row 30 below the first: 2 + 40 + 30 = 72.
    EXPECT_EQ(wrapped.nodes[1], (L::Rect{136, 2, 100, 40}));
    EXPECT_EQ(wrapped.nodes[2], (L::Rect{2, 72, 100, 40}));
    EXPECT_EQ(wrapped.edges[0].points, (std::vector<L::Point>{{102, 22}, {136, 22}}));
    // A way to the next row leaves the bottom centre of its box, runs along the middle of the 30
    // between the rows (42 + 15 = 57), and enters the next box from above.
    EXPECT_EQ(wrapped.edges[1].points, (std::vector<L::Point>{{186, 42}, {186, 57}, {52, 57}, {52, 72}}));
    EXPECT_EQ(std::pair(wrapped.width, wrapped.height), std::pair(238.0, 114.0));

    // Label gaps, a labelled wrap and steps of different heights.
    const L::Result labelled = L::layout({{100, 40}, {100, 30}, {100, 40}}, plain(3),
                                         {edge(0, 1, L::Size{40, 18}), edge(1, 2, L::Size{10, 18})},
                                         options(ProcessDirection::right, 300));
    // The label widens the gap to 40 + 14 = 54, so the box starts at 102 + 54. It is 30 high in a
    // row of 40 and is centred, hence y 7.
    EXPECT_EQ(labelled.nodes[1].x, 156);
    EXPECT_EQ(labelled.nodes[1].y, 7);
    EXPECT_EQ(labelled.edges[0].label, (L::Rect{109, 2, 40, 18}));
    EXPECT_EQ(labelled.nodes[2].y, 2 + 40 + 44);
    // The gap of 44 puts the run at 42 + 22 = 64. The label of height 18 lies from 44 to 62, with
    // 2 free below the box and 2 above the run.
    EXPECT_EQ(labelled.edges[1].label->y, 42 + 22 - 2 - 18);

    const L::Result alone = L::layout({{500, 40}, {100, 40}}, plain(2), {edge(0, 1)}, options(ProcessDirection::right, 300));
    // A step wider than the whole width gets a row to itself and is not shrunk; the drawing
    // becomes 500 + 2 + 2 wide instead.
    EXPECT_EQ(alone.nodes[1].y, 72);
    EXPECT_EQ(alone.width, 504);

    const L::Result shaped = L::layout({{100, 40}, {100, 40}, {100, 40}},
                                       {ProcessShape::inputOutput(), ProcessShape::document(), ProcessShape::process()},
                                       {edge(0, 1), edge(1, 2)}, options(ProcessDirection::right, 300));
    // Ways start on the drawn outline, not on the surrounding box: 5.5 inside it at the slanted
    // side of an input/output step, and 5 above its bottom at the curved edge of a document.
    EXPECT_EQ(shaped.edges[0].points.front().x, 102 - 5.5);
    EXPECT_EQ(shaped.edges[1].points.front().y, 42 - 5);
}

TEST(ProcessLayout, LayersAndOrder)
{
    const auto cycle = L::acyclic(3, {edge(0, 1), edge(1, 2), edge(2, 0)});
    // A step's layer is one more than that of the furthest step leading to it, once the ways that
    // close a cycle are set aside and marked as back.
    EXPECT_EQ(cycle.layer, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(cycle.back, (std::vector<bool>{false, false, true}));
    const auto other = L::acyclic(3, {edge(0, 2), edge(2, 1), edge(1, 0), edge(1, 1)});
    EXPECT_EQ(other.layer, (std::vector<int>{0, 2, 1}));
    // Layers follow the ways, not the list: step 2 comes before step 1. A way from a step to
    // itself also counts as back.
    EXPECT_EQ(other.back, (std::vector<bool>{false, false, true, true}));

    const auto spans = work(std::vector<L::Size>(4, {100, 40}), {edge(0, 1), edge(1, 2), edge(2, 3), edge(0, 3), edge(3, 3)});
    // The way from layer 0 to layer 3 needs a placeholder in both layers it passes, so elements 4
    // and 5 join the four steps. Its chain has three entries, one for each layer boundary crossed,
    // while a way to itself has none.
    EXPECT_EQ(spans.elements.size(), 6u);
    EXPECT_EQ(spans.chains[3].size(), 3u);
    EXPECT_TRUE(spans.chains[4].empty());
    EXPECT_EQ(spans.elements[4].layer, 1);
    EXPECT_EQ(spans.elements[5].layer, 2);

    // Crossed ways are swapped by the first sweep; a graph without crossings keeps its order.
    const auto crossed = work(std::vector<L::Size>(4, {100, 40}), {edge(0, 3), edge(1, 2)});
    // Steps 0 and 1 are in the first layer, in that order. Putting 3 before 2 places each target
    // opposite its source, so the two ways no longer cross.
    EXPECT_EQ(crossed.order[1], (std::vector<int>{3, 2}));
    const auto straightWays = work(std::vector<L::Size>(4, {100, 40}), {edge(0, 2), edge(1, 3)});
    EXPECT_EQ(straightWays.order[1], (std::vector<int>{2, 3}));
}

TEST(ProcessLayout, CrossPositions)
{
    // Two targets of one source would sit on its centre: they touch at their spacing around it.
    auto fan = work({{100, 40}, {100, 40}, {100, 40}}, {edge(0, 1), edge(0, 2)});
    fan.placeAcross();
    // Going right, positions here run downwards: 40 for the box's height plus a spacing of 20. The
    // source's centre lies midway between the two targets, and the whole takes 40 + 20 + 40 = 100.
    EXPECT_EQ(fan.start[2] - fan.start[1], 60);
    EXPECT_EQ(fan.start[0] + 20, (fan.start[1] + fan.start[2] + 40) / 2);
    EXPECT_EQ(fan.extent, 100);

    auto right = work({{100, 40}, {100, 40}}, {edge(0, 1, L::Size{30, 18})});
    right.placeAcross();
    // Going right, a label sits above its way, so the extra room is kept before the target box.
    EXPECT_EQ(right.before[1], 6);
    auto down = work({{100, 40}, {100, 40}}, {edge(0, 1, L::Size{60, 18})}, true);
    down.placeAcross();
    // Going down, a label starts 4 right of the line, so one 60 wide reaches 64 from the centre,
    // beyond the box's half of 50. The room of 20 after the target makes the extent 100 + 20 =
    // 120.
    EXPECT_EQ(down.after[1], 20);
    EXPECT_EQ(down.extent, 120);
}

TEST(ProcessLayout, ChannelsAndLoops)
{
    // A labelled way through a shared track widens its channel: (50 + 14) x 2.
    const L::Result fan = L::layers({{100, 40}, {100, 40}, {100, 40}}, plain(3),
                                    {edge(0, 1), edge(0, 2, L::Size{50, 18})}, options(), ProcessDirection::right);
    EXPECT_EQ(fan.nodes[1].x, 2 + 100 + 128);
    EXPECT_EQ(fan.edges[0].points.size(), 4u);

    // A straight way is two points long.
    const L::Result line = L::layers({{100, 40}, {100, 44}}, plain(2), {edge(0, 1), edge(1, 0)}, options(),
                                     ProcessDirection::right);
    // The boxes are 40 and 44 high, yet their centres line up, so the way needs no bend.
    EXPECT_EQ(line.edges[0].points.size(), 2u);

    // The way back of a three-step cycle runs below everything in lane 0.
    const L::Result cycle = L::layers(std::vector<L::Size>(3, {100, 40}), plain(3), {edge(0, 1), edge(1, 2), edge(2, 0)},
                                      options(), ProcessDirection::right);
    EXPECT_TRUE(cycle.edges[2].back);
    // The way back leaves the bottom centre of the last box (270 + 50 = 320) and runs 12 below the
    // boxes, at 54. With the margin of 2 the height becomes 56.
    EXPECT_EQ(cycle.edges[2].points, (std::vector<L::Point>{{320, 42}, {320, 54}, {52, 54}, {52, 42}}));
    EXPECT_EQ(std::pair(cycle.width, cycle.height), std::pair(372.0, 56.0));

    // A small loop beside the first of two steps in a layer keeps room before it.
    const L::Result small = L::layers({{100, 40}, {100, 40}}, plain(2), {edge(0, 0)}, options(), ProcessDirection::right);
    EXPECT_EQ(small.nodes[0].y, 14);
    // The loop's legs stand 16 either side of the box's centre at 52, and its run lies 12 above
    // the box. That is why the box starts at 14 and not at 2.
    EXPECT_EQ(small.edges[0].points, (std::vector<L::Point>{{68, 14}, {68, 2}, {36, 2}, {36, 14}}));

    // A step alone in its layer hangs a U below it through lane 0.
    const L::Result self = L::layers({{100, 40}}, plain(1), {edge(0, 0, L::Size{30, 18})}, options(), ProcessDirection::right);
    // The label deepens the lane from 12 to 24: 4 below the box, 18 for the label and 2 before the
    // run, which gives 42 + 24 = 66.
    EXPECT_EQ(self.edges[0].points, (std::vector<L::Point>{{68, 42}, {68, 66}, {36, 66}, {36, 42}}));
    EXPECT_EQ(self.edges[0].label, (L::Rect{37, 46, 30, 18}));

    // Overlapping loops take two lanes, the shorter nearer; a label whose middle falls on the
    // outer loop's run moves beside it, within its own span.
    const L::Result lanes = L::layers(std::vector<L::Size>(4, {100, 40}), plain(4),
                                      {edge(0, 1), edge(1, 2), edge(2, 3), edge(2, 0, L::Size{40, 17}), edge(3, 1)},
                                      options(), ProcessDirection::right);
    EXPECT_EQ(lanes.edges[3].points, (std::vector<L::Point>{{320, 42}, {320, 65}, {52, 65}, {52, 42}}));
    EXPECT_EQ(lanes.edges[4].points, (std::vector<L::Point>{{454, 42}, {454, 77}, {186, 77}, {186, 42}}));
    // Centred in its span from 52 to 320, the label would lie across x 186, where the outer loop
    // comes back up. It ends at 182 instead, 4 to the left of that line. The lanes lie at 42 + 23
    // = 65 and, 12 further out, at 77.
    EXPECT_EQ(lanes.edges[3].label, (L::Rect{142, 46, 40, 17}));
    EXPECT_EQ(lanes.height, 79);

    // An edge naming a step out of range has no points and no label.
    const L::Result stray = L::layout(std::vector<L::Size>(2, {100, 40}), plain(2), {edge(0, 1), edge(1, 7, L::Size{9, 9})},
                                      options());
    // The stray edge keeps an empty entry, so results still match the input edges by index. ASSERT
    // stops here if the count is wrong, before the lines below index into the list.
    ASSERT_EQ(stray.edges.size(), 2u);
    EXPECT_TRUE(stray.edges[1].points.empty());
    EXPECT_FALSE(stray.edges[1].label);
}

TEST(ProcessLayout, WayLabels)
{
    // Two ways share the track into one target: the label rides on its way before the track.
    const L::Result shared = L::layers(std::vector<L::Size>(3, {100, 40}), plain(3),
                                       {edge(0, 2, L::Size{30, 17}), edge(1, 2)}, options(), ProcessDirection::right);
    // The label needs 30 and 4 free on either side before the track, which is 38. The track stays
    // in the middle, so the channel is 2 x 38 = 76 wide and the target starts at 102 + 76.
    EXPECT_EQ(shared.nodes[2].x, 178);
    EXPECT_EQ(shared.edges[0].points, (std::vector<L::Point>{{102, 22}, {140, 22}, {140, 52}, {178, 52}}));
    EXPECT_EQ(shared.edges[0].label, (L::Rect{106, 3, 30, 17}));

    // Going down, the label sits right of the line just before the arrow; its channel grows to fit.
    const L::Result down = L::layout(std::vector<L::Size>(2, {100, 40}), plain(2), {edge(0, 1, L::Size{30, 17})},
                                     options(ProcessDirection::down));
    EXPECT_EQ(down.mode, L::Mode::layers);
    // The channel is 31 high: 4 above the label, 17 for the label and 10 below it for the arrow.
    EXPECT_EQ(down.edges[0].points, (std::vector<L::Point>{{52, 42}, {52, 73}}));
    EXPECT_EQ(down.edges[0].label, (L::Rect{56, 46, 30, 17}));
    EXPECT_EQ(std::pair(down.width, down.height), std::pair(104.0, 115.0));
}

TEST(ProcessLayout, RandomGraphs)
{
    // Larger graphs than a diagram holds, with duplicate ways, ways to themselves and back, and
    // ways naming steps out of range.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + int(rng() % 60);
        std::vector<L::Size> sizes;
        std::vector<ProcessShape> shapes;
        for (int i = 0; i < n; ++i) {
            // Braces fix the order of the two draws from left to right; as arguments in
            // parentheses the order would be open, and the graphs could differ between compilers.
            sizes.push_back({double(40 + rng() % 160), double(30 + rng() % 60)});
            shapes.push_back(ProcessShape::known()[rng() % 12]);
        }
        std::vector<L::EdgeInput> edges;
        const int m = int(rng() % (3 * n));
        for (int k = 0; k < m; ++k) {
            const int from = int(rng() % n);
            // About one way in ten names a step from n to n + 2, which does not exist. The source
            // is always in range, so the check below needs to look only at the target.
            const int to = rng() % 10 == 0 ? n + int(rng() % 3) : int(rng() % n);
            std::optional<L::Size> label;
            if (rng() % 3 == 0)
                label = L::Size{double(10 + rng() % 140), double(17 + rng() % 30)};
            edges.push_back({from, to, label});
        }
        const L::Result r = L::layout(sizes, shapes, edges, options(rng() % 2 ? ProcessDirection::down : ProcessDirection::right));
        // The counts must hold before the loops below index the results by step and by edge.
        ASSERT_EQ(r.nodes.size(), std::size_t(n));
        ASSERT_EQ(r.edges.size(), edges.size());
        for (int a = 0; a < n; ++a) {
            const L::Rect &p = r.nodes[a];
            ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.width <= r.width && p.y + p.height <= r.height) << round;
            for (int b = a + 1; b < n; ++b) {
                const L::Rect &q = r.nodes[b];
                // Strict comparisons let boxes touch along a side; only a shared area counts as
                // overlap.
                ASSERT_FALSE(p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height)
                    << "round " << round << " steps " << a << " and " << b;
            }
        }
        for (std::size_t k = 0; k < edges.size(); ++k) {
            const L::Edge &e = r.edges[k];
            const bool inRange = edges[k].to < n;
            // A way in range needs at least a start and an end, even from a step to itself; one
            // that is out of range must have fewer than two points.
            ASSERT_EQ(e.points.size() >= 2, inRange) << round;
            if (e.label) {
                ASSERT_TRUE(e.label->x >= 0 && e.label->y >= 0 && e.label->x + e.label->width <= r.width
                            && e.label->y + e.label->height <= r.height)
                    << round;
            }
        }
    }
}

// Follows the path of a whole diagram: its flow edges become layout inputs, and its texts are
// measured and turned into box sizes, so shapes, padding and wrapping take part as well.
TEST(ProcessLayout, RandomDiagramsStayApart)
{
    std::mt19937 rng(46);
    for (int n = 0; n < 500; ++n) {
        const ProcessDiagram d = randomDiagram(rng);
        std::vector<ProcessShape> shapes;
        for (const ProcessStep &s : d.steps)
            shapes.push_back(s.shape);
        std::vector<L::EdgeInput> inputs;
        for (const ProcessFlowEdge &e : d.flowEdges()) {
            std::optional<L::Size> label;
            if (e.label) {
                // Label text is measured with a width limit of 140 and at size 12, smaller than
                // the 14 used for the steps.
                const auto m = ProcessSVG::measure(*e.label, 140, 12);
                label = L::labelSize({m.width, m.height});
            }
            inputs.push_back({e.from, e.to, label});
        }
        // Called with the width the layout offers a step, and a second time if the layout is
        // turned. It must size the box for the width given in that call and not keep an earlier
        // result.
        const auto laid = L::layout(shapes, inputs, options(d.direction), std::nullopt, [&](int i, double offered) {
            const auto m = ProcessSVG::measure(d.steps[i].text, offered, 14);
            return L::nodeSize(shapes[i], {m.width, m.height}, 14, !d.steps[i].text.isEmpty(), offered);
        });
        const L::Result &r = laid.result;
        ASSERT_EQ(r.nodes.size(), d.steps.size());
        for (std::size_t a = 0; a < r.nodes.size(); ++a) {
            const L::Rect &p = r.nodes[a];
            ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.width <= r.width && p.y + p.height <= r.height) << n;
            for (std::size_t b = a + 1; b < r.nodes.size(); ++b) {
                const L::Rect &q = r.nodes[b];
                ASSERT_FALSE(p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height)
                    << "diagram " << n << " steps " << a << " and " << b;
            }
        }
        for (const L::Edge &e : r.edges) {
            if (e.label) {
                // Labels are held only to the edges of the drawing here; whether they overlap
                // boxes or other labels is not checked.
                ASSERT_TRUE(e.label->x >= 0 && e.label->y >= 0 && e.label->x + e.label->width <= r.width
                            && e.label->y + e.label->height <= r.height)
                    << n;
            }
        }
    }
}
