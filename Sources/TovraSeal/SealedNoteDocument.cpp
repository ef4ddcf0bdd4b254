/*
 * Turns note documents into a form that stands on its own and checks those that arrive. portable
 * replaces task and event nodes by list and paragraph nodes, filled through two lookups.
 * resourceIDs and remapping walk the tree for resource ids: the first collects only valid ones,
 * the second replaces those its map names. arriving decodes and validates a received note's
 * document. The input is const throughout and results are new values.
 */
#include "TovraSeal/SealedNoteDocument.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/PaperRules.h"
#include "TovraFoundation/JSONValue.h"

namespace tovra::SealedNoteDocument {

namespace {

std::optional<QString> sealedDocStringAttr(const DocNode &node, const QString &name)
{
    const JSONValue *value = node.attr(name);
    return value ? value->stringValue() : std::nullopt;
}

// Inline content of a text: a hard break between lines, a text node per non-empty line;
// absent when nothing results. A line feed after a carriage return doesn't split.
std::optional<std::vector<DocNode>> sealedDocInline(const QString &text)
{
    // The list starts with one empty line so that back() always exists. "a", two line feeds and
    // "b" give a text, two hard breaks and a text; a lone line feed gives one hard break.
    QStringList lines{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n') && !(i > 0 && text[i - 1] == QLatin1Char('\r')))
            lines.append(QString());
        else
            lines.back().append(text[i]);
    }
    std::vector<DocNode> nodes;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            nodes.emplace_back(QStringLiteral("hardBreak"));
        if (!lines[i].isEmpty())
            nodes.emplace_back(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, lines[i]);
    }
    if (nodes.empty())
        return std::nullopt;
    return nodes;
}

DocNode sealedDocParagraph(const QString &text)
{
    return DocNode(QStringLiteral("paragraph"), std::nullopt, sealedDocInline(text));
}

// fromTask marks a list made from a task node, so that a parent joins only such neighbours and
// leaves the document's own task lists apart.
struct SealedDocConverted {
    DocNode node;
    bool fromTask = false;
};

SealedDocConverted sealedDocConvert(const DocNode &node, const TaskLookup &task, const EventLookup &event)
{
    if (node.type == QLatin1String("task")) {
        std::optional<TaskText> found;
        if (const std::optional<QString> id = sealedDocStringAttr(node, QStringLiteral("taskId")); id && task)
            found = task(*id);
        // Without a lookup, a string id or a matching task, the node isn't dropped: it becomes an
        // unchecked item with an empty paragraph.
        const bool done = found && found->done;
        DocNode item(QStringLiteral("taskItem"), Attrs{{QStringLiteral("checked"), JSONValue(done)}},
                     std::vector<DocNode>{sealedDocParagraph(found ? found->title : QString())});
        return {DocNode(QStringLiteral("taskList"), std::nullopt, std::vector<DocNode>{std::move(item)}), true};
    }
    if (node.type == QLatin1String("calendarEvent")) {
        QString text;
        if (const std::optional<QString> id = sealedDocStringAttr(node, QStringLiteral("linkId")); id && event)
            text = event(*id).value_or(QString());
        return {sealedDocParagraph(text), false};
    }
    if (!node.content)
        return {node, false};
    std::vector<DocNode> content;
    content.reserve(node.content->size());
    bool previousFromTask = false;
    // Adjacent tasks share one list: task, task, paragraph, task becomes a list of two rows, the
    // paragraph and a list of one. While previousFromTask is set, content.back() is a converted
    // list, so both dereferenced contents hold a value.
    for (const DocNode &child : *node.content) {
        SealedDocConverted converted = sealedDocConvert(child, task, event);
        if (converted.fromTask && previousFromTask) {
            std::vector<DocNode> &rows = *content.back().content;
            for (DocNode &row : *converted.node.content)
                rows.push_back(std::move(row));
        } else {
            content.push_back(std::move(converted.node));
        }
        previousFromTask = converted.fromTask;
    }
    DocNode result = node;
    result.content = std::move(content);
    return {std::move(result), false};
}

void sealedDocCollect(const DocNode &node, QSet<QString> &ids)
{
    // Ids that fail isValidResourceID are skipped silently. A paper node can name further ids
    // through PaperRules, and its children are still visited; the set absorbs duplicates.
    if (const std::optional<QString> id = sealedDocStringAttr(node, QStringLiteral("resourceId"));
        id && DocumentSchema::isValidResourceID(*id))
        ids.insert(*id);
    if (node.type == QLatin1String("paper")) {
        for (const QString &id : PaperRules::resourceIDs(node))
            if (DocumentSchema::isValidResourceID(id))
                ids.insert(id);
    }
    if (node.content)
        for (const DocNode &child : *node.content)
            sealedDocCollect(child, ids);
}

// An ink reference [chunk id, entry] with its chunk id mapped; none when nothing changes.
std::optional<JSONValue> sealedDocRemapInk(const JSONValue *ink, const QHash<QString, QString> &map)
{
    const JSONValue::Array *array = ink ? ink->arrayValue() : nullptr;
    if (!array || array->empty())
        return std::nullopt;
    const std::optional<QString> id = array->front().stringValue();
    if (!id)
        return std::nullopt;
    const auto mapped = map.constFind(*id);
    if (mapped == map.constEnd())
        return std::nullopt;
    // Only the first element changes, the rest is copied: ["a", 3] with a mapped to b gives ["b",
    // 3].
    JSONValue::Array changed = *array;
    changed.front() = JSONValue(*mapped);
    return JSONValue(std::move(changed));
}

DocNode sealedDocRemap(const DocNode &node, const QHash<QString, QString> &map)
{
    DocNode result = node;
    if (result.attrs) {
        Attrs &attrs = *result.attrs;
        // Attributes are read from `node` and written to `result`, so pointers into `node` stay
        // valid during the writes and each id is mapped once: with a to b and b to c, a becomes b.
        // Ids not in the map stay.
        if (const std::optional<QString> id = sealedDocStringAttr(node, QStringLiteral("resourceId"))) {
            if (const auto mapped = map.constFind(*id); mapped != map.constEnd())
                attrs.insert_or_assign(QStringLiteral("resourceId"), JSONValue(*mapped));
        }
        if (node.type == QLatin1String("inkStroke")) {
            if (std::optional<JSONValue> ink = sealedDocRemapInk(node.attr(QStringLiteral("ink")), map))
                attrs.insert_or_assign(QStringLiteral("ink"), std::move(*ink));
        } else if (node.type == QLatin1String("paperShape")) {
            const JSONValue *source = node.attr(QStringLiteral("sourceInk"));
            if (const JSONValue::Object *object = source ? source->objectValue() : nullptr) {
                const auto inkMember = object->find(QStringLiteral("ink"));
                const JSONValue *ink0 = inkMember != object->end() ? &inkMember->second : nullptr;
                if (std::optional<JSONValue> ink = sealedDocRemapInk(ink0, map)) {
                    // The ink reference sits one level deeper here, so the object is copied, its
                    // ink member replaced and the whole put back with its other members.
                    JSONValue::Object changed = *object;
                    changed.insert_or_assign(QStringLiteral("ink"), std::move(*ink));
                    attrs.insert_or_assign(QStringLiteral("sourceInk"), JSONValue(std::move(changed)));
                }
            }
        }
    }
    if (result.content)
        for (DocNode &child : *result.content)
            child = sealedDocRemap(child, map);
    return result;
}

} // namespace

DocNode portable(const DocNode &document, const TaskLookup &task, const EventLookup &event)
{
    // The root has no siblings to join, so fromTask is dropped.
    return sealedDocConvert(document, task, event).node;
}

QSet<QString> resourceIDs(const DocNode &document)
{
    QSet<QString> ids;
    sealedDocCollect(document, ids);
    return ids;
}

DocNode remapping(const DocNode &document, const QHash<QString, QString> &map)
{
    return sealedDocRemap(document, map);
}

std::optional<DocNode> arriving(const SealedNote::Note &note)
{
    JSONValue value;
    try {
        // Nesting beyond the limit of 192, bytes that aren't JSON and a failed validation all give
        // the same empty result, so a caller can't tell them apart.
        value = JSONValue::decode(note.document, 192);
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    } catch (const JSONError &) {
        return std::nullopt;
    }
    // A bare paper node becomes the only child of a doc node before validation, so it is judged
    // and returned inside a doc. Other roots go to validate unchanged.
    if (const JSONValue *type = value.find(QStringLiteral("type")); type && type->stringValue() == QStringLiteral("paper"))
        value = JSONValue(JSONValue::Object{{QStringLiteral("type"), JSONValue("doc")},
                                            {QStringLiteral("content"), JSONValue(JSONValue::Array{value})}});
    DocumentValidationResult checked = DocumentSchema::validate(value);
    if (!checked.isValid())
        return std::nullopt;
    return std::move(checked).document();
}

} // namespace tovra::SealedNoteDocument
