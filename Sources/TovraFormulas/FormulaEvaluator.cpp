/*
 * Walks a parsed formula tree and computes its value, together with the rules for converting,
 * comparing, rounding and styling values. Formulas::check goes over a tree without needing a grid
 * and reports unknown names and wrong argument counts; FormulaEvaluator::evaluate then reads cells
 * from the grid and recurses through unary, binary, percent and call. Failures travel as error
 * values, or as failed results that the evaluator turns into error values, not as exceptions.
 * Operator arithmetic ends in FormulaValue::numeric, so overflow is caught in one place. The
 * function table and the sorted name list are built on first use and then only read.
 */
#include "TovraFormulas/FormulaEvaluator.h"

#include <cmath>

namespace tovra {

// ---- values

FormulaValue FormulaValue::numeric(double x, FormulaStyleRef style)
{
    // Callers may pass an overflowed result without testing it: 1e308 * 10 is infinite in a double
    // and becomes a number error here. A number value made this way is therefore finite, which
    // compareNumbers relies on.
    if (!std::isfinite(x))
        return makeError(FormulaErrorCode::number);
    FormulaValue v;
    v.kind = Kind::number;
    // Negative zero compares equal to 0, so this replaces it with plain 0.0 and no later step can
    // meet a signed zero.
    v.number = x == 0 ? 0.0 : x;
    v.style = style;
    return v;
}

FormulaValue FormulaValue::makeText(QString s)
{
    FormulaValue v;
    v.kind = Kind::text;
    v.text = std::move(s);
    return v;
}

FormulaValue FormulaValue::makeBoolean(bool b)
{
    FormulaValue v;
    v.kind = Kind::boolean;
    v.boolean = b;
    return v;
}

FormulaValue FormulaValue::makeError(FormulaError e)
{
    FormulaValue v;
    v.kind = Kind::error;
    v.error = std::move(e);
    return v;
}

FormulaValue FormulaValue::makeError(FormulaErrorCode code, std::optional<QString> detail)
{
    return makeError(FormulaError(code, std::move(detail)));
}

// Strict identity, unlike Formulas::compare: kinds must match, text is case-sensitive, and numbers
// must agree exactly and carry the same style. A blank does not equal 0 or empty text here, though
// compare treats them as equal.
bool FormulaValue::operator==(const FormulaValue &o) const
{
    if (kind != o.kind)
        return false;
    switch (kind) {
    case Kind::number: return number == o.number && style == o.style;
    case Kind::text: return text == o.text;
    case Kind::boolean: return boolean == o.boolean;
    case Kind::blank: return true;
    case Kind::error: return error == o.error;
    }
    return false;
}

// ---- shared operations

QString Formulas::notANumber(const QString &text)
{
    return QStringLiteral("\"") + text + QStringLiteral("\" is not a number");
}

// Only a number value brings a style along. Text that parses, booleans (1 or 0) and blanks (0)
// give unstyled numbers, and an error value passes through as the failure, so its code and detail
// survive.
FormulaResult<FormulaNumber> Formulas::toNumber(const FormulaValue &value, const FormulaConventions &conventions)
{
    using R = FormulaResult<FormulaNumber>;
    switch (value.kind) {
    case FormulaValue::Kind::number: return R::success({value.number, value.style});
    case FormulaValue::Kind::text: {
        if (auto p = FormulaNumbers::parse(value.text, conventions))
            return R::success({p->value, std::nullopt});
        return R::fail(FormulaError(FormulaErrorCode::value, notANumber(value.text)));
    }
    case FormulaValue::Kind::boolean: return R::success({value.boolean ? 1.0 : 0.0, std::nullopt});
    case FormulaValue::Kind::blank: return R::success({0.0, std::nullopt});
    case FormulaValue::Kind::error: return R::fail(value.error);
    }
    return R::fail(FormulaError(FormulaErrorCode::value));
}

// Text must spell TRUE or FALSE in any letter case and is not tried as a number, so the number 1
// is true while the text "1" fails. Blank counts as false.
FormulaResult<bool> Formulas::toBoolean(const FormulaValue &value)
{
    using R = FormulaResult<bool>;
    switch (value.kind) {
    case FormulaValue::Kind::boolean: return R::success(value.boolean);
    case FormulaValue::Kind::number: return R::success(value.number != 0);
    case FormulaValue::Kind::blank: return R::success(false);
    case FormulaValue::Kind::text: {
        const QString upper = uppercased(value.text);
        if (upper == QLatin1String("TRUE"))
            return R::success(true);
        if (upper == QLatin1String("FALSE"))
            return R::success(false);
        return R::fail(FormulaError(FormulaErrorCode::value,
                                    QStringLiteral("\"") + value.text + QStringLiteral("\" is not TRUE or FALSE")));
    }
    case FormulaValue::Kind::error: return R::fail(value.error);
    }
    return R::fail(FormulaError(FormulaErrorCode::value));
}

int Formulas::compareNumbers(double a, double b)
{
    if (std::isfinite(a) && a != 0)
        a = FormulaNumbers::round15(a);
    if (std::isfinite(b) && b != 0)
        b = FormulaNumbers::round15(b);
    if (a == b)
        return 0;
    return a < b ? -1 : 1;
}

// The first differing element decides; if there is none, the shorter sequence sorts first, so "ab"
// comes before "abc".
int Formulas::compareScalars(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Text is compared by code point because UTF-16 order differs: U+1F600 starts with the unit D83D
// and would sort below U+FF01, although its code point is higher.
std::vector<uint32_t> Formulas::scalarValues(const QString &s)
{
    const FormulaScalars sc = scalars(s);
    return std::vector<uint32_t>(sc.begin(), sc.end());
}

// Gives the order behind all six comparison operators: numbers before text, text before booleans,
// errors last. Text ignores letter case. The result is -1, 0 or 1.
int Formulas::compare(const FormulaValue &a0, const FormulaValue &b0)
{
    using K = FormulaValue::Kind;
    // A blank takes the empty value of the other side's kind, so a blank cell equals 0, empty text
    // and FALSE alike.
    auto emptyOf = [](const FormulaValue &other) {
        if (other.kind == K::boolean)
            return FormulaValue::makeBoolean(false);
        if (other.kind == K::text)
            return FormulaValue::makeText(QString());
        return FormulaValue::numeric(0);
    };
    // Both lines look at the original arguments. Two blanks thus each become 0 and compare equal.
    const FormulaValue a = a0.kind == K::blank ? emptyOf(b0) : a0;
    const FormulaValue b = b0.kind == K::blank ? emptyOf(a0) : b0;
    auto rank = [](K k) {
        switch (k) {
        case K::number: return 0;
        case K::text: return 1;
        case K::boolean: return 2;
        default: return 3;
        }
    };
    // Different kinds are ranked, never converted: the number 5 is less than the text "5", so
    // testing them for equality gives FALSE.
    if (a.kind != b.kind) {
        const int ra = rank(a.kind);
        const int rb = rank(b.kind);
        return ra == rb ? 0 : (ra < rb ? -1 : 1);
    }
    switch (a.kind) {
    case K::number: return compareNumbers(a.number, b.number);
    case K::text: return compareScalars(scalarValues(lowercased(a.text)), scalarValues(lowercased(b.text)));
    case K::boolean: return a.boolean == b.boolean ? 0 : (a.boolean ? 1 : -1);
    default: return 0;
    }
}

// Clears the residue left when nearly equal numbers cancel. For 0.1 + 0.2 - 0.3 the double result
// is about 5.6e-17, below 0.3 * 1e-15 = 3e-16, so the sum becomes 0. Subtraction uses this too, by
// passing the negated right side.
double Formulas::add(double a, double b)
{
    const double s = a + b;
    if (s == 0)
        return s;
    if (std::fabs(s) < std::max(std::fabs(a), std::fabs(b)) * 1e-15)
        return 0.0;
    return s;
}

FormulaValue Formulas::power(double base, double exponent)
{
    if (base == 0 && exponent == 0)
        return FormulaValue::makeError(FormulaErrorCode::number, QStringLiteral("0^0 is not defined"));
    if (base == 0 && exponent < 0)
        return FormulaValue::makeError(FormulaErrorCode::divisionByZero,
                                       QStringLiteral("0 to a negative power divides by zero"));
    // Whether the exponent is whole matters twice: it allows a negative base, and up to 1024 it
    // selects repeated squaring. Larger whole exponents go to std::pow.
    const bool whole = std::isfinite(exponent) && std::trunc(exponent) == exponent;
    double result = 0;
    if (whole && std::fabs(exponent) <= 1024) {
        long n = long(std::fabs(exponent));
        double acc = 1;
        double b = base;
        // Square and multiply over the bits of n. For 2^10, n runs 10, 5, 2, 1 while b runs 2, 4,
        // 16, 256; the odd steps multiply acc by 4 and then by 256, giving 1024. An exponent of 0
        // skips the loop and leaves 1.
        while (n > 0) {
            if (n & 1)
                acc *= b;
            b *= b;
            n >>= 1;
        }
        result = exponent < 0 ? 1 / acc : acc;
    } else if (base < 0 && !whole) {
        return FormulaValue::makeError(FormulaErrorCode::number,
                                       QStringLiteral("A negative number to a fractional power is not a real number"));
    } else {
        result = std::pow(base, exponent);
    }
    return FormulaValue::numeric(result);
}

// Rounds decimal digits rather than the binary value. 1.005 is stored slightly below 1.005, yet
// its shortest decimal form still ends in 5, so rounding half at 2 places gives 1.01. The sign is
// left out of the digits and put back at the end.
double Formulas::round(double x, double places, FormulaDecimal::Rounding rounding)
{
    if (x == 0)
        return 0.0;
    double p = std::trunc(places);
    // Written as a negated test so that NaN is caught as well. The clamp keeps the conversion to
    // int below in range, and 400 places either way already lies beyond the decimal exponents of a
    // double.
    if (!(p >= -400))
        p = -400;
    if (p > 400)
        p = 400;
    FormulaDecimal d = FormulaDecimal::shortest(x).keeping(FormulaNumbers::significantDigits, FormulaDecimal::Rounding::half);
    // The count to keep is the digits before the decimal point plus the places. 1234.5 at -2
    // places has point 4, so 2 digits stay and the result is 1200.
    if (!d.isZero())
        d = d.keeping(d.point + int(p), rounding);
    return d.number(x < 0);
}

// Chooses the style of a result from its operands. Unstyled operands have no say, so a percent
// combined with a plain unstyled number stays a percent. Currency is tried first, then percent,
// and otherwise only digit grouping survives.
FormulaStyleRef Formulas::mergeStyles(const std::vector<FormulaStyleRef> &styles)
{
    std::vector<const FormulaNumberStyle *> left;
    for (const auto &s : styles)
        if (s)
            left.push_back(&*s);
    if (left.empty())
        return {};
    bool grouped = false;
    for (auto *s : left)
        grouped = grouped || s->grouped;
    // With no grouped operand this returns no style at all, which is not the same as a
    // default-constructed style.
    auto groupedOnly = [&]() -> FormulaStyleRef {
        if (!grouped)
            return {};
        FormulaNumberStyle g;
        g.grouped = true;
        return g;
    };
    const FormulaNumberStyle::Currency *first = nullptr;
    bool sameSymbol = true;
    int decimals = 0;
    for (auto *s : left) {
        if (!s->currency)
            continue;
        if (!first)
            first = &*s->currency;
        else if (first->symbol != s->currency->symbol)
            sameSymbol = false;
        // Only currency operands count towards the decimals: one with 2 decimals and one with 0
        // give 2.
        decimals = std::max(decimals, s->decimals);
    }
    if (first) {
        // Two different symbols have no common currency, so the currency is dropped and at most
        // the grouping is kept.
        if (!sameSymbol)
            return groupedOnly();
        FormulaNumberStyle out;
        out.grouped = grouped;
        out.decimals = decimals;
        out.currency = *first;
        return out;
    }
    // Reached only when no operand has a currency. One styled operand without a percent is enough
    // to lose the percent format.
    bool allPercent = true;
    for (auto *s : left)
        allPercent = allPercent && s->percent.has_value();
    if (allPercent) {
        FormulaNumberStyle out;
        out.grouped = grouped;
        out.percent = left.front()->percent;
        return out;
    }
    return groupedOnly();
}

// Applies the value's own style, whereas textForm ignores it. An error shows only its code; the
// detail text is not part of the display.
QString Formulas::display(const FormulaValue &value, const FormulaConventions &conventions)
{
    switch (value.kind) {
    case FormulaValue::Kind::number: return FormulaNumbers::format(value.number, value.style.optional(), conventions);
    case FormulaValue::Kind::text: return value.text;
    case FormulaValue::Kind::boolean: return value.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FormulaValue::Kind::blank: return QString();
    case FormulaValue::Kind::error: return FormulaErrorCodes::rawValue(value.error.code);
    }
    return QString();
}

namespace {

// Text with any non-ASCII character is mapped one scalar at a time, so surrogate pairs stay whole
// and no character's mapping depends on its neighbours. The result can be longer than the input,
// as when "ß" becomes "SS".
template <bool Upper>
QString mapCase(const QString &s)
{
    bool ascii = true;
    for (QChar c : s)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return Upper ? s.toUpper() : s.toLower();
    QString out;
    out.reserve(s.size());
    const FormulaScalars sc = Formulas::scalars(s);
    for (char32_t c : sc) {
        if (c < 0x80) {
            const char16_t u = char16_t(c);
            if (Upper)
                out.append(QChar(u >= u'a' && u <= u'z' ? char16_t(u - 32) : u));
            else
                out.append(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u));
        } else {
            const QString one = QString::fromUcs4(&c, 1);
            out += Upper ? one.toUpper() : one.toLower();
        }
    }
    return out;
}

} // namespace

QString Formulas::uppercased(const QString &s) { return mapCase<true>(s); }
QString Formulas::lowercased(const QString &s) { return mapCase<false>(s); }

const QHash<QString, Formulas::FunctionSpec> &Formulas::functions()
{
    // Each entry holds the smallest and largest argument count. Keys are upper case and looked up
    // exactly. An entry here only makes check accept the name: call finds the code in
    // implementations(), so a new function needs an entry in both or it evaluates to an
    // unknown-function error.
    static const QHash<QString, FunctionSpec> table = [] {
        // 255 is a real upper limit as well as the mark for an open-ended list; check compares
        // against it and words its message by it.
        constexpr int open = 255;
        const std::pair<const char *, FunctionSpec> list[] = {
            {"SUM", {1, open}},      {"AVERAGE", {1, open}},  {"MIN", {1, open}},      {"MAX", {1, open}},
            {"PRODUCT", {1, open}},  {"MEDIAN", {1, open}},   {"COUNT", {1, open}},    {"COUNTA", {1, open}},
            {"COUNTBLANK", {1, 1}},  {"COUNTIF", {2, 2}},     {"SUMIF", {2, 3}},       {"AVERAGEIF", {2, 3}},
            {"ROUND", {2, 2}},       {"ROUNDUP", {2, 2}},     {"ROUNDDOWN", {2, 2}},   {"TRUNC", {1, 2}},
            {"INT", {1, 1}},         {"ABS", {1, 1}},         {"SIGN", {1, 1}},        {"SQRT", {1, 1}},
            {"MOD", {2, 2}},         {"POWER", {2, 2}},       {"PI", {0, 0}},          {"IF", {2, 3}},
            {"IFERROR", {2, 2}},     {"AND", {1, open}},      {"OR", {1, open}},       {"NOT", {1, 1}},
            {"TRUE", {0, 0}},        {"FALSE", {0, 0}},       {"ISBLANK", {1, 1}},     {"ISNUMBER", {1, 1}},
            {"ISTEXT", {1, 1}},      {"ISERROR", {1, 1}},     {"CONCAT", {1, open}},   {"CONCATENATE", {1, open}},
            {"TEXTJOIN", {3, open}}, {"LEN", {1, 1}},         {"UPPER", {1, 1}},       {"LOWER", {1, 1}},
            {"TRIM", {1, 1}},        {"LEFT", {1, 2}},        {"RIGHT", {1, 2}},       {"MID", {3, 3}},
        };
        QHash<QString, FunctionSpec> t;
        for (const auto &[name, spec] : list)
            t.insert(QString::fromLatin1(name), spec);
        return t;
    }();
    return table;
}

// QHash returns its keys in no fixed order, hence the sort, which is done once.
const QStringList &Formulas::functionNames()
{
    static const QStringList names = [] {
        QStringList n = functions().keys();
        std::sort(n.begin(), n.end());
        return n;
    }();
    return names;
}

// Goes depth first and returns the first problem found, or nullopt if there is none. A call's own
// name and argument count are tested before its arguments are entered. Cells, ranges, literals and
// omitted arguments pass.
std::optional<FormulaError> Formulas::check(const FormulaNode &node)
{
    using K = FormulaNode::Kind;
    switch (node.kind) {
    case K::chain:
    case K::unary:
    case K::percent:
    case K::paren:
        for (const FormulaNode &c : node.children)
            if (auto e = check(c))
                return e;
        return std::nullopt;
    case K::name: return FormulaError(FormulaErrorCode::name, QStringLiteral("Unknown name ") + node.text);
    case K::call: {
        const auto &table = functions();
        const auto it = table.constFind(node.text);
        if (it == table.constEnd())
            return FormulaError(FormulaErrorCode::name, QStringLiteral("Unknown function ") + node.text);
        const FunctionSpec spec = *it;
        const int count = int(node.children.size());
        if (count < spec.min || count > spec.max) {
            // The wording follows the shape of the limits: ROUND with one argument gives "ROUND
            // takes 2 arguments, not 1", SUM with none gives "at least 1 argument", and LEFT with
            // three gives "1 to 2 arguments".
            QString phrase;
            auto plural = [](int n) {
                return QString::number(n) + (n == 1 ? QStringLiteral(" argument") : QStringLiteral(" arguments"));
            };
            if (spec.min == spec.max)
                phrase = plural(spec.min);
            else if (spec.max == 255 && count < spec.min)
                phrase = QStringLiteral("at least ") + plural(spec.min);
            else if (spec.max == 255)
                phrase = QStringLiteral("at most 255 arguments");
            else
                phrase = QString::number(spec.min) + QStringLiteral(" to ") + QString::number(spec.max)
                    + QStringLiteral(" arguments");
            return FormulaError(FormulaErrorCode::syntax, node.text + QStringLiteral(" takes ") + phrase
                                                              + QStringLiteral(", not ") + QString::number(count));
        }
        for (const FormulaNode &c : node.children)
            if (auto e = check(c))
                return e;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// ---- the evaluator

FormulaValue FormulaEvaluator::evaluate(const FormulaNode &node) const
{
    using K = FormulaNode::Kind;
    // One recursive call per nested node, so stack use grows with the depth of the formula.
    switch (node.kind) {
    case K::number: return FormulaValue::numeric(node.number);
    case K::string: return FormulaValue::makeText(node.text);
    case K::boolean: return FormulaValue::makeBoolean(node.boolean);
    case K::error: return FormulaValue::makeError(node.error);
    case K::cell: {
        // A position without a cell gives blank, not 0 or empty text. The choice between those is
        // left to the operator or conversion that uses the value.
        const int i = grid.cellAt(node.cell.row, node.cell.col);
        return i == FormulaGrid::empty ? FormulaValue::blank() : valueOfCell(i);
    }
    case K::range:
    // A range has no single value, so code that accepts one must inspect the node itself and
    // collect the cells through anchoredValues or positionalValues instead of calling evaluate on
    // it.
    case K::columns:
        return FormulaValue::makeError(FormulaErrorCode::value, QStringLiteral("A range where one value is needed"));
    case K::name: return FormulaValue::makeError(FormulaErrorCode::name, QStringLiteral("Unknown name ") + node.text);
    case K::unary: return unary(node.op, node.children.front());
    case K::percent: return percent(node.children.front());
    case K::chain: {
        // Folds from left to right: 10-4-3 computes 6 and then 3. ops[i] joins the running value
        // to operand i, so ops needs an entry for each part. Later operands are still evaluated
        // after an error, but binary keeps the leftmost one.
        FormulaValue acc = evaluate(node.head());
        for (int i = 0; i < node.partCount(); ++i) {
            const FormulaValue rhs = evaluate(node.operand(i));
            acc = binary(node.ops[size_t(i)], acc, rhs);
        }
        return acc;
    }
    case K::call: return call(node.text, node.children);
    case K::paren: return evaluate(node.children.front());
    case K::missing: return FormulaValue::blank();
    }
    return FormulaValue::blank();
}

// Plus returns its operand untouched, so text stays text. Minus converts to a number and keeps the
// style, so a negated currency amount is still currency.
FormulaValue FormulaEvaluator::unary(FormulaOperator op, const FormulaNode &node) const
{
    FormulaValue v = evaluate(node);
    if (op != FormulaOperator::minus)
        return v;
    const auto n = Formulas::toNumber(v, conventions);
    if (!n)
        return FormulaValue::makeError(n.failure);
    return FormulaValue::numeric(-n->value, n->style);
}

FormulaValue FormulaEvaluator::binary(FormulaOperator op, const FormulaValue &lhs, const FormulaValue &rhs) const
{
    // The left error wins when both sides fail. These exits must stay ahead of the concat case,
    // which dereferences textForm, because that returns nullopt for an error.
    if (lhs.isError())
        return lhs;
    if (rhs.isError())
        return rhs;
    switch (op) {
    case FormulaOperator::equal:
    case FormulaOperator::notEqual:
    case FormulaOperator::less:
    case FormulaOperator::greater:
    case FormulaOperator::lessOrEqual:
    case FormulaOperator::greaterOrEqual: {
        const int c = Formulas::compare(lhs, rhs);
        bool r = false;
        switch (op) {
        case FormulaOperator::equal: r = c == 0; break;
        case FormulaOperator::notEqual: r = c != 0; break;
        case FormulaOperator::less: r = c < 0; break;
        case FormulaOperator::greater: r = c > 0; break;
        case FormulaOperator::lessOrEqual: r = c <= 0; break;
        default: r = c >= 0; break;
        }
        return FormulaValue::makeBoolean(r);
    }
    // Joining goes through text() so that the combined length is checked. A blank operand adds
    // nothing.
    case FormulaOperator::concat: return text(*textForm(lhs) + *textForm(rhs));
    default: break;
    }
    auto operandNumber = [this](const FormulaValue &v) { return Formulas::toNumber(v, conventions); };
    const auto a = operandNumber(lhs);
    if (!a)
        return FormulaValue::makeError(a.failure);
    const auto b = operandNumber(rhs);
    if (!b)
        return FormulaValue::makeError(b.failure);
    // Leaves before the style merge: a power has its own error cases and its result carries no
    // style.
    if (op == FormulaOperator::power)
        return Formulas::power(a->value, b->value);
    double r = 0;
    switch (op) {
    case FormulaOperator::plus: r = Formulas::add(a->value, b->value); break;
    case FormulaOperator::minus: r = Formulas::add(a->value, -b->value); break;
    case FormulaOperator::times: r = a->value * b->value; break;
    case FormulaOperator::divide:
        // An exact test is enough for cancelled sums, since add has already turned their residue
        // into 0: 1/(0.1+0.2-0.3) reports division by zero rather than a huge number.
        if (b->value == 0)
            return FormulaValue::makeError(FormulaErrorCode::divisionByZero);
        r = a->value / b->value;
        break;
    default: return FormulaValue::makeError(FormulaErrorCode::value);
    }
    // The same merge serves all four arithmetic operators, including times and divide.
    return FormulaValue::numeric(r, Formulas::mergeStyles({a->style, b->style}));
}

// The operand's style is dropped, so 5% yields a plain 0.05.
FormulaValue FormulaEvaluator::percent(const FormulaNode &node) const
{
    const auto n = Formulas::toNumber(evaluate(node), conventions);
    if (!n)
        return FormulaValue::makeError(n.failure);
    return FormulaValue::numeric(n->value / 100);
}

// Arguments are handed over as unevaluated nodes, which lets an implementation skip one or treat a
// range as a range. Their number is not tested here; that is the work of Formulas::check.
FormulaValue FormulaEvaluator::call(const QString &name, const std::vector<FormulaNode> &args) const
{
    const auto &table = implementations();
    const auto it = table.constFind(name);
    if (it == table.constEnd())
        return FormulaValue::makeError(FormulaErrorCode::name, QStringLiteral("Unknown function ") + name);
    return (*it)(*this, args);
}

FormulaResult<FormulaNumber> FormulaEvaluator::number(const FormulaNode &node) const
{
    return Formulas::toNumber(evaluate(node), conventions);
}

// Takes just the cells that the grid lists for the region, in that order, and adds no blanks for
// the gaps. Use positionalValues where the place of a value matters.
std::vector<FormulaValue> FormulaEvaluator::anchoredValues(const FormulaRegion &region) const
{
    std::vector<FormulaValue> out;
    for (int i : grid.cellsIn(region))
        out.push_back(valueOfCell(i));
    return out;
}

// Gives one value per position, row by row, with blank where there is no cell. The region is first
// clipped to the grid: rows 0 to 4 on a grid of 3 rows yield rows 0 to 2. The list can thus be
// shorter than the region, and is empty if the region lies wholly outside.
std::vector<FormulaValue> FormulaEvaluator::positionalValues(const FormulaRegion &region) const
{
    std::vector<FormulaValue> out;
    const int r2 = std::min(region.r2, grid.rows - 1);
    const int c2 = std::min(region.c2, grid.columns - 1);
    for (int r = std::max(region.r1, 0); r <= r2; ++r)
        for (int c = std::max(region.c1, 0); c <= c2; ++c) {
            const int i = grid.cellAt(r, c);
            out.push_back(i == FormulaGrid::empty ? FormulaValue::blank() : valueOfCell(i));
        }
    return out;
}

FormulaValue FormulaEvaluator::text(const QString &s) const
{
    // Scalar count: UTF-16 length minus the second halves of surrogate pairs.
    qsizetype count = s.size();
    // The scalar count can't exceed the UTF-16 length, so only text over the limit in units needs
    // the scan. With a limit of 32,767, a text of 32,768 units that contains one surrogate pair
    // still fits.
    if (count > Formulas::maxTextLength) {
        for (QChar c : s)
            if (c.isLowSurrogate())
                --count;
    }
    if (count > Formulas::maxTextLength)
        return FormulaValue::makeError(FormulaErrorCode::value,
                                       QStringLiteral("The text is longer than 32,767 characters"));
    return FormulaValue::makeText(s);
}

// The form a value takes when joined to text. Numbers ignore their style, so a currency cell
// contributes its bare number. Only an error gives nullopt; blank gives an empty string.
std::optional<QString> FormulaEvaluator::textForm(const FormulaValue &value) const
{
    switch (value.kind) {
    case FormulaValue::Kind::number: return FormulaNumbers::general(value.number, conventions, false);
    case FormulaValue::Kind::text: return value.text;
    case FormulaValue::Kind::boolean: return value.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FormulaValue::Kind::blank: return QString();
    case FormulaValue::Kind::error: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tovra
