// Helpers of the formula tests: a compact dump of syntax trees and small table builders.
#pragma once

#include "TovraFormulas/FormulaEvaluator.h"
#include "TovraFormulas/FormulaGrid.h"
#include "TovraFormulas/FormulaNumbers.h"
#include "TovraFormulas/FormulaRecompute.h"
#include "TovraFormulas/FormulaSyntax.h"

#include <QtCore/QStringList>

#include <ostream>
#include <string>

// Readable QString values in test failures come from the shared test printers.
#include "../Support/QtPrinters.h"

namespace tovra {

namespace test {

inline QString dump(const FormulaNode &n)
{
    using K = FormulaNode::Kind;
    switch (n.kind) {
    case K::number: return FormulaNumbers::general(n.number, FormulaConventions::english(), false);
    case K::string: return QLatin1Char('"') + n.text + QLatin1Char('"');
    case K::boolean: return n.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case K::error: return FormulaErrorCodes::rawValue(n.error);
    case K::cell: return n.cell.name();
    case K::range: return n.cell.name() + QLatin1Char(':') + n.cell2.name();
    case K::columns: return n.column.name() + QLatin1Char(':') + n.column2.name();
    case K::name: return QStringLiteral("name:") + n.text;
    case K::unary: return QStringLiteral("u") + FormulaOperators::rawValue(n.op) + QLatin1Char('(') + dump(n.children[0]) + QLatin1Char(')');
    case K::percent: return QStringLiteral("pct(") + dump(n.children[0]) + QLatin1Char(')');
    case K::chain: {
        QStringList parts;
        for (int i = 0; i < n.partCount(); ++i)
            parts << FormulaOperators::rawValue(n.ops[size_t(i)]) + dump(n.operand(i));
        return QStringLiteral("chain(") + dump(n.head()) + QStringLiteral(",[") + parts.join(QLatin1Char(',')) + QStringLiteral("])");
    }
    case K::call: {
        QStringList args;
        for (const auto &a : n.children)
            args << dump(a);
        return n.text + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    case K::paren: return QLatin1Char('(') + dump(n.children[0]) + QLatin1Char(')');
    case K::missing: return QStringLiteral("_");
    }
    return {};
}

// Parses and dumps; a syntax error dumps as "!message@position".
inline QString parsed(const QString &text, FormulaDialect dialect = FormulaDialect::canonical)
{
    try {
        return dump(Formulas::parse(text, dialect).node);
    } catch (const FormulaSyntaxError &e) {
        return QLatin1Char('!') + e.message + QLatin1Char('@') + QString::number(e.position);
    }
}

// A table of plain cells (texts starting with "=" become formulas).
inline FormulaInput table(const std::vector<std::vector<QString>> &rows)
{
    FormulaInput out;
    for (const auto &row : rows) {
        std::vector<FormulaCellInput> r;
        for (const QString &t : row) {
            FormulaCellInput c;
            if (t.startsWith(QLatin1Char('=')))
                c.formula = t;
            else
                c.text = t;
            r.push_back(c);
        }
        out.push_back(r);
    }
    return out;
}

// Evaluates one formula placed in a fresh cell below the given rows and returns its value.
inline FormulaValue evaluateIn(const std::vector<std::vector<QString>> &rows, const QString &formula,
                               const FormulaConventions &conventions = FormulaConventions::english())
{
    FormulaInput input = table(rows);
    FormulaCellInput f;
    f.formula = formula;
    input.push_back({f});
    const auto results = Formulas::recompute(input, conventions);
    return results.back().value;
}

inline QString shown(const FormulaValue &v, const FormulaConventions &c = FormulaConventions::english())
{
    if (v.isError())
        return FormulaErrorCodes::rawValue(v.error.code) + (v.error.detail ? QLatin1Char(' ') + *v.error.detail : QString());
    if (v.kind == FormulaValue::Kind::text)
        return QLatin1Char('\'') + v.text; // texts are marked to tell them from numbers
    return Formulas::display(v, c);
}

} // namespace test
} // namespace tovra
