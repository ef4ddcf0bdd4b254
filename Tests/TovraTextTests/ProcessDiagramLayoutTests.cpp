// The screen drawing of process diagrams: scale, hit tests, colours, shape geometry and what
// lands on the pixels.
#include "TovraText/Diagrams/ProcessDiagramLayout.h"

#include "../Support/Screenshots.h"

#include <QtGui/QImage>
#include <QtGui/QTextLayout>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

using namespace tovra;

namespace {

const QString linkedNote = QStringLiteral("tovranotes://note/0f8fad5b-d9cb-469f-a165-70867728950e");

struct PinnedFont {
    PinnedFont() { ProcessDiagramLayout::setFontFamily(QStringLiteral("DejaVu Sans")); }
    ~PinnedFont() { ProcessDiagramLayout::setFontFamily(QString()); }
};

ProcessStep drawnStep(const QString &text, ProcessShape shape = ProcessShape::process())
{
    ProcessStep s;
    s.text = text;
    s.shape = std::move(shape);
    return s;
}

ProcessDiagram drawnChain(std::vector<ProcessStep> steps, ProcessDirection direction = ProcessDirection::right)
{
    ProcessDiagram d;
    d.steps = std::move(steps);
    d.direction = direction;
    return d;
}

QImage render(const ProcessDiagramLayout &layout, bool dark, QColor background = Qt::white)
{
    QImage image(layout.size().toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter p(&image);
    layout.draw(p, dark);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(ProcessDiagramLayout, ScaleFollowsTheGivenWidthDownToHalf)
{
    const PinnedFont font;
    // One step fanning out to eight side by side: wider than any width offered below.
    ProcessDiagram d;
    d.direction = ProcessDirection::down;
    d.steps.push_back(drawnStep(QStringLiteral("Split the work")));
    d.steps[0].links = std::vector<ProcessLink>{};
    for (int i = 1; i <= 8; ++i) {
        ProcessStep s = drawnStep(QStringLiteral("Branch %1").arg(i));
        s.id = QStringLiteral("b%1").arg(i);
        s.links = std::vector<ProcessLink>{};
        d.steps[0].links->push_back({*s.id, {}});
        d.steps.push_back(s);
    }
    const ProcessDiagramLayout natural(d, 0, 14, false);
    const double L = natural.layout().width;
    ASSERT_GT(L, 500);
    EXPECT_EQ(natural.scale(), 1);
    EXPECT_EQ(natural.size().width(), std::ceil(L));

    const ProcessDiagramLayout wide(d, L + 100, 14, false);
    EXPECT_EQ(wide.scale(), 1);

    const ProcessDiagramLayout narrower(d, 0.75 * L, 14, false);
    const double l = narrower.layout().width;
    EXPECT_DOUBLE_EQ(narrower.scale(), std::max(0.75 * L / l, 0.5));
    EXPECT_EQ(narrower.size().width(), std::ceil(l * narrower.scale()));
    EXPECT_DOUBLE_EQ(narrower.nodes()[1].frame.y(), narrower.layout().nodes[1].y * narrower.scale());

    const ProcessDiagramLayout tiny(d, 40, 14, false);
    EXPECT_EQ(tiny.scale(), 0.5);
    EXPECT_EQ(tiny.size().width(), std::ceil(tiny.layout().width / 2));
}

TEST(ProcessDiagramLayout, StepHitsWithinFourPointsAndTheLowerIndexWins)
{
    const PinnedFont font;
    ProcessDiagramLayout layout(drawnChain({drawnStep("One"), drawnStep("Two")}), 600, 14, false);
    const QRectF f = layout.nodes()[1].frame;
    EXPECT_EQ(layout.step(QPointF(f.right() + 3, f.center().y())), 1);
    EXPECT_EQ(layout.step(QPointF(f.right() + 5, f.center().y())), std::nullopt);
    EXPECT_EQ(layout.step(QPointF(f.center().x(), f.top() - 3.5)), 1);
    layout.nodes()[1].frame = layout.nodes()[0].frame.translated(4, 0);
    EXPECT_EQ(layout.step(layout.nodes()[1].frame.center()), 0);
}

TEST(ProcessDiagramLayout, NoteArrowsOnlyForStepsWithNotes)
{
    const PinnedFont font;
    ProcessStep linked = drawnStep("Linked");
    linked.note = linkedNote;
    ProcessStep sub = drawnStep("Sub", ProcessShape::subprocess());
    sub.note = linkedNote;
    const ProcessDiagramLayout layout(drawnChain({drawnStep("Plain"), linked, sub}), 900, 13, false);
    const QRectF plain = layout.nodes()[0].frame;
    EXPECT_EQ(layout.noteStep(QPointF(plain.right() - 8, plain.top() + 8), 4), std::nullopt);
    EXPECT_EQ(layout.noteArrowRect(0), std::nullopt);
    EXPECT_EQ(layout.noteArrowRect(7), std::nullopt);
    const std::optional<QRectF> arrow = layout.noteArrowRect(1);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->width(), 7);  // R(0.55 x 13)
    EXPECT_EQ(layout.noteStep(arrow->center(), 4), 1);
    EXPECT_EQ(layout.noteStep(arrow->topLeft() - QPointF(3, 3), 4), 1);
    EXPECT_EQ(layout.noteStep(arrow->topLeft() - QPointF(5, 5), 4), std::nullopt);

    const QRectF r(0, 0, 120, 40);
    EXPECT_EQ(ProcessDiagramLayout::noteArrow(ProcessShape::process(), r, 14).x()
                  - ProcessDiagramLayout::noteArrow(ProcessShape::subprocess(), r, 14).x(),
              9);  // R(0.5 x 14) + 2
}

TEST(ProcessDiagramLayout, ColoursByFillAndAppearance)
{
    ProcessStep red = drawnStep("x");
    red.color = ProcessColor::red;
    const QColor base = ProcessDiagramLayout::cgColor(u"#D64545");
    const QColor light = ProcessDiagramLayout::cgColor(u"#D64545", 1, 0.18);
    EXPECT_NEAR(light.redF(), base.redF() + 0.18 * (1 - base.redF()), 1e-3);

    red.filled = true;
    ProcessDiagramLayout::Colors c = ProcessDiagramLayout::colors(red, true);
    EXPECT_EQ(c.fill, light);
    EXPECT_EQ(c.stroke, light);
    EXPECT_EQ(c.text, QColor(Qt::white));

    red.filled = false;
    c = ProcessDiagramLayout::colors(red, true);
    EXPECT_EQ(c.fill.rgb(), base.rgb());
    EXPECT_NEAR(c.fill.alphaF(), 0.22, 1e-3);
    EXPECT_EQ(c.text, ProcessDiagramLayout::cgColor(u"#F2F2F7"));
    c = ProcessDiagramLayout::colors(drawnStep("x"), false);
    EXPECT_EQ(c.fill, ProcessDiagramLayout::cgColor(u"#F0F1F3"));
    EXPECT_EQ(c.stroke, ProcessDiagramLayout::cgColor(u"#7A7F87"));
    EXPECT_EQ(c.text, ProcessDiagramLayout::cgColor(u"#1D1D1F"));

    for (const char16_t *bad : {u"", u"#", u"#zzzzzz", u"#G12345"})
        EXPECT_EQ(ProcessDiagramLayout::cgColor(bad).rgb(), QColor(Qt::black).rgb());
}

TEST(ProcessDiagramLayout, ShapePathsStayInsideTheirBox)
{
    const QRectF r(10, 10, 120, 48);
    for (const ProcessShape &shape : ProcessShape::known()) {
        SCOPED_TRACE(shape.rawValue.toStdString());
        const auto p = ProcessDiagramLayout::paths(shape, r, 14, 1.5);
        const QRectF b = p.outline.boundingRect();
        EXPECT_GE(b.left(), r.left() + 0.74);
        EXPECT_LE(b.right(), r.right() - 0.74);
        EXPECT_GE(b.top(), r.top() + 0.74);
        EXPECT_LE(b.bottom(), r.bottom() - 0.74 + 4);  // the document's wave dips below its line
        EXPECT_EQ(p.details.has_value(), shape == ProcessShape::subprocess() || shape == ProcessShape::database());
    }
    EXPECT_EQ(ProcessDiagramLayout::textArea(ProcessShape::database(), r, 14), QRectF(10, 18, 120, 40));
    EXPECT_EQ(ProcessDiagramLayout::textArea(ProcessShape::delay(), r, 14), QRectF(10, 10, 116, 48));
    EXPECT_EQ(ProcessDiagramLayout::textArea(ProcessShape(QStringLiteral("cloud")), r, 14), r);
}

TEST(ProcessDiagramLayout, PixelsShowFillsWaysAndGateMarkers)
{
    const PinnedFont font;
    ProcessStep filled = drawnStep("Go");
    filled.color = ProcessColor::blue;
    filled.filled = true;
    ProcessStep tinted = drawnStep("Check");
    tinted.color = ProcessColor::green;
    const ProcessDiagramLayout layout(drawnChain({filled, tinted, drawnStep(QString(), ProcessShape::parallelGate())}), 900, 14,
                                      false);
    const QImage light = render(layout, false);
    const QRectF a = layout.nodes()[0].frame, b = layout.nodes()[1].frame, g = layout.nodes()[2].frame;
    EXPECT_TRUE(near(light.pixelColor(int(a.left() + 5), int(a.center().y())), QColor(0x3B, 0x82, 0xC4)));
    EXPECT_TRUE(near(light.pixelColor(int(b.left() + 5), int(b.center().y())), QColor(0xE6, 0xF4, 0xE8)));
    // The way between the first two steps, in the way colour.
    EXPECT_TRUE(near(light.pixelColor(int((a.right() + b.left()) / 2), int(a.center().y())), QColor(0x9A, 0xA0, 0xA8), 30));
    // A gate without text: its plus is centred, arm R(0.45 x 14) = 6, in the stroke colour.
    EXPECT_TRUE(near(light.pixelColor(int(g.center().x() + 4), int(g.center().y())), QColor(0x7A, 0x7F, 0x87), 30));
    EXPECT_TRUE(near(light.pixelColor(int(g.center().x() + 4), int(g.center().y() + 3)), QColor(0xF0, 0xF1, 0xF3), 10));

    const QImage dark = render(layout, true, Qt::black);
    const QColor lifted = ProcessDiagramLayout::cgColor(u"#3B82C4", 1, 0.18);
    EXPECT_TRUE(near(dark.pixelColor(int(a.left() + 5), int(a.center().y())), lifted));
}

TEST(ProcessDiagramLayout, EmptyTextsStillGetALineOfHeight)
{
    const PinnedFont font;
    const ProcessDiagramLayout layout(drawnChain({drawnStep(QString()), drawnStep("Text")}), 600, 14, false);
    EXPECT_FALSE(layout.nodes()[0].hasText);
    EXPECT_EQ(layout.nodes()[0].textSize.height(), layout.nodes()[1].textSize.height());
    EXPECT_EQ(layout.labels().size(), 1u);
    EXPECT_FALSE(layout.labels()[0]);
}

// A line feed in a step's text (a pasted second line, an imported "<br>") breaks the line, in
// the measured box as in the drawing.
TEST(ProcessDiagramLayout, LineFeedsInAStepsTextBreakItsLines)
{
    const PinnedFont font;
    const ProcessDiagram diagram = drawnChain({drawnStep(QStringLiteral("Approve\nbudget")),
                                               drawnStep(QStringLiteral("Approve")),
                                               drawnStep(QStringLiteral("Ask\n\nagain"))});
    const ProcessDiagramLayout layout(diagram, 600, 14, false);
    const ProcessDiagramLayout::Node &two = layout.nodes()[0];
    const ProcessDiagramLayout::Node &one = layout.nodes()[1];
    ASSERT_EQ(one.text.layout->lineCount(), 1);
    ASSERT_EQ(two.text.layout->lineCount(), 2);
    EXPECT_EQ(layout.nodes()[2].text.layout->lineCount(), 3) << "an empty line between";
    const double lineHeight = one.text.layout->lineAt(0).height();
    EXPECT_NEAR(two.textSize.height(), 2 * lineHeight, 1);
    EXPECT_NEAR(layout.nodes()[2].textSize.height(), 3 * lineHeight, 1);
    EXPECT_EQ(two.textSize.width(), one.textSize.width()) << "as wide as its widest line";
    EXPECT_NEAR(two.frame.height() - one.frame.height(), lineHeight, 1);
    EXPECT_NEAR(two.text.layout->lineAt(1).position().y(), lineHeight, 0.01);
    EXPECT_TRUE(test::saveRendering(render(layout, false), QStringLiteral("process-step-lines-light.png")));
    EXPECT_TRUE(test::saveRendering(render(ProcessDiagramLayout(diagram, 600, 14, true), true, Qt::black),
                                    QStringLiteral("process-step-lines-dark.png")));
}

TEST(ProcessDiagramLayout, IconsFitDiamondsAndDrawFilledStepsSolid)
{
    QImage image(46, 28, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        ProcessDiagramLayout::drawIcon(ProcessShape::decision(), QRectF(0, 0, 46, 28), ProcessColor::red, true, false, p);
    }
    // The diamond's box is 39 wide, centred: its left tip at 3.5, nothing drawn left of it.
    EXPECT_EQ(image.pixelColor(2, 14), QColor(Qt::white));
    EXPECT_TRUE(near(image.pixelColor(23, 14), QColor(0xD6, 0x45, 0x45)));
    QImage unknown(46, 28, QImage::Format_ARGB32_Premultiplied);
    unknown.fill(Qt::white);
    QImage process = unknown;
    {
        QPainter p(&unknown);
        ProcessDiagramLayout::drawIcon(ProcessShape(QStringLiteral("cloud")), QRectF(0, 0, 46, 28), std::nullopt, false,
                                       false, p);
        QPainter q(&process);
        ProcessDiagramLayout::drawIcon(ProcessShape::process(), QRectF(0, 0, 46, 28), std::nullopt, false, false, q);
    }
    EXPECT_EQ(unknown, process);
}
