// The walk over a document: node types, nesting limits, children and their content
// rules. Attribute and mark rules live in DocumentValidationAttributes.cpp.
#include "TovraCore/DocumentSchema.h"

#include "TovraCore/DocumentValidationInternal.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/JSONTape.h"
#include "TovraCore/PaperRules.h"
#include "TovraPlatform/SharedWork.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tovra {

using namespace schema_internal;
using Group = DocumentSchema::Group;
using Rule = DocumentSchema::ContentRule;

namespace {

// These constants are compared with decoded QStrings; the tape paths match type and member names
// as bytes through string_view or equals instead.
const QString kType = QStringLiteral("type");
const QString kText = QStringLiteral("text");
const QString kDoc = QStringLiteral("doc");
const QString kFormula = QStringLiteral("formula");
const QString kWrap = QStringLiteral("wrap");
const QString kColspan = QStringLiteral("colspan");
const QString kId = QStringLiteral("id");
const QString kLinks = QStringLiteral("links");
const QString kTo = QStringLiteral("to");

// One message serves malformed bytes, bytes nested past the JSON limit and a walk deeper than
// maxNodeDepth, so the three read the same to a caller. The string is built on the first call and
// handed out by reference after that.
const QString &notValidJSON()
{
    static const QString m = QStringLiteral("Document is not valid JSON");
    return m;
}

// Through bytes, nesting is capped at 192 JSON levels, which is 96 nodes (object plus
// "content" array per level). A tree built in memory is held to the same bound.
constexpr int maxNodeDepth = DocumentSchema::maxJSONDepth / 2;

// Whether a text holds LF, CR, U+2028 or U+2029. Most texts hold none, so this runs over
// every character of a document and is worth doing eight units at a time.
bool hasSeparator(const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
#ifdef __SSE2__
    // OR-ing in the low bit folds U+2028 onto U+2029 and leaves U+2029 as it is, so one compare
    // finds both: 0x2028 | 1 = 0x2029. No other unit folds onto that value.
    const __m128i lf = _mm_set1_epi16(0x0A), cr = _mm_set1_epi16(0x0D), one = _mm_set1_epi16(1),
                  ps = _mm_set1_epi16(0x2029);
    for (; end - p >= 8; p += 8) {
        // The load is the unaligned one, since a QString's data need not start on a 16-byte
        // boundary.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                                         _mm_cmpeq_epi16(_mm_or_si128(v, one), ps));
        if (_mm_movemask_epi8(hit))
            return true;
    }
#endif
    // Takes the last zero to seven units after the vector loop, or the whole text where SSE2 is
    // not built in. It must accept the same four separators as the loop above.
    for (; p < end; ++p) {
        const char16_t u = *p;
        if (u == u'\n' || u == u'\r' || (u | 1) == 0x2029)
            return true;
    }
    return false;
}

// Restores the walk's depth counters when a node is left, however it is left.
struct DepthScope {
    int &counter;
    // A scope can be built without being entered. The walk makes a container scope and a cell
    // scope for nodes that are neither, and those must leave the counter alone. Because the
    // destructor does the decrement, it also runs when fail throws out of a nested node.
    bool active = false;
    explicit DepthScope(int &c) : counter(c) {}
    void enter() { ++counter, active = true; }
    ~DepthScope()
    {
        if (active)
            --counter;
    }
};

// The members of a node the walk reads.
enum class Member { other, type, text, attrs, marks, content };

// Switching on the length first means a key is compared with at most two names. A new member name
// needs its length handled here and, if it is longer than seven characters, a larger limit and
// buffer in the QString overload.
Member memberNamed(std::string_view key)
{
    switch (key.size()) {
    case 4:
        if (key == "type")
            return Member::type;
        if (key == "text")
            return Member::text;
        break;
    case 5:
        if (key == "attrs")
            return Member::attrs;
        if (key == "marks")
            return Member::marks;
        break;
    case 7:
        if (key == "content")
            return Member::content;
        break;
    default:
        break;
    }
    return Member::other;
}

Member memberNamed(const QString &key)
{
    // The names read are short and ASCII; anything else is some other member.
    char ascii[8];
    // The longest name read is "content" with seven characters, so a longer key cannot match, and
    // this test also keeps the copy below within the eight-byte buffer.
    if (key.size() > 7)
        return Member::other;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t u = key[i].unicode();
        if (u >= 0x80)
            return Member::other;
        ascii[i] = char(u);
    }
    return memberNamed(std::string_view(ascii, std::size_t(key.size())));
}

// Declared ahead of ValueView, whose isFalsy calls it; the definition below forwards to
// schema_internal::isFalsy.
bool falsy(const JSONValue &v);

// The walk reads nodes through one of two views: a decoded value, or checked bytes on a
// tape, which spares building and freeing a value tree the walk would only copy from.
struct ValueView {
    const JSONValue *v;

    bool isObject() const { return v->isObject(); }
    bool isArray() const { return v->isArray(); }
    bool isFalsy() const { return falsy(*v); }
    std::size_t size() const { return v->arrayValue()->size(); }
    std::optional<QString> string() const { return v->stringValue(); }
    std::optional<schema_internal::NodeType> nodeType() const
    {
        const auto name = v->stringValue();
        return name ? schema_internal::nodeType(*name) : std::nullopt;
    }
    // The value already exists, so the storage argument goes unused and the pointer leads into the
    // caller's tree.
    const JSONValue *json(JSONValue &) const { return v; }
    JSONValue::Object object() const { return *v->objectValue(); } // an object's members
    template <typename F>
    void forEachMember(F &&f) const
    {
        for (const auto &[key, member] : *v->objectValue())
            f(memberNamed(key), ValueView{&member});
    }
    template <typename F>
    void forEachElement(F &&f) const
    {
        for (const JSONValue &element : *v->arrayValue())
            f(ValueView{&element});
    }
};

// A position on a tape of entries laid out in document order. An object's or array's first key or
// element is the entry right after it, a key is followed by its value, and a value's next is the
// index just past everything it holds.
struct TapeView {
    const json_internal::JSONTape *tape;
    std::uint32_t at;

    JSONValue::Kind kind() const { return (*tape)[at].kind; }
    bool isObject() const { return kind() == JSONValue::Kind::Object; }
    bool isArray() const { return kind() == JSONValue::Kind::Array; }
    bool isFalsy() const
    {
        const auto &e = (*tape)[at];
        switch (e.kind) {
        case JSONValue::Kind::Null: return true;
        case JSONValue::Kind::Bool: return !e.flag;
        case JSONValue::Kind::Number: return e.number == 0; // bytes never hold NaN
        case JSONValue::Kind::String: return e.text.length == 0;
        default: return false;
        }
    }
    std::size_t size() const { return (*tape)[at].count; }
    std::optional<QString> string() const
    {
        if (kind() != JSONValue::Kind::String)
            return std::nullopt;
        return tape->string(at);
    }
    std::optional<schema_internal::NodeType> nodeType() const
    {
        if (kind() != JSONValue::Kind::String)
            return std::nullopt;
        // An unflagged string can be looked up from its raw bytes, without building a QString; a
        // flagged one is decoded first. Keys are treated the same way in forEachMember.
        if (!(*tape)[at].flag)
            return schema_internal::nodeTypeASCII(tape->raw(at));
        return schema_internal::nodeType(tape->string(at));
    }
    // Decodes the value into the caller's storage and returns a pointer to it, so the pointer is
    // good only until that storage is destroyed or filled again.
    const JSONValue *json(JSONValue &storage) const
    {
        storage = tape->value(at);
        return &storage;
    }
    JSONValue::Object object() const { return tape->object(at); } // an object's members
    template <typename F>
    void forEachMember(F &&f) const
    {
        const std::uint32_t count = (*tape)[at].count;
        // From a key, the next key is found past the whole value. In {"type":"doc","content":[]}
        // the keys sit at entries 1 and 3: the value at entry 2 has next 3. The count ends the
        // loop, so the last next is computed but not read as a key.
        for (std::uint32_t k = 0, key = at + 1; k < count; ++k, key = (*tape)[key + 1].next) {
            const Member member = (*tape)[key].flag ? memberNamed(tape->string(key)) : memberNamed(tape->raw(key));
            f(member, TapeView{tape, key + 1});
        }
    }
    template <typename F>
    void forEachElement(F &&f) const
    {
        const std::uint32_t count = (*tape)[at].count;
        for (std::uint32_t k = 0, element = at + 1; k < count; ++k, element = (*tape)[element].next)
            f(TapeView{tape, element});
    }
};

bool falsy(const JSONValue &v) { return schema_internal::isFalsy(v); }

} // namespace

namespace schema_internal {

// Tells which values count as absent: null, false, zero, NaN and the empty string. Arrays and
// objects are not falsy even when empty. TapeView::isFalsy must agree with this, or the same
// document would be judged differently as bytes and as a tree.
bool isFalsy(const JSONValue &v)
{
    switch (v.kind()) {
    case JSONValue::Kind::Null:
        return true;
    case JSONValue::Kind::Bool:
        return !*v.boolValue();
    case JSONValue::Kind::Number: {
        const double d = *v.numberValue();
        return d == 0 || std::isnan(d);
    }
    case JSONValue::Kind::String:
        return v.stringValue()->isEmpty();
    default:
        return false;
    }
}

} // namespace schema_internal

// Walks a tree held in memory. The views point into the value, so it must outlive the call; the
// result is built anew and the input is left as it was.
DocNode DocumentSchema::Parser::node(const JSONValue &value, NodeType *typeOut)
{
    return walk(ValueView{&value}, typeOut);
}

// Entry 0 is the root value of the tape, so this walks the whole parsed document.
DocNode DocumentSchema::Parser::node(const json_internal::JSONTape &tape)
{
    return walk(TapeView{&tape, 0}, nullptr);
}

// Turns one node into a DocNode, children first: it checks depth and type, reads attributes and
// marks, walks and appends each child, then checks the children against the node's rule. Any
// breach throws through fail, which the public entry points turn into an error result. When
// m_rereading is set, the attribute and child checks are skipped, but object shape, known types,
// nesting limits and non-empty texts are still required.
template <typename View>
DocNode DocumentSchema::Parser::walk(const View &value, NodeType *typeOut)
{
    // Counted before the test, so the root has depth 1 and a node at exactly maxNodeDepth still
    // passes.
    DepthScope nodeScope(m_nodeDepth);
    nodeScope.enter();
    if (m_nodeDepth > maxNodeDepth)
        fail(notValidJSON());

    if (!value.isObject())
        fail(QStringLiteral("Node must be an object"));
    // One pass over the members instead of a look-up per member name; the last of
    // repeated names wins, as it does when the bytes are decoded.
    std::optional<View> typeValue, attrsValue, contentValue, marksValue, textValue;
    value.forEachMember([&](Member member, const View &v) {
        switch (member) {
        case Member::type: typeValue = v; break;
        case Member::text: textValue = v; break;
        case Member::attrs: attrsValue = v; break;
        case Member::marks: marksValue = v; break;
        case Member::content: contentValue = v; break;
        case Member::other: break;
        }
    });
    std::optional<NodeType> type;
    if (typeValue)
        type = typeValue->nodeType();
    if (!type)
        fail(QStringLiteral("Unknown node type"));
    // Set before the children are walked; the parent reads it only after this call returns, to
    // record the child's type in m_childTypes.
    if (typeOut)
        *typeOut = *type;
    const NodeSpec &spec = specOf(*type);

    DepthScope containerScope(m_containerDepth);
    if (isContainer(*type)) {
        containerScope.enter();
        if (m_containerDepth > maxListDepth)
            fail(QStringLiteral("Containers are nested too deeply"));
    }
    // Tested before this node enters a cell scope of its own, so a cell is judged by the cells
    // around it and not by itself.
    if (m_cellDepth > 0 && !isInsideCell(*type))
        fail(QStringLiteral("A table cell holds paragraphs, lists and code blocks only"));
    DepthScope cellScope(m_cellDepth);
    if (*type == NodeType::tableCell || *type == NodeType::tableHeader)
        cellScope.enter();

    DocNode result;
    result.type = typeName(*type);
    {
        // A tape value is decoded into this one slot, first for the attributes and then for the
        // marks. That works because the attributes are already parsed into the result when the
        // marks overwrite it.
        JSONValue storage;
        // On rereading, a non-empty attrs object is taken over unchanged, and anything else counts
        // as no attributes. On validation, attributes runs even when the member is missing, with a
        // null pointer.
        if (m_rereading) {
            if (attrsValue && attrsValue->isObject())
                if (JSONValue::Object given = attrsValue->object(); !given.empty())
                    result.attrs = std::move(given);
        } else {
            result.attrs = attributes(*type, spec, attrsValue ? attrsValue->json(storage) : nullptr);
        }
        result.marks = parseMarks(marksValue ? marksValue->json(storage) : nullptr);
    }

    // A text node is finished here: its attributes are dropped, and any content member is ignored
    // without being checked. It returns before touching m_childTypes, so nothing has to be undone.
    if (*type == NodeType::text) {
        std::optional<QString> text = textValue ? textValue->string() : std::nullopt;
        if (!text)
            fail(QStringLiteral("Invalid text node in JSON"));
        if (text->isEmpty())
            fail(QStringLiteral("Empty text nodes are not allowed"));
        result.attrs.reset();
        result.text = std::move(text);
        return result;
    }

    std::vector<DocNode> children;
    // m_childTypes is one stack shared by the whole recursion. This node's child types start here,
    // and each nested walk cuts the stack back to its own start before it returns, so the types of
    // one node's children stay side by side and match the children by index.
    const std::size_t typesStart = m_childTypes.size();
    // A falsy content counts as missing, so null, false, 0 and "" are accepted as no children,
    // while an object or a non-empty string fails below.
    if (contentValue && !contentValue->isFalsy()) {
        if (!contentValue->isArray())
            fail(QStringLiteral("Invalid content for node %1").arg(result.type));
        const bool inCode = *type == NodeType::codeBlock || *type == NodeType::processStep;
        // Only a first estimate: merged texts make the list shorter and hard breaks can make it
        // longer.
        children.reserve(contentValue->size());
        bool shared = false;
        if constexpr (std::is_same_v<View, TapeView>) {
            // A large paper's pages are read again on several threads: its stored form is
            // most of a long handwritten note's opening.
            constexpr std::uint32_t sharedFrom = 30000; // tape entries, some 1,000 strokes
            const std::uint32_t at = contentValue->at;
            // The workers use rereading parsers, which skip the checks, so this path must stay
            // closed to validation. A single page leaves nothing to share out. The difference next
            // - at is the number of tape entries the content array takes up, itself included.
            if (m_rereading && *type == NodeType::paper && contentValue->size() > 1
                && (*contentValue->tape)[at].next - at >= sharedFrom) {
                std::vector<std::uint32_t> elements;
                elements.reserve(contentValue->size());
                contentValue->forEachElement([&](const TapeView &element) { elements.push_back(element.at); });
                // The results come back in element order, so appending them here gives the same
                // children as the serial loop below.
                for (auto &[child, childType] : rereadShared(*contentValue->tape, elements))
                    append(children, std::move(child), childType, inCode);
                shared = true;
            }
        }
        if (!shared)
            contentValue->forEachElement([&](const View &element) {
                NodeType childType;
                DocNode child = walk(element, &childType);
                append(children, std::move(child), childType, inCode);
            });
    }
    // An empty content array therefore comes out like a missing one, and a content that is set
    // holds at least one child.
    if (!children.empty())
        result.content = std::move(children);

    // The pointer is taken only now, since walking the children may have grown m_childTypes and
    // moved its storage. Nothing may be pushed until the checks are done; after them the types are
    // dropped.
    if (!m_rereading)
        checkChildren(*type, spec, result, m_childTypes.data() + typesStart);
    m_childTypes.resize(typesStart);

    // A formula stays only on a cell whose children are all paragraphs. A cell holding a paragraph
    // and a list loses its formula and keeps its other attributes, without an error.
    if ((*type == NodeType::tableCell || *type == NodeType::tableHeader) && result.attrs
        && result.attrs->count(kFormula) && result.content) {
        for (const DocNode &child : *result.content) {
            if (child.type != u"paragraph") {
                result.attrs->erase(kFormula);
                break;
            }
        }
    }
    // The first child of a figure does not keep a wrap of its own. The key stays in its
    // attributes, with its value replaced, and an image without the key does not gain one.
    if (*type == NodeType::figure && result.content && !result.content->empty()) {
        DocNode &image = result.content->front();
        if (image.attrs) {
            if (auto it = image.attrs->find(kWrap); it != image.attrs->end() && !it->second.isNull())
                it->second = JSONValue();
        }
    }
    // Comes last because erasing the formula can leave the map empty. A node without attributes
    // then has none set, rather than an empty object.
    if (result.attrs && result.attrs->empty())
        result.attrs.reset();
    return result;
}

// Rereads the tape entries named in elements in parallel and returns each node with its type, in
// the order given. It reads this parser's depths but changes none of its state; the caller appends
// the results and records the types.
std::vector<std::pair<DocNode, DocumentSchema::Parser::NodeType>>
DocumentSchema::Parser::rereadShared(const json_internal::JSONTape &tape, const std::vector<std::uint32_t> &elements) const
{
    // Sized up front so that each index writes to a slot of its own and the vector never
    // reallocates while the threads run.
    std::vector<std::pair<DocNode, NodeType>> nodes(elements.size());
    // Each thread walks with a parser and a tape reader of its own, at this walk's depths.
    struct Worker {
        json_internal::JSONTape tape;
        Parser parser = Parser::rereading();
    };
    shareWork(elements.size(), 3, [&] {
        auto worker = std::make_shared<Worker>();
        worker->tape = tape.reader();
        // Without these depths a page would be walked as if it were a root, and the nesting limits
        // would allow more here than in the serial walk.
        worker->parser.m_nodeDepth = m_nodeDepth;
        worker->parser.m_containerDepth = m_containerDepth;
        worker->parser.m_cellDepth = m_cellDepth;
        // The closure shares ownership of the worker, so copies of it use the same parser and the
        // tape that TapeView points to stays in place. The references to nodes and elements hold
        // only while this function is running.
        return [worker, &nodes, &elements](std::size_t i) {
            nodes[i].first = worker->parser.walk(TapeView{&worker->tape, elements[i]}, &nodes[i].second);
        };
    });
    return nodes;
}

// Adds a walked child and its type, keeping children and the top of m_childTypes in step.
// Neighbouring texts with equal marks become one node: "ab" and "cd", both bold, are stored as
// "abcd". A text with line separators is split at them, or normalised inside code. One child can
// thus add no node, one node or several.
void DocumentSchema::Parser::append(std::vector<DocNode> &children, DocNode &&child, NodeType childType, bool inCode)
{
    if (childType != NodeType::text) {
        children.push_back(std::move(child));
        m_childTypes.push_back(childType);
        return;
    }
    // Merges a piece into the last text or starts a new one with the child's marks. The marks are
    // copied because several pieces may need them. Checking that children is not empty comes
    // first: otherwise the top of m_childTypes would belong to an enclosing node.
    auto addText = [this, &children, &child](QString piece) {
        if (!children.empty()) {
            DocNode &last = children.back();
            if (m_childTypes.back() == NodeType::text && last.marks == child.marks) {
                last.text->append(piece);
                return;
            }
        }
        children.emplace_back(kText, std::nullopt, std::nullopt, child.marks, std::move(piece));
        m_childTypes.push_back(NodeType::text);
    };
    QString &text = *child.text;
    // The usual case, where the child is moved in whole or its text joined to the last one,
    // without splitting or copying its marks.
    if (!hasSeparator(text)) {
        const bool merges = !children.empty() && m_childTypes.back() == NodeType::text
            && children.back().marks == child.marks;
        if (merges) {
            children.back().text->append(text);
        } else {
            children.push_back(std::move(child));
            m_childTypes.push_back(NodeType::text);
        }
        return;
    }
    const QStringList lines = splitSeparators(text);
    // Code keeps its lines in one text, so separators of any kind become a line feed: "a", U+2028,
    // "b" is stored as "a\nb".
    if (inCode) {
        addText(lines.join(QLatin1Char('\n')));
        return;
    }
    // Outside code each boundary between lines becomes a hardBreak. "a\n\nb" gives "a", two breaks
    // and "b": the empty line between adds no text node, as empty texts are not allowed. Only the
    // first piece can merge with text that was there before, since every later one follows a
    // break.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            children.emplace_back(typeName(NodeType::hardBreak));
            m_childTypes.push_back(NodeType::hardBreak);
        }
        if (!lines[i].isEmpty())
            addText(lines[i]);
    }
}

// Checks the number, order and types of the children against the node's rule, then the marks.
// childTypes must hold one entry for each child, in the same order.
void DocumentSchema::Parser::checkContent(NodeType type, const NodeSpec &spec, const std::vector<DocNode> &children,
                                          const NodeType *childTypes)
{
    const std::size_t n = children.size();
    // True for an empty range, which is why the "star" rules accept no children and the "plus"
    // rules test n > 0 as well.
    auto all = [childTypes, n](std::size_t from, auto predicate) {
        for (std::size_t i = from; i < n; ++i)
            if (!predicate(childTypes[i]))
                return false;
        return true;
    };
    auto is = [](NodeType wanted) { return [wanted](NodeType t) { return t == wanted; }; };
    auto inGroup = [](Group g) { return [g](NodeType t) { return specOf(t).group == g; }; };
    // Starts as false, so a rule without a case of its own refuses its content.
    bool ok = false;
    switch (spec.content) {
    case Rule::blockPlus:
        ok = n > 0 && all(0, inGroup(Group::block));
        break;
    case Rule::inlineStar:
        ok = all(0, inGroup(Group::inlineContent));
        break;
    case Rule::textStar:
        ok = all(0, is(NodeType::text));
        break;
    case Rule::listItemPlus:
        ok = n > 0 && all(0, is(NodeType::listItem));
        break;
    case Rule::taskItemPlus:
        ok = n > 0 && all(0, is(NodeType::taskItem));
        break;
    case Rule::tableRowPlus:
        ok = n > 0 && all(0, is(NodeType::tableRow));
        break;
    case Rule::cellPlus:
        ok = n > 0 && all(0, [](NodeType t) { return t == NodeType::tableCell || t == NodeType::tableHeader; });
        break;
    case Rule::cellBlocksPlus:
        ok = n > 0 && all(0, isCellBlock);
        break;
    case Rule::processStepPlus:
        ok = n > 0 && all(0, is(NodeType::processStep));
        break;
    case Rule::imageThenCaption:
        // The count is tested first, so both types exist when they are read. The same order
        // protects the first type in paragraphThenBlocks.
        ok = n == 2 && childTypes[0] == NodeType::image && childTypes[1] == NodeType::figureCaption;
        break;
    case Rule::paperPagePlus:
        ok = n > 0 && all(0, is(NodeType::paperPage));
        break;
    case Rule::paperObjectStar:
        ok = all(0, inGroup(Group::paperObject));
        break;
    case Rule::paragraphPlus:
        ok = n > 0 && all(0, is(NodeType::paragraph));
        break;
    case Rule::paragraphThenBlocks:
        ok = n > 0 && childTypes[0] == NodeType::paragraph && all(1, inGroup(Group::block));
        break;
    case Rule::leaf:
        ok = n == 0;
        break;
    }
    if (!ok)
        fail(QStringLiteral("Invalid content for node %1").arg(typeName(type)));
    // Children may carry marks only under inlineStar. A bold text under textStar passes the type
    // rule above and fails here.
    if (spec.content != Rule::inlineStar) {
        for (const DocNode &child : children)
            if (child.marks)
                fail(QStringLiteral("Marks are not allowed inside %1").arg(typeName(type)));
    }
}

// Runs the checks that need the finished children, after each of those has passed its own.
// checkContent comes first, so the code below can rely on the types: a tableRow holds only cells
// and a processDiagram only steps.
void DocumentSchema::Parser::checkChildren(NodeType type, const NodeSpec &spec, DocNode &node,
                                           const NodeType *childTypes) const
{
    // A shared empty list lets the checks run on a node without content, which the rules needing
    // at least one child must still refuse.
    static const std::vector<DocNode> none;
    const std::vector<DocNode> &children = node.content ? *node.content : none;
    checkContent(type, spec, children, childTypes);
    checkInvariants(type, node.attrs);
    for (std::size_t i = 0; i < children.size(); ++i) {
        // A paper fails under any parent but doc, and also in a doc with a second block, be it
        // another paper or a paragraph.
        if (childTypes[i] == NodeType::paper && (type != NodeType::doc || children.size() != 1))
            fail(QStringLiteral("A paper must be the only block of its document"));
    }
    switch (type) {
    case NodeType::paper:
        PaperRules::checkPaper(node);
        break;
    case NodeType::table:
        if (children.size() > std::size_t(maxTableRows))
            fail(QStringLiteral("A table has at most 1000 rows"));
        break;
    case NodeType::processDiagram:
        if (children.size() > std::size_t(maxProcessSteps))
            fail(QStringLiteral("A process diagram has at most 100 steps"));
        checkProcessLinks(children);
        break;
    // Adds up the columns of the cells. A cell with no colspan, or one that is not a whole number,
    // counts as 1: spans of 60, none and 40 make 101 columns, one more than the message allows.
    case NodeType::tableRow: {
        std::int64_t columns = 0;
        for (const DocNode &cell : children) {
            const JSONValue *span = cell.attr(kColspan);
            const auto whole = span ? span->integerValue() : std::nullopt;
            columns += whole ? *whole : 1;
        }
        if (columns > maxRowColumns)
            fail(QStringLiteral("A table row spans at most 100 columns"));
        break;
    }
    default:
        break;
    }
}

// Collects the ids first and checks the links in a second pass, so a step may link to a later one,
// or to itself. Steps without a text id are passed over, but a link whose target is missing or
// unknown fails.
void DocumentSchema::Parser::checkProcessLinks(const std::vector<DocNode> &steps)
{
    QSet<QString> ids;
    for (const DocNode &step : steps) {
        const JSONValue *id = step.attr(kId);
        if (const auto text = id ? id->stringValue() : std::nullopt) {
            if (ids.contains(*text))
                fail(QStringLiteral("processStep id \"%1\" is not unique in its diagram").arg(*text));
            ids.insert(*text);
        }
    }
    for (const DocNode &step : steps) {
        const JSONValue *links = step.attr(kLinks);
        const JSONValue::Array *array = links ? links->arrayValue() : nullptr;
        if (!array)
            continue;
        for (const JSONValue &link : *array) {
            const JSONValue *to = link.find(kTo);
            const auto target = to ? to->stringValue() : std::nullopt;
            if (!target || !ids.contains(*target))
                fail(QStringLiteral("A processStep link must go to a step of its diagram"));
        }
    }
}

// Validates a document given as bytes. Parsing, the root check and the walk each end in an error
// result for the exceptions caught here, so a caller sees either the document or one message.
DocumentValidationResult DocumentSchema::validate(const QByteArray &data)
{
    json_internal::JSONTape tape;
    try {
        tape = json_internal::JSONTape::parse(data, maxJSONDepth);
    } catch (const JSONError &) {
        return DocumentValidationError(notValidJSON());
    } catch (const TooDeeplyNested &) {
        return DocumentValidationError(notValidJSON());
    }
    // The root check of validate(const JSONValue &), read off the tape: a non-empty object
    // whose last "type" member is the text "doc".
    bool isDoc = false;
    if (tape[0].kind == JSONValue::Kind::Object) {
        const std::uint32_t count = tape[0].count;
        for (std::uint32_t k = 0, key = 1; k < count; ++k, key = tape[key + 1].next) {
            // Overwritten at every "type" key, so the last one decides:
            // {"type":"doc","type":"text"} is refused, which matches the member the walk will use.
            if (tape.equals(key, "type"))
                isDoc = tape[key + 1].kind == JSONValue::Kind::String && tape.equals(key + 1, "doc");
        }
    }
    if (!isDoc)
        return DocumentValidationError(QStringLiteral("Document root must be an object of type \"doc\""));
    try {
        Parser parser([] { return ID::make(); });
        return parser.node(tape);
    } catch (const DocumentValidationError &error) {
        return error;
    } catch (const JSONError &error) {
        return DocumentValidationError(QString::fromUtf8(error.what()));
    } catch (const TooDeeplyNested &error) {
        return DocumentValidationError(QString::fromUtf8(error.what()));
    }
}

// Reads bytes in rereading mode, for documents that have been validated before: attributes are
// taken as stored and child rules are not checked. Bytes that break those rules can therefore come
// back as a document.
DocumentValidationResult DocumentSchema::readValidated(const QByteArray &data)
{
    json_internal::JSONTape tape;
    try {
        tape = json_internal::JSONTape::parse(data, maxJSONDepth);
        if (tape[0].kind != JSONValue::Kind::Object)
            return DocumentValidationError(QStringLiteral("Document root must be an object of type \"doc\""));
        Parser parser = Parser::rereading();
        DocNode document = parser.node(tape);
        // The root's type is tested after the walk, so a fault deeper in the document is reported
        // before a wrong root type.
        if (document.type != kDoc)
            return DocumentValidationError(QStringLiteral("Document root must be an object of type \"doc\""));
        return document;
    } catch (const DocumentValidationError &error) {
        return error;
    } catch (const JSONError &) {
        return DocumentValidationError(notValidJSON());
    } catch (const TooDeeplyNested &) {
        return DocumentValidationError(notValidJSON());
    }
}

namespace {

// The index of the bracket that closes the array or object opening at `open`, strings passed
// over whole (escapes included) and every bracket matched to its own kind; -1 when the bytes
// end first or a bracket closes one of the other kind. Sixteen bytes at a time where they
// hold no backslash: the quotes' running parity tells which brackets lie inside strings.
qsizetype closingBracket(const char *bytes, qsizetype size, qsizetype open)
{
    // A stack of the closing brackets still due, innermost last. The byte at open must be a
    // bracket, since anything but '{' is taken as '['. The stack is never empty inside step,
    // because both loops return as soon as the last one is popped.
    std::vector<char> closers{bytes[open] == '{' ? '}' : ']'};
    bool inString = false, escaped = false;
    // One byte of the walk; true when it closed the outermost bracket.
    const auto step = [&](char c, bool &failed) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            return false;
        }
        switch (c) {
        case '"':
            inString = true;
            return false;
        case '[':
            closers.push_back(']');
            return false;
        case '{':
            closers.push_back('}');
            return false;
        case ']':
        case '}':
            if (closers.back() != c) {
                failed = true;
                return false;
            }
            closers.pop_back();
            return closers.empty();
        default:
            return false;
        }
    };
    qsizetype i = open + 1;
    bool failed = false;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), squareOpen = _mm_set1_epi8('['),
                  squareClose = _mm_set1_epi8(']'), curlyOpen = _mm_set1_epi8('{'), curlyClose = _mm_set1_epi8('}');
    for (; size - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const unsigned slashes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, slash)));
        // A backslash changes which quotes count, so such a block goes byte by byte. So does the
        // block after one ending in a backslash within a string: its first byte is escaped, and it
        // could be a quote.
        if (slashes != 0 || escaped) {
            for (qsizetype k = i; k < i + 16; ++k)
                if (step(bytes[k], failed))
                    return k;
                else if (failed)
                    return -1;
            continue;
        }
        // With quotes at bytes 2 and 5 the mask is 0x24, and the shifts turn it into 0x1C: bits 2,
        // 3 and 4, the opening quote and the two bytes inside the string. Four doublings cover all
        // sixteen bits.
        unsigned inside = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quote)));
        // Prefix parity: a bit is set from an opening quote up to, not including, its closing one.
        inside ^= inside << 1;
        inside ^= inside << 2;
        inside ^= inside << 4;
        inside ^= inside << 8;
        // A block that starts inside a string has the opposite parity. The mask after it clears
        // the bits above the sixteenth, which both the shifts and the inversion can set.
        if (inString)
            inside = ~inside;
        inside &= 0xffff;
        // The parity at the last byte is the state in which the next block starts.
        inString = (inside >> 15) & 1;
        unsigned brackets = unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, squareOpen), _mm_cmpeq_epi8(block, squareClose)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, curlyOpen), _mm_cmpeq_epi8(block, curlyClose)))));
        brackets &= ~inside;
        // step must see each remaining bracket as outside a string, though the state at the
        // block's end may differ. That end state is saved here and put back after the loop, or the
        // next block would be read with the wrong parity.
        const bool wasInString = inString;
        // Clearing the lowest set bit each time takes the brackets in byte order, which the stack
        // needs.
        for (; brackets != 0; brackets &= brackets - 1) {
            const qsizetype k = i + __builtin_ctz(brackets);
            inString = false; // brackets outside strings only
            const bool closed = step(bytes[k], failed);
            if (failed)
                return -1;
            if (closed)
                return k;
        }
        inString = wasInString;
    }
#endif
    // Takes the last bytes that do not fill a block, or all of them without SSE2, carrying on with
    // the state left by the loop above.
    for (; i < size; ++i) {
        if (step(bytes[i], failed))
            return i;
        if (failed)
            return -1;
    }
    return -1;
}

// The byte ranges of the content arrays of the pages after the first `pages`: the arrays met as
// the "content" of an object, inside element `pages` or later of the "content" of an object,
// inside the "content" of the root object. Strings are skipped whole, escapes included; bytes
// that are not laid out so (unbalanced, unterminated) give none.
std::optional<std::vector<std::pair<qsizetype, qsizetype>>> laterPageContents(const QByteArray &data, int pages)
{
    // One open object or array. Levels alternate on the path looked for: 0 is the root object, 1
    // its content, 2 an element of it, 3 that element's content with the pages, and 4 a page.
    struct Level {
        bool object = false;
        bool inContent = false; // an object's member being read is "content"
        bool expectsKey = false;
        int index = 0;          // an array's element being read
    };
    std::vector<Level> levels;
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    const char *bytes = data.constData();
    const qsizetype size = data.size();
    const auto isContent = [](const Level &l) { return l.object && l.inContent; };
    // Only quotes, brackets and commas matter; the bytes between are passed over in bulk.
    static const auto structural = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'"', ',', '{', '[', '}', ']'})
            table[c] = true;
        return table;
    }();
    for (qsizetype i = 0; i < size; ++i) {
        while (i < size && !structural[static_cast<unsigned char>(bytes[i])])
            ++i;
        if (i == size)
            break;
        const char c = bytes[i];
        switch (c) {
        case '"': {
            const qsizetype from = i + 1;
            // The closing quote is the first one after an even run of backslashes.
            for (;;) {
                const void *quote = std::memchr(bytes + i + 1, '"', std::size_t(size - i - 1));
                if (!quote)
                    return std::nullopt;
                i = static_cast<const char *>(quote) - bytes;
                qsizetype slashes = 0;
                // Counts back no further than the string's first byte. In "a\"b" the inner quote
                // follows one backslash and is passed over; in "a\\" the last quote follows two
                // and ends the string.
                while (i - 1 - slashes >= from && bytes[i - 1 - slashes] == '\\')
                    ++slashes;
                if (slashes % 2 == 0)
                    break;
            }
            // A string counts as a key only after '{' or a comma in an object; clearing the flag
            // keeps the value that follows from being taken for one. The bytes are compared
            // undecoded, so a key written with escapes does not match.
            if (!levels.empty() && levels.back().object && levels.back().expectsKey) {
                levels.back().expectsKey = false;
                levels.back().inContent = std::string_view(bytes + from, std::size_t(i - from)) == "content";
            }
            break;
        }
        case ',':
            if (levels.empty())
                return std::nullopt;
            if (levels.back().object)
                levels.back().expectsKey = true;
            else
                ++levels.back().index;
            break;
        case '{':
        case '[': {
            Level level;
            level.object = c == '{';
            level.expectsKey = level.object;
            // A later page's objects are passed over, never read.
            if (!level.object && levels.size() == 5 && isContent(levels[0]) && isContent(levels[2])
                && isContent(levels[4]) && levels[3].index >= pages) {
                const qsizetype end = closingBracket(bytes, size, i);
                if (end < 0)
                    return std::nullopt;
                // The range is half open and includes both brackets. Moving i to the closing
                // bracket skips the array, and since no level was pushed for it, none has to be
                // popped.
                ranges.emplace_back(i, end + 1);
                i = end;
                break;
            }
            levels.push_back(level);
            break;
        }
        case '}':
        case ']':
            if (levels.empty() || levels.back().object != (c == '}'))
                return std::nullopt;
            levels.pop_back();
            break;
        default:
            break;
        }
    }
    // An open level here means the bytes ended before the root was closed.
    if (!levels.empty())
        return std::nullopt;
    return ranges;
}

} // namespace

// Reads a document with the content of its later pages left out. Those pages stay in the result
// with their attributes, so the number of pages is unchanged, but they have no children. Gives
// nothing when there is no later content to drop, when the layout scan fails or when the shortened
// bytes cannot be read. A negative count is taken as 0.
std::optional<DocNode> DocumentSchema::readFirstPages(const QByteArray &data, int pages)
{
    const auto later = laterPageContents(data, std::max(pages, 0));
    if (!later || later->empty())
        return std::nullopt;
    QByteArray head;
    qsizetype from = 0;
    // Copies the bytes between the ranges and puts "[]" in place of each, which keeps the JSON
    // well formed. This relies on the ranges being in ascending order without overlap, as the
    // forward scan yields them.
    for (const auto &[begin, end] : *later) {
        head.append(data.constData() + from, begin - from);
        head.append("[]");
        from = end;
    }
    head.append(data.constData() + from, data.size() - from);
    DocumentValidationResult read = readValidated(head);
    if (!read.isValid())
        return std::nullopt;
    return std::move(read).document();
}

// Validates a tree in memory. No parser has limited its nesting, so the walk's own depth counter
// does. An empty makeID falls back to ID::make.
DocumentValidationResult DocumentSchema::validate(const JSONValue &document, const std::function<QString()> &makeID)
{
    const JSONValue::Object *root = document.objectValue();
    bool isDoc = false;
    if (root && !root->empty()) {
        // A type that is not a string gives an empty optional, which does not equal kDoc, so it is
        // refused along with a missing one.
        if (const auto it = root->find(kType); it != root->end())
            isDoc = it->second.stringValue() == kDoc;
    }
    if (!isDoc)
        return DocumentValidationError(QStringLiteral("Document root must be an object of type \"doc\""));
    try {
        Parser parser(makeID ? makeID : std::function<QString()>([] { return ID::make(); }));
        return parser.node(document);
    } catch (const DocumentValidationError &error) {
        return error;
    } catch (const JSONError &error) {
        return DocumentValidationError(QString::fromUtf8(error.what()));
    } catch (const TooDeeplyNested &error) {
        return DocumentValidationError(QString::fromUtf8(error.what()));
    }
}

} // namespace tovra
