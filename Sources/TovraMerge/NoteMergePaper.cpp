/*
 * Merges three versions of a paper from the top down: mergePaper handles the pages, mergePage the
 * objects on a page and mergeObject a single object. Both lists go through mergeKeyed, which
 * decides what survives and then in which order, while mergeAttrs merges the attributes at each
 * level. Before a page's objects are matched, applyInkRules rewrites both sides' lists. All levels
 * add their conflicts to one shared context, and a none from any level is passed up and ends the
 * whole merge.
 */
#include "TovraMerge/NoteMergePaper.h"

#include "TovraMerge/JSONMembers.h"

#include <QtCore/QHash>

namespace tovra {

namespace {

using namespace merge_internal;
using Array = JSONValue::Array;
using Object = JSONValue::Object;

// An empty list is passed on as none, so no empty "content" array is written.
JSONValue withContent(const JSONValue &object, Array content)
{
    return withMember(object, QStringLiteral("content"),
                      content.empty() ? std::nullopt : std::optional<JSONValue>(JSONValue(std::move(content))));
}

// These keys describe one set of points and must come from the same side. mergeAttrs also compares
// a group with this list to decide whether sealedChoice may settle a conflict.
const QStringList &pointGroup()
{
    static const QStringList group = {QStringLiteral("pts"), QStringLiteral("ink"), QStringLiteral("n"),
                                      QStringLiteral("ch"),  QStringLiteral("box"), QStringLiteral("src")};
    return group;
}

// Taken whole from one side: x from ours with w from theirs would give a placement that neither
// side had.
const QStringList &placementGroup()
{
    static const QStringList group = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("w"),
                                      QStringLiteral("h"), QStringLiteral("m")};
    return group;
}

// Ids in list order, keeping only those in `common`.
QStringList orderOf(const Array &list, const QSet<QString> &common)
{
    QStringList out;
    for (const auto &element : list)
        if (auto id = NoteMergePaper::idOf(element); id && common.contains(*id))
            out << *id;
    return out;
}

// Skips elements without an id and keeps repeats; mergeKeyed calls it only on lists that keyed()
// has accepted, where neither occurs.
QStringList idsOf(const Array &list)
{
    QStringList out;
    for (const auto &element : list)
        if (auto id = NoteMergePaper::idOf(element))
            out << *id;
    return out;
}

} // namespace

std::optional<QString> NoteMergePaper::idOf(const JSONValue &value)
{
    const JSONValue *attrs = value.find(QStringLiteral("attrs"));
    const JSONValue *id = attrs ? attrs->find(QStringLiteral("id")) : nullptr;
    return id ? id->stringValue() : std::nullopt;
}

// Refuses the whole list instead of skipping an element, since one that can't be matched by id
// would silently drop out of the merge.
std::optional<QHash<QString, JSONValue>> NoteMergePaper::keyed(const JSONValue::Array &list)
{
    QHash<QString, JSONValue> out;
    for (const auto &element : list) {
        if (!element.isObject())
            return std::nullopt;
        const JSONValue *attrs = element.find(QStringLiteral("attrs"));
        if (!attrs || !attrs->isObject())
            return std::nullopt;
        const auto id = idOf(element);
        if (!id || out.contains(*id))
            return std::nullopt;
        out.insert(*id, element);
    }
    return out;
}

// Page ids and the ids of the objects directly on them share one set. Elements without an id are
// passed over here; it is keyed() that rejects them.
QSet<QString> NoteMergePaper::paperIDs(const JSONValue &paper)
{
    QSet<QString> ids;
    for (const auto &page : arrayOrEmpty(paper, QStringLiteral("content"))) {
        if (auto id = idOf(page))
            ids.insert(*id);
        for (const auto &object : arrayOrEmpty(page, QStringLiteral("content")))
            if (auto id = idOf(object))
                ids.insert(*id);
    }
    return ids;
}

// Absent keys stay absent. Returning none instead of an empty object lets a group that a side
// lacks entirely be merged as a missing value.
std::optional<JSONValue> NoteMergePaper::pick(const JSONValue::Object &map, const QStringList &keys)
{
    Object out;
    for (const auto &key : keys)
        if (auto it = map.find(key); it != map.end())
            out.insert_or_assign(key, it->second);
    if (out.empty())
        return std::nullopt;
    return JSONValue(std::move(out));
}

// Accepts only an array of exactly a string and a number: ["r", 4] gives ("r", 4), while a third
// element or a numeric first one gives none.
std::optional<std::pair<QString, double>> NoteMergePaper::inkRef(const std::optional<JSONValue> &value)
{
    const Array *array = value ? value->arrayValue() : nullptr;
    if (!array || array->size() != 2)
        return std::nullopt;
    const auto resource = (*array)[0].stringValue();
    const auto entry = (*array)[1].numberValue();
    if (!resource || !entry)
        return std::nullopt;
    return std::pair(*resource, *entry);
}

// Works on the picked point groups, not on whole attributes. It returns one side's group unchanged
// and never mixes the two.
std::optional<JSONValue> NoteMergePaper::sealedChoice(const std::optional<JSONValue> &ours,
                                                      const std::optional<JSONValue> &theirs)
{
    if (!ours || !theirs || !ours->isObject() || !theirs->isObject())
        return std::nullopt;
    // A difference in any of these means the strokes themselves differ, so it stays a conflict. A
    // differing "box" does not prevent a choice.
    for (const char *key : {"n", "ch", "src"})
        if (member(*ours, QString::fromLatin1(key)) != member(*theirs, QString::fromLatin1(key)))
            return std::nullopt;
    const auto oursRef = inkRef(member(*ours, QStringLiteral("ink")));
    const auto theirsRef = inkRef(member(*theirs, QStringLiteral("ink")));
    auto hasInlinePoints = [](const JSONValue &group) {
        const JSONValue *points = group.find(QStringLiteral("pts"));
        return points && points->isString();
    };
    // The resource decides first and the entry only breaks a tie: ("a", 7) beats ("b", 2), but
    // loses to ("a", 2).
    if (oursRef && theirsRef) {
        // The smaller chunk reference wins, so every device settles on the same one.
        if (oursRef->first == theirsRef->first)
            return oursRef->second <= theirsRef->second ? ours : theirs;
        return oursRef->first < theirsRef->first ? ours : theirs;
    }
    // Only ours is sealed. It wins if theirs still has its points inline as a string; if theirs
    // has neither form, nothing shows that sealing was the only difference.
    if (oursRef)
        return hasInlinePoints(*theirs) ? ours : std::nullopt;
    if (theirsRef)
        return hasInlinePoints(*ours) ? theirs : std::nullopt;
    // Neither side has a reference, so sealing can't explain the conflict.
    return std::nullopt;
}

// Two nodes that differ only in "pts" or "ink" become equal. The other keys, such as "n", "ch",
// "src" and "box", remain and still reveal an edit.
JSONValue NoteMergePaper::unsealed(const JSONValue &node)
{
    const Object *object = node.objectValue();
    if (!object)
        return node;
    Object copy = *object;
    const QString attrsKey = QStringLiteral("attrs");
    if (auto attrs = copy.find(attrsKey); attrs != copy.end() && attrs->second.isObject()) {
        const auto type = node.find(QStringLiteral("type")) ? node.find(QStringLiteral("type"))->stringValue()
                                                            : std::nullopt;
        Object a = *attrs->second.objectValue();
        if (type == QStringLiteral("inkStroke")) {
            a.erase(QStringLiteral("pts"));
            a.erase(QStringLiteral("ink"));
        } else if (type == QStringLiteral("paperShape")) {
            // A shape keeps the ink it came from one level deeper, so the same two keys are
            // removed there.
            if (auto source = a.find(QStringLiteral("sourceInk")); source != a.end() && source->second.isObject()) {
                Object s = *source->second.objectValue();
                s.erase(QStringLiteral("pts"));
                s.erase(QStringLiteral("ink"));
                source->second = JSONValue(std::move(s));
            }
        }
        attrs->second = JSONValue(std::move(a));
    }
    // Recurses so that a page whose strokes were merely sealed also compares as unchanged.
    if (auto content = copy.find(QStringLiteral("content")); content != copy.end() && content->second.isArray()) {
        Array children;
        for (const auto &child : *content->second.arrayValue())
            children.push_back(unsealed(child));
        content->second = JSONValue(std::move(children));
    }
    return JSONValue(std::move(copy));
}

std::optional<JSONValue> NoteMergePaper::mergeAttrs(const std::optional<JSONValue> &base,
                                                    const std::optional<JSONValue> &ours,
                                                    const std::optional<JSONValue> &theirs,
                                                    const std::vector<QStringList> &groups, NoteMerge::Context &context)
{
    // Static because mapOf returns a reference, which must stay valid when a side has no
    // attributes.
    static const Object emptyMap;
    auto mapOf = [](const std::optional<JSONValue> &v) -> const Object & {
        const Object *object = v ? v->objectValue() : nullptr;
        return object ? *object : emptyMap;
    };
    const Object &b = mapOf(base), &o = mapOf(ours), &t = mapOf(theirs);
    Object result;
    QSet<QString> grouped;
    for (const auto &group : groups) {
        // Every key of a group is marked, even if no side has it, so that the loop over single
        // keys below can't merge it a second time.
        for (const auto &key : group)
            grouped.insert(key);
        const auto oursPick = pick(o, group), theirsPick = pick(t, group);
        auto merged = NoteMerge::mergeValue(pick(b, group), oursPick, theirsPick, false);
        std::optional<JSONValue> chosen;
        // Example: ours has "pts" as a string, theirs has "ink" ["r", 4], and "n", "ch" and "src"
        // agree. Theirs is chosen, and the overlap that mergeValue reported is not added to the
        // context.
        if (merged.overlaps > 0 && group == pointGroup())
            chosen = sealedChoice(oursPick, theirsPick);
        if (chosen)
            merged.value = chosen;
        else
            context.overlaps += merged.overlaps;
        // Spreads the group's members back among the flat attributes. With no value, the group's
        // keys are simply left out.
        if (merged.value)
            if (const Object *members = merged.value->objectValue())
                for (const auto &entry : *members)
                    result.insert_or_assign(entry.first, entry.second);
    }
    // Takes the keys of all three maps, so that a key added or removed by one side is seen as
    // well; at() turns a missing key into none.
    for (const auto &key : NoteMerge::sortedKeys({&b, &o, &t})) {
        if (grouped.contains(key))
            continue;
        auto at = [&](const Object &map) -> std::optional<JSONValue> {
            const auto it = map.find(key);
            return it == map.end() ? std::nullopt : std::optional<JSONValue>(it->second);
        };
        auto merged = NoteMerge::mergeValue(at(b), at(o), at(t), false);
        context.overlaps += merged.overlaps;
        if (merged.value)
            result.insert_or_assign(key, std::move(*merged.value));
    }
    if (result.empty())
        return std::nullopt;
    return JSONValue(std::move(result));
}

// First settles by id which elements survive and with what value, then builds the order. Returns
// none if a list can't be keyed or mergeElement gives up on one element.
std::optional<JSONValue::Array> NoteMergePaper::mergeKeyed(const JSONValue::Array &base, const JSONValue::Array &ours,
                                                           const JSONValue::Array &theirs, NoteMerge::Context &context,
                                                           const ElementMerge &mergeElement)
{
    const auto b = keyed(base), o = keyed(ours), t = keyed(theirs);
    if (!b || !o || !t)
        return std::nullopt;

    QHash<QString, JSONValue> merged;
    // The set has no fixed order, which does no harm: the order of the output comes from the lists
    // further down.
    QSet<QString> all;
    for (const auto *map : {&*b, &*o, &*t})
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            all.insert(it.key());
    for (const auto &id : all) {
        const auto bi = b->constFind(id), oi = o->constFind(id), ti = t->constFind(id);
        const bool inBase = bi != b->cend(), inOurs = oi != o->cend(), inTheirs = ti != t->cend();
        // Not in base means added. If both sides added the same id with different values, ours is
        // kept and one overlap is counted.
        if (!inBase) {
            if (inOurs && inTheirs && *oi != *ti)
                ++context.overlaps;
            merged.insert(id, inOurs ? *oi : *ti);
        } else if (inOurs && inTheirs) {
            auto element = mergeElement(*bi, *oi, *ti, context);
            if (!element)
                return std::nullopt;
            merged.insert(id, std::move(*element));
        } else if (inTheirs) {
            // A deletion beats a side that only sealed; an edit beats a deletion.
            if (unsealed(*bi) != unsealed(*ti))
                merged.insert(id, *ti);
        } else if (inOurs) {
            // The same rule with the sides swapped. An id that both sides deleted matches no
            // branch and so disappears.
            if (unsealed(*bi) != unsealed(*oi))
                merged.insert(id, *oi);
        }
    }

    // Only ids present in all three lists can show a move; additions and deletions would otherwise
    // look like reordering. With base A B C, ours A C and theirs C B A, the common ids are A and
    // C: ours kept their order and theirs moved them, so theirs leads.
    QSet<QString> common;
    for (auto it = b->cbegin(); it != b->cend(); ++it)
        if (o->contains(it.key()) && t->contains(it.key()))
            common.insert(it.key());
    const QStringList baseOrder = orderOf(base, common), oursOrder = orderOf(ours, common),
                      theirsOrder = orderOf(theirs, common);
    const bool oursMoved = oursOrder != baseOrder, theirsMoved = theirsOrder != baseOrder;
    bool oursPrimary = true;
    if (theirsMoved && !oursMoved)
        oursPrimary = false;
    else if (theirsMoved && oursMoved && oursOrder != theirsOrder)
        ++context.overlaps;
    // The primary list sets the order, and the secondary one only contributes elements the primary
    // lacks. Ours leads unless theirs alone moved something.
    const Array &primary = oursPrimary ? ours : theirs;
    const Array &secondary = oursPrimary ? theirs : ours;

    QStringList sequence;
    QSet<QString> inSequence;
    for (const auto &id : idsOf(primary))
        if (merged.contains(id)) {
            sequence << id;
            inSequence.insert(id);
        }
    // Each surviving element found only in the secondary list goes behind its nearest predecessor
    // there that is already placed, or to the front if it has none. Since placed ids join
    // inSequence, several additions in a row keep their order.
    const QStringList secondaryIDs = idsOf(secondary);
    const QSet<QString> inSecondary(secondaryIDs.begin(), secondaryIDs.end());
    for (qsizetype k = 0; k < secondaryIDs.size(); ++k) {
        const QString &id = secondaryIDs[k];
        if (inSequence.contains(id) || !merged.contains(id))
            continue;
        qsizetype position = 0;
        for (qsizetype back = k - 1; back >= 0; --back) {
            if (inSequence.contains(secondaryIDs[back])) {
                position = sequence.indexOf(secondaryIDs[back]) + 1;
                break;
            }
        }
        // Steps over elements that only the primary list has, so its additions at the same spot
        // come first. Primary A X B and secondary A Y B give A X Y B: Y starts behind A, passes X
        // and stops at B.
        while (position < sequence.size() && !inSecondary.contains(sequence[position]))
            ++position;
        sequence.insert(position, id);
        inSequence.insert(id);
    }
    Array out;
    out.reserve(std::size_t(sequence.size()));
    // Every id in the sequence was checked against merged, so value() never falls back to an empty
    // element.
    for (const auto &id : sequence)
        out.push_back(merged.value(id));
    return out;
}

// Both sides are merged only if each differs from base and from the other; otherwise the changed
// one is returned as it is.
std::optional<JSONValue> NoteMergePaper::mergeObject(const JSONValue &base, const JSONValue &ours,
                                                     const JSONValue &theirs, NoteMerge::Context &context)
{
    if (ours == theirs || base == theirs)
        return ours;
    if (base == ours)
        return theirs;
    const QString typeKey = QStringLiteral("type");
    // Attributes of different types can't be combined, so ours is kept whole and the change counts
    // as one overlap.
    if (member(ours, typeKey) != member(base, typeKey) || member(theirs, typeKey) != member(base, typeKey)) {
        ++context.overlaps;
        return ours;
    }
    const QString attrsKey = QStringLiteral("attrs");
    // A missing or non-string type becomes an empty string and ends in the branch for unknown
    // types, which keeps ours and counts an overlap.
    const auto type = member(ours, typeKey).value_or(JSONValue()).stringValue().value_or(QString());
    std::vector<QStringList> groups;
    if (type == QLatin1String("inkStroke"))
        groups = {pointGroup()};
    else if (type == QLatin1String("paperImage") || type == QLatin1String("paperText"))
        groups = {placementGroup()};
    else if (type != QLatin1String("paperShape")) {
        ++context.overlaps;
        return ours;
    }
    // Starts from ours, so members that are not merged here keep ours' value. For a paperShape the
    // groups are empty and each attribute is merged on its own.
    JSONValue result = withMember(
        ours, attrsKey,
        mergeAttrs(member(base, attrsKey), member(ours, attrsKey), member(theirs, attrsKey), groups, context));
    if (type != QLatin1String("paperText"))
        return result;
    const QString contentKey = QStringLiteral("content");
    auto content = NoteMerge::mergeSequence(arrayOrEmpty(base, contentKey), arrayOrEmpty(ours, contentKey),
                                            arrayOrEmpty(theirs, contentKey), context);
    if (!content)
        return std::nullopt;
    return withContent(result, std::move(*content));
}

std::optional<JSONValue> NoteMergePaper::mergePage(const JSONValue &base, const JSONValue &ours,
                                                   const JSONValue &theirs, const PaperContext &paper,
                                                   NoteMerge::Context &context)
{
    // These shortcuts also skip the ink rules, which run only when both sides changed the page in
    // different ways.
    if (ours == theirs || base == theirs)
        return ours;
    if (base == ours)
        return theirs;
    const QString attrsKey = QStringLiteral("attrs");
    const QString contentKey = QStringLiteral("content");
    // Width and height form one group, so a page never gets the width of one side with the height
    // of the other.
    JSONValue result = withMember(ours, attrsKey,
                                  mergeAttrs(member(base, attrsKey), member(ours, attrsKey), member(theirs, attrsKey),
                                             {{QStringLiteral("w"), QStringLiteral("h")}}, context));
    const Array &baseObjects = arrayOrEmpty(base, contentKey);
    auto rewritten =
        applyInkRules(baseObjects, arrayOrEmpty(ours, contentKey), arrayOrEmpty(theirs, contentKey), paper, context);
    if (!rewritten)
        return std::nullopt;
    // Must follow applyInkRules, as it takes the rewritten lists: first is ours, second is theirs.
    // Base stays as it was.
    auto objects = mergeKeyed(baseObjects, rewritten->first, rewritten->second, context, mergeObject);
    if (!objects)
        return std::nullopt;
    return withContent(result, std::move(*objects));
}

std::optional<JSONValue> NoteMergePaper::mergePaper(const JSONValue &base, const JSONValue &ours,
                                                    const JSONValue &theirs, NoteMerge::Context &context)
{
    // Collected from the whole paper before any page is merged, so the rules for one page can also
    // see ids that sit on another.
    PaperContext paper{paperIDs(ours), paperIDs(theirs)};
    const QString attrsKey = QStringLiteral("attrs");
    const QString contentKey = QStringLiteral("content");
    JSONValue result =
        withMember(ours, attrsKey,
                   mergeAttrs(member(base, attrsKey), member(ours, attrsKey), member(theirs, attrsKey), {}, context));
    // ElementMerge has no parameter for the paper's ids, so the lambda captures them for
    // mergePage. The capture by reference is fine because mergeKeyed finishes before paper goes
    // out of scope.
    auto pages = mergeKeyed(arrayOrEmpty(base, contentKey), arrayOrEmpty(ours, contentKey),
                            arrayOrEmpty(theirs, contentKey), context,
                            [&](const JSONValue &b, const JSONValue &o, const JSONValue &t, NoteMerge::Context &c) {
                                return mergePage(b, o, t, paper, c);
                            });
    if (!pages)
        return std::nullopt;
    return withContent(result, std::move(*pages));
}

} // namespace tovra
