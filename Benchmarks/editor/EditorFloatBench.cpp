// Typing beside a wrapped picture: the note with every 100th paragraph a picture wrapped
// left, a key event in a paragraph beside one until every paragraph it affects is laid out
// again, beside bare QTextLayout laying out what that keystroke needs laid out again: the
// typed-in paragraph, once, with its font, its bold run's format and its wrap, at its line
// width beside the picture (the paragraphs below keep their heights and places). And beside
// the whole of that work by the raw libraries (the character put into a QString of the
// note's text, then the same layout). Each keystroke runs in turn with its floor and is taken
// back untimed, so all of them meet the same paragraph.
#include "../Common/BenchSupport.h"

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/FloatPictureLayout.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/ParagraphLayout.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextLayout>

using namespace tovra;

namespace tovra::bench {

namespace {

class BenchPictures : public ResourceProvider {
public:
    std::optional<ResourceDisplayInfo> info(const QString &id) override
    {
        ResourceDisplayInfo info;
        info.id = id;
        info.kind = ResourceDisplayInfo::Kind::image;
        info.state = ResourceDisplayInfo::State::ready;
        info.pointSize = QSizeF(800, 600);
        return info;
    }
    QFuture<std::optional<QImage>> image(const QString &, int) override { return {}; }
    ResourceIngestResult ingest(const std::vector<IncomingResource> &) override { return {}; }
    std::optional<QString> fileURL(const QString &) override { return std::nullopt; }
    void retry(const QString &) override {}
};

} // namespace

void runFloatBenchmarks(std::vector<Block> note, const EditorStyle &style)
{
    for (std::size_t i = 50; i < note.size(); i += 100) {
        ImageAttributes image;
        image.resourceID = QStringLiteral("picture-%1").arg(i);
        image.wrap = ImageAttributes::Wrap::left;
        note[i] = Block{};
        note[i].kind = BlockKind::image(image);
    }
    TovraTextView view(style, Projection::attributedString(note, style));
    BenchPictures pictures;
    ResourceRendering rendering(&pictures, &view);
    view.layoutHelpers().resourceRendering = &rendering;
    rendering.attach(TextRange(0, view.length()), view.textStorage());
    EditorCanvas canvas(view);
    canvas.setIdleLayout(false);
    canvas.resize(1240, 820);
    canvas.setTextColumn(44, 760);
    FloatPictureLayout floats(view, canvas.layoutEngine(), BlockDecoration::linePadding);
    view.layoutHelpers().floatLayout = &floats;
    canvas.show();
    canvas.setFocus();
    floats.layout();
    QCoreApplication::processEvents();

    // The paragraphs beside the picture in the middle of the note.
    std::optional<FloatPictureLayout::Placement> middle;
    for (const auto &p : floats.floats())
        if (!middle && p.anchor > view.length() / 2)
            middle = p;
    if (!middle || floats.floats().size() != 100) {
        std::fprintf(stderr, "warning: %zu wrapped pictures placed\n", floats.floats().size());
        view.layoutHelpers().floatLayout = nullptr;
        view.layoutHelpers().resourceRendering = nullptr;
        return;
    }
    TextLayoutEngine &engine = canvas.layoutEngine();
    const int anchorIndex = engine.paragraphIndex(middle->anchor);
    std::vector<int> beside;
    for (int i = anchorIndex + 1; i < engine.paragraphCount() && engine.top(i) < middle->rect.bottom() + 8; ++i)
        beside.push_back(i);
    const qsizetype caret = engine.paragraphRange(beside.front()).location + 3;
    view.selection().setSelectedRange(TextRange(caret, 0));
    canvas.scrollRangeToVisible(TextRange(caret, 0));
    QCoreApplication::processEvents();

    // For a profiler: many keystrokes, each taken back, so the paragraph keeps its length.
    for (int i = qEnvironmentVariableIntValue("BENCH_FLOATS_PROFILE"); i > 0; --i) {
        for (const auto &[key, text] : {std::pair{Qt::Key_X, QStringLiteral("x")}, std::pair{Qt::Key_Backspace, QString()}}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(&canvas, &press);
            view.flushDeferredLayout();
            for (int i : beside)
                engine.layout(i);
        }
    }
    // What the raw library is given to lay out the typed-in paragraph as the view shows it:
    // its text with the character in it, the paragraph's font, a format for each run in
    // another look (the bold run; runs in the paragraph's own look need none), the same wrap,
    // and the line width beside the picture. Taken with the character typed (untimed).
    struct BareParagraph {
        QString text;
        QFont font;
        QList<QTextLayout::FormatRange> formats;
        double lineWidth = 0;
        std::size_t lines = 0; // as the view laid it out
    };
    const TextRange paragraphBefore = engine.paragraphRange(beside.front());
    std::vector<double> heightsBefore;
    for (int i : beside)
        heightsBefore.push_back(engine.height(i));
    BareParagraph bare;
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&canvas, &press);
        view.flushDeferredLayout();
        const AttributedText &text = view.textStorage().text();
        const TextRange r = engine.paragraphRange(beside.front());
        const TextRange content(r.location, r.length - 1);
        const auto look = text.attribute(AttributeKey::Display, content.location)->objectPointer<DisplayAttributes>();
        bare.text = view.string().mid(content.location, content.length);
        bare.font = *look->font;
        text.enumerateRuns(content, [&](TextRange run, const AttributeSet &a) {
            const auto d = a.value(AttributeKey::Display)->objectPointer<DisplayAttributes>();
            if (d != look)
                bare.formats.append(QTextLayout::FormatRange{int(run.location - content.location), int(run.length),
                                                             ParagraphLayout::charFormat(d, false)});
        });
        const double depth = double(Projection::blockAttribute(text, content.location)->depth());
        bare.lineWidth = engine.width() - (middle->rect.right() + FloatPictureLayout::gapBeside - BlockDecoration::linePadding)
                         - depth * style.indentPerLevel();
        bare.lines = engine.layout(beside.front()).lines().size();
        // A keystroke that moved the paragraphs below would have them laid out again too.
        for (std::size_t k = 1; k < beside.size(); ++k)
            if (engine.height(beside[k]) != heightsBefore[k])
                std::fprintf(stderr, "warning: the keystroke moved paragraph %d below it\n", beside[k]);
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &back);
        view.flushDeferredLayout();
    }
    if (engine.paragraphRange(beside.front()) != paragraphBefore)
        std::fprintf(stderr, "warning: the character typed was not taken back\n");
    std::size_t bareLines = 0;
    auto layoutBeside = [&] {
        QTextLayout layout(bare.text, bare.font);
        layout.setCacheEnabled(true);
        QTextOption option(Qt::AlignLeading);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setFormats(bare.formats);
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(bare.lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        bareLines = std::size_t(layout.lineCount());
    };
    const auto typeOne = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&canvas, &press);
        view.flushDeferredLayout();
        for (int i : beside)
            engine.layout(i);
    };
    // In turn with its floor, so load on a shared machine hits both alike. Each character is
    // taken back (untimed) before the next, so every keystroke meets the same paragraph, and the
    // floor lays out that paragraph with the character in it.
    std::vector<double> keystrokes;
    std::vector<double> floors;
    for (int run = 0; run < 201; ++run) {
        keystrokes.push_back(medianCpuMillis(1, typeOne));
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &back);
        view.flushDeferredLayout();
        floors.push_back(medianCpuMillis(1, layoutBeside));
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    std::sort(floors.begin(), floors.end());
    const double keystroke = keystrokes[keystrokes.size() / 2];
    const double floor = floors[floors.size() / 2];
    if (bareLines != bare.lines)
        std::fprintf(stderr, "warning: the floor made %zu lines, the view %zu\n", bareLines, bare.lines);
    QCoreApplication::processEvents();
    // The whole of the same work by the raw libraries: the character put into a QString of
    // the same text, then the same layout.
    QString whole = view.string();
    qsizetype at = caret;
    const double workFloor = medianCpuMillis(201, [&] {
        whole.insert(at++, u'x');
        layoutBeside();
    });
    report("float_pictures", double(floats.floats().size()), "pictures");
    report("float_last_layout_full", floats.lastLayoutWasFull() ? 1 : 0, "");
    report("float_paragraphs_beside", double(beside.size()), "paragraphs");
    report("keystroke_beside_floats", keystroke, "ms");
    report("keystroke_beside_floats_floor", floor, "ms");
    report("keystroke_beside_floats_ratio", floor > 0 ? keystroke / floor : 0, "x");
    report("keystroke_beside_floats_ratio_limit", 2, "x");
    report("keystroke_beside_floats_work_floor", workFloor, "ms");
    report("keystroke_beside_floats_work_ratio", workFloor > 0 ? keystroke / workFloor : 0, "x");
    view.layoutHelpers().floatLayout = nullptr;
    view.layoutHelpers().resourceRendering = nullptr;
}

} // namespace tovra::bench
