/*
 * Checks how paper documents are turned into SVG pages, a full HTML page, Markdown and a short
 * preview document. Each test builds its nodes from JSON, and most compare the output with exact
 * text, so a change in attribute order, number format or spacing fails them. The SVG tests go
 * through one helper that draws a single page with MinimalPaperSVG and a drawing context, which
 * supplies ink data and picture links by identifier. The raw strings use ~ as a delimiter because
 * the expected SVG can itself contain a bracket followed by a quote.
 */
#include "TovraMarkup/PaperExport.h"

#include "../TovraPaperModelTests/PaperTestNodes.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

DocNode node(const std::string &json) { return test::nodeFrom(json); }

// The default context has no lookups, which is enough for pages without children. The paper node
// is passed beside the page because pageSVG takes both, and the page number matters where it
// becomes part of an identifier.
std::string svg(const std::string &page, const PaperDrawingContext &context = {}, int number = 1,
                const std::string &paper = R"~({"type":"paper"})~")
{
    return MinimalPaperSVG().pageSVG(node(page), number, node(paper), context).toStdString();
}

// Opening of each page in the child cases below. Its 100 by 50 size must match the w and h written
// into the page there.
const std::string head = R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 50" aria-hidden="true"><rect width="100" height="50" fill="#FFFFFF"/>)~";

TEST(PaperExport, Numbers)
{
    struct Case {
        double v;
        int digits;
        const char *text;
    };
    // The digits are a maximum, so 612 gets no ".00". A value that rounds to zero loses its sign,
    // as -0.004 does. -0.125 lies exactly halfway in binary and gives -0.12, so the tie is not
    // rounded away from zero.
    const Case cases[] = {{612, 2, "612"}, {595.28, 2, "595.28"}, {0.5, 4, "0.5"}, {-0.004, 2, "0"}, {-0.125, 2, "-0.12"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(PaperExport::number(c.v, c.digits), QString::fromLatin1(c.text));
    }
}

TEST(PaperExport, CompactPages)
{
    // A width that is not a number is treated like the missing height: both fall back to the
    // default size of 595.28 by 841.89.
    EXPECT_EQ(svg(R"~({"type":"paperPage","attrs":{"w":"wide"}})~"),
              R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 595.28 841.89" aria-hidden="true"><rect width="595.28" height="841.89" fill="#FFFFFF"/></svg>)~");
    // Ruled lines start at 72 and go down in steps of 24. The last is at 840, because 864 would
    // lie beyond the height of 841.89. The margin is a separate path, an upright line at x = 72.
    const std::string ruled = svg(R"~({"type":"paperPage","attrs":{"w":595.28,"h":841.89,"template":"ruled","margin":true}})~");
    EXPECT_NE(ruled.find(R"~(<path d="M0 72H595.28M0 96H595.28)~"), std::string::npos);
    EXPECT_NE(ruled.find(R"~(M0 840H595.28" stroke="#C8D2DE" stroke-width="0.5" fill="none"/><path d="M72 0V841.89" stroke="#E5A3A3")~"), std::string::npos);
    // Lines stop short of the page's edge: at width 600 the last light line is at 580 and the last
    // heavy one at 500, and nothing is drawn at 600.
    const std::string engineering = svg(R"~({"type":"paperPage","attrs":{"w":600,"h":20,"template":"engineering"}})~");
    EXPECT_NE(engineering.find(R"~(M580 0V20" stroke="#F26B1D" stroke-width="0.5" stroke-opacity="0.1" fill="none"/><path d="M100 0V20M200 0V20M300 0V20M400 0V20M500 0V20" stroke="#F26B1D" stroke-width="0.75")~"), std::string::npos);
    EXPECT_EQ(engineering.find("M600"), std::string::npos);
    // The page number, 3, goes into the pattern's id and the reference to it. Several pages can
    // share one HTML document, where ids must be unique, or a page could be filled with another
    // page's pattern. The tint also comes out in upper case.
    EXPECT_NE(svg(R"~({"type":"paperPage","attrs":{"template":"dot","tint":"#abcdef"}})~", {}, 3)
                  .find(R"~(fill="#ABCDEF"/><defs><pattern id="paper-dots-3" width="20" height="20" patternUnits="userSpaceOnUse"><circle cx="20" cy="20" r="0.9" fill="#AEB7C2"/></pattern></defs><rect width="595.28" height="841.89" fill="url(#paper-dots-3)"/>)~"),
              std::string::npos);

    // The first lookup gives the ink fragments stored under an identifier, the second gives a
    // picture's link. The link holds an ampersand, so the picture case also shows that it is
    // escaped in the attribute.
    const PaperDrawingContext context{
        [](const QString &id) -> std::optional<std::vector<QByteArray>> {
            if (id == u"chunk")
                return std::vector<QByteArray>{QByteArray::fromHex("0000282713002827")};
            return std::nullopt;
        },
        [](const QString &id) -> std::optional<QString> {
            if (id == u"pic")
                return QStringLiteral("files/pic?x=1&y=2");
            return QString();
        }};
    struct Case {
        const char *name;
        std::string child;
        // What the child adds between the opening and the closing tag. An empty string means it
        // draws nothing, as for a line with a single point or a text box.
        const char *svg;
    };
    // A single ink point becomes a segment of zero length, which the round caps show as a dot. A
    // highlighter gets opacity 0.35 unless the stroke sets its own. Ink that can't be decoded
    // leaves a dashed box: the missing fourth number of [1,2,3] becomes height 0, and the "x" in
    // the matrix becomes 0. Arrowheads grow with the line: at width 1 they reach back 6 and out 3,
    // at width 3 back 9 and out 4.5. The ellipse is four curves, with control points 2.76 from the
    // middle for a radius of 5.
    const Case cases[] = {
        {"one point", R"~({"type":"inkStroke","attrs":{"n":1,"ch":"","pts":"kAPIAQ==","color":"#abcdef"}})~",
         R"~(<path d="M10 5L10 5" fill="none" stroke="#ABCDEF" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)~"},
        {"highlighter", R"~({"type":"inkStroke","attrs":{"n":1,"ch":"","pts":"KCc=","brush":"highlighter","width":8}})~",
         R"~(<path d="M1 -1L1 -1" fill="none" stroke="#000000" stroke-width="8" stroke-linecap="round" stroke-linejoin="round" stroke-opacity="0.35" style="mix-blend-mode:multiply"/>)~"},
        {"highlighter with opacity", R"~({"type":"inkStroke","attrs":{"n":1,"ch":"","pts":"KCc=","brush":"highlighter","opacity":0.5}})~",
         R"~(<path d="M1 -1L1 -1" fill="none" stroke="#000000" stroke-width="1" stroke-linecap="round" stroke-linejoin="round" stroke-opacity="0.5" style="mix-blend-mode:multiply"/>)~"},
        {"sealed fragment, all its points", R"~({"type":"inkStroke","attrs":{"n":4,"ch":"","ink":["chunk",0],"src":["s",2.5,7.9]}})~",
         R"~(<path d="M0 0L1 -1L0.5 -1L1.5 -2" fill="none" stroke="#000000" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)~"},
        {"undecodable", R"~({"type":"inkStroke","attrs":{"n":1,"pts":"QR==","box":[1,2,3],"m":[2,0,0,2,"x",4]}})~",
         R"~(<rect x="1" y="2" width="3" height="0" fill="none" stroke="#C7C7CC" stroke-width="0.5" stroke-dasharray="2 2" transform="matrix(2 0 0 2 0 4)"/>)~"},
        {"line with both heads", R"~({"type":"paperShape","attrs":{"shape":"line","heads":"both","pts":[[0,0],[20,0]]}})~",
         R"~(<path d="M0 0L20 0M14 3L20 0L14 -3M6 -3L0 0L6 3" fill="none" stroke="#000000" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)~"},
        {"arrow", R"~({"type":"paperShape","attrs":{"shape":"arrow","pts":[[0,0],[20,0]],"width":3,"opacity":0.5}})~",
         R"~(<path d="M0 0L20 0M11 4.5L20 0L11 -4.5" fill="none" stroke="#000000" stroke-width="3" stroke-linecap="round" stroke-linejoin="round" opacity="0.5"/>)~"},
        {"filled polygon", R"~({"type":"paperShape","attrs":{"shape":"polygon","fill":"#00ff00","pts":[[0,0],[10,0],[5,5]]}})~",
         R"~(<path d="M0 0L10 0L5 5Z" fill="#00FF00" stroke="#000000" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)~"},
        {"ellipse", R"~({"type":"paperShape","attrs":{"shape":"ellipse","pts":[[0,0],[20,0],[20,10],[0,10]]}})~",
         R"~(<path d="M20 5C20 7.76 15.52 10 10 10C4.48 10 0 7.76 0 5C0 2.24 4.48 0 10 0C15.52 0 20 2.24 20 5Z" fill="none" stroke="#000000" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)~"},
        {"one point shape", R"~({"type":"paperShape","attrs":{"shape":"line","pts":[[0,0]]}})~", ""},
        {"picture", R"~({"type":"paperImage","attrs":{"resourceId":"pic","x":1,"y":2,"w":3,"h":4}})~",
         R"~(<image href="files/pic?x=1&amp;y=2" x="1" y="2" width="3" height="4" preserveAspectRatio="none"/>)~"},
        {"picture without a link", R"~({"type":"paperImage","attrs":{"resourceId":"other","w":3,"h":4}})~",
         R"~(<rect x="0" y="0" width="3" height="4" fill="#F2F2F7" stroke="#C7C7CC" stroke-width="0.5"/>)~"},
        {"text box", R"~({"type":"paperText","attrs":{"x":1}})~", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole page is compared, so a child that draws anything extra fails too.
        EXPECT_EQ(svg(R"~({"type":"paperPage","attrs":{"w":100,"h":50},"content":[)~" + c.child + "]}", context),
                  head + c.svg + "</svg>");
    }
}

TEST(PaperExport, HTMLPage)
{
    // The text box has its own position and a matrix that moves it by 10 and 20. The page adds
    // that move to the position, 50 + 10 = 60 and 60 + 20 = 80, and leaves zeros in the matrix, so
    // it isn't applied twice.
    const DocNode doc = node(R"~({"type":"doc","content":[{"type":"paper","attrs":{"id":"p"},"content":[
        {"type":"paperPage","attrs":{"w":100,"h":50},"content":[
            {"type":"paperText","attrs":{"x":50,"y":60,"w":80,"m":[2,0,0,2,10,20],"sticky":"red"},"content":[{"type":"paragraph","content":[{"type":"text","text":"A <b>"}]}]}]},
        {"type":"paperPage","attrs":{"w":100,"h":50,"label":"Plan"}}]}]})~");
    // Without a title the page is called Untitled in its head but shows no heading, and an empty
    // subtitle is left out. The false asks for the screen form, which keeps its print rules inside
    // a media query.
    const QString html = PaperExport::page(QString(), QStringLiteral(""), false, doc, {}, MinimalPaperSVG());
    EXPECT_TRUE(html.contains(u"<title>Untitled</title>"));
    EXPECT_FALSE(html.contains(u"<h1"));
    EXPECT_FALSE(html.contains(u"class=\"subtitle\""));
    EXPECT_TRUE(html.contains(u"@media print{body{margin:0;"));
    // The sheet size comes from the document's page, here 100 by 50.
    EXPECT_TRUE(html.contains(u"@page{size:100pt 50pt;margin:0}</style></head>\n<body class=\"paper-note\">\n"));
    EXPECT_TRUE(html.contains(u"<section class=\"paper-page\" data-page=\"2\" style=\"width:100pt;height:50pt\" aria-label=\"Page 2 of 2: Plan\">"));
    EXPECT_TRUE(html.contains(u"<div class=\"paper-text sticky\" style=\"left:60pt;top:80pt;width:80pt;background:#FFD6D6;transform:matrix(2,0,0,2,0,0)\"><p>A &lt;b&gt;</p></div></section>"));
    EXPECT_TRUE(html.endsWith(u"</section>\n</body></html>\n"));

    // A paper without pages still gives a valid sheet size, the default one, and a body with just
    // the title and subtitle. The print form marks the body with a class and has no media query.
    const QString printed = PaperExport::page(QStringLiteral("Notes & more"), QStringLiteral("Sub"), true,
                                              node(R"~({"type":"doc","content":[{"type":"paper"}]})~"), {}, MinimalPaperSVG());
    EXPECT_TRUE(printed.contains(u"<title>Notes &amp; more</title>"));
    EXPECT_TRUE(printed.contains(u"</style>") && !printed.contains(u"@media print"));
    EXPECT_TRUE(printed.contains(u"@page{size:595.28pt 841.89pt;margin:0}"));
    EXPECT_TRUE(printed.contains(u"<body class=\"paper-note print\">\n<h1 class=\"title\">Notes &amp; more</h1>\n<p class=\"subtitle\">Sub</p>\n</body></html>\n"));

    // Stands for a writer that puts the text into the drawing itself. Because drawsText is true,
    // the page must not add text boxes of its own, or the text would appear twice.
    struct Drawing : PaperSVGWriting {
        bool drawsText() const override { return true; }
        QString pageSVG(const DocNode &, int number, const DocNode &, const PaperDrawingContext &) const override
        {
            return QStringLiteral("<svg>%1</svg>").arg(number);
        }
    };
    const QString drawn = PaperExport::page(QStringLiteral("T"), std::nullopt, false, doc, {}, Drawing());
    // The section closes right after the drawing, although page 1 has a text box.
    EXPECT_TRUE(drawn.contains(u"aria-label=\"Page 1 of 2\"><svg>1</svg></section>"));
}

TEST(PaperExport, Markdown)
{
    // The boxes are stored out of reading order: the one at y = 100 comes first, yet "high" at y =
    // 50 must be written before "low". The empty box leaves no blank paragraph. The label holds
    // brackets and a backslash, all of which need escaping in Markdown.
    const DocNode doc = node(R"~({"type":"doc","content":[{"type":"paper","content":[
        {"type":"paperPage","attrs":{"label":"[plan]\\"},"content":[
            {"type":"paperText","attrs":{"y":100},"content":[{"type":"paragraph","content":[{"type":"text","text":"low"}]}]},
            {"type":"paperText","attrs":{"y":50}},
            {"type":"paperText","attrs":{"y":50,"x":5},"content":[{"type":"paragraph","content":[{"type":"text","text":"high","marks":[{"type":"bold"}]}]}]}]},
        {"type":"paperPage"}]}]})~");
    // Only page 1 has a picture, so page 2 gets a heading and no image line. Page numbers start at
    // 1.
    const auto link = [](int page) -> std::optional<QString> {
        return page == 1 ? std::optional(QStringLiteral("pages/1.png")) : std::nullopt;
    };
    EXPECT_EQ(PaperExport::markdown(QStringLiteral("Trip"), doc, link).toStdString(),
              "# Trip\n\n## \\[plan\\]\\\\\n\n![\\[plan\\]\\\\](pages/1.png)\n\n**high**\n\nlow\n\n## Page 2\n");
    // With no pages only the title is left, and without a title nothing at all.
    const DocNode empty = node(R"~({"type":"doc","content":[{"type":"paper"}]})~");
    EXPECT_EQ(PaperExport::markdown(QStringLiteral("Only"), empty, link), QStringLiteral("# Only\n"));
    EXPECT_EQ(PaperExport::markdown(std::nullopt, empty, link), QString());
}

TEST(PaperExport, PreviewAndSize)
{
    // The first page mixes kinds and stores its text boxes out of order, the second has a label,
    // and the third is empty.
    const DocNode doc = node(R"~({"type":"doc","content":[{"type":"paper","content":[
        {"type":"paperPage","attrs":{"w":612,"h":792},"content":[
            {"type":"inkStroke"},{"type":"inkStroke"},{"type":"paperImage"},
            {"type":"paperText","attrs":{"y":100},"content":[{"type":"paragraph","content":[{"type":"text","text":"low"}]}]},
            {"type":"paperText","attrs":{"y":50},"content":[{"type":"paragraph","content":[{"type":"text","text":"high"}]}]}]},
        {"type":"paperPage","attrs":{"label":"Ideas"},"content":[{"type":"paperShape"}]},
        {"type":"paperPage"}]}]})~");
    const auto preview = PaperExport::previewDocument(doc);
    ASSERT_TRUE(preview);
    // Each page gives a level 2 heading, a line of counts and then its text from top to bottom.
    // Kinds that don't occur are left out of the counts, and one of a kind is written in the
    // singular. A page with nothing on it says "Empty page".
    EXPECT_EQ(preview->json().encoded().toStdString(),
              R"~({"content":[)~"
              R"~({"attrs":{"level":2},"content":[{"text":"Page 1","type":"text"}],"type":"heading"},)~"
              R"~({"content":[{"text":"2 ink strokes, 2 text boxes, 1 picture","type":"text"}],"type":"paragraph"},)~"
              R"~({"content":[{"text":"high","type":"text"}],"type":"paragraph"},{"content":[{"text":"low","type":"text"}],"type":"paragraph"},)~"
              R"~({"attrs":{"level":2},"content":[{"text":"Ideas","type":"text"}],"type":"heading"},)~"
              R"~({"content":[{"text":"1 shape","type":"text"}],"type":"paragraph"},)~"
              R"~({"attrs":{"level":2},"content":[{"text":"Page 3","type":"text"}],"type":"heading"},)~"
              R"~({"content":[{"text":"Empty page","type":"text"}],"type":"paragraph"}],"type":"doc"})~");
    // The first page decides the size; the later pages set none.
    EXPECT_EQ(PaperExport::firstPageSize(doc), std::pair(612.0, 792.0));
    EXPECT_EQ(PaperExport::firstPageSize(node(R"~({"type":"doc","content":[{"type":"paper"}]})~")), std::pair(595.28, 841.89));
    // A paper without pages gives an empty document, while a document without any paper gives no
    // preview at all. Callers can tell the two apart.
    EXPECT_EQ(PaperExport::previewDocument(node(R"~({"type":"doc","content":[{"type":"paper"}]})~"))->json().encoded(), R"~({"type":"doc"})~");
    EXPECT_FALSE(PaperExport::previewDocument(node(R"~({"type":"doc","content":[{"type":"paragraph"}]})~")));
    EXPECT_FALSE(PaperExport::firstPageSize(node(R"~({"type":"doc"})~")));
}

} // namespace
} // namespace tovra
