// Writers of "bplist00" binary property lists and of keyed object archives stored in them. The
// output uses the smallest widths that hold its numbers and is read back by `BinaryPlist` and
// `KeyedArchive`. Pure value code: `BinaryPlistWriter` on any thread; a `KeyedArchiveWriter`
// belongs to the one task that builds its archive.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

namespace BinaryPlistWriter {

// A value tree to be written. No null: keyed archives express it with the string "$null".
struct Value {
    enum class Kind : std::uint8_t { boolean, integer, real, date, data, string, uid, array, dictionary };
    using Pairs = std::vector<std::pair<QString, Value>>;

    Kind kind = Kind::boolean;
    bool flag = false;
    std::int64_t number = 0; // integer and uid
    double real = 0;         // real and date (seconds since 2001-01-01 00:00:00 UTC)
    QByteArray bytes;
    QString text;
    std::vector<Value> items;
    Pairs pairs; // written in this order

    static Value boolean(bool v);
    static Value integer(std::int64_t v);
    static Value realNumber(double v);
    static Value date(double seconds);
    static Value data(QByteArray v);
    static Value string(QString v);
    static Value uid(std::int64_t member);
    static Value array(std::vector<Value> v);
    static Value dictionary(Pairs v);

    friend bool operator==(const Value &, const Value &) = default;
};

// The complete file for `root`; the root is object 0, equal texts are stored once. Cannot fail.
QByteArray encode(const Value &root);

} // namespace BinaryPlistWriter

// Builds one keyed archive member by member: member numbers, UIDs, the shared "$null" (member 0),
// one member per distinct text through `string`, one class description per class name.
class KeyedArchiveWriter {
public:
    using Value = BinaryPlistWriter::Value;
    using Fields = Value::Pairs;

    explicit KeyedArchiveWriter(QString archiver);

    // A reference to "$null".
    static Value null() { return Value::uid(0); }

    std::int64_t count() const { return std::int64_t(m_objects.size()); }
    // Appends a placeholder and returns its number, for a member referred to before it is built.
    std::int64_t reserve();
    // REQUIRES: `member` was handed out by this writer.
    void set(std::int64_t member, Value value);
    Value add(Value value);
    // Equal texts share one member; "$null" is not in the table and gets a member of its own.
    Value string(const QString &text);
    // Never shared: one member per call.
    Value number(std::int64_t value);
    // The class description of `name`, stored on first use; a later call's chain is ignored.
    Value classRef(const QString &name, const std::optional<QStringList> &classes = std::nullopt);
    // An archived object: its number is fixed first, then `build` (given that number) returns its
    // fields and may add members; the class description follows, and "$class" is the last field.
    Value object(const QString &name, const std::optional<QStringList> &classes,
                 const std::function<Fields(std::int64_t self)> &build);
    // The finished archive; may be called more than once.
    QByteArray encoded(const Fields &top) const;

private:
    QString m_archiver;
    std::vector<Value> m_objects;
    QHash<QString, std::int64_t> m_strings;
    QHash<QString, std::int64_t> m_classes;
};

} // namespace tovra
