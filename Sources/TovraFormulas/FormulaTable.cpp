/*
 * Connects the table document to the formula engine: tables become engine input, the computed
 * texts are written back into the cells, and every edit returns a new table. Setting a cell
 * recomputes all formulas or just the affected ones, optionally through an engine input the caller
 * keeps between edits. Moves and sorts rewrite formula texts for the edit, rearrange the cells and
 * then recompute everything. Pasting shifts the copied formulas and recomputes in the same way.
 * Moves, sorts and pastes give no result for tables with merged cells.
 */
#include "TovraFormulas/FormulaTable.h"

#include "TovraFormulas/FormulaRecompute.h"
#include "TovraFormulas/FormulaSpoken.h"

#include <algorithm>
#include <utility>

namespace tovra {

namespace {

// One paragraph of the lines of a text, a hard break between lines.
std::vector<Inline> paragraphOf(const QString &text, MarkSet marks, const TextColors &colors)
{
    std::vector<Inline> para;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            para.push_back(Inline::hardBreak());
        // Empty lines add no run, only their breaks: "a\n\nb" gives run, break, break, run. An
        // empty text gives an empty paragraph.
        if (!lines[i].isEmpty())
            para.push_back(Inline::run(lines[i], marks, std::nullopt, colors));
    }
    return para;
}

// At most one alignment is returned, because the callers have just reduced the cell to a single
// paragraph. An unset first alignment gives an empty list.
std::vector<std::optional<TextAlignment>> firstAlignment(const TableCell &cell)
{
    if (!cell.alignments.empty() && cell.alignments.front())
        return {cell.alignments.front()};
    return {};
}

TableCell blankCell(bool header)
{
    TableCell c;
    c.header = header;
    return c;
}

// An empty row does not count as a header. Pasting relies on this: rows it appends start empty and
// are therefore filled with body cells.
bool allHeader(const std::vector<TableCell> &row)
{
    if (row.empty())
        return false;
    for (const TableCell &c : row)
        if (!c.header)
            return false;
    return true;
}

// The index is tested against its own row, since rows may differ in length.
bool inTable(const TableData &table, int row, int index)
{
    return row >= 0 && row < int(table.rows.size()) && index >= 0 && index < int(table.rows[size_t(row)].size());
}

// `to` is where the block starts in the finished sequence, so it counts positions after the block
// has been taken out. With A B C D E, from 1, count 2, to 3: B C is removed, A D E remains, and
// inserting at 3 gives A D E B C. The caller must ensure that from + count and to + count stay
// within the size.
template <typename Items>
void moveBlock(Items &items, int from, int count, int to)
{
    std::vector<typename Items::value_type> block(std::make_move_iterator(items.begin() + from), std::make_move_iterator(items.begin() + from + count));
    items.erase(items.begin() + from, items.begin() + from + count);
    items.insert(items.begin() + to, std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
}

} // namespace

FormulaCellInput TableFormulas::formulaInput(const TableCell &cell)
{
    FormulaCellInput in;
    in.text = cell.plainText();
    in.formula = cell.formula;
    // Spans are 64-bit in the table, so they are clamped before narrowing to int: a colspan of
    // 5000000000 becomes 16384 instead of wrapping. Negative spans all become -1, and 0 stays 0.
    in.colspan = int(std::clamp<std::int64_t>(cell.colspan, -1, FormulaAddress::maxColumns));
    in.rowspan = int(std::clamp<std::int64_t>(cell.rowspan, -1, FormulaAddress::maxRows));
    in.rich = cell.isRich();
    return in;
}

// Reads the text on display without evaluating anything, so the answer is only as fresh as the
// last recompute. A cell without a formula gives nothing, even if someone typed "#DIV/0!" into it.
std::optional<FormulaErrorCode> TableFormulas::shownFormulaError(const TableCell &cell)
{
    if (!cell.formula)
        return std::nullopt;
    return FormulaErrorCodes::fromRawValue(cell.plainText());
}

namespace {

// Shows a computed text in the cell in place (see TableFormulas::showing).
void show(TableCell &cell, const QString &text)
{
    // An unchanged text leaves the cell as it is, including formatting that differs between its
    // runs; past this point only the first run's marks and colors survive.
    if (text == cell.plainText())
        return;
    MarkSet marks;
    TextColors colors;
    bool found = false;
    for (const auto &para : cell.paragraphs) {
        for (const Inline &run : para)
            if (run.kind == Inline::Kind::text) {
                marks = run.marks;
                colors = run.colors;
                found = true;
                break;
            }
        if (found)
            break;
    }
    auto paragraph = paragraphOf(text, marks, colors);
    cell.paragraphs.resize(1);
    cell.paragraphs.front() = std::move(paragraph);
    cell.alignments = firstAlignment(cell);
    cell.lines.clear();
}

// Rows are shared with earlier versions of the table: only a row whose shown text changes is copied.
void showResults(TableData &table, const std::vector<FormulaCellResult> &results)
{
    // Comparisons go through a const reference because indexing the mutable table would already
    // copy the shared row. Rows and indexes are used unchecked, so the results must come from an
    // input of the same shape as this table.
    const TableData &shown = table;
    for (const FormulaCellResult &r : results)
        if (shown.rows[size_t(r.row)][size_t(r.index)].plainText() != r.display)
            show(table.rows[size_t(r.row)][size_t(r.index)], r.display);
}

} // namespace

TableCell TableFormulas::showing(const TableCell &cell, const QString &text)
{
    TableCell out = cell;
    show(out, text);
    return out;
}

FormulaInput TableFormulas::formulaInput(const TableData &table)
{
    FormulaInput out;
    out.reserve(table.rows.size());
    for (const auto &row : table.rows) {
        std::vector<FormulaCellInput> r;
        r.reserve(row.size());
        for (const TableCell &c : row)
            r.push_back(formulaInput(c));
        out.push_back(std::move(r));
    }
    return out;
}

bool TableFormulas::hasFormulas(const TableData &table)
{
    for (const auto &row : table.rows)
        for (const TableCell &c : row)
            if (c.formula)
                return true;
    return false;
}

// Without spans, a cell's index in its row is also its grid column. Moving, sorting and pasting
// index cells directly and depend on that.
bool TableFormulas::hasMergedCells(const TableData &table)
{
    for (const auto &row : table.rows)
        for (const TableCell &c : row)
            if (c.colspan > 1 || c.rowspan > 1)
                return true;
    return false;
}

int TableFormulas::headerRowCount(const TableData &table)
{
    return !table.rows.empty() && allHeader(table.rows.front()) ? 1 : 0;
}

// Spans elsewhere can push a cell away from its stored index, so the place is looked up in a grid
// built from the whole table.
std::optional<FormulaAddress::RowCol> TableFormulas::gridPlace(const TableData &table, int row, int index)
{
    const FormulaGrid grid(formulaInput(table));
    const int p = grid.placementOf(row, index);
    if (p == FormulaGrid::empty)
        return std::nullopt;
    return FormulaAddress::RowCol{grid.cells[size_t(p)].gridRow, grid.cells[size_t(p)].gridCol};
}

// Evaluates the cell afresh instead of reading its shown text, so a formula that merely yields the
// text of an error code is not mistaken for an error.
std::optional<FormulaError> TableFormulas::formulaError(const TableData &table, int row, int index,
                                                        const FormulaConventions &conventions)
{
    if (!inTable(table, row, index) || !table.rows[size_t(row)][size_t(index)].formula)
        return std::nullopt;
    const auto r = Formulas::evaluateCell(formulaInput(table), conventions, row, index);
    return r && r->value.isError() ? std::optional<FormulaError>(r->value.error) : std::nullopt;
}

std::optional<QString> TableFormulas::columnHeader(const TableData &table, int row, int index)
{
    // Row 0 is the header itself and so has no header above it.
    if (headerRowCount(table) != 1 || row <= 0)
        return std::nullopt;
    const FormulaInput input = formulaInput(table);
    const FormulaGrid grid(input);
    const int p = grid.placementOf(row, index);
    if (p == FormulaGrid::empty)
        return std::nullopt;
    // The lookup uses the grid column, not the stored index, so it still finds the right header
    // when merged cells shift the row.
    const int h = grid.cellAt(0, grid.cells[size_t(p)].gridCol);
    if (h == FormulaGrid::empty)
        return std::nullopt;
    const auto &pl = grid.cells[size_t(h)];
    const QString text = input[size_t(pl.row)][size_t(pl.index)].text;
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The header lookup and the error check may each convert the whole table, so the cost of one label
// grows with the table size.
std::optional<QString> TableFormulas::formulaAccessibilityLabel(const TableData &table, int row, int index,
                                                                const FormulaConventions &conventions)
{
    if (!inTable(table, row, index))
        return std::nullopt;
    const TableCell &cell = table.rows[size_t(row)][size_t(index)];
    if (!cell.formula)
        return std::nullopt;
    return FormulaEditing::accessibilityLabel(columnHeader(table, row, index), cell.plainText(), *cell.formula,
                                              formulaError(table, row, index, conventions));
}

TableData TableFormulas::settingFormula(const TableData &table, const FormulaCommit &commit, int row, int index,
                                        const FormulaConventions &conventions, bool onlyAffected,
                                        FormulaInput *input)
{
    // A rejected commit returns the table without recomputing and leaves `input` untouched.
    if (!inTable(table, row, index) || commit.kind == FormulaCommit::Kind::tooLong)
        return table;
    TableData out = table;
    TableCell &cell = out.rows[size_t(row)][size_t(index)];
    switch (commit.kind) {
    // The old text stays in the cell until the recompute below replaces it with the result.
    case FormulaCommit::Kind::formula: cell.formula = commit.value; break;
    // Typed text drops the formula and the cell's previous marks and colors, but keeps its first
    // alignment.
    case FormulaCommit::Kind::text:
        cell.formula.reset();
        cell.paragraphs = {paragraphOf(commit.value, MarkSet(), TextColors())};
        cell.alignments = firstAlignment(cell);
        break;
    case FormulaCommit::Kind::cleared:
        cell.formula.reset();
        show(cell, QString());
        break;
    case FormulaCommit::Kind::tooLong: break;
    }
    if (onlyAffected)
        return recomputingAffected(std::move(out), conventions, {{row, index}}, input);
    return recomputingFormulas(std::move(out), conventions, input);
}

// If given, `input` receives the engine input that was built, ready to be passed to
// recomputingAffected after the next edit. It is left empty when the table has no formulas.
TableData TableFormulas::recomputingFormulas(TableData table, const FormulaConventions &conventions,
                                             FormulaInput *input)
{
    if (input)
        input->clear();
    if (!hasFormulas(table))
        return table;
    FormulaInput built = formulaInput(table);
    showResults(table, Formulas::recompute(built, conventions));
    if (input)
        *input = std::move(built); // a formula cell's input is its formula, so the shown results don't matter
    return table;
}

// `changed` must list every cell edited since `input` was filled. Only those entries are
// refreshed, and a stale entry elsewhere would go unnoticed and be used in the computation.
TableData TableFormulas::recomputingAffected(TableData table, const FormulaConventions &conventions,
                                             const std::vector<std::pair<int, int>> &changed, FormulaInput *input)
{
    if (!hasFormulas(table)) {
        if (input)
            input->clear();
        return table;
    }
    const TableData &read = table; // reading a row of the mutable table would copy it
    // The kept input is reused only if its row count and every row length match the table. This
    // compares shape, not contents; a mismatch causes a full rebuild.
    bool current = input && input->size() == read.rows.size();
    for (std::size_t r = 0; current && r < read.rows.size(); ++r)
        current = (*input)[r].size() == read.rows[r].size();
    FormulaInput built;
    if (current) {
        for (const auto &[row, index] : changed)
            if (inTable(table, row, index))
                (*input)[size_t(row)][size_t(index)] = formulaInput(read.rows[size_t(row)][size_t(index)]);
    } else {
        built = formulaInput(table);
    }
    showResults(table, Formulas::recomputeAffected(current ? *input : built, conventions, changed));
    if (input && !current)
        *input = std::move(built);
    return table;
}

// Changes formula texts only and leaves every cell in place, so the caller must carry out the
// matching move itself. Rows whose formulas come out unchanged stay shared with the original
// table.
TableData TableFormulas::rewritingFormulas(TableData table, const FormulaTableEdit &edit)
{
    const TableData &current = table;
    for (std::size_t r = 0; r < current.rows.size(); ++r) {
        const auto &row = current.rows[r];
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (!row[i].formula)
                continue;
            QString rewritten = Formulas::rewrite(*row[i].formula, edit);
            if (rewritten != *row[i].formula)
                table.rows[r][i].formula = std::move(rewritten);
        }
    }
    return table;
}

std::optional<TableData> TableFormulas::movingRows(const TableData &table, int from, int count, int to,
                                                   const FormulaConventions &conventions)
{
    // Sums are made in 64 bits so that a huge `from` or `to` plus `count` cannot overflow and slip
    // past the bounds test.
    const long long rows = (long long)table.rows.size();
    if (hasMergedCells(table) || count <= 0 || from < 0 || (long long)from + count > rows || to < 0
        || (long long)to + count > rows || from == to)
        return std::nullopt;
    TableData out = rewritingFormulas(table, FormulaTableEdit::moveRows(from, count, to));
    moveBlock(out.rows, from, count, to);
    return recomputingFormulas(std::move(out), conventions);
}

std::optional<TableData> TableFormulas::movingColumns(const TableData &table, int from, int count, int to,
                                                      const FormulaConventions &conventions)
{
    const long long columns = table.columnCount();
    if (hasMergedCells(table) || count <= 0 || from < 0 || (long long)from + count > columns || to < 0
        || (long long)to + count > columns || from == to)
        return std::nullopt;
    TableData out = rewritingFormulas(table, FormulaTableEdit::moveColumns(from, count, to));
    if (out.rows.empty())
        return recomputingFormulas(std::move(out), conventions);
    for (auto &row : out.rows) {
        // Taken before padding, so that a short header row is filled up with header cells and
        // remains a header row.
        const bool header = allHeader(row);
        // Rows may be shorter than the table is wide. In a 4-column table, moving column 3 would
        // reach past the end of a 2-cell row unless it is padded first.
        while ((long long)row.size() < columns)
            row.push_back(blankCell(header));
        moveBlock(row, from, count, to);
    }
    return recomputingFormulas(std::move(out), conventions);
}

// Judged by the formulas alone, not by any label in the row. One matching region in one formula is
// enough, and formulas that do not compile to a tree are passed over.
bool TableFormulas::isTotalRow(const std::vector<TableCell> &row)
{
    for (const TableCell &c : row) {
        if (!c.formula)
            continue;
        const CompiledFormula compiled = Formulas::compile(*c.formula);
        if (!compiled.node)
            continue;
        for (const FormulaRegion &r : Formulas::regions(*compiled.node))
            if (r.r1 < r.r2)
                return true;
    }
    return false;
}

// Sorts the rows between the header row and the total rows at the bottom. An unusable column or
// merged cells give no result, while a table with nothing to reorder comes back unchanged.
std::optional<TableData> TableFormulas::sortingRows(const TableData &table, int column, bool ascending,
                                                    const FormulaConventions &conventions)
{
    if (hasMergedCells(table) || column < 0 || column >= table.columnCount())
        return std::nullopt;
    const int start = headerRowCount(table);
    int end = int(table.rows.size());
    // Total rows are taken off from the bottom up, stopping at the first ordinary row. One further
    // up is sorted like any other row.
    while (end - 1 >= start && end > start && isTotalRow(table.rows[size_t(end - 1)]))
        --end;
    if (end - start < 2)
        return table;
    // Keys are worked out once per row, so the comparisons below do not parse cell texts again.
    std::vector<Key> keys(size_t(end - start));
    for (int r = start; r < end; ++r) {
        const auto &row = table.rows[size_t(r)];
        // A row too short to reach the column counts as blank there.
        const QString text = column < int(row.size()) ? row[size_t(column)].plainText() : QString();
        const QString trimmed = FormulaNumbers::trimCellText(text);
        Key &k = keys[size_t(r - start)];
        if (trimmed.isEmpty()) {
            k.kind = Key::Kind::blank;
        } else if (const auto p = FormulaNumbers::parse(trimmed, conventions)) {
            k.kind = Key::Kind::number;
            k.number = p->value;
        } else {
            k.kind = Key::Kind::text;
            k.text = Formulas::scalarValues(Formulas::lowercased(trimmed));
        }
    }
    std::vector<int> order(size_t(end - start));
    for (int i = 0; i < end - start; ++i)
        order[size_t(i)] = i;
    // Ascending puts "10", "", "2", "b" in the order 2, 10, b, blank; descending gives b, 10, 2,
    // blank.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Key &x = keys[size_t(a)];
        const Key &y = keys[size_t(b)];
        // Blanks go last in both directions, so this test comes before `ascending` is looked at.
        // Two blanks compare as equal.
        if (x.kind == Key::Kind::blank || y.kind == Key::Kind::blank)
            return x.kind != Key::Kind::blank && y.kind == Key::Kind::blank;
        if (x.kind != y.kind) {
            const bool xFirst = x.kind == Key::Kind::number;
            return ascending ? xFirst : !xFirst;
        }
        const int c = x.kind == Key::Kind::number ? Formulas::compareNumbers(x.number, y.number)
                                                  : Formulas::compareScalars(x.text, y.text);
        // Descending flips the comparison instead of reversing the finished order, so rows with
        // equal keys keep their relative order either way.
        return ascending ? c < 0 : c > 0;
    });
    bool same = true;
    for (int i = 0; i < int(order.size()); ++i)
        same = same && order[size_t(i)] == i;
    if (same)
        return table;
    // Entry i is the old table row that ends up at row start + i. With start 1 and keys 5, 9, 2,
    // ascending order is 2, 0, 1 and the old rows are 3, 1, 2.
    std::vector<int> oldIndexes(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        oldIndexes[i] = start + order[i];
    TableData out = rewritingFormulas(table, FormulaTableEdit::sortRows(start, oldIndexes));
    // All rows are moved out before any is put back; writing directly would overwrite rows that
    // have not been moved yet.
    std::vector<std::vector<TableCell>> band;
    band.reserve(oldIndexes.size());
    for (int old : oldIndexes)
        band.push_back(std::move(out.rows[size_t(old)]));
    for (size_t i = 0; i < band.size(); ++i)
        out.rows[size_t(start) + i] = std::move(band[i]);
    return recomputingFormulas(std::move(out), conventions);
}

// Pastes the block with its top left cell at the given place, growing the table as needed up to
// its size limits. Cells beyond those limits are dropped. A merged cell in either the table or the
// block gives no result.
std::optional<TableData> TableFormulas::pastingCells(const TableData &table, const CopiedTableCells &cells, int row,
                                                     int column, const FormulaConventions &conventions)
{
    if (hasMergedCells(table) || row < 0 || column < 0)
        return std::nullopt;
    size_t longest = 0;
    for (const auto &r : cells.rows) {
        longest = std::max(longest, r.size());
        for (const TableCell &c : r)
            if (c.colspan > 1 || c.rowspan > 1)
                return std::nullopt;
    }
    // Pasting 2 rows at row 2 of a 3-row table gives a limit of 4, so one row is added. If the
    // block ends inside the table, the limit is below the current size and nothing grows.
    const int rowLimit = int(std::min<long long>((long long)row + (long long)cells.rows.size(), TableData::maxRows));
    // The current width is included so that every row is padded to the full table width, even when
    // the block is narrower.
    const int columnLimit = int(std::min<long long>(std::max<long long>(table.columnCount(), (long long)column + (long long)longest),
                                                    TableData::maxColumns));
    TableData out = table;
    while (int(out.rows.size()) < rowLimit)
        out.rows.emplace_back();
    for (auto &r : out.rows) {
        const bool header = allHeader(r);
        while (int(r.size()) < columnLimit)
            r.push_back(blankCell(header));
    }
    for (size_t i = 0; i < cells.rows.size(); ++i) {
        const long long targetRow = (long long)row + (long long)i;
        if (targetRow >= rowLimit)
            break;
        for (size_t j = 0; j < cells.rows[i].size(); ++j) {
            const long long targetColumn = (long long)column + (long long)j;
            if (targetColumn >= columnLimit)
                break;
            TableCell &target = out.rows[size_t(targetRow)][size_t(targetColumn)];
            TableCell placed = cells.rows[i][j];
            // Header state and column width belong to the place in the table, so the target's
            // values replace the copied ones.
            placed.header = target.header;
            placed.colwidth = target.colwidth;
            // Every cell shifts by the same distance, from the block's original corner to the new
            // one: copied at row 1 and pasted at row 4 means 3 rows down. If the shifted formula
            // cannot be stored, the cell keeps just its copied text.
            if (placed.formula)
                placed.formula = Formulas::copied(*placed.formula, row - cells.row, column - cells.column);
            target = std::move(placed);
        }
    }
    return recomputingFormulas(std::move(out), conventions);
}

// Validity is tested after the shift because shifting can lengthen the text, as when A9 becomes
// A10.
std::optional<QString> Formulas::copied(const QString &formula, int rows, int cols)
{
    const QString shifted = offset(formula, rows, cols);
    if (!isValidAttribute(shifted))
        return std::nullopt;
    return shifted;
}

// An imported formula must be storable, parse in the canonical dialect and pass `check` with
// nothing reported. A syntax error counts as unusable and is not passed on to the caller.
bool Formulas::isUsableImported(const QString &formula)
{
    if (!isValidAttribute(formula))
        return false;
    try {
        return !check(parse(formula, FormulaDialect::canonical).node).has_value();
    } catch (const FormulaSyntaxError &) {
        return false;
    }
}

FormulaEditing::AutoSum FormulaEditing::autoSum(const QString &function, const TableData &table, int row, int index,
                                                const FormulaConventions &conventions)
{
    return autoSum(function, TableFormulas::formulaInput(table), row, index, conventions);
}

} // namespace tovra
