/*
 * Turns stored cells with spans into grid places, and those into one column width, row heights and
 * row tops. The constructor lists placements in row order, and the searches here rely on that
 * order. Measuring asks a callback for text heights, grows the rows to fit and then sums the tops,
 * from which rectangles and hit tests are read. Tops must be summed again whenever a height
 * changes, so measuring and remeasuring both end with that step.
 */
#include "TovraEditor/TableGrid.h"

#include "TovraEditor/TableCellText.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/ParagraphLayout.h"
#include "TovraText/Projection.h"

#include <algorithm>
#include <cmath>

namespace tovra {

TableGrid::TableGrid(const TableData &table)
{
    rows = int(table.rows.size());
    std::size_t cells = 0;
    for (const auto &row : table.rows)
        cells += row.size();
    placements.reserve(cells);
    // Per grid column, the first row no cell spanning down from above covers. Cells go left
    // to right, so only spans from earlier rows can cover where the next cell would go.
    std::vector<int> coveredUntil;
    int widest = 1;
    for (int r = 0; r < rows; ++r) {
        int c = 0;
        const auto &row = table.rows[std::size_t(r)];
        for (int i = 0; i < int(row.size()); ++i) {
            // With a cell two rows high first in row 0, coveredUntil[0] is 2, so the first cell of
            // row 1 moves on to column 1.
            const TableCell &cell = row[std::size_t(i)];
            while (c < int(coveredUntil.size()) && coveredUntil[std::size_t(c)] > r)
                ++c;
            const int colspan = int(std::clamp<std::int64_t>(cell.colspan, 0, TableData::maxColumns));
            // The cut at rows - r keeps row + rowspan within the table, which measuring needs when
            // it indexes the heights. A span of 0 stays 0: such a cell still takes its columns but
            // covers no row.
            const int rowspan = int(std::clamp<std::int64_t>(cell.rowspan, 0, rows - r));
            placements.push_back(Placement{r, i, c, colspan, rowspan});
            longestRowspan = std::max(longestRowspan, rowspan);
            if (rowspan > 0) {
                if (c + colspan > int(coveredUntil.size()))
                    coveredUntil.resize(std::size_t(c + colspan), 0);
                // The larger value stays where a wide cell runs over a column that a longer span
                // from above already covers.
                for (int x = c; x < c + colspan; ++x)
                    coveredUntil[std::size_t(x)] = std::max(coveredUntil[std::size_t(x)], r + rowspan);
            }
            c += colspan;
            widest = std::max(widest, c);
        }
    }
    columns = widest;
}

// With a longest span of 3, the search for row 5 starts at the cells of row 3, the earliest that
// can still reach it. The range may also hold shorter cells that end sooner, so callers test each
// placement.
std::pair<std::size_t, std::size_t> TableGrid::placementsAround(int from, int to) const
{
    const auto byRow = [](const Placement &p, int row) { return p.row < row; };
    const auto first = std::lower_bound(placements.begin(), placements.end(), from - longestRowspan + 1, byRow);
    const auto last = std::lower_bound(first, placements.end(), to + 1, byRow);
    return {std::size_t(first - placements.begin()), std::size_t(last - placements.begin())};
}

const TableGrid::Placement *TableGrid::placement(int row, int index) const
{
    const auto [first, last] = placementsAround(row, row);
    for (std::size_t i = first; i < last; ++i)
        if (placements[i].row == row && placements[i].index == index)
            return &placements[i];
    return nullptr;
}

// The unit taken off is the one gridWidth() adds: 601 over 4 columns gives 150 each and 601 in
// all. When the minimum applies, the grid is wider than asked: 100 over 4 columns gives 48 each.
double TableMetrics::columnWidthFor(double width, int columns)
{
    return std::max(std::floor((width - 1) / std::max(columns, 1)), minimumColumnWidth);
}

double TableMetrics::textWidth(int colspan) const
{
    return std::max(columnWidth * colspan - 2 * cellInset, 10.0);
}

namespace {

// Needs m.columnWidth to be set already, since the text width comes from it. The text is rounded
// up before the insets are added: 17.2 takes 18 + 14 = 32.
double tableGridRequiredHeight(const TableMetrics &m, const TableGrid::Placement &p, double lineHeight,
                               const TableMetrics::TextHeight &textHeight)
{
    double need = lineHeight;
    if (textHeight)
        need = std::max(need, textHeight(p.row, p.index, m.textWidth(p.colspan)));
    return std::ceil(need) + 2 * TableMetrics::cellInset;
}

// The tops up to and including `from` must already be right, as the sum continues from there.
void tableGridSumRowTops(TableMetrics &m, std::size_t from)
{
    m.rowTops.resize(m.rowHeights.size() + 1);
    m.rowTops[0] = 0;
    for (std::size_t r = from; r < m.rowHeights.size(); ++r)
        m.rowTops[r + 1] = m.rowTops[r] + m.rowHeights[r];
}

} // namespace

TableMetrics TableMetrics::measure(const TableData &table, double width, double lineHeight, const TextHeight &textHeight)
{
    return measure(TableGrid(table), width, lineHeight, textHeight);
}

TableMetrics TableMetrics::measure(TableGrid grid, double width, double lineHeight, const TextHeight &textHeight,
                                   const RowMeasured &rowMeasured)
{
    TableMetrics m;
    m.grid = std::move(grid);
    m.rowHeights.assign(std::size_t(std::max(m.grid.rows, 1)), 0);
    m.columnWidth = columnWidthFor(width, m.grid.columns);
    // Adds what is lacking to the last row of the span: rows of 32 and 32 under a cell needing 80
    // become 32 and 48. Rows never shrink here.
    const auto grow = [&](const TableGrid::Placement &p, double required) {
        double sum = 0;
        for (int r = p.row; r < p.row + p.rowspan; ++r)
            sum += m.rowHeights[std::size_t(r)];
        if (required > sum)
            m.rowHeights[std::size_t(p.row + p.rowspan - 1)] += required - sum;
    };
    if (m.grid.longestRowspan <= 1) {
        // Cells span one row each: a row is as tall as its tallest cell, and a row none of
        // whose cells was measured is one line high.
        const double oneLine = tableGridRequiredHeight(m, TableGrid::Placement{}, lineHeight, {});
        int row = -1;
        bool measured = true;
        for (const TableGrid::Placement &p : m.grid.placements) {
            if (p.rowspan <= 0)
                continue;
            // Placements come in row order, so the callback is asked once per row and its answer
            // kept for the row's other cells.
            if (p.row != row) {
                row = p.row;
                measured = !rowMeasured || rowMeasured(row);
            }
            grow(p, measured ? tableGridRequiredHeight(m, p, lineHeight, textHeight) : oneLine);
        }
        tableGridSumRowTops(m, 0);
        return m;
    }
    // Shorter spans first, so a cell spanning rows grows only what its rows lack.
    std::vector<const TableGrid::Placement *> ordered;
    ordered.reserve(m.grid.placements.size());
    for (const TableGrid::Placement &p : m.grid.placements)
        ordered.push_back(&p);
    // Take rows whose own cells need 32 and 60, and a cell over both needing 80. Measured last it
    // adds nothing, as 92 is enough; measured first it would set the second row to 80 and the
    // total to 112.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto *a, const auto *b) { return a->rowspan < b->rowspan; });
    for (const TableGrid::Placement *p : ordered)
        if (p->rowspan > 0)
            grow(*p, tableGridRequiredHeight(m, *p, lineHeight, textHeight));
    tableGridSumRowTops(m, 0);
    return m;
}

bool TableMetrics::remeasureRows(const std::vector<int> &rows, double lineHeight, const TextHeight &textHeight)
{
    if (grid.longestRowspan > 1)
        return false;
    int first = int(rowHeights.size());
    for (int row : rows) {
        if (row < 0 || row >= grid.rows)
            continue;
        // Starts from zero instead of the old height, so a row can shrink as well as grow.
        double height = 0;
        const auto [from, to] = grid.placementsAround(row, row);
        for (std::size_t i = from; i < to; ++i) {
            const TableGrid::Placement &p = grid.placements[i];
            if (p.row == row && p.rowspan > 0)
                height = std::max(height, tableGridRequiredHeight(*this, p, lineHeight, textHeight));
        }
        rowHeights[std::size_t(row)] = height;
        first = std::min(first, row);
    }
    // Tops above the first changed row still hold. If no given row was in range, `first` is still
    // the row count and nothing is summed.
    if (first < int(rowHeights.size()))
        tableGridSumRowTops(*this, std::size_t(first));
    return true;
}

TableMetrics TableMetrics::measure(const TableData &table, double width, const EditorStyle &style)
{
    return measure(table, width, tableCellLineHeight(style), [&](int row, int index, double textWidth) {
        return tableCellTextHeight(table.rows[std::size_t(row)][std::size_t(index)], style, textWidth);
    });
}

// A placement with a rowspan of 0 gets a rectangle without height. The clamped ends may equal the
// row count, which is valid because rowTops has one entry more than rowHeights.
QRectF TableMetrics::cellRect(const TableGrid::Placement &p) const
{
    const int last = int(rowHeights.size());
    const int from = std::clamp(p.row, 0, last);
    const int to = std::clamp(p.row + p.rowspan, from, last);
    return QRectF(columnWidth * p.column, rowTops[std::size_t(from)], columnWidth * p.colspan,
                  rowTops[std::size_t(to)] - rowTops[std::size_t(from)]);
}

int TableMetrics::rowAt(double y) const
{
    // Searches the bottoms, so a y on a border belongs to the row below: with tops 0, 32 and 64, y
    // = 32 gives row 1. The clamp sends a y above or below the grid to the first or last row.
    const auto it = std::upper_bound(rowTops.begin() + 1, rowTops.end(), y);
    return std::clamp(int(it - rowTops.begin()) - 1, 0, int(rowHeights.size()) - 1);
}

int TableMetrics::placementAt(QPointF point) const
{
    const int row = rowAt(point.y());
    const auto [first, last] = grid.placementsAround(row, row);
    // A point beyond the grid still gets a clamped row, but no rectangle holds it. QRectF counts
    // its edges as inside, so on a border between two columns the left cell wins.
    for (std::size_t i = first; i < last; ++i)
        if (cellRect(grid.placements[i]).contains(point))
            return int(i);
    return -1;
}

double tableCellLineHeight(const EditorStyle &style)
{
    const AttributedText text = TableCellText::string(TableCell::withText(QStringLiteral("X")), style);
    return ParagraphLayout(text, TextRange(0, text.length()), 1000, false).height();
}

double tableCellTextHeight(const TableCell &cell, const EditorStyle &style, double textWidth)
{
    // The caller raises this 0 to one line's height, so an empty cell needs no layout.
    if (cell.plainText().isEmpty() && cell.lines.empty())
        return 0;
    const AttributedText text = TableCellText::string(cell, style);
    double height = 0;
    for (const Projection::Paragraph &p : Projection::paragraphs(text.string(), TextRange(0, text.length())))
        height += ParagraphLayout(text, p.content, textWidth, false).height();
    return height;
}

} // namespace tovra
