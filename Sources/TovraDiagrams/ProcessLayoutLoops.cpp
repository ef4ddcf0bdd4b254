// Ways back drawn as loops around the outside, in lanes shared by loops whose spans do not meet,
// small loops of a step to itself, the labels of every way and the drawing's size.
#include "TovraDiagrams/ProcessLayoutWork.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tovra::process_layout {

namespace {

// Takes a segment parallel to an axis and tests it against the open rectangle. A line running
// exactly along a border does not touch: for x from 0 to 10, a vertical line at x = 10 gives
// false.
bool touches(const Rect &r, const Point &p1, const Point &p2)
{
    if (p1.y != p2.y)
        return r.x < p1.x && p1.x < r.x + r.width && r.y < std::max(p1.y, p2.y) && r.y + r.height > std::min(p1.y, p2.y);
    return r.y < p1.y && p1.y < r.y + r.height && r.x < std::max(p1.x, p2.x) && r.x + r.width > std::min(p1.x, p2.x);
}

// Strict comparisons, so rectangles that merely share a border do not overlap.
bool overlaps(const Rect &r, const Rect &n)
{
    return r.x < n.x + n.width && n.x < r.x + r.width && r.y < n.y + n.height && n.y < r.y + r.height;
}

// Steps and way segments by the grid cells their boxes cover, in one flat array per cell
// range (counted first, then filled). A query visits the entries of every cell a rectangle
// covers (an entry may come up more than once).
class ObstacleGrid {
public:
    struct Entry {
        int edge;  // -1 for a step
        int index; // the step, or the segment's end point in the edge's points
    };

    ObstacleGrid(const std::vector<Rect> &rects, const std::vector<std::vector<Point>> &points)
    {
        // The bounds begin as the unit square from 0 to 1, so a grid without any input still has
        // one cell.
        double right = 1, bottom = 1;
        for (const Rect &r : rects) {
            left = std::min(left, r.x);
            top = std::min(top, r.y);
            right = std::max(right, r.x + r.width);
            bottom = std::max(bottom, r.y + r.height);
        }
        for (const auto &route : points) {
            for (const Point &p : route) {
                left = std::min(left, p.x);
                top = std::min(top, p.y);
                right = std::max(right, p.x);
                bottom = std::max(bottom, p.y);
            }
        }
        // A cell is at least 64 wide and grows with the drawing, which limits the grid to 257
        // cells a side. An extent of 25600 gives cells of 100 and 25600 / 100 + 1 = 257 columns.
        cell = std::max(64.0, std::max(right - left, bottom - top) / 256);
        columns = int((right - left) / cell) + 1;
        rows = int((bottom - top) / cell) + 1;

        struct Box {
            Entry entry;
            int c0, c1, r0, r1;
        };
        // Cell ranges are worked out once and used by both the counting and the filling pass, so
        // the two passes agree on the number of entries.
        std::vector<Box> boxes;
        auto box = [&](Entry entry, double x0, double y0, double x1, double y1) {
            boxes.push_back({entry, column(x0), column(x1), row(y0), row(y1)});
        };
        for (int i = 0; i < int(rects.size()); ++i)
            box({-1, i}, rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height);
        for (int e = 0; e < int(points.size()); ++e) {
            const auto &p = points[e];
            // Starting at 1 skips routes with no points or a single one. Entry k stands for the
            // segment from point k - 1 to point k.
            for (int k = 1; k < int(p.size()); ++k) {
                if (p[k - 1].y != p[k].y)
                    box({e, k}, p[k - 1].x, std::min(p[k - 1].y, p[k].y), p[k - 1].x, std::max(p[k - 1].y, p[k].y));
                else
                    box({e, k}, std::min(p[k - 1].x, p[k].x), p[k].y, std::max(p[k - 1].x, p[k].x), p[k].y);
            }
        }
        // The count of cell c goes into slot c + 1, so that the running sum leaves the start of
        // cell c in first[c] and its end in first[c + 1]. Counts 2, 0 and 3 become 0, 2, 2, 5.
        first.assign(std::size_t(columns) * rows + 1, 0);
        for (const Box &b : boxes)
            for (int y = b.r0; y <= b.r1; ++y)
                for (int x = b.c0; x <= b.c1; ++x)
                    ++first[std::size_t(y) * columns + x + 1];
        for (std::size_t k = 1; k < first.size(); ++k)
            first[k] += first[k - 1];
        entries.resize(first.back());
        // The write positions advance while filling, so they are a copy; none() still needs the
        // untouched starts in first.
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (const Box &b : boxes)
            for (int y = b.r0; y <= b.r1; ++y)
                for (int x = b.c0; x <= b.c1; ++x)
                    entries[fill[std::size_t(y) * columns + x]++] = b.entry;
    }

    // No entry under the rectangle for which `hit` holds.
    template <typename Hit>
    bool none(const Rect &r, Hit hit) const
    {
        // Sharing a cell does not mean that shapes meet, so `hit` has to make the exact test.
        // Repeated visits to an entry do not change the answer, as the search ends at the first
        // hit.
        const int c0 = column(r.x), c1 = column(r.x + r.width), r0 = row(r.y), r1 = row(r.y + r.height);
        for (int y = r0; y <= r1; ++y) {
            for (int x = c0; x <= c1; ++x) {
                const std::size_t c = std::size_t(y) * columns + x;
                for (int k = first[c]; k < first[c + 1]; ++k)
                    if (hit(entries[k]))
                        return false;
            }
        }
        return true;
    }

private:
    // Clamping sends coordinates beyond the bounds to the border cells, so a query rectangle
    // outside the grid still gets valid indices.
    int column(double x) const { return std::clamp(int(std::floor((x - left) / cell)), 0, columns - 1); }
    int row(double y) const { return std::clamp(int(std::floor((y - top) / cell)), 0, rows - 1); }

    double left = 0, top = 0, cell = 64;
    int columns = 1, rows = 1;
    std::vector<int> first;
    std::vector<Entry> entries;
};

} // namespace

// Runs after placeAcross() and route(), whose starts, tracks, offset and forward routes it uses.
// Loops come first, because the labels of forward ways must avoid them as well. The routes are
// moved into the result, so points holds no usable routes afterwards.
ProcessLayout::Result LayersWork::finish(ProcessDirection direction)
{
    const int edgeCount = int(edges.size());
    // Half the distance between the two legs of a loop from a step to itself: a quarter of the
    // step's size along the flow, at most 16. Size 40 gives 10, size 100 gives 16.
    auto bend = [&](int step) { return std::min(16.0, std::floor(elements[step].main * 0.25 + 0.5)); };

    // Small loops beside the first step of a layer.
    for (int e = 0; e < edgeCount; ++e) {
        if (!acyclic.back[e] || !isSmallLoop(e))
            continue;
        const int s = edges[e].from;
        const double f = bend(s), mid = middle(s);
        // The loop's outer line lies before the step across the flow. This stays inside the
        // drawing because route() raised offset for such loops and their labels.
        const double c = offset + start[s] - ProcessLayout::lanePitch;
        const double near = offset + start[s] + crossNearInset(s);
        // Leaves past the step's middle and comes back before it, so the end of the way is the leg
        // nearer the start of the flow.
        points[e] = {at(mid + f, near), at(mid + f, c), at(mid - f, c), at(mid - f, near)};
        if (const auto &label = edges[e].label) {
            labels[e] = down ? Rect{c - 2 - label->width, std::floor(mid - label->height / 2 + 0.5), label->width,
                                    label->height}
                             : Rect{std::floor(mid - label->width / 2 + 0.5), c - 2 - label->height, label->width,
                                    label->height};
        }
    }

    // Lane loops.
    loops.clear();
    for (int e = 0; e < edgeCount; ++e) {
        if (!acyclic.back[e] || isSmallLoop(e))
            continue;
        const int a = edges[e].from, b = edges[e].to;
        const double f = bend(a);
        // Out and into are the places along the flow where the loop's two legs run to its lane.
        // Without a track a leg starts at the step's middle, and a loop on one step moves its legs
        // apart by f so that they do not coincide.
        const double out = leaveGroup[e] >= 0 ? trackAt(leaveGroup[e]) : middle(a) + (a == b ? f : 0);
        const double into = enterGroup[e] >= 0 ? trackAt(enterGroup[e]) : middle(b) - (a == b ? f : 0);
        loops.push_back(Loop{e, out, into, 0});
    }
    std::vector<int> byLength(loops.size());
    for (int k = 0; k < int(loops.size()); ++k)
        byLength[k] = k;
    // Shorter loops choose first and so tend to get the inner lanes. The steps and the edge index
    // settle ties, which makes the result independent of how std::sort treats equal items.
    std::sort(byLength.begin(), byLength.end(), [&](int x, int y) {
        const Loop &p = loops[x], &q = loops[y];
        return std::make_tuple(std::abs(p.out - p.into), edges[p.e].from, edges[p.e].to, p.e)
               < std::make_tuple(std::abs(q.out - q.into), edges[q.e].from, edges[q.e].to, q.e);
    });
    std::vector<std::vector<std::pair<double, double>>> lanes;
    for (int k : byLength) {
        Loop &loop = loops[k];
        const double low = std::min(loop.out, loop.into), high = std::max(loop.out, loop.into);
        int lane = -1;
        // Takes the innermost lane where the loop keeps more than trackPitch from the spans
        // already there; a gap of exactly trackPitch counts as a clash. If none is free, a new
        // lane is opened outside the others.
        for (int l = 0; l < int(lanes.size()) && lane < 0; ++l) {
            const bool clear = std::all_of(lanes[l].begin(), lanes[l].end(), [&](const auto &iv) {
                return iv.second + ProcessLayout::trackPitch < low || high < iv.first - ProcessLayout::trackPitch;
            });
            if (clear)
                lane = l;
        }
        if (lane < 0) {
            lane = int(lanes.size());
            lanes.emplace_back();
        }
        loop.lane = lane;
        lanes[lane].emplace_back(low, high);
    }
    laneWidth.assign(lanes.size(), ProcessLayout::lanePitch);
    // A lane becomes wide enough for its largest label, because the label lies between the
    // previous lane's line and its own.
    for (const Loop &loop : loops)
        if (const auto &label = edges[loop.e].label)
            laneWidth[loop.lane] = std::max(laneWidth[loop.lane], labelCross(*label) + 6);
    std::vector<double> laneLine(lanes.size());
    double across = extent;
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        // The width is added before the line is set, so the line is at the outer edge of its lane.
        // With extent 200 and widths 30 and 50 the lines are at offset + 230 and offset + 280.
        across += laneWidth[l];
        laneLine[l] = offset + across;
    }

    // Loop routes and their labels.
    std::vector<Point> route;
    for (std::size_t j = 0; j < loops.size(); ++j) {
        const Loop &loop = loops[j];
        const int e = loop.e, a = edges[e].from, b = edges[e].to;
        const double L = laneLine[loop.lane];
        route.clear();
        // With a track the way leaves the step's far side along the flow and turns in the channel.
        // Otherwise it goes straight out of the side facing the lanes. The entry below makes the
        // same choice for the target.
        if (leaveGroup[e] >= 0) {
            route.push_back(at(mainCoord[a] + elements[a].main - farInset(a), offset + centre(a)));
            route.push_back(at(loop.out, offset + centre(a)));
        } else {
            route.push_back(at(loop.out, offset + start[a] + elements[a].cross - crossFarInset(a)));
        }
        route.push_back(at(loop.out, L));
        route.push_back(at(loop.into, L));
        if (enterGroup[e] >= 0) {
            route.push_back(at(loop.into, offset + centre(b)));
            route.push_back(at(mainCoord[b] + nearInset(b), offset + centre(b)));
        } else {
            route.push_back(at(loop.into, offset + start[b] + elements[b].cross - crossFarInset(b)));
        }
        points[e] = ProcessLayout::simplify(route);

        const auto &label = edges[e].label;
        if (!label)
            continue;
        // The label's centre must stay r from any foreign leg: half its length along the flow plus
        // a gap of 4.
        const double w = labelMain(*label), m = (loop.out + loop.into) / 2, h = w / 2, r = h + 4;
        const double spanLow = std::min(loop.out, loop.into), spanHigh = std::max(loop.out, loop.into);
        std::vector<double> obstacles;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            // Loops in nearer lanes turn before they reach this label. Legs of loops in the same
            // or farther lanes can pass through its band, so both of their places are obstacles.
            if (k == j || loops[k].lane < loop.lane)
                continue;
            obstacles.push_back(loops[k].out);
            obstacles.push_back(loops[k].into);
        }
        auto clearOfAll = [&](double c) {
            return std::all_of(obstacles.begin(), obstacles.end(), [&](double o) { return std::abs(o - c) >= r; });
        };
        double centre = m;
        if (!clearOfAll(m)) {
            std::optional<double> best;
            // Prefers a centre that keeps the label within the loop's span, then the one closer to
            // the middle, then the smaller coordinate, so equal candidates do not depend on the
            // order of the obstacles.
            auto better = [&](double c, double than) {
                const bool inC = c - h >= spanLow && c + h <= spanHigh;
                const bool inT = than - h >= spanLow && than + h <= spanHigh;
                if (inC != inT)
                    return inC;
                if (std::abs(c - m) != std::abs(than - m))
                    return std::abs(c - m) < std::abs(than - m);
                return c < than;
            };
            for (double o : obstacles) {
                // When the middle is blocked, the nearest free centre is exactly r from some
                // obstacle, so just these places are tried. A label 40 long has r = 24; an
                // obstacle at 100 offers 76 and 124, and with the middle at 100 the tie goes to
                // 76.
                for (double c : {o - r, o + r}) {
                    if (clearOfAll(c) && (!best || better(c, *best)))
                        best = c;
                }
            }
            if (best)
                centre = *best;
        }
        labels[e] = down ? Rect{L - 2 - label->width, std::floor(centre - label->height / 2 + 0.5), label->width,
                                label->height}
                         : Rect{std::floor(centre - label->width / 2 + 0.5), L - 2 - label->height, label->width,
                                label->height};
    }

    // Labels of forward ways, clear of steps and other lines where they can be. Every route
    // exists by now, so steps and segments are looked up through a grid built once.
    const ObstacleGrid grid(rects, points);
    auto clearOfArrows = [&](const Rect &r, int own) {
        // The grid narrows the search, then steps are tested as rectangles and way segments as
        // lines. The label's own way is ignored because the label is meant to stand close to it.
        return grid.none(r, [&](const ObstacleGrid::Entry &entry) {
            if (entry.edge < 0)
                return overlaps(r, rects[entry.index]);
            if (entry.edge == own)
                return false;
            const auto &p = points[entry.edge];
            return touches(r, p[entry.index - 1], p[entry.index]);
        });
    };
    for (int e = 0; e < edgeCount; ++e) {
        if (acyclic.back[e] || !edges[e].label || points[e].empty())
            continue;
        const Size &label = *edges[e].label;
        const auto &p = points[e];
        Rect first{0, 0, label.width, label.height}, second = first;
        // Ways that share their last track run as one line to the target, where a label could
        // belong to any of them. The third point from the end is the corner where this way reaches
        // that track, so the label goes beside the run before it.
        if (sharedEnd(e) && p.size() >= 3) {
            const Point q = p[p.size() - 3];
            const int layer = elements[segments[chains[e].back()].from].layer;
            // Starts 4 past the layer's thickest step, so the label begins inside the channel.
            const double s = layerStart[layer] + thickness[layer] + 4;
            if (down) {
                first.x = q.x + 4;
                second.x = q.x - 4 - label.width;
                first.y = second.y = s;
            } else {
                first.x = second.x = s;
                first.y = q.y - 2 - label.height;
                second.y = q.y + 2;
            }
        } else {
            // A way with an end of its own carries the label beside its last run, 10 short of the
            // target, on one side or the other.
            const Point q = p.back();
            if (down) {
                first.x = q.x + 4;
                second.x = q.x - 4 - label.width;
                first.y = second.y = q.y - 10 - label.height;
            } else {
                first.x = second.x = q.x - 10 - label.width;
                first.y = q.y - 2 - label.height;
                second.y = q.y + 2;
            }
        }
        // The second place is used only if the first is blocked and the second is clear. When both
        // are blocked the label stays at the first.
        labels[e] = clearOfArrows(first, e) || !clearOfArrows(second, e) ? first : second;
    }

    double lanesTotal = 0;
    for (double w : laneWidth)
        lanesTotal += w;
    const double mainSize = mainEnd + marginAfter + 2;
    // Lanes lie beyond extent, so their widths add to the size across the flow. The last 2 is an
    // outer margin like the one at the start of offset.
    const double crossSize = offset + extent + lanesTotal + 2;
    ProcessLayout::Result result;
    result.direction = direction;
    result.mode = ProcessLayout::Mode::layers;
    result.width = std::ceil(down ? crossSize : mainSize);
    result.height = std::ceil(down ? mainSize : crossSize);
    result.nodes = rects;
    result.edges.reserve(edgeCount);
    // Keeps the input order and includes ways back, so result edge e belongs to input edge e.
    for (int e = 0; e < edgeCount; ++e)
        result.edges.push_back(
            ProcessLayout::Edge{edges[e].from, edges[e].to, std::move(points[e]), labels[e], bool(acyclic.back[e])});
    return result;
}

} // namespace tovra::process_layout
