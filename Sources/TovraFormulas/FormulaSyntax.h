// The vocabulary of table formulas (references, error codes, operators, tokens, syntax
// trees) and the tokenizer and parser that turn a formula text into a tree. Pure value
// code: every function may run on any thread at the same time.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra {

// Positions inside a formula count Unicode scalars of its body (the text after "=").
using FormulaScalars = std::u32string;

enum class FormulaDialect {
    canonical,    // "." decimal point; "," and ";" separate arguments
    decimalComma, // "," before a digit inside a number is the decimal separator
};

enum class FormulaErrorCode {
    divisionByZero,
    reference,
    name,
    value,
    number,
    notAvailable,
    cycle,
    syntax,
};

namespace FormulaErrorCodes {
inline constexpr std::array<FormulaErrorCode, 8> allCases{
    FormulaErrorCode::divisionByZero, FormulaErrorCode::reference, FormulaErrorCode::name,
    FormulaErrorCode::value,          FormulaErrorCode::number,    FormulaErrorCode::notAvailable,
    FormulaErrorCode::cycle,          FormulaErrorCode::syntax};
// The shown text of a code ("#DIV/0!").
QString rawValue(FormulaErrorCode code);
// The code whose text equals `text` exactly (case-sensitive).
std::optional<FormulaErrorCode> fromRawValue(const QString &text);
} // namespace FormulaErrorCodes

enum class FormulaOperator {
    plus,
    minus,
    times,
    divide,
    power,
    concat,
    equal,
    notEqual,
    less,
    greater,
    lessOrEqual,
    greaterOrEqual,
    percent,
};

namespace FormulaOperators {
QString rawValue(FormulaOperator op);
std::optional<FormulaOperator> fromRawValue(const QString &text);
// Infix precedence level 1 (comparisons) to 5 ("^"); 0 for "%".
int level(FormulaOperator op);
} // namespace FormulaOperators

struct FormulaCellRef {
    int row = 0; // 0-based
    int col = 0; // 0-based
    bool rowAbsolute = false;
    bool colAbsolute = false;

    QString name() const; // "B3", "$A$1"
    bool operator==(const FormulaCellRef &) const = default;
};

struct FormulaColumnRef {
    int col = 0;
    bool absolute = false;

    QString name() const; // "C", "$AB"
    bool operator==(const FormulaColumnRef &) const = default;
};

namespace FormulaAddress {
inline constexpr int maxRows = 1048576;
inline constexpr int maxColumns = 16384;
// Bijective base 26: 0 is "A", 16383 is "XFD"; "" for a negative index.
QString columnName(int index);
// 1 to 3 ASCII letters of either case to a 0-based column; -1 otherwise or past "XFD".
int columnIndex(std::u32string_view letters);
int columnIndex(const QString &letters);
bool isInSheet(int row, int col);
struct RowCol {
    int row;
    int col;
    bool operator==(const RowCol &) const = default;
};
// A plain name without "$" ("b12" gives row 11, column 1).
std::optional<RowCol> parseCellName(const QString &name);
} // namespace FormulaAddress

struct FormulaToken {
    enum class Kind {
        number,
        string,
        error,
        boolean,
        cell,
        name,
        function,
        op,
        open,
        close,
        separator,
        colon,
        space,
    };
    Kind kind = Kind::space;
    int start = 0;
    int end = 0; // exclusive
    // Payloads, by kind.
    double number = 0;
    QString text; // string value, name or function name (upper-cased)
    FormulaErrorCode error = FormulaErrorCode::syntax;
    bool boolean = false;
    FormulaCellRef cell;
    int column = -1;       // name: its column when it reads as a column reference
    bool absolute = false; // name: the column reference had a "$"
    FormulaOperator op = FormulaOperator::plus;

    bool operator==(const FormulaToken &) const = default;
};

// The syntax tree of a formula.
struct FormulaNode {
    enum class Kind {
        number,
        string,
        boolean,
        error,
        cell,
        range,
        columns,
        name,
        unary,
        percent,
        chain,
        call,
        paren,
        missing,
    };
    Kind kind = Kind::missing;
    double number = 0;
    QString text; // string, name, call name
    bool boolean = false;
    FormulaErrorCode error = FormulaErrorCode::syntax;
    FormulaCellRef cell;  // cell, range (first corner)
    FormulaCellRef cell2; // range (second corner)
    FormulaColumnRef column;
    FormulaColumnRef column2;
    int start = 0; // references: body positions
    int end = 0;
    FormulaOperator op = FormulaOperator::plus;     // unary
    std::vector<FormulaNode> children;              // unary, percent, paren: one; chain: head and operands; call: arguments
    std::vector<FormulaOperator> ops;               // chain: one operator per part

    static FormulaNode makeNumber(double x);
    static FormulaNode makeString(QString s);
    static FormulaNode makeBoolean(bool b);
    static FormulaNode makeError(FormulaErrorCode code);
    static FormulaNode makeCell(FormulaCellRef ref, int start, int end);
    static FormulaNode makeRange(FormulaCellRef a, FormulaCellRef b, int start, int end);
    static FormulaNode makeColumns(FormulaColumnRef a, FormulaColumnRef b, int start, int end);
    static FormulaNode makeName(QString n);
    static FormulaNode makeUnary(FormulaOperator op, FormulaNode x);
    static FormulaNode makePercent(FormulaNode x);
    static FormulaNode makeCall(QString name, std::vector<FormulaNode> args);
    static FormulaNode makeParen(FormulaNode x);

    // The node with every enclosing paren removed.
    const FormulaNode &unwrapped() const;
    bool isReference() const { return kind == Kind::cell || kind == Kind::range || kind == Kind::columns; }
    // Chain parts: operator and operand i (0-based).
    int partCount() const { return int(ops.size()); }
    const FormulaNode &head() const { return children.front(); }
    const FormulaNode &operand(int i) const { return children[size_t(i) + 1]; }

    bool operator==(const FormulaNode &other) const;
};

struct ParsedFormula {
    FormulaScalars body;
    std::vector<FormulaToken> tokens;
    FormulaNode node;
};

// A formula that cannot be read: an English message and a body position.
struct FormulaSyntaxError : AppError {
    QString message;
    int position = 0;
    FormulaSyntaxError(QString m, int p) : message(std::move(m)), position(p) {}
    const char *what() const noexcept override { return "FormulaSyntaxError"; }
    QString userText() const override { return message; }
    bool operator==(const FormulaSyntaxError &o) const { return message == o.message && position == o.position; }
};

namespace FormulaSyntax {
// Throws FormulaSyntaxError.
std::vector<FormulaToken> tokenize(const FormulaScalars &body, FormulaDialect dialect);
bool isFunctionName(std::u32string_view scalars);
std::optional<FormulaCellRef> matchCell(std::u32string_view scalars);
struct ColumnMatch {
    int col;
    bool absolute;
};
ColumnMatch matchColumn(std::u32string_view scalars);
} // namespace FormulaSyntax

namespace Formulas {
// The deepest nesting of parentheses, calls, prefixes and percents.
inline constexpr int maxDepth = 32;
// Throws FormulaSyntaxError.
ParsedFormula parse(const QString &text, FormulaDialect dialect);
// Whether a text may be stored as a cell's formula (length, "=", no control characters).
bool isValidAttribute(const QString &text);

// Helpers shared by the formula code.
FormulaScalars scalars(const QString &text);
QString fromScalars(std::u32string_view scalars);
} // namespace Formulas

} // namespace tovra
