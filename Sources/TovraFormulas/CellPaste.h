// What a paste into one table cell does, decided from what the clipboard offers and the
// cell's state, first match wins: text for a formula being typed, remembered copied cells,
// a copied table, a formula to begin typing, tabular text, plain text. Pasted grids are cut
// to 1,000 rows and 100 columns; a refused paste changes nothing. Every path reads the text
// cleaned (`TextSanitizer`). Pure; any thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraFormulas/FormulaNumbers.h"
#include "TovraFormulas/FormulaTable.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace tovra {

// What the clipboard offers (the fragment already decoded by the caller).
struct CellPasteOffer {
    std::optional<std::vector<Block>> fragment;
    std::optional<QString> html;
    std::optional<QByteArray> rtf;
    std::optional<QString> text;
    QStringList types;
};

struct CellPasteState {
    int row = 0;   // stored position of the cell
    int index = 0;
    int gridRow = 0; // its place in the grid
    int gridColumn = 0;
    bool formulaSession = false; // a formula is being typed in this cell
    bool wholeSelected = false;  // the selection covers the cell's whole text (an empty cell counts)
    // The copied formula cell remembered, while nothing else was copied since.
    std::optional<CopiedTableCells> remembered;
};

struct CellPasteResult {
    enum class Kind {
        nothing,       // nothing readable: the paste fails
        insertText,    // `text` replaces the selection (as typed)
        pasteTable,    // `table` replaces the table as one "Paste" step
        beginFormula,  // a formula session begins with `text`, the caret at its end
        refused,       // a beep; the table stays as it was
    };
    Kind kind = Kind::nothing;
    QString text;
    std::optional<TableData> table;
    // The pasted grid did not fit the table's limits and was cut (a beep).
    bool cut = false;
};

namespace CellPaste {
// The fragment's one table as copied cells (paragraphs without inlines ignored).
std::optional<CopiedTableCells> fragmentTable(const std::vector<Block> &blocks);
// Pasted text for a formula, cleaned (`TextSanitizer`): line breaks at both ends dropped, inner
// ones and tabs single spaces.
QString oneLine(const QString &text);
CellPasteResult decide(const CellPasteOffer &offer, const CellPasteState &state, const TableData &table,
                       const FormulaConventions &conventions);
} // namespace CellPaste

} // namespace tovra
