/*
 * Checks how Blocks::flatten turns a document tree into a flat array of blocks. Most tests are
 * tables of JSON content and expected text: runCases wraps the content in a document, flattens it
 * and compares the dump. That JSON is not validated first, so it can hold levels, types and values
 * outside the schema and pin down what flatten does with them. The dump numbers identifiers by
 * first appearance, which makes freshly made ones predictable. Other tests build nodes or blocks
 * in code for extreme depth, helper functions and the round trip through build, validation and
 * flatten.
 */
#include "BlocksTestSupport.h"

#include "TovraCore/Blocks.h"

#include <gtest/gtest.h>

using namespace tovra;
using tovra::blocks_testing::docWith;
using tovra::blocks_testing::dump;
using tovra::blocks_testing::nodeFromJSON;

namespace {

// The expected text has one line for each block, with a newline after the last one too. An input
// that yields no blocks therefore expects an empty string, not a lone newline.
struct Case {
    const char *name;
    const char *content; // the document's content array
    const char *blocks;  // dump of the blocks, identifiers numbered by appearance
};

// Takes a half-open range, so each test can pass a static array of any length. The check is an
// EXPECT, so a failing case does not stop the later ones from running.
void runCases(const Case *begin, const Case *end)
{
    for (const Case *c = begin; c != end; ++c) {
        // The trace lasts for one turn of the loop, so a failure shows the name of its own case.
        SCOPED_TRACE(c->name);
        // The expected literal is wrapped in std::string so that the contents are compared and not
        // a pointer.
        EXPECT_EQ(dump(Blocks::flatten(docWith(c->content))).toStdString(), std::string(c->blocks));
    }
}

} // namespace

// Covers alignment, headings, code, runs and nodes that flatten skips. A bad value falls back to a
// default instead of dropping the block: level 2.5 is no whole number and becomes 1, while 7 is
// whole and stays 7 although the schema does not allow it.
TEST(BlocksFlatten, TextBlocks)
{
    // Two results are easy to misread. A hard break inside code vanishes, so "a", break, "b" gives
    // "ab" without a newline. A text node with no text still gives an empty run, as does one
    // holding "". In the last case the loose text and the list item outside a list are skipped
    // like the unknown node, leaving the divider.
    static const Case cases[] = {
        {"paragraph with alignment, case-insensitive",
         R"([{"type":"paragraph","attrs":{"textAlign":"Center"},"content":[{"type":"text","text":"a"}]}])",
         "paragraph align=center \"a\"\n"},
        {"unknown alignment is natural", R"([{"type":"paragraph","attrs":{"textAlign":"left"}}])", "paragraph\n"},
        {"heading defaults", R"([{"type":"heading","content":[{"type":"text","text":"H"}]}])", "heading1 \"H\"\n"},
        {"heading attributes",
         R"([{"type":"heading","attrs":{"level":3,"anchorId":"x1","collapsed":true,"textAlign":"right"}}])",
         "heading3 anchor=x1 collapsed align=right\n"},
        {"fractional level falls back to 1", R"([{"type":"heading","attrs":{"level":2.5}}])", "heading1\n"},
        {"out-of-schema level taken as is", R"([{"type":"heading","attrs":{"level":7}}])", "heading7\n"},
        {"code joins texts, drops marks and breaks",
         R"([{"type":"codeBlock","attrs":{"language":"js"},"content":[{"type":"text","text":"a","marks":[{"type":"bold"}]},{"type":"hardBreak"},{"type":"text","text":"b"}]}])",
         "code(js) \"ab\"\n"},
        {"empty code block", R"([{"type":"codeBlock","attrs":{"language":null}}])", "code(-)\n"},
        {"hard breaks and empty text runs",
         R"([{"type":"paragraph","content":[{"type":"hardBreak"},{"type":"text","text":""},{"type":"text"}]}])",
         "paragraph <br> \"\" \"\"\n"},
        {"unknown nodes skipped with their content",
         R"([{"type":"mystery","content":[{"type":"paragraph"}]},{"type":"text","text":"loose"},{"type":"paper","content":[]},{"type":"listItem","content":[{"type":"paragraph"}]},{"type":"horizontalRule"}])",
         "divider\n"},
    };
    runCases(std::begin(cases), std::end(cases));
    // A document with no content array at all has to give no blocks, just like one whose content
    // is empty.
    EXPECT_TRUE(Blocks::flatten(nodeFromJSON(R"({"type":"doc"})")).empty());
}

// Marks such as bold become flags, while link, colours, font family and size become separate
// properties of the run. An unusable value leaves its property absent and keeps the text.
TEST(BlocksFlatten, Marks)
{
    // The sizes mark both ends of the accepted range: 7 and 73 are dropped, 8 and 72 are kept.
    // Colours must be hex, so "red" is ignored, and family names are case-sensitive, so "Serif" is
    // ignored where "slabSerif" works. A link mark without an href adds no link, and of two links
    // on one run the second, "y", replaces "x".
    static const Case cases[] = {
        {"every mark",
         R"([{"type":"paragraph","content":[{"type":"text","text":"t","marks":[{"type":"bold"},{"type":"italic"},{"type":"underline"},{"type":"strike"},{"type":"link","attrs":{"href":"https://a.b"}},{"type":"textColor","attrs":{"color":"#ff0000"}},{"type":"highlight","attrs":{"color":"#00FF00"}},{"type":"fontFamily","attrs":{"family":"slabSerif"}},{"type":"fontSize","attrs":{"size":8}},{"type":"superscript"}]}]}])",
         "paragraph \"t\"[bold italic underline strike superscript]<https://a.b>{ text=#FF0000 highlight=#00FF00 "
         "family=slabSerif size=8 }\n"},
        {"code, bold and a link without href",
         R"([{"type":"paragraph","content":[{"type":"text","text":"t","marks":[{"type":"bold"},{"type":"code"},{"type":"link"}]}]}])",
         "paragraph \"t\"[bold code]\n"},
        {"unusable values leave properties absent",
         R"([{"type":"paragraph","content":[{"type":"text","text":"t","marks":[{"type":"textColor","attrs":{"color":"red"}},{"type":"fontFamily","attrs":{"family":"Serif"}},{"type":"fontSize","attrs":{"size":7}},{"type":"unknown"}]}]}])",
         "paragraph \"t\"\n"},
        {"size 73 dropped, 72 kept; later link wins",
         R"([{"type":"paragraph","content":[{"type":"text","text":"a","marks":[{"type":"fontSize","attrs":{"size":73}}]},{"type":"text","text":"b","marks":[{"type":"link","attrs":{"href":"x"}},{"type":"link","attrs":{"href":"y"}},{"type":"fontSize","attrs":{"size":72}}]}]}])",
         "paragraph \"a\" \"b\"<y>{ size=72 }\n"},
    };
    runCases(std::begin(cases), std::end(cases));
}

// Covers blocks without text and the figure, which becomes two blocks in a row: its image or
// attachment, then a caption.
TEST(BlocksFlatten, Atoms)
{
    // A resource identifier must be a string, so an attachment with the number 5 gives nothing,
    // and a figure around such a node loses its caption as well. A kept figure gets a caption
    // block even when the caption node is missing, and its extra paragraph is dropped. The width
    // -3 passes through unchanged, while the wrap value "Left" is lost because its case does not
    // match. In "task( 1)" the task id is empty and 1 stands for the block id just made.
    static const Case cases[] = {
        {"image attributes",
         R"([{"type":"image","attrs":{"resourceId":"r1","alt":"A","displayWidth":-3,"alignment":"center","wrap":"Left","signature":true}}])",
         "image(r1 alt=A width=-3 align=center signature)\n"},
        {"image and attachment without resource give nothing",
         R"([{"type":"image","attrs":{"alt":"A"}},{"type":"attachment","attrs":{"resourceId":5}},{"type":"attachment","attrs":{"resourceId":"f","filename":"x.pdf"}}])",
         "attachment(f x.pdf)\n"},
        {"figure with caption",
         R"([{"type":"figure","content":[{"type":"image","attrs":{"resourceId":"p"}},{"type":"figureCaption","content":[{"type":"text","text":"cap"}]},{"type":"paragraph"}]}])",
         "image(p)\ncaption \"cap\"\n"},
        {"figure without caption child", R"([{"type":"figure","content":[{"type":"image","attrs":{"resourceId":"p"}}]}])",
         "image(p)\ncaption\n"},
        {"figure whose image lacks a resource",
         R"([{"type":"figure","content":[{"type":"image"},{"type":"figureCaption"}]},{"type":"figure"}])", ""},
        {"figure of an attachment",
         R"([{"type":"figure","content":[{"type":"attachment","attrs":{"resourceId":"a"}},{"type":"figureCaption"}]}])",
         "attachment(a)\ncaption\n"},
        {"divider and table of contents", R"([{"type":"horizontalRule"},{"type":"tableOfContents"}])",
         "divider\ntoc\n"},
        {"task with ids", R"([{"type":"task","attrs":{"taskId":"t","blockId":"b"}}])", "task(t b)\n"},
        {"task without attributes gets a block id", R"([{"type":"task"}])", "task( 1)\n"},
        {"event card", R"([{"type":"calendarEvent","attrs":{"linkId":"l","collapsed":true}},{"type":"calendarEvent"}])",
         "event(l collapsed)\nevent()\n"},
    };
    runCases(std::begin(cases), std::end(cases));
}

// Checks the list context of each block. The position of a child within its item decides whether
// its block starts the item or continues it, and the tick goes with the starting block.
TEST(BlocksFlatten, ListsAndContainers)
{
    // Positions count skipped nodes too: an unknown first child takes the first place, so the
    // paragraph after it is a continuation. Both blocks of a figure share the position of the
    // figure. Inside a quote in an item no block is a continuation, since the innermost level is a
    // container. Values are strict: "yes" is not a true tick, and the tone "Warning" falls back to
    // info. Each list or container gets one id, shared by its items, hence #1 to #5 for the five
    // containers in the tone case.
    static const Case cases[] = {
        {"item first child starts, second continues",
         R"([{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},{"type":"paragraph"}]}]},{"type":"paragraph"}])",
         "paragraph [bullet#1]\nparagraph [bullet#1] cont\nparagraph\n"},
        {"checked task item",
         R"([{"type":"taskList","content":[{"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph"},{"type":"paragraph"}]},{"type":"taskItem","attrs":{"checked":"yes"},"content":[{"type":"paragraph"}]}]}])",
         "paragraph [task#1] checked\nparagraph [task#1] cont\nparagraph [task#1]\n"},
        {"adjacent lists get separate ids, items share one",
         R"([{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]},{"type":"listItem","content":[{"type":"paragraph"}]}]},{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}])",
         "paragraph [bullet#1]\nparagraph [bullet#1]\nparagraph [bullet#2]\n"},
        {"nested ordered list with start and type",
         R"([{"type":"bulletList","attrs":{"start":4},"content":[{"type":"listItem","content":[{"type":"paragraph"},{"type":"orderedList","attrs":{"start":3,"type":"a"},"content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}])",
         "paragraph [bullet#1 start=4]\nparagraph [bullet#1 start=4, ordered#2 start=3 type=\"a\"]\n"},
        {"quote in a list item is not a continuation",
         R"([{"type":"bulletList","content":[{"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph"},{"type":"blockquote","content":[{"type":"paragraph"},{"type":"paragraph"}]}]}]}])",
         "paragraph [bullet#1] checked\nparagraph [bullet#1, quote#2]\nparagraph [bullet#1, quote#2]\n"},
        {"callout tones and toggles",
         R"([{"type":"callout","attrs":{"tone":"warning"},"content":[{"type":"paragraph"}]},{"type":"callout","attrs":{"tone":"Warning"},"content":[{"type":"paragraph"}]},{"type":"callout","attrs":{"tone":3},"content":[{"type":"paragraph"}]},{"type":"toggle","content":[{"type":"paragraph"}]},{"type":"toggle","attrs":{"open":false},"content":[{"type":"heading"}]}])",
         "paragraph [callout:warning#1]\nparagraph [callout:info#2]\nparagraph [callout:info#3]\n"
         "paragraph [toggle:open#4]\nheading1 [toggle:closed#5]\n"},
        {"empty containers and items leave nothing",
         R"([{"type":"blockquote"},{"type":"bulletList","content":[{"type":"listItem"}]},{"type":"callout","content":[]}])",
         ""},
        {"unknown first child still counts for positions",
         R"([{"type":"orderedList","content":[{"type":"listItem","content":[{"type":"mystery"},{"type":"paragraph"}]}]}])",
         "paragraph [ordered#1] cont\n"},
        {"figure in an item shares the item position",
         R"([{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},{"type":"figure","content":[{"type":"image","attrs":{"resourceId":"p"}}]}]}]}])",
         "paragraph [bullet#1]\nimage(p) [bullet#1] cont\ncaption [bullet#1] cont\n"},
    };
    runCases(std::begin(cases), std::end(cases));
}

// Covers cells, rows and process steps, including values of the wrong type. Flatten reports cells
// nearly as they stand; tidying them is left to normalized.
TEST(BlocksFlatten, TablesAndDiagrams)
{
    // Widths keep the whole numbers, so [100, 50.5, 200, "x"] becomes 100 and 200. The colspan "2"
    // is a string and falls back to 1, but the rowspan 0 is a number and is kept. In "formula==A1"
    // the first sign belongs to the dump and the second to the formula. In the diagram the link
    // entry 5 stays as a link with empty fields, links of {} count as absent while [] stays an
    // empty list, the colour "Teal" is dropped and the shape "Bogus" is kept.
    static const Case cases[] = {
        {"header, spans, widths and formula",
         R"([{"type":"table","content":[{"type":"tableRow","content":[{"type":"tableHeader","attrs":{"colspan":2,"rowspan":1,"colwidth":[100,50.5,200,"x"],"formula":"=A1"},"content":[{"type":"paragraph","content":[{"type":"text","text":"h"}]}]},{"type":"tableCell","attrs":{"colspan":"2","rowspan":0,"colwidth":7}}]},{"type":"tableRow"}]}])",
         "table([th colspan=2 widths=(100 200 ) formula==A1 {\"h\"}, td rowspan=0 {}][])\n"},
        {"plain cell alignments",
         R"([{"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"paragraph"},{"type":"paragraph","attrs":{"textAlign":"RIGHT"}}]}]}]}])",
         "table([td { | right:}])\n"},
        {"rich cell keeps formula until normalised",
         R"([{"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","attrs":{"formula":"=1"},"content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]},{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]}])",
         "table([td formula==1 {paragraph:\"a\" | paragraph [bullet#1]: | paragraph [bullet#1]:}])\n"},
        {"cell of unknown nodes has no paragraphs",
         R"([{"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"mystery"}]}]}]}])",
         "table([td {}])\n"},
        {"table without rows", R"([{"type":"table"}])", "table()\n"},
        {"process diagram",
         R"([{"type":"processDiagram","attrs":{"direction":"down"},"content":[{"type":"processStep","attrs":{"color":"teal","filled":true,"id":"a","shape":"decision","links":[{"to":"b","label":"yes","x":1},5],"note":"n"},"content":[{"type":"text","text":"Is "},{"type":"hardBreak"},{"type":"text","text":"it?","marks":[{"type":"bold"}]}]},{"type":"processStep","attrs":{"color":"Teal","links":[]}},{"type":"paragraph","attrs":{"shape":"Bogus","links":{}}}]}])",
         "process(down; [Is it? color=teal filled id=a shape=decision links=(b:yes  ) note=n] [ links=()] [ "
         "shape=Bogus])\n"},
        {"direction other than down", R"([{"type":"processDiagram","attrs":{"direction":"Down"}}])",
         "process(right;)\n"},
    };
    runCases(std::begin(cases), std::end(cases));
}

// A cell holding nothing but unknown nodes comes out of flatten with no paragraphs. Normalising
// turns it into a default cell, so code that compares tables should normalise first.
TEST(BlocksFlatten, ReadsPlainCellsAsPlainAfterNormalising)
{
    const auto blocks = Blocks::flatten(docWith(
        R"([{"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"mystery"}]}]}]}])"));
    // An ASSERT, because the next line indexes the first block and must not run on an empty
    // result.
    ASSERT_EQ(blocks.size(), 1u);
    const TableData normal = blocks[0].kind.tableData()->normalized();
    EXPECT_EQ(normal, TableData({{TableCell()}}));
}

// Reads the same document twice and expects different list ids. Ids from two readings can
// therefore never be matched directly; comparing blocks across readings needs the lists renamed
// first.
TEST(BlocksFlatten, EveryReadingMakesFreshListIDs)
{
    const DocNode doc = docWith(R"([{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}])");
    const auto first = Blocks::flatten(doc);
    const auto second = Blocks::flatten(doc);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].levels()[0].listID, second[0].levels()[0].listID);
}

// A paragraph under 5000 quotes must not overflow the stack. The expected result is empty: content
// nested too deep is dropped, not lifted to a shallower level.
TEST(BlocksFlatten, DeepUnvalidatedNestingDoesNotExhaustTheStack)
{
    DocNode node(QStringLiteral("paragraph"));
    // The child is moved into a vector with push_back because a braced list would copy it, and
    // here that means copying the whole tree built so far on each step.
    auto wrap = [](QString type, DocNode child) {
        std::vector<DocNode> content;
        content.push_back(std::move(child));
        return DocNode(std::move(type), std::nullopt, std::move(content));
    };
    // The tree grows from the inside out: each turn takes the current node as the child of a new
    // quote, which then becomes the current node.
    for (int i = 0; i < 5000; ++i)
        node = wrap(QStringLiteral("blockquote"), std::move(node));
    const DocNode doc = wrap(QStringLiteral("doc"), std::move(node));
    EXPECT_TRUE(Blocks::flatten(doc).empty());
}

// The function is asked about index 0: is that block an image with a caption straight after it in
// the same place? Being neighbours is not enough, since the list contexts must agree as well.
TEST(BlocksFlatten, CaptionFollows)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("p");
    const ListLevel a(ListKind::bullet(), QStringLiteral("A"));
    const ListLevel b(ListKind::bullet(), QStringLiteral("B"));
    const ListLevel q(ListKind::quote(), QStringLiteral("Q"));
    // List contexts below are written as levels and then the continuation flag, so {{a}} starts an
    // item and {{a}, true} continues one.
    auto make = [](BlockKind kind, std::optional<ListContext> list) {
        Block block;
        block.kind = std::move(kind);
        block.list = std::move(list);
        return block;
    };
    // This local type hides the Case declared above within the test, as it needs real blocks
    // instead of JSON. Two starting blocks in bullet list A are two separate items, so the caption
    // does not belong to the image; the same pair in quote Q shares one container, so it does.
    // "image last" checks that a missing next block gives false.
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        bool follows;
    } cases[] = {
        {"both at top level", {make(BlockKind::image(image), {}), make(BlockKind::caption(), {})}, true},
        {"paragraph after image", {make(BlockKind::image(image), {}), make(BlockKind::paragraph(), {})}, false},
        {"attachment does not count",
         {make(BlockKind::attachment({QStringLiteral("p")}), {}), make(BlockKind::caption(), {})}, false},
        {"caption starts an item",
         {make(BlockKind::image(image), ListContext{{a}}), make(BlockKind::caption(), ListContext{{a}})}, false},
        {"continuation in the same item",
         {make(BlockKind::image(image), ListContext{{a}, true}), make(BlockKind::caption(), ListContext{{a}, true})},
         true},
        {"inside the same quote",
         {make(BlockKind::image(image), ListContext{{q}}), make(BlockKind::caption(), ListContext{{q}})}, true},
        {"different lists",
         {make(BlockKind::image(image), ListContext{{a}, true}), make(BlockKind::caption(), ListContext{{b}, true})},
         false},
        {"image last", {make(BlockKind::image(image), {})}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Blocks::captionFollows(c.blocks, 0), c.follows);
    }
}

// Pins the exact JSON text of the attributes, with keys in alphabetical order. Absent values are
// not treated alike: missing widths are written as null, whereas a missing formula leaves its key
// out. The spans are written even when they are 1.
TEST(BlocksFlatten, CellAttributes)
{
    TableCell cell;
    cell.colspan = 2;
    EXPECT_EQ(JSONValue(Blocks::cellAttributes(cell)).encoded(), QByteArray(R"({"colspan":2,"colwidth":null,"rowspan":1})"));
    cell.colwidth = std::vector<std::int64_t>{10, 20};
    cell.formula = QStringLiteral("=A1");
    EXPECT_EQ(JSONValue(Blocks::cellAttributes(cell)).encoded(),
              QByteArray(R"({"colspan":2,"colwidth":[10,20],"formula":"=A1","rowspan":1})"));
}

#include "BlockFixtures.h"

#include "TovraCore/DocumentSchema.h"

// Takes each fixture through the full circle: blocks are built into a document, encoded, validated
// and flattened again. A new fixture must be in canonical form and pass the schema, or this test
// fails.
TEST(BlocksFlatten, ReadsValidatedDocumentsOfEveryFixture)
{
    using tovra::blocks_testing::withNamedLists;
    // The loop holds the returned vector until it ends, so the references to its fixtures stay
    // valid.
    for (const auto &fixture : fixtures::blockFixtures()) {
        SCOPED_TRACE(fixture.name);
        const DocumentValidationResult result = DocumentSchema::validate(Blocks::build(fixture.blocks).encoded());
        // An ASSERT, because the next line reads the document out of the result. A failure here
        // ends the whole test, so later fixtures are not tried in that run.
        ASSERT_TRUE(result.isValid()) << result.error().message().toStdString();
        // Both sides are renamed because flatten makes fresh list ids, while the fixtures use
        // fixed names such as "B1". Which blocks share a list is still compared.
        EXPECT_EQ(withNamedLists(Blocks::flatten(result.document())), withNamedLists(fixture.blocks));
    }
}

// Tables can nest through their cells, a different path from nested quotes, so depth has to be
// limited there too. Here the outer table survives and its deep content is cut, where the quote
// test ends with no blocks.
TEST(BlocksFlatten, TablesNestedInCellsEndAtTheDepthCap)
{
    auto wrap = [](QString type, std::vector<DocNode> content) {
        return DocNode(std::move(type), std::nullopt, std::move(content));
    };
    DocNode table = wrap(QStringLiteral("table"), {});
    // Each turn adds three levels of nodes, a cell, a row and a table, so 3000 turns put the
    // innermost empty table 9000 levels below the outer one.
    for (int i = 0; i < 3000; ++i) {
        std::vector<DocNode> cellContent;
        // The table is moved into the cell and given a new value at the end of the turn, so
        // nothing may read it in between.
        cellContent.push_back(std::move(table));
        std::vector<DocNode> rowContent;
        rowContent.push_back(wrap(QStringLiteral("tableCell"), std::move(cellContent)));
        std::vector<DocNode> tableContent;
        tableContent.push_back(wrap(QStringLiteral("tableRow"), std::move(rowContent)));
        table = wrap(QStringLiteral("table"), std::move(tableContent));
    }
    std::vector<DocNode> content;
    content.push_back(std::move(table));
    const auto blocks = Blocks::flatten(wrap(QStringLiteral("doc"), std::move(content)));
    ASSERT_EQ(blocks.size(), 1u);
    // Checks the kind of the outer block and not the depth at which the content stops, so the cap
    // can change without breaking this test.
    EXPECT_TRUE(blocks[0].kind.isTable());
}
