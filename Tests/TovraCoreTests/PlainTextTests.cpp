/*
 * Checks three helpers: plainText, which flattens a DocNode tree or a list of Blocks into lines;
 * Snippet::make, which joins words with single spaces and cuts by visible characters; and
 * TextSanitizer::sanitize, which unifies line breaks and drops control characters. The small
 * builders at the top assemble the document trees, and each test walks a table of cases under
 * SCOPED_TRACE, so a failure names its row.
 */
#include "TovraCore/Blocks.h"
#include "TovraCore/PlainText.h"
#include "TovraCore/TextSanitizer.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

DocNode text(const QString &t) { return DocNode("text", std::nullopt, std::nullopt, std::nullopt, t); }
DocNode node(const QString &type, std::vector<DocNode> content = {}, std::optional<Attrs> attrs = std::nullopt)
{
    // An empty vector is stored as nullopt, so node("paragraph") has no content at all, not a
    // content list with nothing in it.
    return DocNode(type, std::move(attrs),
                   content.empty() ? std::nullopt : std::optional<std::vector<DocNode>>(std::move(content)));
}
// For "" the paragraph gets no text child, which is how the tables below express an empty line.
DocNode para(const QString &t) { return t.isEmpty() ? node("paragraph") : node("paragraph", {text(t)}); }
DocNode doc(std::vector<DocNode> content) { return node("doc", std::move(content)); }

TEST(PlainText, DocumentLines)
{
    struct Case {
        const char *name;
        DocNode document;
        QString expected;
    };
    // Two kinds of nothing are kept apart here. An empty paragraph between others is a line of its
    // own ("one\n\ntwo") and is lost only at the ends, while a rule, a task or an image without
    // usable alt text adds no line, so x and y stay neighbours. An alt value that is a number
    // counts as missing.
    const Case cases[] = {
        {"two paragraphs", doc({para("one"), para("two")}), "one\ntwo"},
        {"empty middle paragraph kept", doc({para("one"), para(""), para("two")}), "one\n\ntwo"},
        {"empty ends trimmed", doc({para(""), para("one"), para(""), para("")}), "one"},
        {"bullet list", doc({node("bulletList", {node("listItem", {para("a")}), node("listItem", {para("b")})})}),
         "a\nb"},
        {"table cells in order",
         doc({node("table", {node("tableRow", {node("tableCell", {para("c1")}), node("tableCell", {para("c2")})})})}),
         "c1\nc2"},
        {"image with alt", doc({para("x"), node("image", {}, Attrs{{"alt", "Photo"}})}), "x\nPhoto"},
        {"image without alt", doc({para("x"), node("image", {}, Attrs{{"alt", 3}}), para("y")}), "x\ny"},
        {"attachment", doc({node("attachment", {}, Attrs{{"filename", "a.pdf"}})}), "a.pdf"},
        {"atoms give nothing",
         doc({para("x"), node("horizontalRule"), node("tableOfContents"), node("task"), node("calendarEvent"),
              para("y")}),
         "x\ny"},
        {"figure",
         doc({node("figure", {node("image", {}, Attrs{{"alt", "Cat"}}), node("figureCaption", {text("A cat")})})}),
         "Cat\nA cat"},
        {"hard break", doc({node("paragraph", {text("a"), node("hardBreak"), text("b")})}), "a\nb"},
        {"heading and code",
         doc({node("heading", {text("H")}), node("codeBlock", {text("x = 1")}), node("blockquote", {para("q")})}),
         "H\nx = 1\nq"},
        {"leaf children not visited", doc({node("image", {para("hidden")}, Attrs{{"alt", "A"}})}), "A"},
        {"unknown containers descend", doc({node("mystery", {para("deep")})}), "deep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainText(c.document), c.expected);
    }
    // The paper is the document's only child here, and in that case the page label comes out as a
    // line ahead of the page's text.
    const DocNode page = node("paperPage", {node("paperText", {para("ink note")}, Attrs{{"x", 0}, {"y", 0}})},
                              Attrs{{"label", "Page one"}});
    const DocNode paper = node("paper", {page});
    EXPECT_EQ(plainText(doc({paper})), "Page one\nink note");
    // Beside other blocks a paper node is read like any other container.
    EXPECT_EQ(plainText(doc({para("x"), paper})), "x\nink note");
    // The two results must stay distinct: a paragraph gives no value, while an image without alt
    // text gives an empty string.
    EXPECT_EQ(resourceLeafText(node("paragraph")), std::nullopt);
    EXPECT_EQ(resourceLeafText(node("image")), QString());
}

TEST(PlainText, BlockLines)
{
    // Sets only the kind and the inlines; the other fields of the Block keep their defaults.
    auto textBlock = [](BlockKind kind, std::vector<Inline> inlines = {}) {
        Block b;
        b.kind = std::move(kind);
        b.inlines = std::move(inlines);
        return b;
    };
    const Block one = textBlock(BlockKind::paragraph(), {Inline::run("one")});
    // The hard break splits one block into the two lines "t" and "wo".
    const Block two = textBlock(BlockKind::paragraph(), {Inline::run("t"), Inline::hardBreak(), Inline::run("wo")});
    const Block empty = textBlock(BlockKind::paragraph());
    const Block bareImage = textBlock(BlockKind::image(ImageAttributes{.resourceID = "r"}));
    const Block namedImage = textBlock(BlockKind::image(ImageAttributes{.resourceID = "r", .alt = "Alt"}));
    const Block file = textBlock(BlockKind::attachment(AttachmentAttributes{"r", "f.txt"}));
    const Block divider = textBlock(BlockKind::divider());
    TableData table({{TableCell::withText("a"), TableCell::withText("b")}});
    const Block grid = textBlock(BlockKind::table(table));
    // A table with one empty cell still gives an empty line, unlike a divider or an unnamed image.
    // In the "tables" row it is the gap between "b" and "t".
    const Block emptyTable = textBlock(BlockKind::table(TableData({{TableCell::withText("")}})));
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        QString expected;
    };
    const Case cases[] = {
        {"atoms without text add nothing", {one, bareImage, divider}, "one"},
        {"empty paragraph in the middle", {one, empty, two}, "one\n\nt\nwo"},
        {"pictures and files with names", {namedImage, file}, "Alt\nf.txt"},
        {"tables", {one, grid, emptyTable, two}, "one\na\nb\n\nt\nwo"},
        {"ends trimmed", {empty, one, empty}, "one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainText(c.blocks), c.expected);
    }
}

TEST(Snippet, JoinsWordsAndCutsByCharacters)
{
    // Each family takes five UTF-16 units (two surrogate pairs and a joiner) but counts as one
    // character, so three of them, 15 units, fit a max of 3 without a cut.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"); // one cluster
    struct Case {
        QString text;
        qsizetype max;
        QString expected;
    };
    // The ellipsis counts towards max: 201 letters with a max of 200 become 199 letters and the
    // mark, while exactly 200 stay whole. With a max of 1, "abc" leaves only the mark. A cut must
    // not part a letter from its combining accent.
    const Case cases[] = {
        {"  Hello\n\tworld ", 200, "Hello world"},
        {QString(300, 'a'), 200, QString(199, 'a') + QChar(0x2026)},
        {QString(200, 'a'), 200, QString(200, 'a')},
        {QString(201, 'a'), 200, QString(199, 'a') + QChar(0x2026)},
        {QStringLiteral("a\u00A0\u2028b\u3000c"), 200, "a b c"},
        {"", 200, ""},
        {" \n ", 200, ""},
        {family + family + family, 3, family + family + family},
        {family + family + family + family, 3, family + family + QChar(0x2026)},
        {QStringLiteral("e\u0301e\u0301e\u0301"), 2, QStringLiteral("e\u0301\u2026")},
        {"abc", 1, QString(QChar(0x2026))},
        {"a", 1, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Snippet::make(c.text, c.max), c.expected);
    }
}

TEST(TextSanitizer, ControlsAndLineBreaks)
{
    struct Case {
        QString in;
        QString out;
    };
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // CR LF is one break and a lone CR is one too, so "\r\r" gives two. U+2029 becomes a newline,
    // but U+0085 becomes U+2028, which is itself kept. The fromUtf16 row passes a length because a
    // null inside the literal would otherwise end it early; the length also takes in the
    // terminating null, and neither null may survive.
    const Case cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\r\rb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\rb\n"), QStringLiteral("a\nb\n")},
        {QStringLiteral("a\r\n\nb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\u2029b"), QStringLiteral("a\nb")},
        {QStringLiteral("a\u0085b"), QStringLiteral("a\u2028b")},
        {QString::fromUtf16(u"a\u0000b\uFEFFc\uFFFCd", 8), QStringLiteral("abcd")},
        {QStringLiteral("\u0001\u0008\u000B\u000C\u000E\u001F\u007F\u0084\u0086\u009Fx"), QStringLiteral("x")},
        {QStringLiteral("\t") + emoji + QStringLiteral("\u2028"), QStringLiteral("\t") + emoji + QStringLiteral("\u2028")},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(TextSanitizer::sanitize(c.in), c.out);
    }
}

} // namespace
} // namespace tovra
