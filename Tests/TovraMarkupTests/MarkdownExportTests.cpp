/*
 * Compares the Markdown writer's output with exact strings, from single lines of runs up to whole
 * documents, colours and table cells, and in places feeds that output to the Markdown reader to
 * see that the same runs or list levels come back. The expectations for lines and documents sit in
 * arrays of cases that pair an input with its text, checked in a loop that goes on after a
 * mismatch and prints the case. The document cases go through a helper that builds the node tree
 * first and writes colours as inline HTML.
 */
#include "../TovraCoreTests/BlockFixtures.h"
#include "TovraMarkup/MarkdownExport.h"
#include "TovraMarkup/MarkdownImport.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::fixtures;

namespace {
QString markdown(const std::vector<Block> &blocks, std::optional<QString> title = std::nullopt,
                 const MarkdownExport::Sources &sources = {})
{
    // An empty list gets a bare doc node instead of going through Blocks::build. The "empty" and
    // "untitled" cases below take this way, where the title alone decides between a lone line
    // break and "# Untitled".
    const DocNode document = blocks.empty() ? DocNode(QStringLiteral("doc")) : Blocks::build(blocks);
    return MarkdownExport::markdown(title, document, MarkdownExport::Colors::inlineHTML, sources);
}
} // namespace

TEST(MarkdownExport, InlineText)
{
    // The hex is lower case on the way in and upper case in the expected HTML: #aa0000 comes out
    // as #AA0000. The background's mark encloses the colour's span, and a colour given as a name,
    // such as red, is dropped while its text stays.
    TextColors colors(QStringLiteral("#aa0000"), QStringLiteral("#ffff00"));
    // A font family alone has no Markdown form, so a run that carries only this joins its
    // neighbour: "a" and "b" give "ab".
    TextColors serif(std::nullopt, std::nullopt, FontFamily::serif);
    // Spaces at the edge of a marked run go outside the delimiters, because ** after a space can't
    // close bold; a run of spaces alone loses its marks. Code drops bold, and its fence is longer
    // than the backticks inside: a`b needs two. Text that begins and ends with a backtick gets a
    // space at each side, which a reader takes off again. Superscript wins over subscript.
    struct Case {
        std::vector<Inline> runs;
        // A link destination with a space or parentheses is put in angle brackets; without them it
        // would end at the first space.
        const char *markdown;
    } cases[] = {
        {{run("bold ", MarkSet::bold), run("x")}, "**bold** x"},
        {{run("  ", MarkSet::bold)}, "  "},
        {{run("x", MarkSet::bold | MarkSet::italic | MarkSet::strike)}, "***~~x~~***"},
        {{run("x", MarkSet::superscript | MarkSet::subscript | MarkSet::underline)}, "<sup><u>x</u></sup>"},
        {{run("a`b", MarkSet::code | MarkSet::bold)}, "``a`b``"},
        {{run("`a`", MarkSet::code)}, "`` `a` ``"},
        {{run("go", MarkSet::bold, QStringLiteral("https://e.com/a b"))}, "[**go**](<https://e.com/a b>)"},
        {{run("go", {}, QStringLiteral("https://e.com/(x)"))}, "[go](<https://e.com/(x)>)"},
        {{run("c", {}, std::nullopt, colors)}, "<mark style=\"background-color:#FFFF00\"><span style=\"color:#AA0000\">c</span></mark>"},
        {{run("c", {}, std::nullopt, TextColors(QStringLiteral("red"), std::nullopt))}, "c"},
        {{run("a"), run("b", {}, std::nullopt, serif)}, "ab"},
        {{run("*_|&#")}, "\\*\\_\\|\\&\\#"},
        {{run("a"), Inline::hardBreak(), run("b")}, "a\\\nb"},
        {{run("Note: this is ", MarkSet::bold), run("experimental", MarkSet::bold | MarkSet::italic),
          run(", and may change.", MarkSet::bold)},
         "**Note: this is *experimental*, and may change.**"},
        {{run("a ", MarkSet::italic), run("b", MarkSet::italic | MarkSet::strike), run(" c", MarkSet::italic)}, "*a ~~b~~ c*"},
        {{run("a", MarkSet::bold), run(" "), run("b", MarkSet::bold)}, "**a** **b**"},
        // Inside a word every asterisk closes and opens again; tildes stand below them where
        // the word's other marks change at the strike's edge.
        {{run("un", MarkSet::bold), run("believ", MarkSet::bold | MarkSet::italic), run("able", MarkSet::bold)},
         "**un*****believ*****able**"},
        {{run("foo", MarkSet::bold | MarkSet::strike), run("bar", MarkSet::italic)}, "~~**foo**~~*bar*"},
        {{run("foo", MarkSet::bold), run("bar", MarkSet::bold | MarkSet::strike)}, "**foo~~bar~~**"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarkdownExport::inlines(c.runs), QString::fromUtf8(c.markdown)) << c.markdown;

    // What the writer writes for marks nested in marks, the reader reads back.
    const std::vector<Inline> nested = {run("Note: this is ", MarkSet::bold), run("experimental", MarkSet::bold | MarkSet::italic),
                                        run(", and may change.", MarkSet::bold)};
    // The bold spans all three runs and is opened only once, so the reader has to split it again
    // around the italic word to give back three runs with their own mark sets.
    EXPECT_EQ(MarkdownImport::InlineParser::runs(MarkdownExport::inlines(nested)), nested);

    // The dot after the number is escaped because "1. x" would start a list; "12" has no dot and
    // stays as it is. A leading space becomes the entity &#32;, since a plain one would be lost as
    // indentation.
    EXPECT_EQ(MarkdownExport::escapeLineStart(QStringLiteral("1. x")), QStringLiteral("1\\. x"));
    EXPECT_EQ(MarkdownExport::escapeLineStart(QStringLiteral("-x")), QStringLiteral("\\-x"));
    EXPECT_EQ(MarkdownExport::escapeLineStart(QStringLiteral(" x")), QStringLiteral("&#32;x"));
    EXPECT_EQ(MarkdownExport::escapeLineStart(QStringLiteral("12")), QStringLiteral("12"));
}

// Bold, italic and strike in every combination over the four parts of "unbelievable" ("un",
// "be", "liev", "able"), inside the word and as four words, read back as written; and the same
// with accents as combining marks at the parts' ends, where a character is more than its last
// unit. Inside a word a part both struck and bold or italic beside a plain part can't be
// written: it loses its strike.
TEST(MarkdownExport, EmphasisReadsBackWhereverRunsMeet)
{
    const MarkSet b = MarkSet::bold, i = MarkSet::italic, s = MarkSet::strike;
    // The eight subsets of the three marks, plain first, so that one octal digit picks the marks
    // of one part.
    const MarkSet sets[] = {{}, b, i, s, {b, i}, {b, s}, {i, s}, {b, i, s}};
    const std::vector<QString> words[] = {
        {QStringLiteral("un"), QStringLiteral("be"), QStringLiteral("liev"), QStringLiteral("able")},
        {QStringLiteral("u\u0301n\u0303"), QStringLiteral("be\u0301"), QStringLiteral("lie\u0308v"),
         QStringLiteral("a\u0300ble\u0301")}};
    // Joins neighbours of equal marks into one run, the form the reader returns. Comparing the
    // marks alone is enough because the runs built here carry no links, colours or hard breaks.
    const auto merged = [](const std::vector<Inline> &runs) {
        std::vector<Inline> out;
        for (const Inline &r : runs)
            if (!out.empty() && out.back().marks == r.marks)
                out.back().text += r.text;
            else
                out.push_back(r);
        return out;
    };
    for (const std::vector<QString> &parts : words)
        for (const bool inWord : {true, false})
            for (int pick = 0; pick < 8 * 8 * 8 * 8; ++pick) {
                std::vector<Inline> runs;
                // pick is read as four octal digits, lowest first, one for each part. With pick =
                // 10 the digits are 2, 1, 0, 0: "un" is italic, "be" bold and the last two parts
                // plain. The 4096 picks, in two spellings and both as one word and as four, make
                // 16384 round trips.
                for (int k = 0, rest = pick; k < 4; ++k, rest /= 8) {
                    if (!inWord && k > 0)
                        runs.push_back(run(" "));
                    runs.push_back(run(parts[std::size_t(k)], sets[rest % 8]));
                }
                // Parts of equal marks are one run.
                std::vector<Inline> expected = merged(runs);
                // Works on merged runs, so a neighbour has other marks than the run itself, and
                // the ends of the word don't count as plain. For separate words the loop doesn't
                // run at all, and their strikes are expected to stay.
                for (std::size_t k = 0; inWord && k < expected.size(); ++k) {
                    const bool plainBeside = (k > 0 && expected[k - 1].marks.isEmpty())
                        || (k + 1 < expected.size() && expected[k + 1].marks.isEmpty());
                    MarkSet &marks = expected[k].marks;
                    // Taking off the strike leaves bold or italic behind, so no part turns plain
                    // here and the result doesn't depend on the order of the pass.
                    if (plainBeside && marks.contains(s) && !marks.isDisjoint({b, i}))
                        marks = marks.subtracting(s);
                }
                const QString markdown = MarkdownExport::inlines(runs);
                // The expectation is merged once more because a lost strike can make neighbours
                // equal: plain "un", bold struck "be" and bold "lievable" end as "un" and one bold
                // "believable".
                EXPECT_EQ(MarkdownImport::InlineParser::runs(markdown), merged(expected)) << markdown.toStdString();
            }
}

TEST(MarkdownExport, Documents)
{
    // Blocks belong to one list when their levels have the same identifier, so b1, b2 and b3 are
    // three separate lists though each is a bullet.
    const ListLevel b1 = level(ListKind::bullet(), "b1");
    const ListLevel b2 = level(ListKind::bullet(), "b2");
    const ListLevel b3 = level(ListKind::bullet(), "b3");
    // The identifiers don't follow the variable names: o3 is the list "o1" starting at 3, and o1
    // is the list "o2" starting at 1.
    const ListLevel o3 = level(ListKind::ordered(), "o1", 3);
    const ListLevel o1 = level(ListKind::ordered(), "o2", 1);
    // Starting at 9 makes the third item 11, whose marker "11. " is four columns wide, so the line
    // after its hard break is indented by four spaces to stay in the item.
    const ListLevel nine = level(ListKind::ordered(), "o3", 9);
    const ListLevel warn = level(ListKind::callout(CalloutTone::warning), "c1");
    const ListLevel quote = level(ListKind::quote(), "q1");
    const ListLevel info = level(ListKind::callout(CalloutTone::info), "c2");
    // Lists that touch at the same level change their marker, from - to * and back or from 3. to
    // 1), because equal markers would be read as one list. The list that starts at 3 has a blank
    // line before it, since a number other than 1 can't break into a paragraph.
    struct Case {
        const char *name;
        std::optional<QString> title;
        // A heading is written one level deeper than it is, so level 2 gives ### and # stays free
        // for the title. The table of contents becomes a nested list of the headings, or a lone -
        // when there are none. An event reference writes nothing, and a task reference built from
        // an empty string is called "Task".
        std::vector<Block> blocks;
        const char *markdown;
    } cases[] = {
        {"empty", std::nullopt, {}, "\n"},
        {"untitled", QString(), {}, "# Untitled\n"},
        {"paragraphs", QStringLiteral("T"), {para("a"), para(""), para("b")}, "# T\n\na\n\n\n\nb\n"},
        {"nested", std::nullopt, {para("a", at({b1})), para("b", at({b1, b2})), para("c", at({b1}))},
         "- a\n    - b\n- c\n"},
        {"ordered under item", std::nullopt, {para("a", at({b1})), para("b", at({b1, o3})), para("c", at({b1, o1}))},
         "- a\n\n    3. b\n    1) c\n"},
        {"alternates", std::nullopt, {para("a", at({b1})), para("b", at({b2})), para("c", at({b3}))},
         "- a\n\n* b\n\n- c\n"},
        {"wide numbers", std::nullopt, {para("a", at({nine})), para("b", at({nine})), textBlock(BlockKind::paragraph(), {run("x"), Inline::hardBreak(), run("y")}, at({nine}))},
         "9. a\n10. b\n11. x\\\n    y\n"},
        {"callout", std::nullopt, {para("a", at({warn})), para("b", at({warn}))}, "> [!WARNING]\n> a\n>\n> b\n"},
        {"callout in quote", std::nullopt, {para("a", at({quote, info}))}, "> > [!NOTE]\n> > a\n"},
        // The separator keeps the item's indent, so the quote stays inside the item.
        {"quote in item", std::nullopt, {para("a", at({b1})), para("p", at({b1, quote})), para("q", at({b1, quote}))},
         "- a\n\n    > p\n    >\n    > q\n"},
        {"code", std::nullopt, {textBlock(BlockKind::codeBlock(QStringLiteral("js")), {run("a```b\nc")})},
         "````js\na```b\nc\n````\n"},
        {"divider and toc", std::nullopt,
         {atom(BlockKind::tableOfContents()), heading(2, QStringLiteral("A"), fixedID(1)),
          heading(3, QStringLiteral("B"), fixedID(2)), atom(BlockKind::divider())},
         "- A\n  - B\n\n### A\n\n#### B\n\n---\n"},
        {"toc without headings", std::nullopt, {atom(BlockKind::tableOfContents())}, "-\n"},
        {"atoms", std::nullopt,
         {atom(BlockKind::image(ImageAttributes{QStringLiteral("r1"), QStringLiteral("a*b")})),
          textBlock(BlockKind::caption(), {run("cap")}), atom(BlockKind::eventRef(EventBlock{})),
          atom(BlockKind::taskRef(TaskBlock{QString(), fixedID(3)}))},
         "![a\\*b](resources/r1)\n\n*cap*\n\n- [ ] Task\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(markdown(c.blocks, c.title), QString::fromUtf8(c.markdown)) << c.name;

    // A quote inside an item reads back inside it, both paragraphs.
    const std::vector<Block> back = MarkdownImport::blocks(QStringLiteral("- a\n\n    > p\n    >\n    > q\n"));
    // Stops the test before back[1] and back[2] are read if the count is off.
    ASSERT_EQ(back.size(), 3u);
    for (const Block &block : {back[1], back[2]}) {
        ASSERT_EQ(block.levels().size(), 2u);
        // The same listID as the first block means that the quote continues that item; a second
        // list would have an identifier of its own.
        EXPECT_EQ(block.levels()[0].listID, back[0].levels()[0].listID);
        EXPECT_EQ(block.levels()[1].kind.tag(), ListKind::Tag::quote);
    }
}

TEST(MarkdownExport, Colours)
{
    const DocNode document =
        Blocks::build({textBlock(BlockKind::paragraph(), {run("c", {}, std::nullopt, TextColors(QStringLiteral("#AA0000"), QStringLiteral("#FFFF00")))})});
    // Called directly and not through the helper, which fixes the colour mode: the same document
    // gives bare text with drop and nested HTML with inlineHTML.
    EXPECT_EQ(MarkdownExport::markdown(std::nullopt, document, MarkdownExport::Colors::drop), QStringLiteral("c\n"));
    EXPECT_EQ(MarkdownExport::markdown(std::nullopt, document, MarkdownExport::Colors::inlineHTML),
              QStringLiteral("<mark style=\"background-color:#FFFF00\"><span style=\"color:#AA0000\">c</span></mark>\n"));
}

TEST(MarkdownExport, Tables)
{
    // Pipe tables have no spans, so a cell two columns wide is written as its text and one empty
    // cell. It also sets the width of the table: the second row has one cell and is filled up to
    // two.
    TableCell wide = TableCell::withText(QStringLiteral("a|b"), true);
    wide.colspan = 2;
    TableData data({{wide}, {TableCell::withText(QStringLiteral("x"))}});
    EXPECT_EQ(MarkdownExport::pipeTable(data),
              QStringList({QStringLiteral("| a\\|b |  |"), QStringLiteral("| --- | --- |"), QStringLiteral("| x |  |")}));

    TableCell rich;
    const ListLevel bullet = level(ListKind::bullet(), "b1");
    // A pipe table row is a single line, so blocks and lines of code are joined by <br>. A nested
    // item is indented by two &nbsp;, each line of code gets its own code span, and the empty line
    // between them leaves two <br> in a row. The pipe is escaped inside code too, as a row is
    // split at its pipes before code spans are read.
    rich.setBlocks({para("one", at({bullet})), para("two", at({bullet, level(ListKind::bullet(), "b2")})),
                    textBlock(BlockKind::codeBlock(), {run("a|b\n\nc")})});
    EXPECT_EQ(MarkdownExport::richCellText(rich),
              QStringLiteral("\u2022 one<br>&nbsp;&nbsp;\u2022 two<br>`a\\|b`<br><br>`c`"));
}
