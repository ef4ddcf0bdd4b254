/*
 * Turns formula text into a tree of nodes in two passes and holds the address, operator and
 * error-code conversions that support them. Formulas::parse() converts the text to one element per
 * Unicode scalar, drops the leading "=" and hands the rest to tokenize(), whose tokens go to
 * FormulaParser, a recursive-descent parser with precedence levels. Token and node positions are
 * offsets into that body without the "=". Malformed input leaves either pass as a
 * FormulaSyntaxError with a message and a position. Rows and columns count from 0 inside, while
 * text has rows from 1 and columns as letters.
 */
#include "TovraFormulas/FormulaSyntax.h"

#include "TovraFormulas/FormulaNumbers.h"

#include <cmath>

namespace tovra {

namespace {

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isAsciiLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
// ASCII only, so the result does not depend on the locale; other scalars come back unchanged.
char32_t upperAscii(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

QString upperName(std::u32string_view s)
{
    QString out;
    out.reserve(qsizetype(s.size()));
    for (char32_t c : s)
        out.append(QChar(char16_t(upperAscii(c)))); // names are ASCII only
    return out;
}

QString quote(const QString &s) { return QStringLiteral("\"") + s + QStringLiteral("\""); }

} // namespace

// ---- error codes and operators

QString FormulaErrorCodes::rawValue(FormulaErrorCode code)
{
    // These strings serve both directions. tokenize() compares them with uppercased input, so a
    // spelling with a lowercase letter in it would never be recognised.
    switch (code) {
    case FormulaErrorCode::divisionByZero: return QStringLiteral("#DIV/0!");
    case FormulaErrorCode::reference: return QStringLiteral("#REF!");
    case FormulaErrorCode::name: return QStringLiteral("#NAME?");
    case FormulaErrorCode::value: return QStringLiteral("#VALUE!");
    case FormulaErrorCode::number: return QStringLiteral("#NUM!");
    case FormulaErrorCode::notAvailable: return QStringLiteral("#N/A");
    case FormulaErrorCode::cycle: return QStringLiteral("#CYCLE!");
    case FormulaErrorCode::syntax: return QStringLiteral("#ERROR!");
    }
    return {};
}

std::optional<FormulaErrorCode> FormulaErrorCodes::fromRawValue(const QString &text)
{
    // Exact match of the whole text, so "#ref!" gives nothing here although tokenize() accepts it.
    for (FormulaErrorCode c : allCases)
        if (rawValue(c) == text)
            return c;
    return std::nullopt;
}

QString FormulaOperators::rawValue(FormulaOperator op)
{
    switch (op) {
    case FormulaOperator::plus: return QStringLiteral("+");
    case FormulaOperator::minus: return QStringLiteral("-");
    case FormulaOperator::times: return QStringLiteral("*");
    case FormulaOperator::divide: return QStringLiteral("/");
    case FormulaOperator::power: return QStringLiteral("^");
    case FormulaOperator::concat: return QStringLiteral("&");
    case FormulaOperator::equal: return QStringLiteral("=");
    case FormulaOperator::notEqual: return QStringLiteral("<>");
    case FormulaOperator::less: return QStringLiteral("<");
    case FormulaOperator::greater: return QStringLiteral(">");
    case FormulaOperator::lessOrEqual: return QStringLiteral("<=");
    case FormulaOperator::greaterOrEqual: return QStringLiteral(">=");
    case FormulaOperator::percent: return QStringLiteral("%");
    }
    return {};
}

std::optional<FormulaOperator> FormulaOperators::fromRawValue(const QString &text)
{
    // Walks the enumerators by number, which needs percent to have the highest value and no gaps
    // below it; an operator numbered after percent would not be found.
    for (int i = 0; i <= int(FormulaOperator::percent); ++i)
        if (rawValue(FormulaOperator(i)) == text)
            return FormulaOperator(i);
    return std::nullopt;
}

// Higher levels bind tighter, and expression() starts at level 1. Percent has 0 because it is a
// postfix sign that operand() consumes, not a binary operator.
int FormulaOperators::level(FormulaOperator op)
{
    switch (op) {
    case FormulaOperator::equal:
    case FormulaOperator::notEqual:
    case FormulaOperator::less:
    case FormulaOperator::greater:
    case FormulaOperator::lessOrEqual:
    case FormulaOperator::greaterOrEqual: return 1;
    case FormulaOperator::concat: return 2;
    case FormulaOperator::plus:
    case FormulaOperator::minus: return 3;
    case FormulaOperator::times:
    case FormulaOperator::divide: return 4;
    case FormulaOperator::power: return 5;
    case FormulaOperator::percent: return 0;
    }
    return 0;
}

// ---- addresses

QString FormulaCellRef::name() const
{
    // The largest int values need 7 letters and 10 digits, with two $ signs 19 units, so the name
    // fits the buffer.
    char16_t buf[24];
    int n = 0;
    if (colAbsolute)
        buf[n++] = u'$';
    char16_t letters[8];
    int k = 0;
    // Letters have no zero digit, hence v - 1 before both the remainder and the division. Column
    // 27 starts as v = 28: 27 % 26 gives B, 27 / 26 leaves 1, which gives A. The letters come out
    // last first and are reversed below into AB. A negative column writes no letters.
    for (long v = long(col) + 1; v > 0 && col >= 0 && k < 8; v = (v - 1) / 26)
        letters[k++] = char16_t(u'A' + (v - 1) % 26);
    while (k > 0)
        buf[n++] = letters[--k];
    if (rowAbsolute)
        buf[n++] = u'$';
    char16_t digits[12];
    int d = 0;
    for (long v = long(row) + 1; v > 0 && d < 12; v /= 10)
        digits[d++] = char16_t(u'0' + v % 10);
    // Reached for a negative row, for which the loop above writes nothing. The result then holds
    // row 0, which matchCell() refuses.
    if (d == 0)
        digits[d++] = u'0';
    while (d > 0)
        buf[n++] = digits[--d];
    return QString(reinterpret_cast<const QChar *>(buf), n);
}

QString FormulaColumnRef::name() const
{
    return (absolute ? QStringLiteral("$") : QString()) + FormulaAddress::columnName(col);
}

QString FormulaAddress::columnName(int index)
{
    if (index < 0)
        return {};
    QString s;
    // Widened first, so that adding 1 cannot overflow for the largest int. Index 26 gives n = 27
    // and the name AA.
    long long n = (long long)index + 1;
    while (n > 0) {
        s.prepend(QChar(char16_t(u'A' + (n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return s;
}

// Inverse of columnName() for one to three letters in either case: AB gives 1 * 26 + 2 = 28, less
// 1 is 27. Returns -1 for an empty, longer or non-letter text and for a column past maxColumns.
// Three letters reach at most 18278, so v cannot overflow.
int FormulaAddress::columnIndex(std::u32string_view letters)
{
    if (letters.empty() || letters.size() > 3)
        return -1;
    int v = 0;
    for (char32_t c : letters) {
        if (!isAsciiLetter(c))
            return -1;
        v = v * 26 + int(upperAscii(c) - U'A' + 1);
    }
    if (v > maxColumns)
        return -1;
    return v - 1;
}

int FormulaAddress::columnIndex(const QString &letters)
{
    return columnIndex(Formulas::scalars(letters));
}

bool FormulaAddress::isInSheet(int row, int col)
{
    return row >= 0 && row < maxRows && col >= 0 && col < maxColumns;
}

// Accepts a whole plain name: B12 gives row 11 and column 1. Unlike matchCell() it refuses $
// signs. Lowercase letters and leading zeros pass, so a05 names the same cell as A5.
std::optional<FormulaAddress::RowCol> FormulaAddress::parseCellName(const QString &name)
{
    const FormulaScalars s = Formulas::scalars(name);
    size_t i = 0;
    while (i < s.size() && isAsciiLetter(s[i]))
        ++i;
    if (i < 1 || i > 3)
        return std::nullopt;
    const size_t letters = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    const size_t digits = i - letters;
    if (i != s.size() || digits < 1 || digits > 7)
        return std::nullopt;
    // Seven digits keep r at 9999999 or below, which fits even a 32-bit long; the comparison with
    // maxRows can then follow the loop.
    long r = 0;
    for (size_t k = letters; k < s.size(); ++k)
        r = r * 10 + long(s[k] - U'0');
    const int c = columnIndex(std::u32string_view(s).substr(0, letters));
    // Row 0 has the right shape but is no cell, and c is -1 when the letters lie past the last
    // column.
    if (r < 1 || r > maxRows || c < 0)
        return std::nullopt;
    return RowCol{int(r - 1), c};
}

// ---- nodes

FormulaNode FormulaNode::makeNumber(double x)
{
    // The factories set just the fields that belong to their kind and leave the rest at their
    // defaults; operator== reads the same fields for that kind.
    FormulaNode n;
    n.kind = Kind::number;
    n.number = x;
    return n;
}

FormulaNode FormulaNode::makeString(QString s)
{
    FormulaNode n;
    n.kind = Kind::string;
    n.text = std::move(s);
    return n;
}

FormulaNode FormulaNode::makeBoolean(bool b)
{
    FormulaNode n;
    n.kind = Kind::boolean;
    n.boolean = b;
    return n;
}

FormulaNode FormulaNode::makeError(FormulaErrorCode code)
{
    FormulaNode n;
    n.kind = Kind::error;
    n.error = code;
    return n;
}

// start and end span the reference in the formula body, end being one past its last scalar. Of the
// factories, only those for cells, ranges and columns take a position.
FormulaNode FormulaNode::makeCell(FormulaCellRef ref, int start, int end)
{
    FormulaNode n;
    n.kind = Kind::cell;
    n.cell = ref;
    n.start = start;
    n.end = end;
    return n;
}

FormulaNode FormulaNode::makeRange(FormulaCellRef a, FormulaCellRef b, int start, int end)
{
    FormulaNode n;
    n.kind = Kind::range;
    n.cell = a;
    n.cell2 = b;
    n.start = start;
    n.end = end;
    return n;
}

FormulaNode FormulaNode::makeColumns(FormulaColumnRef a, FormulaColumnRef b, int start, int end)
{
    FormulaNode n;
    n.kind = Kind::columns;
    n.column = a;
    n.column2 = b;
    n.start = start;
    n.end = end;
    return n;
}

FormulaNode FormulaNode::makeName(QString name)
{
    FormulaNode n;
    n.kind = Kind::name;
    n.text = std::move(name);
    return n;
}

FormulaNode FormulaNode::makeUnary(FormulaOperator op, FormulaNode x)
{
    FormulaNode n;
    n.kind = Kind::unary;
    n.op = op;
    n.children.push_back(std::move(x));
    return n;
}

FormulaNode FormulaNode::makePercent(FormulaNode x)
{
    FormulaNode n;
    n.kind = Kind::percent;
    n.children.push_back(std::move(x));
    return n;
}

FormulaNode FormulaNode::makeCall(QString name, std::vector<FormulaNode> args)
{
    FormulaNode n;
    n.kind = Kind::call;
    n.text = std::move(name);
    n.children = std::move(args);
    return n;
}

FormulaNode FormulaNode::makeParen(FormulaNode x)
{
    FormulaNode n;
    n.kind = Kind::paren;
    n.children.push_back(std::move(x));
    return n;
}

// Looks through any number of nested parentheses, so ((A1)) yields the cell node. The result
// points into this tree and lives no longer than it. A paren node must have a child, as
// makeParen() ensures.
const FormulaNode &FormulaNode::unwrapped() const
{
    const FormulaNode *n = this;
    while (n->kind == Kind::paren)
        n = &n->children.front();
    return *n;
}

// Compares the fields that count for the kind and recurses through the children. References also
// compare their positions, so the two cell nodes of =A1+A1 are unequal.
bool FormulaNode::operator==(const FormulaNode &o) const
{
    if (kind != o.kind)
        return false;
    switch (kind) {
    // Plain double comparison: 0 equals -0, and a NaN differs from itself.
    case Kind::number: return number == o.number;
    case Kind::string:
    case Kind::name: return text == o.text;
    case Kind::boolean: return boolean == o.boolean;
    case Kind::error: return error == o.error;
    case Kind::cell: return cell == o.cell && start == o.start && end == o.end;
    case Kind::range: return cell == o.cell && cell2 == o.cell2 && start == o.start && end == o.end;
    case Kind::columns: return column == o.column && column2 == o.column2 && start == o.start && end == o.end;
    case Kind::unary: return op == o.op && children == o.children;
    case Kind::percent:
    case Kind::paren: return children == o.children;
    case Kind::chain: return ops == o.ops && children == o.children;
    case Kind::call: return text == o.text && children == o.children;
    case Kind::missing: return true;
    }
    return false;
}

// ---- tokenizer

bool FormulaSyntax::isFunctionName(std::u32string_view s)
{
    // The run passed in may contain $, which no function name has. Digits and periods are fine
    // after the first scalar, so LOG10 passes.
    if (s.empty() || !(isAsciiLetter(s[0]) || s[0] == U'_'))
        return false;
    for (char32_t c : s)
        if (!(isAsciiLetter(c) || isDigit(c) || c == U'_' || c == U'.'))
            return false;
    return true;
}

// Matches the whole run or nothing: $B$12 gives row 11, column 1 and both absolute flags, while
// B12X gives nothing.
std::optional<FormulaCellRef> FormulaSyntax::matchCell(std::u32string_view s)
{
    size_t i = 0;
    FormulaCellRef ref;
    if (i < s.size() && s[i] == U'$') {
        ref.colAbsolute = true;
        ++i;
    }
    const size_t lettersStart = i;
    // Reading stops after a fourth letter, which is enough for the check below to see that there
    // are too many.
    while (i < s.size() && isAsciiLetter(s[i]) && i - lettersStart < 4)
        ++i;
    const size_t letters = i - lettersStart;
    if (letters < 1 || letters > 3)
        return std::nullopt;
    if (i < s.size() && s[i] == U'$') {
        ref.rowAbsolute = true;
        ++i;
    }
    const size_t digitsStart = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    const size_t digits = i - digitsStart;
    if (digits < 1 || digits > 7 || i != s.size())
        return std::nullopt;
    long r = 0;
    for (size_t k = digitsStart; k < i; ++k)
        r = r * 10 + long(s[k] - U'0');
    const int c = FormulaAddress::columnIndex(s.substr(lettersStart, letters));
    if (r < 1 || r > FormulaAddress::maxRows || c < 0)
        return std::nullopt;
    ref.row = int(r - 1);
    ref.col = c;
    return ref;
}

// A col of -1 means that the run is no column. absolute can be true together with -1 when the
// letters lie past the last column, so test col first.
FormulaSyntax::ColumnMatch FormulaSyntax::matchColumn(std::u32string_view s)
{
    bool absolute = false;
    if (!s.empty() && s[0] == U'$') {
        absolute = true;
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 3)
        return {-1, false};
    for (char32_t c : s)
        if (!isAsciiLetter(c))
            return {-1, false};
    return {FormulaAddress::columnIndex(s), absolute};
}

namespace {

// Scalars that continue a run begun by a letter, $ or underscore. The set is wider than what a
// cell or a function name allows, so that B$2.X is taken as one run and judged whole instead of
// falling into pieces.
bool isIdentScalar(char32_t c)
{
    return isAsciiLetter(c) || isDigit(c) || c == U'$' || c == U'.' || c == U'_';
}

// Rule N: a number starting at k; returns its end and value.
FormulaToken readNumber(const FormulaScalars &b, size_t k, FormulaDialect dialect)
{
    // b[k] is a digit, or a period with a digit after it, as tokenize() has checked. The number is
    // copied with a period as decimal sign in either dialect, so readDouble() gets one form.
    const size_t n = b.size();
    size_t i = k;
    std::string text;
    while (i < n && isDigit(b[i]))
        text.push_back(char(b[i++]));
    auto isSep = [&](char32_t c) {
        return c == U'.' || (dialect == FormulaDialect::decimalComma && c == U',');
    };
    // A sign counts as decimal only with a digit right after it. In the decimalComma dialect 1,5
    // is the number 1.5, while in "1, 5" the comma stays behind for the tokenizer as a separator.
    if (i + 1 < n && isSep(b[i]) && isDigit(b[i + 1])) {
        text.push_back('.');
        ++i;
        while (i < n && isDigit(b[i]))
            text.push_back(char(b[i++]));
    }
    if (i < n && (b[i] == U'e' || b[i] == U'E')) {
        // Reads ahead with j and accepts the exponent when it has at least one digit. 2e3 is one
        // number; in 2e the number ends before the e, which then becomes a name token.
        size_t j = i + 1;
        std::string exp = "e";
        if (j < n && (b[j] == U'+' || b[j] == U'-'))
            exp.push_back(char(b[j++]));
        if (j < n && isDigit(b[j])) {
            while (j < n && isDigit(b[j]))
                exp.push_back(char(b[j++]));
            text += exp;
            i = j;
        }
    }
    // Turns .5 into 0.5, so that the text starts with a digit.
    if (!text.empty() && text[0] == '.')
        text.insert(text.begin(), '0');
    const std::optional<double> v = FormulaNumbers::readDouble(text);
    // An exponent such as 1e999 ends here; the error points to the number's first scalar.
    if (!v || !std::isfinite(*v))
        throw FormulaSyntaxError(QStringLiteral("The number is too large"), int(k));
    FormulaToken t;
    t.kind = FormulaToken::Kind::number;
    t.start = int(k);
    t.end = int(i);
    t.number = *v;
    return t;
}

} // namespace

// Scans from left to right with k at the next unread scalar. Each branch adds a token and moves k
// past it, or throws. Spaces are kept as tokens, so the tokens cover the body without gaps; the
// parser skips them.
std::vector<FormulaToken> FormulaSyntax::tokenize(const FormulaScalars &b, FormulaDialect dialect)
{
    std::vector<FormulaToken> out;
    const size_t n = b.size();
    out.reserve(std::min<size_t>(n, 64));
    size_t k = 0;
    // Takes the start from the current k, so it has to be called before k moves on.
    auto simple = [&](FormulaToken::Kind kind, size_t len) {
        FormulaToken t;
        t.kind = kind;
        t.start = int(k);
        t.end = int(k + len);
        return t;
    };
    while (k < n) {
        const char32_t c = b[k];
        // A run of ordinary and no-break spaces makes one token. Tabs and line breaks are not
        // included and end in the last branch, which throws.
        if (c == U' ' || c == 0xA0) {
            size_t e = k;
            while (e < n && (b[e] == U' ' || b[e] == 0xA0))
                ++e;
            out.push_back(simple(FormulaToken::Kind::space, e - k));
            k = e;
        } else if (isDigit(c)) {
            out.push_back(readNumber(b, k, dialect));
            k = size_t(out.back().end);
        } else if (c == U'"') {
            FormulaScalars text;
            size_t i = k + 1;
            bool closed = false;
            while (i < n) {
                // A doubled quote stands for one quote inside the text, so "a""b" holds a"b. The
                // token's span still covers the raw input with its quotes and is longer than the
                // text it stores.
                if (b[i] == U'"') {
                    if (i + 1 < n && b[i + 1] == U'"') {
                        text.push_back(U'"');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                text.push_back(b[i]);
                ++i;
            }
            if (!closed)
                throw FormulaSyntaxError(QStringLiteral("A text in quotes is not closed"), int(k));
            FormulaToken t = simple(FormulaToken::Kind::string, i - k);
            t.text = Formulas::fromScalars(text);
            out.push_back(std::move(t));
            k = i;
        } else if (c == U'#') {
            bool found = false;
            for (FormulaErrorCode code : FormulaErrorCodes::allCases) {
                const FormulaScalars code32 = Formulas::scalars(FormulaErrorCodes::rawValue(code));
                // Keeps the comparison below from reading past the end of the body.
                if (k + code32.size() > n)
                    continue;
                bool match = true;
                // The input is uppercased and the code's text is not, so #n/a is accepted as #N/A.
                for (size_t j = 0; j < code32.size() && match; ++j)
                    match = upperAscii(b[k + j]) == code32[j];
                if (match) {
                    FormulaToken t = simple(FormulaToken::Kind::error, code32.size());
                    t.error = code;
                    out.push_back(t);
                    k += code32.size();
                    found = true;
                    break;
                }
            }
            if (!found)
                throw FormulaSyntaxError(QStringLiteral("Unknown error value"), int(k));
        } else if (c == U'.') {
            if (k + 1 < n && isDigit(b[k + 1])) {
                out.push_back(readNumber(b, k, dialect));
                k = size_t(out.back().end);
            } else {
                throw FormulaSyntaxError(QStringLiteral("Unexpected \".\""), int(k));
            }
        } else if (isAsciiLetter(c) || c == U'$' || c == U'_') {
            // Takes the longest run first and then classifies it. The order of the tests matters:
            // function, cell, boolean, and last a name that may also be a column.
            size_t e = k;
            while (e < n && isIdentScalar(b[e]))
                ++e;
            const std::u32string_view run(&b[k], e - k);
            auto typed = [run] { return Formulas::fromScalars(run); };
            // A "(" directly after the run settles it as a function before matchCell() sees it,
            // since LOG10 has the shape of a cell. With a space in between, as in SUM (A1), the
            // run is not a function token.
            if (e < n && b[e] == U'(') {
                if (!isFunctionName(run))
                    throw FormulaSyntaxError(quote(typed()) + QStringLiteral(" is not a function name"), int(k));
                FormulaToken t = simple(FormulaToken::Kind::function, e - k);
                t.text = upperName(run);
                out.push_back(std::move(t));
            } else if (auto cell = matchCell(run)) {
                FormulaToken t = simple(FormulaToken::Kind::cell, e - k);
                t.cell = *cell;
                out.push_back(t);
            } else {
                const QString upper = upperName(run);
                if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE")) {
                    FormulaToken t = simple(FormulaToken::Kind::boolean, e - k);
                    t.boolean = upper == QLatin1String("TRUE");
                    out.push_back(t);
                } else {
                    const ColumnMatch m = matchColumn(run);
                    // A $ belongs to references, so a run such as A$ or $TOTAL that is neither
                    // cell nor column is an error. Without a $ it is a name. B keeps both its text
                    // and column 1, because the parser must see whether a colon follows before it
                    // can choose.
                    if (m.col == -1 && run.find(U'$') != std::u32string_view::npos)
                        throw FormulaSyntaxError(quote(typed()) + QStringLiteral(" is not a reference"), int(k));
                    FormulaToken t = simple(FormulaToken::Kind::name, e - k);
                    t.text = upper;
                    t.column = m.col;
                    t.absolute = m.absolute;
                    out.push_back(std::move(t));
                }
            }
            k = e;
        } else if (c == U'%' || c == U'&' || c == U'*' || c == U'+' || c == U'-' || c == U'/' || c == U'='
                   || c == U'^' || c == U'<' || c == U'>') {
            size_t len = 1;
            FormulaOperator op = FormulaOperator::plus;
            switch (c) {
            case U'%': op = FormulaOperator::percent; break;
            case U'&': op = FormulaOperator::concat; break;
            case U'*': op = FormulaOperator::times; break;
            case U'+': op = FormulaOperator::plus; break;
            case U'-': op = FormulaOperator::minus; break;
            case U'/': op = FormulaOperator::divide; break;
            case U'=': op = FormulaOperator::equal; break;
            case U'^': op = FormulaOperator::power; break;
            case U'<':
                // Looks one scalar ahead so that a two-scalar operator becomes one token. A space
                // breaks the pair: "< =" gives two operators.
                if (k + 1 < n && b[k + 1] == U'>') {
                    op = FormulaOperator::notEqual;
                    len = 2;
                } else if (k + 1 < n && b[k + 1] == U'=') {
                    op = FormulaOperator::lessOrEqual;
                    len = 2;
                } else {
                    op = FormulaOperator::less;
                }
                break;
            default: // '>'
                if (k + 1 < n && b[k + 1] == U'=') {
                    op = FormulaOperator::greaterOrEqual;
                    len = 2;
                } else {
                    op = FormulaOperator::greater;
                }
                break;
            }
            FormulaToken t = simple(FormulaToken::Kind::op, len);
            t.op = op;
            out.push_back(t);
            k += len;
        } else if (c == U'(') {
            out.push_back(simple(FormulaToken::Kind::open, 1));
            ++k;
        } else if (c == U')') {
            out.push_back(simple(FormulaToken::Kind::close, 1));
            ++k;
        } else if (c == U',' || c == U';') {
            // Both signs separate arguments in either dialect. A decimal comma does not get here,
            // as readNumber() has already consumed it.
            out.push_back(simple(FormulaToken::Kind::separator, 1));
            ++k;
        } else if (c == U':') {
            out.push_back(simple(FormulaToken::Kind::colon, 1));
            ++k;
        } else {
            throw FormulaSyntaxError(QStringLiteral("Unexpected \"") + Formulas::fromScalars(std::u32string_view(&b[k], 1))
                                         + QStringLiteral("\""),
                                     int(k));
        }
    }
    return out;
}

// ---- parser

namespace {

// expression() handles binary operators, operand() the prefix and percent signs, and primary() the
// rest; calls and parentheses lead back to expression(). The parser keeps pointers into the
// caller's token vector, which must outlive it and stay unchanged. An object parses one formula:
// position and depth are not reset, not even after a throw.
class FormulaParser {
public:
    FormulaParser(const std::vector<FormulaToken> &tokens, int length) : m_length(length)
    {
        m_tokens.reserve(tokens.size());
        // Without space tokens "1 + 2" parses like "1+2". Where a gap matters, as around a colon,
        // the methods compare token positions instead.
        for (const FormulaToken &t : tokens)
            if (t.kind != FormulaToken::Kind::space)
                m_tokens.push_back(&t);
    }

    FormulaNode parseFormula()
    {
        if (m_tokens.empty())
            throw FormulaSyntaxError(QStringLiteral("The formula is empty"), m_length);
        FormulaNode node = expression(1);
        // The expression must use up the tokens. A leftover ")" gets a message of its own; others,
        // such as the second number in "1 2", get the general one.
        if (const FormulaToken *t = peek()) {
            if (t->kind == FormulaToken::Kind::close)
                throw FormulaSyntaxError(QStringLiteral("A \")\" has no \"(\""), t->start);
            throw FormulaSyntaxError(QStringLiteral("Something is missing before this"), t->start);
        }
        return node;
    }

private:
    const FormulaToken *peek(size_t ahead = 0) const
    {
        return m_next + ahead < m_tokens.size() ? m_tokens[m_next + ahead] : nullptr;
    }
    int positionOfNext() const
    {
        // At the end of the input, errors point one past the last scalar of the body.
        const FormulaToken *t = peek();
        return t ? t->start : m_length;
    }

    // Takes operators of minLevel or tighter and leaves looser ones to its caller. In 1+2*3 the
    // plus asks for expression(4), which returns 2*3 as one chain. In 1*2+3 the inner call stops
    // at the plus, and the loop here wraps 1*2 in a new chain.
    FormulaNode expression(int minLevel)
    {
        FormulaNode left = operand();
        while (const FormulaToken *t = peek()) {
            if (t->kind != FormulaToken::Kind::op)
                break;
            const int level = FormulaOperators::level(t->op);
            if (level == 0 || level < minLevel)
                break;
            const FormulaOperator op = t->op;
            ++m_next;
            // level + 1 keeps operators of the same level out of the right side, so they group
            // from the left, power included: 2^3^2 is a chain of 2, 3 and 2, not 2^(3^2).
            FormulaNode right = expression(level + 1);
            // Operators of one level extend one flat chain: 1-2+3 has the children 1, 2, 3 and the
            // ops minus, plus. A long sum thus adds no nesting. In (1+2)+3 the left side is a
            // paren node and is not merged.
            if (left.kind == FormulaNode::Kind::chain && FormulaOperators::level(left.ops.front()) == level) {
                left.ops.push_back(op);
                left.children.push_back(std::move(right));
            } else {
                FormulaNode chain;
                chain.kind = FormulaNode::Kind::chain;
                chain.children.push_back(std::move(left));
                chain.children.push_back(std::move(right));
                chain.ops.push_back(op);
                left = std::move(chain);
            }
        }
        return left;
    }

    // Prefix signs bind tighter than percent and the binary operators: -2^2 is the square of -2,
    // and -5% is the percent of minus 5.
    FormulaNode operand()
    {
        std::vector<FormulaOperator> prefixes;
        while (const FormulaToken *t = peek()) {
            if (t->kind == FormulaToken::Kind::op && (t->op == FormulaOperator::plus || t->op == FormulaOperator::minus)) {
                prefixes.push_back(t->op);
                ++m_next;
            } else {
                break;
            }
        }
        // Counts the signs towards the depth before any node is built, as each one adds a level to
        // the tree.
        enter(int(prefixes.size()));
        FormulaNode node = primary();
        // Goes from the last sign to the first, so the sign nearest the operand ends up innermost:
        // -+5 is minus of plus 5.
        for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
            node = FormulaNode::makeUnary(*it, std::move(node));
        int percents = 0;
        while (const FormulaToken *t = peek()) {
            if (!(t->kind == FormulaToken::Kind::op && t->op == FormulaOperator::percent))
                break;
            ++m_next;
            enter(1);
            ++percents;
            node = FormulaNode::makePercent(std::move(node));
        }
        // Gives back what this operand took, so the depth measures open nesting and not the number
        // of signs in the whole formula.
        m_depth -= int(prefixes.size()) + percents;
        return node;
    }

    FormulaNode primary()
    {
        const FormulaToken *t = peek();
        if (!t)
            throw FormulaSyntaxError(QStringLiteral("Something is missing at the end"), m_length);
        switch (t->kind) {
        case FormulaToken::Kind::number: ++m_next; return FormulaNode::makeNumber(t->number);
        case FormulaToken::Kind::string: ++m_next; return FormulaNode::makeString(t->text);
        case FormulaToken::Kind::boolean: ++m_next; return FormulaNode::makeBoolean(t->boolean);
        case FormulaToken::Kind::error: ++m_next; return FormulaNode::makeError(t->error);
        case FormulaToken::Kind::cell: ++m_next; return reference(*t);
        case FormulaToken::Kind::name: {
            ++m_next;
            const FormulaToken *colon = peek();
            // The colon and both columns must touch. A:B is a range; in "A : B" the A becomes a
            // plain name and the colon is left over, which ends in a syntax error.
            if (t->column >= 0 && colon && colon->kind == FormulaToken::Kind::colon && colon->start == t->end) {
                ++m_next;
                const FormulaToken *second = peek();
                if (second && second->start == colon->end && second->kind == FormulaToken::Kind::name && second->column >= 0) {
                    ++m_next;
                    return FormulaNode::makeColumns(FormulaColumnRef{t->column, t->absolute},
                                                    FormulaColumnRef{second->column, second->absolute}, t->start,
                                                    second->end);
                }
                throw FormulaSyntaxError(QStringLiteral("A range of columns needs a column after \":\""), positionOfNext());
            }
            // $A gets past the tokenizer because it may begin $A:B. Without the colon it refers to
            // nothing.
            if (t->absolute)
                throw FormulaSyntaxError(QStringLiteral("\"") + t->text + QStringLiteral("\" is not a reference"), t->start);
            return FormulaNode::makeName(t->text);
        }
        case FormulaToken::Kind::function: ++m_next; return call(t->text);
        case FormulaToken::Kind::open: ++m_next; return parenthesized();
        default: throw FormulaSyntaxError(QStringLiteral("Something is missing before this"), t->start);
        }
    }

    FormulaNode reference(const FormulaToken &token)
    {
        const FormulaToken *colon = peek();
        // Follows the same touching rule as columns. The corners stay in typed order, so B2:A1
        // keeps B2 as its first cell.
        if (colon && colon->kind == FormulaToken::Kind::colon && colon->start == token.end) {
            ++m_next;
            const FormulaToken *second = peek();
            if (second && second->start == colon->end && second->kind == FormulaToken::Kind::cell) {
                ++m_next;
                return FormulaNode::makeRange(token.cell, second->cell, token.start, second->end);
            }
            throw FormulaSyntaxError(QStringLiteral("A range needs a cell after \":\""), positionOfNext());
        }
        return FormulaNode::makeCell(token.cell, token.start, token.end);
    }

    FormulaNode call(const QString &name)
    {
        enter(1);
        ++m_next; // the "(" the tokenizer put after every function name
        std::vector<FormulaNode> args;
        const FormulaToken *t = peek();
        // Handles PI() apart, since the loop below would add an empty argument on seeing the ")".
        if (t && t->kind == FormulaToken::Kind::close) {
            ++m_next;
        } else {
            for (;;) {
                t = peek();
                // An empty place adds a default-constructed node, so later arguments keep their
                // positions: IF(A1,,B1) has three arguments and SUM(A1,) has two. The sign is not
                // consumed here but by the checks below.
                if (t && (t->kind == FormulaToken::Kind::separator || t->kind == FormulaToken::Kind::close))
                    args.emplace_back();
                else
                    args.push_back(expression(1));
                t = peek();
                if (t && t->kind == FormulaToken::Kind::separator) {
                    ++m_next;
                    continue;
                }
                if (t && t->kind == FormulaToken::Kind::close) {
                    ++m_next;
                    break;
                }
                // Reached at the end of the input or at a token that cannot continue the argument,
                // as in SUM(1 2).
                throw FormulaSyntaxError(name + QStringLiteral(" needs a \")\""), positionOfNext());
            }
        }
        --m_depth;
        return FormulaNode::makeCall(name, std::move(args));
    }

    // Keeps a paren node instead of returning the inner one, so the tree records the typed
    // parentheses; spoken() reads them out and expression() relies on them to keep chains apart.
    FormulaNode parenthesized()
    {
        enter(1);
        FormulaNode inner = expression(1);
        const FormulaToken *t = peek();
        if (!t || t->kind != FormulaToken::Kind::close)
            throw FormulaSyntaxError(QStringLiteral("A \"(\" has no \")\""), positionOfNext());
        ++m_next;
        --m_depth;
        return FormulaNode::makeParen(std::move(inner));
    }

    // Runs before the parser goes deeper, so a text with thousands of "(" ends in a syntax error
    // instead of exhausting the stack. Callers subtract the same number of levels when they
    // finish.
    void enter(int levels)
    {
        m_depth += levels;
        if (m_depth > Formulas::maxDepth)
            throw FormulaSyntaxError(QStringLiteral("The formula is nested too deeply"), positionOfNext());
    }

    std::vector<const FormulaToken *> m_tokens;
    // Length of the body in scalars, used as the position of errors at the end of the input.
    int m_length = 0;
    // Index of the next unread token; it moves only forward, as the parser never backtracks.
    size_t m_next = 0;
    // Levels now open through calls, parentheses, prefix signs and percent signs.
    int m_depth = 0;
};

} // namespace

FormulaScalars Formulas::scalars(const QString &text)
{
    FormulaScalars out;
    out.reserve(size_t(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // A surrogate pair becomes one element, so an emoji outside the basic plane takes one
        // position here but two in the QString; token positions therefore cannot index the QString
        // directly. An unpaired surrogate is kept as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QString Formulas::fromScalars(std::u32string_view s)
{
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

ParsedFormula Formulas::parse(const QString &text, FormulaDialect dialect)
{
    FormulaScalars all = scalars(text);
    // The "=" must be the very first character; a space before it is refused as well.
    if (all.empty() || all[0] != U'=')
        throw FormulaSyntaxError(QStringLiteral("A formula starts with \"=\""), 0);
    ParsedFormula out;
    out.body = all.substr(1);
    out.tokens = FormulaSyntax::tokenize(out.body, dialect);
    // The parser points into out.tokens, so that vector must not change until parseFormula()
    // returns. The nodes hold copies and do not need the tokens afterwards.
    FormulaParser parser(out.tokens, int(out.body.size()));
    out.node = parser.parseFormula();
    return out;
}

bool Formulas::isValidAttribute(const QString &text)
{
    // Checks size and characters but not syntax, so "=)" passes here and fails in parse(). The
    // size counts UTF-16 units, and a lone "=" is too short.
    if (text.size() < 2 || text.size() > 2000 || text[0] != QLatin1Char('='))
        return false;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        // Refuses control characters, tabs and line breaks among them, and the Unicode line and
        // paragraph separators.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
}

} // namespace tovra
