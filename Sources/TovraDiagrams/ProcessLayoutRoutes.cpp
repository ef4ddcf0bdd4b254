// Channels between layers: the cross-axis runs of ways are grouped, each group gets a track in
// its channel, channels grow to fit their tracks and labels, and forward ways are routed as
// orthogonal polylines through their tracks.
#include "TovraDiagrams/ProcessLayoutWork.h"

#include <QtCore/QHash>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tovra::process_layout {

// Spreads k tracks evenly over a channel's room: with room 60 and two tracks they lie 20 and 40
// past its start. Channel -1 is the margin before the first layer, and the channel of the last
// layer is the margin after it. The sizes computed in route() must exist first.
double LayersWork::trackAt(int g) const
{
    const Group &group = groups[g];
    const double k = tracks[group.channel + 1];
    const double t = group.track;
    if (group.channel < 0)
        return 2 + std::floor(marginBefore * (t + 1) / (k + 1) + 0.5);
    const double base = layerStart[group.channel] + thickness[group.channel];
    const double room = group.channel < layerCount() - 1 ? channelWidth[group.channel] : marginAfter;
    return base + std::floor(room * (t + 1) / (k + 1) + 0.5);
}

// True when the last segment shares its track with others that end at the same target. Ways back
// have no chain and give false.
bool LayersWork::sharedEnd(int e) const
{
    if (chains[e].empty())
        return false;
    const int g = segmentGroup[chains[e].back()];
    return g >= 0 && groups[g].kind == 't' && groups[g].count > 1;
}

// Works on the cross positions of placeAcross(). The steps build on one another: groups give
// tracks, tracks give channel widths, widths give layer starts, and only then can trackAt() place
// a bend.
void LayersWork::route()
{
    const int layers = layerCount();
    const int count = int(elements.size());

    // Bend groups.
    segmentGroup.assign(segments.size(), -1);
    QHash<qint64, int> byKey;
    for (int i = 0; i < int(segments.size()); ++i) {
        const int a = segments[i].from, b = segments[i].to;
        const double ca = centre(a), cb = centre(b);
        // A nearly straight segment gets no group and so no bend.
        if (std::abs(ca - cb) <= ProcessLayout::straight)
            continue;
        char kind = 'e';
        qint64 id = i;
        // A source with several ways wins over a target with several, so a segment between two
        // such elements bends with its source. Otherwise the segment keeps its own index as id and
        // stays alone.
        if (fromCount[a] >= 2) {
            kind = 's';
            id = a;
        } else if (toCount[b] >= 2) {
            kind = 't';
            id = b;
        }
        // The kind sits above the lower 40 bits, so source 3, target 3 and segment 3 get different
        // keys.
        const qint64 key = qint64(kind) << 40 | id;
        auto it = byKey.constFind(key);
        if (it != byKey.constEnd()) {
            Group &g = groups[*it];
            // Members of a group run through the same channel, as segments join adjacent layers,
            // so widening the span is enough.
            g.low = std::min({g.low, ca, cb});
            g.high = std::max({g.high, ca, cb});
            ++g.count;
            segmentGroup[i] = *it;
            continue;
        }
        groups.push_back(Group{kind, 1, elements[a].layer, std::min(ca, cb), std::max(ca, cb), int(groups.size()), 0});
        byKey.insert(key, int(groups.size()) - 1);
        segmentGroup[i] = int(groups.size()) - 1;
    }

    // Loop groups.
    auto loopGroup = [&](int channel, double low) {
        // The run goes on to the lanes outside the layers, so its high end is set beyond any real
        // position and no later group can share the track.
        groups.push_back(Group{'l', 1, channel, low, 1e9, int(groups.size()), 0});
        return int(groups.size()) - 1;
    };
    leaveGroup.assign(edges.size(), -1);
    enterGroup.assign(edges.size(), -1);
    for (int e = 0; e < int(edges.size()); ++e) {
        if (!acyclic.back[e] || isSmallLoop(e))
            continue;
        const int a = edges[e].from, b = edges[e].to;
        // An element that is last in its layer has nothing between it and the lanes. Its group
        // stays -1, and finish() then leads the loop straight out of its side.
        if (!lastInLayer(a))
            leaveGroup[e] = loopGroup(elements[a].layer, centre(a));
        // A target is entered from the channel before its layer, which is channel -1 for the first
        // layer.
        if (!lastInLayer(b))
            enterGroup[e] = loopGroup(elements[b].layer - 1, centre(b));
    }

    // Tracks, channel by channel.
    tracks.assign(layers + 1, 0);
    hasGroups.assign(layers + 1, false);
    std::vector<std::vector<int>> perChannel(layers + 1);
    for (int g = 0; g < int(groups.size()); ++g)
        perChannel[groups[g].channel + 1].push_back(g);
    std::vector<double> ends;
    for (int c = 0; c <= layers; ++c) {
        auto &list = perChannel[c];
        if (list.empty())
            continue;
        hasGroups[c] = true;
        std::sort(list.begin(), list.end(), [&](int a, int b) {
            const Group &x = groups[a], &y = groups[b];
            return std::tie(x.low, x.high, x.order) < std::tie(y.low, y.high, y.order);
        });
        ends.clear();
        for (int g : list) {
            Group &group = groups[g];
            int track = -1;
            for (int t = 0; t < int(ends.size()); ++t) {
                // Groups come sorted by their low end, so comparing with the last group on a track
                // is enough to keep trackPitch between all of them.
                if (ends[t] + ProcessLayout::trackPitch <= group.low) {
                    track = t;
                    break;
                }
            }
            if (track < 0) {
                track = int(ends.size());
                ends.push_back(group.high);
            } else {
                ends[track] = group.high;
            }
            group.track = track;
        }
        tracks[c] = int(ends.size());
    }

    // Layer sizes and channels.
    thickness.assign(layers, 0);
    for (const Element &x : elements)
        thickness[x.layer] = std::max(thickness[x.layer], x.main);
    channelWidth.assign(std::max(layers - 1, 0), 0);
    // Leaves at least 10 on both sides of each track: two tracks need 30.
    for (int c = 0; c + 1 < layers; ++c)
        channelWidth[c] = std::max(down ? ProcessLayout::gapDown : ProcessLayout::gap, (tracks[c + 1] + 1) * 10.0);
    for (int e = 0; e < int(edges.size()); ++e) {
        if (acyclic.back[e] || !edges[e].label)
            continue;
        const int c = elements[segments[chains[e].back()].from].layer;
        // A label has to fit between two neighbouring tracks, so its need is multiplied by the
        // number of intervals. A label 50 long at an unshared end with two tracks needs (50 + 14)
        // * 3 = 192, which leaves 64 after the last track.
        double need = labelMain(*edges[e].label) + (sharedEnd(e) ? 8 : 14);
        if (tracks[c + 1] > 0)
            need *= tracks[c + 1] + 1;
        channelWidth[c] = std::max(channelWidth[c], need);
    }
    marginBefore = hasGroups[0] ? (tracks[0] + 1) * 10.0 : 0;
    marginAfter = hasGroups[layers] ? (tracks[layers] + 1) * 10.0 : 0;
    layerStart.assign(layers, 0);
    for (int l = 0; l < layers; ++l)
        layerStart[l] = l == 0 ? 2 + marginBefore : layerStart[l - 1] + thickness[l - 1] + channelWidth[l - 1];
    mainEnd = layerStart[layers - 1] + thickness[layers - 1];

    // The cross offset keeps room for small loops before the first elements.
    double room = 0;
    for (int e = 0; e < int(edges.size()); ++e) {
        if (!acyclic.back[e] || !isSmallLoop(e))
            continue;
        const double need = edges[e].label ? labelCross(*edges[e].label) + 18 : 12;
        // A step that already starts further in needs less extra room: a label 20 across the flow
        // at start 10 asks for 20 + 18 - 10 = 28.
        room = std::max(room, need - start[edges[e].from]);
    }
    offset = 2 + room;

    mainCoord.assign(count, 0);
    for (int x = 0; x < count; ++x) {
        const int l = elements[x].layer;
        // Steps are centred in their layer's thickness; placeholders have no size and stand at its
        // start.
        mainCoord[x] = elements[x].node < 0 ? layerStart[l]
                                            : layerStart[l] + std::floor((thickness[l] - elements[x].main) / 2 + 0.5);
    }
    const int n = int(sizes.size());
    rects.resize(n);
    for (int i = 0; i < n; ++i) {
        const Point p = at(mainCoord[i], offset + start[i]);
        rects[i] = Rect{p.x, p.y, sizes[i].width, sizes[i].height};
    }

    // Forward routes.
    points.assign(edges.size(), {});
    labels.assign(edges.size(), std::nullopt);
    std::vector<Point> route;
    for (int e = 0; e < int(edges.size()); ++e) {
        if (acyclic.back[e])
            continue;
        const int a = edges[e].from, b = edges[e].to;
        route.clear();
        route.push_back(at(mainCoord[a] + elements[a].main - farInset(a), offset + centre(a)));
        // The way stays at this cross position through segments without a group, so deviations too
        // small for a bend do not show as steps. The end point uses it as well, instead of the
        // target's exact centre.
        double current = centre(a);
        for (int s : chains[e]) {
            const int g = segmentGroup[s];
            if (g < 0)
                continue;
            const double track = trackAt(g);
            route.push_back(at(track, offset + current));
            current = centre(segments[s].to);
            route.push_back(at(track, offset + current));
        }
        route.push_back(at(mainCoord[b] + nearInset(b), offset + current));
        points[e] = ProcessLayout::simplify(route);
    }
}

} // namespace tovra::process_layout
