/*
 * Turns a process diagram into SVG text in three passes: measure the labels and words, let
 * ProcessLayout place everything, then write the markup. measure() serves both sides of the
 * layout: the layout calls it through a callback to size steps, and drawing() calls it again with
 * the widths the layout returns to get the lines to write. Arrows are written before the steps and
 * the labels of the ways last, because later SVG elements paint over earlier ones. Coordinates
 * pass through number() and diagram texts through escaped(). The functions keep no state between
 * calls.
 */
#include "TovraDiagrams/ProcessSVG.h"
#include "TovraCore/HTMLEscape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovra {

namespace {

// Advances in thousandths of an em, indexed by code point minus 32, so order and count must stay
// in step with advance(). "A" is 65 and reads entry 33, which is 667.
constexpr int asciiWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, // space to /
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, // 0 to ?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // @ to O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, // P to _
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, // ` to o
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,      // p to ~
};

// Both ends belong to the range.
struct Range {
    char32_t low;
    char32_t high;
};
// Scalars that take no room: control characters, combining marks, zero-width characters and
// variation selectors. A tab falls in the first range and so measures 0.
constexpr Range zero[] = {{0x0, 0x1F}, {0x7F, 0x9F}, {0x300, 0x36F}, {0x200B, 0x200F}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}};
// Scalars measured as a full em, mainly East Asian scripts, full-width forms and emoji.
constexpr Range wide[] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
                          {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
                          {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};

template <std::size_t N>
bool within(const Range (&ranges)[N], char32_t c)
{
    for (const Range &r : ranges)
        if (c >= r.low && c <= r.high)
            return true;
    return false;
}

// Sums of advances in 64 bits: a long text times the font size passes the range of int.
qint64 advanceSum(QStringView text)
{
    qint64 sum = 0;
    // Going through UCS-4 joins surrogate pairs, so an emoji is counted once and not as two
    // halves.
    for (char32_t c : text.toUcs4())
        sum += ProcessSVG::advance(c);
    return sum;
}

// Rounds up to a whole unit, once for the whole sum and not per character. "Hi" is 722 + 222 =
// 944, which at size 14 makes 13.216 and gives 14. Widths of parts therefore need not add up to
// the width of the whole, which is why callers add advances and convert last.
qint64 widthOf(qint64 advances, int fontSize) { return (advances * fontSize + 999) / 1000; }

// Characters XML forbids are dropped before escaping so the export stays well-formed (stored
// texts keep them).
QString escaped(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t c = ch.unicode();
        // A proper surrogate pair is copied whole and the index steps over its second half;
        // otherwise the test below would drop both halves as lone surrogates.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            kept += ch;
            kept += text[++i];
            continue;
        }
        if (ch.isSurrogate() || c == 0xFFFE || c == 0xFFFF || (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'))
            continue;
        kept += ch;
    }
    return HTMLEscape::escape(kept);
}

double R(double v) { return ProcessLayout::round(v); }

// Path data: one letter, then numbers separated by single spaces.
class Path {
public:
    // Commands follow each other without a separator, as the letter already ends the previous
    // number: M 3 4 and L 5 6 become "M3 4L5 6". An empty list writes the letter alone, as closing
    // a path with Z needs.
    Path &cmd(char letter, std::initializer_list<double> values)
    {
        text += QLatin1Char(letter);
        bool first = true;
        for (double v : values) {
            if (!first)
                text += QLatin1Char(' ');
            first = false;
            text += ProcessSVG::number(v);
        }
        return *this;
    }
    // An arc: radii, the three flags, the end point.
    Path &arc(double rx, double ry, int large, int sweep, double x, double y)
    {
        // The fixed 0 is the rotation of the ellipse, which SVG expects between the radii and the
        // flags.
        cmd('A', {rx, ry, 0, double(large), double(sweep), x, y});
        return *this;
    }
    QString text;
};

// Runs clockwise from the top edge, just after the left corner. The radius is capped at half the
// shorter side so that opposite corners can't overlap; a box of 100 by 40 with radius 20 or more
// becomes a pill.
QString roundedRect(double x, double y, double w, double h, double radius)
{
    const double r = std::min(std::min(w / 2, radius), h / 2);
    Path p;
    p.cmd('M', {x + r, y}).cmd('H', {x + w - r}).arc(r, r, 0, 1, x + w, y + r).cmd('V', {y + h - r});
    p.arc(r, r, 0, 1, x + w - r, y + h).cmd('H', {x + r}).arc(r, r, 0, 1, x, y + h - r).cmd('V', {y + r});
    p.arc(r, r, 0, 1, x + r, y).cmd('Z', {});
    return p.text;
}

double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

} // namespace

int ProcessSVG::advance(char32_t c)
{
    // The range test comes first, so the table index stays within 0 to 94.
    if (c >= 32 && c <= 126)
        return asciiWidths[c - 32];
    if (within(zero, c))
        return 0;
    if (within(wide, c))
        return 1000;
    switch (c) {
    case 0xA0:
        return 278;
    case 0xD7:
    case 0xF7:
        return 584;
    case 0x2018:
    case 0x2019:
        return 222;
    case 0x201C:
    case 0x201D:
        return 333;
    case 0x2022:
        return 350;
    case 0x2014:
    case 0x2026:
        return 1000;
    default:
        break;
    }
    // Accented Latin capitals share one width. The multiplication sign 0xD7 lies inside this range
    // too, but the switch has already returned 584 for it.
    if (c >= 0xC0 && c <= 0xDE)
        return 722;
    return 556;
}

int ProcessSVG::textWidth(QStringView text, int fontSize)
{
    // Clamped before the narrowing, so a huge text gives the largest int and not a wrapped,
    // possibly negative width.
    return int(std::min<qint64>(widthOf(advanceSum(text), fontSize), std::numeric_limits<int>::max()));
}

// 1.25 times the font size, rounded up: 14 gives 18 and 12 gives 15.
int ProcessSVG::lineHeight(int fontSize) { return (fontSize * 125 + 99) / 100; }

// Breaks text greedily: each newline starts a paragraph, and words join the current line while it
// still fits. Splitting at single spaces yields empty words for repeated spaces, so those survive
// inside a line but vanish at its start. An empty text still gives one empty line, and so the
// height of one line.
ProcessSVG::Measured ProcessSVG::measure(const QString &text, std::optional<double> maxWidth, int fontSize)
{
    Measured out;
    // Without a maximum width everything fits and only newlines break lines.
    auto fits = [&](qint64 advances) { return !maxWidth || widthOf(advances, fontSize) <= *maxWidth; };
    const int space = advance(U' ');
    for (QStringView paragraph : QStringView(text).split(u'\n')) {
        QString line;
        qint64 lineSum = 0;
        for (QStringView word : paragraph.split(u' ')) {
            const qint64 wordSum = advanceSum(word);
            // The joining space counts only when the line already has text.
            const qint64 candidate = line.isEmpty() ? wordSum : lineSum + space + wordSum;
            if (fits(candidate)) {
                if (!line.isEmpty())
                    line += QLatin1Char(' ');
                line += word;
                lineSum = candidate;
                continue;
            }
            if (!line.isEmpty())
                out.lines << line;
            line.clear();
            lineSum = 0;
            if (fits(wordSum)) {
                line = word.toString();
                lineSum = wordSum;
                continue;
            }
            // A word too wide on its own is cut into the longest pieces that fit (at least two
            // scalars, all but the last of what is left); widths only grow along a piece, so
            // each piece is found by one walk from its start.
            const QList<uint> scalars = word.toUcs4();
            // Cutting by scalars and not by UTF-16 units keeps surrogate pairs together. The cast
            // relies on uint and char32_t both being 32 bits wide.
            const auto *all = reinterpret_cast<const char32_t *>(scalars.constData());
            const qsizetype count = scalars.size();
            qsizetype at = 0;
            qint64 restSum = wordSum;
            // Stops at a single remaining scalar even if that is too wide, since it can't be cut
            // further. With "WWWW" at size 14 and a maximum of 30, two letters take 27 and three
            // take 40, so "WW" is cut off and the other "WW" fits.
            while (count - at >= 2 && !fits(restSum)) {
                qsizetype fitting = 0;
                qint64 fittingSum = 0;
                // The bound leaves at least one scalar over, so the remainder after the loop is
                // never empty.
                while (fitting < count - at - 1 && fits(fittingSum + advance(all[at + fitting]))) {
                    fittingSum += advance(all[at + fitting]);
                    ++fitting;
                }
                // When fewer than two scalars fit, one is taken anyway; otherwise a very small
                // width would make the loop run forever.
                const qsizetype take = fitting >= 2 ? fitting : 1;
                // If not even one scalar fitted, fittingSum is still 0, so the advance of the
                // scalar taken by force is looked up to keep restSum exact.
                const qint64 takeSum = take == fitting ? fittingSum : advance(all[at]);
                out.lines << QString::fromUcs4(all + at, take);
                restSum -= takeSum;
                at += take;
            }
            // The remainder becomes the open line, so the next word may still join it.
            line = QString::fromUcs4(all + at, count - at);
            lineSum = restSum;
        }
        // Added even when empty, so blank lines in the text keep their height.
        out.lines << line;
    }
    // The width reported is that of the widest line, not maxWidth. It can exceed maxWidth when a
    // single scalar is wider than that.
    int widest = 0;
    for (const QString &line : out.lines)
        widest = std::max(widest, textWidth(line, fontSize));
    out.width = widest;
    out.height = double(out.lines.size()) * lineHeight(fontSize);
    return out;
}

QString ProcessSVG::number(double x)
{
    // Works in whole tenths. Floor after adding a half sends halves up for negative values too:
    // -1.25 becomes -12 tenths and prints "-1.2". The sign is taken from the rounded tenths, so a
    // tiny negative value never prints as "-0".
    const long long n = (long long)std::floor(x * 10 + 0.5);
    const long long magnitude = n < 0 ? -n : n;
    QString out = n < 0 ? QStringLiteral("-") : QString();
    out += QString::number(magnitude / 10);
    if (magnitude % 10 != 0) {
        out += QLatin1Char('.');
        out += QLatin1Char(char('0' + magnitude % 10));
    }
    return out;
}

// Needs at least two points, as it reads the second and the last but one; drawing() skips shorter
// ways. The signs act as unit directions, which assumes that the first and last stretches run
// level or upright.
ProcessSVG::ArrowPaths ProcessSVG::arrowPaths(const std::vector<ProcessLayout::Point> &points)
{
    const auto &p0 = points.front(), &p1 = points[1];
    const auto &pn = points.back(), &pm = points[points.size() - 2];
    const double dx = sign(p1.x - p0.x), dy = sign(p1.y - p0.y);
    const double c = sign(pn.x - pm.x), b = sign(pn.y - pm.y);
    Path line;
    line.cmd('M', {p0.x + 2 * dx, p0.y + 2 * dy});
    for (std::size_t k = 1; k + 1 < points.size(); ++k)
        line.cmd('L', {points[k].x, points[k].y});
    // The line stops 7 before the end while the head reaches from 8 to 2 before it, so they
    // overlap by 1 and show no seam. For a way going right to (100, 50), the line ends at x = 93,
    // the tip is at (98, 50) and the back corners are at (92, 53.6) and (92, 46.4).
    line.cmd('L', {pn.x - 7 * c, pn.y - 7 * b});
    const double tx = pn.x - 2 * c, ty = pn.y - 2 * b;
    Path head;
    head.cmd('M', {tx, ty})
        .cmd('L', {tx - 6 * c - 3.6 * b, ty - 6 * b + 3.6 * c})
        .cmd('L', {tx - 6 * c + 3.6 * b, ty - 6 * b - 3.6 * c})
        .cmd('Z', {});
    return {line.text, head.text};
}

ProcessSVG::ShapePaths ProcessSVG::shapePaths(const ProcessShape &shape, const ProcessLayout::Rect &box, double f,
                                              double lw)
{
    // A stroke straddles its path, so the outline is drawn in by half the line width to keep
    // straight edges within the box. A box 100 wide with a stroke of 3 gets a path 97 wide,
    // starting 1.5 in.
    const double X = box.x + lw / 2, Y = box.y + lw / 2, W = box.width - lw, H = box.height - lw;
    ShapePaths out;
    Path p;
    // textArea() and gateMarker() switch on the same indices, so a change to the numbering has to
    // reach all three. Any index not listed here is drawn as a plain rounded box.
    switch (shape.drawn().knownIndex()) {
    case 1: // start
    case 2: // end
        out.outline = roundedRect(X, Y, W, H, H / 2);
        break;
    case 3: // decision and the gates
    case 4:
    case 5:
    case 6:
        p.cmd('M', {X + W / 2, Y}).cmd('L', {X + W, Y + H / 2}).cmd('L', {X + W / 2, Y + H}).cmd('L', {X, Y + H / 2});
        out.outline = p.cmd('Z', {}).text;
        break;
    case 7: { // subprocess
        out.outline = roundedRect(X, Y, W, H, R(0.3 * f));
        // The inner bars stand this far in from each side; noteGlyph() uses the same distance to
        // keep clear of the right one.
        const double t = R(0.5 * f);
        p.cmd('M', {X + t, Y}).cmd('V', {Y + H}).cmd('M', {X + W - t, Y}).cmd('V', {Y + H});
        out.details = p.text;
        break;
    }
    case 8: { // inputOutput
        // The top edge starts s further right and the bottom edge ends s earlier, so both slanted
        // sides lean the same way.
        const double s = ProcessLayout::skew(f);
        p.cmd('M', {X + s, Y}).cmd('H', {X + W}).cmd('L', {X + W - s, Y + H}).cmd('H', {X});
        out.outline = p.cmd('Z', {}).text;
        break;
    }
    case 9: { // document
        // e is the level the wave swings around, v above the bottom of the box. A cubic with both
        // control points offset by q swings out by three quarters of q, so q = 4v/3 gives a swing
        // of v: 6 needs 8. The right half rises above e and the left half dips below it, the dip
        // held back slightly by the line width.
        const double v = ProcessLayout::wave(f), e = box.y + box.height - v, q = 4 * v / 3;
        p.cmd('M', {X, Y}).cmd('H', {X + W}).cmd('V', {e});
        p.cmd('C', {X + W - W / 6, e - q, X + W - W / 3, e - q, X + W / 2, e});
        p.cmd('C', {X + W / 2 - W / 6, e + q - lw / 2, X + W / 6, e + q - lw / 2, X, e});
        out.outline = p.cmd('Z', {}).text;
        break;
    }
    case 10: { // database
        // Half the lid height is the vertical radius of the ellipses. The outline takes the back
        // edge of the top ellipse and the front edge of the bottom one.
        const double ry = ProcessLayout::lid(f) / 2, rx = W / 2;
        p.cmd('M', {X, Y + ry}).arc(rx, ry, 0, 1, X + W, Y + ry).cmd('V', {Y + H - ry}).arc(rx, ry, 0, 1, X, Y + H - ry);
        out.outline = p.cmd('Z', {}).text;
        Path rim;
        // The same end points as the top arc but the opposite sweep, which draws the front edge of
        // the lid.
        rim.cmd('M', {X, Y + ry}).arc(rx, ry, 0, 0, X + W, Y + ry);
        out.details = rim.text;
        break;
    }
    case 11: { // delay
        // In a box at least as wide as it is high, this is half the height, and the arc is a half
        // circle that just reaches the right side.
        const double g = std::min(W / 2, H / 2);
        p.cmd('M', {X, Y}).cmd('H', {X + W - g}).arc(g, g, 0, 1, X + W - g, Y + H).cmd('H', {X});
        out.outline = p.cmd('Z', {}).text;
        break;
    }
    default:
        out.outline = roundedRect(X, Y, W, H, R(0.5 * f));
        break;
    }
    return out;
}

ProcessLayout::Rect ProcessSVG::textArea(const ProcessShape &shape, const ProcessLayout::Rect &box, double f)
{
    ProcessLayout::Rect a = box;
    switch (shape.drawn().knownIndex()) {
    case 9:
        a.height -= ProcessLayout::wave(f);
        break;
    case 10:
        // The top moves down and the height shrinks by the same amount, so the bottom edge stays
        // where it was.
        a.y += ProcessLayout::lid(f);
        a.height -= ProcessLayout::lid(f);
        break;
    case 11:
        a.width -= R(0.3 * f);
        break;
    default:
        break;
    }
    return a;
}

// Gives a marker for the three gates only. drawing() dereferences the result for any shape that
// isGate() accepts, so a new gate needs a case here as well.
std::optional<QString> ProcessSVG::gateMarker(const ProcessShape &shape, double cx, double cy, double a)
{
    Path p;
    switch (shape.drawn().knownIndex()) {
    case 4:
        p.cmd('M', {cx - a, cy}).cmd('H', {cx + a}).cmd('M', {cx, cy - a}).cmd('V', {cy + a});
        return p.text;
    case 5: {
        // Diagonal strokes look longer than upright ones, so the reach is cut: an arm of 5 gives 4
        // each way, about 5.7 along the diagonal.
        const double d = 0.8 * a;
        p.cmd('M', {cx - d, cy - d}).cmd('L', {cx + d, cy + d}).cmd('M', {cx + d, cy - d}).cmd('L', {cx - d, cy + d});
        return p.text;
    }
    case 6:
        // Two half circles, because SVG draws nothing for an arc that ends where it starts.
        p.cmd('M', {cx - a, cy}).arc(a, a, 1, 0, cx + a, cy).arc(a, a, 1, 0, cx - a, cy).cmd('Z', {});
        return p.text;
    default:
        return std::nullopt;
    }
}

QString ProcessSVG::noteGlyph(const ProcessShape &shape, const ProcessLayout::Rect &box, double f)
{
    const double s = R(0.55 * f);
    // In a subprocess the glyph moves left past the inner bar, with 2 to spare.
    const double shift = shape.drawn() == ProcessShape::subprocess() ? R(0.5 * f) + 2 : 0;
    const double left = box.x + box.width - 4 - s - shift, top = box.y + 4;
    Path p;
    p.cmd('M', {left, top + s}).cmd('L', {left + s, top}).cmd('M', {left + 0.35 * s, top}).cmd('H', {left + s});
    p.cmd('V', {top + 0.65 * s});
    return p.text;
}

ProcessSVG::Drawing ProcessSVG::drawing(const ProcessDiagram &diagram)
{
    const int n = int(diagram.steps.size());
    const std::vector<ProcessFlowEdge> flow = diagram.flowEdges();
    std::vector<ProcessLayout::EdgeInput> inputs;
    // Runs parallel to flow and inputs. The label pass at the end pairs these lines with the
    // layout's edges by index, so each way needs an entry even without a label.
    std::vector<QStringList> labelLines(flow.size());
    inputs.reserve(flow.size());
    for (std::size_t k = 0; k < flow.size(); ++k) {
        ProcessLayout::EdgeInput input{flow[k].from, flow[k].to, std::nullopt};
        if (flow[k].label) {
            // The 12 here must match the font size of the label group written at the end, or the
            // wrapped lines would not fit the space reserved for them.
            const Measured m = measure(*flow[k].label, ProcessLayout::labelWidth(fontSize), 12);
            input.label = ProcessLayout::labelSize({m.width, m.height});
            labelLines[k] = m.lines;
        }
        inputs.push_back(input);
    }
    std::vector<ProcessShape> shapes;
    std::vector<double> words;
    shapes.reserve(n);
    words.reserve(n);
    for (const ProcessStep &step : diagram.steps) {
        shapes.push_back(step.shape);
        int widest = 0;
        for (const QString &word : ProcessLayout::words(step.text))
            widest = std::max(widest, textWidth(word, fontSize));
        words.push_back(widest);
    }
    const ProcessLayout::Options options{diagram.direction, width, double(fontSize)};
    // The layout offers a width and gets back the size the step would have with its text wrapped
    // to it. The lambda holds references to shapes and diagram, which both outlive this call.
    const auto laid = ProcessLayout::layout(shapes, inputs, options, words, [&](int i, double offered) {
        const Measured m = measure(diagram.steps[i].text, offered, fontSize);
        return ProcessLayout::nodeSize(shapes[i], {m.width, m.height}, fontSize, !diagram.steps[i].text.isEmpty(),
                                       offered);
    });
    const ProcessLayout::Result &r = laid.result;

    QString svg;
    svg.reserve(4096 + n * 600);
    const QString W = number(r.width), H = number(r.height);
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") + W + QStringLiteral("\" height=\"") + H
           + QStringLiteral("\" viewBox=\"0 0 ") + W + QLatin1Char(' ') + H + QStringLiteral("\" role=\"img\" aria-label=\"")
           + escaped(QStringLiteral("Process diagram: ") + diagram.spokenText()) + QStringLiteral("\" font-family=\"")
           + font() + QStringLiteral("\" font-size=\"14\">");

    // Built once and used twice: all lines go into one stroked group and all heads into a filled
    // one after it, so heads lie over lines.
    std::vector<ArrowPaths> arrows;
    for (const ProcessLayout::Edge &e : r.edges)
        if (e.points.size() >= 2)
            arrows.push_back(arrowPaths(e.points));
    svg += QStringLiteral("<g fill=\"none\" stroke=\"#9AA0A8\" stroke-width=\"1.5\" stroke-linejoin=\"round\">");
    for (const ArrowPaths &a : arrows)
        svg += QStringLiteral("<path d=\"") + a.line + QStringLiteral("\"/>");
    svg += QStringLiteral("</g><g fill=\"#9AA0A8\">");
    for (const ArrowPaths &a : arrows)
        svg += QStringLiteral("<path d=\"") + a.head + QStringLiteral("\"/>");
    svg += QStringLiteral("</g>");

    const int line = lineHeight(fontSize);
    for (int i = 0; i < n && i < int(r.nodes.size()); ++i) {
        const ProcessStep &step = diagram.steps[i];
        const ProcessShape drawn = step.shape.drawn();
        const ProcessLayout::Rect &box = r.nodes[i];
        const ProcessColor color = step.color.value_or(ProcessColor::gray);
        const QString stroke = hex(color);
        const QString fill = step.filled ? stroke : tintHex(color);
        const QString detail = step.filled ? QStringLiteral("#FFFFFF") : stroke;
        const QString textColor = step.filled ? QStringLiteral("#FFFFFF") : QStringLiteral("#1D1D1F");
        const bool end = drawn == ProcessShape::end();
        // The line width passed here has to equal the stroke-width written below, since the
        // outline is drawn in by half of it.
        const ShapePaths paths = shapePaths(drawn, box, fontSize, end ? 3 : 1.5);
        svg += QStringLiteral("<path d=\"") + paths.outline + QStringLiteral("\" fill=\"") + fill
               + QStringLiteral("\" stroke=\"") + stroke + QStringLiteral("\" stroke-width=\"")
               + (end ? QStringLiteral("3") : QStringLiteral("1.5")) + QStringLiteral("\" stroke-linejoin=\"round\"/>");
        if (paths.details)
            svg += QStringLiteral("<path d=\"") + *paths.details + QStringLiteral("\" fill=\"none\" stroke=\"") + detail
                   + QStringLiteral("\" stroke-width=\"1.5\"/>");
        // The layout returns widths and not lines, so the text is wrapped again at the width it
        // settled on.
        const Measured text = measure(step.text, laid.widths[i], fontSize);
        const ProcessLayout::Rect area = textArea(drawn, box, fontSize);
        const double cx = area.x + area.width / 2, cy = area.y + area.height / 2;
        double top = cy - text.height / 2;
        if (drawn.isGate()) {
            std::optional<QString> marker;
            QString strokeWidth;
            if (step.text.isEmpty()) {
                marker = gateMarker(drawn, cx, cy, 6);
                strokeWidth = QStringLiteral("2.25");
            } else {
                // Marker and text are centred as one block, with 17 for the marker and its
                // spacing. With a text height of 18 the block is 35: the marker's centre lands 9
                // above cy and the text starts 0.5 above it.
                const double m = cy - (text.height + 17) / 2;
                marker = gateMarker(drawn, cx, m + 8.5, 5);
                strokeWidth = QStringLiteral("1.75");
                top = m + 17;
            }
            svg += QStringLiteral("<path d=\"") + *marker + QStringLiteral("\" fill=\"none\" stroke=\"") + detail
                   + QStringLiteral("\" stroke-width=\"") + strokeWidth + QStringLiteral("\" stroke-linecap=\"round\"/>");
        }
        if (step.note)
            svg += QStringLiteral("<path d=\"") + noteGlyph(drawn, box, fontSize)
                   + QStringLiteral("\" fill=\"none\" stroke=\"") + detail
                   + QStringLiteral("\" stroke-width=\"1.25\" stroke-linecap=\"round\"/>");
        if (!step.text.isEmpty()) {
            for (int k = 0; k < int(text.lines.size()); ++k) {
                // Blank lines write no element, but k still advances, so the lines after them keep
                // their place.
                if (text.lines[k].isEmpty())
                    continue;
                // The y of SVG text is its baseline, so 4.9, which is 0.35 of the font size, is
                // added to the middle of the line.
                svg += QStringLiteral("<text x=\"") + number(cx) + QStringLiteral("\" y=\"")
                       + number(top + (k + 0.5) * line + 4.9) + QStringLiteral("\" text-anchor=\"middle\" fill=\"")
                       + textColor + QStringLiteral("\">") + escaped(text.lines[k]) + QStringLiteral("</text>");
            }
        }
    }

    // The group opens at the first label actually written, so a diagram without labels gets no
    // empty group.
    bool opened = false;
    for (std::size_t j = 0; j < r.edges.size() && j < labelLines.size(); ++j) {
        const auto &rect = r.edges[j].label;
        if (!rect || labelLines[j].isEmpty())
            continue;
        if (!opened)
            svg += QStringLiteral("<g font-size=\"12\" fill=\"#6E6E73\" text-anchor=\"middle\">");
        opened = true;
        const double count = double(labelLines[j].size());
        for (int k = 0; k < int(labelLines[j].size()); ++k) {
            if (labelLines[j][k].isEmpty())
                continue;
            // Lines are spread evenly around the middle of the label, 15 apart, which is
            // lineHeight(12). Two lines sit 7.5 above and below it. The 4.2 is again 0.35 of the
            // font size.
            svg += QStringLiteral("<text x=\"") + number(rect->x + rect->width / 2) + QStringLiteral("\" y=\"")
                   + number(rect->y + rect->height / 2 + (k + 0.5 - count / 2) * 15 + 4.2) + QStringLiteral("\">")
                   + escaped(labelLines[j][k]) + QStringLiteral("</text>");
        }
    }
    if (opened)
        svg += QStringLiteral("</g>");
    svg += QStringLiteral("</svg>");
    return {svg, isTall(r.width, r.height)};
}

// Capping the scale at 1 means a narrow drawing is judged at its own height. A drawing of 1360 by
// 1800 halves to 900 and fits the 960, while one of 340 by 1000 stays at 1000 and counts as tall.
bool ProcessSVG::isTall(double w, double h) { return h * std::min(width / w, 1.0) > pageHeight; }

QString ProcessSVG::svg(const ProcessDiagram &diagram) { return drawing(diagram).svg; }

} // namespace tovra
