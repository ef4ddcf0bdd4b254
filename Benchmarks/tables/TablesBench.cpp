// A note holding a 1,000 x 100 table of words from the fortunes files in a 1240 x 820 window:
// the first frame from prepared content, a key event in a live cell to the cell laid out and
// the table committed into the note, paging through the table, and resident memory of the
// shown table. Each beside its floor: bare QTextLayout laying out the cells that fit the
// window, and the resident growth of the `TableData` alone. Then a 1,000 x 100 table of numbers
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
    const auto prepared = NoteEditorView::PreparedContent::prepare(blocks, style);

    // First frame: the note view made from prepared content, the table hosted and drawn.
    QImage frame(window, QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<NoteEditorView> view;
    malloc_trim(0);
    before = benchResidentMiB();
    // The view shown before is taken down first, outside the time.
    std::vector<double> paints;
    for (int i = 0; i < 3; ++i) {
        view.reset();
        paints.push_back(bench::medianMillis(1, [&] {
            view = std::make_unique<NoteEditorView>(prepared, style);
            view->resize(window);
            view->show();
            view->scrollView().layoutNow();
            view->render(&frame);
        }));
    }
    std::sort(paints.begin(), paints.end());
    const double firstPaint = paints[paints.size() / 2];
    const double viewMiB = benchResidentMiB() - before;
    TableView *shown = hostedTable(*view);
    if (!shown) {
        std::fprintf(stderr, "no table view hosted\n");
        return 1;
    }
    // Floor: the cells that frame showed, laid out with QTextLayout alone.
    const TableMetrics &m = shown->metrics();
    QWidget *viewport = view->scrollView().viewport();
    const QRect visible = QRect(shown->mapFrom(viewport, QPoint(0, 0)), viewport->size()) & shown->rect();
    std::vector<std::pair<QString, double>> cells;
    for (const TableGrid::Placement &p : m.grid.placements)
        if (m.cellRect(p).intersects(visible))
            cells.emplace_back(table.rows[std::size_t(p.row)][std::size_t(p.index)].plainText(), m.textWidth(p.colspan));
    QFont font;
    font.setPointSizeF(style.baseSize());
    const double floor = bench::medianMillis(5, [&] {
        for (const auto &[text, width] : cells) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(width);
            layout.endLayout();
        }
    });
    bench::report("table_visible_cells", double(cells.size()), "cells");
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
    bench::ratio("table_keystroke", keystroke, "table_visible_cells_floor", floor, 1);

    // Paging through the table with the note's scroll bar, each page drawn.
    QScrollBar *bar = view->scrollView().verticalScrollBar();
    std::vector<double> pages;
    for (int i = 0; i < 15 && bar->value() < bar->maximum(); ++i)
        pages.push_back(bench::medianMillis(1, [&] {
            bar->setValue(bar->value() + bar->pageStep());
            view->scrollView().layoutNow();
            view->render(&frame);
        }));
    std::sort(pages.begin(), pages.end());
    const double page = pages.empty() ? 0 : pages[pages.size() / 2];
    std::printf("table_scroll_page_median: %.3f ms, floor table_visible_cells_floor: %.3f ms, table_scroll_ratio %.2f "
                "(at most 1.5)\n",
                page, floor, page / floor);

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
