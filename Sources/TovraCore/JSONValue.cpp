/*
 * Turns UTF-8 JSON bytes into a JSONValue tree and back, and gives that tree its lookup, equality,
 * hash and conversion to and from Qt's JSON types. Decoding makes two passes: a flat scan measures
 * bracket depth, and only when that is within the limit does the recursive parser walk the same
 * bytes, so the order of the two bounds the stack. Encoding recurses over the tree and appends to
 * one std::string shared by the writer functions. Text compares under Unicode canonical
 * equivalence, so equality, hashing and key lookup have to agree on that rule whenever one of them
 * changes.
 */
#include "TovraCore/JSONValue.h"

#include "TovraCore/JSONWriterInternal.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <cmath>
#include <ostream>

namespace tovra {

namespace {

// Lies just under 2^53 (9007199254740992), so doubles below it hold whole numbers exactly and fit
// a 64-bit integer.
constexpr double kIntegerLimit = 9e15;

// Guards the casts to integer in writeNumber and integerValue: converting a NaN, an infinity or an
// out-of-range double would be undefined. 42.0 and -3.0 pass, while 2.5 and 9e15 itself do not.
bool isWholeBelowLimit(double d)
{
    return std::isfinite(d) && std::nearbyint(d) == d && std::fabs(d) < kIntegerLimit;
}

// The plain comparison settles identical text first; only differing strings pay for the Unicode
// check, under which U+00E9 equals "e" followed by U+0301.
bool stringsEqual(const QString &a, const QString &b)
{
    return a == b || Unicode::canonicallyEqual(a, b);
}

// Together with std::equal_to<> this allows keyCache lookups by string_view, so a cache hit builds
// no std::string. The standard guarantees that a string and a view of the same characters hash
// alike.
struct StringViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Recursive descent over UTF-8 bytes. Recursion is bounded by the depth scan that runs first.
class Parser {
public:
    // Borrows the buffer, which must outlive the parser. No terminator is needed, because reads
    // are checked against end. p moves forward through the input, so one instance parses one
    // document.
    Parser(const char *data, qsizetype size) : p(data), begin(data), end(data + size) {}

    // Accepts exactly one value with optional white space around it; a bare scalar such as 7 is a
    // whole document.
    JSONValue parseDocument()
    {
        // Steps over a UTF-8 byte order mark. begin stays put, so error offsets still count those
        // three bytes.
        if (end - p >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF)
            p += 3;
        skipSpace();
        if (p == end)
            fail("No value");
        JSONValue v = parseValue();
        skipSpace();
        // Also catches what a value's own parser leaves behind: "01" stops after the zero and
        // "truex" after the word, and both end here when they stand at top level.
        if (p != end)
            fail("Garbage at end");
        return v;
    }

private:
    using uchar = unsigned char;

    // Reports the current p as a byte offset, both in the text and as a number, so callers place p
    // on the offending byte before failing where that matters.
    [[noreturn]] void fail(const char *what) const
    {
        throw JSONError(std::string(what) + " at offset " + std::to_string(p - begin), p - begin);
    }

    // Just the four white space characters of JSON; others, such as a form feed or a no-break
    // space, are refused by whoever reads next.
    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    // Needs p < end, since it reads *p unchecked; parseDocument, parseObject and parseArray each
    // test that first. Every nested container adds one more round of recursion through here.
    JSONValue parseValue()
    {
        switch (*p) {
        case '{': return parseObject();
        case '[': return parseArray();
        case '"': return JSONValue(parseString());
        case 't': expectWord("true"); return JSONValue(true);
        case 'f': expectWord("false"); return JSONValue(false);
        case 'n': expectWord("null"); return JSONValue();
        default:
            if (*p == '-' || (*p >= '0' && *p <= '9'))
                return JSONValue(parseNumber());
            fail("Unexpected character");
        }
    }

    void expectWord(const char *word)
    {
        // The length test comes first so that memcmp cannot read past the buffer on a cut-off word
        // such as "tru".
        const qsizetype n = qsizetype(std::strlen(word));
        if (end - p < n || std::memcmp(p, word, size_t(n)) != 0)
            fail("Invalid literal");
        p += n;
    }

    // Gathers members in input order and builds the Object once at the closing brace, choosing the
    // cheaper constructor if the keys came strictly ascending.
    JSONValue parseObject()
    {
        ++p; // {
        std::vector<std::pair<QString, JSONValue>> members;
        members.reserve(6); // a document node has at most five members
        bool sorted = true;
        auto finish = [&] {
            if (sorted)
                return JSONValue(JSONValue::Object::fromSortedUnique(std::move(members)));
            return JSONValue(JSONValue::Object::fromUnsorted(std::move(members)));
        };
        skipSpace();
        // An empty object is recognised only here, before the loop. After a comma the loop demands
        // a key, so {"a":1,} fails with "Expected a key".
        if (p < end && *p == '}') {
            ++p;
            return finish();
        }
        for (;;) {
            skipSpace();
            if (p >= end || *p != '"')
                fail("Expected a key");
            QString key = parseKey();
            skipSpace();
            if (p >= end || *p != ':')
                fail("Expected ':'");
            ++p;
            skipSpace();
            if (p >= end)
                fail("Unexpected end");
            // Keys usually arrive sorted (our own writer sorts them); otherwise one sort at
            // the end keeps hostile key orders from costing quadratic time. The last of
            // repeated keys wins.
            if (sorted && !members.empty() && !(members.back().first < key))
                sorted = false;
            members.emplace_back(std::move(key), parseValue());
            skipSpace();
            if (p >= end)
                fail("Unterminated object");
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == '}') {
                ++p;
                return finish();
            }
            fail("Expected ',' or '}'");
        }
    }

    // Like objects, an empty array is only recognised before the loop. In [1,] the bracket after
    // the comma reaches parseValue, which rejects it as an unexpected character.
    JSONValue parseArray()
    {
        ++p; // [
        JSONValue::Array arr;
        arr.reserve(4);
        skipSpace();
        if (p < end && *p == ']') {
            ++p;
            return JSONValue(std::move(arr));
        }
        for (;;) {
            skipSpace();
            if (p >= end)
                fail("Unterminated array");
            arr.push_back(parseValue());
            skipSpace();
            if (p >= end)
                fail("Unterminated array");
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == ']') {
                ++p;
                return JSONValue(std::move(arr));
            }
            fail("Expected ',' or ']'");
        }
    }

    // Checks the JSON grammar by hand, then gives exactly that span to from_chars. The scan is
    // needed because from_chars follows different rules and would take forms JSON forbids, such as
    // "1." or a leading zero.
    double parseNumber()
    {
        const char *start = p;
        if (*p == '-')
            ++p;
        if (p >= end)
            fail("Invalid number");
        // A leading zero stands alone: the scan does not go on to further digits, so in "012" the
        // 1 is left for the caller to refuse.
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
            // Counts integer digits from the first nonzero one, while firstFracNonZero is the
            // 1-based place of the first nonzero fraction digit, needed only when the integer part
            // is zero.
            long long intDigits = 0;
            bool leading = true;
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
                // Capping the exponent on each digit keeps a very long one from overflowing long
                // long. The sign is applied afterwards, so the cap works for both directions.
                for (; q < p; ++q)
                    exp10 = std::min<long long>(exp10 * 10 + (*q - '0'), 100000000);
                if (neg)
                    exp10 = -exp10;
            }
            // Gives the decimal position of the leading digit. 1e400 yields 1 + 400 = 401,
            // positive, so it overflowed and is refused; 0.001e-400 yields -400 - 3 + 1 = -402, so
            // it underflowed and reads as zero.
            const long long magnitude = intDigits > 0 ? intDigits + exp10 : exp10 - firstFracNonZero + 1;
            if (magnitude > 0)
                fail("Number out of range");
            // Keeps the sign of a vanished negative number, as from_chars does for a literal "-0".
            return *start == '-' ? -0.0 : 0.0;
        }
        // The conversion must use up the whole scanned span; stopping short would mean the two
        // readings of the number differ.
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
        // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong two-byte
        // forms. Stopping at 0xF4 rules out lead bytes whose code points all lie above U+10FFFF.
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
        // Must come before the continuation bytes are read, as a sequence may be cut off by the
        // end of the input.
        if (e - q < n)
            return 0;
        for (int i = 1; i < n; ++i) {
            const uchar cc = uchar(q[i]);
            if ((cc & 0xC0) != 0x80)
                return 0;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29
            // = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses longer encodings than a code point needs, such as E0 80 80, encoded surrogates
        // such as ED A0 80 (U+D800), and values past U+10FFFF.
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return 0;
        return n;
    }

    // Object keys repeat across a document ("type", "attrs", "content" ...): short plain
    // keys are shared from a small per-parse cache instead of being allocated each time.
    QString parseKey()
    {
        // Looks ahead with q and leaves p on the opening quote, so a key that is long, escaped,
        // non-ASCII or malformed can still be parsed from its start by parseString.
        const char *start = p + 1;
        const char *q = start;
        while (q < end && q - start <= 32 && *q != '"' && *q != '\\' && uchar(*q) >= 0x20 && uchar(*q) < 0x80)
            ++q;
        // Keys of up to 32 bytes qualify, the empty key included. The scan has admitted only
        // printable ASCII, so the raw bytes equal the decoded text and fromLatin1 is exact.
        if (q < end && *q == '"' && q - start <= 32) {
            const std::string_view raw(start, size_t(q - start));
            auto it = keyCache.find(raw);
            if (it == keyCache.end()) {
                // Bounds the cache for input with endless distinct keys. Keys already handed out
                // are QStrings with their own reference to the shared text, so clearing does not
                // affect them.
                if (keyCache.size() >= 512)
                    keyCache.clear();
                it = keyCache.emplace(std::string(raw), QString::fromLatin1(start, q - start)).first;
            }
            p = q + 1;
            return it->second;
        }
        return parseString();
    }

    // Copies text in runs: run marks the start of bytes not yet appended, and they are flushed at
    // an escape or the closing quote. Bytes are checked before they join a run, so fromUtf8 never
    // sees invalid input to replace silently.
    QString parseString()
    {
        ++p; // opening quote
        QString out;
        const char *run = p;
        auto flush = [&](const char *upTo) {
            if (upTo > run)
                out.append(QString::fromUtf8(run, upTo - run));
        };
        while (p < end) {
            const uchar c = uchar(*p);
            if (c == '"') {
                flush(p);
                ++p;
                return out;
            }
            if (c == '\\') {
                flush(p);
                ++p;
                if (p >= end)
                    break;
                const char e = *p++;
                switch (e) {
                case '"': out.append(QLatin1Char('"')); break;
                case '\\': out.append(QLatin1Char('\\')); break;
                case '/': out.append(QLatin1Char('/')); break;
                case 'b': out.append(QLatin1Char('\b')); break;
                case 'f': out.append(QLatin1Char('\f')); break;
                case 'n': out.append(QLatin1Char('\n')); break;
                case 'r': out.append(QLatin1Char('\r')); break;
                case 't': out.append(QLatin1Char('\t')); break;
                case 'u': {
                    const char16_t u = parseHex4();
                    if (QChar::isHighSurrogate(u)) {
                        if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                            fail("Unpaired surrogate");
                        p += 2;
                        const char16_t low = parseHex4();
                        if (!QChar::isLowSurrogate(low))
                            fail("Unpaired surrogate");
                        out.append(QChar(u));
                        out.append(QChar(low));
                    } else if (QChar::isLowSurrogate(u)) {
                        fail("Unpaired surrogate");
                    } else {
                        out.append(QChar(u));
                    }
                    break;
                }
                default:
                    // Steps back so that the reported offset is that of the bad escape letter, not
                    // of the byte after it.
                    --p;
                    fail("Invalid escape");
                }
                // The next run starts after the escape; without this the raw escape bytes would be
                // appended as text too.
                run = p;
                continue;
            }
            if (c < 0x20)
                fail("Control character in string");
            if (c < 0x80) {
                ++p;
                continue;
            }
            // Stepping by whole sequences is what lets the loop treat the next byte as the start
            // of a character.
            const int n = utf8Length(p, end);
            if (n == 0)
                fail("Invalid UTF-8");
            p += n;
        }
        fail("Unterminated string");
    }

    const char *p;
    // Fixed at the first input byte, a byte order mark included; error offsets are measured from
    // it.
    const char *begin;
    const char *end;
    std::unordered_map<std::string, QString, StringViewHash, std::equal_to<>> keyCache;
};

// Starts a new line in pretty output and indents it by two spaces a level.
void newline(std::string &out, int indent)
{
    out.push_back('\n');
    out.append(size_t(indent) * 2, ' ');
}

} // namespace

namespace json_internal {

// Appends the quoted, escaped UTF-8 form of the text to out. Only quotes, backslashes and control
// characters below 0x20 are escaped; the slash and non-ASCII characters are written as they are.
void writeString(std::string &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    // Room for the worst case (a \u00XX escape per unit), written through a pointer and cut back.
    const size_t base = out.size();
    // Six bytes also cover the UTF-8 branches, which need at most three per unit, a surrogate pair
    // taking four for its two units. For "hi" this reserves 14 bytes, of which 4 are kept.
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
        // The bound on i + 1 is tested before the next unit is read. A pair is joined into one
        // code point and the extra ++i skips its second half, which would otherwise be written
        // again as a lone surrogate.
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
    // Cuts away the unused room; later appends would otherwise land after leftover filler bytes.
    out.resize(size_t(o - out.data()));
}

// Throws on NaN and infinity, which JSON cannot express. Otherwise it writes the shortest text
// that reads back as the same double.
void writeNumber(std::string &out, double d)
{
    if (!std::isfinite(d))
        throw JSONError("Invalid number value (NaN or infinity) in JSON write");
    char buf[32];
    std::to_chars_result r;
    // The integer path keeps whole numbers out of exponent form: 100000.0 would come out as 1e+05
    // from the double overload, but is written as 100000.
    if (isWholeBelowLimit(d))
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d)); // -0 becomes 0
    else
        r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, size_t(r.ptr - buf));
}

// Appends to out, so if writeNumber throws deep in the tree, out keeps the partial text. indent is
// the level of v itself; children go one deeper and the closing bracket returns to it. Compact
// output ignores it.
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
        // The check for empty keeps an empty array as [] on one line even in pretty output;
        // objects do the same with {}.
        if (pretty && !arr.empty())
            newline(out, indent);
        out.push_back(']');
        return;
    }
    case JSONValue::Kind::Object: {
        const auto &obj = *v.objectValue();
        out.push_back('{');
        bool first = true;
        // Members come out in the object's own iteration order; nothing is sorted here.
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

// Gives a value only for whole numbers of magnitude below 9e15: 3.0 gives 3, while 3.5, 9e15 and
// any other kind give nothing.
std::optional<std::int64_t> JSONValue::integerValue() const
{
    if (auto *d = std::get_if<double>(&m_value)) {
        if (isWholeBelowLimit(*d))
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

// The pointer is borrowed from storage this value shares in, so it must not be used after the last
// value holding that array is gone. Null means another kind; an empty array still gives a pointer.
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

// Tries the exact key first, then scans the members one by one, so a missing key costs a canonical
// comparison against each of them. Null means no such key or not an object; a member holding JSON
// null gives a non-null pointer.
const JSONValue *JSONValue::find(const QString &key) const
{
    const Object *obj = objectValue();
    if (!obj)
        return nullptr;
    auto it = obj->find(key);
    if (it != obj->end())
        return &it->second;
    // Keys match under canonical equivalence too.
    for (const auto &[k, v] : *obj)
        if (Unicode::canonicallyEqual(k, key))
            return &v;
    return nullptr;
}

// Returns a copy, which, unlike the pointer from find, may outlive this value.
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
        // Copies can share one array, and then the same address spares a walk through the whole
        // tree.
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
        // Walks both objects in step, which the equal sizes make possible. While the keys match
        // exactly, a differing value settles the answer; the first differing key leads to the
        // slower comparison below.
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
        // Maps by composed key because two spellings of a key can sort to different places, which
        // breaks the pairing by position.
        for (const auto &[k, v] : x)
            cx.emplace(Unicode::composed(k), &v);
        for (const auto &[k, v] : y)
            cy.emplace(Unicode::composed(k), &v);
        // Sizes are compared again because keys with the same composed form fold into one entry,
        // and the loop below advances j without checking its end.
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

// Values that compare equal must hash alike, so strings and keys are composed first, matching the
// canonical comparison in operator==.
std::size_t JSONValue::hash() const
{
    // Shifts of the seed make the result depend on order, so [1,2] and [2,1] normally hash
    // differently.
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
        // Addition gives the same sum in whatever order members come, which matters because equal
        // objects may spell their keys differently and so iterate differently.
        for (const auto &[k, v] : *objectValue())
            acc += mix(qHash(Unicode::composed(k)), v.hash());
        return mix(h, acc);
    }
    }
    return h;
}

// Counts brackets outside strings in a plain loop without checking the grammar, so it needs no
// stack however deep the input is. A scalar gives 0 and [{"a":[]}] gives 3.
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
                // The string never closes, so the parser cannot reach any bracket after this point
                // and the depth so far is enough.
                if (!q)
                    return deepest;
                const char *quote = static_cast<const char *>(q);
                const char *b = quote;
                // Counts the backslashes just before the quote, never going past the start of the
                // content. One means the quote is escaped and the search goes on; two are an
                // escaped backslash, so the quote ends the string.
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

// maxDepth itself is still allowed; only deeper input throws TooDeeplyNested, and that happens
// before its syntax is looked at. Malformed input within the limit throws JSONError.
JSONValue JSONValue::decode(const QByteArray &bytes, int maxDepth)
{
    if (nestingDepth(bytes) > maxDepth)
        throw TooDeeplyNested();
    Parser parser(bytes.constData(), bytes.size());
    return parser.parseDocument();
}

// Throws JSONError if the tree holds a NaN or an infinity. Pretty output ends without a final
// newline.
QByteArray JSONValue::encoded(bool pretty) const
{
    std::string out;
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
    // Null and undefined both become JSON null, so the difference between them is lost.
    default: return JSONValue();
    }
}

QJsonValue JSONValue::toQJsonValue() const
{
    switch (kind()) {
    case Kind::Null: return QJsonValue(QJsonValue::Null);
    case Kind::Bool: return QJsonValue(*boolValue());
    case Kind::Number: {
        // Whole numbers below 9e15 are passed as integers, which turns -0.0 into 0; the rest stay
        // doubles.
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

// Catches the error that encoded throws for NaN or infinity, so printing such a value gives a
// placeholder instead of an exception.
void PrintTo(const JSONValue &value, std::ostream *os)
{
    try {
        *os << value.encoded().toStdString();
    } catch (const JSONError &) {
        *os << "<unwritable JSON>";
    }
}

} // namespace tovra
