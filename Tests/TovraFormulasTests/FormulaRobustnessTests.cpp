/*
 * Feeds the formula services with random and erroneous input. The first test glues formula pieces
 * into texts and passes each one to recompute, rewriting, description and editing calls, where
 * returning at all is the main requirement. The second sends each error code through operators and
 * functions and expects the same code to come out.
 */
#include "FormulaTestSupport.h"

#include "TovraFormulas/FormulaEditing.h"
#include "TovraFormulas/FormulaRewrite.h"
#include "TovraFormulas/FormulaSpoken.h"

#include <gtest/gtest.h>

#include <random>

namespace tovra {
namespace {

// Random texts built from formula pieces: every service must answer with a value or a
// message, never crash or hang.
TEST(FormulaRobustness, RandomTextsThroughEveryService)
{
    // The pieces include the last cell of the sheet, a number too large to hold, A0, which is no
    // cell, and characters of two and four UTF-8 bytes.
    const char *pieces[] = {"=", "(", ")", ",", ";", ":", "$", "A1", "b2", "XFD1048576", "A:C", "SUM(", "IF(", "MID(",
                            "TEXTJOIN(", "COUNTIF(", "1", "0", ".5", "1e3", "1,5", "\"x\"", "\"", "#N/A", "#DIV/0!", "#",
                            "+", "-", "*", "/", "^", "&", "%", "<", ">", "<=", "<>", " ", "TRUE", "name", "\xC3\xA9",
                            "\xF0\x9F\x98\x80", "\t", "!", "R[1]C", "RC[-1]", "1E999", "A0", "~", "*", "?"};
    // A fixed seed repeats the same random numbers on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    const FormulaInput cells = test::table({{"1", "x", ""}, {"$2.50", "=A1", "TRUE"}});
    for (int i = 0; i < 1500; ++i) {
        QString text = QStringLiteral("=");
        const int n = length(rng);
        for (int k = 0; k < n; ++k)
            text += QString::fromUtf8(pieces[pick(rng)]);
        SCOPED_TRACE(text.toStdString());
        FormulaInput input = cells;
        FormulaCellInput f;
        f.formula = text;
        // The random formula becomes A3, below the cells it may read, and A:C then includes the
        // formula itself.
        input.push_back({f});
        const auto results = Formulas::recompute(input, FormulaConventions::swedish());
        // One result is =A1 in the second row and the other is the random text, which gets a
        // result even when it does not parse.
        ASSERT_EQ(results.size(), 2u);
        Formulas::rewrite(text, FormulaTableEdit::deleteRows(0, 1));
        Formulas::offset(text, -3, 2);
        Formulas::canonicalize(text, FormulaConventions::swedish());
        Formulas::localize(text, FormulaConventions::swedish());
        Formulas::sheetsFormulaToA1(text, 3, 3);
        Formulas::describe(text);
        FormulaEditing::lex(text, FormulaDialect::decimalComma);
        FormulaEditing::references(text);
        FormulaEditing::completion(text, int(text.size()));
        FormulaEditing::argumentTip(text, int(text.size()), FormulaConventions::english());
        // Half the length can fall inside a token or between the two UTF-16 units of the emoji.
        FormulaEditing::togglingAbsolute(text, int(text.size()) / 2);
        FormulaEditing::commit(text, FormulaConventions::german());
    }
}

TEST(FormulaRobustness, ErrorValuesPropagate)
{
    // Every error code flows unchanged through operators and functions that use it.
    for (FormulaErrorCode code : FormulaErrorCodes::allCases) {
        const QString e = FormulaErrorCodes::rawValue(code);
        SCOPED_TRACE(e.toStdString());
        // Only %1 is replaced, so the second % in "=%1%" stays as the percent operator. "=A1*2"
        // has no placeholder and meets the error through the cell instead.
        for (const QString &f : {QStringLiteral("=%1+1"), QStringLiteral("=-%1"), QStringLiteral("=%1%"),
                                 QStringLiteral("=SUM(1,%1)"), QStringLiteral("=ROUND(%1,1)"), QStringLiteral("=%1&\"a\""),
                                 QStringLiteral("=IF(%1,1,2)"), QStringLiteral("=UPPER(%1)"), QStringLiteral("=A1*2")}) {
            const FormulaValue v = test::evaluateIn({{QStringLiteral("=") + e}}, f.arg(e));
            ASSERT_TRUE(v.isError()) << f.toStdString();
            EXPECT_EQ(v.error.code, code) << f.toStdString();
        }
        // These two functions take an error as input without passing it on.
        EXPECT_EQ(test::evaluateIn({}, QStringLiteral("=IFERROR(%1,3)").arg(e)).number, 3);
        EXPECT_TRUE(test::evaluateIn({}, QStringLiteral("=ISERROR(%1)").arg(e)).boolean);
    }
}

} // namespace
} // namespace tovra
