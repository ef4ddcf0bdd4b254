/*
 * Checks the SVG text that PaperSVG writes, from single numbers and paths up to whole pages. Pages
 * are built in memory with strokes, shapes, a text box and a picture, and the output is compared
 * character by character or, for the longer templates, line by line. A page comes out as an
 * opening tag, a background, the template's marks, the objects in list order and a closing tag,
 * with one element per line, and the tests that split on newlines depend on that.
 */
#include "TovraPaperGeometry/PaperSVG.h"

#include "PaperTestSupport.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using test::shape;

TEST(PaperSVG, Numbers)
{
    struct Case {
        double v;
        const char *two, *six;
    };
    // Trailing zeros are dropped and halves round upward, not away from zero: 0.125 becomes 0.13
    // but -0.125 becomes -0.12. The six-digit form keeps both values whole.
    const Case cases[] = {{2, "2", "2"},          {1.5, "1.5", "1.5"},        {0.125, "0.13", "0.125"},
                          {-0.125, "-0.12", "-0.125"}, {0.004, "0", "0.004"}, {1.05, "1.05", "1.05"},
                          {-0.006, "-0.01", "-0.006"}, {100, "100", "100"},   {0.7071067811865476, "0.71", "0.707107"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(PaperSVG::number(c.v), QString::fromLatin1(c.two));
        EXPECT_EQ(PaperSVG::number6(c.v), QString::fromLatin1(c.six));
    }
    // The apostrophe is left alone, so escaped text fits in attributes that use double quotes, as
    // those in the page output do.
    EXPECT_EQ(PaperSVG::escape(QStringLiteral("a&b<c>\"d'")), u"a&amp;b&lt;c&gt;&quot;d'");
    // Points come as a flat list of x and y. L is written once and further pairs follow it, and a
    // list too short for one point gives an empty path.
    EXPECT_EQ(PaperSVG::polygonPath({0, 0, 10, 0, 10, 10}, true), u"M0 0L10 0 10 10Z");
    EXPECT_EQ(PaperSVG::polygonPath({0}, true), QString());
    EXPECT_EQ(PaperSVG::stickyColor(QStringLiteral("mint")), u"#FFF3B0");
}

TEST(PaperSVG, ShapePaths)
{
    PaperShape arrowStart = shape("a", "arrow", {{0, 0}, {20, 0}}, 1);
    arrowStart.heads = QStringLiteral("start");
    PaperShape both = arrowStart;
    both.heads = QStringLiteral("both");
    struct Case {
        const char *name;
        PaperShape shape;
        const char *path;
    };
    // For a line from 0,0 to 20,0 the arrowhead reaches 8 back from the tip and 4 to either side,
    // hence 12,4 and 12,-4. Heads need exactly two distinct points here: three points give a plain
    // line, and equal points have no direction. An ellipse needs its four corners and otherwise
    // becomes a closed polygon. Its curves start at the right edge, with control points about
    // 0.5523 of the radius from the axis: 10 + 5.52 is 15.52 and 5 + 2.76 is 7.76.
    const Case cases[] = {
        {"arrow", shape("a", "arrow", {{0, 0}, {20, 0}}, 1), "M0 0L20 0M12 4L20 0 12 -4"},
        {"arrow from its start", arrowStart, "M0 0L20 0M8 -4L0 0 8 4"},
        {"both ends, end first", both, "M0 0L20 0M12 4L20 0 12 -4M8 -4L0 0 8 4"},
        {"line", shape("l", "line", {{0, 0}, {20, 0}}, 1), "M0 0L20 0"},
        {"three-point arrow", shape("a", "arrow", {{0, 0}, {20, 0}, {20, 20}}, 1), "M0 0L20 0 20 20"},
        {"three-point ellipse", shape("e", "ellipse", {{0, 0}, {20, 0}, {20, 20}}, 1), "M0 0L20 0 20 20Z"},
        {"ellipse", shape("e", "ellipse", {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, 1),
         "M20 5C20 7.76 15.52 10 10 10C4.48 10 0 7.76 0 5C0 2.24 4.48 0 10 0C15.52 0 20 2.24 20 5Z"},
        {"same points", shape("a", "arrow", {{3, 3}, {3, 3}}, 1), "M3 3L3 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaperSVG::shapePath(c.shape), QString::fromLatin1(c.path));
    }
}

TEST(PaperSVG, Pages)
{
    // The address contains an ampersand on purpose, so that the expected href shows it is escaped
    // when the page is written.
    const PaperSVG::Options options{{}, [](const QString &id) { return QStringLiteral("res/") + id + QStringLiteral("?a&b"); }, {}};
    PaperPage blank(QStringLiteral("p"), 595.28, 841.89);
    EXPECT_EQ(PaperSVG::page(blank, options),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"paper-page\" viewBox=\"0 0 595.28 841.89\" "
              "width=\"595.28\" height=\"841.89\">\n<rect width=\"595.28\" height=\"841.89\" fill=\"#FFFFFF\"/>\n</svg>");

    PaperPage page(QStringLiteral("p"), 40, 30);
    page.templateName = QStringLiteral("dot");
    page.tint = QStringLiteral("blue");
    InkStroke sealed = test::stroke("s", {1, 1, 5, 5});
    // With a chunk in place of inline points there is no line to draw, and the output has a dashed
    // box from 1,1 to 5,5 under the stroke's own transform.
    sealed.points = InkStroke::Chunk{"gone", 0};
    sealed.transform = PaperTransform{2, 0, 0, 2, 1, 1};
    // A highlighter of width 2 becomes a filled outline reaching 1 to either side of the line,
    // translucent and blended by multiplying.
    InkStroke line = test::stroke("l", {0, 0, 2, 0});
    line.brush = QStringLiteral("highlighter");
    line.width = 2;
    PaperShape rect = shape("r", "rect", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1);
    rect.fill = QStringLiteral("#FF0000");
    rect.opacity = 0.5;
    DocNode text(QStringLiteral("text"), std::nullopt, std::nullopt, std::vector<MarkNode>{MarkNode("bold"), MarkNode("italic")},
                 QStringLiteral("Hi & bye"));
    DocNode paragraph(QStringLiteral("paragraph"), Attrs{{QStringLiteral("textAlign"), "center"}},
                      std::vector<DocNode>{text, DocNode(QStringLiteral("hardBreak"))});
    // The second paragraph is empty and is written with a line break inside, which gives it the
    // height of a line.
    PaperTextBox sticky(QStringLiteral("t"), 5, 6, 50, {paragraph, DocNode(QStringLiteral("paragraph"))});
    sticky.sticky = QStringLiteral("mint");
    PaperImage picture(QStringLiteral("i"), QStringLiteral("r1"), 1, 2, 3, 4);
    picture.alt = QStringLiteral("a \"cat\"");
    // The position is added to the translation and is not scaled: 1 + 1 and 2 + 1 give the 2 3 at
    // the end of the matrix, although the scale is 0.5.
    picture.transform = PaperTransform{0.5, 0, 0, 0.5, 1, 1};
    page.objects = {sealed, line, rect, sticky, picture};
    EXPECT_EQ(PaperSVG::page(page, options).toStdString(),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"paper-page\" viewBox=\"0 0 40 30\" width=\"40\" height=\"30\">\n"
              "<rect width=\"40\" height=\"30\" fill=\"#EEF4FB\"/>\n"
              "<path d=\"M19.15 5a0.85 0.85 0 1 0 1.7 0a0.85 0.85 0 1 0 -1.7 0M19.15 25a0.85 0.85 0 1 0 1.7 0a0.85 0.85 0 1 0 -1.7 0\" fill=\"#9AA5B1\"/>\n"
              "<rect x=\"1\" y=\"1\" width=\"4\" height=\"4\" fill=\"none\" stroke=\"#C8C8C8\" stroke-width=\"0.5\" stroke-dasharray=\"2 2\" transform=\"matrix(2 0 0 2 1 1)\"/>\n"
              "<path d=\"M0 1L2 1 2 -1 0 -1Z\" fill=\"#000000\" fill-opacity=\"0.35\" style=\"mix-blend-mode:multiply\"/>\n"
              "<path d=\"M0 0L10 0 10 10 0 10Z\" fill=\"#FF0000\" stroke=\"#000000\" stroke-width=\"1\" stroke-linecap=\"round\" stroke-linejoin=\"round\" opacity=\"0.5\"/>\n"
              "<g transform=\"translate(5 6)\"><rect width=\"50\" height=\"48\" fill=\"#FFF3B0\"/><foreignObject width=\"50\" height=\"48\"><div xmlns=\"http://www.w3.org/1999/xhtml\" class=\"paper-text sticky\" style=\"box-sizing:border-box;padding:6px;font:12px/1.4 Helvetica, Arial, sans-serif;color:#202020\">"
              "<p style=\"margin:0;text-align:center\"><strong><em>Hi &amp; bye</em></strong><br/></p><p style=\"margin:0\"><br/></p></div></foreignObject></g>\n"
              "<g transform=\"matrix(0.5 0 0 0.5 2 3)\"><image href=\"res/r1?a&amp;b\" width=\"3\" height=\"4\" preserveAspectRatio=\"none\"><title>a &quot;cat&quot;</title></image></g>\n"
              "</svg>");

    PaperPage ruled(QStringLiteral("p"), 595.28, 841.89);
    ruled.templateName = QStringLiteral("ruled");
    ruled.margin = true;
    const QStringList ruledLines = PaperSVG::page(ruled, options).split(u'\n');
    // The five lines are the opening tag, the background, the rules, the margin line and the
    // closing tag. The count must hold before the lines are read by index.
    ASSERT_EQ(ruledLines.size(), 5);
    EXPECT_TRUE(ruledLines[2].endsWith(u"\" fill=\"none\" stroke=\"#B4CCE8\" stroke-width=\"0.5\"/>"));
    EXPECT_EQ(ruledLines[3], u"<path d=\"M72 0L72 841.89\" fill=\"none\" stroke=\"#E9A3A3\" stroke-width=\"0.75\"/>");
    PaperPage engineering(QStringLiteral("p"), 120, 120);
    engineering.templateName = QStringLiteral("engineering");
    const QStringList engineeringLines = PaperSVG::page(engineering, options).split(u'\n');
    // The engineering template writes two sets of lines, the fainter one first, so the stronger
    // set is painted over it.
    EXPECT_TRUE(engineeringLines[2].endsWith(u"stroke-opacity=\"0.1\"/>"));
    EXPECT_TRUE(engineeringLines[3].endsWith(u"stroke-opacity=\"0.18\"/>"));
}

} // namespace
} // namespace tovra
