/*
 * Checks how a note's document tree is changed for sealing and taken in on arrival. Small builders
 * make DocNode trees, and two fixed lookups stand in for the app's tasks and events. portable()
 * swaps task and event nodes for plain checklists and paragraphs, resourceIDs() gathers the ids a
 * tree refers to, and remapping() replaces them through a map. arriving() turns a note's bytes
 * into a tree, or into nothing if it refuses them. Trees are mostly compared as encoded JSON, so a
 * failure shows both sides in readable form.
 */
#include "TovraSeal/SealedNoteDocument.h"

#include "TovraCore/DocumentSchema.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

// Empty content becomes no content at all, so a node built here never holds an empty list. The
// expected trees rely on this: row(false, {}) holds a paragraph without content, and that is what
// portable() must produce for a task with no text.
DocNode node(const char *type, std::vector<DocNode> content = {}, std::optional<Attrs> attrs = std::nullopt)
{
    return DocNode(QString::fromLatin1(type), std::move(attrs),
                   content.empty() ? std::nullopt : std::optional<std::vector<DocNode>>(std::move(content)));
}

DocNode text(const QString &t)
{
    return DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, t);
}

DocNode taskBlock(const char *id)
{
    return node("task", {}, Attrs{{QStringLiteral("taskId"), JSONValue(id)}});
}

DocNode eventCard(const char *id)
{
    return node("calendarEvent", {}, Attrs{{QStringLiteral("linkId"), JSONValue(id)}});
}

// The inline nodes are wrapped in a paragraph, since the checklist rows expected from portable()
// hold a paragraph and not bare text.
DocNode row(bool checked, std::vector<DocNode> inlines)
{
    return node("taskItem", {node("paragraph", std::move(inlines))}, Attrs{{QStringLiteral("checked"), JSONValue(checked)}});
}

std::string js(const DocNode &n)
{
    return n.json().encoded().toStdString();
}

// The ids cover the ways a title can split into lines, and the flag is the row's checked state. An
// id outside the table, such as zz, gives nullopt, as for a task that can't be found.
const SealedNoteDocument::TaskLookup tasks = [](const QString &id) -> std::optional<SealedNoteDocument::TaskText> {
    if (id == u"a")
        return SealedNoteDocument::TaskText{QStringLiteral("Buy milk"), false};
    if (id == u"b")
        return SealedNoteDocument::TaskText{QStringLiteral("Call\nBen"), true};
    if (id == u"c")
        return SealedNoteDocument::TaskText{QString(), true};
    if (id == u"d")
        return SealedNoteDocument::TaskText{QStringLiteral("one\n\ntwo"), false};
    if (id == u"e")
        return SealedNoteDocument::TaskText{QStringLiteral("\n"), false};
    if (id == u"f")
        return SealedNoteDocument::TaskText{QStringLiteral("a\r\nb"), false};
    return std::nullopt;
};
const SealedNoteDocument::EventLookup events = [](const QString &id) -> std::optional<QString> {
    if (id == u"ev")
        return QStringLiteral("Lunch, 12:00");
    return std::nullopt;
};

} // namespace

// Neighbouring task blocks share one new taskList, and any other node between them starts another.
// A checklist that was already in the document is left alone, even directly before a task block.
TEST(SealedNoteDocumentTest, PortableFormReplacesTasksAndEvents)
{
    const DocNode br = node("hardBreak");
    const DocNode para = node("paragraph", {text(QStringLiteral("x"))});
    // Each line feed in a title becomes one hardBreak, and empty pieces give no text node:
    // "one\n\ntwo" turns into one, break, break, two, and a lone line feed into a single break. CR
    // LF stays inside the text. Unknown ids keep their place as an empty row or an empty
    // paragraph, so nothing is dropped.
    const struct {
        const char *name;
        std::vector<DocNode> in;
        std::vector<DocNode> out;
    } cases[] = {
        {"unknown task: unchecked empty row", {taskBlock("zz")}, {node("taskList", {row(false, {})})}},
        {"done task without title", {taskBlock("c")}, {node("taskList", {row(true, {})})}},
        {"two lines", {taskBlock("b")}, {node("taskList", {row(true, {text("Call"), br, text("Ben")})})}},
        {"empty line between", {taskBlock("d")}, {node("taskList", {row(false, {text("one"), br, br, text("two")})})}},
        {"only a line feed", {taskBlock("e")}, {node("taskList", {row(false, {br})})}},
        {"CR LF doesn't split", {taskBlock("f")}, {node("taskList", {row(false, {text("a\r\nb")})})}},
        {"three in a row join",
         {taskBlock("a"), taskBlock("b"), taskBlock("zz")},
         {node("taskList", {row(false, {text("Buy milk")}), row(true, {text("Call"), br, text("Ben")}), row(false, {})})}},
        {"a paragraph between splits",
         {taskBlock("a"), para, taskBlock("a")},
         {node("taskList", {row(false, {text("Buy milk")})}), para, node("taskList", {row(false, {text("Buy milk")})})}},
        {"an existing checklist isn't joined",
         {node("taskList", {row(true, {text("old")})}), taskBlock("a")},
         {node("taskList", {row(true, {text("old")})}), node("taskList", {row(false, {text("Buy milk")})})}},
        {"event card", {eventCard("ev")}, {node("paragraph", {text("Lunch, 12:00")})}},
        {"unknown event", {eventCard("nope")}, {node("paragraph")}},
        {"nested in a list item",
         {node("bulletList", {node("listItem", {taskBlock("a")})})},
         {node("bulletList", {node("listItem", {node("taskList", {row(false, {text("Buy milk")})})})})}},
    };
    for (const auto &c : cases) {
        // Both sides are wrapped in the same doc node, so the rows list just its children.
        const DocNode out = SealedNoteDocument::portable(node("doc", c.in), tasks, events);
        EXPECT_EQ(js(out), js(node("doc", c.out))) << c.name;
    }
}

TEST(SealedNoteDocumentTest, ResourceIDsAndRemapping)
{
    const auto image = [](const QString &id) {
        return node("image", {}, Attrs{{QStringLiteral("resourceId"), JSONValue(id)}});
    };
    // The resource id sits first in the ink array. The 3 after it is there to show that the rest
    // of the array survives remapping.
    const auto ink = [](JSONValue first) {
        return JSONValue(JSONValue::Array{std::move(first), JSONValue(3)});
    };
    // The five children of the page are found again by index below: 0 is the image, 1 a stroke
    // with an id, 2 a stroke whose first element is a number, 3 a shape whose sourceInk object
    // wraps an ink array, and 4 a shape whose sourceInk is a bare string.
    const DocNode paper = node(
        "paper",
        {node("paperPage",
              {node("paperImage", {}, Attrs{{QStringLiteral("resourceId"), JSONValue("pic")}}),
               node("inkStroke", {}, Attrs{{QStringLiteral("ink"), ink(JSONValue("chunk1"))}}),
               node("inkStroke", {}, Attrs{{QStringLiteral("ink"), ink(JSONValue(7))}}),
               node("paperShape", {},
                    Attrs{{QStringLiteral("sourceInk"), JSONValue(JSONValue::Object{{QStringLiteral("ink"), ink(JSONValue("chunk2"))}})}}),
               node("paperShape", {}, Attrs{{QStringLiteral("sourceInk"), JSONValue("chunk1")}})})});
    // The repeated a counts once in the set. The id of 129 characters and the one with a dot are
    // left out of it, and so is the number 7 in the second stroke.
    const DocNode doc = node("doc", {image(QStringLiteral("a")), image(QStringLiteral("a")), image(QString(129, QLatin1Char('x'))),
                                     image(QStringLiteral("bad.id")), paper});
    EXPECT_EQ(SealedNoteDocument::resourceIDs(doc),
              (QSet<QString>{QStringLiteral("a"), QStringLiteral("pic"), QStringLiteral("chunk1"), QStringLiteral("chunk2")}));

    // chunk1 is missing from the map on purpose, to show that remapping leaves unknown ids as they
    // are and doesn't drop them.
    const QHash<QString, QString> map{{QStringLiteral("a"), QStringLiteral("A2")},
                                      {QStringLiteral("pic"), QStringLiteral("P2")},
                                      {QStringLiteral("chunk2"), QStringLiteral("C2")}};
    const DocNode moved = SealedNoteDocument::remapping(doc, map);
    EXPECT_EQ(SealedNoteDocument::resourceIDs(moved),
              (QSet<QString>{QStringLiteral("A2"), QStringLiteral("P2"), QStringLiteral("chunk1"), QStringLiteral("C2")}));
    // Index 4 is the paper, after the four images, and its content[0] is the page. Remapping must
    // keep the order and number of nodes for these indexes to hold.
    const std::vector<DocNode> &objects = *(*(*moved.content)[4].content)[0].content;
    EXPECT_EQ(js(objects[1]), js((*(*paper.content)[0].content)[1])) << "an id not in the map stays";
    EXPECT_EQ(js(objects[2]), js((*(*paper.content)[0].content)[2])) << "a number first stays";
    // The id is replaced inside the nested object, while the 3 behind it stays.
    EXPECT_EQ(objects[3].attr(QStringLiteral("sourceInk"))->encoded(), QByteArray(R"({"ink":["C2",3]})"));
    EXPECT_EQ(js(objects[4]), js((*(*paper.content)[0].content)[4])) << "a sourceInk that isn't an object stays";
}

TEST(SealedNoteDocumentTest, ArrivingDocuments)
{
    // Only the document bytes are set, as arriving() is tested on those alone.
    const auto note = [](const QByteArray &document) {
        SealedNote::Note n;
        n.document = document;
        return n;
    };
    const DocNode ok = *SealedNoteDocument::arriving(note(R"({"type":"doc","content":[{"type":"paragraph"}]})"));
    EXPECT_EQ(ok.type, QStringLiteral("doc"));

    // A paper node at the root is accepted too, but comes back wrapped in a doc node, so callers
    // see the same kind of root in both cases.
    const DocNode bare = *SealedNoteDocument::arriving(note(
        R"({"type":"paper","attrs":{"id":"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b"},"content":[)"
        R"({"type":"paperPage","attrs":{"id":"0190a1b2-c3d4-7e5f-9a6b-7c8d9e0f1a2c","w":100,"h":100}}]})"));
    EXPECT_EQ(bare.type, QStringLiteral("doc"));
    EXPECT_EQ((*bare.content)[0].type, QStringLiteral("paper"));

    // Opens 200 arrays and closes none of them, so the text is both deeply nested and cut off.
    QByteArray deep = R"({"type":"doc","content":)";
    for (int i = 0; i < 200; ++i)
        deep += "[";
    // Refused are empty bytes, text that isn't JSON, a root that isn't an object, a node type
    // outside the schema, and the unclosed arrays.
    const QByteArray refused[] = {"", "not json", "[]", R"({"type":"doc","content":[{"type":"nope"}]})", deep};
    // A refusal is an empty result and not an exception. The message shows just the first 40
    // bytes, which keeps the deep case short.
    for (const QByteArray &bytes : refused)
        EXPECT_FALSE(SealedNoteDocument::arriving(note(bytes))) << bytes.left(40).toStdString();
}
