#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

QStringList displays(const FormulaInput &input, const FormulaConventions &c = FormulaConventions::english())
{
    QStringList out;
    for (const FormulaCellResult &r : Formulas::recompute(input, c))
        out << r.display;
    return out;
}

TEST(FormulaRecompute, DependencyOrderAndResultsInPlacementOrder)
{
    // A1 reads B1 which reads C1: evaluation runs backwards, results come in placement order.
    const auto input = test::table({{"=B1*2", "=C1+1", "=D1+1", "4"}});
    EXPECT_EQ(displays(input), (QStringList{"12", "6", "5"}));
    const auto results = Formulas::recompute(input, FormulaConventions::english());
    EXPECT_EQ(results[1].row, 0);
    EXPECT_EQ(results[1].index, 1);
    EXPECT_EQ(results[1].gridCol, 1);
    // A long chain down a column (no recursion limit is hit).
    std::vector<std::vector<QString>> rows{{"1"}};
    for (int r = 1; r < 1000; ++r)
        rows.push_back({QStringLiteral("=A%1+1").arg(r)});
    EXPECT_EQ(displays(test::table(rows)).back(), QStringLiteral("1000"));
    EXPECT_TRUE(Formulas::recompute(test::table({{"1", "x"}}), FormulaConventions::english()).empty());
}

TEST(FormulaRecompute, Cycles)
{
    // Two formulas reading each other, a third reading one of them.
    EXPECT_EQ(displays(test::table({{"=B1", "=A1", "=A1+1", "=IFERROR(A1,7)"}})),
              (QStringList{"#CYCLE!", "#CYCLE!", "#CYCLE!", "7"}));
    // Its own cell, directly and inside a column total.
    EXPECT_EQ(displays(test::table({{"=A1"}})), QStringList{"#CYCLE!"});
    EXPECT_EQ(displays(test::table({{"1"}, {"2"}, {"=SUM(A:A)"}})), QStringList{"#CYCLE!"});
    EXPECT_EQ(displays(test::table({{"1"}, {"2"}, {"=SUM(A1:A3)"}})), QStringList{"#CYCLE!"});
    // A syntax error takes no part in a cycle; formulas reading it get its error.
    const auto results = Formulas::recompute(test::table({{"=SUM(B1", "=A1+1"}}), FormulaConventions::english());
    EXPECT_EQ(results[0].display, QStringLiteral("#ERROR!"));
    EXPECT_EQ(results[0].value.error.detail, QStringLiteral("SUM needs a \")\""));
    EXPECT_EQ(results[1].display, QStringLiteral("#ERROR!"));
}

TEST(FormulaRecompute, PlainCellValues)
{
    const auto &en = FormulaConventions::english();
    EXPECT_EQ(Formulas::cellTextValue(QStringLiteral("12"), en).kind, FormulaValue::Kind::number);
    EXPECT_EQ(Formulas::cellTextValue(QStringLiteral(" \u00A0"), en).kind, FormulaValue::Kind::blank);
    EXPECT_EQ(Formulas::cellTextValue(QStringLiteral(" ab "), en).text, QStringLiteral("ab"));
    FormulaInput rich = test::table({{"12", "=SUM(A1)", "=ISTEXT(A1)"}});
    rich[0][0].rich = true;
    EXPECT_EQ(displays(rich), (QStringList{"0", "TRUE"}));
    // A currency amount read by =A1 keeps its symbol and decimals rule.
    EXPECT_EQ(displays(test::table({{"$5.5", "=A1", "=A1*2"}})), (QStringList{"$5.50", "$11.00"}));
    EXPECT_EQ(displays(test::table({{"1,5", "=A1*2"}}), FormulaConventions::german()), QStringList{"3"});
    EXPECT_EQ(displays(test::table({{"=1/3"}}), FormulaConventions::swedish()), QStringList{"0,333333333333333"});
}

TEST(FormulaRecompute, MergedCellsOnTheGrid)
{
    // A1 spans two rows; the second row's only cell lands at B2; A2 reads blank.
    FormulaInput input = test::table({{"5", "x"}, {"7"}, {"=A2", "=SUM(A1:A2)", "=B2"}});
    input[0][0].rowspan = 2;
    const FormulaGrid grid(input);
    EXPECT_EQ(grid.cells[2].gridCol, 1);
    EXPECT_EQ(grid.cellAt(1, 0), FormulaGrid::empty);
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(displays(input), (QStringList{"", "5", "7"}));
    // Spans below 1 count as 1; a row span past the last row is cut.
    FormulaInput odd = test::table({{"a", "b"}, {"c"}});
    odd[0][0].colspan = 0;
    odd[0][1].colspan = -2;
    odd[1][0].rowspan = 9;
    const FormulaGrid g2(odd);
    EXPECT_EQ(g2.columns, 2);
    EXPECT_EQ(g2.cells[2].gridCol, 0);
    EXPECT_EQ(g2.cellsIn(FormulaRegion(0, 0, 5, 5)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(FormulaRegion::of(Formulas::parse(QStringLiteral("=B5:A1"), FormulaDialect::canonical).node),
              FormulaRegion(0, 0, 4, 1));
    EXPECT_EQ(FormulaRegion::of(Formulas::parse(QStringLiteral("=(A:C)"), FormulaDialect::canonical).node),
              FormulaRegion(0, 0, 1048575, 2));
}

TEST(FormulaRecompute, WholeColumnsInALargeTable)
{
    std::vector<std::vector<QString>> rows;
    for (int r = 0; r < 1000; ++r)
        rows.push_back({QString::number(r), QString()});
    rows[0][1] = QStringLiteral("=SUM(A:A)");
    rows[1][1] = QStringLiteral("=B1/2");
    rows[2][1] = QStringLiteral("=COUNT(B:B)");
    EXPECT_EQ(displays(test::table(rows)), (QStringList{"499500", "249750", "#CYCLE!"}));
}

} // namespace
} // namespace tovra
