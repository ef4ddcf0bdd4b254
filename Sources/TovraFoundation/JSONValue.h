// The system's single in-memory JSON value: immutable, cheap to copy (arrays and
// objects are shared), safe to share between threads. Decoding refuses over-deep
// input by a byte scan before parsing; encoding is deterministic (sorted keys,
// "/" unescaped, whole numbers below 9e15 as integers), so equal values give equal bytes.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraFoundation/FlatMap.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace tovra {

// Thrown by JSONValue::decode when the input nests deeper than allowed. No message of its own.
struct TooDeeplyNested : AppError {
    const char *what() const noexcept override { return "TooDeeplyNested"; }
};

// Malformed JSON on reading, or an unwritable value (a number that is not finite) on writing.
class JSONError : public AppError {
public:
    explicit JSONError(const std::string &message, qsizetype offset = -1)
        : AppError(message), m_offset(offset) {}
    // Byte offset of the fault in the input, or -1.
    qsizetype offset() const { return m_offset; }

private:
    qsizetype m_offset;
};

class JSONValue {
public:
    enum class Kind : std::uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };
    using Array = std::vector<JSONValue>;
    // Sorted by key, so iteration order is the written order.
    using Object = FlatMap<QString, JSONValue>;

    JSONValue() = default; // null
    JSONValue(std::nullptr_t) {}
    JSONValue(bool b) : m_value(b) {}
    JSONValue(double d) : m_value(d) {}
    JSONValue(int i) : m_value(double(i)) {}
    JSONValue(long i) : m_value(double(i)) {}
    JSONValue(long long i) : m_value(double(i)) {}
    JSONValue(unsigned i) : m_value(double(i)) {}
    JSONValue(QString s) : m_value(std::move(s)) {}
    JSONValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
    JSONValue(QLatin1String s) : m_value(QString(s)) {}
    JSONValue(Array a) : m_value(std::make_shared<const Array>(std::move(a))) {}
    JSONValue(Object o) : m_value(std::make_shared<const Object>(std::move(o))) {}

    static JSONValue null() { return {}; }

    Kind kind() const { return Kind(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    // Absent when the case does not fit. A bool is not a number.
    std::optional<bool> boolValue() const;
    std::optional<double> numberValue() const;
    std::optional<QString> stringValue() const;
    // A finite whole number of magnitude strictly below 9e15.
    std::optional<std::int64_t> integerValue() const;
    const Array *arrayValue() const;   // null unless an array
    const Object *objectValue() const; // null unless an object

    // Member look-up: null when not an object or the key is missing. Valid while this value lives.
    const JSONValue *find(const QString &key) const;
    std::optional<JSONValue> operator[](const QString &key) const;

    // Same case and equal payloads; texts and keys under canonical equivalence; 0 == -0; NaN never equal.
    friend bool operator==(const JSONValue &a, const JSONValue &b);
    friend bool operator!=(const JSONValue &a, const JSONValue &b) { return !(a == b); }
    std::size_t hash() const;

    // Deepest nesting of brackets outside strings; a scalar is 0. Never fails.
    static int nestingDepth(const QByteArray &bytes);
    // Throws TooDeeplyNested (before parsing) or JSONError. Top-level scalars are accepted.
    static JSONValue decode(const QByteArray &bytes, int maxDepth = 192);
    // Throws JSONError for a number that is not finite.
    QByteArray encoded(bool pretty = false) const;

    // Bridges to Qt's JSON values (for settings files and the like).
    static JSONValue fromQJsonValue(const QJsonValue &value);
    QJsonValue toQJsonValue() const;

private:
    std::variant<std::monostate, bool, double, QString, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>>
        m_value;
};

// For GoogleTest failure output.
void PrintTo(const JSONValue &value, std::ostream *os);

} // namespace tovra

template <>
struct std::hash<tovra::JSONValue> {
    std::size_t operator()(const tovra::JSONValue &v) const { return v.hash(); }
};
