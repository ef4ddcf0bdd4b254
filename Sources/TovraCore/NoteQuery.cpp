/*
 * Turns search text into a NoteQuery tree and derives FTS5 expressions, days and debug text. parse
 * runs two passes: QueryTokenizer splits the text into tokens, then Parser walks them by recursive
 * descent. Malformed input is absorbed rather than reported; an unclosed quote, for example, runs
 * to the end of the text. Adjacent terms are joined by And, and OR binds tighter than that, so a b
 * OR c becomes and(text(a), or(text(b), text(c))).
 */
#include "TovraCore/NoteQuery.h"

#include "TovraPlatform/Unicode.h"

#include <QtCore/QTextBoundaryFinder>

#include <ostream>

namespace tovra {

namespace {

// Indexed by the numeric value of Field, so the order here must match the enum. A new field needs
// an entry at the same position and one in allFields, which fieldFromName searches.
constexpr const char *kFieldNames[] = {"tag", "notebook", "stack", "intitle", "is", "has", "created", "updated", "near"};

bool isSpaceGrapheme(const QString &g)
{
    return !g.isEmpty() && g.at(0).isSpace();
}

bool isGrapheme(const QString &g, char16_t c)
{
    // The length test matters: a bracket followed by a combining accent is one two-unit cluster
    // and is read as part of a word.
    return g.size() == 1 && g.at(0).unicode() == c;
}

// The characters (grapheme clusters) of the text, except that a quote or backslash always
// stands alone: a combining mark after it, or a prepended mark before it, would otherwise
// hide it, and quoted() escapes per code unit.
std::vector<QString> characters(const QString &text)
{
    std::vector<QString> out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype next;
    while ((next = finder.toNextBoundary()) != -1) {
        qsizetype from = start;
        for (qsizetype i = start; i < next; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c != u'"' && c != u'\\')
                continue;
            if (i > from)
                out.push_back(text.mid(from, i - from));
            out.push_back(text.mid(i, 1));
            from = i + 1;
        }
        if (next > from)
            out.push_back(text.mid(from, next - from));
        start = next;
    }
    return out;
}

// Swaps each control character for a space, one for one, so a tab or line break separates words as
// a space does.
QString withoutControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    return out;
}

using Token = NoteQuery::Token;

class QueryTokenizer {
public:
    explicit QueryTokenizer(const QString &text) : g(characters(withoutControls(text))) {}

    std::vector<Token> run()
    {
        std::vector<Token> out;
        while (i < g.size()) {
            const QString &c = g[i];
            if (isSpaceGrapheme(c)) {
                ++i;
            } else if (isGrapheme(c, u'(')) {
                ++i;
                out.push_back({Token::Kind::Open, {}, {}, false});
            } else if (isGrapheme(c, u')')) {
                ++i;
                out.push_back({Token::Kind::Close, {}, {}, false});
            } else if (isGrapheme(c, u'-')) {
                ++i;
                // A minus with nothing attached is dropped, so a - b has no negation. A minus
                // inside a word doesn't reach this branch, so well-known stays one word.
                if (i < g.size() && !isSpaceGrapheme(g[i]) && !isGrapheme(g[i], u')'))
                    out.push_back({Token::Kind::Minus, {}, {}, false});
            } else if (isGrapheme(c, u'"')) {
                ++i;
                const QString s = readQuoted();
                if (!s.trimmed().isEmpty())
                    out.push_back({Token::Kind::Word, {}, s, true});
            } else {
                readWord(out);
            }
        }
        return out;
    }

private:
    // A quote closes the string when the text ends or when a space or closing bracket follows. In
    // "a"b" the middle quote is therefore part of the value, which comes out as a"b.
    bool endsQuote(size_t at) const
    {
        return at + 1 >= g.size() || isSpaceGrapheme(g[at + 1]) || isGrapheme(g[at + 1], u')');
    }

    QString readQuoted()
    {
        QString s;
        while (i < g.size()) {
            const QString &c = g[i];
            // A backslash escapes a quote or another backslash, the two characters quoted()
            // escapes. Before anything else it stands for itself, so C:\dir keeps its backslash.
            if (isGrapheme(c, u'\\') && i + 1 < g.size() && (isGrapheme(g[i + 1], u'"') || isGrapheme(g[i + 1], u'\\'))) {
                s += g[i + 1];
                i += 2;
                continue;
            }
            if (isGrapheme(c, u'"') && endsQuote(i)) {
                ++i;
                return s;
            }
            s += c;
            ++i;
        }
        return s;
    }

    void readWord(std::vector<Token> &out)
    {
        QString word;
        while (i < g.size() && !isSpaceGrapheme(g[i]) && !isGrapheme(g[i], u'(') && !isGrapheme(g[i], u')')
               && !isGrapheme(g[i], u'"')) {
            word += g[i];
            ++i;
        }
        const bool atEnd = i >= g.size();
        // For tag:"to do" the loop stopped at the quote with word holding tag:, so the quoted part
        // becomes the value. After an unknown name the word stays text and the quote starts a
        // token of its own.
        if (!atEnd && word.endsWith(QLatin1Char(':')) && isGrapheme(g[i], u'"')) {
            if (auto f = NoteQuery::fieldFromName(word.chopped(1).toLower())) {
                ++i;
                out.push_back({Token::Kind::Field, NoteQuery::fieldName(*f), readQuoted(), true});
                return;
            }
        }
        // Operators are matched in capitals and as whole words, so and, or and not in lower case
        // are ordinary search words.
        if (word == QLatin1String("AND")) {
            out.push_back({Token::Kind::And, {}, {}, false});
            return;
        }
        if (word == QLatin1String("OR") || word == QLatin1String("|")) {
            out.push_back({Token::Kind::Or, {}, {}, false});
            return;
        }
        if (word == QLatin1String("NOT")) {
            out.push_back({Token::Kind::Not, {}, {}, false});
            return;
        }
        // The first colon splits, so created:a:b has the value a:b. A colon at either end, or a
        // name that is not a field, leaves the whole word as text.
        const qsizetype colon = word.indexOf(QLatin1Char(':'));
        if (colon > 0 && colon < word.size() - 1) {
            if (auto f = NoteQuery::fieldFromName(word.left(colon).toLower())) {
                out.push_back({Token::Kind::Field, NoteQuery::fieldName(*f), word.mid(colon + 1), false});
                return;
            }
        }
        out.push_back({Token::Kind::Word, {}, word, false});
    }

    std::vector<QString> g;
    size_t i = 0;
};

// Reads a sequence in parseAnd, a run joined by OR in parseOr, and one term or bracketed group in
// parsePrimary. An empty result means nothing usable was found; callers leave it out, so nodes are
// built around real children. The whole descent shares pos, depth and terms.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t(std::move(tokens)) {}

    std::optional<NoteQuery> run()
    {
        std::vector<NoteQuery> results;
        while (pos < t.size()) {
            if (auto r = parseAnd())
                results.push_back(std::move(*r));
            // parseAnd stops at a closing bracket it didn't open. Skipping it keeps the loop
            // moving and lets the text after it count: a b ) c gives and(and(text(a), text(b)),
            // text(c)).
            if (pos < t.size() && t[pos].kind == Token::Kind::Close)
                ++pos;
        }
        if (results.empty())
            return std::nullopt;
        if (results.size() == 1)
            return std::move(results.front());
        return NoteQuery::conjunction(std::move(results));
    }

private:
    bool at(Token::Kind k) const { return pos < t.size() && t[pos].kind == k; }

    std::optional<NoteQuery> parseAnd()
    {
        std::vector<NoteQuery> items;
        while (pos < t.size() && !at(Token::Kind::Close)) {
            // AND is the default and needs no node. An OR met here has nothing on its left to
            // join, so it is skipped too and OR a is just a.
            if (at(Token::Kind::And) || at(Token::Kind::Or)) {
                ++pos;
                continue;
            }
            if (auto item = parseOr())
                items.push_back(std::move(*item));
        }
        if (items.empty())
            return std::nullopt;
        if (items.size() == 1)
            return std::move(items.front());
        return NoteQuery::conjunction(std::move(items));
    }

    int consumeNegations()
    {
        int count = 0;
        while (at(Token::Kind::Minus) || at(Token::Kind::Not)) {
            ++count;
            ++pos;
        }
        return count;
    }

    // Pairs of negations cancel: --a is a, and NOT --a is a single negation.
    static std::optional<NoteQuery> negated(std::optional<NoteQuery> q, int count)
    {
        if (!q || count % 2 == 0)
            return q;
        return NoteQuery::negation(std::move(*q));
    }

    std::optional<NoteQuery> parseOr()
    {
        std::vector<NoteQuery> alternatives;
        if (auto first = parseUnary())
            alternatives.push_back(std::move(*first));
        while (at(Token::Kind::Or)) {
            ++pos;
            const int count = consumeNegations();
            if (auto next = negated(parsePrimary(), count))
                alternatives.push_back(std::move(*next));
        }
        if (alternatives.empty())
            return std::nullopt;
        if (alternatives.size() == 1)
            return std::move(alternatives.front());
        return NoteQuery::disjunction(std::move(alternatives));
    }

    std::optional<NoteQuery> parseUnary()
    {
        const int count = consumeNegations();
        return negated(parsePrimary(), count);
    }

    // Consumes one token whatever its kind, if one is left, which is what keeps the loops above
    // moving. A token that can't start a term, or a term beyond maxTerms, is used up and yields
    // nothing.
    std::optional<NoteQuery> parsePrimary()
    {
        if (pos >= t.size())
            return std::nullopt;
        const Token &tok = t[pos++];
        switch (tok.kind) {
        case Token::Kind::Word:
            if (terms >= NoteQuery::maxTerms)
                return std::nullopt;
            ++terms;
            return NoteQuery::text(tok.value, tok.quoted);
        case Token::Kind::Field:
            if (terms >= NoteQuery::maxTerms)
                return std::nullopt;
            ++terms;
            // The tokenizer wrote this name with fieldName, so the lookup finds it and the
            // dereference holds.
            return NoteQuery::field(*NoteQuery::fieldFromName(tok.name), tok.value);
        case Token::Kind::Open: {
            if (depth >= NoteQuery::maxDepth)
                return std::nullopt;
            // Counts open groups to bound the recursion. It must drop again after the group, or
            // groups side by side would add up to maxDepth.
            ++depth;
            auto r = parseAnd();
            if (at(Token::Kind::Close))
                ++pos;
            --depth;
            return r;
        }
        default:
            return std::nullopt;
        }
    }

    std::vector<Token> t;
    size_t pos = 0;
    int depth = 0;
    int terms = 0;
};

// Walks And and Or depth first, keeping the order of the query. Not and Field end the walk, so a
// OR -b yields just a.
void collectPositive(const NoteQuery &q, std::vector<QString> &out)
{
    switch (q.kind()) {
    case NoteQuery::Kind::Text: out.push_back(q.value()); break;
    case NoteQuery::Kind::And:
    case NoteQuery::Kind::Or:
        for (const auto &c : q.children())
            collectPositive(c, out);
        break;
    default: break;
    }
}

// FTS5 strings write a quote as two quotes, so a"b becomes "a""b". The search language's quoted()
// uses backslashes instead, so the two can't be swapped.
QString quotedFTS(const QString &trimmed)
{
    QString e = trimmed;
    e.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + e + QLatin1Char('"');
}

} // namespace

QString NoteQuery::fieldName(Field field)
{
    return QString::fromLatin1(kFieldNames[int(field)]);
}

std::optional<NoteQuery::Field> NoteQuery::fieldFromName(const QString &name)
{
    for (Field f : allFields)
        if (name == QLatin1String(kFieldNames[int(f)]))
            return f;
    return std::nullopt;
}

NoteQuery NoteQuery::text(QString value, bool phrase)
{
    NoteQuery q;
    q.m_kind = Kind::Text;
    q.m_value = std::move(value);
    q.m_phrase = phrase;
    return q;
}

NoteQuery NoteQuery::field(Field field, QString value)
{
    NoteQuery q;
    q.m_kind = Kind::Field;
    q.m_field = field;
    q.m_value = std::move(value);
    return q;
}

NoteQuery NoteQuery::negation(NoteQuery query)
{
    if (query.m_kind == Kind::Not)
        return std::move(query.m_children.front());
    NoteQuery q;
    q.m_kind = Kind::Not;
    q.m_children.push_back(std::move(query));
    return q;
}

NoteQuery NoteQuery::conjunction(std::vector<NoteQuery> children)
{
    NoteQuery q;
    q.m_kind = Kind::And;
    q.m_children = std::move(children);
    return q;
}

NoteQuery NoteQuery::disjunction(std::vector<NoteQuery> children)
{
    NoteQuery q;
    q.m_kind = Kind::Or;
    q.m_children = std::move(children);
    return q;
}

std::vector<NoteQuery::Token> NoteQuery::tokenize(const QString &text)
{
    return QueryTokenizer(text).run();
}

std::optional<NoteQuery> NoteQuery::parse(const QString &text)
{
    return Parser(tokenize(text)).run();
}

QString NoteQuery::quoted(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

bool NoteQuery::isSearchable(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        switch (QChar::category(cp)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Other_PrivateUse:
            return true;
        default: break;
        }
    }
    return false;
}

bool NoteQuery::isPlainText() const
{
    switch (m_kind) {
    case Kind::Text: return true;
    case Kind::And:
        for (const auto &c : m_children)
            if (c.m_kind != Kind::Text)
                return false;
        return true;
    default: return false;
    }
}

// Gives the text terms as FTS5 phrases, in order, leaving out those with nothing to search for.
// Children of an And that are not text are passed over; isPlainText tells whether there are some.
std::optional<std::vector<QString>> NoteQuery::plainTextPhrases() const
{
    std::vector<const NoteQuery *> terms;
    if (m_kind == Kind::Text) {
        terms.push_back(this);
    } else if (m_kind == Kind::And) {
        for (const auto &c : m_children)
            terms.push_back(&c);
    } else {
        return std::nullopt;
    }
    std::vector<QString> out;
    for (size_t i = 0; i < terms.size(); ++i) {
        const NoteQuery &term = *terms[i];
        if (term.m_kind != Kind::Text)
            continue;
        const QString trimmed = term.m_value.trimmed();
        if (!isSearchable(trimmed))
            continue;
        QString phrase = quotedFTS(trimmed);
        // The last term becomes a prefix match unless it was quoted or is a single character: to
        // do lis gives "to" "do" "lis"*. The position counts in terms, not in out, so when the
        // last term is left out no earlier one gets the star.
        if (i + 1 == terms.size() && !term.m_phrase && Unicode::graphemeCount(trimmed) > 1)
            phrase += QLatin1Char('*');
        out.push_back(phrase);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<QString> NoteQuery::plainTextExpression() const
{
    auto phrases = plainTextPhrases();
    if (!phrases)
        return std::nullopt;
    QStringList list(phrases->begin(), phrases->end());
    return list.join(QLatin1Char(' '));
}

std::vector<QString> NoteQuery::positiveTerms() const
{
    std::vector<QString> out;
    collectPositive(*this, out);
    return out;
}

std::optional<QString> NoteQuery::ftsExpression(const QString &value, bool phrase, const std::optional<QString> &column)
{
    const QString trimmed = value.trimmed();
    if (!isSearchable(trimmed))
        return std::nullopt;
    QString e = quotedFTS(trimmed);
    // There is no last term to look for here: an unquoted value of two or more characters without
    // a space becomes a prefix match. The value lis gives "lis"*, and with the column title it
    // gives title : "lis"*.
    if (!phrase && !trimmed.contains(QLatin1Char(' ')) && Unicode::graphemeCount(trimmed) > 1)
        e += QLatin1Char('*');
    if (column)
        return *column + QStringLiteral(" : ") + e;
    return e;
}

std::optional<NoteQuery::Day> NoteQuery::day(const QString &value, const QTimeZone &zone)
{
    QString v = value;
    bool before = false;
    if (v.startsWith(QLatin1Char('<'))) {
        before = true;
        v.remove(0, 1);
    } else if (v.startsWith(QLatin1Char('>'))) {
        v.remove(0, 1);
    }
    const QStringList parts = v.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return std::nullopt;
    // Checked by hand because toInt also takes a sign, so a part such as +5 would otherwise pass
    // as a day.
    auto digits = [](const QString &s, int minLen, int maxLen) {
        if (s.size() < minLen || s.size() > maxLen)
            return false;
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    if (!digits(parts[0], 4, 4) || !digits(parts[1], 1, 2) || !digits(parts[2], 1, 2))
        return std::nullopt;
    const QDate date(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    if (!date.isValid())
        return std::nullopt;
    // startOfDay gives the first moment of the day in the zone, which is not midnight where the
    // clocks skip it. An invalid zone falls back to UTC.
    const QDateTime start = date.startOfDay(zone.isValid() ? zone : QTimeZone::utc());
    if (!start.isValid())
        return std::nullopt;
    return Day{Instant::fromDateTime(start), before};
}

QString NoteQuery::debugText() const
{
    auto list = [&](const char *name) {
        QStringList parts;
        for (const auto &c : m_children)
            parts << c.debugText();
        return QString::fromLatin1(name) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    };
    switch (m_kind) {
    case Kind::Text:
        return m_phrase ? QStringLiteral("phrase(%1)").arg(m_value) : QStringLiteral("text(%1)").arg(m_value);
    // One arg call with both values replaces them in a single pass, so a %2 inside a value stays
    // as typed.
    case Kind::Field: return QStringLiteral("field(%1, %2)").arg(fieldName(m_field), m_value);
    case Kind::Not: return list("not");
    case Kind::And: return list("and");
    case Kind::Or: return list("or");
    }
    return QString();
}

bool operator==(const NoteQuery &a, const NoteQuery &b)
{
    return a.m_kind == b.m_kind && a.m_field == b.m_field && a.m_phrase == b.m_phrase && a.m_value == b.m_value
        && a.m_children == b.m_children;
}

void PrintTo(const NoteQuery &query, std::ostream *os)
{
    *os << query.debugText().toStdString();
}

} // namespace tovra
