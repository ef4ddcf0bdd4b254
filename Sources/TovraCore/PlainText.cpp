/*
 * Flattens note content into lines of text, either from a document tree or from a list of blocks.
 * The tree is walked depth first: leaves that stand for a resource and text blocks end the
 * descent, while other nodes only pass it on to their children. Lines are joined first and trimmed
 * as a whole afterwards, so blank lines survive only between others.
 */
#include "TovraCore/PlainText.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/PaperRules.h"

namespace tovra {

namespace {

bool isTextBlock(const QString &type)
{
    return type == u"paragraph" || type == u"heading" || type == u"codeBlock" || type == u"processStep"
        || type == u"figureCaption";
}

void collect(const DocNode &node, QStringList &lines)
{
    // A present but empty text still means the leaf is dealt with: it adds no line and is not
    // descended into. Only an absent one lets the walk go on.
    if (const auto leaf = resourceLeafText(node)) {
        if (!leaf->isEmpty())
            lines.append(*leaf);
        return;
    }
    if (isTextBlock(node.type)) {
        QString line;
        if (node.content) {
            for (const DocNode &child : *node.content) {
                if (child.type == u"text")
                    line += child.text.value_or(QString());
                else if (child.type == u"hardBreak")
                    line += QLatin1Char('\n');
            }
        }
        // Added even when empty, so a blank paragraph between two others keeps its line. Hard
        // breaks can make one entry span several lines.
        lines.append(line);
        return;
    }
    if (node.content)
        for (const DocNode &child : *node.content)
            collect(child, lines);
}

} // namespace

std::optional<QString> resourceLeafText(const DocNode &node)
{
    // A missing attribute and one that holds no string both give the empty text.
    auto stringAttr = [&](const char *name) {
        const JSONValue *v = node.attr(QString::fromLatin1(name));
        return (v ? v->stringValue() : std::nullopt).value_or(QString());
    };
    if (node.type == u"image")
        return stringAttr("alt");
    if (node.type == u"attachment")
        return stringAttr("filename");
    if (node.type == u"horizontalRule" || node.type == u"tableOfContents" || node.type == u"task"
        || node.type == u"calendarEvent")
        return QString();
    return std::nullopt;
}

QString plainText(const DocNode &document)
{
    // The paper must be the sole child; next to any sibling it goes through the ordinary walk
    // instead.
    if (document.type == u"doc" && document.content && document.content->size() == 1
        && document.content->front().type == u"paper")
        return PaperRules::plainText(document.content->front());
    QStringList lines;
    collect(document, lines);
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString plainText(const std::vector<Block> &blocks)
{
    QStringList lines;
    for (const Block &block : blocks) {
        const QString text = block.plainText();
        switch (block.kind.tag()) {
        case BlockKind::Tag::paragraph:
        case BlockKind::Tag::caption:
        case BlockKind::Tag::heading:
        case BlockKind::Tag::codeBlock:
        case BlockKind::Tag::table:
        case BlockKind::Tag::process:
            lines.append(text);
            break;
        default:
            if (!text.isEmpty())
                lines.append(text);
            break;
        }
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

} // namespace tovra
