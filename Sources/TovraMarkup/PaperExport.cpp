/*
 * Turns a paper document, whose pages hold ink strokes, shapes, pictures and text boxes, into
 * HTML, Markdown or a plain preview document. For HTML, page() writes the style sheet and one
 * section per page, asks the writer for the page's SVG, and lays the text boxes over it as
 * positioned HTML unless the writer draws text itself. MinimalPaperSVG::pageSVG() paints the fill,
 * then the template lines, then the children in document order. Attributes go through small
 * readers that swap missing or unusable values for fallbacks, so a malformed node is drawn
 * differently or left out rather than stopping the export. Ink bytes and picture links come from
 * the callbacks in the drawing context, and nothing but constant tables is kept between calls.
 */
#include "TovraMarkup/PaperExport.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/InkCodec.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraMarkup/MarkdownExport.h"
#include "TovraPaperModel/PaperModel.h"

#include <cmath>

namespace tovra {

namespace {

using Array = JSONValue::Array;

// A4 in points, 72 to the inch: 210 mm / 25.4 * 72 = 595.28. It stands in for a page width or
// height that is missing or not a finite number.
constexpr double a4Width = 595.28, a4Height = 841.89;

// Returns a reference in both cases, so callers can loop over it or keep it without a copy. It
// stays valid only as long as the node does; the shared empty vector covers nodes without content.
const std::vector<DocNode> &childrenOf(const DocNode &node)
{
    static const std::vector<DocNode> none;
    return node.content ? *node.content : none;
}

// Accepts null, so the result of attr() can be passed straight in. NaN and infinity count as no
// number, which keeps them out of the coordinates and out of the comparisons in the sort below.
std::optional<double> finiteNumber(const JSONValue *v)
{
    const auto d = v ? v->numberValue() : std::nullopt;
    return d && std::isfinite(*d) ? d : std::nullopt;
}

// The fallback replaces only a missing or unusable value. Zero and negative numbers pass through,
// so a caller that can't take them has to check for itself, as templateSVG() does with the
// spacing.
double numberAttr(const DocNode &node, const char *key, double fallback = 0)
{
    return finiteNumber(node.attr(QString::fromLatin1(key))).value_or(fallback);
}

std::optional<QString> stringAttr(const DocNode &node, const char *key)
{
    const JSONValue *v = node.attr(QString::fromLatin1(key));
    return v ? v->stringValue() : std::nullopt;
}

// Two decimals, the precision used for positions and sizes. Matrix factors call
// PaperExport::number() directly with four.
QString num(double v) { return PaperExport::number(v, 2); }

// "#" and six ASCII hex digits, in upper case.
std::optional<QString> hexColour(const std::optional<QString> &text)
{
    // The result is pasted into SVG attributes without escaping, so this check must stay strict:
    // anything but the exact form is refused, and the caller picks its own default. "#c8d2de"
    // comes back as "#C8D2DE", while "#abc" fails on its length.
    if (!text || text->size() != 7 || (*text)[0] != u'#')
        return std::nullopt;
    for (qsizetype i = 1; i < 7; ++i) {
        const char16_t c = (*text)[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    return text->toUpper();
}

// The number is the page's place counted from 1. An empty label counts as none, so the third page
// then reads "Page 3".
QString labelOf(const DocNode &page, int number)
{
    const auto label = stringAttr(page, "label");
    return label && !label->isEmpty() ? *label : QStringLiteral("Page %1").arg(number);
}

// Text boxes by y, then x, then their place on the page.
std::vector<const DocNode *> textBoxesInReadingOrder(const DocNode &page)
{
    std::vector<const DocNode *> boxes;
    for (const DocNode &child : childrenOf(page))
        if (child.type == u"paperText")
            boxes.push_back(&child);
    // Boxes at (x 50, y 10), (x 20, y 10) and (x 90, y 5) come out as the third, the second, the
    // first. A missing coordinate counts as 0. The sort needs a consistent order, which holds
    // because numberAttr() never yields NaN. The pointers refer into the page, so it must outlive
    // the result.
    std::stable_sort(boxes.begin(), boxes.end(), [](const DocNode *a, const DocNode *b) {
        const double ay = numberAttr(*a, "y"), by = numberAttr(*b, "y");
        if (ay != by)
            return ay < by;
        return numberAttr(*a, "x") < numberAttr(*b, "x");
    });
    return boxes;
}

DocNode textNode(const QString &text)
{
    return DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, text);
}

// The six values of "m", non-numbers as 0; none unless it has exactly six elements.
std::optional<std::array<double, 6>> matrixOf(const DocNode &node)
{
    const JSONValue *m = node.attr(QStringLiteral("m"));
    const Array *values = m ? m->arrayValue() : nullptr;
    if (!values || values->size() != 6)
        return std::nullopt;
    std::array<double, 6> out{};
    for (std::size_t i = 0; i < 6; ++i)
        out[i] = finiteNumber(&(*values)[i]).value_or(0);
    return out;
}

QString textBoxHTML(const DocNode &box)
{
    // The matrix's translation is added to left and top, and only its four linear factors go into
    // the CSS transform. CSS reads the last two matrix values as pixels, while the positions here
    // are points. With x = 100 and a fifth value of 20, the box gets left:120pt and a matrix
    // ending in 0,0.
    const auto m = matrixOf(box);
    const double left = numberAttr(box, "x") + (m ? (*m)[4] : 0);
    const double top = numberAttr(box, "y") + (m ? (*m)[5] : 0);
    QString style = QStringLiteral("left:") + num(left) + QStringLiteral("pt;top:") + num(top)
        + QStringLiteral("pt;width:") + num(numberAttr(box, "w")) + QStringLiteral("pt");
    // The height is optional. Without one the box grows with its text.
    if (const auto h = finiteNumber(box.attr(QStringLiteral("h"))))
        style += QStringLiteral(";height:") + num(*h) + QStringLiteral("pt");
    const auto sticky = stringAttr(box, "sticky");
    if (sticky) {
        // A sticky name missing from the table still gets a background, the same colour as
        // "yellow", because the box has the sticky class either way.
        const auto it = PaperExport::stickies().find(*sticky);
        style += QStringLiteral(";background:")
            + (it == PaperExport::stickies().end() ? QStringLiteral("#FFF3B0") : it->second);
    }
    if (m)
        style += QStringLiteral(";transform:matrix(") + PaperExport::number((*m)[0], 4) + u','
            + PaperExport::number((*m)[1], 4) + u',' + PaperExport::number((*m)[2], 4) + u','
            + PaperExport::number((*m)[3], 4) + QStringLiteral(",0,0)");
    return QStringLiteral("<div class=\"paper-text") + (sticky ? QStringLiteral(" sticky") : QString())
        + QStringLiteral("\" style=\"") + style + QStringLiteral("\">") + PaperExport::bodyHTML(childrenOf(box))
        + QStringLiteral("</div>");
}


// The compact page writer.

QString pageFill(const DocNode &page)
{
    const JSONValue *tint = page.attr(QStringLiteral("tint"));
    const auto tintText = tint ? tint->stringValue() : std::nullopt;
    // Engineering paper has a colour of its own, used when the page has no tint or the tint is
    // "white". Another tint wins over it: "cream" on engineering paper goes on to the table and
    // gives #FBF6E9. This test must come first, since the table would turn "white" into #FFFFFF.
    if (stringAttr(page, "template") == QStringLiteral("engineering") && (!tint || tintText == QStringLiteral("white")))
        return QStringLiteral("#FFF8F2");
    if (const auto colour = hexColour(tintText))
        return *colour;
    if (tintText)
        if (const auto it = PaperExport::tints().find(*tintText); it != PaperExport::tints().end())
            return it->second;
    // Reached with no tint, an unknown name, or a tint that isn't a string.
    return QStringLiteral("#FFFFFF");
}

QString templateSVG(const DocNode &page, const DocNode &paper, int number)
{
    const auto name = stringAttr(page, "template");
    if (!name)
        return {};
    // The spacing is settled from the general to the particular: the template's default, then the
    // paper's value, then the page's. A ruled page without its own spacing on a paper with 30 uses
    // 30, not 24.
    double s = *name == u"ruled" ? 24 : 20;
    s = finiteNumber(paper.attr(QStringLiteral("spacing"))).value_or(s);
    s = finiteNumber(page.attr(QStringLiteral("spacing"))).value_or(s);
    // The loops below advance by s, so a zero or negative spacing would never reach the page's
    // edge.
    if (!(s > 0))
        return {};
    const double w = numberAttr(page, "w", a4Width), h = numberAttr(page, "h", a4Height);
    const QString wt = num(w), ht = num(h);
    auto path = [](const QString &data, const char *style) {
        return data.isEmpty() ? QString() : QStringLiteral("<path d=\"") + data + QStringLiteral("\" ") + QLatin1String(style) + QStringLiteral("/>");
    };
    if (*name == u"ruled") {
        QString data;
        // The first rule sits three spacings down, which leaves a head margin: with s = 24 the
        // lines fall at 72, 96, 120 and so on. A line exactly on the bottom edge is left out.
        for (double y = 3 * s; y < h; y += s)
            data += QStringLiteral("M0 ") + num(y) + u'H' + wt;
        QString out = path(data, "stroke=\"#C8D2DE\" stroke-width=\"0.5\" fill=\"none\"");
        if (const JSONValue *margin = page.attr(QStringLiteral("margin")); margin && margin->boolValue() == true)
            out += QStringLiteral("<path d=\"M72 0V") + ht + QStringLiteral("\" stroke=\"#E5A3A3\" stroke-width=\"0.75\" fill=\"none\"/>");
        return out;
    }
    if (*name == u"grid") {
        QString data;
        for (double x = s; x < w; x += s)
            data += u'M' + num(x) + QStringLiteral(" 0V") + ht;
        for (double y = s; y < h; y += s)
            data += QStringLiteral("M0 ") + num(y) + u'H' + wt;
        return path(data, "stroke=\"#C8D2DE\" stroke-width=\"0.5\" fill=\"none\"");
    }
    if (*name == u"engineering") {
        QString minor, major;
        // Every fifth line goes into the stronger path: with s = 20 those are at 100, 200 and 300.
        // Each position is computed as s * i rather than by repeated adding, so rounding errors
        // don't build up across the page and the count for i % 5 stays in step.
        for (int i = 1; s * i < w; ++i)
            (i % 5 == 0 ? major : minor) += u'M' + num(s * i) + QStringLiteral(" 0V") + ht;
        for (int j = 1; s * j < h; ++j)
            (j % 5 == 0 ? major : minor) += QStringLiteral("M0 ") + num(s * j) + u'H' + wt;
        return path(minor, "stroke=\"#F26B1D\" stroke-width=\"0.5\" stroke-opacity=\"0.1\" fill=\"none\"")
            + path(major, "stroke=\"#F26B1D\" stroke-width=\"0.75\" stroke-opacity=\"0.18\" fill=\"none\"");
    }
    if (*name == u"dot") {
        // The id carries the page number because page() puts all the SVGs into one HTML document,
        // where ids share a single space. With a common id, a page could pick up the dot spacing
        // of another.
        const QString st = num(s), id = QStringLiteral("paper-dots-%1").arg(number);
        return QStringLiteral("<defs><pattern id=\"") + id + QStringLiteral("\" width=\"") + st
            + QStringLiteral("\" height=\"") + st + QStringLiteral("\" patternUnits=\"userSpaceOnUse\"><circle cx=\"")
            + st + QStringLiteral("\" cy=\"") + st
            + QStringLiteral("\" r=\"0.9\" fill=\"#AEB7C2\"/></pattern></defs><rect width=\"") + wt
            + QStringLiteral("\" height=\"") + ht + QStringLiteral("\" fill=\"url(#") + id + QStringLiteral(")\"/>");
    }
    return {};
}

// Starts with a space so it can be appended to an element's other attributes, and is empty when
// there is no six-value matrix. Unlike textBoxHTML(), it keeps the translation in the matrix, as
// SVG reads it in the same units as the coordinates.
QString transformAttribute(const DocNode &node)
{
    const JSONValue *m = node.attr(QStringLiteral("m"));
    const Array *values = m ? m->arrayValue() : nullptr;
    if (!values || values->size() != 6)
        return {};
    QStringList parts;
    // The first four values multiply coordinates, so they need more decimals than the translation.
    // At x = 500 a rounding error of 0.005 in a factor would shift a point by 2.5, while 0.00005
    // shifts it by 0.025.
    for (std::size_t i = 0; i < 6; ++i)
        parts << PaperExport::number(finiteNumber(&(*values)[i]).value_or(0), i < 4 ? 4 : 2);
    return QStringLiteral(" transform=\"matrix(") + parts.join(u' ') + QStringLiteral(")\"");
}

// Gets the points from the stroke's own "pts" text or, without one, from an entry of a shared ink
// resource named by "ink" as [resource, index]. A "pts" text that doesn't decode isn't followed by
// a try at "ink". No result means the stroke can't be read, and strokeSVG() then draws a
// placeholder.
std::optional<InkCodec::Points> strokePoints(const DocNode &stroke, const PaperDrawingContext &context)
{
    const std::int64_t count = std::int64_t(numberAttr(stroke, "n"));
    const auto ch = stringAttr(stroke, "ch");
    // A missing or unknown channel description is read as the time channel set.
    const InkChannels channels = ch ? InkChannels::fromRaw(*ch).value_or(InkChannels::time()) : InkChannels::time();
    std::optional<QByteArray> bytes;
    if (const auto text = stringAttr(stroke, "pts")) {
        bytes = InkCodec::decodeBase64(*text);
    } else if (const JSONValue *ink = stroke.attr(QStringLiteral("ink")); ink && ink->isArray()) {
        const Array &parts = *ink->arrayValue();
        const auto resource = parts.empty() ? std::nullopt : parts[0].stringValue();
        if (resource && context.inkEntries) {
            const auto entries = context.inkEntries(*resource);
            const double index = parts.size() > 1 ? finiteNumber(&parts[1]).value_or(0) : 0;
            // The range is checked on the double, before the cast, so a negative or huge index
            // never becomes a std::size_t. A fraction is cut off: 1.7 picks entry 1.
            if (entries && index >= 0 && index < double(entries->size()))
                bytes = (*entries)[std::size_t(index)];
        }
    }
    if (!bytes)
        return std::nullopt;
    // Damaged ink costs only its own stroke, not the whole export. Other exceptions still pass
    // through.
    try {
        return InkCodec::decode(*bytes, count, channels);
    } catch (const InkCodec::CodecError &) {
        return std::nullopt;
    }
}

QString strokeSVG(const DocNode &stroke, const PaperDrawingContext &context)
{
    const QString transform = transformAttribute(stroke);
    const auto points = strokePoints(stroke, context);
    // Unreadable ink leaves a dashed outline at its stored box, under the same transform, so the
    // reader sees that something belongs there. Missing box values count as 0.
    if (!points) {
        double b[4] = {0, 0, 0, 0};
        if (const JSONValue *box = stroke.attr(QStringLiteral("box")); box && box->isArray())
            for (std::size_t i = 0; i < 4 && i < box->arrayValue()->size(); ++i)
                b[i] = finiteNumber(&(*box->arrayValue())[i]).value_or(0);
        return QStringLiteral("<rect x=\"") + num(b[0]) + QStringLiteral("\" y=\"") + num(b[1])
            + QStringLiteral("\" width=\"") + num(b[2]) + QStringLiteral("\" height=\"") + num(b[3])
            + QStringLiteral("\" fill=\"none\" stroke=\"#C7C7CC\" stroke-width=\"0.5\" stroke-dasharray=\"2 2\"")
            + transform + QStringLiteral("/>");
    }
    // Every point of the entry: fragments carry their own points, so no slice by "src".
    QString data, previous, last;
    bool line = false;
    for (std::size_t i = 0; i < points->count(); ++i) {
        // Stored coordinates are twentieths of a page unit: 1234 * 5 / 100 gives 61.7.
        const QString pair = num(points->x[i] * 5 / 100.0) + u' ' + num(points->y[i] * 5 / 100.0);
        // Compares the written text, so a point that would repeat the previous one adds nothing to
        // the path.
        if (pair == previous)
            continue;
        line = line || !data.isEmpty();
        data += (data.isEmpty() ? u'M' : u'L') + pair;
        previous = last = pair;
    }
    // Ink that decodes to no points draws nothing, not even the placeholder.
    if (data.isEmpty())
        return {};
    // A stroke that stays in one place has only a move so far, which SVG doesn't paint. Adding a
    // line to the same spot, as in "M61.7 40L61.7 40", lets the round caps show it as a dot.
    if (!line)
        data += u'L' + last;
    // The brush changes only the default opacity, so a stored value wins. Multiply blending keeps
    // what lies under the highlighter readable.
    const bool highlighter = stringAttr(stroke, "brush") == QStringLiteral("highlighter");
    const double opacity = numberAttr(stroke, "opacity", highlighter ? 0.35 : 1);
    QString out = QStringLiteral("<path d=\"") + data + QStringLiteral("\" fill=\"none\" stroke=\"")
        + hexColour(stringAttr(stroke, "color")).value_or(QStringLiteral("#000000")) + QStringLiteral("\" stroke-width=\"")
        + num(numberAttr(stroke, "width", 1)) + QStringLiteral("\" stroke-linecap=\"round\" stroke-linejoin=\"round\"");
    if (opacity != 1)
        out += QStringLiteral(" stroke-opacity=\"") + num(opacity) + u'"';
    if (highlighter)
        out += QStringLiteral(" style=\"mix-blend-mode:multiply\"");
    return out + transform + QStringLiteral("/>");
}

QString pointText(double x, double y) { return num(x) + u' ' + num(y); }

// Draws an open arrowhead with its tip at (tx, ty) on a line coming from (fx, fy). Both barbs
// start l back along the line and h to either side. For a line from (0, 0) to (100, 0) of width 1,
// l is 6 and h is 3, giving M94 3L100 0L94 -3. The minimum of 6 keeps heads visible on thin lines.
QString head(double tx, double ty, double fx, double fy, double width)
{
    const double dx = tx - fx, dy = ty - fy, length = std::hypot(dx, dy);
    // Two equal ends give no direction, and the division below would be by zero.
    if (length == 0)
        return {};
    const double ux = dx / length, uy = dy / length, l = std::max(3 * width, 6.0), h = l / 2;
    return u'M' + pointText(tx - l * ux - h * uy, ty - l * uy + h * ux) + u'L' + pointText(tx, ty) + u'L'
        + pointText(tx - l * ux + h * uy, ty - l * uy - h * ux);
}

QString shapeSVG(const DocNode &shape)
{
    std::vector<std::pair<double, double>> p;
    // A malformed point becomes 0 in the affected coordinate instead of being dropped, because the
    // points are used by position and a gap would move the later ones.
    if (const JSONValue *pts = shape.attr(QStringLiteral("pts")); pts && pts->isArray())
        for (const JSONValue &point : *pts->arrayValue()) {
            const Array *xy = point.arrayValue();
            p.push_back({xy && !xy->empty() ? finiteNumber(&(*xy)[0]).value_or(0) : 0,
                         xy && xy->size() > 1 ? finiteNumber(&(*xy)[1]).value_or(0) : 0});
        }
    // The code below reads p[0] and p[1] unchecked for lines and arrows, so two points are the
    // minimum.
    if (p.size() < 2)
        return {};
    const double width = numberAttr(shape, "width", 1);
    const auto kind = stringAttr(shape, "shape");
    QString data;
    if (kind == QStringLiteral("line") || kind == QStringLiteral("arrow")) {
        data = u'M' + pointText(p[0].first, p[0].second) + u'L' + pointText(p[1].first, p[1].second);
        // The kind only sets the default: an arrow has a head at its end and a line has none. A
        // stored "heads" overrides it, so a line with "both" gets two heads.
        const QString heads = stringAttr(shape, "heads").value_or(kind == QStringLiteral("arrow") ? QStringLiteral("end") : QString());
        if (heads == u"end" || heads == u"both")
            data += head(p[1].first, p[1].second, p[0].first, p[0].second, width);
        if (heads == u"start" || heads == u"both")
            data += head(p[0].first, p[0].second, p[1].first, p[1].second, width);
    } else if (kind == QStringLiteral("ellipse") && p.size() == 4) {
        // The four points are the corners of the frame in order, and the frame may be turned or
        // slanted. The centre is the middle of the diagonal, and a and b are half the edges
        // leaving p[0]. Corners (0,0), (40,0), (40,20), (0,20) give centre (20,10), a = (20,0), b
        // = (0,10), and a path starting at (40,10).
        const double cx = (p[0].first + p[2].first) / 2, cy = (p[0].second + p[2].second) / 2;
        const double ax = (p[1].first - p[0].first) / 2, ay = (p[1].second - p[0].second) / 2;
        const double bx = (p[3].first - p[0].first) / 2, by = (p[3].second - p[0].second) / 2;
        // The handle length with which a cubic curve closely follows a quarter circle; at() then
        // stretches the unit circle onto a and b.
        const double k = 0.5523;
        auto at = [&](double su, double sv) { return pointText(cx + su * ax + sv * bx, cy + su * ay + sv * by); };
        data = u'M' + at(1, 0) + u'C' + at(1, k) + u' ' + at(k, 1) + u' ' + at(0, 1) + u'C' + at(-k, 1) + u' '
            + at(-1, k) + u' ' + at(-1, 0) + u'C' + at(-1, -k) + u' ' + at(-k, -1) + u' ' + at(0, -1) + u'C'
            + at(k, -1) + u' ' + at(1, -k) + u' ' + at(1, 0) + u'Z';
    } else {
        // Everything else becomes a closed polygon through its points, including an unknown kind
        // and an ellipse without exactly four points.
        data = u'M' + pointText(p[0].first, p[0].second);
        for (std::size_t i = 1; i < p.size(); ++i)
            data += u'L' + pointText(p[i].first, p[i].second);
        data += u'Z';
    }
    const double opacity = numberAttr(shape, "opacity", 1);
    QString out = QStringLiteral("<path d=\"") + data + QStringLiteral("\" fill=\"")
        + hexColour(stringAttr(shape, "fill")).value_or(QStringLiteral("none")) + QStringLiteral("\" stroke=\"")
        + hexColour(stringAttr(shape, "color")).value_or(QStringLiteral("#000000")) + QStringLiteral("\" stroke-width=\"")
        + num(width) + QStringLiteral("\" stroke-linecap=\"round\" stroke-linejoin=\"round\"");
    if (opacity != 1)
        out += QStringLiteral(" opacity=\"") + num(opacity) + u'"';
    return out + QStringLiteral("/>");
}

QString imageSVG(const DocNode &image, const PaperDrawingContext &context)
{
    const QString geometry = QStringLiteral("x=\"") + num(numberAttr(image, "x")) + QStringLiteral("\" y=\"")
        + num(numberAttr(image, "y")) + QStringLiteral("\" width=\"") + num(numberAttr(image, "w"))
        + QStringLiteral("\" height=\"") + num(numberAttr(image, "h")) + u'"';
    const QString transform = transformAttribute(image);
    const auto resource = stringAttr(image, "resourceId");
    // The callback may be unset. A missing or empty link leads to the grey box below, which has
    // the same geometry and transform, so the page layout holds without the picture.
    const auto link = resource && context.resourceLink ? context.resourceLink(*resource) : std::nullopt;
    if (link && !link->isEmpty())
        return QStringLiteral("<image href=\"") + PaperExport::escapeHTML(*link) + QStringLiteral("\" ") + geometry
            + QStringLiteral(" preserveAspectRatio=\"none\"") + transform + QStringLiteral("/>");
    return QStringLiteral("<rect ") + geometry + QStringLiteral(" fill=\"#F2F2F7\" stroke=\"#C7C7CC\" stroke-width=\"0.5\"")
        + transform + QStringLiteral("/>");
}

} // namespace

// Background colours for sticky text boxes. The lookup is exact, so "Red" isn't found. The values
// go into a style attribute unescaped.
const std::map<QString, QString> &PaperExport::stickies()
{
    static const std::map<QString, QString> table = {
        {"red", "#FFD6D6"},  {"orange", "#FFE2C2"}, {"yellow", "#FFF3B0"}, {"green", "#D9F2D0"},
        {"teal", "#CDEFEA"}, {"blue", "#D6E8FF"},   {"purple", "#E6DBFF"}, {"pink", "#FFDBEA"},
        {"gray", "#E8E8ED"}, {"white", "#FFFFFF"},
    };
    return table;
}

// Page colours by name, used by pageFill() for tints that aren't hex colours.
const std::map<QString, QString> &PaperExport::tints()
{
    static const std::map<QString, QString> table = {
        {"white", "#FFFFFF"}, {"cream", "#FBF6E9"}, {"gray", "#F2F2F2"},
        {"blue", "#EEF4FB"},  {"green", "#EFF7EE"}, {"pink", "#FCEFF3"},
    };
    return table;
}

// Writes the shortest plain decimal for HTML and SVG, with a point in any locale, no exponent and
// no trailing zeros.
QString PaperExport::number(double value, int digits)
{
    // At most nine digits keeps the scale well inside 64 bits.
    digits = std::clamp(digits, 0, 9);
    std::int64_t scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // Halves round upward, below zero too: with two digits 0.125 becomes 13 and is written "0.13",
    // while -0.125 becomes -12, "-0.12".
    const double scaled = std::floor(value * double(scale) + 0.5);
    // Stored values are finite and small; anything else is written as zero.
    if (!std::isfinite(scaled) || std::abs(scaled) > 9.2e18)
        return QStringLiteral("0");
    std::int64_t w = std::int64_t(scaled);
    QString out;
    // The sign is written apart because the whole part can be 0: -12 / 100 is 0 and would lose the
    // minus.
    if (w < 0) {
        out += u'-';
        w = -w;
    }
    out += QString::number(w / scale);
    if (const std::int64_t f = w % scale) {
        // The padding keeps zeros after the point: 105 at scale 100 leaves 5, which must read "05"
        // to give "1.05".
        QString fraction = QString::number(f).rightJustified(digits, u'0');
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        out += u'.' + fraction;
    }
    return out;
}

QString PaperExport::escapeHTML(const QString &text, bool apostrophe)
{
    if (apostrophe)
        return HTMLExport::escape(text);
    QString out;
    out.reserve(text.size());
    // One pass over the source text, so the ampersands of entities just written aren't escaped
    // again: "a<b" becomes "a&lt;b".
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\'':
            if (apostrophe) {
                out += QStringLiteral("&#39;");
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

// Flattens the paragraphs into blocks first, since HTMLExport::body() works on a block list rather
// than on nodes.
QString PaperExport::bodyHTML(const std::vector<DocNode> &paragraphs)
{
    std::vector<Block> blocks;
    Blocks::walk(paragraphs, {}, false, false, blocks);
    return HTMLExport::body(blocks, {}, {}, true);
}

// Writes the title, then for each page a heading, a link to the page's picture if there is one,
// and the text boxes in reading order. Ink, shapes and images appear only through that picture.
QString PaperExport::markdown(const std::optional<QString> &title, const DocNode &document,
                              const std::function<std::optional<QString>(int)> &pageImageLink)
{
    // Each piece is rendered as a small document of its own. Its trailing newlines are cut so that
    // the final join alone sets the blank lines between pieces.
    const auto partOf = [](const std::optional<QString> &heading, std::vector<DocNode> children) {
        DocNode doc(QStringLiteral("doc"));
        if (!children.empty())
            doc.content = std::move(children);
        QString text = MarkdownExport::markdown(heading, doc, MarkdownExport::Colors::inlineHTML);
        while (text.endsWith(u'\n'))
            text.chop(1);
        return text;
    };
    QStringList parts;
    if (title)
        parts << partOf(title, {});
    static const DocNode emptyPaper(QStringLiteral("paper"));
    const DocNode &paper = childrenOf(document).empty() ? emptyPaper : childrenOf(document).front();
    int number = 0;
    for (const DocNode &page : childrenOf(paper)) {
        ++number;
        const QString label = labelOf(page, number);
        parts << partOf(std::nullopt, {DocNode(QStringLiteral("heading"), Attrs{{QStringLiteral("level"), 1}},
                                               std::vector<DocNode>{textNode(label)})});
        if (const auto link = pageImageLink ? pageImageLink(number) : std::nullopt) {
            QString escaped;
            // Brackets and backslashes would end or distort the link text, so "A[1]" is written as
            // "A\[1\]".
            for (const QChar c : label) {
                if (c == u'[' || c == u']' || c == u'\\')
                    escaped += u'\\';
                escaped += c;
            }
            parts << QStringLiteral("![") + escaped + QStringLiteral("](") + *link + u')';
        }
        for (const DocNode *box : textBoxesInReadingOrder(page)) {
            // An empty box would add an empty part and with it extra blank lines.
            if (childrenOf(*box).empty())
                continue;
            parts << partOf(std::nullopt, childrenOf(*box));
        }
    }
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral("\n\n")) + u'\n';
}

// No result means the document has no paper. A paper without pages still has a size, A4, and a
// page lacking only one dimension gets just that one from A4.
std::optional<std::pair<double, double>> PaperExport::firstPageSize(const DocNode &document)
{
    const DocNode *paper = PaperNote::paper(document);
    if (!paper)
        return std::nullopt;
    const auto &pages = childrenOf(*paper);
    if (pages.empty())
        return std::pair{a4Width, a4Height};
    return std::pair{numberAttr(pages.front(), "w", a4Width), numberAttr(pages.front(), "h", a4Height)};
}

// Boils the pages down to ordinary headings and paragraphs: the label, a line counting the
// contents, then the text box paragraphs in reading order.
std::optional<DocNode> PaperExport::previewDocument(const DocNode &document)
{
    const DocNode *paper = PaperNote::paper(document);
    if (!paper)
        return std::nullopt;
    std::vector<DocNode> children;
    int number = 0;
    for (const DocNode &page : childrenOf(*paper)) {
        ++number;
        children.emplace_back(QStringLiteral("heading"), Attrs{{QStringLiteral("level"), 2}},
                              std::vector<DocNode>{textNode(labelOf(page, number))});
        // counts, types and nouns share the index k, so a new kind of child needs an entry in all
        // three and a higher loop bound.
        int counts[4] = {0, 0, 0, 0};
        static const char *types[] = {"inkStroke", "paperShape", "paperText", "paperImage"};
        for (const DocNode &child : childrenOf(page))
            for (int k = 0; k < 4; ++k)
                if (child.type == QLatin1String(types[k]))
                    ++counts[k];
        static const char *nouns[][2] = {
            {"ink stroke", "ink strokes"}, {"shape", "shapes"}, {"text box", "text boxes"}, {"picture", "pictures"}};
        QStringList parts;
        // Kinds with a count of zero are skipped. One stroke and two text boxes read "1 ink
        // stroke, 2 text boxes".
        for (int k = 0; k < 4; ++k)
            if (counts[k])
                parts << QStringLiteral("%1 %2").arg(counts[k]).arg(QLatin1String(nouns[k][counts[k] == 1 ? 0 : 1]));
        const QString summary = parts.isEmpty() ? QStringLiteral("Empty page") : parts.join(QStringLiteral(", "));
        children.emplace_back(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>{textNode(summary)});
        for (const DocNode *box : textBoxesInReadingOrder(page))
            for (const DocNode &paragraph : childrenOf(*box))
                children.push_back(paragraph);
    }
    DocNode out(QStringLiteral("doc"));
    if (!children.empty())
        out.content = std::move(children);
    return out;
}

QString PaperExport::page(const QString &title, const std::optional<QString> &subtitle, bool forPrint,
                          const DocNode &document, const PaperDrawingContext &context, const PaperSVGWriting &writer)
{
    static const DocNode emptyPaper(QStringLiteral("paper"));
    const DocNode &paper = childrenOf(document).empty() ? emptyPaper : childrenOf(document).front();
    const auto &pages = childrenOf(paper);
    // The first page sets the sheet size for the whole print job, as there is a single @page rule.
    // Each section still carries its own width and height.
    const QString w0 = num(pages.empty() ? a4Width : numberAttr(pages.front(), "w", a4Width));
    const QString h0 = num(pages.empty() ? a4Height : numberAttr(pages.front(), "h", a4Height));
    // Hides the title and subtitle and starts a new sheet after each page. The last page is exempt
    // so that no blank sheet follows.
    const QString printRules = QStringLiteral(
        "body{margin:0;padding:0;background:#fff}h1.title,.subtitle{display:none}.paper-page{margin:0;box-shadow:none;"
        "break-after:page;page-break-after:always}.paper-page:last-child{break-after:auto;page-break-after:auto}");
    QString out = QStringLiteral(
        "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\">\n<meta name=\"generator\" content=\"TovraNotes\">\n<title>");
    out += title.isEmpty() ? QStringLiteral("Untitled") : escapeHTML(title);
    // The SVG and the text boxes are placed against .paper-page, which needs its position:relative
    // for that. textBoxHTML() relies on transform-origin:0 0, because its matrices turn the box
    // about its top left corner.
    out += QStringLiteral(
        "</title>\n<style>"
        "html{font-size:12pt}body{font:12pt/1.35 -apple-system,BlinkMacSystemFont,\"Segoe UI\",Helvetica,Arial,"
        "sans-serif;margin:2rem auto;padding:0 1rem;color:#1d1d1f;background:#e8e8ed}\n"
        ".subtitle{color:#6e6e73;font-size:.9em;margin-top:-.6rem}\n"
        ".paper-page{position:relative;margin:0 auto 1.5rem;box-shadow:0 1px 4px rgba(0,0,0,.18);overflow:hidden;"
        "background:#fff}.paper-page>svg{position:absolute;left:0;top:0;width:100%;height:100%}\n"
        ".paper-text{position:absolute;box-sizing:border-box;transform-origin:0 0;overflow-wrap:anywhere}"
        ".paper-text>p{margin:0}.paper-text.sticky{padding:6pt;box-shadow:0 1px 3px rgba(0,0,0,.2)}\n");
    // A document made for printing gets the print rules outright; otherwise they wait in a media
    // query, so the page looks normal on screen.
    out += forPrint ? printRules : QStringLiteral("@media print{") + printRules + u'}';
    out += QStringLiteral("@page{size:") + w0 + QStringLiteral("pt ") + h0
        + QStringLiteral("pt;margin:0}</style></head>\n<body class=\"paper-note")
        + (forPrint ? QStringLiteral(" print") : QString()) + QStringLiteral("\">\n");
    if (!title.isEmpty())
        out += QStringLiteral("<h1 class=\"title\">") + escapeHTML(title) + QStringLiteral("</h1>\n");
    if (subtitle && !subtitle->isEmpty())
        out += QStringLiteral("<p class=\"subtitle\">") + escapeHTML(*subtitle) + QStringLiteral("</p>\n");
    const int count = int(pages.size());
    for (int i = 1; i <= count; ++i) {
        const DocNode &page = pages[std::size_t(i - 1)];
        const auto label = stringAttr(page, "label");
        // With a label the section is announced as "Page 2 of 5: Sketch". The joined text is
        // escaped as a whole when it is written.
        const QString suffix = label && !label->isEmpty() ? QStringLiteral(": ") + *label : QString();
        out += QStringLiteral("<section class=\"paper-page\" data-page=\"%1\" style=\"width:").arg(i)
            + num(numberAttr(page, "w", a4Width)) + QStringLiteral("pt;height:") + num(numberAttr(page, "h", a4Height))
            + QStringLiteral("pt\" aria-label=\"")
            + escapeHTML(QStringLiteral("Page %1 of %2").arg(i).arg(count) + suffix) + QStringLiteral("\">");
        out += writer.pageSVG(page, i, paper, context);
        // The boxes come after the SVG, so they lie above the ink. They keep document order here,
        // not reading order, because later boxes cover earlier ones.
        if (!writer.drawsText())
            for (const DocNode &child : childrenOf(page))
                if (child.type == u"paperText")
                    out += textBoxHTML(child);
        out += QStringLiteral("</section>\n");
    }
    return out + QStringLiteral("</body></html>\n");
}

// The viewBox uses the page's own units and the style sheet stretches the SVG over the section, so
// stored coordinates need no scaling.
QString MinimalPaperSVG::pageSVG(const DocNode &page, int number, const DocNode &paper,
                                 const PaperDrawingContext &context) const
{
    const QString w = num(numberAttr(page, "w", a4Width)), h = num(numberAttr(page, "h", a4Height));
    QString out = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ") + w + u' ' + h
        + QStringLiteral("\" aria-hidden=\"true\"><rect width=\"") + w + QStringLiteral("\" height=\"") + h
        + QStringLiteral("\" fill=\"") + pageFill(page) + QStringLiteral("\"/>") + templateSVG(page, paper, number);
    // Later children cover earlier ones, so the document order must be kept. Text boxes are passed
    // over here and left to page().
    for (const DocNode &child : childrenOf(page)) {
        if (child.type == u"inkStroke")
            out += strokeSVG(child, context);
        else if (child.type == u"paperShape")
            out += shapeSVG(child);
        else if (child.type == u"paperImage")
            out += imageSVG(child, context);
    }
    return out + QStringLiteral("</svg>");
}

} // namespace tovra
