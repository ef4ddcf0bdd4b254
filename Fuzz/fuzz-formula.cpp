// Formulas: each line of the input is a cell of a small table (a line starting with "="
// is a formula), parsed in both dialects and recomputed with the English conventions.
#include "FuzzSupport.h"

#include "TovraFormulas/FormulaEvaluator.h"
#include "TovraFormulas/FormulaGrid.h"
#include "TovraFormulas/FormulaNumbers.h"
#include "TovraFormulas/FormulaRecompute.h"
#include "TovraFormulas/FormulaSyntax.h"

#include <QtCore/QStringList>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 16)
        return 0;
    FormulaInput rows;
    std::vector<FormulaCellInput> row;
    for (const QString &line : lines) {
        FormulaCellInput cell;
        if (line.startsWith(QLatin1Char('='))) {
            cell.formula = line;
            for (const FormulaDialect dialect : {FormulaDialect::canonical, FormulaDialect::decimalComma}) {
                try {
                    (void)Formulas::parse(line, dialect);
                } catch (const FormulaSyntaxError &) {
                }
            }
        } else {
            cell.text = line;
        }
        row.push_back(cell);
        if (row.size() == 4) {
            rows.push_back(std::move(row));
            row.clear();
        }
    }
    if (!row.empty())
        rows.push_back(std::move(row));
    for (const FormulaCellResult &result : Formulas::recompute(rows, FormulaConventions::english()))
        (void)Formulas::display(result.value, FormulaConventions::english());
    return 0;
}
