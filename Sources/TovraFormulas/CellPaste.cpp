/*
 * Decides what a paste into one table cell does and builds the resulting table where one is
 * needed. `decide` tries its sources in a fixed order and returns at the first that works; a table
 * source that fails lets the next one try. Candidate tables pass through `finishedPaste`, which
 * enforces the size limits, drops unusable formulas and recomputes. The functions keep no state,
 * and the table passed in is not modified, so the caller applies the result.
 */
#include "TovraFormulas/CellPaste.h"

#include "TovraCore/TabularText.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraFormulas/FormulaEditing.h"
#include "TovraFormulas/FormulaSyntax.h"

namespace tovra {

namespace {

bool isPasteLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029)
        || c == QChar(0x0B) || c == QChar(0x0C) || c == QChar(0x85);
}

// Only a syntax error counts as "no"; another kind of exception would pass through to the caller.
bool parsesAsStored(const QString &formula)
{
    try {
        (void)Formulas::parse(formula, FormulaDialect::canonical);
        return true;
    } catch (const FormulaSyntaxError &) {
        return false;
    }
}

// A pasted table within the limits, every stored formula one that parses (others keep
// their shown text), recomputed.
std::optional<TableData> finishedPaste(std::optional<TableData> table, const FormulaConventions &conventions)
{
    // An empty optional from the pasting step passes through here too, so callers have one failure
    // to check.
    if (!table || std::int64_t(table->rows.size()) > TableData::maxRows || table->columnCount() > TableData::maxColumns)
        return std::nullopt;
    // Formulas are dropped before the recompute below, so a dropped one keeps its pasted text
    // instead of getting a computed value. The length is tested first, which spares parsing an
    // overlong formula.
    for (auto &row : table->rows)
        for (TableCell &cell : row)
            if (cell.formula && (cell.formula->size() > Formulas::maxLength || !parsesAsStored(*cell.formula)))
                cell.formula.reset();
    return TableFormulas::recomputingFormulas(std::move(*table), conventions);
}

} // namespace

std::optional<CopiedTableCells> CellPaste::fragmentTable(const std::vector<Block> &blocks)
{
    const Block *only = nullptr;
    for (const Block &b : blocks) {
        if (b.kind.isParagraph() && b.inlines.empty())
            continue;
        // A second block with content means the fragment is more than a table, so `decide` goes on
        // to the clipboard's text.
        if (only)
            return std::nullopt;
        only = &b;
    }
    if (!only || !only->kind.tableData())
        return std::nullopt;
    return CopiedTableCells{only->kind.tableData()->rows, 0, 0};
}

QString CellPaste::oneLine(const QString &pasted)
{
    const QString text = TextSanitizer::sanitize(pasted);
    qsizetype from = 0;
    qsizetype to = text.size();
    // Only line breaks are dropped at the ends; a tab there still becomes a space. With the breaks
    // intact after cleaning, "\nA1\r\n+B1\n" gives "A1 +B1".
    while (from < to && isPasteLineBreak(text[from]))
        ++from;
    while (to > from && isPasteLineBreak(text[to - 1]))
        --to;
    QString out;
    out.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = text[i];
        // A CR LF pair is one line break.
        if (c == QLatin1Char('\r') && i + 1 < to && text[i + 1] == QLatin1Char('\n'))
            continue;
        out += (isPasteLineBreak(c) || c == QLatin1Char('\t')) ? QChar(QLatin1Char(' ')) : c;
    }
    return out;
}

CellPasteResult CellPaste::decide(const CellPasteOffer &offer, const CellPasteState &state, const TableData &table,
                                  const FormulaConventions &conventions)
{
    CellPasteResult result;
    // A running formula session takes text only and returns before the table sources are looked
    // at. Without text the kind stays `nothing`.
    if (state.formulaSession) {
        if (offer.text) {
            result.kind = CellPasteResult::Kind::insertText;
            result.text = oneLine(*offer.text);
        }
        return result;
    }
    // An empty return means this source cannot be pasted, not that the whole paste fails: the
    // calls below then fall through to the next source.
    const auto pasteCopied = [&](const CopiedTableCells &cells) -> std::optional<CellPasteResult> {
        auto pasted = finishedPaste(
            TableFormulas::pastingCells(table, cells, state.gridRow, state.gridColumn, conventions), conventions);
        if (!pasted)
            return std::nullopt;
        CellPasteResult r;
        r.kind = CellPasteResult::Kind::pasteTable;
        r.table = std::move(pasted);
        return r;
    };
    if (state.wholeSelected && state.remembered)
        if (auto r = pasteCopied(*state.remembered))
            return *r;
    if (offer.fragment)
        if (const auto cells = fragmentTable(*offer.fragment))
            if (auto r = pasteCopied(*cells))
                return *r;
    if (!offer.text)
        return result;
    // Cleaned as every paste is, before any reader looks at it.
    const QString text = TextSanitizer::sanitize(*offer.text);
    const QString trimmed = text.trimmed();
    // A lone "=" is too short to begin a formula. A tab or an inner line break marks tabular text,
    // which is left to the grid reader below. `trimmed` has already lost a trailing line break, so
    // one copied formula line still qualifies.
    if (state.wholeSelected && FormulaEditing::isFormula(trimmed) && trimmed.size() >= 2
        && trimmed.size() <= Formulas::maxLength && !trimmed.contains(QLatin1Char('\t'))
        && std::none_of(trimmed.begin(), trimmed.end(), isPasteLineBreak)) {
        result.kind = CellPasteResult::Kind::beginFormula;
        result.text = trimmed;
        return result;
    }
    const bool spreadsheet = TabularText::fromSpreadsheet(offer.types, offer.html, offer.rtf);
    // A table with merged cells takes tabular text as plain text.
    const auto grid = TableFormulas::hasMergedCells(table) ? std::nullopt : TabularText::range(text, spreadsheet);
    if (grid) {
        qsizetype widest = 0;
        for (const QStringList &row : *grid)
            widest = std::max(widest, row.size());
        auto pasted = finishedPaste(TabularText::pasting(table, *grid, state.row, state.gridColumn), conventions);
        if (pasted) {
            result.kind = CellPasteResult::Kind::pasteTable;
            result.table = std::move(pasted);
            // The cut is judged by where the grid would end: 5 rows pasted at row 998 reach 1003,
            // beyond 1,000, so `cut` is set although the paste succeeds.
            result.cut = state.row + qsizetype(grid->size()) > TabularText::maxRows
                || state.gridColumn + widest > TabularText::maxColumns;
            return result;
        }
    }
    // Also reached when a grid was read but its table was refused. The text goes in untrimmed,
    // with its line breaks.
    result.kind = CellPasteResult::Kind::insertText;
    result.text = text;
    return result;
}

} // namespace tovra
