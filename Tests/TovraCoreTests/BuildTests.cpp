/*
 * Checks Blocks::build, which turns a flat list of blocks into the nested tree of a stored
 * document. Helpers at the top make blocks and place them in lists; build() and inlineJSON() run
 * the builder and join the encoded nodes into one string, which must match the expected JSON
 * exactly, with its keys in alphabetical order. Nesting comes from the list levels on each block:
 * neighbours with the same list ID share a container, and another ID opens a new one. Anchor IDs
 * come from a counter passed to the builder, which makes the output repeatable.
 */
#include "TovraCore/Blocks.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

const QString kTask = QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b");
const QString kRow = QStringLiteral("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2c");

// Hands out id1, id2, ... so anchors made by the build are predictable.
Blocks::MakeID counting()
{
    // The counter lives inside the returned function, so each call of counting() starts again at
    // id1 and the cases do not affect one another. `mutable` is needed because the function
    // changes its own captured copy.
    return [n = 0]() mutable { return QStringLiteral("id%1").arg(++n); };
}

// The ID, not the position, ties items together: blocks that give the same ID belong to one list.
ListLevel bullet(const char *id) { return ListLevel(ListKind::bullet(), QString::fromLatin1(id)); }
// A default `type` is written to the tree as null, not left out.
ListLevel ordered(const char *id, std::int64_t start = 1, JSONValue type = {})
{
    return ListLevel(ListKind::ordered(), QString::fromLatin1(id), start, std::move(type));
}
ListLevel task(const char *id) { return ListLevel(ListKind::task(), QString::fromLatin1(id)); }
ListLevel quote(const char *id) { return ListLevel(ListKind::quote(), QString::fromLatin1(id)); }
ListLevel callout(const char *id, CalloutTone tone) { return ListLevel(ListKind::callout(tone), QString::fromLatin1(id)); }
ListLevel toggle(const char *id, bool open) { return ListLevel(ListKind::toggle(open), QString::fromLatin1(id)); }

// With no text the block has no runs, and its node is written without a "content" key.
Block block(BlockKind kind, const QString &text = {})
{
    Block b;
    b.kind = std::move(kind);
    if (!text.isEmpty())
        b.inlines = {Inline::run(text)};
    return b;
}
Block para(const char *text) { return block(BlockKind::paragraph(), QString::fromUtf8(text)); }
// Without an anchor the builder has to draw an ID, so such headings show id1, id2 and so on in the
// expected JSON.
Block heading(std::int64_t level, const char *text, std::optional<QString> anchor = std::nullopt)
{
    Block b = block(BlockKind::heading(level), QString::fromUtf8(text));
    b.anchorID = std::move(anchor);
    return b;
}
Block image(const char *resource) { return block(BlockKind::image({QString::fromLatin1(resource)})); }
Block caption(const char *text) { return block(BlockKind::caption(), QString::fromUtf8(text)); }

// The block placed in lists: `cont` marks a continuation of the open item.
Block in(Block b, std::vector<ListLevel> levels, bool cont = false, bool checked = false)
{
    // The same ListContext must describe the whole path, with the outermost level first and the
    // block's own level last.
    b.list = ListContext{std::move(levels), cont, checked};
    return b;
}

Block aligned(Block b, TextAlignment a)
{
    b.textAlign = a;
    return b;
}

// The document's top-level nodes as stored JSON, comma separated.
std::string body(const DocNode &doc)
{
    std::string out;
    // A node without content counts as one with no children, so the result is an empty string and
    // not a failure.
    for (const DocNode &node : doc.content.value_or(std::vector<DocNode>{})) {
        if (!out.empty())
            out += ',';
        out += node.encoded().toStdString();
    }
    return out;
}

// Passes a new counter for each build, so the expected IDs in every case start at id1.
std::string build(const std::vector<Block> &blocks) { return body(Blocks::build(blocks, counting())); }

// Puts the runs into a single paragraph, builds it and returns just that paragraph's children.
// Runs that are all dropped leave the paragraph without content, which gives an empty string.
std::string inlineJSON(const std::vector<Inline> &inlines)
{
    Block b;
    b.inlines = inlines;
    const DocNode doc = Blocks::build({b}, counting());
    std::string out;
    for (const DocNode &node : doc.content->front().content.value_or(std::vector<DocNode>{})) {
        if (!out.empty())
            out += ',';
        out += node.encoded().toStdString();
    }
    return out;
}

TableCell cell(const char *text, bool header = false) { return TableCell::withText(QString::fromUtf8(text), header); }

} // namespace

TEST(BlocksBuild, NodesForEveryKindAndNesting)
{
    // Sets each image attribute once, in the order resource, alternative text, width, alignment,
    // wrap and signature. The plain image in the cases below shows the opposite: unset values are
    // written as null, but "signature" is then missing altogether.
    ImageAttributes signature{QStringLiteral("sig"), QStringLiteral("Signed"), 120.5, ImageAttributes::Alignment::center,
                              ImageAttributes::Wrap::right, true};
    Block code = block(BlockKind::codeBlock(QStringLiteral("cpp")));
    // A code block holds bare text, so the bold mark and the link are lost and the hard break
    // becomes a newline inside one text node: "a\nb".
    code.inlines = {Inline::run(QStringLiteral("a"), MarkSet::bold), Inline::hardBreak(),
                    Inline::run(QStringLiteral("b"), {}, QStringLiteral("https://x.org"))};
    Block boldCode = block(BlockKind::codeBlock());
    // Used inside a list, where the code block turns into a paragraph; its bold mark is then
    // written, unlike the marks in a real code block.
    boldCode.inlines = {Inline::run(QStringLiteral("x"), MarkSet::bold)};
    Block collapsedPara = para("p");
    // Anchor and fold are written for headings; on a paragraph both are dropped without an error.
    collapsedPara.anchorID = QStringLiteral("A");
    collapsedPara.collapsed = true;
    Block folded = heading(2, "H", QStringLiteral("A"));
    folded.collapsed = true;
    Block wrapped = image("r1");
    // Replaces the whole kind to set the wrap, with the attributes between given as unset because
    // they go by position. In a figure the wrap stays on the image node.
    wrapped.kind = BlockKind::image({QStringLiteral("r1"), std::nullopt, std::nullopt, std::nullopt,
                                     ImageAttributes::Wrap::left});

    // Single blocks come first. No blocks at all builds the same output as one empty paragraph, so
    // a document has at least one node. Heading levels are clamped to 1 through 4: 0 becomes 1 and
    // 9 becomes 4. Anchors must be unique and not empty: of two headings with "A" the second gets
    // id1, and the one with an empty anchor gets id2.
    struct Case {
        // An image followed by a caption becomes one figure, even if the caption is empty. After
        // an attachment the caption has no image to join and is written as a paragraph. Within a
        // list the caption must be a continuation of the image's item; when it starts an item
        // itself, it too becomes a paragraph.
        const char *name;
        // Each block is placed by comparing its levels with the containers still open. In the
        // nested case "b" shares L1 with "a", so it goes into the item that "a" opened, and L2
        // starts an ordered list there; "c" matches both levels and adds a second item to L2. A
        // continuation adds its paragraph to the open item instead of starting another. Quotes,
        // callouts and toggles have no items, so their blocks are direct children.
        std::vector<Block> blocks;
        // A list item has to begin with a paragraph. An image that opens one is therefore preceded
        // by an empty paragraph, and a heading or code block is turned into a paragraph. A block
        // that starts two levels deep with nothing open gets an outer item with an empty
        // paragraph, and the inner list follows it. Callouts have no such rule, so a heading
        // inside one stays a heading and keeps its anchor.
        const char *json;
    } cases[] = {
        {"no blocks", {}, R"({"type":"paragraph"})"},
        {"empty paragraph", {para("")}, R"({"type":"paragraph"})"},
        {"aligned paragraph", {aligned(para(""), TextAlignment::center)}, R"({"attrs":{"textAlign":"center"},"type":"paragraph"})"},
        {"paragraph drops anchor and fold", {collapsedPara}, R"({"content":[{"text":"p","type":"text"}],"type":"paragraph"})"},
        {"heading", {aligned(folded, TextAlignment::right)},
         R"({"attrs":{"anchorId":"A","collapsed":true,"level":2,"textAlign":"right"},"content":[{"text":"H","type":"text"}],"type":"heading"})"},
        {"heading levels clamped", {heading(0, ""), heading(9, "")},
         R"({"attrs":{"anchorId":"id1","collapsed":false,"level":1},"type":"heading"},)"
         R"({"attrs":{"anchorId":"id2","collapsed":false,"level":4},"type":"heading"})"},
        {"duplicate and empty anchors", {heading(1, "", QStringLiteral("A")), heading(1, "", QStringLiteral("A")), heading(1, "", QString())},
         R"({"attrs":{"anchorId":"A","collapsed":false,"level":1},"type":"heading"},)"
         R"({"attrs":{"anchorId":"id1","collapsed":false,"level":1},"type":"heading"},)"
         R"({"attrs":{"anchorId":"id2","collapsed":false,"level":1},"type":"heading"})"},
        {"code block", {code}, R"({"attrs":{"language":"cpp"},"content":[{"text":"a\nb","type":"text"}],"type":"codeBlock"})"},
        {"empty code block", {block(BlockKind::codeBlock())}, R"({"attrs":{"language":null},"type":"codeBlock"})"},
        {"plain image", {image("r1")},
         R"({"attrs":{"alignment":null,"alt":null,"displayWidth":null,"resourceId":"r1","wrap":null},"type":"image"})"},
        {"signature image", {block(BlockKind::image(signature))},
         R"({"attrs":{"alignment":"center","alt":"Signed","displayWidth":120.5,"resourceId":"sig","signature":true,"wrap":"right"},"type":"image"})"},
        {"attachment", {block(BlockKind::attachment({QStringLiteral("r2"), QStringLiteral("a.pdf")}))},
         R"({"attrs":{"filename":"a.pdf","resourceId":"r2"},"type":"attachment"})"},
        {"atoms", {block(BlockKind::taskRef({QStringLiteral("t"), QStringLiteral("b")})),
                   block(BlockKind::eventRef({QStringLiteral("l"), true})), block(BlockKind::divider()),
                   block(BlockKind::tableOfContents())},
         R"({"attrs":{"blockId":"b","taskId":"t"},"type":"task"},{"attrs":{"collapsed":true,"linkId":"l"},"type":"calendarEvent"},)"
         R"({"type":"horizontalRule"},{"type":"tableOfContents"})"},
        {"figure", {image("r1"), caption("Cap")},
         R"({"content":[{"attrs":{"alignment":null,"alt":null,"displayWidth":null,"resourceId":"r1","wrap":null},"type":"image"},)"
         R"({"content":[{"text":"Cap","type":"text"}],"type":"figureCaption"}],"type":"figure"})"},
        {"figure keeps wrap, empty caption", {wrapped, caption("")},
         R"({"content":[{"attrs":{"alignment":null,"alt":null,"displayWidth":null,"resourceId":"r1","wrap":"left"},"type":"image"},)"
         R"({"type":"figureCaption"}],"type":"figure"})"},
        {"caption after attachment", {block(BlockKind::attachment({QStringLiteral("r2")})), caption("Cap")},
         R"({"attrs":{"filename":null,"resourceId":"r2"},"type":"attachment"},{"content":[{"text":"Cap","type":"text"}],"type":"paragraph"})"},
        {"two lists by listID", {in(para("a"), {bullet("L1")}), in(para("b"), {bullet("L1")}), in(para("c"), {bullet("L2")})},
         R"({"content":[{"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"}],"type":"listItem"},)"
         R"({"content":[{"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"},)"
         R"({"content":[{"content":[{"content":[{"text":"c","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"})"},
        {"continuation", {in(para("a"), {bullet("L")}), in(para("b"), {bullet("L")}, true)},
         R"({"content":[{"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"},)"
         R"({"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"})"},
        {"nested ordered list", {in(para("a"), {bullet("L1")}), in(para("b"), {bullet("L1"), ordered("L2")}),
                                 in(para("c"), {bullet("L1"), ordered("L2")})},
         R"({"content":[{"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"},)"
         R"({"attrs":{"start":1,"type":null},"content":[)"
         R"({"content":[{"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"listItem"},)"
         R"({"content":[{"content":[{"text":"c","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"orderedList"}],)"
         R"("type":"listItem"}],"type":"bulletList"})"},
        {"ordered start and type", {in(para(""), {ordered("O", 3, QStringLiteral("a"))}), in(para(""), {ordered("P", 3)})},
         R"({"attrs":{"start":3,"type":"a"},"content":[{"content":[{"type":"paragraph"}],"type":"listItem"}],"type":"orderedList"},)"
         R"({"attrs":{"start":3,"type":null},"content":[{"content":[{"type":"paragraph"}],"type":"listItem"}],"type":"orderedList"})"},
        {"bullet start not written", {in(para(""), {ListLevel(ListKind::bullet(), QStringLiteral("B"), 5, QStringLiteral("x"))})},
         R"({"content":[{"content":[{"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"})"},
        {"checklist", {in(para("a"), {task("T")}, false, true), in(para("b"), {task("T")}, true, false), in(para("c"), {task("T")})},
         R"({"content":[{"attrs":{"checked":true},"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"},)"
         R"({"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"taskItem"},)"
         R"({"attrs":{"checked":false},"content":[{"content":[{"text":"c","type":"text"}],"type":"paragraph"}],"type":"taskItem"}],"type":"taskList"})"},
        {"first block's kind decides", {in(para("a"), {bullet("L")}), in(para("b"), {task("L")}, false, true)},
         R"({"content":[{"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"}],"type":"listItem"},)"
         R"({"content":[{"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"})"},
        {"checked bullet is not a task", {in(para(""), {bullet("L")}, false, true)},
         R"({"content":[{"content":[{"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"})"},
        {"heading and code open items as paragraphs", {in(heading(2, "H", QStringLiteral("A")), {bullet("L")}), in(boldCode, {bullet("L")})},
         R"({"content":[{"content":[{"content":[{"text":"H","type":"text"}],"type":"paragraph"}],"type":"listItem"},)"
         R"({"content":[{"content":[{"marks":[{"type":"bold"}],"text":"x","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"})"},
        {"image opens an item", {in(image("r1"), {bullet("L")})},
         R"({"content":[{"content":[{"type":"paragraph"},)"
         R"({"attrs":{"alignment":null,"alt":null,"displayWidth":null,"resourceId":"r1","wrap":null},"type":"image"}],"type":"listItem"}],"type":"bulletList"})"},
        {"figure opens an item", {in(image("r1"), {bullet("L")}), in(caption(""), {bullet("L")}, true)},
         R"({"content":[{"content":[{"type":"paragraph"},{"content":[)"
         R"({"attrs":{"alignment":null,"alt":null,"displayWidth":null,"resourceId":"r1","wrap":null},"type":"image"},)"
         R"({"type":"figureCaption"}],"type":"figure"}],"type":"listItem"}],"type":"bulletList"})"},
        {"caption opening an item is a paragraph", {in(image("r1"), {bullet("L")}), in(caption("c"), {bullet("L")})},
         R"({"content":[{"content":[{"type":"paragraph"},)"
         R"({"attrs":{"alignment":null,"alt":null,"displayWidth":null,"resourceId":"r1","wrap":null},"type":"image"}],"type":"listItem"},)"
         R"({"content":[{"content":[{"text":"c","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"})"},
        {"item starting deeper", {in(para("a"), {bullet("L1"), bullet("L2")})},
         R"({"content":[{"content":[{"type":"paragraph"},{"content":[{"content":[)"
         R"({"content":[{"text":"a","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"}],"type":"listItem"}],"type":"bulletList"})"},
        {"quote", {in(para("a"), {quote("Q")}), in(para("b"), {quote("Q")})},
         R"({"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"},{"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"blockquote"})"},
        {"callout and toggle", {in(para(""), {callout("C", CalloutTone::warning)}), in(para(""), {toggle("G", false)})},
         R"({"attrs":{"tone":"warning"},"content":[{"type":"paragraph"}],"type":"callout"},)"
         R"({"attrs":{"open":false},"content":[{"type":"paragraph"}],"type":"toggle"})"},
        {"heading and list inside a callout", {in(heading(1, "H", QStringLiteral("A")), {callout("C", CalloutTone::info)}),
                                               in(para("a"), {callout("C", CalloutTone::info), bullet("L")})},
         R"({"attrs":{"tone":"info"},"content":[)"
         R"({"attrs":{"anchorId":"A","collapsed":false,"level":1},"content":[{"text":"H","type":"text"}],"type":"heading"},)"
         R"({"content":[{"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"}],"type":"callout"})"},
        {"quote inside a list item", {in(para("a"), {bullet("L")}), in(para("b"), {bullet("L"), quote("Q")})},
         R"({"content":[{"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"},)"
         R"({"content":[{"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"blockquote"}],"type":"listItem"}],"type":"bulletList"})"},
    };
    // The first block of a list settles its kind and an item's first block settles its check mark.
    // When a task level reuses the ID of an open bullet list, it adds a plain item and its check
    // is not written. In the checklist, "b" continues the item of "a" with checked set to false,
    // and the item remains checked. Start and type are written for ordered lists and left out for
    // bullets.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build(c.blocks), c.json);
    }
}

TEST(BlocksBuild, AnchorsAreMadeInDocumentOrderAcrossContainers)
{
    std::vector<QString> made;
    // Keeps each ID it hands out, so the test can count the requests as well as see the values.
    // The number is read before the entry is added, so the first ID is m0.
    const Blocks::MakeID recorder = [&made] {
        made.push_back(QStringLiteral("m%1").arg(made.size()));
        return made.back();
    };
    // The first heading has no anchor and draws m0. The quoted heading already carries m0, which
    // is now taken, so it draws m1. "X" is free and stays, which makes two requests in all. If the
    // quote were handled before the first heading, the quoted heading would keep m0 and the
    // results would change.
    const std::vector<Block> blocks{heading(1, "a"), in(heading(1, "b", QStringLiteral("m0")), {quote("Q")}),
                                    heading(1, "c", QStringLiteral("X"))};
    const DocNode doc = Blocks::build(blocks, recorder);
    // Stops here on a wrong count, as the anchors below are only meaningful if two IDs were drawn.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(*doc.content->at(0).attr(QStringLiteral("anchorId")), JSONValue(QStringLiteral("m0")));
    EXPECT_EQ(*doc.content->at(1).content->at(0).attr(QStringLiteral("anchorId")), JSONValue(QStringLiteral("m1")));
    EXPECT_EQ(*doc.content->at(2).attr(QStringLiteral("anchorId")), JSONValue(QStringLiteral("X")));
}

TEST(BlocksBuild, TablesAreNormalisedAndCellsBuilt)
{
    // The first paragraph has no alignment and is written without attributes; the second carries
    // "textAlign". All lines are plain, so the cell may keep its formula.
    TableCell plain(false, 2, 1, std::nullopt,
                    {{Inline::run(QStringLiteral("a"))}, {Inline::run(QStringLiteral("b"))}},
                    {std::nullopt, TextAlignment::right}, QStringLiteral("=1+2"));
    TableCell wide = cell("w");
    wide.colspan = 2;
    // A row span of 0 is raised to 1 on the way out, while the two widths fit the two columns and
    // are kept.
    wide.rowspan = 0;
    wide.colwidth = std::vector<std::int64_t>{120, 80};
    TableCell badWidths = cell("b");
    badWidths.rowspan = 3;
    // Two widths for a cell that spans one column: the list does not fit and is written as null.
    // The row span of 3 is in range and stays.
    badWidths.colwidth = std::vector<std::int64_t>{120, 80};
    TableCell rich;
    // Both blocks carry the list ID "L", so the cell must contain one list with two items and not
    // two lists.
    rich.setBlocks({in(para("x"), {bullet("L")}), in(para("y"), {bullet("L")})});
    // Makes sure the lines took effect; with a plain cell the case below would not test lists at
    // all.
    ASSERT_TRUE(rich.isRich());

    // The builder normalizes a table before writing it, so a table without rows comes out with one
    // ordinary cell holding an empty paragraph. A missing width list is written as null, whereas a
    // missing formula has no key. The header flag does not appear as an attribute but selects the
    // node type, "tableHeader" or "tableCell".
    struct Case {
        const char *name;
        TableData table;
        const char *json;
    } cases[] = {
        {"header cell", TableData({{cell("h", true)}}),
         R"({"content":[{"content":[{"attrs":{"colspan":1,"colwidth":null,"rowspan":1},)"
         R"("content":[{"content":[{"text":"h","type":"text"}],"type":"paragraph"}],"type":"tableHeader"}],"type":"tableRow"}],"type":"table"})"},
        {"alignments and formula", TableData({{plain}}),
         R"({"content":[{"content":[{"attrs":{"colspan":2,"colwidth":null,"formula":"=1+2","rowspan":1},"content":[)"
         R"({"content":[{"text":"a","type":"text"}],"type":"paragraph"},)"
         R"({"attrs":{"textAlign":"right"},"content":[{"text":"b","type":"text"}],"type":"paragraph"}],)"
         R"("type":"tableCell"}],"type":"tableRow"}],"type":"table"})"},
        {"rich cell holds a list", TableData({{rich}}),
         R"({"content":[{"content":[{"attrs":{"colspan":1,"colwidth":null,"rowspan":1},"content":[{"content":[)"
         R"({"content":[{"content":[{"text":"x","type":"text"}],"type":"paragraph"}],"type":"listItem"},)"
         R"({"content":[{"content":[{"text":"y","type":"text"}],"type":"paragraph"}],"type":"listItem"}],"type":"bulletList"}],)"
         R"("type":"tableCell"}],"type":"tableRow"}],"type":"table"})"},
        {"spans and widths", TableData({{wide, badWidths}}),
         R"({"content":[{"content":[{"attrs":{"colspan":2,"colwidth":[120,80],"rowspan":1},)"
         R"("content":[{"content":[{"text":"w","type":"text"}],"type":"paragraph"}],"type":"tableCell"},)"
         R"({"attrs":{"colspan":1,"colwidth":null,"rowspan":3},)"
         R"("content":[{"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"tableCell"}],"type":"tableRow"}],"type":"table"})"},
        {"no rows", TableData(),
         R"({"content":[{"content":[{"attrs":{"colspan":1,"colwidth":null,"rowspan":1},"content":[{"type":"paragraph"}],"type":"tableCell"}],)"
         R"("type":"tableRow"}],"type":"table"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build({block(BlockKind::table(c.table))}), c.json);
    }

    TableData big;
    // 200 rows more than the limit; the rows past 1000 are left out of the tree. Nothing in this
    // table needs an anchor, so no ID maker is passed.
    big.rows.assign(1200, {cell("x")});
    const DocNode doc = Blocks::build({block(BlockKind::table(big))});
    EXPECT_EQ(doc.content->front().content->size(), 1000u);
}

TEST(BlocksBuild, ProcessDiagramsAreNormalised)
{
    // The values are text, colour, filled, ID, shape and links. The link leads to "s2", so the
    // case needs the next step to have that ID: normalizing removes links whose target does not
    // exist.
    ProcessStep first{QStringLiteral("Start"), ProcessColor::blue, true, QStringLiteral("s1"), ProcessShape(QStringLiteral("start")),
                      std::vector<ProcessLink>{{QStringLiteral("s2"), QStringLiteral("go")}}, std::nullopt};
    ProcessStep plainStep;
    plainStep.id = QStringLiteral("s2");
    ProcessStep noLinks;
    // An empty list of links is not the same as no list. It is written as "links":[] while a step
    // without one has no such key.
    noLinks.links = std::vector<ProcessLink>{};

    // Colour and fill are written for every step, as null and false when unset, but ID, links and
    // shape appear when they have a value. The direction works alike: "down" is written, and for
    // "right" the diagram has no attributes. A diagram without steps gets one empty step.
    struct Case {
        const char *name;
        ProcessDiagram diagram;
        const char *json;
    } cases[] = {
        {"plain step", ProcessDiagram{{ProcessStep{QStringLiteral("a")}}, ProcessDirection::right},
         R"({"content":[{"attrs":{"color":null,"filled":false},"content":[{"text":"a","type":"text"}],"type":"processStep"}],"type":"processDiagram"})"},
        {"empty diagram gets one step", ProcessDiagram{{}, ProcessDirection::down},
         R"({"attrs":{"direction":"down"},"content":[{"attrs":{"color":null,"filled":false},"type":"processStep"}],"type":"processDiagram"})"},
        {"every step attribute", ProcessDiagram{{first, plainStep}, ProcessDirection::right},
         R"({"content":[{"attrs":{"color":"blue","filled":true,"id":"s1","links":[{"label":"go","to":"s2"}],"shape":"start"},)"
         R"("content":[{"text":"Start","type":"text"}],"type":"processStep"},)"
         R"({"attrs":{"color":null,"filled":false,"id":"s2"},"type":"processStep"}],"type":"processDiagram"})"},
        {"empty links list kept", ProcessDiagram{{noLinks}, ProcessDirection::right},
         R"({"content":[{"attrs":{"color":null,"filled":false,"links":[]},"type":"processStep"}],"type":"processDiagram"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build({block(BlockKind::process(c.diagram))}), c.json);
    }
}

TEST(BlocksBuild, InlineRunsAreNormalisedAndMerged)
{
    const auto run = [](const char *text, MarkSet marks = {}, std::optional<QString> link = std::nullopt,
                        TextColors colors = {}) { return Inline::run(QString::fromUtf8(text), marks, std::move(link), std::move(colors)); };
    TextColors red;
    // Written in lower case on purpose: the stored colour is in upper case, #FF0000.
    red.text = QStringLiteral("#ff0000");
    TextColors word;
    // A colour word is not accepted as a value. The run then has no formatting left and merges
    // with the unformatted "y" after it.
    word.text = QStringLiteral("red");
    TextColors sized;
    sized.setFontSize(14);
    // Highlight, font family and size without a text colour, so that the order test covers each of
    // these marks.
    TextColors rich(std::nullopt, QStringLiteral("#00FF00"), FontFamily::serif, 12);
    // 14 + 2040 = 2054 characters, too long to be accepted. The link goes and the run keeps its
    // text, just as for a refused scheme.
    const QString longLink = QStringLiteral("https://x.org/") + QString(2040, QLatin1Char('a'));

    // Runs are first normalized and then merged, and the order matters. Empty runs go first, so
    // the empty italic run does not keep the bold "a" and "b" apart. The second of two code runs
    // also has bold, which code does not allow; once it is removed both runs are equal and become
    // "ab". Merging before that would leave two nodes with the same marks.
    struct Case {
        const char *name;
        // Some marks exclude others. Code removes bold, the link and the colour from its run, and
        // superscript wins when subscript is set as well. Hard breaks are nodes of their own, and
        // text on either side of one is not merged.
        std::vector<Inline> inlines;
        // Marks are written in a fixed order that does not depend on how the set was built: bold,
        // italic, link, highlight, font family, font size, superscript. Equal formatting thus
        // gives equal JSON.
        const char *json;
    } cases[] = {
        {"nothing", {}, ""},
        {"only empty runs", {run(""), run("", MarkSet::bold)}, ""},
        {"equal runs merge", {run("Hello ", MarkSet::bold), run("world", MarkSet::bold)},
         R"({"marks":[{"type":"bold"}],"text":"Hello world","type":"text"})"},
        {"empty run does not separate", {run("a", MarkSet::bold), run("", MarkSet::italic), run("b", MarkSet::bold)},
         R"({"marks":[{"type":"bold"}],"text":"ab","type":"text"})"},
        {"hard breaks", {Inline::hardBreak(), run("a"), Inline::hardBreak(), run("b")},
         R"({"type":"hardBreak"},{"text":"a","type":"text"},{"type":"hardBreak"},{"text":"b","type":"text"})"},
        {"code stands alone", {run("c", MarkSet{MarkSet::bold, MarkSet::code}, QStringLiteral("https://x.org"), red)},
         R"({"marks":[{"type":"code"}],"text":"c","type":"text"})"},
        {"code runs merge after normalising", {run("a", MarkSet::code), run("b", MarkSet{MarkSet::code, MarkSet::bold})},
         R"({"marks":[{"type":"code"}],"text":"ab","type":"text"})"},
        {"superscript wins", {run("x", MarkSet{MarkSet::superscript, MarkSet::subscript})},
         R"({"marks":[{"type":"superscript"}],"text":"x","type":"text"})"},
        {"refused scheme", {run("x", {}, QStringLiteral("javascript:alert(1)"))}, R"({"text":"x","type":"text"})"},
        {"over-long link", {run("x", {}, longLink)}, R"({"text":"x","type":"text"})"},
        {"note link kept", {run("x", {}, QStringLiteral("tovranotes://note/0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b"))},
         R"({"marks":[{"attrs":{"href":"tovranotes://note/0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b"},"type":"link"}],"text":"x","type":"text"})"},
        {"colour uppercased", {run("x", {}, std::nullopt, red)},
         R"({"marks":[{"attrs":{"color":"#FF0000"},"type":"textColor"}],"text":"x","type":"text"})"},
        {"colour word dropped, merges", {run("x", {}, std::nullopt, word), run("y")}, R"({"text":"xy","type":"text"})"},
        {"size in range", {run("x", {}, std::nullopt, sized)},
         R"({"marks":[{"attrs":{"size":14},"type":"fontSize"}],"text":"x","type":"text"})"},
        {"canonical mark order", {run("x", MarkSet{MarkSet::superscript, MarkSet::italic, MarkSet::bold}, QStringLiteral("https://x.org"), rich)},
         R"({"marks":[{"type":"bold"},{"type":"italic"},{"attrs":{"href":"https://x.org"},"type":"link"},)"
         R"({"attrs":{"color":"#00FF00"},"type":"highlight"},{"attrs":{"family":"serif"},"type":"fontFamily"},)"
         R"({"attrs":{"size":12},"type":"fontSize"},{"type":"superscript"}],"text":"x","type":"text"})"},
        {"unnamed bit is not written and does not split", {run("a", MarkSet(std::uint8_t(128 | 1))), run("b", MarkSet::bold)},
         R"({"marks":[{"type":"bold"}],"text":"ab","type":"text"})"},
        {"different formatting splits", {run("a", MarkSet::bold), run("b")},
         R"({"marks":[{"type":"bold"}],"text":"a","type":"text"},{"text":"b","type":"text"})"},
    };
    // One row sets 128 | 1, where the low bit is bold and the high bit belongs to no mark. The
    // high bit must be cleared before merging, or the run would differ from the plain bold one and
    // split the text "ab".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inlineJSON(c.inlines), c.json);
    }

    // Sizes outside the range can only come from direct assignment of a raw value; the
    // builder still refuses them.
    TextColors tooSmall;
    // Size 7 is dropped together with its mark and the text is still written, whereas sizes 12 and
    // 14 in the cases above pass.
    tooSmall.setFontSize(7);
    EXPECT_EQ(inlineJSON({run("x", {}, std::nullopt, tooSmall)}), R"({"text":"x","type":"text"})");
}
