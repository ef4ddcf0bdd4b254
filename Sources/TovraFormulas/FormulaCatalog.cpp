/*
 * Holds the help texts for the formula functions and renders them in the user's conventions. The
 * texts sit in one table, built on first use and shared read-only afterwards. Lookups go through
 * `functionInfo`, which ignores case; `signature` and `example` build on it and return nothing for
 * an unknown name. Signatures are assembled from the argument names, while examples are stored in
 * one fixed notation and converted on request. The formula editor uses the same lookup for its
 * completion and argument tips.
 */
#include "TovraFormulas/FormulaCatalog.h"

#include "TovraFormulas/FormulaEvaluator.h"
#include "TovraFormulas/FormulaRewrite.h"

#include <initializer_list>

namespace tovra {

namespace {

// One row of the source table below. `arguments` does not own its strings: an initializer list
// only refers to an array that lives as long as `entries`, so a row must not be kept beyond the
// building function. The loop copies everything into `QString`s for that reason.
struct Entry {
    const char16_t *name;
    std::initializer_list<const char16_t *> arguments;
    bool repeats;
    const char16_t *summary;
    const char16_t *example;
};

} // namespace

const QHash<QString, FormulaFunctionInfo> &Formulas::catalog()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the table is const afterwards, so readers need no lock. The returned reference stays valid
    // until the program's static objects are destroyed.
    static const QHash<QString, FormulaFunctionInfo> table = [] {
        // Names must be in capitals, since lookups capitalise what they are given and a lower-case
        // entry would never be found. Examples must use ";" between arguments and a decimal comma,
        // because `example` reads them that way. Square brackets around an argument are plain text
        // that appears in the signature as written.
        const Entry entries[] = {
        {u"SUM", {u"number1", u"[number2]"}, true, u"Adds numbers.", u"=SUM(B2:B5)"},
        {u"AVERAGE", {u"number1", u"[number2]"}, true, u"The average of numbers.", u"=AVERAGE(B2:B5)"},
        {u"MIN", {u"number1", u"[number2]"}, true, u"The smallest number.", u"=MIN(B2:B5)"},
        {u"MAX", {u"number1", u"[number2]"}, true, u"The largest number.", u"=MAX(B2:B5)"},
        {u"PRODUCT", {u"number1", u"[number2]"}, true, u"Multiplies numbers.", u"=PRODUCT(B2;C2)"},
        {u"MEDIAN", {u"number1", u"[number2]"}, true, u"The middle number.", u"=MEDIAN(B2:B9)"},
        {u"COUNT", {u"value1", u"[value2]"}, true, u"Counts the numbers.", u"=COUNT(B2:B9)"},
        {u"COUNTA", {u"value1", u"[value2]"}, true, u"Counts the cells that aren’t empty.", u"=COUNTA(A2:A9)"},
        {u"COUNTBLANK", {u"range"}, false, u"Counts the empty cells.", u"=COUNTBLANK(B2:B9)"},
        {u"COUNTIF", {u"range", u"criteria"}, false, u"Counts the cells that meet a condition.", u"=COUNTIF(C2:C9;\"home\")"},
        {u"SUMIF", {u"range", u"criteria", u"[sum_range]"}, false, u"Adds the cells that meet a condition.", u"=SUMIF(C2:C9;\"home\";B2:B9)"},
        {u"AVERAGEIF", {u"range", u"criteria", u"[average_range]"}, false, u"The average of the cells that meet a condition.", u"=AVERAGEIF(B2:B9;\">0\")"},
        {u"ROUND", {u"number", u"num_digits"}, false, u"Rounds to a number of decimals.", u"=ROUND(B2;2)"},
        {u"ROUNDUP", {u"number", u"num_digits"}, false, u"Rounds away from zero.", u"=ROUNDUP(B2;0)"},
        {u"ROUNDDOWN", {u"number", u"num_digits"}, false, u"Rounds toward zero.", u"=ROUNDDOWN(B2;0)"},
        {u"TRUNC", {u"number", u"[num_digits]"}, false, u"Cuts off the decimals.", u"=TRUNC(B2)"},
        {u"INT", {u"number"}, false, u"Rounds down to a whole number.", u"=INT(B2)"},
        {u"ABS", {u"number"}, false, u"The number without its sign.", u"=ABS(B2)"},
        {u"SIGN", {u"number"}, false, u"1, 0 or -1, by the number’s sign.", u"=SIGN(B2)"},
        {u"SQRT", {u"number"}, false, u"The square root.", u"=SQRT(B2)"},
        {u"MOD", {u"number", u"divisor"}, false, u"The remainder after dividing.", u"=MOD(B2;7)"},
        {u"POWER", {u"number", u"power"}, false, u"A number to a power.", u"=POWER(B2;2)"},
        {u"PI", {}, false, u"π, 3.14159…", u"=PI()*B2^2"},
        {u"IF", {u"logical_test", u"value_if_true", u"[value_if_false]"}, false, u"One value when a condition holds, another when it doesn’t.", u"=IF(B2>100;\"high\";\"low\")"},
        {u"IFERROR", {u"value", u"value_if_error"}, false, u"A value, or another when it’s an error.", u"=IFERROR(B2/C2;0)"},
        {u"AND", {u"logical1", u"[logical2]"}, true, u"TRUE when all of them are true.", u"=AND(B2>0;C2>0)"},
        {u"OR", {u"logical1", u"[logical2]"}, true, u"TRUE when any of them is true.", u"=OR(B2>0;C2>0)"},
        {u"NOT", {u"logical"}, false, u"The opposite of TRUE or FALSE.", u"=NOT(B2>0)"},
        {u"TRUE", {}, false, u"The value TRUE.", u"=TRUE()"},
        {u"FALSE", {}, false, u"The value FALSE.", u"=FALSE()"},
        {u"ISBLANK", {u"value"}, false, u"TRUE when the cell is empty.", u"=ISBLANK(B2)"},
        {u"ISNUMBER", {u"value"}, false, u"TRUE when the value is a number.", u"=ISNUMBER(B2)"},
        {u"ISTEXT", {u"value"}, false, u"TRUE when the value is text.", u"=ISTEXT(B2)"},
        {u"ISERROR", {u"value"}, false, u"TRUE when the value is an error.", u"=ISERROR(B2)"},
        {u"CONCAT", {u"text1", u"[text2]"}, true, u"Joins texts.", u"=CONCAT(A2;\" \";B2)"},
        {u"CONCATENATE", {u"text1", u"[text2]"}, true, u"Joins texts.", u"=CONCATENATE(A2;\" \";B2)"},
        {u"TEXTJOIN", {u"delimiter", u"ignore_empty", u"text1", u"[text2]"}, true, u"Joins texts with a separator.", u"=TEXTJOIN(\", \";TRUE;A2:A9)"},
        {u"LEN", {u"text"}, false, u"The number of characters.", u"=LEN(A2)"},
        {u"UPPER", {u"text"}, false, u"The text in capitals.", u"=UPPER(A2)"},
        {u"LOWER", {u"text"}, false, u"The text in small letters.", u"=LOWER(A2)"},
        {u"TRIM", {u"text"}, false, u"The text without extra spaces.", u"=TRIM(A2)"},
        {u"LEFT", {u"text", u"[num_chars]"}, false, u"The first characters.", u"=LEFT(A2;3)"},
        {u"RIGHT", {u"text", u"[num_chars]"}, false, u"The last characters.", u"=RIGHT(A2;3)"},
        {u"MID", {u"text", u"start_num", u"num_chars"}, false, u"Characters from the middle.", u"=MID(A2;2;3)"},
        };
        QHash<QString, FormulaFunctionInfo> t;
        for (const Entry &e : entries) {
            FormulaFunctionInfo info;
            info.name = QString::fromUtf16(e.name);
            for (const char16_t *a : e.arguments)
                info.arguments.append(QString::fromUtf16(a));
            // `repeats` adds an ellipsis item after the listed arguments, both in `signature` and
            // in the editor's argument tip.
            info.repeats = e.repeats;
            info.summary = QString::fromUtf16(e.summary);
            info.example = QString::fromUtf16(e.example);
            // The name is the key, so a second entry with the same name would replace the first.
            t.insert(info.name, info);
        }
        return t;
    }();
    return table;
}

// The name is matched whole after capitalising: "sum" finds SUM, "su" finds nothing. The caller
// gets a copy.
std::optional<FormulaFunctionInfo> Formulas::functionInfo(const QString &name)
{
    const auto &t = catalog();
    const auto it = t.constFind(uppercased(name));
    if (it == t.constEnd())
        return std::nullopt;
    return *it;
}

// With a decimal comma, a comma between arguments would be ambiguous: "1,5" could be one number or
// two arguments. `FormulaEditing::argumentTip` makes the same choice with its own literals, so
// change both together.
QString Formulas::argumentSeparator(const FormulaConventions &conventions)
{
    return conventions.decimal == U',' ? QStringLiteral(";") : QStringLiteral(",");
}

// ROUND gives "ROUND(number; num_digits)" with a decimal comma and "ROUND(number, num_digits)"
// with a point. A repeating function ends in an ellipsis, as in "SUM(number1; [number2]; …)", and
// one without arguments gives "PI()".
std::optional<QString> Formulas::signature(const QString &name, const FormulaConventions &conventions)
{
    const auto info = functionInfo(name);
    if (!info)
        return std::nullopt;
    QStringList items = info->arguments;
    if (info->repeats)
        items.append(QStringLiteral("\u2026"));
    return info->name + QLatin1Char('(') + items.join(argumentSeparator(conventions) + QLatin1Char(' ')) + QLatin1Char(')');
}

std::optional<QString> Formulas::example(const QString &name, const FormulaConventions &conventions)
{
    const auto info = functionInfo(name);
    if (!info)
        return std::nullopt;
    // The stored notation is read with the Swedish conventions whatever the user's are, then
    // written out in the user's. Passing the user's conventions to the first step would misread
    // the ";" and decimal comma of the stored text.
    return localize(canonicalize(info->example, FormulaConventions::swedish()), conventions);
}

} // namespace tovra
