/*
 * Reads and writes a strict form of JSON and converts bytes, base64url, UTF-8 and dates to and
 * from their exact text forms. The reader builds no tree: a scan hands back ranges of positions in
 * the input, the object and array methods split such a range into the ranges of its members or
 * elements, and a value is decoded only when its range is passed to the string or integer method.
 * Ranges should therefore come from the same reader's own scan, starting at the root. Input the
 * reader rejects ends in one exception kind, malformed. The writers work the other way, joining
 * pieces that are already encoded, while the base64url and date parsers accept only text that
 * their own encoder would produce again.
 */
#include "TovraSeal/SealedJSON.h"

#include "TovraSeal/SealedNoteError.h"

#include <QtCore/QSet>

#include <cmath>
#include <cstring>

namespace tovra {

namespace SealedJSON {

namespace {

// The noreturn mark lets functions that return a value end in a refusal without a dummy return.
[[noreturn]] void refuse()
{
    throw SealedNoteError(SealedNoteError::Kind::malformed);
}

bool isSpace(std::uint8_t c)
{
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

bool isDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

int hexValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Writes one code point in one to four bytes; U+20AC becomes E2 82 AC. Surrogates are not filtered
// here, so the reader pairs or refuses them before calling.
void appendUtf8(QByteArray &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

// A linear search that refuses when the key is absent, so a caller never gets an empty range for a
// missing member.
Range Members::operator[](const char *key) const
{
    const QString wanted = QString::fromUtf8(key);
    for (const auto &[name, range] : m_members) {
        if (name == wanted)
            return range;
    }
    refuse();
}

// The bounds check that the scanners lean on: they look ahead freely, and truncated input is
// refused here rather than read past its end.
std::uint8_t Reader::at(qsizetype position) const
{
    if (position < 0 || position >= m_bytes.size())
        refuse();
    return std::uint8_t(m_bytes[position]);
}

// Stops at the end of the bytes without refusing, so the result may equal the size. root() needs
// that for trailing space; elsewhere the next at() refuses.
qsizetype Reader::skipSpace(qsizetype p) const
{
    while (p < m_bytes.size() && isSpace(std::uint8_t(m_bytes[p])))
        ++p;
    return p;
}

// Takes the position of the opening quote and returns the one just after the closing quote.
// Escapes are checked for form only; surrogate pairing is left to string().
qsizetype Reader::skipString(qsizetype p) const
{
    if (at(p) != '"')
        refuse();
    ++p;
    for (;;) {
        const std::uint8_t c = at(p);
        if (c == '"')
            return p + 1;
        // Raw control characters must be written as escapes inside a string.
        if (c < 0x20)
            refuse();
        if (c != '\\') {
            ++p;
            continue;
        }
        const std::uint8_t e = at(p + 1);
        // strchr also matches the terminating zero of its list, so without the second test a
        // backslash followed by a zero byte would pass as an escape.
        if (std::strchr("\"\\/bfnrt", e) && e != 0) {
            p += 2;
        } else if (e == 'u') {
            for (int i = 2; i < 6; ++i) {
                if (hexValue(at(p + i)) < 0)
                    refuse();
            }
            p += 6;
        } else {
            refuse();
        }
    }
}

// Follows the JSON number grammar and returns the position after the last character that fits.
// Nothing after it is judged here: in 01 it stops after the 0, and the caller then refuses the 1
// because it is no comma, closer or end.
qsizetype Reader::skipNumber(qsizetype p) const
{
    const qsizetype n = m_bytes.size();
    auto digitAt = [&](qsizetype i) { return i < n && isDigit(std::uint8_t(m_bytes[i])); };
    if (p < n && m_bytes[p] == '-')
        ++p;
    if (!digitAt(p))
        refuse();
    if (m_bytes[p] == '0') {
        ++p;
    } else {
        while (digitAt(p))
            ++p;
    }
    if (p < n && m_bytes[p] == '.') {
        ++p;
        if (!digitAt(p))
            refuse();
        while (digitAt(p))
            ++p;
    }
    if (p < n && (m_bytes[p] == 'e' || m_bytes[p] == 'E')) {
        ++p;
        if (p < n && (m_bytes[p] == '+' || m_bytes[p] == '-'))
            ++p;
        if (!digitAt(p))
            refuse();
        while (digitAt(p))
            ++p;
    }
    return p;
}

// One pass with an explicit stack of open containers: nesting costs no native stack.
qsizetype Reader::skipValue(qsizetype p) const
{
    // Holds the closer that each open container still waits for, innermost last, so a mismatch
    // such as [1} is caught by comparing with the back.
    std::vector<char> open;
    for (;;) {
        const std::uint8_t c = at(p);
        // Stays true when a whole value has just been read, including an empty container. It turns
        // false when a container was opened and p now stands at its first value, which the next
        // round must read.
        bool closed = true;
        if (c == '"') {
            p = skipString(p);
        } else if (c == '-' || isDigit(c)) {
            p = skipNumber(p);
        } else if (c == 't' || c == 'f' || c == 'n') {
            const char *word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            const qsizetype length = qsizetype(std::strlen(word));
            if (m_bytes.size() - p < length || std::memcmp(m_bytes.constData() + p, word, size_t(length)) != 0)
                refuse();
            p += length;
        } else if (c == '{' || c == '[') {
            // Checked before the push, so the stack never holds more than maxDepth closers.
            if (int(open.size()) >= maxDepth)
                refuse();
            open.push_back(c == '{' ? '}' : ']');
            p = skipSpace(p + 1);
            // An empty container closes at once. This is the only place a closer may follow an
            // opener, since [1,] goes back to the top of the loop, where ] starts no value.
            if (at(p) == std::uint8_t(open.back())) {
                ++p;
                open.pop_back();
            } else {
                closed = false;
                if (c == '{') {
                    p = skipSpace(skipString(p));
                    if (at(p) != ':')
                        refuse();
                    p = skipSpace(p + 1);
                }
            }
        } else {
            refuse();
        }
        if (!closed)
            continue;
        // After a value: only whitespace, a comma or the container's own closer.
        for (;;) {
            // The outermost value is complete. Returning before any space is skipped keeps the end
            // of the range exactly on the value.
            if (open.empty())
                return p;
            p = skipSpace(p);
            const std::uint8_t next = at(p);
            if (next == ',') {
                p = skipSpace(p + 1);
                // In an object the next key and its colon are consumed here, so the outer loop
                // always starts at a value.
                if (open.back() == '}') {
                    p = skipSpace(skipString(p));
                    if (at(p) != ':')
                        refuse();
                    p = skipSpace(p + 1);
                }
                break;
            }
            if (next != std::uint8_t(open.back()))
                refuse();
            // The closer ends the container, which is itself a value of the one around it, so the
            // inner loop goes round again to see what follows.
            ++p;
            open.pop_back();
        }
    }
}

// Allows space around a single value and refuses anything else after it. The returned range
// excludes that space.
Range Reader::root() const
{
    const qsizetype start = skipSpace(0);
    const qsizetype end = skipValue(start);
    if (skipSpace(end) != m_bytes.size())
        refuse();
    return {start, end};
}

// Looks only at the size and the first character, which is enough for a range that came from a
// scan: a value starting with a quote can only be a string.
bool Reader::isString(Range range) const
{
    return range.size() >= 2 && at(range.lower) == '"';
}

// Succeeds only when the object holds exactly the given keys, in any order in the input; the
// result lists them in the order of the keys argument. The scan stops at the object's own closing
// brace and does not consult range.upper.
Members Reader::object(Range range, std::initializer_list<const char *> keys) const
{
    qsizetype p = range.lower;
    if (at(p) != '{')
        refuse();
    Members result;
    p = skipSpace(p + 1);
    if (at(p) == '}') {
        ++p;
    } else {
        for (;;) {
            const qsizetype keyEnd = skipString(p);
            const QString key = string({p, keyEnd});
            for (const auto &member : result.m_members) {
                if (member.first == key)
                    refuse();
            }
            p = skipSpace(keyEnd);
            if (at(p) != ':')
                refuse();
            p = skipSpace(p + 1);
            const qsizetype valueEnd = skipValue(p);
            // Exactly the keys asked for: more members can only be refused.
            if (result.m_members.size() == keys.size())
                refuse();
            result.m_members.push_back({key, {p, valueEnd}});
            p = skipSpace(valueEnd);
            const std::uint8_t c = at(p);
            if (c == '}')
                break;
            if (c != ',')
                refuse();
            p = skipSpace(p + 1);
        }
    }
    // Equal counts and no duplicates leave one way to fail, a wrong name, and the lookup below
    // refuses that.
    if (result.m_members.size() != keys.size())
        refuse();
    Members ordered;
    for (const char *key : keys)
        ordered.m_members.push_back({QString::fromUtf8(key), result[key]});
    return ordered;
}

// Returns the element ranges in input order, at most the given number of them; with a limit of 2,
// a third element is refused. An empty array gives an empty vector.
std::vector<Range> Reader::array(Range range, std::size_t most) const
{
    qsizetype p = range.lower;
    if (at(p) != '[')
        refuse();
    std::vector<Range> elements;
    p = skipSpace(p + 1);
    if (at(p) == ']')
        return elements;
    for (;;) {
        const qsizetype end = skipValue(p);
        if (elements.size() == most)
            refuse();
        elements.push_back({p, end});
        p = skipSpace(end);
        const std::uint8_t c = at(p);
        if (c == ']')
            return elements;
        if (c != ',')
            refuse();
        p = skipSpace(p + 1);
    }
}

// Decodes into UTF-8 bytes first and converts once at the end, so raw multi-byte characters and
// escaped ones end up in the same buffer.
QString Reader::string(Range range) const
{
    if (range.size() < 2 || at(range.lower) != '"' || at(range.upper - 1) != '"')
        refuse();
    QByteArray out;
    out.reserve(range.size());
    auto escapedUnit = [&](qsizetype p) {
        if (p + 6 > range.upper - 1 || at(p) != '\\' || at(p + 1) != 'u')
            refuse();
        std::uint32_t value = 0;
        for (int i = 2; i < 6; ++i) {
            const int h = hexValue(at(p + i));
            if (h < 0)
                refuse();
            value = value * 16 + std::uint32_t(h);
        }
        return value;
    };
    for (qsizetype p = range.lower + 1; p < range.upper - 1;) {
        const std::uint8_t c = at(p);
        if (c != '\\') {
            out.append(char(c));
            ++p;
            continue;
        }
        const std::uint8_t e = at(p + 1);
        if (e == 'u') {
            std::uint32_t cp = escapedUnit(p);
            p += 6;
            // A low surrogate may only come second, after a high one.
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                refuse();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const std::uint32_t low = escapedUnit(p);
                if (low < 0xDC00 || low > 0xDFFF)
                    refuse();
                cp = 0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00);
                p += 6;
            }
            appendUtf8(out, cp);
            continue;
        }
        switch (e) {
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        // The quote, backslash and slash stand for themselves.
        default: out.append(char(e)); break;
        }
        p += 2;
    }
    return QString::fromUtf8(out);
}

// Accepts plain digits only: a sign, fraction or exponent fails the digit test. Fifteen digits at
// most keep the sum far from overflowing 64 bits.
std::int64_t Reader::integer(Range range) const
{
    if (range.size() < 1 || range.size() > 15)
        refuse();
    // One spelling per number: 0 passes, 007 does not.
    if (range.size() > 1 && at(range.lower) == '0')
        refuse();
    std::int64_t value = 0;
    for (qsizetype p = range.lower; p < range.upper; ++p) {
        const std::uint8_t c = at(p);
        if (!isDigit(c))
            refuse();
        value = value * 10 + (c - '0');
    }
    return value;
}

QByteArray string(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    static const char digits[] = "0123456789abcdef";
    for (const char32_t scalar : text.toUcs4()) {
        switch (scalar) {
        case 0x08: out.append("\\b"); continue;
        case 0x09: out.append("\\t"); continue;
        case 0x0A: out.append("\\n"); continue;
        case 0x0C: out.append("\\f"); continue;
        case 0x0D: out.append("\\r"); continue;
        case '"': out.append("\\\""); continue;
        case '\\': out.append("\\\\"); continue;
        default: break;
        }
        if (scalar < 0x20) {
            out.append("\\u00");
            out.append(digits[scalar >> 4]);
            out.append(digits[scalar & 0xF]);
        } else {
            appendUtf8(out, scalar);
        }
    }
    out.append('"');
    return out;
}

// Keys are escaped here, but values are copied verbatim and must already be encoded JSON. Members
// keep the order given, and duplicate keys are not looked for.
QByteArray object(const std::vector<std::pair<QString, QByteArray>> &members)
{
    QByteArray out("{");
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i)
            out.append(',');
        out.append(string(members[i].first));
        out.append(':');
        out.append(members[i].second);
    }
    out.append('}');
    return out;
}

QByteArray array(const std::vector<QByteArray> &elements)
{
    QByteArray out("[");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i)
            out.append(',');
        out.append(elements[i]);
    }
    out.append(']');
    return out;
}

QByteArray integer(std::int64_t value)
{
    return QByteArray::number(qlonglong(value));
}

} // namespace SealedJSON

namespace SealedBytes {

// Does no bounds check: the caller must know that four bytes exist from offset on.
std::uint32_t readBigEndian(const QByteArray &bytes, qsizetype offset)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData()) + offset;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

QByteArray bigEndian(std::uint32_t value)
{
    QByteArray out(4, '\0');
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
    return out;
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString base64URL(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Accepts only the exact text base64URL() would write, so one byte string has one spelling.
// Padding and the + and / of plain base64 fail the alphabet test; empty text gives empty bytes.
std::optional<QByteArray> fromBase64URL(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_';
        if (!ok)
            return std::nullopt;
    }
    // One leftover character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Catches stray bits in the last character: AB decodes to a single zero byte, which encodes as
    // AA, so AB is refused.
    if (base64URL(decoded.decoded) != text)
        return std::nullopt;
    return decoded.decoded;
}

bool isValidUTF8(const char *bytes, qsizetype length)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes);
    qsizetype i = 0;
    while (i < length) {
        const std::uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes, its own payload bits and the
        // smallest code point that needs this length.
        int extra = 0;
        std::uint32_t cp = 0, minimum = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // The lead byte and its continuation bytes must all lie within length, so the loop below
        // cannot read past it.
        if (length - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms (C0 80 gives 0, below 0x80), values past the Unicode limit (F4 90
        // 80 80 gives 0x110000) and surrogates (ED A0 80 gives 0xD800).
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// A length mismatch returns at once; for equal lengths every byte is visited wherever the first
// difference lies.
bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Volatile makes each update a real access, so the loop cannot be cut short once a difference
    // is found.
    volatile std::uint8_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference = difference | std::uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

// Compares exact UTF-8 bytes without case folding or normalisation, so an accented letter and its
// decomposed form count as different.
bool distinct(const QStringList &texts)
{
    QSet<QByteArray> seen;
    for (const QString &text : texts) {
        const QByteArray utf8 = text.toUtf8();
        if (seen.contains(utf8))
            return false;
        seen.insert(utf8);
    }
    return true;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080,
    // and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d)
{
    z += 719468;
    // An era is 400 years or 146097 days. The shift for negative z makes the division round down,
    // so doe stays within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Rounds towards minus infinity where / truncates towards zero: -1 by 1000 gives -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

// Always writes 24 characters in UTC with milliseconds. Throws invalidNote for a value that is not
// finite or a year outside 0 to 9999.
QString isoDate(Instant instant)
{
    const double scaled = instant.secondsSince1970 * 1000.0;
    // Past the year 10000 either way; also keeps the rounding below in range.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 4.0e14)
        throw SealedNoteError::invalidNote(QStringLiteral("a date out of range"));
    const std::int64_t m = std::int64_t(std::llround(scaled));
    // Flooring keeps the remainders non-negative before 1970: -1 ms gives s = -1 and f = 999, then
    // day -1 and second 86399, printed as 1969-12-31T23:59:59.999Z.
    const std::int64_t s = floorDiv(m, 1000);
    const std::int64_t f = m - 1000 * s;
    const std::int64_t days = floorDiv(s, 86400);
    const std::int64_t secondOfDay = s - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    // The bound above is wider than four digits of year, so the exact limit is applied here.
    if (year >= 10000 || year < 0)
        throw SealedNoteError::invalidNote(QStringLiteral("a date out of range"));
    return QString::asprintf("%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(year), month, day,
                             int(secondOfDay / 3600), int(secondOfDay / 60 % 60), int(secondOfDay % 60), int(f));
}

// The inverse of isoDate(), for that one layout only; other input gives nothing rather than an
// exception.
std::optional<Instant> parseISODate(const QString &text)
{
    if (text.size() != 24)
        return std::nullopt;
    const QByteArray b = text.toLatin1();
    // Characters outside Latin-1 do not survive the round trip, so past this point b holds the
    // same 24 characters as the text.
    if (QString::fromLatin1(b) != text)
        return std::nullopt;
    const struct { int at; char c; } marks[] = {{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}, {19, '.'}, {23, 'Z'}};
    for (const auto &mark : marks) {
        if (b[mark.at] != mark.c)
            return std::nullopt;
    }
    auto field = [&](int from, int count) -> std::optional<int> {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            if (b[i] < '0' || b[i] > '9')
                return std::nullopt;
            value = value * 10 + (b[i] - '0');
        }
        return value;
    };
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2), hour = field(11, 2),
               minute = field(14, 2), second = field(17, 2), millis = field(20, 3);
    if (!year || !month || !day || !hour || !minute || !second || !millis)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(*year, unsigned(*month), unsigned(*day));
    const std::int64_t ms = (days * 86400 + *hour * 3600 + *minute * 60 + *second) * 1000 + *millis;
    const Instant instant = Instant::fromMillis(ms);
    try {
        // Formatting the result again catches what the range checks let through: 2023-02-30 rolls
        // over to 2023-03-02, and hour 24 or second 60 carries into the next field, so the texts
        // differ.
        if (isoDate(instant) != text)
            return std::nullopt;
    } catch (const SealedNoteError &) {
        return std::nullopt;
    }
    return instant;
}

} // namespace SealedBytes

} // namespace tovra
