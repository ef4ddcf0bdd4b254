/*
 * Lays table cells with row and column spans out on a grid, so that formulas can address them by
 * row and column. The constructor does the placing once, giving each input cell its grid column
 * and filing it under its row. The lookups then read those lists: cellAt and cellsIn go by grid
 * position, placementOf by a cell's place in its input row. They depend on cells being stored row
 * by row, with grid columns rising within a row.
 */
#include "TovraCore/Formulas/FormulaGrid.h"

#include <algorithm>

namespace tovra {

std::optional<FormulaRegion> FormulaRegion::of(const FormulaNode &node)
{
    const FormulaNode &n = node.unwrapped();
    switch (n.kind) {
    case FormulaNode::Kind::cell: return FormulaRegion(n.cell.row, n.cell.col, n.cell.row, n.cell.col);
    case FormulaNode::Kind::range:
        // The corners may be written in either order, so they are sorted into a top left and a
        // bottom right.
        return FormulaRegion(std::min(n.cell.row, n.cell2.row), std::min(n.cell.col, n.cell2.col),
                             std::max(n.cell.row, n.cell2.row), std::max(n.cell.col, n.cell2.col));
    // Whole columns span all addressable rows, whatever the table's size; cellsIn clips the region
    // to the rows that exist.
    case FormulaNode::Kind::columns:
        return FormulaRegion(0, std::min(n.column.col, n.column2.col), FormulaAddress::maxRows - 1,
                             std::max(n.column.col, n.column2.col));
    default: return std::nullopt;
    }
} // namespace tovra

FormulaGrid::FormulaGrid(const FormulaInput &input)
{
    rows = int(input.size());
    anchors.resize(input.size());
    m_rowStart.resize(input.size());
    // Occupied columns per row, as sorted lists of [from, to) runs kept simple: a flag vector.
    std::vector<std::vector<bool>> occupied(input.size());
    // If row 0 holds a cell with rowspan 2 and a plain cell, they land in columns 0 and 1. Column
    // 0 is then taken in row 1, so the first cell of that row lands in column 1.
    for (int r = 0; r < rows; ++r) {
        // Taken before the row adds its cells, so an empty row gets the same start as the row
        // after it.
        m_rowStart[size_t(r)] = int(cells.size());
        int k = 0;
        const auto &row = input[size_t(r)];
        for (int i = 0; i < int(row.size()); ++i) {
            auto &occ = occupied[size_t(r)];
            while (k < int(occ.size()) && occ[size_t(k)])
                ++k;
            const FormulaCellInput &cell = row[size_t(i)];
            // Cut to the rows that remain, which keeps the loop below inside the occupied list:
            // with 3 rows, a span of 5 starting in row 1 becomes 2. Zero and negative spans count
            // as 1.
            const int rowspan = std::min(std::max(1, cell.rowspan), rows - r);
            const int colspan = std::min(std::max(1, cell.colspan), FormulaAddress::maxColumns); // past the sheet nothing is addressable
            anchors[size_t(r)].push_back(int(cells.size()));
            cells.push_back(Placement{r, i, r, k});
            for (int rr = r; rr < r + rowspan; ++rr) {
                auto &o = occupied[size_t(rr)];
                if (int(o.size()) < k + colspan)
                    o.resize(size_t(k + colspan), false);
                if (rr != r) // the current row's cursor moves past the cell anyway
                    std::fill(o.begin() + k, o.begin() + k + colspan, true);
            }
            k += colspan;
            columns = std::max(columns, k);
        }
    }
} // namespace tovra

int FormulaGrid::cellAt(int row, int col) const
{
    if (row < 0 || row >= rows || col < 0 || col >= columns)
        return empty;
    const auto &a = anchors[size_t(row)];
    // Binary search works because the cursor only moves right while a row is filled. A position
    // covered by a span but not its starting cell is reported as empty.
    auto it = std::lower_bound(a.begin(), a.end(), col,
                               [this](int index, int c) { return cells[size_t(index)].gridCol < c; });
    if (it != a.end() && cells[size_t(*it)].gridCol == col)
        return *it;
    return empty;
} // namespace tovra

std::vector<int> FormulaGrid::cellsIn(const FormulaRegion &region) const
{
    std::vector<int> out;
    const int from = std::max(region.r1, 0);
    const int to = std::min(region.r2, rows - 1);
    for (int r = from; r <= to; ++r) {
        for (int index : anchors[size_t(r)]) {
            const int c = cells[size_t(index)].gridCol;
            if (c < region.c1)
                continue;
            // Later cells in the row lie further right, so the rest can be skipped.
            if (c > region.c2)
                break;
            out.push_back(index);
        }
    }
    return out;
} // namespace tovra

int FormulaGrid::placementOf(int row, int index) const
{
    if (row < 0 || row >= rows || index < 0)
        return empty;
    const int p = m_rowStart[size_t(row)] + index;
    // The start of the next row bounds this one. With row starts 0 and 2, index 2 in row 0 gives
    // position 2, which belongs to row 1, so the answer is empty.
    const int next = row + 1 < rows ? m_rowStart[size_t(row) + 1] : int(cells.size());
    return p < next ? p : empty;
}

} // namespace tovra
