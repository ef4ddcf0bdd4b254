/*
 * Turns a parsed formula tree into an English phrase and joins it with a cell's header, value or
 * error into one label. describe() parses canonical text and hands the root node to spoken(),
 * which calls itself on child nodes and takes its words from the lookup tables.
 * accessibilityLabel() sits on top: it uses explain() when the cell has an error and describe()
 * otherwise. The tables are function-local statics, built on first use and not changed afterwards,
 * so the returned references stay valid.
 */
#include "TovraFormulas/FormulaSpoken.h"

#include <QtCore/QStringList>

namespace tovra {

const QHash<FormulaErrorCode, QString> &Formulas::explanations()
{
    // explain() reads this with value(), which yields an empty string for a code without an entry,
    // so a new error code needs a sentence here too.
    static const QHash<FormulaErrorCode, QString> table{
        {FormulaErrorCode::divisionByZero, QStringLiteral("The formula divides by zero (or by an empty cell).")},
        {FormulaErrorCode::reference, QStringLiteral("The formula refers to a cell that was deleted.")},
        {FormulaErrorCode::name, QStringLiteral("The formula uses a function or name TovraNotes doesn\u2019t know.")},
        {FormulaErrorCode::value, QStringLiteral("A value has the wrong type, like text where a number is needed.")},
        {FormulaErrorCode::number,
         QStringLiteral("The result isn\u2019t a number TovraNotes can show (too large, or not defined).")},
        {FormulaErrorCode::notAvailable, QStringLiteral("A value isn\u2019t available.")},
        {FormulaErrorCode::cycle, QStringLiteral("The formula refers to its own cell, directly or through other cells.")},
        {FormulaErrorCode::syntax, QStringLiteral("The formula can\u2019t be read.")},
    };
    return table;
}

const QHash<QString, QString> &Formulas::spokenFunctions()
{
    // Keys are uppercase, as the tokenizer stores function names in call nodes. A function without
    // an entry is still read out, because spoken() falls back to its lowercased name.
    static const QHash<QString, QString> table = [] {
        const char *pairs[][2] = {
            {"SUM", "sum"},           {"AVERAGE", "average"},         {"MIN", "minimum"},
            {"MAX", "maximum"},       {"COUNT", "count"},             {"COUNTA", "count of values"},
            {"COUNTBLANK", "count of blanks"}, {"COUNTIF", "count if"}, {"SUMIF", "sum if"},
            {"AVERAGEIF", "average if"}, {"PRODUCT", "product"},      {"MEDIAN", "median"},
            {"ROUND", "round"},       {"ROUNDUP", "round up"},        {"ROUNDDOWN", "round down"},
            {"TRUNC", "truncate"},    {"INT", "integer"},             {"ABS", "absolute value"},
            {"SIGN", "sign"},         {"SQRT", "square root"},        {"MOD", "remainder"},
            {"POWER", "power"},       {"IF", "if"},                   {"IFERROR", "if error"},
            {"AND", "and"},           {"OR", "or"},                   {"NOT", "not"},
            {"TRUE", "true"},         {"FALSE", "false"},             {"ISBLANK", "is blank"},
            {"ISNUMBER", "is number"}, {"ISTEXT", "is text"},         {"ISERROR", "is error"},
            {"CONCAT", "join"},       {"CONCATENATE", "join"},        {"TEXTJOIN", "join with separator"},
            {"LEN", "length"},        {"UPPER", "uppercase"},         {"LOWER", "lowercase"},
            {"TRIM", "trim"},         {"LEFT", "left"},               {"RIGHT", "right"},
            {"MID", "middle"},        {"PI", "pi"},
        };
        QHash<QString, QString> t;
        for (const auto &p : pairs)
            t.insert(QString::fromLatin1(p[0]), QString::fromLatin1(p[1]));
        return t;
    }();
    return table;
}

const QHash<FormulaOperator, QString> &Formulas::spokenOperators()
{
    // Covers the operators that can stand in a chain. Percent has no entry because the parser
    // gives it a node kind of its own and never puts it in ops.
    static const QHash<FormulaOperator, QString> table{
        {FormulaOperator::plus, QStringLiteral("plus")},
        {FormulaOperator::minus, QStringLiteral("minus")},
        {FormulaOperator::times, QStringLiteral("times")},
        {FormulaOperator::divide, QStringLiteral("divided by")},
        {FormulaOperator::power, QStringLiteral("to the power of")},
        {FormulaOperator::concat, QStringLiteral("joined with")},
        {FormulaOperator::equal, QStringLiteral("equals")},
        {FormulaOperator::notEqual, QStringLiteral("is not equal to")},
        {FormulaOperator::less, QStringLiteral("is less than")},
        {FormulaOperator::greater, QStringLiteral("is greater than")},
        {FormulaOperator::lessOrEqual, QStringLiteral("is at most")},
        {FormulaOperator::greaterOrEqual, QStringLiteral("is at least")},
    };
    return table;
}

QString Formulas::explain(const FormulaError &error)
{
    QString text = explanations().value(error.code);
    // The detail becomes a sentence of its own: with detail X the text ends in " X.", so the
    // detail should come without a final period. A null or empty detail adds nothing.
    if (error.detail && !error.detail->isEmpty())
        text += QLatin1Char(' ') + *error.detail + QLatin1Char('.');
    return text;
}

namespace {

QString plainCell(const FormulaCellRef &ref)
{
    // Leaves out the $ marks, which do not change the cell that is meant. Row 2 and column 1 give
    // B3, as stored indexes start at 0.
    return FormulaAddress::columnName(ref.col) + QString::number(ref.row + 1);
}

QString list(const QStringList &items)
{
    // Needs at least one item, since back() must not be called on an empty list; spoken() returns
    // earlier for a call without arguments. Three items read "a, b and c".
    if (items.size() == 1)
        return items.front();
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.back();
}

} // namespace

QString Formulas::spoken(const FormulaNode &node)
{
    using K = FormulaNode::Kind;
    switch (node.kind) {
    // The English conventions are fixed, so the number fits the English words around it.
    case K::number: return FormulaNumbers::general(node.number, FormulaConventions::english(), false);
    case K::string: return QLatin1Char('"') + node.text + QLatin1Char('"');
    case K::boolean: return node.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case K::error: return FormulaErrorCodes::rawValue(node.error);
    case K::cell: return plainCell(node.cell);
    case K::range: return plainCell(node.cell) + QStringLiteral(" to ") + plainCell(node.cell2);
    case K::columns:
        if (node.column.col == node.column2.col)
            return QStringLiteral("column ") + FormulaAddress::columnName(node.column.col);
        return QStringLiteral("columns ") + FormulaAddress::columnName(node.column.col) + QStringLiteral(" to ")
            + FormulaAddress::columnName(node.column2.col);
    case K::name: return node.text;
    // A plus sign is not spoken, so +A1 reads "A1" while -A1 reads "minus A1".
    case K::unary:
        return node.op == FormulaOperator::minus ? QStringLiteral("minus ") + spoken(node.children.front())
                                                 : spoken(node.children.front());
    case K::percent: return spoken(node.children.front()) + QStringLiteral(" percent");
    // A chain is a head followed by pairs of operator and operand. 1+2*3 has the head 1 and one
    // part, itself a chain, and reads "1 plus 2 times 3"; grouping is heard only where the formula
    // has parentheses.
    case K::chain: {
        QString s = spoken(node.head());
        for (int i = 0; i < node.partCount(); ++i)
            s += QLatin1Char(' ') + spokenOperators().value(node.ops[size_t(i)]) + QLatin1Char(' ') + spoken(node.operand(i));
        return s;
    }
    case K::call: {
        const auto &args = node.children;
        // IF(A1>B1,A1,B1) reads "if A1 is greater than B1 then A1 else B1". An IF with a single
        // argument takes the general path below.
        if (node.text == QLatin1String("IF") && args.size() >= 2) {
            QString s = QStringLiteral("if ") + spoken(args[0]) + QStringLiteral(" then ") + spoken(args[1]);
            if (args.size() >= 3)
                s += QStringLiteral(" else ") + spoken(args[2]);
            return s;
        }
        // SUM(A1:A3,B1) reads "sum of A1 to A3 and B1", and PI() is just "pi".
        const QString word = spokenFunctions().value(node.text, node.text.toLower());
        if (args.empty())
            return word;
        QStringList items;
        for (const FormulaNode &a : args)
            items.append(spoken(a));
        return word + QStringLiteral(" of ") + list(items);
    }
    case K::paren: return QLatin1Char('(') + spoken(node.children.front()) + QLatin1Char(')');
    case K::missing: return QStringLiteral("nothing");
    }
    return QString();
}

QString Formulas::describe(const QString &formula)
{
    try {
        // The depth limit in parse() also bounds the recursion of spoken(). Only syntax errors are
        // caught; other exceptions pass through.
        return spoken(parse(formula, FormulaDialect::canonical).node);
    } catch (const FormulaSyntaxError &) {
        return formula;
    }
}

QString FormulaEditing::accessibilityLabel(const std::optional<QString> &header, const QString &value,
                                           const QString &formula, const std::optional<FormulaError> &error)
{
    QStringList parts;
    if (header && !header->isEmpty())
        parts.append(*header);
    // An error replaces both value and formula. Without one, header Total, value 12 and
    // =SUM(A1:A3) give "Total, 12, formula: sum of A1 to A3".
    if (error) {
        parts.append(QStringLiteral("error: ") + Formulas::explain(*error));
    } else {
        parts.append(value.isEmpty() ? QStringLiteral("empty") : value);
        parts.append(QStringLiteral("formula: ") + Formulas::describe(formula));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace tovra
