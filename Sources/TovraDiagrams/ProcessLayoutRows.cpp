// The rows mode: a plain chain going right flows like words into rows; a way that wraps drops
// into the gap below its row and runs to the first step of the next row.
#include "TovraDiagrams/ProcessLayout.h"

#include <algorithm>
#include <cmath>

namespace tovra {

// Accepts only ways listed in chain order, so rows() can read edge k as the link from step k to
// step k + 1. Three steps need exactly 0 to 1, then 1 to 2; the same two ways listed the other way
// round are refused.
bool ProcessLayout::isRows(int count, const std::vector<EdgeInput> &edges, ProcessDirection direction)
{
    if (direction != ProcessDirection::right)
        return false;
    // The max lets an empty diagram pass with no ways, where count - 1 would be -1.
    if (int(edges.size()) != std::max(count - 1, 0))
        return false;
    for (int k = 0; k < int(edges.size()); ++k)
        if (edges[k].from != k || edges[k].to != k + 1)
            return false;
    return true;
}

ProcessLayout::Result ProcessLayout::rows(const std::vector<Size> &sizes, const std::vector<ProcessShape> &shapes,
                                          const std::vector<EdgeInput> &edges, const Options &options)
{
    const int n = int(sizes.size());
    const double f = options.fontSize;
    std::vector<double> gaps(edges.size(), gap);
    // gaps[k] is the space between step k and step k + 1, widened until the label, its padding and
    // the arrow fit beside each other.
    for (std::size_t k = 0; k < edges.size(); ++k)
        if (edges[k].label)
            gaps[k] = std::max(edges[k].label->width + 2 * labelPad + arrow, gap);
    const double available = std::max(options.width - 4, 80.0);

    // Rows as [first, end) step ranges.
    std::vector<std::pair<int, int>> rowRanges;
    double used = 0;
    int rowStart = 0;
    for (int j = 0; j < n; ++j) {
        // The gap counts only when the step joins a row already begun. A step wider than the
        // available space therefore still gets a row of its own, and gaps[j - 1] is never read for
        // j = 0.
        if (j > rowStart && used + gaps[j - 1] + sizes[j].width > available) {
            rowRanges.emplace_back(rowStart, j);
            rowStart = j;
            used = 0;
        }
        used += sizes[j].width + (j > rowStart ? gaps[j - 1] : 0);
    }
    // The loop closes a row only when the next one starts, so the last row is added here.
    if (n > 0)
        rowRanges.emplace_back(rowStart, n);

    Result result;
    result.direction = ProcessDirection::right;
    result.mode = Mode::rows;
    result.nodes.resize(n);
    std::vector<int> rowOf(n, 0);
    std::vector<double> bottom(rowRanges.size()), gapBelow(rowRanges.size());
    double top = inset, width = 0, lastGap = 0;
    for (std::size_t r = 0; r < rowRanges.size(); ++r) {
        const auto [first, end] = rowRanges[r];
        double height = 0;
        for (int i = first; i < end; ++i)
            height = std::max(height, sizes[i].height);
        double x = inset;
        for (int i = first; i < end; ++i) {
            result.nodes[i] = Rect{x, top + round((height - sizes[i].height) / 2), sizes[i].width, sizes[i].height};
            rowOf[i] = int(r);
            x += sizes[i].width + (i + 1 < end ? gaps[i] : 0);
        }
        width = std::max(width, x + inset);
        bottom[r] = top + height;
        gapBelow[r] = rowGap;
        // The wrapping way runs through the middle of the gap with its label above it, so half the
        // gap has to hold the label height plus 4. A label 20 high asks for 48.
        if (r + 1 < rowRanges.size() && end - 1 < int(edges.size()) && edges[end - 1].label)
            gapBelow[r] = std::max((edges[end - 1].label->height + 4) * 2, rowGap);
        lastGap = gapBelow[r];
        top += height + gapBelow[r];
    }

    for (const EdgeInput &input : edges) {
        Edge edge{input.from, input.to, {}, std::nullopt, false};
        const Rect &a = result.nodes[input.from];
        const Rect &b = result.nodes[input.to];
        const Insets source = insets(shapes[input.from], f);
        const Insets target = insets(shapes[input.to], f);
        if (rowOf[input.from] == rowOf[input.to]) {
            // Both ends take the source's centre, which keeps the way level even if rounding sets
            // the two centres slightly apart.
            const double y = a.y + a.height / 2;
            const double x1 = a.x + a.width - source.right, x2 = b.x + target.left;
            edge.points = {Point{x1, y}, Point{x2, y}};
            if (input.label)
                edge.label = Rect{round((x2 + x1) / 2 - input.label->width / 2), y - labelGap - input.label->height,
                                  input.label->width, input.label->height};
        } else {
            const int r = rowOf[input.from];
            const double c = bottom[r] + round(gapBelow[r] / 2);
            const double ax = a.x + a.width / 2, bx = b.x + b.width / 2;
            // Down to the middle of the gap, across, then down into the next row. When both steps
            // share a centre x, the two middle points coincide.
            edge.points = simplify({Point{ax, a.y + a.height - source.bottom}, Point{ax, c}, Point{bx, c}, Point{bx, b.y}});
            if (input.label)
                edge.label = Rect{round((ax + bx) / 2 - input.label->width / 2), c - labelGap - input.label->height,
                                  input.label->width, input.label->height};
        }
        result.edges.push_back(std::move(edge));
    }
    result.width = std::ceil(width);
    // top has already moved past the gap below the last row, so that gap is taken back before the
    // inset is added.
    result.height = n == 0 ? 4 : std::ceil(top - lastGap + inset);
    return fit(std::move(result));
}

} // namespace tovra
