// The formula operations of a table block: setting a cell from typed input, recomputing
// and rewriting all formulas, moving, sorting and pasting with formulas kept right, and
// the queries the table view asks (shown errors, grid places, column headers, spoken
// labels). Pure functions over value types, callable from any thread; an operation that
// cannot be made returns nothing and the table stays as it was.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraFormulas/FormulaEditing.h"
#include "TovraFormulas/FormulaEvaluator.h"
#include "TovraFormulas/FormulaRewrite.h"

#include <optional>
#include <vector>

namespace tovra {

// A block of cells on the table clipboard, with the table position of its first cell.
struct CopiedTableCells {
    std::vector<std::vector<TableCell>> rows;
    int row = 0;
    int column = 0;

    bool operator==(const CopiedTableCells &) const = default;
};

namespace TableFormulas {

// The sort key of one row.
struct Key {
    enum class Kind { number, text, blank };
    Kind kind = Kind::blank;
    double number = 0;
    std::vector<uint32_t> text;
};

FormulaCellInput formulaInput(const TableCell &cell);
std::optional<FormulaErrorCode> shownFormulaError(const TableCell &cell);
// The cell showing a computed text, keeping the marks and colours of its first run.
TableCell showing(const TableCell &cell, const QString &text);

FormulaInput formulaInput(const TableData &table);
bool hasFormulas(const TableData &table);
bool hasMergedCells(const TableData &table);
int headerRowCount(const TableData &table);
std::optional<FormulaAddress::RowCol> gridPlace(const TableData &table, int row, int index);
std::optional<FormulaError> formulaError(const TableData &table, int row, int index, const FormulaConventions &conventions);
std::optional<QString> columnHeader(const TableData &table, int row, int index);
std::optional<QString> formulaAccessibilityLabel(const TableData &table, int row, int index,
                                                 const FormulaConventions &conventions);

// With `onlyAffected`, only the formulas the cell reaches are computed again: for a table
// that still shows what a full recompute gave.
// `input`, when given, is the formula input of `table` as a caller keeps it between edits; it is
// brought up to date with the result.
TableData settingFormula(const TableData &table, const FormulaCommit &commit, int row, int index,
                         const FormulaConventions &conventions, bool onlyAffected = false,
                         FormulaInput *input = nullptr);
// Take the table by value: pass an rvalue to recompute without a copy. `input`, when given,
// receives the formula input of the result.
TableData recomputingFormulas(TableData table, const FormulaConventions &conventions, FormulaInput *input = nullptr);
// Computes again only the formulas that the changed cells reach; the same conditions as
// Formulas::recomputeAffected. `input`, when given, is the formula input of the table before
// the changes (as recomputingFormulas or this function left it) and is updated in place.
TableData recomputingAffected(TableData table, const FormulaConventions &conventions,
                              const std::vector<std::pair<int, int>> &changed, FormulaInput *input = nullptr);
TableData rewritingFormulas(TableData table, const FormulaTableEdit &edit);
std::optional<TableData> movingRows(const TableData &table, int from, int count, int to,
                                    const FormulaConventions &conventions);
std::optional<TableData> movingColumns(const TableData &table, int from, int count, int to,
                                       const FormulaConventions &conventions);
std::optional<TableData> sortingRows(const TableData &table, int column, bool ascending,
                                     const FormulaConventions &conventions);
std::optional<TableData> pastingCells(const TableData &table, const CopiedTableCells &cells, int row, int column,
                                      const FormulaConventions &conventions);
bool isTotalRow(const std::vector<TableCell> &row);

} // namespace TableFormulas

namespace Formulas {
inline constexpr int maxLength = 2000;
// The formula shifted by a paste offset, when the result may still be stored.
std::optional<QString> copied(const QString &formula, int rows, int cols);
// Whether a formula found in imported HTML stays a formula.
bool isUsableImported(const QString &formula);
} // namespace Formulas

namespace FormulaEditing {
AutoSum autoSum(const QString &function, const TableData &table, int row, int index,
                const FormulaConventions &conventions);
} // namespace FormulaEditing

} // namespace tovra
