/*
 * Covers the step from formula text to tokens and tree, and the naming of cells and columns.
 * Parser cases compare a printed form of the result, either a tree or a message with its position,
 * so one table of strings can cover both outcomes. Further tests fix the token positions, the
 * nesting limit and the behaviour on very long or broken texts. The address tests at the end check
 * names at the edges of the sheet and which texts are acceptable as a stored formula.
 */
#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using test::parsed;

// The expected text is either a tree or, after "!", a message followed by "@" and its position.
// Cases that name no dialect use the canonical one.
struct ParseCase {
    const char *text;
    const char *expected;
    FormulaDialect dialect = FormulaDialect::canonical;
};

// Positions start at 0 after the "=", so the two spaces of "=  " put the error at 2.
TEST(FormulaParser, TreesAndMessages)
{
    const auto dc = FormulaDialect::decimalComma;
    // In the tree, chain holds a first operand and a flat list of operators of equal rank, read
    // from left to right; 2^3^2 is therefore (2^3)^2. A sign binds tighter than ^, so -2^2 squares
    // -2. An underscore is an argument left out. With a decimal comma, "1,5" is one number, but
    // "1, 5" and "A1,5" are two arguments, and "1.5" is still understood. Exponents too long for
    // an integer end as "too large" or as 0. Names past XFD or row 1048576 are read as plain
    // names, not cells.
    const ParseCase cases[] = {
        {"=", "!The formula is empty@0"},
        {"=  ", "!The formula is empty@2"},
        {"", "!A formula starts with \"=\"@0"},
        {"SUM(1)", "!A formula starts with \"=\"@0"},
        {" =1", "!A formula starts with \"=\"@0"},
        {"=1+2", "chain(1,[+2])"},
        {"= 1 + 2", "chain(1,[+2])"},
        {"=SUM(1,5)", "SUM(1,5)"},
        {"=SUM(1,5)", "SUM(1.5)", dc},
        {"=SUM(1;5)", "SUM(1,5)", dc},
        {"=SUM(1, 5)", "SUM(1,5)", dc},
        {"=SUM(A1,5)", "SUM(A1,5)", dc},
        {"=1.5", "1.5", dc},
        {"=.5", "0.5"},
        {"=5.", "!Unexpected \".\"@1"},
        {"=1e3", "1000"},
        {"=1E-2", "0.01"},
        {"=2e", "!Something is missing before this@1"},
        {"=1e309", "!The number is too large@0"},
        {"=1e308", "1E+308"},
        {"=1E30066666630066666666666", "!The number is too large@0"},
        {"=1E-30066666630066666666666", "0"},
        {"=0.001E-30066666630066666666666", "0"},
        {"=50%", "pct(50)"},
        {"=-50%", "pct(u-(50))"},
        {"=5%%", "pct(pct(5))"},
        {"=%5", "!Something is missing before this@0"},
        {"=-2^2", "chain(u-(2),[^2])"},
        {"=2^-1", "chain(2,[^u-(1)])"},
        {"=2^3^2", "chain(2,[^3,^2])"},
        {"=1-2-3", "chain(1,[-2,-3])"},
        {"=1+2*3-4", "chain(1,[+chain(2,[*3]),-4])"},
        {"=(1+2)+3", "chain((chain(1,[+2])),[+3])"},
        {"=-+1", "u-(u+(1))"},
        {"=1<2<3", "chain(1,[<2,<3])"},
        {"=1=1<>0", "chain(1,[=1,<>0])"},
        {"=1&2<=3", "chain(chain(1,[&2]),[<=3])"},
        {"=\"a\"\"b\"", "\"a\"b\""},
        {"=\"ab", "!A text in quotes is not closed@0"},
        {"=\"a\tb\"", "\"a\tb\""},
        {"=#n/a", "#N/A"},
        {"=#N/AB", "!Something is missing before this@4"},
        {"=#FOO", "!Unknown error value@0"},
        {"=true", "TRUE"},
        {"=False", "FALSE"},
        {"=TRUE()", "TRUE()"},
        {"=A1", "A1"},
        {"=$B$3", "$B$3"},
        {"=a01", "A1"},
        {"=XFD1048576", "XFD1048576"},
        {"=XFE1", "name:XFE1"},
        {"=A0", "name:A0"},
        {"=A1048577", "name:A1048577"},
        {"=A1:B3", "A1:B3"},
        {"=B3:A1", "B3:A1"},
        {"=A1 :B3", "!Something is missing before this@3"},
        {"=A1: B3", "!A range needs a cell after \":\"@4"},
        {"=A1:", "!A range needs a cell after \":\"@3"},
        {"=A:C", "A:C"},
        {"=$B:$B", "$B:$B"},
        {"=A:B1", "!A range of columns needs a column after \":\"@2"},
        {"=$C", "!\"$C\" is not a reference@0"},
        {"=C", "name:C"},
        {"=$1", "!\"$1\" is not a reference@0"},
        {"=A$", "!\"A$\" is not a reference@0"},
        {"=$total", "!\"$total\" is not a reference@0"},
        {"=$A(1)", "!\"$A\" is not a function name@0"},
        {"=sum(1)", "SUM(1)"},
        {"=FOO(1)", "FOO(1)"},
        {"=SUM()", "SUM()"},
        {"=SUM(,)", "SUM(_,_)"},
        {"=SUM(1;;2)", "SUM(1,_,2)"},
        {"=IF(A1;;)", "IF(A1,_,_)"},
        {"=SUM(1", "!SUM needs a \")\"@5"},
        {"=SUM(1 2)", "!SUM needs a \")\"@6"},
        {"=SUM(", "!Something is missing at the end@4"},
        {"=(1", "!A \"(\" has no \")\"@2"},
        {"=1)", "!A \")\" has no \"(\"@1"},
        {"=()", "!Something is missing before this@1"},
        {"=é", "!Unexpected \"é\"@0"},
        {"=1!", "!Unexpected \"!\"@1"},
        {"=1\t+1", "!Unexpected \"\t\"@1"},
        {"=1\n", "!Unexpected \"\n\"@1"},
        // Positions count Unicode scalars: the emoji is one scalar, two UTF-16 units.
        {"=\"\U0001F600\"+?", "!Unexpected \"?\"@4"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(QString::fromUtf8(c.text), c.dialect), QString::fromUtf8(c.expected));
    }
}

// Tokens leave no gap and no overlap, spaces included, so text can be rebuilt or coloured from
// them.
TEST(FormulaParser, TokensTileTheBody)
{
    const ParsedFormula p = Formulas::parse(QStringLiteral("= 1 + 2"), FormulaDialect::canonical);
    int spaces = 0;
    int at = 0;
    for (const FormulaToken &t : p.tokens) {
        // Each token starts where the one before it ended, and the check after the loop makes the
        // last one reach the end of the body, which excludes the "=".
        EXPECT_EQ(t.start, at);
        at = t.end;
        spaces += t.kind == FormulaToken::Kind::space;
    }
    EXPECT_EQ(at, int(p.body.size()));
    // One space before the 1, one after it and one after the plus.
    EXPECT_EQ(spaces, 3);

    const ParsedFormula q = Formulas::parse(QStringLiteral("=1+2"), FormulaDialect::canonical);
    ASSERT_EQ(q.tokens.size(), 3u);
    EXPECT_EQ(q.tokens[1].kind, FormulaToken::Kind::op);
    EXPECT_EQ(q.tokens[1].start, 1);
    EXPECT_EQ(q.tokens[1].end, 2);

    const ParsedFormula r = Formulas::parse(QStringLiteral("=A1:B3"), FormulaDialect::canonical);
    // The node of a range covers both corners and the colon.
    EXPECT_EQ(r.node.start, 0);
    EXPECT_EQ(r.node.end, 5);

    const ParsedFormula name = Formulas::parse(QStringLiteral("=ABC"), FormulaDialect::canonical);
    // Letters alone carry their column index, counted from 0: 1*676 + 2*26 + 3 - 1 = 730.
    EXPECT_EQ(name.tokens[0].column, 730);
}

// Brackets, signs, percent marks and function calls all count towards the limit: 32 levels pass
// and 33 fail.
TEST(FormulaParser, NestingLimitIs32)
{
    // Repeating an empty closing text adds nothing, which suits the minus sign.
    auto nested = [](int depth, const QString &open, const QString &close) {
        return QStringLiteral("=") + open.repeated(depth) + QStringLiteral("1") + close.repeated(depth);
    };
    // Compared as a prefix because the position follows the message.
    const QString tooDeep = QStringLiteral("!The formula is nested too deeply");
    EXPECT_FALSE(parsed(nested(32, QStringLiteral("("), QStringLiteral(")"))).startsWith(QLatin1Char('!')));
    EXPECT_TRUE(parsed(nested(33, QStringLiteral("("), QStringLiteral(")"))).startsWith(tooDeep));
    EXPECT_FALSE(parsed(nested(32, QStringLiteral("-"), QString())).startsWith(QLatin1Char('!')));
    EXPECT_TRUE(parsed(nested(33, QStringLiteral("-"), QString())).startsWith(tooDeep));
    EXPECT_FALSE(parsed(QStringLiteral("=1") + QStringLiteral("%").repeated(32)).startsWith(QLatin1Char('!')));
    EXPECT_TRUE(parsed(QStringLiteral("=1") + QStringLiteral("%").repeated(33)).startsWith(tooDeep));
    EXPECT_FALSE(parsed(nested(32, QStringLiteral("ABS("), QStringLiteral(")"))).startsWith(QLatin1Char('!')));
    EXPECT_TRUE(parsed(nested(33, QStringLiteral("ABS("), QStringLiteral(")"))).startsWith(tooDeep));
}

TEST(FormulaParser, AnyTextEndsInAnErrorOrATree)
{
    // Long, deep and malformed texts: each one ends in a message or a tree, quickly.
    const QString texts[] = {
        QStringLiteral("=") + QStringLiteral("(").repeated(10000),
        QStringLiteral("=") + QStringLiteral("-").repeated(10000) + QStringLiteral("1"),
        QStringLiteral("=1") + QStringLiteral("+1").repeated(2000),
        QStringLiteral("=") + QStringLiteral("SUM(").repeated(2000),
        QStringLiteral("=\"") + QStringLiteral("x").repeated(10000),
        QStringLiteral("=1") + QStringLiteral("%").repeated(10000),
        QStringLiteral("=") + QStringLiteral("A1:").repeated(1000),
        QStringLiteral("=#") + QStringLiteral("REF!").repeated(1000),
        QString::fromUtf8("=\xF0\x9F\x98\x80\xF0\x9F\x98\x80"),
        QStringLiteral("=$$$$"),
        QStringLiteral("=1,2,3"),
    };
    for (const QString &t : texts) {
        // Cut to 20 characters, as some of these texts are 10000 long.
        SCOPED_TRACE(t.left(20).toStdString());
        const QString r = parsed(t);
        EXPECT_FALSE(r.isEmpty());
        const CompiledFormula c = Formulas::compile(t);
        // Without a tree there must be an error other than a cycle, since a cycle depends on cells
        // and compile sees only one text.
        EXPECT_TRUE(c.node || c.error.code != FormulaErrorCode::cycle);
    }
    // A long chain still evaluates to a value.
    const FormulaValue v = test::evaluateIn({}, QStringLiteral("=1") + QStringLiteral("+1").repeated(999));
    // The 999 additions form one flat chain, so they do not count as nesting, and 1 + 999 gives
    // 1000.
    EXPECT_EQ(v.number, 1000);
}

TEST(FormulaAddress, ColumnsAndNames)
{
    // The pairs sit where a name gains a letter, plus the last column: Z is 25 and AA is 26, ZZ is
    // 701 and AAA is 702.
    const std::pair<int, const char *> columns[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto &[index, name] : columns) {
        EXPECT_EQ(FormulaAddress::columnName(index), QLatin1String(name));
        EXPECT_EQ(FormulaAddress::columnIndex(QLatin1String(name)), index);
        EXPECT_EQ(FormulaAddress::columnIndex(QString::fromLatin1(name).toLower()), index);
    }
    // Out of range gives an empty name or -1, not an error.
    EXPECT_EQ(FormulaAddress::columnName(-1), QString());
    EXPECT_EQ(FormulaAddress::columnIndex(QStringLiteral("XFE")), -1);
    EXPECT_EQ(FormulaAddress::columnIndex(QStringLiteral("ABCD")), -1);
    EXPECT_EQ(FormulaAddress::columnIndex(QString()), -1);

    const auto b12 = FormulaAddress::parseCellName(QStringLiteral("b12"));
    ASSERT_TRUE(b12);
    EXPECT_EQ(b12->row, 11);
    EXPECT_EQ(b12->col, 1);
    // The name must be letters and then a row from 1 with nothing after it, and $ marks are
    // refused here.
    for (const char *bad : {"$B$12", "B0", "B", "12", "B12X"})
        EXPECT_FALSE(FormulaAddress::parseCellName(QLatin1String(bad))) << bad;

    // The first flag fixes the row and the second the column, as C$7 shows.
    EXPECT_EQ((FormulaCellRef{2, 1, false, false}.name()), QStringLiteral("B3"));
    EXPECT_EQ((FormulaCellRef{6, 2, true, false}.name()), QStringLiteral("C$7"));
    EXPECT_EQ((FormulaColumnRef{27, true}.name()), QStringLiteral("$AB"));
}

// This checks the form of a stored formula, not whether it parses: "=FOO(" passes.
TEST(FormulaAddress, ValidAttribute)
{
    EXPECT_FALSE(Formulas::isValidAttribute(QStringLiteral("=")));
    // The limit is 2000 characters including the "=", so 2000 digits are one too many and 1999
    // just fit.
    EXPECT_FALSE(Formulas::isValidAttribute(QStringLiteral("=") + QString(2000, QLatin1Char('1'))));
    EXPECT_TRUE(Formulas::isValidAttribute(QStringLiteral("=") + QString(1999, QLatin1Char('1'))));
    EXPECT_FALSE(Formulas::isValidAttribute(QStringLiteral("SUM(1)")));
    // Line breaks are refused in their Unicode forms too, along with the tab.
    for (char16_t bad : {u'\t', u'\n', u'\u0085', u'\u2028'})
        EXPECT_FALSE(Formulas::isValidAttribute(QStringLiteral("=1") + QChar(bad) + QStringLiteral("2")));
    EXPECT_TRUE(Formulas::isValidAttribute(QStringLiteral("=1")));
    EXPECT_TRUE(Formulas::isValidAttribute(QStringLiteral("=FOO(")));
}

} // namespace
} // namespace tovra
