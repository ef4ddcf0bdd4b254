/*
 * Checks the services that change a formula's text without computing it: following a table edit,
 * shifting for a copy, switching between dialects, and turning row-and-column offsets into A1
 * names. The first tests are lists of text before and after, run in one loop with the input as
 * trace, so a failure names its case. The catalog test at the end looks up function entries, whose
 * signatures and examples are written with the separator of the conventions passed in.
 */
#include "FormulaTestSupport.h"

#include "TovraFormulas/FormulaCatalog.h"
#include "TovraFormulas/FormulaRewrite.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using E = FormulaTableEdit;

// Edits count rows and columns from 0 while names count from 1. Inserting at row 2 therefore
// pushes A3 to A4 and stretches A2:A5 to A2:A6, but inserting at row 5, just below the range,
// leaves it alone.
TEST(FormulaRewrite, EveryEdit)
{
    struct Case {
        E edit;
        const char *before;
        const char *after;
    };
    // A deleted cell turns into #REF!, while a range shrinks and is lost only when all of it goes.
    // The last number of a move is the index where the block ends up: moveRows(2, 1, 7) takes A3
    // to A8. In sortRows(1, {3, 1, 2}) the list gives the old row for each new place, so A4
    // becomes A2 and A2 becomes A3. Reversed corners are put in order, and a $ stays with its own
    // row or column. Counts near 2147483647 must not overflow when added to the start.
    const Case cases[] = {
        {E::insertRows(2, 1), "=A3+SUM(A2:A5)", "=A4+SUM(A2:A6)"},
        {E::insertRows(1, 1), "=SUM(A2:A5)", "=SUM(A3:A6)"},
        {E::insertRows(5, 1), "=SUM(A2:A5)", "=SUM(A2:A5)"},
        {E::deleteRows(2, 1), "=A3+SUM(A2:A5)", "=#REF!+SUM(A2:A4)"},
        {E::deleteRows(4, 1), "=SUM(A2:A5)", "=SUM(A2:A4)"},
        {E::deleteRows(1, 4), "=SUM(A2:A5)+A6", "=SUM(#REF!)+A2"},
        {E::insertColumns(1, 1), "=A1+B1+$C$1", "=A1+C1+$D$1"},
        {E::deleteColumns(1, 1), "=A1+B1+SUM(A1:C1)", "=A1+#REF!+SUM(A1:B1)"},
        {E::deleteColumns(0, 2), "=SUM(A:B)+C1", "=SUM(#REF!)+A1"},
        {E::moveRows(7, 1, 2), "=SUM(A2:A5)+A8", "=SUM(A2:A6)+A3"},
        {E::moveRows(2, 1, 7), "=SUM(A2:A5)+A3", "=SUM(A2:A4)+A8"},
        {E::moveRows(2, 1, 3), "=SUM(A2:A5)+A3", "=SUM(A2:A5)+A4"},
        {E::moveRows(1, 4, 6), "=SUM(A2:A5)", "=SUM(A7:A10)"},
        {E::moveRows(0, 1, 2), "=SUM(A2:A5)", "=SUM(A1:A5)"},
        {E::moveColumns(0, 1, 2), "=A1+B1+C1+D1", "=C1+A1+B1+D1"},
        {E::moveColumns(0, 1, 2), "=SUM(B:D)", "=SUM(A:D)"},
        {E::sortRows(1, {3, 1, 2}), "=A2+A4+SUM(A2:A4)+SUM(A4:C4)", "=A3+A2+SUM(A2:A4)+SUM(A2:C2)"},
        {E::insertRows(0, 1), "=SUM(B5:A2)+$B$1", "=SUM(A3:B6)+$B$2"},
        {E::insertRows(0, 1), "=SUM($B5:A$2)", "=SUM(A$3:$B6)"},
        {E::insertRows(0, 1), "=sum(a1)", "=sum(A2)"},
        {E::insertRows(0, 1), "=SUM(A:B)", "=SUM(A:B)"},
        {E::insertRows(0, 1), "=A1048576", "=#REF!"},
        {E::insertColumns(0, 1), "=XFD1+SUM(XFC:XFD)", "=#REF!+SUM(#REF!)"},
        {E::insertRows(9, 1), "=SUM(A1", "=SUM(A1"},
        {E::insertRows(0, 2147483647), "=A1+SUM(A1:A2)", "=#REF!+SUM(#REF!)"},
        {E::deleteRows(1, 2147483647), "=A1+SUM(A1:A9)+A5", "=A1+SUM(A1:A1)+#REF!"},
        {E::moveRows(2147483600, 100, 0), "=A1", "=A101"},
        {E::insertRows(0, 1), "=\"A1\"&A1", "=\"A1\"&A2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(Formulas::rewrite(QLatin1String(c.before), c.edit), QLatin1String(c.after));
    }
}

// A copy shifts relative parts and leaves the parts marked $ in place, unlike a table edit, which
// moves $B$1 too.
TEST(FormulaRewrite, CopyOffsets)
{
    struct Case {
        int rows;
        int cols;
        const char *before;
        const char *after;
    };
    // The shift is rows down, then columns right. Corners keep their written order here, so B2:A1
    // becomes C2:B1. A reference pushed above row 1 or left of column A becomes #REF!, and a
    // formula that does not parse comes back as typed.
    const Case cases[] = {
        {1, 1, "=A1+$B$1+B$2+$A2+SUM(A1:B2)", "=B2+$B$1+C$2+$A3+SUM(B2:C3)"},
        {-1, 0, "=A1+A2", "=#REF!+A1"},
        {0, 1, "=SUM(A:B)+SUM(B2:A1)", "=SUM(B:C)+SUM(C2:B1)"},
        {0, 0, "=a1", "=a1"},
        {0, -1, "=SUM(A:B)", "=SUM(#REF!)"},
        {0, -1, "=SUM($A:B)", "=SUM($A:A)"},
        {1, 0, "=SUM(1", "=SUM(1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(Formulas::offset(QLatin1String(c.before), c.rows, c.cols), QLatin1String(c.after));
    }
}

// Localizing goes from the canonical form (decimal point, comma between arguments) to the user's
// conventions, and canonicalizing goes back.
TEST(FormulaRewrite, Dialects)
{
    const auto &sv = FormulaConventions::swedish();
    const auto &en = FormulaConventions::english();
    EXPECT_EQ(Formulas::localize(QStringLiteral("=ROUND(A1*1.5,2)"), sv), QStringLiteral("=ROUND(A1*1,5;2)"));
    EXPECT_EQ(Formulas::canonicalize(QStringLiteral("=ROUND(A1*1,5;2)"), sv), QStringLiteral("=ROUND(A1*1.5,2)"));
    EXPECT_EQ(Formulas::localize(QStringLiteral("=ROUND(A1*1.5,2)"), en), QStringLiteral("=ROUND(A1*1.5,2)"));
    // A semicolon is accepted between arguments under English conventions too. Names are put in
    // capitals, but the space after the separator survives.
    EXPECT_EQ(Formulas::canonicalize(QStringLiteral("=round(a1*1.5e3; $b$2)+true+c:$d"), en),
              QStringLiteral("=ROUND(A1*1.5E3, $B$2)+TRUE+C:$D"));
    // Separators inside quotes are the user's text, so only the number after & changes.
    EXPECT_EQ(Formulas::localize(QStringLiteral("=\"1.5,2\"&1.5"), sv), QStringLiteral("=\"1.5,2\"&1,5"));
    EXPECT_EQ(Formulas::canonicalize(QStringLiteral("=\"1,5;a\"\"b\"&1,5"), sv), QStringLiteral("=\"1,5;a\"\"b\"&1.5"));
    EXPECT_EQ(Formulas::canonicalize(QStringLiteral("=#n/a"), en), QStringLiteral("=#N/A"));
    // Text that does not parse is returned untouched.
    EXPECT_EQ(Formulas::canonicalize(QStringLiteral("=\"open"), sv), QStringLiteral("=\"open"));
    EXPECT_EQ(Formulas::canonicalize(QStringLiteral("="), sv), QStringLiteral("="));
    EXPECT_EQ(Formulas::replacingFirst(QStringLiteral("a.b.c"), U'.', U','), QStringLiteral("a,b.c"));
}

// The last two arguments are the cell holding the formula, counted from 0: row 4 and column 2 are
// C5. R[-1]C is then C4 and RC[-2] is A5.
TEST(FormulaRewrite, SheetR1C1ToA1)
{
    struct Case {
        const char *input;
        const char *output; // nullptr: nothing
    };
    // R[-5]C would land above row 1, so it becomes #REF!. Absolute parts, an unclosed quote or a
    // missing "=" give no result at all, while text that only resembles a reference, such as
    // R[x]C, is kept as it is.
    const Case cases[] = {
        {"=R[-1]C+RC[-2]", "=C4+A5"},
        {"=SUM(R[-4]C:R[-1]C)", "=SUM(C1:C4)"},
        {"=RC", "=C5"},
        {"=R[-5]C", "=#REF!"},
        {"=ROUND(RC[-1],2)", "=ROUND(B5,2)"},
        {"=R1C1", nullptr},
        {"=R[1]C3", nullptr},
        {"=\"R[1]C\"", "=\"R[1]C\""},
        {"=\"R[1]C", nullptr},
        {"SUM(RC)", nullptr},
        {"=RC(1)", "=RC(1)"},
        {"=R[x]C", "=R[x]C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const auto out = Formulas::sheetsFormulaToA1(QLatin1String(c.input), 4, 2);
        if (c.output) {
            // Stops before the dereference below when there is no result.
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, QLatin1String(c.output));
        } else {
            EXPECT_FALSE(out);
        }
    }
}

TEST(FormulaCatalog, EntriesSignaturesAndExamples)
{
    const auto &en = FormulaConventions::english();
    const auto &sv = FormulaConventions::swedish();
    // The loop proves that each function name has an entry, not the reverse, so the count is
    // pinned as well. Adding a function means raising it.
    EXPECT_EQ(Formulas::catalog().size(), 44);
    for (const QString &name : Formulas::functionNames())
        EXPECT_TRUE(Formulas::catalog().contains(name)) << name.toStdString();
    // Lookup ignores case and returns the entry with its name in capitals.
    EXPECT_EQ(Formulas::functionInfo(QStringLiteral("countif"))->name, QStringLiteral("COUNTIF"));
    EXPECT_FALSE(Formulas::functionInfo(QStringLiteral("FOO")));
    EXPECT_FALSE(Formulas::functionInfo(QString()));
    EXPECT_FALSE(Formulas::signature(QStringLiteral("FOO"), en));
    EXPECT_FALSE(Formulas::example(QStringLiteral("FOO"), en));
    // Square brackets mark optional arguments, and the ellipsis marks a function that takes more
    // of the last one.
    EXPECT_EQ(*Formulas::signature(QStringLiteral("SUM"), en), QStringLiteral("SUM(number1, [number2], \u2026)"));
    EXPECT_EQ(*Formulas::signature(QStringLiteral("SUM"), sv), QStringLiteral("SUM(number1; [number2]; \u2026)"));
    EXPECT_EQ(*Formulas::signature(QStringLiteral("TEXTJOIN"), en),
              QStringLiteral("TEXTJOIN(delimiter, ignore_empty, text1, [text2], \u2026)"));
    EXPECT_EQ(*Formulas::signature(QStringLiteral("IF"), en), QStringLiteral("IF(logical_test, value_if_true, [value_if_false])"));
    EXPECT_EQ(*Formulas::signature(QStringLiteral("pi"), en), QStringLiteral("PI()"));
    EXPECT_EQ(*Formulas::signature(QStringLiteral("TRUE"), en), QStringLiteral("TRUE()"));
    EXPECT_EQ(*Formulas::signature(QStringLiteral("ROUND"), en), QStringLiteral("ROUND(number, num_digits)"));
    EXPECT_EQ(Formulas::argumentSeparator(sv), QStringLiteral(";"));
    EXPECT_EQ(Formulas::argumentSeparator(en), QStringLiteral(","));
    EXPECT_EQ(*Formulas::example(QStringLiteral("PI"), en), QStringLiteral("=PI()*B2^2"));
    EXPECT_EQ(*Formulas::example(QStringLiteral("MID"), en), QStringLiteral("=MID(A2,2,3)"));
    EXPECT_EQ(*Formulas::example(QStringLiteral("MID"), sv), QStringLiteral("=MID(A2;2;3)"));
    EXPECT_EQ(*Formulas::example(QStringLiteral("SUMIF"), en), QStringLiteral("=SUMIF(C2:C9,\"home\",B2:B9)"));
    EXPECT_EQ(*Formulas::example(QStringLiteral("TEXTJOIN"), en), QStringLiteral("=TEXTJOIN(\", \",TRUE,A2:A9)"));
    EXPECT_EQ(*Formulas::example(QStringLiteral("SUMIF"), sv), QStringLiteral("=SUMIF(C2:C9;\"home\";B2:B9)"));
    const auto concat = *Formulas::functionInfo(QStringLiteral("CONCAT"));
    const auto concatenate = *Formulas::functionInfo(QStringLiteral("CONCATENATE"));
    EXPECT_EQ(concat.arguments, concatenate.arguments);
    EXPECT_EQ(concat.summary, concatenate.summary);
    EXPECT_EQ(concat.repeats, concatenate.repeats);
}

} // namespace
} // namespace tovra
