/*
 * Decodes a binary property list into a flat table of values and reads keyed archives on top of
 * it. The BinaryPlist constructor checks the trailer, then the whole offset table, and only then
 * lets Reader decode the objects. Containers keep object numbers that were range-checked during
 * decoding, so later code indexes the table with them directly. KeyedArchive adds one indirection:
 * a UID selects an entry of "$objects", and that entry is a number in the flat table. Archive and
 * Object handles share one immutable Data block, so a handle stays usable after its archive is
 * gone.
 */
#include "TovraNotability/BinaryPlist.h"

#include <QtCore/QHash>
#include <QtCore/QStringView>

#include <bit>
#include <cmath>
#include <cstring>

namespace tovra {
namespace {

using Value = BinaryPlist::Value;

// Being noreturn lets callers end a branch or a switch case with it and need no dummy return
// value.
[[noreturn]] void fail(const char *reason)
{
    throw BinaryPlist::Failure(QString::fromLatin1(reason));
}

// The cursor while decoding: no byte of an object may lie at or beyond `end`.
struct Reader {
    // Borrowed from the input and not owned. Decoded values copy their bytes out, so nothing
    // points here after the constructor returns.
    const unsigned char *bytes = nullptr;
    std::int64_t end = 0;
    std::int64_t refSize = 0;
    std::int64_t count = 0;
    BinaryPlist::Limits limits;
    // What the distinct objects decoded so far hold in payload. Objects of a sound file never
    // overlap, so their payloads fit in the object area; overlapping offsets could otherwise make
    // every byte the start of another large container and the table quadratic in the input.
    std::int64_t budget = 0;

    // Reads big-endian, so the bytes 01 02 give 258. It checks nothing itself: the caller must
    // have established that the range is readable and that width is at most 8, since further bytes
    // would push the first ones out of the result.
    std::uint64_t number(std::int64_t at, std::int64_t width) const
    {
        std::uint64_t v = 0;
        for (std::int64_t i = 0; i < width; ++i)
            v = (v << 8) | bytes[at + i];
        return v;
    }

    // Fails unless [at, at + size) lies before `end`.
    void need(std::int64_t at, std::int64_t size) const
    {
        // Compares size with the room left instead of computing at + size, which could overflow
        // for a huge size. The test at > end comes first, so end - at is never negative.
        if (size < 0 || at < 0 || at > end || size > end - at)
            fail("object runs past its end");
    }

    // Charged in bytes of the file, before the matching allocation, so a refused object costs no
    // memory.
    void spend(std::int64_t size)
    {
        if (size > budget)
            fail("too large");
        budget -= size;
    }

    // Gives the element count of a marker and moves pos to the first payload byte. Counts up to 14
    // sit in the low four bits; 15 means that an integer object with the count follows. For 5F 11
    // 01 00 the width is 2, the count is 256 and pos advances by 3.
    std::int64_t length(unsigned char marker, std::int64_t &pos) const
    {
        const int n = marker & 0x0F;
        if (n < 15)
            return n;
        need(pos, 1);
        const unsigned char m = bytes[pos];
        if (m < 0x10 || m > 0x13)
            fail("damaged length");
        const std::int64_t width = std::int64_t(1) << (m & 0x0F);
        need(pos + 1, width);
        const std::uint64_t v = number(pos + 1, width);
        // Compared while still unsigned, so an eight-byte count with its top bit set is refused as
        // too large instead of turning negative. The bound also keeps the later products, such as
        // 2 * units, far from overflow.
        if (v >= (std::uint64_t(1) << 31))
            fail("length out of range");
        pos += 1 + width;
        return std::int64_t(v);
    }

    // Reads n object numbers of refSize bytes each. The member limit, the bounds and the budget
    // are all checked before reserve(), so a forged count can't trigger a large allocation.
    QList<std::int64_t> refs(std::int64_t at, std::int64_t n)
    {
        std::int64_t size = 0;
        if (n > limits.maxMembers || __builtin_mul_overflow(n, refSize, &size))
            fail("too many members");
        need(at, size);
        spend(size);
        QList<std::int64_t> out;
        out.reserve(n);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint64_t r = number(at + i * refSize, refSize);
            // Every stored reference passes this test, and the archive code relies on it when it
            // indexes objects() without a check of its own. The referenced object may not be
            // decoded yet; only its number matters here.
            if (r >= std::uint64_t(count))
                fail("reference out of range");
            out.append(std::int64_t(r));
        }
        return out;
    }

    // The caller must have checked that 2 * units bytes are readable. The text starts
    // uninitialized because the first loop writes every unit.
    static QString utf16(const unsigned char *p, std::int64_t units)
    {
        QString text(qsizetype(units), Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        for (std::int64_t i = 0; i < units; ++i)
            out[i] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
        // Unpaired surrogates become U+FFFD.
        for (std::int64_t i = 0; i < units; ++i) {
            const char16_t c = out[i];
            // A valid pair is skipped whole, so its low half isn't mistaken for a stray one. D83D
            // DE00 stays as it is, while D83D followed by a letter becomes FFFD and the letter.
            if (QChar::isHighSurrogate(c) && i + 1 < units && QChar::isLowSurrogate(out[i + 1]))
                ++i;
            else if (QChar::isSurrogate(c))
                out[i] = char16_t(0xFFFD);
        }
        return text;
    }

    // Decodes the single object at `at`: the high four bits of the marker choose the type, the low
    // four bits carry a size or a count. It never descends into members, so nesting depth in the
    // input can't exhaust the stack.
    Value object(std::int64_t at)
    {
        need(at, 1);
        const unsigned char marker = bytes[at];
        const int n = marker & 0x0F;
        std::int64_t pos = at + 1;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08)
                return false;
            if (marker == 0x09)
                return true;
            // Any other low half in this group reads as null as well and is not an error.
            return BinaryPlist::Null{};
        case 0x1: {
            if (n > 4)
                fail("damaged integer");
            const std::int64_t width = std::int64_t(1) << n;
            need(pos, width);
            // Of a sixteen-byte integer only the low eight bytes are kept; the high eight must be
            // present but don't affect the result.
            if (width == 16)
                pos += 8;
            // Widths below 8 are zero-extended, so they can't be negative: 10 FF reads as 255,
            // whereas 13 followed by eight FF bytes reads as -1.
            return std::bit_cast<std::int64_t>(number(pos, std::min<std::int64_t>(width, 8)));
        }
        case 0x2: {
            const std::int64_t width = std::int64_t(1) << n;
            need(pos, width);
            if (width == 4)
                return BinaryPlist::Real{double(std::bit_cast<float>(std::uint32_t(number(pos, 4))))};
            if (width == 8)
                return BinaryPlist::Real{std::bit_cast<double>(number(pos, 8))};
            fail("damaged real");
        }
        case 0x3:
            if (marker != 0x33)
                fail("damaged date");
            need(pos, 8);
            // NaN and infinity are let through here; KeyedArchive::Object::date() filters them
            // out.
            return BinaryPlist::Date{std::bit_cast<double>(number(pos, 8))};
        case 0x4: {
            const std::int64_t size = length(marker, pos);
            need(pos, size);
            spend(size);
            return QByteArray(reinterpret_cast<const char *>(bytes + pos), qsizetype(size));
        }
        case 0x5:
        case 0x7: {
            const std::int64_t size = length(marker, pos);
            need(pos, size);
            spend(size);
            // ASCII is a subset of UTF-8, so one decoder serves both markers. The count is in
            // bytes, and malformed sequences turn into replacement characters instead of failing.
            return QString::fromUtf8(reinterpret_cast<const char *>(bytes + pos), qsizetype(size));
        }
        case 0x6: {
            const std::int64_t units = length(marker, pos);
            // The count is in 16-bit units here, so the payload is twice as long.
            need(pos, 2 * units);
            spend(2 * units);
            return utf16(bytes + pos, units);
        }
        case 0x8: {
            if (n > 7)
                fail("damaged UID");
            // The low bits hold the byte count minus one: 80 is followed by one byte, 81 by two.
            need(pos, n + 1);
            const std::uint64_t v = number(pos, n + 1);
            if (v >= (std::uint64_t(1) << 31))
                fail("UID out of range");
            return BinaryPlist::Uid{std::int64_t(v)};
        }
        case 0xA:
        case 0xC: {
            const std::int64_t size = length(marker, pos);
            return BinaryPlist::Array{refs(pos, size)};
        }
        case 0xD: {
            const std::int64_t size = length(marker, pos);
            BinaryPlist::Dictionary dict;
            dict.keys = refs(pos, size);
            // All keys come first, then all values. With two pairs and one-byte references the
            // keys are at pos and pos + 1, the values at pos + 2 and pos + 3. The keys call has
            // already proved that size * refSize lies in range, so the sum can be formed here.
            dict.values = refs(pos + size * refSize, size);
            return dict;
        }
        default:
            fail("unknown object type");
        }
    }
};

} // namespace

BinaryPlist::BinaryPlist(const QByteArray &input, const Limits &limits)
{
    const std::int64_t size = input.size();
    if (size > limits.maxBytes)
        fail("too large");
    // 40 is the 8-byte header plus the 32-byte trailer. Without this minimum the trailer reads
    // below would start before the input.
    if (size < 40 || !input.startsWith("bplist00"))
        fail("not a binary property list");
    const auto *bytes = reinterpret_cast<const unsigned char *>(input.constData());
    Reader reader;
    reader.bytes = bytes;
    const std::int64_t trailer = size - 32;
    const std::int64_t offsetSize = bytes[trailer + 6];
    const std::int64_t refSize = bytes[trailer + 7];
    const std::uint64_t count = reader.number(trailer + 8, 8);
    const std::uint64_t top = reader.number(trailer + 16, 8);
    const std::uint64_t tableOffset = reader.number(trailer + 24, 8);
    // The three wide fields are compared as unsigned numbers, so values with the top bit set fail
    // as too large. The casts to signed types further down depend on these checks.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count < 1
        || count > std::uint64_t(limits.maxObjects) || top >= count || tableOffset < 8
        || tableOffset > std::uint64_t(trailer))
        fail("damaged trailer");
    std::uint64_t tableSize = 0;
    // Can't wrap in the subtraction, because tableOffset is at most trailer by now. For example,
    // 300 objects with two-byte offsets need 600 bytes between the table's start and the trailer.
    if (__builtin_mul_overflow(count, std::uint64_t(offsetSize), &tableSize)
        || tableSize > std::uint64_t(trailer) - tableOffset)
        fail("damaged trailer");

    const std::int64_t n = std::int64_t(count);
    const std::int64_t end = std::int64_t(tableOffset);
    std::vector<std::int64_t> offsets;
    offsets.reserve(std::size_t(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint64_t at = reader.number(end + i * offsetSize, offsetSize);
        // Objects must start after the header and before the table. A table offset of 8 leaves no
        // room for them, so its first entry already fails here.
        if (at < 8 || at >= tableOffset)
            fail("damaged offset table");
        offsets.push_back(std::int64_t(at));
    }

    // Set only now because the table itself lies beyond this bound and was read with the unchecked
    // number(). From here on no object may reach into the table.
    reader.end = end;
    reader.refSize = refSize;
    reader.count = n;
    reader.limits = limits;
    reader.budget = end - 8;
    // Entries naming the same offset share one decoded object.
    QHash<std::int64_t, std::size_t> decoded;
    m_objects.reserve(std::size_t(n));
    for (const std::int64_t at : offsets) {
        const auto seen = decoded.constFind(at);
        if (seen != decoded.constEnd()) {
            // Copying is cheap, since the payloads are implicitly shared Qt containers, and the
            // budget isn't charged a second time.
            m_objects.push_back(m_objects[*seen]);
            continue;
        }
        // The size before push_back is the index that the new object is about to get.
        decoded.insert(at, m_objects.size());
        m_objects.push_back(reader.object(at));
    }
    m_top = std::int64_t(top);
}

// ---- Keyed archives ----

struct KeyedArchive::Data {
    // The flat table that both reference lists below index into.
    BinaryPlist plist;
    // The members of "$objects"; a UID is a position in this list, not in the flat table.
    QList<std::int64_t> objectRefs;
    QHash<QString, std::int64_t> topRefs;
};

namespace {

// A dictionary's string keys to value numbers; a later key wins, non-string keys are skipped.
QHash<QString, std::int64_t> entries(const BinaryPlist &plist, const BinaryPlist::Dictionary &dict)
{
    QHash<QString, std::int64_t> out;
    const qsizetype n = std::min(dict.keys.size(), dict.values.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Keys are matched as inline strings; a key given as a UID is skipped.
        if (const auto *key = std::get_if<QString>(&plist.objects()[std::size_t(dict.keys[i])]))
            out.insert(*key, dict.values[i]);
    }
    return out;
}

[[noreturn]] void notAnArchive()
{
    fail("not a keyed archive");
}

// One shared instance, so the frequent null tests don't build the text again.
const QString &nullText()
{
    static const QString text = QStringLiteral("$null");
    return text;
}

} // namespace

KeyedArchive::KeyedArchive(const QByteArray &bytes, const BinaryPlist::Limits &limits)
{
    // Reader failures pass through unchanged, so the caller can tell a damaged list from a sound
    // one that holds no archive.
    auto data = std::make_shared<Data>(Data{BinaryPlist(bytes, limits), {}, {}});
    const auto &objects = data->plist.objects();
    const auto *topDict = std::get_if<BinaryPlist::Dictionary>(&objects[std::size_t(data->plist.top())]);
    if (!topDict)
        notAnArchive();
    const QHash<QString, std::int64_t> table = entries(data->plist, *topDict);
    const auto objectsAt = table.constFind(QStringLiteral("$objects"));
    const auto topAt = table.constFind(QStringLiteral("$top"));
    if (table.isEmpty() || objectsAt == table.constEnd() || topAt == table.constEnd())
        notAnArchive();
    // Both must be stored inline in the top dictionary; a UID isn't followed, as the list that
    // UIDs index isn't known yet.
    const auto *members = std::get_if<BinaryPlist::Array>(&objects[std::size_t(*objectsAt)]);
    const auto *roots = std::get_if<BinaryPlist::Dictionary>(&objects[std::size_t(*topAt)]);
    if (!members || !roots)
        notAnArchive();
    data->objectRefs = members->members;
    data->topRefs = entries(data->plist, *roots);
    // Assigned last, once both lists are filled: from here on the data is reachable only as const.
    m_data = std::move(data);
}

const BinaryPlist &KeyedArchive::plist() const
{
    return m_data->plist;
}

std::optional<QString> KeyedArchive::archiver() const
{
    const auto &objects = m_data->plist.objects();
    // std::get can't throw here, because the constructor has refused any list whose top object
    // isn't a dictionary.
    const auto &top = std::get<BinaryPlist::Dictionary>(objects[std::size_t(m_data->plist.top())]);
    const auto table = entries(m_data->plist, top);
    const auto at = table.constFind(QStringLiteral("$archiver"));
    if (at == table.constEnd())
        return std::nullopt;
    if (const auto *text = std::get_if<QString>(&objects[std::size_t(*at)]))
        return *text;
    return std::nullopt;
}

std::optional<KeyedArchive::Object> KeyedArchive::root(const QString &key) const
{
    const auto at = m_data->topRefs.constFind(key);
    if (at == m_data->topRefs.constEnd())
        return std::nullopt;
    return resolve(*at);
}

std::optional<KeyedArchive::Object> KeyedArchive::resolve(std::int64_t number) const
{
    // The object number 0 is only a placeholder to reach the shared logic; Object::resolve()
    // doesn't read its own index.
    return Object(m_data, 0).resolve(number);
}

// With "$objects" holding the numbers 5, 6 and 9, a UID of value 2 leads to object 9 of the flat
// table. The target needs no range check, since refs() made it when the array was decoded.
std::optional<KeyedArchive::Object> KeyedArchive::Object::resolve(std::int64_t number) const
{
    const auto &objects = m_data->plist.objects();
    if (number < 0 || std::uint64_t(number) >= objects.size())
        return std::nullopt;
    if (const auto *uid = std::get_if<BinaryPlist::Uid>(&objects[std::size_t(number)])) {
        if (uid->value >= m_data->objectRefs.size())
            return std::nullopt;
        const std::int64_t target = m_data->objectRefs[qsizetype(uid->value)];
        if (std::holds_alternative<BinaryPlist::Uid>(objects[std::size_t(target)]))
            return std::nullopt; // chains of UIDs are not followed
        return Object(m_data, target);
    }
    return Object(m_data, number);
}

// The index is valid for each Object, as handles are made only from checked numbers. The reference
// lives as long as the shared data.
const BinaryPlist::Value &KeyedArchive::Object::value() const
{
    return m_data->plist.objects()[std::size_t(m_index)];
}

bool KeyedArchive::Object::isNull() const
{
    const Value &v = value();
    if (std::holds_alternative<BinaryPlist::Null>(v))
        return true;
    const auto *text = std::get_if<QString>(&v);
    return text && *text == nullText();
}

// Scans linearly and stops at the first match, unlike entries(), where the last one wins. A match
// that can't be resolved gives nil without trying later duplicates.
std::optional<std::int64_t> KeyedArchive::Object::rawMember(const QString &key) const
{
    const auto *dict = std::get_if<BinaryPlist::Dictionary>(&value());
    if (!dict)
        return std::nullopt;
    const auto &objects = m_data->plist.objects();
    const qsizetype n = std::min(dict->keys.size(), dict->values.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto *text = std::get_if<QString>(&objects[std::size_t(dict->keys[i])]);
        if (!text || *text != key)
            continue;
        const auto member = resolve(dict->values[i]);
        if (!member)
            return std::nullopt;
        return member->m_index;
    }
    return std::nullopt;
}

std::optional<KeyedArchive::Object> KeyedArchive::Object::operator[](const QString &key) const
{
    const auto number = rawMember(key);
    if (!number)
        return std::nullopt;
    Object member(m_data, *number);
    if (member.isNull())
        return std::nullopt;
    return member;
}

std::optional<QString> KeyedArchive::Object::className() const
{
    const auto cls = (*this)[QStringLiteral("$class")];
    if (!cls || !std::holds_alternative<BinaryPlist::Dictionary>(cls->value()))
        return std::nullopt;
    const auto name = (*cls)[QStringLiteral("$classname")];
    return name ? name->string() : std::nullopt;
}

// Accepts a plain string or a dictionary wrapping one. NS.string goes first, and if it has another
// type NS.bytes is still tried. The member's value is read directly instead of through string(),
// which keeps a cyclic graph from causing recursion.
std::optional<QString> KeyedArchive::Object::string() const
{
    const Value &v = value();
    if (const auto *text = std::get_if<QString>(&v)) {
        if (*text == nullText())
            return std::nullopt;
        return *text;
    }
    if (!std::holds_alternative<BinaryPlist::Dictionary>(v))
        return std::nullopt;
    if (const auto member = (*this)[QStringLiteral("NS.string")]) {
        if (const auto *text = std::get_if<QString>(&member->value()))
            return *text;
    }
    if (const auto member = (*this)[QStringLiteral("NS.bytes")]) {
        if (const auto *bytes = std::get_if<QByteArray>(&member->value()))
            return QString::fromUtf8(*bytes);
    }
    return std::nullopt;
}

std::optional<std::int64_t> KeyedArchive::Object::integer() const
{
    const Value &v = value();
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto *r = std::get_if<BinaryPlist::Real>(&v)) {
        // 9e18 is just below the largest 64-bit integer, about 9.22e18, so the cast is always
        // defined. A value of -2.7 gives -2; NaN and larger magnitudes give nil.
        if (std::isfinite(r->value) && std::fabs(r->value) < 9e18)
            return std::int64_t(std::trunc(r->value));
    }
    return std::nullopt;
}

std::optional<double> KeyedArchive::Object::real() const
{
    const Value &v = value();
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return double(*i);
    if (const auto *r = std::get_if<BinaryPlist::Real>(&v)) {
        if (std::isfinite(r->value))
            return r->value;
    }
    return std::nullopt;
}

std::optional<bool> KeyedArchive::Object::boolean() const
{
    const Value &v = value();
    if (const auto *b = std::get_if<bool>(&v))
        return *b;
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    return std::nullopt;
}

std::optional<QByteArray> KeyedArchive::Object::data() const
{
    if (const auto *bytes = std::get_if<QByteArray>(&value()))
        return *bytes;
    if (const auto member = (*this)[QStringLiteral("NS.data")]) {
        if (const auto *bytes = std::get_if<QByteArray>(&member->value()))
            return *bytes;
    }
    return std::nullopt;
}

std::optional<double> KeyedArchive::Object::date() const
{
    const Value &v = value();
    if (const auto *d = std::get_if<BinaryPlist::Date>(&v)) {
        if (std::isfinite(d->seconds))
            return d->seconds;
        return std::nullopt;
    }
    if (std::holds_alternative<BinaryPlist::Dictionary>(v)) {
        // Going through real() means that an integer NS.time is accepted too: 60 gives 60.0.
        if (const auto member = (*this)[QStringLiteral("NS.time")])
            return member->real();
    }
    return std::nullopt;
}

std::vector<KeyedArchive::Object> KeyedArchive::Object::array() const
{
    const auto &objects = m_data->plist.objects();
    const BinaryPlist::Array *list = std::get_if<BinaryPlist::Array>(&value());
    if (!list && std::holds_alternative<BinaryPlist::Dictionary>(value())) {
        if (const auto number = rawMember(QStringLiteral("NS.objects")))
            list = std::get_if<BinaryPlist::Array>(&objects[std::size_t(*number)]);
    }
    std::vector<Object> out;
    if (!list)
        return out;
    out.reserve(std::size_t(list->members.size()));
    for (const std::int64_t number : list->members) {
        // Dropped members close the gap, so a list of A, null, B yields A, B and positions no
        // longer match the file.
        const auto member = resolve(number);
        if (member && !member->isNull())
            out.push_back(*member);
    }
    return out;
}

// Pairs the raw NS.keys and NS.objects lists by position. Using array() for them would drop nulls
// and shift the values against their keys.
std::map<QString, KeyedArchive::Object> KeyedArchive::Object::dictionary() const
{
    std::map<QString, Object> out;
    const auto keysAt = rawMember(QStringLiteral("NS.keys"));
    const auto valuesAt = rawMember(QStringLiteral("NS.objects"));
    if (!keysAt || !valuesAt)
        return out;
    const auto &objects = m_data->plist.objects();
    const auto *keys = std::get_if<BinaryPlist::Array>(&objects[std::size_t(*keysAt)]);
    const auto *values = std::get_if<BinaryPlist::Array>(&objects[std::size_t(*valuesAt)]);
    if (!keys || !values)
        return out;
    const qsizetype n = std::min(keys->members.size(), values->members.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto key = resolve(keys->members[i]);
        const auto text = key ? key->string() : std::nullopt;
        if (!text)
            continue;
        const auto member = resolve(values->members[i]);
        if (!member || member->isNull())
            continue;
        // For duplicate keys the last usable value wins; a later null is skipped above and leaves
        // the earlier value in place.
        out.insert_or_assign(*text, *member);
    }
    return out;
}

} // namespace tovra
