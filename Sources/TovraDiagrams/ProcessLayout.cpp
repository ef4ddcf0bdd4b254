// The layout's metrics, step sizes, offered text widths, the choice of mode and the finishing
// steps both modes share.
#include "TovraDiagrams/ProcessLayout.h"
#include "TovraDiagrams/ProcessLayoutWork.h"

#include <algorithm>
#include <cmath>

namespace tovra {

using namespace process_layout;

QString ProcessLayout::rawValue(Mode mode)
{
    return mode == Mode::rows ? QStringLiteral("rows") : QStringLiteral("layers");
}

std::optional<ProcessLayout::Mode> ProcessLayout::mode(QStringView raw)
{
    // The match is exact and case-sensitive, the inverse of rawValue().
    if (raw == QLatin1String("rows"))
        return Mode::rows;
    if (raw == QLatin1String("layers"))
        return Mode::layers;
    return std::nullopt;
}

// Halves go up even below zero: -2.5 gives -2, where std::round gives -3.
double ProcessLayout::round(double v) { return std::floor(v + 0.5); }

ProcessLayout::Padding ProcessLayout::padding(double f) { return {round(1.1 * f), round(0.55 * f)}; }

double ProcessLayout::labelWidth(double f) { return round(10 * f); }

ProcessLayout::Size ProcessLayout::labelSize(Size measured)
{
    return {std::ceil(measured.width) + 4, std::ceil(measured.height) + 2};
}

double ProcessLayout::skew(double f) { return round(0.8 * f); }
double ProcessLayout::wave(double f) { return round(0.35 * f); }
double ProcessLayout::lid(double f) { return round(0.6 * f); }

ProcessLayout::Insets ProcessLayout::insets(const ProcessShape &shape, double f)
{
    // Ways have to end on the outline, not on the box around it. At font size 14 an inputOutput
    // shape is pulled in by 11 / 2 = 5.5 on each side and a document by 5 at the bottom.
    Insets out;
    const ProcessShape drawn = shape.drawn();
    if (drawn == ProcessShape::inputOutput())
        out.left = out.right = skew(f) / 2;
    if (drawn == ProcessShape::document())
        out.bottom = wave(f);
    return out;
}

ProcessLayout::Size ProcessLayout::nodeSize(const ProcessShape &shape, Size text, double f, bool hasText,
                                            std::optional<double> textWidth)
{
    const Padding pad = padding(f);
    const double W = std::ceil(text.width) + 2 * pad.x;
    double H = std::ceil(text.height);
    const ProcessShape drawn = shape.drawn();
    if (drawn.isDiamond()) {
        if (drawn.isGate() && !hasText)
            return {round(2.6 * f), round(2.6 * f)};
        if (drawn.isGate())
            H += round(1.2 * f);
        // textWidths() offers a diamond 0.6 of its base width, so dividing by 0.6 recovers roughly
        // that base.
        double w = 2 * pad.x + (textWidth ? std::ceil(*textWidth / 0.6) : 15 * f);
        w = std::max(w, 2 * f + W);
        // A centred W by H box fits a w by h diamond when W / w + H / h is at most 1. At w = W +
        // 2H this holds for h = w / 2, so more width is not needed. For a plain diamond with text
        // 100 by 20 at font size 14, W is 130, the starting 240 drops to 170 and the height
        // becomes 85.
        w = std::min(w, W + 2 * H);
        w = std::ceil(std::max(5 * f, w));
        double h = std::max(2.4 * f, w / 2);
        // Solves the same fit for h when the diamond is narrower than W + 2H. The guard avoids a
        // division by zero, since without text height w may have been cut down to W.
        if (H > 0 && w > W)
            h = std::max(h, H * w / (w - W));
        return {w, std::ceil(h)};
    }
    double height = std::max(2.2 * f, H + 2 * pad.y);
    double width = std::max(4 * f, W);
    // The case numbers must follow the order behind knownIndex(). The extra for inputOutput,
    // document and database uses the same factors as skew(), wave() and lid(), so change them
    // together.
    switch (drawn.knownIndex()) {
    case 1: // start
    case 2: // end
        width = std::max(4.5 * f, W + round(0.6 * f));
        break;
    case 7: // subprocess
        width += 2 * round(0.5 * f);
        break;
    case 8: // inputOutput
        width += round(0.8 * f);
        break;
    case 9: // document
        height += round(0.35 * f);
        break;
    case 10: // database
        height += round(0.6 * f);
        break;
    case 11: // delay
        width += round(0.6 * f);
        break;
    default:
        break;
    }
    return {std::ceil(width), std::ceil(height)};
}

std::vector<double> ProcessLayout::textWidths(const std::vector<ProcessShape> &shapes,
                                              const std::vector<EdgeInput> &edges, const Options &options,
                                              const std::optional<std::vector<double>> &words)
{
    const double f = options.fontSize;
    const double p = 2 * round(1.1 * f);
    // The 4 is the inset on both sides. At width 680 and font size 14, available is 676, p is 30
    // and cap is min(646, 210) = 210; the lower bounds of 80 and 40 keep narrow drawings usable.
    const double available = std::max(options.width - 4, 80.0);
    const double cap = std::max(std::min(available - p, 15 * f), 40.0);
    const int n = int(shapes.size());
    std::vector<double> base(n, cap);
    if (options.direction == ProcessDirection::down) {
        const Acyclic a = acyclic(n, edges);
        std::vector<int> perLayer(n + 1, 0);
        for (int layer : a.layer)
            ++perLayer[layer];
        for (int i = 0; i < n; ++i) {
            // k is at least 1 because step i itself was counted. Three steps sharing a layer at
            // the sizes above get (676 - 2 * 20) / 3 - 30 = 182 each, a diamond then 0.6 of that,
            // floored to 109.
            const double k = perLayer[a.layer[i]];
            base[i] = std::max(4 * f, std::min((available - (k - 1) * nodeGap) / k - p, cap));
        }
    }
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) {
        const bool diamond = shapes[i].isDiamond();
        double w = diamond ? base[i] * 0.6 : base[i];
        // A long word may widen its step beyond the layer's share, but not beyond the cap. Steps
        // without an entry in words keep their share.
        if (words && i < int(words->size()))
            w = std::max(w, std::min(diamond ? cap * 0.6 : cap, std::ceil((*words)[i])));
        out[i] = std::floor(w);
    }
    return out;
}

QStringList ProcessLayout::words(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    // Runs one past the end so that the last word is flushed; the size test comes first and keeps
    // text[i] from being read there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u' ' || text[i] == u'\n' || text[i] == u'\t') {
            if (i > start)
                out << text.mid(start, i - start);
            start = i + 1;
        }
    }
    return out;
}

ProcessLayout::Result ProcessLayout::fit(Result result)
{
    // Starts from the area inside the insets, so labels can only enlarge it. Nodes and points are
    // not measured and must already lie within the result's size.
    Point low{inset, inset}, high{result.width - inset, result.height - inset};
    for (const Edge &e : result.edges) {
        if (!e.label)
            continue;
        low = {std::min(low.x, e.label->x), std::min(low.y, e.label->y)};
        high = {std::max(high.x, e.label->x + e.label->width), std::max(high.y, e.label->y + e.label->height)};
    }
    // Never negative. A label at x = -10 gives low.x = -10 and a shift of 12, which moves the
    // label to the inset of 2 and widens the drawing by 12.
    const Point shift{inset - low.x, inset - low.y};
    if (shift.x != 0 || shift.y != 0) {
        for (Rect &r : result.nodes) {
            r.x += shift.x;
            r.y += shift.y;
        }
        for (Edge &e : result.edges) {
            for (Point &p : e.points) {
                p.x += shift.x;
                p.y += shift.y;
            }
            if (e.label) {
                e.label->x += shift.x;
                e.label->y += shift.y;
            }
        }
    }
    result.width = std::ceil(high.x + shift.x + inset);
    result.height = std::ceil(high.y + shift.y + inset);
    return result;
}

std::vector<ProcessLayout::Point> ProcessLayout::simplify(const std::vector<Point> &points)
{
    std::vector<Point> out;
    out.reserve(points.size());
    for (const Point &p : points) {
        if (!out.empty() && out.back() == p)
            continue;
        if (out.size() >= 2) {
            const Point &a = out[out.size() - 2];
            const Point &b = out.back();
            // The middle point goes when all three share an x or a y: (0,0), (5,0), (9,0), (9,4)
            // becomes (0,0), (9,0), (9,4). The comparison is exact, so nearly straight runs keep
            // their points.
            if ((a.x == b.x && b.x == p.x) || (a.y == b.y && b.y == p.y)) {
                out.back() = p;
                continue;
            }
        }
        out.push_back(p);
    }
    return out;
}

ProcessLayout::Result ProcessLayout::layers(const std::vector<Size> &sizes, const std::vector<ProcessShape> &shapes,
                                            const std::vector<EdgeInput> &edges, const Options &options,
                                            ProcessDirection direction)
{
    const int n = int(sizes.size());
    LayersWork work;
    work.sizes = sizes;
    work.fontSize = options.fontSize;
    work.down = direction == ProcessDirection::down;
    work.insets.reserve(n);
    // Steps beyond the end of shapes get no insets, so their ways attach at the box itself.
    for (int i = 0; i < n; ++i)
        work.insets.push_back(i < int(shapes.size()) ? insets(shapes[i], options.fontSize) : Insets{});
    // Inputs naming a step out of range are laid out as nothing and put back at the end.
    std::vector<int> kept;
    kept.reserve(edges.size());
    work.edges.reserve(edges.size());
    for (int e = 0; e < int(edges.size()); ++e) {
        if (edges[e].from < 0 || edges[e].from >= n || edges[e].to < 0 || edges[e].to >= n)
            continue;
        kept.push_back(e);
        work.edges.push_back(edges[e]);
    }
    // The steps share the state in work and run in this order; sizes, insets and the filtered
    // edges must be filled in before the first one.
    work.buildLayers();
    work.orderLayers();
    work.placeAcross();
    work.route();
    Result result = work.finish(direction);
    // Puts results back at their input positions, so that callers can match edges by index. If
    // input 1 of three was skipped, kept is {0, 2} and the second routed edge returns to index 2.
    if (kept.size() != edges.size()) {
        std::vector<Edge> all(edges.size());
        for (int e = 0; e < int(edges.size()); ++e)
            all[e] = Edge{edges[e].from, edges[e].to, {}, std::nullopt, false};
        for (int k = 0; k < int(kept.size()); ++k)
            all[kept[k]] = std::move(result.edges[k]);
        result.edges = std::move(all);
    }
    return fit(std::move(result));
}

namespace {

std::vector<ProcessShape> drawnShapes(const std::vector<ProcessShape> &shapes)
{
    std::vector<ProcessShape> out;
    out.reserve(shapes.size());
    // textWidths() tests isDiamond() on the shapes exactly as given, so the mapping to drawn
    // shapes has to come before it.
    for (const ProcessShape &s : shapes)
        out.push_back(s.drawn());
    return out;
}

} // namespace

ProcessLayout::Laid ProcessLayout::layout(const std::vector<ProcessShape> &shapes, const std::vector<EdgeInput> &edges,
                                          const Options &options, const std::optional<std::vector<double>> &words,
                                          const BoxFunction &box)
{
    const std::vector<ProcessShape> drawn = drawnShapes(shapes);
    const int n = int(drawn.size());
    // Offered widths depend on the direction, so each attempt calls box again for every step. The
    // widths and sizes returned thus belong to the layout that was chosen, not to a rejected one.
    auto attempt = [&](ProcessDirection direction) {
        Options o = options;
        o.direction = direction;
        Laid laid;
        laid.widths = textWidths(drawn, edges, o, words);
        laid.sizes.reserve(n);
        for (int i = 0; i < n; ++i)
            laid.sizes.push_back(box(i, laid.widths[i]));
        return laid;
    };
    if (isRows(n, edges, options.direction)) {
        Laid laid = attempt(ProcessDirection::right);
        laid.result = rows(laid.sizes, drawn, edges, options);
        return laid;
    }
    if (options.direction == ProcessDirection::right) {
        Laid laid = attempt(ProcessDirection::right);
        laid.result = layers(laid.sizes, drawn, edges, options, ProcessDirection::right);
        // A drawing exactly as wide as allowed stays going right; a wider one is laid out again
        // downwards, and that result is taken whatever its width.
        if (options.width >= laid.result.width)
            return laid;
    }
    Laid laid = attempt(ProcessDirection::down);
    laid.result = layers(laid.sizes, drawn, edges, options, ProcessDirection::down);
    return laid;
}

ProcessLayout::Result ProcessLayout::layout(const std::vector<Size> &sizes, const std::vector<ProcessShape> &shapes,
                                            const std::vector<EdgeInput> &edges, const Options &options)
{
    const std::vector<ProcessShape> drawn = drawnShapes(shapes);
    // The sizes are given here, so the fallback from right to down reuses the same boxes instead
    // of measuring text again. The number of steps comes from sizes, not from shapes.
    if (isRows(int(sizes.size()), edges, options.direction))
        return rows(sizes, drawn, edges, options);
    if (options.direction == ProcessDirection::right) {
        Result right = layers(sizes, drawn, edges, options, ProcessDirection::right);
        if (options.width >= right.width)
            return right;
    }
    return layers(sizes, drawn, edges, options, ProcessDirection::down);
}

} // namespace tovra
