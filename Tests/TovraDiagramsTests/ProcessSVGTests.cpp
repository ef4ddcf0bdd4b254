/*
 * Checks the SVG text made for process diagrams at three levels: text measuring and number
 * formatting, the path strings of arrows and shapes, and whole drawings. Whole drawings are
 * searched for telling fragments and, for four diagrams, compared in full with stored files. One
 * of those diagrams comes from the shared fixtures and three are built here to bring out back
 * edges, self-loops and mixed styles. The stored comparison is exact, so a changed digit or
 * attribute order fails it.
 */
#include "../TovraCoreTests/ProcessFixtures.h"

#include "TovraDiagrams/ProcessSVG.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::process_fixtures;

namespace {

// The reader reports an error only when it gets to it, so the document is read to the end. atEnd()
// also turns true after an error, which ends the loop on broken input.
bool wellFormed(const QString &svg)
{
    QXmlStreamReader reader(svg);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Compares with Data/process/<name>.svg; TOVRA_UPDATE_GOLDEN=1 rewrites the file instead.
void expectGolden(const char *name, const QString &svg)
{
    const QString path = QStringLiteral(TOVRA_TEST_DATA_DIR "/process/") + QLatin1String(name) + QStringLiteral(".svg");
    // Only the presence of the variable counts, so setting it to 0 rewrites the files too.
    if (qEnvironmentVariableIsSet("TOVRA_UPDATE_GOLDEN")) {
        // The file object ends with this block, which flushes and closes it before the same path
        // is opened for reading below.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(svg.toUtf8());
    }
    QFile f(path);
    // ASSERT leaves this helper only; the calling test goes on with its next diagram.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    EXPECT_EQ(svg, QString::fromUtf8(f.readAll())) << name;
    EXPECT_TRUE(wellFormed(svg)) << name;
}

// "No" leads to "fix", whose single way goes back to "review", so one edge runs against the
// downward flow.
ProcessDiagram approvalLoopDown()
{
    ProcessStep submit = step("Submit request", nullptr, "start");
    submit.color = ProcessColor::blue;
    ProcessStep approved = withWays(step("Approved?", nullptr, "decision"), {way("done", "Yes"), way("fix", "No")});
    approved.color = ProcessColor::yellow;
    ProcessStep revise = withWays(step("Revise", "fix"), {way("review")});
    revise.color = ProcessColor::orange;
    ProcessStep done = step("Done", "done", "end");
    done.color = ProcessColor::green;
    done.filled = true;
    return ProcessDiagram{{submit, step("Review", "review"), approved, revise, done}, ProcessDirection::down};
}

// Gives each known shape a different mix of text, colour, fill and note, picked by its index.
// Index 5, for example, has colour 5, is filled (5 % 4 is 1) and carries a note (5 % 5 is 0).
ProcessDiagram twelveShapes()
{
    ProcessDiagram d;
    int i = 0;
    for (const ProcessShape &shape : ProcessShape::known()) {
        ProcessStep s;
        s.shape = shape;
        s.text = shape.isGate() && i % 2 == 0 ? QString() : shape.title() + QStringLiteral(" step");
        // Every third step stays without a colour; for the others, % 8 keeps the cast within 0 to
        // 7, so index 8 gets colour 0 again.
        s.color = i % 3 == 0 ? std::nullopt : std::optional(ProcessColor(i % 8));
        s.filled = i % 4 == 1;
        if (i % 5 == 0)
            s.note = QStringLiteral("tovranotes://note/0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b");
        d.steps.push_back(s);
        ++i;
    }
    // Set before the rotation, so the grey goes with the last known shape, which ends up one place
    // before the end.
    d.steps.back().color = ProcessColor::gray;
    // The end step stops the flow; move it last so the chain stays whole.
    std::rotate(d.steps.begin() + 2, d.steps.begin() + 3, d.steps.end());
    return d;
}

// "Retry" has a way to its own id beside the way onward, while its sibling branch "Other" joins it
// again at "Finish".
ProcessDiagram selfLoopBesideGate()
{
    ProcessStep gate = withWays(step("Check both", "g", "parallelGate"), {way("a", "Left side"), way("b", "Right side")});
    ProcessStep again = withWays(step("Retry", "a"), {way("a", "again"), way("c")});
    return ProcessDiagram{{step("Begin", nullptr, "start"), gate, again, withWays(step("Other", "b"), {way("c")}),
                           step("Finish", "c", "end")},
                          ProcessDirection::right};
}

} // namespace

TEST(ProcessSVG, Measuring)
{
    EXPECT_EQ(ProcessSVG::textWidth(u"abc", 14), 23);
    EXPECT_EQ(ProcessSVG::textWidth(u"", 14), 0);
    EXPECT_EQ(ProcessSVG::textWidth(u"e\u0301", 14), ProcessSVG::textWidth(u"e", 14));
    EXPECT_EQ(ProcessSVG::textWidth(u"\u4E2D", 14), 14);
    // Advances fit thousandths of the font size: a character of advance 1000 is 14 wide at size
    // 14.
    EXPECT_EQ(ProcessSVG::advance(U'\u2014'), 1000);
    EXPECT_EQ(ProcessSVG::advance(U'\u00D7'), 584);
    EXPECT_EQ(ProcessSVG::advance(U'\u00C9'), 722);
    EXPECT_EQ(ProcessSVG::advance(U'\U0001F600'), 1000);
    EXPECT_EQ(ProcessSVG::advance(U'\u0416'), 556);
    EXPECT_EQ(ProcessSVG::lineHeight(14), 18);
    EXPECT_EQ(ProcessSVG::lineHeight(12), 15);

    // Without a width limit only the line breaks split the text. The empty line counts in full: 3
    // lines of 18 make 54.
    const auto blank = ProcessSVG::measure(QStringLiteral("a\n\nb"), std::nullopt, 14);
    EXPECT_EQ(blank.lines, QStringList({"a", "", "b"}));
    EXPECT_EQ(blank.height, 54);
    EXPECT_EQ(ProcessSVG::measure(QStringLiteral("x  y"), 100, 14).lines, QStringList({"x  y"}));
    EXPECT_EQ(ProcessSVG::measure(QString(), 100, 14).lines, QStringList({""}));
    // Seven letters measure 93 and an eighth would pass 100, so 40 letters give five lines of 7
    // and one of 5. The width returned is that of the widest line, not the room.
    const auto cut = ProcessSVG::measure(QString(40, u'W'), 100, 14);
    EXPECT_EQ(cut.lines, QStringList({QString(7, u'W'), QString(7, u'W'), QString(7, u'W'), QString(7, u'W'),
                                      QString(7, u'W'), QString(5, u'W')}));
    EXPECT_EQ(cut.width, 93);
    // Scalars wider than the room one by one; a combining accent (no width) stays with its letter.
    EXPECT_EQ(ProcessSVG::measure(QStringLiteral("WWW"), 5, 14).lines, QStringList({"W", "W", "W"}));
    EXPECT_EQ(ProcessSVG::measure(QStringLiteral("iie\u0301e\u0301"), 10, 14).lines,
              QStringList({"ii", "e\u0301", "e\u0301"}));
    // A very long word is cut into pieces that fill the room, whatever its length (its width
    // at the font size is past the range of int).
    const auto longWord = ProcessSVG::measure(QString(200000, u'W'), 100, 14);
    // 200000 is 28571 times 7 with 3 left over, hence the extra line and its three letters.
    ASSERT_EQ(longWord.lines.size(), 200000 / 7 + 1);
    EXPECT_EQ(longWord.lines.back(), QString(200000 % 7, u'W'));
    EXPECT_EQ(ProcessSVG::measure(QStringLiteral("one two three"), 60, 14).lines, QStringList({"one two", "three"}));

    // Halves are not mirrored around zero: 1.25 gives 1.3 but -2.55 gives -2.5. A small negative
    // such as -0.04 loses its sign.
    const std::pair<double, const char *> numbers[] = {{680, "680"},  {0.04, "0"},    {0.05, "0.1"},  {-0.06, "-0.1"},
                                                       {1.25, "1.3"}, {12.24, "12.2"}, {-2.55, "-2.5"}, {-0.04, "0"}};
    for (const auto &[value, text] : numbers)
        EXPECT_EQ(ProcessSVG::number(value), QLatin1String(text)) << value;

    EXPECT_TRUE(ProcessSVG::isTall(1360, 2000));
    EXPECT_FALSE(ProcessSVG::isTall(600, 960));
}

TEST(ProcessSVG, Paths)
{
    // The line starts 2 past the first point and ends 7 short of the last, at x 23. The head
    // covers that end, with its base at 22 and its tip at 28.
    const auto arrow = ProcessSVG::arrowPaths({{0, 0}, {0, 20}, {30, 20}});
    EXPECT_EQ(arrow.line, QStringLiteral("M0 2L0 20L23 20"));
    EXPECT_EQ(arrow.head, QStringLiteral("M28 20L22 23.6L22 16.4Z"));
    const ProcessLayout::Rect box{10, 10, 100, 40};
    EXPECT_EQ(ProcessSVG::shapePaths(ProcessShape(QStringLiteral("fancyThing")), box, 14, 1.5).outline,
              ProcessSVG::shapePaths(ProcessShape::process(), box, 14, 1.5).outline);
    EXPECT_TRUE(ProcessSVG::shapePaths(ProcessShape::process(), box, 14, 1.5).outline.contains(QLatin1String("A7 7 0 0 1")));
    EXPECT_EQ(ProcessSVG::gateMarker(ProcessShape::parallelGate(), 50, 30, 6), QStringLiteral("M44 30H56M50 24V36"));
    EXPECT_EQ(ProcessSVG::gateMarker(ProcessShape::decision(), 50, 30, 6), std::nullopt);
    // The text area starts 8 lower and is 8 shorter, so its bottom edge stays at 50.
    EXPECT_EQ(ProcessSVG::textArea(ProcessShape::database(), box, 14), (ProcessLayout::Rect{10, 18, 100, 32}));
    EXPECT_EQ(ProcessSVG::noteGlyph(ProcessShape::process(), box, 14), QStringLiteral("M98 22L106 14M100.8 14H106V19.2"));
}

TEST(ProcessSVG, Drawing)
{
    // The text ends in two characters XML 1.0 forbids. The fragment expected below closes right
    // after the last quote, so they must be dropped, not escaped.
    ProcessStep plainStep = step("a < b & \"c\" 'd'\u0001\uFFFF");
    ProcessStep endStep = step("", nullptr, "end");
    endStep.filled = true;
    endStep.color = ProcessColor::red;
    const ProcessDiagram d{{withWays(plainStep, {way("e", "x<y & 'z'")}), step("", "e", "exclusiveGate"), endStep}};
    const auto drawing = ProcessSVG::drawing(d);
    const QString &svg = drawing.svg;
    EXPECT_TRUE(wellFormed(svg)) << svg.toStdString();
    EXPECT_FALSE(drawing.tall);
    EXPECT_TRUE(svg.contains(QLatin1String(">a &lt; b &amp; &quot;c&quot; &#39;d&#39;</text>"))) << svg.toStdString();
    EXPECT_TRUE(svg.contains(QLatin1String(">x&lt;y &amp; &#39;z&#39;</text>")));
    EXPECT_TRUE(svg.contains(QLatin1String("fill=\"#F0F1F3\" stroke=\"#7A7F87\" stroke-width=\"1.5\"")));
    EXPECT_TRUE(svg.contains(QLatin1String("fill=\"#D64545\" stroke=\"#D64545\" stroke-width=\"3\"")));
    EXPECT_TRUE(svg.contains(QLatin1String("stroke-width=\"2.25\" stroke-linecap=\"round\"")));
    EXPECT_TRUE(svg.contains(QLatin1String("<g font-size=\"12\" fill=\"#6E6E73\" text-anchor=\"middle\">")));

    const ProcessDiagram unlabelled{{step("One"), step("Two")}};
    // No way has a label here, so the size 12 label group must be missing altogether, not just
    // empty.
    const QString quiet = ProcessSVG::svg(unlabelled);
    EXPECT_FALSE(quiet.contains(QLatin1String("font-size=\"12\"")));
    EXPECT_TRUE(quiet.contains(QLatin1String("</g><g fill=\"#9AA0A8\">")));
    EXPECT_TRUE(quiet.startsWith(QLatin1String("<svg xmlns=\"http://www.w3.org/2000/svg\" ")));
    EXPECT_TRUE(quiet.contains(QStringLiteral("aria-label=\"Process diagram: One \u2192 Two.\"")));

    ProcessStep filledGate = step("Both", nullptr, "parallelGate");
    filledGate.filled = true;
    const QString gate = ProcessSVG::svg(ProcessDiagram{{filledGate}});
    EXPECT_TRUE(gate.contains(QLatin1String("stroke=\"#FFFFFF\" stroke-width=\"1.75\""))) << gate.toStdString();
    EXPECT_TRUE(gate.contains(QLatin1String("fill=\"#FFFFFF\">Both</text>")));

    // A long chain going down is tall.
    ProcessDiagram longChain;
    longChain.direction = ProcessDirection::down;
    for (int i = 0; i < 40; ++i)
        longChain.steps.push_back(step("Step"));
    EXPECT_TRUE(ProcessSVG::drawing(longChain).tall);
}

TEST(ProcessSVG, Goldens)
{
    expectGolden("writer-example", ProcessSVG::svg(approvalExample()));
    expectGolden("approval-loop-down", ProcessSVG::svg(approvalLoopDown()));
    expectGolden("twelve-shapes", ProcessSVG::svg(twelveShapes()));
    expectGolden("self-loop-gate", ProcessSVG::svg(selfLoopBesideGate()));
}
