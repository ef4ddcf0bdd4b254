/*
 * Compares exported HTML with exact strings, from single runs up to whole pages. Runs go through
 * inlines, block lists through the body helper, diagrams through processList, and page wraps a
 * body in head, style sheet and title. Block and list values come from the shared fixtures. Since
 * whole strings are compared in most tests, attribute order and escaping are part of what is fixed
 * here.
 */
#include "../TovraCoreTests/BlockFixtures.h"
#include "../TovraCoreTests/BlocksTestSupport.h"
#include "TovraMarkup/HTMLExport.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::fixtures;

namespace {
QString body(const std::vector<Block> &blocks) { return HTMLExport::body(blocks, {}, {}, false); }
// An image with a resource id but no link to its file; where nothing resolves the id, the export
// writes the alt text instead.
ImageAttributes picture(std::optional<QString> alt = std::nullopt)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("r1");
    image.alt = std::move(alt);
    return image;
}
} // namespace

TEST(HTMLExport, InlineRuns)
{
    // Given in lower case on purpose: the exported style must carry the upper-case form, #FF0000.
    TextColors red(QStringLiteral("#ff0000"), std::nullopt);
    TextColors sized;
    sized.setFontSize(18);
    struct Case {
        std::vector<Inline> runs;
        // Chooses the unit for font sizes: 18 becomes calc(18rem / 12) when true and 18pt when
        // false.
        bool relative;
        // Expected text shows the nesting order: link outside strong, strong outside em, colour
        // span innermost. Code drops the colour, superscript wins over subscript, and a trailing
        // break is doubled so that the empty last line shows. A colour given by name and a
        // javascript link are left out, while their text stays.
        const char *html;
    } cases[] = {
        {{}, false, "<br>"},
        {{run("a"), Inline::hardBreak()}, false, "a<br><br>"},
        {{run("x", MarkSet::bold | MarkSet::italic, std::nullopt, red)}, false,
         "<strong><em><span style=\"color:#FF0000\">x</span></em></strong>"},
        {{run("x", MarkSet::bold | MarkSet::italic | MarkSet::code, std::nullopt, red)}, false,
         "<strong><em><code>x</code></em></strong>"},
        {{run("x", MarkSet::superscript | MarkSet::subscript)}, false, "<sup>x</sup>"},
        {{run("x", {}, std::nullopt, TextColors(QStringLiteral("red"), std::nullopt))}, false, "x"},
        {{run("x", {}, std::nullopt, sized)}, true, "<span style=\"font-size:calc(18rem / 12)\">x</span>"},
        {{run("x", {}, std::nullopt, sized)}, false, "<span style=\"font-size:18pt\">x</span>"},
        {{run("<&>\"'", {}, QStringLiteral("javascript:alert(1)"))}, false, "&lt;&amp;&gt;&quot;&#39;"},
        {{run("go", MarkSet::bold, QStringLiteral("https://e.com/?a=1&b=2"))}, false,
         "<a href=\"https://e.com/?a=1&amp;b=2\"><strong>go</strong></a>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HTMLExport::inlines(c.runs, c.relative), QString::fromUtf8(c.html)) << c.html;
}

TEST(HTMLExport, BlocksAndLists)
{
    // Two bullet levels that differ in their id alone. Neighbouring items share one <ul> while the
    // id is the same, so a and b sit together and c opens a second list.
    const ListLevel bullet = level(ListKind::bullet(), "b1");
    const ListLevel other = level(ListKind::bullet(), "b2");
    const ListLevel task = level(ListKind::task(), "t1");
    ListLevel roman = level(ListKind::ordered(), "o1", 5);
    // orderedType holds raw JSON. The string i is written as the type attribute; the number 3
    // below is not a usable type and must vanish from the <ol>.
    roman.orderedType = JSONValue(QStringLiteral("i"));
    ListLevel numericType = level(ListKind::ordered(), "o2");
    numericType.orderedType = JSONValue(3.0);
    const ListLevel toggle = level(ListKind::toggle(false), "g1");
    const ListLevel callout = level(ListKind::callout(CalloutTone::warning), "c1");

    // The leading and the double space would collapse in a browser, hence the pre-wrap style
    // expected next to the alignment.
    Block centred = para(QStringLiteral(" a  b"));
    centred.textAlign = TextAlignment::center;
    // Code starting with a newline gets a second one in front, and a newline is added at the end.
    Block code = textBlock(BlockKind::codeBlock(QString()), {run("\n<x>")});
    // Covers the joins between neighbouring blocks. A continued paragraph stays in the <li> before
    // it; a toggle's first paragraph becomes its summary, but a code block does not; a caption
    // needs an image in front to make a figure and otherwise turns into a paragraph, or disappears
    // when empty. In nested first the outer <li> has no checkbox, because x belongs to the inner
    // bullet.
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        const char *html;
    } cases[] = {
        {"style", {centred}, "<p style=\"white-space:pre-wrap;text-align:center\"> a  b</p>"},
        {"code", {code}, "<pre><code class=\"language-\">\n\n&lt;x&gt;\n</code></pre>"},
        {"two lists", {para("a", at({bullet})), para("b", at({bullet})), para("c", at({other}))},
         "<ul><li><p>a</p></li><li><p>b</p></li></ul><ul><li><p>c</p></li></ul>"},
        {"task", {para("a", at({task}, true)), para("b", ListContext{{task}, true, true})},
         "<ul data-type=\"taskList\" class=\"contains-task-list\"><li data-type=\"taskItem\" data-checked=\"true\">"
         "<input type=\"checkbox\" disabled checked><p>a</p><p>b</p></li></ul>"},
        {"nested first", {para("x", at({task, bullet}))},
         "<ul data-type=\"taskList\" class=\"contains-task-list\"><li><ul><li><p>x</p></li></ul></li></ul>"},
        {"ordered", {para("a", at({roman})), para("b", at({numericType}))},
         "<ol start=\"5\" type=\"i\"><li><p>a</p></li></ol><ol><li><p>b</p></li></ol>"},
        {"toggle summary", {para("s", at({toggle})), para("t", at({toggle}))},
         "<details data-type=\"toggle\"><summary>s</summary><p>t</p></details>"},
        {"toggle code", {textBlock(BlockKind::codeBlock(), {run("c")}, at({toggle}))},
         "<details data-type=\"toggle\"><pre><code>c\n</code></pre></details>"},
        {"callout", {para("w", at({callout}))}, "<aside data-type=\"callout\" data-tone=\"warning\"><p>w</p></aside>"},
        {"atoms", {atom(BlockKind::divider()), atom(BlockKind::tableOfContents())}, "<hr>"},
        {"figure", {atom(BlockKind::image(picture(QStringLiteral("alt")))), textBlock(BlockKind::caption(), {run("cap")})},
         "<figure data-type=\"figure\"><p>alt</p><figcaption>cap</figcaption></figure>"},
        {"empty caption", {atom(BlockKind::image(picture(QStringLiteral("alt")))), atom(BlockKind::caption())},
         "<p>alt</p>"},
        {"lone caption", {textBlock(BlockKind::caption(), {run("cap")})}, "<p>cap</p>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(body(c.blocks), QString::fromUtf8(c.html)) << c.name;
}

TEST(HTMLExport, TablesAndProcessLists)
{
    // The formula holds an ampersand and quotes, so it must be escaped to fit inside the
    // attribute.
    TableCell header = TableCell::withText(QStringLiteral("h"), true);
    header.colspan = 2;
    header.formula = QStringLiteral("=A1&\"x\"");
    TableData data({{header}, {TableCell::withText(QString())}});
    // An empty cell still gets a paragraph with a <br>.
    EXPECT_EQ(body({atom(BlockKind::table(data))}),
              QStringLiteral("<table><tbody><tr><th colspan=\"2\" data-formula=\"=A1&amp;&quot;x&quot;\"><p>h</p></th>"
                             "</tr><tr><td><p><br></p></td></tr></tbody></table>"));

    ProcessDiagram diagram;
    diagram.direction = ProcessDirection::down;
    ProcessStep first;
    first.text = QStringLiteral("a\nb");
    first.id = QStringLiteral("s1");
    // The link names its target by id, but the visible text gives the target's position in the
    // list: s2 is shown as 2.
    first.links = std::vector<ProcessLink>{{QStringLiteral("s2"), QStringLiteral("say \"go\"")}};
    ProcessStep second;
    second.text = QStringLiteral("c");
    second.id = QStringLiteral("s2");
    second.shape = ProcessShape(QStringLiteral("decision"));
    diagram.steps = {first, second};
    // data-links is JSON inside an attribute, so escaping runs twice: the quote in the label first
    // becomes \" for JSON, then \&quot; for HTML. The first step sets no shape and so gets no
    // data-shape attribute.
    EXPECT_EQ(HTMLExport::processList(diagram),
              QStringLiteral("<ol data-type=\"process-diagram\" data-direction=\"down\"><li data-id=\"s1\" data-links=\""
                             "[{&quot;to&quot;:&quot;s2&quot;,&quot;label&quot;:&quot;say \\&quot;go\\&quot;&quot;}]\">"
                             "a<br>b<span data-type=\"process-flow\"> (say &quot;go&quot; \u2192 2)</span></li>"
                             "<li data-id=\"s2\" data-shape=\"decision\">c</li></ol>"));
}

TEST(HTMLExport, Pages)
{
    // Exact sizes catch accidental edits to the style sheets; a deliberate change has to update
    // these numbers as well.
    EXPECT_EQ(HTMLExport::screenStyleSheet().size(), 2543);
    EXPECT_EQ(HTMLExport::screenStyleSheet().count(QLatin1Char('\n')), 11);
    EXPECT_EQ(HTMLExport::printStyleSheet().size(), 553);

    const QString untitled = HTMLExport::page(QString(), QString(), false, {para("x")}, {});
    // With no title the head falls back to Untitled, but no heading is written into the page.
    EXPECT_TRUE(untitled.contains(QLatin1String("<title>Untitled</title>")));
    EXPECT_FALSE(untitled.contains(QLatin1String("<h1")));
    EXPECT_TRUE(untitled.contains(QLatin1String("<body>\n<p>x</p>\n</body></html>\n")));
    // A screen page carries the print rules in an @media block. The page made with the print flag
    // below must not contain that wrapper.
    EXPECT_TRUE(untitled.contains(QLatin1String("}@media print{html{font-size:10.5pt}")));

    // page also accepts a document built by docWith, so the type of the empty list is spelled out.
    const QString printed = HTMLExport::page(QStringLiteral("A&B"), QStringLiteral("sub"), true, std::vector<Block>{}, {});
    EXPECT_TRUE(printed.contains(QLatin1String("<title>A&amp;B</title>")));
    EXPECT_TRUE(printed.contains(QLatin1String(
        "<body class=\"print\">\n<h1 class=\"title\">A&amp;B</h1>\n<p class=\"subtitle\">sub</p>\n\n</body></html>\n")));
    EXPECT_FALSE(printed.contains(QLatin1String("@media print{")));

    // A document holding nothing but paper gets its own body class. As soon as another block joins
    // it, as in mixed, the class goes and the paper block writes nothing.
    const QString paper = HTMLExport::page(QStringLiteral("p"), std::nullopt, false,
                                           tovra::blocks_testing::docWith("[{\"type\":\"paper\"}]"), {});
    EXPECT_TRUE(paper.contains(QLatin1String("<body class=\"paper-note\">")));
    const QString mixed = HTMLExport::page(QStringLiteral("p"), std::nullopt, false,
                                           tovra::blocks_testing::docWith("[{\"type\":\"paper\"},{\"type\":\"paragraph\"}]"), {});
    EXPECT_TRUE(mixed.contains(QLatin1String("<body>\n<h1 class=\"title\">p</h1>\n<p><br></p>\n</body>")));

    ImageAttributes wide = picture();
    // Half a pixel, to show that the width is rounded: 320.5 is written as 321.
    wide.displayWidth = 320.5;
    wide.alignment = ImageAttributes::Alignment::center;
    AttachmentAttributes file{QStringLiteral("r2"), QStringLiteral("a.pdf")};
    HTMLExport::PageSources sources;
    sources.resourceLink = [](const QString &id) -> std::optional<QString> {
        if (id == QLatin1String("r1") || id == QLatin1String("r2"))
            return QStringLiteral("files/") + id;
        // r9 ends up here, so that image has no link and appears as [Image].
        return std::nullopt;
    };
    // An event that can't be looked up leaves no trace in the page, whereas the task, for which no
    // lookup is set, still gets an empty checkbox line.
    sources.event = [](const EventBlock &) { return std::optional<QString>(); };
    const QString atoms = HTMLExport::page(QStringLiteral("t"), std::nullopt, false,
                                           {atom(BlockKind::image(wide)), atom(BlockKind::attachment(file)),
                                            atom(BlockKind::image(ImageAttributes{QStringLiteral("r9")})),
                                            atom(BlockKind::eventRef(EventBlock{})),
                                            atom(BlockKind::taskRef(TaskBlock{}))},
                                           sources);
    EXPECT_TRUE(atoms.contains(QString::fromUtf8(
        "<h1 class=\"title\">t</h1>\n<p><img src=\"files/r1\" alt=\"Image\" width=\"321\" data-align=\"center\"></p>"
        "<p><a class=\"attachment\" href=\"files/r2\">\U0001F4CE a.pdf</a></p><p>[Image]</p>"
        "<p class=\"task\"><input type=\"checkbox\" disabled></p>\n</body>"))) << atoms.toStdString();
}
