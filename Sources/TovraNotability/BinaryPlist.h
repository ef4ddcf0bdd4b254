// Readers of "bplist00" binary property lists and of the keyed object archives stored in them,
// for files that come from outside. Nothing in the input is trusted: the input size, the object
// count and every container's size are bounded by `Limits`, every offset, length and reference is
// checked before use, and a bad file ends in a `BinaryPlist::Failure`, never in a read outside the
// input. Immutable values once built; any thread may parse and share them.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovra {

class BinaryPlist {
public:
    struct Limits {
        std::int64_t maxBytes = 536'870'912;  // length of the whole input
        std::int64_t maxObjects = 4'000'000;  // object count of the trailer
        std::int64_t maxMembers = 4'000'000;  // references in one run (one array, or one dictionary's keys)
    };

    // What the reader refuses: a short lower-case reason ("damaged trailer") and nothing else.
    class Failure : public std::exception {
    public:
        explicit Failure(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toStdString()) {}
        const QString &reason() const { return m_reason; }
        const char *what() const noexcept override { return m_what.c_str(); }
        friend bool operator==(const Failure &a, const Failure &b) { return a.m_reason == b.m_reason; }

    private:
        QString m_reason;
        std::string m_what;
    };

    // Containers hold object numbers, never nested values: the table is flat, objects may be shared
    // and a reference graph may be cyclic without harm, since the reader never follows a reference.
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };
    struct Real {
        double value = 0;
        friend bool operator==(Real, Real) = default;
    };
    struct Date {
        double seconds = 0; // since 2001-01-01 00:00:00 UTC
        friend bool operator==(Date, Date) = default;
    };
    struct Uid {
        std::int64_t value = 0;
        friend bool operator==(Uid, Uid) = default;
    };
    struct Array { // sets are read as arrays
        QList<std::int64_t> members;
        friend bool operator==(const Array &, const Array &) = default;
    };
    struct Dictionary { // keys[i] pairs with values[i]; both lists have the same length
        QList<std::int64_t> keys;
        QList<std::int64_t> values;
        friend bool operator==(const Dictionary &, const Dictionary &) = default;
    };
    using Value = std::variant<Null, bool, std::int64_t, Real, Date, QByteArray, QString, Uid, Array, Dictionary>;

    // Parses the whole input and decodes every object. Throws Failure.
    explicit BinaryPlist(const QByteArray &bytes) : BinaryPlist(bytes, Limits()) {}
    BinaryPlist(const QByteArray &bytes, const Limits &limits);

    // Every object in offset-table order; the position is the number references and UIDs use.
    const std::vector<Value> &objects() const { return m_objects; }
    std::int64_t top() const { return m_top; }

private:
    std::vector<Value> m_objects;
    std::int64_t m_top = 0;
};

// A read-only keyed object graph over a binary property list. UIDs are resolved one step at a
// time, "$null" reads as absent, and the usual container shapes (NS.objects, NS.keys, NS.string,
// NS.bytes, NS.data, NS.time) are understood. Only opening fails; every getter is total and gives
// nil or an empty result for a shape it doesn't expect. No getter recurses or loops on the graph.
class KeyedArchive {
public:
    class Object;

    // Throws BinaryPlist::Failure: the reader's reasons, or "not a keyed archive".
    explicit KeyedArchive(const QByteArray &bytes, const BinaryPlist::Limits &limits = {});

    const BinaryPlist &plist() const;
    // The "$archiver" text; nil when absent or not a string.
    std::optional<QString> archiver() const;
    // The "$top" entry under `key`, resolved; a root that is "$null" is returned as it is.
    std::optional<Object> root(const QString &key) const;
    // One step: a UID to the object it names (nil when out of range or naming another UID), an
    // inline value to itself, a number outside the table to nil.
    std::optional<Object> resolve(std::int64_t number) const;

    struct Data;

private:
    std::shared_ptr<const Data> m_data;
};

class KeyedArchive::Object {
public:
    std::int64_t index() const { return m_index; }
    const BinaryPlist::Value &value() const;
    // The string "$null" or the property list null.
    bool isNull() const;
    // The member of an archived object (a dictionary) under `key`, resolved; the first key that
    // matches decides. Nil when absent, unresolvable or null.
    std::optional<Object> operator[](const QString &key) const;
    // Like operator[], but the resolved object number, nulls kept.
    std::optional<std::int64_t> rawMember(const QString &key) const;
    std::optional<QString> className() const;

    std::optional<QString> string() const;
    std::optional<std::int64_t> integer() const; // reals truncated toward zero below 9e18
    std::optional<double> real() const;          // finite only
    std::optional<bool> boolean() const;          // Booleans, and integers as not zero
    std::optional<QByteArray> data() const;
    std::optional<double> date() const; // seconds since 2001-01-01 00:00:00 UTC, finite only
    std::vector<Object> array() const;  // unresolvable and null members left out
    std::map<QString, Object> dictionary() const;

private:
    friend class KeyedArchive;
    Object(std::shared_ptr<const Data> data, std::int64_t index) : m_data(std::move(data)), m_index(index) {}
    std::optional<Object> resolve(std::int64_t number) const;

    std::shared_ptr<const Data> m_data;
    std::int64_t m_index = 0;
};

} // namespace tovra
