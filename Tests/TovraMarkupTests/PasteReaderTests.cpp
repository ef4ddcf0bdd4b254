/*
 * Checks how pasted text, HTML and spreadsheet ranges become blocks, and what happens when a paste
 * is too large. The small helpers build expected blocks and spreadsheet offers, and results are
 * mostly compared as text dumps. Besides its blocks, a result says whether the text ended with a
 * line feed, and the dump includes that, so both parts are compared together. The size tests also
 * follow the message that tells the user why a paste came in as plain text.
 */
#include "../TovraCoreTests/BlockFixtures.h"
#include "../TovraCoreTests/BlocksTestSupport.h"
#include "TovraCore/TabularText.h"
#include "TovraMarkup/MarkdownImport.h"
#include "TovraMarkup/PasteReader.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::fixtures;

namespace {

QString dump(const PasteReader::Result &r)
{
    return tovra::blocks_testing::dump(r.blocks) + (r.closedEnd ? QStringLiteral(" closed") : QStringLiteral(" open"));
}

// Leaves the kind at its default, so the result is the same sort of block that plain text lines
// give.
Block runs(std::vector<Inline> inlines)
{
    Block b;
    b.inlines = std::move(inlines);
    return b;
}

// The parsed table is used without a check, so the text must be one that TabularText accepts.
Block table(const QString &tsv)
{
    Block b;
    b.kind = BlockKind::table(*TabularText::table(tsv, true));
    return b;
}

// Offers a spreadsheet's own type beside the plain text, and RTF that contains a table row. A test
// that needs an ordinary text paste has to take both away.
PasteReader::Offer spreadsheet(const QString &plain)
{
    PasteReader::Offer offer;
    offer.types = {QStringLiteral("application/x-openoffice-embed-source-xml"), QStringLiteral("text/plain")};
    offer.plain = plain;
    offer.rtf = QByteArray("{\\rtf1 \\trowd }");
    return offer;
}

} // namespace

// A final line feed closes the last paragraph and doesn't open an empty one: "one\ntwo\n" gives
// two blocks, and "\n" gives a single empty block.
TEST(PasteReader, PlainTextLinesLinksAndTheClosingLineFeed)
{
    using R = PasteReader::Result;
    const auto expect = [](const QString &text, const R &want) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(dump(PasteReader::fromPlainText(text)), dump(want));
    };
    expect("one\ntwo\n", R{{para("one"), para("two")}, true});
    expect("one\ntwo", R{{para("one"), para("two")}, false});
    expect("\n", R{{Block{}}, true});
    expect("see https://example.org/a now",
           R{{runs({run("see "), run("https://example.org/a", {}, QStringLiteral("https://example.org/a")), run(" now")})},
             false});
    // A line separator breaks the line inside one block, where a line feed would start a new one.
    expect(QStringLiteral("a\u2028b"), R{{runs({run("a"), Inline::hardBreak(), run("b")})}, false});
    // QStringLiteral takes its length from the literal, so the null character doesn't end the text
    // early. The reader then drops it.
    expect(QStringLiteral("a\u0000b"), R{{para("ab")}, false});
}

// The flag decides whether structure is looked for at all. With false, the tabs stay inside
// ordinary paragraphs and "# Title" keeps its mark.
TEST(PasteReader, MarkdownAndTablesOnlyWhenAsked)
{
    EXPECT_EQ(dump(PasteReader::fromText("a\tb\nc\td\n", true)), dump({{table("a\tb\nc\td\n")}, true}));
    EXPECT_EQ(dump(PasteReader::fromText("a\tb\nc\td\n", false)), dump({{para("a\tb"), para("c\td")}, true}));
    const auto markdown = PasteReader::fromText("# Title\n\n- one\n- two", true);
    ASSERT_FALSE(markdown.blocks.empty());
    EXPECT_EQ(markdown.blocks.front().kind, BlockKind::heading(1));
    EXPECT_FALSE(markdown.closedEnd) << "no final line feed";
    EXPECT_TRUE(PasteReader::fromText("# Title\n\n- one\n- two\n", true).closedEnd);
    EXPECT_EQ(dump(PasteReader::fromText("# Title", false)), dump({{para("# Title")}, false}));
}

TEST(PasteReader, SpreadsheetCellsAndRanges)
{
    // Two cells make a range, so the offer is read as one table block and not as a single cell.
    const auto two = PasteReader::spreadsheetBlocks(spreadsheet("a\tb\n"));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 1u);
    EXPECT_TRUE(two->front().kind.tableData());
    EXPECT_FALSE(PasteReader::spreadsheetCell(spreadsheet("a\tb\n")));
    // Line breaks around a single cell's text are trimmed. One inside the text, as in the next
    // check, means it isn't taken as a single cell.
    EXPECT_EQ(PasteReader::spreadsheetCell(spreadsheet("\r\nForty two\n")), "Forty two");
    EXPECT_FALSE(PasteReader::spreadsheetCell(spreadsheet("two\nlines")));

    PasteReader::Offer plain = spreadsheet("a\tb\n");
    plain.types = {QStringLiteral("text/plain")};
    plain.rtf.reset();
    EXPECT_FALSE(PasteReader::spreadsheetBlocks(plain)) << "not from a spreadsheet";
    EXPECT_FALSE(PasteReader::spreadsheetCell(plain));

    PasteReader::Offer sheet = spreadsheet("h1\th2\n1\t2\n");
    sheet.html = QStringLiteral("<table><tr><th>h1</th><th>h2</th></tr><tr><td>1</td><td>2</td></tr></table>");
    const auto fromHTML = PasteReader::spreadsheetBlocks(sheet);
    ASSERT_TRUE(fromHTML && fromHTML->size() == 1);
    EXPECT_TRUE(fromHTML->front().kind.tableData()->rows[0][0].header) << "the HTML keeps header cells";
}

TEST(PasteReader, HTMLIsCleanedAndLimited)
{
    // The break tag becomes a hard break and the control character disappears, so the second block
    // holds three runs.
    const auto read = PasteReader::fromHTML(QStringLiteral("<h2>Head</h2><p>one<br>two\u0001</p>"));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->closedEnd);
    ASSERT_EQ(read->blocks.size(), 2u);
    EXPECT_EQ(dump(PasteReader::Result{{read->blocks[1]}, false}),
              dump({{runs({run("one"), Inline::hardBreak(), run("two")})}, false}));
    EXPECT_FALSE(PasteReader::fromHTML(QString()));
    // One character past the limit is enough for the HTML to be refused.
    EXPECT_FALSE(PasteReader::fromHTML(QString(PasteReader::maxHTMLLength + 1, QLatin1Char('a'))));
    EXPECT_FALSE(PasteReader::fromHTML(
        QStringLiteral("<meta name=\"Generator\" content=\"Cocoa HTML Writer\"><p>x</p>")))
        << "the system converter's HTML gives way to its RTF";
}

TEST(PasteReader, APastePastALimitSaysSoAndComesAsPlainText)
{
    QString refused;
    QString many;
    // The <= adds one paragraph more than maxBlocks, the smallest number that is refused.
    for (std::size_t i = 0; i <= HTMLImport::maxBlocks; ++i)
        many += QStringLiteral("<p>x</p>");
    EXPECT_FALSE(PasteReader::fromHTML(many, {}, &refused)) << "the plain text offered beside it is read";
    // The full message is compared, so changing maxBlocks or the grouping of its digits also means
    // changing this text.
    EXPECT_EQ(refused, QStringLiteral("Couldn't import the pasted text: it is larger than 50,000 paragraphs. It came "
                                      "in as plain text."));

    refused.clear();
    // The filler alone is as long as the limit, so the heading and list in front push the text
    // past it. Those would show up as structure if the text were still read as Markdown.
    const QString markdown =
        QStringLiteral("# Title\n\n- one\n- two\n\n") + QString(MarkdownImport::maxInputLength, QLatin1Char('a'));
    const PasteReader::Result plain = PasteReader::fromText(markdown, true, &refused);
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Couldn't import the pasted text: it is larger than "))) << refused.toStdString();
    ASSERT_FALSE(plain.blocks.empty());
    EXPECT_FALSE(plain.blocks.front().kind.isHeading()) << "kept as the text it is";

    // Cleared so that the earlier message can't be mistaken for one from this call, which stays
    // under the limit and must leave it empty.
    refused.clear();
    EXPECT_TRUE(PasteReader::fromText(QStringLiteral("# Title\n\n- one\n- two\n"), true, &refused).blocks.front().kind.isHeading());
    EXPECT_TRUE(refused.isEmpty());
}

TEST(PasteReader, SanitizedSplitsLineFeedsInsideRunsAndCells)
{
    Block cellTable = table("a\nb\n");
    // The line feed is put into the cell directly, because in tab separated text it would start a
    // new row.
    cellTable.kind.tableData()->rows[0][0].paragraphs = {{run(QStringLiteral("x\ny"), MarkSet::bold)}};
    const auto out = PasteReader::sanitized({runs({run(QStringLiteral("p\nq"), MarkSet::italic)}), cellTable});
    EXPECT_EQ(tovra::blocks_testing::dump({out[0]}),
              tovra::blocks_testing::dump({runs({run("p", MarkSet::italic), Inline::hardBreak(), run("q", MarkSet::italic)})}));
    const auto &cell = out[1].kind.tableData()->rows[0][0].paragraphs[0];
    // "x", the break and "y" make three runs, and the part after the break keeps its bold mark.
    ASSERT_EQ(cell.size(), 3u);
    EXPECT_TRUE(cell[1].isHardBreak());
    EXPECT_EQ(cell[2].marks, MarkSet::bold);

    // In a code block a line feed is part of the text, so it must not turn into a hard break.
    Block code;
    code.kind = BlockKind::codeBlock();
    code.inlines = {run(QStringLiteral("a\nb\n")), run(QString())};
    const auto kept = PasteReader::sanitized({code});
    ASSERT_EQ(kept[0].inlines.size(), 1u) << "code keeps its line feeds and drops empty runs";
    EXPECT_EQ(kept[0].inlines[0].text, "a\nb\n");
    EXPECT_EQ(PasteReader::sanitized({runs({run("a"), run("b")})})[0].inlines.size(), 1u) << "alike runs join";
}
