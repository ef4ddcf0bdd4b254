// Rewriting the references of formula texts when rows and columns are inserted, deleted,
// moved or sorted, or when a formula is copied; conversion between the stored and the
// typed dialect; and spreadsheet R1C1 formulas to A1. Pure string functions, any thread.
#pragma once

#include "TovraFormulas/FormulaNumbers.h"
#include "TovraFormulas/FormulaSyntax.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

struct FormulaTableEdit {
    enum class Kind { insertRows, deleteRows, insertColumns, deleteColumns, moveRows, moveColumns, sortRows };
    Kind kind = Kind::insertRows;
    int at = 0;    // insert, delete: first index; move: `from`; sort: `start`
    int count = 0; // insert, delete, move
    int to = 0;    // move: where the block's first index ends up
    std::vector<int> order; // sort: order[i] is the old index of the row that ends at start + i

    static FormulaTableEdit insertRows(int at, int count) { return {Kind::insertRows, at, count, 0, {}}; }
    static FormulaTableEdit deleteRows(int at, int count) { return {Kind::deleteRows, at, count, 0, {}}; }
    static FormulaTableEdit insertColumns(int at, int count) { return {Kind::insertColumns, at, count, 0, {}}; }
    static FormulaTableEdit deleteColumns(int at, int count) { return {Kind::deleteColumns, at, count, 0, {}}; }
    static FormulaTableEdit moveRows(int from, int count, int to) { return {Kind::moveRows, from, count, to, {}}; }
    static FormulaTableEdit moveColumns(int from, int count, int to) { return {Kind::moveColumns, from, count, to, {}}; }
    static FormulaTableEdit sortRows(int start, std::vector<int> order) { return {Kind::sortRows, start, 0, 0, std::move(order)}; }

    bool isRowEdit() const
    {
        return kind == Kind::insertRows || kind == Kind::deleteRows || kind == Kind::moveRows || kind == Kind::sortRows;
    }
    bool operator==(const FormulaTableEdit &) const = default;
};

// How one edit maps indexes along its axis.
struct FormulaAxisChange {
    using Span = std::pair<int, int>;
    std::function<std::optional<int>(int)> position;
    std::function<std::optional<Span>(int, int)> span;

    static FormulaAxisChange insert(int at, int count);
    static FormulaAxisChange remove(int at, int count);
    static FormulaAxisChange move(int from, int count, int to);
    static FormulaAxisChange sort(int start, const std::vector<int> &order);
    static FormulaAxisChange of(const FormulaTableEdit &edit);
};

struct FormulaReference {
    int start = 0;
    int end = 0;
    const FormulaNode *node = nullptr; // a cell, range or column range of the walked tree
};

struct FormulaTokens {
    FormulaScalars body;
    std::vector<FormulaToken> tokens;
};

namespace Formulas {
std::vector<FormulaReference> references(const FormulaNode &node);
// The formula with every reference following the edit; unchanged when it does not parse.
QString rewrite(const QString &formula, const FormulaTableEdit &edit);
// Relative references shifted by a copy; unchanged for zero offsets or when it does not parse.
QString offset(const QString &formula, int rows, int cols);
std::optional<FormulaTokens> tokens(const QString &text, FormulaDialect dialect);
QString replacingFirst(const QString &text, char32_t oldScalar, char32_t newScalar);
QString canonicalize(const QString &formula, const FormulaConventions &conventions);
QString localize(const QString &formula, const FormulaConventions &conventions);
// Relative R1C1 to A1 for the cell at 0-based (row, col); nothing for absolute indexes,
// an unclosed text or a missing "=".
std::optional<QString> sheetsFormulaToA1(const QString &formula, int row, int col);
FormulaDialect dialect(const FormulaConventions &conventions);
} // namespace Formulas

} // namespace tovra
