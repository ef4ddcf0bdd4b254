/*
 * Rewrites the references in formula texts when the table is edited or a formula is copied, and
 * converts formulas between written forms. A table edit becomes a pair of functions, one mapping a
 * single index and one mapping an inclusive span; either can answer that nothing is left. Both
 * rewriting and offsetting hand a callback to one helper, which parses the canonical text,
 * replaces just the references and copies the rest unchanged. Conversion to and from the
 * decimal-comma form works on tokens instead, and relative row-and-column references are read by a
 * separate character scanner. Indexes are zero-based, and a reference that leaves the sheet is
 * written as #REF!.
 */
#include "TovraFormulas/FormulaRewrite.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace tovra {

using Span = FormulaAxisChange::Span;

namespace {
// Index arithmetic in 64 bits, saturated back to int: anything that large is off the sheet
// and is written as "#REF!" anyway.
int sat(long long v) { return int(std::clamp<long long>(v, INT_MIN / 2, INT_MAX / 2)); }
} // namespace

// Inserting 1 row at index 2 moves index 2 to 3. The span 2..3 becomes 3..4, 1..3 grows to 1..4,
// and 0..1 stays, since an insertion just after the end doesn't extend a span.
FormulaAxisChange FormulaAxisChange::insert(int at, int count)
{
    FormulaAxisChange c;
    c.position = [at, count](int p) -> std::optional<int> { return p >= at ? sat((long long)p + count) : p; };
    c.span = [at, count](int s, int e) -> std::optional<Span> {
        if (s >= at)
            return Span{sat((long long)s + count), sat((long long)e + count)};
        if (e >= at)
            return Span{s, sat((long long)e + count)};
        return Span{s, e};
    };
    return c;
}

// With 2 rows removed at index 2, index 3 has no new place and index 4 becomes 2. `end` is
// exclusive.
FormulaAxisChange FormulaAxisChange::remove(int at, int count)
{
    const int end = sat((long long)at + count);
    FormulaAxisChange c;
    c.position = [at, count, end](int p) -> std::optional<int> {
        if (p >= at && p < end)
            return std::nullopt;
        return p >= end ? sat((long long)p - count) : p;
    };
    c.span = [at, count, end](int s, int e) -> std::optional<Span> {
        // A start inside the removed part moves to the first index after it, an end inside it to
        // the last index before it. Removing 2..3 turns the span 1..3 into 1..1 and 3..5 into
        // 2..3; for 2..3 itself the end, 1, falls before the start, 2, so nothing is left.
        const int s2 = s < at ? s : (s < end ? at : sat((long long)s - count));
        const int e2 = e < at ? e : (e < end ? at - 1 : sat((long long)e - count));
        if (e2 < s2)
            return std::nullopt;
        return Span{s2, e2};
    };
    return c;
}

// `to` is where the block starts after the move, counted with the block already taken out. Moving
// 2 rows from index 1 to 3 sends 1 to 3 and 2 to 4, while 3 closes up to 1.
FormulaAxisChange FormulaAxisChange::move(int from, int count, int to)
{
    // Moves come from the table model with small indexes; keep the arithmetic in range.
    from = sat(from);
    count = sat(count);
    to = sat(to);
    const int end = sat((long long)from + count);
    auto position = [from, count, to, end](int p) -> std::optional<int> {
        if (p >= from && p < end)
            return to + (p - from);
        // Two steps: q is the index once the block is lifted out, then indexes from `to` on make
        // room for it again.
        const int q = p >= from ? p - count : p;
        return q < to ? q : q + count;
    };
    FormulaAxisChange c;
    c.position = position;
    c.span = [from, count, to, end, position](int s, int e) -> std::optional<Span> {
        // A span wholly inside the block travels with it and keeps its length.
        if (s >= from && e < end)
            return Span{*position(s), *position(e)};
        // The span as it stands with the block lifted out, in the same coordinates as `to`. For a
        // span that contains the block, r1..r2 covers just the rows around it.
        const int r1 = s < from ? s : (s >= end ? s - count : from);
        const int r2 = e < from ? e : (e < end ? from - 1 : e - count);
        // The block comes from outside the span. Landing at or before its start pushes the span
        // along, and landing further in widens it: moving index 0 to 4 turns 3..5 into r1 = 2, r2
        // = 4 and then 2..5.
        if (e < from || s >= end) {
            if (to <= r1)
                return Span{r1 + count, r2 + count};
            if (to <= r2)
                return Span{r1, r2 + count};
            return Span{r1, r2};
        }
        if (to < r1)
            return Span{r1 + count, r2 + count};
        // For a span that contained the block, landing at either edge still counts as inside,
        // hence r2 + 1. With 2..5 and the block at 3, r2 is 4: a move to 5 keeps 2..5, while a
        // move to 7 leaves 2..4.
        if (to <= r2 + 1)
            return Span{r1, r2 + count};
        return Span{r1, r2};
    };
    return c;
}

// `order` lists old indexes in their new sequence: with start 1 and order 3, 1, 2, row 3 goes to
// 1, row 1 to 2 and row 2 to 3. Rows not listed keep their place.
FormulaAxisChange FormulaAxisChange::sort(int start, const std::vector<int> &order)
{
    // Held by shared pointer so that the copies of the lambda in `position` and `span` use one
    // map, which outlives this call.
    auto map = std::make_shared<std::unordered_map<int, int>>();
    for (size_t i = 0; i < order.size(); ++i)
        (*map)[order[i]] = sat((long long)start + (long long)i);
    auto position = [map](int p) -> std::optional<int> {
        const auto it = map->find(p);
        return it == map->end() ? p : it->second;
    };
    FormulaAxisChange c;
    c.position = position;
    c.span = [position](int s, int e) -> std::optional<Span> {
        // Sorting can scatter the rows of a longer span, so it has no single new place and stays
        // where it is. A span of one row follows that row.
        if (s != e)
            return Span{s, e};
        const int p = *position(s);
        return Span{p, p};
    };
    return c;
}

FormulaAxisChange FormulaAxisChange::of(const FormulaTableEdit &edit)
{
    using K = FormulaTableEdit::Kind;
    switch (edit.kind) {
    case K::insertRows:
    case K::insertColumns: return insert(edit.at, edit.count);
    case K::deleteRows:
    case K::deleteColumns: return remove(edit.at, edit.count);
    case K::moveRows:
    case K::moveColumns: return move(edit.at, edit.count, edit.to);
    case K::sortRows: return sort(edit.at, edit.order);
    }
    // Inserting nothing maps each index to itself, so a kind outside the switch changes no
    // reference.
    return insert(0, 0);
}

namespace {

void collectReferences(const FormulaNode &node, std::vector<FormulaReference> &out)
{
    if (node.isReference()) {
        // Stores a pointer into the tree, so the collected references are valid only while that
        // tree stays alive and in place.
        out.push_back({node.start, node.end, &node});
        return;
    }
    for (const FormulaNode &c : node.children)
        collectReferences(c, out);
}

const QString &refError()
{
    static const QString text = QStringLiteral("#REF!");
    return text;
}

bool rowOk(int r) { return r >= 0 && r < FormulaAddress::maxRows; }
bool colOk(int c) { return c >= 0 && c < FormulaAddress::maxColumns; }

// Replaces each reference by the text `write` gives for it; nothing when the formula does
// not parse. The text is cut by UTF-16 offsets worked out from the body's scalar positions.
template <typename Write>
std::optional<QString> replaceReferences(const QString &formula, Write write)
{
    ParsedFormula parsed;
    try {
        parsed = Formulas::parse(formula, FormulaDialect::canonical);
    } catch (const FormulaSyntaxError &) {
        // No result lets the callers tell a formula that can't be parsed from one without
        // references; they then hand back the original text.
        return std::nullopt;
    }
    std::vector<FormulaReference> refs = Formulas::references(parsed.node);
    // The copying loop only moves forward, so it needs the references in text order. They can't
    // overlap, as collection doesn't descend into a reference.
    std::sort(refs.begin(), refs.end(), [](const FormulaReference &a, const FormulaReference &b) { return a.start < b.start; });
    // UTF-16 offset of body position p: p + 1, plus one per astral scalar before it.
    const bool bmpOnly = qsizetype(parsed.body.size()) + 1 == formula.size();
    // Built only when the text holds a scalar beyond U+FFFF, which takes two UTF-16 units. In
    // ="x"&A1 with such a scalar for x, the A is at body position 4 but at offset 6, not 5.
    std::vector<int> offsets;
    if (!bmpOnly) {
        offsets.reserve(parsed.body.size() + 1);
        int at = 1;
        for (char32_t c : parsed.body) {
            offsets.push_back(at);
            at += c > 0xFFFF ? 2 : 1;
        }
        // One entry past the last scalar, because a reference that closes the formula ends at the
        // body's length.
        offsets.push_back(at);
    }
    auto utf16 = [&](int p) { return bmpOnly ? p + 1 : offsets[size_t(p)]; };
    QString out;
    out.reserve(formula.size() + 8);
    out += QLatin1Char('=');
    int copied = 1;
    for (const FormulaReference &r : refs) {
        const int from = utf16(r.start);
        // Text between references is copied as typed, so spacing, string literals and the spelling
        // of function names survive.
        out += QStringView(formula).mid(copied, from - copied);
        out += write(*r.node);
        copied = utf16(r.end);
    }
    out += QStringView(formula).mid(copied);
    return out;
}

} // namespace

std::vector<FormulaReference> Formulas::references(const FormulaNode &node)
{
    std::vector<FormulaReference> out;
    collectReferences(node, out);
    return out;
}

// Expects the canonical form. Row edits change row indexes only and column edits column indexes
// only; text that doesn't parse is returned unchanged.
QString Formulas::rewrite(const QString &formula, const FormulaTableEdit &edit)
{
    const FormulaAxisChange change = FormulaAxisChange::of(edit);
    const bool rows = edit.isRowEdit();
    const auto result = replaceReferences(formula, [&](const FormulaNode &n) -> QString {
        switch (n.kind) {
        case FormulaNode::Kind::cell: {
            FormulaCellRef ref = n.cell;
            const auto p = change.position(rows ? ref.row : ref.col);
            if (!p)
                return refError();
            (rows ? ref.row : ref.col) = *p;
            // An index can be mapped and still fall off the sheet, as when an insertion pushes a
            // reference past the last row.
            if (!rowOk(ref.row) || !colOk(ref.col))
                return refError();
            return ref.name();
        }
        case FormulaNode::Kind::range: {
            const FormulaCellRef &a = n.cell;
            const FormulaCellRef &b = n.cell2;
            FormulaCellRef top;
            FormulaCellRef bottom;
            top.row = std::min(a.row, b.row);
            bottom.row = std::max(a.row, b.row);
            top.col = std::min(a.col, b.col);
            bottom.col = std::max(a.col, b.col);
            // The corners may be typed in either order, so each `$` follows its own coordinate:
            // B$5:$A2 is sorted to $A2:B$5. On a tie the top takes its mark from the first corner
            // and the bottom from the second, which keeps both.
            top.rowAbsolute = (a.row == top.row ? a : b).rowAbsolute;
            bottom.rowAbsolute = (b.row == bottom.row ? b : a).rowAbsolute;
            top.colAbsolute = (a.col == top.col ? a : b).colAbsolute;
            bottom.colAbsolute = (b.col == bottom.col ? b : a).colAbsolute;
            // Mapped as a span, not as two corners: deleting row 3 turns A1:A3 into A1:A2, whereas
            // mapping the second corner alone would give no index.
            const auto s = rows ? change.span(top.row, bottom.row) : change.span(top.col, bottom.col);
            if (!s)
                return refError();
            if (rows) {
                top.row = s->first;
                bottom.row = s->second;
            } else {
                top.col = s->first;
                bottom.col = s->second;
            }
            if (!rowOk(top.row) || !rowOk(bottom.row) || !colOk(top.col) || !colOk(bottom.col))
                return refError();
            return top.name() + QLatin1Char(':') + bottom.name();
        }
        default: {
            // Whole columns have no row index to change, so a row edit just writes them back in
            // the order given.
            if (rows)
                return n.column.name() + QLatin1Char(':') + n.column2.name();
            // `span` needs its start no greater than its end, so B:A is turned round first, with
            // each `$` staying on its column.
            const bool ordered = n.column.col <= n.column2.col;
            FormulaColumnRef first = ordered ? n.column : n.column2;
            FormulaColumnRef last = ordered ? n.column2 : n.column;
            const auto s = change.span(first.col, last.col);
            if (!s || !colOk(s->first) || !colOk(s->second))
                return refError();
            first.col = s->first;
            last.col = s->second;
            return first.name() + QLatin1Char(':') + last.name();
        }
        }
    });
    return result ? *result : formula;
}

// Serves a formula that changes place while the table stays: relative parts shift and `$` parts
// hold. Shifted by one row and one column, =A1+$B$2 becomes =B2+$B$2.
QString Formulas::offset(const QString &formula, int rows, int cols)
{
    if (rows == 0 && cols == 0)
        return formula;
    auto shift = [&](FormulaCellRef ref) -> std::optional<FormulaCellRef> {
        const long r = ref.rowAbsolute ? ref.row : long(ref.row) + rows;
        const long c = ref.colAbsolute ? ref.col : long(ref.col) + cols;
        if (r < 0 || r >= FormulaAddress::maxRows || c < 0 || c >= FormulaAddress::maxColumns)
            return std::nullopt;
        ref.row = int(r);
        ref.col = int(c);
        return ref;
    };
    auto shiftColumn = [&](FormulaColumnRef ref) -> std::optional<FormulaColumnRef> {
        const long c = ref.absolute ? ref.col : long(ref.col) + cols;
        if (c < 0 || c >= FormulaAddress::maxColumns)
            return std::nullopt;
        ref.col = int(c);
        return ref;
    };
    const auto result = replaceReferences(formula, [&](const FormulaNode &n) -> QString {
        switch (n.kind) {
        case FormulaNode::Kind::cell: {
            const auto r = shift(n.cell);
            return r ? r->name() : refError();
        }
        case FormulaNode::Kind::range: {
            const auto a = shift(n.cell);
            const auto b = shift(n.cell2);
            // The corners shift separately and aren't sorted again. If either leaves the sheet,
            // the whole range becomes one #REF!.
            return a && b ? a->name() + QLatin1Char(':') + b->name() : refError();
        }
        default: {
            const auto a = shiftColumn(n.column);
            const auto b = shiftColumn(n.column2);
            return a && b ? a->name() + QLatin1Char(':') + b->name() : refError();
        }
        }
    });
    return result ? *result : formula;
}

// Token positions count from the scalar after "=", so they index `body` and not the text passed
// in. Gives nothing both for text without a leading "=" and for text that can't be tokenized.
std::optional<FormulaTokens> Formulas::tokens(const QString &text, FormulaDialect dialect)
{
    FormulaScalars all = scalars(text);
    if (all.empty() || all[0] != U'=')
        return std::nullopt;
    FormulaTokens out;
    out.body = all.substr(1);
    try {
        out.tokens = FormulaSyntax::tokenize(out.body, dialect);
    } catch (const FormulaSyntaxError &) {
        return std::nullopt;
    }
    return out;
}

QString Formulas::replacingFirst(const QString &text, char32_t oldScalar, char32_t newScalar)
{
    FormulaScalars s = scalars(text);
    const size_t i = s.find(oldScalar);
    if (i == FormulaScalars::npos)
        return text;
    s[i] = newScalar;
    return fromScalars(s);
}

// The decimal separator alone decides; the group separator plays no part.
FormulaDialect Formulas::dialect(const FormulaConventions &conventions)
{
    return conventions.decimal == U',' ? FormulaDialect::decimalComma : FormulaDialect::canonical;
}

// Needs only tokens, not a full parse, and returns the input unchanged when even those fail. The
// output is put together from tokens, so text that no token covers isn't carried over.
QString Formulas::canonicalize(const QString &formula, const FormulaConventions &conventions)
{
    const auto t = tokens(formula, dialect(conventions));
    if (!t)
        return formula;
    QString out = QStringLiteral("=");
    for (const FormulaToken &tok : t->tokens) {
        const QString written = fromScalars(std::u32string_view(t->body).substr(size_t(tok.start), size_t(tok.end - tok.start)));
        switch (tok.kind) {
        // Under a decimal comma, 1,5e3 becomes 1.5E3. Replacing the first match is enough, as a
        // number has one decimal separator and one exponent letter.
        case FormulaToken::Kind::number: out += replacingFirst(replacingFirst(written, U',', U'.'), U'e', U'E'); break;
        case FormulaToken::Kind::string: {
            QString v = tok.text;
            // Quotes within the string are doubled before the outer pair is added; otherwise the
            // first inner quote would end the literal.
            v.replace(QLatin1String("\""), QLatin1String("\"\""));
            out += QLatin1Char('"') + v + QLatin1Char('"');
            break;
        }
        case FormulaToken::Kind::error: out += FormulaErrorCodes::rawValue(tok.error); break;
        case FormulaToken::Kind::boolean: out += tok.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); break;
        case FormulaToken::Kind::cell: out += tok.cell.name(); break;
        case FormulaToken::Kind::name:
            // A column of 0 or more marks a name that can stand for a column, which is written in
            // its standard form with its `$`; other names keep their text.
            out += tok.column >= 0 ? FormulaColumnRef{tok.column, tok.absolute}.name() : tok.text;
            break;
        case FormulaToken::Kind::function: out += tok.text; break;
        case FormulaToken::Kind::separator: out += QLatin1Char(','); break;
        default: out += written; break;
        }
    }
    return out;
}

// Goes from the canonical to the decimal-comma form: =SUM(A1,1.5) becomes =SUM(A1;1,5). Changing
// tokens instead of characters leaves a "1.5" inside a string literal alone.
QString Formulas::localize(const QString &formula, const FormulaConventions &conventions)
{
    if (dialect(conventions) != FormulaDialect::decimalComma)
        return formula;
    const auto t = tokens(formula, FormulaDialect::canonical);
    if (!t)
        return formula;
    QString out = QStringLiteral("=");
    for (const FormulaToken &tok : t->tokens) {
        const QString written = fromScalars(std::u32string_view(t->body).substr(size_t(tok.start), size_t(tok.end - tok.start)));
        if (tok.kind == FormulaToken::Kind::number)
            out += replacingFirst(written, U'.', U',');
        else if (tok.kind == FormulaToken::Kind::separator)
            out += QLatin1Char(';');
        else
            out += written;
    }
    return out;
}

// Turns references such as R[-1]C[2] into A1 form relative to the formula's own cell, given by
// zero-based row and col. Gives nothing for text without "=", for an unclosed string, or when a
// part is absolute, as in R1C1.
std::optional<QString> Formulas::sheetsFormulaToA1(const QString &formula, int row, int col)
{
    const FormulaScalars s = scalars(formula);
    if (s.empty() || s[0] != U'=')
        return std::nullopt;
    auto isRun = [](char32_t c) {
        return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'$'
            || c == U'.' || c == U'_';
    };
    auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    FormulaScalars out = U"=";
    size_t i = 1;
    const size_t n = s.size();
    // A part: its letter, then "[offset]" or nothing. -1: absolute (refuse all); 0: no part; 1: read.
    auto readPart = [&](size_t &k, char32_t letter, long &offsetOut) -> int {
        // `k` and `offsetOut` are written only when a part is read, so after a 0 the caller can
        // still copy the text as it stands.
        if (k >= n || s[k] != letter)
            return 0;
        size_t j = k + 1;
        if (j < n && isDigit(s[j]))
            return -1;
        if (j < n && s[j] == U'[') {
            size_t m = j + 1;
            bool negative = false;
            if (m < n && (s[m] == U'+' || s[m] == U'-')) {
                negative = s[m] == U'-';
                ++m;
            }
            const size_t digitsStart = m;
            long v = 0;
            while (m < n && isDigit(s[m])) {
                // Further digits are skipped once v reaches 100000000, which keeps it below
                // 1000000000 and within a 32-bit long.
                if (v < 100000000)
                    v = v * 10 + long(s[m] - U'0');
                ++m;
            }
            if (m == digitsStart || m >= n || s[m] != U']')
                return 0;
            offsetOut = negative ? -v : v;
            k = m + 1;
            return 1;
        }
        // A bare letter means offset 0, so RC is the formula's own cell.
        offsetOut = 0;
        k = j;
        return 1;
    };
    while (i < n) {
        const char32_t c = s[i];
        // String literals are copied whole, so an RC inside quotes isn't converted. A doubled
        // quote is part of the string and doesn't close it.
        if (c == U'"') {
            size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                if (s[j] == U'"') {
                    if (j + 1 < n && s[j + 1] == U'"') {
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                ++j;
            }
            if (!closed)
                return std::nullopt;
            out.append(s, i, j - i);
            i = j;
            continue;
        }
        // An R can start a reference only where no name or number character comes before it, so
        // the R that ends a longer name isn't taken for one.
        if (c == U'R' && !(i > 1 && isRun(s[i - 1]))) {
            size_t k = i;
            long rowOffset = 0;
            long colOffset = 0;
            const int r = readPart(k, U'R', rowOffset);
            if (r == -1)
                return std::nullopt;
            int cpart = 0;
            if (r == 1) {
                cpart = readPart(k, U'C', colOffset);
                if (cpart == -1)
                    return std::nullopt;
            }
            // Both parts must be there, and what follows must not continue a name or open a call.
            // ROUND fails as no C follows the R, and RC( is left as a function name; both fall
            // through to the plain copy below.
            if (r == 1 && cpart == 1 && !(k < n && (isRun(s[k]) || s[k] == U'('))) {
                // For R[-1]C[2] in row index 4, column index 0, this gives 3 and 2, written as C4.
                // In a range each side is converted separately and the colon is copied between
                // them.
                const long rr = long(row) + rowOffset;
                const long cc = long(col) + colOffset;
                if (rr < 0 || rr >= FormulaAddress::maxRows || cc < 0 || cc >= FormulaAddress::maxColumns)
                    out += U"#REF!";
                else
                    out += scalars(FormulaAddress::columnName(int(cc)) + QString::number(rr + 1));
                i = k;
                continue;
            }
        }
        if (isRun(c)) {
            // Takes the whole run in one step, so the scan never resumes in the middle of a name
            // and finds an R there.
            size_t j = i;
            while (j < n && isRun(s[j]))
                ++j;
            out.append(s, i, j - i);
            i = j;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return fromScalars(out);
}

} // namespace tovra
