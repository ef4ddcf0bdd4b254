// The grid of row and column slots that formulas address, with a table's (possibly
// spanning) cells placed on it, and the rectangle a reference denotes. Pure value types,
// callable from any thread.
#pragma once

#include "TovraFormulas/FormulaSyntax.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

struct FormulaRegion {
    int r1 = 0;
    int c1 = 0;
    int r2 = 0;
    int c2 = 0;

    FormulaRegion() = default;
    FormulaRegion(int r1_, int c1_, int r2_, int c2_) : r1(r1_), c1(c1_), r2(r2_), c2(c2_) {}
    // The region of a cell, range or column-range node (through parentheses); nothing otherwise.
    static std::optional<FormulaRegion> of(const FormulaNode &node);
    bool contains(int row, int col) const { return row >= r1 && row <= r2 && col >= c1 && col <= c2; }
    bool operator==(const FormulaRegion &) const = default;
};

// One cell as the table model hands it over.
struct FormulaCellInput {
    QString text;
    std::optional<QString> formula;
    int colspan = 1;
    int rowspan = 1;
    bool rich = false;

    bool operator==(const FormulaCellInput &) const = default;
};

using FormulaInput = std::vector<std::vector<FormulaCellInput>>;

class FormulaGrid {
public:
    struct Placement {
        int row = 0;
        int index = 0;
        int gridRow = 0;
        int gridCol = 0;
        bool operator==(const Placement &) const = default;
    };
    static constexpr int empty = -1;

    explicit FormulaGrid(const FormulaInput &rows);

    int rows = 0;
    int columns = 0;
    std::vector<Placement> cells;
    std::vector<std::vector<int>> anchors;

    // The placement index anchored exactly at a slot; `empty` otherwise.
    int cellAt(int row, int col) const;
    // Placement indexes anchored inside the region, row by row.
    std::vector<int> cellsIn(const FormulaRegion &region) const;
    // Calls fn(placement index) for the cells anchored inside the region, in the same order,
    // without building a list.
    template <typename F>
    void forEachIn(const FormulaRegion &region, F &&fn) const
    {
        const int from = region.r1 < 0 ? 0 : region.r1;
        const int to = region.r2 < rows - 1 ? region.r2 : rows - 1;
        for (int r = from; r <= to; ++r) {
            for (int index : anchors[size_t(r)]) {
                const int c = cells[size_t(index)].gridCol;
                if (c < region.c1)
                    continue;
                if (c > region.c2)
                    break;
                fn(index);
            }
        }
    }
    // The placement index of the cell at an input position; `empty` when none.
    int placementOf(int row, int index) const;

private:
    std::vector<int> m_rowStart; // first placement index of each input row
};

} // namespace tovra
