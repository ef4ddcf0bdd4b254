/*
 * Turns document trees into stored bytes or JSON values, compares and hashes them, and copies them
 * without chosen marks. encoded() runs writeNode over the tree, which appends to one string and
 * recurses into content, while json() builds a JSONValue by the same rules for which keys appear.
 * Equality and hash() are stricter than the output: they tell an absent list from an empty one,
 * which both forms leave out alike. A new field therefore has to go through writeNode, json(),
 * operator==, hash() and removingMarks() together.
 */
#include "TovraCore/DocNode.h"

#include "TovraFoundation/JSONWriterInternal.h"
#include "TovraPlatform/Unicode.h"

#include <ostream>

namespace tovra {

namespace {

void writeAttrs(std::string &out, const Attrs &attrs)
{
    out.push_back('{');
    bool first = true;
    for (const auto &[key, value] : attrs) {
        if (!first)
            out.push_back(',');
        first = false;
        json_internal::writeString(out, key);
        out.push_back(':');
        json_internal::writeValue(out, value, false, 0);
    }
    out.push_back('}');
}

// Empty attrs are dropped here, unlike in writeNode, so a mark with an empty object and one with
// none both give {"type":"bold"}.
void writeMark(std::string &out, const MarkNode &mark)
{
    out.push_back('{');
    if (mark.attrs && !mark.attrs->empty()) {
        out.append("\"attrs\":");
        writeAttrs(out, *mark.attrs);
        out.push_back(',');
    }
    out.append("\"type\":");
    json_internal::writeString(out, mark.type);
    out.push_back('}');
}

// Keys in sorted order: attrs, content, marks, text, type.
void writeNode(std::string &out, const DocNode &node)
{
    // Each optional part ends with its own comma, which is valid only because "type" is written
    // last and unconditionally. A new key has to go before it, in its sorted place.
    out.push_back('{');
    if (node.attrs) {
        out.append("\"attrs\":");
        writeAttrs(out, *node.attrs);
        out.push_back(',');
    }
    if (node.content && !node.content->empty()) {
        out.append("\"content\":[");
        bool first = true;
        for (const auto &child : *node.content) {
            if (!first)
                out.push_back(',');
            first = false;
            writeNode(out, child);
        }
        out.append("],");
    }
    if (node.marks && !node.marks->empty()) {
        out.append("\"marks\":[");
        bool first = true;
        for (const auto &mark : *node.marks) {
            if (!first)
                out.push_back(',');
            first = false;
            writeMark(out, mark);
        }
        out.append("],");
    }
    if (node.text) {
        out.append("\"text\":");
        json_internal::writeString(out, *node.text);
        out.push_back(',');
    }
    out.append("\"type\":");
    json_internal::writeString(out, node.type);
    out.push_back('}');
}

bool attrsEqual(const std::optional<Attrs> &a, const std::optional<Attrs> &b)
{
    // Past this check both are set or both are absent, so testing `a` alone covers the two
    // dereferences below.
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return JSONValue(*a) == JSONValue(*b);
}

} // namespace

JSONValue MarkNode::json() const
{
    JSONValue::Object obj;
    obj.emplace(QStringLiteral("type"), JSONValue(type));
    if (attrs && !attrs->empty())
        obj.emplace(QStringLiteral("attrs"), JSONValue(*attrs));
    return JSONValue(std::move(obj));
}

bool operator==(const MarkNode &a, const MarkNode &b)
{
    return Unicode::canonicallyEqual(a.type, b.type) && attrsEqual(a.attrs, b.attrs);
}

JSONValue DocNode::json() const
{
    JSONValue::Object obj;
    obj.emplace(QStringLiteral("type"), JSONValue(type));
    if (attrs)
        obj.emplace(QStringLiteral("attrs"), JSONValue(*attrs));
    if (content && !content->empty()) {
        JSONValue::Array children;
        children.reserve(content->size());
        for (const auto &c : *content)
            children.push_back(c.json());
        obj.emplace(QStringLiteral("content"), JSONValue(std::move(children)));
    }
    if (marks && !marks->empty()) {
        JSONValue::Array ms;
        ms.reserve(marks->size());
        for (const auto &m : *marks)
            ms.push_back(m.json());
        obj.emplace(QStringLiteral("marks"), JSONValue(std::move(ms)));
    }
    if (text)
        obj.emplace(QStringLiteral("text"), JSONValue(*text));
    return JSONValue(std::move(obj));
}

QByteArray DocNode::encoded() const
{
    std::string out;
    writeNode(out, *this);
    return QByteArray(out.data(), qsizetype(out.size()));
}

DocNode DocNode::emptyDocument()
{
    // The paragraph has no attrs object, so its bytes carry no "textAlign" key.
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{DocNode(QStringLiteral("paragraph"))});
}

DocNode DocNode::removingMarks(const QSet<QString> &types) const
{
    DocNode out(type, attrs, std::nullopt, std::nullopt, text);
    if (marks) {
        std::vector<MarkNode> kept;
        for (const auto &m : *marks)
            if (!types.contains(m.type))
                kept.push_back(m);
        // A list that loses all its marks, or was empty to begin with, leaves `out.marks` absent.
        if (!kept.empty())
            out.marks = std::move(kept);
    }
    // Unlike marks, an empty content list stays present, because equality tells it from an absent
    // one.
    if (content) {
        std::vector<DocNode> children;
        children.reserve(content->size());
        for (const auto &c : *content)
            children.push_back(c.removingMarks(types));
        out.content = std::move(children);
    }
    return out;
}

// The pointer leads into this node's own attrs, so it lasts only as long as they do. An attribute
// stored as JSON null still gives a non-null pointer.
const JSONValue *DocNode::attr(const QString &name) const
{
    if (!attrs)
        return nullptr;
    auto it = attrs->find(name);
    return it == attrs->end() ? nullptr : &it->second;
}

bool operator==(const DocNode &a, const DocNode &b)
{
    if (!Unicode::canonicallyEqual(a.type, b.type) || !attrsEqual(a.attrs, b.attrs))
        return false;
    if (a.content.has_value() != b.content.has_value() || (a.content && *a.content != *b.content))
        return false;
    if (a.marks.has_value() != b.marks.has_value() || (a.marks && *a.marks != *b.marks))
        return false;
    if (a.text.has_value() != b.text.has_value() || (a.text && !Unicode::canonicallyEqual(*a.text, *b.text)))
        return false;
    return true;
}

// Must agree with operator==: names and text are composed first because equality there is
// canonical, so "é" as one unit or as "e" plus an accent hashes alike. The 1 or 0 mixed in before
// each optional part separates absent from empty, and mixing children in turn makes their order
// count.
std::size_t DocNode::hash() const
{
    auto mix = [](std::size_t seed, std::size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); };
    std::size_t h = qHash(Unicode::composed(type));
    h = mix(h, attrs ? 1 : 0);
    if (attrs)
        h = mix(h, JSONValue(*attrs).hash());
    h = mix(h, content ? 1 : 0);
    if (content)
        for (const auto &c : *content)
            h = mix(h, c.hash());
    h = mix(h, marks ? 1 : 0);
    if (marks)
        for (const auto &m : *marks)
            h = mix(h, mix(qHash(Unicode::composed(m.type)), m.attrs ? JSONValue(*m.attrs).hash() : 0));
    h = mix(h, text ? 1 : 0);
    if (text)
        h = mix(h, qHash(Unicode::composed(*text)));
    return h;
}

void PrintTo(const DocNode &node, std::ostream *os)
{
    // encoded() finishes or throws before anything is streamed, so the fallback text never follows
    // half a node.
    try {
        *os << node.encoded().toStdString();
    } catch (const JSONError &) {
        *os << "<unwritable node of type " << node.type.toStdString() << ">";
    }
}

void PrintTo(const MarkNode &mark, std::ostream *os)
{
    PrintTo(mark.json(), os);
}

} // namespace tovra
