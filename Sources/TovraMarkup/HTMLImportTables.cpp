// HTML tables into table blocks: cells with rich lines, stray text, pictures lifted out,
// long tables split, and spreadsheet formulas turned into A1 formulas.
#include "TovraFormulas/FormulaGrid.h"
#include "TovraFormulas/FormulaRewrite.h"
#include "TovraFormulas/FormulaTable.h"
#include "TovraMarkup/HTMLImportBuilder.h"

namespace tovra::htmlimport {

// Gives the kind and list position of one line in a cell. Like currentListContext, it marks open
// items as having a block, so a second call within an item yields a continuation.
CellLine Builder::cellLine(const BlockKind &lineKind)
{
    CellLine line;
    if (lineKind.isCodeBlock())
        line.kind = lineKind;
    if (wordList) {
        ListContext context = wordListContext(*wordList);
        context.continuation = false;
        context.checked = false;
        line.list = std::move(context);
        return line;
    }
    // Frames below this index were opened outside the cell, so they must not indent its lines.
    const std::size_t base = table ? table->cellListBase : 0;
    std::vector<ListFrame *> considered;
    for (std::size_t i = base; i < lists.size(); ++i)
        if (lists[i].level.kind.hasItems())
            considered.push_back(&lists[i]);
    if (considered.empty())
        return line;
    // Copied before the loop below changes itemHasBlock, which decides whether this line starts
    // the item.
    const ListFrame inner = *considered.back();
    std::vector<ListLevel> levels;
    for (ListFrame *frame : considered) {
        if (frame->itemOpen)
            frame->itemHasBlock = true;
        levels.push_back(frame->level);
    }
    const bool starts = inner.itemOpen && !inner.itemHasBlock;
    line.list = ListContext{std::move(levels), !starts, starts && inner.checked};
    return line;
}

// Moves the open cell into the current row and does nothing if there is none, so it may be called
// more than once.
void Builder::finishCell()
{
    if (!table || !table->cell)
        return;
    TableCell cell = std::move(*table->cell);
    table->cell.reset();
    // An empty cell still gets one empty paragraph.
    if (cell.paragraphs.empty())
        cell.paragraphs.push_back({});
    if (cell.isRich()) {
        // A rich cell needs a line entry for each paragraph, so missing ones are filled in as
        // plain paragraphs.
        while (cell.lines.size() < cell.paragraphs.size())
            cell.lines.push_back(CellLine::paragraph());
        cell.setBlocks(cell.blocks());
    } else {
        cell.lines.clear();
    }
    // A cell that arrives without an open row starts one.
    if (!table->row)
        table->row.emplace();
    table->row->push_back(std::move(cell));
}

void Builder::finishRow()
{
    if (!table || !table->row)
        return;
    // Rows without cells are dropped and do not count in the row numbers of the finished table.
    if (!table->row->empty())
        table->rows.push_back(std::move(*table->row));
    table->row.reset();
}

void Builder::finishTable()
{
    // The cell has to close before the row and the row before the table, or the last of each would
    // be lost.
    finishCell();
    finishRow();
    if (!table)
        return;
    TableBuild build = std::move(*table);
    table.reset();
    // Stray text goes ahead of the table and pictures go after it. In a list item, the first block
    // made here takes the item's start and the rest become continuations.
    for (auto &paragraph : build.preamble) {
        Block block;
        block.inlines = std::move(paragraph);
        block.list = currentListContext();
        blocks.push_back(std::move(block));
    }
    if (!build.rows.empty()) {
        // Must run before any split, because the recorded formulas refer to rows of the whole
        // table.
        placeSheetsFormulas(build);
        std::vector<std::vector<std::vector<TableCell>>> parts;
        const std::size_t limit = std::size_t(TableData::maxRows);
        if (build.rows.size() > limit && (fileImages || continuesLongTables)) {
            // Splitting moves rows to new positions, where A1 references would point at the wrong
            // cells, so the formulas are dropped and the cell text stays.
            for (auto &row : build.rows)
                for (TableCell &cell : row)
                    cell.formula.reset();
            // Each part repeats the first row as its header and so has room for limit - 1 others.
            // With a limit of 100, 250 rows give parts of 100, 100 and 52 rows.
            for (std::size_t from = 1; from < build.rows.size(); from += limit - 1) {
                std::vector<std::vector<TableCell>> part{build.rows.front()};
                const std::size_t to = std::min(build.rows.size(), from + limit - 1);
                part.insert(part.end(), build.rows.begin() + qsizetype(from), build.rows.begin() + qsizetype(to));
                parts.push_back(std::move(part));
            }
        } else {
            parts.push_back(std::move(build.rows));
        }
        for (auto &part : parts) {
            Block block{BlockKind::table(TableData(std::move(part)).normalized())};
            block.list = currentListContext();
            blocks.push_back(std::move(block));
        }
    }
    for (Block &picture : tableImages) {
        picture.list = currentListContext();
        blocks.push_back(std::move(picture));
    }
    tableImages.clear();
}

// Attaches the recorded spreadsheet formulas to their cells in A1 form. The conversion needs each
// cell's place in the grid, and spans make that differ from its index: after a cell with colspan
// 2, the second cell of the row stands in the third column.
void Builder::placeSheetsFormulas(TableBuild &build)
{
    if (build.sheetsFormulas.empty())
        return;
    FormulaInput input;
    for (const auto &row : build.rows) {
        std::vector<FormulaCellInput> cells;
        for (const TableCell &cell : row)
            cells.push_back(FormulaCellInput{cell.plainText(), cell.formula, int(cell.colspan), int(cell.rowspan),
                                             cell.isRich()});
        input.push_back(std::move(cells));
    }
    const FormulaGrid grid(input);
    QHash<QString, std::pair<int, int>> positions;
    // Keyed by row and index within the row, the same pair that each recorded formula carries.
    for (const FormulaGrid::Placement &p : grid.cells)
        positions.insert(QStringLiteral("%1:%2").arg(p.row).arg(p.index), {p.gridRow, p.gridCol});
    for (const SheetsFormula &recorded : build.sheetsFormulas) {
        // A recorded position outside the finished rows, or one with no place in the grid, is
        // skipped.
        if (recorded.row < 0 || std::size_t(recorded.row) >= build.rows.size())
            continue;
        auto &row = build.rows[std::size_t(recorded.row)];
        if (recorded.index < 0 || std::size_t(recorded.index) >= row.size())
            continue;
        const auto it = positions.constFind(QStringLiteral("%1:%2").arg(recorded.row).arg(recorded.index));
        if (it == positions.constEnd())
            continue;
        const auto formula = Formulas::sheetsFormulaToA1(recorded.formula, it->first, it->second);
        // When the formula cannot be converted or used, the cell keeps what it had.
        if (formula && Formulas::isUsableImported(*formula))
            row[std::size_t(recorded.index)].formula = *formula;
    }
}

} // namespace tovra::htmlimport
