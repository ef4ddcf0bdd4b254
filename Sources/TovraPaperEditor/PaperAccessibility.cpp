/*
 * Puts a paper page into words for assistive tools. `pageLabel` sums up a whole page, `elements`
 * lists its parts with their frames and ids, and `selectionAnnouncement` speaks a selection. The
 * last two share `description`, so an object other than ink is worded the same in the list and
 * when selected alone. Nothing is stored between calls; each result is built from the objects
 * passed in.
 */
#include "TovraPaperEditor/PaperAccessibility.h"

#include "TovraPaperEngine/PaperRenderer.h"

#include <algorithm>
#include <cmath>

namespace tovra {

// Only exactly 1 takes the singular, so 0 gives "0 strokes".
QString PaperAccessibility::count(qsizetype n, const QString &singular, const QString &plural)
{
    return n == 1 ? QStringLiteral("1 ") + singular : QString::number(n) + u' ' + plural;
}

QString PaperAccessibility::templateName(const std::optional<QString> &templateName)
{
    static const std::map<QString, QString> names = {{QStringLiteral("ruled"), QStringLiteral("ruled")},
                                                     {QStringLiteral("grid"), QStringLiteral("grid")},
                                                     {QStringLiteral("dot"), QStringLiteral("dotted")},
                                                     {QStringLiteral("engineering"), QStringLiteral("engineering grid")}};
    // A missing name and one not in the table both read as "blank".
    if (templateName)
        if (const auto found = names.find(*templateName); found != names.end())
            return found->second;
    return QStringLiteral("blank");
}

QString PaperAccessibility::pageLabel(const PaperPage &page, qsizetype index, qsizetype total, bool loading)
{
    QStringList parts;
    // The index counts from zero, so index 1 of 5 reads "Page 2 of 5".
    parts << QStringLiteral("Page %1 of %2").arg(index + 1).arg(total);
    if (page.label)
        parts << *page.label;
    parts << templateName(page.templateName);
    if (page.bookmark)
        parts << QStringLiteral("bookmarked");
    // Leaves before the objects are looked at, so a page still loading is never announced as empty
    // or with a partial count.
    if (loading)
        return (parts << QStringLiteral("loading")).join(QStringLiteral(", "));
    qsizetype ink = 0, boxes = 0, stickies = 0, shapes = 0, pictures = 0;
    for (const PaperObject &object : page.objects) {
        if (object.ink())
            ++ink;
        else if (object.shape())
            ++shapes;
        else if (object.image())
            ++pictures;
        else if (object.text()->sticky)
            ++stickies;
        else
            ++boxes;
    }
    if (page.objects.empty())
        parts << QStringLiteral("empty");
    // Kinds with no objects are left out, giving for example "Page 2 of 5, ruled, bookmarked, 1
    // ink stroke, 3 shapes".
    const auto add = [&](qsizetype n, const char *one, const char *many) {
        if (n > 0)
            parts << count(n, QLatin1String(one), QLatin1String(many));
    };
    add(ink, "ink stroke", "ink strokes");
    add(boxes, "text box", "text boxes");
    add(stickies, "sticky note", "sticky notes");
    add(shapes, "shape", "shapes");
    add(pictures, "picture", "pictures");
    return parts.join(QStringLiteral(", "));
}

QString PaperAccessibility::shapeName(const QString &kind)
{
    static const std::map<QString, QString> names = {
        {QStringLiteral("line"), QStringLiteral("Line")},         {QStringLiteral("arrow"), QStringLiteral("Arrow")},
        {QStringLiteral("rect"), QStringLiteral("Rectangle")},    {QStringLiteral("ellipse"), QStringLiteral("Ellipse")},
        {QStringLiteral("triangle"), QStringLiteral("Triangle")}, {QStringLiteral("diamond"), QStringLiteral("Diamond")}};
    const auto found = names.find(kind);
    return found != names.end() ? found->second : QStringLiteral("Shape");
}

// Names the start and end sides of a movement, with y growing downwards. A direction counts as
// straight when one distance is at least twice the other: 10 across and 5 down is "left" to
// "right", while 10 across and 6 down is "top left" to "bottom right". No movement at all falls
// into the first case and reads as left to right.
std::pair<QString, QString> PaperAccessibility::direction(double dx, double dy)
{
    if (2 * std::abs(dy) <= std::abs(dx))
        return dx >= 0 ? std::pair(QStringLiteral("left"), QStringLiteral("right"))
                       : std::pair(QStringLiteral("right"), QStringLiteral("left"));
    if (2 * std::abs(dx) <= std::abs(dy))
        return dy >= 0 ? std::pair(QStringLiteral("top"), QStringLiteral("bottom"))
                       : std::pair(QStringLiteral("bottom"), QStringLiteral("top"));
    const QString start = (dy >= 0 ? QStringLiteral("top ") : QStringLiteral("bottom "))
                          + (dx >= 0 ? QStringLiteral("left") : QStringLiteral("right"));
    const QString end = (dy >= 0 ? QStringLiteral("bottom ") : QStringLiteral("top "))
                        + (dx >= 0 ? QStringLiteral("right") : QStringLiteral("left"));
    return {start, end};
}

QString PaperAccessibility::shapeDescription(const PaperShape &shape)
{
    QString text = shapeName(shape.shape);
    // Only a line or arrow with exactly two complete points gets a direction; otherwise the name
    // stands alone. An arrow from (0, 0) to (0, 50) reads "Arrow from top to bottom".
    if ((shape.shape == QLatin1String("line") || shape.shape == QLatin1String("arrow")) && shape.points.size() == 2
        && shape.points[0].size() == 2 && shape.points[1].size() == 2) {
        const auto [from, to] = direction(shape.points[1][0] - shape.points[0][0], shape.points[1][1] - shape.points[0][1]);
        text += QStringLiteral(" from ") + from + QStringLiteral(" to ") + to;
    }
    if (shape.sourceInk)
        text += QStringLiteral(", recognised from ink");
    return text;
}

QString PaperAccessibility::description(const PaperObject &object)
{
    if (const InkStroke *ink = object.ink())
        return ink->brush == QLatin1String("highlighter") ? QStringLiteral("Highlight")
                                                          : QStringLiteral("Handwriting stroke");
    if (const PaperShape *shape = object.shape())
        return shapeDescription(*shape);
    if (const PaperTextBox *box = object.text()) {
        const QString text = PaperRenderer::plainText(*box);
        // A sticky note also speaks its sticky value before the text, and a box without text says
        // "empty", so the colon is always followed by something.
        return (box->sticky ? QStringLiteral("Sticky note, ") + *box->sticky : QStringLiteral("Text box"))
               + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("empty") : text);
    }
    const PaperImage *image = object.image();
    return image->alt ? QStringLiteral("Picture: ") + *image->alt : QStringLiteral("Picture");
}

namespace {

// Gives the upright rectangle around the corners, or an empty one when they have no bounds.
QRectF rectOf(const std::vector<double> &corners)
{
    const std::optional<PaperRect> r = PaperMath::bounds(corners);
    return r ? QRectF(r->x, r->y, r->w, r->h) : QRectF();
}

} // namespace

std::vector<PaperAccessibility::Element> PaperAccessibility::elements(const PaperPage &page,
                                                                      const PaperGeometryContext &geometry)
{
    // Strokes are gathered apart from the rest, because a page of handwriting would otherwise give
    // one element per stroke.
    std::vector<PaperObject> strokes;
    std::vector<Element> others;
    for (const PaperObject &object : page.objects) {
        if (object.ink())
            strokes.push_back(object);
        else
            others.push_back({description(object), rectOf(PaperHit::corners(object, geometry)), {object.id()}});
    }
    std::stable_sort(others.begin(), others.end(), [](const Element &a, const Element &b) {
        if (std::abs(a.frame.top() - b.frame.top()) > 1)
            return a.frame.top() < b.frame.top();
        return a.frame.left() < b.frame.left();
    });
    std::vector<Element> result;
    // All strokes become a single element placed first, framed by their common bounds. Without
    // bounds there is no handwriting element.
    if (!strokes.empty())
        if (const std::optional<PaperRect> bounds = PaperHit::bounds(strokes, geometry)) {
            Element handwriting{QStringLiteral("Handwriting, ") + count(qsizetype(strokes.size()), QStringLiteral("stroke"),
                                                                        QStringLiteral("strokes")),
                                QRectF(bounds->x, bounds->y, bounds->w, bounds->h),
                                {}};
            // Keeps the id of each stroke, so the one element still stands for all of them.
            for (const PaperObject &s : strokes)
                handwriting.ids.push_back(s.id());
            result.push_back(std::move(handwriting));
        }
    result.insert(result.end(), others.begin(), others.end());
    return result;
}

QString PaperAccessibility::selectionAnnouncement(const std::vector<PaperObject> &objects)
{
    // One object is described in full, while several are only counted, as in "Selected 3 objects".
    if (objects.empty())
        return QStringLiteral("Nothing selected");
    if (objects.size() == 1)
        return QStringLiteral("Selected: ") + description(objects.front());
    return QStringLiteral("Selected ") + count(qsizetype(objects.size()), QStringLiteral("object"), QStringLiteral("objects"));
}

} // namespace tovra
