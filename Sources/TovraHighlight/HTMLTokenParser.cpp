/*
 * Walks the HTML and the code side by side: text and character references must match the code's
 * next units, while tags consume no code and change the scope in force. run() picks a step by the
 * character at the HTML position, and a step that fails ends the whole parse with nothing. Tokens
 * come out in code order, since the position in the code only grows.
 */
#include "TovraHighlight/HTMLTokenParser.h"

#include <QtCore/QHash>

#include <cstdint>

namespace tovra {

namespace {

constexpr std::u16string_view kHighlightCloseSpan = u"</span>";
constexpr std::u16string_view kHighlightOpenSpan = u"<span class=\"";
// A reference's name, between the ampersand and the semicolon, is at most this long.
constexpr qsizetype kHighlightEntityNameMax = 10;

// Takes what follows the "#": "39" and "x27" both give 39. Empty digits, a foreign character, a
// surrogate or a value above 0x10FFFF give nothing.
std::optional<char32_t> highlightNumericEntity(std::u16string_view digits)
{
    int base = 10;
    if (!digits.empty() && (digits.front() == u'x' || digits.front() == u'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char16_t c : digits) {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        // Checking after each digit keeps the value within 32 bits, so the next multiplication by
        // 16 cannot overflow 64.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return char32_t(value);
}

struct HighlightHTMLParser {
    std::u16string_view html;
    std::u16string_view code;
    size_t at = 0;      // in the HTML
    size_t codeAt = 0;  // how much of the code the HTML has reproduced
    // Where the code not yet covered by flushRun() begins; never past codeAt.
    size_t runStart = 0;
    // One entry per open span, holding the scope in force inside it, inherited ones included;
    // empty where no scope applies.
    QList<std::optional<QString>> stack;
    QList<HighlightToken> tokens;
    // Scopes by class text. A class that names no scope is remembered too, so each text is worked
    // out once per parse.
    QHash<QString, std::optional<QString>> scopes;

    // Turns the code between runStart and codeAt into a token of the innermost scope. It has to
    // run before the stack changes, or the text would get the scope of the wrong span. Code
    // without a scope gives no token, but runStart still moves past it.
    void flushRun()
    {
        if (codeAt > runStart && !stack.isEmpty() && stack.last()) {
            const QString &scope = *stack.last();
            // Touching runs of one scope become one token: a run at 0 to 3 followed by one at 3 to
            // 5 gives location 0, length 5.
            if (!tokens.isEmpty() && tokens.last().scope == scope && size_t(tokens.last().end()) == runStart)
                tokens.last().length = qsizetype(codeAt) - tokens.last().location;
            else
                tokens.append({qsizetype(runStart), qsizetype(codeAt - runStart), scope});
        }
        runStart = codeAt;
    }

    // At an ampersand: one character reference, which must be the code's next character.
    bool parseEntity()
    {
        // Room for the name and its semicolon: with the ampersand at 0 the window ends before 12,
        // so the semicolon may stand at 11 at the latest, after ten characters.
        const size_t windowEnd = std::min(html.size(), at + 1 + size_t(kHighlightEntityNameMax) + 1);
        size_t semicolon = at + 1;
        while (semicolon < windowEnd && html[semicolon] != u';')
            ++semicolon;
        if (semicolon >= windowEnd)
            return false;
        const std::u16string_view name = html.substr(at + 1, semicolon - at - 1);
        char32_t ch;
        if (!name.empty() && name.front() == u'#') {
            const auto value = highlightNumericEntity(name.substr(1));
            if (!value)
                return false;
            ch = *value;
        } else if (name == u"amp") {
            ch = U'&';
        } else if (name == u"lt") {
            ch = U'<';
        } else if (name == u"gt") {
            ch = U'>';
        } else if (name == u"quot") {
            ch = U'"';
        } else if (name == u"apos") {
            ch = U'\'';
        } else {
            return false;
        }
        if (ch < 0x10000) {
            if (codeAt >= code.size() || code[codeAt] != char16_t(ch))
                return false;
            codeAt += 1;
        } else {
            // Above 0xFFFF the code holds a surrogate pair: U+1F600 leaves 0xF600 after the
            // subtraction, which splits into 0xD83D and 0xDE00.
            const char16_t high = char16_t(0xD800 + ((ch - 0x10000) >> 10));
            const char16_t low = char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF));
            if (codeAt + 1 >= code.size() || code[codeAt] != high || code[codeAt + 1] != low)
                return false;
            codeAt += 2;
        }
        at = semicolon + 1;
        return true;
    }

    // Accepts exactly two forms, the closing span and an opening span whose sole attribute is
    // class; both move only the HTML position.
    bool parseTag()
    {
        flushRun();
        if (html.substr(at, kHighlightCloseSpan.size()) == kHighlightCloseSpan) {
            if (stack.isEmpty())
                return false;
            stack.removeLast();
            at += kHighlightCloseSpan.size();
            return true;
        }
        if (html.substr(at, kHighlightOpenSpan.size()) != kHighlightOpenSpan)
            return false;
        const size_t classStart = at + kHighlightOpenSpan.size();
        size_t quote = classStart;
        while (quote < html.size() && html[quote] != u'"') {
            if (html[quote] == u'<' || html[quote] == u'>')
                return false;
            ++quote;
        }
        // Also catches a class that is never closed, where the scan stopped at the end of the
        // HTML.
        if (quote + 1 >= html.size() || html[quote + 1] != u'>')
            return false;
        // fromUtf16 repairs ill-formed UTF-16 with replacement characters.
        const QString classText = QString::fromUtf16(html.data() + classStart, qsizetype(quote - classStart));
        auto cached = scopes.constFind(classText);
        if (cached == scopes.constEnd())
            cached = scopes.insert(classText, HTMLTokenParser::scope(classText));
        // A span whose class names no scope takes the enclosing one, so its text stays coloured
        // like its surroundings. Pushing an entry even then keeps the closing tags balanced.
        std::optional<QString> effective = *cached;
        if (!effective && !stack.isEmpty())
            effective = stack.last();
        stack.append(effective);
        at = quote + 2;
        return true;
    }

    // Matches plain characters up to the next reference or tag. run() calls it on a character that
    // is neither, so it advances or fails and the loop in run() always ends.
    bool parseText()
    {
        while (at < html.size() && html[at] != u'&' && html[at] != u'<') {
            if (codeAt >= code.size() || code[codeAt] != html[at])
                return false;
            ++at;
            ++codeAt;
        }
        return true;
    }

    std::optional<QList<HighlightToken>> run()
    {
        while (at < html.size()) {
            bool ok;
            if (html[at] == u'&')
                ok = parseEntity();
            else if (html[at] == u'<')
                ok = parseTag();
            else
                ok = parseText();
            if (!ok)
                return std::nullopt;
        }
        // The match is proved only here: a span left open, or code the HTML didn't reach, discards
        // the tokens gathered so far.
        if (!stack.isEmpty() || codeAt != code.size())
            return std::nullopt;
        flushRun();
        return std::move(tokens);
    }
};

} // namespace

namespace HTMLTokenParser {

std::optional<QList<HighlightToken>> tokens(std::u16string_view html, std::u16string_view code)
{
    HighlightHTMLParser parser;
    parser.html = html;
    parser.code = code;
    return parser.run();
}

std::optional<QList<HighlightToken>> tokens(const QString &html, const QString &code)
{
    // The views borrow the strings' buffers, which the caller's references keep alive for the
    // whole call.
    return tokens(std::u16string_view(reinterpret_cast<const char16_t *>(html.utf16()), size_t(html.size())),
                  std::u16string_view(reinterpret_cast<const char16_t *>(code.utf16()), size_t(code.size())));
}

// Only the first word carries the prefix; later words lose their trailing underscores and are
// joined with dots, so "hljs-title function_ invoke__" gives "title.function.invoke".
std::optional<QString> scope(const QString &classAttribute)
{
    const QStringList words = classAttribute.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    static const QString prefix = QStringLiteral("hljs-");
    const QString &first = words.first();
    if (!first.startsWith(prefix) || first.size() == prefix.size())
        return std::nullopt;
    QStringList parts{first.mid(prefix.size())};
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString word = words[i];
        while (word.endsWith(u'_'))
            word.chop(1);
        // A word made of underscores alone is dropped, as it would leave an empty part between two
        // dots.
        if (!word.isEmpty())
            parts.append(word);
    }
    return parts.join(u'.');
}

} // namespace HTMLTokenParser

} // namespace tovra
