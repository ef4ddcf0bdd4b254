/*
 * Holds the static vocabulary of document nodes and marks, and the small character and text rules
 * that go with it. table() builds one Table on first use; the lookups by name, by NodeType and by
 * ASCII bytes read from it, and the references they return stay valid from then on. The
 * schema_internal functions work on NodeType values, while the DocumentSchema members offer the
 * same facts by QString. Some facts are kept twice, as a predicate over NodeType and as a set of
 * names, and both have to change together.
 */
#include "TovraCore/DocumentSchema.h"

#include "TovraCore/DocumentValidationInternal.h"
#include "TovraCore/PaperRules.h"


#include <algorithm>
#include <array>
#include <ostream>

namespace tovra {

using Group = DocumentSchema::Group;
using Rule = DocumentSchema::ContentRule;
using NodeSpec = DocumentSchema::NodeSpec;

namespace schema_internal {
namespace {

// names, specs and sortedOrder share one index, the numeric value of the NodeType. byName holds
// copies of the specs, so a spec reached through nodes() is a different object from the one
// specOf() returns.
struct Table {
    std::array<QString, nodeTypeCount> names;
    std::array<NodeSpec, nodeTypeCount> specs;
    std::array<std::vector<std::uint8_t>, nodeTypeCount> sortedOrder;
    // Candidates by name length; names are short and mostly differ in length or first letter,
    // which makes this cheaper than hashing on the validation path.
    std::array<std::vector<NodeType>, 16> byLength;
    std::map<QString, NodeSpec> byName;
};

// Gives each name a JSON null default and keeps the order of the list, which becomes the declared
// order of the attributes.
std::vector<std::pair<QString, JSONValue>> nulls(const QStringList &names)
{
    std::vector<std::pair<QString, JSONValue>> out;
    out.reserve(names.size());
    for (const QString &n : names)
        out.emplace_back(n, JSONValue());
    return out;
}

// The paper types take their attribute names from PaperRules, so a new paper type needs an entry
// there as well as a line in table().
std::vector<std::pair<QString, JSONValue>> paperAttrs(const char *type)
{
    return nulls(PaperRules::attributeNames().at(QString::fromLatin1(type)));
}

const Table &table()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // is only read afterwards. Nothing inside this lambda may call typeName(), specOf() or
    // nodeType(), since they would re-enter table() during its own initialisation.
    static const Table t = [] {
        Table t;
        const JSONValue null;
        // Registers one type and has to run once for each NodeType, as a type left out would keep
        // an empty name and a default spec. The spec is stored before the sort because the
        // comparison reads the attribute names from it.
        auto add = [&t](NodeType type, const char *name, Group group, Rule rule,
                        std::vector<std::pair<QString, JSONValue>> attrs) {
            const auto i = std::size_t(type);
            t.names[i] = QString::fromLatin1(name);
            t.specs[i] = NodeSpec{group, rule, std::move(attrs)};
            auto &order = t.sortedOrder[i];
            for (std::size_t k = 0; k < t.specs[i].attrs.size(); ++k)
                order.push_back(std::uint8_t(k));
            // Sorts positions, not the attributes, so the declared order survives in the spec. For
            // heading, declared as level, anchorId, collapsed, textAlign, the result is 1, 2, 0,
            // 3.
            std::sort(order.begin(), order.end(), [&spec = t.specs[i]](std::uint8_t a, std::uint8_t b) {
                return spec.attrs[a].first < spec.attrs[b].first;
            });
            // The index is the name's length, and 16 buckets cover lengths 0 to 15.
            // "tableOfContents" has 15 letters and uses the last one, so a longer name needs a
            // larger array.
            t.byLength[std::size_t(t.names[i].size())].push_back(type);
            t.byName.emplace(t.names[i], t.specs[i]);
        };
        using N = NodeType;
        // Each line gives the type, its name, where it may stand, which children it takes, and its
        // attributes with their defaults. Group::none marks types that only a particular parent
        // accepts, such as listItem or tableRow.
        add(N::doc, "doc", Group::none, Rule::blockPlus, {});
        add(N::paragraph, "paragraph", Group::block, Rule::inlineStar, {{"textAlign", null}});
        add(N::heading, "heading", Group::block, Rule::inlineStar,
            {{"level", 1}, {"anchorId", null}, {"collapsed", false}, {"textAlign", null}});
        add(N::codeBlock, "codeBlock", Group::block, Rule::textStar, {{"language", null}});
        add(N::bulletList, "bulletList", Group::block, Rule::listItemPlus, {});
        add(N::orderedList, "orderedList", Group::block, Rule::listItemPlus, {{"start", 1}, {"type", null}});
        add(N::listItem, "listItem", Group::none, Rule::paragraphThenBlocks, {});
        add(N::taskList, "taskList", Group::block, Rule::taskItemPlus, {});
        add(N::taskItem, "taskItem", Group::none, Rule::paragraphThenBlocks, {{"checked", false}});
        add(N::blockquote, "blockquote", Group::block, Rule::blockPlus, {});
        add(N::callout, "callout", Group::block, Rule::blockPlus, {{"tone", "info"}});
        add(N::horizontalRule, "horizontalRule", Group::block, Rule::leaf, {});
        add(N::toggle, "toggle", Group::block, Rule::blockPlus, {{"open", true}});
        add(N::tableOfContents, "tableOfContents", Group::block, Rule::leaf, {});
        add(N::task, "task", Group::block, Rule::leaf, {{"taskId", null}, {"blockId", null}});
        add(N::calendarEvent, "calendarEvent", Group::block, Rule::leaf, {{"linkId", null}, {"collapsed", false}});
        add(N::table, "table", Group::block, Rule::tableRowPlus, {});
        add(N::tableRow, "tableRow", Group::none, Rule::cellPlus, {});
        // Shared so that header and ordinary cells keep the same attributes and defaults.
        const std::vector<std::pair<QString, JSONValue>> cell = {
            {"colspan", 1}, {"rowspan", 1}, {"colwidth", null}, {"formula", null}};
        add(N::tableCell, "tableCell", Group::none, Rule::cellBlocksPlus, cell);
        add(N::tableHeader, "tableHeader", Group::none, Rule::cellBlocksPlus, cell);
        add(N::processDiagram, "processDiagram", Group::block, Rule::processStepPlus, {{"direction", null}});
        add(N::processStep, "processStep", Group::none, Rule::textStar,
            {{"color", null}, {"filled", false}, {"id", null}, {"shape", null}, {"links", null}, {"note", null}});
        add(N::figure, "figure", Group::block, Rule::imageThenCaption, {});
        add(N::figureCaption, "figureCaption", Group::none, Rule::inlineStar, {});
        add(N::image, "image", Group::block, Rule::leaf,
            nulls({"resourceId", "alt", "displayWidth", "alignment", "wrap", "signature"}));
        add(N::attachment, "attachment", Group::block, Rule::leaf, nulls({"resourceId", "filename"}));
        add(N::paper, "paper", Group::block, Rule::paperPagePlus, paperAttrs("paper"));
        add(N::paperPage, "paperPage", Group::none, Rule::paperObjectStar, paperAttrs("paperPage"));
        add(N::inkStroke, "inkStroke", Group::paperObject, Rule::leaf, paperAttrs("inkStroke"));
        add(N::paperShape, "paperShape", Group::paperObject, Rule::leaf, paperAttrs("paperShape"));
        add(N::paperText, "paperText", Group::paperObject, Rule::paragraphPlus, paperAttrs("paperText"));
        add(N::paperImage, "paperImage", Group::paperObject, Rule::leaf, paperAttrs("paperImage"));
        add(N::hardBreak, "hardBreak", Group::inlineContent, Rule::leaf, {});
        add(N::text, "text", Group::inlineContent, Rule::leaf, {});
        return t;
    }();
    return t;
}

QSet<QString> namesOf(std::initializer_list<NodeType> types)
{
    QSet<QString> out;
    for (NodeType t : types)
        out.insert(typeName(t));
    return out;
}

} // namespace

// Finds the type by length, then first letter, then full comparison. "tableRow" has 8 units, so
// the candidates are listItem, taskList, taskItem and tableRow; the first falls at its first
// letter and the other three are compared in full.
std::optional<NodeType> nodeType(const QString &name)
{
    const Table &t = table();
    // Keeps the index below in range; a name of 16 units or more can't be a known type.
    if (name.size() >= qsizetype(t.byLength.size()))
        return std::nullopt;
    for (NodeType candidate : t.byLength[std::size_t(name.size())]) {
        const QString &known = t.names[std::size_t(candidate)];
        // front() needs a non-empty string. An empty name never gets here, because no type has
        // length 0 and that bucket holds nothing.
        if (known.front() == name.front() && sameText(known, name))
            return candidate;
    }
    return std::nullopt;
}

// The same lookup over raw bytes, without building a QString first.
std::optional<NodeType> nodeTypeASCII(std::string_view name)
{
    const Table &t = table();
    if (name.empty() || name.size() >= t.byLength.size())
        return std::nullopt;
    for (NodeType candidate : t.byLength[name.size()]) {
        const QString &known = t.names[std::size_t(candidate)];
        // Both sides have the same length, since the bucket was chosen by name.size(). The cast
        // through uchar stops a byte such as 0xC3 from being sign-extended where char is signed;
        // it becomes U+00C3, which no type name contains.
        if (std::equal(name.begin(), name.end(), known.constData(),
                       [](char a, QChar b) { return char16_t(uchar(a)) == b.unicode(); }))
            return candidate;
    }
    return std::nullopt;
}

const QString &typeName(NodeType type) { return table().names[std::size_t(type)]; }

const NodeSpec &specOf(NodeType type) { return table().specs[std::size_t(type)]; }

// The values are positions in specOf(type).attrs, not attributes themselves.
const std::vector<std::uint8_t> &sortedAttrOrder(NodeType type) { return table().sortedOrder[std::size_t(type)]; }

// Has to list the same types as containers(). List items aren't counted, so a bulletList inside a
// listItem of another bulletList makes two levels, not three.
bool isContainer(NodeType t)
{
    using N = NodeType;
    return t == N::bulletList || t == N::orderedList || t == N::taskList || t == N::blockquote
        || t == N::callout || t == N::toggle;
}

// Has to match cellBlockTypes(). Neither headings nor tables are listed, so a cell can't directly
// hold another table.
bool isCellBlock(NodeType t)
{
    using N = NodeType;
    return t == N::paragraph || t == N::bulletList || t == N::orderedList || t == N::taskList
        || t == N::codeBlock;
}

// Builds on isCellBlock, so a type added there is allowed at depth too. Has to match
// insideCellTypes(), which spells out the full list.
bool isInsideCell(NodeType t)
{
    using N = NodeType;
    return isCellBlock(t) || t == N::listItem || t == N::taskItem || t == N::text || t == N::hardBreak;
}

// The same six types that take their attributes from paperAttrs() in table().
bool isPaperType(NodeType t)
{
    using N = NodeType;
    return t == N::paper || t == N::paperPage || t == N::inkStroke || t == N::paperShape
        || t == N::paperText || t == N::paperImage;
}

// Covers the control characters, tab and line breaks among them, and the two Unicode separators.
// Space (0x20) and no-break space (0xA0) lie just outside the ranges and pass.
bool isForbiddenChar(char16_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Checking single UTF-16 units is enough: the forbidden values all lie outside the surrogate
// range, so characters stored as pairs pass.
bool hasForbiddenChar(QStringView text)
{
    for (QChar c : text)
        if (isForbiddenChar(c.unicode()))
            return true;
    return false;
}

void fail(const QString &message) { throw DocumentValidationError(message); }

} // namespace schema_internal

using namespace schema_internal;

void PrintTo(const DocumentValidationError &error, std::ostream *os)
{
    *os << error.message().toStdString();
}

DocNode DocumentValidationResult::value() &&
{
    // Tested first so that the caller gets the validation error and not std::bad_variant_access.
    // The throw copies the error, while the tree below is moved out, which is why value() needs an
    // rvalue.
    if (!isValid())
        throw std::get<1>(m_value);
    return std::get<0>(std::move(m_value));
}

const std::map<QString, NodeSpec> &DocumentSchema::nodes() { return table().byName; }

// The pointer leads into the static table, so callers may keep it and must not delete it.
const NodeSpec *DocumentSchema::spec(const QString &type)
{
    const auto t = nodeType(type);
    return t ? &specOf(*t) : nullptr;
}

const QSet<QString> &DocumentSchema::containers()
{
    using N = NodeType;
    static const QSet<QString> s =
        namesOf({N::bulletList, N::orderedList, N::taskList, N::blockquote, N::callout, N::toggle});
    return s;
}

const QSet<QString> &DocumentSchema::cellBlockTypes()
{
    using N = NodeType;
    static const QSet<QString> s =
        namesOf({N::paragraph, N::bulletList, N::orderedList, N::taskList, N::codeBlock});
    return s;
}

const QSet<QString> &DocumentSchema::insideCellTypes()
{
    using N = NodeType;
    static const QSet<QString> s = namesOf({N::paragraph, N::bulletList, N::orderedList, N::taskList,
                                            N::codeBlock, N::listItem, N::taskItem, N::text, N::hardBreak});
    return s;
}

// "left" isn't listed, unlike in imageAlignments(), because textAlign expresses it by being
// absent.
const QStringList &DocumentSchema::textAlignments()
{
    static const QStringList s = {QStringLiteral("center"), QStringLiteral("right"), QStringLiteral("justify")};
    return s;
}

const QStringList &DocumentSchema::imageAlignments()
{
    static const QStringList s = {QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")};
    return s;
}

const QStringList &DocumentSchema::imageWraps()
{
    static const QStringList s = {QStringLiteral("left"), QStringLiteral("right")};
    return s;
}

// The position in this list is the rank markRank() returns, from bold at 0 to subscript at 11.
// Inserting a type anywhere but at the end shifts the rank of those after it.
const QStringList &DocumentSchema::markTypes()
{
    static const QStringList s = {
        QStringLiteral("bold"),       QStringLiteral("italic"),    QStringLiteral("underline"),
        QStringLiteral("strike"),     QStringLiteral("code"),      QStringLiteral("link"),
        QStringLiteral("textColor"),  QStringLiteral("highlight"), QStringLiteral("fontFamily"),
        QStringLiteral("fontSize"),   QStringLiteral("superscript"), QStringLiteral("subscript"),
    };
    return s;
}

int DocumentSchema::markRank(QStringView type)
{
    const QStringList &types = markTypes();
    for (int i = 0; i < types.size(); ++i)
        if (sameText(types[i], type))
            return i;
    return -1;
}

bool DocumentSchema::isValidResourceID(QStringView text)
{
    // Every accepted character is one UTF-8 byte, so the length in units is the byte count.
    if (text.isEmpty() || text.size() > 128)
        return false;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        // The ranges are spelled out because a general letter test would also accept letters such
        // as "é", which take more than one byte in UTF-8 and would break the length check above.
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// "a\r\nb" gives "a" and "b", "a\n" gives "a" and an empty line, and an empty text gives one empty
// line.
QStringList DocumentSchema::splitSeparators(const QString &text)
{
    // All four separators lie in the BMP, so scanning UTF-16 units finds exactly the scalars.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
            lines.append(text.mid(start, i - start));
            // Steps over the LF of a CR LF pair, which would otherwise count as a second separator
            // and add an empty line. The bound is tested first so that a CR at the very end
            // doesn't read past the text.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // Runs even when nothing is left after the last separator, which keeps the count at one more
    // line than separators.
    lines.append(text.mid(start));
    return lines;
}

} // namespace tovra
