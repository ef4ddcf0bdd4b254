/*
 * Turns JSON bytes into values and back. Decoding first measures the nesting depth, then a
 * recursive parser checks the whole text and lays it out as a flat tape, and only then are values
 * built from the entries, so a refused document never costs a tree. The tape points into the
 * input, which has to stay alive until the values are built. Writing walks the tree recursively
 * into one UTF-8 string. Equality, key lookup and hashing all treat canonically equivalent strings
 * as the same and have to stay in step with each other.
 */
#include "TovraFoundation/JSONValue.h"

#include "TovraFoundation/JSONTape.h"
#include "TovraFoundation/JSONWriterInternal.h"
#include "TovraPlatform/TextDecoding.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <cmath>
#include <ostream>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tovra {

namespace {

// Inside a string a byte order mark is text.
QString textFromUtf8(const char *data, qsizetype size) { return TextDecoding::utf8(QByteArrayView(data, size)); }

// Just under 2^53 (about 9.007e15): whole doubles below it are exact, so the casts to 64-bit
// integers neither overflow nor merge neighbours.
constexpr double kIntegerLimit = 9e15;

bool isWholeBelowLimit(double d)
{
    return std::isfinite(d) && std::nearbyint(d) == d && std::fabs(d) < kIntegerLimit;
}

// Exact equality settles the usual case; only strings that differ pay for the canonical
// comparison, which also matches a composed é with e plus a combining accent.
bool stringsEqual(const QString &a, const QString &b)
{
    return a == b || Unicode::canonicallyEqual(a, b);
}

// Recursive descent over UTF-8 bytes. Recursion is bounded by the depth scan that runs first.
class Parser {
public:
    // Serves two jobs: scanning a whole document onto a tape, or decoding one string that an
    // earlier scan has accepted.
    Parser(const char *data, qsizetype size) : p(data), begin(data), end(data + size) {}

    // Checks the whole input and records its values on a tape.
    void scanDocument(std::vector<json_internal::JSONTape::Entry> &tape)
    {
        // A byte order mark is dropped only at the very start; offsets still count its three
        // bytes, so they match the caller's buffer.
        if (end - p >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF)
            p += 3;
        skipSpace();
        // Empty or all-blank input ends here, which gives scanValue the byte it reads without a
        // check.
        if (p == end)
            fail("No value");
        scanValue(tape);
        skipSpace();
        if (p != end)
            fail("Garbage at end");
    }

    // The string starting at the current quote, decoded.
    QString stringHere() { return decodeCheckedString(); }

private:
    using uchar = unsigned char;
    using Entry = json_internal::JSONTape::Entry;

    // Appends the entry of the value at p, then those of its contents, so the tape is in document
    // order. The caller guarantees p < end. For [1,2] on an empty tape the array is entry 0 with
    // next 3, and the numbers are entries 1 and 2 with next 2 and 3.
    void scanValue(std::vector<Entry> &tape)
    {
        // An index, not a reference: nested values append to the vector and may move its storage.
        const std::size_t at = tape.size();
        tape.emplace_back();
        switch (*p) {
        case '{':
            // The right side of an assignment is evaluated first, so tape[at] is looked up only
            // after the members have been appended.
            tape[at].count = scanItems('}', "Unterminated object", "Expected ',' or '}'", [&] {
                if (p >= end || *p != '"')
                    fail("Expected a key");
                scanStringEntry(tape);
                skipSpace();
                if (p >= end || *p != ':')
                    fail("Expected ':'");
                ++p;
                skipSpace();
                if (p >= end)
                    fail("Unexpected end");
                scanValue(tape);
            });
            tape[at].kind = JSONValue::Kind::Object;
            break;
        case '[':
            tape[at].count = scanItems(']', "Unterminated array", "Expected ',' or ']'", [&] {
                // scanItems skips white space before each item but does not check for the end, so
                // input such as "[1," is caught here.
                if (p >= end)
                    fail("Unterminated array");
                scanValue(tape);
            });
            tape[at].kind = JSONValue::Kind::Array;
            break;
        case '"':
            // scanStringEntry appends a complete entry of its own, next included, so the
            // placeholder goes and the common ending below is skipped.
            tape.pop_back();
            scanStringEntry(tape);
            return;
        case 't':
            expectWord("true");
            tape[at].kind = JSONValue::Kind::Bool;
            tape[at].flag = true;
            break;
        case 'f':
            expectWord("false");
            tape[at].kind = JSONValue::Kind::Bool;
            break;
        case 'n':
            // Null is the default kind of an entry, so the word only needs checking.
            expectWord("null");
            break;
        default:
            if (*p == '-' || (*p >= '0' && *p <= '9')) {
                tape[at].kind = JSONValue::Kind::Number;
                tape[at].number = parseNumber();
                break;
            }
            fail("Unexpected character");
        }
        // With all contents appended, the size of the tape is the index just past this subtree.
        tape[at].next = std::uint32_t(tape.size());
    }

    // The comma-separated items of a container whose opening bracket is at p, through its
    // closing one; `item` reads one item at p after white space. Returns how many.
    template <typename Item>
    std::uint32_t scanItems(char close, const char *unterminated, const char *expected, Item &&item)
    {
        ++p;
        skipSpace();
        // Only a bracket that closes at once makes an empty container. After a comma another item
        // is required, so [] is accepted while [1,] fails inside item().
        if (p < end && *p == close) {
            ++p;
            return 0;
        }
        for (std::uint32_t count = 1;; ++count) {
            skipSpace();
            item();
            skipSpace();
            if (p >= end)
                fail(unterminated);
            if (*p == close) {
                ++p;
                return count;
            }
            if (*p != ',')
                fail(expected);
            ++p;
        }
    }

    // Stores where the text lies instead of copying it. After the scan p is one past the closing
    // quote: for "abc" at offset 0 the text offset is 1 and p is 5, so the length is 5 - 1 - 1 =
    // 3.
    void scanStringEntry(std::vector<Entry> &tape)
    {
        Entry &e = tape.emplace_back();
        e.kind = JSONValue::Kind::String;
        e.text.offset = std::uint32_t(p + 1 - begin);
        const bool escaped = scanString();
        Entry &done = tape.back();
        done.text.length = std::uint32_t(p - 1 - begin) - done.text.offset;
        done.flag = escaped;
        done.next = std::uint32_t(tape.size());
    }

    // Checks the string at the current quote without building it.
    // Returns whether it holds escapes.
    bool scanString()
    {
        ++p; // opening quote
        bool escaped = false;
        for (;;) {
#ifdef __SSE2__
            // Texts are mostly plain ASCII: skip sixteen bytes at a time until a quote, a
            // backslash, a control byte or a non-ASCII byte (both negative as signed bytes).
            const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
            // Each load reads sixteen bytes, so it needs that many left. The tail, and builds
            // without SSE2, go through the single-byte checks below.
            while (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                                 _mm_cmplt_epi8(v, space));
                const int mask = _mm_movemask_epi8(hit);
                if (mask) {
                    // Bit i of the mask stands for byte i, so the count of trailing zeros is the
                    // distance to the first byte that needs a look: a mask of 0x20 moves p by 5.
                    p += __builtin_ctz(unsigned(mask));
                    break;
                }
                p += 16;
            }
#endif
            if (p >= end)
                fail("Unterminated string");
            // Unsigned, so bytes from 0x80 up are not taken for control characters and reach the
            // UTF-8 check.
            const uchar c = uchar(*p);
            if (c == '"') {
                ++p;
                return escaped;
            }
            if (c == '\\') {
                escaped = true;
                ++p;
                if (p >= end)
                    fail("Unterminated string");
                const char e = *p++;
                switch (e) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    break;
                case 'u': {
                    const char16_t u = parseHex4();
                    if (QChar::isHighSurrogate(u)) {
                        if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                            fail("Unpaired surrogate");
                        p += 2;
                        if (!QChar::isLowSurrogate(parseHex4()))
                            fail("Unpaired surrogate");
                    } else if (QChar::isLowSurrogate(u)) {
                        fail("Unpaired surrogate");
                    }
                    break;
                }
                default:
                    // Back onto the escape letter, so the reported offset points at it.
                    --p;
                    fail("Invalid escape");
                }
                continue;
            }
            if (c < 0x20)
                fail("Control character in string");
            if (c < 0x80) {
                ++p;
                continue;
            }
            const int n = utf8Length(p, end);
            if (n == 0)
                fail("Invalid UTF-8");
            p += n;
        }
    }

    // Reports the byte offset of p from the start of the input. It never returns, and callers
    // depend on that: after a failed end check they go on to read *p.
    [[noreturn]] void fail(const char *what) const
    {
        throw JSONError(std::string(what) + " at offset " + std::to_string(p - begin), p - begin);
    }

    // Exactly the four blanks JSON allows; isspace would also let through the vertical tab and
    // form feed.
    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    // What follows the word is left to the caller: "truex" fails as garbage at the end, or inside
    // an array as a missing comma.
    void expectWord(const char *word)
    {
        const qsizetype n = qsizetype(std::strlen(word));
        if (end - p < n || std::memcmp(p, word, size_t(n)) != 0)
            fail("Invalid literal");
        p += n;
    }

    // Walks the JSON grammar by hand before converting, because from_chars alone also takes forms
    // JSON refuses, such as 01, 1. and .5. The walk leaves p at the end of the number, and
    // from_chars must stop at the same place.
    double parseNumber()
    {
        const char *start = p;
        if (*p == '-')
            ++p;
        if (p >= end)
            fail("Invalid number");
        // A leading zero stands alone: in 012 the number ends after the 0, and the caller then
        // refuses the 1.
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        } else {
            fail("Invalid number");
        }
        if (p < end && *p == '.') {
            ++p;
            if (p >= end || !(*p >= '0' && *p <= '9'))
                fail("Invalid number");
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (p >= end || !(*p >= '0' && *p <= '9'))
                fail("Invalid number");
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        double value = 0;
        const auto res = std::from_chars(start, p, value);
        if (res.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value untouched: tell overflow (refused, JSON numbers are
            // finite) from underflow (reads as zero) by the decimal exponent.
            long long exp10 = 0;
            const char *q = start;
            if (*q == '-')
                ++q;
            // Counts the digits before the point from the first nonzero one on, so 0.5 has none.
            long long intDigits = 0;
            bool leading = true;
            // Place after the point of the first nonzero digit, counted from 1 and used only when
            // the integer part is zero; 0.001 gives 3.
            long long firstFracNonZero = 0;
            for (; q < p && *q >= '0' && *q <= '9'; ++q) {
                if (leading && *q == '0')
                    continue;
                leading = false;
                ++intDigits;
            }
            if (q < p && *q == '.') {
                ++q;
                long long pos = 0;
                for (; q < p && *q >= '0' && *q <= '9'; ++q) {
                    ++pos;
                    if (intDigits == 0 && firstFracNonZero == 0 && *q != '0')
                        firstFracNonZero = pos;
                }
            }
            if (q < p && (*q == 'e' || *q == 'E')) {
                ++q;
                bool neg = false;
                if (*q == '+' || *q == '-')
                    neg = *q++ == '-';
                // Clamped at every step, so an exponent of any length cannot overflow the counter,
                // while the clamp stays far beyond the exponents a double can hold.
                for (; q < p; ++q)
                    exp10 = std::min<long long>(exp10 * 10 + (*q - '0'), 100000000);
                if (neg)
                    exp10 = -exp10;
            }
            // Where the leading digit sits relative to the point. 123e400 gives 3 + 400 = 403 and
            // is refused as too large; 0.001e-400 gives -400 - 3 + 1 = -402 and reads as zero.
            const long long magnitude = intDigits > 0 ? intDigits + exp10 : exp10 - firstFracNonZero + 1;
            if (magnitude > 0)
                fail("Number out of range");
            // The sign survives underflow: -1e-400 reads as -0.0, which still compares equal to 0.
            return *start == '-' ? -0.0 : 0.0;
        }
        if (res.ec != std::errc() || res.ptr != p)
            fail("Invalid number");
        return value;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits at p, in either case, and moves past them only on success, so an error
    // offset points at the first digit. 00E9 gives 14 * 16 + 9 = 233. Four digits reach at most
    // 0xFFFF, which fits the result.
    char16_t parseHex4()
    {
        if (end - p < 4)
            fail("Invalid escape");
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(p[i]);
            if (h < 0)
                fail("Invalid escape");
            v = v * 16 + h;
        }
        p += 4;
        return char16_t(v);
    }

    // Length of a valid UTF-8 sequence at q, or 0.
    static int utf8Length(const char *q, const char *e)
    {
        const uchar c = uchar(q[0]);
        int n;
        unsigned cp;
        if (c < 0x80)
            return 1;
        // C0 and C1 are left out since they could only start an overlong form of an ASCII
        // character; leads above F4 would pass U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07;
        } else {
            return 0;
        }
        // A sequence cut off by the end of the input counts as invalid, and the continuation bytes
        // are read only after this test.
        if (e - q < n)
            return 0;
        for (int i = 1; i < n; ++i) {
            const uchar cc = uchar(q[i]);
            if ((cc & 0xC0) != 0x80)
                return 0;
            // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte alone does not rule out everything: E0 80 80 is an overlong 0, ED A0 80 is
        // the surrogate D800, and F4 90 80 80 is 0x110000.
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return 0;
        return n;
    }

    // Decodes the string at the current quote. Only for strings scanString already accepted,
    // so escapes and UTF-8 need no second check.
    QString decodeCheckedString()
    {
        // Copies each stretch without escapes in one conversion and handles escapes between them.
        // The loop has no end check; it relies on the closing quote the scan has found.
        ++p; // opening quote
        QString out;
        const char *run = p;
        for (;; ++p) {
            // Neither byte can occur inside a multi-byte UTF-8 sequence, so a run is never cut in
            // the middle of a character.
            if (*p != '"' && *p != '\\')
                continue;
            if (p > run)
                out.append(textFromUtf8(run, p - run));
            if (*p == '"')
                return out;
            const char e = *++p;
            switch (e) {
            case 'b': out.append(QLatin1Char('\b')); break;
            case 'f': out.append(QLatin1Char('\f')); break;
            case 'n': out.append(QLatin1Char('\n')); break;
            case 'r': out.append(QLatin1Char('\r')); break;
            case 't': out.append(QLatin1Char('\t')); break;
            case 'u':
                // parseHex4 wants p on the first digit and leaves it after the last, while the
                // loop expects p on the last byte of the escape; hence the step forward and back.
                ++p;
                // The halves of an escaped pair are appended one after the other and so form the
                // pair in UTF-16.
                out.append(QChar(parseHex4()));
                --p;
                break;
            default: out.append(QLatin1Char(e)); break; // '"', '\\' or '/'
            }
            run = p + 1;
        }
    }

    // The next unread byte. begin stays fixed, as tape offsets and error offsets are counted from
    // it.
    const char *p;
    const char *begin;
    const char *end;
};

void newline(std::string &out, int indent)
{
    out.push_back('\n');
    out.append(size_t(indent) * 2, ' ');
}

} // namespace

namespace json_internal {

void writeString(std::string &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    // Room for the worst case (a \u00XX escape per unit), written through a pointer and cut back.
    const size_t base = out.size();
    // Six bytes per UTF-16 unit cover every branch: other units take at most three, and a
    // surrogate pair takes four for two units. The extra 2 are the quotes, so three units reserve
    // 20 bytes.
    out.resize(base + size_t(n) * 6 + 2);
    char *o = out.data() + base;
    *o++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case '"': *o++ = '\\'; *o++ = '"'; break;
            case '\\': *o++ = '\\'; *o++ = '\\'; break;
            case '\n': *o++ = '\\'; *o++ = 'n'; break;
            case '\r': *o++ = '\\'; *o++ = 'r'; break;
            case '\t': *o++ = '\\'; *o++ = 't'; break;
            case '\b': *o++ = '\\'; *o++ = 'b'; break;
            case '\f': *o++ = '\\'; *o++ = 'f'; break;
            default:
                if (c < 0x20) {
                    *o++ = '\\'; *o++ = 'u'; *o++ = '0'; *o++ = '0';
                    *o++ = hex[c >> 4];
                    *o++ = hex[c & 0xF];
                } else {
                    *o++ = char(c);
                }
            }
            continue;
        }
        char32_t cp = c;
        // The bound is tested before the next unit is read; a complete pair becomes one four-byte
        // character and uses up both units.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(c, s[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        if (cp < 0x800) {
            *o++ = char(0xC0 | (cp >> 6));
            *o++ = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        }
    }
    *o++ = '"';
    // Measured from the start of out, not from base, so the text already there is kept.
    out.resize(size_t(o - out.data()));
}

void writeNumber(std::string &out, double d)
{
    // JSON has no form for these. The document written so far may already be in out when this
    // throws.
    if (!std::isfinite(d))
        throw JSONError("Invalid number value (NaN or infinity) in JSON write");
    // The shortest text that reads back as the same double takes at most 24 characters, so the
    // conversions cannot run out of room.
    char buf[32];
    std::to_chars_result r;
    // Whole numbers take the integer form: 1e15 is written as 1000000000000000, where the double
    // form would pick the shorter 1e+15.
    if (isWholeBelowLimit(d))
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d)); // -0 becomes 0
    else
        r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, size_t(r.ptr - buf));
}

// Recurses as deep as the tree is nested. indent is the level of the value itself: its items go
// one level deeper, and the closing bracket returns to it.
void writeValue(std::string &out, const JSONValue &v, bool pretty, int indent)
{
    switch (v.kind()) {
    case JSONValue::Kind::Null: out.append("null"); return;
    case JSONValue::Kind::Bool: out.append(*v.boolValue() ? "true" : "false"); return;
    case JSONValue::Kind::Number: writeNumber(out, *v.numberValue()); return;
    case JSONValue::Kind::String: writeString(out, *v.stringValue()); return;
    case JSONValue::Kind::Array: {
        const auto &arr = *v.arrayValue();
        out.push_back('[');
        bool first = true;
        for (const auto &e : arr) {
            if (!first)
                out.push_back(',');
            first = false;
            if (pretty)
                newline(out, indent + 1);
            writeValue(out, e, pretty, indent + 1);
        }
        // An empty array stays [] in the pretty form too; the objects below do the same with {}.
        if (pretty && !arr.empty())
            newline(out, indent);
        out.push_back(']');
        return;
    }
    case JSONValue::Kind::Object: {
        const auto &obj = *v.objectValue();
        out.push_back('{');
        bool first = true;
        for (const auto &[key, value] : obj) {
            if (!first)
                out.push_back(',');
            first = false;
            if (pretty)
                newline(out, indent + 1);
            writeString(out, key);
            out.append(pretty ? " : " : ":");
            writeValue(out, value, pretty, indent + 1);
        }
        if (pretty && !obj.empty())
            newline(out, indent);
        out.push_back('}');
        return;
    }
    }
}

} // namespace json_internal

// The typed readers never convert: a Number 1 or a String "true" gives nullopt here.
std::optional<bool> JSONValue::boolValue() const
{
    if (auto *b = std::get_if<bool>(&m_value))
        return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const
{
    if (auto *d = std::get_if<double>(&m_value))
        return *d;
    return std::nullopt;
}

std::optional<QString> JSONValue::stringValue() const
{
    if (auto *s = std::get_if<QString>(&m_value))
        return *s;
    return std::nullopt;
}

// Gives nullopt for fractions and from 9e15 up in size as well as for other kinds, so 3.0 gives 3
// while 3.5 and 1e300 give nothing.
std::optional<std::int64_t> JSONValue::integerValue() const
{
    if (auto *d = std::get_if<double>(&m_value)) {
        if (isWholeBelowLimit(*d))
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

// The pointer is borrowed from the shared array and is good only while something still holds that
// array. Other kinds give null; an empty array gives a valid pointer.
const JSONValue::Array *JSONValue::arrayValue() const
{
    if (auto *a = std::get_if<std::shared_ptr<const Array>>(&m_value))
        return a->get();
    return nullptr;
}

const JSONValue::Object *JSONValue::objectValue() const
{
    if (auto *o = std::get_if<std::shared_ptr<const Object>>(&m_value))
        return o->get();
    return nullptr;
}

const JSONValue *JSONValue::find(const QString &key) const
{
    const Object *obj = objectValue();
    if (!obj)
        return nullptr;
    // An exact match wins over an equivalent key. A miss goes on to compare every key, so looking
    // up absent keys costs a pass over the whole object.
    auto it = obj->find(key);
    if (it != obj->end())
        return &it->second;
    // Keys match under canonical equivalence too.
    for (const auto &[k, v] : *obj)
        if (Unicode::canonicallyEqual(k, key))
            return &v;
    return nullptr;
}

// Hands out a copy, which stays usable after this value is gone; find avoids the copy.
std::optional<JSONValue> JSONValue::operator[](const QString &key) const
{
    if (const JSONValue *v = find(key))
        return *v;
    return std::nullopt;
}

bool operator==(const JSONValue &a, const JSONValue &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case JSONValue::Kind::Null: return true;
    case JSONValue::Kind::Bool: return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::Number: return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::String: return stringsEqual(std::get<QString>(a.m_value), std::get<QString>(b.m_value));
    case JSONValue::Kind::Array: {
        const auto &x = *a.arrayValue();
        const auto &y = *b.arrayValue();
        // Values that share storage are equal without a walk.
        if (&x == &y)
            return true;
        return x == y;
    }
    case JSONValue::Kind::Object: {
        const auto &x = *a.objectValue();
        const auto &y = *b.objectValue();
        if (&x == &y)
            return true;
        if (x.size() != y.size())
            return false;
        bool sameKeys = true;
        // Walks both objects in step. The first pair of keys that is not identical ends the walk
        // without deciding anything, because equivalent keys may be spelled, and therefore
        // ordered, differently.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first) {
                sameKeys = false;
                break;
            }
            if (!(i->second == j->second))
                return false;
        }
        if (sameKeys)
            return true;
        // Keys that differ only in composition: compare by composed key.
        std::map<QString, const JSONValue *> cx, cy;
        for (const auto &[k, v] : x)
            cx.emplace(Unicode::composed(k), &v);
        for (const auto &[k, v] : y)
            cy.emplace(Unicode::composed(k), &v);
        // The sizes can differ even here: two keys of one object may compose to the same text, and
        // emplace keeps only the first.
        if (cx.size() != cy.size())
            return false;
        for (auto i = cx.begin(), j = cy.begin(); i != cx.end(); ++i, ++j)
            if (i->first != j->first || !(*i->second == *j->second))
                return false;
        return true;
    }
    }
    return false;
}

// Values that compare equal must hash alike, so whatever == ignores is folded away here: the sign
// of zero, the composition of text and the order of members.
std::size_t JSONValue::hash() const
{
    auto mix = [](std::size_t seed, std::size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); };
    std::size_t h = std::size_t(kind());
    switch (kind()) {
    case Kind::Null: return h;
    case Kind::Bool: return mix(h, *boolValue() ? 1 : 0);
    case Kind::Number: {
        double d = *numberValue();
        if (d == 0)
            d = 0; // -0 hashes as 0
        return mix(h, std::hash<double>{}(d));
    }
    case Kind::String: return mix(h, qHash(Unicode::composed(std::get<QString>(m_value))));
    case Kind::Array:
        for (const auto &e : *arrayValue())
            h = mix(h, e.hash());
        return h;
    case Kind::Object: {
        // Order-independent over members.
        std::size_t acc = 0;
        // Addition does not depend on order, which matters because equal objects whose keys are
        // composed differently can list their members in different orders.
        for (const auto &[k, v] : *objectValue())
            acc += mix(qHash(Unicode::composed(k)), v.hash());
        return mix(h, acc);
    }
    }
    return h;
}

// Finds the deepest bracket nesting without recursion, so it can run on unchecked bytes before the
// recursive parser does. Brackets inside strings do not count: [{"a":"[["}] gives 2. Opening and
// closing kinds are not matched; that is left to the parser.
int JSONValue::nestingDepth(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    int depth = 0;
    int deepest = 0;
    while (p < end) {
        const char c = *p++;
        switch (c) {
        case '"': {
            // Skip the string: it ends at the first quote preceded by an even run of backslashes.
            const char *contentStart = p;
            for (;;) {
                const void *q = std::memchr(p, '"', size_t(end - p));
                // An unterminated string takes up the rest of the input, so nothing after it can
                // nest; the parser refuses such text later.
                if (!q)
                    return deepest;
                const char *quote = static_cast<const char *>(q);
                const char *b = quote;
                // Counts back over the backslashes before the quote, never past the start of the
                // string. One of them escapes the quote and the search goes on; two are an escaped
                // backslash, and the quote closes the string.
                while (b > contentStart && b[-1] == '\\')
                    --b;
                p = quote + 1;
                if ((quote - b) % 2 == 0)
                    break;
            }
            break;
        }
        case '[':
        case '{':
            ++depth;
            if (depth > deepest)
                deepest = depth;
            break;
        case ']':
        case '}':
            // Stray closers never lower the count below zero, so they cannot hide nesting after them.
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
    return deepest;
}

namespace json_internal {

JSONTape JSONTape::parse(const QByteArray &bytes, int maxDepth)
{
    // Has to come before the parser, whose recursion has no limit of its own.
    if (JSONValue::nestingDepth(bytes) > maxDepth)
        throw TooDeeplyNested();
    // Offsets, lengths and entry indices are 32 bits wide.
    if (std::uint64_t(bytes.size()) >= 0xFFFFFFFFu)
        throw JSONError("Input too large");
    JSONTape tape;
    tape.m_data = bytes.constData();
    auto entries = std::make_shared<std::vector<Entry>>();
    // Enough for a stored paper (an entry every 8 bytes or so) without growing: growing copies
    // the entries and touches twice the memory. Pages reserved and not used are never touched.
    entries->reserve(std::size_t(bytes.size() / 6 + 16));
    Parser parser(bytes.constData(), bytes.size());
    parser.scanDocument(*entries);
    // Taken after the scan, since growing may have moved the entries. Moving the shared pointer on
    // the next line leaves the vector where it is.
    tape.m_entries = entries->data();
    tape.m_owner = std::move(entries);
    return tape;
}

QString JSONTape::string(std::uint32_t i) const
{
    const Entry &e = m_entries[i];
    if (!e.flag)
        return textFromUtf8(m_data + e.text.offset, e.text.length);
    // Already checked: decoding from the opening quote cannot fail.
    Parser parser(m_data + e.text.offset - 1, qsizetype(e.text.length) + 2);
    return parser.stringHere();
}

bool JSONTape::equals(std::uint32_t i, std::string_view ascii) const
{
    if (!m_entries[i].flag)
        return raw(i) == ascii;
    return string(i) == QLatin1StringView(ascii.data(), qsizetype(ascii.size()));
}

// Recurses into containers; the depth check in parse bounds how far. It may change the caches
// although it is const, which is why each thread needs its own reader.
JSONValue JSONTape::value(std::uint32_t i) const
{
    const Entry &e = m_entries[i];
    switch (e.kind) {
    case JSONValue::Kind::Null:
        return {};
    case JSONValue::Kind::Bool:
        return JSONValue(e.flag);
    case JSONValue::Kind::Number:
        return JSONValue(e.number);
    case JSONValue::Kind::String: {
        // Escaped strings stay out of the cache, whose lookup compares raw bytes, and long ones
        // are not worth the search.
        if (e.flag || e.text.length > 16)
            return JSONValue(string(i));
        // Short values repeat too (a colour, a brush, a kind): one string each, shared.
        const std::string_view bytes = raw(i);
        auto it = std::find_if(m_values.begin(), m_values.end(),
                               [bytes](const auto &known) { return known.first == bytes; });
        if (it == m_values.end()) {
            // A full cache is emptied whole, which keeps the linear search to 32 entries at most.
            // The stored views point into the input, not into the tape.
            if (m_values.size() >= 32)
                m_values.clear();
            m_values.emplace_back(bytes, string(i));
            // Adding may have moved the storage, so the iterator is taken afresh.
            it = m_values.end() - 1;
        }
        return JSONValue(it->second);
    }
    case JSONValue::Kind::Array: {
        JSONValue::Array array;
        array.reserve(e.count);
        // next jumps over a whole element: in [[1,2],3] the inner array is entry 1 with next 4,
        // which is the entry of 3.
        for (std::uint32_t k = 0, j = i + 1; k < e.count; ++k, j = m_entries[j].next)
            array.push_back(value(j));
        return JSONValue(std::move(array));
    }
    case JSONValue::Kind::Object:
        return JSONValue(object(i));
    }
    return {};
}

JSONValue::Object JSONTape::object(std::uint32_t i) const
{
    const Entry &e = m_entries[i];
    {
        std::vector<std::pair<QString, JSONValue>> members;
        members.reserve(e.count);
        bool sorted = true;
        // j is a key and j + 1 its value, so the next of the value is the following key.
        for (std::uint32_t k = 0, j = i + 1; k < e.count; ++k, j = m_entries[j + 1].next) {
            QString key;
            if (m_entries[j].flag || m_entries[j].text.length > 32) {
                key = string(j);
            } else {
                const std::string_view bytes = raw(j);
                auto it = std::find_if(m_keys.begin(), m_keys.end(),
                                       [bytes](const auto &known) { return known.first == bytes; });
                if (it == m_keys.end()) {
                    if (m_keys.size() >= 64)
                        m_keys.clear();
                    m_keys.emplace_back(bytes, string(j));
                    it = m_keys.end() - 1;
                }
                // Copied out before value(j + 1) runs, since a nested object may grow or empty
                // m_keys.
                key = it->second;
            }
            // Sorted means strictly rising, so a repeated key clears it as well: a, b keeps it,
            // while b, a and a, a go to fromUnsorted.
            if (sorted && !members.empty() && !(members.back().first < key))
                sorted = false;
            members.emplace_back(std::move(key), value(j + 1));
        }
        if (sorted)
            return JSONValue::Object::fromSortedUnique(std::move(members));
        return JSONValue::Object::fromUnsorted(std::move(members));
    }
}

} // namespace json_internal

JSONValue JSONValue::decode(const QByteArray &bytes, int maxDepth)
{
    // The scan records the root first, so entry 0 is the whole document.
    return json_internal::JSONTape::parse(bytes, maxDepth).value(0);
}

QByteArray JSONValue::encoded(bool pretty) const
{
    std::string out;
    // A NaN or infinity anywhere in the tree throws out of here, so the caller never receives half
    // a document.
    json_internal::writeValue(out, *this, pretty, 0);
    return QByteArray(out.data(), qsizetype(out.size()));
}

JSONValue JSONValue::fromQJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return JSONValue(value.toBool());
    case QJsonValue::Double: return JSONValue(value.toDouble());
    case QJsonValue::String: return JSONValue(value.toString());
    case QJsonValue::Array: {
        Array arr;
        const QJsonArray a = value.toArray();
        arr.reserve(size_t(a.size()));
        for (const auto &e : a)
            arr.push_back(fromQJsonValue(e));
        return JSONValue(std::move(arr));
    }
    case QJsonValue::Object: {
        Object obj;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            obj.emplace(it.key(), fromQJsonValue(it.value()));
        return JSONValue(std::move(obj));
    }
    // Null and undefined both become Null.
    default: return JSONValue();
    }
}

QJsonValue JSONValue::toQJsonValue() const
{
    switch (kind()) {
    case Kind::Null: return QJsonValue(QJsonValue::Null);
    case Kind::Bool: return QJsonValue(*boolValue());
    case Kind::Number: {
        // Whole numbers below the limit are passed as integers, so Qt keeps them as such; 5.0
        // becomes 5 and -0 becomes 0.
        if (auto i = integerValue())
            return QJsonValue(qint64(*i));
        return QJsonValue(*numberValue());
    }
    case Kind::String: return QJsonValue(*stringValue());
    case Kind::Array: {
        QJsonArray a;
        for (const auto &e : *arrayValue())
            a.append(e.toQJsonValue());
        return a;
    }
    case Kind::Object: {
        QJsonObject o;
        for (const auto &[k, v] : *objectValue())
            o.insert(k, v.toQJsonValue());
        return o;
    }
    }
    return {};
}

void PrintTo(const JSONValue &value, std::ostream *os)
{
    // The text is built in full before anything is streamed, so a value holding NaN prints just
    // the placeholder.
    try {
        *os << value.encoded().toStdString();
    } catch (const JSONError &) {
        *os << "<unwritable JSON>";
    }
}

} // namespace tovra
