/*
 * Writes paper objects into a JSON envelope, reads them back and places them on a page. Writing
 * pulls chunked ink inline, so that the fragment can be read without the chunk store. Reading
 * rejects a wrong envelope whole but drops unusable elements one by one. Placing changes nothing
 * itself: it gives the objects fresh ids and returns the operations for the caller to apply in
 * order.
 */
#include "TovraPaperFragment/PaperFragment.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/PaperRules.h"

#include <cmath>

namespace tovra {

const char *const PaperFragment::mimeType = "application/x-app.tovranotes.paper-fragment";

namespace {

// Ink that is already inline comes back unchanged. So does chunked ink when there is no reader or
// the reader finds nothing; it then still refers to its chunk.
InkStroke inlined(InkStroke stroke, const StrokePoints::ChunkReader &readChunk)
{
    const auto *chunk = std::get_if<InkStroke::Chunk>(&stroke.points);
    if (!chunk || !readChunk)
        return stroke;
    if (const std::optional<QByteArray> bytes = readChunk(chunk->resourceID, chunk->entry))
        stroke.points = InkStroke::Inline{InkCodec::encodeBase64(*bytes)};
    return stroke;
}

// The object's node passes the stored paper's attribute rules, its text paragraphs included.
bool storable(const DocNode &node)
{
    try {
        // The canonical form is thrown away; all that counts is whether making it throws.
        PaperRules::canonical(node.type, node.attrs.value_or(Attrs()));
    } catch (const DocumentValidationError &) {
        return false;
    }
    return true;
}

} // namespace

JSONValue PaperFragment::fragment(const std::vector<PaperObject> &objects, const StrokePoints::ChunkReader &readChunk)
{
    JSONValue::Array content;
    // Each object is taken by value, so inlining leaves the caller's ink in its chunks.
    for (PaperObject object : objects) {
        if (InkStroke *ink = object.ink())
            *ink = inlined(*ink, readChunk);
        else if (PaperShape *shape = object.shape(); shape && shape->sourceInk)
            shape->sourceInk = inlined(*shape->sourceInk, readChunk);
        content.push_back(object.node().json());
    }
    JSONValue::Object envelope;
    envelope.insert_or_assign(QStringLiteral("format"), JSONValue("notes-fragment"));
    envelope.insert_or_assign(QStringLiteral("version"), JSONValue(1));
    envelope.insert_or_assign(QStringLiteral("schemaVersion"), JSONValue(schemaVersion));
    envelope.insert_or_assign(QStringLiteral("paper"), JSONValue(true));
    envelope.insert_or_assign(QStringLiteral("content"), JSONValue(std::move(content)));
    return JSONValue(std::move(envelope));
}

std::optional<std::vector<PaperObject>> PaperFragment::objects(const JSONValue &value)
{
    const JSONValue *format = value.find(QStringLiteral("format"));
    if (!format || format->stringValue() != QStringLiteral("notes-fragment"))
        return std::nullopt;
    const JSONValue *paper = value.find(QStringLiteral("paper"));
    if (!paper || paper->boolValue() != true)
        return std::nullopt;
    const JSONValue *schema = value.find(QStringLiteral("schemaVersion"));
    const std::optional<double> number = schema ? schema->numberValue() : std::nullopt;
    // Finiteness and size are checked before the comparison. The fraction is ignored: a version
    // 0.9 above schemaVersion passes, one a whole step above is refused, and older versions are
    // accepted.
    if (!number || !std::isfinite(*number) || std::abs(*number) >= 9.2e18 || std::trunc(*number) > schemaVersion)
        return std::nullopt;
    const JSONValue *content = value.find(QStringLiteral("content"));
    const JSONValue::Array *elements = content ? content->arrayValue() : nullptr;
    if (!elements)
        return std::nullopt;
    std::vector<PaperObject> result;
    for (const JSONValue &element : *elements) {
        const std::optional<DocNode> node = PaperOps::nodeFromJSON(element);
        if (!node)
            continue;
        std::optional<PaperObject> object = PaperObject::fromNode(*node);
        // Checks the node written back from the parsed object, which is the form that will be
        // inserted, not the element as it was read.
        if (object && storable(object->node()))
            result.push_back(std::move(*object));
    }
    // A valid envelope with no usable element gives an empty list, which callers can tell from
    // nullopt.
    return result;
}

std::optional<std::vector<PaperObject>> PaperFragment::read(const QByteArray &bytes)
{
    try {
        return objects(JSONValue::decode(bytes, maxDepth));
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
}

PaperObject PaperFragment::renewed(const PaperObject &object, std::map<QString, QString> &groups,
                                   const std::function<QString()> &makeID)
{
    PaperObject copy = object;
    const QString id = makeID();
    const std::optional<QString> oldGroup = object.group();
    std::optional<QString> group;
    if (oldGroup) {
        // The map is shared across calls: the first object of a group makes the new group id and
        // later ones find it, so copies stay grouped together but apart from the originals.
        auto found = groups.find(*oldGroup);
        if (found == groups.end())
            found = groups.emplace(*oldGroup, makeID()).first;
        group = found->second;
    }
    std::visit([&](auto &value) {
        value.id = id;
        value.group = group;
    }, copy.value);
    return copy;
}

std::optional<PaperFragment::Placed> PaperFragment::place(const DocNode &paper, const std::vector<PaperObject> &objects,
                                                          const QString &page, const std::optional<QPointF> &point,
                                                          const PaperGeometryContext &geometry,
                                                          const std::function<QString()> &makeID)
{
    // Stays true when none of the ids is found in the paper, as with objects that come from
    // another note.
    bool isNew = true;
    for (const PaperObject &object : objects)
        if (PaperOps::find(paper, object.id()))
            isNew = false;
    std::map<QString, QString> groups;
    std::vector<PaperObject> copies;
    Placed placed;
    for (const PaperObject &object : objects) {
        copies.push_back(renewed(object, groups, makeID));
        placed.ids.push_back(copies.back().id());
    }
    // With a point, the centre of the common bounds moves onto it: bounds from x 100 with width 40
    // have their centre at 120, so a point at 300 gives tx = 180. Without one, copies of objects
    // already here shift by 10 each way so as not to hide the originals, and new objects keep
    // their place.
    double tx = 0, ty = 0;
    const std::optional<PaperRect> bounds = PaperHit::bounds(copies, geometry);
    if (point && bounds) {
        tx = point->x() - (bounds->x + bounds->w * 0.5);
        ty = point->y() - (bounds->y + bounds->h * 0.5);
    } else if (!isNew) {
        tx = 10;
        ty = 10;
    }
    const std::optional<std::size_t> index = PaperOps::pageIndex(paper, page);
    if (!index)
        return std::nullopt;
    const DocNode &pageNode = paper.content->at(*index);
    std::vector<DocNode> nodes;
    for (const PaperObject &copy : copies)
        nodes.push_back(copy.node());
    // The insert must come first: the transforms that follow address the copies by ids which the
    // paper does not have before it.
    placed.operations.push_back(PaperOps::insertObjects(nodes, pageNode));
    if (tx != 0 || ty != 0) {
        // Computed on the paper as the insert leaves it.
        DocNode after = paper;
        std::vector<DocNode> children = pageNode.content.value_or(std::vector<DocNode>());
        children.insert(children.end(), nodes.begin(), nodes.end());
        (*after.content)[*index].content = std::move(children);
        for (PaperOp &op : PaperOps::transformObjects(after, placed.ids, PaperTransform::translation(tx, ty)))
            placed.operations.push_back(std::move(op));
    }
    return placed;
}

} // namespace tovra
