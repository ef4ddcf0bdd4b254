// Speeds of the process diagram layout, SVG writer and Mermaid text. Each figure is a median of
// CPU times with a fixed seed, printed beside its floor (the least work the same input needs,
// done with the raw library or a plain pass in the same run) and the ratio between them:
// - layout_500: 500 boxes of 120 x 40, up to 3 ways each among the next 8, every 10th way
//   labelled, a labelled way back from every 20th step; floor: breaking its cycles and layering
//   it (ProcessLayout::acyclic alone).
// - layout_1000_over_500: the same at 1,000 boxes over 500, for how the layout scales.
// - svg_100: ProcessSVG::drawing of such a 100-step diagram with fortunes texts; floor:
//   QXmlStreamWriter writing as many elements with the same texts.
// - mermaid_100: writing that diagram as Mermaid text and reading it back; floor: splitting the
//   text into lines and each line into scalars.
// - editor_keystroke_100: a character typed into row 50 of the diagram editor on that diagram,
//   through onChange to the preview repainted (offscreen, 560 x 560); floor: the same key typed
//   into a bare QPlainTextEdit and the 100 step texts laid out with QTextLayout and painted.
#include "BenchSupport.h"

#include "TovraDiagrams/ProcessLayout.h"
#include "TovraDiagrams/ProcessSVG.h"
#include "TovraEditor/Diagrams/ProcessDiagramEditor.h"

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

#include <QtCore/QXmlStreamWriter>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace tovra;

namespace {

constexpr int runs = 15;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark check failed: %s\n", what);
        std::exit(1);
    }
}

void figure(const char *name, double value, double floor, const char *floorName)
{
    std::printf("%s: %.3f ms (floor %s: %.3f ms, ratio %.2f)\n", name, value, floorName, floor, value / floor);
    std::fflush(stdout);
}

// The ways of the benchmark graph: from step i up to 3 ways among the next 8 steps, every 10th
// way labelled, and a labelled way back from every 20th step.
struct Way {
    int from;
    int to;
    bool labelled;
};

std::vector<Way> benchWays(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<Way> ways;
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const int n = int(rng() % 4);
        std::vector<int> targets;
        for (int k = 0; k < n; ++k) {
            const int t = i + 1 + int(rng() % 8);
            if (t < count && std::find(targets.begin(), targets.end(), t) == targets.end())
                targets.push_back(t);
        }
        for (int t : targets)
            ways.push_back({i, t, ++made % 10 == 0});
        if (i % 20 == 19)
            ways.push_back({i, std::max(0, i - 1 - int(rng() % 20)), true});
    }
    return ways;
}

double layoutMillis(int count, double *floor)
{
    const std::vector<ProcessLayout::Size> sizes(count, {120, 40});
    const std::vector<ProcessShape> shapes(count, ProcessShape::process());
    std::vector<ProcessLayout::EdgeInput> edges;
    for (const Way &w : benchWays(count, 46))
        edges.push_back({w.from, w.to, w.labelled ? std::optional(ProcessLayout::Size{64, 17}) : std::nullopt});
    const ProcessLayout::Options options{ProcessDirection::right, 680, 14};
    ProcessLayout::Result result;
    const double millis = bench::medianCpuMillis(runs, [&] { result = ProcessLayout::layout(sizes, shapes, edges, options); });
    check(result.nodes.size() == std::size_t(count) && result.edges.size() == edges.size(), "laid out");
    if (floor)
        *floor = bench::medianCpuMillis(runs, [&] {
            check(ProcessLayout::acyclic(count, edges).layer.size() == std::size_t(count), "layered");
        });
    return millis;
}

ProcessDiagram fortunesDiagram(int count)
{
    const QStringList texts = bench::paragraphs(bench::fortunes(), 64 * 1024);
    check(!texts.isEmpty(), "fortunes");
    ProcessDiagram d;
    std::mt19937 rng(7);
    for (int i = 0; i < count; ++i) {
        ProcessStep step;
        step.text = texts[i % texts.size()].left(60).simplified();
        step.id = QStringLiteral("s%1").arg(i);
        step.shape = ProcessShape::known()[std::size_t(rng() % 12)];
        if (step.shape.isEnd())
            step.shape = ProcessShape::process();
        step.color = ProcessColor(rng() % 8);
        d.steps.push_back(step);
    }
    for (const Way &w : benchWays(count, 46)) {
        auto &links = d.steps[w.from].links;
        if (!links)
            links = std::vector<ProcessLink>{};
        std::optional<QString> label;
        if (w.labelled)
            label = texts[(w.from * 7 + w.to) % texts.size()].left(24).simplified();
        links->push_back(ProcessLink{QStringLiteral("s%1").arg(w.to), label});
    }
    return d.normalized();
}

void typeInto(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(target, &release);
}

void keystroke(const ProcessDiagram &diagram)
{
    int changes = 0;
    ProcessDiagramEditor editor(diagram, 50, [&](const ProcessDiagram &) { ++changes; }, {});
    editor.appearDelayMillis = 0;
    editor.scrollAnimationMillis = 0;
    editor.resize(560, 560);
    editor.show();
    QCoreApplication::processEvents();
    QWidget *field = editor.row(editor.model()->rows()[50].id)->textField();
    const double millis = bench::medianCpuMillis(runs, [&] {
        typeInto(field);
        editor.previewCanvas()->repaint();
    });
    check(changes == runs, "onChange once per keystroke");

    QPlainTextEdit bare;
    bare.resize(400, 40);
    bare.show();
    QImage image(560, 180, QImage::Format_ARGB32_Premultiplied);
    const QFont font = ProcessDiagramLayout::font(13);
    const double floor = bench::medianCpuMillis(runs, [&] {
        typeInto(&bare);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (std::size_t i = 0; i < diagram.steps.size(); ++i) {
            QTextLayout layout(diagram.steps[i].text, font);
            layout.beginLayout();
            double y = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(150);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            layout.endLayout();
            layout.draw(&painter, QPointF(double(i % 4) * 140, double(i / 4) * 8));
        }
    });
    figure("editor_keystroke_100", millis, floor, "text_layout");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double floor500 = 0;
    const double layout500 = layoutMillis(500, &floor500);
    figure("layout_500", layout500, floor500, "acyclic");
    double floor1000 = 0;
    const double layout1000 = layoutMillis(1000, &floor1000);
    std::printf("layout_1000_over_500: %.2f ratio (1000 boxes %.3f ms, 500 boxes %.3f ms; floor acyclic %.2f)\n",
                layout1000 / layout500, layout1000, layout500, floor1000 / floor500);

    const ProcessDiagram diagram = fortunesDiagram(100);
    ProcessSVG::Drawing drawing;
    const double svg = bench::medianCpuMillis(runs, [&] { drawing = ProcessSVG::drawing(diagram); });
    check(drawing.svg.endsWith(QLatin1String("</svg>")), "drawn");
    const double xml = bench::medianCpuMillis(runs, [&] {
        QString out;
        QXmlStreamWriter writer(&out);
        writer.writeStartElement(QStringLiteral("svg"));
        for (const ProcessStep &step : diagram.steps) {
            writer.writeEmptyElement(QStringLiteral("path"));
            writer.writeAttribute(QStringLiteral("d"), QStringLiteral("M0 0H10V10Z"));
            writer.writeTextElement(QStringLiteral("text"), step.text);
        }
        writer.writeEndElement();
        check(!out.isEmpty(), "xml");
    });
    figure("svg_100", svg, xml, "xml_writer");

    const QString text = diagram.mermaid();
    std::optional<ProcessDiagram> back;
    const double mermaid = bench::medianCpuMillis(runs, [&] { back = ProcessDiagram::fromMermaid(diagram.mermaid()); });
    check(back && back->steps.size() == diagram.steps.size(), "read back");
    const double split = bench::medianCpuMillis(runs, [&] {
        qsizetype scalars = 0;
        for (QStringView line : QStringView(text).split(u'\n'))
            scalars += line.toUcs4().size();
        check(scalars > 0, "split");
    });
    figure("mermaid_100", mermaid, split, "split_lines");

    keystroke(diagram);
    return 0;
}
