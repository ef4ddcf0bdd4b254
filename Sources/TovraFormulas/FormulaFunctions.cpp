/*
 * Implements the spreadsheet functions and the table that maps each function name to its code. An
 * implementation receives unevaluated argument nodes, so it decides what to evaluate and when, and
 * it reads a region from the grid through valueOfCell where any other argument goes through
 * evaluate. Many functions treat the two differently: a direct argument is converted or rejected,
 * while a cell of the wrong kind is passed over. Failures travel as error values, and unless a
 * function counts, tests or replaces errors, the first one it meets becomes its result. The
 * conditional functions first turn their criterion into a predicate, then apply it slot by slot.
 */
#include "TovraFormulas/FormulaEvaluator.h"

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

using K = FormulaValue::Kind;
using Args = std::vector<FormulaNode>;

// The result decides which rules an argument follows: with a region the callers read grid cells,
// without one they evaluate the node as a single value.
std::optional<FormulaRegion> referenceRegion(const FormulaNode &node) { return FormulaRegion::of(node); }

FormulaValue valueError(const QString &detail) { return FormulaValue::makeError(FormulaErrorCode::value, detail); }

} // namespace

// Gathers the numbers for aggregate() in argument order and stops at the first error. In a region
// only number cells count, and text, truth values and blanks are passed over. A direct argument is
// converted instead: TRUE gives 1, numeric text gives its number, and other text fails the whole
// call.
FormulaResult<FormulaEvaluator::Numbers> FormulaEvaluator::numbers(const Args &args) const
{
    using R = FormulaResult<Numbers>;
    Numbers out;
    for (const FormulaNode &arg : args) {
        if (auto region = referenceRegion(arg)) {
            // The callback cannot end the grid walk, so the first error is kept here and later
            // cells return at once without being read. A later error therefore never replaces it.
            std::optional<FormulaError> failure;
            grid.forEachIn(*region, [&](int i) {
                if (failure)
                    return;
                const FormulaValue v = valueOfCell(i);
                if (v.kind == K::number) {
                    out.values.push_back(v.number);
                    out.styles.push_back(v.style);
                } else if (v.kind == K::error) {
                    failure = v.error;
                }
            });
            if (failure)
                return R::fail(*failure);
            continue;
        }
        const FormulaValue v = evaluate(arg);
        switch (v.kind) {
        case K::number:
            out.values.push_back(v.number);
            out.styles.push_back(v.style);
            break;
        case K::text: {
            const auto p = FormulaNumbers::parse(v.text, conventions);
            if (!p)
                return R::fail(FormulaError(FormulaErrorCode::value, Formulas::notANumber(v.text)));
            out.values.push_back(p->value);
            // An empty style keeps styles parallel to values, one entry per number, so mergeStyles
            // also hears about numbers that carry no style.
            out.styles.emplace_back();
            break;
        }
        case K::boolean:
            out.values.push_back(v.boolean ? 1 : 0);
            out.styles.emplace_back();
            break;
        case K::blank: break;
        case K::error: return R::fail(v.error);
        }
    }
    return R::success(std::move(out));
}

// Reduces the gathered numbers to one. Sums or products that overflow to infinity need no test
// here, because numeric() turns a result that is not finite into "#NUM!".
FormulaValue FormulaEvaluator::aggregate(const Args &args, Aggregate kind) const
{
    const auto gathered = numbers(args);
    if (!gathered)
        return FormulaValue::makeError(gathered.failure);
    const std::vector<double> &x = gathered->values;
    const auto style = Formulas::mergeStyles(gathered->styles);
    double r = 0;
    switch (kind) {
    case Aggregate::sum:
    case Aggregate::average:
        for (double v : x)
            r = Formulas::add(r, v);
        if (kind == Aggregate::average) {
            // An average of nothing has no value, so this must come before the division by
            // x.size(). SUM of nothing skips it and stays 0.
            if (x.empty())
                return FormulaValue::makeError(FormulaErrorCode::divisionByZero, QStringLiteral("AVERAGE of no numbers"));
            r /= double(x.size());
        }
        break;
    case Aggregate::min:
        // The iterator from min_element may not be dereferenced for an empty list, so MIN of no
        // numbers is 0, and MAX below follows the same rule.
        r = x.empty() ? 0 : *std::min_element(x.begin(), x.end());
        break;
    case Aggregate::max:
        r = x.empty() ? 0 : *std::max_element(x.begin(), x.end());
        break;
    case Aggregate::product:
        // The running product has to start at 1, but only when there is something to multiply:
        // PRODUCT of no numbers keeps the initial 0.
        if (!x.empty()) {
            r = 1;
            for (double v : x)
                r *= v;
        }
        break;
    case Aggregate::median: {
        if (x.empty())
            return FormulaValue::makeError(FormulaErrorCode::number, QStringLiteral("MEDIAN of no numbers"));
        std::vector<double> s = x;
        std::stable_sort(s.begin(), s.end());
        const size_t n = s.size();
        // An odd count takes the middle element and an even count the mean of the two middle ones.
        // For 1, 3, 4, 10 n is 4, so s[1] = 3 and s[2] = 4 give 3.5.
        r = n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) * 0.5;
        break;
    }
    }
    return FormulaValue::numeric(r, style);
}

// Counts what is a number, without ever failing: an error is simply not counted, whether it sits
// in a cell or comes from a direct argument. A direct truth value or numeric text counts, yet the
// same value in a region cell does not.
FormulaValue FormulaEvaluator::count(const Args &args) const
{
    int n = 0;
    for (const FormulaNode &arg : args) {
        if (auto region = referenceRegion(arg)) {
            grid.forEachIn(*region, [&](int i) { n += valueOfCell(i).kind == K::number; });
            continue;
        }
        if (arg.kind == FormulaNode::Kind::missing)
            continue;
        const FormulaValue v = evaluate(arg);
        if (v.kind == K::number || v.kind == K::boolean
            || (v.kind == K::text && FormulaNumbers::parse(v.text, conventions)))
            ++n;
    }
    return FormulaValue::numeric(n);
}

// Counts everything that is not blank. Errors and empty text therefore count too, unlike in COUNT
// and COUNTBLANK.
FormulaValue FormulaEvaluator::countA(const Args &args) const
{
    int n = 0;
    for (const FormulaNode &arg : args) {
        if (auto region = referenceRegion(arg)) {
            grid.forEachIn(*region, [&](int i) { n += valueOfCell(i).kind != K::blank; });
            continue;
        }
        if (arg.kind == FormulaNode::Kind::missing)
            continue;
        if (evaluate(arg).kind != K::blank)
            ++n;
    }
    return FormulaValue::numeric(n);
}

// Goes through positionalValues, not the anchored cells, so that slots where no cell is anchored
// count as blank. The region is clamped to the grid there, so slots beyond its edge add nothing.
// Empty text counts as blank, errors do not.
FormulaValue FormulaEvaluator::countBlank(const FormulaNode &node) const
{
    const auto region = referenceRegion(node);
    if (!region)
        return valueError(QStringLiteral("COUNTBLANK needs a range"));
    int n = 0;
    for (const FormulaValue &v : positionalValues(*region))
        if (v.kind == K::blank || (v.kind == K::text && v.text.isEmpty()))
            ++n;
    return FormulaValue::numeric(n);
}

// Shared by the functions that differ only in rounding direction. The number of places defaults to
// 0, and the result keeps the style of the rounded number, never that of the places argument.
FormulaValue FormulaEvaluator::round(const Args &args, FormulaDecimal::Rounding rounding) const
{
    if (args.empty())
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    const auto x = number(args[0]);
    if (!x)
        return FormulaValue::makeError(x.failure);
    double places = 0;
    if (args.size() > 1) {
        const auto p = number(args[1]);
        if (!p)
            return FormulaValue::makeError(p.failure);
        places = p->value;
    }
    return FormulaValue::numeric(Formulas::round(x->value, places, rounding), x->style);
}

// Evaluates the condition and then only the chosen branch, so an error in the other branch does
// not reach the result. A condition that cannot be read as a truth value ends the call with that
// failure. Without a third argument a false condition yields FALSE.
FormulaValue FormulaEvaluator::ifValue(const Args &args) const
{
    if (args.size() < 2)
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    const auto condition = Formulas::toBoolean(evaluate(args[0]));
    if (!condition)
        return FormulaValue::makeError(condition.failure);
    if (*condition)
        return evaluate(args[1]);
    if (args.size() > 2)
        return evaluate(args[2]);
    return FormulaValue::makeBoolean(false);
}

// Evaluates AND and OR in one pass, tracking both outcomes and whether any truth value was seen.
// It does not stop once the outcome is settled, because a later error still has to win: AND of
// FALSE and an error value is the error.
FormulaValue FormulaEvaluator::logical(const Args &args, bool isAnd) const
{
    bool any = false;
    bool all = true;
    bool some = false;
    auto take = [&](bool b) {
        any = true;
        all = all && b;
        some = some || b;
    };
    for (const FormulaNode &arg : args) {
        if (auto region = referenceRegion(arg)) {
            // A list of indices is walked here, not a callback, so that an error can return
            // straight from the function. Text and blank cells are ignored, whereas direct text
            // below must convert to a truth value.
            for (int i : grid.cellsIn(*region)) {
                const FormulaValue v = valueOfCell(i);
                if (v.kind == K::number)
                    take(v.number != 0);
                else if (v.kind == K::boolean)
                    take(v.boolean);
                else if (v.kind == K::error)
                    return v;
            }
            continue;
        }
        if (arg.kind == FormulaNode::Kind::missing)
            continue;
        const FormulaValue v = evaluate(arg);
        if (v.kind == K::blank)
            continue;
        const auto b = Formulas::toBoolean(v);
        if (!b)
            return FormulaValue::makeError(b.failure);
        take(*b);
    }
    // Without this test an AND over nothing but text or blanks would be TRUE, since all starts out
    // true.
    if (!any)
        return valueError((isAnd ? QStringLiteral("AND") : QStringLiteral("OR")) + QStringLiteral(" found no TRUE or FALSE"));
    return FormulaValue::makeBoolean(isAnd ? all : some);
}

// Joins the text forms without a separator. Regions supply only their anchored cells, as an empty
// slot would add nothing to the text.
FormulaValue FormulaEvaluator::concat(const Args &args) const
{
    QString out;
    // Returns false for an error so that the caller can return that value itself. The error test
    // must come first, because textForm gives nothing for an error and the dereference relies on a
    // result.
    auto append = [&](const FormulaValue &v) {
        if (v.isError())
            return false;
        if (out.size() <= 4 * Formulas::maxTextLength) // past it only errors still matter
            out += *textForm(v);
        return true;
    };
    for (const FormulaNode &arg : args) {
        if (auto region = referenceRegion(arg)) {
            for (const FormulaValue &v : anchoredValues(*region))
                if (!append(v))
                    return v;
            continue;
        }
        const FormulaValue v = evaluate(arg);
        if (!append(v))
            return v;
    }
    return text(out);
}

// Expects the separator, the flag for ignoring empty text, and then at least one item. The
// separator and the flag are settled before any item is read, so their errors come ahead of errors
// in the items.
FormulaValue FormulaEvaluator::textJoin(const Args &args) const
{
    if (args.size() < 3)
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    const FormulaValue sepValue = evaluate(args[0]);
    if (sepValue.isError())
        return sepValue;
    const QString separator = *textForm(sepValue);
    const auto ignore = Formulas::toBoolean(evaluate(args[1]));
    if (!ignore)
        return FormulaValue::makeError(ignore.failure);
    QStringList items;
    qsizetype total = 0;
    auto add = [&](const FormulaValue &v) {
        if (v.isError())
            return false;
        const QString t = *textForm(v);
        // Past the limit the result is an error anyway; keep reading only for errors.
        if (!(*ignore && t.isEmpty()) && total <= 4 * Formulas::maxTextLength) {
            items.append(t);
            // Counts a separator after each item, the last one included, so total exceeds the
            // joined length by one separator. It only guards memory use and is not the length of
            // the result.
            total += t.size() + separator.size();
        }
        return true;
    };
    for (size_t a = 2; a < args.size(); ++a) {
        if (auto region = referenceRegion(args[a])) {
            // Positional values keep empty slots in the sequence. When empties are not ignored,
            // each such slot still gets its separators, which anchored values alone would lose.
            for (const FormulaValue &v : positionalValues(*region))
                if (!add(v))
                    return v;
            continue;
        }
        const FormulaValue v = evaluate(args[a]);
        if (!add(v))
            return v;
    }
    return text(items.join(separator));
}

// Serves LEFT, RIGHT and MID. Positions and lengths count Unicode scalars, not UTF-16 units, so a
// character outside the basic plane counts as one and is never cut in half.
FormulaValue FormulaEvaluator::slice(const Args &args, Slice kind) const
{
    if (args.empty())
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    const FormulaValue v = evaluate(args[0]);
    if (v.isError())
        return v;
    const FormulaScalars s = Formulas::scalars(*textForm(v));
    // Reads an optional count, with the fallback for an argument that is not there. Fractions are
    // cut towards zero: 2.9 becomes 2, and -0.5 becomes -0, which passes the tests for negative
    // counts and acts as 0.
    auto integer = [&](size_t index, double fallback) -> FormulaResult<double> {
        if (index >= args.size())
            return FormulaResult<double>::success(fallback);
        const auto n = number(args[index]);
        if (!n)
            return FormulaResult<double>::fail(n.failure);
        return FormulaResult<double>::success(std::trunc(n->value));
    };
    const double n = double(s.size());
    if (kind == Slice::left || kind == Slice::right) {
        const auto c = integer(1, 1);
        if (!c)
            return FormulaValue::makeError(c.failure);
        if (*c < 0)
            return valueError((kind == Slice::left ? QStringLiteral("LEFT") : QStringLiteral("RIGHT"))
                              + QStringLiteral(" takes 0 or more characters"));
        // The minimum is taken in double before the conversion, since converting a huge double
        // such as 1e300 to size_t is undefined. It also keeps s.size() - take from wrapping below
        // zero.
        const size_t take = size_t(std::min(*c, n));
        return FormulaValue::makeText(Formulas::fromScalars(kind == Slice::left ? std::u32string_view(s).substr(0, take)
                                                                                : std::u32string_view(s).substr(s.size() - take)));
    }
    const auto start = integer(1, 1);
    if (!start)
        return FormulaValue::makeError(start.failure);
    const auto length = integer(2, 0);
    if (!length)
        return FormulaValue::makeError(length.failure);
    if (*start < 1)
        return valueError(QStringLiteral("MID starts at character 1 or later"));
    if (*length < 0)
        return valueError(QStringLiteral("MID takes 0 or more characters"));
    // Changes the 1-based start to a 0-based offset and clamps both ends to the text. For "Hello"
    // with start 2 and length 3, from is 1 and to is 4, giving "ell". A start past the end gives
    // from = to = n and so empty text.
    const double from = std::min(*start - 1, n);
    const double to = std::min(from + *length, n);
    return FormulaValue::makeText(Formulas::fromScalars(std::u32string_view(s).substr(size_t(from), size_t(to - from))));
}

// ---- criteria

bool Formulas::wildcardMatch(const std::vector<uint32_t> &text, const std::vector<uint32_t> &pattern)
{
    // Matches the whole text, not a part of it, and compares scalars exactly; callers lowercase
    // both sides when case should not matter. The pattern is first split into literals and
    // wildcards, then matched without recursion.
    enum class P { ch, any, one };
    struct Part {
        P kind;
        uint32_t c;
    };
    // A tilde makes the next scalar literal, so "~*" stands for a star and "~~" for a tilde. A
    // tilde at the very end has nothing to escape and stands for itself.
    std::vector<Part> parts;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const uint32_t c = pattern[i];
        if (c == U'*')
            parts.push_back({P::any, 0});
        else if (c == U'?')
            parts.push_back({P::one, 0});
        else if (c == U'~' && i + 1 < pattern.size())
            parts.push_back({P::ch, pattern[++i]});
        else
            parts.push_back({P::ch, c});
    }
    size_t t = 0;
    size_t p = 0;
    // The latest star and the text position where its run ends. Only this star needs retrying: the
    // parts before it already matched as early as possible, so lengthening an earlier star could
    // gain nothing.
    std::optional<size_t> star;
    size_t mark = 0;
    while (t < text.size()) {
        if (p < parts.size() && (parts[p].kind == P::one || (parts[p].kind == P::ch && parts[p].c == text[t]))) {
            ++t;
            ++p;
        } else if (p < parts.size() && parts[p].kind == P::any) {
            star = p;
            mark = t;
            ++p;
        } else if (star) {
            // On a mismatch the star swallows one more scalar and matching resumes right after it.
            // With "*bd" on "abcbd", the "b" at index 1 fits but "c" is not "d", so mark moves to
            // 2, then to 3, where "bd" fits.
            p = *star + 1;
            ++mark;
            t = mark;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars may remain, as they can match nothing: "ab*" accepts "ab"
    // but "ab?" does not.
    while (p < parts.size() && parts[p].kind == P::any)
        ++p;
    return p == parts.size();
}

namespace {

enum class Op { eq, ne, lt, gt, le, ge };

// Applies the operator to a three-way comparison of the cell with the operand; c is negative when
// the cell is the smaller one.
bool test(Op op, int c)
{
    switch (op) {
    case Op::eq: return c == 0;
    case Op::ne: return c != 0;
    case Op::lt: return c < 0;
    case Op::gt: return c > 0;
    case Op::le: return c <= 0;
    case Op::ge: return c >= 0;
    }
    return false;
}

// A cell that is not a number satisfies only "<>", so "<>5" accepts text and blanks. It would
// accept errors as well, which is why conditional() drops them before asking.
Formulas::Criterion numeric(Op op, double x)
{
    return [op, x](const FormulaValue &v) {
        if (v.kind != K::number)
            return op == Op::ne;
        return test(op, Formulas::compareNumbers(v.number, x));
    };
}

// Mirrors numeric() for truth values, with cells of other kinds satisfying only "<>".
Formulas::Criterion logicalCriterion(Op op, bool b)
{
    return [op, b](const FormulaValue &v) {
        if (v.kind != K::boolean)
            return op == Op::ne;
        // FALSE ranks below TRUE, so ">FALSE" accepts TRUE: v.boolean differs from b and is true,
        // which gives 1.
        const int c = v.boolean == b ? 0 : (v.boolean ? 1 : -1);
        return test(op, c);
    };
}

bool blankOrEmpty(const FormulaValue &v) { return v.kind == K::blank || (v.kind == K::text && v.text.isEmpty()); }

} // namespace

// Builds the predicate for a criterion. Values other than text mean equality with that value or,
// for a blank, a test for emptiness. Text may open with an operator, and its operand is tried as a
// number, then as a truth value, then as text, so "=10" compares numbers and does not match the
// text "10".
FormulaResult<Formulas::Criterion> Formulas::criteria(const FormulaValue &value, const FormulaConventions &conventions)
{
    using R = FormulaResult<Criterion>;
    switch (value.kind) {
    case K::number: return R::success(numeric(Op::eq, value.number));
    case K::boolean: return R::success(logicalCriterion(Op::eq, value.boolean));
    case K::error: return R::fail(value.error);
    case K::blank: return R::success(Criterion(blankOrEmpty));
    case K::text: break;
    }
    // The two-character operators must come first, as the first match wins: with "<" ahead of
    // "<=", the criterion "<=5" would become "<" with the operand "=5".
    static const std::pair<const char *, Op> prefixes[] = {{"<=", Op::le}, {">=", Op::ge}, {"<>", Op::ne},
                                                            {"<", Op::lt},  {">", Op::gt},  {"=", Op::eq}};
    Op op = Op::eq;
    QString operand = value.text;
    for (const auto &[text, o] : prefixes) {
        if (value.text.startsWith(QLatin1String(text))) {
            op = o;
            operand = value.text.mid(qsizetype(std::strlen(text)));
            break;
        }
    }
    if (const auto p = FormulaNumbers::parse(operand, conventions))
        return R::success(numeric(op, p->value));
    const QString upper = uppercased(operand);
    if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE"))
        return R::success(logicalCriterion(op, upper == QLatin1String("TRUE")));
    if (operand.isEmpty()) {
        // A bare "<>" asks for cells with content: numbers, truth values and text that is not
        // empty, but not errors.
        if (op == Op::ne)
            return R::success(Criterion([](const FormulaValue &v) {
                return v.kind == K::number || v.kind == K::boolean || (v.kind == K::text && !v.text.isEmpty());
            }));
        return R::success(Criterion(blankOrEmpty));
    }
    // Lowercased once here and again for each cell text, which makes the match ignore case. The
    // predicates capture the pattern by value because they outlive this call.
    const std::vector<uint32_t> pattern = scalarValues(lowercased(operand));
    switch (op) {
    case Op::eq:
        return R::success(Criterion([pattern](const FormulaValue &v) {
            return v.kind == K::text && wildcardMatch(scalarValues(lowercased(v.text)), pattern);
        }));
    // Everything that is not matching text passes, so "<>a*" accepts numbers, truth values and
    // blanks as well as text that does not start with "a".
    case Op::ne:
        return R::success(Criterion([pattern](const FormulaValue &v) {
            if (v.kind == K::error)
                return false;
            return !(v.kind == K::text && wildcardMatch(scalarValues(lowercased(v.text)), pattern));
        }));
    // Ordering compares scalars against the raw pattern, so stars, question marks and tildes are
    // ordinary characters here. Only text cells can pass.
    default:
        return R::success(Criterion([pattern, op](const FormulaValue &v) {
            return v.kind == K::text && test(op, compareScalars(scalarValues(lowercased(v.text)), pattern));
        }));
    }
}

// Walks the tested region slot by slot and, for SUMIF and AVERAGEIF, reads the slot at the same
// offset in the region to add up. An error in a tested cell only excludes that cell, but an error
// in a cell to be added ends the call.
FormulaValue FormulaEvaluator::conditional(const Args &args, Conditional kind) const
{
    const QString name = kind == Conditional::countIf ? QStringLiteral("COUNTIF")
        : kind == Conditional::sumIf                  ? QStringLiteral("SUMIF")
                                                      : QStringLiteral("AVERAGEIF");
    if (args.size() < 2)
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    const auto region = referenceRegion(args[0]);
    if (!region)
        return valueError(name + QStringLiteral(" needs a range"));
    const auto criterion = Formulas::criteria(evaluate(args[1]), conventions);
    if (!criterion)
        return FormulaValue::makeError(criterion.failure);
    // Only the top-left corner of the region to add up is used; its size is ignored and the tested
    // region sets the extent. Without a third argument the tested cells are themselves added up.
    int sumTop = region->r1;
    int sumLeft = region->c1;
    if (args.size() > 2 && args[2].kind != FormulaNode::Kind::missing) {
        const auto sumRegion = referenceRegion(args[2]);
        if (!sumRegion)
            return valueError(name + QStringLiteral(" needs a range to add up"));
        sumTop = sumRegion->r1;
        sumLeft = sumRegion->c1;
    }
    int count = 0;
    double sum = 0;
    std::vector<FormulaStyleRef> styles;
    // Clamping bounds the loop when the region reaches beyond the grid. Offsets below are still
    // taken from the unclamped r1 and c1, so the pairing of slots does not shift.
    const int r2 = std::min(region->r2, grid.rows - 1);
    const int c2 = std::min(region->c2, grid.columns - 1);
    for (int r = std::max(region->r1, 0); r <= r2; ++r) {
        for (int c = std::max(region->c1, 0); c <= c2; ++c) {
            const int i = grid.cellAt(r, c);
            // Slots without an anchored cell are tested as blanks, so a criterion that accepts
            // blanks counts them too.
            const FormulaValue v = i == FormulaGrid::empty ? FormulaValue::blank() : valueOfCell(i);
            if (v.isError() || !(*criterion)(v))
                continue;
            if (kind == Conditional::countIf) {
                ++count;
                continue;
            }
            // Carries the offset over to the other region. With r1 = 1 and sumTop = 4, the match
            // in row 3 reads row 3 + 4 - 1 = 6. Targets past the last row or column are skipped,
            // as if they were empty.
            const long sr = long(sumTop) + r - region->r1;
            const long sc = long(sumLeft) + c - region->c1;
            if (sr >= grid.rows || sc >= grid.columns)
                continue;
            const int j = grid.cellAt(int(sr), int(sc));
            if (j == FormulaGrid::empty)
                continue;
            const FormulaValue s = valueOfCell(j);
            // Only numbers raise count here, so AVERAGEIF divides by the numbers it added, not by
            // the cells that matched.
            if (s.kind == K::number) {
                sum = Formulas::add(sum, s.number);
                styles.push_back(s.style);
                ++count;
            } else if (s.isError()) {
                return s;
            }
        }
    }
    if (kind == Conditional::countIf)
        return FormulaValue::numeric(count);
    const auto style = Formulas::mergeStyles(styles);
    if (kind == Conditional::sumIf)
        return FormulaValue::numeric(sum, style);
    // Matches whose target cells hold no number also end here, since count is still 0. SUMIF has
    // returned by now, with 0 in that case.
    if (count == 0)
        return FormulaValue::makeError(FormulaErrorCode::divisionByZero, QStringLiteral("AVERAGEIF found no numbers"));
    return FormulaValue::numeric(sum / count, style);
}

// ---- the table

namespace {

// The table stores plain function pointers, which cannot carry a captured option. This and the
// next three templates bind the option at compile time, giving one function per option.
template <FormulaEvaluator::Aggregate A>
FormulaValue aggregateFn(const FormulaEvaluator &e, const Args &a) { return e.aggregate(a, A); }

template <FormulaDecimal::Rounding R>
FormulaValue roundFn(const FormulaEvaluator &e, const Args &a) { return e.round(a, R); }

template <FormulaEvaluator::Conditional C>
FormulaValue conditionalFn(const FormulaEvaluator &e, const Args &a) { return e.conditional(a, C); }

template <FormulaEvaluator::Slice S>
FormulaValue sliceFn(const FormulaEvaluator &e, const Args &a) { return e.slice(a, S); }

// Reads argument `i` as a number; fills `error` when that fails or the argument is absent.
bool arg(const FormulaEvaluator &e, const Args &a, size_t i, FormulaNumber &out, FormulaValue &error)
{
    // Keeps a[i] within bounds, so the functions below can name their argument positions without
    // checking the count themselves.
    if (i >= a.size()) {
        error = FormulaValue::makeError(FormulaErrorCode::syntax);
        return false;
    }
    const auto n = e.number(a[i]);
    if (!n) {
        error = FormulaValue::makeError(n.failure);
        return false;
    }
    out = *n;
    return true;
}

FormulaValue intFn(const FormulaEvaluator &e, const Args &a)
{
    FormulaNumber x;
    FormulaValue err;
    if (!arg(e, a, 0, x, err))
        return err;
    // The floor is taken of the value round15 returns, not of the raw double, and zero bypasses
    // that step. Floor goes towards minus infinity, so a v of -2.5 gives -3.
    const double v = x.value == 0 ? 0 : FormulaNumbers::round15(x.value);
    return FormulaValue::numeric(std::floor(v), x.style);
}

FormulaValue absFn(const FormulaEvaluator &e, const Args &a)
{
    FormulaNumber x;
    FormulaValue err;
    if (!arg(e, a, 0, x, err))
        return err;
    return FormulaValue::numeric(std::fabs(x.value), x.style);
}

// The result is a plain number: a sign of 1, 0 or -1 does not take over the style of its argument.
// ABS does keep it.
FormulaValue signFn(const FormulaEvaluator &e, const Args &a)
{
    FormulaNumber x;
    FormulaValue err;
    if (!arg(e, a, 0, x, err))
        return err;
    return FormulaValue::numeric(x.value > 0 ? 1 : (x.value < 0 ? -1 : 0));
}

FormulaValue sqrtFn(const FormulaEvaluator &e, const Args &a)
{
    FormulaNumber x;
    FormulaValue err;
    if (!arg(e, a, 0, x, err))
        return err;
    // Tested beforehand so that the user gets this explanation; std::sqrt would give NaN, which
    // numeric() reports without one.
    if (x.value < 0)
        return FormulaValue::makeError(FormulaErrorCode::number,
                                       QStringLiteral("The square root of a negative number is not a real number"));
    return FormulaValue::numeric(std::sqrt(x.value));
}

FormulaValue modFn(const FormulaEvaluator &e, const Args &a)
{
    FormulaNumber x;
    FormulaNumber d;
    FormulaValue err;
    // The short circuit leaves the error of the first argument in err; the second is read only
    // when the first succeeds.
    if (!arg(e, a, 0, x, err) || !arg(e, a, 1, d, err))
        return err;
    if (d.value == 0)
        return FormulaValue::makeError(FormulaErrorCode::divisionByZero, QStringLiteral("MOD divides by zero"));
    // The result takes the style of the dividend; the divisor's style is dropped.
    return FormulaValue::numeric(FormulaNumbers::remainder(x.value, d.value), x.style);
}

FormulaValue powerFn(const FormulaEvaluator &e, const Args &a)
{
    FormulaNumber x;
    FormulaNumber y;
    FormulaValue err;
    if (!arg(e, a, 0, x, err) || !arg(e, a, 1, y, err))
        return err;
    return Formulas::power(x.value, y.value);
}

// Evaluates the fallback only when the first value is an error, and returns it as it is, even if
// it is an error too.
FormulaValue iferrorFn(const FormulaEvaluator &e, const Args &a)
{
    if (a.size() < 2)
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    const FormulaValue v = e.evaluate(a[0]);
    return v.isError() ? e.evaluate(a[1]) : v;
}

FormulaValue notFn(const FormulaEvaluator &e, const Args &a)
{
    if (a.empty())
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    const auto b = Formulas::toBoolean(e.evaluate(a[0]));
    if (!b)
        return FormulaValue::makeError(b.failure);
    return FormulaValue::makeBoolean(!*b);
}

// Compares the kind and nothing else. Errors are not passed on, so ISERROR can answer TRUE and
// ISNUMBER of an error is FALSE. Empty text is of kind text, so ISBLANK denies it although
// COUNTBLANK counts it.
template <K Kind>
FormulaValue isFn(const FormulaEvaluator &e, const Args &a)
{
    if (a.empty())
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    return FormulaValue::makeBoolean(e.evaluate(a[0]).kind == Kind);
}

enum class TextOp { len, upper, lower, trim };

// Works on the text form, so numbers and truth values are accepted as well. The early return for
// errors also guarantees that textForm has a result to dereference.
template <TextOp T>
FormulaValue textFn(const FormulaEvaluator &e, const Args &a)
{
    if (a.empty())
        return FormulaValue::makeError(FormulaErrorCode::syntax);
    const FormulaValue v = e.evaluate(a[0]);
    if (v.isError())
        return v;
    const QString s = *e.textForm(v);
    switch (T) {
    // Counts scalars, the same unit slice() uses, so LEN agrees with the positions of LEFT, RIGHT
    // and MID.
    case TextOp::len: return FormulaValue::numeric(double(Formulas::scalars(s).size()));
    case TextOp::upper: return FormulaValue::makeText(Formulas::uppercased(s));
    case TextOp::lower: return FormulaValue::makeText(Formulas::lowercased(s));
    // Dropping the empty parts removes spaces at both ends and reduces inner runs to one: "  a   b
    // " becomes "a b". Only the ordinary space is affected; tabs and line breaks stay.
    case TextOp::trim: return FormulaValue::makeText(s.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' ')));
    }
    return v;
}

} // namespace

// Built on first use and constant from then on; C++ guarantees that concurrent first calls
// initialise a static local once. Keys are upper case and QHash compares case, so a lookup needs
// the upper-case name.
const QHash<QString, FormulaEvaluator::Implementation> &FormulaEvaluator::implementations()
{
    static const QHash<QString, Implementation> table = [] {
        using A = Aggregate;
        using Rd = FormulaDecimal::Rounding;
        using C = Conditional;
        QHash<QString, Implementation> t;
        auto put = [&t](const char *name, Implementation f) { t.insert(QString::fromLatin1(name), f); };
        put("SUM", aggregateFn<A::sum>);
        put("AVERAGE", aggregateFn<A::average>);
        put("MIN", aggregateFn<A::min>);
        put("MAX", aggregateFn<A::max>);
        put("PRODUCT", aggregateFn<A::product>);
        put("MEDIAN", aggregateFn<A::median>);
        put("COUNT", [](const FormulaEvaluator &e, const Args &a) { return e.count(a); });
        put("COUNTA", [](const FormulaEvaluator &e, const Args &a) { return e.countA(a); });
        // countBlank takes a single node and not the list, so the empty list has to be caught
        // before a[0] is read.
        put("COUNTBLANK", [](const FormulaEvaluator &e, const Args &a) {
            return a.empty() ? FormulaValue::makeError(FormulaErrorCode::syntax) : e.countBlank(a[0]);
        });
        put("COUNTIF", conditionalFn<C::countIf>);
        put("SUMIF", conditionalFn<C::sumIf>);
        put("AVERAGEIF", conditionalFn<C::averageIf>);
        put("ROUND", roundFn<Rd::half>);
        put("ROUNDUP", roundFn<Rd::up>);
        put("ROUNDDOWN", roundFn<Rd::down>);
        // Shares its function with ROUNDDOWN, so a change to one is a change to both. CONCAT and
        // CONCATENATE are paired in the same way through concat().
        put("TRUNC", roundFn<Rd::down>);
        put("INT", intFn);
        put("ABS", absFn);
        put("SIGN", signFn);
        put("SQRT", sqrtFn);
        put("MOD", modFn);
        put("POWER", powerFn);
        put("PI", [](const FormulaEvaluator &, const Args &) { return FormulaValue::numeric(3.141592653589793); });
        put("IF", [](const FormulaEvaluator &e, const Args &a) { return e.ifValue(a); });
        put("IFERROR", iferrorFn);
        put("AND", [](const FormulaEvaluator &e, const Args &a) { return e.logical(a, true); });
        put("OR", [](const FormulaEvaluator &e, const Args &a) { return e.logical(a, false); });
        put("NOT", notFn);
        put("TRUE", [](const FormulaEvaluator &, const Args &) { return FormulaValue::makeBoolean(true); });
        put("FALSE", [](const FormulaEvaluator &, const Args &) { return FormulaValue::makeBoolean(false); });
        put("ISBLANK", isFn<K::blank>);
        put("ISNUMBER", isFn<K::number>);
        put("ISTEXT", isFn<K::text>);
        put("ISERROR", isFn<K::error>);
        put("CONCAT", [](const FormulaEvaluator &e, const Args &a) { return e.concat(a); });
        put("CONCATENATE", [](const FormulaEvaluator &e, const Args &a) { return e.concat(a); });
        put("TEXTJOIN", [](const FormulaEvaluator &e, const Args &a) { return e.textJoin(a); });
        put("LEN", textFn<TextOp::len>);
        put("UPPER", textFn<TextOp::upper>);
        put("LOWER", textFn<TextOp::lower>);
        put("TRIM", textFn<TextOp::trim>);
        put("LEFT", sliceFn<Slice::left>);
        put("RIGHT", sliceFn<Slice::right>);
        put("MID", sliceFn<Slice::mid>);
        return t;
    }();
    return table;
}

} // namespace tovra
