/*
 * Turns editor commands on selected objects (insert, delete, transform, reorder, group, patch,
 * erase, revert to ink) into lists of PaperOp values. The builders read the paper as two levels,
 * pages and then the objects on them, and reach objects either through find() or by walking the
 * pages. Updates carry absolute new values computed from the paper passed in. Indexes are
 * different: in a list of several operations they count in the page as the earlier operations
 * leave it, so such a list has to be applied in order and as a whole.
 */
#include "TovraPaperGeometry/PaperOps.h"

#include "TovraPaperGeometry/PaperMath.h"

#include <QtCore/QSet>

namespace tovra {

namespace {

using Array = JSONValue::Array;

// Returns a reference, never a copy, because find() hands out pointers into these vectors. The
// shared static vector stands in for a node without content.
const std::vector<DocNode> &builderChildren(const DocNode &node)
{
    static const std::vector<DocNode> none;
    return node.content ? *node.content : none;
}

QString idOf(const DocNode &node) { return PaperOps::paperID(node).value_or(QString()); }

Attrs one(const char *key, JSONValue value) { return Attrs{{QString::fromLatin1(key), std::move(value)}}; }

// A transform without a canonical form becomes null, which in an update removes "m".
// transformObjects() reads a missing "m" as the identity.
JSONValue transformJSON(const PaperTransform &m)
{
    const auto canonical = m.canonical();
    return canonical ? canonical->json() : JSONValue();
}

std::optional<double> numberAttr(const DocNode &node, const char *key)
{
    const JSONValue *v = node.attr(QString::fromLatin1(key));
    return v ? v->numberValue() : std::nullopt;
}

} // namespace

std::optional<PaperOps::ZOrderChange> PaperOps::zOrderChange(QStringView raw)
{
    if (raw == u"front")
        return ZOrderChange::front;
    if (raw == u"back")
        return ZOrderChange::back;
    if (raw == u"forward")
        return ZOrderChange::forward;
    if (raw == u"backward")
        return ZOrderChange::backward;
    return std::nullopt;
}

// The first match in page order wins. An object without a string id compares as an empty optional,
// so it never matches, not even an empty `id`.
std::optional<PaperOps::Found> PaperOps::find(const DocNode &paper, const QString &id)
{
    for (const DocNode &page : builderChildren(paper)) {
        const auto &objects = builderChildren(page);
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (paperID(objects[i]) == id)
                return Found{&page, i, &objects[i]};
    }
    return std::nullopt;
}

PaperOp PaperOps::insertObjects(const std::vector<DocNode> &objects, const DocNode &page,
                                std::optional<std::int64_t> position)
{
    // Without a position the first new object gets the index just past the last child. The rest
    // follow consecutively: three objects at position 2 get 2, 3 and 4, which keeps their order.
    const std::int64_t at = position.value_or(std::int64_t(builderChildren(page).size()));
    std::vector<PaperOp::Item> items;
    for (std::size_t i = 0; i < objects.size(); ++i)
        items.push_back({at + std::int64_t(i), objects[i]});
    return PaperOp::insert(idOf(page), std::move(items));
}

// Gives at most one operation per page, with the ids in page order whatever order the caller used.
// The set makes repeated ids harmless.
std::vector<PaperOp> PaperOps::deleteObjects(const DocNode &paper, const std::vector<QString> &ids)
{
    const QSet<QString> wanted(ids.begin(), ids.end());
    std::vector<PaperOp> out;
    for (const DocNode &page : builderChildren(paper)) {
        std::vector<QString> found;
        for (const DocNode &object : builderChildren(page))
            if (const auto id = paperID(object); id && wanted.contains(*id))
                found.push_back(*id);
        if (!found.empty())
            out.push_back(PaperOp::delete_(idOf(page), std::move(found)));
    }
    return out;
}

// How the transform is stored depends on the type: strokes take it into "m", shapes into their
// points, text and images into position plus "m". Other types are passed over. Since results are
// absolute, an id listed twice yields the same update twice, not a double transform.
std::vector<PaperOp> PaperOps::transformObjects(const DocNode &paper, const std::vector<QString> &ids,
                                                const PaperTransform &t)
{
    std::vector<PaperOp> out;
    for (const QString &id : ids) {
        const auto found = find(paper, id);
        if (!found)
            continue;
        const DocNode &object = *found->object;
        const PaperTransform m =
            PaperTransform::fromJSON(object.attr(QStringLiteral("m"))).value_or(PaperTransform::identity());
        if (object.type == u"inkStroke") {
            out.push_back(PaperOp::update(id, one("m", transformJSON(t.composed(m)))));
        } else if (object.type == u"paperShape") {
            const JSONValue *pts = object.attr(QStringLiteral("pts"));
            const Array *rows = pts ? pts->arrayValue() : nullptr;
            if (!rows)
                continue;
            Array moved;
            for (const JSONValue &row : *rows) {
                const Array *pair = row.arrayValue();
                if (pair && pair->size() == 2 && (*pair)[0].isNumber() && (*pair)[1].isNumber()) {
                    const auto [x, y] = t.apply(*(*pair)[0].numberValue(), *(*pair)[1].numberValue());
                    moved.push_back(JSONValue(Array{PaperMath::round2(x), PaperMath::round2(y)}));
                } else {
                    // A row that is not a pair of numbers is kept as it stands, so the number and
                    // order of points do not change.
                    moved.push_back(row);
                }
            }
            out.push_back(PaperOp::update(id, one("pts", JSONValue(std::move(moved)))));
        } else if (object.type == u"paperText" || object.type == u"paperImage") {
            const double x = numberAttr(object, "x").value_or(0), y = numberAttr(object, "y").value_or(0);
            // Any translation held in "m" is folded into x and y before `t` is applied, and
            // `linear` then has zero translation; keeping it in both places would shift the object
            // twice. With x 10, m.tx 5 and a move by 20, x becomes 35.
            const auto [nx, ny] = t.apply(x + m.tx, y + m.ty);
            // The product of the two linear parts, with the object's own `m` acting first and `t`
            // second.
            const PaperTransform linear{t.a * m.a + t.c * m.b, t.b * m.a + t.d * m.b, t.a * m.c + t.c * m.d,
                                        t.b * m.c + t.d * m.d, 0, 0};
            out.push_back(PaperOp::update(id, Attrs{{QStringLiteral("x"), PaperMath::round2(nx)},
                                                    {QStringLiteral("y"), PaperMath::round2(ny)},
                                                    {QStringLiteral("m"), transformJSON(linear)}}));
        }
    }
    return out;
}

// Works page by page in two steps: build the wanted order of ids, then express the difference from
// the present order as moves. Later in the list means nearer the front.
std::vector<PaperOp> PaperOps::zOrder(const DocNode &paper, const std::vector<QString> &ids, ZOrderChange change)
{
    const QSet<QString> selected(ids.begin(), ids.end());
    std::vector<PaperOp> out;
    for (const DocNode &page : builderChildren(paper)) {
        std::vector<QString> order;
        bool any = false;
        for (const DocNode &object : builderChildren(page)) {
            order.push_back(idOf(object));
            any = any || selected.contains(order.back());
        }
        if (!any)
            continue;
        std::vector<QString> wanted;
        const std::size_t n = order.size();
        switch (change) {
        case ZOrderChange::front:
        case ZOrderChange::back: {
            const bool front = change == ZOrderChange::front;
            // Front takes the unselected ids first and the selected ones last; back does the
            // reverse. Both groups keep their inner order.
            for (const bool pickSelected : {!front, front})
                for (const QString &id : order)
                    if (selected.contains(id) == pickSelected)
                        wanted.push_back(id);
            break;
        }
        case ZOrderChange::forward:
            wanted = order;
            // Runs from the top down so that neighbouring selected objects advance together: with
            // a and b selected, a b c becomes a c b, then c a b. A selected object already on top
            // stays put. `n` is at least 1 here, because a page without a selected object was
            // skipped above.
            for (std::size_t k = n - 1; k-- > 0;)
                if (selected.contains(wanted[k]) && !selected.contains(wanted[k + 1]))
                    std::swap(wanted[k], wanted[k + 1]);
            break;
        case ZOrderChange::backward:
            wanted = order;
            // The mirror of forward, so it has to run from the bottom up.
            for (std::size_t k = 1; k < n; ++k)
                if (selected.contains(wanted[k]) && !selected.contains(wanted[k - 1]))
                    std::swap(wanted[k], wanted[k - 1]);
            break;
        }
        // `working` replays each move as it is emitted, so `k` is right for the page at that
        // point. Everything before `k` is already settled, so the search starts there and the
        // object always moves down to `k`. Bringing a to the front of a b c gives two moves: b to
        // 0, then c to 1.
        std::vector<QString> working = order;
        for (std::size_t k = 0; k < n; ++k) {
            if (working[k] == wanted[k])
                continue;
            const auto j = std::size_t(std::find(working.begin() + std::ptrdiff_t(k), working.end(), wanted[k])
                                       - working.begin());
            const QString moving = working[j];
            working.erase(working.begin() + std::ptrdiff_t(j));
            working.insert(working.begin() + std::ptrdiff_t(k), moving);
            out.push_back(PaperOp::move(idOf(page), moving, std::int64_t(k)));
        }
    }
    return out;
}

std::vector<PaperOp> PaperOps::group(const DocNode &paper, const std::vector<QString> &ids,
                                     const std::optional<QString> &groupID)
{
    std::vector<PaperOp> out;
    for (const QString &id : ids) {
        const auto found = find(paper, id);
        if (!found)
            continue;
        const JSONValue *present = found->object->attr(QStringLiteral("group"));
        const auto current = present ? present->stringValue() : std::nullopt;
        // An object already in the wanted group, or one with no group when ungrouping, yields no
        // operation.
        if (groupID && current != groupID)
            out.push_back(PaperOp::update(id, one("group", *groupID)));
        else if (!groupID && current)
            out.push_back(PaperOp::update(id, one("group", JSONValue())));
    }
    return out;
}

std::vector<PaperOp> PaperOps::updateObjects(const DocNode &paper, const std::vector<QString> &ids,
                                             const Attrs &patch)
{
    std::vector<PaperOp> out;
    for (const QString &id : ids) {
        const auto found = find(paper, id);
        // The whole patch is sent as soon as one of its values differs from the present ones.
        if (found && current(*found->object, patch) != patch)
            out.push_back(PaperOp::update(id, patch));
    }
    return out;
}

std::vector<PaperOp> PaperOps::erase(const DocNode &page, const Erased &erased)
{
    if (erased.empty())
        return {};
    std::map<QString, const std::vector<InkStroke> *> fragmentsOf;
    std::vector<QString> ids;
    for (const auto &[id, fragments] : erased) {
        // Points into `erased`, which outlives this call, so the fragments are not copied.
        fragmentsOf.try_emplace(id, &fragments);
        ids.push_back(id);
    }
    std::vector<PaperOp::Item> items;
    // Counts positions in the finished page, where erased strokes are gone and fragments are in.
    // For a, s, b with s split in two, the fragments get 1 and 2. A stroke with no fragments takes
    // no position and is simply deleted.
    std::int64_t position = 0;
    for (const DocNode &object : builderChildren(page)) {
        const auto it = fragmentsOf.find(idOf(object));
        if (it == fragmentsOf.end()) {
            ++position;
            continue;
        }
        for (const InkStroke &fragment : *it->second)
            items.push_back({position++, PaperObject(fragment).node()});
    }
    // The delete has to come first, since the insert indexes assume the erased strokes are no
    // longer there.
    std::vector<PaperOp> out{PaperOp::delete_(idOf(page), std::move(ids))};
    if (!items.empty())
        out.push_back(PaperOp::insert(idOf(page), std::move(items)));
    return out;
}

std::vector<PaperOp> PaperOps::revertToInk(const DocNode &paper, const QString &shapeID, const QString &newID)
{
    const auto found = find(paper, shapeID);
    if (!found || found->object->type != u"paperShape")
        return {};
    const JSONValue *source = found->object->attr(QStringLiteral("sourceInk"));
    const Attrs *attrs = source ? source->objectValue() : nullptr;
    if (!attrs)
        return {};
    Attrs stroke = *attrs;
    // The new id replaces whatever id the saved ink attributes carry.
    stroke.insert_or_assign(QStringLiteral("id"), newID);
    DocNode node(QStringLiteral("inkStroke"), changed(QStringLiteral("inkStroke"), stroke, {}));
    const QString page = idOf(*found->page);
    // Deleting the shape first leaves its index free, so the stroke inserted there takes the same
    // place in the stacking order.
    return {PaperOp::delete_(page, {shapeID}),
            PaperOp::insert(page, {{std::int64_t(found->index), std::move(node)}})};
}

} // namespace tovra
