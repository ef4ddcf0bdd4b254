// Attribute and mark rules of document validation: defaults, stored forms, repaired
// identifiers and refused values, each with its message.
#include "TovraCore/DocumentSchema.h"

#include "TovraCore/DocumentValidationInternal.h"
#include "TovraFoundation/ID.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraCore/Marks.h"
#include "TovraCore/PaperRules.h"
#include "TovraCore/ProcessDiagram.h"
#include "TovraPlatform/Unicode.h"

#include <algorithm>
#include <cmath>

namespace tovra {

using namespace schema_internal;

namespace {

// These names are built once and shared by the look-ups below. Names used in a single check are
// written in place instead.
const QString kAnchorId = QStringLiteral("anchorId");
const QString kBlockId = QStringLiteral("blockId");
const QString kTextAlign = QStringLiteral("textAlign");
const QString kFormulaKey = QStringLiteral("formula");
const QString kSignature = QStringLiteral("signature");
const QString kDirection = QStringLiteral("direction");
const QString kIdKey = QStringLiteral("id");
const QString kShape = QStringLiteral("shape");
const QString kNote = QStringLiteral("note");
const QString kLinksKey = QStringLiteral("links");
const QString kToKey = QStringLiteral("to");
const QString kLabel = QStringLiteral("label");
const QString kHref = QStringLiteral("href");
const QString kColor = QStringLiteral("color");
const QString kFamily = QStringLiteral("family");
const QString kSize = QStringLiteral("size");

// Treats a node without attributes and a map without the key alike: both give null. The pointer
// refers into the map, so it must not be used once that entry is erased.
const JSONValue *get(const std::optional<Attrs> &attrs, const QString &key)
{
    if (!attrs)
        return nullptr;
    const auto it = attrs->find(key);
    return it == attrs->end() ? nullptr : &it->second;
}

bool isAbsentOrNull(const JSONValue *v) { return !v || v->isNull(); }

// True for an integer within lo and hi, both ends included. A missing value gives false, so a
// required attribute that is absent fails the same check as one out of range.
bool isWhole(const JSONValue *v, std::int64_t lo, std::int64_t hi)
{
    if (!v)
        return false;
    const std::optional<std::int64_t> i = v->integerValue();
    return i && *i >= lo && *i <= hi;
}

bool isBoolean(const JSONValue *v) { return v && v->isBool(); }

// The test is for canonical text, so an identifier in another spelling is refused here rather than
// converted.
bool isLowerID(const JSONValue *v)
{
    const auto s = v ? v->stringValue() : std::nullopt;
    return s && ID::isCanonical(*s);
}

bool isFontFamily(const JSONValue *v)
{
    const auto s = v ? v->stringValue() : std::nullopt;
    return s && fontFamilyNamed(*s).has_value();
}

// The order is a contract: each value indexes count and valued in parseMarks and the names from
// markTypes(), and markRank() must return the same numbers. It is also the order in which a node's
// marks are stored.
enum Rank { bold, italic, underline, strike, code, link, textColor, highlight, fontFamily, fontSize, superscript, subscript };

// Plain marks carry no value. They sit at both ends of the ranks, 0 to 4 and 10 to 11, with the
// valued marks link to fontSize at 5 to 9 between them. A mark added to Rank must land on the
// right side of these bounds.
bool isPlain(int rank) { return rank <= code || rank >= superscript; }

} // namespace

// Gives each declared attribute the supplied value or the spec's default, then drops values that
// merely restate a default, so that equal nodes are stored alike. Undeclared names match nothing
// and disappear without an error. It isn't const because it remembers the anchors and block
// identifiers met so far in the walk.
std::optional<Attrs> DocumentSchema::Parser::attributes(NodeType type, const NodeSpec &spec, const JSONValue *givenValue)
{
    if (spec.attrs.empty())
        return std::nullopt;
    // Attributes that aren't an object count as none given, and the defaults apply.
    const JSONValue::Object *given = givenValue ? givenValue->objectValue() : nullptr;
    // Declared lists are short, so matching by a scan beats a look-up per name.
    const JSONValue *values[16] = {};
    // The array above has 16 slots, one per declared attribute, and the assertion is compiled out
    // of release builds. A spec with more attributes needs a larger array.
    const std::size_t declared = spec.attrs.size();
    Q_ASSERT(declared <= 16);
    if (given) {
        for (const auto &[key, value] : *given) {
            for (std::size_t i = 0; i < declared; ++i) {
                if (sameText(spec.attrs[i].first, key)) {
                    values[i] = &value;
                    break;
                }
            }
        }
    }
    // Slot 0 is read without checking its name, so textAlign must stay the first attribute the
    // paragraph spec declares.
    if (type == NodeType::paragraph) {
        // The most common node: decide its one attribute before building a map.
        const JSONValue *align = values[0];
        const auto s = align ? align->stringValue() : std::nullopt;
        // Left alignment is stored as no attributes at all: absent, null, "left" and "start" all
        // end here, while "center" goes on to be kept.
        if (!align || align->isNull() || s == u"left" || s == u"start")
            return std::nullopt;
        if (!(s && textAlignments().contains(*s)))
            fail(QStringLiteral("%1 textAlign must be null, \"center\", \"right\" or \"justify\"").arg(typeName(type)));
        return Attrs{{kTextAlign, *align}};
    }
    // sortedAttrOrder gives the names in ascending order, so the end is the right hint for each
    // insertion. A given null is kept as null and doesn't turn into the default: a heading with
    // level null reaches checkInvariants as null and is refused there.
    Attrs attrs;
    for (std::uint8_t i : sortedAttrOrder(type))
        attrs.emplace_hint(attrs.end(), spec.attrs[i].first, values[i] ? *values[i] : spec.attrs[i].second);

    switch (type) {
    // The first heading with an anchor keeps it; an empty, non-text or repeated one is replaced.
    // With two headings anchored "intro", the first stays "intro" and the second gets a new
    // identifier. The new one is remembered too, so a later heading that carries the same text is
    // changed in turn.
    case NodeType::heading: {
        JSONValue &anchor = attrs[kAnchorId];
        const auto text = anchor.stringValue();
        if (text && !text->isEmpty() && !m_seenAnchors.contains(*text)) {
            m_seenAnchors.insert(*text);
        } else {
            const QString fresh = m_makeID();
            m_seenAnchors.insert(fresh);
            anchor = fresh;
        }
        break;
    }
    // Unlike an anchor, a block identifier must also be in canonical form to be kept. A bad one is
    // repaired here, whereas a bad taskId makes checkInvariants refuse the document.
    case NodeType::task: {
        JSONValue &block = attrs[kBlockId];
        const auto text = block.stringValue();
        if (text && ID::isCanonical(*text) && !m_seenBlockIDs.contains(*text)) {
            m_seenBlockIDs.insert(*text);
        } else {
            const QString fresh = m_makeID();
            m_seenBlockIDs.insert(fresh);
            block = fresh;
        }
        break;
    }
    default:
        break;
    }

    // The iterator is used without a test for the end because the map now holds every attribute
    // the spec declares, so the heading spec must go on declaring textAlign. After the erase, v
    // refers to a removed entry and must not be read.
    if (type == NodeType::heading) {
        const auto it = attrs.find(kTextAlign);
        const JSONValue &v = it->second;
        const auto s = v.stringValue();
        if (v.isNull() || s == u"left" || s == u"start")
            attrs.erase(it);
        else if (!(s && textAlignments().contains(*s)))
            fail(QStringLiteral("%1 textAlign must be null, \"center\", \"right\" or \"justify\"").arg(typeName(type)));
    }
    if (type == NodeType::tableCell || type == NodeType::tableHeader)
        formula(type, attrs);
    if (type == NodeType::image) {
        const auto it = attrs.find(kSignature);
        const JSONValue &v = it->second;
        // boolValue() is empty for a value that isn't a boolean, and an empty optional equals
        // neither false nor true. A text such as "false" therefore passes over this branch and
        // fails in the next one.
        if (v.isNull() || v.boolValue() == false)
            attrs.erase(it);
        else if (v.boolValue() != true)
            fail(QStringLiteral("image signature must be null, true or false"));
    }
    if (type == NodeType::processDiagram) {
        const auto it = attrs.find(kDirection);
        const auto s = it->second.stringValue();
        // "right" is the default direction and is stored as absence, so "down" is the one value
        // that stays in the map.
        if (it->second.isNull() || s == u"right")
            attrs.erase(it);
        else if (s != u"down")
            fail(QStringLiteral("processDiagram direction must be null, \"right\" or \"down\""));
    }
    if (type == NodeType::processStep)
        normalizeProcessStep(attrs);
    if (isPaperType(type))
        attrs = PaperRules::canonical(typeName(type), std::move(attrs));

    // A map emptied by the removals above becomes no attributes, so there is one stored form for a
    // node with nothing to say.
    if (attrs.empty())
        return std::nullopt;
    return attrs;
}

// Needs the formula entry to be present, if only as null, which the filled-in defaults provide.
// Null is removed, and a valid formula stays exactly as given.
void DocumentSchema::Parser::formula(NodeType type, Attrs &attrs) const
{
    const auto it = attrs.find(kFormulaKey);
    if (it->second.isNull()) {
        attrs.erase(it);
        return;
    }
    const auto s = it->second.stringValue();
    // The length counts UTF-16 units and includes the "=": "=A1" has 3 and passes, while "=" alone
    // has 1 and is refused. Testing the size first also keeps front() from being called on empty
    // text.
    const bool ok = s && s->size() >= 2 && s->size() <= 2000 && s->front() == u'=' && !hasForbiddenChar(*s);
    if (!ok)
        fail(QStringLiteral("%1 formula must be null or start with \"=\", be at most 2000 characters and have no "
                            "control characters or line breaks")
                 .arg(typeName(type)));
}

// Expects the map with defaults filled in, since each entry is used without a test for the end.
// The shape is settled before the links because an end step may have none.
void DocumentSchema::Parser::normalizeProcessStep(Attrs &attrs) const
{
    {
        const auto it = attrs.find(kIdKey);
        const auto s = it->second.stringValue();
        if (it->second.isNull())
            attrs.erase(it);
        else if (!(s && ProcessDiagram::isValidID(*s)))
            fail(QStringLiteral("processStep id must be null or 1–32 letters, digits, \"_\" or \"-\""));
    }
    bool isEnd = false;
    {
        const auto it = attrs.find(kShape);
        const auto s = it->second.stringValue();
        // "process" is the default shape and is dropped, which leaves isEnd false. The comparison
        // with "end" is reached only for a valid name, so s holds a text there.
        if (it->second.isNull() || s == u"process")
            attrs.erase(it);
        else if (!(s && ProcessShape::isValidName(*s)))
            fail(QStringLiteral("processStep shape must be null or a lowercase letter then up to 31 letters or digits"));
        else
            isEnd = *s == u"end";
    }
    {
        const auto it = attrs.find(kNote);
        const auto s = it->second.stringValue();
        if (it->second.isNull())
            attrs.erase(it);
        else if (!(s && NoteLink::fromHref(*s)))
            fail(QStringLiteral("processStep note must be null or a link to a note"));
    }
    const auto it = attrs.find(kLinksKey);
    if (it->second.isNull()) {
        attrs.erase(it);
        return;
    }
    const JSONValue::Array *given = it->second.arrayValue();
    // fail() never returns, so past this point given is a real list. It still points into the map
    // entry, which must stay untouched until the loop is done.
    if (!given || given->size() > 8)
        fail(QStringLiteral("processStep links must be null or a list of at most 8 links"));
    // Links are built afresh instead of edited, so members other than "to" and "label" are left
    // behind.
    JSONValue::Array rebuilt;
    rebuilt.reserve(given->size());
    QSet<QString> targets;
    for (const JSONValue &element : *given) {
        const JSONValue::Object *link = element.objectValue();
        // The object test comes first, and the short-circuit below relies on the same order. Here
        // the target just has to be text; whether a step by that name exists isn't looked at.
        const JSONValue *toValue = link ? element.find(kToKey) : nullptr;
        const auto to = toValue ? toValue->stringValue() : std::nullopt;
        if (!link || link->empty() || !to)
            fail(QStringLiteral("A processStep link must go to a step of its diagram"));
        if (targets.contains(*to))
            fail(QStringLiteral("A processStep links to a step only once"));
        targets.insert(*to);
        JSONValue::Object out;
        out.emplace(kToKey, *to);
        // A null or empty label is left out: {"to": "b", "label": ""} is stored as {"to": "b"}.
        if (const JSONValue *label = element.find(kLabel); label && !label->isNull()) {
            const auto text = label->stringValue();
            if (!text || text->size() > 80 || hasForbiddenChar(*text))
                fail(QStringLiteral("A link's label must be one line of at most 80 characters"));
            if (!text->isEmpty())
                out.emplace(kLabel, *text);
        }
        rebuilt.emplace_back(std::move(out));
    }
    // This comes after the loop, so a malformed link on an end step is reported as a bad link
    // first. An empty list on an end step is removed like null, while on other shapes it stays as
    // an empty list.
    if (isEnd) {
        if (!rebuilt.empty())
            fail(QStringLiteral("An end step has no links"));
        attrs.erase(it);
        return;
    }
    it->second = JSONValue(std::move(rebuilt));
}

// Changes nothing and throws at the first broken rule. Values that attributes() dropped as
// defaults show up here as absent, so optional attributes accept absence and required ones don't.
void DocumentSchema::Parser::checkInvariants(NodeType type, const std::optional<Attrs> &attrs) const
{
    auto optionalString = [&attrs](const char *name, const QString &in) {
        const JSONValue *v = get(attrs, QString::fromLatin1(name));
        if (!isAbsentOrNull(v) && !v->isString())
            fail(QStringLiteral("%1 %2 must be null or a string").arg(in, QLatin1String(name)));
    };
    auto resourceID = [&attrs] {
        const JSONValue *v = get(attrs, QStringLiteral("resourceId"));
        const auto s = v ? v->stringValue() : std::nullopt;
        if (!(s && isValidResourceID(*s)))
            fail(QStringLiteral("resourceId must be 1–128 letters, digits, \"_\" or \"-\""));
    };
    // Absence and null count as a match, so a caller that requires a value must test for it
    // separately. A value that isn't text never matches.
    auto oneOf = [&attrs](const char *name, std::initializer_list<const char16_t *> values) {
        const JSONValue *v = get(attrs, QString::fromLatin1(name));
        if (isAbsentOrNull(v))
            return true;
        const auto s = v->stringValue();
        if (!s)
            return false;
        for (const char16_t *value : values)
            if (*s == QStringView(value))
                return true;
        return false;
    };

    switch (type) {
    case NodeType::heading:
        if (!isWhole(get(attrs, QStringLiteral("level")), minHeadingLevel, maxHeadingLevel))
            fail(QStringLiteral("Unsupported heading level"));
        if (!isBoolean(get(attrs, QStringLiteral("collapsed"))))
            fail(QStringLiteral("heading collapsed must be true or false"));
        break;
    case NodeType::toggle:
        if (!isBoolean(get(attrs, QStringLiteral("open"))))
            fail(QStringLiteral("toggle open must be true or false"));
        break;
    case NodeType::codeBlock:
        if (const JSONValue *v = get(attrs, QStringLiteral("language")); !isAbsentOrNull(v) && !v->isString())
            fail(QStringLiteral("codeBlock language must be null or a string"));
        break;
    case NodeType::image: {
        resourceID();
        optionalString("alt", typeName(type));
        const JSONValue *width = get(attrs, QStringLiteral("displayWidth"));
        if (!isAbsentOrNull(width)) {
            const auto d = width->numberValue();
            // Fractions are allowed. The finite test is what keeps out infinity, which would pass
            // as greater than 0.
            if (!(d && std::isfinite(*d) && *d > 0))
                fail(QStringLiteral("image displayWidth must be null or a positive number"));
        }
        if (!oneOf("alignment", {u"left", u"center", u"right"}))
            fail(QStringLiteral("image alignment must be null, \"left\", \"center\" or \"right\""));
        if (!oneOf("wrap", {u"left", u"right"}))
            fail(QStringLiteral("image wrap must be null, \"left\" or \"right\""));
        break;
    }
    case NodeType::attachment:
        resourceID();
        optionalString("filename", typeName(type));
        break;
    case NodeType::tableCell:
    case NodeType::tableHeader: {
        const JSONValue *colspan = get(attrs, QStringLiteral("colspan"));
        if (!isWhole(colspan, 1, 1000))
            fail(QStringLiteral("colspan must be an integer from 1 to 1000"));
        if (!isWhole(get(attrs, QStringLiteral("rowspan")), 1, 1000))
            fail(QStringLiteral("rowspan must be an integer from 1 to 1000"));
        const JSONValue *widths = get(attrs, QStringLiteral("colwidth"));
        if (!isAbsentOrNull(widths)) {
            const JSONValue::Array *array = widths->arrayValue();
            // Reading colspan without a check relies on the range test above having passed. With
            // colspan 2, [120, 80] is accepted and [120] is refused; an empty list never fits, as
            // colspan is at least 1.
            bool ok = array && std::int64_t(array->size()) == *colspan->integerValue();
            if (ok)
                ok = std::all_of(array->begin(), array->end(), [](const JSONValue &w) { return isWhole(&w, 1, 10000); });
            if (!ok)
                fail(QStringLiteral("colwidth must be null or one width (1–10000) per spanned column"));
        }
        break;
    }
    case NodeType::taskItem:
        if (!isBoolean(get(attrs, QStringLiteral("checked"))))
            fail(QStringLiteral("taskItem checked must be true or false"));
        break;
    case NodeType::task:
        if (!isLowerID(get(attrs, QStringLiteral("taskId"))))
            fail(QStringLiteral("task taskId must be a lowercase UUID"));
        break;
    case NodeType::calendarEvent:
        if (!isLowerID(get(attrs, QStringLiteral("linkId"))))
            fail(QStringLiteral("calendarEvent linkId must be a lowercase UUID"));
        if (!isBoolean(get(attrs, QStringLiteral("collapsed"))))
            fail(QStringLiteral("calendarEvent collapsed must be true or false"));
        break;
    case NodeType::processStep: {
        const JSONValue *color = get(attrs, kColor);
        if (!isAbsentOrNull(color)) {
            const auto s = color->stringValue();
            if (!(s && processColorNamed(*s)))
                fail(QStringLiteral("processStep color must be null or one of blue, teal, green, yellow, orange, "
                                    "red, purple, gray"));
        }
        if (!isBoolean(get(attrs, QStringLiteral("filled"))))
            fail(QStringLiteral("processStep filled must be true or false"));
        break;
    }
    case NodeType::callout: {
        const JSONValue *tone = get(attrs, QStringLiteral("tone"));
        // The tone is required, hence the extra test: oneOf alone would let null through.
        if (isAbsentOrNull(tone) || !oneOf("tone", {u"info", u"note", u"success", u"warning", u"danger"}))
            fail(QStringLiteral("callout tone must be info, note, success, warning or danger"));
        break;
    }
    case NodeType::orderedList:
        // The bounds are the whole range of the type, so this checks just that the number is an
        // integer. Zero and negative starts are accepted.
        if (!isWhole(get(attrs, QStringLiteral("start")), INT64_MIN, INT64_MAX))
            fail(QStringLiteral("orderedList start must be an integer"));
        optionalString("type", typeName(type));
        break;
    default:
        break;
    }
}

// Validates each mark, then the combination, and returns the marks in rank order whatever order
// they came in: italic, bold becomes bold, italic.
std::optional<std::vector<MarkNode>> DocumentSchema::Parser::parseMarks(const JSONValue *marks) const
{
    // False, 0 and empty text count as no marks, but true or a non-empty text is an error. An
    // empty list also gives no marks, so an unmarked node has one form.
    if (!marks || isFalsy(*marks))
        return std::nullopt;
    const JSONValue::Array *array = marks->arrayValue();
    if (!array)
        fail(QStringLiteral("Invalid marks"));
    if (array->empty())
        return std::nullopt;

    // Valued marks may occur once, so counting per type gives the stably sorted list.
    int count[12] = {};
    std::optional<Attrs> valued[12];
    const QStringList &names = markTypes();
    for (const JSONValue &element : *array) {
        const JSONValue::Object *object = element.objectValue();
        // Stays -1 for an element that isn't an object or has no text type, so those are reported
        // as unknown marks too.
        int rank = -1;
        const JSONValue::Object *given = nullptr;
        if (object) {
            for (const auto &[key, value] : *object) {
                if (sameText(key, u"type")) {
                    if (const auto name = value.stringValue())
                        rank = markRank(*name);
                } else if (sameText(key, u"attrs")) {
                    given = value.objectValue();
                }
            }
        }
        if (rank < 0)
            fail(QStringLiteral("Unknown mark"));
        // Defined after the loop over the keys because it copies given; "attrs" may come before or
        // after "type".
        auto attr = [given](const QString &key) -> const JSONValue * {
            if (!given)
                return nullptr;
            const auto it = given->find(key);
            return it == given->end() ? nullptr : &it->second;
        };
        // Checked before the switch, where a second value would overwrite the first. Repeated
        // plain marks wait until the whole list has been read, so a later unknown mark or bad
        // value is reported ahead of them.
        if (!isPlain(rank) && count[rank] > 0)
            fail(QStringLiteral("Invalid collection of marks: duplicate %1").arg(names[rank]));
        ++count[rank];
        switch (rank) {
        case link: {
            const JSONValue *href = attr(kHref);
            const auto s = href ? href->stringValue() : std::nullopt;
            if (!(s && LinkPolicy::isAllowed(*s)))
                fail(QStringLiteral("link href must be an http(s), mailto or tel URL of at most 2048 characters"));
            // Just the checked member is copied, here and in the cases below, so extra attributes
            // of a mark are dropped.
            valued[rank].emplace().emplace(kHref, *s);
            break;
        }
        case textColor:
        case highlight: {
            const JSONValue *color = attr(kColor);
            const auto s = color ? color->stringValue() : std::nullopt;
            auto normal = s ? TextColors::normalize(QStringView(*s)) : std::nullopt;
            if (!normal)
                fail(QStringLiteral("%1 color must be a #RRGGBB hex color").arg(names[rank]));
            // What is stored is the normalized color, not the text as given.
            valued[rank].emplace().emplace(kColor, std::move(*normal));
            break;
        }
        case fontFamily: {
            const JSONValue *family = attr(kFamily);
            if (!isFontFamily(family))
                fail(QStringLiteral("fontFamily family must be one of serif, slabSerif, monospace, script, handwritten"));
            valued[rank].emplace().emplace(kFamily, *family);
            break;
        }
        case fontSize: {
            const JSONValue *size = attr(kSize);
            if (!isWhole(size, 8, 72))
                fail(QStringLiteral("fontSize size must be a whole number of points from 8 to 72"));
            valued[rank].emplace().emplace(kSize, JSONValue(double(*size->integerValue())));
            break;
        }
        // Plain marks keep no attributes, even if some were given.
        default:
            break;
        }
    }

    std::size_t total = 0;
    for (int rank = 0; rank < 12; ++rank) {
        if (isPlain(rank) && count[rank] > 1)
            fail(QStringLiteral("Invalid collection of marks: duplicate %1").arg(names[rank]));
        total += count[rank];
    }
    const QString exclusive =
        QStringLiteral("Invalid collection of marks: code excludes other marks, superscript excludes subscript");
    // Code stands alone. The groups are tested in turn, so code with both bold and a link gives
    // the first message.
    if (count[code]) {
        if (count[bold] || count[italic] || count[underline] || count[strike] || count[superscript] || count[subscript])
            fail(exclusive);
        if (count[link]) {
            // The loop stored an href for every link it counted, so this look-up can't miss. The
            // message carries the number of characters a reader would see, not the address itself.
            const QString href = *valued[link]->at(kHref).stringValue();
            fail(QStringLiteral("Invalid collection of marks: code excludes link (%1)").arg(Unicode::graphemeCount(href)));
        }
        if (count[textColor] || count[highlight] || count[fontFamily] || count[fontSize])
            fail(QStringLiteral("Invalid collection of marks: code excludes colors"));
    } else if (count[superscript] && count[subscript]) {
        fail(exclusive);
    }

    std::vector<MarkNode> out;
    out.reserve(total);
    // Each count is now 0 or 1, so total is the exact size reserved and one entry per rank is
    // enough.
    for (int rank = 0; rank < 12; ++rank)
        if (count[rank])
            out.emplace_back(names[rank], std::move(valued[rank]));
    return out;
}

} // namespace tovra
