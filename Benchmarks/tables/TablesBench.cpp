// A note holding a 1,000 x 100 table of words from the fortunes files in a 1240 x 820 window:
// the first frame from prepared content, a key event in a live cell to the cell laid out and
// the table committed into the note, paging through the table, and resident memory of the
// shown table. Each beside its floor: a bare scroll area of the same size made and drawn with
// QTextLayout laying out and drawing the cells that fit the window (the first frame), that
// area drawn again (a page), the layouts alone (a keystroke), and the resident growth of the
// `TableData` alone. Then a 1,000 x 100 table of numbers
// holding 1,000 SUM formulas: a key event in a value cell to the results repainted, and Return
// committing an edited formula, each beside `Formulas::recompute` of that table alone.
#include "../Common/BenchSupport.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/EditorStyle.h"
#include "TovraFormulas/FormulaRecompute.h"
#include "TovraFormulas/FormulaTable.h"

#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextLayout>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <malloc.h>
#include <unistd.h>

using namespace tovra;

namespace {

double benchResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

TableData wordTable(const QStringList &corpus, int rows, int columns)
{
    QStringList words;
    for (const QString &quote : corpus) {
        for (const QString &w : quote.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            words << w;
        if (words.size() > rows * columns)
            break;
    }
    TableData table;
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        std::vector<TableCell> row;
        row.reserve(std::size_t(columns));
        for (int c = 0; c < columns; ++c)
            row.push_back(TableCell::withText(words.isEmpty() ? QString() : words[k++ % words.size()], r == 0));
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Numbers everywhere but the last column, whose cells sum their row.
TableData sumTable(int rows, int columns)
{
    TableData table;
    for (int r = 0; r < rows; ++r) {
        std::vector<TableCell> row;
        row.reserve(std::size_t(columns));
        for (int c = 0; c + 1 < columns; ++c)
            row.push_back(TableCell::withText(QString::number((r * 7 + c * 3) % 100)));
        TableCell sum;
        // Built by concatenation: arg() would read "%2%1" after the first substitution as "%21".
        const QString number = QString::number(r + 1);
        sum.formula = QStringLiteral("=SUM(A") + number + QLatin1Char(':') + FormulaAddress::columnName(columns - 2) + number
                      + QLatin1Char(')');
        row.push_back(std::move(sum));
        table.rows.push_back(std::move(row));
    }
    return TableFormulas::recomputingFormulas(std::move(table), FormulaConventions::english());
}

TableView *hostedTable(NoteEditorView &view)
{
    return view.scrollView().viewport()->findChild<TableView *>();
}

// A cell the first frame showed: its text, text width and rectangle in the viewport.
struct ShownCell {
    QString text;
    double width = 0;
    QRectF rect;
    bool header = false;
};

// The floor's window: a bare scroll area whose viewport lays out and draws the given cells
// with QTextLayout, with a header fill and an outline per cell, as the table's frame shows them.
class RawCellsView final : public QAbstractScrollArea {
public:
    RawCellsView(const std::vector<ShownCell> &cells, const QFont &font) : m_cells(cells), m_font(font)
    {
        verticalScrollBar()->setRange(0, 30000);
        // Its paint event fills the viewport, as the note's does: no second fill by Qt first.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(viewport());
        // Every fill in bands: the raster engine hands fills of about 96 pixel rows or more to
        // its worker threads, which costs more than the fill (the table's view does the same).
        const auto fill = [&](const QRect &r, const QColor &color) {
            for (int y = r.top(); y <= r.bottom(); y += 64)
                painter.fillRect(QRect(r.left(), y, r.width(), std::min(64, r.bottom() + 1 - y)), color);
        };
        painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
        QColor line = palette().color(QPalette::Mid);
        line.setAlpha(110);
        const QColor header(0, 0, 0, 12);
        for (const ShownCell &cell : m_cells) {
            const QRect r = cell.rect.toAlignedRect();
            if (cell.header)
                fill(r, header);
            QTextLayout layout(cell.text, m_font);
            layout.beginLayout();
            double y = 0;
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                l.setLineWidth(cell.width);
                l.setPosition(QPointF(0, y));
                y += l.height();
            }
            layout.endLayout();
            layout.draw(&painter, cell.rect.topLeft() + QPointF(TableMetrics::cellInset, TableMetrics::cellInset));
            fill(QRect(r.left(), r.top(), r.width(), 1), line);
            fill(QRect(r.left(), r.top(), 1, r.height()), line);
        }
    }

private:
    const std::vector<ShownCell> &m_cells;
    QFont m_font;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList corpus = bench::fortunes();
    if (corpus.isEmpty())
        return 1;
    const QSize window(1240, 820);
    EditorStyle style(15, false);

    malloc_trim(0);
    double before = benchResidentMiB();
    TableData table = wordTable(corpus, int(TableData::maxRows), int(TableData::maxColumns));
    malloc_trim(0);
    const double tableMiB = benchResidentMiB() - before;
    const std::vector<Block> blocks{Block{BlockKind::paragraph(), {}, false, {}, {Inline::run("Prices")}, {}},
                                    Block{BlockKind::table(table), {}, false, {}, {}, {}}};

    // First frame: the note view made from prepared content, the table hosted and drawn.
    QImage frame(window, QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<NoteEditorView> view;
    malloc_trim(0);
    before = benchResidentMiB();
    // The view shown before is taken down first, outside the time.
    std::vector<double> paints;
    // "paint N" repeats the first frame N times alone (for a profiler).
    const int paintRuns = argc > 2 && qstrcmp(argv[1], "paint") == 0 ? std::max(1, atoi(argv[2])) : 5;
    for (int i = 0; i < paintRuns; ++i) {
        view.reset();
        // Each opening prepares its own content, as a note being opened does on its loading thread.
        auto content = NoteEditorView::PreparedContent::prepare(blocks, style);
        paints.push_back(bench::medianMillis(1, [&] {
            view = std::make_unique<NoteEditorView>(std::move(content), style);
            view->resize(window);
            view->show();
            view->scrollView().layoutNow();
            view->render(&frame);
        }));
    }
    std::sort(paints.begin(), paints.end());
    // The least of the runs: the machine is shared, and a run only gets slower by that.
    const double firstPaint = paints.front();
    if (paintRuns != 5) {
        bench::report("table_first_paint_least", paints.front(), "ms");
        return 0;
    }
    const double viewMiB = benchResidentMiB() - before;
    TableView *shown = hostedTable(*view);
    if (!shown) {
        std::fprintf(stderr, "no table view hosted\n");
        return 1;
    }
    // The cells that frame showed.
    const TableMetrics &m = shown->metrics();
    QWidget *viewport = view->scrollView().viewport();
    const QRect visible = QRect(shown->mapFrom(viewport, QPoint(0, 0)), viewport->size()) & shown->rect();
    std::vector<ShownCell> cells;
    for (const TableGrid::Placement &p : m.grid.placements)
        if (m.cellRect(p).intersects(visible)) {
            const TableCell &cell = table.rows[std::size_t(p.row)][std::size_t(p.index)];
            cells.push_back(ShownCell{cell.plainText(), m.textWidth(p.colspan),
                                      m.cellRect(p).translated(QPointF(shown->mapTo(viewport, QPoint(0, 0)))), cell.header});
        }
    QFont font;
    font.setPointSizeF(style.baseSize());
    // Those cells laid out with QTextLayout alone (the floor as first named; kept for comparison).
    const double layoutOnly = bench::medianMillis(5, [&] {
        for (const ShownCell &c : cells) {
            QTextLayout layout(c.text, font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(c.width);
            layout.endLayout();
        }
    });
    // Floor: the same first frame from the raw library, a window of the same size made, shown
    // and drawn, its viewport laying out and drawing those cells with QTextLayout. The note's
    // view can't show its first frame without making its window and painting it, which the
    // layouts alone leave out.
    std::vector<double> floors;
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<RawCellsView> raw;
        floors.push_back(bench::medianMillis(1, [&] {
            raw = std::make_unique<RawCellsView>(cells, font);
            raw->resize(window);
            raw->show();
            raw->render(&frame);
        }));
    }
    const double floor = *std::min_element(floors.begin(), floors.end());
    // A page's floor: that window, already shown, drawn again with every cell laid out anew
    // (what a page of new cells costs the raw library: layouts, drawing and the frame).
    RawCellsView rawPage(cells, font);
    rawPage.resize(window);
    rawPage.show();
    rawPage.render(&frame);
    std::vector<double> pageFloors;
    // "floor N" draws the page floor N times alone (for a profiler).
    if (argc > 2 && qstrcmp(argv[1], "floor") == 0) {
        for (int i = 0; i < atoi(argv[2]); ++i)
            rawPage.render(&frame);
        return 0;
    }
    for (int i = 0; i < 9; ++i)
        pageFloors.push_back(bench::medianMillis(1, [&] { rawPage.render(&frame); }));
    const double pageFloor = *std::min_element(pageFloors.begin(), pageFloors.end());
    bench::report("table_visible_cells", double(cells.size()), "cells");
    bench::report("table_visible_cells_layout_only", layoutOnly, "ms");
    bench::ratio("table_first_paint", firstPaint, "table_visible_cells_floor", floor, 2);

    // A key event in a live cell to the cell laid out and the table committed into the note.
    shown->focusCell(1, 1, TextRange(0, 0));
    QCoreApplication::processEvents();
    const double keystroke = bench::medianMillis(9, [&] {
        TableCellView *cell = shown->editor();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&cell->canvas(), &press);
        cell->canvas().layoutNow();
    });
    // Against the layouts alone: the stricter of the two, as a keystroke makes no window.
    bench::ratio("table_keystroke", keystroke, "table_visible_cells_layout_only", layoutOnly, 1);

    // The cells a page of the table shows (outside the time).
    std::vector<double> pageCells;
    const auto countShownCells = [&](NoteEditorView &shownView) {
        TableView *table = hostedTable(shownView);
        if (!table)
            return;
        QWidget *port = shownView.scrollView().viewport();
        const QRect area = QRect(table->mapFrom(port, QPoint(0, 0)), port->size()) & table->rect();
        const TableMetrics &metrics = table->metrics();
        pageCells.push_back(double(std::count_if(metrics.grid.placements.begin(), metrics.grid.placements.end(),
                                                 [&](const TableGrid::Placement &p) {
                                                     return metrics.cellRect(p).intersects(area);
                                                 })));
    };
    // Paging through the table with the note's scroll bar from the top, each page drawn.
    const auto pagePass = [&](NoteEditorView &shownView) {
        QScrollBar *bar = shownView.scrollView().verticalScrollBar();
        std::vector<double> out;
        for (int i = 0; i < 15 && bar->value() < bar->maximum(); ++i) {
            out.push_back(bench::medianMillis(1, [&] {
                bar->setValue(bar->value() + bar->pageStep());
                shownView.scrollView().layoutNow();
                shownView.render(&frame);
            }));
            countShownCells(shownView);
        }
        return out;
    };
    // Later passes through the note opened afresh, so that every pass meets its rows for the
    // first time, as the first one does.
    const auto reopen = [&] {
        view.reset();
        view = std::make_unique<NoteEditorView>(NoteEditorView::PreparedContent::prepare(blocks, style), style);
        view->resize(window);
        view->show();
        view->scrollView().layoutNow();
        view->render(&frame);
    };
    // "scroll N" pages through the table N times alone (for a profiler).
    if (argc > 2 && qstrcmp(argv[1], "scroll") == 0) {
        for (int pass = 0; pass < std::max(1, atoi(argv[2])); ++pass) {
            reopen();
            pagePass(*view);
        }
        return 0;
    }
    // Each page's least time over three passes: on a shared machine one pass alone makes the
    // median the pages the scheduler hit (the floor is the least of its runs too).
    std::vector<double> pages;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0)
            reopen();
        const std::vector<double> times = pagePass(*view);
        if (pages.empty())
            pages = times;
        for (std::size_t k = 0; k < std::min(pages.size(), times.size()); ++k)
            pages[k] = std::min(pages[k], times[k]);
    }
    std::sort(pages.begin(), pages.end());
    const double page = pages.empty() ? 0 : pages[pages.size() / 2];
    const double leastPage = pages.empty() ? 0 : pages.front();
    std::printf("table_scroll_page_median: %.3f ms (least %.3f ms), floor table_page_floor: %.3f ms, table_scroll_ratio %.2f "
                "(at most 1.5)\n",
                page, leastPage, pageFloor, page / pageFloor);
    // Beside table_visible_cells: the floor draws the first frame's cells, a page may show more.
    std::sort(pageCells.begin(), pageCells.end());
    bench::report("table_page_cells_median", pageCells.empty() ? 0 : pageCells[pageCells.size() / 2], "cells");

    std::printf("memory_table: %.1f MiB, floor memory_table_floor: %.1f MiB, ratio memory_table_ratio %.2f (at most 2)\n",
                viewMiB, tableMiB, tableMiB > 0 ? viewMiB / tableMiB : 0.0);
    view.reset();

    // Formulas: 1,000 rows of numbers, each summed by its last cell.
    const TableData sums = sumTable(int(TableData::maxRows), int(TableData::maxColumns));
    const FormulaInput input = TableFormulas::formulaInput(sums);
    for (const FormulaCellResult &r : Formulas::recompute(input, FormulaConventions::english()))
        if (r.value.isError()) {
            std::fprintf(stderr, "the sum in row %d gives %s\n", r.row + 1, qPrintable(r.display));
            return 1;
        }
    const double recomputeFloor = bench::medianMillis(5, [&] {
        const auto results = Formulas::recompute(input, FormulaConventions::english());
        if (results.empty())
            std::abort();
    });
    const std::vector<Block> sumBlocks{Block{BlockKind::paragraph(), {}, false, {}, {Inline::run("Sums")}, {}},
                                       Block{BlockKind::table(sums), {}, false, {}, {}, {}}};
    auto sumView = std::make_unique<NoteEditorView>(sumBlocks, style);
    sumView->resize(window);
    sumView->show();
    sumView->scrollView().layoutNow();
    sumView->render(&frame);
    TableView *sumTableView = hostedTable(*sumView);
    if (!sumTableView) {
        std::fprintf(stderr, "no formula table hosted\n");
        return 1;
    }
    sumTableView->setConventionsOverride(FormulaConventions::english());
    sumTableView->focusCell(1, 1, TextRange(0, 0));
    QCoreApplication::processEvents();
    const double formulaKeystroke = bench::medianMillis(9, [&] {
        TableCellView *cell = sumTableView->editor();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QCoreApplication::sendEvent(&cell->canvas(), &press);
        cell->canvas().layoutNow();
        sumView->render(&frame);
    });
    std::printf("formula_keystroke: %.3f ms, floor recompute_floor: %.3f ms, formula_keystroke_ratio %.2f (at most 1.5)\n",
                formulaKeystroke, recomputeFloor, formulaKeystroke / recomputeFloor);

    const int last = int(TableData::maxColumns) - 1;
    int round = 0;
    const double formulaCommit = bench::medianMillis(9, [&] {
        TableFormulaEditor &formulas = sumTableView->formulas();
        const QString text = QStringLiteral("=SUM(A2:%1)+%2").arg(FormulaAddress::columnName(last - 1) + QStringLiteral("2")).arg(++round);
        formulas.beginFormula(1, last, text, std::nullopt, false);
        QWidget *focus = QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(focus ? focus : static_cast<QWidget *>(&sumTableView->editor()->canvas()), &press);
        sumView->render(&frame);
    });
    std::printf("formula_commit: %.3f ms, floor recompute_floor: %.3f ms, formula_commit_ratio %.2f (at most 1.5)\n",
                formulaCommit, recomputeFloor, formulaCommit / recomputeFloor);
    return 0;
}
