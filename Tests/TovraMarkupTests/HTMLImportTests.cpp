/*
 * Feeds HTML to the importer and compares the resulting blocks with hand-built ones. Most cases
 * turn both sides into text through htmlDump, which removes ids that differ from run to run; the
 * table and limit tests look at the blocks directly. The tests use three ways in: blocks for
 * pasted HTML, optionally with ENML callbacks or an image policy, blocksFromFile for whole files,
 * and blocksFromClip for clips. Limits differ between them, so a case for one says little about
 * the others.
 */
#include "../TovraCoreTests/BlockFixtures.h"
#include "../TovraCoreTests/BlocksTestSupport.h"
#include "TovraMarkup/HTMLImport.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::fixtures;

namespace {
// Makes two block lists comparable. Anchor ids are cleared and list ids pass through
// withNamedLists, for the imported and the expected side alike, which is why the cases can write
// plain ids such as L1. The vector is taken by value, so the caller's blocks keep their anchors.
QString htmlDump(std::vector<Block> blocks)
{
    for (Block &block : blocks)
        block.anchorID.reset();
    return debugDump(tovra::blocks_testing::withNamedLists(std::move(blocks)));
}
QString read(const char *html) { return htmlDump(HTMLImport::blocks(QString::fromUtf8(html))); }
// Expected blocks take the same route as imported ones; dumping them directly would leave their
// ids unnormalised.
QString expected(std::vector<Block> blocks) { return htmlDump(std::move(blocks)); }
const MarkSet b = MarkSet::bold, i = MarkSet::italic;
ListLevel bullet(const char *id) { return level(ListKind::bullet(), id); }
} // namespace

TEST(HTMLImport, TextAndBlocks)
{
    // The source is an <h6>: heading levels deeper than 4 come in as 4.
    Block centred = textBlock(BlockKind::heading(4), {run("h")});
    centred.textAlign = TextAlignment::center;
    // The short form #c00 is expanded on import, so the expected value has six digits.
    TextColors red(QStringLiteral("#CC0000"), std::nullopt);
    struct Case {
        // Whitespace runs collapse to one space, and spaces at block edges or after a <br> go.
        // No-break spaces survive inside text, but paragraphs holding nothing else are dropped at
        // the ends. Under white-space:pre the double space stays and the newline becomes a hard
        // break.
        const char *html;
        // One <br> at the end of a paragraph is a mere filler and is dropped, so y<br><br> keeps
        // one break. Three empty paragraphs in a row shrink to one. The colour #333 is too close
        // to plain text to be kept, while #c00 is; inside code both colour and bold are lost.
        std::vector<Block> blocks;
    } cases[] = {
        {"a  \n\t b", {para("a b")}},
        {"<p>  x  </p>", {para("x")}},
        {"plain <b>bold</b> <b>bold </b>plain", {textBlock(BlockKind::paragraph(), {run("plain "), run("bold", b), run(" "), run("bold ", b), run("plain")})}},
        {"a<br> b", {textBlock(BlockKind::paragraph(), {run("a"), Inline::hardBreak(), run("b")})}},
        {"a\u00A0\u00A0b", {para("a\u00A0\u00A0b")}},
        {"<p>x<br></p><p>y<br><br></p>", {para("x"), textBlock(BlockKind::paragraph(), {run("y"), Inline::hardBreak()})}},
        {"<p>a</p><p><br></p><p><br></p><p><br></p><p>b</p>", {para("a"), para(""), para("b")}},
        {"<pre>\ncode\n</pre>", {textBlock(BlockKind::codeBlock(), {run("code")})}},
        {"<pre class=\"language-x\" data-lang=\"py\"><code>a</code></pre>", {textBlock(BlockKind::codeBlock(QStringLiteral("py")), {run("a")})}},
        {"<p style=\"white-space:pre\">a  b\nc</p>", {textBlock(BlockKind::paragraph(), {run("a  b"), Inline::hardBreak(), run("c")})}},
        {"a<span style=\"display:none\">x</span> <span style=\"visibility:hidden\">y</span>b", {para("a b")}},
        {"<h6 align=\"center\">h</h6>", {centred}},
        {"x</p>y</br>z</span>w", {para("x"), para("y"), para("zw")}},
        {"<span>a<b>b</span>c", {textBlock(BlockKind::paragraph(), {run("a"), run("b", b), run("c")})}},
        {"<span style=\"color:#333;font-weight:bold\">g</span><em style=\"color:#c00\">r</em>", {textBlock(BlockKind::paragraph(), {run("g", b), run("r", i, std::nullopt, red)})}},
        {"<code style=\"color:#c00\"><b>c</b></code>", {textBlock(BlockKind::paragraph(), {run("c", MarkSet::code)})}},
        {"<div style=\"background-color:yellow\">d</div>", {para("d")}},
        {"<p>&nbsp; </p><p>t</p><p> &nbsp;</p>", {para("t")}},
        {"<hr>", {atom(BlockKind::divider())}},
    };
    // Printing the HTML identifies the failing row, since the rows have no names.
    for (const Case &c : cases)
        EXPECT_EQ(read(c.html), expected(c.blocks)) << c.html;
    // The match ignores case and accepts further words after cocoa html.
    EXPECT_TRUE(HTMLImport::isCocoaHTML(QStringLiteral("<meta name=\"Generator\" content=\"cocoa html WRITER\">")));
}

TEST(HTMLImport, Lists)
{
    const ListLevel t1 = level(ListKind::task(), "L1");
    // The attribute is written as " 5 " with spaces, which must be trimmed before it is read.
    ListLevel five = level(ListKind::ordered(), "L1", 5);
    // A negative start is raised to 0. The same case has type x, which is no list type and must
    // leave orderedType unset.
    ListLevel zero = level(ListKind::ordered(), "L1", 0);
    // Stays incomplete until orderedType is set below the table; the separate check for type A is
    // its one use.
    ListLevel typed = level(ListKind::ordered(), "L1");
    struct Case {
        const char *html;
        // A second paragraph in one <li> continues the item and doesn't start another. Unlike
        // empty paragraphs in running text, empty list items are all kept. A plain <aside> adds no
        // level, and an unknown tone becomes info. For Word paragraphs the text of the ignored
        // span picks the list kind: 1. gives an ordered list, a dot a bullet.
        std::vector<Block> blocks;
    } cases[] = {
        {"<ul><li><p>a</p><p>b</p></li></ul>", {para("a", at({bullet("L1")})), para("b", continuing({bullet("L1")}))}},
        {"<ul><li><input type=checkbox checked>x<p>y</p></li></ul>", {para("x", at({t1}, true)), para("y", continuing({t1}))}},
        {"<ul class=\"contains-task-list\"><li aria-checked=\"true\">x</li></ul>", {para("x", at({t1}, true))}},
        {"<ol start=\" 5 \"><li>a</li></ol>", {para("a", at({five}))}},
        {"<ol start=\"-3\" type=\"x\"><li>a</li></ol>", {para("a", at({zero}))}},
        {"<li>x</li><blockquote><li>y</li></blockquote>", {para("x", at({bullet("L1")})), para("y", at({level(ListKind::quote(), "L2"), bullet("L3")}))}},
        {"<details><summary>s</summary></details><details open>o</details>", {para("s", at({level(ListKind::toggle(false), "L1")})), para("o", at({level(ListKind::toggle(true), "L2")}))}},
        {"<blockquote><aside>a</aside>b</blockquote>", {para("a", at({level(ListKind::quote(), "L1")})), para("b", at({level(ListKind::quote(), "L1")}))}},
        {"<aside data-type=\"callout\" data-tone=\"bogus\"><aside>c</aside>d</aside>", {para("c", at({level(ListKind::callout(CalloutTone::info), "L1")})), para("d", at({level(ListKind::callout(CalloutTone::info), "L1")}))}},
        {"<ul><li><p><br></p></li><li><p><br></p></li></ul>", {para("", at({bullet("L1")})), para("", at({bullet("L1")}))}},
        {"<p class=MsoListParagraph style=\"mso-list:l0 level1 lfo1\"><span style=\"mso-list:Ignore\">1.</span>a</p>"
         "<p style=\"mso-list:l0 level1 lfo1\"><span style=\"mso-list:Ignore\">2.</span>b</p>",
         {para("a", at({level(ListKind::ordered(), "L1")})), para("b", at({level(ListKind::ordered(), "L1")}))}},
        {"<p style=\"mso-list:l0 level1 lfo1\"><span style=\"mso-list:Ignore\">1.</span>top</p>"
         "<p style=\"mso-list:l0 level3 lfo1\"><span style=\"mso-list:Ignore\">\u00B7</span>deep</p>",
         {para("top", at({level(ListKind::ordered(), "L1")})),
          // Level 3 under level 1: the canonical form nests one level at a time.
          para("deep", at({level(ListKind::ordered(), "L1"), bullet("L2")}))}},
    };
    typed.orderedType = JSONValue(QStringLiteral("A"));
    for (const Case &c : cases)
        EXPECT_EQ(read(c.html), expected(c.blocks)) << c.html;
    EXPECT_EQ(read("<ol type=\"A\"><li>a</li></ol>"), expected({para("a", at({typed}))}));

    // The tags are never closed, so each <ul> opens inside the item before it and the depth grows
    // by one per round.
    QString deep;
    for (int n = 0; n < 33; ++n)
        deep += QStringLiteral("<ul><li>x");
    const auto blocks = HTMLImport::blocks(deep);
    ASSERT_EQ(blocks.size(), 33u);
    // Item 32 sits exactly at the depth limit. Item 33 would be one deeper; it is kept as a block
    // of its own but stays at 32 levels.
    EXPECT_EQ(blocks[31].levels().size(), 32u);
    EXPECT_EQ(blocks[32].levels().size(), 32u);

    // An ordered marker is a number, a Roman numeral or a single letter, followed by a dot or
    // bracket. So ab. fails because it is neither, o fails for lack of punctuation, and ten digits
    // are too many for a list number.
    struct Marker {
        const char *marker;
        bool ordered;
    } markers[] = {{"1.", true}, {"a)", true}, {"iv.", true}, {"XII.", true}, {"ab.", false}, {"", false},
                   {"\u00B7", false}, {"o", false}, {"1234567890.", false}};
    for (const Marker &m : markers)
        EXPECT_EQ(HTMLImport::isOrderedMarker(QString::fromUtf8(m.marker)), m.ordered) << m.marker;
    // The key joins the list and lfo parts, and the level is held between 1 and 32: 40 gives 32
    // and 0 gives 1. Without an lfo the key simply ends after the dash; without a level number
    // there is no result.
    EXPECT_EQ(HTMLImport::wordList(QStringLiteral("l0 level40 lfo2")), std::make_pair(QStringLiteral("l0-lfo2"), 32));
    EXPECT_EQ(HTMLImport::wordList(QStringLiteral("l0 level0")), std::make_pair(QStringLiteral("l0-"), 1));
    EXPECT_EQ(HTMLImport::wordList(QStringLiteral("l0 level")), std::nullopt);
}

TEST(HTMLImport, Tables)
{
    // Faulty markup on purpose: spans that aren't positive numbers, an empty row and a cell
    // outside any row. The spans fall back to 1, the empty row is dropped and the loose cell gets
    // a row of its own, which leaves two rows.
    const auto one = HTMLImport::blocks(QStringLiteral(
        "<table><tr><th colspan=\"x\">h</th><td colspan=\"-3\"></td></tr><tr></tr><td><h2>x</h2><pre class=\"lang-js\">y</pre>"
        "<img src=\"p.png\"></td></table>"));
    ASSERT_EQ(one.size(), 1u);
    const TableData &table = *one[0].kind.tableData();
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_TRUE(table.rows[0][0].header);
    EXPECT_EQ(table.rows[0][1].colspan, 1);
    // Cells keep code blocks, including the language from the lang- prefix, but a heading in a
    // cell is reduced to a paragraph.
    EXPECT_EQ(table.rows[1][0].lines[1].kind, BlockKind::codeBlock(QStringLiteral("js")));
    EXPECT_TRUE(table.rows[1][0].lines[0].kind.isParagraph());

    // With no row to hold it, the text comes out as an ordinary paragraph and no table is made.
    EXPECT_EQ(read("<table>stray</table>"), expected({para("stray")}));

    // A table nested in a cell is text in that cell: its cells apart, its rows on lines.
    struct Nested {
        const char *html;
        const char *text;
    } nested[] = {
        {"<table><tr><td><table><tr><td>alpha</td><td>beta</td><td>gamma</td></tr></table></td></tr></table>", "alpha beta gamma"},
        {"<table><tr><td>x<table><tr><th>a</th><td>b</td></tr><tr><td>c</td></tr></table>y</td></tr></table>", "x\na b\nc\ny"},
    };
    for (const Nested &n : nested) {
        const auto blocks = HTMLImport::blocks(QString::fromUtf8(n.html));
        ASSERT_EQ(blocks.size(), 1u) << n.html;
        EXPECT_EQ(blocks[0].kind.tableData()->rows[0][0].plainText(), QString::fromUtf8(n.text)) << n.html;
    }

    // Turns any source into an image block, so the image in the first table can't be lost for want
    // of a resolver.
    const auto picture = [](const QString &src) -> std::optional<BlockKind> {
        return BlockKind::image(ImageAttributes{src});
    };
    const auto lifted = HTMLImport::blocksFromFile(
        QStringLiteral("<table><tr><td>a<img src=\"p.png\"></td></tr></table><table><tr><td>b</td></tr></table>"), picture, {});
    // The image can't stay in its cell, so it is placed right after its own table and before the
    // next one.
    ASSERT_EQ(lifted.size(), 3u);
    EXPECT_TRUE(lifted[0].kind.isTable());
    EXPECT_TRUE(lifted[1].kind.isImage());
    EXPECT_TRUE(lifted[2].kind.isTable());

    // More rows than one table may hold. Each row has its number as text, so a repeated first row
    // can be recognised by its 0.
    QString rows = QStringLiteral("<table>");
    for (int r = 0; r < 2500; ++r)
        rows += QStringLiteral("<tr><td data-formula=\"=1+1\">%1</td></tr>").arg(r);
    rows += QStringLiteral("</table>");
    const auto split = HTMLImport::blocksFromFile(rows, {}, {});
    ASSERT_EQ(split.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const Block &block : split) {
        sizes.push_back(block.kind.tableData()->rows.size());
        EXPECT_EQ(block.kind.tableData()->rows[0][0].plainText(), QStringLiteral("0"));
        // Moving rows into other tables would make cell references wrong, and here no formula is
        // left after the split.
        EXPECT_FALSE(block.kind.tableData()->rows[1][0].formula);
    }
    // The first row is repeated on top of each further table: 1000 rows, then 1 + 999, then 1 +
    // 501. That makes 2502 in all, two more than the source has.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 502}));
    const auto pasted = HTMLImport::blocks(rows, std::nullopt, false);
    ASSERT_EQ(pasted.size(), 1u);
    // Pasting doesn't split: the table is cut at 1000 rows and the rest is dropped, but formulas
    // remain.
    EXPECT_EQ(pasted[0].kind.tableData()->rows.size(), 1000u);
    EXPECT_EQ(pasted[0].kind.tableData()->rows[1][0].formula, QStringLiteral("=1+1"));

    QString sheet = QStringLiteral("<table>");
    for (int r = 0; r < 4; ++r) {
        sheet += QStringLiteral("<tr>");
        // The last cell, D4, has a formula with relative references. Two rows up in the same
        // column is D2, two columns left in the same row is B4.
        for (int c = 0; c < 4; ++c)
            sheet += r == 3 && c == 3 ? QStringLiteral("<td data-sheets-formula=\"=R[-2]C[0]+R[0]C[-2]\">9</td>")
                                      : QStringLiteral("<td>1</td>");
        sheet += QStringLiteral("</tr>");
    }
    const auto sheets = HTMLImport::blocks(sheet + QStringLiteral("</table>"));
    EXPECT_EQ(sheets[0].kind.tableData()->rows[3][3].formula, QStringLiteral("=D2+B4"));
}

TEST(HTMLImport, ENMLAndProcessDiagrams)
{
    HTMLImport::ENML enml;
    enml.media = [](const HTMLImport::Attributes &attributes) -> std::optional<BlockKind> {
        return BlockKind::image(ImageAttributes{attributes.value(QStringLiteral("hash"))});
    };
    // The empty paragraph returned ahead of the task must not show up in the result; the expected
    // list holds the task alone.
    enml.taskGroup = [](const QString &) {
        return std::vector<BlockKind>{BlockKind::paragraph(), BlockKind::taskRef(TaskBlock{QStringLiteral("t"), fixedID(1)})};
    };
    // Hides the file-level read, so that the cases below run with the ENML callbacks.
    const auto read = [&](const char *html) { return htmlDump(HTMLImport::blocks(QString::fromUtf8(html), enml)); };
    const ListLevel task = level(ListKind::task(), "L1");
    EXPECT_EQ(read("<ul><li><en-todo checked=\"TRUE\"/>a</li></ul>"), expected({para("a", at({task}, true))}));
    EXPECT_EQ(read("<div><en-todo checked=\"yes\"/>a<en-todo checked=\"true\"/>b</div>"),
              expected({para("a", at({task})), para("b", at({task}, true))}));
    // Each inner <div> is one line of a single code block, and the one holding just a <br> gives
    // the blank line between a and b.
    EXPECT_EQ(read("<div style=\"--en-codeblock:true\"><div>a</div><div><br></div><div>b</div></div>"),
              expected({textBlock(BlockKind::codeBlock(), {run("a\n\nb")})}));
    // The content can't be decrypted here, so it is kept as it stands in a code block under an
    // italic note.
    EXPECT_EQ(read("<en-crypt hint=\"\">SECRET</en-crypt>"),
              expected({textBlock(BlockKind::paragraph(), {run("Encrypted text from Evernote (decrypt it in Evernote to read it)", i)}),
                        textBlock(BlockKind::codeBlock(), {run("SECRET")})}));
    EXPECT_EQ(read("<div style=\"--en-task-group:true;--en-id:g\"></div>"),
              expected({atom(BlockKind::taskRef(TaskBlock{QStringLiteral("t"), fixedID(1)}))}));
    EXPECT_EQ(htmlDump(HTMLImport::blocksFromClip(QStringLiteral("<en-todo/>x<en-media hash=\"r\"/>"), enml.media)),
              expected({para("x"), atom(BlockKind::image(ImageAttributes{QStringLiteral("r")}))}));

    // Of the three link entries one has no target and one is no object, so a single link is left.
    // The flow span is display text made on export and must not return as step text, nor may the
    // <br> before it. The bare <li> is dropped, while the empty one with an id stays, as the first
    // step points to it.
    const auto diagram = HTMLImport::blocks(QStringLiteral(
        "<ol data-type=\"process-diagram\" data-direction=\"down\"><li data-id=\"a\" data-links='[{\"label\":1},\"x\",{\"to\":\"b\"}]'>"
        "one<br>two<br><span data-type=\"process-flow\"> (→ 2)</span></li><li></li><li data-id=\"b\"></li></ol>"));
    ASSERT_EQ(diagram.size(), 1u);
    const ProcessDiagram &process = *diagram[0].kind.processDiagram();
    EXPECT_EQ(process.direction, ProcessDirection::down);
    ASSERT_EQ(process.steps.size(), 2u);
    EXPECT_EQ(process.steps[0].text, QStringLiteral("one\ntwo"));
    // Stops the test before links is dereferenced below.
    ASSERT_TRUE(process.steps[0].links);
    EXPECT_EQ(process.steps[0].links->size(), 1u);
    EXPECT_EQ(process.steps[1].text, QString());
}

TEST(HTMLImport, HostileInput)
{
    // Scripts, styles, frames, drawings and objects vanish together with their content. A refused
    // link loses its target but keeps its text; the scheme is judged after entities are decoded
    // and tabs removed, and without regard to case. In a style attribute the colour is still read
    // although the declaration before it is ignored.
    struct Case {
        const char *html;
        std::vector<Block> blocks;
    } cases[] = {
        {"<script>alert(1)</script><style>p{}</style><iframe srcdoc=\"x\">y</iframe><svg><text>z</text></svg>ok", {para("ok")}},
        {"<a href=\"javascript:alert(1)\">x</a>", {para("x")}},
        {"<a href=\"&#106;avascript:alert(1)\">x</a>", {para("x")}},
        {"<a href=\"java\tscript:alert(1)\">x</a>", {para("x")}},
        {"<a href=\"JAVASCRIPT:alert(1)\">x</a>", {para("x")}},
        {"<a href=\"data:text/html,x\">x</a><a href=\"file:///etc/passwd\">y</a>", {para("xy")}},
        {"<p onclick=\"alert(1)\" style=\"background:url(javascript:x);color:red\">x</p>", {textBlock(BlockKind::paragraph(), {run("x", {}, std::nullopt, TextColors(QStringLiteral("#FF0000"), std::nullopt))})}},
        {"<img src=\"https://e.com/p.png\" onerror=\"alert(1)\">z", {para("z")}},
        {"<object data=\"x.swf\">fallback</object>after", {para("after")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(c.html), expected(c.blocks)) << c.html;

    // 512 open elements at most: the 512th start tag still counts, the 513th is ignored.
    for (const int open : {511, 512}) {
        QString nested;
        for (int n = 0; n < open; ++n)
            nested += QStringLiteral("<span>");
        // With 511 spans the <b> is the 512th element and makes x bold. With 512 it is ignored,
        // yet the text itself still arrives.
        const auto blocks = HTMLImport::blocks(nested + QStringLiteral("<b>x</b>"));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].inlines, (std::vector<Inline>{run("x", open == 511 ? b : MarkSet())})) << open;
    }

    QString many;
    for (int n = 0; n < 50001; ++n)
        many += QStringLiteral("<p>p</p>");
    // Too many blocks make a paste fail as a whole, with no partial result. The file route has no
    // such bound at this size and returns all 50001.
    EXPECT_TRUE(HTMLImport::blocks(many).empty());
    EXPECT_EQ(HTMLImport::blocksFromFile(many, {}, {}).size(), 50001u);

    // Exactly the maximum length is still accepted, and one character more gives an empty result.
    const QString limit(HTMLImport::maxInputLength, QLatin1Char('a'));
    EXPECT_EQ(HTMLImport::blocks(limit).size(), 1u);
    EXPECT_TRUE(HTMLImport::blocks(limit + QLatin1Char('a')).empty());
}

TEST(HTMLImport, PastedPictures)
{
    const auto policy = [](const PastedImage &image) { return image.fallback(); };
    const auto blocks = HTMLImport::blocks(
        QStringLiteral("see<img srcset=\"a.png 1x, https://e.com/b c.png 2x\" alt=\"pic\">now<img src=\"x.png\" width=1 height=1>"),
        std::nullopt, false, policy);
    EXPECT_EQ(htmlDump(blocks), expected({textBlock(BlockKind::paragraph(), {run("see "), run("pic", {}, QStringLiteral("https://e.com/b")), run(" now")})}));
}
