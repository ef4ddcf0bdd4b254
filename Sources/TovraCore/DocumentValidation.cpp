// The walk over a document: node types, nesting limits, children and their content
// rules. Attribute and mark rules live in DocumentValidationAttributes.cpp.
#include "TovraCore/DocumentSchema.h"

#include "TovraCore/DocumentValidationInternal.h"
#include "TovraCore/ID.h"
#include "TovraCore/PaperRules.h"

#include <cmath>

namespace tovra {

using namespace schema_internal;
using Group = DocumentSchema::Group;
using Rule = DocumentSchema::ContentRule;

namespace {

const QString kType = QStringLiteral("type");
const QString kText = QStringLiteral("text");
const QString kContent = QStringLiteral("content");
const QString kMarks = QStringLiteral("marks");
const QString kDoc = QStringLiteral("doc");
const QString kFormula = QStringLiteral("formula");
const QString kWrap = QStringLiteral("wrap");
const QString kColspan = QStringLiteral("colspan");
const QString kId = QStringLiteral("id");
const QString kLinks = QStringLiteral("links");
const QString kTo = QStringLiteral("to");

const QString &notValidJSON()
{
    static const QString m = QStringLiteral("Document is not valid JSON");
    return m;
}

// Through bytes, nesting is capped at 192 JSON levels, which is 96 nodes (object plus
// "content" array per level). A tree built in memory is held to the same bound.
constexpr int maxNodeDepth = DocumentSchema::maxJSONDepth / 2;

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

Group groupOf(const DocNode &node)
{
    const auto t = nodeType(node.type);
    return t ? specOf(*t).group : Group::none;
}

bool allOf(const std::vector<DocNode> &children, std::size_t from, auto predicate)
{
    for (std::size_t i = from; i < children.size(); ++i)
        if (!predicate(children[i]))
            return false;
    return true;
}

bool hasSeparator(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// Restores the walk's depth counters when a node is left, however it is left.
struct DepthScope {
    int &counter;
    bool active = false;
    explicit DepthScope(int &c) : counter(c) {}
    void enter() { ++counter, active = true; }
    ~DepthScope()
    {
        if (active)
            --counter;
    }
};

} // namespace

DocNode DocumentSchema::Parser::node(const JSONValue &value)
{
    DepthScope nodeScope(m_nodeDepth);
    nodeScope.enter();
    if (m_nodeDepth > maxNodeDepth)
        fail(notValidJSON());

    const JSONValue::Object *object = value.objectValue();
    if (!object)
        fail(QStringLiteral("Node must be an object"));
    std::optional<NodeType> type;
    if (const auto it = object->find(kType); it != object->end())
        if (const auto name = it->second.stringValue())
            type = nodeType(*name);
    if (!type)
        fail(QStringLiteral("Unknown node type"));
    const NodeSpec &spec = specOf(*type);

    DepthScope containerScope(m_containerDepth);
    if (isContainer(*type)) {
        containerScope.enter();
        if (m_containerDepth > maxListDepth)
            fail(QStringLiteral("Containers are nested too deeply"));
    }
    if (m_cellDepth > 0 && !isInsideCell(*type))
        fail(QStringLiteral("A table cell holds paragraphs, lists and code blocks only"));
    DepthScope cellScope(m_cellDepth);
    if (*type == NodeType::tableCell || *type == NodeType::tableHeader)
        cellScope.enter();

    DocNode result;
    result.type = typeName(*type);
    result.attrs = attributes(*type, spec, *object);
    const auto marksIt = object->find(kMarks);
    result.marks = parseMarks(marksIt == object->end() ? nullptr : &marksIt->second);

    if (*type == NodeType::text) {
        const auto it = object->find(kText);
        std::optional<QString> text = it == object->end() ? std::nullopt : it->second.stringValue();
        if (!text)
            fail(QStringLiteral("Invalid text node in JSON"));
        if (text->isEmpty())
            fail(QStringLiteral("Empty text nodes are not allowed"));
        result.attrs.reset();
        result.text = std::move(text);
        return result;
    }

    std::vector<DocNode> children;
    if (const auto it = object->find(kContent); it != object->end() && !isFalsy(it->second)) {
        const JSONValue::Array *array = it->second.arrayValue();
        if (!array)
            fail(QStringLiteral("Invalid content for node %1").arg(result.type));
        const bool inCode = *type == NodeType::codeBlock || *type == NodeType::processStep;
        children.reserve(array->size());
        for (const JSONValue &element : *array)
            append(children, node(element), inCode);
    }
    if (!children.empty())
        result.content = std::move(children);

    checkChildren(*type, spec, result);

    if ((*type == NodeType::tableCell || *type == NodeType::tableHeader) && result.attrs
        && result.attrs->count(kFormula) && result.content) {
        for (const DocNode &child : *result.content) {
            if (child.type != u"paragraph") {
                result.attrs->erase(kFormula);
                break;
            }
        }
    }
    if (*type == NodeType::figure && result.content && !result.content->empty()) {
        DocNode &image = result.content->front();
        if (image.attrs) {
            if (auto it = image.attrs->find(kWrap); it != image.attrs->end() && !it->second.isNull())
                it->second = JSONValue();
        }
    }
    if (result.attrs && result.attrs->empty())
        result.attrs.reset();
    return result;
}

void DocumentSchema::Parser::append(std::vector<DocNode> &children, DocNode &&child, bool inCode)
{
    if (child.type != kText) {
        children.push_back(std::move(child));
        return;
    }
    auto addText = [&children, &child](QString piece) {
        if (!children.empty()) {
            DocNode &last = children.back();
            if (last.type == kText && last.marks == child.marks) {
                last.text->append(piece);
                return;
            }
        }
        children.emplace_back(kText, std::nullopt, std::nullopt, child.marks, std::move(piece));
    };
    QString &text = *child.text;
    if (!hasSeparator(text)) {
        addText(std::move(text));
        return;
    }
    const QStringList lines = splitSeparators(text);
    if (inCode) {
        addText(lines.join(QLatin1Char('\n')));
        return;
    }
    static const QString hardBreak = QStringLiteral("hardBreak");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            children.emplace_back(hardBreak);
        if (!lines[i].isEmpty())
            addText(lines[i]);
    }
}

void DocumentSchema::Parser::checkContent(NodeType type, const NodeSpec &spec, const std::vector<DocNode> &children)
{
    auto isType = [](NodeType t) { return [&name = typeName(t)](const DocNode &n) { return n.type == name; }; };
    auto inGroup = [](Group g) { return [g](const DocNode &n) { return groupOf(n) == g; }; };
    bool ok = false;
    switch (spec.content) {
    case Rule::blockPlus:
        ok = !children.empty() && allOf(children, 0, inGroup(Group::block));
        break;
    case Rule::inlineStar:
        ok = allOf(children, 0, inGroup(Group::inlineContent));
        break;
    case Rule::textStar:
        ok = allOf(children, 0, isType(NodeType::text));
        break;
    case Rule::listItemPlus:
        ok = !children.empty() && allOf(children, 0, isType(NodeType::listItem));
        break;
    case Rule::taskItemPlus:
        ok = !children.empty() && allOf(children, 0, isType(NodeType::taskItem));
        break;
    case Rule::tableRowPlus:
        ok = !children.empty() && allOf(children, 0, isType(NodeType::tableRow));
        break;
    case Rule::cellPlus:
        ok = !children.empty() && allOf(children, 0, [](const DocNode &n) {
                 return n.type == typeName(NodeType::tableCell) || n.type == typeName(NodeType::tableHeader);
             });
        break;
    case Rule::cellBlocksPlus:
        ok = !children.empty() && allOf(children, 0, [](const DocNode &n) {
                 const auto t = nodeType(n.type);
                 return t && isCellBlock(*t);
             });
        break;
    case Rule::processStepPlus:
        ok = !children.empty() && allOf(children, 0, isType(NodeType::processStep));
        break;
    case Rule::imageThenCaption:
        ok = children.size() == 2 && children[0].type == typeName(NodeType::image)
            && children[1].type == typeName(NodeType::figureCaption);
        break;
    case Rule::paperPagePlus:
        ok = !children.empty() && allOf(children, 0, isType(NodeType::paperPage));
        break;
    case Rule::paperObjectStar:
        ok = allOf(children, 0, inGroup(Group::paperObject));
        break;
    case Rule::paragraphPlus:
        ok = !children.empty() && allOf(children, 0, isType(NodeType::paragraph));
        break;
    case Rule::paragraphThenBlocks:
        ok = !children.empty() && children[0].type == typeName(NodeType::paragraph)
            && allOf(children, 1, inGroup(Group::block));
        break;
    case Rule::leaf:
        ok = children.empty();
        break;
    }
    if (!ok)
        fail(QStringLiteral("Invalid content for node %1").arg(typeName(type)));
    if (spec.content != Rule::inlineStar) {
        for (const DocNode &child : children)
            if (child.marks)
                fail(QStringLiteral("Marks are not allowed inside %1").arg(typeName(type)));
    }
}

void DocumentSchema::Parser::checkChildren(NodeType type, const NodeSpec &spec, DocNode &node) const
{
    static const std::vector<DocNode> none;
    const std::vector<DocNode> &children = node.content ? *node.content : none;
    checkContent(type, spec, children);
    checkInvariants(type, node.attrs);
    for (const DocNode &child : children) {
        if (child.type == typeName(NodeType::paper)) {
            if (type != NodeType::doc || children.size() != 1)
                fail(QStringLiteral("A paper must be the only block of its document"));
        }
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

DocumentValidationResult DocumentSchema::validate(const QByteArray &data)
{
    JSONValue value;
    try {
        value = JSONValue::decode(data, maxJSONDepth);
    } catch (...) {
        return DocumentValidationError(notValidJSON());
    }
    return validate(value);
}

DocumentValidationResult DocumentSchema::validate(const JSONValue &document, const std::function<QString()> &makeID)
{
    const JSONValue::Object *root = document.objectValue();
    bool isDoc = false;
    if (root && !root->empty()) {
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
    } catch (const std::exception &error) {
        return DocumentValidationError(QString::fromUtf8(error.what()));
    }
}

} // namespace tovra
