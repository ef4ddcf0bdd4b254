/*
 * Holds the rules for drawn papers in a note: what values their nodes' attributes take and how
 * they are stored. canonical handles one node: it runs the check for its type, then rewrites the
 * attributes so that nulls, defaults and colour spellings don't make equal content differ.
 * checkPaper looks at what a single node can't show, such as counts and ids across the tree.
 * plainText and resourceIDs walk the same paper, page and object levels to read from them. A
 * broken rule goes to fail, and the checks count on it not returning, since later lines
 * dereference values tested earlier.
 */
#include "TovraCore/PaperRules.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/DocumentValidationInternal.h"
#include "TovraFoundation/ID.h"
#include "TovraCore/InkCodec.h"
#include "TovraCore/Marks.h"
#include "TovraCore/ProcessDiagram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovra {

using schema_internal::fail;

namespace {

const JSONValue *get(const Attrs &attrs, const QString &key)
{
    const auto it = attrs.find(key);
    return it == attrs.end() ? nullptr : &it->second;
}

// Absent and null count as the same, so an optional attribute may be null; canonicalForm drops the
// null later. Required attributes skip this test and go straight to their value check.
bool missing(const JSONValue *v) { return !v || v->isNull(); }

std::optional<double> finite(const JSONValue *v)
{
    if (!v)
        return std::nullopt;
    const auto d = v->numberValue();
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    return d;
}

// Both ends are included, and a missing value is out of range, so an optional attribute must be
// tested with missing first.
bool inRange(const JSONValue *v, double lo, double hi)
{
    const auto d = finite(v);
    return d && *d >= lo && *d <= hi;
}

bool isCoordinate(const JSONValue *v) { return inRange(v, -PaperRules::coordinateLimit, PaperRules::coordinateLimit); }

bool isPositiveLength(const JSONValue *v)
{
    const auto d = finite(v);
    return d && *d > 0 && *d <= PaperRules::coordinateLimit;
}

bool isOpacity(const JSONValue *v)
{
    const auto d = finite(v);
    return d && *d > 0 && *d <= 1;
}

bool isLowerUUID(const JSONValue *v)
{
    const auto s = v ? v->stringValue() : std::nullopt;
    return s && ID::isCanonical(*s);
}

// Accepts what TextColors::normalize can read. canonicalForm later stores the normalised spelling,
// so the two must go on using the same function.
bool isColour(const JSONValue *v)
{
    const auto s = v ? v->stringValue() : std::nullopt;
    return s && TextColors::normalize(QStringView(*s)).has_value();
}

bool isBool(const JSONValue *v) { return v && v->isBool(); }

bool isResourceID(const JSONValue *v)
{
    const auto s = v ? v->stringValue() : std::nullopt;
    return s && DocumentSchema::isValidResourceID(*s);
}

bool isWholeInRange(const JSONValue *v, std::int64_t lo, std::int64_t hi)
{
    const auto i = v ? v->integerValue() : std::nullopt;
    return i && *i >= lo && *i <= hi;
}

bool isLabel(const JSONValue *v)
{
    const auto s = v ? v->stringValue() : std::nullopt;
    if (!s || s->isEmpty() || s->size() > PaperRules::maxLabelLength)
        return false;
    for (QChar qc : *s) {
        const char16_t c = qc.unicode();
        // Rejects tabs, line breaks and the other control characters below U+0020, DEL, and the
        // Unicode line and paragraph separators, so a label stays on one line.
        if (c <= 0x1F || c == 0x7F || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
}

// Checks a stroke node or, with withID false, the stroke held in a shape's sourceInk, which needs
// no id. The order matters: n and ch are tested before pts, which is then checked against both.
void checkInk(const Attrs &a, bool withID)
{
    static const QString id = QStringLiteral("id"), brush = QStringLiteral("brush"),
                         color = QStringLiteral("color"), width = QStringLiteral("width"),
                         opacity = QStringLiteral("opacity"), box = QStringLiteral("box"), n = QStringLiteral("n"),
                         ch = QStringLiteral("ch"), pts = QStringLiteral("pts"), ink = QStringLiteral("ink"),
                         m = QStringLiteral("m"), src = QStringLiteral("src"), group = QStringLiteral("group");
    if (withID && !isLowerUUID(get(a, id)))
        fail(QStringLiteral("inkStroke id must be a lowercase UUID"));
    if (!PaperRules::isName(get(a, brush)))
        fail(QStringLiteral("inkStroke brush must be a name"));
    if (!isColour(get(a, color)))
        fail(QStringLiteral("inkStroke color must be a #RRGGBB color"));
    if (!inRange(get(a, width), 0.1, 200))
        fail(QStringLiteral("inkStroke width must be 0.1–200 points"));
    if (const auto *v = get(a, opacity); !missing(v) && !isOpacity(v))
        fail(QStringLiteral("inkStroke opacity must be more than 0 and at most 1"));
    {
        const auto *v = get(a, box);
        const auto *arr = v ? v->arrayValue() : nullptr;
        // x and y may be negative; w and h go up to twice the coordinate limit, the width of a box
        // from one limit to the other. Zero is allowed, so a dot or a straight line has a valid
        // box.
        const bool ok = arr && arr->size() == 4 && isCoordinate(&(*arr)[0]) && isCoordinate(&(*arr)[1])
            && inRange(&(*arr)[2], 0, 2 * PaperRules::coordinateLimit)
            && inRange(&(*arr)[3], 0, 2 * PaperRules::coordinateLimit);
        if (!ok)
            fail(QStringLiteral("inkStroke box must be [x, y, w, h] within the page limits"));
    }
    if (!isWholeInRange(get(a, n), 1, PaperRules::maxInkPoints))
        fail(QStringLiteral("inkStroke n must be 1–50000"));
    const auto *chValue = get(a, ch);
    if (!missing(chValue)) {
        const auto s = chValue->stringValue();
        if (!s || !InkChannels::fromRaw(*s))
            fail(QStringLiteral("inkStroke ch must be the channels t, p, a in order"));
    }
    const auto *ptsValue = get(a, pts);
    const auto *inkValue = get(a, ink);
    // Equal answers mean that both are present or neither is, and either case is refused.
    if (missing(ptsValue) == missing(inkValue))
        fail(QStringLiteral("inkStroke has exactly one of pts and ink"));
    if (!missing(ptsValue)) {
        const auto text = ptsValue->stringValue();
        const auto bytes = text ? InkCodec::decodeBase64(*text) : std::nullopt;
        const auto count = get(a, n)->integerValue();
        const auto s = chValue ? chValue->stringValue() : std::nullopt;
        // Without ch the points are read with the time channel. defaultsOf lets canonicalForm drop
        // a ch of "t", so that default and this fallback must agree, or dropping ch would change
        // how the same bytes are read.
        const InkChannels channels = s ? InkChannels::fromRaw(*s).value_or(InkChannels::time()) : InkChannels::time();
        if (!bytes || !count || !InkCodec::isValid(*bytes, *count, channels, 2000000))
            fail(QStringLiteral("inkStroke pts must be n points of its channels (TNP1, base64)"));
    }
    if (!missing(inkValue)) {
        const auto *arr = inkValue->arrayValue();
        if (!arr || arr->size() != 2 || !isResourceID(&(*arr)[0]) || !isWholeInRange(&(*arr)[1], 0, 99999))
            fail(QStringLiteral("inkStroke ink must be [resourceId, entry]"));
    }
    if (const auto *v = get(a, m); !missing(v) && !PaperRules::isTransform(v))
        fail(QStringLiteral("inkStroke m must be an invertible transform"));
    if (const auto *v = get(a, src); !missing(v)) {
        const auto *arr = v->arrayValue();
        bool ok = arr && arr->size() == 3 && isLowerUUID(&(*arr)[0]);
        if (ok) {
            // from and to are finite numbers, not necessarily whole, on a scale of point indexes:
            // 49999 is the last index of a stroke with 50000 points. [id, 2.5, 7] passes, [id, 7,
            // 7] does not.
            const auto from = finite(&(*arr)[1]), to = finite(&(*arr)[2]);
            ok = from && to && *from >= 0 && *from < *to && *to <= 49999;
        }
        if (!ok)
            fail(QStringLiteral("inkStroke src must be [strokeId, from, to] with from < to"));
    }
    if (const auto *v = get(a, group); !missing(v) && !isLowerUUID(v))
        fail(QStringLiteral("group must be a lowercase UUID"));
}

void checkGroup(const Attrs &a)
{
    if (const auto *v = get(a, QStringLiteral("group")); !missing(v) && !isLowerUUID(v))
        fail(QStringLiteral("group must be a lowercase UUID"));
}

void checkShape(const Attrs &a)
{
    if (!isLowerUUID(get(a, QStringLiteral("id"))))
        fail(QStringLiteral("paperShape id must be a lowercase UUID"));
    const auto *shape = get(a, QStringLiteral("shape"));
    if (!PaperRules::isName(shape))
        fail(QStringLiteral("paperShape shape must be a name"));
    {
        // The dereference relies on the name check above. The range depends on the shape, so a
        // rect with three points fails with a message asking for 4–4.
        const auto [lo, hi] = PaperRules::shapePointRange(*shape->stringValue());
        const auto *v = get(a, QStringLiteral("pts"));
        const auto *arr = v ? v->arrayValue() : nullptr;
        bool ok = arr && qsizetype(arr->size()) >= lo && qsizetype(arr->size()) <= hi;
        if (ok) {
            for (const JSONValue &p : *arr) {
                const auto *pair = p.arrayValue();
                if (!pair || pair->size() != 2 || !isCoordinate(&(*pair)[0]) || !isCoordinate(&(*pair)[1])) {
                    ok = false;
                    break;
                }
            }
        }
        if (!ok)
            fail(QStringLiteral("paperShape pts must be %1–%2 points [x, y]").arg(lo).arg(hi));
    }
    if (!isColour(get(a, QStringLiteral("color"))))
        fail(QStringLiteral("paperShape color must be a #RRGGBB color"));
    if (!inRange(get(a, QStringLiteral("width")), 0.1, 200))
        fail(QStringLiteral("paperShape width must be 0.1–200 points"));
    if (const auto *v = get(a, QStringLiteral("opacity")); !missing(v) && !isOpacity(v))
        fail(QStringLiteral("paperShape opacity must be more than 0 and at most 1"));
    if (const auto *v = get(a, QStringLiteral("fill")); !missing(v) && !isColour(v))
        fail(QStringLiteral("paperShape fill must be a #RRGGBB color"));
    if (const auto *v = get(a, QStringLiteral("heads")); !missing(v)) {
        const auto s = v->stringValue();
        if (!s || !(*s == u"start" || *s == u"end" || *s == u"both"))
            fail(QStringLiteral("paperShape heads must be \"start\", \"end\" or \"both\""));
    }
    if (const auto *v = get(a, QStringLiteral("sourceInk")); !missing(v)) {
        const auto *object = v->objectValue();
        if (!object)
            fail(QStringLiteral("paperShape sourceInk must be an ink stroke"));
        // The nested stroke obeys the stroke rules apart from the id. An id in it is not an error
        // here, but canonicalForm drops it.
        checkInk(*object, false);
    }
    checkGroup(a);
}

// Apart from id, the attributes are optional. tint takes either a name or a colour, so it fails
// when it is neither.
void checkPaperNode(const Attrs &a)
{
    if (!isLowerUUID(get(a, QStringLiteral("id"))))
        fail(QStringLiteral("paper id must be a lowercase UUID"));
    if (const auto *v = get(a, QStringLiteral("size")); !missing(v) && !PaperRules::isName(v))
        fail(QStringLiteral("paper size must be a name"));
    if (const auto *v = get(a, QStringLiteral("template")); !missing(v) && !PaperRules::isName(v))
        fail(QStringLiteral("paper template must be a name"));
    if (const auto *v = get(a, QStringLiteral("spacing")); !missing(v) && !inRange(v, 4, 100))
        fail(QStringLiteral("paper spacing must be 4–100 points"));
    if (const auto *v = get(a, QStringLiteral("tint")); !missing(v) && !PaperRules::isName(v) && !isColour(v))
        fail(QStringLiteral("paper tint must be a name or a #RRGGBB color"));
}

// w and h are required along with id; the rest may be absent or null. The values are tested on
// their own, without a look at the paper that holds the page.
void checkPage(const Attrs &a)
{
    if (!isLowerUUID(get(a, QStringLiteral("id"))))
        fail(QStringLiteral("paperPage id must be a lowercase UUID"));
    if (!inRange(get(a, QStringLiteral("w")), 36, 14400))
        fail(QStringLiteral("paperPage w must be 36–14400 points"));
    if (!inRange(get(a, QStringLiteral("h")), 36, 14400))
        fail(QStringLiteral("paperPage h must be 36–14400 points"));
    if (const auto *v = get(a, QStringLiteral("template")); !missing(v) && !PaperRules::isName(v))
        fail(QStringLiteral("paperPage template must be a name"));
    if (const auto *v = get(a, QStringLiteral("spacing")); !missing(v) && !inRange(v, 4, 100))
        fail(QStringLiteral("paperPage spacing must be 4–100 points"));
    if (const auto *v = get(a, QStringLiteral("tint")); !missing(v) && !PaperRules::isName(v) && !isColour(v))
        fail(QStringLiteral("paperPage tint must be a name or a #RRGGBB color"));
    if (const auto *v = get(a, QStringLiteral("margin")); !missing(v) && !isBool(v))
        fail(QStringLiteral("paperPage margin must be a boolean"));
    if (const auto *v = get(a, QStringLiteral("bookmark")); !missing(v) && !isBool(v))
        fail(QStringLiteral("paperPage bookmark must be a boolean"));
    if (const auto *v = get(a, QStringLiteral("label")); !missing(v) && !isLabel(v))
        fail(QStringLiteral("paperPage label must be one line of 1–80 characters"));
}

// h may be left out here, whereas checkImage requires it; w is required in both.
void checkText(const Attrs &a)
{
    if (!isLowerUUID(get(a, QStringLiteral("id"))))
        fail(QStringLiteral("paperText id must be a lowercase UUID"));
    if (!isCoordinate(get(a, QStringLiteral("x"))))
        fail(QStringLiteral("paperText x must be a coordinate"));
    if (!isCoordinate(get(a, QStringLiteral("y"))))
        fail(QStringLiteral("paperText y must be a coordinate"));
    if (!isPositiveLength(get(a, QStringLiteral("w"))))
        fail(QStringLiteral("paperText w must be a positive length"));
    if (const auto *v = get(a, QStringLiteral("h")); !missing(v) && !isPositiveLength(v))
        fail(QStringLiteral("paperText h must be a positive length"));
    if (const auto *v = get(a, QStringLiteral("m")); !missing(v) && !PaperRules::isTransform(v))
        fail(QStringLiteral("paperText m must be an invertible transform"));
    if (const auto *v = get(a, QStringLiteral("sticky")); !missing(v) && !PaperRules::isName(v))
        fail(QStringLiteral("paperText sticky must be a colour name"));
    checkGroup(a);
}

void checkImage(const Attrs &a)
{
    if (!isLowerUUID(get(a, QStringLiteral("id"))))
        fail(QStringLiteral("paperImage id must be a lowercase UUID"));
    if (!isResourceID(get(a, QStringLiteral("resourceId"))))
        fail(QStringLiteral("paperImage resourceId must be a resource id"));
    if (!isCoordinate(get(a, QStringLiteral("x"))))
        fail(QStringLiteral("paperImage x must be a coordinate"));
    if (!isCoordinate(get(a, QStringLiteral("y"))))
        fail(QStringLiteral("paperImage y must be a coordinate"));
    if (!isPositiveLength(get(a, QStringLiteral("w"))))
        fail(QStringLiteral("paperImage w must be a positive length"));
    if (!isPositiveLength(get(a, QStringLiteral("h"))))
        fail(QStringLiteral("paperImage h must be a positive length"));
    if (const auto *v = get(a, QStringLiteral("m")); !missing(v) && !PaperRules::isTransform(v))
        fail(QStringLiteral("paperImage m must be an invertible transform"));
    if (const auto *v = get(a, QStringLiteral("alt")); !missing(v) && !v->isString())
        fail(QStringLiteral("paperImage alt must be a string"));
    checkGroup(a);
}

// Values that canonicalForm leaves out when they match. Readers must take an absent attribute to
// mean the value listed here, so changing an entry changes the meaning of papers stored without
// it. A type with no entry gets the shared empty map.
const Attrs &defaultsOf(const QString &type)
{
    static const Attrs none;
    static const std::map<QString, Attrs> defaults = {
        {QStringLiteral("paper"), {{QStringLiteral("template"), "blank"}, {QStringLiteral("tint"), "white"}}},
        {QStringLiteral("paperPage"),
         {{QStringLiteral("template"), "blank"},
          {QStringLiteral("tint"), "white"},
          {QStringLiteral("margin"), false},
          {QStringLiteral("bookmark"), false}}},
        {QStringLiteral("inkStroke"), {{QStringLiteral("ch"), "t"}}},
    };
    const auto it = defaults.find(type);
    return it == defaults.end() ? none : it->second;
}

// Takes the attributes so that kept values move rather than copy: a paper has thousands.
Attrs canonicalForm(const QString &type, Attrs attrs)
{
    const Attrs &defaults = defaultsOf(type);
    Attrs out;
    for (auto &[key, value] : attrs) {
        // Nulls and defaults are dropped, so a page with margin false and one without margin come
        // out equal.
        if (value.isNull())
            continue;
        if (const auto d = defaults.find(key); d != defaults.end() && d->second == value)
            continue;
        // Different spellings of one colour become one. A tint can be a name instead; when
        // normalize finds no colour in it, it falls through and is kept unchanged.
        if (key == u"color" || key == u"fill" || key == u"tint") {
            if (const auto s = value.stringValue()) {
                if (const auto colour = TextColors::normalize(QStringView(*s))) {
                    out.emplace(key, *colour);
                    continue;
                }
            }
        }
        if (key == u"sourceInk") {
            if (auto *object = value.objectValue()) {
                // These are the inkStroke names in attributeNames except id, so an id or an
                // unknown key in the nested stroke is lost. A new stroke attribute has to be added
                // in both places. sourceInk is not in the list, which ends the recursion after one
                // step.
                static const QStringList kept = {
                    QStringLiteral("brush"), QStringLiteral("color"), QStringLiteral("width"),
                    QStringLiteral("opacity"), QStringLiteral("box"), QStringLiteral("n"),
                    QStringLiteral("ch"), QStringLiteral("pts"), QStringLiteral("ink"),
                    QStringLiteral("m"), QStringLiteral("src"), QStringLiteral("group")};
                Attrs source;
                for (const QString &k : kept)
                    if (const auto it = object->find(k); it != object->end())
                        source.emplace(k, std::move(it->second));
                out.emplace(key, JSONValue(canonicalForm(QStringLiteral("inkStroke"), std::move(source))));
                continue;
            }
        }
        out.emplace(key, std::move(value));
    }
    return out;
}

QString idOf(const DocNode &node)
{
    if (const JSONValue *v = node.attr(QStringLiteral("id")))
        if (const auto s = v->stringValue())
            return *s;
    return QString();
}

// Lets the walks below loop over a node without content. The reference points into the node or to
// a shared empty list, so it must not outlive the node.
const std::vector<DocNode> &childrenOf(const DocNode &node)
{
    static const std::vector<DocNode> none;
    return node.content ? *node.content : none;
}

} // namespace

// The types that sit on a page. A new one also needs its names in attributeNames, a branch in
// canonical and, if it refers to a resource, one in resourceIDs.
const QSet<QString> &PaperRules::objectTypes()
{
    static const QSet<QString> s = {QStringLiteral("inkStroke"), QStringLiteral("paperShape"),
                                    QStringLiteral("paperText"), QStringLiteral("paperImage")};
    return s;
}

const QSet<QString> &PaperRules::nodeTypes()
{
    static const QSet<QString> s = objectTypes() + QSet<QString>{QStringLiteral("paper"), QStringLiteral("paperPage")};
    return s;
}

const std::map<QString, QStringList> &PaperRules::attributeNames()
{
    static const std::map<QString, QStringList> names = {
        {QStringLiteral("paper"), {"id", "size", "template", "spacing", "tint"}},
        {QStringLiteral("paperPage"), {"id", "w", "h", "template", "spacing", "tint", "margin", "bookmark", "label"}},
        {QStringLiteral("inkStroke"),
         {"id", "brush", "color", "width", "opacity", "box", "n", "ch", "pts", "ink", "m", "src", "group"}},
        {QStringLiteral("paperShape"),
         {"id", "shape", "pts", "color", "width", "opacity", "fill", "heads", "sourceInk", "group"}},
        {QStringLiteral("paperText"), {"id", "x", "y", "w", "h", "m", "sticky", "group"}},
        {QStringLiteral("paperImage"), {"id", "resourceId", "x", "y", "w", "h", "m", "alt", "group"}},
    };
    return names;
}

// Checks first and rewrites second: the checks take the attributes by reference, and canonicalForm
// then moves the values out. A type outside the paper family gets no check but still goes through
// canonicalForm.
Attrs PaperRules::canonical(const QString &type, Attrs attrs)
{
    if (type == u"paper")
        checkPaperNode(attrs);
    else if (type == u"paperPage")
        checkPage(attrs);
    else if (type == u"inkStroke")
        checkInk(attrs, true);
    else if (type == u"paperShape")
        checkShape(attrs);
    else if (type == u"paperText")
        checkText(attrs);
    else if (type == u"paperImage")
        checkImage(attrs);
    return canonicalForm(type, std::move(attrs));
}

// Checks one paper as a whole: its sizes, its unique ids and the sources of stroke fragments.
// Attribute values are left to canonical.
void PaperRules::checkPaper(const DocNode &paper)
{
    const auto &pages = childrenOf(paper);
    if (pages.size() > std::size_t(maxPages))
        fail(QStringLiteral("A paper has at most 1000 pages"));
    QSet<QString> claimed;
    // The paper, its pages and their objects share one set, so a page and a stroke can't have the
    // same id either.
    auto claim = [&claimed](const QString &id) {
        if (claimed.contains(id))
            fail(QStringLiteral("Paper id %1 is not unique in its note").arg(id));
        claimed.insert(id);
    };
    claim(idOf(paper));
    std::size_t total = 0;
    QSet<QString> sources;
    for (const DocNode &page : pages) {
        claim(idOf(page));
        const auto &objects = childrenOf(page);
        if (objects.size() > std::size_t(maxPageObjects))
            fail(QStringLiteral("A page has at most 5000 objects"));
        total += objects.size();
        for (const DocNode &object : objects) {
            claim(idOf(object));
            // Collects the strokes that fragments name as their source. They can't be judged yet,
            // as a node with that id may come later in the walk.
            if (const JSONValue *src = object.attr(QStringLiteral("src")))
                if (const auto *arr = src->arrayValue(); arr && !arr->empty())
                    if (const auto s = arr->front().stringValue())
                        sources.insert(*s);
        }
    }
    // The page limits alone would allow 1000 × 5000 = 5,000,000 objects, so the paper has a total
    // of its own.
    if (total > std::size_t(maxObjects))
        fail(QStringLiteral("A paper has at most 100000 objects"));
    // Runs after the walk, when the ids are complete. A fragment replaces an erased stroke, so
    // that stroke must be gone. Several fragments may name the same source, since sources is a set
    // and repeats in it are no error.
    for (const QString &s : sources)
        if (claimed.contains(s))
            fail(QStringLiteral("An erased stroke's fragment can't name a stroke in its note"));
}

// Gives the text page by page: first the label, then the text boxes from top to bottom. A
// paragraph without hard breaks becomes one line, an empty one an empty line, and a paper without
// text gives an empty string. Ink, shapes and images add nothing.
QString PaperRules::plainText(const DocNode &paper)
{
    QStringList lines;
    auto coordinate = [](const DocNode &node, const char *key) {
        const JSONValue *v = node.attr(QString::fromLatin1(key));
        const auto d = v ? v->numberValue() : std::nullopt;
        // Falling back to 0 also keeps NaN out of the sort below, where it would break the
        // ordering the comparison must provide.
        return d && std::isfinite(*d) ? *d : 0.0;
    };
    for (const DocNode &page : childrenOf(paper)) {
        if (const JSONValue *label = page.attr(QStringLiteral("label")))
            if (const auto s = label->stringValue(); s && !s->isEmpty())
                lines.append(*s);
        std::vector<const DocNode *> boxes;
        for (const DocNode &object : childrenOf(page))
            if (object.type == u"paperText")
                boxes.push_back(&object);
        // Sorts by y, then x. y must match exactly for x to count: a box at (300, 10) comes before
        // one at (0, 10.5). Boxes at the same point keep their document order, which needs the
        // stable sort.
        std::stable_sort(boxes.begin(), boxes.end(), [&](const DocNode *a, const DocNode *b) {
            const double ay = coordinate(*a, "y"), by = coordinate(*b, "y");
            if (ay != by)
                return ay < by;
            return coordinate(*a, "x") < coordinate(*b, "x");
        });
        for (const DocNode *box : boxes) {
            for (const DocNode &paragraph : childrenOf(*box)) {
                QString line;
                for (const DocNode &child : childrenOf(paragraph)) {
                    if (child.type == u"text")
                        line += child.text.value_or(QString());
                    else if (child.type == u"hardBreak")
                        line += QLatin1Char('\n');
                }
                lines.append(line);
            }
        }
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

// Collects the resources a paper refers to, without repeats. A reference sits in one of three
// places: an image's resourceId, the ink of a stroke, or the ink inside a shape's sourceInk.
// Another attribute that comes to hold a resource id must be added here.
QSet<QString> PaperRules::resourceIDs(const DocNode &paper)
{
    QSet<QString> out;
    auto firstOfInk = [&out](const JSONValue *ink) {
        if (const auto *arr = ink ? ink->arrayValue() : nullptr; arr && !arr->empty())
            if (const auto s = arr->front().stringValue())
                out.insert(*s);
    };
    for (const DocNode &page : childrenOf(paper)) {
        for (const DocNode &object : childrenOf(page)) {
            if (object.type == u"paperImage") {
                if (const JSONValue *r = object.attr(QStringLiteral("resourceId")))
                    if (const auto s = r->stringValue())
                        out.insert(*s);
            } else if (object.type == u"paperShape") {
                if (const JSONValue *source = object.attr(QStringLiteral("sourceInk")))
                    firstOfInk(source->find(QStringLiteral("ink")));
            } else {
                firstOfInk(object.attr(QStringLiteral("ink")));
            }
        }
    }
    return out;
}

// Smallest and largest number of points for a shape, both included. A name not listed gets 2 to 64
// instead of an error, so checkShape accepts shape names this code doesn't know.
std::pair<int, int> PaperRules::shapePointRange(const QString &shape)
{
    if (shape == u"line" || shape == u"arrow")
        return {2, 2};
    if (shape == u"rect" || shape == u"ellipse" || shape == u"diamond")
        return {4, 4};
    if (shape == u"triangle")
        return {3, 3};
    if (shape == u"polygon")
        return {3, 12};
    return {2, 64};
}

bool PaperRules::isName(const JSONValue *value)
{
    const auto s = value ? value->stringValue() : std::nullopt;
    return s && ProcessShape::isValidName(*s);
}

// Accepts six finite numbers: four factors up to 1000 either way and an offset within the
// coordinate limit.
bool PaperRules::isTransform(const JSONValue *value)
{
    const auto *arr = value ? value->arrayValue() : nullptr;
    if (!arr || arr->size() != 6)
        return false;
    double m[6];
    for (int i = 0; i < 6; ++i) {
        const auto d = finite(&(*arr)[i]);
        if (!d)
            return false;
        m[i] = *d;
    }
    for (int i = 0; i < 4; ++i)
        if (std::abs(m[i]) > 1000)
            return false;
    if (std::abs(m[4]) > coordinateLimit || std::abs(m[5]) > coordinateLimit)
        return false;
    // The determinant of the four factors; at 0 the transform flattens the object and can't be
    // undone. [1, 0, 0, 1, 0, 0] gives 1 and passes, while [2, 4, 1, 2, 0, 0] gives 2 * 2 - 4 * 1
    // = 0 and fails. The absolute value lets mirrored objects through, as in [-1, 0, 0, 1, 0, 0].
    return std::abs(m[0] * m[3] - m[1] * m[2]) >= 0.000001;
}

} // namespace tovra
