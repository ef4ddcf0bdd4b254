// Formula values (numbers with their display style, text, truth values, blanks and
// error values), the tree-walking evaluator with its 44 functions, and the value
// operations they share. Errors are values, never exceptions. Pure code: an evaluator
// is a short-lived value that any thread may use; the constant tables are built once.
#pragma once

#include "TovraFormulas/FormulaGrid.h"
#include "TovraFormulas/FormulaNumbers.h"
#include "TovraFormulas/FormulaSyntax.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

struct FormulaError {
    FormulaErrorCode code = FormulaErrorCode::syntax;
    std::optional<QString> detail; // one English sentence, or none for a bare error

    FormulaError() = default;
    FormulaError(FormulaErrorCode c, std::optional<QString> d = std::nullopt) : code(c), detail(std::move(d)) {}
    bool operator==(const FormulaError &) const = default;
};

struct FormulaValue {
    enum class Kind { number, text, boolean, blank, error };
    Kind kind = Kind::blank;
    double number = 0;                        // always finite, never -0
    FormulaStyleRef style;                    // number: how to show it; none for a plain number
    QString text;
    bool boolean = false;
    FormulaError error;

    // A number, or "#NUM!" when it is not finite; -0 becomes +0.
    static FormulaValue numeric(double x, FormulaStyleRef style = {});
    static FormulaValue makeText(QString s);
    static FormulaValue makeBoolean(bool b);
    static FormulaValue blank() { return {}; }
    static FormulaValue makeError(FormulaError e);
    static FormulaValue makeError(FormulaErrorCode code, std::optional<QString> detail = std::nullopt);

    bool isError() const { return kind == Kind::error; }
    bool operator==(const FormulaValue &other) const;
};

// A value or the error that stands in its place.
template <typename T>
struct FormulaResult {
    std::optional<T> value;
    FormulaError failure;

    static FormulaResult success(T v) { return FormulaResult{std::move(v), {}}; }
    static FormulaResult fail(FormulaError e) { return FormulaResult{std::nullopt, std::move(e)}; }
    explicit operator bool() const { return value.has_value(); }
    const T &operator*() const { return *value; }
    const T *operator->() const { return &*value; }
};

struct FormulaNumber {
    double value = 0;
    FormulaStyleRef style;
};

class FormulaEvaluator {
public:
    using CellReader = std::function<FormulaValue(int)>;
    using Implementation = FormulaValue (*)(const FormulaEvaluator &, const std::vector<FormulaNode> &);

    enum class Aggregate { sum, average, min, max, product, median };
    enum class Slice { left, right, mid };
    enum class Conditional { countIf, sumIf, averageIf };

    // The grid is borrowed and must outlive the evaluator.
    FormulaEvaluator(FormulaConventions conventions, const FormulaGrid &grid, CellReader valueOfCell)
        : conventions(conventions), grid(grid), valueOfCell(std::move(valueOfCell))
    {
    }

    FormulaConventions conventions;
    const FormulaGrid &grid;
    CellReader valueOfCell;

    FormulaValue evaluate(const FormulaNode &node) const;
    FormulaValue unary(FormulaOperator op, const FormulaNode &node) const;
    FormulaValue binary(FormulaOperator op, const FormulaValue &lhs, const FormulaValue &rhs) const;
    FormulaValue percent(const FormulaNode &node) const;
    FormulaValue call(const QString &name, const std::vector<FormulaNode> &args) const;
    FormulaResult<FormulaNumber> number(const FormulaNode &node) const;
    std::vector<FormulaValue> anchoredValues(const FormulaRegion &region) const;
    // Every slot of the region clamped to the grid, row by row; blank where no cell is anchored.
    std::vector<FormulaValue> positionalValues(const FormulaRegion &region) const;
    FormulaValue text(const QString &s) const;

    // Function implementations.
    struct Numbers {
        std::vector<double> values;
        std::vector<FormulaStyleRef> styles;
    };
    FormulaResult<Numbers> numbers(const std::vector<FormulaNode> &args) const;
    FormulaValue aggregate(const std::vector<FormulaNode> &args, Aggregate kind) const;
    FormulaValue count(const std::vector<FormulaNode> &args) const;
    FormulaValue countA(const std::vector<FormulaNode> &args) const;
    FormulaValue countBlank(const FormulaNode &node) const;
    FormulaValue round(const std::vector<FormulaNode> &args, FormulaDecimal::Rounding rounding) const;
    FormulaValue ifValue(const std::vector<FormulaNode> &args) const;
    FormulaValue logical(const std::vector<FormulaNode> &args, bool isAnd) const;
    FormulaValue concat(const std::vector<FormulaNode> &args) const;
    FormulaValue textJoin(const std::vector<FormulaNode> &args) const;
    FormulaValue slice(const std::vector<FormulaNode> &args, Slice kind) const;
    FormulaValue conditional(const std::vector<FormulaNode> &args, Conditional kind) const;
    // The text form of a value (numbers in general notation); nothing for an error.
    std::optional<QString> textForm(const FormulaValue &value) const;

    static const QHash<QString, Implementation> &implementations();
};

namespace Formulas {

struct FunctionSpec {
    int min = 0;
    int max = 0; // 255: open-ended
};

inline constexpr int maxTextLength = 32767;

const QHash<QString, FunctionSpec> &functions();
const QStringList &functionNames(); // ascending

FormulaResult<FormulaNumber> toNumber(const FormulaValue &value, const FormulaConventions &conventions);
FormulaResult<bool> toBoolean(const FormulaValue &value);
int compare(const FormulaValue &a, const FormulaValue &b);
int compareNumbers(double a, double b);
int compareScalars(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b);
double add(double a, double b);
FormulaValue power(double base, double exponent);
double round(double x, double places, FormulaDecimal::Rounding rounding);
FormulaStyleRef mergeStyles(const std::vector<FormulaStyleRef> &styles);
QString display(const FormulaValue &value, const FormulaConventions &conventions);
// Per-scalar full case mapping, without locale or context.
QString uppercased(const QString &s);
QString lowercased(const QString &s);
std::vector<uint32_t> scalarValues(const QString &s);
// Nil when every call and name of the tree is sound.
std::optional<FormulaError> check(const FormulaNode &node);

using Criterion = std::function<bool(const FormulaValue &)>;
FormulaResult<Criterion> criteria(const FormulaValue &value, const FormulaConventions &conventions);
bool wildcardMatch(const std::vector<uint32_t> &text, const std::vector<uint32_t> &pattern);

// The detail of text that is no number: "\"12a\" is not a number".
QString notANumber(const QString &text);

} // namespace Formulas

} // namespace tovra
