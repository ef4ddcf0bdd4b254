// Recomputation of every formula of a table from the cells' texts: placing the cells,
// compiling, ordering by dependencies, marking circular references and evaluating.
// A pure function of its input, callable from any thread; nothing is kept between runs.
#pragma once

#include "TovraFormulas/FormulaEvaluator.h"
#include "TovraFormulas/FormulaGrid.h"

#include <optional>
#include <vector>

namespace tovra {

// A syntax tree that passed the checks, or the error the formula shows.
struct CompiledFormula {
    std::optional<FormulaNode> node;
    FormulaError error;
};

struct FormulaCellResult {
    int row = 0;
    int index = 0;
    int gridRow = 0;
    int gridCol = 0;
    FormulaValue value;
    QString display;

    bool operator==(const FormulaCellResult &) const = default;
};

namespace Formulas {
// The value a plain cell's text gives: blank, a number with its style, or the trimmed text.
FormulaValue cellTextValue(const QString &text, const FormulaConventions &conventions);
CompiledFormula compile(const QString &formula);
// Every reference of a tree as a region, depth first in source order.
std::vector<FormulaRegion> regions(const FormulaNode &node);
// One result per formula cell, in placement order.
std::vector<FormulaCellResult> recompute(const FormulaInput &rows, const FormulaConventions &conventions);
// Input positions (row, index in the row).
using FormulaCellPositions = std::vector<std::pair<int, int>>;
// The results of the formulas that read one of the changed cells (directly or through other
// formulas) or are one, in placement order. Formulas they read are evaluated on the way but
// not returned; every other formula keeps its value. Right only when the rest of the table
// still shows what a full recompute gave and the changes kept every cell's place and span.
std::vector<FormulaCellResult> recomputeAffected(const FormulaInput &rows, const FormulaConventions &conventions,
                                                 const FormulaCellPositions &changed);
// The result of one formula cell alone, with what it reads; none when it isn't a formula.
std::optional<FormulaCellResult> evaluateCell(const FormulaInput &rows, const FormulaConventions &conventions,
                                              int row, int index);
} // namespace Formulas

} // namespace tovra
