/*
 * Runs Vim patterns on ICU's regular expressions. A pattern is rewritten into ICU syntax and
 * compiled once; each search then creates its own matcher from the compiled form. Replacement
 * strings are rewritten separately and expanded match by match during the search. Qt and ICU both
 * count UTF-16 units, so offsets pass between them unconverted, and input strings are lent to ICU
 * without copying.
 */
#include "TovraVim/VimPattern.h"

#include "TovraVim/VimText.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

namespace tovra {

// Held through a shared pointer, so copies of a VimRegex use the same compiled pattern.
struct VimRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    bool ignoreCase = false;
};

namespace {

bool isLetterOrNumber(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// A character the regular-expression engine must read literally.
QString literal(const QString &ch)
{
    // An ASCII character gets a backslash, others are written by code point: "€" becomes
    // `\x{20ac}`. Letters and digits must not come here, since a backslash would give them a
    // special meaning.
    if (ch.size() == 1 && ch.at(0).unicode() < 0x80)
        return QLatin1Char('\\') + ch;
    QString out;
    for (const uint c : ch.toUcs4())
        out += QStringLiteral("\\x{%1}").arg(c, 0, 16);
    return out;
}

icu::UnicodeString alias(const QString &s)
{
    // A read-only alias: `s` must outlive the result and stay unmodified. The `false` says that
    // the text need not be null-terminated.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

} // namespace

// Vim and ICU use the backslash the opposite way for ( ) | { } + and ?, so it is added to the
// plain ones and dropped from the escaped ones: `\(a+\)` becomes `(a\+)`.
QString VimRegex::translate(const QString &pattern, bool *ignoreCase)
{
    const VimText t(pattern);
    QString out;
    std::optional<bool> caseMode;
    // Set by an upper-case character outside an escape; the letters of `\S` or `\W` don't count.
    bool upper = false;
    int p = 0;
    const int n = t.length();
    while (p < n) {
        const int q = t.next(p);
        const QString ch = pattern.mid(p, q - p);
        if (ch == QLatin1String("\\")) {
            if (q >= n) {
                out += QLatin1String("\\\\");
                break;
            }
            const int r = t.next(q);
            const QString nx = pattern.mid(q, r - q);
            const char16_t c = nx.size() == 1 ? nx.at(0).unicode() : 0;
            p = r;
            switch (c) {
            case u'<': case u'>': out += QLatin1String("\\b"); continue;
            case u'(': case u')': case u'|': case u'{': case u'}': case u'+': case u'?': out += nx; continue;
            case u'=': out += u'?'; continue;
            case u'c': caseMode = true; continue;
            case u'C': caseMode = false; continue;
            // ICU's own `\s` would also match line breaks. The negated classes below exclude "\n"
            // for the same reason.
            case u's': out += QLatin1String("[ \\t]"); continue;
            case u'S': case u'd': case u'w': case u'n': case u't': out += u'\\' + nx; continue;
            case u'W': out += QLatin1String("[^\\w\\n]"); continue;
            case u'D': out += QLatin1String("[^\\d\\n]"); continue;
            case u'a': out += QLatin1String("[A-Za-z]"); continue;
            case u'e': out += QLatin1String("\\x{1B}"); continue;
            case u'r': out += QLatin1String("\\n"); continue;
            default: break;
            }
            // Unhandled letters and digits keep their backslash and are left to ICU, so `\1` works
            // as a back reference and an escape ICU rejects makes the compilation fail.
            if (isLetterOrNumber(t.scalar(q)))
                out += u'\\' + nx;
            else
                out += literal(nx);
            continue;
        }
        if (u_isUUppercase(UChar32(t.scalar(p))))
            upper = true;
        const char16_t c = ch.size() == 1 ? ch.at(0).unicode() : 0;
        // Adds the line break to a negated set, so `[^a]` becomes `[^\na]` and can't run on into
        // the next line.
        if (c == u'[' && q < n && pattern.at(q) == u'^') {
            out += QLatin1String("[^\\n");
            p = q + 1;
            continue;
        }
        if (c == u'(' || c == u')' || c == u'|' || c == u'{' || c == u'}' || c == u'+' || c == u'?')
            out += u'\\' + ch;
        else
            out += ch;
        p = q;
    }
    // An explicit `\c` or `\C` decides, the last one winning. Otherwise a pattern without
    // upper-case characters ignores case.
    if (ignoreCase)
        *ignoreCase = caseMode ? *caseMode : !upper;
    return out;
}

std::optional<VimRegex> VimRegex::fromVim(const QString &pattern)
{
    bool ignoreCase = false;
    const QString source = translate(pattern, &ignoreCase);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // Multi-line mode lets ^ and $ match at every line, not just at the ends of the text.
    uint32_t flags = UREGEX_MULTILINE | (ignoreCase ? UREGEX_CASE_INSENSITIVE : 0);
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(alias(source), flags, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return std::nullopt;
    auto d = std::make_shared<Compiled>();
    d->pattern = std::move(compiled);
    d->ignoreCase = ignoreCase;
    VimRegex regex;
    regex.d_ = std::move(d);
    return regex;
}

bool VimRegex::ignoresCase() const
{
    return d_ && d_->ignoreCase;
}

// In ICU's template `$` starts a group and the backslash escapes, so a plain `$` must be escaped:
// `\1 costs $5` becomes `$1 costs \$5`.
QString VimRegex::templateFromVim(const QString &replacement)
{
    const VimText t(replacement);
    QString out;
    const int n = t.length();
    int p = 0;
    while (p < n) {
        const int q = t.next(p);
        const QString ch = replacement.mid(p, q - p);
        p = q;
        if (ch == QLatin1String("&")) {
            out += QLatin1String("$0");
        } else if (ch == QLatin1String("$")) {
            out += QLatin1String("\\$");
        } else if (ch == QLatin1String("\\")) {
            if (p >= n) {
                out += QLatin1String("\\\\");
                break;
            }
            const int r = t.next(p);
            const QString nx = replacement.mid(p, r - p);
            p = r;
            const char16_t c = nx.size() == 1 ? nx.at(0).unicode() : 0;
            if (c >= u'0' && c <= u'9')
                out += u'$' + nx;
            else if (c == u'r' || c == u'n')
                out += u'\n';
            else if (c == u't')
                out += u'\t';
            else if (c == u'\\')
                out += QLatin1String("\\\\");
            else if (c == u'$')
                out += QLatin1String("\\$");
            else
                out += nx;
        } else {
            out += ch;
        }
    }
    return out;
}

QString VimRegex::vimEscaped(const QString &word)
{
    QString out;
    for (const QChar c : word) {
        // Only characters that are special without a backslash, and the slash, need escaping;
        // "a+b" is already literal in Vim syntax, while "a.b" becomes `a\.b`.
        if (QStringView(u"\\/.*$^~[]").contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// Calls `each` for the matches in order until it returns false, which still counts as Done. The
// template's expansion is filled in only when a template is given.
VimRegex::Status VimRegex::forEachMatch(const QString &text, int from, int to, int timeLimit,
                                        const std::function<bool(const Match &)> &each,
                                        const QString *replacementTemplate) const
{
    if (!d_)
        return Status::Done;
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(d_->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return Status::Done;
    from = std::clamp(from, 0, int(text.size()));
    to = std::clamp(to, from, int(text.size()));
    matcher->region(from, to, status);
    // Together these let ^, $, word boundaries and look-around see the text beyond the region, so
    // a search starting in mid-line doesn't take that point for a line start.
    matcher->useAnchoringBounds(false);
    matcher->useTransparentBounds(true);
    if (timeLimit > 0)
        matcher->setTimeLimit(timeLimit, status);
    const icu::UnicodeString replacement = replacementTemplate ? alias(*replacementTemplate) : icu::UnicodeString();
    icu::UnicodeString scratch;
    int appended = 0;
    while (matcher->find(status)) {
        Match m;
        m.range.location = matcher->start(status);
        m.range.length = matcher->end(status) - m.range.location;
        if (replacementTemplate) {
            // appendReplacement first copies the text between the previous match and this one,
            // then the expansion; `before` skips that gap. Replacing "ab" by "x" in "ab ab", the
            // second match has 1 + (3 - 2) = 2, and "x x" from 2 on is "x".
            const int before = scratch.length() + (m.range.location - appended);
            matcher->appendReplacement(scratch, replacement, status);
            if (U_FAILURE(status))
                return Status::BadTemplate;
            m.replacement = fromIcu(scratch.tempSubString(before));
            appended = m.range.end();
        }
        if (!each(m))
            return Status::Done;
    }
    // Matches found before the time ran out have already been passed to `each`, so a caller
    // wanting all or nothing must discard them, as substitute does.
    if (status == U_REGEX_TIME_OUT)
        return Status::TimedOut;
    return Status::Done;
}

} // namespace tovra
