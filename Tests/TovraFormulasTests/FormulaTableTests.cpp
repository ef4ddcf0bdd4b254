/*
 * Tests formulas as part of a table with styled cells: computing and showing results, setting a
 * formula, moving, sorting and pasting cells, and describing a cell in words. Most tests build a
 * small table from strings, run one operation and compare the cells as text. Operations return a
 * new table, or nothing when the request cannot be carried out, so the input stays available for
 * comparison. One test runs random edits to check that recomputing only the affected cells agrees
 * with computing the whole table. The spoken phrases and error explanations used in the labels are
 * checked at the end.
 */
#include "FormulaTestSupport.h"

#include "TovraFormulas/FormulaSpoken.h"
#include "TovraFormulas/FormulaTable.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

namespace TF = TableFormulas;
const FormulaConventions &enTable = FormulaConventions::english();

// A table of plain cells; texts beginning with "=" become formula cells (not yet computed).
TableData makeTable(const std::vector<std::vector<QString>> &rows, bool headerRow = false)
{
    TableData t;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<TableCell> row;
        for (const QString &text : rows[r]) {
            // A formula cell starts with empty text, so a result appears in it only after a
            // recompute. Header marking applies to the first row alone.
            TableCell c = TableCell::withText(text.startsWith(QLatin1Char('=')) ? QString() : text, headerRow && r == 0);
            if (text.startsWith(QLatin1Char('=')))
                c.formula = text;
            row.push_back(c);
        }
        t.rows.push_back(row);
    }
    return t;
}

// Writes a formula cell as its formula, an arrow and the text shown, so one comparison covers both
// the rewritten formula and its result.
std::vector<QStringList> texts(const TableData &t)
{
    std::vector<QStringList> out;
    for (const auto &row : t.rows) {
        QStringList r;
        for (const TableCell &c : row)
            r << (c.formula ? *c.formula + QStringLiteral("→") + c.plainText() : c.plainText());
        out.push_back(r);
    }
    return out;
}

// A new result takes the style of the first run.
TEST(FormulaTable, ShowingKeepsStyle)
{
    TextColors red(QStringLiteral("#FF0000"), std::nullopt);
    TableCell cell;
    cell.formula = QStringLiteral("=1");
    // One paragraph of two runs, where only the first is bold, red and linked. Together they read
    // "older", which the last check relies on.
    cell.paragraphs = {{Inline::run(QStringLiteral("old"), MarkSet::bold, QStringLiteral("https://x.example"), red),
                        Inline::run(QStringLiteral("er"))}};
    cell.alignments = {TextAlignment::right, TextAlignment::center};
    // The line break in the result becomes a hard break inside one paragraph. Bold and red carry
    // over to both parts, but the link is dropped.
    const TableCell shown = TF::showing(cell, QStringLiteral("a\nb"));
    ASSERT_EQ(shown.paragraphs.size(), 1u);
    const auto &p = shown.paragraphs[0];
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], Inline::run(QStringLiteral("a"), MarkSet::bold, std::nullopt, red));
    EXPECT_TRUE(p[1].isHardBreak());
    EXPECT_EQ(p[2], Inline::run(QStringLiteral("b"), MarkSet::bold, std::nullopt, red));
    // One paragraph is left, so the second alignment goes.
    EXPECT_EQ(shown.alignments, (std::vector<std::optional<TextAlignment>>{TextAlignment::right}));
    EXPECT_EQ(shown.formula, cell.formula);
    // The text already shown leaves the cell as it is, runs included.
    EXPECT_EQ(TF::showing(cell, QStringLiteral("older")), cell);
}

TEST(FormulaTable, RecomputeAndSetting)
{
    TableData t = makeTable({{"1", "2", "=A1+B1"}});
    t.rows[0][0].paragraphs = {{Inline::run(QStringLiteral("1"), MarkSet::italic)}};
    const TableData plain = makeTable({{"1", "2"}});
    // A table without formulas comes back equal.
    EXPECT_EQ(TF::recomputingFormulas(plain, enTable), plain);
    EXPECT_EQ(texts(TF::recomputingFormulas(t, enTable))[0], (QStringList{"1", "2", "=A1+B1→3"}));

    // B1 now reads C1, which already reads B1, so both show the cycle and not just the edited
    // cell.
    TableData shown = TF::settingFormula(t, FormulaCommit::formula(QStringLiteral("=C1*2")), 0, 1, enTable);
    EXPECT_EQ(texts(shown)[0], (QStringList{"1", "=C1*2→#CYCLE!", "=A1+B1→#CYCLE!"}));
    // Typing plain text removes the formula from the cell, and C1, which adds that text to a
    // number, is updated in the same call.
    TableData fixed = TF::settingFormula(t, FormulaCommit::text(QStringLiteral("a\nb")), 0, 1, enTable);
    EXPECT_FALSE(fixed.rows[0][1].formula);
    EXPECT_EQ(fixed.rows[0][1].paragraphs[0],
              (std::vector<Inline>{Inline::run(QStringLiteral("a")), Inline::hardBreak(), Inline::run(QStringLiteral("b"))}));
    EXPECT_EQ(texts(fixed)[0][2], QStringLiteral("=A1+B1→#VALUE!"));

    // The cell shows 42 before it is cleared, so this proves that the old result goes together
    // with the formula.
    TableData computed = TF::recomputingFormulas(makeTable({{"=42"}}), enTable);
    TableData cleared = TF::settingFormula(computed, FormulaCommit::cleared(), 0, 0, enTable);
    EXPECT_FALSE(cleared.rows[0][0].formula);
    EXPECT_EQ(cleared.rows[0][0].plainText(), QString());
    // A formula that is too long and a place outside the table both leave everything as it was.
    // The table has not been computed yet, so equality also shows that no recompute took place.
    EXPECT_EQ(TF::settingFormula(t, FormulaCommit::tooLong(), 0, 1, enTable), t);
    EXPECT_EQ(TF::settingFormula(t, FormulaCommit::text(QStringLiteral("x")), 3, 0, enTable), t);
    EXPECT_EQ(TF::settingFormula(t, FormulaCommit::text(QStringLiteral("x")), 0, 9, enTable), t);
}

TEST(FormulaTable, OnlyWhatAnEditReachesGivesTheFullResult)
{
    // Random tables of numbers, texts and formulas reading cells, ranges and each other
    // (cycles and errors too); after each random edit of one cell, recomputing only what
    // it reaches, with the input kept between edits, must show what a full recompute shows.
    std::uint32_t seed = 5;
    // A small generator of its own keeps the sequence independent of the standard library's
    // distributions. The unsigned arithmetic wraps by definition, and the shift drops the low
    // bits, which repeat soonest in this kind of generator.
    const auto next = [&](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const auto cellName = [&](int rows, int columns) {
        // Rows are drawn from 0 and named from 1, so the cell always lies inside the table.
        return FormulaAddress::columnName(int(next(std::uint32_t(columns)))) + QString::number(1 + next(std::uint32_t(rows)));
    };
    const auto randomText = [&](int rows, int columns) -> QString {
        // Six of nine outcomes are blanks, words and formulas. The rest are numbers from -50 to
        // 149, about a third of them with .25 added.
        switch (next(9)) {
        case 0: return QString();
        case 1: return QStringLiteral("word");
        case 2: return QStringLiteral("=") + cellName(rows, columns) + QStringLiteral("+1");
        case 3: return QStringLiteral("=SUM(") + cellName(rows, columns) + QLatin1Char(':') + cellName(rows, columns) + QLatin1Char(')');
        case 4: return QStringLiteral("=") + cellName(rows, columns) + QLatin1Char('/') + cellName(rows, columns);
        case 5: return QStringLiteral("=AVERAGE(") + cellName(rows, columns) + QLatin1Char(',') + cellName(rows, columns) + QLatin1Char(')');
        default: return QString::number(int(next(200)) - 50) + (next(3) == 0 ? QStringLiteral(".25") : QString());
        }
    };
    for (int round = 0; round < 60; ++round) {
        // Between 2 and 6 rows and 2 and 5 columns: small enough that formulas often read each
        // other.
        const int rows = 2 + int(next(5)), columns = 2 + int(next(4));
        std::vector<std::vector<QString>> cells(static_cast<size_t>(rows), std::vector<QString>(static_cast<size_t>(columns)));
        for (auto &row : cells)
            for (QString &c : row)
                c = randomText(rows, columns);
        FormulaInput input;
        // Also fills the input that the edits below reuse.
        TableData shown = TF::recomputingFormulas(makeTable(cells), enTable, &input);
        for (int step = 0; step < 25; ++step) {
            const int r = int(next(std::uint32_t(rows))), i = int(next(std::uint32_t(columns)));
            const QString text = randomText(rows, columns);
            TableData edited = shown;
            // Two ways to edit: through a commit, as when typing, or by replacing the cell
            // directly and then naming its position as changed. The second puts in a plain 7 where
            // the text is a formula, so it also covers a formula that disappears.
            if (next(2) == 0) {
                edited = TF::settingFormula(shown, FormulaEditing::commit(text, enTable), r, i, enTable, true, &input);
            } else {
                TableCell cell = TableCell::withText(text.startsWith(QLatin1Char('=')) ? QStringLiteral("7") : text);
                edited.rows[size_t(r)][size_t(i)] = cell;
                edited = TF::recomputingAffected(std::move(edited), enTable, {{r, i}}, &input);
            }
            // Computed without the kept input, so a stale entry there shows up as a difference.
            const TableData full = TF::recomputingFormulas(edited, enTable);
            ASSERT_EQ(texts(edited), texts(full)) << "round " << round << " step " << step << " cell " << r << "," << i
                                                  << " typed " << text.toStdString();
            // The next step builds on this result, so the kept input has to stay in step with the
            // table through all 25 edits.
            shown = edited;
        }
    }
}

TEST(FormulaTable, OneCellAloneAndNothingAffected)
{
    // C1 divides by zero, D1 reads C1 and D2 reads D1. A2 reads itself and has no link to the
    // others.
    const TableData t = TF::recomputingFormulas(makeTable({{"1", "0", "=A1/B1", "=C1+1"}, {"=A2", "", "", "=D1*2"}}), enTable);
    const FormulaInput input = TF::formulaInput(t);
    const auto cell = Formulas::evaluateCell(input, enTable, 0, 3);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->display, QStringLiteral("#DIV/0!")) << "what it reads is evaluated on the way";
    EXPECT_FALSE(Formulas::evaluateCell(input, enTable, 0, 0)) << "not a formula";
    EXPECT_FALSE(Formulas::evaluateCell(input, enTable, 5, 0)) << "outside the table";
    EXPECT_EQ(TF::formulaError(t, 0, 3, enTable)->code, FormulaErrorCode::divisionByZero);
    // A change in B1 reaches C1, then D1 and then D2. The cycle in A2 is left out, and the changed
    // cell itself is not listed since it holds no formula.
    const auto reached = Formulas::recomputeAffected(input, enTable, {{0, 1}});
    std::vector<std::pair<int, int>> cells;
    for (const FormulaCellResult &r : reached)
        cells.emplace_back(r.row, r.index);
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 2}, {0, 3}, {1, 3}})) << "readers of readers, not the rest";
    EXPECT_TRUE(Formulas::recomputeAffected(input, enTable, {{1, 2}}).empty()) << "a cell nobody reads";
}

TEST(FormulaTable, Queries)
{
    // The column A2:A3 holds a 0 and a division by it, while column B holds a working sum and a
    // formula that is itself an error.
    TableData t = TF::recomputingFormulas(makeTable({{"Rate", "Total"}, {"0", "=SUM(A2:A2)"}, {"=1/A2", "=#REF!"}}, true), enTable);
    EXPECT_EQ(TF::headerRowCount(t), 1);
    EXPECT_EQ(TF::shownFormulaError(t.rows[2][0]), FormulaErrorCode::divisionByZero);
    EXPECT_EQ(TF::shownFormulaError(t.rows[2][1]), FormulaErrorCode::reference);
    // The same characters typed as plain text are not an error, because the cell has no formula.
    EXPECT_FALSE(TF::shownFormulaError(TableCell::withText(QStringLiteral("#REF!"))));
    EXPECT_EQ(TF::formulaError(t, 2, 0, enTable)->code, FormulaErrorCode::divisionByZero);
    // No error is reported for a formula that works, for a plain cell or for a row outside the
    // table.
    EXPECT_FALSE(TF::formulaError(t, 1, 1, enTable));
    EXPECT_FALSE(TF::formulaError(t, 1, 0, enTable));
    EXPECT_FALSE(TF::formulaError(t, 7, 0, enTable));
    EXPECT_EQ(TF::columnHeader(t, 1, 1), QStringLiteral("Total"));
    // The header row has no header above it, and a table without a header row has none to offer.
    EXPECT_FALSE(TF::columnHeader(t, 0, 1));
    EXPECT_FALSE(TF::columnHeader(makeTable({{"a", "b"}, {"c", "d"}}), 1, 1));
    // Row and index within the row equal the grid place here because no cell is merged.
    EXPECT_EQ(TF::gridPlace(t, 2, 1), (FormulaAddress::RowCol{2, 1}));
    EXPECT_FALSE(TF::gridPlace(t, 2, 5));
    EXPECT_TRUE(TF::hasFormulas(t));
    EXPECT_FALSE(TF::hasMergedCells(t));

    // The label gives the column header, the shown value and the formula in words.
    EXPECT_EQ(TF::formulaAccessibilityLabel(t, 1, 1, enTable), QStringLiteral("Total, 0, formula: sum of A2 to A2"));
    // An explanation of the error takes the place of both the value and the formula.
    EXPECT_EQ(TF::formulaAccessibilityLabel(t, 2, 0, enTable),
              QStringLiteral("Rate, error: The formula divides by zero (or by an empty cell)."));
    EXPECT_FALSE(TF::formulaAccessibilityLabel(t, 1, 0, enTable));
    // Without a header row the label starts with the value, and an empty result is read as
    // "empty".
    const TableData noHeader = TF::recomputingFormulas(makeTable({{"40", "2", "=A1+B1"}, {"", "", "=\"\""}}), enTable);
    EXPECT_EQ(TF::formulaAccessibilityLabel(noHeader, 0, 2, enTable), QStringLiteral("42, formula: A1 plus B1"));
    EXPECT_EQ(TF::formulaAccessibilityLabel(noHeader, 1, 2, enTable), QStringLiteral("empty, formula: \"\""));
}

TEST(FormulaTable, MovingRowsAndColumns)
{
    const TableData t = makeTable({{"1", "=A1*10"}, {"2", "=A2*10"}, {"3", "=SUM(A1:A2)"}});
    // The arguments are first row, count and destination. Staying in place, moving no rows and
    // ending past the last row (two rows at index 2 of three) are all refused, and the huge count
    // must not overflow when added to the start.
    EXPECT_FALSE(TF::movingRows(t, 2, 1, 2, enTable));
    EXPECT_FALSE(TF::movingRows(t, 0, 0, 1, enTable));
    EXPECT_FALSE(TF::movingRows(t, 0, 2, 2, enTable));
    EXPECT_FALSE(TF::movingRows(t, 1, 2147483647, 0, enTable));
    EXPECT_FALSE(TF::movingColumns(t, 1, 2147483647, 0, enTable));
    // The first row goes to the bottom, so A1 becomes A3 and A2 becomes A1. The sum keeps only the
    // row still inside its range and shows 2 instead of 3.
    const auto moved = TF::movingRows(t, 0, 1, 2, enTable);
    ASSERT_TRUE(moved);
    EXPECT_EQ(texts(*moved), (std::vector<QStringList>{{"2", "=A1*10→20"}, {"3", "=SUM(A1:A1)→2"}, {"1", "=A3*10→10"}}));

    // The second and third rows are shorter than the header. They are filled up with empty cells
    // so that the first column can move to the end in each row.
    TableData ragged = makeTable({{"H1", "H2", "H3"}, {"1"}, {"=A2+1", "x"}}, true);
    const auto columns = TF::movingColumns(ragged, 0, 1, 2, enTable);
    ASSERT_TRUE(columns);
    EXPECT_EQ(texts(*columns), (std::vector<QStringList>{{"H2", "H3", "H1"}, {"", "", "1"}, {"x", "", "=C2+1→2"}}));
    EXPECT_TRUE(columns->rows[1][0].header == false);
    // Here the header row is the short one, and the cell added to it has to be a header as well.
    TableData headerShort = makeTable({{"H1"}, {"1", "2"}}, true);
    const auto filled = TF::movingColumns(headerShort, 1, 1, 0, enTable);
    ASSERT_TRUE(filled);
    EXPECT_TRUE(filled->rows[0][0].header);
    EXPECT_TRUE(filled->rows[0][1].header);

    // A single merged cell is enough to refuse moving and sorting.
    TableData merged = t;
    merged.rows[0][0].colspan = 2;
    EXPECT_FALSE(TF::movingRows(merged, 0, 1, 1, enTable));
    EXPECT_FALSE(TF::movingColumns(merged, 0, 1, 1, enTable));
    EXPECT_FALSE(TF::sortingRows(merged, 0, true, enTable));
}

// Numbers come before texts and compare by value, so 9 precedes 10. Texts ignore case, and blanks
// stay last in both directions.
TEST(FormulaTable, Sorting)
{
    const TableData t = makeTable({{"10"}, {"9"}, {"apple"}, {""}, {"Banana"}});
    auto column = [](const TableData &table) {
        QStringList out;
        for (const auto &row : table.rows)
            out << row[0].plainText();
        return out;
    };
    EXPECT_EQ(column(*TF::sortingRows(t, 0, true, enTable)), (QStringList{"9", "10", "apple", "Banana", ""}));
    EXPECT_EQ(column(*TF::sortingRows(t, 0, false, enTable)), (QStringList{"Banana", "apple", "10", "9", ""}));
    // There is no second column to sort by.
    EXPECT_FALSE(TF::sortingRows(t, 1, true, enTable));

    // The header stays first, the total row stays last, and references follow their rows.
    const TableData totals = TF::recomputingFormulas(
        makeTable({{"N", "Double"}, {"3", "=A2*2"}, {"1", "=A3*2"}, {"2", "=A4*2"}, {"=SUM(A2:A4)", "=B2"}}, true), enTable);
    // The row holding 3 moves from row 2 to row 4, so the total row's =B2 becomes =B4 and still
    // shows 6. Its sum over A2:A4 covers the whole sorted block and keeps its range.
    const auto sorted = TF::sortingRows(totals, 0, true, enTable);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(texts(*sorted),
              (std::vector<QStringList>{{"N", "Double"}, {"1", "=A2*2→2"}, {"2", "=A3*2→4"}, {"3", "=A4*2→6"},
                                        {"=SUM(A2:A4)→6", "=B4→6"}}));
    // Already sorted: unchanged. A header and one body row: unchanged.
    EXPECT_EQ(*TF::sortingRows(*sorted, 0, true, enTable), *sorted);
    const TableData two = makeTable({{"H"}, {"1"}}, true);
    EXPECT_EQ(*TF::sortingRows(two, 0, true, enTable), two);
    // Summing down a column makes a total row. Summing across the row, as A1:C1 does, or a formula
    // that does not parse does not.
    EXPECT_TRUE(TF::isTotalRow(makeTable({{"=SUM(A:A)"}}).rows[0]));
    EXPECT_FALSE(TF::isTotalRow(makeTable({{"=SUM(A1:C1)", "=SUM(A1"}}).rows[0]));
}

TEST(FormulaTable, Pasting)
{
    // With 1000 rows and the paste starting at the last one, the second row of the block is
    // dropped instead of making the table longer.
    const TableData big = TableData::empty(1000, 3);
    CopiedTableCells block;
    block.rows = {{TableCell::withText(QStringLiteral("a")), TableCell::withText(QStringLiteral("b"))},
                  {TableCell::withText(QStringLiteral("c")), TableCell::withText(QStringLiteral("d"))}};
    const auto pasted = TF::pastingCells(big, block, 999, 0, enTable);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->rows.size(), 1000u);
    EXPECT_EQ(pasted->rows[999][0].plainText(), QStringLiteral("a"));
    // The same holds at 100 columns: only the first column of the block fits.
    const TableData wide = TableData::empty(2, 100);
    const auto edge = TF::pastingCells(wide, block, 0, 99, enTable);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->rows[0].size(), 100u);
    EXPECT_EQ(edge->rows[0][99].plainText(), QStringLiteral("a"));
    EXPECT_EQ(edge->rows[1][99].plainText(), QStringLiteral("c"));

    // Formulas shift by the paste offset; absolute references stay; off-sheet becomes #REF!.
    TableCell relative;
    relative.formula = QStringLiteral("=A1");
    TableCell absolute;
    absolute.formula = QStringLiteral("=$A$1");
    const TableData grid = TableData::empty(4, 4);
    // The two numbers are where the block was copied from, row 0 and column 1. Pasting at row 2
    // and column 3 shifts by two rows and two columns, so A1 becomes C3. The second cell lands in
    // a fifth column, which the table gains.
    const auto shifted = TF::pastingCells(grid, CopiedTableCells{{{relative, absolute}}, 0, 1}, 2, 3, enTable);
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->rows[2][3].formula, QStringLiteral("=C3"));
    EXPECT_EQ(shifted->rows[2][4].formula, QStringLiteral("=$A$1"));
    EXPECT_TRUE(shifted->rows[0][0].header);
    // The cell added to the header row by that growth is a header too.
    EXPECT_TRUE(shifted->rows[0][4].header);
    // Copied from row 3 and column 3 to the corner, the shift is -3 both ways and A1 falls off the
    // sheet.
    const auto off = TF::pastingCells(grid, CopiedTableCells{{{relative}}, 3, 3}, 0, 0, enTable);
    EXPECT_EQ(off->rows[0][0].formula, QStringLiteral("=#REF!"));
    EXPECT_EQ(off->rows[0][0].plainText(), QStringLiteral("#REF!"));

    // Pasting over a header cell keeps its header flag and widths.
    TableData widths = TableData::empty(2, 2);
    widths.rows[0][0].colwidth = std::vector<std::int64_t>{120};
    const auto kept = TF::pastingCells(widths, CopiedTableCells{{{TableCell::withText(QStringLiteral("z"))}}, 1, 1}, 0, 0, enTable);
    EXPECT_TRUE(kept->rows[0][0].header);
    EXPECT_EQ(kept->rows[0][0].colwidth, (std::vector<std::int64_t>{120}));

    // A block with a merged cell and a negative target row are refused.
    TableCell wideCell = TableCell::withText(QStringLiteral("w"));
    wideCell.colspan = 2;
    EXPECT_FALSE(TF::pastingCells(grid, CopiedTableCells{{{wideCell}}, 0, 0}, 0, 0, enTable));
    EXPECT_FALSE(TF::pastingCells(grid, block, -1, 0, enTable));
}

// Copying and importing both vet the text: a tab spoils a copy even when nothing shifts.
TEST(FormulaTable, CopiedAndImported)
{
    EXPECT_EQ(Formulas::copied(QStringLiteral("=A1"), 1, 1), QStringLiteral("=B2"));
    EXPECT_FALSE(Formulas::copied(QStringLiteral("=A1\t"), 0, 0));
    EXPECT_TRUE(Formulas::isUsableImported(QStringLiteral("=SUM(A1:A3)")));
    // An imported formula must have a body, start with "=", parse, and use known functions.
    for (const char *bad : {"=", "SUM(A1)", "=1\t+1", "=SUM((1)", "=FOO(1)"})
        EXPECT_FALSE(Formulas::isUsableImported(QLatin1String(bad))) << bad;
}

TEST(FormulaSpoken, PhrasesAndExplanations)
{
    struct Case {
        const char *formula;
        const char *spoken;
    };
    // The if/then/else wording needs all three arguments, otherwise the plain "if of" form is
    // used. A leading plus and $ marks are not spoken, an argument left out is read as "nothing",
    // and text that does not parse is repeated as written.
    const Case cases[] = {
        {"=SUM(A1:A3)", "sum of A1 to A3"},
        {"=IF(A1>10, 1, 2)", "if A1 is greater than 10 then 1 else 2"},
        {"=IF(A1)", "if of A1"},
        {"=+A1", "A1"},
        {"=-A1", "minus A1"},
        {"=50%", "50 percent"},
        {"=SUM(A:A)", "column A"},
        {"=SUM(A:C)", "sum of columns A to C"},
        {"=$A$1", "A1"},
        {"=A1+B1*2", "A1 plus B1 times 2"},
        {"=SUM(A1,B2,C3)", "sum of A1, B2 and C3"},
        {"=PI()", "pi"},
        {"=FOO(1)", "foo of 1"},
        {"=(1234.5)&\"x\"", "(1234.5) joined with \"x\""},
        {"=SUM(1,,2)", "sum of 1, nothing and 2"},
        {"=#N/A<>TRUE", "#N/A is not equal to TRUE"},
        {"=SUM(1", "=SUM(1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        const QString expected = QLatin1String(c.spoken);
        // Here the expected phrase belongs to the argument alone, so its node is spoken directly
        // instead of the whole formula.
        if (QLatin1String(c.formula) == QLatin1String("=SUM(A:A)"))
            EXPECT_EQ(Formulas::spoken(Formulas::parse(QLatin1String(c.formula), FormulaDialect::canonical).node.children[0]), expected);
        else
            EXPECT_EQ(Formulas::describe(QLatin1String(c.formula)), expected);
    }
    EXPECT_EQ(Formulas::explain(FormulaError(FormulaErrorCode::divisionByZero)),
              QStringLiteral("The formula divides by zero (or by an empty cell)."));
    // The detail follows the general sentence and gets its own full stop; an empty detail adds
    // nothing.
    EXPECT_EQ(Formulas::explain(FormulaError(FormulaErrorCode::name, QStringLiteral("Unknown function FOO"))),
              QStringLiteral("The formula uses a function or name TovraNotes doesn\u2019t know. Unknown function FOO."));
    EXPECT_EQ(Formulas::explain(FormulaError(FormulaErrorCode::value, QString())),
              QStringLiteral("A value has the wrong type, like text where a number is needed."));
    EXPECT_EQ(Formulas::explanations().size(), 8);
    // The same number as in the catalog test, so a new function needs a spoken form as well as an
    // entry.
    EXPECT_EQ(Formulas::spokenFunctions().size(), 44);
    EXPECT_EQ(Formulas::spokenOperators().size(), 12);
    EXPECT_EQ(FormulaEditing::accessibilityLabel(QStringLiteral("Total"), QStringLiteral("42"), QStringLiteral("=SUM(A1:A3)"),
                                                 std::nullopt),
              QStringLiteral("Total, 42, formula: sum of A1 to A3"));
    // Without a header the label starts at the value, and an empty value is spoken as a word so
    // that the listener notices it.
    EXPECT_EQ(FormulaEditing::accessibilityLabel(std::nullopt, QString(), QStringLiteral("=SUM(A1:A3)"), std::nullopt),
              QStringLiteral("empty, formula: sum of A1 to A3"));
}

} // namespace
} // namespace tovra
