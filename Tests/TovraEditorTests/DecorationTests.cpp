/*
 * Checks the geometry and labels that a BlockDecoration works out for one paragraph, and the
 * pixels the canvas draws from them. The geometry tests fill a CanvasFixture with blocks, take the
 * paragraph's layout from the canvas's layout engine and derive the expected rectangles from that
 * same layout. A decoration is built anew after an attribute or a fold changes, so the tests read
 * its answers from the current text. The last two tests grab the canvas into an image and compare
 * single pixels, whose positions come from the paragraph tops, the line padding and the indent
 * unit.
 */
#include "CanvasFixture.h"

#include "TovraEditor/BlockDecoration.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace tovra;
using namespace tovra::testing;

namespace {

// The decoration of paragraph `index` as the canvas makes it.
BlockDecoration decoration(CanvasFixture &f, int index)
{
    TextLayoutEngine &e = f.canvas->layoutEngine();
    // The 600 is the container width; the code panel test expects its right edge at 600 minus the
    // line padding, so the two numbers must change together.
    return BlockDecoration(f.view->textStorage().text(), e.paragraphRange(index), &e.layout(index), 600,
                           f.canvas->indentUnit(), &f.view->textStorage());
}

// Paragraphs whose levels share an id form one callout, which is what joins their bands; another
// id starts a new one.
ListLevel callout(const char *id, CalloutTone tone = CalloutTone::info)
{
    return level(ListKind::callout(tone), id);
}

} // namespace

TEST(BlockDecoration, CalloutBandsRoundOnlyTheirOuterCorners)
{
    CanvasFixture f;
    // Paragraphs 1 to 3 share list id "c"; the plain ones at 0 and 4 give the callout a visible
    // start and end.
    f.make({para(QStringLiteral("before")), para(QStringLiteral("one"), at({callout("c")})),
            para(QStringLiteral("two"), at({callout("c")})), para(QStringLiteral("three"), at({callout("c")})),
            para(QStringLiteral("after"))});
    struct Row {
        int paragraph;
        bool first, last;
    };
    for (const Row row : {Row{1, true, false}, Row{2, false, false}, Row{3, false, true}}) {
        const BlockDecoration d = decoration(f, row.paragraph);
        // Stops the test on a wrong count, because the next lines index element 0.
        ASSERT_EQ(d.containers().size(), 1u) << row.paragraph;
        EXPECT_EQ(d.containers()[0].isFirst, row.first) << row.paragraph;
        EXPECT_EQ(d.containers()[0].isLast, row.last) << row.paragraph;
    }
    const ParagraphLayout &middle = f.canvas->layoutEngine().layout(2);
    const BlockDecoration m = decoration(f, 2);
    // The frame is the layout height without the spacing after it. A middle band covers frame plus
    // spacing, so it meets the next paragraph's band without a gap, while the last band ends 4
    // below its frame.
    const double frame = middle.height() - middle.paragraphStyle().spacingAfter;
    EXPECT_DOUBLE_EQ(m.containerRect(m.containers()[0]).height(), frame + middle.paragraphStyle().spacingAfter)
        << "a middle band reaches through its spacing";
    const ParagraphLayout &lastLayout = f.canvas->layoutEngine().layout(3);
    const BlockDecoration l = decoration(f, 3);
    EXPECT_DOUBLE_EQ(l.containerRect(l.containers()[0]).height(),
                     lastLayout.height() - lastLayout.paragraphStyle().spacingAfter + 4)
        << "the last callout paragraph gets 4 extra";

    // Folding the last two away: first and last come from the visible neighbours.
    const TextRange two = f.canvas->layoutEngine().paragraphRange(2);
    const TextRange three = f.canvas->layoutEngine().paragraphRange(3);
    // The range runs from the start of paragraph 2 to the end of paragraph 3, so its length is the
    // end of three minus the start of two.
    f.setHidden(TextRange(two.location, three.end() - two.location), true);
    const BlockDecoration first = decoration(f, 1);
    EXPECT_TRUE(first.containers()[0].isFirst);
    EXPECT_TRUE(first.containers()[0].isLast);
    const BlockDecoration folded = decoration(f, 2);
    EXPECT_TRUE(folded.isFolded());
    // A folded paragraph keeps its index and its layout but takes no height, so paragraph 2 can
    // still be asked for.
    EXPECT_EQ(f.canvas->layoutEngine().layout(2).height(), 0);
}

TEST(BlockDecoration, NestedQuotesAndNeighboursOfOtherLists)
{
    CanvasFixture f;
    // Paragraph 1 continues quote "q" from paragraph 0 and opens "r" inside it; paragraph 2 is a
    // quote too, but under id "s", so it continues neither.
    f.make({para(QStringLiteral("outer"), at({level(ListKind::quote(), "q")})),
            para(QStringLiteral("inner"), at({level(ListKind::quote(), "q"), level(ListKind::quote(), "r")})),
            para(QStringLiteral("other"), at({level(ListKind::quote(), "s")}))});
    const BlockDecoration inner = decoration(f, 1);
    ASSERT_EQ(inner.containers().size(), 2u) << "two bars, outer first";
    // The index is the level's depth in the paragraph's list, counted from 0 at the outermost.
    EXPECT_EQ(inner.containers()[0].index, 0u);
    EXPECT_EQ(inner.containers()[1].index, 1u);
    EXPECT_FALSE(inner.containers()[0].isFirst);
    EXPECT_TRUE(inner.containers()[0].isLast) << "the next quote has another list id";
    EXPECT_TRUE(inner.containers()[1].isFirst);
    // Each depth moves the container right by one indent unit.
    EXPECT_DOUBLE_EQ(inner.containerRect(inner.containers()[1]).x() - inner.containerRect(inner.containers()[0]).x(),
                     f.canvas->indentUnit());
}

TEST(BlockDecoration, CodeLabelsAndPanel)
{
    CanvasFixture f;
    f.make({textBlock(BlockKind::codeBlock(), {run("{}")}),
            textBlock(BlockKind::codeBlock(QStringLiteral("plaintext")), {run("x")}),
            textBlock(BlockKind::codeBlock(QStringLiteral("brainfuck")), {run("+")}), para(QStringLiteral("p"))});
    EXPECT_EQ(decoration(f, 0).codeLabel(), QStringLiteral("auto"));
    // The range covers the two characters "{}" of the first block. The label now shows the
    // detected language behind "auto", because the block names no language itself.
    f.view->textStorage().addAttribute(AttributeKey::DetectedLanguage, QStringLiteral("json"), TextRange(0, 2));
    EXPECT_EQ(decoration(f, 0).codeLabel()->toUpper(), QStringLiteral("AUTO \u00B7 JSON"));
    // Upper-casing both sides of the comparison leaves the label's own letter case open.
    EXPECT_EQ(decoration(f, 1).codeLabel()->toUpper(), QStringLiteral("PLAIN TEXT"));
    EXPECT_EQ(decoration(f, 2).codeLabel()->toUpper(), QStringLiteral("BRAINFUCK"));
    EXPECT_FALSE(decoration(f, 3).codeLabel());
    const BlockDecoration code = decoration(f, 1);
    const auto panel = code.codePanel();
    ASSERT_TRUE(panel);
    // The block holds the single letter "x", so its first line is also its last and gives both the
    // top and the bottom of the panel.
    const ParagraphLayout::Line &line = f.canvas->layoutEngine().layout(1).lines().front();
    EXPECT_DOUBLE_EQ(panel->x(), BlockDecoration::linePadding + line.frame.left() - 12);
    EXPECT_DOUBLE_EQ(panel->y(), line.frame.top() - 6);
    // The right edge follows the container and not the text, so a short line still gets a
    // full-width panel.
    EXPECT_DOUBLE_EQ(panel->right(), 600 - BlockDecoration::linePadding);
    EXPECT_DOUBLE_EQ(panel->bottom(), line.frame.bottom() + 6);
}

TEST(BlockDecoration, CheckboxesMarkersAndChevrons)
{
    CanvasFixture f;
    Block collapsed = heading(2, QStringLiteral("Folded"), fixedID(2));
    collapsed.collapsed = true;
    f.make({para(QStringLiteral("todo"), at({level(ListKind::task(), "t")})),
            para(QStringLiteral("bullet"), at({level(ListKind::bullet(), "b")})), collapsed,
            heading(2, QStringLiteral("Open"), fixedID(3)),
            para(QStringLiteral("toggle"), at({level(ListKind::toggle(false), "g")}))});
    const BlockDecoration todo = decoration(f, 0);
    const auto box = todo.checkboxRect();
    ASSERT_TRUE(box);
    // The side follows the marker font: 105 % of its point size, rounded to whole points so the
    // box has an integral width.
    const double side = std::round(todo.markerFont().pointSizeF() * 1.05);
    EXPECT_EQ(box->width(), side);
    const ParagraphLayout::Line &line = f.canvas->layoutEngine().layout(0).lines().front();
    EXPECT_DOUBLE_EQ(box->right(), BlockDecoration::linePadding + line.frame.left() - 6) << "6 points left of the text";
    EXPECT_FALSE(decoration(f, 1).checkboxRect()) << "a bullet has a marker, no checkbox";
    EXPECT_TRUE(decoration(f, 1).marker());

    // Without a font the checkbox is 16 points: round(15 x 1.05).
    AttributedText bare(QStringLiteral("x\n"));
    // The marker attribute alone makes the checkbox here; the text carries no block attribute, and
    // no indent unit or storage is passed.
    bare.addAttribute(AttributeKey::ListMarker, EditorStyle::uncheckedMarker, TextRange(0, 2));
    ParagraphLayout bareLayout(bare, TextRange(0, 1), 600, false);
    EXPECT_EQ(BlockDecoration(bare, TextRange(0, 2), &bareLayout, 600).checkboxRect()->width(), 16);

    EXPECT_TRUE(decoration(f, 2).showsHeadingChevron()) << "a collapsed heading always shows its chevron";
    EXPECT_FALSE(decoration(f, 3).showsHeadingChevron()) << "an open one only under the pointer";
    // The hover state is an attribute on the heading's paragraph, so the decoration is built again
    // to see it.
    f.setDerived(AttributeKey::FoldHover, true, f.canvas->layoutEngine().paragraphRange(3));
    EXPECT_TRUE(decoration(f, 3).showsHeadingChevron());
    const auto chevron = decoration(f, 3).headingChevronRect();
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->size(), QSizeF(11, 11));
    const auto toggles = decoration(f, 4).toggleChevrons();
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_FALSE(toggles[0].open);
    EXPECT_EQ(toggles[0].id, QStringLiteral("g"));
    // The chevron is 11 wide and centred in the first indent column: an indent unit of 25 would
    // put it (25 - 11) / 2 = 7 after the padding.
    EXPECT_DOUBLE_EQ(toggles[0].rect.x(), BlockDecoration::linePadding + (f.canvas->indentUnit() - 11) * 0.5);
}

TEST(BlockDecoration, RoundedRectsClampTheirRadius)
{
    // A radius of 8 does not fit a height of 10 and is cut to half the height, 5. The point (0.5,
    // 0.5) is then about 6.4 from the corner's centre at (5, 5) and falls outside.
    const QPainterPath band = BlockDecoration::roundedRect(QRectF(0, 0, 100, 10), 8, true, true);
    // With radius 5 the top edge starts 5 in; a plain rectangle fills its corners.
    EXPECT_FALSE(band.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(band.contains(QPointF(5.5, 0.5)));
    const QPainterPath plain = BlockDecoration::roundedRect(QRectF(0, 0, 100, 10), 8, false, false);
    EXPECT_TRUE(plain.contains(QPointF(0.5, 0.5)));
    EXPECT_EQ(plain.elementAt(0).x, 0);
    // With a height of 40 the radius of 8 fits; only the top corners are rounded, so the bottom
    // left one stays filled.
    const QPainterPath top = BlockDecoration::roundedRect(QRectF(0, 0, 100, 40), 8, true, false);
    EXPECT_FALSE(top.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(top.contains(QPointF(0.5, 39.5)));
}

TEST(BlockDecoration, ScreenshotOfHeadingsListsChecklistQuoteCalloutCodeAndSelection)
{
    CanvasFixture f;
    // The probes below name paragraphs by their position in this list: 7 is the checked task, 9
    // the first quote and 12 the second callout paragraph. A block inserted before them shifts
    // these numbers.
    const std::vector<Block> blocks = {
        heading(1, QStringLiteral("Weekly plan"), fixedID(1)),
        textBlock(BlockKind::paragraph(), {run("Plain text, "), run("bold", MarkSet::bold), run(" and "),
                                           run("italic", MarkSet::italic), run(".")}),
        heading(2, QStringLiteral("Lists"), fixedID(2)),
        para(QStringLiteral("First bullet"), at({level(ListKind::bullet(), "b")})),
        para(QStringLiteral("Nested bullet"), at({level(ListKind::bullet(), "b"), level(ListKind::bullet(), "n")})),
        para(QStringLiteral("Numbered one"), at({level(ListKind::ordered(), "o")})),
        para(QStringLiteral("Numbered two"), at({level(ListKind::ordered(), "o")})),
        para(QStringLiteral("Buy milk"), at({level(ListKind::task(), "t")}, true)),
        para(QStringLiteral("Call the plumber"), at({level(ListKind::task(), "t")})),
        para(QStringLiteral("A quoted line"), at({level(ListKind::quote(), "q")})),
        para(QStringLiteral("Quoted again"), at({level(ListKind::quote(), "q"), level(ListKind::quote(), "r")})),
        para(QStringLiteral("Heads up: this is a callout"), at({callout("c")})),
        para(QStringLiteral("spanning two paragraphs"), at({callout("c")})),
        para(QStringLiteral("Careful"), at({callout("w", CalloutTone::warning)})),
        textBlock(BlockKind::codeBlock(QStringLiteral("json")), {run("{\"key\": 1}")}),
        para(QStringLiteral("The end.")),
    };
    f.make(blocks, QSize(720, 760));
    // The column starts at x 44 and is 620 wide; the probes add the 44, and the checkbox
    // decoration below is given the 620.
    f.canvas->setTextColumn(44, 620);
    // Ten characters from position 6 run from inside the first heading into the paragraph after
    // it, so the picture shows a selection over two paragraphs.
    f.view->selection().setSelectedRange(TextRange(6, 10));
    f.canvas->setFocus();
    f.settle();
    const QImage image = f.canvas->grab().toImage();
    ASSERT_TRUE(saveScreen(image, QStringLiteral("editor.png"), {f.canvas.get()}));

    TextLayoutEngine &e = f.canvas->layoutEngine();
    const auto probe = [&](int paragraph, double x, double dy) {
        // Turns a place inside a paragraph into image coordinates: x counts from the text column,
        // dy from the paragraph's top.
        const double y = EditorCanvas::topInset + e.top(paragraph) + dy;
        return image.pixelColor(int(44 + x), int(y));
    };
    // The info band is the tone at 10 % over white.
    const QColor band = probe(12, 300, e.height(12) / 2);
    // White at 90 % gives 229.5 per channel, so red near 230 means the tone adds almost none, and
    // a blue of 255 means it adds the full tenth. The tolerance of 4 takes up rounding.
    EXPECT_NEAR(band.red(), 230, 4);
    EXPECT_NEAR(band.green(), 242, 4);
    EXPECT_EQ(band.blue(), 255);
    // The quote bar: 3 points wide, 30 % into the indent column, white 0.8.
    const double bar = BlockDecoration::linePadding + f.canvas->indentUnit() * 0.3 + 1.5;
    EXPECT_EQ(probe(9, bar, e.height(9) / 2), QColor(204, 204, 204));
    // The checked box is filled with the accent colour.
    const BlockDecoration checked(f.view->textStorage().text(), e.paragraphRange(7), &e.layout(7), 620,
                                  f.canvas->indentUnit());
    const QRectF box = checked.checkboxRect()->translated(44, EditorCanvas::topInset + e.top(7));
    const QColor fill = image.pixelColor(int(box.left() + 2), int(box.center().y()));
    EXPECT_EQ(fill, BlockDecoration::toneColor(CalloutTone::info));
}

TEST(BlockDecoration, DarkPalettesDrawTheDarkColours)
{
    CanvasFixture f;
    f.make({para(QStringLiteral("quoted"), at({level(ListKind::quote(), "q")}))}, QSize(700, 200));
    QPalette dark = f.canvas->palette();
    // The palette alone is expected to switch the canvas to its dark colours, so it is set before
    // the picture is taken.
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    f.canvas->setPalette(dark);
    EXPECT_TRUE(f.canvas->darkAppearance());
    const QImage image = f.canvas->grab().toImage();
    ASSERT_TRUE(saveScreen(image, QStringLiteral("editor-dark.png"), {f.canvas.get()}));
    TextLayoutEngine &e = f.canvas->layoutEngine();
    // This test sets no text column, so 44 is the start the canvas has after make().
    const double x = 44 + BlockDecoration::linePadding + f.canvas->indentUnit() * 0.3 + 1.5;
    const double y = EditorCanvas::topInset + e.top(0) + e.height(0) / 2;
    // 0.38 x 255 is 96.9, which rounds to 97.
    EXPECT_EQ(image.pixelColor(int(x), int(y)), QColor(97, 97, 97)) << "white 0.38 in the dark";
    // The point (5, 5) lies left of the text column, so it shows the bare page in the palette's
    // base colour.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(30, 30, 30));
}
