// Layers and the order within them: cycles broken by an iterative depth-first search, layers by
// the longest path, placeholders where a way spans layers, and barycentre sweeps that keep the
// order with the fewest crossings, counted with a binary indexed tree.
#include "TovraDiagrams/ProcessLayoutWork.h"

#include <algorithm>

namespace tovra {

using namespace process_layout;

// Marks the edges that close cycles and gives each step a layer one past its farthest predecessor
// over the remaining edges. Edges with an end outside 0 to count - 1 take no part in the search or
// the layering.
ProcessLayout::Acyclic ProcessLayout::acyclic(int count, const std::vector<EdgeInput> &edges)
{
    Acyclic out;
    out.layer.assign(count, 0);
    out.back.assign(edges.size(), false);
    // Outgoing edge inputs of each step, in input order, as one flat list.
    std::vector<int> first(count + 1, 0), outgoing;
    for (const EdgeInput &e : edges)
        if (e.from >= 0 && e.from < count && e.to >= 0 && e.to < count)
            ++first[e.from + 1];
    for (int i = 0; i < count; ++i)
        first[i + 1] += first[i];
    outgoing.resize(first[count]);
    // A moving copy of the list starts; first must stay intact for the search and the layering
    // below.
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (int e = 0; e < int(edges.size()); ++e) {
        const EdgeInput &edge = edges[e];
        // Must match the test used for counting, or the lists would overrun their slots.
        if (edge.from < 0 || edge.from >= count || edge.to < 0 || edge.to >= count)
            continue;
        outgoing[fill[edge.from]++] = e;
        if (edge.from == edge.to)
            out.back[e] = true;
    }

    enum : char { unvisited, onStack, finished };
    std::vector<char> state(count, unvisited);
    std::vector<int> finishing;
    finishing.reserve(count);
    // Each frame holds a step and the place of its next outgoing edge. Keeping frames here instead
    // of recursing means long chains of steps cannot exhaust the call stack.
    std::vector<std::pair<int, int>> stack;
    for (int root = 0; root < count; ++root) {
        if (state[root] != unvisited)
            continue;
        state[root] = onStack;
        stack.emplace_back(root, first[root]);
        while (!stack.empty()) {
            // Both names refer into the top frame, so k++ is remembered for the next visit. Adding
            // a frame may move the storage, so neither name is used after emplace_back.
            auto &[u, k] = stack.back();
            if (k < first[u + 1]) {
                const int e = outgoing[k++];
                const int v = edges[e].to;
                if (v == u)
                    continue;
                // A target still on the stack lies on the current path, so this edge closes a
                // cycle. For 0 to 1, 1 to 2 and 2 to 0 the last edge is marked and the layers are
                // 0, 1 and 2.
                if (state[v] == onStack) {
                    out.back[e] = true;
                } else if (state[v] == unvisited) {
                    state[v] = onStack;
                    stack.emplace_back(v, first[v]);
                }
                continue;
            }
            state[u] = finished;
            finishing.push_back(u);
            stack.pop_back();
        }
    }
    // Reversed finishing order puts a step before its targets once back edges are left out, so
    // layer[u] is final when it is read. With 0 to 1, 1 to 2 and 0 to 2, step 2 first gets layer 1
    // and then 2.
    for (auto it = finishing.rbegin(); it != finishing.rend(); ++it) {
        const int u = *it;
        for (int k = first[u]; k < first[u + 1]; ++k) {
            const int e = outgoing[k];
            if (!out.back[e])
                out.layer[edges[e].to] = std::max(out.layer[edges[e].to], out.layer[u] + 1);
        }
    }
    return out;
}

namespace process_layout {

// Turns steps and ways into elements joined by segments between adjacent layers. It must run
// before orderLayers(), which sorts the rows made here and gives position its real values.
void LayersWork::buildLayers()
{
    const int n = int(sizes.size());
    acyclic = ProcessLayout::acyclic(n, edges);
    elements.reserve(n);
    // Steps are added before the placeholders, so element i is step i and an edge's from and to
    // also serve as element indices.
    for (int i = 0; i < n; ++i)
        elements.push_back(Element{acyclic.layer[i], i, -1, down ? sizes[i].height : sizes[i].width,
                                   down ? sizes[i].width : sizes[i].height});
    chains.assign(edges.size(), {});
    for (int e = 0; e < int(edges.size()); ++e) {
        if (acyclic.back[e])
            continue;
        const int a = edges[e].from, b = edges[e].to;
        int prev = a;
        // One placeholder of size zero for each layer passed over. A way from layer 0 to layer 3
        // gets placeholders in layers 1 and 2 and three segments; a way to the next layer gets
        // just one segment.
        for (int layer = acyclic.layer[a] + 1; layer < acyclic.layer[b]; ++layer) {
            elements.push_back(Element{layer, -1, e, 0, 0});
            const int placeholder = int(elements.size()) - 1;
            chains[e].push_back(int(segments.size()));
            segments.push_back(Segment{prev, placeholder, e});
            prev = placeholder;
        }
        chains[e].push_back(int(segments.size()));
        segments.push_back(Segment{prev, b, e});
    }

    // There is at least one layer even without elements, so that code reading the last layer has
    // one to read.
    int layers = 1;
    for (const Element &x : elements)
        layers = std::max(layers, x.layer + 1);
    order.assign(layers, {});
    for (int x = 0; x < int(elements.size()); ++x)
        order[elements[x].layer].push_back(x);
    // A placeholder sorts with the step its way starts from. A step's edge is -1, so it comes
    // before placeholders with the same number, and no two keys in a layer are equal.
    auto key = [&](int x) {
        const Element &el = elements[x];
        return std::pair(el.node >= 0 ? el.node : edges[el.edge].from, el.edge);
    };
    for (auto &layer : order)
        std::sort(layer.begin(), layer.end(), [&](int a, int b) { return key(a) < key(b); });

    const int count = int(elements.size());
    predecessors.assign(count, {});
    successors.assign(count, {});
    fromCount.assign(count, 0);
    toCount.assign(count, 0);
    // Parallel ways add their neighbour once per segment, so it weighs more in the averages of the
    // sweeps.
    for (const Segment &s : segments) {
        predecessors[s.to].push_back(s.from);
        successors[s.from].push_back(s.to);
        ++fromCount[s.from];
        ++toCount[s.to];
    }
    position.assign(count, 0);
}

namespace {

// The crossings between adjacent layers, with buffers kept across calls.
class CrossingCounter {
public:
    // Two segments cross when their sources and targets are in opposite order. Position must be up
    // to date, since targets are compared by it. Targets 2 for the first source and 0 and 1 for
    // the second give 2 crossings.
    long long count(const LayersWork &w)
    {
        long long total = 0;
        for (int layer = 0; layer + 1 < w.layerCount(); ++layer) {
            const int width = int(w.order[layer + 1].size());
            tree.assign(width + 1, 0);
            int seen = 0;
            for (int u : w.order[layer]) {
                // Pairs are already sorted by the first value (layer order); sort the targets of u.
                seconds.clear();
                for (int v : w.successors[u])
                    seconds.push_back(w.position[v]);
                std::sort(seconds.begin(), seconds.end());
                // All targets of u are looked up before any of them enters the tree, so segments
                // leaving the same element do not count as crossing.
                for (int p : seconds) {
                    // Earlier pairs with a larger second value: seen minus those at or below p.
                    total += seen - prefix(p);
                }
                for (int p : seconds) {
                    for (int i = p + 1; i <= width; i += i & -i)
                        ++tree[i];
                    ++seen;
                }
            }
        }
        return total;
    }

private:
    // How many targets entered so far are at or below p. The tree counts from 1, hence p + 1: for
    // p = 4 it adds nodes 5 and 4.
    int prefix(int p) const
    {
        int sum = 0;
        for (int i = p + 1; i > 0; i -= i & -i)
            sum += tree[i];
        return sum;
    }

    std::vector<int> tree;
    std::vector<int> seconds;
};

} // namespace

// Sweeps may make the order worse, so the best one seen is stored and put back at the end. With no
// crossings at the start the input order stays.
void LayersWork::orderLayers()
{
    auto place = [&] {
        for (const auto &layer : order)
            for (int k = 0; k < int(layer.size()); ++k)
                position[layer[k]] = k;
    };
    place();
    CrossingCounter counter;
    long long best = counter.count(*this);
    // The best order is kept as positions: a flat copy without allocations.
    std::vector<int> bestPosition = position;
    std::vector<std::pair<double, int>> keyed;
    std::vector<int> sorted;
    auto sweep = [&](int layer, const std::vector<std::vector<int>> &neighbours) {
        auto &row = order[layer];
        keyed.clear();
        for (int k = 0; k < int(row.size()); ++k) {
            const auto &list = neighbours[row[k]];
            // An element without neighbours on that side competes with its present index.
            double bary = k;
            if (!list.empty()) {
                double sum = 0;
                for (int y : list)
                    sum += position[y];
                bary = sum / double(list.size());
            }
            // The index k breaks ties, so elements with equal averages keep their order although
            // std::sort is not stable.
            keyed.emplace_back(bary, k);
        }
        std::sort(keyed.begin(), keyed.end());
        sorted.resize(row.size());
        for (int k = 0; k < int(keyed.size()); ++k)
            sorted[k] = row[keyed[k].second];
        row.swap(sorted);
        // Updated at once, because the next layer of the same pass averages these positions.
        for (int k = 0; k < int(row.size()); ++k)
            position[row[k]] = k;
    };
    const int last = layerCount() - 1;
    for (int round = 0; round < 4 && best >= 1; ++round) {
        for (int layer = 1; layer <= last; ++layer)
            sweep(layer, predecessors);
        long long now = counter.count(*this);
        // Strictly fewer, so among equally good orders the earliest found is kept.
        if (now < best) {
            best = now;
            bestPosition = position;
        }
        for (int layer = last - 1; layer >= 0; --layer)
            sweep(layer, successors);
        now = counter.count(*this);
        if (now < best) {
            best = now;
            bestPosition = position;
        }
    }
    // Sweeps move elements only within their layer, so the stored positions fill each row without
    // gaps or duplicates.
    for (int x = 0; x < int(elements.size()); ++x)
        order[elements[x].layer][bestPosition[x]] = x;
    place();
}

} // namespace process_layout
} // namespace tovra
