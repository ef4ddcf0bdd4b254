// Helpers for block tests: stored trees written as JSON text, and a dump of blocks whose
// random identifiers are replaced by their order of appearance (#1, #2, ...).
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCore/DocNode.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

namespace tovra::blocks_testing {

// A tree exactly as the JSON says, without validation (the reader must cope with anything).
inline DocNode nodeFromJSON(const JSONValue &value)
{
    DocNode node;
    const JSONValue::Object *object = value.objectValue();
    if (!object)
        return node;
    if (const JSONValue *type = value.find(QStringLiteral("type")))
        node.type = type->stringValue().value_or(QString());
    if (const JSONValue *attrs = value.find(QStringLiteral("attrs")); attrs && attrs->objectValue())
        node.attrs = *attrs->objectValue();
    if (const JSONValue *content = value.find(QStringLiteral("content")); content && content->arrayValue()) {
        std::vector<DocNode> children;
        for (const JSONValue &child : *content->arrayValue())
            children.push_back(nodeFromJSON(child));
        node.content = std::move(children);
    }
    if (const JSONValue *marks = value.find(QStringLiteral("marks")); marks && marks->arrayValue()) {
        std::vector<MarkNode> list;
        for (const JSONValue &m : *marks->arrayValue()) {
            MarkNode mark;
            if (const JSONValue *t = m.find(QStringLiteral("type")))
                mark.type = t->stringValue().value_or(QString());
            if (const JSONValue *a = m.find(QStringLiteral("attrs")); a && a->objectValue())
                mark.attrs = *a->objectValue();
            list.push_back(std::move(mark));
        }
        node.marks = std::move(list);
    }
    if (const JSONValue *text = value.find(QStringLiteral("text")))
        node.text = text->stringValue();
    return node;
}

inline DocNode nodeFromJSON(const char *json) { return nodeFromJSON(JSONValue::decode(QByteArray(json))); }

// A document whose content is the given JSON array of nodes.
inline DocNode docWith(const char *contentJSON)
{
    return nodeFromJSON(QByteArray("{\"type\":\"doc\",\"content\":") + contentJSON + "}");
}

// Identifiers made while reading are random: name them by first appearance.
inline QString stableIDs(const QString &text)
{
    static const QRegularExpression uuid(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    QHash<QString, int> seen;
    QString out;
    qsizetype last = 0;
    auto it = uuid.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString id = m.captured();
        if (!seen.contains(id))
            seen.insert(id, int(seen.size()) + 1);
        out += QString::number(seen.value(id));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

inline QString dump(const std::vector<Block> &blocks) { return stableIDs(debugDump(blocks)); }

// List identifiers renamed L1, L2, ... by first appearance (table cells included), so block
// arrays read at different times compare by structure.
inline std::vector<Block> withNamedLists(std::vector<Block> blocks)
{
    QHash<QString, QString> names;
    auto rename = [&names](std::optional<ListContext> &list) {
        if (!list)
            return;
        for (ListLevel &level : list->levels) {
            auto it = names.find(level.listID);
            if (it == names.end())
                it = names.insert(level.listID, QStringLiteral("L%1").arg(names.size() + 1));
            level.listID = *it;
        }
    };
    for (Block &b : blocks) {
        rename(b.list);
        if (TableData *table = b.kind.tableData())
            for (auto &row : table->rows)
                for (TableCell &cell : row)
                    for (CellLine &line : cell.lines)
                        rename(line.list);
    }
    return blocks;
}

} // namespace tovra::blocks_testing
