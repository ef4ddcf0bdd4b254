/*
 * Turns a document tree into the values stored with a note, and turns stored bytes back into a
 * tree. prepare validates and passes the result to prepareValidated, which encodes that tree and
 * runs the derivations over it, so the JSON and the values beside it describe the same content.
 * The derivations are separate preorder walks that differ in the nodes they look at and in where
 * they stop descending. The plain text has to exist before the snippet and the search text, which
 * are built from it. A refused document throws on the way in, while load answers a refused one
 * with an empty result.
 */
#include "TovraStore/PreparedDocument.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/ID.h"
#include "TovraCore/Migrations.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraCore/PaperRules.h"
#include "TovraCore/PlainText.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QTextBoundaryFinder>

#include <functional>

namespace tovra {

namespace {

// Preorder; `visit` returns whether to go into the node's children.
template <typename F>
void walk(const DocNode &node, const F &visit)
{
    // Returning false skips this node's children, not its siblings: a visitor that is finished has
    // to go on returning false.
    if (!visit(node))
        return;
    if (node.content)
        for (const DocNode &child : *node.content)
            walk(child, visit);
}

// Empty when the attribute is missing as well as when its value is not a string, so callers need
// one check for both.
std::optional<QString> stringAttr(const DocNode &node, const char *name)
{
    if (!node.attrs || node.attrs->empty()) // most nodes: no name to build
        return std::nullopt;
    const JSONValue *v = node.attr(QString::fromLatin1(name));
    return v ? v->stringValue() : std::nullopt;
}

} // namespace

PreparedDocument PreparedDocument::prepare(const DocNode &input)
{
    // Validation gets an id generator here and after a migration in load; stored bytes of the
    // current version are validated without one.
    DocumentValidationResult result = DocumentSchema::validate(input.json(), [] { return ID::make(); });
    if (!result.isValid())
        throw StoreError(StoreError::Kind::documentRejected);
    return prepareValidated(std::move(result).document());
}

PreparedDocument PreparedDocument::prepareValidated(DocNode validated)
{
    PreparedDocument p;
    p.document = std::move(validated);
    // A tree can pass validation and still fail to encode. That becomes the same rejection, so
    // callers have one kind of error to handle.
    try {
        p.json = p.document.encoded();
    } catch (const JSONError &) {
        throw StoreError(StoreError::Kind::documentRejected);
    }
    // The full qualification is needed: inside this class, plain `plainText` names the data member
    // and would hide the function.
    p.plainText = ::tovra::plainText(p.document);
    // With a length of 200, the snippet is normally made from the first 1600 characters instead of
    // the whole note.
    p.snippet = makeSnippet(p.plainText, 200);
    p.schemaVersion = DocumentSchema::currentVersion;
    p.resourceIDs = resourceIDsIn(p.document);
    p.coverResourceID = firstImageID(p.document);
    p.noteLinks = noteLinksIn(p.document);
    p.searchText = searchTextOf(p.document, p.plainText);
    p.taskBlocks = taskBlocksIn(p.document);
    p.eventLinks = eventLinkIDs(p.document);
    p.signatureImageIDs = signatureImageIDsIn(p.document);
    p.bodyKind = isPaper(p.document) ? BodyKind::paper : BodyKind::text;
    return p;
}

// `vouched` matters for the current version alone: a document of another version is checked in
// full after its migration, whatever the flag says.
std::optional<DocNode> PreparedDocument::load(const QByteArray &json, std::int64_t schemaVersion, bool vouched)
{
    // A document of the current version needs no migration: validating its bytes directly
    // skips building a value tree that would only be thrown away.
    if (schemaVersion == DocumentSchema::currentVersion) {
        DocumentValidationResult result =
            vouched ? DocumentSchema::readValidated(json) : DocumentSchema::validate(json);
        if (!result.isValid())
            return std::nullopt;
        return std::move(result).document();
    }
    // Decoding, migrating and validating each have their own way to fail, and all of them end as
    // an empty result. The depth limit applies while decoding, before a migration walks the tree.
    try {
        JSONValue value = JSONValue::decode(json, DocumentSchema::maxJSONDepth);
        value = DocumentMigrations::migrate(std::move(value), int(schemaVersion));
        DocumentValidationResult result = DocumentSchema::validate(value, [] { return ID::make(); });
        if (!result.isValid())
            return std::nullopt;
        return std::move(result).document();
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    } catch (const DocumentMigrations::MigrationError &) {
        return std::nullopt;
    }
}

qsizetype PreparedDocument::graphemePrefixEnd(const QString &text, qsizetype count)
{
    // The boundary finder analyses its whole text up front, which for a long note costs far
    // more than the few thousand characters looked at here. So it reads a window that
    // doubles until the count is reached: a boundary depends only on the text before it and
    // the code point after it, so every boundary short of the window's last two code units
    // is the whole text's too.
    if (count <= 0)
        return -1;
    // Each grapheme takes a code unit at least, so a text this short ends before the count.
    if (text.size() <= count)
        return -1;
    // The unit after the prefix is looked at too: a combining mark there would belong to the last
    // counted character and move the boundary. When all of these units stand alone, the position
    // equals the count.
    if (Unicode::unitsAreGraphemes(QStringView(text).left(count + 1)))
        return count;
    // For a count of 1600 the window starts at 3264 code units and grows to 6528, until the count
    // is reached or the window covers the whole text.
    qsizetype window = 2 * count + 64;
    for (;;) {
        const bool whole = window >= text.size();
        const QString part = whole ? text : text.left(window);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
        qsizetype seen = 0;
        while (finder.toNextBoundary() != -1) {
            const qsizetype at = finder.position();
            // Two units have to follow an accepted boundary because the next code point may be a
            // surrogate pair. Nearer the cut, a boundary may exist just because the text was cut
            // there, so a larger window decides.
            if (!whole && at > part.size() - 2)
                break;
            // Reaching the count exactly at the end of the text also gives -1, since nothing
            // follows the prefix.
            if (++seen == count)
                return at < text.size() ? at : -1;
        }
        if (whole)
            return -1;
        window *= 2;
    }
}

QString PreparedDocument::makeSnippet(const QString &text, qsizetype maxLength)
{
    const qsizetype window = 8 * maxLength;
    const qsizetype end = graphemePrefixEnd(text, window);
    // The text has no more characters than the window, so there is nothing to save by cutting it.
    if (end < 0)
        return Snippet::make(text, maxLength);
    const QString head = text.left(end);
    const QString words = head.simplified();
    // White space is collapsed before counting, to see whether the head can fill the snippet. With
    // a length of 200, a head of 1600 characters containing one inner run of 1500 spaces shrinks
    // to 101, so the whole text is used instead.
    if (Unicode::graphemeCount(words) > maxLength)
        return Snippet::make(head, maxLength);
    return Snippet::make(text, maxLength);
}

QSet<QString> PreparedDocument::resourceIDsIn(const DocNode &document)
{
    QSet<QString> ids;
    walk(document, [&](const DocNode &node) {
        // The attribute counts on a node of any type, and an id that is not well formed is left
        // out.
        if (const auto id = stringAttr(node, "resourceId"); id && DocumentSchema::isValidResourceID(*id))
            ids.insert(*id);
        // The ids a paper refers to are collected by PaperRules, in addition to its own attribute;
        // the walk then still goes into its children.
        if (node.type == QLatin1String("paper")) {
            for (const QString &id : PaperRules::resourceIDs(node))
                if (DocumentSchema::isValidResourceID(id))
                    ids.insert(id);
        }
        return true;
    });
    return ids;
}

std::optional<QString> PreparedDocument::firstImageID(const DocNode &document)
{
    std::optional<QString> found;
    walk(document, [&](const DocNode &node) {
        // The walk can't be stopped from here, so once an image is found the remaining nodes are
        // turned away one by one without descending. An image with a missing or malformed id
        // doesn't count, and the next one gets its chance.
        if (found)
            return false;
        if (node.type == QLatin1String("image")) {
            if (const auto id = stringAttr(node, "resourceId"); id && DocumentSchema::isValidResourceID(*id))
                found = *id;
        }
        return !found;
    });
    return found;
}

std::vector<NoteLink> PreparedDocument::noteLinksIn(const DocNode &document)
{
    std::vector<NoteLink> links;
    auto add = [&](const std::optional<QString> &href) {
        if (!href)
            return;
        // Searching the list instead of using a set keeps the links in the order of their first
        // appearance.
        if (auto link = NoteLink::fromHref(*href); link && std::find(links.begin(), links.end(), *link) == links.end())
            links.push_back(std::move(*link));
    };
    walk(document, [&](const DocNode &node) {
        if (node.marks)
            for (const MarkNode &mark : *node.marks)
                if (mark.type == QLatin1String("link") && mark.attrs)
                    if (auto it = mark.attrs->find(QStringLiteral("href")); it != mark.attrs->end())
                        add(it->second.stringValue());
        // A process step holds its link in an attribute, not in a mark, and goes through the same
        // parsing and duplicate check.
        if (node.type == QLatin1String("processStep"))
            add(stringAttr(node, "note"));
        return true;
    });
    return links;
}

// Pairs each task with the number of blocks before it in document order. Containers are entered
// but not counted. For a paragraph, a task, a heading and a task, the tasks get positions 1 and 3.
std::vector<std::pair<TaskBlock, int>> PreparedDocument::taskBlocksIn(const DocNode &document)
{
    static const QSet<QString> leaves = {
        QStringLiteral("paragraph"),        QStringLiteral("heading"), QStringLiteral("codeBlock"),
        QStringLiteral("image"),            QStringLiteral("attachment"), QStringLiteral("horizontalRule"),
        QStringLiteral("tableOfContents"), QStringLiteral("table"),   QStringLiteral("calendarEvent"),
        QStringLiteral("figureCaption")};
    std::vector<std::pair<TaskBlock, int>> out;
    int position = 0;
    walk(document, [&](const DocNode &node) {
        // These count as one block whatever they contain; a table is one position, and its cells
        // are not visited.
        if (leaves.contains(node.type)) {
            ++position;
            return false;
        }
        if (node.type == QLatin1String("task")) {
            const auto taskID = stringAttr(node, "taskId");
            const auto blockID = stringAttr(node, "blockId");
            // A task lacking either id is not listed but still takes up a position, so the tasks
            // after it keep their numbers.
            if (taskID && blockID)
                out.push_back({TaskBlock{*taskID, *blockID}, position});
            ++position;
            return false;
        }
        return true;
    });
    return out;
}

QSet<QString> PreparedDocument::eventLinkIDs(const DocNode &document)
{
    QSet<QString> ids;
    walk(document, [&](const DocNode &node) {
        if (node.type == QLatin1String("calendarEvent"))
            if (const auto id = stringAttr(node, "linkId"))
                ids.insert(*id);
        return true;
    });
    return ids;
}

QSet<QString> PreparedDocument::signatureImageIDsIn(const DocNode &document)
{
    QSet<QString> ids;
    walk(document, [&](const DocNode &node) {
        if (node.type == QLatin1String("image")) {
            const JSONValue *signature = node.attr(QStringLiteral("signature"));
            const auto id = stringAttr(node, "resourceId");
            // The flag has to be the boolean true; an image without the attribute is an ordinary
            // picture.
            if (signature && signature->boolValue() == true && id && DocumentSchema::isValidResourceID(*id))
                ids.insert(*id);
        }
        return true;
    });
    return ids;
}

// Gathers headings and file names apart from the body text, one per line. Headings, images and
// attachments are not descended into once their text is taken.
SearchIndex::DocumentText PreparedDocument::searchTextOf(const DocNode &document, const QString &plainText)
{
    QStringList headings;
    QStringList files;
    walk(document, [&](const DocNode &node) {
        if (node.type == QLatin1String("heading")) {
            QString text;
            if (node.content)
                for (const DocNode &child : *node.content) {
                    // A line break inside a heading becomes a space, so that the words on either
                    // side don't run together in the index: "Plan", break, "B" gives "Plan B".
                    if (child.text)
                        text += *child.text;
                    else if (child.type == QLatin1String("hardBreak"))
                        text += QLatin1Char(' ');
                }
            while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
                text.remove(0, 1);
            while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
                text.chop(1);
            if (!text.isEmpty())
                headings.append(text);
            return false;
        }
        // An image is found by its alternative text, an attachment by its file name; a blank one
        // adds no line.
        const char *fileAttr = node.type == QLatin1String("image")        ? "alt"
                             : node.type == QLatin1String("attachment") ? "filename"
                                                                        : nullptr;
        if (fileAttr) {
            if (const auto name = stringAttr(node, fileAttr); name && !name->trimmed().isEmpty())
                files.append(name->trimmed());
            return false;
        }
        return true;
    });
    // The order has to match the fields of DocumentText: headings, files, body.
    return {headings.join(QLatin1Char('\n')), files.join(QLatin1Char('\n')), plainText};
}

bool PreparedDocument::isPaper(const DocNode &document)
{
    return PaperNote::isPaper(document);
}

} // namespace tovra
