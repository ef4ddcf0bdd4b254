/*
 * Paints a paper page, or one object of it, with the QPainter it is given: background fill,
 * template lines and dots, then the objects in list order, so later ones cover earlier ones. Both
 * public draw() forms end in drawObject(), which picks the routine for the object's kind. Ink
 * outlines and the geometry context come from the shared ink cache, pictures and styled text from
 * two callbacks. The routine for each kind saves the painter and restores it before returning, so
 * one object's transform, clip or opacity doesn't reach the next.
 */
#include "TovraPaperEngine/PaperRenderer.h"

#include "TovraPaperGeometry/PaperSVG.h"
#include "TovraPaperGeometry/PaperTemplate.h"
#include "TovraPaperEngine/PaperDamage.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <cmath>

namespace tovra {

QColor PaperPalette::white()
{
    static const QColor color = QColor::fromRgbF(1, 1, 1, 1);
    return color;
}

// Stands in for template colours that can't be read, and marks missing ink and pictures without a
// bitmap.
QColor PaperPalette::placeholder()
{
    static const QColor color = QColor::fromRgbF(0.5f, 0.55f, 0.62f, 0.35f);
    return color;
}

// Accepts exactly "#rrggbb". "#3366CC" is read as 0x3366CC and split into 0x33, 0x66 and 0xCC; the
// short form "#36C" gives nothing, and the caller picks the fallback.
std::optional<QColor> PaperPalette::rgb(QStringView hex)
{
    if (hex.size() != 7 || hex[0] != u'#')
        return std::nullopt;
    bool ok = false;
    const uint value = hex.mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // toUInt() in base 16 also takes a "0x" prefix, a sign or surrounding spaces, so "#0x12AB"
    // would pass without this check.
    for (QChar c : hex.mid(1))
        if (!c.isDigit() && !QStringView(u"abcdefABCDEF").contains(c))
            return std::nullopt;
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QColor PaperPalette::tint(const std::optional<QString> &name)
{
    return rgb(PaperBackground::tintColor(name)).value_or(white());
}

QColor PaperPalette::sticky(const QString &name) { return rgb(PaperSVG::stickyColor(name)).value_or(white()); }

// `images` and `text` may be empty functions and are tested before use; the cache is used without
// a test and must not be null.
PaperRenderer::PaperRenderer(std::shared_ptr<PaperInkCache> cache, Images images, TextDrawer text)
    : m_cache(std::move(cache)), m_images(std::move(images)), m_text(std::move(text))
{
}

namespace {

void drawTemplate(const PaperBackground &background, QPainter &painter, const QRectF &rect)
{
    const QRectF area = rect.adjusted(-2, -2, 2, 2);
    painter.save();
    for (const PaperBackground::Lines &group : background.lines) {
        QColor color = PaperPalette::rgb(group.color).value_or(PaperPalette::placeholder());
        if (group.opacity)
            color.setAlphaF(float(*group.opacity));
        QPainterPath lines;
        std::vector<QRectF> bars;
        const auto &s = group.segments;
        // Segments lie flat as x1, y1, x2, y2; an incomplete group at the end is ignored.
        for (std::size_t i = 0; i + 3 < s.size(); i += 4) {
            const double x1 = s[i], y1 = s[i + 1], x2 = s[i + 2], y2 = s[i + 3];
            // A level or upright line has a box with no area, which QRectF::intersects() never
            // counts as overlapping. The extra unit on each side gives it some.
            const QRectF box = QRectF(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1))
                                   .adjusted(-1, -1, 1, 1);
            if (!box.intersects(area))
                continue;
            // Upright and level lines become filled bars centred on the line: one at x = 100 with
            // width 0.5 covers 99.75 to 100.25. Other lines are gathered in a path and stroked
            // with a pen.
            if (x1 == x2 && y1 != y2)
                bars.emplace_back(x1 - group.width / 2, std::min(y1, y2), group.width, std::abs(y2 - y1));
            else if (y1 == y2 && x1 != x2)
                bars.emplace_back(std::min(x1, x2), y1 - group.width / 2, std::abs(x2 - x1), group.width);
            else {
                lines.moveTo(x1, y1);
                lines.lineTo(x2, y2);
            }
        }
        if (!lines.isEmpty()) {
            painter.setPen(QPen(color, group.width));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(lines);
        }
        if (!bars.empty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRects(bars.data(), int(bars.size()));
        }
    }
    if (background.dots) {
        QPainterPath dots;
        // With the default odd-even rule, places where two dots overlap would be left unfilled.
        dots.setFillRule(Qt::WindingFill);
        const double r = background.dots->r;
        const auto &c = background.dots->centres;
        // Only the centre is tested. The 2-unit margin of `area` keeps dots with a radius up to 2
        // whose centre lies just outside the rectangle.
        for (std::size_t i = 0; i + 1 < c.size(); i += 2)
            if (area.contains(c[i], c[i + 1]))
                dots.addEllipse(QRectF(c[i] - r, c[i + 1] - r, 2 * r, 2 * r));
        painter.fillPath(dots, PaperPalette::rgb(background.dots->color).value_or(PaperPalette::placeholder()));
    }
    painter.restore();
}

// Strokes open V-shaped heads with the pen and empty brush the caller has set. An arrow without
// `heads` gets one at its end; a value other than "start", "end" or "both" gives none.
void strokeHeads(QPainter &painter, const PaperShape &shape, const std::vector<QPointF> &pts)
{
    if (pts.size() != 2 || (shape.shape != u"arrow" && !shape.heads))
        return;
    const QString h = shape.heads.value_or(QStringLiteral("end"));
    std::vector<std::pair<QPointF, QPointF>> heads;
    if (h == u"end" || h == u"both")
        heads.emplace_back(pts[0], pts[1]);
    if (h == u"start" || h == u"both")
        heads.emplace_back(pts[1], pts[0]);
    // With width 2, s is 8. For a line from (0, 0) to (100, 0), the head runs from (92, 4.8)
    // through the tip to (92, -4.8).
    const double s = std::max(4 * shape.width, 8.0);
    QPainterPath path;
    for (const auto &[from, to] : heads) {
        const QPointF d = to - from;
        // The lower bound avoids dividing by zero when both points coincide; the head then shrinks
        // to a single point.
        const double length = std::max(std::hypot(d.x(), d.y()), 1e-9);
        const QPointF u = d / length;
        const QPointF b = to - s * u;
        path.moveTo(b.x() - 0.6 * s * u.y(), b.y() + 0.6 * s * u.x());
        path.lineTo(to);
        path.lineTo(b.x() + 0.6 * s * u.y(), b.y() - 0.6 * s * u.x());
    }
    painter.drawPath(path);
}

// Entries that aren't a pair of numbers are skipped, so the count tested by path() and
// strokeHeads() is that of the usable points.
std::vector<QPointF> shapePoints(const PaperShape &shape)
{
    std::vector<QPointF> pts;
    for (const auto &p : shape.points)
        if (p.size() == 2)
            pts.emplace_back(p[0], p[1]);
    return pts;
}

} // namespace

void PaperRenderer::draw(const PaperPage &page, QPainter &painter, const QRectF &rect) const
{
    const QRectF r = rect.intersected(QRectF(0, 0, page.width, page.height));
    if (r.isNull() || r.isEmpty())
        return;
    painter.save();
    // Objects are drawn whole even when only part of them lies in the rectangle, so the clip cuts
    // them. Intersecting keeps a clip the caller has already set.
    painter.setClipRect(r, Qt::IntersectClip);
    const PaperBackground background(page);
    {
        // A plain fill: an antialiased one blends every pixel of the tile by its coverage.
        const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(r, PaperPalette::rgb(background.fill).value_or(PaperPalette::white()));
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
    }
    drawTemplate(background, painter, r);
    const QRectF cull = r.adjusted(-1, -1, 1, 1);
    // Fetched once and used for both culling and drawing, so text heights come from the same
    // context in both.
    const PaperGeometryContext geometry = m_cache->geometryContext();
    for (const PaperObject &object : page.objects) {
        const auto bounds = PaperMath::bounds(PaperHit::corners(object, geometry));
        if (!bounds)
            continue;
        // Closed rectangles: an object touching the culling edge is drawn.
        if (bounds->x > cull.right() || bounds->x + bounds->w < cull.left() || bounds->y > cull.bottom()
            || bounds->y + bounds->h < cull.top())
            continue;
        drawObject(object, page.id, painter, geometry);
    }
    painter.restore();
}

// Draws without background, clipping or culling; the caller sets up the painter for page
// coordinates.
void PaperRenderer::draw(const PaperObject &object, const QString &page, QPainter &painter) const
{
    drawObject(object, page, painter, m_cache->geometryContext());
}

void PaperRenderer::drawObject(const PaperObject &object, const QString &page, QPainter &painter,
                               const PaperGeometryContext &geometry) const
{
    if (const InkStroke *ink = object.ink())
        drawInk(*ink, page, painter);
    else if (const PaperShape *shape = object.shape())
        drawShape(*shape, painter);
    else if (const PaperTextBox *box = object.text())
        drawText(*box, painter, geometry);
    else if (const PaperImage *image = object.image())
        drawImage(*image, painter);
}

// Ink with no outline that isn't known to be missing draws nothing; only ink known to be missing
// gets the dashed box.
void PaperRenderer::drawInk(const InkStroke &stroke, const QString &page, QPainter &painter) const
{
    painter.save();
    if (stroke.transform)
        painter.setTransform(PaperBounds::affine(*stroke.transform), true);
    if (const auto drawn = m_cache->outline(stroke, page)) {
        const QColor color = PaperPalette::rgb(stroke.color).value_or(QColor(Qt::black));
        painter.setOpacity(drawn->outline.opacity);
        painter.setCompositionMode(drawn->outline.blend == BrushProfile::Blend::multiply
                                       ? QPainter::CompositionMode_Multiply
                                       : QPainter::CompositionMode_SourceOver);
        if (drawn->outline.polygons.size() > 1 && drawn->outline.opacity < 1) {
            // A layer of its own, so the overlapping pieces of a translucent stroke don't darken
            // each other; composited with the stroke's opacity and blend.
            const QTransform world = painter.worldTransform();
            // The layer covers just the pixels the stroke can reach: its mapped bounds plus one
            // pixel for soft edges, cut to the clip and the device. This keeps a long stroke from
            // allocating a huge image at high zoom.
            QRect device = world.mapRect(drawn->path.boundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
            // clipBoundingRect() is in logical coordinates, so it needs the same mapping to pixels
            // as the path.
            if (painter.hasClipping())
                device &= world.mapRect(painter.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
            if (painter.device())
                device &= QRect(0, 0, painter.device()->width(), painter.device()->height());
            if (!device.isEmpty()) {
                QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
                layer.fill(Qt::transparent);
                {
                    QPainter inner(&layer);
                    inner.setRenderHint(QPainter::Antialiasing, painter.testRenderHint(QPainter::Antialiasing));
                    // Applies the painter's transform first, then the shift. With the layer's
                    // corner at (300, 200), a point that falls on pixel (310, 205) lands at (10,
                    // 5) in the layer.
                    inner.setTransform(world * QTransform::fromTranslate(-device.x(), -device.y()));
                    inner.fillPath(drawn->path, color);
                }
                // The layer is already in pixels, so a transform left in place would be applied
                // twice. Opacity and composition mode stay set and act on the layer as a whole.
                painter.resetTransform();
                painter.drawImage(device.topLeft(), layer);
            }
        } else {
            painter.fillPath(drawn->path, color);
        }
    } else if (m_cache->isMissing(stroke) && stroke.box.size() == 4) {
        QPen pen(PaperPalette::placeholder(), 1);
        pen.setDashPattern({3, 3});
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(stroke.box[0], stroke.box[1], stroke.box[2], stroke.box[3]));
    }
    painter.restore();
}

// Fewer than two usable points give an empty path. A line or arrow uses only the first two points;
// other shapes become a closed polygon through their points, apart from the four-point ellipse.
QPainterPath PaperRenderer::path(const PaperShape &shape)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const std::vector<QPointF> pts = shapePoints(shape);
    if (pts.size() < 2)
        return path;
    if (shape.shape == u"line" || shape.shape == u"arrow") {
        path.moveTo(pts[0]);
        path.lineTo(pts[1]);
        return path;
    }
    if (shape.shape == u"ellipse" && pts.size() == 4) {
        // Maps the unit circle into the parallelogram of the corner points, so turned or slanted
        // ellipses work too. Corners (0, 0), (100, 0), (100, 40) and (0, 40) give half axes (50,
        // 0) and (0, 20) around centre (50, 20).
        const QPointF ab = (pts[1] - pts[0]) / 2, cd = (pts[3] - pts[0]) / 2, t = (pts[0] + pts[2]) / 2;
        QPainterPath circle;
        circle.addEllipse(QPointF(0, 0), 1, 1);
        return QTransform(ab.x(), ab.y(), cd.x(), cd.y(), t.x(), t.y()).map(circle);
    }
    path.moveTo(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i]);
    path.closeSubpath();
    return path;
}

void PaperRenderer::drawShape(const PaperShape &shape, QPainter &painter) const
{
    painter.save();
    painter.setOpacity(shape.opacity.value_or(1));
    const QPainterPath p = path(shape);
    // Filled before the outline so that the outline's inner half isn't covered. An unreadable fill
    // colour leaves the shape unfilled, while an unreadable line colour becomes black.
    if (shape.fill && shape.shape != u"line" && shape.shape != u"arrow")
        if (const auto fill = PaperPalette::rgb(*shape.fill))
            painter.fillPath(p, *fill);
    QPen pen(PaperPalette::rgb(shape.color).value_or(QColor(Qt::black)), shape.width, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(p);
    strokeHeads(painter, shape, shapePoints(shape));
    painter.restore();
}

// Joins the text of nested nodes without separators and puts a line feed between paragraphs: one
// holding "Buy " and "milk", then one holding "eggs", give "Buy milk\neggs". A node's own text
// takes precedence over its children.
QString PaperRenderer::plainText(const PaperTextBox &box)
{
    std::function<QString(const DocNode &)> textOf = [&](const DocNode &node) -> QString {
        if (node.text)
            return *node.text;
        QString joined;
        if (node.content)
            for (const DocNode &child : *node.content)
                joined += textOf(child);
        return joined;
    };
    QStringList paragraphs;
    for (const DocNode &p : box.paragraphs)
        paragraphs << textOf(p);
    return paragraphs.join(u'\n');
}

void PaperRenderer::drawText(const PaperTextBox &box, QPainter &painter, const PaperGeometryContext &geometry) const
{
    painter.save();
    painter.setTransform(PaperBounds::drawingTransform(PaperObject(box)), true);
    const double w = box.width;
    const double h = PaperHit::textHeight(box, geometry);
    if (box.sticky)
        painter.fillRect(QRectF(0, 0, w, h), PaperPalette::sticky(*box.sticky));
    if (m_text) {
        // Saved separately so that whatever the callback changes on the painter is undone before
        // the plain drawing below, which runs when it returns false.
        painter.save();
        const bool drawn = m_text(box, painter, QRectF(0, 0, w, h));
        painter.restore();
        if (drawn) {
            painter.restore();
            return;
        }
    }
    const QString text = plainText(box);
    if (!text.isEmpty()) {
        // Starts 4 points below the top, 4 from the sides, and may run on to twice the height.
        const QRectF area(4, 4, w - 8, 2 * h - 4);
        // The desktop's text face, the one the box's editor types in, so a box reads the same
        // while typed and once drawn.
        QFont font;
        font.setPixelSize(14);
        painter.setClipRect(area, Qt::IntersectClip);
        painter.setPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f, 1));
        painter.setFont(font);
        // The layout breaks lines only at line separators, not at the paragraphs' line feeds.
        QTextLayout layout(QString(text).replace(u'\n', QChar::LineSeparator), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // A box narrower than 8 makes the area's width negative; the line width is held at
            // zero.
            line.setLineWidth(std::max(area.width(), 0.0));
            line.setPosition(QPointF(0, y));
            y += line.height();
            // Tested after the line is placed, so the line that crosses the bottom is still drawn
            // and the clip cuts it. With h = 30 the area is 56 high; lines of 17 end at 17, 34, 51
            // and 68, and the fourth is the last.
            if (y > area.height())
                break;
        }
        layout.endLayout();
        layout.draw(&painter, area.topLeft());
    }
    painter.restore();
}

// Tells whether each image on the page has a usable bitmap now. A page without images gives true;
// without an image callback, a page with one gives false.
bool PaperRenderer::hasPictures(const PaperPage &page) const
{
    for (const PaperObject &object : page.objects)
        if (const PaperImage *image = object.image()) {
            const std::optional<QImage> bitmap = m_images ? m_images(image->resourceID) : std::nullopt;
            if (!bitmap || bitmap->isNull())
                return false;
        }
    return true;
}

void PaperRenderer::drawImage(const PaperImage &image, QPainter &painter) const
{
    painter.save();
    painter.setTransform(PaperBounds::drawingTransform(PaperObject(image)), true);
    const QRectF frame(0, 0, image.width, image.height);
    std::optional<QImage> bitmap;
    if (m_images)
        bitmap = m_images(image.resourceID);
    if (bitmap && !bitmap->isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Stretches the bitmap to the frame's width and height without keeping its proportions.
        painter.drawImage(frame, *bitmap);
    } else {
        painter.fillRect(frame, PaperPalette::placeholder());
    }
    painter.restore();
}

} // namespace tovra
