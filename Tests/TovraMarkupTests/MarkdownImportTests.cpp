/*
 * Feeds short Markdown texts to the reader and compares the runs and blocks it returns with ones
 * built by hand. Runs are compared directly, while most block cases are compared as text dumps in
 * which anchors and list identifiers no longer differ from one reading to the next. Further tests
 * look into tables, the names of code languages, which the HTML reader must judge alike, the
 * limits on nesting and length, and the guess whether a text is Markdown at all.
 */
#include "../TovraCoreTests/BlockFixtures.h"
#include "../TovraCoreTests/BlocksTestSupport.h"
#include "TovraMarkup/HTMLImport.h"
#include "TovraMarkup/MarkdownImport.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::fixtures;

namespace {
std::vector<Inline> markdownRuns(const char *line) { return MarkdownImport::InlineParser::runs(QString::fromUtf8(line)); }
// Anchors and list identifiers are made fresh by every reading.
QString markdownDump(std::vector<Block> blocks)
{
    // The blocks come by value, so the caller's stay as they are. Read and expected blocks both
    // pass through here, which makes L1 and L2 in the cases stand for which blocks share a list,
    // whatever identifiers the reader made.
    for (Block &block : blocks)
        block.anchorID.reset();
    return debugDump(tovra::blocks_testing::withNamedLists(std::move(blocks)));
}
QString markdownDump(const char *markdown) { return markdownDump(MarkdownImport::blocks(QString::fromUtf8(markdown))); }
const QString web = QStringLiteral("https://e.com/x");
} // namespace

TEST(MarkdownImport, InlineRuns)
{
    const MarkSet b = MarkSet::bold, i = MarkSet::italic, s = MarkSet::strike, c = MarkSet::code;
    // Backticks are closed only by a run of the same length, so the line with two, one and three
    // of them stays text. One space is taken off each end of a code span unless it holds nothing
    // but spaces: ` y ` gives "y" and ` ` keeps its space. Strike takes exactly two tildes; one or
    // three stay text.
    struct Case {
        // Links bind tighter than emphasis, so an asterisk inside a link's text can't close one
        // before the link. A javascript destination leaves the text without a link. When a title
        // never ends, the whole link falls back to text, and the address in it is then found as a
        // bare link.
        const char *line;
        std::vector<Inline> runs;
    } cases[] = {
        {"", {}},
        {"a `` b ` c ```", {run("a `` b ` c ```")}},
        {"``a ` b``", {run("a ` b", c)}},
        {"\\`a`", {run("`a`")}},
        {"` ` x ` y `", {run(" ", c), run(" x "), run("y", c)}},
        {"**a `c` b**", {run("a ", b), run("c", c), run(" b", b)}},
        {"*a* **b** ***c***", {run("a", i), run(" "), run("b", b), run(" "), run("c", b | i)}},
        {"*a**", {run("a", i), run("*")}},
        {"snake_case_name a*b*c", {run("snake_case_name a"), run("b", i), run("c")}},
        {"~~x~~ ~y~ ~~~z~~~", {run("x", s), run(" ~y~ ~~~z~~~")}},
        {"*a [b* c](https://e.com/x)", {run("*a "), run("b* c", {}, web)}},
        {"[**go**](https://e.com/x \"title\")", {run("go", b, web)}},
        {"[go](javascript:alert(1)) end", {run("go end")}},
        {"[go](https://e.com/x 'unterminated)", {run("[go]("), run("https://e.com/x", {}, web), run(" 'unterminated)")}},
        {"see ![alt *x*](p.png) now", {run("see alt *x* now")}},
        {"at www.e.com/a. or (https://e.com/x)", {run("at "), run("www.e.com/a", {}, QStringLiteral("https://www.e.com/a")), run(". or ("), run("https://e.com/x", {}, web), run(")")}},
        {"ahttps://e.com/x", {run("ahttps://e.com/x")}},
        {"<me@e.com> <https://e.com/x>", {run("me@e.com", {}, QStringLiteral("mailto:me@e.com")), run(" "), run("https://e.com/x", {}, web)}},
        {"&amp; &#0; &bogus; a<br>b<BR />c<b>d", {run("& \uFFFD &bogus; a"), Inline::hardBreak(), run("b"), Inline::hardBreak(), run("c<b>d")}},
    };
    for (const Case &t : cases)
        EXPECT_EQ(markdownRuns(t.line), t.runs) << t.line;
}

// Lines of thousands of openers whose closer never comes keep their text (only the last
// bare links are short enough to be links); one that closes at the very end is still read
// as a link after everything the earlier openers looked at.
TEST(MarkdownImport, LongLinesOfUnclosedOpeners)
{
    // A reader that looked to the end of the line from each opener would do work that grows with
    // the square of the length: "[a](x (" repeated 3000 times is 21,000 characters, which comes to
    // over 30 million steps.
    struct Case {
        const char *unit;
        const char *end;
        const char *expectedEnd; // null: the end stays as it is
    } cases[] = {
        {"[a](x (", "", nullptr},
        {"https://a.com/x,", "", nullptr},
        {"![a](x (", "", nullptr},
        {"www.a.com/x,", "", nullptr},
        {"[a](<x ", "", nullptr},
        {"[a](x", "", nullptr},
        {"[a](x()", "", nullptr},
        {"http://a.b/(x)),", "", nullptr},
        {"[a](x \"", "[a](x \"\")", "a"},
        {"[a](x '", "[a](x '')", "a"},
        {"![a](x (", "(", nullptr},
    };
    for (const Case &t : cases) {
        const QString unit = QString::fromLatin1(t.unit);
        const QString line = unit.repeated(3000) + QString::fromLatin1(t.end);
        const QString expected = unit.repeated(3000) + QString::fromLatin1(t.expectedEnd ? t.expectedEnd : t.end);
        // Only the text is compared, so it doesn't matter here which bare addresses became links.
        // A bracketed link that was read shows by its syntax being gone: [a](x "") at the end
        // leaves just "a".
        EXPECT_EQ(plainText(MarkdownImport::InlineParser::runs(line)), expected) << t.unit;
    }
}

TEST(MarkdownImport, Blocks)
{
    // Lines may end in \r\n, \r or \n, and a line break inside a paragraph becomes a hard break.
    // Underlines make no headings: --- is a divider even right after text, and === stays text. Six
    // # give level 4, and seven make a paragraph.
    struct Case {
        // Another marker character starts a new list, while a later item's number is ignored: "3.
        // a" and "7. b" are one list starting at 3. An item numbered 2 can't break into a
        // paragraph and neither can an empty one, so "x" followed by "2. y" or "-" stays one
        // paragraph.
        const char *markdown;
        // Checkboxes are read in bullet items but not in numbered ones. A callout needs its [!TIP]
        // alone on the line; with more text it is a plain quote. A fence that is never closed runs
        // to the end of the text. Four spaces right under the heading leave x a paragraph, while y
        // after a blank line is code.
        std::vector<Block> blocks;
    } cases[] = {
        {"a\r\nb\rc", {textBlock(BlockKind::paragraph(), {run("a"), Inline::hardBreak(), run("b"), Inline::hardBreak(), run("c")})}},
        {"a\n---\nb\n===", {para("a"), atom(BlockKind::divider()), textBlock(BlockKind::paragraph(), {run("b"), Inline::hardBreak(), run("===")})}},
        {"# T #\n####### no\n###### six", {textBlock(BlockKind::heading(1), {run("T")}), para("####### no"), textBlock(BlockKind::heading(4), {run("six")})}},
        {"- a\n- b\n* c", {para("a", at({level(ListKind::bullet(), "L1")})), para("b", at({level(ListKind::bullet(), "L1")})), para("c", at({level(ListKind::bullet(), "L2")}))}},
        {"x\n2. y\n1. z", {textBlock(BlockKind::paragraph(), {run("x"), Inline::hardBreak(), run("2. y")}), para("z", at({level(ListKind::ordered(), "L1")}))}},
        {"3. a\n7. b", {para("a", at({level(ListKind::ordered(), "L1", 3)})), para("b", at({level(ListKind::ordered(), "L1", 3)}))}},
        {"- [x] done\n1. [x] no", {para("done", at({level(ListKind::task(), "L1")}, true)), para("[x] no", at({level(ListKind::ordered(), "L2")}))}},
        {"- a\n    - b\n - c", {para("a", at({level(ListKind::bullet(), "L1")})), para("b", at({level(ListKind::bullet(), "L1"), level(ListKind::bullet(), "L2")})), para("c", at({level(ListKind::bullet(), "L1")}))}},
        {"x\n-\n\n-", {textBlock(BlockKind::paragraph(), {run("x"), Inline::hardBreak(), run("-")}), para("", at({level(ListKind::bullet(), "L1")}))}},
        {"> [!TIP]\n> a", {para("a", at({level(ListKind::callout(CalloutTone::success), "L1")}))}},
        {"> [!TIP] more", {para("[!TIP] more", at({level(ListKind::quote(), "L1")}))}},
        {">", {para("", at({level(ListKind::quote(), "L1")}))}},
        {"````\n```\n`````", {textBlock(BlockKind::codeBlock(), {run("```")})}},
        {"```\ncode", {textBlock(BlockKind::codeBlock(), {run("code")})}},
        {"``` JS extra\nx\n```\n~~~a/b\ny\n~~~", {textBlock(BlockKind::codeBlock(QStringLiteral("js")), {run("x")}), textBlock(BlockKind::codeBlock(), {run("y")})}},
        {"```mermaid\nflowchart LR\n```", {textBlock(BlockKind::codeBlock(QStringLiteral("mermaid")), {run("flowchart LR")})}},
        {"# h\n    x\n\n    y\n\n     z\n\nw", {textBlock(BlockKind::heading(1), {run("h")}), para("x"), textBlock(BlockKind::codeBlock(), {run("y\n\n z")}), para("w")}},
        {"a\\\nb\\\\", {textBlock(BlockKind::paragraph(), {run("a"), Inline::hardBreak(), run("b\\")})}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(markdownDump(c.markdown), markdownDump(c.blocks)) << c.markdown;
}

TEST(MarkdownImport, Tables)
{
    // The escaped pipe stays in its cell as a plain one, the colons for alignment are accepted but
    // leave no alignment on the cell, and the line without a pipe ends the table and starts a
    // paragraph.
    const auto blocks = MarkdownImport::blocks(QStringLiteral("| a | b\\|c |\n|:---:|---|\n| 1 |\nafter"));
    ASSERT_EQ(blocks.size(), 2u);
    const TableData *table = blocks[0].kind.tableData();
    // Has to come before the rows are reached through the pointer, as a null one would crash the
    // whole test program.
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rows.size(), 2u);
    EXPECT_TRUE(table->rows[0][0].header);
    EXPECT_EQ(table->rows[0][1].plainText(), QStringLiteral("b|c"));
    EXPECT_FALSE(table->rows[1][0].header);
    EXPECT_TRUE(table->rows[0][0].alignments.empty());
    EXPECT_EQ(blocks[1].plainText(), QStringLiteral("after"));

    // Neither a single column nor a header line without its outer pipes makes a table.
    for (const char *noTable : {"| a |\n|:-:|\n| 1 |", "a | b\n|---|---|"})
        for (const Block &block : MarkdownImport::blocks(QString::fromUtf8(noTable)))
            EXPECT_FALSE(block.kind.isTable()) << noTable;
}

// A code block's language is 1 to 32 characters as the user sees them, in a fence's info word
// and in an HTML code block's class alike: a letter from outside the first plane counts once, an
// accent combined with its letter goes with it.
TEST(MarkdownImport, CodeLanguagesCountCharacters)
{
    // With two code units each, 32 of these have a length of 64 and still pass, while 33 fail; the
    // accented e gives the same counts. A limit on QString::size() would refuse both after 16.
    const QString math = QString::fromUcs4(U"\U0001D465"); // mathematical italic x, two code units
    const QString accented = QStringLiteral("e\u0301");
    const struct {
        QString word;
        // False means that the block is still read as code but has no language. "a/b" fails for
        // its slash and not for its length.
        bool named;
    } cases[] = {
        {QString(32, QLatin1Char('a')), true},
        {QString(33, QLatin1Char('a')), false},
        {math.repeated(32), true},
        {math.repeated(33), false},
        {accented.repeated(32), true},
        {accented.repeated(33), false},
        {QStringLiteral("objective-c++"), true},
        {QStringLiteral("a/b"), false},
    };
    for (const auto &c : cases) {
        const std::optional<QString> language = c.named ? std::optional<QString>(c.word) : std::nullopt;
        const std::vector<Block> fenced = MarkdownImport::blocks(QStringLiteral("```") + c.word + QStringLiteral("\nx\n```"));
        ASSERT_EQ(fenced.size(), 1u);
        EXPECT_EQ(fenced[0].kind.codeLanguage(), language) << c.word.toStdString();
        const std::vector<Block> html =
            HTMLImport::blocks(QStringLiteral("<pre><code class=\"language-") + c.word + QStringLiteral("\">x</code></pre>"));
        ASSERT_EQ(html.size(), 1u);
        EXPECT_EQ(html[0].kind.codeLanguage(), language) << c.word.toStdString();
    }
}

TEST(MarkdownImport, Limits)
{
    QString text;
    // Each line is indented two spaces more than the last and so nests one level deeper: item i
    // would have i + 1 levels. Item 31 reaches 32, and item 32 stays at 32 instead of getting 33,
    // without being dropped.
    for (int i = 0; i < 33; ++i)
        text += QString(i * 2, QLatin1Char(' ')) + QStringLiteral("- i\n");
    const auto deep = MarkdownImport::blocks(text);
    ASSERT_EQ(deep.size(), 33u);
    EXPECT_EQ(deep[31].levels().size(), 32u);
    EXPECT_EQ(deep[32].levels().size(), 32u);

    QString quotes(40, QLatin1Char('>'));
    // Quote markers have the same ceiling: 40 of them give 32 levels.
    EXPECT_EQ(MarkdownImport::blocks(quotes + QStringLiteral(" x")).back().levels().size(), 32u);

    // The length limit is inclusive. For a text one character longer parse returns no blocks,
    // where read throws a MarkupImportError.
    const QString limit = QString(MarkdownImport::maxInputLength, QLatin1Char('a'));
    EXPECT_EQ(MarkdownImport::parse(limit, 4).size(), 1u);
    EXPECT_TRUE(MarkdownImport::parse(limit + QLatin1Char('a'), 4).empty());
}

TEST(MarkdownImport, Detection)
{
    // A heading alone isn't enough, but together with a list item or a code span it is; bold, a
    // link or a code fence counts by itself. Lines ending in semicolons speak against Markdown:
    // four of them outweigh a heading and a list item, while one doesn't outweigh a fence. A first
    // line with #! rules it out in spite of the heading and item after it.
    struct Case {
        const char *text;
        bool markdown;
    } cases[] = {
        {"#!/bin/sh\n# a\n- b", false},
        {"# Heading", false},
        {"# Heading\n- item", true},
        {"a **word** here", true},
        {"see [x](https://e.com)", true},
        {"# a\n`code`", true},
        {"# a\n- b\nx;\ny;\nz;\nw;", false},
        {"x;\n```\ny", true},
        {"# a\r\n- b", false},
        {"plain text", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarkdownImport::looksLikeMarkdown(QString::fromUtf8(c.text)), c.markdown) << c.text;
    // One character over the limit is answered with false, even though the text is nothing but
    // asterisks.
    EXPECT_FALSE(MarkdownImport::looksLikeMarkdown(QString(MarkdownImport::maxInputLength + 1, QLatin1Char('*'))));
}
