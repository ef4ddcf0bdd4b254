/*
 * Reads PDF syntax from bytes into objects, and writes objects back as bytes. The lexer moves one
 * shared position forward: object() looks at the first byte, hands over to the string, name or
 * dictionary reader once the opening mark is consumed, and recurses for nested values. Numbers
 * keep their source text and are converted on request, so an object that is read and written again
 * keeps its digits. Strings and names are held decoded, and the writer encodes them afresh.
 * Malformed input ends in a PDFSyntaxError, while asking an object for a value of another kind
 * gives an empty result.
 */
#include "TovraInk/PDFSyntax.h"

#include <QtCore/QHash>
#include <QtCore/QHashFunctions>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace tovra {

namespace {

// Converts the whole text or nothing: "12abc" and values out of range for a double come back
// empty.
std::optional<double> parseReal(const QByteArray &text)
{
    const char *begin = text.constData();
    const char *end = begin + text.size();
    // std::from_chars does not accept a leading plus, so it is skipped here. The check for a minus
    // after it keeps "+-5" from passing as -5.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-')
            return std::nullopt;
    }
    if (begin == end)
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bounds the recursion of object() and dictionaryBody(), so deeply nested input ends in an error
// before it can use up the stack. A call at depth 63 still reads; one at 64 throws.
constexpr int maxDepth = 63;
// Exclusive upper bound for the object number of a reference; a larger integer is read as a plain
// number even when a generation and R follow.
constexpr qint64 objectNumberLimit = 8388608;

} // namespace

// ---- PDFDictionary

bool PDFDictionary::isEmpty() const
{
    return m_entries.empty();
}

// Returns a pointer into the entries, or null for an absent key. Do not keep it across set() or
// remove(), which may move or destroy the entry.
const PDFObject *PDFDictionary::get(const QByteArray &key) const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->first == key)
            return &it->second;
    return nullptr;
}

// Replaces the value in place, so a key keeps its position in the written output; a new key goes
// to the end.
void PDFDictionary::set(const QByteArray &key, PDFObject value)
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->first == key) {
            it->second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

void PDFDictionary::remove(const QByteArray &key)
{
    std::erase_if(m_entries, [&](const Entry &e) { return e.first == key; });
}

// Order counts: the same keys and values in a different order compare unequal. hash() chains over
// the entries in order, which agrees with this.
bool operator==(const PDFDictionary &a, const PDFDictionary &b)
{
    return a.m_entries == b.m_entries;
}

std::size_t PDFDictionary::hash() const
{
    std::size_t seed = m_entries.size();
    for (const auto &[key, value] : m_entries)
        seed = qHashMulti(seed, key, value.hash());
    return seed;
}

// ---- PDFObject

PDFObject PDFObject::boolean(bool value)
{
    PDFObject o;
    o.m_value = value;
    return o;
}

// The text is stored unchecked and unchanged. Writing returns the same characters, and text that
// is not a number shows up later as an empty integerValue() or realValue().
PDFObject PDFObject::number(QByteArray text)
{
    PDFObject o;
    o.m_value = Number{std::move(text)};
    return o;
}

PDFObject PDFObject::integer(qint64 value)
{
    return number(QByteArray::number(value));
}

PDFObject PDFObject::string(QByteArray bytes)
{
    PDFObject o;
    o.m_value = String{std::move(bytes)};
    return o;
}

PDFObject PDFObject::name(QByteArray bytes)
{
    PDFObject o;
    o.m_value = Name{std::move(bytes)};
    return o;
}

// The items sit behind a pointer to const, so copies of the object share them cheaply. To change
// an array, copy the items and build a new object; dictionaries and streams work the same way.
PDFObject PDFObject::array(Array items)
{
    PDFObject o;
    o.m_value = std::make_shared<const Array>(std::move(items));
    return o;
}

PDFObject PDFObject::dictionary(PDFDictionary dictionary)
{
    PDFObject o;
    o.m_value = std::make_shared<const PDFDictionary>(std::move(dictionary));
    return o;
}

PDFObject PDFObject::reference(qint64 number, qint64 generation)
{
    PDFObject o;
    o.m_value = PDFReference{number, generation};
    return o;
}

// The data is a range of `buffer`. QByteArray shares its storage, so passing a whole file costs no
// copy but keeps those bytes alive as long as the stream. The range is not checked here, and
// comparing, hashing and writing all read `length` bytes from begin().
PDFObject PDFObject::stream(PDFDictionary dictionary, QByteArray buffer, qsizetype offset, qsizetype length)
{
    PDFObject o;
    o.m_value = std::make_shared<const PDFStream>(PDFStream{std::move(dictionary), std::move(buffer), offset, length});
    return o;
}

// Relies on the Kind enumerators standing in the same order as the alternatives of m_value; adding
// or moving one means changing both.
PDFObject::Kind PDFObject::kind() const
{
    return Kind(m_value.index());
}

std::optional<bool> PDFObject::boolValue() const
{
    if (const bool *b = std::get_if<bool>(&m_value))
        return *b;
    return std::nullopt;
}

const QByteArray *PDFObject::numberText() const
{
    const Number *n = std::get_if<Number>(&m_value);
    return n ? &n->text : nullptr;
}

// Also accepts a real without a fraction: "12.0" gives 12, while "12.5" gives nothing.
std::optional<qint64> PDFObject::integerValue() const
{
    const QByteArray *text = numberText();
    if (!text || text->isEmpty())
        return std::nullopt;
    // Tried first because it is exact over the full 64-bit range, which a double is not.
    if (auto v = PDFLexer::parseInteger(*text))
        return v;
    const auto real = parseReal(*text);
    // Below 1e15 a double holds every whole number exactly, so the cast loses nothing. An integer
    // too long for 64 bits also arrives here and is refused by this limit.
    if (real && std::isfinite(*real) && std::fabs(*real) < 1e15 && std::trunc(*real) == *real)
        return qint64(*real);
    return std::nullopt;
}

std::optional<double> PDFObject::realValue() const
{
    const QByteArray *text = numberText();
    return text ? parseReal(*text) : std::nullopt;
}

const QByteArray *PDFObject::stringBytes() const
{
    const String *s = std::get_if<String>(&m_value);
    return s ? &s->bytes : nullptr;
}

const QByteArray *PDFObject::nameBytes() const
{
    const Name *n = std::get_if<Name>(&m_value);
    return n ? &n->bytes : nullptr;
}

bool PDFObject::isName(const char *name) const
{
    const QByteArray *n = nameBytes();
    return n && *n == name;
}

const PDFObject::Array *PDFObject::arrayItems() const
{
    const auto *a = std::get_if<std::shared_ptr<const Array>>(&m_value);
    return a ? a->get() : nullptr;
}

const PDFDictionary *PDFObject::dictionaryValue() const
{
    const auto *d = std::get_if<std::shared_ptr<const PDFDictionary>>(&m_value);
    return d ? d->get() : nullptr;
}

std::optional<PDFReference> PDFObject::referenceValue() const
{
    if (const auto *r = std::get_if<PDFReference>(&m_value))
        return *r;
    return std::nullopt;
}

const PDFStream *PDFObject::streamValue() const
{
    const auto *s = std::get_if<std::shared_ptr<const PDFStream>>(&m_value);
    return s ? s->get() : nullptr;
}

// Lets callers look up keys without caring whether the object is a plain dictionary or a stream.
const PDFDictionary *PDFObject::dictionaryOrStream() const
{
    if (const PDFDictionary *d = dictionaryValue())
        return d;
    if (const PDFStream *s = streamValue())
        return &s->dictionary;
    return nullptr;
}

// The kinds are known to match before the switch, which is why the accessors can be dereferenced
// without a test.
bool operator==(const PDFObject &a, const PDFObject &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case PDFObject::Kind::boolean: return *a.boolValue() == *b.boolValue();
    // Compares the text, not the value, so 1 and 1.0 are different objects.
    case PDFObject::Kind::number: return *a.numberText() == *b.numberText();
    case PDFObject::Kind::string: return *a.stringBytes() == *b.stringBytes();
    case PDFObject::Kind::name: return *a.nameBytes() == *b.nameBytes();
    case PDFObject::Kind::array: return *a.arrayItems() == *b.arrayItems();
    case PDFObject::Kind::dictionary: return *a.dictionaryValue() == *b.dictionaryValue();
    case PDFObject::Kind::reference: return *a.referenceValue() == *b.referenceValue();
    case PDFObject::Kind::stream: {
        // Compares content, not location: equal bytes at different offsets or in different buffers
        // match. The lengths are compared first so that std::equal reads the same count from both.
        const PDFStream *x = a.streamValue(), *y = b.streamValue();
        return x->dictionary == y->dictionary && x->length == y->length
            && std::equal(x->begin(), x->begin() + x->length, y->begin());
    }
    case PDFObject::Kind::null: return true;
    }
    return false;
}

// Must stay in step with operator==: it mixes in only what that compares, so equal objects hash
// alike. Starting from the kind separates a name from a string with the same bytes.
std::size_t PDFObject::hash() const
{
    std::size_t seed = std::size_t(kind()) * 0x9E3779B9u;
    switch (kind()) {
    case Kind::boolean: return qHashMulti(seed, *boolValue());
    case Kind::number: return qHash(*numberText(), seed);
    case Kind::string: return qHash(*stringBytes(), seed);
    case Kind::name: return qHash(*nameBytes(), seed);
    case Kind::array:
        for (const PDFObject &o : *arrayItems())
            seed = qHashMulti(seed, o.hash());
        return seed;
    case Kind::dictionary: return qHashMulti(seed, dictionaryValue()->hash());
    case Kind::reference: return qHashMulti(seed, referenceValue()->number, referenceValue()->generation);
    case Kind::stream: {
        const PDFStream *s = streamValue();
        return qHashMulti(seed, s->dictionary.hash(), qHashBits(s->begin(), size_t(s->length)));
    }
    case Kind::null: return seed;
    }
    return seed;
}

// Cuts the text at 200 bytes so that a large stream does not flood the output.
void PrintTo(const PDFObject &object, std::ostream *os)
{
    QByteArray text;
    PDFWriter::write(object, text);
    if (text.size() > 200)
        text = text.left(200) + "...";
    *os << text.toStdString();
}

const char *PDFSyntaxError::what() const noexcept
{
    return m_kind == Kind::tooDeep ? "PDFSyntaxError.tooDeep" : "PDFSyntaxError.unexpected";
}

// ---- PDFLexer

bool PDFLexer::isDelimiter(unsigned char c)
{
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

// Accepts an optional sign, at least one digit and at most one stop, so "4." and "-.5" pass while
// ".", "1.2.3" and "1e5" do not.
bool PDFLexer::isNumber(const QByteArray &token)
{
    qsizetype i = (!token.isEmpty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
    int digits = 0, stops = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++stops;
        else
            return false;
    }
    return digits >= 1 && stops <= 1;
}

bool PDFLexer::isInteger(const QByteArray &token)
{
    const qsizetype start = (!token.isEmpty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
    if (token.size() <= start)
        return false;
    for (qsizetype i = start; i < token.size(); ++i)
        if (token[i] < '0' || token[i] > '9')
            return false;
    return true;
}

// A token can pass isInteger() and still give nothing here, when its value does not fit in 64
// bits.
std::optional<qint64> PDFLexer::parseInteger(const QByteArray &token)
{
    if (!isInteger(token))
        return std::nullopt;
    const char *begin = token.constData();
    const char *end = begin + token.size();
    if (*begin == '+')
        ++begin;
    qint64 value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

void PDFLexer::skipWhitespace()
{
    const qsizetype size = m_bytes.size();
    while (position < size) {
        const unsigned char c = at(position);
        if (isWhitespace(c)) {
            ++position;
        } else if (c == '%') {
            // Stops in front of the line end, so a comment takes nothing from the next line.
            while (position < size && at(position) != '\n' && at(position) != '\r')
                ++position;
        } else {
            break;
        }
    }
}

// Returns an empty token at the end of input or in front of a delimiter, without consuming the
// delimiter. Callers must treat empty as a failure, or they would loop in place.
QByteArray PDFLexer::keyword()
{
    skipWhitespace();
    const qsizetype start = position;
    const qsizetype size = m_bytes.size();
    while (position < size && !isWhitespace(at(position)) && !isDelimiter(at(position)))
        ++position;
    return m_bytes.mid(start, position - start);
}

// Expects the slash to be consumed already. An empty name is valid.
QByteArray PDFLexer::name()
{
    QByteArray out;
    const qsizetype size = m_bytes.size();
    while (position < size && !isWhitespace(at(position)) && !isDelimiter(at(position))) {
        const unsigned char c = at(position);
        // Two hex digits after # stand for one byte, so "A#20B" becomes "A B". If they are missing
        // or not hex, as in "#4G", the # is kept as an ordinary character.
        if (c == '#' && position + 2 < size) {
            const int hi = hexValue(at(position + 1)), lo = hexValue(at(position + 2));
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                position += 3;
                continue;
            }
        }
        out.append(char(c));
        ++position;
    }
    return out;
}

// Expects the opening parenthesis to be consumed already. Balanced inner parentheses belong to the
// text: (a(b)c) gives a(b)c, and only the one that brings nesting to 0 ends the string.
QByteArray PDFLexer::literalString()
{
    QByteArray out;
    const qsizetype size = m_bytes.size();
    int nesting = 1;
    while (position < size) {
        const unsigned char c = at(position++);
        if (c == '(') {
            ++nesting;
            out.append('(');
        } else if (c == ')') {
            if (--nesting == 0)
                return out;
            out.append(')');
        } else if (c == '\r') {
            // A bare CR and a CR LF pair both become one LF.
            if (position < size && at(position) == '\n')
                ++position;
            out.append('\n');
        } else if (c == '\\') {
            if (position >= size)
                throw PDFSyntaxError::unexpected(position);
            const unsigned char e = at(position++);
            switch (e) {
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            case 'b': out.append('\b'); break;
            case 'f': out.append('\f'); break;
            // A backslash before a line end joins the two lines, so neither character reaches the
            // result.
            case '\n': break;
            case '\r':
                if (position < size && at(position) == '\n')
                    ++position;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    // Takes up to three octal digits: \101 goes 1, 8, 65 and gives the letter A.
                    // Three digits can exceed a byte, so \777, which is 511, is cut to 255.
                    unsigned value = e - '0';
                    for (int i = 0; i < 2 && position < size && at(position) >= '0' && at(position) <= '7'; ++i)
                        value = value * 8 + (at(position++) - '0');
                    out.append(char(value & 0xFF));
                } else {
                    // Any other escaped character stands for itself. This is how \( and \) enter
                    // the text without touching nesting.
                    out.append(char(e));
                }
            }
        } else {
            out.append(char(c));
        }
    }
    throw PDFSyntaxError::unexpected(position);
}

QByteArray PDFLexer::hexString()
{
    QByteArray out;
    const qsizetype size = m_bytes.size();
    // Holds the first digit of a pair, or -1 between pairs, so whitespace may split a pair.
    int pending = -1;
    while (position < size) {
        const unsigned char c = at(position);
        if (isWhitespace(c)) {
            ++position;
            continue;
        }
        if (c == '>') {
            ++position;
            // An odd last digit counts as if a 0 followed: <486> gives the bytes 0x48 and 0x60.
            if (pending >= 0)
                out.append(char(pending * 16));
            return out;
        }
        const int v = hexValue(c);
        if (v < 0)
            throw PDFSyntaxError::unexpected(position);
        ++position;
        if (pending < 0) {
            pending = v;
        } else {
            out.append(char(pending * 16 + v));
            pending = -1;
        }
    }
    throw PDFSyntaxError::unexpected(position);
}

// Expects the opening << to be consumed already. Keys are compared after decoding, so /A and /#41
// are the same key.
PDFDictionary PDFLexer::dictionaryBody(int depth)
{
    PDFDictionary dictionary;
    // Where each key stands, so that a file's dictionary of many keys is read in linear time;
    // a repeated key keeps its first place and takes the later value, as set() does.
    QHash<QByteArray, std::size_t> places;
    for (;;) {
        skipWhitespace();
        // Two bytes are required because the test for >> below looks one past the position; an
        // unclosed dictionary ends here.
        if (m_bytes.size() - position < 2)
            throw PDFSyntaxError::unexpected(position);
        const unsigned char c = at(position);
        if (c == '/') {
            ++position;
            QByteArray key = name();
            PDFObject value = object(depth + 1);
            auto &entries = dictionary.m_entries;
            if (const auto found = places.constFind(key); found != places.constEnd()) {
                entries[*found].second = std::move(value);
            } else {
                // Stores an index rather than a pointer, as growing the entries can move them. It
                // runs before the key is moved away on the next line.
                places.insert(key, entries.size());
                entries.emplace_back(std::move(key), std::move(value));
            }
        } else if (c == '>' && at(position + 1) == '>') {
            position += 2;
            return dictionary;
        } else {
            throw PDFSyntaxError::unexpected(position);
        }
    }
}

// Reads one value and leaves the position just after it. Streams are not assembled here: their
// dictionary is returned and the stream keyword stays unread for the caller.
PDFObject PDFLexer::object(int depth)
{
    if (depth > maxDepth)
        throw PDFSyntaxError::tooDeep();
    skipWhitespace();
    const qsizetype size = m_bytes.size();
    if (position >= size)
        throw PDFSyntaxError::unexpected(size);
    const unsigned char c = at(position);
    switch (c) {
    case '(':
        ++position;
        return PDFObject::string(literalString());
    case '/':
        ++position;
        return PDFObject::name(name());
    case '<':
        // A second < means a dictionary and must be tested before the hex string, which starts
        // with the same byte.
        if (position + 1 < size && at(position + 1) == '<') {
            position += 2;
            return PDFObject::dictionary(dictionaryBody(depth));
        }
        ++position;
        return PDFObject::string(hexString());
    case '[': {
        ++position;
        PDFObject::Array items;
        for (;;) {
            skipWhitespace();
            if (position >= size)
                throw PDFSyntaxError::unexpected(size);
            if (at(position) == ']') {
                ++position;
                return PDFObject::array(std::move(items));
            }
            items.push_back(object(depth + 1));
        }
    }
    default:
        break;
    }
    // Remembered because keyword() moves on; an error then points at the token's start. A stray
    // closing bracket yields an empty token and fails the number test below.
    const qsizetype start = position;
    QByteArray token = keyword();
    if (token == "true")
        return PDFObject::boolean(true);
    if (token == "false")
        return PDFObject::boolean(false);
    if (token == "null")
        return PDFObject::null();
    if (!isNumber(token))
        throw PDFSyntaxError::unexpected(start);
    if (isInteger(token)) {
        const auto n = parseInteger(token);
        // An integer may begin a reference, so up to two more tokens are read ahead. "7 0 R"
        // becomes a reference, while in "[7 0 2]" the third token is not R.
        if (n && *n >= 0 && *n < objectNumberLimit) {
            const qsizetype after = position;
            const QByteArray second = keyword();
            const auto g = parseInteger(second);
            if (g && *g >= 0 && *g < 65536 && keyword() == "R")
                return PDFObject::reference(*n, *g);
            // Goes back to just after the first number; otherwise the 0 and 2 of that array would
            // be lost.
            position = after;
        }
    }
    return PDFObject::number(std::move(token));
}

// ---- PDFWriter

void PDFWriter::writeName(const QByteArray &name, QByteArray &into)
{
    static const char hex[] = "0123456789ABCDEF";
    into.append('/');
    for (const char ch : name) {
        const unsigned char c = (unsigned char)ch;
        // Besides unprintable bytes and delimiters, # itself is escaped. Written bare, the name
        // A#42 would be read back as AB; as A#2342 it returns unchanged.
        const bool plain = c >= 0x21 && c <= 0x7E && c != '#' && c != '%' && c != '(' && c != ')' && c != '/'
            && c != '<' && c != '>' && c != '[' && c != ']' && c != '{' && c != '}';
        if (plain)
            into.append(char(c));
        else
            into.append('#').append(hex[c >> 4]).append(hex[c & 15]);
    }
}

void PDFWriter::write(const PDFDictionary &dictionary, QByteArray &into)
{
    into.append("<<");
    for (const auto &[key, value] : dictionary.entries()) {
        writeName(key, into);
        into.append(' ');
        write(value, into);
        // The space keeps a value apart from what follows it, giving <</A 1 /B 2 >>.
        into.append(' ');
    }
    into.append(">>");
}

// Appends to `into` without clearing it, and recurses through arrays and dictionaries.
void PDFWriter::write(const PDFObject &object, QByteArray &into)
{
    static const char hex[] = "0123456789ABCDEF";
    switch (object.kind()) {
    case PDFObject::Kind::boolean:
        into.append(*object.boolValue() ? "true" : "false");
        break;
    case PDFObject::Kind::number:
        into.append(*object.numberText());
        break;
    case PDFObject::Kind::string:
        into.append('<');
        // Hex form needs no escaping whatever the bytes are: Hi becomes <4869>. The cast before
        // the shift matters because char may be signed, and a negative value would index outside
        // the table.
        for (const char ch : *object.stringBytes())
            into.append(hex[(unsigned char)ch >> 4]).append(hex[ch & 15]);
        into.append('>');
        break;
    case PDFObject::Kind::name:
        writeName(*object.nameBytes(), into);
        break;
    case PDFObject::Kind::array: {
        into.append('[');
        bool first = true;
        for (const PDFObject &item : *object.arrayItems()) {
            if (!first)
                into.append(' ');
            first = false;
            write(item, into);
        }
        into.append(']');
        break;
    }
    case PDFObject::Kind::dictionary:
        write(*object.dictionaryValue(), into);
        break;
    case PDFObject::Kind::reference: {
        const PDFReference r = *object.referenceValue();
        into.append(QByteArray::number(r.number)).append(' ').append(QByteArray::number(r.generation)).append(" R");
        break;
    }
    case PDFObject::Kind::stream: {
        const PDFStream *s = object.streamValue();
        // The stream is const and may be shared, so Length is corrected on a copy. The actual byte
        // count replaces any earlier entry, including a reference to another object.
        PDFDictionary dictionary = s->dictionary;
        dictionary.set("Length", PDFObject::integer(s->length));
        write(dictionary, into);
        // The data goes out exactly as stored; the line end before endstream is not counted in
        // Length.
        into.append("\nstream\n").append(s->begin(), s->length).append("\nendstream");
        break;
    }
    case PDFObject::Kind::null:
        into.append("null");
        break;
    }
}

// Gives at most four decimals and no exponent, a form PDF numbers do not have. The stop is added
// by hand, so the C locale setting cannot turn it into a comma.
QByteArray PDFWriter::number(double value)
{
    const double r = std::round(value * 10000.0);
    // NaN, infinities and values from about 1e13 upwards become "0"; the limit also keeps the cast
    // below within the integer's range.
    if (!std::isfinite(r) || std::fabs(r) >= 1e17)
        return "0";
    const auto m = static_cast<unsigned long long>(std::fabs(r));
    const unsigned long long f = m % 10000, i = m / 10000;
    const QByteArray sign = r < 0 ? "-" : "";
    // Checking r keeps a tiny negative value such as -0.00001, which rounds to zero, from being
    // written as "-0".
    if (f == 0)
        return r == 0 ? QByteArray("0") : sign + QByteArray::number(i);
    char digits[8];
    // The padding keeps leading zeros of the fraction: 1.05 gives r = 10500, i = 1 and f = 500,
    // printed as 0500 and trimmed to 05.
    std::snprintf(digits, sizeof digits, "%04llu", f);
    QByteArray fraction(digits);
    while (fraction.endsWith('0'))
        fraction.chop(1);
    return sign + QByteArray::number(i) + '.' + fraction;
}

} // namespace tovra
