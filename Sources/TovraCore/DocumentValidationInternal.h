// The validation walk's state and the node-type index shared by the schema's sources.
// Internal to TovraCore; one Parser lives for one validation call on one thread.
#pragma once

#include "TovraCore/DocumentSchema.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tovra {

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
const QString &typeName(NodeType type);
const DocumentSchema::NodeSpec &specOf(NodeType type);
bool isContainer(NodeType type);
bool isCellBlock(NodeType type);
bool isInsideCell(NodeType type);
bool isPaperType(NodeType type);

// U+0000-001F, U+007F-009F, U+2028, U+2029.
bool isForbiddenChar(char16_t c);
bool hasForbiddenChar(QStringView text);

// "#" and six hex digits of either case, in uppercase; anything else gives nothing.
std::optional<QString> normalizedColor(QStringView text);

[[noreturn]] void fail(const QString &message);

} // namespace schema_internal

class DocumentSchema::Parser {
public:
    using NodeType = schema_internal::NodeType;

    explicit Parser(std::function<QString()> makeID) : m_makeID(std::move(makeID)) {}

    // The node walk: one JSON value to one validated node. Throws DocumentValidationError.
    DocNode node(const JSONValue &value);

    // Attribute, invariant and mark rules.
    std::optional<Attrs> attributes(NodeType type, const NodeSpec &spec, const JSONValue::Object &object);
    void checkInvariants(NodeType type, const std::optional<Attrs> &attrs) const;
    std::optional<std::vector<MarkNode>> parseMarks(const JSONValue *marks) const;

private:
    void normalizeProcessStep(Attrs &attrs) const;
    void formula(NodeType type, Attrs &attrs) const;
    static void append(std::vector<DocNode> &children, DocNode &&child, bool inCode);
    void checkChildren(NodeType type, const NodeSpec &spec, DocNode &node) const;
    static void checkContent(NodeType type, const NodeSpec &spec, const std::vector<DocNode> &children);
    static void checkProcessLinks(const std::vector<DocNode> &steps);

    std::function<QString()> m_makeID;
    QSet<QString> m_seenAnchors;
    QSet<QString> m_seenBlockIDs;
    int m_containerDepth = 0;
    int m_cellDepth = 0;
    // Node nesting; only a document built in memory can go past what the byte limit allows.
    int m_nodeDepth = 0;
};

} // namespace tovra
