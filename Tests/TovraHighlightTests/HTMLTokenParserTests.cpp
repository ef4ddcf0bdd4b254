/*
 * Checks how highlighted HTML is turned back into tokens over the original code. The first table
 * gives tokens() the HTML together with the code it must spell out, and a mismatch or markup
 * outside the narrow accepted form fails the whole parse. The second table covers scope(), which
 * turns a class attribute into the scope name that such tokens carry. Token positions count UTF-16
 * units of the code, not of the HTML.
 */
#include "TovraHighlight/HTMLTokenParser.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

// An empty token list and an absent one mean different things: the first is a successful parse of
// code without highlighting, the second a refusal.
struct ParseCase {
    const char *name;
    QString html;
    QString code;
    // Absent: the parse must fail.
    std::optional<QList<HighlightToken>> tokens;
};

QString u16(std::u16string_view s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

} // namespace

TEST(HTMLTokenParser, AcceptsFaithfulHTMLAndRejectsTheRest)
{
    // One code point but two UTF-16 units, so its token has length 2 and left(1) leaves just the
    // high surrogate.
    const QString emoji = u16(u"\U0001F600");
    // In the nested case "#include " fills units 0 to 8, the quoted a takes 9 to 11 and the mark
    // sits at 12, so the outer scope resumes after the inner span. Touching tokens of one scope
    // merge, while a space between them keeps two. The length limit on a reference counts what
    // stands between & and ;, so #000000065 has ten units and passes, and one more zero fails.
    const QList<ParseCase> cases = {
        {"empty html, empty code", "", "", QList<HighlightToken>{}},
        {"empty html, some code", "", "x", std::nullopt},
        {"plain text", "int x;", "int x;", QList<HighlightToken>{}},
        {"plain text differs", "int y;", "int x;", std::nullopt},
        {"html shorter than code", "int", "int x;", std::nullopt},
        {"html longer than code", "int x;;", "int x;", std::nullopt},
        {"keyword then text", "<span class=\"hljs-keyword\">if</span> x", "if x",
         QList<HighlightToken>{{0, 2, "keyword"}}},
        {"adjacent spans merge", "<span class=\"hljs-keyword\">a</span><span class=\"hljs-keyword\">b</span>", "ab",
         QList<HighlightToken>{{0, 2, "keyword"}}},
        {"spans apart stay two",
         "<span class=\"hljs-keyword\">a</span> <span class=\"hljs-keyword\">b</span>", "a b",
         QList<HighlightToken>{{0, 1, "keyword"}, {2, 1, "keyword"}}},
        {"nested scope replaces the outer one",
         "<span class=\"hljs-meta\">#include <span class=\"hljs-string\">&quot;a&quot;</span>!</span>",
         "#include \"a\"!",
         QList<HighlightToken>{{0, 9, "meta"}, {9, 3, "string"}, {12, 1, "meta"}}},
        {"foreign class inherits", "<span class=\"hljs-keyword\"><span class=\"x\">do</span></span>", "do",
         QList<HighlightToken>{{0, 2, "keyword"}}},
        {"foreign class outermost", "<span class=\"language-xml\">do</span>", "do", QList<HighlightToken>{}},
        {"amp matches ampersand", "a&amp;b", "a&b", QList<HighlightToken>{}},
        {"amp against another character", "a&amp;b", "a+b", std::nullopt},
        {"all five names", "&lt;&gt;&quot;&apos;&amp;", "<>\"'&", QList<HighlightToken>{}},
        {"hex reference above BMP", "<span class=\"hljs-string\">&#x1F600;</span>", emoji,
         QList<HighlightToken>{{0, 2, "string"}}},
        {"decimal reference above BMP", "&#128512;", emoji, QList<HighlightToken>{}},
        {"only the high surrogate left", "&#x1F600;", emoji.left(1), std::nullopt},
        {"surrogate reference", "&#xD800;", u16(u"\xD800"), std::nullopt},
        {"above the last code point", "&#x110000;", "?", std::nullopt},
        {"huge number", "&#99999999999;", "?", std::nullopt},
        {"signed number", "&#+65;", "A", std::nullopt},
        {"no digits", "&#x;", "?", std::nullopt},
        {"hex letters in decimal", "&#6A;", "j", std::nullopt},
        {"decimal reference", "&#65;", "A", QList<HighlightToken>{}},
        {"upper X", "&#X41;", "A", QList<HighlightToken>{}},
        {"unknown name", "&nbsp;", u16(u"\u00A0"), std::nullopt},
        {"case matters", "&AMP;", "&", std::nullopt},
        {"empty name", "&;", "&", std::nullopt},
        {"ten-unit name is read", "&#000000065;", "A", QList<HighlightToken>{}},
        {"eleven-unit name fails", "&#0000000065;", "A", std::nullopt},
        {"ampersand last", "a&", "a&", std::nullopt},
        {"closing span without opening", "a</span>", "a", std::nullopt},
        {"span never closed", "<span class=\"hljs-keyword\">a", "a", std::nullopt},
        {"bold tag", "<b>a</b>", "a", std::nullopt},
        {"single quotes", "<span class='hljs-keyword'>a</span>", "a", std::nullopt},
        {"second attribute", "<span class=\"hljs-keyword\" id=\"x\">a</span>", "a", std::nullopt},
        {"upper-case tag", "<SPAN class=\"hljs-keyword\">a</SPAN>", "a", std::nullopt},
        {"angle in class", "<span class=\"a<b\">a</span>", "a", std::nullopt},
        {"class never closed", "<span class=\"hljs-keyword", "", std::nullopt},
        {"truncated opening", "<span cla", "", std::nullopt},
        {"empty span gives no token", "<span class=\"hljs-keyword\"></span>a", "a", QList<HighlightToken>{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTMLTokenParser::tokens(c.html, c.code), c.tokens);
    }
}

TEST(HTMLTokenParser, ScopeOfAClassAttribute)
{
    // The first class decides: without the hljs- prefix and a name after it there is no scope.
    // Later classes lose their trailing underscores and are joined with dots, so "hljs-title
    // class_ inherited__" becomes title.class.inherited. A class made of underscores alone leaves
    // nothing and is skipped.
    const QList<std::pair<QString, std::optional<QString>>> rows = {
        {"hljs-keyword", "keyword"},
        {"hljs-title class_", "title.class"},
        {"hljs-title class_ inherited__", "title.class.inherited"},
        {"hljs-title function_", "title.function"},
        {"hljs-meta ___", "meta"},
        {"  hljs-string   ", "string"},
        {"language-cpp", std::nullopt},
        {"x hljs-keyword", std::nullopt},
        {"hljs-", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto &[attribute, scope] : rows) {
        SCOPED_TRACE(attribute.toStdString());
        EXPECT_EQ(HTMLTokenParser::scope(attribute), scope);
    }
}
