// The paste chain of a table cell: the input split at two NUL bytes into the fragment, HTML
// and plain text the clipboard offers, decided over a small table with and without a formula
// being typed and a remembered copy. The result keeps the table's limits and every formula it
// stores parses.
#include "FuzzSupport.h"

#include "TovraFormulas/CellPaste.h"
#include "TovraFormulas/FormulaSyntax.h"
#include "TovraText/FragmentCodec.h"

using namespace tovra;

namespace {

TableData cellPasteFuzzTable()
{
    TableData table = TableData::empty(3, 3);
    table.rows[0][0] = TableCell::withText(QStringLiteral("2"));
    table.rows[1][1].formula = QStringLiteral("=A1*2");
    return TableFormulas::recomputingFormulas(std::move(table), FormulaConventions::english());
}

void checkCellPasteResult(const CellPasteResult &result)
{
    if (result.kind != CellPasteResult::Kind::pasteTable)
        return;
    FUZZ_CHECK(result.table.has_value());
    FUZZ_CHECK(std::int64_t(result.table->rows.size()) <= TableData::maxRows);
    FUZZ_CHECK(result.table->columnCount() <= TableData::maxColumns);
    for (const auto &row : result.table->rows)
        for (const TableCell &cell : row)
            if (cell.formula) {
                bool parses = true;
                try {
                    (void)Formulas::parse(*cell.formula, FormulaDialect::canonical);
                } catch (const FormulaSyntaxError &) {
                    parses = false;
                }
                FUZZ_CHECK(parses);
            }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QList<QByteArray> parts = input.split('\0');
    CellPasteOffer offer;
    if (!parts.value(0).isEmpty())
        if (auto fragment = FragmentCodec::decode(parts.value(0)))
            offer.fragment = std::move(fragment->blocks);
    if (parts.size() > 1) {
        offer.html = QString::fromUtf8(parts.value(1));
        offer.types << QStringLiteral("text/html");
    }
    if (parts.size() > 2) {
        offer.text = QString::fromUtf8(parts.value(2));
        offer.types << QStringLiteral("text/plain");
    }
    static const TableData table = cellPasteFuzzTable();
    for (int variant = 0; variant < 4; ++variant) {
        CellPasteState state;
        state.row = state.gridRow = variant % 3;
        state.index = state.gridColumn = (variant + 1) % 3;
        state.formulaSession = variant == 3;
        state.wholeSelected = variant != 1;
        if (variant == 2)
            state.remembered = CopiedTableCells{{{table.rows[1][1]}}, 1, 1};
        checkCellPasteResult(CellPaste::decide(offer, state, table, FormulaConventions::english()));
    }
    return 0;
}
