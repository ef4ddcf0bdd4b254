// A note of 1,000 task rows between paragraphs in a 1240 x 820 canvas, with a provider that
// answers from memory: the first frame (view, canvas, attachments, the rows made near the
// viewport, layout and paint) beside making, laying out and painting as many bare rows (a
// frame, a check box and a line edit each) as fit the window; then PageDown through the note,
// the slowest page beside the same floor. The same note with plain lines for the rows is
// painted too, to tell the rows' share from the text's.
#include "../Common/BenchSupport.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/TaskEditing.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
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
    std::vector<double> firstPaints;
    for (int run = 0; run < 5; ++run) {
        firstPaints.push_back(bench::medianMillis(1, [&] {
            if (view)
                view->layoutHelpers().resourceRendering = nullptr;
            canvas.reset();
            rendering.reset();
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
            canvas->render(&frame);
        }));
    }
    std::sort(firstPaints.begin(), firstPaints.end());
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
        textPaints.push_back(bench::medianMillis(1, [&] {
            TovraTextView plainView(style, plainText);
            EditorCanvas plainCanvas(plainView);
            plainCanvas.setIdleLayout(false);
            plainCanvas.resize(window);
            plainCanvas.setTextColumn(44, 760);
            plainCanvas.layoutNow();
            plainCanvas.render(&frame);
        }));
    }
    std::sort(textPaints.begin(), textPaints.end());
    // The rows a window shows.
    int fit = 0;
    for (QWidget *w : canvas->hostedViews().widgets())
        if (w->geometry().intersects(canvas->viewport()->rect()))
            ++fit;

    std::vector<double> floors;
    for (int run = 0; run < 5; ++run) {
        floors.push_back(bench::medianMillis(1, [&] {
            QWidget host;
            host.resize(window);
            for (int i = 0; i < fit; ++i) {
                auto *row = new QFrame(&host);
                auto *box = new QCheckBox(row);
                auto *edit = new QLineEdit(QStringLiteral("Task number %1 to be done").arg(i), row);
                edit->setFrame(false);
                row->setGeometry(44, 20 + i * 40, 750, 28);
                box->setGeometry(2, 5, 18, 18);
                edit->setGeometry(28, 2, 600, 24);
            }
            QImage image(window, QImage::Format_ARGB32_Premultiplied);
            host.render(&image);
        }));
    }
    std::sort(floors.begin(), floors.end());
    const double firstPaint = firstPaints.front();
    const double floor = floors.front();
    bench::report("task_note_rows_shown", fit, "rows");
    bench::report("task_note_rows_made", double(canvas->hostedViews().widgets().size()), "rows");
    bench::report("task_note_first_paint", firstPaint, "ms");
    bench::report("task_rows_floor", floor, "ms");
    bench::report("task_note_first_paint_ratio", firstPaint / floor, "x");
    bench::report("task_note_first_paint_ratio_limit", 2, "x");
    bench::report("task_note_as_plain_lines_first_paint", textPaints.front(), "ms");

    canvas->show();
    canvas->setFocus();
    QCoreApplication::processEvents();
    view->selection().setSelectedRange(TextRange(0, 0));
    QScrollBar *bar = canvas->verticalScrollBar();
    bar->setValue(0);
    canvas->viewport()->repaint();
    QCoreApplication::processEvents();
    // PageDown from the top to the end, each page laid out, placed and painted.
    const auto pageThrough = [](EditorCanvas &c) {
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
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<double> pages = pageThrough(*canvas);
    std::vector<double> plainPages;
    {
        TovraTextView plainView(style, plainText);
        EditorCanvas plainCanvas(plainView);
        plainCanvas.setIdleLayout(false);
        plainCanvas.resize(window);
        plainCanvas.setTextColumn(44, 760);
        plainCanvas.show();
        plainCanvas.setFocus();
        QCoreApplication::processEvents();
        plainPages = pageThrough(plainCanvas);
    }
    bench::report("task_note_scroll_pages", double(pages.size()), "pages");
    if (!pages.empty()) {
        bench::report("task_note_scroll_page_median", pages[pages.size() / 2], "ms");
        bench::report("task_note_scroll_page_max", pages.back(), "ms");
        bench::report("task_note_scroll_ratio", pages.back() / floor, "x");
        bench::report("task_note_scroll_ratio_limit", 1.5, "x");
    }
    if (!plainPages.empty())
        bench::report("task_note_as_plain_lines_scroll_page_max", plainPages.back(), "ms");
    view->taskView().setTaskProvider(nullptr);
    view->layoutHelpers().resourceRendering = nullptr;
}

} // namespace tovra::bench
