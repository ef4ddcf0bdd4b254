// The inline pass of the Markdown reader: scan a line into tokens, pair the emphasis
// delimiters, then write the runs. Positions count user-perceived characters.
#include "TovraMarkup/MarkdownImport.h"

#include "TovraCore/HTMLTokenizer.h"
#include "TovraCore/LinkPolicy.h"

#include <QtCore/QHash>
#include <QtCore/QTextBoundaryFinder>

#include <array>
#include <map>

namespace tovra {

namespace {

// The user-perceived characters of a line, as views into it.
class Chars {
public:
    // Keeps its own QString, so the views handed out by view() and operator[] stay valid while
    // this object lives and the caller's string may go away first. When the text is plain ASCII,
    // positions and UTF-16 offsets are the same and no boundary table is built.
    explicit Chars(const QString &text) : m_text(text)
    {
        // A carriage return also leaves the fast path, because CR followed by LF is a single
        // user-perceived character and would shift the positions after it.
        for (const QChar c : text)
            if (c.unicode() >= 0x80 || c == QLatin1Char('\r')) {
                m_ascii = false;
                break;
            }
        if (m_ascii)
            return;
        // One entry per character start plus a last one holding the text's length, so character i
        // spans m_starts[i] to m_starts[i + 1] and size() is one less than the table's length.
        m_starts.reserve(std::size_t(text.size()) + 1);
        m_starts.push_back(0);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
        for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary())
            m_starts.push_back(end);
        // Without this closing entry, the text after the finder's last boundary would belong to no
        // character.
        if (m_starts.back() != text.size())
            m_starts.push_back(text.size());
    }
    std::size_t size() const { return m_ascii ? std::size_t(m_text.size()) : m_starts.size() - 1; }
    QStringView operator[](std::size_t i) const { return view(i, i + 1); }
    // The character when it is one UTF-16 unit, else 0: the fast test for markup characters.
    char16_t unit(std::size_t i) const
    {
        if (m_ascii)
            return m_text.at(qsizetype(i)).unicode();
        // A character of several units gives 0, so an asterisk with a combining accent after it is
        // one two-unit character and is read as text, not as a delimiter.
        return m_starts[i + 1] - m_starts[i] == 1 ? m_text.at(m_starts[i]).unicode() : char16_t(0);
    }
    bool is(std::size_t i, char16_t c) const { return unit(i) == c; }
    // Both bounds are character positions, and `to` may equal size(), which is why the table holds
    // that extra entry.
    QStringView view(std::size_t from, std::size_t to) const
    {
        const qsizetype start = m_ascii ? qsizetype(from) : m_starts[from];
        const qsizetype end = m_ascii ? qsizetype(to) : m_starts[to];
        return QStringView(m_text).mid(start, end - start);
    }
    // Looks at raw units, so it may say yes for a mark that sits inside a longer character. It
    // serves as an early way out: a no means that no unit() test for that mark can succeed.
    bool contains(QChar c) const { return m_text.contains(c); }

private:
    QString m_text;
    bool m_ascii = true;
    std::vector<qsizetype> m_starts;
};

// A character is classed by its first code point, so combining marks after a letter don't change
// its class. An unpaired surrogate is returned as it is, and empty text gives 0.
char32_t firstScalar(QStringView ch)
{
    if (ch.isEmpty())
        return 0;
    if (ch.size() > 1 && ch.at(0).isHighSurrogate() && ch.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(ch.at(0), ch.at(1));
    return ch.at(0).unicode();
}

// These are the characters that a backslash escapes. A character of more than one unit isn't among
// them, whatever its first unit is.
bool isASCIIPunctuation(QStringView ch)
{
    if (ch.size() != 1)
        return false;
    const char16_t c = ch.at(0).unicode();
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool isWhite(QStringView ch) { return QChar::isSpace(firstScalar(ch)); }
bool isLetter(QStringView ch) { return QChar::isLetter(firstScalar(ch)); }
bool isLetterOrNumber(QStringView ch) { return QChar::isLetterOrNumber(firstScalar(ch)); }

// Symbols such as currency and maths signs count as punctuation here, which decides whether a
// delimiter beside them can open or close emphasis.
bool isPunctuation(QStringView ch)
{
    if (isASCIIPunctuation(ch))
        return true;
    switch (QChar::category(firstScalar(ch))) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

bool isLineBreakCharacter(QStringView ch)
{
    const char32_t c = firstScalar(ch);
    return c == '\n' || c == 0x0B || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Clamps `to` to the line's end and gives empty text for an empty or reversed range, so callers
// needn't check the bounds.
QString join(const Chars &g, std::size_t from, std::size_t to)
{
    to = std::min(to, g.size());
    return from < to ? g.view(from, to).toString() : QString();
}

// `end` is where the closing backticks begin, not where the span stops; the text after the span
// starts at end + length. The opening and closing runs share that length.
struct Span {
    std::size_t end;
    std::size_t length;
};

// Finds all code spans before anything else is read, keyed by the position of the opening run.
// Each run of backticks pairs with the next run of the same length: with two backticks at 0, one
// at 3 and two at 5, the run at 0 closes at 5 and the one at 3 is content.
std::map<std::size_t, Span> codeSpans(const Chars &g)
{
    if (!g.contains(QLatin1Char('`')))
        return {};
    struct Run {
        std::size_t pos, length;
    };
    std::vector<Run> runs;
    std::map<std::size_t, std::vector<std::size_t>> byLength; // run indexes
    const std::size_t n = g.size();
    for (std::size_t i = 0; i < n;) {
        // Steps over the escaped character just as scan does, so both passes agree on where a run
        // starts. A backslash followed by two backticks leaves a run of one at position 2.
        if (g.is(i, u'\\')) {
            i += 2;
        } else if (g.is(i, u'`')) {
            const std::size_t start = i;
            while (i < n && g.is(i, u'`'))
                ++i;
            byLength[i - start].push_back(runs.size());
            runs.push_back({start, i - start});
        } else {
            ++i;
        }
    }
    std::map<std::size_t, Span> spans;
    // Per run length, how far the search for a closer has got. It moves forward only, so a line
    // full of unmatched runs isn't searched again from each of them.
    std::map<std::size_t, std::size_t> cursor;
    std::optional<std::size_t> lastEnd;
    for (const Run &run : runs) {
        // Runs up to the end of the last span are its content or its closer and can't open another
        // one.
        if (lastEnd && run.pos <= *lastEnd)
            continue;
        const auto &list = byLength[run.length];
        std::size_t &k = cursor[run.length];
        while (k < list.size() && runs[list[k]].pos <= run.pos)
            ++k;
        if (k >= list.size())
            continue;
        const Run &closer = runs[list[k]];
        spans[run.pos] = Span{closer.pos, run.length};
        // The last position the closer covers. Run positions are compared with it, so the closer
        // itself is passed over too.
        lastEnd = closer.pos + closer.length - 1;
        ++k;
    }
    return spans;
}

// Per "[" that a "]" closes, where that "]" is.
class Brackets {
public:
    // Ask this before at(): an opener without a partner holds -1, and the table stays empty until
    // the first pair is made.
    bool count(std::size_t open) const { return open < m_close.size() && m_close[open] >= 0; }
    std::size_t at(std::size_t open) const { return std::size_t(m_close[open]); }
    void pair(std::size_t open, std::size_t close, std::size_t length)
    {
        if (m_close.empty())
            m_close.assign(length, -1);
        m_close[open] = qint32(close);
    }

private:
    std::vector<qint32> m_close;
};

// Pairs brackets with a stack, so a closer takes the nearest open bracket: in "[a[b]c]" position 2
// gets 4 and position 0 gets 6. Brackets inside code spans or after a backslash don't take part.
// An opener still on the stack at the end has no partner, and scan writes it as text.
Brackets brackets(const Chars &g, const std::map<std::size_t, Span> &code)
{
    Brackets pairs;
    if (!g.contains(QLatin1Char('[')))
        return pairs;
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < g.size();) {
        if (const auto it = code.find(i); it != code.end()) {
            // Jumps past the closing backticks, so a bracket within code can't end a link's text.
            i = it->second.end + it->second.length;
            continue;
        }
        if (g.is(i, u'\\')) {
            i += 2;
            continue;
        }
        if (g.is(i, u'[')) {
            stack.push_back(i);
        } else if (g.is(i, u']') && !stack.empty()) {
            pairs.pair(stack.back(), i, g.size());
            stack.pop_back();
        }
        ++i;
    }
    return pairs;
}

// Reads the character reference whose ampersand is at `at` and returns its text with the position
// after the semicolon. "&#x41;" gives the name "#x41", base 16, value 65, hence "A" and at + 6.
// With no result the caller keeps the ampersand as text.
std::optional<std::pair<QString, std::size_t>> reference(const Chars &g, std::size_t at)
{
    QString name;
    std::size_t j = at + 1;
    std::size_t count = 0;
    while (j < g.size() && !g.is(j, u';')) {
        // The limit on the name's length also limits how far an ampersand without a semicolon
        // reads ahead, so many of them don't each scan the whole line.
        if (count >= 33 || !(isLetterOrNumber(g[j]) || g.is(j, u'#')))
            return std::nullopt;
        name += g[j];
        ++count;
        ++j;
    }
    if (j >= g.size() || name.isEmpty())
        return std::nullopt;
    if (name.startsWith(QLatin1Char('#'))) {
        QStringView digits = QStringView(name).mid(1);
        int base = 10;
        if (digits.startsWith(QLatin1Char('x')) || digits.startsWith(QLatin1Char('X'))) {
            digits = digits.mid(1);
            base = 16;
        }
        bool ok = false;
        // The name may hold letters and numbers of other scripts, so the digits are checked here:
        // only ASCII digits pass, and a to f in either case for base 16.
        for (const QChar c : digits) {
            const char16_t u = c.unicode();
            const bool decimal = u >= '0' && u <= '9';
            const bool hex = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
            if (!decimal && !(base == 16 && hex))
                return std::nullopt;
        }
        // A number too large for uint makes `ok` false and the reference stays text, as does one
        // without digits.
        const uint value = digits.toUInt(&ok, base);
        if (!ok || digits.isEmpty())
            return std::nullopt;
        QString text;
        // Zero, surrogates and values above 0x10FFFF have no character to stand for, so the
        // replacement character U+FFFD takes their place.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            text = QString(QChar(0xFFFD));
        else
            text = QString::fromUcs4(reinterpret_cast<const char32_t *>(&value), 1);
        return std::make_pair(text, j + 1);
    }
    const auto value = HTMLTokenizer::namedReference(name);
    if (!value)
        return std::nullopt;
    const char32_t c = *value;
    return std::make_pair(QString::fromUcs4(&c, 1), j + 1);
}

// Accepts the br tag in either letter case, with spaces and then one optional slash before the
// closing bracket; attributes aren't accepted. Returns the position after the tag.
std::optional<std::size_t> lineBreakTag(const Chars &g, std::size_t at)
{
    const std::size_t n = g.size();
    // Four characters are the shortest form of the tag. The check also keeps the two reads below
    // within the line.
    if (n - at < 4)
        return std::nullopt;
    if (g[at + 1].compare(QLatin1String("b"), Qt::CaseInsensitive) != 0
        || g[at + 2].compare(QLatin1String("r"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    std::size_t j = at + 3;
    while (j < n && g.is(j, u' '))
        ++j;
    if (j < n && g.is(j, u'/'))
        ++j;
    if (j < n && g.is(j, u'>'))
        return j + 1;
    return std::nullopt;
}

// An absent `target` means the link was well formed but LinkPolicy gave no address for it. `after`
// is the position past the whole link. `shown` is filled for links without a text of their own,
// and destination() leaves it empty.
struct LinkTarget {
    std::optional<QString> target;
    std::size_t after = 0;
    QString shown{};
};

// Reads an address in angle brackets. White space or a second opening bracket ends the attempt,
// and so does an address LinkPolicy doesn't accept; the opening bracket is then plain text.
std::optional<LinkTarget> autolink(const Chars &g, std::size_t at)
{
    QString content;
    std::size_t j = at + 1;
    while (j < g.size() && !g.is(j, u'>')) {
        if (g.is(j, u'<') || isWhite(g[j]))
            return std::nullopt;
        content += g[j];
        ++j;
    }
    if (j >= g.size() || j - at - 1 > 2049)
        return std::nullopt;
    auto target = LinkPolicy::sanitize(content);
    // Something with an at sign and no colon is tried again as a mail address.
    if (!target && content.contains(QLatin1Char('@')) && !content.contains(QLatin1Char(':')))
        target = LinkPolicy::sanitize(QStringLiteral("mailto:") + content);
    if (!target)
        return std::nullopt;
    QString shown = content;
    // 7 is the length of "mailto:". The scheme belongs in the target, and a reader who wrote a
    // plain address sees it without the scheme.
    if (target->startsWith(QLatin1String("mailto:")) && !content.startsWith(QLatin1String("mailto:")))
        shown = target->mid(7);
    return LinkTarget{target, j + 1, shown};
}

// What the link rules learnt about a line, so that no opener rescans what an earlier one
// read: a line of thousands of openers reads in time linear in its length.
class LineMemo {
public:
    // Keeps a reference, so the Chars must outlive the memo. The tables describe that one line and
    // are filled at the first question that needs them.
    explicit LineMemo(const Chars &g) : m_g(g) {}

    // Where a title opened before `from` ends (one past its closer), or none when the line
    // ends first; a backslash skips the character after it.
    std::optional<std::size_t> titleEnd(std::size_t from, char16_t closer)
    {
        // One table for each closing character, since the same start has different answers for a
        // double quote, a single quote and a parenthesis.
        const int slot = closer == u'"' ? 0 : closer == u'\'' ? 1 : 2;
        auto &memo = m_titles[std::size_t(slot)];
        // One entry more than the line has characters, because a title's mark can be the last
        // character and `from` is then the line's length.
        if (memo.empty())
            memo.assign(m_g.size() + 1, unknown);
        const std::size_t n = m_g.size();
        const auto next = [&](std::size_t j) { return j + (m_g.is(j, u'\\') ? 2 : 1); };
        qint32 found = notFound;
        std::size_t stop = from;
        for (; stop < n; stop = next(stop)) {
            // From a position already answered, the rest of the walk would be the same, so its
            // answer is taken over, "not found" included.
            if (memo[stop] != unknown) {
                found = memo[stop];
                break;
            }
            if (m_g.unit(stop) == closer) {
                found = qint32(stop) + 1;
                memo[stop] = found;
                break;
            }
        }
        // The second walk notes the answer for every start on the way.
        for (std::size_t j = from; j < stop && j < n; j = next(j))
            memo[j] = found;
        if (found == notFound)
            return std::nullopt;
        return std::size_t(found);
    }

    // The end of the run of characters a bare link may span that holds `at`, and how far
    // the link is cut back from there (trailing punctuation, and closing parentheses
    // beyond the opened ones) when it starts at `at`.
    std::pair<std::size_t, std::size_t> bareLinkEnds(std::size_t at)
    {
        // The last run read is kept. A later start within it needs no new scan, as the end and the
        // suffix are the same for it and m_balance holds the count from each start.
        if (!(at >= m_runStart && at < m_runEnd))
            readRun(at);
        const qsizetype balance = m_balance[at - m_runStart]; // ")" minus "(" from `at` to the suffix
        if (balance >= 0 || m_closers.empty())
            return {m_runEnd, m_suffixStart};
        // The first -balance closers of the suffix stay: each closes a parenthesis opened before.
        const std::size_t kept = std::min(std::size_t(-balance), m_closers.size());
        return {m_runEnd, m_closers[kept - 1] + 1};
    }

    // Where a destination without angle brackets that starts at `from` stops (white space,
    // or a ")" closing no parenthesis opened after `from`), and how many characters it
    // reads up to there, an escaped one counting once. `from` must not follow a backslash.
    std::pair<std::size_t, std::size_t> bareDestination(std::size_t from)
    {
        if (m_stops.empty())
            readParentheses();
        const std::size_t stop = std::size_t(m_stops[from]);
        return {stop, (stop - from) - std::size_t(m_escapes[stop] - m_escapes[from])};
    }

private:
    static constexpr qsizetype unknown = -2;

    // Fills m_stops and m_escapes for all starts at once. depth[k] is the number of open
    // parentheses before character k, and m_escapes[k] the number of escapes begun before it.
    void readParentheses()
    {
        const std::size_t n = m_g.size();
        std::vector<qint32> depth(n + 1, 0);
        m_escapes.assign(n + 1, 0);
        for (std::size_t k = 0; k < n;) {
            if (m_g.is(k, u'\\') && k + 1 < n && isASCIIPunctuation(m_g[k + 1])) {
                // An escaped parenthesis doesn't change the depth. Both positions after the
                // backslash get values, so the tables have no gap inside the pair.
                depth[k + 1] = depth[k + 2] = depth[k];
                m_escapes[k + 1] = m_escapes[k + 2] = m_escapes[k] + 1;
                k += 2;
                continue;
            }
            depth[k + 1] = depth[k] + (m_g.is(k, u'(') ? 1 : m_g.is(k, u')') ? -1 : 0);
            m_escapes[k + 1] = m_escapes[k];
            ++k;
        }
        // The first fall below the depth at a start is the ")" that ends a destination there.
        m_stops.assign(n + 1, qint32(n));
        // Positions to the right of k, with the depth falling from the bottom of the stack to the
        // top's left neighbour question: after the pops, the top is the nearest later position
        // whose depth is below that of k.
        std::vector<qint32> rising;
        qint32 white = qint32(n);
        for (std::size_t k = n + 1; k-- > 0;) {
            while (!rising.empty() && depth[std::size_t(rising.back())] >= depth[k])
                rising.pop_back();
            if (k < n && isWhite(m_g[k]))
                white = qint32(k);
            // The depth falls just after the parenthesis that closes too much, hence the -1. In
            // "a(b)c)" the depths are 0, 0, 1, 1, 0, 0, -1: from 0 the first lower depth is at 6,
            // so the destination stops at 5.
            const qint32 fall = rising.empty() ? qint32(n) : rising.back() - 1;
            m_stops[k] = std::min(white, fall);
            rising.push_back(qint32(k));
        }
    }
    static constexpr qsizetype notFound = -1;

    // Reads the run from `at` to white space or an opening angle bracket, then splits off the
    // suffix of punctuation and closing parentheses that may not belong to the link.
    void readRun(std::size_t at)
    {
        const std::size_t n = m_g.size();
        std::size_t end = at;
        while (end < n && !isWhite(m_g[end]) && !m_g.is(end, u'<'))
            ++end;
        static const QString trailing = QStringLiteral("?!.,:*_~'\";");
        std::size_t suffix = end;
        while (suffix > at) {
            const QStringView last = m_g[suffix - 1];
            if (last.size() == 1 && (trailing.contains(last.at(0)) || last.at(0) == QLatin1Char(')')))
                --suffix;
            else
                break;
        }
        m_runStart = at;
        m_runEnd = end;
        m_suffixStart = suffix;
        // Positions of the closing parentheses in the suffix, in rising order, so that
        // bareLinkEnds can keep the first few of them.
        m_closers.clear();
        for (std::size_t k = suffix; k < end; ++k)
            if (m_g.is(k, u')'))
                m_closers.push_back(k);
        // Summed from right to left, so each entry covers the text from its own position to the
        // suffix. A negative sum means that many parentheses are still open when the suffix
        // begins.
        m_balance.assign(suffix - at + 1, 0);
        for (std::size_t k = suffix; k > at; --k)
            m_balance[k - 1 - at] = m_balance[k - at] + (m_g.is(k - 1, u')') ? 1 : m_g.is(k - 1, u'(') ? -1 : 0);
        // Starts inside the suffix are never asked: a bare link starts with a letter.
    }

    const Chars &m_g;
    std::array<std::vector<qint32>, 3> m_titles;
    std::size_t m_runStart = 0, m_runEnd = 0, m_suffixStart = 0;
    std::vector<std::size_t> m_closers;
    std::vector<qsizetype> m_balance;
    std::vector<qint32> m_stops, m_escapes;
};

// Reads the parenthesised part after the bracket at `close`. No result means this isn't a link and
// the brackets stay text; a result without a target means a link whose address wasn't accepted,
// and its text is kept. For "[x](a "t")" with `close` 2, the destination stops at 5, the title
// ends at 9 and `after` is 10.
std::optional<LinkTarget> destination(const Chars &g, LineMemo &memo, std::size_t close)
{
    const std::size_t n = g.size();
    std::size_t j = close + 1;
    if (j >= n || !g.is(j, u'('))
        return std::nullopt;
    ++j;
    const auto skipSpaces = [&] {
        while (j < n && g.is(j, u' '))
            ++j;
    };
    skipSpaces();
    if (j >= n)
        return std::nullopt;
    QString target;
    std::size_t bareFrom = 0, bareEnd = 0; // the destination without angle brackets
    // In angle brackets a destination may hold spaces and unbalanced parentheses. A line break or
    // another opening angle bracket in it means there is no link.
    if (g.is(j, u'<')) {
        ++j;
        while (j < n && !g.is(j, u'>')) {
            if (g.is(j, u'<') || isLineBreakCharacter(g[j]))
                return std::nullopt;
            if (g.is(j, u'\\') && j + 1 < n && isASCIIPunctuation(g[j + 1])) {
                target += g[j + 1];
                j += 2;
                continue;
            }
            target += g[j];
            ++j;
        }
        if (j >= n)
            return std::nullopt;
        ++j;
    } else {
        // Read where it stops first; the text is copied only once the whole link holds.
        const auto [stop, length] = memo.bareDestination(j);
        // The length counts an escaped character once, so the limit applies to the unescaped
        // address.
        if (length > 2048)
            return std::nullopt;
        bareFrom = j;
        bareEnd = j = stop;
    }
    skipSpaces();
    if (j >= n)
        return std::nullopt;
    // The title is read to find the link's end; its text isn't kept.
    if (g[j] == QLatin1String("\"") || g.is(j, u'\'') || g.is(j, u'(')) {
        const char16_t closer = g.is(j, u'(') ? u')' : g.unit(j);
        const auto after = memo.titleEnd(j + 1, closer);
        if (!after)
            return std::nullopt;
        j = *after;
        skipSpaces();
        if (j >= n)
            return std::nullopt;
    }
    if (!g.is(j, u')'))
        return std::nullopt;
    // For a destination in angle brackets both bounds are still 0 and this loop does nothing,
    // since its text was gathered above.
    for (std::size_t k = bareFrom; k < bareEnd;) {
        const bool escaped = g.is(k, u'\\') && k + 1 < n && isASCIIPunctuation(g[k + 1]);
        target += g[escaped ? k + 1 : k];
        k += escaped ? 2 : 1;
    }
    return LinkTarget{LinkPolicy::sanitize(target), j + 1};
}

// Reads an address written without any marks. The target comes from the trimmed text, so
// punctuation that ends a sentence is left for scan to read after the link.
std::optional<LinkTarget> bareURL(const Chars &g, LineMemo &memo, std::size_t at)
{
    const auto startsWith = [&](const char *prefix) {
        std::size_t k = 0;
        for (; prefix[k]; ++k) {
            const char16_t c = at + k < g.size() ? g.unit(at + k) : 0;
            if (QChar::toLower(c) != char16_t(prefix[k]))
                return false;
        }
        return true;
    };
    const bool www = startsWith("www.");
    if (!www && !startsWith("https://") && !startsWith("http://"))
        return std::nullopt;
    const std::size_t end = memo.bareLinkEnds(at).second;
    const std::size_t length = end - at;
    if (length < (www ? 5u : 9u) || length > std::size_t(LinkPolicy::maxLength))
        return std::nullopt;
    const QString shown = join(g, at, end);
    // Without a scheme the target gets https, while the text shown stays as it was typed.
    const auto target = LinkPolicy::sanitize(www ? QStringLiteral("https://") + shown : shown);
    if (!target)
        return std::nullopt;
    return LinkTarget{target, end, shown};
}

// `text` is the content of text and code tokens and the target of a linkStart, where empty means
// no link. The last four fields describe a delimiter run; `count` is lowered by resolveEmphasis as
// delimiters are used up.
struct Token {
    enum class Kind : std::uint8_t { text, code, linkStart, delimiter, hardBreak, linkEnd };
    Kind kind;
    QString text{};
    QChar character{};
    int count = 0;
    bool canOpen = false;
    bool canClose = false;
};

// A change in how many marks of one kind are open, applied just before the token at `index` is
// written.
struct Event {
    std::size_t index;
    MarkSet mark;
    int delta;
};

// Turns the line into tokens from left to right. The order of the branches is the precedence of
// the rules: escapes come first, so an escaped mark reaches no other rule. Plain text gathers in
// `pending` and becomes a token when another kind of token follows or the line ends.
std::vector<Token> scan(const Chars &g)
{
    LineMemo memo(g);
    const auto code = codeSpans(g);
    const auto pairs = brackets(g, code);
    std::vector<Token> tokens;
    QString pending;
    const auto flushPending = [&] {
        if (!pending.isEmpty()) {
            tokens.push_back(Token{Token::Kind::text, pending});
            pending.clear();
        }
    };
    const auto add = [&](Token token) {
        // The pending text stands before this token in the line, so it must be stored first.
        flushPending();
        tokens.push_back(std::move(token));
    };
    // While a link is open, other links aren't recognised, so links don't nest. linkClose is the
    // position of its closing bracket and linkAfter the position past its destination.
    bool inLink = false;
    std::size_t linkClose = 0;
    std::size_t linkAfter = 0;
    const std::size_t n = g.size();
    std::size_t i = 0;
    while (i < n) {
        const QStringView c = g[i];
        const char16_t u = g.unit(i);
        if (u == u'\\') {
            if (i + 1 < n && isASCIIPunctuation(g[i + 1])) {
                pending += g[i + 1];
                i += 2;
            } else {
                pending += c;
                ++i;
            }
        } else if (const auto ref = u == u'&' ? reference(g, i) : std::nullopt) {
            pending += ref->first;
            i = ref->second;
        } else if (u == u'`') {
            if (const auto it = code.find(i); it != code.end()) {
                QString content = join(g, i + it->second.length, it->second.end);
                content.replace(QLatin1Char('\n'), QLatin1Char(' '));
                // One space on each side is dropped, which lets code begin or end with a backtick.
                // Code made up of white space keeps all of it.
                if (content.size() > 1 && content.startsWith(QLatin1Char(' ')) && content.endsWith(QLatin1Char(' '))
                    && !content.trimmed().isEmpty())
                    content = content.mid(1, content.size() - 2);
                add(Token{Token::Kind::code, content});
                i = it->second.end + it->second.length;
            } else {
                // No partner of this length exists, so the whole run is written as text.
                while (i < n && g.is(i, u'`')) {
                    pending += g[i];
                    ++i;
                }
            }
        } else if (u == u'<') {
            if (const auto after = lineBreakTag(g, i)) {
                add(Token{Token::Kind::hardBreak});
                i = *after;
            } else if (const auto link = inLink ? std::nullopt : autolink(g, i)) {
                add(Token{Token::Kind::linkStart, *link->target});
                add(Token{Token::Kind::text, link->shown});
                add(Token{Token::Kind::linkEnd});
                i = link->after;
            } else {
                pending += c;
                ++i;
            }
        } else if (const auto image = u == u'!' && i + 1 < n && g.is(i + 1, u'[') && pairs.count(i + 1)
                       ? destination(g, memo, pairs.at(i + 1))
                       : std::nullopt) {
            // An image leaves its alternative text behind, copied as written without reading
            // emphasis or escapes in it, and its destination is dropped.
            pending += g.view(i + 2, pairs.at(i + 1));
            i = image->after;
        } else if (const auto linked = u == u'[' && !inLink && pairs.count(i) ? destination(g, memo, pairs.at(i))
                                                                            : std::nullopt) {
            const auto link = *linked;
            add(Token{Token::Kind::linkStart, link.target.value_or(QString())});
            inLink = true;
            linkClose = pairs.at(i);
            linkAfter = link.after;
            // Only the bracket is passed; the link's text goes through the same loop, so emphasis
            // and code work inside it.
            ++i;
        } else if (const auto bare = (u == u'h' || u == u'w') && !inLink && !(i > 0 && isLetter(g[i - 1]))
                       ? bareURL(g, memo, i)
                       : std::nullopt) {
            const auto link = *bare;
            add(Token{Token::Kind::linkStart, *link.target});
            add(Token{Token::Kind::text, link.shown});
            add(Token{Token::Kind::linkEnd});
            i = link.after;
        } else if (u == u'*' || u == u'_' || u == u'~') {
            std::size_t end = i;
            while (end < n && g.unit(end) == u)
                ++end;
            const int length = int(end - i);
            // Strikethrough takes exactly two tildes. Any other number is text and never becomes a
            // delimiter.
            if (u == u'~' && length != 2) {
                pending += join(g, i, end);
            } else {
                const std::optional<QStringView> before = i > 0 ? std::optional(g[i - 1]) : std::nullopt;
                const std::optional<QStringView> after = end < n ? std::optional(g[end]) : std::nullopt;
                // A run can open when text follows it directly, and close when text precedes it
                // directly. Beside punctuation, the other side must be white space, punctuation or
                // the line's end.
                const bool left = after && !isWhite(*after)
                    && (!isPunctuation(*after) || !before || isWhite(*before) || isPunctuation(*before));
                const bool right = before && !isWhite(*before)
                    && (!isPunctuation(*before) || !after || isWhite(*after) || isPunctuation(*after));
                Token token{Token::Kind::delimiter, {}, c.at(0), length};
                if (u == u'_') {
                    // An underscore between letters is both left and right, with no punctuation
                    // beside it, so it can neither open nor close: "snake_case" keeps its
                    // underscore, where an asterisk in that place could do both.
                    token.canOpen = left && (!right || (before && isPunctuation(*before)));
                    token.canClose = right && (!left || (after && isPunctuation(*after)));
                } else {
                    token.canOpen = left;
                    token.canClose = right;
                }
                add(token);
            }
            i = end;
        } else {
            // Plain text up to the next character a rule may look at.
            std::size_t end = i + 1;
            // Stops at the link's closing bracket as well, so that the check after the branches
            // sees it and doesn't lose it to the text.
            while (end < n && !(inLink && end >= linkClose)) {
                // Each character that starts a rule above must be listed here, or this loop
                // swallows it as text. An h or w after a letter can't start a bare link, so the
                // loop runs on through words.
                const char16_t next = g.unit(end);
                if (next == u'\\' || next == u'&' || next == u'`' || next == u'<' || next == u'!' || next == u'['
                    || next == u'*' || next == u'_' || next == u'~'
                    || ((next == u'h' || next == u'w') && !isLetter(g[end - 1])))
                    break;
                ++end;
            }
            pending += g.view(i, end);
            i = end;
        }
        // Reached at the closing bracket or past it, if a construct in the link's text ran
        // further. The larger position is taken so that nothing is read twice.
        if (inLink && i >= linkClose) {
            add(Token{Token::Kind::linkEnd});
            i = std::max(i, linkAfter);
            inLink = false;
        }
    }
    flushPending();
    if (inLink)
        tokens.push_back(Token{Token::Kind::linkEnd});
    return tokens;
}

// Pairs closing delimiters with earlier openers and returns where marks start and stop. It lowers
// `count` in the tokens by what each pair uses, so what remains is text. The stack holds the token
// indexes of the runs that can still open.
std::vector<Event> resolveEmphasis(std::vector<Token> &tokens)
{
    std::vector<Event> events;
    std::vector<std::size_t> stack;
    std::size_t floor = 0;
    // Per character, the stack height below which a search has already found no opener. Later
    // closers stop there, which keeps a line of many unmatched delimiters from being searched over
    // and over.
    QHash<QChar, std::size_t> bottoms;
    QHash<QChar, std::size_t> saved;
    const auto shrink = [&](std::size_t height) {
        if (stack.size() > height)
            stack.resize(height);
        // A note above the new height would hide openers pushed there later, so it comes down with
        // the stack.
        for (auto it = bottoms.begin(); it != bottoms.end(); ++it)
            if (*it > height)
                *it = height;
    };
    for (std::size_t idx = 0; idx < tokens.size(); ++idx) {
        Token &token = tokens[idx];
        if (token.kind == Token::Kind::linkStart) {
            // Openers before the link stay below `floor`, out of reach for delimiters in its text,
            // so emphasis can't cross the link's edge.
            saved = bottoms;
            floor = stack.size();
            continue;
        }
        if (token.kind == Token::Kind::linkEnd) {
            // Openers left inside the link are dropped here. The stack below `floor` wasn't
            // touched meanwhile, so the notes saved at the link's start hold again.
            shrink(floor);
            bottoms = saved;
            floor = 0;
            continue;
        }
        if (token.kind != Token::Kind::delimiter || token.count == 0)
            continue;
        if (!token.canClose) {
            if (token.canOpen)
                stack.push_back(idx);
            continue;
        }
        const QChar ch = token.character;
        while (token.count > 0) {
            const std::size_t height = stack.size();
            const std::size_t lowest = std::max(floor, bottoms.value(ch, 0));
            std::optional<std::size_t> found;
            for (std::size_t s = height; s > lowest; --s) {
                const Token &opener = tokens[stack[s - 1]];
                if (opener.character != ch || opener.count == 0)
                    continue;
                if (ch == QLatin1Char('~') && (opener.count != 2 || token.count != 2))
                    continue;
                found = s - 1;
                break;
            }
            if (!found) {
                // Noted before the token itself is pushed: if it can also open, it lies above the
                // noted height and later closers find it.
                bottoms.insert(ch, height);
                if (token.canOpen)
                    stack.push_back(idx);
                break;
            }
            Token &opener = tokens[stack[*found]];
            int use = 1;
            MarkSet mark = MarkSet::italic;
            if (ch == QLatin1Char('~')) {
                use = 2;
                mark = MarkSet::strike;
            } else if (opener.count >= 2 && token.count >= 2) {
                use = 2;
                mark = MarkSet::bold;
            }
            // The mark starts after the opener's token and stops before the closer's, so
            // delimiters left over on either side are written without it.
            events.push_back(Event{stack[*found] + 1, mark, +1});
            events.push_back(Event{idx, mark, -1});
            opener.count -= use;
            token.count -= use;
            // Openers above the one found lie inside the new pair and can't pair across it, so
            // they go. The opener itself stays if it has delimiters left.
            shrink(*found + (opener.count > 0 ? 1 : 0));
        }
    }
    return events;
}

// Writes the tokens as runs. Marks are counted, not switched, so nested bold stays on until its
// last pair ends. The map points into `events`, which must not change meanwhile.
std::vector<Inline> flatten(const std::vector<Token> &tokens, const std::vector<Event> &events)
{
    std::map<std::size_t, std::vector<const Event *>> at;
    for (const Event &e : events)
        at[e.index].push_back(&e);
    int bold = 0, italic = 0, strike = 0;
    std::optional<QString> link;
    std::vector<Inline> runs;
    const auto addText = [&](const QString &text, MarkSet marks) {
        if (text.isEmpty())
            return;
        // Text with the same marks and link as the run before joins it, so leftover delimiters and
        // the text beside them come out as one run. A hard break always separates runs.
        if (!runs.empty() && !runs.back().isHardBreak() && runs.back().marks == marks && runs.back().link == link
            && runs.back().colors.isEmpty()) {
            runs.back().text += text;
            return;
        }
        runs.push_back(Inline::run(text, marks, link));
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (const auto it = at.find(i); it != at.end()) {
            for (const Event *e : it->second) {
                if (e->mark == MarkSet::bold)
                    bold += e->delta;
                else if (e->mark == MarkSet::italic)
                    italic += e->delta;
                else
                    strike += e->delta;
            }
        }
        MarkSet marks;
        if (bold > 0)
            marks.insert(MarkSet::bold);
        if (italic > 0)
            marks.insert(MarkSet::italic);
        if (strike > 0)
            marks.insert(MarkSet::strike);
        const Token &token = tokens[i];
        switch (token.kind) {
        case Token::Kind::text:
            addText(token.text, marks);
            break;
        case Token::Kind::code:
            // Code carries the code mark alone, without the bold, italic or strike around it; a
            // surrounding link still applies.
            addText(token.text, MarkSet::code);
            break;
        case Token::Kind::linkStart:
            link = token.text.isEmpty() ? std::nullopt : std::optional<QString>(token.text);
            break;
        case Token::Kind::linkEnd:
            link.reset();
            break;
        case Token::Kind::hardBreak:
            runs.push_back(Inline::hardBreak());
            break;
        case Token::Kind::delimiter:
            // Writes the delimiters that found no partner. Two asterisks, a letter and one
            // asterisk give a plain asterisk and then the letter in italic; a run used up has a
            // count of 0 and adds nothing.
            addText(QString(token.count, token.character), marks);
            break;
        }
    }
    return runs;
}

} // namespace

// Uses the same two tests as the flanking rules in scan, so a change to either test changes both
// answers.
bool MarkdownImport::InlineParser::flanksAsWord(QStringView character)
{
    return !character.isEmpty() && !isWhite(character) && !isPunctuation(character);
}

std::vector<Inline> MarkdownImport::InlineParser::runs(const QString &line)
{
    const Chars g(line);
    // The three passes depend on this order: the events refer to tokens by index, and flatten
    // needs the counts that resolveEmphasis has lowered. No token may be added or removed in
    // between.
    std::vector<Token> tokens = scan(g);
    const std::vector<Event> events = resolveEmphasis(tokens);
    return flatten(tokens, events);
}

} // namespace tovra
