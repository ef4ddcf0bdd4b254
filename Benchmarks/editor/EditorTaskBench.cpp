// A note of 1,000 task rows between paragraphs in a 1240 x 820 canvas, with a provider that
// answers from memory: the first frame (view, canvas, attachments, the rows made near the
// viewport, layout and paint) beside making, laying out and painting as many bare rows (a
// frame, a check box and a line edit each) as fit the window, with the paragraph of text
// between them laid out and drawn by QTextLayout, each first frame in turn with its floor (the
// median of eleven each); then
// PageDown through the note, the slowest page (each page's least over three passes) beside the
// same floor. The same note with plain lines for the rows is painted too, to tell the rows'
// share from the text's.
#include "../Common/BenchSupport.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/TaskEditing.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

using namespace tovra;

namespace tovra::bench {

namespace {

class BenchTasks : public TaskProvider {
public:
    std::map<QString, TaskRecord> records;
    std::optional<TaskRecord> task(const QString &id) const override
    {
        const auto it = records.find(id);
        return it == records.end() ? std::nullopt : std::optional<TaskRecord>(it->second);
    }
    void perform(const TaskCommand &, TaskTextView *) override {}
    bool isDetached(const TaskBlock &) const override { return false; }
    void taskBlocksRemoved(const std::vector<TaskBlock> &, TaskTextView *) override {}
    void showTaskDetails(const QString &, QWidget *, TaskTextView *) override {}
    void chooseNoteForTask(const QString &, QWidget *, TaskTextView *) override {}
    void revealTask(const QString &) override {}
    TaskIndicators indicators(const QString &) const override { return {}; }
    void createFollowUp(const QString &, QWidget *, TaskTextView *) override {}
    QString timeZoneIdentifier() const override { return QStringLiteral("UTC"); }
};

// The floor's window: between the bare rows, the paragraphs of text the note shows, laid out
// and drawn with QTextLayout, and a vertical scroll bar at its edge as the note's window has
// (its frames paint one, at first and on every page).
class BareRowsHost final : public QWidget {
public:
    BareRowsHost(int lines, const QFont &font) : m_lines(lines), m_font(font), m_bar(new QScrollBar(Qt::Vertical, this))
    {
        m_bar->setRange(0, 70000);
        m_bar->setPageStep(820);
    }
    void resizeEvent(QResizeEvent *) override
    {
        const int w = m_bar->sizeHint().width();
        m_bar->setGeometry(width() - w, 0, w, height());
    }
    static int rowTop(int i) { return 20 + i * 72 + 36; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        for (int i = 0; i < m_lines; ++i) {
            QTextLayout layout(QStringLiteral("Paragraph %1 between the tasks of this note.").arg(i), m_font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(750);
            layout.endLayout();
            layout.draw(&painter, QPointF(44, 20 + i * 72));
        }
    }

private:
    int m_lines;
    QFont m_font;
    QScrollBar *m_bar;
};

} // namespace

void runTaskBenchmarks(const EditorStyle &style)
{
    const QSize window(1240, 820);
    BenchTasks tasks;
    std::vector<Block> note;
    for (int i = 0; i < 1000; ++i) {
        Block text;
        text.kind = BlockKind::paragraph();
        text.inlines = {Inline::run(QStringLiteral("Paragraph %1 between the tasks of this note.").arg(i))};
        note.push_back(text);
        const TaskBlock block{QStringLiteral("task-%1").arg(i), QStringLiteral("block-%1").arg(i)};
        TaskRecord &r = tasks.records[block.taskID];
        r.id = block.taskID;
        r.blockID = block.blockID;
        r.noteID = QStringLiteral("note");
        r.title = QStringLiteral("Task number %1 to be done").arg(i);
        r.flagged = i % 3 == 0;
        Block row;
        row.kind = BlockKind::taskRef(block);
        note.push_back(row);
    }
    const AttributedText prepared = Projection::attributedString(note, style);

    std::unique_ptr<TovraTextView> view;
    std::unique_ptr<EditorCanvas> canvas;
    std::unique_ptr<ResourceRendering> rendering;
    QImage frame(window, QImage::Format_ARGB32_Premultiplied);
    // The note's view, canvas and attachments made afresh, the rows near the viewport made.
    // Taken down before the next one is timed: a view's teardown is no part of a first frame.
    const auto dropTaskNote = [&] {
        if (view)
            view->layoutHelpers().resourceRendering = nullptr;
        canvas.reset();
        rendering.reset();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto makeTaskNote = [&] {
        view = std::make_unique<TovraTextView>(style, prepared);
        view->setNoteID(QStringLiteral("note"));
        view->taskView().setTaskProvider(&tasks);
        rendering = std::make_unique<ResourceRendering>(nullptr, view.get());
        view->layoutHelpers().resourceRendering = rendering.get();
        rendering->attach(TextRange(0, view->length()), view->textStorage());
        canvas = std::make_unique<EditorCanvas>(*view);
        canvas->setIdleLayout(false);
        canvas->resize(window);
        canvas->setTextColumn(44, 760);
        canvas->layoutNow();
    };
    // The rows a window shows, from a frame made before any is timed.
    makeTaskNote();
    canvas->render(&frame);
    int fit = 0;
    for (QWidget *w : canvas->hostedViews().widgets())
        if (w->geometry().intersects(canvas->viewport()->rect()))
            ++fit;

    // The note's own text on screen: a line of text per row, as the note has.
    QFont textFont = *style.font(BlockKind::paragraph(), MarkSet(), {});
    const auto bareRows = [&] {
        auto made = std::make_unique<BareRowsHost>(fit, textFont);
        BareRowsHost &host = *made;
        host.resize(window);
        for (int i = 0; i < fit; ++i) {
            auto *row = new QFrame(&host);
            auto *box = new QCheckBox(row);
            auto *edit = new QLineEdit(QStringLiteral("Task number %1 to be done").arg(i), row);
            edit->setFrame(false);
            row->setGeometry(44, BareRowsHost::rowTop(i), 750, 28);
            box->setGeometry(2, 5, 18, 18);
            edit->setGeometry(28, 2, 600, 24);
        }
        QImage image(window, QImage::Format_ARGB32_Premultiplied);
        host.render(&image);
        return made;
    };
    // Each first frame in turn with its floor, so load on a shared machine hits both alike,
    // and the median of each: the floor's least picked out its rare fast run. Neither's
    // teardown is timed. The floor is made once untimed first, as the note was above: its
    // first two runs in a process were cold and twice as slow.
    std::vector<double> firstPaints;
    std::vector<double> floors;
    (void)bareRows();
    // TOVRA_BENCH_TASK_PAINTS repeats the first frame that often (for a profiler).
    const int paintRuns = qEnvironmentVariableIntValue("TOVRA_BENCH_TASK_PAINTS") > 0
                              ? qEnvironmentVariableIntValue("TOVRA_BENCH_TASK_PAINTS")
                              : 11;
    for (int run = 0; run < paintRuns; ++run) {
        dropTaskNote();
        firstPaints.push_back(bench::medianMillis(1, [&] {
            makeTaskNote();
            canvas->render(&frame);
        }));
        std::unique_ptr<BareRowsHost> made;
        floors.push_back(bench::medianMillis(1, [&] { made = bareRows(); }));
    }
    std::sort(firstPaints.begin(), firstPaints.end());
    std::sort(floors.begin(), floors.end());
    // For comparison: the same note with plain lines for the rows, no rows made at all.
    std::vector<Block> plainNote = note;
    for (Block &b : plainNote)
        if (b.kind.taskBlock()) {
            b.kind = BlockKind::paragraph();
            b.inlines = {Inline::run(QStringLiteral("A plain line in place of the row"))};
        }
    const AttributedText plainText = Projection::attributedString(plainNote, style);
    std::vector<double> textPaints;
    for (int run = 0; run < 5; ++run) {
        std::unique_ptr<TovraTextView> plainView;
        std::unique_ptr<EditorCanvas> plainCanvas;
        textPaints.push_back(bench::medianMillis(1, [&] {
            plainView = std::make_unique<TovraTextView>(style, plainText);
            plainCanvas = std::make_unique<EditorCanvas>(*plainView);
            plainCanvas->setIdleLayout(false);
            plainCanvas->resize(window);
            plainCanvas->setTextColumn(44, 760);
            plainCanvas->layoutNow();
            plainCanvas->render(&frame);
        }));
    }
    std::sort(textPaints.begin(), textPaints.end());
    const double firstPaint = firstPaints[firstPaints.size() / 2];
    const double floor = floors[floors.size() / 2];
    // A page's figure is its least of three passes: beside the floor's least.
    const double floorLeast = floors.front();
    bench::report("task_note_rows_shown", fit, "rows");
    bench::report("task_note_rows_made", double(canvas->hostedViews().widgets().size()), "rows");
    bench::report("task_note_first_paint", firstPaint, "ms");
    bench::report("task_rows_floor", floor, "ms");
    bench::report("task_note_first_paint_ratio", firstPaint / floor, "x");
    bench::report("task_note_first_paint_ratio_limit", 2, "x");
    bench::report("task_note_as_plain_lines_first_paint", textPaints.front(), "ms");

    // PageDown from the top to the end, each page laid out, placed and painted.
    const auto pageThrough = [](EditorCanvas &c) {
        c.show();
        c.setFocus();
        QCoreApplication::processEvents();
        c.verticalScrollBar()->setValue(0);
        c.viewport()->repaint();
        QCoreApplication::processEvents();
        std::vector<double> out;
        QScrollBar *scroll = c.verticalScrollBar();
        for (int guard = 0; guard < 10000 && scroll->value() < scroll->maximum(); ++guard) {
            out.push_back(bench::medianMillis(1, [&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                QCoreApplication::sendEvent(&c, &press);
                c.layoutNow();
                c.viewport()->repaint();
            }));
            QCoreApplication::processEvents();
        }
        return out;
    };
    // Each page's least time over three passes, each through a note opened afresh: on a shared
    // machine one pass alone makes the slowest page the one the scheduler hit.
    const auto leastPerPage = [](std::vector<double> &least, const std::vector<double> &pass) {
        if (least.empty())
            least = pass;
        for (std::size_t i = 0; i < std::min(least.size(), pass.size()); ++i)
            least[i] = std::min(least[i], pass[i]);
    };
    std::vector<double> pages;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0) {
            dropTaskNote();
            makeTaskNote();
        }
        view->selection().setSelectedRange(TextRange(0, 0));
        leastPerPage(pages, pageThrough(*canvas));
    }
    std::sort(pages.begin(), pages.end());
    std::vector<double> plainPages;
    for (int pass = 0; pass < 3; ++pass) {
        TovraTextView plainView(style, plainText);
        EditorCanvas plainCanvas(plainView);
        plainCanvas.setIdleLayout(false);
        plainCanvas.resize(window);
        plainCanvas.setTextColumn(44, 760);
        leastPerPage(plainPages, pageThrough(plainCanvas));
    }
    std::sort(plainPages.begin(), plainPages.end());
    bench::report("task_note_scroll_pages", double(pages.size()), "pages");
    if (!pages.empty()) {
        bench::report("task_note_scroll_page_median", pages[pages.size() / 2], "ms");
        bench::report("task_note_scroll_page_max", pages.back(), "ms");
        bench::report("task_note_scroll_ratio", pages.back() / floorLeast, "x");
        bench::report("task_note_scroll_ratio_limit", 1.5, "x");
    }
    if (!plainPages.empty())
        bench::report("task_note_as_plain_lines_scroll_page_max", plainPages.back(), "ms");
    view->taskView().setTaskProvider(nullptr);
    view->layoutHelpers().resourceRendering = nullptr;
}

} // namespace tovra::bench
