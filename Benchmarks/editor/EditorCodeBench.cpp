// Typing in a coloured code block: 2,000 lines of C++ from the libstdc++ headers as one code
// block, highlighted by the real highlighter, then a key event in it until its paragraph is laid
// out again with its colours, beside bare QTextLayout laying out the same text with the same
// format ranges, each keystroke in turn with its floor.
#include "../Common/BenchSupport.h"

#include "TovraEditor/CodeHighlighting.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraHighlight/HighlightJS.h"
#include "TovraText/Projection.h"
#include "TovraText/SyntaxTheme.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextLayout>

using namespace tovra;

namespace tovra::bench {

void runCodeBenchmarks(const EditorStyle &style)
{
    const QString code = libstdcxxLines(2000, QChar(0x2028));
    std::vector<Block> note;
    Block intro;
    intro.kind = BlockKind::paragraph();
    intro.inlines = {Inline::run(QStringLiteral("Code:"))};
    note.push_back(intro);
    Block block;
    block.kind = BlockKind::codeBlock(QStringLiteral("cpp"));
    block.inlines = {Inline::run(code)};
    note.push_back(block);
    TovraTextView view(style, Projection::attributedString(note, style));
    EditorCanvas canvas(view);
    canvas.setIdleLayout(false);
    canvas.resize(1240, 820);
    canvas.setTextColumn(44, 760);
    HighlightJS highlighter;
    CodeHighlighting highlighting(highlighter, view);
    view.layoutHelpers().codeHighlighting = &highlighting;
    canvas.show();
    const qsizetype start = 6;
    // The colours come back to this thread as a continuation of the highlighter's pass.
    if (!runUntil([&] { return view.textStorage().text().attribute(AttributeKey::SyntaxColor, start + 2) != nullptr; },
                  30000)) {
        std::fprintf(stderr, "warning: the code block was not coloured\n");
        view.layoutHelpers().codeHighlighting = nullptr;
        return;
    }
    TextLayoutEngine &engine = canvas.layoutEngine();
    const int index = engine.paragraphIndex(start);
    view.selection().setSelectedRange(TextRange(start + 100, 0));
    QCoreApplication::processEvents();

    // The same text and colours for bare QTextLayout.
    const TextRange content = engine.paragraphRange(index);
    QString text = view.string().mid(content.location, content.length - 1);
    QList<QTextLayout::FormatRange> formats;
    view.textStorage().text().enumerateRuns(TextRange(content.location, content.length - 1),
                                            [&](TextRange r, const AttributeSet &a) {
                                                QTextLayout::FormatRange range;
                                                range.start = int(r.location - content.location);
                                                range.length = int(r.length);
                                                if (const AttributeValue *v = a.value(AttributeKey::SyntaxColor); v && v->asString())
                                                    range.format.setForeground(
                                                        SyntaxTheme::color(*v->asString(), false).value_or(QColor()));
                                                formats.append(range);
                                            });
    const QFont font = engine.layout(index).font();
    const double width = engine.width();
    const auto layoutBare = [&] {
        QTextLayout layout(text, font);
        layout.setFormats(formats);
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
    };
    // Each keystroke in turn with its floor, so load on a shared machine hits both alike; between
    // them (untimed) the floor's text takes the same character, its colour run one unit longer.
    const qsizetype typedAt = view.selection().selectedRange().location - content.location;
    std::vector<double> keystrokes;
    std::vector<double> floors;
    for (int run = 0; run < 101; ++run) {
        keystrokes.push_back(medianCpuMillis(1, [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QCoreApplication::sendEvent(&canvas, &press);
            view.flushDeferredLayout();
            engine.layout(index);
        }));
        const qsizetype at = typedAt + run;
        text.insert(at, u'x');
        for (QTextLayout::FormatRange &range : formats) {
            if (range.start >= at)
                ++range.start;
            else if (range.start + range.length >= at)
                ++range.length; // the run the character before it is in
        }
        floors.push_back(medianCpuMillis(1, layoutBare));
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    std::sort(floors.begin(), floors.end());
    const double keystroke = keystrokes[keystrokes.size() / 2];
    const double floor = floors[floors.size() / 2];
    report("code_block_units", double(text.size()), "units");
    report("code_keystroke", keystroke, "ms");
    report("code_keystroke_floor", floor, "ms");
    report("code_keystroke_ratio", floor > 0 ? keystroke / floor : 0, "x");
    report("code_keystroke_ratio_limit", 1.5, "x");
    view.layoutHelpers().codeHighlighting = nullptr;
}

} // namespace tovra::bench
