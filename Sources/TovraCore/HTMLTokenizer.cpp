/*
 * Splits HTML into text, start tag and end tag tokens in one forward pass, without building a tree
 * or reporting errors. The constructor turns the input into code points, and next moves one shared
 * index over them, handing anything that starts with "<" to markup and the rest to readText.
 * Comments, declarations and whole raw text elements are consumed without a token. Character
 * references in text and attribute values go through appendReference, which uses the lookup tables
 * at the top. Malformed input is absorbed: what cannot be read as markup is either kept as text or
 * skipped.
 */
#include "TovraCore/HTMLTokenizer.h"

#include <QtCore/QSet>

#include <ostream>

namespace tovra {

namespace {

// Vertical tab and no-break space are not separators inside a tag.
bool isTokenSpace(char32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isASCIILetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Folds ASCII letters only, so other letters in tag and attribute names keep their case.
char32_t lowered(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Takes in letters and digits of all scripts, not just ASCII ones.
bool isAlphanumeric(char32_t c) { return QChar::isLetterOrNumber(c); }

// A code point above U+FFFF needs two UTF-16 units: 0x1F600 is stored as 0xD83D 0xDE00.
void appendScalar(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

struct NamedEntry {
    const char *name;
    char32_t value;
};

// The reference names this reader knows, each with the one character it stands for.
constexpr NamedEntry namedTable[] = {
    {"amp", 0x26},      {"lt", 0x3C},       {"gt", 0x3E},       {"quot", 0x22},     {"apos", 0x27},
    {"nbsp", 0xA0},     {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},
    {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},    {"shy", 0xAD},      {"copy", 0xA9},
    {"reg", 0xAE},      {"trade", 0x2122},  {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"bdquo", 0x201E},  {"laquo", 0xAB},    {"raquo", 0xBB},    {"lsaquo", 0x2039}, {"rsaquo", 0x203A},
    {"bull", 0x2022},   {"middot", 0xB7},   {"deg", 0xB0},      {"plusmn", 0xB1},   {"times", 0xD7},
    {"divide", 0xF7},   {"minus", 0x2212},  {"frac12", 0xBD},   {"frac14", 0xBC},   {"frac34", 0xBE},
    {"sup1", 0xB9},     {"sup2", 0xB2},     {"sup3", 0xB3},     {"micro", 0xB5},    {"para", 0xB6},
    {"sect", 0xA7},     {"euro", 0x20AC},   {"pound", 0xA3},    {"yen", 0xA5},      {"cent", 0xA2},
    {"curren", 0xA4},   {"iexcl", 0xA1},    {"iquest", 0xBF},   {"dagger", 0x2020}, {"Dagger", 0x2021},
    {"permil", 0x2030}, {"larr", 0x2190},   {"rarr", 0x2192},   {"uarr", 0x2191},   {"darr", 0x2193},
    {"harr", 0x2194},   {"rArr", 0x21D2},   {"lArr", 0x21D0},   {"hArr", 0x21D4},   {"le", 0x2264},
    {"ge", 0x2265},     {"ne", 0x2260},     {"asymp", 0x2248},  {"equiv", 0x2261},  {"infin", 0x221E},
    {"sum", 0x2211},    {"prod", 0x220F},   {"radic", 0x221A},  {"part", 0x2202},   {"int", 0x222B},
    {"check", 0x2713},  {"cross", 0x2717},  {"star", 0x2606},   {"hearts", 0x2665}, {"spades", 0x2660},
    {"clubs", 0x2663},  {"diams", 0x2666},  {"loz", 0x25CA},    {"prime", 0x2032},  {"Prime", 0x2033},
    {"acute", 0xB4},    {"cedil", 0xB8},    {"uml", 0xA8},      {"macr", 0xAF},     {"ordf", 0xAA},
    {"ordm", 0xBA},     {"not", 0xAC},      {"brvbar", 0xA6},   {"Agrave", 0xC0},   {"Aacute", 0xC1},
    {"Acirc", 0xC2},    {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},    {"AElig", 0xC6},
    {"Ccedil", 0xC7},   {"Egrave", 0xC8},   {"Eacute", 0xC9},   {"Ecirc", 0xCA},    {"Euml", 0xCB},
    {"Igrave", 0xCC},   {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Iuml", 0xCF},     {"ETH", 0xD0},
    {"Ntilde", 0xD1},   {"Ograve", 0xD2},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Otilde", 0xD5},
    {"Ouml", 0xD6},     {"Oslash", 0xD8},   {"Ugrave", 0xD9},   {"Uacute", 0xDA},   {"Ucirc", 0xDB},
    {"Uuml", 0xDC},     {"Yacute", 0xDD},   {"THORN", 0xDE},    {"szlig", 0xDF},    {"agrave", 0xE0},
    {"aacute", 0xE1},   {"acirc", 0xE2},    {"atilde", 0xE3},   {"auml", 0xE4},     {"aring", 0xE5},
    {"aelig", 0xE6},    {"ccedil", 0xE7},   {"egrave", 0xE8},   {"eacute", 0xE9},   {"ecirc", 0xEA},
    {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},   {"icirc", 0xEE},    {"iuml", 0xEF},
    {"eth", 0xF0},      {"ntilde", 0xF1},   {"ograve", 0xF2},   {"oacute", 0xF3},   {"ocirc", 0xF4},
    {"otilde", 0xF5},   {"ouml", 0xF6},     {"oslash", 0xF8},   {"ugrave", 0xF9},   {"uacute", 0xFA},
    {"ucirc", 0xFB},    {"uuml", 0xFC},     {"yacute", 0xFD},   {"thorn", 0xFE},    {"yuml", 0xFF},
    {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"Alpha", 0x391},   {"Beta", 0x392},
    {"Gamma", 0x393},   {"Delta", 0x394},   {"Omega", 0x3A9},   {"alpha", 0x3B1},   {"beta", 0x3B2},
    {"gamma", 0x3B3},   {"delta", 0x3B4},   {"epsilon", 0x3B5}, {"lambda", 0x3BB},  {"mu", 0x3BC},
    {"pi", 0x3C0},      {"sigma", 0x3C3},   {"tau", 0x3C4},     {"phi", 0x3C6},     {"omega", 0x3C9},
    {"theta", 0x3B8},
};

// Names that are decoded even without a closing semicolon. The accented letters that also belong
// here are added by value in legacyReferences.
constexpr const char *legacyListed[] = {
    "amp",  "lt",    "gt",    "quot",   "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",
    "brvbar", "sect", "uml",  "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",  "plusmn", "sup2", "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",
    "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "times", "divide",
};

// Lookup is case-sensitive, as it has to be: "dagger" and "Dagger" are different characters.
const QHash<QString, char32_t> &namedReferences()
{
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        for (const NamedEntry &e : namedTable)
            t.insert(QString::fromLatin1(e.name), e.value);
        return t;
    }();
    return table;
}

const QSet<QString> &legacyReferences()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char *name : legacyListed)
            s.insert(QString::fromLatin1(name));
        // Takes in 0xC0 to 0xFF, such as "eacute" at 0xE9. "times" and "divide" fall in that range
        // too and are also listed above; the set keeps one of each.
        for (const NamedEntry &e : namedTable)
            if (e.value >= 0xC0 && e.value <= 0xFF)
                s.insert(QString::fromLatin1(e.name));
        return s;
    }();
    return set;
}

// Numeric references in 0x80-0x9F name the Windows-1252 characters.
std::optional<char32_t> windows1252(char32_t c)
{
    // Indexed by the code minus 0x80. A zero marks a code without a replacement, for which the
    // caller keeps the number as it was given.
    static constexpr char32_t table[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    if (c < 0x80 || c > 0x9F || table[c - 0x80] == 0)
        return std::nullopt;
    return table[c - 0x80];
}

// Elements whose content is not offered as text or tags. Adding a name makes the whole element
// disappear from the token stream, its start tag included.
const QSet<QString> &rawTextElements()
{
    static const QSet<QString> set{
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("title"),   QStringLiteral("textarea"),
        QStringLiteral("xmp"),      QStringLiteral("iframe"),   QStringLiteral("noembed"), QStringLiteral("noframes"),
        QStringLiteral("noscript"), QStringLiteral("template"), QStringLiteral("svg"),     QStringLiteral("math"),
        QStringLiteral("object"),
    };
    return set;
}

} // namespace

bool HTMLTokenizer::isRawTextElement(const QString &name) { return rawTextElements().contains(name); }

std::optional<char32_t> HTMLTokenizer::namedReference(const QString &name)
{
    const auto it = namedReferences().constFind(name);
    if (it == namedReferences().constEnd())
        return std::nullopt;
    return *it;
}

bool HTMLTokenizer::isLegacyReference(const QString &name) { return legacyReferences().contains(name); }

HTMLTokenizer::HTMLTokenizer(const QString &html)
{
    // The number of UTF-16 units is an upper limit, since pairs shrink to one entry.
    m_scalars.reserve(std::size_t(html.size()));
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = html.at(i);
        // A pair becomes one code point and a lone half becomes U+FFFD, so the rest of the
        // tokenizer never meets a surrogate and can step one entry at a time.
        if (c.isHighSurrogate() && i + 1 < n && html.at(i + 1).isLowSurrogate()) {
            m_scalars.push_back(QChar::surrogateToUcs4(c, html.at(i + 1)));
            ++i;
        } else if (c.isSurrogate()) {
            m_scalars.push_back(0xFFFD);
        } else {
            m_scalars.push_back(c.unicode());
        }
    }
}

// An empty result from markup means that something was skipped, so the loop goes on; an empty
// result from here means the end of input. Neighbouring text is not joined: "a < b" arrives as "a
// ", "<" and " b".
std::optional<HTMLToken> HTMLTokenizer::next()
{
    while (!atEnd()) {
        if (m_scalars[m_index] != '<')
            return HTMLToken::text(readText());
        if (auto token = markup())
            return token;
    }
    return std::nullopt;
}

std::vector<HTMLToken> HTMLTokenizer::tokenize(const QString &html)
{
    std::vector<HTMLToken> tokens;
    HTMLTokenizer tokenizer(html);
    while (auto token = tokenizer.next()) {
        // Text tokens keep their text in the name field, so joining neighbours means appending to
        // it. Callers of next do not get this joining.
        if (token->isText() && !tokens.empty() && tokens.back().isText())
            tokens.back().name.append(token->name);
        else
            tokens.push_back(std::move(*token));
    }
    return tokens;
}

// Called with the index on something other than "<", so it consumes at least one character. A "<"
// that comes from "&lt;" goes straight to the output and cannot start a tag.
QString HTMLTokenizer::readText()
{
    QString out;
    while (!atEnd() && m_scalars[m_index] != '<') {
        if (m_scalars[m_index] == '&') {
            appendReference(out, false);
        } else {
            appendScalar(out, m_scalars[m_index]);
            ++m_index;
        }
    }
    return out;
}

// If the character never comes, the index ends up at the end of input, so an unclosed construct
// swallows the rest.
void HTMLTokenizer::skipPast(char32_t c)
{
    while (!atEnd() && m_scalars[m_index] != c)
        ++m_index;
    if (!atEnd())
        ++m_index;
}

// Compares exactly, without folding case, and leaves the index where it is.
bool HTMLTokenizer::matches(const char *pattern) const
{
    std::size_t i = m_index;
    for (const char *p = pattern; *p; ++p, ++i)
        if (i >= m_scalars.size() || m_scalars[i] != char32_t(*p))
            return false;
    return true;
}

bool HTMLTokenizer::matchesTag(std::size_t at, const QString &prefix, const QString &name) const
{
    std::size_t i = at;
    for (const QString *part : {&prefix, &name}) {
        for (const QChar c : *part) {
            if (i >= m_scalars.size() || lowered(m_scalars[i]) != c.unicode())
                return false;
            ++i;
        }
    }
    // The name must end here, so "</svgs>" does not pass for the end of "svg". Reaching the end of
    // input also counts as an end.
    return i >= m_scalars.size() || isTokenSpace(m_scalars[i]) || m_scalars[i] == '/' || m_scalars[i] == '>';
}

std::optional<HTMLToken> HTMLTokenizer::markup()
{
    // Stepping over "<" first means every path through this method consumes something, which keeps
    // the loop in next from running forever.
    ++m_index; // "<"
    if (atEnd())
        return HTMLToken::text(QStringLiteral("<"));
    const char32_t c = m_scalars[m_index];
    if (c == '!') {
        skipDeclarationOrComment();
        return std::nullopt;
    }
    if (c == '/') {
        ++m_index;
        // A "</" at the very end of input is dropped.
        if (atEnd())
            return std::nullopt;
        if (isASCIILetter(m_scalars[m_index])) {
            QString name = tagName();
            // Whatever follows the name in an end tag is ignored, up to the first ">" even if that
            // stands inside quotes.
            skipPast('>');
            return HTMLToken::endTag(std::move(name));
        }
        // An end tag without a letter after the slash, such as "</>" or "</3>", disappears.
        skipPast('>');
        return std::nullopt;
    }
    if (c == '?') {
        skipPast('>');
        return std::nullopt;
    }
    // The index stays on the character after "<", which is read again as text: "1<2" loses
    // nothing.
    if (!isASCIILetter(c))
        return HTMLToken::text(QStringLiteral("<"));

    QString name = tagName();
    QHash<QString, QString> attributes;
    bool selfClosing = false;
    // Each round consumes input or leaves the loop: a slash is stepped over, ">" ends the tag and
    // readAttribute takes at least one character.
    for (;;) {
        skipWhitespace();
        // A tag cut off by the end of input is still reported with the attributes read so far.
        if (atEnd())
            break;
        const char32_t d = m_scalars[m_index];
        if (d == '/') {
            ++m_index;
            // Only a slash directly before ">" makes the tag self-closing; other slashes merely
            // separate attributes.
            if (!atEnd() && m_scalars[m_index] == '>') {
                ++m_index;
                selfClosing = true;
                break;
            }
            continue;
        }
        if (d == '>') {
            ++m_index;
            break;
        }
        readAttribute(attributes);
    }
    // Tested after the attributes are read, because the content to skip begins behind the closing
    // ">" of the start tag.
    if (rawTextElements().contains(name)) {
        skipRawText(name);
        return std::nullopt;
    }
    return HTMLToken::startTag(std::move(name), std::move(attributes), selfClosing);
}

QString HTMLTokenizer::tagName()
{
    QString name;
    while (!atEnd()) {
        const char32_t c = m_scalars[m_index];
        if (isTokenSpace(c) || c == '/' || c == '>')
            break;
        appendScalar(name, lowered(c));
        ++m_index;
    }
    return name;
}

void HTMLTokenizer::skipWhitespace()
{
    while (!atEnd() && isTokenSpace(m_scalars[m_index]))
        ++m_index;
}

// Must not be called at the end of input, as the first character is read without a check. It also
// expects white space, "/" and ">" to have been handled already.
void HTMLTokenizer::readAttribute(QHash<QString, QString> &attributes)
{
    QString name;
    // A leading "=" becomes part of the name. Without this step the loop below would stop at once,
    // and stray equals signs would not be consumed as names.
    if (m_scalars[m_index] == '=') {
        name.append(QLatin1Char('='));
        ++m_index;
    }
    while (!atEnd()) {
        const char32_t c = m_scalars[m_index];
        if (isTokenSpace(c) || c == '/' || c == '=' || c == '>')
            break;
        appendScalar(name, lowered(c));
        ++m_index;
    }
    QString value;
    // White space may stand on both sides of the equals sign, so "a = b" is one attribute. If no
    // equals sign follows, the value stays empty and the next attribute starts here.
    skipWhitespace();
    if (!atEnd() && m_scalars[m_index] == '=') {
        ++m_index;
        skipWhitespace();
        if (!atEnd()) {
            const char32_t quote = m_scalars[m_index];
            if (quote == '"' || quote == '\'') {
                ++m_index;
                // Inside quotes, ">" and white space belong to the value; a missing closing quote
                // makes the value run to the end of input.
                while (!atEnd() && m_scalars[m_index] != quote) {
                    if (m_scalars[m_index] == '&') {
                        appendReference(value, true);
                    } else {
                        appendScalar(value, m_scalars[m_index]);
                        ++m_index;
                    }
                }
                if (!atEnd())
                    ++m_index;
            } else {
                // A slash belongs to an unquoted value: "<a href=x/>" gives the value "x/" and a
                // tag that is not self-closing.
                while (!atEnd() && !isTokenSpace(m_scalars[m_index]) && m_scalars[m_index] != '>') {
                    if (m_scalars[m_index] == '&') {
                        appendReference(value, true);
                    } else {
                        appendScalar(value, m_scalars[m_index]);
                        ++m_index;
                    }
                }
            }
        }
    }
    // The first of several attributes with the same name wins. Attributes past the limit are
    // parsed but not stored, so the position in the input stays right.
    if (!name.isEmpty() && !attributes.contains(name) && attributes.size() < maxAttributes)
        attributes.insert(name, value);
}

void HTMLTokenizer::skipDeclarationOrComment()
{
    if (matches("!--")) {
        // The index stands on "!", so three steps lead past the opening dashes.
        m_index += 3;
        // "<!-->" and "<!--->" are complete, empty comments. Without these two tests the search
        // below would run on to a later "-->" and swallow the content between.
        if (matches(">")) {
            m_index += 1;
            return;
        }
        if (matches("->")) {
            m_index += 2;
            return;
        }
        while (!atEnd()) {
            if (matches("-->")) {
                m_index += 3;
                return;
            }
            if (matches("--!>")) {
                m_index += 4;
                return;
            }
            ++m_index;
        }
        // An unclosed comment takes the rest of the input with it.
        return;
    }
    // Other declarations, such as a doctype, end at the first ">".
    skipPast('>');
}

void HTMLTokenizer::skipRawText(const QString &name)
{
    // Drawings and formulas can contain elements of their own name, so their depth is counted; the
    // other elements end at their first matching end tag.
    const bool nests = name == QLatin1String("svg") || name == QLatin1String("math");
    static const QString endPrefix = QStringLiteral("</");
    static const QString startPrefix = QStringLiteral("<");
    int depth = 1;
    while (!atEnd()) {
        if (m_scalars[m_index] != '<') {
            ++m_index;
            continue;
        }
        // Only the element's own end tag counts, so other tags and stray "<" signs in the content
        // are passed over.
        if (matchesTag(m_index, endPrefix, name)) {
            skipPast('>');
            if (depth > 1) {
                --depth;
                continue;
            }
            return;
        }
        // For "<svg><svg></svg></svg>" the depth goes from 1 to 2 at the inner start tag and back
        // to 1 at the first end tag; the second end tag finishes the element.
        if (nests && matchesTag(m_index, startPrefix, name)) {
            std::size_t i = m_index;
            while (i < m_scalars.size() && m_scalars[i] != '>')
                ++i;
            if (i >= m_scalars.size()) {
                m_index = i;
                return;
            }
            // A self-closing inner tag has no end tag to bring the depth down again, so it must
            // not raise it. The index i lies past the "<", so i - 1 is in range.
            if (m_scalars[i - 1] != '/')
                ++depth;
            m_index = i + 1;
            continue;
        }
        ++m_index;
    }
}

// Expects the index on "&" and always moves past it. It appends either the decoded character or
// the "&" itself.
void HTMLTokenizer::appendReference(QString &out, bool inAttribute)
{
    ++m_index; // "&"
    const std::size_t afterAmp = m_index;
    // Goes back to just after the "&", so the characters tried as a reference are read again as
    // ordinary text.
    const auto fallback = [&] {
        m_index = afterAmp;
        out.append(QLatin1Char('&'));
    };
    if (atEnd())
        return fallback();
    if (m_scalars[m_index] == '#') {
        ++m_index;
        if (atEnd())
            return fallback();
        bool hex = false;
        if (m_scalars[m_index] == 'x' || m_scalars[m_index] == 'X') {
            hex = true;
            ++m_index;
            if (atEnd())
                return fallback();
        }
        std::uint32_t value = 0;
        bool any = false;
        while (!atEnd()) {
            const char32_t c = m_scalars[m_index];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = int(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = int(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = int(c - 'A' + 10);
            if (digit < 0)
                break;
            any = true;
            // Accumulation stops once the value is past the last code point, while the remaining
            // digits are still consumed. The largest value multiplied is 0x10FFFF, and sixteen
            // times that plus 15 is 0x10FFFFFF, which fits in 32 bits.
            if (value < 0x110000)
                value = value * (hex ? 16 : 10) + std::uint32_t(digit);
            ++m_index;
        }
        // Without a digit, as in "&#;" or "&#x;", the characters stay as they were written.
        if (!any)
            return fallback();
        // The semicolon is optional after a number.
        if (!atEnd() && m_scalars[m_index] == ';')
            ++m_index;
        // Zero, numbers beyond Unicode and surrogates are not usable characters. A surrogate let
        // through here would leave half a pair in the output.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            appendScalar(out, 0xFFFD);
            return;
        }
        // "&#150;" is 0x96, entry 22 of the table, and gives the en dash U+2013. "&#129;" has no
        // entry and stays 0x81.
        appendScalar(out, windows1252(value).value_or(value));
        return;
    }
    std::size_t end = m_index;
    // The limit of 32 characters also bounds the retries below, which build a new key for each
    // shorter length.
    while (end < m_scalars.size() && end - m_index < 32 && isAlphanumeric(m_scalars[end]))
        ++end;
    // Tries the longest name first and then shorter ones. "&notit;" fails as "notit" and "noti"
    // and matches as "not", so in text it becomes the not sign followed by "it;".
    for (std::size_t stop = end; stop > m_index; --stop) {
        QString key;
        for (std::size_t i = m_index; i < stop; ++i)
            appendScalar(key, m_scalars[i]);
        const auto value = namedReference(key);
        if (!value)
            continue;
        // The scan stops at a semicolon, so this can hold only for the full run of characters, or
        // for none if the run hit the limit earlier.
        if (stop < m_scalars.size() && m_scalars[stop] == ';') {
            m_index = stop + 1;
            appendScalar(out, *value);
            return;
        }
        // A known name that needs its semicolon does not end the search, since a shorter prefix
        // may still be one that does without.
        if (!isLegacyReference(key))
            continue;
        if (inAttribute && stop < m_scalars.size() && (m_scalars[stop] == '=' || isAlphanumeric(m_scalars[stop])))
            return fallback();
        m_index = stop;
        appendScalar(out, *value);
        return;
    }
    fallback();
}

void PrintTo(const HTMLToken &token, std::ostream *os)
{
    switch (token.kind) {
    case HTMLToken::Kind::text:
        *os << "text(" << token.name.toStdString() << ")";
        return;
    case HTMLToken::Kind::endTag:
        *os << "end(" << token.name.toStdString() << ")";
        return;
    case HTMLToken::Kind::startTag:
        *os << "start(" << token.name.toStdString();
        // QHash has no fixed order, so the printed order of several attributes may differ from
        // that in the source.
        for (auto it = token.attributes.cbegin(); it != token.attributes.cend(); ++it)
            *os << " " << it.key().toStdString() << "=" << it.value().toStdString();
        *os << (token.selfClosing ? " /)" : ")");
        return;
    }
}

} // namespace tovra
