#include "TovraCore/DocumentSchema.h"
#include "TovraMerge/NoteMerge.h"
#include "TovraMerge/JSONMembers.h"
#include "TovraMerge/NoteMergePaper.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QHash>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace tovra {

namespace {

using namespace merge_internal;
using Array = JSONValue::Array;
using Object = JSONValue::Object;

std::optional<JSONValue> member(const Object *object, const QString &key)
{
    if (!object)
        return std::nullopt;
    const auto it = object->find(key);
    if (it == object->end())
        return std::nullopt;
    return it->second;
}

bool isStringEqual(const JSONValue *value, QLatin1String text)
{
    const auto s = value ? value->stringValue() : std::nullopt;
    return s && *s == text;
}

struct TypeSets {
    QSet<QString> textBlocks;
    QSet<QString> containers;
    QSet<QString> attributeAtoms;
    QHash<QString, QString> keyAttribute;
};

const TypeSets &typeSets()
{
    // A function-local static: built once, safe against concurrent first use.
    static const TypeSets sets = [] {
        TypeSets s;
        s.textBlocks = {QStringLiteral("paragraph"), QStringLiteral("heading"), QStringLiteral("codeBlock")};
        s.containers = {QStringLiteral("doc"),      QStringLiteral("bulletList"), QStringLiteral("orderedList"),
                        QStringLiteral("taskList"), QStringLiteral("listItem"),   QStringLiteral("taskItem"),
                        QStringLiteral("blockquote"), QStringLiteral("callout"),  QStringLiteral("toggle")};
        s.attributeAtoms = {QStringLiteral("image"), QStringLiteral("attachment"), QStringLiteral("task"),
                            QStringLiteral("calendarEvent")};
        s.keyAttribute = {
            {QStringLiteral("heading"), QStringLiteral("anchorId")},
            {QStringLiteral("task"), QStringLiteral("blockId")},
            {QStringLiteral("calendarEvent"), QStringLiteral("linkId")},
            {QStringLiteral("image"), QStringLiteral("resourceId")},
            {QStringLiteral("attachment"), QStringLiteral("resourceId")},
            {QStringLiteral("paper"), QStringLiteral("id")},
            {QStringLiteral("paperPage"), QStringLiteral("id")},
            {QStringLiteral("inkStroke"), QStringLiteral("id")},
            {QStringLiteral("paperShape"), QStringLiteral("id")},
            {QStringLiteral("paperText"), QStringLiteral("id")},
            {QStringLiteral("paperImage"), QStringLiteral("id")},
        };
        return s;
    }();
    return sets;
}

const Array &contentOf(const JSONValue &node)
{
    return arrayOrEmpty(node, QStringLiteral("content"));
}

void countIDs(const JSONValue &node, QHash<QString, int> &counts)
{
    if (!node.isObject())
        return;
    const QString key = NoteMerge::blockKey(node);
    if (key.contains(QLatin1Char('#')))
        ++counts[key];
    if (const JSONValue *content = node.find(QStringLiteral("content")))
        if (const Array *children = content->arrayValue())
            for (const auto &child : *children)
                countIDs(child, counts);
}

// No identified block may occur more often than on either side, so a block added or
// moved differently on the two sides fails the merge rather than being duplicated.
bool idsWithinSides(const JSONValue &merged, const JSONValue &ours, const JSONValue &theirs)
{
    QHash<QString, int> inMerged, inOurs, inTheirs;
    countIDs(merged, inMerged);
    countIDs(ours, inOurs);
    countIDs(theirs, inTheirs);
    for (auto it = inMerged.cbegin(); it != inMerged.cend(); ++it) {
        const int allowed = std::max({1, inOurs.value(it.key()), inTheirs.value(it.key())});
        if (it.value() > allowed)
            return false;
    }
    return true;
}

JSONValue mergeSets(const std::optional<JSONValue> &base, const std::optional<JSONValue> &ours,
                    const std::optional<JSONValue> &theirs)
{
    auto strings = [](const std::optional<JSONValue> &v) {
        std::set<QString> out;
        if (const Array *array = v ? v->arrayValue() : nullptr)
            for (const auto &e : *array)
                if (auto s = e.stringValue())
                    out.insert(*s);
        return out;
    };
    const auto b = strings(base), o = strings(ours), t = strings(theirs);
    std::set<QString> kept;
    for (const auto *side : {&o, &t})
        for (const auto &s : *side)
            if ((o.count(s) && t.count(s)) || !b.count(s))
                kept.insert(s);
    Array out;
    for (const auto &s : kept)
        out.emplace_back(s);
    return JSONValue(std::move(out));
}

// A byte form of the value, equal for two values exactly when they are equal as JSON
// (strings and keys composed, numbers as doubles), so that the alignment table compares
// bytes instead of composing both strings of every differing pair. False for the rare
// value whose form would not say the same (two keys equal once composed, a NaN).
bool appendComparisonForm(const JSONValue &value, QByteArray &out)
{
    auto appendCount = [&](std::size_t n) { out.append(reinterpret_cast<const char *>(&n), sizeof n); };
    auto appendText = [&](const QString &text) {
        const QString c = Unicode::composed(text);
        appendCount(std::size_t(c.size()));
        out.append(reinterpret_cast<const char *>(c.utf16()), c.size() * qsizetype(sizeof(char16_t)));
    };
    switch (value.kind()) {
    case JSONValue::Kind::Null: out.append('n'); return true;
    case JSONValue::Kind::Bool: out.append(*value.boolValue() ? 't' : 'f'); return true;
    case JSONValue::Kind::Number: {
        double d = *value.numberValue();
        if (std::isnan(d))
            return false;
        if (d == 0)
            d = 0;
        out.append('d');
        out.append(reinterpret_cast<const char *>(&d), sizeof d);
        return true;
    }
    case JSONValue::Kind::String: out.append('s'); appendText(*value.stringValue()); return true;
    case JSONValue::Kind::Array:
        out.append('a');
        appendCount(value.arrayValue()->size());
        for (const auto &element : *value.arrayValue())
            if (!appendComparisonForm(element, out))
                return false;
        return true;
    case JSONValue::Kind::Object: {
        std::map<QString, const JSONValue *> byComposedKey;
        for (const auto &[key, member] : *value.objectValue())
            if (!byComposedKey.emplace(Unicode::composed(key), &member).second)
                return false;
        out.append('o');
        appendCount(byComposedKey.size());
        for (const auto &[key, member] : byComposedKey) {
            appendCount(std::size_t(key.size()));
            out.append(reinterpret_cast<const char *>(key.utf16()), key.size() * qsizetype(sizeof(char16_t)));
            if (!appendComparisonForm(*member, out))
                return false;
        }
        return true;
    }
    }
    return false;
}

std::optional<QByteArray> comparisonForm(const JSONValue &value)
{
    QByteArray out;
    if (!appendComparisonForm(value, out))
        return std::nullopt;
    return out;
}

} // namespace

std::vector<QString> NoteMerge::sortedKeys(std::initializer_list<const JSONValue::Object *> objects)
{
    std::set<QString> keys;
    for (const auto *object : objects)
        if (object)
            for (const auto &entry : *object)
                keys.insert(entry.first);
    return {keys.begin(), keys.end()};
}

QString NoteMerge::blockKey(const JSONValue &node)
{
    const JSONValue *typeValue = node.find(QStringLiteral("type"));
    const auto type = typeValue ? typeValue->stringValue() : std::nullopt;
    if (!type)
        return QStringLiteral("?");
    const auto attribute = typeSets().keyAttribute.constFind(*type);
    if (attribute == typeSets().keyAttribute.cend())
        return *type;
    QString key = *type + QLatin1Char('#');
    if (const JSONValue *attrs = node.find(QStringLiteral("attrs")))
        if (const JSONValue *id = attrs->find(*attribute))
            if (auto s = id->stringValue())
                key += *s;
    return key;
}

NoteMerge::ValueMerge NoteMerge::mergeValue(const std::optional<JSONValue> &base, const std::optional<JSONValue> &ours,
                                            const std::optional<JSONValue> &theirs, bool byKey)
{
    if (ours == theirs || base == theirs)
        return {ours, 0};
    if (base == ours)
        return {theirs, 0};
    if (byKey && ours && theirs && ours->isObject() && theirs->isObject() && (!base || base->isObject())) {
        const Object *b = base ? base->objectValue() : nullptr;
        const Object *o = ours->objectValue();
        const Object *t = theirs->objectValue();
        ValueMerge result;
        Object::Storage members;
        for (const auto &key : sortedKeys({b, o, t})) {
            auto merged = mergeValue(member(b, key), member(o, key), member(t, key), false);
            result.overlaps += merged.overlaps;
            if (merged.value)
                members.emplace_back(key, std::move(*merged.value));
        }
        if (!members.empty())
            result.value = JSONValue(Object::fromSortedUnique(std::move(members)));
        return result;
    }
    return {ours, 1};
}

std::optional<NoteMerge::Alignment> NoteMerge::align(const JSONValue::Array &base, const JSONValue::Array &other)
{
    // The ends that agree are paired by lcs itself; only the middle goes into the table,
    // and its elements are compared through forms composed once each.
    const std::size_t n0 = base.size(), m0 = other.size();
    std::size_t prefix = 0, suffix = 0;
    while (prefix < n0 && prefix < m0 && base[prefix] == other[prefix])
        ++prefix;
    while (suffix < n0 - prefix && suffix < m0 - prefix && base[n0 - 1 - suffix] == other[m0 - 1 - suffix])
        ++suffix;
    std::vector<std::optional<QByteArray>> baseForms(n0), otherForms(m0);
    if (prefix + suffix < n0 && prefix + suffix < m0) {
        for (std::size_t i = prefix; i < n0 - suffix; ++i)
            baseForms[i] = comparisonForm(base[i]);
        for (std::size_t j = prefix; j < m0 - suffix; ++j)
            otherForms[j] = comparisonForm(other[j]);
    }
    const auto exact = lcs(int(n0), int(m0), [&](int i, int j) {
        const auto &a = baseForms[std::size_t(i)], &b = otherForms[std::size_t(j)];
        if (a && b)
            return *a == *b;
        return base[std::size_t(i)] == other[std::size_t(j)];
    });
    if (!exact)
        return std::nullopt;
    Alignment alignment(base.size());
    int previousBase = -1;
    int previousOther = -1;
    const int n = int(base.size());
    for (int i = 0; i <= n; ++i) {
        const int partner = i < n ? (*exact)[std::size_t(i)] : int(other.size());
        if (i < n && partner < 0)
            continue;
        const int baseBegin = previousBase + 1, otherBegin = previousOther + 1;
        const int baseCount = i - baseBegin, otherCount = partner - otherBegin;
        if (baseCount > 0 && otherCount > 0) {
            std::vector<QString> baseKeys, otherKeys;
            for (int k = 0; k < baseCount; ++k)
                baseKeys.push_back(blockKey(base[std::size_t(baseBegin + k)]));
            for (int k = 0; k < otherCount; ++k)
                otherKeys.push_back(blockKey(other[std::size_t(otherBegin + k)]));
            const auto paired = lcs(baseCount, otherCount, [&](int d, int e) {
                return baseKeys[std::size_t(d)] == otherKeys[std::size_t(e)];
            });
            if (!paired)
                return std::nullopt;
            for (int k = 0; k < baseCount; ++k)
                if ((*paired)[std::size_t(k)] >= 0)
                    alignment[std::size_t(baseBegin + k)] = Match{otherBegin + (*paired)[std::size_t(k)], false};
        }
        if (i < n)
            alignment[std::size_t(i)] = Match{partner, true};
        previousBase = i;
        previousOther = partner;
    }
    return alignment;
}

std::optional<JSONValue::Array> NoteMerge::mergeSequence(const JSONValue::Array &base, const JSONValue::Array &ours,
                                                         const JSONValue::Array &theirs, Context &context)
{
    const auto toOurs = align(base, ours);
    if (!toOurs)
        return std::nullopt;
    const auto toTheirs = align(base, theirs);
    if (!toTheirs)
        return std::nullopt;
    // For each element of a side: whether its base partner is an unchanged copy.
    auto exactOf = [](const Alignment &alignment, std::size_t size) {
        std::vector<bool> exact(size, false);
        for (const auto &match : alignment)
            if (match && match->exact)
                exact[std::size_t(match->index)] = true;
        return exact;
    };
    const auto oursExact = exactOf(*toOurs, ours.size());
    const auto theirsExact = exactOf(*toTheirs, theirs.size());
    auto keptGap = [](const Array &side, const std::vector<bool> &exact, int begin, int end) {
        Array kept;
        for (int k = begin; k < end; ++k)
            if (!exact[std::size_t(k)])
                kept.push_back(side[std::size_t(k)]);
        return kept;
    };

    Array merged;
    int previousOurs = -1, previousTheirs = -1;
    const std::size_t n = base.size();
    for (std::size_t i = 0; i <= n; ++i) {
        const bool end = i == n;
        if (!end && (!(*toOurs)[i] || !(*toTheirs)[i]))
            continue;
        const int oursAt = end ? int(ours.size()) : (*toOurs)[i]->index;
        const int theirsAt = end ? int(theirs.size()) : (*toTheirs)[i]->index;
        Array oursGap = keptGap(ours, oursExact, previousOurs + 1, oursAt);
        Array theirsGap = keptGap(theirs, theirsExact, previousTheirs + 1, theirsAt);
        if (!oursGap.empty() && oursGap == theirsGap) {
            merged.insert(merged.end(), oursGap.begin(), oursGap.end());
        } else {
            merged.insert(merged.end(), oursGap.begin(), oursGap.end());
            merged.insert(merged.end(), theirsGap.begin(), theirsGap.end());
        }
        if (end)
            break;
        auto node = mergeNode(base[i], ours[std::size_t(oursAt)], theirs[std::size_t(theirsAt)], context);
        if (!node)
            return std::nullopt;
        merged.push_back(std::move(*node));
        previousOurs = oursAt;
        previousTheirs = theirsAt;
    }
    return merged;
}

std::optional<JSONValue> NoteMerge::mergeNode(const JSONValue &base, const JSONValue &ours, const JSONValue &theirs,
                                              Context &context)
{
    if (ours == theirs || base == theirs)
        return ours;
    if (base == ours)
        return theirs;
    const QString typeKey = QStringLiteral("type");
    if (base.isObject() && ours.isObject() && theirs.isObject() && member(base, typeKey) == member(ours, typeKey) &&
        member(ours, typeKey) == member(theirs, typeKey)) {
        const QString type = ours.find(typeKey) ? ours.find(typeKey)->stringValue().value_or(QString()) : QString();
        if (type == QLatin1String("paper"))
            return NoteMergePaper::mergePaper(base, ours, theirs, context);
        const auto &sets = typeSets();
        const bool text = sets.textBlocks.contains(type);
        const bool container = sets.containers.contains(type);
        if (text || container || sets.attributeAtoms.contains(type)) {
            const QString attrsKey = QStringLiteral("attrs");
            auto attrs = mergeValue(member(base, attrsKey), member(ours, attrsKey), member(theirs, attrsKey), true);
            context.overlaps += attrs.overlaps;
            JSONValue result = withMember(ours, attrsKey, std::move(attrs.value));
            if (!text && !container)
                return result;
            const auto content = text ? mergeInline(contentOf(base), contentOf(ours), contentOf(theirs), context)
                                      : mergeSequence(contentOf(base), contentOf(ours), contentOf(theirs), context);
            if (!content)
                return std::nullopt;
            return withMember(result, QStringLiteral("content"),
                             content->empty() ? std::nullopt : std::optional<JSONValue>(JSONValue(*content)));
        }
    }
    ++context.overlaps;
    return ours;
}

std::optional<NoteMerge::Result> NoteMerge::mergeDocuments(const JSONValue &base, const JSONValue &ours,
                                                           const JSONValue &theirs)
{
    const QLatin1String doc("doc");
    const QString typeKey = QStringLiteral("type");
    if (!base.isObject() || !isStringEqual(base.find(typeKey), doc) || !isStringEqual(ours.find(typeKey), doc) ||
        !isStringEqual(theirs.find(typeKey), doc))
        return std::nullopt;
    Context context;
    auto merged = mergeNode(base, ours, theirs, context);
    if (!merged || !idsWithinSides(*merged, ours, theirs))
        return std::nullopt;
    // The merge must already be in stored form: validation may neither refuse nor change it.
    auto validated = DocumentSchema::validate(*merged);
    if (!validated.isValid())
        return std::nullopt;
    try {
        if (validated.document().json().encoded() != merged->encoded())
            return std::nullopt;
    } catch (const JSONError &) {
        return std::nullopt;
    }
    return Result{std::move(*merged), context.overlaps};
}

std::optional<NoteMerge::Result> NoteMerge::mergeNotePayloads(const JSONValue &base, const JSONValue &ours,
                                                              const JSONValue &theirs)
{
    const Object *b = base.objectValue();
    const Object *o = ours.objectValue();
    const Object *t = theirs.objectValue();
    if (!b || !o || !t)
        return std::nullopt;
    Object::Storage members;
    int overlaps = 0;
    const auto updatedOurs = member(o, QStringLiteral("updatedAt"));
    const auto updatedTheirs = member(t, QStringLiteral("updatedAt"));
    const bool theirsLater = updatedOurs && updatedTheirs && updatedOurs->isString() && updatedTheirs->isString() &&
                             *updatedOurs->stringValue() < *updatedTheirs->stringValue();
    for (const auto &key : sortedKeys({b, o, t})) {
        const auto bm = member(b, key), om = member(o, key), tm = member(t, key);
        std::optional<JSONValue> decided;
        if (key == QLatin1String("document")) {
            auto document = mergeDocuments(bm.value_or(JSONValue()), om.value_or(JSONValue()),
                                           tm.value_or(JSONValue()));
            if (!document)
                return std::nullopt;
            decided = std::move(document->value);
            overlaps += document->overlaps;
        } else if (key == QLatin1String("tagIds")) {
            decided = mergeSets(bm, om, tm);
        } else if (key == QLatin1String("updatedAt")) {
            if (!om)
                decided = tm;
            else if (om->isString() && tm && tm->isString())
                decided = theirsLater ? tm : om;
            else
                decided = om;
        } else if (key == QLatin1String("createdAt") || key == QLatin1String("id")) {
            decided = om ? om : tm;
        } else if (key == QLatin1String("location")) {
            auto merged = mergeValue(bm, om, tm, false);
            decided = merged.overlaps > 0 && theirsLater ? tm : merged.value;
        } else if (key == QLatin1String("deletedAt")) {
            auto merged = mergeValue(bm, om, tm, false);
            decided = std::move(merged.value);
            if (!(om && tm))
                overlaps += merged.overlaps;
        } else {
            auto merged = mergeValue(bm, om, tm, false);
            decided = std::move(merged.value);
            overlaps += merged.overlaps;
        }
        if (decided)
            members.emplace_back(key, std::move(*decided));
    }
    return Result{JSONValue(Object::fromSortedUnique(std::move(members))), overlaps};
}

} // namespace tovra
