// Document nodes from JSON text, for the paper tests.
#pragma once

#include "TovraCore/DocNode.h"

namespace tovra::test {

// Builds a DocNode tree from JSON, recursing through content so children keep their array order. A
// missing content or marks key leaves that field unset, while an empty array gives a present but
// empty one. Of a mark only its type is kept. Every node and mark needs a string type.
inline DocNode nodeFrom(const JSONValue &n)
{
    DocNode node(*n.find(QStringLiteral("type"))->stringValue());
    if (const JSONValue *a = n.find(QStringLiteral("attrs")))
        node.attrs = *a->objectValue();
    if (const JSONValue *c = n.find(QStringLiteral("content"))) {
        node.content.emplace();
        for (const JSONValue &child : *c->arrayValue())
            node.content->push_back(nodeFrom(child));
    }
    if (const JSONValue *m = n.find(QStringLiteral("marks"))) {
        node.marks.emplace();
        for (const JSONValue &mark : *m->arrayValue())
            node.marks->emplace_back(*mark.find(QStringLiteral("type"))->stringValue());
    }
    if (const JSONValue *t = n.find(QStringLiteral("text")))
        node.text = t->stringValue();
    return node;
}

// The decoded JSONValue selects the overload above, so this doesn't call itself.
inline DocNode nodeFrom(const std::string &json) { return nodeFrom(JSONValue::decode(QByteArray::fromStdString(json))); }

} // namespace tovra::test
