/*
 * Converts a paper document between its generic node tree and typed pages, strokes, shapes, text
 * boxes and images, and supplies the affine math and preset tables they use. Reading goes down
 * from Paper through PaperPage to PaperObject, which picks the payload type by node type; writing
 * goes back up the same way. A missing required attribute makes that one item none, and its parent
 * leaves it out, while optional attributes simply stay unset. Readers and writers use the same
 * short attribute keys, so a key must change on both sides together.
 */
#include "TovraPaperModel/PaperModel.h"

#include "TovraFoundation/ID.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace tovra {

namespace {

using Array = JSONValue::Array;

// Every stroke read asks several times: no string is made for the key, and since a node has a
// handful of attributes, a scan that compares lengths first beats a search that compares texts.
const JSONValue *get(const Attrs &attrs, const char *key)
{
    const QLatin1String k(key);
    for (const auto &[name, value] : attrs) {
        if (name.size() == k.size() && name == k)
            return &value;
    }
    return nullptr;
}

// Returns a reference, so a node without attributes needs an object that outlives the call; the
// shared empty static serves for that and must stay empty.
const Attrs &attrsOf(const DocNode &node)
{
    static const Attrs none;
    return node.attrs ? *node.attrs : none;
}

// Same arrangement as attrsOf: a node without content reads as an empty list, so callers can loop
// without checking.
const std::vector<DocNode> &childrenOf(const DocNode &node)
{
    static const std::vector<DocNode> none;
    return node.content ? *node.content : none;
}

// A missing key and a value that yields no string give the same none, so callers can't tell the
// two apart.
std::optional<QString> string(const Attrs &a, const char *key)
{
    const JSONValue *v = get(a, key);
    return v ? v->stringValue() : std::nullopt;
}

std::optional<double> number(const Attrs &a, const char *key)
{
    const JSONValue *v = get(a, key);
    return v ? v->numberValue() : std::nullopt;
}

// An absent or non-boolean value reads as false, which is why PaperPage::node writes its flags
// just when they are true.
bool flag(const Attrs &a, const char *key)
{
    const JSONValue *v = get(a, key);
    return v && v->boolValue().value_or(false);
}

// Replaces a value already stored under the key. fromLatin1 limits keys to Latin-1 text, matching
// the comparison in get.
void put(Attrs &a, const char *key, JSONValue value) { a.insert_or_assign(QString::fromLatin1(key), std::move(value)); }

// An unset optional writes no key at all rather than a null, so reading it back gives an unset
// optional again.
template <typename T>
void putIf(Attrs &a, const char *key, const std::optional<T> &value)
{
    if (value)
        put(a, key, JSONValue(*value));
}

void putTransform(Attrs &a, const std::optional<PaperTransform> &m)
{
    if (m)
        put(a, "m", m->json());
}

JSONValue numbers(const std::vector<double> &values)
{
    Array out;
    out.reserve(values.size());
    for (const double v : values)
        out.emplace_back(v);
    return JSONValue(std::move(out));
}

// An unset value and the spelled-out default count as the same thing.
bool isDefault(const std::optional<QString> &value, const char *fallback)
{
    return !value || *value == QLatin1String(fallback);
}

// A value equal to the fallback is left out, so it reads back as unset: a tint of "white" returns
// as none, not as "white".
void putUnlessDefault(Attrs &a, const char *key, const std::optional<QString> &value, const char *fallback)
{
    if (!isDefault(value, fallback))
        put(a, key, JSONValue(*value));
}

} // namespace

JSONValue PaperTransform::json() const { return numbers({a, b, c, d, tx, ty}); }

// Accepts a null pointer, so the result of get can be passed straight in. The array must hold
// exactly six numbers in the order json writes them; one bad element rejects the whole transform.
std::optional<PaperTransform> PaperTransform::fromJSON(const JSONValue *value)
{
    const Array *arr = value ? value->arrayValue() : nullptr;
    if (!arr || arr->size() != 6)
        return std::nullopt;
    double m[6];
    for (int i = 0; i < 6; ++i) {
        const auto v = (*arr)[std::size_t(i)].numberValue();
        if (!v)
            return std::nullopt;
        m[i] = *v;
    }
    return PaperTransform{m[0], m[1], m[2], m[3], m[4], m[5]};
}

// The result applies o first and then this transform, where x' = a * x + c * y + tx and y' = b * x
// + d * y + ty. Swapping the two changes the outcome: a doubling composed with a shift of 5 in x
// gives tx = 2 * 5 = 10, the other way round it stays 5.
PaperTransform PaperTransform::composed(const PaperTransform &o) const
{
    return {a * o.a + c * o.b,         b * o.a + d * o.b,         a * o.c + c * o.d,
            b * o.c + d * o.d,         a * o.tx + c * o.ty + tx,  b * o.tx + d * o.ty + ty};
}

// The square root of the area factor, a single number for a possibly uneven scale: 2 across and 8
// down gives sqrt(16) = 4. The absolute value keeps mirrored transforms, whose determinant is
// negative, from producing NaN.
double PaperTransform::widthScale() const { return std::sqrt(std::abs(determinant())); }

std::optional<PaperTransform> PaperTransform::inverted() const
{
    const double det = determinant();
    // A determinant this close to zero means the plane is flattened to a line or point, and
    // dividing by it would give huge or infinite entries.
    if (std::abs(det) < 1e-12)
        return std::nullopt;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The inverse shift is the original shift sent through the inverted linear part and negated,
    // so that applying both transforms returns a point to where it began.
    return PaperTransform{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

// The largest and smallest stretch over all directions, larger first. s is the sum of their
// squares and det their product up to sign, so q is the difference of the squares. Scaling by 3
// and 2 gives s = 13, det = 6, q = sqrt(169 - 144) = 5, then sqrt(9) = 3 and sqrt(4) = 2.
std::pair<double, double> PaperTransform::singularValues() const
{
    const double s = a * a + b * b + c * c + d * d;
    const double det = determinant();
    // For an even scale or a pure rotation this difference is zero, and rounding could push it
    // slightly negative; the clamp keeps sqrt from returning NaN.
    const double q = std::sqrt(std::max(0.0, s * s - 4 * det * det));
    return {std::sqrt((s + q) / 2), std::sqrt(std::max(0.0, (s - q) / 2))};
}

std::optional<PaperTransform> PaperTransform::fromValues(const std::vector<double> &v)
{
    if (v.size() != 6)
        return std::nullopt;
    return PaperTransform{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Rounds the linear part to six decimals and the shift to hundredths, halves going up. A transform
// that rounds to identity becomes none, which putTransform then leaves out of the attributes.
std::optional<PaperTransform> PaperTransform::canonical() const
{
    auto round = [](double v, double scale) { return std::floor(v * scale + 0.5) / scale; };
    const PaperTransform r{round(a, 1e6), round(b, 1e6), round(c, 1e6),
                           round(d, 1e6), round(tx, 100), round(ty, 100)};
    if (r == identity())
        return std::nullopt;
    return r;
}

// Scales about the point (x, y), which stays in place. Doubling about x = 10 gives tx = 10 - 20 =
// -10, so 10 maps to 10 and 15 maps to 20.
PaperTransform PaperTransform::scaling(double sx, double sy, double x, double y)
{
    return {sx, 0, 0, sy, x - sx * x, y - sy * y};
}

// Turns about the point (x, y), which stays in place. Takes the cosine and sine themselves; their
// squares must add up to 1, or the result also scales.
PaperTransform PaperTransform::rotation(double cos, double sin, double x, double y)
{
    return {cos, sin, -sin, cos, x - cos * x + sin * y, y - sin * x - cos * y};
}

InkStroke::InkStroke(std::optional<QString> id, QString brush, QString color, double width, std::vector<double> box,
                     std::int64_t count, InkChannels channels, Points points)
    : id(std::move(id)), brush(std::move(brush)), color(std::move(color)), width(width), box(std::move(box)),
      count(count), channels(channels), points(std::move(points))
{
}

// Works on bare attributes instead of a node because a shape's sourceInk holds a stroke as a plain
// object. The id is optional here for the same reason: source ink is written without one.
std::optional<InkStroke> InkStroke::fromAttrs(const Attrs &a)
{
    InkStroke s;
    const auto brush = string(a, "brush");
    const auto color = string(a, "color");
    const auto width = number(a, "width");
    const JSONValue *box = get(a, "box");
    const Array *boxValues = box ? box->arrayValue() : nullptr;
    if (!brush || !color || !width || !boxValues)
        return std::nullopt;
    // One entry that isn't a number rejects the whole stroke; the number of entries isn't checked
    // here.
    for (const JSONValue &v : *boxValues) {
        const auto d = v.numberValue();
        if (!d)
            return std::nullopt;
        s.box.push_back(*d);
    }
    const JSONValue *n = get(a, "n");
    const auto count = n ? n->integerValue() : std::nullopt;
    if (!count)
        return std::nullopt;
    // Inline text wins when both forms are present, and ink isn't looked at then. The points stay
    // encoded at this stage, so text that won't decode still yields a stroke and shows up when the
    // points are read.
    if (const auto pts = string(a, "pts")) {
        s.points = Inline{*pts};
    } else {
        const JSONValue *ink = get(a, "ink");
        const Array *parts = ink ? ink->arrayValue() : nullptr;
        if (!parts || parts->size() != 2)
            return std::nullopt;
        const auto resource = (*parts)[0].stringValue();
        const auto entry = (*parts)[1].integerValue();
        if (!resource || !entry)
            return std::nullopt;
        s.points = Chunk{*resource, *entry};
    }
    s.brush = *brush;
    s.color = *color;
    s.width = *width;
    s.count = *count;
    s.id = string(a, "id");
    // A missing or unrecognised channel name falls back to time(), the value that attrs leaves out
    // when writing.
    if (const auto ch = string(a, "ch"))
        s.channels = InkChannels::fromRaw(*ch).value_or(InkChannels::time());
    s.opacity = number(a, "opacity");
    s.transform = PaperTransform::fromJSON(get(a, "m"));
    // A malformed src is ignored and the stroke is kept without a source, unlike the required
    // attributes above, which reject it.
    if (const JSONValue *src = get(a, "src")) {
        if (const Array *parts = src->arrayValue(); parts && parts->size() == 3) {
            const auto origin = (*parts)[0].stringValue();
            const auto from = (*parts)[1].numberValue();
            const auto to = (*parts)[2].numberValue();
            if (origin && from && to)
                s.source = Source{*origin, *from, *to};
        }
    }
    s.group = string(a, "group");
    return s;
}

// The inverse of fromAttrs. Optional fields that are unset leave no key, and the points go out as
// either pts or ink, following the variant's current form.
Attrs InkStroke::attrs() const
{
    Attrs a;
    putIf(a, "id", id);
    put(a, "brush", brush);
    put(a, "color", color);
    put(a, "width", width);
    putIf(a, "opacity", opacity);
    put(a, "box", numbers(box));
    put(a, "n", JSONValue(double(count)));
    // Must agree with the fallback in fromAttrs: changing the default on one side would give
    // stored strokes without ch the wrong channels.
    if (channels != InkChannels::time())
        put(a, "ch", channels.rawValue());
    if (const auto *in = std::get_if<Inline>(&points))
        put(a, "pts", in->text);
    else if (const auto *chunk = std::get_if<Chunk>(&points))
        put(a, "ink", JSONValue(Array{JSONValue(chunk->resourceID), JSONValue(double(chunk->entry))}));
    putTransform(a, transform);
    if (source)
        put(a, "src", JSONValue(Array{JSONValue(source->strokeID), JSONValue(source->from), JSONValue(source->to)}));
    putIf(a, "group", group);
    return a;
}

DocNode InkStroke::node() const { return DocNode(QStringLiteral("inkStroke"), attrs()); }

// None means the points live in a chunk, not that they are bad: bad base64 throws a CodecError,
// and errors from decode pass through. StrokePoints::points turns those errors into none instead.
std::optional<InkCodec::Points> InkStroke::inlinePoints() const
{
    const auto *in = std::get_if<Inline>(&points);
    if (!in)
        return std::nullopt;
    const auto bytes = InkCodec::decodeBase64(in->text);
    if (!bytes)
        throw InkCodec::CodecError(QStringLiteral("pts is not canonical base64"));
    return InkCodec::decode(*bytes, count, channels);
}

PaperShape::PaperShape(QString id, QString shape, std::vector<std::vector<double>> points, QString color,
                       double width)
    : id(std::move(id)), shape(std::move(shape)), points(std::move(points)), color(std::move(color)), width(width)
{
}

// Needs id, shape, color, width and an array under pts. The shape name isn't checked against
// PaperNote::shapeKinds, so an unknown name is kept as it is.
std::optional<PaperShape> PaperShape::fromNode(const DocNode &node)
{
    const Attrs &a = attrsOf(node);
    const auto id = string(a, "id");
    const auto shape = string(a, "shape");
    const auto color = string(a, "color");
    const auto width = number(a, "width");
    const JSONValue *pts = get(a, "pts");
    const Array *rows = pts ? pts->arrayValue() : nullptr;
    if (!id || !shape || !color || !width || !rows)
        return std::nullopt;
    PaperShape s(*id, *shape, {}, *color, *width);
    // Reads leniently: values that aren't numbers are skipped, and a row that isn't an array
    // becomes an empty row. The number of rows is therefore kept, but a row can be shorter than
    // stored, so check its length before indexing.
    for (const JSONValue &row : *rows) {
        std::vector<double> values;
        if (const Array *items = row.arrayValue())
            for (const JSONValue &v : *items)
                if (const auto d = v.numberValue())
                    values.push_back(*d);
        s.points.push_back(std::move(values));
    }
    s.opacity = number(a, "opacity");
    s.fill = string(a, "fill");
    s.heads = string(a, "heads");
    // Source ink that fails to parse leaves sourceInk unset, and the shape itself still loads.
    if (const JSONValue *source = get(a, "sourceInk"))
        if (const Attrs *object = source->objectValue())
            s.sourceInk = InkStroke::fromAttrs(*object);
    s.group = string(a, "group");
    return s;
}

DocNode PaperShape::node() const
{
    Attrs a;
    put(a, "id", id);
    put(a, "shape", shape);
    Array rows;
    rows.reserve(points.size());
    for (const auto &row : points)
        rows.push_back(numbers(row));
    put(a, "pts", JSONValue(std::move(rows)));
    put(a, "color", color);
    put(a, "width", width);
    putIf(a, "opacity", opacity);
    putIf(a, "fill", fill);
    putIf(a, "heads", heads);
    if (sourceInk) {
        Attrs source = sourceInk->attrs();
        // Works on a copy of the attributes, so the in-memory stroke keeps its id while the stored
        // form has none.
        source.erase(QStringLiteral("id"));
        put(a, "sourceInk", JSONValue(std::move(source)));
    }
    putIf(a, "group", group);
    return DocNode(QStringLiteral("paperShape"), std::move(a));
}

PaperTextBox::PaperTextBox(QString id, double x, double y, double width, std::vector<DocNode> paragraphs)
    : id(std::move(id)), x(x), y(y), width(width), paragraphs(std::move(paragraphs))
{
}

// The node's children are taken over unchanged as the paragraphs and handed back by node, so their
// content isn't interpreted here. Height is optional, while x, y and width are required.
std::optional<PaperTextBox> PaperTextBox::fromNode(const DocNode &node)
{
    const Attrs &a = attrsOf(node);
    const auto id = string(a, "id");
    const auto x = number(a, "x");
    const auto y = number(a, "y");
    const auto w = number(a, "w");
    if (!id || !x || !y || !w)
        return std::nullopt;
    PaperTextBox t(*id, *x, *y, *w, childrenOf(node));
    t.height = number(a, "h");
    t.transform = PaperTransform::fromJSON(get(a, "m"));
    t.sticky = string(a, "sticky");
    t.group = string(a, "group");
    return t;
}

DocNode PaperTextBox::node() const
{
    Attrs a;
    put(a, "id", id);
    put(a, "x", x);
    put(a, "y", y);
    put(a, "w", width);
    putIf(a, "h", height);
    putTransform(a, transform);
    putIf(a, "sticky", sticky);
    putIf(a, "group", group);
    return DocNode(QStringLiteral("paperText"), std::move(a), paragraphs);
}

PaperImage::PaperImage(QString id, QString resourceID, double x, double y, double width, double height)
    : id(std::move(id)), resourceID(std::move(resourceID)), x(x), y(y), width(width), height(height)
{
}

// Requires both width and height, unlike a text box. The image data is not touched; just its
// resource id is carried along.
std::optional<PaperImage> PaperImage::fromNode(const DocNode &node)
{
    const Attrs &a = attrsOf(node);
    const auto id = string(a, "id");
    const auto resource = string(a, "resourceId");
    const auto x = number(a, "x");
    const auto y = number(a, "y");
    const auto w = number(a, "w");
    const auto h = number(a, "h");
    if (!id || !resource || !x || !y || !w || !h)
        return std::nullopt;
    PaperImage i(*id, *resource, *x, *y, *w, *h);
    i.transform = PaperTransform::fromJSON(get(a, "m"));
    i.alt = string(a, "alt");
    i.group = string(a, "group");
    return i;
}

DocNode PaperImage::node() const
{
    Attrs a;
    put(a, "id", id);
    put(a, "resourceId", resourceID);
    put(a, "x", x);
    put(a, "y", y);
    put(a, "w", width);
    put(a, "h", height);
    putTransform(a, transform);
    putIf(a, "alt", alt);
    putIf(a, "group", group);
    return DocNode(QStringLiteral("paperImage"), std::move(a));
}

// Chooses the parser by node type. An unknown type gives the same none as a known type with broken
// attributes, and PaperPage::fromNode skips both.
std::optional<PaperObject> PaperObject::fromNode(const DocNode &node)
{
    // Lifts an optional payload of one of the four types into an optional PaperObject, passing
    // none through.
    auto wrap = [](auto value) -> std::optional<PaperObject> {
        if (!value)
            return std::nullopt;
        return PaperObject(std::move(*value));
    };
    if (node.type == u"inkStroke")
        return wrap(InkStroke::fromAttrs(attrsOf(node)));
    if (node.type == u"paperShape")
        return wrap(PaperShape::fromNode(node));
    if (node.type == u"paperText")
        return wrap(PaperTextBox::fromNode(node));
    if (node.type == u"paperImage")
        return wrap(PaperImage::fromNode(node));
    return std::nullopt;
}

DocNode PaperObject::node() const
{
    return std::visit([](const auto &payload) { return payload.node(); }, value);
}

// A stroke may have no id and then yields an empty string, so an empty result must not be used as
// a key that identifies one object.
QString PaperObject::id() const
{
    if (const InkStroke *s = ink())
        return s->id.value_or(QString());
    if (const PaperShape *s = shape())
        return s->id;
    if (const PaperTextBox *t = text())
        return t->id;
    // Reached when the object is none of the three types above, so image() is dereferenced without
    // a check. A new payload type needs its own branch before this line.
    return image()->id;
}

// Compiles because each payload type has an optional group field; a new payload type needs one
// too.
std::optional<QString> PaperObject::group() const
{
    return std::visit([](const auto &payload) { return payload.group; }, value);
}

// Needs the paperPage type, an id and both dimensions. Template, spacing and tint stay unset when
// absent; nothing is filled in from the surrounding paper.
std::optional<PaperPage> PaperPage::fromNode(const DocNode &node)
{
    if (node.type != u"paperPage")
        return std::nullopt;
    const Attrs &a = attrsOf(node);
    const auto id = string(a, "id");
    const auto w = number(a, "w");
    const auto h = number(a, "h");
    if (!id || !w || !h)
        return std::nullopt;
    PaperPage p(*id, *w, *h);
    p.templateName = string(a, "template");
    p.spacing = number(a, "spacing");
    p.tint = string(a, "tint");
    p.margin = flag(a, "margin");
    p.bookmark = flag(a, "bookmark");
    p.label = string(a, "label");
    // Reserves for the full child count, though children that don't parse are skipped and so won't
    // be written back by node. The order of the remaining objects is kept.
    p.objects.reserve(childrenOf(node).size());
    for (const DocNode &child : childrenOf(node))
        if (auto object = PaperObject::fromNode(child))
            p.objects.push_back(std::move(*object));
    return p;
}

DocNode PaperPage::node() const
{
    Attrs a;
    put(a, "id", id);
    put(a, "w", width);
    put(a, "h", height);
    putUnlessDefault(a, "template", templateName, "blank");
    putIf(a, "spacing", spacing);
    putUnlessDefault(a, "tint", tint, "white");
    if (margin)
        put(a, "margin", true);
    if (bookmark)
        put(a, "bookmark", true);
    putIf(a, "label", label);
    DocNode node(QStringLiteral("paperPage"), std::move(a));
    // A page without objects doesn't get a content list, whereas Paper::node passes its list of
    // pages even when that is empty.
    if (!objects.empty()) {
        node.content.emplace();
        node.content->reserve(objects.size());
        for (const PaperObject &o : objects)
            node.content->push_back(o.node());
    }
    return node;
}

// Just the id is required. Children that aren't valid pages are skipped, so a paper can load with
// no pages at all, and callers shouldn't assume a first page.
std::optional<Paper> Paper::fromNode(const DocNode &node)
{
    if (node.type != u"paper")
        return std::nullopt;
    const Attrs &a = attrsOf(node);
    const auto id = string(a, "id");
    if (!id)
        return std::nullopt;
    Paper p(*id);
    p.size = string(a, "size");
    p.templateName = string(a, "template");
    p.spacing = number(a, "spacing");
    p.tint = string(a, "tint");
    for (const DocNode &child : childrenOf(node))
        if (auto page = PaperPage::fromNode(child))
            p.pages.push_back(std::move(*page));
    return p;
}

DocNode Paper::node() const
{
    Attrs a;
    put(a, "id", id);
    putIf(a, "size", size);
    putUnlessDefault(a, "template", templateName, "blank");
    putIf(a, "spacing", spacing);
    putUnlessDefault(a, "tint", tint, "white");
    std::vector<DocNode> children;
    children.reserve(pages.size());
    for (const PaperPage &page : pages)
        children.push_back(page.node());
    return DocNode(QStringLiteral("paper"), std::move(a), std::move(children));
}

// These overloads have the signature GoogleTest looks up to show values in failed assertions; they
// print the same node tree that would be stored.
void PrintTo(const PaperObject &object, std::ostream *os) { PrintTo(object.node(), os); }
void PrintTo(const PaperPage &page, std::ostream *os) { PrintTo(page.node(), os); }
void PrintTo(const Paper &paper, std::ostream *os) { PrintTo(paper.node(), os); }

// Page sizes as width and height in points, so letter's 612 by 792 is 8.5 by 11 inches at 72
// points each. The order matters: pageSize falls back to the first entry, so a4 must stay in
// front.
const std::vector<std::pair<QString, PaperNote::Size>> &PaperNote::sizes()
{
    static const std::vector<std::pair<QString, Size>> table = {
        {QStringLiteral("a4"), {595.28, 841.89}},
        {QStringLiteral("letter"), {612, 792}},
        {QStringLiteral("a5"), {419.53, 595.28}},
        {QStringLiteral("ipad"), {834, 1194}},
    };
    return table;
}

// Codes must be upper case, since size converts its argument to upper case before the lookup.
const QSet<QString> &PaperNote::letterRegions()
{
    static const QSet<QString> regions = {"BZ", "CA", "CL", "CO", "CR", "GT", "MX",
                                          "NI", "PA", "PH", "PR", "SV", "US", "VE"};
    return regions;
}

// The name "blank" must match the fallback that the page and paper writers leave out.
const QStringList &PaperNote::templates()
{
    static const QStringList names = {"blank", "ruled", "grid", "dot", "engineering"};
    return names;
}

// As with templates, "white" is the value the writers omit.
const QStringList &PaperNote::tints()
{
    static const QStringList names = {"white", "cream", "gray", "blue", "green", "pink"};
    return names;
}

const QStringList &PaperNote::brushes()
{
    static const QStringList names = {"fountain", "ballpoint", "pencil", "marker", "highlighter"};
    return names;
}

const QStringList &PaperNote::shapeKinds()
{
    static const QStringList names = {"line", "arrow", "rect", "ellipse", "triangle", "diamond", "polygon"};
    return names;
}

const QStringList &PaperNote::stickyColors()
{
    static const QStringList names = {"red", "orange", "yellow", "green", "teal",
                                      "blue", "purple", "pink", "gray", "white"};
    return names;
}

bool PaperNote::isPaper(const DocNode &document) { return paper(document) != nullptr; }

// The document must have exactly one child, and it must be a paper; a second child of whatever
// type makes the result null. The pointer refers into the document, so it is valid just as long as
// the document's content isn't changed or destroyed.
const DocNode *PaperNote::paper(const DocNode &document)
{
    if (!document.content || document.content->size() != 1 || document.content->front().type != u"paper")
        return nullptr;
    return &document.content->front();
}

// An unset or unknown name gives the a4 size. The comparison is case-sensitive, so "Letter" also
// ends up as a4.
PaperNote::Size PaperNote::pageSize(const std::optional<QString> &name)
{
    for (const auto &[key, size] : sizes())
        if (name && *name == key)
            return size;
    return sizes().front().second;
}

// An unset region becomes an empty string, which isn't in the set, and so gives a4; "us" and "US"
// both give letter.
QString PaperNote::size(const std::optional<QString> &region)
{
    return letterRegions().contains(region.value_or(QString()).toUpper()) ? QStringLiteral("letter")
                                                                          : QStringLiteral("a4");
}

// Copies the paper's template, spacing and tint into the page, so later changes to the paper don't
// reach pages already made. makeID must be callable here; newDocument puts in a default before
// calling.
PaperPage PaperNote::newPage(const Paper &paper, const MakeID &makeID)
{
    const Size size = pageSize(paper.size);
    PaperPage page(makeID(), size.width, size.height);
    page.templateName = paper.templateName;
    page.spacing = paper.spacing;
    page.tint = paper.tint;
    return page;
}

DocNode PaperNote::newDocument(const std::optional<QString> &size, const std::optional<QString> &templateName,
                               std::optional<double> spacing, const std::optional<QString> &tint,
                               const MakeID &makeID)
{
    // An empty makeID is replaced by the standard id generator. Ids are drawn for the paper first
    // and then for its page, which matters to callers that pass a predictable sequence.
    const MakeID make = makeID ? makeID : MakeID([] { return ID::make(); });
    Paper paper(make());
    paper.size = size;
    paper.templateName = templateName;
    paper.spacing = spacing;
    paper.tint = tint;
    // Must follow the assignments above, because newPage reads the size and style from the paper.
    // With size "a5" the page becomes 419.53 by 595.28.
    paper.pages.push_back(newPage(paper, make));
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
}

} // namespace tovra
