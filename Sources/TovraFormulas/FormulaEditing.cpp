/*
 * Supports typing a formula: splits the text into lexemes, and from them finds references to
 * colour, names to complete, the argument at the caret and the reference to replace or toggle.
 * `lex` is the base of these and accepts unfinished or wrong input, so they work at each
 * keystroke. It works in scalars but reports UTF-16 offsets, the unit of the caret and of
 * `QString`. The functions are stateless: edits come back as new text or ranges for the caller to
 * apply. `commit` ends the typing by sorting the input into cleared, text, formula or too long.
 */
#include "TovraFormulas/FormulaEditing.h"

#include "TovraFormulas/FormulaCatalog.h"
#include "TovraFormulas/FormulaEvaluator.h"
#include "TovraFormulas/FormulaRewrite.h"

#include <QtCore/QHash>

namespace tovra {

namespace {

using LK = FormulaLexeme::Kind;

bool isEditDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isEditLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool isNameScalar(char32_t c) { return isEditLetter(c) || isEditDigit(c) || c == U'$' || c == U'.' || c == U'_'; }

// Rows count from 0 inside and from 1 in text, so row 1, column 1 gives "B2". The "$" signs are
// left out, which makes "$B$2" and "B2" the same key.
QString cellKey(const FormulaCellRef &ref) { return FormulaAddress::columnName(ref.col) + QString::number(ref.row + 1); }

// The scalars of a text with each scalar's UTF-16 offset (and the text's length at the end).
struct Scanned {
    FormulaScalars scalars;
    std::vector<int> offsets;
};

// A scalar above 0xFFFF takes two UTF-16 units: for "😀A" the offsets are 0, 2 and 3. The extra
// last entry lets a lexeme that runs to the end of the text look up its end like the others.
Scanned scan(const QString &text)
{
    Scanned s;
    s.scalars = Formulas::scalars(text);
    s.offsets.reserve(s.scalars.size() + 1);
    int at = 0;
    for (char32_t c : s.scalars) {
        s.offsets.push_back(at);
        at += c > 0xFFFF ? 2 : 1;
    }
    s.offsets.push_back(at);
    return s;
}

// The lexeme that ends at the caret and starts before it.
const FormulaLexeme *lexemeEndingAt(const std::vector<FormulaLexeme> &lexemes, int caret, size_t *index = nullptr)
{
    // Lexemes do not overlap, so at most one can match. A caret inside a lexeme matches none.
    for (size_t i = 0; i < lexemes.size(); ++i)
        if (lexemes[i].end == caret && lexemes[i].start < caret) {
            if (index)
                *index = i;
            return &lexemes[i];
        }
    return nullptr;
}

} // namespace

const QStringList &FormulaEditing::autoSumFunctions()
{
    static const QStringList names{QStringLiteral("SUM"), QStringLiteral("AVERAGE"), QStringLiteral("COUNT"),
                                   QStringLiteral("MIN"), QStringLiteral("MAX")};
    return names;
}

bool FormulaEditing::isFormula(const QString &text) { return text.startsWith(QLatin1Char('=')); }

// Each pass of the loop consumes at least one scalar and emits a lexeme for what it consumed, so
// the lexemes cover the text without gaps and in order. Callers rely on that when they look at the
// neighbour at index i - 1.
std::vector<FormulaLexeme> FormulaEditing::lex(const QString &text, FormulaDialect dialect)
{
    const Scanned sc = scan(text);
    const FormulaScalars &s = sc.scalars;
    const size_t n = s.size();
    std::vector<FormulaLexeme> out;
    auto add = [&](LK kind, size_t from, size_t to) {
        FormulaLexeme l;
        l.kind = kind;
        l.start = sc.offsets[from];
        l.end = sc.offsets[to];
        out.push_back(std::move(l));
        return &out.back();
    };
    auto nameEnd = [&](size_t from) {
        size_t e = from;
        while (e < n && isNameScalar(s[e]))
            ++e;
        return e;
    };
    size_t k = 0;
    while (k < n) {
        const char32_t c = s[k];
        if (c == U' ' || c == 0xA0) {
            size_t e = k;
            while (e < n && (s[e] == U' ' || s[e] == 0xA0))
                ++e;
            add(LK::space, k, e);
            k = e;
        } else if (c == U'"') {
            size_t e = k + 1;
            while (e < n) {
                if (s[e] == U'"') {
                    // A doubled quote is a quote inside the string and does not end it. An
                    // unclosed string runs to the end of the text, so separators and parentheses
                    // typed in it are not counted as the formula's own.
                    if (e + 1 < n && s[e + 1] == U'"') {
                        e += 2;
                        continue;
                    }
                    ++e;
                    break;
                }
                ++e;
            }
            add(LK::string, k, std::min(e, n));
            k = std::min(e, n);
        } else if (isEditDigit(c) || (c == U'.' && k + 1 < n && isEditDigit(s[k + 1]))) {
            size_t e = k;
            while (e < n && isEditDigit(s[e]))
                ++e;
            // A decimal sign belongs to the number only with a digit after it. "1,5" is one number
            // with a decimal comma, but number, separator, number in the canonical dialect.
            auto isSep = [&](char32_t x) { return x == U'.' || (dialect == FormulaDialect::decimalComma && x == U','); };
            if (e + 1 < n && isSep(s[e]) && isEditDigit(s[e + 1])) {
                ++e;
                while (e < n && isEditDigit(s[e]))
                    ++e;
            }
            // The exponent is taken only when digits follow. In "2e+" the number ends after "2",
            // and the "e" starts a lexeme of its own.
            if (e < n && (s[e] == U'e' || s[e] == U'E')) {
                size_t j = e + 1;
                if (j < n && (s[j] == U'+' || s[j] == U'-'))
                    ++j;
                if (j < n && isEditDigit(s[j])) {
                    while (j < n && isEditDigit(s[j]))
                        ++j;
                    e = j;
                }
            }
            add(LK::number, k, e);
            k = e;
        } else if (isEditLetter(c) || c == U'$' || c == U'_') {
            const size_t e = nameEnd(k);
            const std::u32string_view name(&s[k], e - k);
            // The parenthesis must follow directly, and this test comes before the cell test, so a
            // name shaped like a cell address is still a function when "(" follows it.
            if (e < n && s[e] == U'(') {
                add(LK::function, k, e)->key = Formulas::uppercased(Formulas::fromScalars(name));
                k = e;
                continue;
            }
            const bool colonRun = e + 1 < n && s[e] == U':' && isNameScalar(s[e + 1]);
            if (const auto cell = FormulaSyntax::matchCell(name)) {
                if (colonRun) {
                    const size_t e2 = nameEnd(e + 1);
                    if (const auto second = FormulaSyntax::matchCell(std::u32string_view(&s[e + 1], e2 - e - 1))) {
                        // The corners are sorted, so "B3:A1" has the region and key of "A1:B3". If
                        // the part after the colon is no cell, only the first cell becomes a
                        // reference and the colon is read by itself.
                        FormulaRegion r(std::min(cell->row, second->row), std::min(cell->col, second->col),
                                        std::max(cell->row, second->row), std::max(cell->col, second->col));
                        FormulaLexeme *l = add(LK::reference, k, e2);
                        l->region = r;
                        l->key = cellKey({r.r1, r.c1, false, false}) + QLatin1Char(':') + cellKey({r.r2, r.c2, false, false});
                        k = e2;
                        continue;
                    }
                }
                FormulaLexeme *l = add(LK::reference, k, e);
                l->region = FormulaRegion(cell->row, cell->col, cell->row, cell->col);
                l->key = cellKey(*cell);
                k = e;
                continue;
            }
            // Column letters alone are a reference only as a pair, such as "A:C"; a single "A"
            // stays a word, which `completion` can still extend to a function name.
            const auto column = FormulaSyntax::matchColumn(name);
            if (column.col >= 0 && colonRun) {
                const size_t e2 = nameEnd(e + 1);
                const auto second = FormulaSyntax::matchColumn(std::u32string_view(&s[e + 1], e2 - e - 1));
                if (second.col >= 0) {
                    const int c1 = std::min(column.col, second.col);
                    const int c2 = std::max(column.col, second.col);
                    FormulaLexeme *l = add(LK::reference, k, e2);
                    l->region = FormulaRegion(0, c1, FormulaAddress::maxRows - 1, c2);
                    l->key = FormulaAddress::columnName(c1) + QLatin1Char(':') + FormulaAddress::columnName(c2);
                    k = e2;
                    continue;
                }
            }
            add(LK::word, k, e)->key = Formulas::uppercased(Formulas::fromScalars(name));
            k = e;
        } else if (c == U'%' || c == U'&' || c == U'*' || c == U'+' || c == U'-' || c == U'/' || c == U'<' || c == U'='
                   || c == U'>' || c == U'^') {
            add(LK::op, k, k + 1);
            ++k;
        } else if (c == U'(') {
            add(LK::open, k, k + 1);
            ++k;
        } else if (c == U')') {
            add(LK::close, k, k + 1);
            ++k;
        } else if (c == U',' || c == U';') {
            add(LK::separator, k, k + 1);
            ++k;
        } else if (c == U':') {
            add(LK::colon, k, k + 1);
            ++k;
        } else {
            add(LK::other, k, k + 1);
            ++k;
        }
    }
    return out;
}

std::vector<FormulaReferenceMark> FormulaEditing::references(const QString &text)
{
    std::vector<FormulaReferenceMark> out;
    QHash<QString, int> colors;
    for (const FormulaLexeme &l : lex(text, FormulaDialect::decimalComma)) {
        if (l.kind != LK::reference)
            continue;
        // Equal keys share a colour and new keys take the next one: "=A1+B1+$A$1" gets 0, 1, 0.
        // Past `colorCount` distinct references the colours start over.
        auto it = colors.constFind(l.key);
        int color = 0;
        if (it != colors.constEnd()) {
            color = *it;
        } else {
            color = int(colors.size()) % colorCount;
            colors.insert(l.key, color);
        }
        out.push_back({{l.start, l.end - l.start}, l.region, color});
    }
    return out;
}

std::optional<FormulaCompletion> FormulaEditing::completion(const QString &text, int caret)
{
    const auto lexemes = lex(text, FormulaDialect::decimalComma);
    size_t i = 0;
    const FormulaLexeme *l = lexemeEndingAt(lexemes, caret, &i);
    if (!l)
        return std::nullopt;
    // A known function already followed by "(" needs no completion. An unknown one does, so "su"
    // in "=su(" is still offered names.
    if (l->kind == LK::function) {
        if (Formulas::functionInfo(l->key))
            return std::nullopt;
    } else if (l->kind != LK::word) {
        return std::nullopt;
    }
    const QChar first = text.at(l->start);
    if (!(first.unicode() < 0x80 && first.isLetter()))
        return std::nullopt;
    // A name may start only after something that can precede an operand. The "su" in "2su" follows
    // a number, so nothing is offered.
    if (i > 0) {
        const LK before = lexemes[i - 1].kind;
        if (before != LK::open && before != LK::separator && before != LK::op && before != LK::space)
            return std::nullopt;
    }
    QStringList names;
    for (const QString &name : Formulas::functionNames())
        if (name.startsWith(l->key))
            names.append(name);
    if (names.isEmpty())
        return std::nullopt;
    return FormulaCompletion{{l->start, caret - l->start}, names};
}

// The range is clamped because the text may have changed since the completion was made. The caret
// lands just after the parenthesis, whether it was added or already there: accepting SUM for "=su"
// gives "=SUM(" with the caret at 5.
FormulaEditing::Edited FormulaEditing::accepting(const QString &name, const FormulaCompletion &completion, const QString &text)
{
    const int from = std::clamp(completion.range.location, 0, int(text.size()));
    const int to = std::clamp(completion.range.end(), from, int(text.size()));
    const bool parenFollows = to < text.size() && text.at(to) == QLatin1Char('(');
    QString out = text.left(from) + name + (parenFollows ? QString() : QStringLiteral("(")) + text.mid(to);
    return {out, from + int(name.size()) + 1};
}

std::optional<FormulaArgumentTip> FormulaEditing::argumentTip(const QString &text, int caret,
                                                              const FormulaConventions &conventions)
{
    const bool comma = conventions.decimal == U',';
    const auto lexemes = lex(text, comma ? FormulaDialect::decimalComma : FormulaDialect::canonical);
    // Each open parenthesis gets an entry, and one that only groups has no name. Separators inside
    // such a group count for the group, leaving the surrounding function's argument number
    // unchanged.
    struct Call {
        std::optional<QString> name;
        int counter = 0;
    };
    std::vector<Call> stack;
    for (size_t i = 0; i < lexemes.size(); ++i) {
        const FormulaLexeme &l = lexemes[i];
        // Only lexemes that end at or before the caret count, so a separator just typed moves on
        // to the next argument and a ")" just typed closes its call.
        if (l.end > caret)
            break;
        if (l.kind == LK::open) {
            Call call;
            if (i > 0 && lexemes[i - 1].kind == LK::function && lexemes[i - 1].end == l.start)
                call.name = lexemes[i - 1].key;
            stack.push_back(call);
        } else if (l.kind == LK::close) {
            if (!stack.empty())
                stack.pop_back();
        } else if (l.kind == LK::separator) {
            if (!stack.empty())
                ++stack.back().counter;
        }
    }
    const Call *call = nullptr;
    // The innermost named call wins. If that name is unknown there is no tip, even when a known
    // function surrounds it.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->name) {
            call = &*it;
            break;
        }
    if (!call)
        return std::nullopt;
    const auto info = Formulas::functionInfo(*call->name);
    if (!info)
        return std::nullopt;
    QStringList items = info->arguments;
    if (info->repeats)
        items.append(QStringLiteral("\u2026"));
    const QString separator = comma ? QStringLiteral("; ") : QStringLiteral(", ");
    FormulaArgumentTip tip;
    tip.function = info->name;
    tip.argument = call->counter;
    tip.text = info->name + QLatin1Char('(');
    // Arguments past the list of a repeating function keep the ellipsis marked: SUM has three
    // items, so a count of 5 marks item 2. Without repetition an extra argument marks nothing.
    // `tip.argument` keeps the real count either way.
    int emphasised = call->counter;
    if (info->repeats)
        emphasised = std::min(emphasised, int(items.size()) - 1);
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0)
            tip.text += separator;
        if (i == emphasised)
            tip.current = FormulaTextRange{int(tip.text.size()), int(items[i].size())};
        tip.text += items[i];
    }
    tip.text += QLatin1Char(')');
    return tip;
}

// A region over the full height is written as columns, "A:C", which `lex` reads back as the same
// region. Corners may come in either order.
QString FormulaEditing::reference(const FormulaRegion &region)
{
    const int r1 = std::min(region.r1, region.r2);
    const int r2 = std::max(region.r1, region.r2);
    const int c1 = std::min(region.c1, region.c2);
    const int c2 = std::max(region.c1, region.c2);
    if (r1 == 0 && r2 >= FormulaAddress::maxRows - 1)
        return FormulaAddress::columnName(c1) + QLatin1Char(':') + FormulaAddress::columnName(c2);
    const QString topLeft = cellKey({r1, c1, false, false});
    if (r1 == r2 && c1 == c2)
        return topLeft;
    return topLeft + QLatin1Char(':') + cellKey({r2, c2, false, false});
}

// What gets replaced is, in order: the selection, the `replacing` range if it ends at the caret,
// or a reference that ends at the caret. Otherwise the text goes in at the caret. The returned
// range covers the insertion, so a caller can pass it back as `replacing` to swap one pointed-at
// cell for another.
FormulaEditing::Inserted FormulaEditing::inserting(const QString &insertion, const QString &text,
                                                   FormulaTextRange selection, std::optional<FormulaTextRange> replacing)
{
    const int length = int(text.size());
    selection.location = std::clamp(selection.location, 0, length);
    selection.length = std::clamp(selection.length, 0, length - selection.location);
    FormulaTextRange replaced{selection.location, 0};
    if (selection.length > 0) {
        replaced = selection;
    } else if (replacing && replacing->end() == selection.location && replacing->location >= 0
               && replacing->length >= 0) {
        replaced = *replacing;
    } else {
        const auto lexemes = lex(text, FormulaDialect::decimalComma);
        const FormulaLexeme *l = lexemeEndingAt(lexemes, selection.location);
        if (l && l->kind == LK::reference)
            replaced = {l->start, l->end - l->start};
    }
    QString out = text.left(replaced.location) + insertion + text.mid(replaced.end());
    return {out, {replaced.location, int(insertion.size())}};
}

std::optional<FormulaEditing::Toggled> FormulaEditing::togglingAbsolute(const QString &text, int caret)
{
    for (const FormulaLexeme &l : lex(text, FormulaDialect::decimalComma)) {
        // A caret at either edge of the reference counts as on it; the first one that touches it
        // is taken.
        if (l.kind != LK::reference || l.start > caret || caret > l.end)
            continue;
        struct Part {
            bool colAbs = false;
            QString letters;
            bool rowAbs = false;
            QString digits;
        };
        std::vector<Part> parts;
        for (const QString &piece : text.mid(l.start, l.end - l.start).split(QLatin1Char(':'))) {
            Part p;
            int i = 0;
            if (i < piece.size() && piece[i] == QLatin1Char('$')) {
                p.colAbs = true;
                ++i;
            }
            while (i < piece.size() && piece[i].unicode() < 0x80 && piece[i].isLetter())
                p.letters += piece[i++];
            if (i < piece.size() && piece[i] == QLatin1Char('$')) {
                p.rowAbs = true;
                ++i;
            }
            p.digits = piece.mid(i);
            parts.push_back(p);
        }
        bool anyDigits = false;
        for (const Part &p : parts)
            anyDigits = anyDigits || !p.digits.isEmpty();
        // The first part decides the new state and all parts receive it, so "A1:$B2" becomes
        // "$A$1:$B$2". Whole columns have no row to lock and simply switch between "A:B" and
        // "$A:$B".
        bool colAbs = !parts.front().colAbs;
        bool rowAbs = false;
        if (anyDigits) {
            const bool c = parts.front().colAbs;
            const bool r = parts.front().rowAbs;
            // A1 -> $A$1 -> A$1 -> $A1 -> A1
            if (!c && !r) {
                colAbs = true;
                rowAbs = true;
            } else if (c && r) {
                colAbs = false;
                rowAbs = true;
            } else if (!c && r) {
                colAbs = true;
                rowAbs = false;
            } else {
                colAbs = false;
                rowAbs = false;
            }
        }
        QStringList rebuilt;
        for (const Part &p : parts) {
            QString s = (colAbs ? QStringLiteral("$") : QString()) + p.letters;
            if (!p.digits.isEmpty())
                s += (rowAbs ? QStringLiteral("$") : QString()) + p.digits;
            rebuilt.append(s);
        }
        return Toggled{{l.start, l.end - l.start}, rebuilt.join(QLatin1Char(':'))};
    }
    return std::nullopt;
}

FormulaRegion FormulaEditing::columnReference(int column, int formulaRow, int formulaColumn, int firstRow)
{
    // In its own column the formula takes only the rows above it, so that it does not refer to
    // itself. With the formula in row 4 and `firstRow` 1, column 1 gives rows 1 to 3, or "B2:B4".
    if (column == formulaColumn && firstRow < formulaRow)
        return FormulaRegion(firstRow, column, formulaRow - 1, column);
    return FormulaRegion(0, column, FormulaAddress::maxRows - 1, column);
}

FormulaRegion FormulaEditing::rowReference(int row, int formulaRow, int formulaColumn, int columns)
{
    // In its own row the formula takes only the cells to its left. Elsewhere the whole row is
    // taken, and a column count of 0 still gives column 0.
    if (row == formulaRow && formulaColumn > 0)
        return FormulaRegion(row, 0, row, formulaColumn - 1);
    return FormulaRegion(row, 0, row, std::max(columns - 1, 0));
}

FormulaEditing::AutoSum FormulaEditing::autoSum(const QString &function, const FormulaInput &table, int row, int index,
                                                const FormulaConventions &conventions)
{
    const QString head = QStringLiteral("=") + function + QLatin1Char('(');
    const AutoSum fallback{head + QLatin1Char(')'), {int(head.size()), 0}};
    const FormulaGrid grid(table);
    const int p = grid.placementOf(row, index);
    if (p == FormulaGrid::empty)
        return fallback;
    const int gr = grid.cells[size_t(p)].gridRow;
    const int gc = grid.cells[size_t(p)].gridCol;
    // The grid position is mapped back to the stored cell, whose text must be a number in the
    // user's conventions. Empty cells and text end a run.
    auto counts = [&](int r, int c) {
        const int i = grid.cellAt(r, c);
        if (i == FormulaGrid::empty)
            return false;
        const auto &pl = grid.cells[size_t(i)];
        const QString t = FormulaNumbers::trimCellText(table[size_t(pl.row)][size_t(pl.index)].text);
        return !t.isEmpty() && FormulaNumbers::parse(t, conventions).has_value();
    };
    std::optional<FormulaRegion> range;
    // The unbroken run of numbers directly above wins; the row to the left is tried only when
    // there is none. For a formula in B5 with numbers in B2 to B4 and a heading in B1, SUM gives
    // "=SUM(B2:B4)" with the reference selected. With neither run the caret goes between empty
    // parentheses.
    int top = gr;
    while (top - 1 >= 0 && counts(top - 1, gc))
        --top;
    if (top < gr) {
        range = FormulaRegion(top, gc, gr - 1, gc);
    } else {
        int left = gc;
        while (left - 1 >= 0 && counts(gr, left - 1))
            --left;
        if (left < gc)
            range = FormulaRegion(gr, left, gr, gc - 1);
    }
    if (!range)
        return fallback;
    const QString ref = reference(*range);
    return {head + ref + QLatin1Char(')'), {int(head.size()), int(ref.size())}};
}

FormulaCommit FormulaEditing::commit(const QString &input, const FormulaConventions &conventions)
{
    // Tabs and line breaks become spaces so that the words around them stay apart; other control
    // characters are dropped. This comes before the trimming, so breaks at the ends disappear too.
    QString cleaned;
    cleaned.reserve(input.size());
    for (QChar ch : input) {
        const char16_t c = ch.unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029)
            cleaned += QLatin1Char(' ');
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            continue;
        else
            cleaned += ch;
    }
    auto isWhite = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype a = 0;
    qsizetype b = cleaned.size();
    while (a < b && isWhite(cleaned[a]))
        ++a;
    while (b > a && isWhite(cleaned[b - 1]))
        --b;
    const QString trimmed = cleaned.mid(a, b - a);
    if (trimmed.isEmpty() || trimmed == QLatin1String("="))
        return FormulaCommit::cleared();
    if (!trimmed.startsWith(QLatin1Char('=')))
        return FormulaCommit::text(trimmed);
    const QString canonical = Formulas::canonicalize(trimmed, conventions);
    // The length is checked on the canonical form, which is the one handed back. A formula that
    // fails `isValidAttribute` is reported as too long as well. Syntax is not reported separately
    // here.
    if (canonical.size() > 2000 || !Formulas::isValidAttribute(canonical))
        return FormulaCommit::tooLong();
    return FormulaCommit::formula(canonical);
}

} // namespace tovra
