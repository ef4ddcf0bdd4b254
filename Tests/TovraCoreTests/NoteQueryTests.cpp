/*
 * Checks the note search language from typed text to what a search needs. Parsing is compared
 * through a printed tree, quoting through the tokenizer that has to read it back, and the
 * full-text expressions and day ranges through their final strings. Odd input is expected to be
 * read as well as possible: stray operators, brackets and quotes are dropped or taken as text, and
 * a query is absent only when nothing searchable remains.
 */
#include "TovraFoundation/ISODate.h"
#include "TovraCore/NoteQuery.h"

#include <gtest/gtest.h>

#include <random>

namespace tovra {
namespace {

// "none" stands for input that yields no query at all.
QString parsed(const QString &text)
{
    auto q = NoteQuery::parse(text);
    return q ? q->debugText() : QStringLiteral("none");
}

// OR binds tighter than the implied AND, so "a b OR c" is a and (b or c), and negation binds
// tighter than both. Two negations cancel out, however they are written.
TEST(NoteQuery, ParsesToTrees)
{
    // Operators count only in capitals, and | only when it stands alone. An operator with an
    // operand missing on one side is dropped, so "a OR OR b" ends up as a plain AND. Field names
    // ignore case and values keep it; an unknown name such as foo, or a known one with nothing
    // directly after the colon, is ordinary text. A quote closes a phrase only where the phrase
    // can end, so the middle one in "ab"cd" is kept as text.
    struct Case {
        QString input;
        QString tree;
    } cases[] = {
        {QString(), QStringLiteral("none")},
        {QStringLiteral("   "), QStringLiteral("none")},
        {QStringLiteral("()"), QStringLiteral("none")},
        {QStringLiteral("AND"), QStringLiteral("none")},
        {QStringLiteral("NOT"), QStringLiteral("none")},
        {QStringLiteral("-"), QStringLiteral("none")},
        {QStringLiteral("\"  \""), QStringLiteral("none")},
        {QStringLiteral("- a"), QStringLiteral("text(a)")},
        {QStringLiteral("a -"), QStringLiteral("text(a)")},
        {QStringLiteral("--a"), QStringLiteral("text(a)")},
        {QStringLiteral("NOT -a"), QStringLiteral("text(a)")},
        {QStringLiteral("-(-a)"), QStringLiteral("text(a)")},
        {QStringLiteral("a OR"), QStringLiteral("text(a)")},
        {QStringLiteral("OR a"), QStringLiteral("text(a)")},
        {QStringLiteral("a OR OR b"), QStringLiteral("and(text(a), text(b))")},
        {QStringLiteral("a|b"), QStringLiteral("text(a|b)")},
        {QStringLiteral("a | b"), QStringLiteral("or(text(a), text(b))")},
        {QStringLiteral("a and b"), QStringLiteral("and(text(a), text(and), text(b))")},
        {QStringLiteral("\"OR\""), QStringLiteral("phrase(OR)")},
        {QStringLiteral("a b OR c"), QStringLiteral("and(text(a), or(text(b), text(c)))")},
        {QStringLiteral("-a OR b"), QStringLiteral("or(not(text(a)), text(b))")},
        {QStringLiteral("a AND -b"), QStringLiteral("and(text(a), not(text(b)))")},
        {QStringLiteral("TAG:Work"), QStringLiteral("field(tag, Work)")},
        {QStringLiteral("tag:"), QStringLiteral("text(tag:)")},
        {QStringLiteral(":x"), QStringLiteral("text(:x)")},
        {QStringLiteral("foo:bar"), QStringLiteral("text(foo:bar)")},
        {QStringLiteral("notebook:a:b"), QStringLiteral("field(notebook, a:b)")},
        {QStringLiteral("created:>2024-01-01"), QStringLiteral("field(created, >2024-01-01)")},
        {QStringLiteral("tag:\"my tag\""), QStringLiteral("field(tag, my tag)")},
        {QStringLiteral("tag:\"\""), QStringLiteral("field(tag, )")},
        {QStringLiteral("tag: \"my tag\""), QStringLiteral("and(text(tag:), phrase(my tag))")},
        {QStringLiteral("foo:\"bar\""), QStringLiteral("and(text(foo:), phrase(bar))")},
        {QStringLiteral("\"unterminated"), QStringLiteral("phrase(unterminated)")},
        {QStringLiteral("\"a\\\"b\""), QStringLiteral("phrase(a\"b)")},
        {QStringLiteral("\"ab\"cd\""), QStringLiteral("phrase(ab\"cd)")},
        {QStringLiteral("a) b"), QStringLiteral("and(text(a), text(b))")},
        {QStringLiteral("(a (b"), QStringLiteral("and(text(a), text(b))")},
        {QStringLiteral("(a b) c"), QStringLiteral("and(and(text(a), text(b)), text(c))")},
        {QStringLiteral("a\tb"), QStringLiteral("and(text(a), text(b))")},
        {QStringLiteral("is:pinned -tag:x"), QStringLiteral("and(field(is, pinned), not(field(tag, x)))")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(parsed(c.input), c.tree);
    }
}

TEST(NoteQuery, Limits)
{
    QStringList words;
    for (int i = 0; i < 65; ++i)
        words << QStringLiteral("w%1").arg(i);
    auto q = NoteQuery::parse(words.join(QLatin1Char(' ')));
    ASSERT_TRUE(q);
    // Terms past the 64th are dropped from the end, so w0 to w63 remain.
    ASSERT_EQ(q->children().size(), 64u);
    EXPECT_EQ(q->children().back().value(), QStringLiteral("w63"));

    // Nine nested groups: the ninth is ignored and its word joins the eighth.
    EXPECT_EQ(parsed(QString(9, QLatin1Char('(')) + QStringLiteral("x")), QStringLiteral("text(x)"));
    // If the ninth bracket counted, b and c would form a nested and(...) of their own, as "(a b)
    // c" does above. The eight outer groups hold a single item each and leave no trace in the
    // tree.
    EXPECT_EQ(parsed(QString(8, QLatin1Char('(')) + QStringLiteral("a (b c")),
              QStringLiteral("and(text(a), text(b), text(c))"));

    // Hostile sizes stay linear and bounded.
    EXPECT_EQ(parsed(QString(10000, QLatin1Char('('))), QStringLiteral("none"));
    auto big = NoteQuery::parse(QString(10000, QLatin1Char('x')) + QStringLiteral(" \"") + QString(5000, QLatin1Char('"')));
    ASSERT_TRUE(big);
}

TEST(NoteQuery, QuotingRoundTrips)
{
    // Quotes and backslashes each get a backslash in front, inside a pair of quotes.
    EXPECT_EQ(NoteQuery::quoted(QStringLiteral("a\"b\\")), QStringLiteral("\"a\\\"b\\\\\""));
    // Pieces that join the quote or backslash next to them into one character, or the
    // closing quote into the character before it.
    const QString pieces[] = {
        QStringLiteral("a"),      QStringLiteral(" "),      QStringLiteral("\""),   QStringLiteral("\\"),
        QStringLiteral(")"),      QStringLiteral("\u0301"), QStringLiteral("\u07F0"), QStringLiteral("\u200D"),
        QStringLiteral("\u0600"), QStringLiteral("\u1100"), QStringLiteral("\u1161"), QStringLiteral("\U0001F1E9"),
        QStringLiteral("\U0001F600"), QStringLiteral("\uFE0F"), QStringLiteral("\u0903"), QStringLiteral("-"),
    };
    std::vector<QString> values{QStringLiteral("a\"b\\"), QStringLiteral("my tag"), QStringLiteral("x) y"),
                                QStringLiteral("\\\""), QStringLiteral("\u07F0"), QStringLiteral("\"\u0301x"),
                                QStringLiteral("\\\u0301"), QStringLiteral("a\u0600"), QStringLiteral("\u0600\"")};
    // The fixed seed makes a failing value come back on the next run with the same standard
    // library.
    std::mt19937 rng(34);
    std::uniform_int_distribution<int> length(1, 6);
    // Both bounds are included, hence the minus one.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    while (values.size() < 400) {
        QString v;
        for (int n = length(rng); n > 0; --n)
            v += pieces[pick(rng)];
        // Blank values are skipped, since a blank phrase is no search term.
        if (!v.trimmed().isEmpty())
            values.push_back(v);
    }
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        const auto tokens = NoteQuery::tokenize(NoteQuery::quoted(value));
        // One token means that no quote, bracket or space inside the value ended it early. It also
        // guards the index below.
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].value, value);
        EXPECT_TRUE(tokens[0].quoted);
        // The same value has to survive when the quote opens after a field name and not at the
        // start of a token.
        const auto field = NoteQuery::tokenize(QStringLiteral("tag:") + NoteQuery::quoted(value));
        ASSERT_EQ(field.size(), 1u);
        EXPECT_EQ(field[0].kind, NoteQuery::Token::Kind::Field);
        EXPECT_EQ(field[0].value, value);
    }
}

TEST(NoteQuery, PlainTextAndPhrases)
{
    struct Case {
        QString input;
        bool plain;
        // The last word gets a * so that it matches as a prefix while still being typed, but not
        // if it is a single character or a quoted phrase. Words without letters or digits, such as
        // +++, are left out; "hello" before it gets no * because it was not the last word. Quotes
        // inside a term are doubled.
        QString expression; // "none" when absent
    } cases[] = {
        {QStringLiteral("hello world"), true, QStringLiteral("\"hello\" \"world\"*")},
        {QStringLiteral("pizza \"new york\""), true, QStringLiteral("\"pizza\" \"new york\"")},
        {QStringLiteral("a"), true, QStringLiteral("\"a\"")},
        {QStringLiteral("hello +++"), true, QStringLiteral("\"hello\"")},
        {QStringLiteral("+++"), true, QStringLiteral("none")},
        {QStringLiteral("say \"\\\"hi\\\"\""), true, QStringLiteral("\"say\" \"\"\"hi\"\"\"")},
        {QStringLiteral("(a b) c"), false, QStringLiteral("\"c\"")},
        {QStringLiteral("a -b"), false, QStringLiteral("\"a\"")},
        {QStringLiteral("tag:x"), false, QStringLiteral("none")},
        {QStringLiteral("a OR b"), false, QStringLiteral("none")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        auto q = NoteQuery::parse(c.input);
        ASSERT_TRUE(q);
        // Groups, negation, fields and OR make a query not plain. Its expression then covers just
        // the text terms at the top level: "(a b) c" gives "c", and "a OR b" gives none.
        EXPECT_EQ(q->isPlainText(), c.plain);
        EXPECT_EQ(q->plainTextExpression().value_or(QStringLiteral("none")), c.expression);
    }
    auto q = NoteQuery::parse(QStringLiteral("a -b OR c tag:x"));
    ASSERT_TRUE(q);
    // Negated terms and field values are left out, while a term inside an OR is included.
    EXPECT_EQ(q->positiveTerms(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("c")}));
}

TEST(NoteQuery, FTSExpressions)
{
    struct Case {
        QString value;
        bool phrase;
        std::optional<QString> column;
        // Quoting keeps NEAR(a b) from being read as an FTS operator. A value without letters or
        // digits gives no expression, and outer spaces are trimmed before quoting. A column only
        // adds its name in front, as in title : "plan"*.
        std::optional<QString> expression;
    } cases[] = {
        {QStringLiteral("plan"), false, QStringLiteral("title"), QStringLiteral("title : \"plan\"*")},
        {QStringLiteral("plan b"), true, QStringLiteral("title"), QStringLiteral("title : \"plan b\"")},
        {QStringLiteral("p"), false, std::nullopt, QStringLiteral("\"p\"")},
        {QStringLiteral("  say \"hi\"  "), true, std::nullopt, QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("..."), false, std::nullopt, std::nullopt},
        {QStringLiteral("NEAR(a b)"), false, std::nullopt, QStringLiteral("\"NEAR(a b)\"")},
        {QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"), false, std::nullopt, QString::fromUtf8("\"\xE6\x97\xA5\xE6\x9C\xAC\"*")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(NoteQuery::ftsExpression(c.value, c.phrase, c.column), c.expression);
    }
}

TEST(NoteQuery, Days)
{
    // Passed in explicitly, so the result does not depend on the time zone of the machine.
    const QTimeZone stockholm("Europe/Stockholm");
    struct Case {
        QString value;
        // Empty when the value is refused; the flag below is then not checked.
        std::optional<QString> startUTC;
        // Only < sets this; > gives the same result as no sign. The start is local midnight, so
        // the UTC hour follows daylight saving: 23:00 the day before in March, at +1, and 22:00 in
        // July, at +2. Month and day may have one digit, but the year needs four and the date must
        // exist.
        bool before;
    } cases[] = {
        {QStringLiteral("2024-03-05"), QStringLiteral("2024-03-04T23:00:00.000Z"), false},
        {QStringLiteral(">2024-03-05"), QStringLiteral("2024-03-04T23:00:00.000Z"), false},
        {QStringLiteral("<2024-07-01"), QStringLiteral("2024-06-30T22:00:00.000Z"), true},
        {QStringLiteral("2024-2-3"), QStringLiteral("2024-02-02T23:00:00.000Z"), false},
        {QStringLiteral("24-02-03"), std::nullopt, false},
        {QStringLiteral("2024/02/03"), std::nullopt, false},
        {QStringLiteral("2024-02-30"), std::nullopt, false},
        {QStringLiteral("2024-02-3x"), std::nullopt, false},
        {QStringLiteral("today"), std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        auto d = NoteQuery::day(c.value, stockholm);
        if (!c.startUTC) {
            EXPECT_FALSE(d);
            continue;
        }
        // Stops here on a refusal, because the result is dereferenced next.
        ASSERT_TRUE(d);
        EXPECT_EQ(ISODate::string(d->start), *c.startUTC);
        EXPECT_EQ(d->before, c.before);
    }
}

} // namespace
} // namespace tovra
