// The editor's attribute vocabulary: keys, values and immutable interned attribute
// sets. Values and sets are immutable and may be read from any thread; interning
// is guarded by a lock.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace tovra {

// Storage keys, in their stable dump order. `Display`, `SyntaxColor` and `Attachment`
// are this editor's own: the interned display values written by restyling, colours of
// code highlighting, and the hosted object of an atom.
enum class AttributeKey : std::uint8_t {
    Block,
    Marks,
    Link,
    TextColor,
    Highlight,
    FontFamily,
    FontSize,
    ListMarker,
    CodeLabel,
    FloatInset,
    DetectedLanguage,
    FoldHover,
    Display,
    SyntaxColor,
    Attachment,
};

// The dotted name of a key ("tovra.block", ...).
QString attributeKeyName(AttributeKey key);
std::optional<AttributeKey> attributeKeyFromName(const QString &name);

// Base of the immutable objects stored as attribute values (block attribute, float
// inset, display attributes, hosted objects). Compared by value, never mutated.
class AttributeObject {
public:
    virtual ~AttributeObject() = default;
    virtual bool equals(const AttributeObject &other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual QString debugText() const = 0;
};

class AttributeValue {
public:
    using Object = std::shared_ptr<const AttributeObject>;

    AttributeValue() = default; // false
    AttributeValue(bool b) : m_v(b) {}
    AttributeValue(int i) : m_v(std::int64_t(i)) {}
    AttributeValue(std::int64_t i) : m_v(i) {}
    AttributeValue(double d) : m_v(d) {}
    AttributeValue(QString s) : m_v(std::move(s)) {}
    AttributeValue(Object o) : m_v(std::move(o)) {}
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<AttributeObject, T>>>
    AttributeValue(std::shared_ptr<const T> o) : m_v(Object(std::move(o))) {}

    const bool *asBool() const { return std::get_if<bool>(&m_v); }
    const std::int64_t *asInt() const { return std::get_if<std::int64_t>(&m_v); }
    const double *asDouble() const { return std::get_if<double>(&m_v); }
    const QString *asString() const { return std::get_if<QString>(&m_v); }
    // The stored object when it is a T, else null.
    template <typename T>
    const T *as() const
    {
        if (auto *o = std::get_if<Object>(&m_v))
            return dynamic_cast<const T *>(o->get());
        return nullptr;
    }
    // The stored object of any kind, else null; for identity checks without a cast.
    const AttributeObject *object() const
    {
        const auto *o = std::get_if<Object>(&m_v);
        return o ? o->get() : nullptr;
    }
    template <typename T>
    std::shared_ptr<const T> objectPointer() const
    {
        if (auto *o = std::get_if<Object>(&m_v))
            return std::dynamic_pointer_cast<const T>(*o);
        return nullptr;
    }

    friend bool operator==(const AttributeValue &a, const AttributeValue &b);
    friend bool operator!=(const AttributeValue &a, const AttributeValue &b) { return !(a == b); }
    std::size_t hash() const;
    QString debugText() const;

private:
    std::variant<bool, std::int64_t, double, QString, Object> m_v;
};

// An immutable, interned set of attributes sorted by key: equal sets share one
// representation, so comparing two sets is a pointer comparison.
class AttributeSet {
public:
    using Entry = std::pair<AttributeKey, AttributeValue>;

    AttributeSet(); // the empty set
    // Later entries for the same key win.
    explicit AttributeSet(std::vector<Entry> entries);

    bool isEmpty() const;
    qsizetype size() const;
    // Valid while this set (or an equal one) lives.
    std::span<const Entry> entries() const;
    // The same for every equal set alive: a key for work done once per set.
    const void *identity() const { return m_data.get(); }
    const AttributeValue *value(AttributeKey key) const;
    bool contains(AttributeKey key) const { return value(key) != nullptr; }

    AttributeSet with(AttributeKey key, AttributeValue value) const;
    AttributeSet without(AttributeKey key) const;
    // This set with every entry of `other` put over it.
    AttributeSet merged(const AttributeSet &other) const;

    friend bool operator==(const AttributeSet &a, const AttributeSet &b) { return a.m_data == b.m_data; }
    friend bool operator!=(const AttributeSet &a, const AttributeSet &b) { return a.m_data != b.m_data; }
    std::size_t hash() const;
    // "{tovra.marks=1, tovra.link="x"}"
    QString debugText() const;

    // The interning table built again from the sets alive: a large text gone (a paste, a
    // closed note) otherwise leaves its dead sets' memory and a table sized for them.
    static void releaseUnused();
    // The table's slots, for tests: at most four per live set after releaseUnused, and 1,024.
    static std::size_t internSlots();

    struct Data;

private:
    explicit AttributeSet(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}

    std::shared_ptr<const Data> m_data;
};

} // namespace tovra
