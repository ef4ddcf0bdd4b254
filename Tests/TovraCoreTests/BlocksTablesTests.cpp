/*
 * Checks tables and their cells: how normalized() brings spans, widths, formulas, alignments and
 * lines into range, how a cell is read and written as blocks, and how copies of a table share
 * rows. A cell holds its paragraphs next to `alignments` and `lines`, matched by index, so several
 * cases give these lists unequal lengths on purpose. Limits are tested with values on or just past
 * the edge. The sharing test writes to a copy in many ways and each time compares the source with
 * a newly built table.
 */
#include "TovraCore/Blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tovra;

namespace {

// Stores the spans as given, zero and negative ones included, so that normalized() has something
// to clamp.
TableCell tableCell(std::int64_t colspan, std::int64_t rowspan = 1)
{
    TableCell c;
    c.colspan = colspan;
    c.rowspan = rowspan;
    return c;
}

// Default cells span one column each, so the count is also the width of the row.
std::vector<TableCell> cells(std::size_t count) { return std::vector<TableCell>(count); }

// Collects the colspan of each cell from left to right, so that a whole row can be compared with a
// list of numbers.
std::vector<std::int64_t> rowSpans(const std::vector<TableCell> &row)
{
    std::vector<std::int64_t> out;
    for (const auto &c : row)
        out.push_back(c.colspan);
    return out;
}

Block tableBlock(BlockKind kind, const QString &text, std::optional<ListContext> list = std::nullopt)
{
    Block b;
    b.kind = std::move(kind);
    if (!text.isEmpty())
        b.inlines = {Inline::run(text)};
    b.list = std::move(list);
    return b;
}

} // namespace

TEST(TableData, EmptyAndColumnCount)
{
    // A size of 0 by 0 is raised to one row with one cell, and that cell is a header because it
    // lies in the first row.
    const TableData one = TableData::empty(0, 0);
    ASSERT_EQ(one.rows.size(), 1u);
    ASSERT_EQ(one.rows[0].size(), 1u);
    EXPECT_TRUE(one.rows[0][0].header);

    const TableData grid = TableData::empty(3, 2);
    ASSERT_EQ(grid.rows.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        ASSERT_EQ(grid.rows[r].size(), 2u);
        for (const TableCell &c : grid.rows[r]) {
            EXPECT_EQ(c.header, r == 0);
            // An empty cell made by empty() must equal one made from empty text, or tables built
            // in the two ways would compare as different.
            EXPECT_EQ(c, TableCell::withText(QString(), r == 0));
        }
    }

    // Columns are counted by adding up spans, not cells: the first row has two cells, 1 + 2 = 3,
    // and the second has three of width 1, also 3.
    EXPECT_EQ(TableData({{tableCell(1), tableCell(2)}, {tableCell(1), tableCell(1), tableCell(1)}}).columnCount(), 3);
    EXPECT_EQ(TableData().columnCount(), 0);
}

TEST(TableData, NormalizesRowsAndSpans)
{
    struct Case {
        const char *name;
        // A row may span at most 100 columns and is cut at the first cell that does not fit. 60 +
        // 50 = 110, so the 50 goes. After a 150 the following 1 is not kept either, which leaves
        // the row empty and drops it. Spans are raised to at least 1 before adding: 0, -4 and 99
        // become 1, 1 and 99, a total of 101, so the 99 goes.
        std::vector<TableCell> row;
        std::vector<std::int64_t> keptSpans; // empty: the row is dropped
    } cases[] = {
        {"101 single cells keep 100", cells(101), std::vector<std::int64_t>(100, 1)},
        {"first cell too wide drops the row", {tableCell(150), tableCell(1)}, {}},
        {"60 then 50 keeps the first", {tableCell(60), tableCell(50)}, {60}},
        {"spans clamped before summing", {tableCell(0), tableCell(-4), tableCell(99)}, {1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The second row keeps the table from running empty. Without it, a dropped row would be
        // replaced by a default one and the size could not show the loss.
        const TableData normal = TableData({c.row, {tableCell(1)}}).normalized();
        if (c.keptSpans.empty()) {
            ASSERT_EQ(normal.rows.size(), 1u);
        } else {
            ASSERT_EQ(normal.rows.size(), 2u);
            EXPECT_EQ(rowSpans(normal.rows[0]), c.keptSpans);
        }
    }

    // Row spans are limited to 1 through 1000: 5000 comes down to 1000 and 0 goes up to 1.
    const TableData clamped = TableData({{tableCell(1, 5000), tableCell(1, 0)}}).normalized();
    EXPECT_EQ(clamped.rows[0][0].rowspan, 1000);
    EXPECT_EQ(clamped.rows[0][1].rowspan, 1);

    std::vector<std::vector<TableCell>> many(1500, cells(1));
    EXPECT_EQ(TableData(many).normalized().rows.size(), 1000u);

    // Rows without cells are dropped. A table left with no rows gets one default cell, which is
    // not a header, unlike the single cell of empty(0, 0).
    const TableData allEmpty = TableData({{}, {}}).normalized();
    EXPECT_EQ(allEmpty, TableData({{TableCell()}}));
    EXPECT_EQ(TableData().normalized(), TableData({{TableCell()}}));
}

TEST(TableData, NormalizesWidthsFormulasAndAlignments)
{
    struct WidthCase {
        std::vector<std::int64_t> widths;
        bool kept;
    } widthCases[] = {{{120, 80}, true}, {{120}, false}, {{120, 0}, false}, {{120, 20000}, false}};
    // Widths are kept or discarded as a whole. The cell spans two columns, so the list needs two
    // entries, and one entry out of range, here 0 or 20000, loses the good 120 as well.
    for (const auto &c : widthCases) {
        TableCell wide = tableCell(2);
        wide.colwidth = c.widths;
        EXPECT_EQ(TableData({{wide}}).normalized().rows[0][0].colwidth.has_value(), c.kept);
    }

    struct FormulaCase {
        QString formula;
        bool kept;
    } formulaCases[] = {{QStringLiteral("=1+2"), true},
                        {QStringLiteral("="), false},
                        {QStringLiteral("1+2"), false},
                        {QStringLiteral("=1\n+2"), false},
                        {QStringLiteral("=") + QString(1999, u'1'), true},
                        {QStringLiteral("=") + QString(2000, u'1'), false},
                        {QStringLiteral("=A1\u2028"), false}};
    // A formula needs "=" with something after it and no line break, where U+2028, the line
    // separator, counts as a break. The length limit includes the sign: 1 + 1999 = 2000 characters
    // pass and 1 + 2000 = 2001 do not.
    for (const auto &c : formulaCases) {
        // Shortens the 2000-character formulas so that a failure message stays readable.
        SCOPED_TRACE(c.formula.left(20).toStdString());
        TableCell f;
        f.formula = c.formula;
        EXPECT_EQ(TableData({{f}}).normalized().rows[0][0].formula.has_value(), c.kept);
    }

    TableCell aligned;
    aligned.paragraphs = {{}, {}, {}};
    // One alignment for three paragraphs: the list is filled up with empty entries to match.
    aligned.alignments = {TextAlignment::right};
    EXPECT_EQ(TableData({{aligned}}).normalized().rows[0][0].alignments,
              (std::vector<std::optional<TextAlignment>>{TextAlignment::right, std::nullopt, std::nullopt}));
    // A list in which no entry sets an alignment says nothing and becomes empty, so it equals that
    // of a cell that never had one.
    aligned.alignments = {std::nullopt, std::nullopt};
    EXPECT_TRUE(TableData({{aligned}}).normalized().rows[0][0].alignments.empty());
    aligned.paragraphs = {{}};
    // The second entry has no paragraph and is cut off. The entry left over is unset, yet the list
    // keeps it and does not become empty as in the case above.
    aligned.alignments = {std::nullopt, TextAlignment::center};
    EXPECT_EQ(TableData({{aligned}}).normalized().rows[0][0].alignments,
              (std::vector<std::optional<TextAlignment>>{std::nullopt}));
}

TEST(TableData, NormalizesRichCellsThroughTheirBlocks)
{
    const ListLevel quote(ListKind::quote(), QStringLiteral("Q"));
    const ListLevel bullet(ListKind::bullet(), QStringLiteral("B"));
    // The arguments are header, colspan, rowspan, colwidth, paragraphs, alignments, formula and
    // lines. Each line describes the paragraph at the same index, so "Title" is the heading and
    // "quoted" the list line.
    TableCell rich(false, 1, 1, std::nullopt, {{Inline::run(QStringLiteral("Title"))}, {Inline::run(QStringLiteral("quoted"))}},
                   {}, QStringLiteral("=1"),
                   {CellLine{BlockKind::heading(2)}, CellLine{BlockKind::paragraph(), ListContext{{bullet, quote}}}});
    const TableCell normal = TableData({{rich}}).normalized().rows[0][0];
    // The heading becomes a paragraph; the quote level goes and the line continues the bullet item.
    ASSERT_EQ(normal.lines.size(), 2u);
    EXPECT_TRUE(normal.lines[0].isPlain());
    EXPECT_EQ(normal.lines[1].kind, BlockKind::paragraph());
    ASSERT_TRUE(normal.lines[1].list);
    EXPECT_EQ(normal.lines[1].list->levels.size(), 1u);
    EXPECT_EQ(normal.lines[1].list->levels[0].kind, ListKind::bullet());
    // The second line is still a list item, so the cell stays rich, and a rich cell holds no
    // formula.
    EXPECT_EQ(normal.formula, std::nullopt);

    TableCell plainLines = rich;
    // Lines that are all plain paragraphs carry no information and are emptied. The cell is then
    // not rich, and its formula survives.
    plainLines.lines = {CellLine::paragraph()};
    plainLines.formula = QStringLiteral("=1");
    const TableCell plain = TableData({{plainLines}}).normalized().rows[0][0];
    EXPECT_TRUE(plain.lines.empty());
    EXPECT_EQ(plain.formula, QStringLiteral("=1"));
}

TEST(TableCell, ConstructorInvariantsAndAccessors)
{
    // The constructor tidies its input without normalized(): no paragraphs become one empty
    // paragraph, and a list of unset alignments or of plain lines becomes empty.
    const TableCell c(false, 1, 1, std::nullopt, {}, {std::nullopt}, std::nullopt, {CellLine::paragraph()});
    EXPECT_EQ(c.paragraphs, (std::vector<std::vector<Inline>>{{}}));
    EXPECT_TRUE(c.alignments.empty());
    EXPECT_TRUE(c.lines.empty());
    EXPECT_FALSE(c.isRich());

    const ListLevel bullet(ListKind::bullet(), QStringLiteral("B"));
    // Three paragraphs but one line. Indexes past the end of `lines` read as plain paragraphs, so
    // blocks() still returns one block per paragraph and only the first is in a list.
    TableCell shortLines(false, 1, 1, std::nullopt, {{}, {}, {}}, {}, std::nullopt,
                         {CellLine{BlockKind::paragraph(), ListContext{{bullet}}}});
    EXPECT_TRUE(shortLines.isRich());
    EXPECT_EQ(shortLines.line(2), CellLine::paragraph());
    const auto blocks = shortLines.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(blocks[0].list.has_value());
    EXPECT_FALSE(blocks[1].list.has_value());
    EXPECT_FALSE(blocks[2].list.has_value());
}

TEST(TableCell, ReadsCodeLinesWithoutAlignment)
{
    // The first paragraph has an alignment, but its line makes it a code block, which takes none,
    // so reading leaves it out. The second keeps its own entry, `right`, which shows that the
    // indexes do not shift.
    TableCell c(false, 1, 1, std::nullopt, {{Inline::run(QStringLiteral("x"))}, {Inline::run(QStringLiteral("y"))}},
                {TextAlignment::center, TextAlignment::right}, std::nullopt,
                {CellLine{BlockKind::codeBlock(QStringLiteral("js"))}, CellLine::paragraph()});
    const auto blocks = c.blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].kind, BlockKind::codeBlock(QStringLiteral("js")));
    EXPECT_EQ(blocks[0].textAlign, std::nullopt);
    EXPECT_EQ(blocks[1].textAlign, TextAlignment::right);
}

TEST(TableCell, WritingBlocks)
{
    const ListLevel bullet(ListKind::bullet(), QStringLiteral("B"));

    TableCell c = TableCell::withText(QStringLiteral("1"));
    c.formula = QStringLiteral("=1");
    // A heading is stored as a plain paragraph, so neither block needs an entry in `lines` and the
    // cell's formula stays.
    Block heading = tableBlock(BlockKind::heading(1), QStringLiteral("H"));
    heading.anchorID = QStringLiteral("a");
    c.setBlocks({heading, tableBlock(BlockKind::paragraph(), QStringLiteral("p"))});
    EXPECT_EQ(c.paragraphs.size(), 2u);
    EXPECT_TRUE(c.lines.empty());
    EXPECT_EQ(c.formula, QStringLiteral("=1"));

    // A list item does need a line, which makes the cell rich and clears the formula.
    c.setBlocks({tableBlock(BlockKind::paragraph(), QStringLiteral("item"), ListContext{{bullet}})});
    EXPECT_EQ(c.paragraphs.size(), 1u);
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0].list->levels[0].kind, ListKind::bullet());
    EXPECT_EQ(c.formula, std::nullopt);

    ImageAttributes picture;
    picture.resourceID = QStringLiteral("r");
    picture.alt = QStringLiteral("A dog");
    // A cell cannot hold an image, so its alternative text takes its place. Without such text one
    // empty paragraph remains.
    c.setBlocks({Block{BlockKind::image(picture)}});
    EXPECT_EQ(c.paragraphs, (std::vector<std::vector<Inline>>{{Inline::run(QStringLiteral("A dog"))}}));
    picture.alt.reset();
    c.setBlocks({Block{BlockKind::image(picture)}});
    EXPECT_EQ(c.paragraphs, (std::vector<std::vector<Inline>>{{}}));

    // Writing no blocks still leaves one paragraph, because a cell is never without one. The lines
    // of earlier writes must be gone too.
    c.setBlocks({});
    EXPECT_EQ(c.paragraphs, (std::vector<std::vector<Inline>>{{}}));
    EXPECT_TRUE(c.lines.empty());
}

TEST(TableCell, CellBlockKeepsOnlyItemLevels)
{
    const ListLevel bullet(ListKind::bullet(), QStringLiteral("B"));
    const ListLevel task(ListKind::task(), QStringLiteral("T"));
    const ListLevel quote(ListKind::quote(), QStringLiteral("Q"));
    struct Case {
        const char *name;
        // Bullet and task levels are kept and quotes removed. With the quote outside, the bullet
        // was already innermost and the block still starts its item. With the quote inside, the
        // block did not start the bullet's item, so it must become a continuation; otherwise
        // removing the quote would turn it into an item of its own. The checked state passes
        // through, and a context with no level left becomes no list at all.
        ListContext in;
        std::optional<ListContext> out;
    } cases[] = {
        {"only a quote", ListContext{{quote}}, std::nullopt},
        {"all levels kept", ListContext{{bullet, task}, false, true}, ListContext{{bullet, task}, false, true}},
        {"quote outside the item", ListContext{{quote, bullet}, false, true}, ListContext{{bullet}, false, true}},
        {"quote inside the item", ListContext{{bullet, quote}, false, true}, ListContext{{bullet}, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a caption with every extra set: the kind, anchor and fold are replaced or
        // cleared, while the alignment comes through.
        Block in = tableBlock(BlockKind::caption(), QStringLiteral("t"), c.in);
        in.anchorID = QStringLiteral("x");
        in.collapsed = true;
        in.textAlign = TextAlignment::center;
        const Block out = TableCell::cellBlock(in);
        EXPECT_EQ(out.kind, BlockKind::paragraph());
        EXPECT_EQ(out.anchorID, std::nullopt);
        EXPECT_FALSE(out.collapsed);
        EXPECT_EQ(out.textAlign, TextAlignment::center);
        EXPECT_EQ(out.list, c.out);
    }

    // A table inside a cell is flattened to its text, in one run that contains the line break. A
    // divider has no text and gives no runs.
    TableData nested = TableData({{TableCell::withText(QStringLiteral("a")), TableCell::withText(QStringLiteral("b"))}});
    const Block flattened = TableCell::cellBlock(Block{BlockKind::table(nested)});
    EXPECT_EQ(flattened.inlines, (std::vector<Inline>{Inline::run(QStringLiteral("a\nb"))}));
    EXPECT_EQ(TableCell::cellBlock(Block{BlockKind::divider()}).inlines, std::vector<Inline>{});
}

TEST(TableData, PlainText)
{
    const TableData t({{TableCell::withText(QStringLiteral("a")), TableCell::withText(QStringLiteral("b"))},
                       {TableCell::withText(QStringLiteral("c")), TableCell::withText(QStringLiteral("d"))}});
    // Cells and rows are joined by the same newline, so the text does not show where a row ends.
    EXPECT_EQ(t.plainText(), QStringLiteral("a\nb\nc\nd"));
    const TableData withEmpty({{TableCell(), TableCell::withText(QStringLiteral("x"))}});
    // An empty cell still counts in the joining: "" + "\n" + "x".
    EXPECT_EQ(withEmpty.plainText(), QStringLiteral("\nx"));
    TableCell lines(false, 1, 1, std::nullopt, {{Inline::run(QStringLiteral("1")), Inline::hardBreak()}, {}});
    // The first newline is the hard break and the second separates the two paragraphs, the last of
    // which is empty.
    EXPECT_EQ(lines.plainText(), QStringLiteral("1\n\n"));
}

// Copies share their rows; a write copies only the row it touches, so the other table never
// sees it, and rows shared between versions keep their hashes.
TEST(TableData, CopiesShareRowsAndWriteOneRow)
{
    TableData original = TableData::empty(3, 2);
    TableData copy = original;
    for (std::size_t r = 0; r < 3; ++r)
        EXPECT_TRUE(copy.rows.sharesRow(r, original.rows, r));
    // Taken before the write, so that a row hash kept too long would show up in the comparisons
    // that follow.
    const std::size_t before = original.hash();

    copy.rows[1][0] = TableCell::withText(QStringLiteral("x"));
    EXPECT_TRUE(original.rows[1][0].plainText().isEmpty()) << "the original is untouched";
    EXPECT_FALSE(copy.rows.sharesRow(1, original.rows, 1));
    EXPECT_TRUE(copy.rows.sharesRow(0, original.rows, 0));
    EXPECT_TRUE(copy.rows.sharesRow(2, original.rows, 2));
    EXPECT_NE(copy, original);
    EXPECT_NE(copy.hash(), before);
    EXPECT_EQ(original.hash(), before);
    copy.rows[1][0] = TableCell();
    EXPECT_EQ(copy, original) << "equal without sharing";
    EXPECT_EQ(copy.hash(), before) << "a row written to forgets its hash";

    // Every way of writing reaches only this table.
    struct Case {
        const char *name;
        // Each function must really change the table, as the loop also expects the result to
        // differ from the source.
        std::function<void(TableData &)> write;
    };
    const Case cases[] = {
        {"iterating", [](TableData &t) { for (auto &row : t.rows) row[0].header = !row[0].header; }},
        {"front and back", [](TableData &t) { t.rows.front()[0].colspan = 2; t.rows.back()[1].rowspan = 2; }},
        {"at", [](TableData &t) { t.rows.at(2).pop_back(); }},
        {"sorting rows", [](TableData &t) {
             // Gives the last row a text to sort by; while all first cells are empty, sorting has
             // nothing to reorder. The comparison is descending, so this row moves to the front.
             t.rows[2][0] = TableCell::withText(QStringLiteral("a"));
             std::sort(t.rows.begin(), t.rows.end(),
                       [](const auto &a, const auto &b) { return a[0].plainText() > b[0].plainText(); });
         }},
        {"inserting and erasing", [](TableData &t) {
             t.rows.insert(t.rows.begin() + 1, cells(4));
             // Asks for begin() again, since the insertion may have invalidated earlier iterators.
             t.rows.erase(t.rows.begin());
         }},
        {"resizing", [](TableData &t) { t.rows.resize(5, cells(1)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TableData kept = TableData::empty(3, 2);
        TableData written = kept;
        c.write(written);
        // Compares with a newly built table instead of `written`, so a write that reached both
        // tables would not go unnoticed.
        EXPECT_EQ(kept, TableData::empty(3, 2));
        EXPECT_NE(written, kept);
        EXPECT_EQ(written.hash(), TableData(written).hash());
    }
    TableData moved = TableData::empty(3, 2);
    // Erasing the range from the second row to the end must leave just the header row.
    moved.rows.erase(moved.rows.begin() + 1, moved.rows.end());
    EXPECT_EQ(moved.rows.size(), 1u);
    EXPECT_TRUE(moved.rows[0][0].header);
}

TEST(TableData, MapInlinesRewritesEveryRunAndKeepsTheRest)
{
    TableCell rich = TableCell::withText(QStringLiteral("b"));
    rich.paragraphs.push_back({Inline::run(QStringLiteral("c")), Inline::hardBreak()});
    rich.alignments = {std::nullopt, TextAlignment::right};
    rich.formula = QStringLiteral("=A1");
    // The second row holds one empty cell and therefore no runs; the sharing check below depends
    // on it.
    const TableData table({{TableCell::withText(QStringLiteral("a")), rich}, {TableCell()}});
    const TableData bold = table.mapInlines([](const Inline &run) {
        Inline out = run;
        // Passes hard breaks through unmarked, so the result can be checked for a break in the
        // same place.
        if (!run.isHardBreak())
            out.marks = MarkSet::bold;
        return out;
    });
    EXPECT_EQ(bold.rows[0][1].paragraphs[1][0].marks, MarkSet::bold);
    EXPECT_TRUE(bold.rows[0][1].paragraphs[1][1].isHardBreak());
    EXPECT_EQ(bold.rows[0][1].alignments, rich.alignments);
    EXPECT_EQ(bold.rows[0][1].formula, rich.formula);
    EXPECT_TRUE(bold.rows.sharesRow(1, table.rows, 1)) << "a row without runs stays shared";
    EXPECT_EQ(table.rows[0][0].paragraphs[0][0].marks, MarkSet()) << "the source is untouched";
}
