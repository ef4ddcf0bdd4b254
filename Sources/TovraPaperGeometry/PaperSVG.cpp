/*
 * Turns one page into a string of SVG markup. The page function asks PaperBackground for the fill,
 * lines and dots, then hands each object to a helper for its kind, which returns one finished
 * element. The strings are joined in painting order, so later objects cover earlier ones. Shapes
 * and stroke outlines share one path writer that works on flat lists of x, y pairs. Nothing is
 * kept between calls apart from constant tables.
 */
#include "TovraPaperGeometry/PaperSVG.h"

#include "TovraMarkup/PaperExport.h"

#include "TovraPaperGeometry/InkOutline.h"
#include "TovraPaperGeometry/PaperTemplate.h"

#include <cmath>

namespace tovra {

namespace {

const QString svgNamespace = QStringLiteral("http://www.w3.org/2000/svg");
const QString xhtmlNamespace = QStringLiteral("http://www.w3.org/1999/xhtml");

QString num(double v) { return PaperSVG::number(v); }

// Content inside the group is drawn from its own origin, so the box corner becomes part of the
// translation. With a transform, the linear part acts about that corner: a box at 100, 50 with tx
// 5 and ty 0 gets 105 and 50 as its last two matrix numbers.
QString placement(double x, double y, const std::optional<PaperTransform> &m)
{
    if (!m)
        return QStringLiteral("translate(") + num(x) + u' ' + num(y) + u')';
    return QStringLiteral("matrix(") + PaperSVG::number6(m->a) + u' ' + PaperSVG::number6(m->b) + u' '
        + PaperSVG::number6(m->c) + u' ' + PaperSVG::number6(m->d) + u' ' + num(x + m->tx) + u' ' + num(y + m->ty)
        + u')';
}

// Gives an open path of barb, tip, barb, with the barbs l behind the tip and h to each side. For a
// tip at 10, 0 coming from 0, 0 with width 1, l is 8 and h is 4, so the path is M2 4L10 0 2 -4.
QString arrowHead(double tx, double ty, double fx, double fy, double width)
{
    const double dx = tx - fx, dy = ty - fy;
    const double length = std::hypot(dx, dy);
    // Coincident ends have no direction, and dividing by the length would put NaN into the path.
    if (length == 0)
        return {};
    const double ux = dx / length, uy = dy / length;
    const double l = std::max(4 * width, 8.0), h = l / 2;
    return PaperSVG::polygonPath({tx - l * ux - h * uy, ty - l * uy + h * ux, tx, ty, tx - l * ux + h * uy,
                                  ty - l * uy - h * ux},
                                 false);
}

QString inlineHTML(const DocNode &node)
{
    if (node.type == u"hardBreak")
        return QStringLiteral("<br/>");
    if (node.type == u"text") {
        QString text = PaperSVG::escape(node.text.value_or(QString()));
        auto has = [&node](const char *mark) {
            if (node.marks)
                for (const MarkNode &m : *node.marks)
                    if (m.type == QLatin1String(mark))
                        return true;
            return false;
        };
        // Listed from innermost to outermost, so the nesting does not depend on the order of the
        // marks: bold italic text gives strong around em either way.
        static const std::pair<const char *, const char *> wraps[] = {
            {"code", "code"}, {"strike", "s"}, {"underline", "u"}, {"italic", "em"}, {"bold", "strong"}};
        for (const auto &[mark, tag] : wraps)
            if (has(mark))
                text = QStringLiteral("<%1>").arg(QLatin1String(tag)) + text + QStringLiteral("</%1>").arg(QLatin1String(tag));
        return text;
    }
    QString out;
    if (node.content)
        for (const DocNode &child : *node.content)
            out += inlineHTML(child);
    return out;
}

QString strokeSVG(const InkStroke &stroke, const PaperSVG::Options &options)
{
    QString transform;
    if (const auto &m = stroke.transform)
        transform = QStringLiteral(" transform=\"matrix(") + PaperSVG::number6(m->a) + u' ' + PaperSVG::number6(m->b)
            + u' ' + PaperSVG::number6(m->c) + u' ' + PaperSVG::number6(m->d) + u' ' + num(m->tx) + u' '
            + num(m->ty) + QStringLiteral(")\"");
    const auto points = StrokePoints::points(stroke, options.geometry.readChunk);
    // Points that cannot be read leave a dashed grey frame at the stored box, so the stroke still
    // shows its place. A box without exactly four numbers collapses to zeros.
    if (!points) {
        const std::vector<double> b = stroke.box.size() == 4 ? stroke.box : std::vector<double>{0, 0, 0, 0};
        return QStringLiteral("<rect x=\"") + num(b[0]) + QStringLiteral("\" y=\"") + num(b[1])
            + QStringLiteral("\" width=\"") + num(b[2]) + QStringLiteral("\" height=\"") + num(b[3])
            + QStringLiteral("\" fill=\"none\" stroke=\"#C8C8C8\" stroke-width=\"0.5\" stroke-dasharray=\"2 2\"")
            + transform + QStringLiteral("/>");
    }
    const InkOutline outline(*points, stroke.brush, stroke.width, stroke.opacity);
    // All polygons go into one path, which is filled once, so a translucent stroke does not darken
    // where its pieces overlap.
    QString data;
    for (const auto &polygon : outline.polygons)
        data += PaperSVG::polygonPath(polygon, true);
    QString out = QStringLiteral("<path d=\"") + data + QStringLiteral("\" fill=\"") + PaperSVG::escape(stroke.color)
        + u'"';
    if (outline.opacity < 1)
        out += QStringLiteral(" fill-opacity=\"") + num(outline.opacity) + u'"';
    if (outline.blend == BrushProfile::Blend::multiply)
        out += QStringLiteral(" style=\"mix-blend-mode:multiply\"");
    return out + transform + QStringLiteral("/>");
}

QString shapeSVG(const PaperShape &shape)
{
    QString out = QStringLiteral("<path d=\"") + PaperSVG::shapePath(shape) + QStringLiteral("\" fill=\"")
        + (shape.fill ? PaperSVG::escape(*shape.fill) : QStringLiteral("none")) + QStringLiteral("\" stroke=\"")
        + PaperSVG::escape(shape.color) + QStringLiteral("\" stroke-width=\"") + num(shape.width)
        + QStringLiteral("\" stroke-linecap=\"round\" stroke-linejoin=\"round\"");
    // This is opacity on the whole element, so fill and outline fade as one and the fill does not
    // show through the inner half of the line.
    if (shape.opacity && *shape.opacity < 1)
        out += QStringLiteral(" opacity=\"") + num(*shape.opacity) + u'"';
    return out + QStringLiteral("/>");
}

QString textSVG(const PaperTextBox &box, const PaperSVG::Options &options)
{
    const double h = PaperHit::textHeight(box, options.geometry);
    QString out = QStringLiteral("<g transform=\"") + placement(box.x, box.y, box.transform) + QStringLiteral("\">");
    if (box.sticky)
        out += QStringLiteral("<rect width=\"") + num(box.width) + QStringLiteral("\" height=\"") + num(h)
            + QStringLiteral("\" fill=\"") + PaperSVG::stickyColor(*box.sticky) + QStringLiteral("\"/>");
    // HTML inside SVG needs its own namespace on the div, or an XML parser would take the tags for
    // unknown SVG elements.
    out += QStringLiteral("<foreignObject width=\"") + num(box.width) + QStringLiteral("\" height=\"") + num(h)
        + QStringLiteral("\"><div xmlns=\"") + xhtmlNamespace + QStringLiteral("\" class=\"")
        + (box.sticky ? QStringLiteral("paper-text sticky") : QStringLiteral("paper-text"))
        + QStringLiteral("\" style=\"box-sizing:border-box;padding:6px;font:12px/1.4 Helvetica, Arial, "
                         "sans-serif;color:#202020\">")
        + (options.textHTML ? options.textHTML(box) : PaperSVG::textHTML(box))
        + QStringLiteral("</div></foreignObject></g>");
    return out;
}

QString imageSVG(const PaperImage &image, const PaperSVG::Options &options)
{
    QString out = QStringLiteral("<g transform=\"") + placement(image.x, image.y, image.transform)
        + QStringLiteral("\"><image href=\"")
        + PaperSVG::escape(options.imageHref ? options.imageHref(image.resourceID) : image.resourceID)
        + QStringLiteral("\" width=\"") + num(image.width) + QStringLiteral("\" height=\"") + num(image.height)
        + QStringLiteral("\" preserveAspectRatio=\"none\">");
    if (image.alt)
        out += QStringLiteral("<title>") + PaperSVG::escape(*image.alt) + QStringLiteral("</title>");
    return out + QStringLiteral("</image></g>");
}

} // namespace

// Two decimals suit positions, but matrix coefficients multiply them: an error of 0.005 in a
// coefficient moves a point at 600 by 3, while at six decimals the shift stays below 0.001.
QString PaperSVG::number(double v) { return PaperExport::number(v, 2); }
QString PaperSVG::number6(double v) { return PaperExport::number(v, 6); }

QString PaperSVG::escape(const QString &text) { return PaperExport::escapeHTML(text, false); }

const std::map<QString, QString> &PaperSVG::stickyColors()
{
    static const std::map<QString, QString> table = {
        {"red", "#FFD6D1"},    {"orange", "#FFE2BF"}, {"yellow", "#FFF3B0"}, {"green", "#D9F2D0"},
        {"teal", "#CDEFEA"},   {"blue", "#D6E8FF"},   {"purple", "#E8DDFB"}, {"pink", "#FDDDEB"},
        {"gray", "#E6E6E6"},   {"white", "#FFFFFF"},
    };
    return table;
}

QString PaperSVG::stickyColor(const QString &name)
{
    const auto it = stickyColors().find(name);
    // The fallback repeats the table's yellow by value, so the two have to be changed together.
    return it == stickyColors().end() ? QStringLiteral("#FFF3B0") : it->second;
}

// Reads a flat list of x, y pairs: 0, 0, 10, 0, 10, 5 closed gives M0 0L10 0 10 5Z. One L serves
// the remaining points, since SVG treats further pairs as more line segments. A leftover odd
// number is ignored.
QString PaperSVG::polygonPath(const std::vector<double> &p, bool closed)
{
    if (p.size() < 2)
        return {};
    QString out = u'M' + num(p[0]) + u' ' + num(p[1]);
    if (p.size() > 3) {
        out += u'L';
        for (std::size_t i = 2; i + 1 < p.size(); i += 2) {
            if (i > 2)
                out += u' ';
            out += num(p[i]) + u' ' + num(p[i + 1]);
        }
    }
    if (closed)
        out += u'Z';
    return out;
}

QString PaperSVG::shapePath(const PaperShape &shape)
{
    // The curve builder gets the points only when there are four, each with at least two numbers;
    // an ellipse that fails this is drawn as a plain polygon.
    bool pairs = true;
    for (const auto &p : shape.points)
        pairs = pairs && p.size() >= 2;
    if (shape.shape == u"ellipse" && shape.points.size() == 4 && pairs) {
        const auto e = PaperMath::ellipseBeziers(shape.points);
        QString out = u'M' + num(e[0]) + u' ' + num(e[1]);
        // The list holds a start point and then three points for each of four curves, so the last
        // index read is 2 + 3 * 6 + 5 = 25.
        for (int c = 0; c < 4; ++c) {
            out += u'C';
            for (int k = 0; k < 6; ++k)
                out += (k ? QStringLiteral(" ") : QString()) + num(e[std::size_t(2 + c * 6 + k)]);
        }
        return out + u'Z';
    }
    std::vector<double> flat;
    for (const auto &p : shape.points) {
        // A point without exactly two numbers becomes 0, 0 instead of being skipped, which keeps
        // two numbers per point and the indices used for arrow heads valid.
        const bool pair = p.size() == 2;
        flat.push_back(pair ? p[0] : 0);
        flat.push_back(pair ? p[1] : 0);
    }
    const bool open = shape.shape == u"line" || shape.shape == u"arrow" || shape.points.size() < 3;
    QString out = polygonPath(flat, !open);
    if (open && shape.points.size() == 2) {
        // An explicit heads value wins over the default, so an arrow can be drawn without a head
        // and a line with one. The default is an end head for arrows and none for lines.
        const QString heads = shape.heads.value_or(shape.shape == u"arrow" ? QStringLiteral("end") : QString());
        if (heads == u"end" || heads == u"both")
            out += arrowHead(flat[2], flat[3], flat[0], flat[1], shape.width);
        if (heads == u"start" || heads == u"both")
            out += arrowHead(flat[0], flat[1], flat[2], flat[3], shape.width);
    }
    return out;
}

QString PaperSVG::textHTML(const PaperTextBox &box)
{
    static const QStringList alignments = {"left", "center", "right", "justify"};
    QString out;
    for (const DocNode &paragraph : box.paragraphs) {
        QString style = QStringLiteral("margin:0");
        if (const JSONValue *align = paragraph.attr(QStringLiteral("textAlign")))
            if (const auto s = align->stringValue(); s && alignments.contains(*s))
                style += QStringLiteral(";text-align:") + *s;
        QString content = inlineHTML(paragraph);
        // An empty paragraph would collapse to no height, so a break holds its line open.
        if (content.isEmpty())
            content = QStringLiteral("<br/>");
        out += QStringLiteral("<p style=\"") + style + QStringLiteral("\">") + content + QStringLiteral("</p>");
    }
    return out;
}

QString PaperSVG::page(const PaperPage &page, const Options &options)
{
    const QString w = num(page.width), h = num(page.height);
    QStringList lines;
    lines << QStringLiteral("<svg xmlns=\"") + svgNamespace + QStringLiteral("\" class=\"paper-page\" viewBox=\"0 0 ")
                 + w + u' ' + h + QStringLiteral("\" width=\"") + w + QStringLiteral("\" height=\"") + h
                 + QStringLiteral("\">");
    const PaperBackground background(page);
    lines << QStringLiteral("<rect width=\"") + w + QStringLiteral("\" height=\"") + h + QStringLiteral("\" fill=\"")
                 + background.fill + QStringLiteral("\"/>");
    for (const auto &set : background.lines) {
        QString data;
        for (std::size_t i = 0; i + 3 < set.segments.size(); i += 4)
            data += u'M' + num(set.segments[i]) + u' ' + num(set.segments[i + 1]) + u'L' + num(set.segments[i + 2])
                + u' ' + num(set.segments[i + 3]);
        if (data.isEmpty())
            continue;
        QString line = QStringLiteral("<path d=\"") + data + QStringLiteral("\" fill=\"none\" stroke=\"") + set.color
            + QStringLiteral("\" stroke-width=\"") + num(set.width) + u'"';
        if (set.opacity)
            line += QStringLiteral(" stroke-opacity=\"") + num(*set.opacity) + u'"';
        lines << line + QStringLiteral("/>");
    }
    if (background.dots && background.dots->centres.size() >= 2) {
        const double r = background.dots->r;
        // An arc whose ends coincide is not drawn, so a dot is made of two half circles. The moves
        // are relative, which lets one string serve every dot: with r 0.85 a dot at 20, 20 starts
        // at 19.15, 20, goes 1.7 right and comes back.
        const QString arc = u'a' + num(r) + u' ' + num(r) + QStringLiteral(" 0 1 0 ") + num(2 * r) + QStringLiteral(" 0a")
            + num(r) + u' ' + num(r) + QStringLiteral(" 0 1 0 ") + num(-2 * r) + QStringLiteral(" 0");
        QString data;
        const auto &c = background.dots->centres;
        for (std::size_t i = 0; i + 1 < c.size(); i += 2)
            data += u'M' + num(c[i] - r) + u' ' + num(c[i + 1]) + arc;
        lines << QStringLiteral("<path d=\"") + data + QStringLiteral("\" fill=\"") + background.dots->color
                     + QStringLiteral("\"/>");
    }
    // The last branch dereferences the image without a test, so an object that is not ink, shape
    // or text must hold a picture. A new kind needs its branch before it.
    for (const PaperObject &object : page.objects) {
        if (const InkStroke *s = object.ink())
            lines << strokeSVG(*s, options);
        else if (const PaperShape *shape = object.shape())
            lines << shapeSVG(*shape);
        else if (const PaperTextBox *t = object.text())
            lines << textSVG(*t, options);
        else
            lines << imageSVG(*object.image(), options);
    }
    lines << QStringLiteral("</svg>");
    return lines.join(u'\n');
}

} // namespace tovra
