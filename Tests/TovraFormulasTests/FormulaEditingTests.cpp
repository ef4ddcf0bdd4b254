/*
 * Checks the text side of editing a formula in a table cell: splitting it into lexemes, colouring
 * references, completing function names, showing argument tips, pointing at cells and committing
 * the result. The calls take the text and a caret or selection and return new text or ranges, so a
 * result can be fed into the next call, as the pointing and toggling tests do. Positions count
 * UTF-16 units from 0, and ranges are a location and a length.
 */
#include "FormulaTestSupport.h"

#include "TovraFormulas/FormulaEditing.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using LK = FormulaLexeme::Kind;

// Reduces the lexemes to their kinds, so a test can compare a whole split at once.
std::vector<LK> kinds(const QString &text, FormulaDialect d = FormulaDialect::canonical)
{
    std::vector<LK> out;
    for (const auto &l : FormulaEditing::lex(text, d))
        out.push_back(l.kind);
    return out;
}

TEST(FormulaEditing, Lexing)
{
    const auto dc = FormulaDialect::decimalComma;
    EXPECT_TRUE(FormulaEditing::lex(QString(), dc).empty());
    // The same text splits differently by dialect: with a decimal comma it is one number,
    // otherwise two numbers and a separator.
    EXPECT_EQ(kinds(QStringLiteral("1,5"), dc), (std::vector<LK>{LK::number}));
    EXPECT_EQ(kinds(QStringLiteral("1,5")), (std::vector<LK>{LK::number, LK::separator, LK::number}));
    EXPECT_EQ(kinds(QStringLiteral("1.5")), (std::vector<LK>{LK::number}));
    // An exponent needs digits, so the number ends before the letter.
    EXPECT_EQ(kinds(QStringLiteral("2e")), (std::vector<LK>{LK::number, LK::word}));
    EXPECT_EQ(kinds(QStringLiteral(".5")), (std::vector<LK>{LK::number}));
    EXPECT_EQ(kinds(QStringLiteral(".")), (std::vector<LK>{LK::other}));
    EXPECT_EQ(kinds(QStringLiteral("A1: ")), (std::vector<LK>{LK::reference, LK::colon, LK::space}));
    // A name counts as a function only when an opening bracket follows it.
    EXPECT_EQ(kinds(QStringLiteral("TOTAL")), (std::vector<LK>{LK::word}));
    EXPECT_EQ(kinds(QStringLiteral("TOTAL(")), (std::vector<LK>{LK::function, LK::open}));
    // A string without its closing quote runs to the end of the text, as happens while it is being
    // typed.
    EXPECT_EQ(kinds(QStringLiteral("\"open")), (std::vector<LK>{LK::string}));
    // Operators are split character by character: "<=" gives two lexemes.
    EXPECT_EQ(kinds(QStringLiteral("<=!")), (std::vector<LK>{LK::op, LK::op, LK::other}));

    const auto l = FormulaEditing::lex(QStringLiteral("=sum(a1:b2)"), dc);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[1].kind, LK::function);
    EXPECT_EQ(l[1].key, QStringLiteral("SUM"));
    // The end is exclusive: "sum" fills positions 1 to 3. Keys are upper case whatever was typed.
    EXPECT_EQ(l[1].end, 4);
    EXPECT_EQ(l[3].kind, LK::reference);
    EXPECT_EQ(l[3].key, QStringLiteral("A1:B2"));

    const auto r = FormulaEditing::lex(QStringLiteral("B3:A1"), dc);
    ASSERT_EQ(r.size(), 1u);
    // Regions hold first row, first column, last row and last column, counted from 0. The corners
    // are put in order, so B3:A1 and A1:B3 share a region and a key.
    EXPECT_EQ(r[0].region, FormulaRegion(0, 0, 2, 1));
    EXPECT_EQ(r[0].key, QStringLiteral("A1:B3"));
    const auto cols = FormulaEditing::lex(QStringLiteral("A:C"), dc);
    ASSERT_EQ(cols.size(), 1u);
    // A reference to whole columns spans rows 0 to 1048575.
    EXPECT_EQ(cols[0].region, FormulaRegion(0, 0, 1048575, 2));

    // A character outside the BMP shifts what follows by two units.
    const auto marks = FormulaEditing::references(QStringLiteral("=\"\U0001F600\"&A1"));
    ASSERT_EQ(marks.size(), 1u);
    // The emoji takes units 2 and 3, the closing quote 4 and the ampersand 5, so A1 starts at 6.
    EXPECT_EQ(marks[0].range, (FormulaTextRange{6, 2}));

    // Malformed input never fails.
    for (const char *t : {"=\"", "=((((", "=$", "=A1:", "=#", "=\xC3\xA9\t\n"})
        EXPECT_FALSE(FormulaEditing::lex(QString::fromUtf8(t), dc).empty());
}

TEST(FormulaEditing, ReferenceColours)
{
    std::vector<int> colors;
    for (const auto &m : FormulaEditing::references(QStringLiteral("=A1+B2+$A$1")))
        colors.push_back(m.color);
    // Colours are given out in order of first appearance, and dollar signs don't make a new
    // reference: $A$1 gets the colour of A1.
    EXPECT_EQ(colors, (std::vector<int>{0, 1, 0}));
    const auto nine = FormulaEditing::references(QStringLiteral("=A1+A2+A3+A4+A5+A6+A7+A8+A9"));
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[7].color, 7);
    // There are eight colours, 0 to 7, so the ninth reference starts over at 0.
    EXPECT_EQ(nine[8].color, 0);
}

TEST(FormulaEditing, CompletionAndAccepting)
{
    // Stands in the word "none" for a missing completion, so both outcomes can be compared as
    // lists.
    auto names = [](const QString &text, int caret) {
        const auto c = FormulaEditing::completion(text, caret);
        return c ? c->names : QStringList{QStringLiteral("none")};
    };
    EXPECT_EQ(names(QStringLiteral("=SU"), 3), (QStringList{"SUM", "SUMIF"}));
    EXPECT_EQ(names(QStringLiteral("=A1+co"), 6), (QStringList{"CONCAT", "CONCATENATE", "COUNT", "COUNTA", "COUNTBLANK", "COUNTIF"}));
    // The name is already followed by its bracket, so there is nothing left to complete.
    EXPECT_EQ(names(QStringLiteral("=SUM("), 4), QStringList{"none"});
    // A letter after a colon is the second corner of a range, not the start of a function name.
    EXPECT_EQ(names(QStringLiteral("=A1:B"), 5), QStringList{"none"});
    EXPECT_EQ(names(QStringLiteral("=1 ro"), 5), (QStringList{"ROUND", "ROUNDDOWN", "ROUNDUP"}));
    EXPECT_EQ(names(QStringLiteral("=XYZ"), 4), QStringList{"none"});
    const auto c = *FormulaEditing::completion(QStringLiteral("=SU"), 3);
    EXPECT_EQ(c.range, (FormulaTextRange{1, 2}));
    const auto a = FormulaEditing::accepting(QStringLiteral("SUM"), c, QStringLiteral("=SU"));
    // Accepting replaces the typed letters, adds the opening bracket and puts the caret behind it.
    EXPECT_EQ(a.text, QStringLiteral("=SUM("));
    EXPECT_EQ(a.caret, 5);
    const auto b = FormulaEditing::accepting(QStringLiteral("SUM"), c, QStringLiteral("=SU(1)"));
    // A bracket that is already there is reused, not doubled, and the caret still lands behind it.
    EXPECT_EQ(b.text, QStringLiteral("=SUM(1)"));
    EXPECT_EQ(b.caret, 5);
}

TEST(FormulaEditing, ArgumentTips)
{
    const auto &en = FormulaConventions::english();
    auto tip = [&](const QString &text, const FormulaConventions &c) {
        return FormulaEditing::argumentTip(text, int(text.size()), c);
    };
    // Cuts the highlighted parameter out of the tip's text, or gives "nil" when no parameter is
    // highlighted.
    auto currentText = [](const FormulaArgumentTip &t) {
        return t.current ? t.text.mid(t.current->location, t.current->length) : QStringLiteral("nil");
    };
    const auto round = *tip(QStringLiteral("=ROUND(A1, "), en);
    EXPECT_EQ(round.text, QStringLiteral("ROUND(number, num_digits)"));
    // Arguments count from 0 by the separators before the caret, so one comma means argument 1.
    EXPECT_EQ(round.argument, 1);
    EXPECT_EQ(currentText(round), QStringLiteral("num_digits"));
    EXPECT_EQ(tip(QStringLiteral("=ROUND(A1; "), FormulaConventions::swedish())->text, QStringLiteral("ROUND(number; num_digits)"));
    const auto sum = *tip(QStringLiteral("=SUM(1, 2, 3, 4"), en);
    EXPECT_EQ(sum.argument, 3);
    // SUM takes any number of values, so the fourth falls on the ellipsis that stands for the
    // rest.
    EXPECT_EQ(currentText(sum), QStringLiteral("\u2026"));
    const auto abs = *tip(QStringLiteral("=ABS(1, 2"), en);
    EXPECT_EQ(abs.argument, 1);
    // ABS has one parameter: the second argument is still counted, but there is nothing to
    // highlight for it.
    EXPECT_EQ(currentText(abs), QStringLiteral("nil"));
    const auto pi = *tip(QStringLiteral("=PI("), en);
    EXPECT_EQ(pi.text, QStringLiteral("PI()"));
    EXPECT_FALSE(pi.current);
    // A bracket that only groups has no tip of its own; inside a call, as in the next case, the
    // tip is that of the enclosing function.
    EXPECT_FALSE(tip(QStringLiteral("=(1+2"), en));
    EXPECT_EQ(tip(QStringLiteral("=SUM((1+2"), en)->function, QStringLiteral("SUM"));
    EXPECT_FALSE(tip(QStringLiteral("=FOO(1"), en));
    // The comma inside the closed ROUND call doesn't count towards IF, which leaves two.
    EXPECT_EQ(tip(QStringLiteral("=IF(A1,ROUND(2,3),"), en)->argument, 2);
}

TEST(FormulaEditing, PointingTogglingAndHeaders)
{
    // Pointing at a second cell right after the first replaces it; after "+" it is inserted.
    auto first = FormulaEditing::inserting(QStringLiteral("A1"), QStringLiteral("=SUM("), {5, 0}, std::nullopt);
    EXPECT_EQ(first.text, QStringLiteral("=SUM(A1"));
    EXPECT_EQ(first.inserted, (FormulaTextRange{5, 2}));
    // Passing the range inserted last lets the new reference take its place, since the caret still
    // stands at its end.
    auto second = FormulaEditing::inserting(QStringLiteral("B2:B4"), first.text, {7, 0}, first.inserted);
    EXPECT_EQ(second.text, QStringLiteral("=SUM(B2:B4"));
    // Even with no earlier insertion, a reference that ends at the caret is replaced.
    auto typed = FormulaEditing::inserting(QStringLiteral("C1"), QStringLiteral("=A1"), {3, 0}, std::nullopt);
    EXPECT_EQ(typed.text, QStringLiteral("=C1"));
    // The earlier insertion ended at 3 and the caret is now at 4, behind the plus sign, so the old
    // range no longer applies.
    auto after = FormulaEditing::inserting(QStringLiteral("C1"), QStringLiteral("=A1+"), {4, 0}, FormulaTextRange{1, 2});
    EXPECT_EQ(after.text, QStringLiteral("=A1+C1"));
    auto selected = FormulaEditing::inserting(QStringLiteral("D4"), QStringLiteral("=A1+B1"), {1, 2}, std::nullopt);
    EXPECT_EQ(selected.text, QStringLiteral("=D4+B1"));
    // A selection beyond the text is pulled back to its end, here from 99 to 3.
    auto clamped = FormulaEditing::inserting(QStringLiteral("D4"), QStringLiteral("=1+"), {99, 5}, std::nullopt);
    EXPECT_EQ(clamped.text, QStringLiteral("=1+D4"));

    // Applies the returned replacement to the text, with the caret just behind the equals sign.
    auto toggle = [](const QString &text) {
        const auto t = FormulaEditing::togglingAbsolute(text, 1);
        return t ? text.left(t->range.location) + t->replacement + text.mid(t->range.end()) : QStringLiteral("nil");
    };
    QString t = QStringLiteral("=A1");
    const char *cycle[] = {"=$A$1", "=A$1", "=$A1", "=A1"};
    // Each result is the next input, so the four steps must lead back to the start.
    for (const char *expected : cycle) {
        t = toggle(t);
        EXPECT_EQ(t, QLatin1String(expected));
    }
    // Both corners take the form that follows the first corner's: b2 becomes b$2, though alone it
    // would become $b$2. The letter case is kept.
    EXPECT_EQ(toggle(QStringLiteral("=$A$1:b2")), QStringLiteral("=A$1:b$2"));
    EXPECT_EQ(toggle(QStringLiteral("=A:C")), QStringLiteral("=$A:$C"));
    EXPECT_EQ(toggle(QStringLiteral("=$A:$C")), QStringLiteral("=A:C"));
    // The caret must touch the reference: 1 is beside the number, while 5 is the end of A1.
    EXPECT_FALSE(FormulaEditing::togglingAbsolute(QStringLiteral("=1+A1"), 1));
    EXPECT_TRUE(FormulaEditing::togglingAbsolute(QStringLiteral("=1+A1"), 5));

    // When the column equals the third argument, the region runs from row 1, the fourth argument,
    // to row 4, just above the row 5 passed second. Another column is taken whole.
    EXPECT_EQ(FormulaEditing::columnReference(2, 5, 2, 1), FormulaRegion(1, 2, 4, 2));
    EXPECT_EQ(FormulaEditing::columnReference(3, 5, 2, 1), FormulaRegion(0, 3, 1048575, 3));
    // Rows work the same way: row 4 equals the second argument and stops at column 2, before the
    // column 3 passed third, while row 2 takes all six columns.
    EXPECT_EQ(FormulaEditing::rowReference(4, 4, 3, 6), FormulaRegion(4, 0, 4, 2));
    EXPECT_EQ(FormulaEditing::rowReference(2, 4, 3, 6), FormulaRegion(2, 0, 2, 5));
    EXPECT_EQ(FormulaEditing::reference(FormulaRegion(0, 1, 1048575, 1)), QStringLiteral("B:B"));
    EXPECT_EQ(FormulaEditing::reference(FormulaRegion(2, 1, 2, 1)), QStringLiteral("B3"));
    EXPECT_EQ(FormulaEditing::reference(FormulaRegion(3, 2, 0, 0)), QStringLiteral("A1:C4"));
}

TEST(FormulaEditing, AutoSum)
{
    const auto &en = FormulaConventions::english();
    const FormulaInput above = test::table({{"Item", "Price"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"", ""}});
    const auto s = FormulaEditing::autoSum(QStringLiteral("SUM"), above, 4, 1, en);
    // The run of numbers above the cell is taken up to the text "Price", which is left out.
    EXPECT_EQ(s.formula, QStringLiteral("=SUM(B2:B4)"));
    // The suggested range is selected, so typing or pointing replaces it: "=SUM(" is five units
    // long and so is B2:B4.
    EXPECT_EQ(s.selection, (FormulaTextRange{5, 5}));
    const FormulaInput left = test::table({{"1", "2", ""}, {"x", "y", ""}});
    // The top row has nothing above it, so the numbers to the left are used.
    EXPECT_EQ(FormulaEditing::autoSum(QStringLiteral("MAX"), left, 0, 2, en).formula, QStringLiteral("=MAX(A1:B1)"));
    // The cell above is blank and those to the left hold text, so the brackets stay empty with the
    // caret between them.
    const auto none = FormulaEditing::autoSum(QStringLiteral("SUM"), left, 1, 2, en);
    EXPECT_EQ(none.formula, QStringLiteral("=SUM()"));
    EXPECT_EQ(none.selection, (FormulaTextRange{5, 0}));
    // A row outside the table gives the same empty call instead of failing.
    EXPECT_EQ(FormulaEditing::autoSum(QStringLiteral("SUM"), left, 7, 0, en).formula, QStringLiteral("=SUM()"));
    EXPECT_EQ(FormulaEditing::autoSumFunctions().size(), 5);
}

TEST(FormulaEditing, Commit)
{
    const auto &en = FormulaConventions::english();
    EXPECT_EQ(FormulaEditing::commit(QString(), en), FormulaCommit::cleared());
    // Surrounding spaces are dropped first, and an equals sign with nothing after it clears the
    // cell.
    EXPECT_EQ(FormulaEditing::commit(QStringLiteral(" = "), en), FormulaCommit::cleared());
    EXPECT_EQ(FormulaEditing::commit(QStringLiteral(" 12 "), en), FormulaCommit::text(QStringLiteral("12")));
    // A tab becomes a space, while other control characters, as in the next case, vanish.
    EXPECT_EQ(FormulaEditing::commit(QStringLiteral("a\tb"), en), FormulaCommit::text(QStringLiteral("a b")));
    EXPECT_EQ(FormulaEditing::commit(QStringLiteral("a\u0001b"), en), FormulaCommit::text(QStringLiteral("ab")));
    // Formulas are stored in the canonical dialect, whatever conventions they were typed in.
    EXPECT_EQ(FormulaEditing::commit(QStringLiteral("=1,5+2"), FormulaConventions::swedish()),
              FormulaCommit::formula(QStringLiteral("=1.5+2")));
    // An unfinished formula is kept as typed rather than refused.
    EXPECT_EQ(FormulaEditing::commit(QStringLiteral("=SUM(1"), en), FormulaCommit::formula(QStringLiteral("=SUM(1")));
    // The limit is 2000 characters including the equals sign: this text has 2001, the next exactly
    // 2000.
    EXPECT_EQ(FormulaEditing::commit(QStringLiteral("=") + QString(2000, QLatin1Char('1')), en), FormulaCommit::tooLong());
    EXPECT_EQ(FormulaEditing::commit(QStringLiteral("=") + QString(1999, QLatin1Char('1')), en).kind, FormulaCommit::Kind::formula);
    EXPECT_TRUE(FormulaEditing::isFormula(QStringLiteral("=1")));
    // Only the very first character counts here; unlike commit, this doesn't skip leading spaces.
    EXPECT_FALSE(FormulaEditing::isFormula(QStringLiteral(" =1")));
}

} // namespace
} // namespace tovra
