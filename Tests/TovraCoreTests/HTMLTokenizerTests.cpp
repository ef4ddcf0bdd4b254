#include "TovraCore/HTMLTokenizer.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {
using TagAttributes = QHash<QString, QString>;
HTMLToken textToken(const char *s) { return HTMLToken::text(QString::fromUtf8(s)); }
HTMLToken startToken(const char *name, TagAttributes attrs = {}, bool selfClosing = false)
{
    return HTMLToken::startTag(QString::fromLatin1(name), std::move(attrs), selfClosing);
}
HTMLToken endToken(const char *name) { return HTMLToken::endTag(QString::fromLatin1(name)); }

std::vector<HTMLToken> stepwise(const QString &html)
{
    std::vector<HTMLToken> out;
    HTMLTokenizer t(html);
    while (auto token = t.next())
        out.push_back(*token);
    return out;
}
} // namespace

TEST(HTMLTokenizer, Markup)
{
    struct Case {
        const char *html;
        std::vector<HTMLToken> tokens;
    } cases[] = {
        {"a<b", {textToken("a"), startToken("b")}},
        {"x < y", {textToken("x < y")}},
        {"<DIV Class=\"Big\">x</DIV junk=1>", {startToken("div", {{"class", "Big"}}), textToken("x"), endToken("div")}},
        {"<a href=x/>", {startToken("a", {{"href", "x/"}})}},
        {"<a href=x />", {startToken("a", {{"href", "x"}}, true)}},
        {"<p id=1 id=2 checked>", {startToken("p", {{"id", "1"}, {"checked", ""}})}},
        {"<o:p>x</o:p>", {startToken("o:p"), textToken("x"), endToken("o:p")}},
        {"a</ b>c</>d", {textToken("acd")}},
        {"<<b>", {textToken("<"), startToken("b")}},
        {"<!-->a<!--->b<!-- x --!>c<!-- open", {textToken("abc")}},
        {"<!DOCTYPE html><?xml x?><![CDATA[a>b]]>", {textToken("b]]>")}},
        {"<script>if (a<b) x();</script>after", {textToken("after")}},
        {"<svg><svg/><svg>x</svg>y</svg>z", {textToken("z")}},
        {"<style>a{}", {}},
        {"<p a=\"&copy=\" b=\"&copy;=\">&copy=", {startToken("p", {{"a", "&copy="}, {"b", "\u00A9="}}), textToken("\u00A9=")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HTMLTokenizer::tokenize(QString::fromUtf8(c.html)), c.tokens) << c.html;

    // next() never merges text.
    EXPECT_EQ(stepwise(QStringLiteral("x < y")), (std::vector<HTMLToken>{textToken("x "), textToken("<"), textToken(" y")}));
}

TEST(HTMLTokenizer, AttributeLimit)
{
    QString html = QStringLiteral("<p");
    for (int i = 0; i < 70; ++i)
        html += QStringLiteral(" a%1=%1").arg(i);
    const auto tokens = HTMLTokenizer::tokenize(html + QStringLiteral(">"));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].attributes.size(), 64);
    EXPECT_TRUE(tokens[0].attributes.contains(QStringLiteral("a63")));
    EXPECT_FALSE(tokens[0].attributes.contains(QStringLiteral("a64")));
}

TEST(HTMLTokenizer, CharacterReferences)
{
    struct Case {
        const char *html;
        const char *text;
    } cases[] = {
        {"&amp;&amp", "&&"},
        {"&AMP;", "&AMP;"},
        {"&notit;", "\u00ACit;"},
        {"&#65;&#x41&#X41;", "AAA"},
        {"&#128;&#129;", "\u20AC\u0081"},
        {"&#0;&#xD800;&#99999999;", "\uFFFD\uFFFD\uFFFD"},
        {"&#;&#x;&", "&#;&#x;&"},
        {"&egrave&hellip", "\u00E8&hellip"},
        {"&apos;&minus;&check;&cross;&star;&loz;", "'\u2212\u2713\u2717\u2606\u25CA"},
    };
    for (const Case &c : cases) {
        const auto tokens = HTMLTokenizer::tokenize(QString::fromUtf8(c.html));
        ASSERT_EQ(tokens.size(), 1u) << c.html;
        EXPECT_EQ(tokens[0].textValue(), QString::fromUtf8(c.text)) << c.html;
    }
    int legacy = 0;
    for (const char *name : {"amp", "times", "egrave", "yuml", "Agrave"})
        legacy += HTMLTokenizer::isLegacyReference(QString::fromLatin1(name));
    EXPECT_EQ(legacy, 5);
    EXPECT_FALSE(HTMLTokenizer::isLegacyReference(QStringLiteral("hellip")));
}
