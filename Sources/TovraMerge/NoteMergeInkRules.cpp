/*
 * Rewrites the two edited stroke lists so that erasing, restyling, moving or shape recognition on
 * one side combines with what the other side did to the same base stroke. applyInkRules walks the
 * base strokes, finds what became of each on both sides, and picks a rule. Where both erased,
 * intersect keeps the shared ink; where one side replaced the stroke and the other edited it,
 * takeChanges carries the edit onto the replacement and the edited stroke goes back to its base
 * form. Both lists are copies, and conflicting edits are counted in the context.
 */
#include "TovraMerge/NoteMergeInk.h"
#include "TovraMerge/NoteMergePaper.h"

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

// These keys describe one set of points together and must come from a single source. Merging them
// one by one could pair one side's "n" with the other side's "pts", so the attribute merges skip
// them.
const QSet<QString> &geometryKeys()
{
    static const QSet<QString> keys = {QStringLiteral("id"), QStringLiteral("pts"), QStringLiteral("ink"),
                                       QStringLiteral("n"),  QStringLiteral("ch"),  QStringLiteral("box"),
                                       QStringLiteral("src")};
    return keys;
}

// The stroke attributes that a recognised shape takes over directly; a move is handled apart,
// through the shape's points.
const QStringList &shapeInheritedKeys()
{
    static const QStringList keys = {QStringLiteral("color"), QStringLiteral("width"), QStringLiteral("opacity"),
                                     QStringLiteral("group")};
    return keys;
}

// Returns a reference into the node, valid only while the node lives; the static empty object
// serves nodes without usable attributes.
const Object &attrsOf(const JSONValue &node)
{
    static const Object empty;
    const JSONValue *attrs = node.find(QStringLiteral("attrs"));
    const Object *object = attrs ? attrs->objectValue() : nullptr;
    return object ? *object : empty;
}

std::optional<JSONValue> at(const Object &map, const QString &key)
{
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional<JSONValue>(it->second);
}

bool hasType(const JSONValue &node, QLatin1String type)
{
    const JSONValue *t = node.find(QStringLiteral("type"));
    return t && t->stringValue() == QString(type);
}

// The node must be an object, as its value is dereferenced unchecked; takeChanges tests this
// first.
JSONValue withAttrs(const JSONValue &node, Object attrs)
{
    Object copy = *node.objectValue();
    copy.insert_or_assign(QStringLiteral("attrs"), JSONValue(std::move(attrs)));
    return JSONValue(std::move(copy));
}

// The first element with the id, or null.
const JSONValue *firstWithID(const Array &list, const QString &id)
{
    // An element without an id never matches, since an empty optional is unequal to every string.
    for (const auto &e : list)
        if (NoteMergePaper::idOf(e) == id)
            return &e;
    return nullptr;
}

std::optional<JSONValue> copyOf(const JSONValue *value)
{
    return value ? std::optional<JSONValue>(*value) : std::nullopt;
}

QSet<QString> idsIn(const Array &list)
{
    QSet<QString> ids;
    for (const auto &e : list)
        if (auto id = NoteMergePaper::idOf(e))
            ids.insert(*id);
    return ids;
}

// Matches by id, not by content, so an element already rewritten is still removed. Elements
// without an id stay.
Array removing(const Array &list, const Array &elements)
{
    QSet<QString> ids;
    for (const auto &e : elements)
        if (auto id = NoteMergePaper::idOf(e))
            ids.insert(*id);
    Array out;
    for (const auto &e : list) {
        const auto id = NoteMergePaper::idOf(e);
        if (!id || !ids.contains(*id))
            out.push_back(e);
    }
    return out;
}

// Merges `map` (a node's attributes) with the edits made from base to edited, over `keys`.
bool mergeOver(Object &map, const QStringList &keys, const Object &base, const Object &edited, bool nodesAreOurs)
{
    bool overlap = false;
    for (const auto &key : keys) {
        // Only keys that the edit changed are touched; for the others the node keeps its own
        // value, even where it differs from base.
        const auto b = at(base, key), e = at(edited, key);
        if (b == e)
            continue;
        const auto node = at(map, key);
        // mergeValue takes base, ours, theirs in that order, so the flag decides on which side the
        // node's value stands. Swapping them would credit the edit to the wrong side.
        const auto merged = nodesAreOurs ? NoteMerge::mergeValue(b, node, e, false)
                                         : NoteMerge::mergeValue(b, e, node, false);
        // An empty result means the key was removed, so it must be erased and not stored as a
        // null.
        if (merged.value)
            map.insert_or_assign(key, *merged.value);
        else
            map.erase(key);
        overlap = overlap || merged.overlaps > 0;
    }
    return overlap;
}

// "n" and "src" must agree, and being absent from both counts as agreeing. The points then need
// one equal pair under "pts" or "ink"; a key absent from either side proves nothing.
bool sourceInkMatches(const Object &sourceInk, const Object &stroke)
{
    for (const char *key : {"n", "src"})
        if (at(sourceInk, QString::fromLatin1(key)) != at(stroke, QString::fromLatin1(key)))
            return false;
    // The same points, inline or in a chunk.
    for (const char *key : {"pts", "ink"}) {
        const auto a = at(sourceInk, QString::fromLatin1(key)), b = at(stroke, QString::fromLatin1(key));
        if (a && b && *a == *b)
            return true;
    }
    return false;
}

} // namespace

// Anything but six numbers yields the identity, so a stroke without "m" counts as unmoved. One bad
// entry discards the whole array, never just a part of it.
NoteMergePaper::Transform NoteMergePaper::transformOf(const std::optional<JSONValue> &value)
{
    const Array *array = value ? value->arrayValue() : nullptr;
    Transform m{1, 0, 0, 1, 0, 0};
    if (!array || array->size() != 6)
        return m;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto n = (*array)[i].numberValue();
        if (!n)
            return {1, 0, 0, 1, 0, 0};
        m[i] = *n;
    }
    return m;
}

// The six values map x to a*x + c*y + tx and y to b*x + d*y + ty. Scaling by 2 with a shift of 10,
// 6 has determinant 4 and inverts to a scale of 0.5 with a shift of -5, -3. A zero or non-finite
// determinant has no inverse here.
std::optional<NoteMergePaper::Transform> NoteMergePaper::invertTransform(const Transform &m)
{
    const auto [a, b, c, d, tx, ty] = m;
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det))
        return std::nullopt;
    return Transform{d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

// The result applies n first and m second; the order matters. An empty n passes through, so the
// outcome of invertTransform can be handed in directly.
std::optional<NoteMergePaper::Transform> NoteMergePaper::composeTransforms(const Transform &m,
                                                                           const std::optional<Transform> &n)
{
    if (!n)
        return std::nullopt;
    const auto [a, b, c, d, e, f] = m;
    const auto [g, h, l, mm, o, r] = *n;
    return Transform{a * g + c * h, b * g + d * h, a * l + c * mm, b * l + d * mm, e + (a * o + c * r),
                     f + (b * o + d * r)};
}

// Swaps nodes one for one and keeps the list's order; ids in the map that the list lacks add
// nothing.
JSONValue::Array NoteMergePaper::replaceAll(const JSONValue::Array &list, const QHash<QString, JSONValue> &nodes)
{
    Array out;
    out.reserve(list.size());
    for (const auto &e : list) {
        const auto id = idOf(e);
        out.push_back(id && nodes.contains(*id) ? nodes.value(*id) : e);
    }
    return out;
}

// Puts any number of elements in the place of the one with the id, so the stacking position is
// kept. An empty list of elements deletes it.
JSONValue::Array NoteMergePaper::replace(const JSONValue::Array &list, const QString &id,
                                         const JSONValue::Array &elements)
{
    Array out;
    for (const auto &e : list) {
        if (idOf(e) == id)
            out.insert(out.end(), elements.begin(), elements.end());
        else
            out.push_back(e);
    }
    return out;
}

QHash<QString, JSONValue::Array> NoteMergePaper::fragmentsOf(const JSONValue::Array &baseStrokes,
                                                             const JSONValue::Array &side,
                                                             const QSet<QString> &baseIDs)
{
    QSet<QString> sideIDs;
    for (const auto &e : side)
        if (auto id = idOf(e))
            sideIDs.insert(*id);
    // Only base strokes that this side no longer has can have been cut up. Each is kept with its
    // range, as a base stroke may itself be a fragment of an older one.
    std::vector<std::pair<QString, NoteMergeInk::Source>> missing;
    for (const auto &stroke : baseStrokes) {
        const auto id = idOf(stroke);
        const auto source = NoteMergeInk::sourceOf(stroke);
        if (id && !sideIDs.contains(*id) && source)
            missing.emplace_back(*id, *source);
    }
    QHash<QString, Array> out;
    for (const auto &f : side) {
        const auto id = idOf(f);
        const JSONValue *src = attrsOf(f).contains(QStringLiteral("src")) ? &attrsOf(f).at(QStringLiteral("src"))
                                                                           : nullptr;
        // A fragment must be new on this side and carry its own "src". sourceOf alone would also
        // accept a plain new stroke, by falling back to its id and count.
        if (!f.isObject() || !hasType(f, QLatin1String("inkStroke")) || !id || baseIDs.contains(*id) || !src ||
            !src->isArray())
            continue;
        const auto range = NoteMergeInk::sourceOf(f);
        if (!range)
            continue;
        for (const auto &[strokeID, source] : missing) {
            // The same origin isn't enough: two base strokes may be pieces of one original. With
            // strokes at 0 to 4 and 6 to 9, a fragment at 7 to 8 belongs to the second. The break
            // files it under one stroke only.
            if (source.origin == range->origin && source.from <= range->from && range->to <= source.to) {
                out[strokeID].push_back(f);
                break;
            }
        }
    }
    return out;
}

// Computes the ink that both sides kept. The result has one list per fragment of ours, in the same
// order, holding the pieces that replace it. It is empty overall when the pieces can't be worked
// out reliably.
std::optional<NoteMergePaper::Intersection> NoteMergePaper::intersect(const JSONValue &stroke,
                                                                      const JSONValue::Array &oursFragments,
                                                                      const JSONValue::Array &theirsFragments)
{
    const auto source = NoteMergeInk::sourceOf(stroke);
    if (!source)
        return std::nullopt;
    struct Piece {
        double from, to;
        std::size_t mine;
        JSONValue other;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < oursFragments.size(); ++i) {
        const auto mine = NoteMergeInk::sourceOf(oursFragments[i]);
        if (!mine)
            continue;
        for (const auto &theirs : theirsFragments) {
            const auto other = NoteMergeInk::sourceOf(theirs);
            if (!other)
                continue;
            // Ours at 0 to 5 and theirs at 3 to 9 share 3 to 5. Ranges that merely touch give lo
            // equal to hi and leave no piece.
            const double lo = std::max(mine->from, other->from), hi = std::min(mine->to, other->to);
            if (lo < hi)
                pieces.push_back(Piece{lo, hi, i, theirs});
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
        return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
    // Sorted by start, neighbours may touch but not overlap; otherwise the same ink would be kept
    // twice.
    for (std::size_t k = 1; k < pieces.size(); ++k)
        if (pieces[k].from < pieces[k - 1].to)
            return std::nullopt; // one side's fragments overlap each other

    Intersection result;
    // Sized up front so that a fragment with no surviving piece has an empty list, which makes the
    // caller's replace delete it.
    result.byFragment.resize(oursFragments.size());
    const Object &strokeAttrs = attrsOf(stroke);
    for (const auto &piece : pieces) {
        const JSONValue &mineNode = oursFragments[piece.mine];
        const Object &mineAttrs = attrsOf(mineNode), &otherAttrs = attrsOf(piece.other);
        auto exactly = [&](const JSONValue &node) {
            const auto r = NoteMergeInk::sourceOf(node);
            return r && r->from == piece.from && r->to == piece.to;
        };
        Object attrs;
        // A fragment that already covers the piece exactly is reused with its id and stored
        // points, ours before theirs. This also works for ink that can't be cut, and it comes
        // before the length test so that a short existing fragment survives.
        if (exactly(mineNode)) {
            attrs = mineAttrs;
        } else if (exactly(piece.other)) {
            // Only a piece that would need a new cut is dropped for being under half a point step:
            // ours to 4.3 and theirs from 4 leave 0.3, which goes.
            attrs = otherAttrs;
        } else if (piece.to - piece.from < 0.5) {
            continue;
        } else if (auto cut = NoteMergeInk::cutInkFragment(mineAttrs, source->origin, piece.from, piece.to)) {
            attrs = std::move(*cut);
        } else if (auto cutOther = NoteMergeInk::cutInkFragment(otherAttrs, source->origin, piece.from, piece.to)) {
            attrs = std::move(*cutOther);
        } else {
            // Neither side's points could be cut, so the whole intersection is given up; a partial
            // result would lose ink silently.
            return std::nullopt;
        }
        // Style and other attributes are merged against the base stroke whichever side supplied
        // the points, so a recolouring on one side survives even when the geometry came from the
        // other.
        for (const auto &key : NoteMerge::sortedKeys({&strokeAttrs, &mineAttrs, &otherAttrs})) {
            if (geometryKeys().contains(key))
                continue;
            const auto merged =
                NoteMerge::mergeValue(at(strokeAttrs, key), at(mineAttrs, key), at(otherAttrs, key), false);
            if (merged.value)
                attrs.insert_or_assign(key, *merged.value);
            else
                attrs.erase(key);
            result.overlap = result.overlap || merged.overlaps > 0;
        }
        result.byFragment[piece.mine].push_back(JSONValue(
            Object{{QStringLiteral("type"), JSONValue("inkStroke")}, {QStringLiteral("attrs"), JSONValue(attrs)}}));
    }
    return result;
}

// Carries the edits made from base to edited onto the given nodes and returns them by id, leaving
// the caller's list alone. Without keys the nodes are ink fragments and take every edited
// attribute outside the geometry; with keys they are shapes, which take just those keys and have
// their points and source ink brought along.
NoteMergePaper::Changes NoteMergePaper::takeChanges(const JSONValue::Array &nodes, const JSONValue &base,
                                                    const JSONValue &edited, bool nodesAreOurs,
                                                    const std::optional<QStringList> &keys)
{
    const Object &baseAttrs = attrsOf(base), &editedAttrs = attrsOf(edited);
    QStringList candidates;
    for (const auto &key : NoteMerge::sortedKeys({&baseAttrs, &editedAttrs}))
        if (!geometryKeys().contains(key))
            candidates << key;
    Changes result;
    for (const auto &node : nodes) {
        const auto id = idOf(node);
        const JSONValue *attrsValue = node.find(QStringLiteral("attrs"));
        if (!node.isObject() || !attrsValue || !attrsValue->isObject() || !id)
            continue;
        Object attrs = *attrsValue->objectValue();
        if (!keys) {
            // The merge stands before the "or" on purpose: with the operands swapped, an earlier
            // overlap would short-circuit and skip merging this node.
            result.overlap = mergeOver(attrs, candidates, baseAttrs, editedAttrs, nodesAreOurs) || result.overlap;
        } else {
            result.overlap = mergeOver(attrs, *keys, baseAttrs, editedAttrs, nodesAreOurs) || result.overlap;
            const QString m = QStringLiteral("m");
            const auto points = at(attrs, QStringLiteral("pts"));
            // Shape points already include the stroke's base transform, so the move undoes that
            // and applies the edited one. A base shift of 10 and an edited shift of 25 compose to
            // 15, taking x = 12 to 27.
            if (at(baseAttrs, m) != at(editedAttrs, m) && points && points->isArray()) {
                // The stroke was moved on the other side: the shape's points move with it.
                const auto t = composeTransforms(transformOf(at(editedAttrs, m)),
                                                 invertTransform(transformOf(at(baseAttrs, m))));
                // A base transform without an inverse leaves the points where they are.
                if (t) {
                    Array moved;
                    for (const auto &p : *points->arrayValue()) {
                        const Array *xy = p.arrayValue();
                        if (xy && xy->size() >= 2 && (*xy)[0].isNumber() && (*xy)[1].isNumber()) {
                            const double x = *(*xy)[0].numberValue(), y = *(*xy)[1].numberValue();
                            moved.push_back(JSONValue(Array{JSONValue((*t)[4] + (x * (*t)[0] + y * (*t)[2])),
                                                            JSONValue((*t)[5] + (x * (*t)[1] + y * (*t)[3]))}));
                        } else {
                            // An entry that isn't a pair of numbers is kept as it stands, so the
                            // number and order of points don't change.
                            moved.push_back(p);
                        }
                    }
                    attrs.insert_or_assign(QStringLiteral("pts"), JSONValue(std::move(moved)));
                }
            }
            // The stroke kept inside the shape takes all the edited attributes, "m" included, not
            // just the inherited ones, so it stays in step with the edited stroke.
            if (const auto sourceInk = at(attrs, QStringLiteral("sourceInk")); sourceInk && sourceInk->isObject()) {
                Object ink = *sourceInk->objectValue();
                result.overlap = mergeOver(ink, candidates, baseAttrs, editedAttrs, nodesAreOurs) || result.overlap;
                attrs.insert_or_assign(QStringLiteral("sourceInk"), JSONValue(std::move(ink)));
            }
        }
        result.nodes.insert(*id, withAttrs(node, std::move(attrs)));
    }
    return result;
}

// Finds a shape that this side added in place of the stroke. The ink it remembers may equal the
// base stroke or the other side's version, so both are tried; the first match in list order wins.
std::optional<JSONValue> NoteMergePaper::recognisedShape(const JSONValue::Array &side, const QSet<QString> &baseIDs,
                                                         const JSONValue &stroke, const JSONValue &otherStroke)
{
    for (const auto &e : side) {
        const auto id = idOf(e);
        if (!hasType(e, QLatin1String("paperShape")) || !id || baseIDs.contains(*id))
            continue;
        const auto sourceInk = at(attrsOf(e), QStringLiteral("sourceInk"));
        if (!sourceInk || !sourceInk->isObject())
            continue;
        if (sourceInkMatches(*sourceInk->objectValue(), attrsOf(stroke)) ||
            sourceInkMatches(*sourceInk->objectValue(), attrsOf(otherStroke)))
            return e;
    }
    return std::nullopt;
}

std::optional<std::pair<JSONValue::Array, JSONValue::Array>>
NoteMergePaper::applyInkRules(const JSONValue::Array &base, const JSONValue::Array &ours,
                              const JSONValue::Array &theirs, const PaperContext &paper, NoteMerge::Context &context)
{
    // The rules pair elements by id, so when one of the lists fails this test nothing is
    // rewritten.
    if (!keyed(base) || !keyed(ours) || !keyed(theirs))
        return std::nullopt;
    QSet<QString> baseIDs;
    Array baseStrokes;
    for (const auto &e : base) {
        const auto id = idOf(e);
        if (id)
            baseIDs.insert(*id);
        if (id && hasType(e, QLatin1String("inkStroke")))
            baseStrokes.push_back(e);
    }
    Array o = ours, t = theirs;
    bool rewritten = true;
    QSet<QString> oursIDs, theirsIDs;
    if (baseStrokes.empty())
        return std::pair(std::move(o), std::move(t));
    // Collected once from the untouched inputs. A fragment is filed under one stroke at most, so
    // handling one stroke doesn't disturb the fragments recorded for another.
    const auto oursFragments = fragmentsOf(baseStrokes, ours, baseIDs);
    const auto theirsFragments = fragmentsOf(baseStrokes, theirs, baseIDs);

    // A stroke present on both sides, or gone from both without fragments, matches no branch and
    // is left as it is. Each stroke adds at most one to the overlap count.
    for (const auto &stroke : baseStrokes) {
        const QString id = *idOf(stroke);
        // Most strokes are untouched: the id sets, renewed only after a rewrite, spare
        // scanning both lists for each of them.
        if (rewritten) {
            oursIDs = idsIn(o);
            theirsIDs = idsIn(t);
            rewritten = false;
        }
        // Copies, as the lists are rewritten below.
        const auto oAt = oursIDs.contains(id) ? copyOf(firstWithID(o, id)) : std::nullopt;
        const auto tAt = theirsIDs.contains(id) ? copyOf(firstWithID(t, id)) : std::nullopt;
        // Fragments matter only where the side lost the stroke itself, so the branches below see
        // either a stroke or its pieces.
        const Array fo = oAt ? Array{} : oursFragments.value(id);
        const Array ft = tAt ? Array{} : theirsFragments.value(id);
        if (!tAt && !ft.empty() && !oAt && !fo.empty()) {
            // Both erased: keep only the ink that survived on both sides.
            const auto both = intersect(stroke, fo, ft);
            if (!both) {
                // With no usable intersection ours' fragments stay as they are, and the clash is
                // counted.
                ++context.overlaps;
            } else {
                if (both->overlap)
                    ++context.overlaps;
                for (std::size_t i = 0; i < fo.size(); ++i)
                    if (auto fragmentID = idOf(fo[i]))
                        o = replace(o, *fragmentID, both->byFragment[i]);
            }
            // Done whatever the intersection gave: ours' list now holds the outcome alone, and
            // keeping theirs' fragments as well would double the ink.
            t = removing(t, ft);
            rewritten = true;
        } else if (!tAt && ft.empty() && !oAt && !fo.empty()) {
            // Theirs removed the stroke; unless it went to another page, the erasure goes with it.
            if (!paper.theirsIDs.contains(id)) {
                // Neither list then holds the stroke or a piece of it, so a partial erasure
                // doesn't bring back ink that theirs deleted.
                o = removing(o, fo);
                rewritten = true;
            }
        } else if (!tAt && ft.empty() && oAt) {
            // If ours left the stroke as in base there is no edit to hand over, and theirs'
            // removal stands by itself.
            if (unsealed(stroke) == unsealed(*oAt))
                continue;
            if (auto shape = recognisedShape(t, baseIDs, stroke, *oAt)) {
                const auto changes = takeChanges({*shape}, stroke, *oAt, false, shapeInheritedKeys());
                if (changes.overlap)
                    ++context.overlaps;
                t = replaceAll(t, changes.nodes);
                // The edit now lives on theirs' shape, so ours gets the base stroke back;
                // otherwise the same edit would also show as a change to a stroke that theirs
                // removed.
                o = replace(o, id, {stroke});
                rewritten = true;
            }
        } else if (!tAt && !ft.empty() && !oAt && fo.empty()) {
            // The mirror case: ours removed the stroke and theirs erased part of it. Theirs'
            // fragments stay if the id is still among ours' ids for the paper.
            if (!paper.oursIDs.contains(id)) {
                t = removing(t, ft);
                rewritten = true;
            }
        } else if (!tAt && !ft.empty() && oAt) {
            // Theirs cut the stroke while ours edited it, so each fragment takes the edit. The
            // flag is false because the fragments are theirs.
            const auto changes = takeChanges(ft, stroke, *oAt, false, std::nullopt);
            if (changes.overlap)
                ++context.overlaps;
            t = replaceAll(t, changes.nodes);
            o = replace(o, id, {stroke});
            rewritten = true;
        } else if (tAt && !oAt && !fo.empty()) {
            // The same with the sides exchanged; the flag is true so that mergeValue still gets
            // ours' fragment as ours.
            const auto changes = takeChanges(fo, stroke, *tAt, true, std::nullopt);
            if (changes.overlap)
                ++context.overlaps;
            o = replaceAll(o, changes.nodes);
            t = replace(t, id, {stroke});
            rewritten = true;
        } else if (tAt && !oAt && fo.empty()) {
            if (unsealed(stroke) == unsealed(*tAt))
                continue;
            // Ours turned the stroke into a shape while theirs edited it. Without such a shape
            // both lists stay unchanged, and the removal and the edit remain visible in them.
            if (auto shape = recognisedShape(o, baseIDs, stroke, *tAt)) {
                const auto changes = takeChanges({*shape}, stroke, *tAt, true, shapeInheritedKeys());
                if (changes.overlap)
                    ++context.overlaps;
                o = replaceAll(o, changes.nodes);
                t = replace(t, id, {stroke});
                rewritten = true;
            }
        }
    }
    return std::pair(std::move(o), std::move(t));
}

} // namespace tovra
