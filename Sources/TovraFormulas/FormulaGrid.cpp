/*
 * Turns a table's rows of spanning cells into slots that formula references can address, and
 * references into rectangles of slots. The constructor places the input once; lookups then rely on
 * two orders it sets up: cells holds placements in input order, and anchors holds each row's
 * placement indexes by ascending column. Region queries report only cells anchored inside the
 * rectangle, so a span reaching in from outside is not seen.
 */
#include "TovraFormulas/FormulaGrid.h"

#include <algorithm>

namespace tovra {

std::optional<FormulaRegion> FormulaRegion::of(const FormulaNode &node)
{
    const FormulaNode &n = node.unwrapped();
    switch (n.kind) {
    case FormulaNode::Kind::cell: return FormulaRegion(n.cell.row, n.cell.col, n.cell.row, n.cell.col);
    case FormulaNode::Kind::range:
        // The corners may come in either order, so B3:A1 becomes rows 0 to 2 and columns 0 to 1;
        // contains would match nothing if r1 > r2.
        return FormulaRegion(std::min(n.cell.row, n.cell2.row), std::min(n.cell.col, n.cell2.col),
                             std::max(n.cell.row, n.cell2.row), std::max(n.cell.col, n.cell2.col));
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
    // Per column, the first row no longer covered by a cell placed above (or in this row).
    // Cells are placed row by row and never on a covered slot, so the latest cover of a
    // column is the only one that can still reach the current row.
    std::vector<int> coveredUntil;
    size_t total = 0;
    for (const auto &row : input)
        total += row.size();
    cells.reserve(total);
    for (int r = 0; r < rows; ++r) {
        m_rowStart[size_t(r)] = int(cells.size());
        int k = 0;
        const auto &row = input[size_t(r)];
        anchors[size_t(r)].reserve(row.size());
        for (int i = 0; i < int(row.size()); ++i) {
            // A cell with rowspan 2 and colspan 2 at the start of row 0 sets columns 0 and 1 to 2,
            // so in row 1 the first cell skips to column 2.
            while (k < int(coveredUntil.size()) && coveredUntil[size_t(k)] > r)
                ++k;
            const FormulaCellInput &cell = row[size_t(i)];
            // Clipped to the rows left: rowspan 5 in the second of three rows counts as 2. Zero
            // and negative spans count as 1.
            const int rowspan = std::min(std::max(1, cell.rowspan), rows - r);
            const int colspan = std::min(std::max(1, cell.colspan), FormulaAddress::maxColumns); // past the sheet nothing is addressable
            anchors[size_t(r)].push_back(int(cells.size()));
            cells.push_back(Placement{r, i, r, k});
            if (rowspan > 1) {
                if (int(coveredUntil.size()) < k + colspan)
                    coveredUntil.resize(size_t(k + colspan), 0);
                for (int c = k; c < k + colspan; ++c)
                    coveredUntil[size_t(c)] = std::max(coveredUntil[size_t(c)], r + rowspan);
            }
            k += colspan;
            columns = std::max(columns, k);
        }
    }
}

int FormulaGrid::cellAt(int row, int col) const
{
    if (row < 0 || row >= rows || col < 0 || col >= columns)
        return empty;
    const auto &a = anchors[size_t(row)];
    // k only grows within a row, so anchors are sorted by gridCol and can be searched by halves; a
    // slot merely covered by a span finds no exact match.
    auto it = std::lower_bound(a.begin(), a.end(), col,
                               [this](int index, int c) { return cells[size_t(index)].gridCol < c; });
    if (it != a.end() && cells[size_t(*it)].gridCol == col)
        return *it;
    return empty;
} // namespace tovra

std::vector<int> FormulaGrid::cellsIn(const FormulaRegion &region) const
{
    std::vector<int> out;
    forEachIn(region, [&out](int index) { out.push_back(index); });
    return out;
}

int FormulaGrid::placementOf(int row, int index) const
{
    if (row < 0 || row >= rows || index < 0)
        return empty;
    const int p = m_rowStart[size_t(row)] + index;
    const int next = row + 1 < rows ? m_rowStart[size_t(row) + 1] : int(cells.size());
    return p < next ? p : empty;
}

} // namespace tovra
