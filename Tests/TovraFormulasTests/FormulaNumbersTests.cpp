/*
 * Checks the way from cell text to number and style and back to text, along with the decimal
 * digits, separator conventions and pooled styles behind it. Parsing tests pass through describe,
 * which flattens value and style into one string so that a table row can state the outcome for
 * each convention. Formatting tests go the other way, from a value and an optional style to the
 * displayed text. The last test depends on the order of its own steps, because the style pool
 * outlives single references and reacts to how many are still held.
 */
#include "FormulaTestSupport.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

namespace tovra {
namespace {

// The conventions differ in both separators: en uses a decimal point and groups with commas, sv
// uses a decimal comma and groups with no-break spaces, and de uses a decimal comma and groups
// with points.
const FormulaConventions &en = FormulaConventions::english();
const FormulaConventions &sv = FormulaConventions::swedish();
const FormulaConventions &de = FormulaConventions::german();

// "1500 grouped dec 2 pct spaced cur(kr.,after,spaced)", or "-" for no number.
QString describe(const QString &text, const FormulaConventions &c)
{
    const auto p = FormulaNumbers::parse(text, c);
    if (!p)
        return QStringLiteral("-");
    // Fifteen significant digits keep binary noise out of the expected strings.
    QString s = QString::number(p->value, 'g', 15);
    // Negative zero compares equal to 0, so only the sign bit can reveal it. The row for "-0"
    // expects a plain 0, which means the parser has to drop that sign.
    if (std::signbit(p->value) && p->value == 0)
        s = QStringLiteral("-0");
    if (p->style.grouped)
        s += QStringLiteral(" grouped");
    // Zero decimals print nothing, so a bare number in an expected string also states that the
    // style has none.
    if (p->style.decimals)
        s += QStringLiteral(" dec ") + QString::number(p->style.decimals);
    if (p->style.percent)
        s += p->style.percent->spaced ? QStringLiteral(" pct spaced") : QStringLiteral(" pct");
    if (p->style.currency)
        s += QStringLiteral(" cur(") + p->style.currency->symbol + (p->style.currency->prefix ? QStringLiteral(",before") : QStringLiteral(",after"))
            + (p->style.currency->spaced ? QStringLiteral(",spaced)") : QStringLiteral(")"));
    return s;
}

// A single separator followed by three digits is ambiguous, and the conventions decide: 1,500 is
// 1500 in English but 1.5 in Swedish and German, and 1.500 is grouped only in German. Other shapes
// settle themselves, so 1,234.56 and 1.234,56 read the same everywhere, with the last separator as
// the decimal one.
TEST(FormulaNumbers, ParsesCellTextsUnderEachConvention)
{
    struct Case {
        const char *text;
        const char *english;
        const char *swedish; // nullptr: same as english
        // As with swedish, nullptr means the english result applies.
        const char *german;
    };
    // Groups must be three digits long and use one separator throughout, which rules out 1,50,000
    // and 1 000'000. An exponent too large for a double gives no number, while one too small gives
    // 0. Currency symbols are case-sensitive, may stand on either side, and can't be combined with
    // a percent sign; the minus may come before or after a leading symbol.
    const Case cases[] = {
        {"1,500", "1500 grouped", "1.5 dec 3", "1.5 dec 3"},
        {"1,5", "1.5 dec 1", nullptr, nullptr},
        {"1.500", "1.5 dec 3", "1.5 dec 3", "1500 grouped"},
        {"1.234", "1.234 dec 3", "1.234 dec 3", "1234 grouped"},
        {"1,50,000", "-", nullptr, nullptr},
        {"1.000.000", "1000000 grouped", nullptr, nullptr},
        {"1 000", "1000 grouped", nullptr, nullptr},
        {"1 000,5", "1000.5 grouped dec 1", nullptr, nullptr},
        {"1,234.56", "1234.56 grouped dec 2", nullptr, nullptr},
        {"1.234,56", "1234.56 grouped dec 2", nullptr, nullptr},
        {"1.234.5", "-", nullptr, nullptr},
        {"1'000", "1000 grouped", nullptr, nullptr},
        {"1\u2019000", "1000 grouped", nullptr, nullptr},
        {"1 000'000", "-", nullptr, nullptr},
        {".5", "0.5 dec 1", nullptr, nullptr},
        {"5.", "-", nullptr, nullptr},
        {"-.5", "-0.5 dec 1", nullptr, nullptr},
        {"1e5", "100000", nullptr, nullptr},
        {"1.5E-3", "0.0015", nullptr, nullptr},
        {"1e", "-", nullptr, nullptr},
        {"1e+", "-", nullptr, nullptr},
        {"e5", "-", nullptr, nullptr},
        {"1e1000", "-", nullptr, nullptr},
        {"1e999", "-", nullptr, nullptr},
        {"1e-999", "0", nullptr, nullptr},
        {"\u22125", "-5", nullptr, nullptr},
        {"+5", "5", nullptr, nullptr},
        {"--5", "-", nullptr, nullptr},
        {"5-", "-", nullptr, nullptr},
        {"- 5", "-", nullptr, nullptr},
        {"50%", "0.5 pct", nullptr, nullptr},
        {"50 %", "0.5 pct spaced", nullptr, nullptr},
        {"$50%", "-", nullptr, nullptr},
        {"%", "-", nullptr, nullptr},
        {"$", "-", nullptr, nullptr},
        {"$5", "5 cur($,before)", nullptr, nullptr},
        {"5$", "5 cur($,after)", nullptr, nullptr},
        {"5 USD", "5 cur(USD,after,spaced)", nullptr, nullptr},
        {"US$ 5", "5 cur(US$,before,spaced)", nullptr, nullptr},
        {"-$5", "-5 cur($,before)", nullptr, nullptr},
        {"$-5", "-5 cur($,before)", nullptr, nullptr},
        {"$ -5", "-5 cur($,before,spaced)", nullptr, nullptr},
        {"$--5", "-", nullptr, nullptr},
        {"5 usd", "-", nullptr, nullptr},
        {"5 kr.", "5 cur(kr.,after,spaced)", nullptr, nullptr},
        {"\u20AC12", "12 cur(\u20AC,before)", nullptr, nullptr},
        {"12:-", "12 cur(:-,after)", nullptr, nullptr},
        {"12 :-", "-", nullptr, nullptr},
        {"-0", "0", nullptr, nullptr},
        {"\t 42\n", "42", nullptr, nullptr},
        {"", "-", nullptr, nullptr},
        {"abc", "-", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QString english = QString::fromUtf8(c.english);
        EXPECT_EQ(describe(text, en), english);
        EXPECT_EQ(describe(text, sv), c.swedish ? QString::fromUtf8(c.swedish) : english);
        EXPECT_EQ(describe(text, de), c.german ? QString::fromUtf8(c.german) : english);
    }
}

TEST(FormulaNumbers, DisplaysNumbersWithStyles)
{
    using Style = FormulaNumberStyle;
    // Builds a currency style; decimals is the count remembered from a cell text, which isn't
    // necessarily the count displayed.
    auto currency = [](const char *symbol, bool prefix, bool spaced, int decimals, bool grouped = false) {
        Style s;
        s.grouped = grouped;
        s.decimals = decimals;
        s.currency = Style::Currency{QString::fromUtf8(symbol), prefix, spaced};
        return s;
    };
    Style grouped;
    grouped.grouped = true;
    Style pct;
    pct.percent = Style::Percent{false};
    Style pctSpaced;
    pctSpaced.percent = Style::Percent{true};
    Style groupedPct = pct;
    groupedPct.grouped = true;
    Style groupedDec2 = grouped;
    groupedDec2.decimals = 2;
    struct Case {
        double value;
        std::optional<Style> style;
        const char *english;
        const char *swedish;
    };
    // Plain numbers show at most 15 significant digits and switch to exponents at 1E15 and below
    // 1E-9. Currency amounts show either whole units or at least two decimals: with 0 remembered,
    // 5 stays $5 but 5.5 becomes $5.50. Without a currency, remembered decimals add no padding. A
    // value that rounds to zero loses its minus sign, so -0.001 shows as $0. The 0.07 row matters
    // because 0.07 * 100 in doubles is slightly more than 7.
    const Case cases[] = {
        {1234.5, std::nullopt, "1234.5", "1234,5"},
        {1234.5, grouped, "1,234.5", "1\u00A0234,5"},
        {1.0 / 3, std::nullopt, "0.333333333333333", "0,333333333333333"},
        {2.0 / 3, std::nullopt, "0.666666666666667", "0,666666666666667"},
        {0.1 + 0.2, std::nullopt, "0.3", "0,3"},
        {1e-9, std::nullopt, "0.000000001", "0,000000001"},
        {1e-10, std::nullopt, "1E-10", "1E-10"},
        {1.5e-10, std::nullopt, "1.5E-10", "1,5E-10"},
        {999999999999999, std::nullopt, "999999999999999", "999999999999999"},
        {1e15, std::nullopt, "1E+15", "1E+15"},
        {123456789012345678.0, std::nullopt, "1.23456789012346E+17", "1,23456789012346E+17"},
        {1e100, std::nullopt, "1E+100", "1E+100"},
        {-0.5, std::nullopt, "-0.5", "-0,5"},
        {0.07, pct, "7%", "7%"},
        {0.075, pctSpaced, "7.5\u00A0%", "7,5\u00A0%"},
        {10, groupedPct, "1,000%", "1\u00A0000%"},
        {1234.5, groupedDec2, "1,234.5", "1\u00A0234,5"},
        {5, currency("$", true, false, 0), "$5", "$5"},
        {5.5, currency("$", true, false, 0), "$5.50", "$5,50"},
        {5, currency("$", true, false, 2), "$5.00", "$5,00"},
        {5.1, currency("$", true, false, 1), "$5.10", "$5,10"},
        {5.123456, currency("$", true, false, 3), "$5.123", "$5,123"},
        {-5, currency("$", true, false, 2), "-$5.00", "-$5,00"},
        {-1234.5, currency("kr", false, true, 0, true), "-1,234.50\u00A0kr", "-1\u00A0234,50\u00A0kr"},
        {-0.001, currency("$", true, false, 0), "$0", "$0"},
        {1e16, currency("$", true, false, 2), "$1E+16", "$1E+16"},
        {0, std::nullopt, "0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(FormulaNumbers::format(c.value, c.style, en), QString::fromUtf8(c.english));
        EXPECT_EQ(FormulaNumbers::format(c.value, c.style, sv), QString::fromUtf8(c.swedish));
    }
    // The last argument turns grouping on, with the separator taken from the conventions.
    EXPECT_EQ(FormulaNumbers::general(1234567, de, true), QStringLiteral("1.234.567"));
    EXPECT_EQ(FormulaNumbers::groupWhole(QStringLiteral("1234567"), U','), QStringLiteral("1,234,567"));
}

// A FormulaDecimal is a list of digits and a point position, read as 0.digits times ten to that
// position: {2, 6, 7, 5} with 1 is 0.2675 * 10 = 2.675.
TEST(FormulaNumbers, ExactDecimals)
{
    using R = FormulaDecimal::Rounding;
    const FormulaDecimal half = FormulaDecimal::shortest(0.5);
    // Keeping no digits of 0.5 rounds at the units, and the half goes up to 1.
    EXPECT_EQ(half.keeping(0, R::half), (FormulaDecimal{{1}, 1}));
    // Keeping -1 digits rounds one place further left, at the tens: up gives 10, while half gives
    // zero because 0.5 is far below 5.
    EXPECT_EQ(half.keeping(-1, R::up), (FormulaDecimal{{1}, 2}));
    EXPECT_EQ(half.keeping(-1, R::half), FormulaDecimal::zero());
    const FormulaDecimal d = FormulaDecimal::shortest(2.675);
    EXPECT_EQ(d, (FormulaDecimal{{2, 6, 7, 5}, 1}));
    // The stored double lies slightly below 2.675, so 2.68 shows that rounding uses the shortest
    // decimal digits and not the binary value.
    EXPECT_EQ(d.roundedPlaces(2, R::half).number(false), 2.68);
    EXPECT_EQ(FormulaDecimal::shortest(0.1), (FormulaDecimal{{1}, 0}));
    EXPECT_EQ(FormulaDecimal::shortest(1e-5), (FormulaDecimal{{1}, -4}));
    // The sum needs all 17 digits, 0.30000000000000004, to be told apart from 0.3; shortest
    // doesn't tidy it, round15 below does.
    EXPECT_EQ(FormulaDecimal::shortest(0.1 + 0.2).digits.size(), 17u);
    EXPECT_EQ(FormulaDecimal::shortest(1234.5), (FormulaDecimal{{1, 2, 3, 4, 5}, 4}));
    // The carry runs through both nines: 99 + 1 = 100, stored as one digit with the point moved
    // from 2 to 3.
    EXPECT_EQ(FormulaDecimal::incremented({9, 9}, 2), (FormulaDecimal{{1}, 3}));
    // Each leading zero removed lowers the point position by one, from 1 to -1, while a trailing
    // zero goes without changing it; the value remains 0.05. Equality checks compare digits and
    // position, so they rely on this form.
    EXPECT_EQ(FormulaDecimal::normalized({0, 0, 5, 0}, 1), (FormulaDecimal{{5}, -1}));
    // The fraction is padded on both sides to the requested three places.
    const auto parts = FormulaDecimal::shortest(0.05).fixedParts(3);
    EXPECT_EQ(parts.whole, QStringLiteral("0"));
    EXPECT_EQ(parts.fraction, QStringLiteral("050"));
    // The zeros of 1200 aren't significant digits, so the whole part has to be filled up to the
    // point position.
    const auto big = FormulaDecimal::shortest(1200).fixedParts(0);
    EXPECT_EQ(big.whole, QStringLiteral("1200"));
    EXPECT_EQ(FormulaNumbers::round15(0.1 + 0.2), 0.3);
    EXPECT_EQ(FormulaNumbers::round15(2.0 / 3), 0.666666666666667);
}

TEST(FormulaNumbers, ConventionsFromSeparators)
{
    // One character can't serve both roles, so the decimal separator wins and grouping falls back
    // to a no-break space.
    EXPECT_EQ(FormulaConventions::from(QStringLiteral(","), QStringLiteral(",")), FormulaConventions(U',', 0xA0));
    // Ordinary and narrow no-break spaces are both turned into U+00A0, so conventions that differ
    // only in the kind of space compare equal.
    EXPECT_EQ(FormulaConventions::from(QStringLiteral("."), QStringLiteral(" ")), FormulaConventions(U'.', 0xA0));
    EXPECT_EQ(FormulaConventions::from(std::nullopt, std::nullopt), en);
    EXPECT_EQ(FormulaConventions::from(QStringLiteral(","), QStringLiteral("\u202F")), sv);
    EXPECT_EQ(FormulaConventions::from(QStringLiteral(","), QStringLiteral(".")), de);
    // A grouping separator longer than one character is ignored and the default for a decimal
    // point is used.
    EXPECT_EQ(FormulaConventions::from(QStringLiteral("."), QStringLiteral("ab")), en);
    EXPECT_EQ(FormulaConventions::fromLocale(QLocale(QLocale::German, QLocale::Germany)), de);
    EXPECT_EQ(FormulaConventions::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates)), en);
}

TEST(FormulaNumbers, StylePoolStaysBoundedAndShared)
{
    // Each n gives a different currency symbol and therefore a distinct style.
    const auto style = [](int n) {
        FormulaNumberStyle s;
        s.currency = FormulaNumberStyle::Currency{QStringLiteral("C%1").arg(n), true, false};
        return s;
    };
    // Held until the end of the test, so its style must survive every clean-up below.
    const FormulaStyleRef a(style(1));
    EXPECT_EQ(a, FormulaStyleRef(style(1)));
    // Compares addresses: equal styles must share one object, not merely have equal contents.
    EXPECT_EQ(&*a, &*FormulaStyleRef(style(1)));
    EXPECT_FALSE(a == FormulaStyleRef(style(2)));

    // Every cell of a document with its own currency symbol, all alive at once.
    std::vector<FormulaStyleRef> held;
    // Creates three times as many distinct styles as the pool may hold and keeps them all alive,
    // so dropping unused ones can't make room.
    for (int n = 0; n < 3 * int(FormulaStyleRef::poolLimit); ++n)
        held.emplace_back(style(n));
    EXPECT_LE(FormulaStyleRef::pooled(), FormulaStyleRef::poolLimit);
    // Repeats the last style made, well after the limit was reached. It must still equal the held
    // reference and yield the right contents, so equality can't depend on both sharing a pooled
    // object.
    const FormulaStyleRef late(style(3 * int(FormulaStyleRef::poolLimit) - 1));
    EXPECT_EQ(late, held.back());
    EXPECT_EQ(*late, style(3 * int(FormulaStyleRef::poolLimit) - 1));
    EXPECT_FALSE(late == held.front());

    // Styles nobody holds any more leave the pool.
    held.clear();
    // Each reference dies at the end of its pass, so nothing keeps these styles in use. The
    // negative numbers avoid the symbol held by a.
    for (int n = 0; n < 2 * int(FormulaStyleRef::poolLimit); ++n)
        FormulaStyleRef passing(style(-n));
    // The bound is far below the limit, so released styles must really leave the pool; merely
    // stopping at the limit would fail here.
    EXPECT_LE(FormulaStyleRef::pooled(), FormulaStyleRef::poolLimit / 8);
    EXPECT_EQ(a, FormulaStyleRef(style(1)));
}

} // namespace
} // namespace tovra
