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
};

// The attribute that identifies a block of the type, or null for types keyed by type alone.
// A scan of eleven short names: cheaper than hashing the type of every node of a long note.
const QString *keyAttributeOf(const QString &type)
{
    struct Entry {
        QString type, attribute;
    };
    static const Entry entries[] = {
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
    for (const Entry &entry : entries)
        if (entry.type == type)
            return &entry.attribute;
    return nullptr;
}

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
    if (inMerged.isEmpty())
        return true; // nothing identified to count on the sides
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

void appendTexts(const JSONValue &node, QString &out)
{
    if (const JSONValue *text = node.find(QStringLiteral("text")))
        if (auto s = text->stringValue())
            out += *s;
    if (const JSONValue *content = node.find(QStringLiteral("content")))
        if (const Array *children = content->arrayValue())
            for (const auto &child : *children)
                appendTexts(child, out);
}

// What tells two versions of one block apart from two different blocks of the same key:
// the key, and a sample of the three-character pieces of its text (the smallest hashes),
// so that comparing two blocks costs the same however long they are.
struct Shape {
    static constexpr std::size_t sampleSize = 256;
    QString key;
    std::vector<std::uint32_t> sample; // ascending, distinct
    std::size_t pieces = 0;            // distinct pieces before sampling
    QString head;                      // the text's first characters
    std::size_t textHash = 0;          // of the whole text: tells a restyled version from a like block
    bool copied = false; // an unchanged copy of a block at another place: a move, never paired here
    bool hasAlike = false; // holds most of, or is held by, another unpaired block of the other list
    double bestAlike = 0;  // the most of it any such block holds, or is held by
};

Shape shapeOf(const JSONValue &node)
{
    Shape shape;
    shape.key = NoteMerge::blockKey(node);
    QString text;
    appendTexts(node, text);
    shape.head = text.left(6);
    shape.textHash = qHash(text);
    auto hash = [](QStringView piece) {
        std::uint32_t h = 2166136261u;
        for (const QChar c : piece)
            h = (h ^ c.unicode()) * 16777619u;
        return h;
    };
    if (text.size() < 3) {
        shape.sample.push_back(hash(text));
        shape.pieces = 1;
        return shape;
    }
    for (qsizetype i = 0; i + 3 <= text.size(); ++i)
        shape.sample.push_back(hash(QStringView(text).mid(i, 3)));
    std::sort(shape.sample.begin(), shape.sample.end());
    shape.sample.erase(std::unique(shape.sample.begin(), shape.sample.end()), shape.sample.end());
    shape.pieces = shape.sample.size();
    if (shape.sample.size() > Shape::sampleSize)
        shape.sample.resize(Shape::sampleSize);
    return shape;
}

// How alike two blocks' texts are, from 0 to 1: the share of the smallest pieces of both
// that both hold (the Jaccard index, exact for short texts).
double likeness(const Shape &a, const Shape &b)
{
    std::size_t i = 0, j = 0, taken = 0, shared = 0;
    while (taken < Shape::sampleSize && (i < a.sample.size() || j < b.sample.size())) {
        if (j >= b.sample.size() || (i < a.sample.size() && a.sample[i] < b.sample[j])) {
            ++i;
        } else if (i >= a.sample.size() || b.sample[j] < a.sample[i]) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
        ++taken;
    }
    return taken ? double(shared) / double(taken) : 1.0;
}

// Whether one text starts with the other's beginning: the first half of a split and the
// result of a join start like the block they came from.
bool startsAlike(const Shape &a, const Shape &b)
{
    const qsizetype n = std::min(a.head.size(), b.head.size());
    return n > 0 && QStringView(a.head).left(n) == QStringView(b.head).left(n);
}

// How much of the smaller text the larger one holds, from 0 to 1: an edited block holds
// most of its base, and so does either half of a split or the result of a join.
double containment(const Shape &a, const Shape &b)
{
    const double j = likeness(a, b);
    const double smaller = double(std::max<std::size_t>(1, std::min(a.pieces, b.pieces)));
    return std::min(1.0, j * double(a.pieces + b.pieces) / (1 + j) / smaller);
}

// How much of one block the other holds when they could be versions of one block: the same
// key, at least half held, and texts long enough to tell or starting alike; 0 otherwise.
double alike(const Shape &x, const Shape &y)
{
    if (x.key != y.key || !(std::min(x.pieces, y.pieces) >= 8 || startsAlike(x, y)))
        return 0;
    const double c = containment(x, y);
    return c >= 0.5 ? c : 0;
}

// Pairs blocks of two gaps that have the same key, keeping the order, so that the pairs
// are as many and as alike as can be: a block edited beside an inserted one of the same
// key pairs with its own edited version, not with the newcomer. None past the cell limit.
std::optional<std::vector<int>> pairGap(const std::vector<Shape> &base, const std::vector<Shape> &other)
{
    const int a = int(base.size()), b = int(other.size());
    const std::int64_t cells = std::int64_t(a + 1) * std::int64_t(b + 1);
    if (cells > NoteMerge::diffCellLimit)
        return std::nullopt;
    // Past a quarter million pairs, keys alone: comparing texts would cost too much.
    const bool byText = cells <= (1 << 18);
    // The most of each block a block of this gap holds or is held by, as bestAlike counts.
    std::vector<double> gapBestBase(std::size_t(a), 0), gapBestOther(std::size_t(b), 0);
    if (byText)
        for (int d = 0; d < a; ++d)
            for (int e = 0; e < b; ++e) {
                const double c = alike(base[std::size_t(d)], other[std::size_t(e)]);
                gapBestBase[std::size_t(d)] = std::max(gapBestBase[std::size_t(d)], c);
                gapBestOther[std::size_t(e)] = std::max(gapBestOther[std::size_t(e)], c);
            }
    // A pair's coarse weight, in steps of `scale`, plus one where the two texts are the same:
    // among pairings the steps tie on, the one that keeps more texts with their own blocks wins
    // (a restyled block over an inserted one much like it), and no number of such ones outweighs
    // a step.
    const std::uint32_t scale = byText ? std::uint32_t(std::min(a, b)) + 1 : 1;
    auto coarse = [&](int d, int e) -> std::uint32_t {
        if (base[std::size_t(d)].key != other[std::size_t(e)].key || base[std::size_t(d)].copied
            || other[std::size_t(e)].copied)
            return 0;
        if (!byText)
            return 1;
        // Blocks pair when one holds most of the other, those that also start alike first
        // (the first half of a split, the result of a join). Blocks unlike each other pair
        // by key as before, unless either has a likely own version elsewhere (edited,
        // moved, split or joined): taken here, that block would come out twice. Texts of a
        // few characters say too little unless they start the other: by key alone.
        const Shape &x = base[std::size_t(d)], &y = other[std::size_t(e)];
        const double c = containment(x, y);
        // A short text most of which the other holds tells too: the reworded first half of a split.
        const bool judged = std::min(x.pieces, y.pieces) >= 8 || startsAlike(x, y)
                            || (std::min(x.pieces, y.pieces) >= 5 && c >= 0.75);
        if (!judged || c < 0.5)
            return x.hasAlike || y.hasAlike ? 0 : 1;
        // Far more alike to a block outside this gap: that is its own version, moved, and
        // this likeness is chance.
        const double margin = 0.15;
        if ((x.bestAlike > c + margin && x.bestAlike > gapBestBase[std::size_t(d)] + margin)
            || (y.bestAlike > c + margin && y.bestAlike > gapBestOther[std::size_t(e)] + margin))
            return 0;
        // Coarse steps: the halves of a join both sit whole in it, and an edit to either
        // must not decide which one the join continues; near-ties keep the first pairing.
        return (startsAlike(x, y) ? 200 : 100) + (c >= 0.75 ? 50 : 25);
    };
    auto weight = [&](int d, int e) -> std::uint32_t {
        const std::uint32_t w = coarse(d, e);
        if (!w || !byText)
            return w;
        return w * scale + (base[std::size_t(d)].textHash == other[std::size_t(e)].textHash ? 1 : 0);
    };
    const std::size_t width = std::size_t(b) + 1;
    std::vector<std::uint32_t> table(std::size_t(cells), 0);
    auto cell = [&](int d, int e) -> std::uint32_t & { return table[std::size_t(d) * width + std::size_t(e)]; };
    for (int d = a - 1; d >= 0; --d)
        for (int e = b - 1; e >= 0; --e) {
            const std::uint32_t w = weight(d, e);
            cell(d, e) = std::max({cell(d + 1, e), cell(d, e + 1), w ? w + cell(d + 1, e + 1) : 0u});
        }
    std::vector<int> partner(std::size_t(a), -1);
    int d = 0, e = 0;
    while (d < a && e < b) {
        const std::uint32_t w = weight(d, e);
        if (w && cell(d, e) == w + cell(d + 1, e + 1)) {
            partner[std::size_t(d)] = e;
            ++d;
            ++e;
        } else if (cell(d + 1, e) < cell(d, e + 1)) {
            ++e;
        } else {
            ++d;
        }
    }
    return partner;
}

// Blocks a side moved: a block of the side that the alignment left without a base partner,
// paired with a base block it left without a partner on that side, when they have the
// same key and one holds most of the other (equal first, then those that start alike). Per base element, the side's index or -1.
// Pairs that are only loosely alike (`loose`: between two fifths and half held) are taken
// after all the others and marked in `looseOut`; the caller confirms or drops them.
constexpr double kLooseMove = 0.4;
std::vector<int> movedPartners(const Array &base, const Array &side, const NoteMerge::Alignment &alignment,
                               std::vector<bool> &looseOut)
{
    std::vector<int> moved(base.size(), -1);
    looseOut.assign(base.size(), false);
    std::vector<bool> partnered(side.size(), false);
    for (const auto &match : alignment)
        if (match)
            partnered[std::size_t(match->index)] = true;
    std::vector<int> lostBase, newSide;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (!alignment[i])
            lostBase.push_back(int(i));
    for (std::size_t k = 0; k < side.size(); ++k)
        if (!partnered[k])
            newSide.push_back(int(k));
    if (lostBase.empty() || newSide.empty()
        || std::int64_t(lostBase.size()) * std::int64_t(newSide.size()) > NoteMerge::diffCellLimit / 16)
        return moved;
    std::vector<Shape> baseShapes, sideShapes;
    for (const int i : lostBase)
        baseShapes.push_back(shapeOf(base[std::size_t(i)]));
    for (const int k : newSide)
        sideShapes.push_back(shapeOf(side[std::size_t(k)]));
    struct Candidate {
        bool loose;
        double score;
        int base, side;
    };
    std::vector<Candidate> candidates;
    for (std::size_t x = 0; x < lostBase.size(); ++x)
        for (std::size_t y = 0; y < newSide.size(); ++y) {
            if (baseShapes[x].key != sideShapes[y].key)
                continue;
            const bool equal = base[std::size_t(lostBase[x])] == side[std::size_t(newSide[y])];
            const double c = containment(baseShapes[x], sideShapes[y]);
            const double score = equal ? 3.0 : c + (startsAlike(baseShapes[x], sideShapes[y]) ? 1.0 : 0.0);
            if (c >= kLooseMove)
                candidates.push_back({!equal && c < 0.5, score, int(x), int(y)});
        }
    // The most alike first, loose ones last; ties in document order, so the result never
    // depends on sorting.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &l, const Candidate &r) {
        return l.loose != r.loose ? r.loose : l.score > r.score;
    });
    std::vector<bool> sideTaken(newSide.size(), false);
    for (const Candidate &c : candidates) {
        const std::size_t i = std::size_t(lostBase[std::size_t(c.base)]);
        if (moved[i] >= 0 || sideTaken[std::size_t(c.side)])
            continue;
        moved[i] = newSide[std::size_t(c.side)];
        looseOut[i] = c.loose;
        sideTaken[std::size_t(c.side)] = true;
    }
    return moved;
}

// Base blocks whose text a side holds in a block other than their own version: the second
// paragraph of a join, or the other half of a split. Per base element, that block or -1.
// A join holds more than its own paragraph; a split's other half is a block of the side
// that no base block claims.
// `unchanged` tells, per base block, whether the side's version of it equals it.
// `baseShapes` holds the base blocks' shapes made so far (one per base block), shared by both
// sides' calls: each is made once per merge.
std::vector<int> heldElsewhere(const Array &base, const Array &side, const NoteMerge::Alignment &alignment,
                               const std::vector<int> &moved, const std::vector<bool> &unchanged,
                               std::vector<std::optional<Shape>> &baseShapes)
{
    std::vector<int> held(base.size(), -1);
    std::vector<int> partnerOf(side.size(), -1); // the base block each side block is the version of
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (alignment[i])
            partnerOf[std::size_t(alignment[i]->index)] = int(i);
        if (moved[i] >= 0)
            partnerOf[std::size_t(moved[i])] = int(i);
    }
    std::vector<int> holders; // side blocks that differ from their base version, or have none
    for (std::size_t k = 0; k < side.size(); ++k) {
        const int j = partnerOf[k];
        if (j < 0 || !unchanged[std::size_t(j)])
            holders.push_back(int(k));
    }
    if (holders.empty() || std::int64_t(base.size()) * std::int64_t(holders.size()) > NoteMerge::diffCellLimit / 16)
        return held;
    // A block the side kept unchanged is never asked about: the side has a version of it, and
    // the merge of a block one side left alone has no conflict. Only the others are looked at.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (!unchanged[i])
            candidates.push_back(i);
    baseShapes.resize(base.size());
    auto baseShape = [&](std::size_t i) -> const Shape & {
        if (!baseShapes[i])
            baseShapes[i] = shapeOf(base[i]);
        return *baseShapes[i];
    };
    for (const int k : holders) {
        const Shape holder = shapeOf(side[std::size_t(k)]);
        const int own = partnerOf[std::size_t(k)];
        for (const std::size_t i : candidates) {
            if (held[i] >= 0 || int(i) == own)
                continue;
            const bool ownVersionHere = (alignment[i] && alignment[i]->index == k) || moved[i] == k;
            if (ownVersionHere)
                continue;
            const Shape &x = baseShape(i);
            if (alike(x, holder) == 0)
                continue;
            if (own >= 0 && holder.pieces < baseShape(std::size_t(own)).pieces + x.pieces / 2)
                continue; // an edited version of its own paragraph that merely looks like this one
            held[i] = k;
        }
    }
    return held;
}

// Whether `piece` is the start or the end of `whole` word by word, a word or two edited
// inside it allowed: it begins (or ends) where `whole` does and ends (or begins) at one of
// its words short of the other end, at about its own length from there.
bool isEndOf(const QString &piece, const QString &whole)
{
    const QStringList p = piece.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList w = whole.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype m = p.size(), n = w.size();
    if (m == 0 || m >= n)
        return false;
    auto near = [&](qsizetype span) { return std::abs(span - m) <= 2; };
    if (p.last() == w.last())
        for (qsizetype at = 1; at < n; ++at)
            if (w[at] == p.first() && near(n - at))
                return true;
    if (p.first() == w.first())
        for (qsizetype at = 0; at + 1 < n; ++at)
            if (w[at] == p.last() && near(at + 1))
                return true;
    return false;
}

// Base blocks a side split: its version of the block is the start or the end of the block's
// text, with a block of the same key beside it that is no base block's version.
std::vector<bool> splitOnSide(const Array &base, const Array &side, const NoteMerge::Alignment &alignment,
                              const std::vector<int> &moved, const std::vector<bool> &unchanged)
{
    std::vector<bool> split(base.size(), false);
    std::vector<bool> claimed(side.size(), false);
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (alignment[i])
            claimed[std::size_t(alignment[i]->index)] = true;
        if (moved[i] >= 0)
            claimed[std::size_t(moved[i])] = true;
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        const int at = moved[i] >= 0 ? moved[i] : alignment[i] ? alignment[i]->index : -1;
        if (at < 0 || unchanged[i])
            continue;
        const QString key = NoteMerge::blockKey(base[i]);
        bool besideNew = false;
        for (const int k : {at - 1, at + 1})
            besideNew = besideNew
                        || (k >= 0 && k < int(side.size()) && !claimed[std::size_t(k)]
                            && NoteMerge::blockKey(side[std::size_t(k)]) == key);
        if (!besideNew)
            continue;
        QString whole, piece;
        appendTexts(base[i], whole);
        appendTexts(side[std::size_t(at)], piece);
        split[i] = isEndOf(piece, whole);
    }
    return split;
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
    const QString *attribute = keyAttributeOf(*type);
    if (!attribute)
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
        // The agreeing ends, found above, are not compared again.
        if (i == j && std::size_t(i) < prefix)
            return true;
        if (const std::size_t fromEnd = n0 - std::size_t(i); fromEnd <= suffix && fromEnd == m0 - std::size_t(j))
            return true;
        const auto &a = baseForms[std::size_t(i)], &b = otherForms[std::size_t(j)];
        if (a && b)
            return *a == *b;
        return base[std::size_t(i)] == other[std::size_t(j)];
    });
    if (!exact)
        return std::nullopt;
    // Blocks left unpaired on both sides that are equal are one block moved: the gaps must
    // not pair either with another block of the same key.
    QSet<QByteArray> baseLeft, otherLeft;
    std::vector<bool> otherPaired(m0, false);
    for (std::size_t i = 0; i < n0; ++i)
        if ((*exact)[i] >= 0)
            otherPaired[std::size_t((*exact)[i])] = true;
    for (std::size_t i = 0; i < n0; ++i)
        if ((*exact)[i] < 0 && baseForms[i])
            baseLeft.insert(*baseForms[i]);
    for (std::size_t j = 0; j < m0; ++j)
        if (!otherPaired[j] && otherForms[j])
            otherLeft.insert(*otherForms[j]);
    std::vector<std::optional<Shape>> baseShape(n0), otherShape(m0);
    std::vector<int> baseLeftAt, otherLeftAt;
    for (std::size_t i = 0; i < n0; ++i)
        if ((*exact)[i] < 0) {
            baseShape[i] = shapeOf(base[i]);
            baseShape[i]->copied = baseForms[i] && otherLeft.contains(*baseForms[i]);
            baseLeftAt.push_back(int(i));
        }
    for (std::size_t j = 0; j < m0; ++j)
        if (!otherPaired[j]) {
            otherShape[j] = shapeOf(other[j]);
            otherShape[j]->copied = otherForms[j] && baseLeft.contains(*otherForms[j]);
            otherLeftAt.push_back(int(j));
        }
    if (std::int64_t(baseLeftAt.size()) * std::int64_t(otherLeftAt.size()) <= (1 << 18))
        for (const int i : baseLeftAt)
            for (const int j : otherLeftAt) {
                Shape &x = *baseShape[std::size_t(i)], &y = *otherShape[std::size_t(j)];
                if (const double c = alike(x, y); c > 0) {
                    x.hasAlike = y.hasAlike = true;
                    x.bestAlike = std::max(x.bestAlike, c);
                    y.bestAlike = std::max(y.bestAlike, c);
                }
            }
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
            std::vector<Shape> baseShapes, otherShapes;
            for (int k = 0; k < baseCount; ++k)
                baseShapes.push_back(*baseShape[std::size_t(baseBegin + k)]);
            for (int k = 0; k < otherCount; ++k)
                otherShapes.push_back(*otherShape[std::size_t(otherBegin + k)]);
            const auto paired = pairGap(baseShapes, otherShapes);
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

    // A block that one side moved and both sides kept is written once: at ours' place when
    // ours moved it, else at theirs', as the merge of the three versions; the other side's
    // copy goes. Otherwise the moved copy would count as new beside the other side's edit.
    std::vector<bool> looseOurs, looseTheirs;
    auto movedOurs = movedPartners(base, ours, *toOurs, looseOurs);
    auto movedTheirs = movedPartners(base, theirs, *toTheirs, looseTheirs);
    // A block moved and edited past plain likeness is taken for the same block only where
    // the other side edited it too and the two edits merge without a conflict: written
    // apart, it would be there twice. Otherwise it stays a deletion and an insertion.
    auto confirmLoose = [&](std::vector<int> &moved, const std::vector<bool> &loose, bool oursMoved) {
        const Array &other = oursMoved ? theirs : ours;
        const Alignment &otherAlignment = oursMoved ? *toTheirs : *toOurs;
        const std::vector<int> &otherMoved = oursMoved ? movedTheirs : movedOurs;
        for (std::size_t i = 0; i < base.size(); ++i) {
            if (!loose[i] || moved[i] < 0)
                continue;
            const int at = otherMoved[i] >= 0 ? otherMoved[i] : otherAlignment[i] ? otherAlignment[i]->index : -1;
            bool confirmed = false;
            if (at >= 0 && other[std::size_t(at)] != base[i]) {
                Context trial;
                const JSONValue &mine = (oursMoved ? ours : theirs)[std::size_t(moved[i])];
                const auto node = oursMoved ? mergeNode(base[i], mine, other[std::size_t(at)], trial)
                                            : mergeNode(base[i], other[std::size_t(at)], mine, trial);
                confirmed = node && trial.overlaps == 0;
            }
            if (!confirmed)
                moved[i] = -1;
        }
    };
    confirmLoose(movedOurs, looseOurs, true);
    confirmLoose(movedTheirs, looseTheirs, false);
    // Per base block, whether a side's version of it (in place or moved) equals it: asked
    // once here, not again by each pass below. An exact partner is equal already.
    auto unchangedOn = [&](const Array &side, const Alignment &alignment, const std::vector<int> &moved) {
        std::vector<bool> unchanged(base.size(), false);
        for (std::size_t i = 0; i < base.size(); ++i) {
            const int at = moved[i] >= 0 ? moved[i] : alignment[i] ? alignment[i]->index : -1;
            unchanged[i] = at >= 0 && ((alignment[i] && alignment[i]->exact) || side[std::size_t(at)] == base[i]);
        }
        return unchanged;
    };
    const auto unchangedOurs = unchangedOn(ours, *toOurs, movedOurs);
    const auto unchangedTheirs = unchangedOn(theirs, *toTheirs, movedTheirs);
    // Base blocks a side holds in another block (joined or split): see below.
    std::vector<std::optional<Shape>> baseShapes;
    const auto heldByOurs = heldElsewhere(base, ours, *toOurs, movedOurs, unchangedOurs, baseShapes);
    const auto heldByTheirs = heldElsewhere(base, theirs, *toTheirs, movedTheirs, unchangedTheirs, baseShapes);
    // Where theirs split a block and a conflict would keep ours whole beside theirs' other
    // half, the block would be there twice: theirs' half wins that conflict instead.
    auto splitByTheirs = splitOnSide(base, theirs, *toTheirs, movedTheirs, unchangedTheirs);
    for (std::size_t i = 0; i < base.size(); ++i)
        splitByTheirs[i] = splitByTheirs[i] || heldByTheirs[i] >= 0;
    std::vector<std::optional<JSONValue>> oursPlaced(ours.size()), theirsPlaced(theirs.size());
    std::vector<bool> oursGone(ours.size(), false), theirsGone(theirs.size(), false);
    for (std::size_t i = 0; i < base.size(); ++i) {
        const bool oursMoved = movedOurs[i] >= 0, theirsMoved = movedTheirs[i] >= 0;
        if (!oursMoved && !theirsMoved)
            continue;
        const int oursAt = oursMoved ? movedOurs[i] : (*toOurs)[i] ? (*toOurs)[i]->index : -1;
        const int theirsAt = theirsMoved ? movedTheirs[i] : (*toTheirs)[i] ? (*toTheirs)[i]->index : -1;
        if (oursAt < 0 || theirsAt < 0) {
            // Deleted on the other side: an unchanged block only moved goes with it, as an
            // unchanged one left in place would; an edited one stays.
            if (oursAt >= 0 && ours[std::size_t(oursAt)] == base[i])
                oursGone[std::size_t(oursAt)] = true;
            if (theirsAt >= 0 && theirs[std::size_t(theirsAt)] == base[i])
                theirsGone[std::size_t(theirsAt)] = true;
            continue;
        }
        const int overlapsBefore = context.overlaps;
        auto node = mergeNode(base[i], ours[std::size_t(oursAt)], theirs[std::size_t(theirsAt)], context);
        if (!node)
            return std::nullopt;
        if (context.overlaps > overlapsBefore && splitByTheirs[i]) {
            oursGone[std::size_t(oursAt)] = true;
            continue;
        }
        if (oursMoved) {
            oursPlaced[std::size_t(oursAt)] = std::move(*node);
            theirsGone[std::size_t(theirsAt)] = true;
        } else {
            theirsPlaced[std::size_t(theirsAt)] = std::move(*node);
            oursGone[std::size_t(oursAt)] = true;
        }
    }

    // A paragraph one side joined into another or split, and so holds in a block that isn't
    // its own version, is written once: left without a version on that side, it is not
    // also written as the other side's version, edited or moved.
    for (std::size_t i = 0; i < base.size(); ++i) {
        const int oursAt = movedOurs[i] >= 0 ? movedOurs[i] : (*toOurs)[i] ? (*toOurs)[i]->index : -1;
        const int theirsAt = movedTheirs[i] >= 0 ? movedTheirs[i] : (*toTheirs)[i] ? (*toTheirs)[i]->index : -1;
        if (heldByOurs[i] >= 0 && oursAt < 0 && theirsAt >= 0)
            theirsGone[std::size_t(theirsAt)] = true;
        if (heldByTheirs[i] >= 0 && theirsAt < 0 && oursAt >= 0)
            oursGone[std::size_t(oursAt)] = true;
    }

    // A block both sides inserted alike is one insertion, wherever each side put it: ours'
    // place. Identified blocks are left to the identifier check, which refuses the merge.
    auto inserted = [&](const Array &side, const Alignment &alignment, const std::vector<int> &moved) {
        std::vector<bool> fresh(side.size(), true);
        for (std::size_t k = 0; k < side.size(); ++k)
            fresh[k] = !blockKey(side[k]).contains(QLatin1Char('#'));
        for (const auto &match : alignment)
            if (match)
                fresh[std::size_t(match->index)] = false;
        for (const int k : moved)
            if (k >= 0)
                fresh[std::size_t(k)] = false;
        return fresh;
    };
    const auto oursFresh = inserted(ours, *toOurs, movedOurs);
    const auto theirsFresh = inserted(theirs, *toTheirs, movedTheirs);
    QHash<QByteArray, int> insertedByOurs;
    for (std::size_t k = 0; k < ours.size(); ++k)
        if (oursFresh[k])
            if (auto form = comparisonForm(ours[k]))
                ++insertedByOurs[*form];
    for (std::size_t k = 0; k < theirs.size(); ++k)
        if (theirsFresh[k] && !insertedByOurs.isEmpty())
            if (auto form = comparisonForm(theirs[k]); form && insertedByOurs.value(*form) > 0) {
                --insertedByOurs[*form];
                theirsGone[k] = true;
            }

    auto keptGap = [](const Array &side, const std::vector<bool> &exact, const std::vector<bool> &gone,
                      const std::vector<std::optional<JSONValue>> &placed, int begin, int end) {
        Array kept;
        for (int k = begin; k < end; ++k) {
            if (gone[std::size_t(k)])
                continue;
            if (placed[std::size_t(k)])
                kept.push_back(*placed[std::size_t(k)]);
            else if (!exact[std::size_t(k)])
                kept.push_back(side[std::size_t(k)]);
        }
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
        Array oursGap = keptGap(ours, oursExact, oursGone, oursPlaced, previousOurs + 1, oursAt);
        Array theirsGap = keptGap(theirs, theirsExact, theirsGone, theirsPlaced, previousTheirs + 1, theirsAt);
        if (!oursGap.empty() && oursGap == theirsGap) {
            merged.insert(merged.end(), oursGap.begin(), oursGap.end());
        } else {
            merged.insert(merged.end(), oursGap.begin(), oursGap.end());
            merged.insert(merged.end(), theirsGap.begin(), theirsGap.end());
        }
        if (end)
            break;
        // Left alone on both sides: the block as it was, without merging it.
        if (unchangedOurs[i] && unchangedTheirs[i]) {
            merged.push_back(ours[std::size_t(oursAt)]);
            previousOurs = oursAt;
            previousTheirs = theirsAt;
            continue;
        }
        const int overlapsBefore = context.overlaps;
        auto node = mergeNode(base[i], ours[std::size_t(oursAt)], theirs[std::size_t(theirsAt)], context);
        if (!node)
            return std::nullopt;
        if (context.overlaps > overlapsBefore && splitByTheirs[i])
            node = theirs[std::size_t(theirsAt)];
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
