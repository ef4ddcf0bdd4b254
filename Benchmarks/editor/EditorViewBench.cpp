// The editor's view on the same note in a 1240 x 820 canvas: the first frame from prepared
// content (lazily laid out) beside laying out and painting only the visible paragraphs with
// bare QTextLayout; a key event to its paragraph laid out beside the same insert in a
// laid-out QTextDocument; a key event to the repaint beside a repaint alone; paging through
// the note with idle layout off; Ctrl+End; resident memory of the text and of the view.
#include "../Common/BenchSupport.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>

#include <malloc.h>
#include <unistd.h>

using namespace tovra;

namespace tovra::bench {

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

namespace {

void key(QWidget *target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
}

} // namespace

void runViewBenchmarks(const std::vector<Block> &note, const EditorStyle &style, double)
{
    const QSize window(1240, 820);
    // Freed memory goes back first, so growth is what the new objects hold.
    malloc_trim(0);
    const double beforeModel = residentMiB();
    AttributedText prepared = Projection::attributedString(note, style);
    bench::report("memory_model", residentMiB() - beforeModel, "MiB");
    malloc_trim(0);
    const double before = residentMiB();

    // First frame: the view and canvas made from prepared content, laid out lazily.
    std::unique_ptr<TovraTextView> view;
    std::unique_ptr<EditorCanvas> canvas;
    QImage frame(window, QImage::Format_ARGB32_Premultiplied);
    const double firstPaint = bench::medianMillis(5, [&] {
        canvas.reset();
        view = std::make_unique<TovraTextView>(style, prepared);
        canvas = std::make_unique<EditorCanvas>(*view);
        canvas->setIdleLayout(false);
        canvas->resize(window);
        canvas->setTextColumn(44, 760);
        canvas->render(&frame);
    });
    const int laidOut = canvas->layoutEngine().laidOutCount();
    // Floor: the paragraphs that frame showed, laid out and painted with bare QTextLayout.
    const double firstPaintFloor = bench::medianMillis(5, [&] {
        QImage image(window, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        double y = 10;
        for (int i = 0; i < laidOut; ++i) {
            const TextRange r = canvas->layoutEngine().paragraphRange(i);
            QTextLayout layout(prepared.string().mid(r.location, r.length - 1), QFont());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(750);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            layout.endLayout();
            layout.draw(&painter, QPointF(49, 0));
        }
    });
    bench::report("first_paint", firstPaint, "ms");
    bench::report("first_paint_floor", firstPaintFloor, "ms");
    bench::report("first_paint_ratio", firstPaint / firstPaintFloor, "x");
    bench::report("first_paint_limit", 50, "ms");
    bench::report("laid_out_at_first_paint", laidOut, "paragraphs");

    canvas->show();
    canvas->setFocus();
    QCoreApplication::processEvents();
    TextLayoutEngine &engine = canvas->layoutEngine();
    const auto middle = Projection::paragraph(view->string(), view->length() / 2);
    const qsizetype caret = middle.content.location + middle.content.length / 2;
    view->selection().setSelectedRange(TextRange(caret, 0));
    canvas->scrollRangeToVisible(TextRange(caret, 0));
    canvas->viewport()->repaint();
    QCoreApplication::processEvents();

    // A key event until its paragraph is laid out again, without painting.
    const double keystroke = bench::medianCpuMillis(201, [&] {
        key(canvas.get(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        engine.layout(engine.paragraphIndex(view->selection().selectedRange().location));
    });
    QCoreApplication::processEvents();
    double keystrokeDocument = 0;
    {
        QTextDocument document;
        document.setPlainText(prepared.string());
        document.setDefaultFont(QFont());
        document.setTextWidth(750);
        (void)document.documentLayout()->documentSize();
        QTextCursor cursor(&document);
        cursor.setPosition(int(caret));
        keystrokeDocument = bench::medianCpuMillis(201, [&] {
            cursor.insertText(QStringLiteral("x"));
            (void)document.documentLayout()->blockBoundingRect(cursor.block());
        });
    }
    bench::report("keystroke_layout", keystroke, "ms");
    bench::report("keystroke_qtextdocument", keystrokeDocument, "ms");
    bench::report("keystroke_layout_ratio", keystroke / keystrokeDocument, "x");
    bench::report("keystroke_layout_limit", std::min(1.0, keystrokeDocument / 5), "ms");

    const double repaintFloor = bench::medianMillis(51, [&] { canvas->viewport()->repaint(); });
    const double keystrokeRepaint = bench::medianMillis(51, [&] {
        key(canvas.get(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        canvas->viewport()->repaint();
    });
    bench::report("keystroke_to_repaint", keystrokeRepaint, "ms");
    bench::report("repaint_floor", repaintFloor, "ms");
    bench::report("keystroke_to_repaint_over_floor", keystrokeRepaint - repaintFloor, "ms");
    QCoreApplication::processEvents();

    // Paging through the whole note with idle layout off.
    QScrollBar *bar = canvas->verticalScrollBar();
    bar->setValue(0);
    canvas->viewport()->repaint();
    // Wall and thread CPU time per page: on a loaded machine the wall time includes waiting.
    std::vector<double> pages, pagesCpu;
    for (int guard = 0; guard < 100000 && bar->value() < bar->maximum(); ++guard) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        pages.push_back(bench::medianMillis(1, [&] {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            canvas->viewport()->repaint();
        }));
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        pagesCpu.push_back(double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6);
    }
    std::sort(pages.begin(), pages.end());
    std::sort(pagesCpu.begin(), pagesCpu.end());
    bench::report("scroll_pages", double(pages.size()), "pages");
    if (!pages.empty()) {
        bench::report("scroll_page_median", pages[pages.size() / 2], "ms");
        bench::report("scroll_page_p99", pages[pages.size() * 99 / 100], "ms");
        bench::report("scroll_page_max", pages.back(), "ms");
        bench::report("scroll_page_median_cpu", pagesCpu[pagesCpu.size() / 2], "ms");
        bench::report("scroll_page_max_cpu", pagesCpu.back(), "ms");
    }
    bench::report("scroll_page_limits", 8, "ms median, 16 max");
    const int kept = engine.keptLayouts();
    const int visible = engine.paragraphAt(bar->value() + 820) - engine.paragraphAt(bar->value()) + 1;
    bench::report("layouts_kept", kept, "layouts");
    bench::report("layouts_kept_limit", 3 * visible, "layouts (three screens)");
    malloc_trim(0);
    bench::report("memory_view", residentMiB() - before, "MiB");
    bench::report("memory_view_limit", 40, "MiB");

    bar->setValue(0);
    view->selection().setSelectedRange(TextRange(0, 0));
    canvas->viewport()->repaint();
    const double toEnd = bench::medianMillis(1, [&] {
        key(canvas.get(), Qt::Key_End, Qt::ControlModifier);
        canvas->viewport()->repaint();
    });
    bench::report("scroll_to_end", toEnd, "ms");
    bench::report("scroll_to_end_limit", 50, "ms");
}

} // namespace tovra::bench
