// Ways back drawn as loops around the outside, in lanes shared by loops whose spans do not meet,
// small loops of a step to itself, the labels of every way and the drawing's size.
#include "TovraCore/Diagrams/ProcessLayoutWork.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tovra::process_layout {

namespace {

// Expects a level or upright segment, told apart by whether y changes. The comparisons are strict,
// so a line running along the rectangle's border does not touch it: with x 10 and width 20, an
// upright line at 10 passes and one at 11 may not.
bool touches(const Rect &r, const Point &p1, const Point &p2)
{
    if (p1.y != p2.y)
        return r.x < p1.x && p1.x < r.x + r.width && r.y < std::max(p1.y, p2.y) && r.y + r.height > std::min(p1.y, p2.y);
    return r.y < p1.y && p1.y < r.y + r.height && r.x < std::max(p1.x, p2.x) && r.x + r.width > std::min(p1.x, p2.x);
}

bool overlaps(const Rect &r, const Rect &n)
{
    return r.x < n.x + n.width && n.x < r.x + r.width && r.y < n.y + n.height && n.y < r.y + r.height;
}

} // namespace

// Completes the layout once steps, tracks and forward routes have their places. Loops are routed
// first, because the forward labels are then tested against every other line, and the routes are
// moved into the result last.
ProcessLayout::Result LayersWork::finish(ProcessDirection direction)
{
    const int edgeCount = int(edges.size());
    // A quarter of the step's main length, rounded, and at most 16: a length of 50 gives 13, a
    // length of 100 gives 16.
    auto bend = [&](int step) { return std::min(16.0, std::floor(elements[step].main * 0.25 + 0.5)); };

    // Small loops beside the first step of a layer.
    for (int e = 0; e < edgeCount; ++e) {
        if (!acyclic.back[e] || !isSmallLoop(e))
            continue;
        const int s = edges[e].from;
        const double f = bend(s), mid = middle(s);
        // The loop's outer line lies one lane pitch before the step in the cross direction. The
        // route leaves past the middle and returns before it, so its two legs stay apart by twice
        // the bend.
        const double c = offset + start[s] - ProcessLayout::lanePitch;
        const double near = offset + start[s] + crossNearInset(s);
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
        // An end with a group uses that group's track, otherwise the middle of its step. A step
        // looping to itself moves each ungrouped end by the bend, so the two do not fall on one
        // line.
        const double out = leaveGroup[e] >= 0 ? trackAt(leaveGroup[e]) : middle(a) + (a == b ? f : 0);
        const double into = enterGroup[e] >= 0 ? trackAt(enterGroup[e]) : middle(b) - (a == b ? f : 0);
        loops.push_back(Loop{e, out, into, 0});
    }
    std::vector<int> byLength(loops.size());
    for (int k = 0; k < int(loops.size()); ++k)
        byLength[k] = k;
    // Shorter loops choose first and so tend to get the inner lanes, with longer ones passing
    // outside them. The edge index as last key makes the order complete, so the same input gives
    // the same drawing.
    std::sort(byLength.begin(), byLength.end(), [&](int x, int y) {
        const Loop &p = loops[x], &q = loops[y];
        return std::make_tuple(std::abs(p.out - p.into), edges[p.e].from, edges[p.e].to, p.e)
               < std::make_tuple(std::abs(q.out - q.into), edges[q.e].from, edges[q.e].to, q.e);
    });
    std::vector<std::vector<std::pair<double, double>>> lanes;
    for (int k : byLength) {
        Loop &loop = loops[k];
        const double low = std::min(loop.out, loop.into), high = std::max(loop.out, loop.into);
        // Takes the innermost lane where the span keeps more than a track pitch from all others.
        // With a pitch of 10, spans 0 to 40 and 50 to 90 need two lanes, while 0 to 40 and 51 to
        // 90 can share.
        int lane = -1;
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
    // Widths can be set only now that every loop has its lane. A lane grows to its largest label
    // plus 6: 2 between label and line, and 4 left towards the next line inwards.
    laneWidth.assign(lanes.size(), ProcessLayout::lanePitch);
    for (const Loop &loop : loops)
        if (const auto &label = edges[loop.e].label)
            laneWidth[loop.lane] = std::max(laneWidth[loop.lane], labelCross(*label) + 6);
    std::vector<double> laneLine(lanes.size());
    double across = extent;
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        // The width is added before the line is placed, so each line runs along the outer edge of
        // its lane and the label has room on the inner side.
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
        // With a leaving group the way starts at the step's far side in the main direction and
        // runs along its centre to the track. Without one it goes straight out of the side that
        // faces the lanes.
        if (leaveGroup[e] >= 0) {
            route.push_back(at(mainCoord[a] + elements[a].main - farInset(a), offset + centre(a)));
            route.push_back(at(loop.out, offset + centre(a)));
        } else {
            route.push_back(at(loop.out, offset + start[a] + elements[a].cross - crossFarInset(a)));
        }
        route.push_back(at(loop.out, L));
        route.push_back(at(loop.into, L));
        // Mirrors the start: a grouped end turns from its track into the near side of the target,
        // an ungrouped one comes back through the side facing the lanes.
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
        // h is half the label's length along the lane, and r adds the gap of 4 it must keep from a
        // crossing leg.
        const double w = labelMain(*label), m = (loop.out + loop.into) / 2, h = w / 2, r = h + 4;
        const double spanLow = std::min(loop.out, loop.into), spanHigh = std::max(loop.out, loop.into);
        std::vector<double> obstacles;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            // Legs of loops in the same or an outer lane can cross the band where this label sits.
            // Those of inner lanes end before it and need no check.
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
            // Prefers a place within the loop's own span, then the one nearer its middle, then the
            // lower coordinate, so the choice does not depend on the order of obstacles.
            auto better = [&](double c, double than) {
                const bool inC = c - h >= spanLow && c + h <= spanHigh;
                const bool inT = than - h >= spanLow && than + h <= spanHigh;
                if (inC != inT)
                    return inC;
                if (std::abs(c - m) != std::abs(than - m))
                    return std::abs(c - m) < std::abs(than - m);
                return c < than;
            };
            // Tries the places that just clear one obstacle and tests each against all. For a
            // label of length 40, r is 24; with the middle at 100, a span of 50 to 150 and legs at
            // 110 and 300, 86 wins, as 134 would stick out of the span.
            for (double o : obstacles) {
                for (double c : {o - r, o + r}) {
                    if (clearOfAll(c) && (!best || better(c, *best)))
                        best = c;
                }
            }
            // If no place passes, the label stays at the middle.
            if (best)
                centre = *best;
        }
        labels[e] = down ? Rect{L - 2 - label->width, std::floor(centre - label->height / 2 + 0.5), label->width,
                                label->height}
                         : Rect{std::floor(centre - label->width / 2 + 0.5), L - 2 - label->height, label->width,
                                label->height};
    }

    // Labels of forward ways, clear of steps and other lines where they can be.
    auto clearOfArrows = [&](const Rect &r, int own) {
        for (const Rect &n : rects)
            if (overlaps(r, n))
                return false;
        for (int e = 0; e < edgeCount; ++e) {
            if (e == own)
                continue;
            // Needs the final routes of all edges, loops included, which is why these labels come
            // after them.
            const auto &p = points[e];
            for (std::size_t k = 1; k < p.size(); ++k)
                if (touches(r, p[k - 1], p[k]))
                    return false;
        }
        return true;
    };
    for (int e = 0; e < edgeCount; ++e) {
        if (acyclic.back[e] || !edges[e].label || points[e].empty())
            continue;
        const Size &label = *edges[e].label;
        const auto &p = points[e];
        Rect first{0, 0, label.width, label.height}, second = first;
        // For a shared end the label goes beside the third point from the end, 4 beyond the layer
        // where the last segment of the chain starts, instead of next to the final point.
        if (sharedEnd(e) && p.size() >= 3) {
            const Point q = p[p.size() - 3];
            const int layer = elements[segments[chains[e].back()].from].layer;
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
            // Otherwise it sits 10 before the final point, on one side or the other. Drawn
            // downwards, with the end at (100, 200) and a 30 by 12 label, first is at (104, 178)
            // and second at (66, 178).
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
        // The second place is used only when it is clear and the first is not; if both are
        // blocked, the first stands.
        labels[e] = clearOfArrows(first, e) || !clearOfArrows(second, e) ? first : second;
    }

    double lanesTotal = 0;
    for (double w : laneWidth)
        lanesTotal += w;
    const double mainSize = mainEnd + marginAfter + 2;
    // The outermost lane line lies at offset + extent + lanesTotal, so the 2 keeps it off the
    // drawing's border.
    const double crossSize = offset + extent + lanesTotal + 2;
    ProcessLayout::Result result;
    result.direction = direction;
    result.mode = ProcessLayout::Mode::layers;
    result.width = std::ceil(down ? crossSize : mainSize);
    result.height = std::ceil(down ? mainSize : crossSize);
    result.nodes = rects;
    result.edges.reserve(edgeCount);
    // Edges keep their index order. Their points are moved out, so nothing may read the routes
    // after this loop.
    for (int e = 0; e < edgeCount; ++e)
        result.edges.push_back(
            ProcessLayout::Edge{edges[e].from, edges[e].to, std::move(points[e]), labels[e], bool(acyclic.back[e])});
    return result;
}

} // namespace tovra::process_layout
