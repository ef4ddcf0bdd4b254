// The working state of one layered layout, shared by its stages: layers and ordering, cross
// positions, channels and routes, loops and labels. Internal to the layout.
#pragma once

#include "TovraDiagrams/ProcessLayout.h"

#include <cmath>
#include <vector>

namespace tovra::process_layout {

using Size = ProcessLayout::Size;
using Point = ProcessLayout::Point;
using Rect = ProcessLayout::Rect;

struct Element {
    int layer = 0;
    int node = -1; // step index, -1 for a placeholder
    int edge = -1; // edge input of a placeholder, -1 for a step
    double main = 0;
    double cross = 0;
};

struct Segment {
    int from = 0;
    int to = 0;
    int edge = 0;
};

struct Group {
    char kind = 'e';
    int count = 1;
    int channel = 0;
    double low = 0;
    double high = 0;
    int order = 0;
    int track = 0;
};

struct Loop {
    int e = 0;
    double out = 0;
    double into = 0;
    int lane = 0;
};

struct LayersWork {
    // Inputs. Every edge input here names steps within range.
    std::vector<Size> sizes;
    std::vector<ProcessLayout::Insets> insets;
    std::vector<ProcessLayout::EdgeInput> edges;
    double fontSize = 14;
    bool down = false;

    // Layers and ordering.
    ProcessLayout::Acyclic acyclic;
    std::vector<Element> elements;
    std::vector<Segment> segments;
    std::vector<std::vector<int>> chains;
    std::vector<std::vector<int>> order;
    std::vector<int> position;
    std::vector<std::vector<int>> predecessors;
    std::vector<std::vector<int>> successors;
    std::vector<int> fromCount; // segments leaving each element
    std::vector<int> toCount;   // segments entering each element

    // Cross positions.
    std::vector<double> before;
    std::vector<double> after;
    std::vector<double> start;
    double extent = 0;

    // Channels, tracks and forward routes.
    std::vector<Group> groups;
    std::vector<int> segmentGroup;
    std::vector<int> leaveGroup;
    std::vector<int> enterGroup;
    std::vector<int> tracks; // per channel + 1 (channel -1 first); 0 when it has no group
    std::vector<bool> hasGroups;
    std::vector<double> thickness;
    std::vector<double> channelWidth;
    std::vector<double> layerStart;
    double marginBefore = 0;
    double marginAfter = 0;
    double mainEnd = 0;
    double offset = 0; // the cross offset D
    std::vector<double> mainCoord;
    std::vector<Rect> rects;
    std::vector<std::vector<Point>> points;
    std::vector<std::optional<Rect>> labels;

    // Loops.
    std::vector<Loop> loops;
    std::vector<double> laneWidth;

    int layerCount() const { return int(order.size()); }
    double centre(int x) const { return start[x] + std::floor(elements[x].cross * 0.5); }
    double middle(int x) const { return mainCoord[x] + std::floor(elements[x].main * 0.5); }
    bool firstInLayer(int x) const { return order[elements[x].layer].front() == x; }
    bool lastInLayer(int x) const { return order[elements[x].layer].back() == x; }
    Point at(double main, double cross) const { return down ? Point{cross, main} : Point{main, cross}; }
    // Main and cross extents of a label.
    double labelMain(const Size &label) const { return down ? label.height : label.width; }
    double labelCross(const Size &label) const { return down ? label.width : label.height; }
    // Attachment insets: far side along the flow, near side along the flow, far cross side.
    double farInset(int step) const { return down ? insets[step].bottom : insets[step].right; }
    double nearInset(int step) const { return down ? insets[step].top : insets[step].left; }
    double crossFarInset(int step) const { return down ? insets[step].right : insets[step].bottom; }
    double crossNearInset(int step) const { return down ? insets[step].left : insets[step].top; }
    // A small loop: a way from a step to itself that is first but not last in its layer.
    bool isSmallLoop(int e) const
    {
        const auto &edge = edges[e];
        return edge.from == edge.to && firstInLayer(edge.from) && !lastInLayer(edge.from);
    }
    double trackAt(int group) const;
    bool sharedEnd(int e) const;

    void buildLayers();
    void orderLayers();
    void placeAcross();
    void route();
    ProcessLayout::Result finish(ProcessDirection direction);
};

} // namespace tovra::process_layout
