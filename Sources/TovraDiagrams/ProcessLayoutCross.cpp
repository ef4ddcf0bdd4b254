// Positions across the flow: layers keep their order and spacing while each element is pulled
// to the centres of its neighbours, by pooling adjacent violators (a least-squares fit per block
// of touching elements). Labelled ways reserve room beside their targets.
#include "TovraDiagrams/ProcessLayoutWork.h"

#include <algorithm>
#include <cmath>

namespace tovra::process_layout {

// Needs the order, chains and counts from buildLayers() and orderLayers(). It first packs and
// centres the layers, then sweeps over them, and leaves start, before, after and extent for
// route() and finish().
void LayersWork::placeAcross()
{
    const int count = int(elements.size());
    before.assign(count, 0);
    after.assign(count, 0);
    for (int e = 0; e < int(edges.size()); ++e) {
        // Ways back have an empty chain, so the call to back() below must not be reached for them.
        if (acyclic.back[e] || !edges[e].label)
            continue;
        const Size &label = *edges[e].label;
        const Segment &lastSegment = segments[chains[e].back()];
        const int t = lastSegment.to;
        int reserve[2] = {t, -1};
        // With several ways into the target, finish() may put the label next to the last segment's
        // source, so that element reserves room too.
        if (toCount[t] >= 2)
            reserve[1] = lastSegment.from;
        for (int x : reserve) {
            if (x < 0)
                continue;
            const double c = elements[x].cross;
            const double h = std::floor(c * 0.5);
            // The part of a label, set beside the centre line, that sticks out past the element.
            // With cross 100 and label width 60 it is 60 + 10 + 50 - 100 = 20.
            if (down)
                after[x] = std::max(after[x], label.width + 10 + h - c);
            else
                before[x] = std::max(before[x], label.height + 8 - h);
        }
    }

    start.assign(count, 0);
    auto spacing = [&](int a, int b) {
        return std::max(std::max(after[a], 0.0) + std::max(before[b], 0.0), ProcessLayout::nodeGap);
    };
    std::vector<double> lengths(order.size(), 0);
    double longest = 0;
    for (std::size_t l = 0; l < order.size(); ++l) {
        const auto &row = order[l];
        double length = 0;
        for (std::size_t k = 0; k < row.size(); ++k)
            length += elements[row[k]].cross + (k + 1 < row.size() ? spacing(row[k], row[k + 1]) : 0);
        lengths[l] = length;
        longest = std::max(longest, length);
    }
    for (std::size_t l = 0; l < order.size(); ++l) {
        const auto &row = order[l];
        // Shorter layers are centred on the longest: lengths 300 and 200 start at 0 and 50.
        double at = (longest - lengths[l]) / 2;
        for (std::size_t k = 0; k < row.size(); ++k) {
            start[row[k]] = at;
            if (k + 1 < row.size())
                at += elements[row[k]].cross + spacing(row[k], row[k + 1]);
        }
    }

    struct Block {
        double sum;
        int count;
    };
    std::vector<Block> blocks;
    std::vector<double> offsets;
    std::vector<int> blockOf;
    auto place = [&](int layer, const std::vector<std::vector<int>> &neighbours) {
        const auto &row = order[layer];
        offsets.assign(row.size(), 0);
        // Offsets are the tightest packing of the row. Subtracting them from the desired starts
        // turns the spacing rule into plain non-decreasing order.
        for (std::size_t k = 1; k < row.size(); ++k)
            offsets[k] = offsets[k - 1] + elements[row[k - 1]].cross + spacing(row[k - 1], row[k]);
        blocks.clear();
        blockOf.assign(row.size(), 0);
        for (std::size_t k = 0; k < row.size(); ++k) {
            const int x = row[k];
            double desired = start[x];
            const auto &list = neighbours[x];
            if (!list.empty()) {
                double sum = 0;
                for (int y : list)
                    sum += start[y] + elements[y].cross / 2;
                desired = sum / double(list.size()) - elements[x].cross / 2;
            }
            blocks.push_back({desired - offsets[k], 1});
            while (blocks.size() >= 2) {
                const Block &a = blocks[blocks.size() - 2], &b = blocks.back();
                // A block wanting to stand after its successor is merged with it, and both take
                // the mean. Offsets 0 and 50 with desired starts 40 and 60 give 40 and 10, so the
                // block sits at 25 and the starts become 25 and 75.
                if (!(a.sum / a.count > b.sum / b.count))
                    break;
                blocks[blocks.size() - 2] = {a.sum + b.sum, a.count + b.count};
                blocks.pop_back();
            }
        }
        std::size_t k = 0;
        for (const Block &b : blocks)
            for (int j = 0; j < b.count; ++j, ++k)
                start[row[k]] = b.sum / b.count + offsets[k];
    };
    const int last = layerCount() - 1;
    if (last >= 1) {
        // Goes forward, back and forward again. Each layer sees the starts its neighbours got
        // earlier in the same pass.
        for (int l = 1; l <= last; ++l)
            place(l, predecessors);
        for (int l = last - 1; l >= 0; --l)
            place(l, successors);
        for (int l = 1; l <= last; ++l)
            place(l, predecessors);
    }
    // Moves the smallest start to 0 and rounds to whole units. An empty vector has no minimum to
    // dereference.
    if (count > 0) {
        const double m = *std::min_element(start.begin(), start.end());
        for (double &s : start)
            s = std::floor(s - m + 0.5);
    }
    // Includes the room reserved after elements, because finish() stacks the loop lanes from here
    // outwards.
    extent = 0;
    for (int x = 0; x < count; ++x)
        extent = std::max(extent, start[x] + elements[x].cross + std::max(after[x], 0.0));
}

} // namespace tovra::process_layout
