/*
 * Checks formula evaluation from formula text to displayed result. Most tests hand run() a table
 * whose rows hold cell texts, a formula and the text its result should show as; run() evaluates
 * each row, converts the result with shown and compares the two strings. A few tests leave that
 * path: they call the Formulas helpers directly, or recompute a whole table when merged cells
 * matter. The tests share no mutable state, so they don't depend on the order they run in.
 */
#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using test::evaluateIn;
using test::shown;

// One row of a test table. The outer vector of cells holds table rows and the inner one columns,
// so {{"1", "10"}, {"-1", "20"}} puts 10 in B1 and -1 in A2. A cell text that starts with = is
// itself a formula, and {} gives the formula no cells to refer to.
struct Case {
    std::vector<std::vector<QString>> cells;
    const char *formula;
    const char *expected; // numbers as shown, texts with a leading ', errors with their detail
};

// Every row in one call shares the conventions c, so decimal-comma rows need a call of their own.
void run(const std::vector<Case> &cases, const FormulaConventions &c = FormulaConventions::english())
{
    for (const Case &k : cases) {
        // All rows are compared by the same EXPECT_EQ, so the formula in the trace is what tells
        // which row failed.
        SCOPED_TRACE(k.formula);
        // The conventions go to both steps because they govern reading and showing: under Swedish
        // ones the cell 1,5 plus 1 has to come back as 2,5. A mismatch doesn't stop the loop, so
        // the remaining rows still run.
        EXPECT_EQ(shown(evaluateIn(k.cells, QString::fromUtf8(k.formula), c), c), QString::fromUtf8(k.expected));
    }
}

// Precedence is pinned by value: unary minus binds tighter than ^, so -2^2 is (-2)^2 = 4, and ^
// groups from the left, so 2^3^2 is 8^2 = 64. Comparisons across types rank numbers below texts
// and texts below logicals, and a blank cell equals 0, empty text and FALSE alike. When both
// operands are errors, the left one is the result.
TEST(FormulaEvaluator, OperatorsAndErrors)
{
    // The 0.1, 0.2 and 0.3 rows fail with plain double arithmetic, which leaves a tiny remainder
    // instead of 0. In SUM(FOO(1), ROUND(1)) the first faulty argument decides the message.
    // Results also inherit a display style: $5 + $2.50 stays in dollars, two different currencies
    // give a plain 7, and a percentage plus a grouped number keeps just the grouping.
    run({
        {{}, "=1/0", "#DIV/0!"},
        {{}, "=0^0", "#NUM! 0^0 is not defined"},
        {{}, "=0^-1", "#DIV/0! 0 to a negative power divides by zero"},
        {{}, "=(-8)^(1/3)", "#NUM! A negative number to a fractional power is not a real number"},
        {{}, "=(-2)^3", "-8"},
        {{}, "=2^-2", "0.25"},
        {{}, "=-2^2", "4"},
        {{}, "=2^3^2", "64"},
        {{}, "=0.1+0.2=0.3", "TRUE"},
        {{}, "=0.3-0.1-0.2", "0"},
        {{}, "=1E300*1E300", "#NUM!"},
        {{}, "=\"abc\"=\"ABC\"", "TRUE"},
        {{}, "=1<\"a\"", "TRUE"},
        {{}, "=\"z\"<TRUE", "TRUE"},
        {{{""}}, "=A1=0", "TRUE"},
        {{{""}}, "=A1=\"\"", "TRUE"},
        {{{""}}, "=A1=FALSE", "TRUE"},
        {{{""}}, "=TRUE>A1", "TRUE"},
        {{}, "=#N/A+1", "#N/A"},
        {{}, "=#N/A+#DIV/0!", "#N/A"},
        {{}, "=1/0+#N/A", "#DIV/0!"},
        {{}, "=C5:D6", "#VALUE! A range where one value is needed"},
        {{}, "=-\"abc\"", "#VALUE! \"abc\" is not a number"},
        {{}, "=+\"abc\"", "'abc"},
        {{}, "=-TRUE", "-1"},
        {{{"7"}}, "=A1+1", "8"},
        {{{"12a"}}, "=A1+1", "#VALUE! \"12a\" is not a number"},
        {{}, "=50%", "0.5"},
        {{{"50%"}}, "=A1*2", "100%"},
        {{}, "=1&2", "'12"},
        {{}, "=TRUE&\"\"", "'TRUE"},
        {{}, "=1.5&\"\"", "'1.5"},
        {{}, "=UNKNOWN", "#NAME? Unknown name UNKNOWN"},
        {{}, "=FOO(1)", "#NAME? Unknown function FOO"},
        {{}, "=SUM()", "#ERROR! SUM takes at least 1 argument, not 0"},
        {{}, "=PI(1)", "#ERROR! PI takes 0 arguments, not 1"},
        {{}, "=ROUND(1)", "#ERROR! ROUND takes 2 arguments, not 1"},
        {{}, "=SUMIF(A1,1,A1,A1)", "#ERROR! SUMIF takes 2 to 3 arguments, not 4"},
        {{}, "=SUM(FOO(1), ROUND(1))", "#NAME? Unknown function FOO"},
        {{}, "=SUM(1", "#ERROR! SUM needs a \")\""},
        {{{"$5"}, {"$2.50"}}, "=A1+A2", "$7.50"},
        {{{"$5"}, {"\u20AC2"}}, "=A1+A2", "7"},
        {{{"1,000"}}, "=A1*2", "2,000"},
        {{{"10%"}, {"1,000"}}, "=A1+A2", "1,000.1"},
    });
    // Text read under decimal-comma conventions.
    run({{{{"1,5"}}, "=A1+1", "2,5"}}, FormulaConventions::swedish());
    // A join longer than the text limit.
    const FormulaValue big = evaluateIn({{QString(20000, QLatin1Char('x'))}}, QStringLiteral("=A1&A1"));
    // Two copies of 20,000 characters make 40,000, past the limit of 32,767; the expected result
    // is an error, not a shortened text.
    EXPECT_EQ(shown(big), QStringLiteral("#VALUE! The text is longer than 32,767 characters"));
}

TEST(FormulaEvaluator, Helpers)
{
    using R = FormulaDecimal::Rounding;
    // Rounding half goes away from zero, so 2.5 and -2.5 move in opposite directions.
    EXPECT_EQ(Formulas::round(2.5, 0, R::half), 3);
    EXPECT_EQ(Formulas::round(-2.5, 0, R::half), -3);
    // The double nearest 1.005 lies slightly below it, so scaling by 100 and rounding in binary
    // could give 1.00. Getting 1.01 takes rounding on the decimal digits.
    EXPECT_EQ(Formulas::round(1.005, 2, R::half), 1.01);
    // Negative places round to the left of the decimal point; -2 means whole hundreds.
    EXPECT_EQ(Formulas::round(1234, -2, R::half), 1200);
    // Rounding up moves away from zero for any remainder, however small, while rounding down just
    // drops the remainder, so -1.9 becomes -1.
    EXPECT_EQ(Formulas::round(0.001, 0, R::up), 1);
    EXPECT_EQ(Formulas::round(-1.9, 0, R::down), -1);
    // The rounding position lies left of the number's only digit, yet rounding up must still reach
    // the next hundred.
    EXPECT_EQ(Formulas::round(5, -2, R::up), 100);

    FormulaNumberStyle pct;
    pct.percent = FormulaNumberStyle::Percent{};
    FormulaNumberStyle grouped;
    grouped.grouped = true;
    // No style at all merges to none, and an unstyled operand doesn't weaken a styled one. When
    // percent meets grouping, grouping is kept; the row that adds 10% and 1,000 shows the same
    // choice through a formula.
    EXPECT_EQ(Formulas::mergeStyles({std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(Formulas::mergeStyles({pct, std::nullopt}), pct);
    EXPECT_EQ(Formulas::mergeStyles({pct, grouped}), grouped);

    EXPECT_EQ(Formulas::uppercased(QStringLiteral("stra\u00DFe")), QStringLiteral("STRASSE"));
    // The sigma starts the word, so it takes the ordinary small form and not the one used at the
    // end of a word.
    EXPECT_EQ(Formulas::lowercased(QStringLiteral("\u03A3A")), QStringLiteral("\u03C3a"));
    // As doubles the left side is 0.30000000000000004, so an exact comparison would report a
    // difference.
    EXPECT_EQ(Formulas::compareNumbers(0.1 + 0.2, 0.3), 0);
    EXPECT_EQ(Formulas::compareNumbers(-0.0, 0.0), 0);
    // A sequence that is a prefix of another sorts first, even when the extra element is 0.
    EXPECT_EQ(Formulas::compareScalars({1, 2}, {1, 2, 0}), -1);
    // Plain addition would leave about 5.6E-17 here; a sum that cancels this closely must come out
    // as exactly 0.
    EXPECT_EQ(Formulas::add(0.1 + 0.2, -0.3), 0);
    // Adding or removing a function means updating this count and the matching one for the
    // evaluator's implementations below.
    EXPECT_EQ(Formulas::functions().size(), 44);
    EXPECT_EQ(Formulas::functionNames().front(), QStringLiteral("ABS"));
    EXPECT_EQ(Formulas::functionNames().back(), QStringLiteral("UPPER"));
    EXPECT_EQ(FormulaEvaluator::implementations().size(), 44);
    // Looks up every listed name, so a function that is listed without an implementation is
    // reported by its name.
    for (const QString &name : Formulas::functionNames())
        EXPECT_TRUE(FormulaEvaluator::implementations().contains(name)) << name.toStdString();
}

// Values typed as arguments are converted, while those read from a range count only if they are
// numbers already: SUM(1,"2",TRUE) is 1+2+1 = 4, but the same kinds of values in A1:A3 add up to
// 1. An error in a summed range becomes the result, whereas COUNT passes over errors.
TEST(FormulaFunctions, AggregatesAndCounting)
{
    const std::vector<std::vector<QString>> mixed = {{"1"}, {"'"}, {"TRUE"}};
    // Over a blank range SUM, PRODUCT, MIN and MAX give 0, but AVERAGE and MEDIAN have no answer
    // and return errors. An empty argument is skipped, not taken as zero: AVERAGE(1,2,,3) is 6/3 =
    // 2, where counting it would give 1.5. COUNTBLANK also counts a cell whose formula yields
    // empty text, hence 3 for A1:B2.
    run({
        {{{"1"}, {"2 apples"}, {"=TRUE"}}, "=SUM(A1:A3)", "1"},
        {{{"1"}, {"=\"2\""}, {"=TRUE"}}, "=SUM(A1:A3)", "1"},
        {{}, "=SUM(1,\"2\",TRUE)", "4"},
        {{}, "=SUM(\"abc\")", "#VALUE! \"abc\" is not a number"},
        {{{"1"}, {"=1/0"}}, "=SUM(A1:A2)", "#DIV/0!"},
        {{}, "=SUM(0.1,0.2,-0.3)", "0"},
        {{{""}}, "=SUM(A1:A1)", "0"},
        {{{""}}, "=PRODUCT(A1:A1)", "0"},
        {{{""}}, "=MIN(A1:A1)", "0"},
        {{{""}}, "=MAX(A1:A1)", "0"},
        {{{""}}, "=AVERAGE(A1:A1)", "#DIV/0! AVERAGE of no numbers"},
        {{{""}}, "=MEDIAN(A1:A1)", "#NUM! MEDIAN of no numbers"},
        {{}, "=MEDIAN(1,2,3,4)", "2.5"},
        {{}, "=MEDIAN(3,1,2)", "2"},
        {{}, "=AVERAGE(1,2,,3)", "2"},
        {{}, "=PRODUCT(2,3,4)", "24"},
        {{}, "=MAX(-1,-5)", "-1"},
        {{{"$1.50"}, {"$2"}}, "=SUM(A1:A2)", "$3.50"},
        {{{"$1.50"}, {"\u20AC2"}}, "=SUM(A1:A2)", "3.5"},
        {{{"1"}, {"=TRUE"}, {"3x"}}, "=COUNT(A1:A3)", "1"},
        {{{"1"}, {"=TRUE"}, {"3x"}}, "=COUNTA(A1:A3)", "3"},
        {{}, "=COUNTA(1,,2)", "2"},
        {{}, "=COUNT(TRUE)", "1"},
        {{}, "=COUNT(\"3\",\"x\",1/0)", "1"},
        {{{""}}, "=COUNTBLANK(A1)", "1"},
        {{}, "=COUNTBLANK(5)", "#VALUE! COUNTBLANK needs a range"},
        {{{"1", ""}, {"", "=\"\""}}, "=COUNTBLANK(A1:B2)", "3"},
        {{{"1", "2", "5"}, {"3", "4", "x"}}, "=SUM(B:C)", "11"},
        {{{"1", "2"}, {"3", "4"}}, "=SUM(B:B)", "6"},
    });
    (void)mixed;
}

// INT rounds towards minus infinity and TRUNC towards zero. MOD takes the sign of the divisor:
// MOD(-10,3) is -10 + 12 = 2 and MOD(3,-2) is 3 - 4 = -1. MOD(0.7,0.1) needs care because the
// double quotient falls just below 7, and flooring it directly would leave almost 0.1 instead of
// 0. For MOD(-1E-20,1), the exact answer rounds to the divisor itself, so 0 is expected.
TEST(FormulaFunctions, RoundingNumericAndLogical)
{
    // ROUND(A1,2) on $2.345 shows $2.350, since the value is rounded to 2.35 but the cell's three
    // decimals stay in the style. IF and IFERROR must not let an error in the unused argument
    // through. AND rejects unusable text given directly, but ignores texts in a range and fails
    // only when nothing usable is left. ISERROR(A1:A2) is TRUE because a range where one value is
    // needed is an error itself.
    run({
        {{}, "=ROUND(2.5,0)", "3"},
        {{}, "=ROUND(-2.5,0)", "-3"},
        {{}, "=ROUND(1.005,2)", "1.01"},
        {{}, "=ROUNDUP(0.001,0)", "1"},
        {{}, "=ROUNDDOWN(-1.9,0)", "-1"},
        {{}, "=TRUNC(8.9)", "8"},
        {{}, "=ROUND(1234.5,-2)", "1200"},
        {{}, "=ROUND(1.5,500)", "1.5"},
        {{}, "=ROUND(\"x\",1)", "#VALUE! \"x\" is not a number"},
        {{{"$2.345"}}, "=ROUND(A1,2)", "$2.350"},
        {{}, "=INT(-0.5)", "-1"},
        {{}, "=INT(-1.5)", "-2"},
        {{}, "=INT(2.9999999999999996)", "3"},
        {{}, "=MOD(10,3)", "1"},
        {{}, "=MOD(-10,3)", "2"},
        {{}, "=MOD(3,-2)", "-1"},
        {{}, "=MOD(1,0)", "#DIV/0! MOD divides by zero"},
        {{}, "=MOD(0.3,0.1)", "0"},
        {{}, "=MOD(0.7,0.1)", "0"},
        {{}, "=MOD(-0.3,0.1)", "0"},
        {{}, "=MOD(0.75,0.1)", "0.05"},
        {{}, "=MOD(-0.25,0.1)", "0.05"},
        {{}, "=MOD(0.3,-0.1)", "0"},
        {{}, "=MOD(5.5,-2)", "-0.5"},
        {{}, "=MOD(-1E-300,1E300)", "0"},
        {{}, "=MOD(1E-300,1E300)", "1E-300"},
        {{}, "=MOD(-1E-20,1)", "0"},
        {{}, "=MOD(1E308,1E-10)", "#NUM!"}, // the quotient overflows
        {{}, "=MOD(-1E308,1E-300)", "#NUM!"},
        {{}, "=SQRT(-1)", "#NUM! The square root of a negative number is not a real number"},
        {{}, "=SQRT(16)", "4"},
        {{}, "=SIGN(-0)", "0"},
        {{}, "=SIGN(-3)", "-1"},
        {{}, "=ABS(-3)", "3"},
        {{}, "=POWER(2,10)", "1024"},
        {{}, "=POWER(0,0)", "#NUM! 0^0 is not defined"},
        {{}, "=PI()", "3.14159265358979"},
        {{}, "=IF(1,\"a\")", "'a"},
        {{}, "=IF(0,\"a\")", "FALSE"},
        {{}, "=IF(\"maybe\",1,2)", "#VALUE! \"maybe\" is not TRUE or FALSE"},
        {{}, "=IF(TRUE,1,1/0)", "1"},
        {{}, "=IF(\"true\",1,2)", "1"},
        {{}, "=IFERROR(1/0,5)", "5"},
        {{}, "=IFERROR(2,1/0)", "2"},
        {{{"a"}, {"b"}}, "=AND(A1:A2)", "#VALUE! AND found no TRUE or FALSE"},
        {{{"2"}}, "=OR(0,A1)", "TRUE"},
        {{}, "=AND(TRUE,\"abc\")", "#VALUE! \"abc\" is not TRUE or FALSE"},
        {{}, "=AND(TRUE,\"true\")", "TRUE"},
        {{}, "=AND(TRUE,0)", "FALSE"},
        {{{"=1/0"}}, "=OR(A1)", "#DIV/0!"},
        {{}, "=NOT(0)", "TRUE"},
        {{}, "=TRUE()", "TRUE"},
        {{}, "=FALSE()", "FALSE"},
        {{{""}}, "=ISBLANK(A1)", "TRUE"},
        {{{"1"}}, "=ISNUMBER(A1)", "TRUE"},
        {{{"x"}}, "=ISTEXT(A1)", "TRUE"},
        {{}, "=ISERROR(1/0)", "TRUE"},
        {{{"1"}, {"2"}}, "=ISERROR(A1:A2)", "TRUE"},
        {{{"1"}, {"2"}}, "=ISNUMBER(A1:A2)", "FALSE"},
    });
}

// Lengths and positions count Unicode code points: the combining mark in the LEN row counts
// separately, which gives 6, and the emoji counts as 1 although it takes two UTF-16 units.
// Fractional counts are cut, so RIGHT with 2.9 takes two characters. Counts past the end return
// what there is, and MID starting past the end returns empty text, while negative counts and a
// start of 0 are errors.
TEST(FormulaFunctions, Text)
{
    run({
        {{{"1.5", "=TRUE", ""}}, "=CONCAT(A1,B1,C1)", "'1.5TRUE"},
        {{{"1.5"}}, "=CONCATENATE(A1,\"-\",2)", "'1.5-2"},
        {{}, "=CONCAT(\"a\",1/0)", "#DIV/0!"},
        {{}, "=TEXTJOIN(\"-\",TRUE,\"a\",\"\",\"b\")", "'a-b"},
        {{}, "=TEXTJOIN(\"-\",FALSE,\"a\",\"\",\"b\")", "'a--b"},
        {{{"a", "", "b"}}, "=TEXTJOIN(\",\",TRUE,A1:C1)", "'a,b"},
        {{{"a", "", "b"}}, "=TEXTJOIN(\",\",FALSE,A1:C1)", "'a,,b"},
        {{}, "=TEXTJOIN(\",\",\"x\",1)", "#VALUE! \"x\" is not TRUE or FALSE"},
        {{}, "=LEN(\"nai\u0308ve\")", "6"},
        {{}, "=LEN(12.5)", "4"},
        {{}, "=LEN(\"\U0001F600\")", "1"},
        {{}, "=TRIM(\"  a   b \")", "'a b"},
        {{}, "=UPPER(\"\u00DF\")", "'SS"},
        {{}, "=LOWER(\"AbC\")", "'abc"},
        {{}, "=LEFT(\"abc\")", "'a"},
        {{}, "=LEFT(\"abc\",10)", "'abc"},
        {{}, "=LEFT(\"abc\",-1)", "#VALUE! LEFT takes 0 or more characters"},
        {{}, "=RIGHT(\"abc\",2.9)", "'bc"},
        {{}, "=RIGHT(\"abc\",-1)", "#VALUE! RIGHT takes 0 or more characters"},
        {{}, "=MID(\"abcdef\",3,2)", "'cd"},
        {{}, "=MID(\"abc\",5,2)", "'"},
        {{}, "=MID(\"abc\",0,2)", "#VALUE! MID starts at character 1 or later"},
        {{}, "=MID(\"abc\",1,-1)", "#VALUE! MID takes 0 or more characters"},
        {{}, "=LEN(1/0)", "#DIV/0!"},
    });
    // Turning a number into text follows the conventions too, so the decimal comma survives the
    // join; TRUE is spelled the same.
    run({{{{"1,5", "=TRUE", ""}}, "=CONCAT(A1,B1,C1)", "'1,5TRUE"}}, FormulaConventions::swedish());
}

TEST(FormulaFunctions, MergedCells)
{
    // A1 spans two columns; B1 is covered.
    FormulaInput input = test::table({{"x", "y"}, {"=COUNTA(A1:B1)", "=COUNTBLANK(A1:B1)", "=TEXTJOIN(\",\",FALSE,A1:B1)"}});
    // Drops the entry for B1, because the widened A1 takes over its column and the row must hold
    // just the anchor.
    input[0].pop_back();
    input[0][0].colspan = 2;
    const auto results = Formulas::recompute(input, FormulaConventions::english());
    // Stops the test on a wrong count, since the checks below index into results. The three
    // results belong to the formulas of the second row, from left to right.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].display, QStringLiteral("1"));
    // The covered slot counts as blank, while COUNTA above sees only the anchor.
    EXPECT_EQ(results[1].display, QStringLiteral("1"));
    // With empty texts kept, the covered slot still adds its separator, hence the trailing comma.
    EXPECT_EQ(results[2].display, QStringLiteral("x,"));
}

// Text criteria ignore case and must match the whole cell, so "a" finds nothing where "a*" finds
// two. Ordering criteria compare within one type: ">b" counts b1 and C but not the number 7. "<>2"
// is wider and also accepts the text x. An empty criterion, or one taken from a blank cell such as
// B9, matches both blank cells and empty texts.
TEST(FormulaFunctions, Conditional)
{
    const std::vector<std::vector<QString>> values = {{"1"}, {"2"}, {"3"}, {"4"}, {"x"}};
    // The last cell holds a literal asterisk, which only the escaped pattern "~*" picks out alone.
    const std::vector<std::vector<QString>> fruit = {{"apple"}, {"Avocado"}, {"banana"}, {"*"}};
    // SUMIF stretches its sum range to the shape of the tested one: with B1 given for A1:A3, rows
    // 1 and 3 match and 10 + 30 = 40. Texts among the summed cells are skipped, but an error in a
    // matching row becomes the result. An error in a tested cell merely fails to match, so the 5
    // beside 1/0 is left out.
    run({
        {values, "=COUNTIF(A1:A5,\">2\")", "2"},
        {values, "=COUNTIF(A1:A5,\"<>2\")", "4"},
        {values, "=COUNTIF(A1:A5,\"=3\")", "1"},
        {values, "=COUNTIF(A1:A5,3)", "1"},
        {fruit, "=COUNTIF(A1:A4,\"a*\")", "2"},
        {fruit, "=COUNTIF(A1:A4,\"*AN*\")", "1"},
        {fruit, "=COUNTIF(A1:A4,\"?pple\")", "1"},
        {fruit, "=COUNTIF(A1:A4,\"a\")", "0"},
        {fruit, "=COUNTIF(A1:A4,\"~*\")", "1"},
        {{{""}, {"=\"\""}, {"x"}, {"1"}}, "=COUNTIF(A1:A4,\"\")", "2"},
        {{{""}, {"=\"\""}, {"x"}, {"1"}}, "=COUNTIF(A1:A4,B9)", "2"},
        {{{""}, {"=\"\""}, {"x"}, {"1"}}, "=COUNTIF(A1:A4,\"<>\")", "2"},
        {{{""}, {"=\"\""}, {"x"}, {"1"}}, "=COUNTIF(A1:A4,\"=\")", "2"},
        {{{""}, {"=\"\""}, {"x"}, {"1"}}, "=COUNTIF(A1:A4,\"<\")", "2"},
        {{{"=TRUE"}, {"TRUE"}}, "=COUNTIF(A1:A2,\"TRUE\")", "1"},
        {{{"=TRUE"}, {"TRUE"}}, "=COUNTIF(A1:A2,TRUE)", "1"},
        {{{"5"}, {"=\"5\""}}, "=COUNTIF(A1:A2,\"5\")", "1"},
        {{{"=0.1+0.2"}}, "=COUNTIF(A1,\"0.3\")", "1"},
        {{{"b1"}, {"C"}, {"a"}, {"7"}}, "=COUNTIF(A1:A4,\">b\")", "2"},
        {{{"1", "10"}, {"-1", "20"}, {"2", "30"}}, "=SUMIF(A1:A3,\">0\",B1)", "40"},
        {{{"1", "10"}, {"-1", "20"}, {"2", "30"}}, "=SUMIF(A1:A3,\">0\")", "3"},
        {{{"1", "7x"}, {"1", "20"}}, "=SUMIF(A1:A2,1,B1:B2)", "20"},
        {{{"1", "=NA"}, {"1", "20"}}, "=SUMIF(A1:A2,1,B1:B2)", "#NAME? Unknown name NA"},
        {{{"1", "=#N/A"}, {"1", "20"}}, "=SUMIF(A1:A2,1,B1:B2)", "#N/A"},
        {{{"=1/0", "5"}, {"1", "20"}}, "=SUMIF(A1:A2,\"<>\",B1:B2)", "20"},
        {{{"1", "x"}}, "=AVERAGEIF(A1,1,B1)", "#DIV/0! AVERAGEIF found no numbers"},
        {{{"1", "x"}}, "=SUMIF(A1,1,B1)", "0"},
        {{{"1", "4"}, {"1", "8"}}, "=AVERAGEIF(A1:A2,1,B1)", "6"},
        {{}, "=SUMIF(5,1)", "#VALUE! SUMIF needs a range"},
        {{{"1"}}, "=SUMIF(A1,1,7)", "#VALUE! SUMIF needs a range to add up"},
        {{{"1"}}, "=COUNTIF(A1,1/0)", "#DIV/0!"},
        {{{"$1.50"}, {"$2"}}, "=SUMIF(A1:A2,\">0\")", "$3.50"},
    });
    // The number inside a criterion is read under the same conventions as the cells: >=1,5 means
    // 1.5 and accepts both.
    run({{{{"1,5"}, {"2"}}, "=COUNTIF(A1:A2,\">=1,5\")", "2"}}, FormulaConventions::swedish());
    // A merged cell is tested once at its anchor; its covered slot counts as blank.
    FormulaInput input = test::table({{"x"}, {"=COUNTIF(A1:B1,\"\")"}});
    // The first row has no entry for B1, so widening A1 is enough to cover it.
    input[0][0].colspan = 2;
    EXPECT_EQ(Formulas::recompute(input, FormulaConventions::english())[0].display, QStringLiteral("1"));
}

TEST(FormulaFunctions, WildcardMatch)
{
    // Converts both arguments to sequences of Unicode scalar values, the form wildcardMatch works
    // on.
    auto m = [](const char *text, const char *pattern) {
        return Formulas::wildcardMatch(Formulas::scalarValues(QString::fromUtf8(text)),
                                       Formulas::scalarValues(QString::fromUtf8(pattern)));
    };
    EXPECT_TRUE(m("", "*"));
    EXPECT_TRUE(m("abc", "a*"));
    EXPECT_TRUE(m("xay", "*a*"));
    // A pattern without wildcards must cover the whole text, not just its start.
    EXPECT_FALSE(m("abc", "a"));
    // A tilde makes the following wildcard literal, so the pattern accepts a question mark and, in
    // the next check, refuses b.
    EXPECT_TRUE(m("a?", "a~?"));
    EXPECT_FALSE(m("ab", "a~?"));
    // A tilde with nothing after it stands for itself, and one before an ordinary character is
    // dropped.
    EXPECT_TRUE(m("~", "~"));
    EXPECT_TRUE(m("b", "~b"));
    // Several stars need the matcher to try longer stretches; the next check has the same shape
    // but must fail once no c is found.
    EXPECT_TRUE(m("aXbXc", "a*b*c"));
    EXPECT_FALSE(m("aXbXd", "a*b*c"));
}

} // namespace
} // namespace tovra
