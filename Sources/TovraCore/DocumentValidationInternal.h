// The validation walk's state and the node-type index shared by the schema's sources.
// Internal to TovraCore; one Parser lives for one validation call on one thread.
#pragma once

#include "TovraCore/DocumentSchema.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tovra {

namespace json_internal {
class JSONTape;
}

namespace schema_internal {

// The node types in table order; the index into the spec table.
enum class NodeType : std::uint8_t {
    doc,
    paragraph,
    heading,
    codeBlock,
    bulletList,
    orderedList,
    listItem,
    taskList,
    taskItem,
    blockquote,
    callout,
    horizontalRule,
    toggle,
    tableOfContents,
    task,
    calendarEvent,
    table,
    tableRow,
    tableCell,
    tableHeader,
    processDiagram,
    processStep,
    figure,
    figureCaption,
    image,
    attachment,
    paper,
    paperPage,
    inkStroke,
    paperShape,
    paperText,
    paperImage,
    hardBreak,
    text,
};

constexpr int nodeTypeCount = 34;

std::optional<NodeType> nodeType(const QString &name);
// The same for a name given as raw bytes (an unknown name, or one that is not ASCII, gives none).
std::optional<NodeType> nodeTypeASCII(std::string_view name);
const QString &typeName(NodeType type);
const DocumentSchema::NodeSpec &specOf(NodeType type);
// Indexes into specOf(type).attrs in ascending name order, for inserting at the end of a map.
const std::vector<std::uint8_t> &sortedAttrOrder(NodeType type);
bool isContainer(NodeType type);
bool isCellBlock(NodeType type);
bool isInsideCell(NodeType type);
bool isPaperType(NodeType type);

// U+0000-001F, U+007F-009F, U+2028, U+2029.
bool isForbiddenChar(char16_t c);
bool hasForbiddenChar(QStringView text);

// Exact equality without a call into Qt's comparison routines; keys are short.
inline bool sameText(const QString &a, QStringView b)
{
    return a.size() == b.size() && std::equal(a.constData(), a.constData() + a.size(), b.data());
}

[[noreturn]] void fail(const QString &message);

// JavaScript-style falsiness: null, false, 0, NaN and the empty text.
bool isFalsy(const JSONValue &v);

} // namespace schema_internal

class DocumentSchema::Parser {
public:
    using NodeType = schema_internal::NodeType;

    explicit Parser(std::function<QString()> makeID) : m_makeID(std::move(makeID)) {}
    // Rebuilds a tree validated before: attributes are taken as they are and content rules
    // aren't checked.
    static Parser rereading() { Parser p({}); p.m_rereading = true; return p; }

    // The node walk: one JSON value to one validated node. Throws DocumentValidationError.
    DocNode node(const JSONValue &value, NodeType *typeOut = nullptr);
    // The same walk over checked bytes, from the tape's root.
    DocNode node(const json_internal::JSONTape &tape);

    // Attribute, invariant and mark rules.
    // `given` is the node's "attrs" member, or null when it has none.
    std::optional<Attrs> attributes(NodeType type, const NodeSpec &spec, const JSONValue *given);
    void checkInvariants(NodeType type, const std::optional<Attrs> &attrs) const;
    std::optional<std::vector<MarkNode>> parseMarks(const JSONValue *marks) const;

private:
    template <typename View>
    DocNode walk(const View &value, NodeType *typeOut);
    // Rereading, the nodes at the tape's `elements` walked on the pool as well as this thread.
    std::vector<std::pair<DocNode, NodeType>> rereadShared(const json_internal::JSONTape &tape,
                                                           const std::vector<std::uint32_t> &elements) const;
    void normalizeProcessStep(Attrs &attrs) const;
    void formula(NodeType type, Attrs &attrs) const;
    // Appends a child, splitting and merging text; records each appended node's type.
    void append(std::vector<DocNode> &children, DocNode &&child, NodeType childType, bool inCode);
    void checkChildren(NodeType type, const NodeSpec &spec, DocNode &node, const NodeType *childTypes) const;
    static void checkContent(NodeType type, const NodeSpec &spec, const std::vector<DocNode> &children,
                             const NodeType *childTypes);
    static void checkProcessLinks(const std::vector<DocNode> &steps);

    std::function<QString()> m_makeID;
    bool m_rereading = false;
    QSet<QString> m_seenAnchors;
    QSet<QString> m_seenBlockIDs;
    int m_containerDepth = 0;
    int m_cellDepth = 0;
    // Node nesting; only a document built in memory can go past what the byte limit allows.
    int m_nodeDepth = 0;
    // Types of the children being collected, one slice per open node, innermost last.
    std::vector<NodeType> m_childTypes;
};

} // namespace tovra
