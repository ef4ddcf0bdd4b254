/*
 * Turns a tree of values into the bytes of a binary property list and builds keyed archives on top
 * of that. encode() first flattens the tree into a numbered table, because the width of a
 * reference depends on the final object count, and then writes the objects, their offsets and the
 * trailer in one pass. KeyedArchiveWriter collects archive members in a list whose positions serve
 * as UIDs; encoded() wraps that list in the top dictionary and passes it to encode().
 */
#include "TovraNotability/BinaryPlistWriter.h"

#include <bit>
#include <limits>

namespace tovra {
namespace BinaryPlistWriter {

// Like the other factories, sets the kind together with the field that leafBytes() or Flattener
// reads for it.
Value Value::boolean(bool v)
{
    Value out;
    out.kind = Kind::boolean;
    out.flag = v;
    return out;
}

Value Value::integer(std::int64_t v)
{
    Value out;
    out.kind = Kind::integer;
    out.number = v;
    return out;
}

Value Value::realNumber(double v)
{
    Value out;
    out.kind = Kind::real;
    out.real = v;
    return out;
}

Value Value::date(double seconds)
{
    Value out;
    out.kind = Kind::date;
    // Dates and reals share this field; only the kind, and with it the marker byte, tells them
    // apart.
    out.real = seconds;
    return out;
}

Value Value::data(QByteArray v)
{
    Value out;
    out.kind = Kind::data;
    out.bytes = std::move(v);
    return out;
}

Value Value::string(QString v)
{
    Value out;
    out.kind = Kind::string;
    out.text = std::move(v);
    return out;
}

Value Value::uid(std::int64_t member)
{
    Value out;
    out.kind = Kind::uid;
    // Shares its field with integers. KeyedArchiveWriter reads it back from a returned reference
    // to learn the member number.
    out.number = member;
    return out;
}

Value Value::array(std::vector<Value> v)
{
    Value out;
    out.kind = Kind::array;
    out.items = std::move(v);
    return out;
}

// Pairs are written in the given order, and duplicate keys are not merged.
Value Value::dictionary(Pairs v)
{
    Value out;
    out.kind = Kind::dictionary;
    out.pairs = std::move(v);
    return out;
}

namespace {

// Writes the lowest `width` bytes, highest first: 258 in two bytes is 01 02. The caller picks a
// width that holds the value. Positions past the eighth are zero, as shifting a 64-bit number that
// far would be undefined.
void bigEndian(QByteArray &out, std::uint64_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char(i < 8 ? (v >> (8 * i)) & 0xFF : 0));
}

// Picks the shortest form: 300 becomes 11 01 2C. The forms below eight bytes are read back as
// unsigned, so negative numbers must take the last branch, where -1 becomes 13 and eight FF bytes.
void intBytes(QByteArray &out, std::int64_t v)
{
    if (v >= 0 && v < 256) {
        out.append(char(0x10));
        bigEndian(out, std::uint64_t(v), 1);
    } else if (v >= 256 && v <= 65'535) {
        out.append(char(0x11));
        bigEndian(out, std::uint64_t(v), 2);
    } else if (v >= 65'536 && v <= 4'294'967'295) {
        out.append(char(0x12));
        bigEndian(out, std::uint64_t(v), 4);
    } else {
        out.append(char(0x13));
        bigEndian(out, std::bit_cast<std::uint64_t>(v), 8);
    }
}

void header(QByteArray &out, int kind, std::int64_t count)
{
    // The low half can't hold 15 as a count, since that value announces a separate integer. Kind 5
    // gives 53 for a count of 3, and 5F 10 14 for a count of 20.
    if (count < 15) {
        out.append(char(kind * 16 + count));
        return;
    }
    out.append(char(kind * 16 + 15));
    intBytes(out, count);
}

// One object of the flat table; its position is its object number. Leaves are encoded at once,
// while containers keep plain numbers until the reference width is known.
struct Entry {
    enum class Kind : std::uint8_t { leaf, array, dictionary } kind = Kind::leaf;
    QByteArray leaf;
    std::vector<std::int64_t> first; // members, or keys
    std::vector<std::int64_t> second; // values
    const QByteArray *data = nullptr; // a data leaf's bytes after its header, written from the tree
};

// Pure ASCII text takes one byte per character, anything else two per UTF-16 unit, and the count
// in the header follows the same unit. A lone "é" becomes 61 00 E9.
QByteArray stringLeaf(const QString &text)
{
    QByteArray out;
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        const QByteArray bytes = text.toLatin1();
        header(out, 5, bytes.size());
        out.append(bytes);
    } else {
        header(out, 6, text.size());
        for (const QChar c : text)
            bigEndian(out, c.unicode(), 2);
    }
    return out;
}

QByteArray leafBytes(const Value &v)
{
    QByteArray out;
    switch (v.kind) {
    case Value::Kind::boolean:
        out.append(char(v.flag ? 0x09 : 0x08));
        break;
    case Value::Kind::integer:
        intBytes(out, v.number);
        break;
    case Value::Kind::real:
    case Value::Kind::date:
        out.append(char(v.kind == Value::Kind::real ? 0x23 : 0x33));
        bigEndian(out, std::bit_cast<std::uint64_t>(v.real), 8);
        break;
    case Value::Kind::data:
        header(out, 4, v.bytes.size());
        out.append(v.bytes);
        break;
    case Value::Kind::string:
        return stringLeaf(v.text);
    case Value::Kind::uid: {
        const std::uint64_t u = v.number < 0 ? 0 : std::uint64_t(v.number);
        const int width = u < 256 ? 1 : u < 65'536 ? 2 : 4;
        // The low bits hold the width minus one, so member 300 is written as 81 01 2C.
        out.append(char(0x80 + width - 1));
        bigEndian(out, u, width);
        break;
    }
    case Value::Kind::array:
    case Value::Kind::dictionary:
        break;
    }
    return out;
}

// Assigns object numbers depth first. Only strings are shared, whether used as keys or as values;
// two equal integers get two objects.
struct Flattener {
    std::vector<Entry> table;
    QHash<QString, std::int64_t> strings;

    std::int64_t addString(const QString &text)
    {
        const auto seen = strings.constFind(text);
        if (seen != strings.constEnd())
            return *seen;
        const auto n = std::int64_t(table.size());
        table.push_back(Entry{Entry::Kind::leaf, stringLeaf(text), {}, {}});
        strings.insert(text, n);
        return n;
    }

    // Containers take their number before their members, so the root is 0.
    std::int64_t add(const Value &v)
    {
        if (v.kind == Value::Kind::string)
            return addString(v.text);
        const auto n = std::int64_t(table.size());
        // Claims the number with a placeholder before the members are added, which take the
        // numbers after it.
        table.emplace_back();
        if (v.kind == Value::Kind::array) {
            std::vector<std::int64_t> members;
            members.reserve(v.items.size());
            for (const Value &item : v.items)
                members.push_back(add(item));
            // Reached by index, not through a reference held since the placeholder was made:
            // adding members can reallocate the table.
            table[std::size_t(n)] = Entry{Entry::Kind::array, {}, std::move(members), {}};
        } else if (v.kind == Value::Kind::dictionary) {
            std::vector<std::int64_t> keys, values;
            keys.reserve(v.pairs.size());
            values.reserve(v.pairs.size());
            // Keys are numbered ahead of all values. A root dictionary of a: 1, b: 2 gives the
            // root 0, the keys 1 and 2, and the integers 3 and 4.
            for (const auto &pair : v.pairs)
                keys.push_back(addString(pair.first));
            for (const auto &pair : v.pairs)
                values.push_back(add(pair.second));
            table[std::size_t(n)] = Entry{Entry::Kind::dictionary, {}, std::move(keys), std::move(values)};
        } else if (v.kind == Value::Kind::data) {
            // Packed ink can be most of the file: its bytes are copied once, into the output.
            Entry &entry = table[std::size_t(n)];
            header(entry.leaf, 4, v.bytes.size());
            entry.data = &v.bytes;
        } else {
            table[std::size_t(n)].leaf = leafBytes(v);
        }
        return n;
    }
};

} // namespace

// Large data entries point into `root`, so it must stay alive and unchanged until the last object
// is written.
QByteArray encode(const Value &root)
{
    Flattener flat;
    flat.add(root);
    const std::uint64_t count = flat.table.size();
    const int refWidth = count < 256 ? 1 : count < 65'536 ? 2 : 4;
    // Only sizes the reservation; the output still grows correctly if the estimate is off.
    qint64 estimate = 8 + 32 + 8 * qint64(count);
    for (const Entry &entry : flat.table)
        estimate += entry.leaf.size() + (entry.data ? entry.data->size() : 0)
                    + 9 + refWidth * qint64(entry.first.size() + entry.second.size());
    QByteArray out("bplist00");
    if (estimate < std::numeric_limits<qsizetype>::max() / 2)
        out.reserve(qsizetype(estimate));
    std::vector<std::uint64_t> offsets;
    offsets.reserve(flat.table.size());
    for (const Entry &entry : flat.table) {
        // Taken before the object is written, in table order, so the nth offset belongs to object
        // n.
        offsets.push_back(std::uint64_t(out.size()));
        switch (entry.kind) {
        case Entry::Kind::leaf:
            out.append(entry.leaf);
            if (entry.data)
                out.append(*entry.data);
            break;
        case Entry::Kind::array:
            header(out, 0xA, std::int64_t(entry.first.size()));
            for (const std::int64_t r : entry.first)
                bigEndian(out, std::uint64_t(r), refWidth);
            break;
        case Entry::Kind::dictionary:
            header(out, 0xD, std::int64_t(entry.first.size()));
            for (const std::int64_t r : entry.first)
                bigEndian(out, std::uint64_t(r), refWidth);
            for (const std::int64_t r : entry.second)
                bigEndian(out, std::uint64_t(r), refWidth);
            break;
        }
    }
    const std::uint64_t tableOffset = std::uint64_t(out.size());
    // Each object starts before the table, so a width that fits tableOffset fits all offsets. A
    // table at 700 needs two bytes per entry.
    const int offsetWidth = tableOffset < 256 ? 1 : tableOffset < 65'536 ? 2 : tableOffset < (std::uint64_t(1) << 32) ? 4 : 8;
    for (const std::uint64_t at : offsets)
        bigEndian(out, at, offsetWidth);
    // The trailer is 32 bytes: six zeros, the two widths, then three eight-byte numbers.
    // BinaryPlist finds the fields by their distance from the end, so nothing may follow them.
    out.append(6, '\0');
    out.append(char(offsetWidth));
    out.append(char(refWidth));
    bigEndian(out, count, 8);
    // The top object is number 0, because Flattener numbers the root first.
    bigEndian(out, 0, 8);
    bigEndian(out, tableOffset, 8);
    return out;
}

} // namespace BinaryPlistWriter

KeyedArchiveWriter::KeyedArchiveWriter(QString archiver)
    : m_archiver(std::move(archiver))
{
    // Member 0 is the null text, so a UID of 0 reads as absent.
    m_objects.push_back(Value::string(QStringLiteral("$null")));
}

// Hands out a member number before its content exists. A slot that is never set stays "$null" and
// reads as absent.
std::int64_t KeyedArchiveWriter::reserve()
{
    m_objects.push_back(Value::string(QStringLiteral("$null")));
    return count() - 1;
}

void KeyedArchiveWriter::set(std::int64_t member, Value value)
{
    Q_ASSERT(member >= 0 && member < count());
    // Q_ASSERT vanishes in release builds; there a bad number is ignored instead of writing
    // outside the list.
    if (member >= 0 && member < count())
        m_objects[std::size_t(member)] = std::move(value);
}

// Appends without looking for an equal member and returns the UID to place in other objects'
// fields.
KeyedArchiveWriter::Value KeyedArchiveWriter::add(Value value)
{
    m_objects.push_back(std::move(value));
    return Value::uid(count() - 1);
}

// Equal texts share one member, so repeated calls return the same UID.
KeyedArchiveWriter::Value KeyedArchiveWriter::string(const QString &text)
{
    const auto seen = m_strings.constFind(text);
    if (seen != m_strings.constEnd())
        return Value::uid(*seen);
    Value ref = add(Value::string(text));
    m_strings.insert(text, ref.number);
    return ref;
}

KeyedArchiveWriter::Value KeyedArchiveWriter::number(std::int64_t value)
{
    return add(Value::integer(value));
}

// Classes are cached by name alone: the list passed with the first call is the one written, and a
// different list later has no effect. Without a list, "$classes" is left out entirely.
KeyedArchiveWriter::Value KeyedArchiveWriter::classRef(const QString &name, const std::optional<QStringList> &classes)
{
    const auto seen = m_classes.constFind(name);
    if (seen != m_classes.constEnd())
        return Value::uid(*seen);
    Fields pairs{{QStringLiteral("$classname"), Value::string(name)}};
    if (classes) {
        std::vector<Value> chain;
        chain.reserve(std::size_t(classes->size()));
        for (const QString &c : *classes)
            chain.push_back(Value::string(c));
        pairs.emplace_back(QStringLiteral("$classes"), Value::array(std::move(chain)));
    }
    Value ref = add(Value::dictionary(std::move(pairs)));
    m_classes.insert(name, ref.number);
    return ref;
}

// Reserves the member before calling `build`, so the callback gets the object's own number and its
// children can refer back to it. The slot is filled by number afterwards, because `build` may add
// members and make the list reallocate.
KeyedArchiveWriter::Value KeyedArchiveWriter::object(const QString &name, const std::optional<QStringList> &classes,
                                                     const std::function<Fields(std::int64_t)> &build)
{
    const std::int64_t n = reserve();
    Fields fields = build(n);
    fields.emplace_back(QStringLiteral("$class"), classRef(name, classes));
    set(n, Value::dictionary(std::move(fields)));
    return Value::uid(n);
}

// Changes nothing in the writer, so more members can be added and the archive encoded again. The
// members are copied into a temporary tree that lives until encode() returns, as its data pointers
// require.
QByteArray KeyedArchiveWriter::encoded(const Fields &top) const
{
    return BinaryPlistWriter::encode(Value::dictionary({
        {QStringLiteral("$version"), Value::integer(100'000)},
        {QStringLiteral("$archiver"), Value::string(m_archiver)},
        {QStringLiteral("$top"), Value::dictionary(top)},
        {QStringLiteral("$objects"), Value::array(m_objects)},
    }));
}

} // namespace tovra
