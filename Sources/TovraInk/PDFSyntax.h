// The syntax layer of the PDF reader and incremental writer: the object model, a lexer
// that reads one object at a time out of a shared byte buffer, and a writer whose output
// is part of the files we save. Pure values and functions, usable on any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tovra {

class PDFObject;

// An ordered list of entries; keyed access reads and replaces the last entry of a key.
// Keys are name bytes without the solidus.
class PDFDictionary {
public:
    using Entry = std::pair<QByteArray, PDFObject>;

    const std::vector<Entry> &entries() const { return m_entries; }
    bool isEmpty() const;
    // The value of the last entry with `key`, or null; valid until the dictionary changes.
    const PDFObject *get(const QByteArray &key) const;
    // Replaces the value of the last entry with `key` in place, or appends an entry.
    void set(const QByteArray &key, PDFObject value);
    // Removes every entry with `key`.
    void remove(const QByteArray &key);

    friend bool operator==(const PDFDictionary &a, const PDFDictionary &b);
    std::size_t hash() const;

private:
    friend class PDFLexer;
    std::vector<Entry> m_entries;
};

struct PDFReference {
    qint64 number = 0;
    qint64 generation = 0;
    friend bool operator==(const PDFReference &, const PDFReference &) = default;
};

// A stream's dictionary and its still-encoded data, a range of a shared buffer.
struct PDFStream {
    PDFDictionary dictionary;
    QByteArray buffer;
    qsizetype offset = 0;
    qsizetype length = 0;

    const char *begin() const { return buffer.constData() + offset; }
    QByteArray data() const { return buffer.mid(offset, length); }
};

class PDFObject {
public:
    enum class Kind { boolean, number, string, name, array, dictionary, reference, stream, null };
    using Array = std::vector<PDFObject>;

    PDFObject() = default; // null
    static PDFObject null() { return {}; }
    static PDFObject boolean(bool value);
    // Number text exactly as read or formatted.
    static PDFObject number(QByteArray text);
    static PDFObject integer(qint64 value);
    static PDFObject string(QByteArray bytes);
    static PDFObject name(QByteArray bytes);
    static PDFObject array(Array items);
    static PDFObject dictionary(PDFDictionary dictionary);
    static PDFObject reference(qint64 number, qint64 generation);
    static PDFObject stream(PDFDictionary dictionary, QByteArray buffer, qsizetype offset, qsizetype length);
    static PDFObject stream(PDFDictionary dictionary, const QByteArray &data)
    {
        return stream(std::move(dictionary), data, 0, data.size());
    }

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }

    std::optional<bool> boolValue() const;
    // The text of a number, or null.
    const QByteArray *numberText() const;
    // A whole value of a number: a 64-bit decimal text, or an integral real below 1e15.
    std::optional<qint64> integerValue() const;
    // The value of a number's text read as a real, or nothing.
    std::optional<double> realValue() const;
    const QByteArray *stringBytes() const;
    const QByteArray *nameBytes() const;
    bool isName(const char *name) const;
    const Array *arrayItems() const;
    const PDFDictionary *dictionaryValue() const;
    std::optional<PDFReference> referenceValue() const;
    const PDFStream *streamValue() const;
    // The dictionary, or a stream's dictionary.
    const PDFDictionary *dictionaryOrStream() const;

    friend bool operator==(const PDFObject &a, const PDFObject &b);
    friend bool operator!=(const PDFObject &a, const PDFObject &b) { return !(a == b); }
    std::size_t hash() const;

private:
    struct Number { QByteArray text; };
    struct String { QByteArray bytes; };
    struct Name { QByteArray bytes; };
    std::variant<bool, Number, String, Name, std::shared_ptr<const Array>, std::shared_ptr<const PDFDictionary>,
                 PDFReference, std::shared_ptr<const PDFStream>, std::monostate>
        m_value = std::monostate{};
};

void PrintTo(const PDFObject &object, std::ostream *os);

class PDFSyntaxError : public AppError {
public:
    enum class Kind { unexpected, tooDeep };
    static PDFSyntaxError unexpected(qint64 offset) { return PDFSyntaxError(Kind::unexpected, offset); }
    static PDFSyntaxError tooDeep() { return PDFSyntaxError(Kind::tooDeep, 0); }
    Kind kind() const { return m_kind; }
    // The byte offset for unexpected.
    qint64 offset() const { return m_offset; }
    const char *what() const noexcept override;
    friend bool operator==(const PDFSyntaxError &a, const PDFSyntaxError &b)
    {
        return a.m_kind == b.m_kind && a.m_offset == b.m_offset;
    }

private:
    PDFSyntaxError(Kind kind, qint64 offset) : m_kind(kind), m_offset(offset) {}
    Kind m_kind;
    qint64 m_offset;
};

// Reads tokens and objects from `bytes` at `position`, advancing it past what it consumed.
// Throws PDFSyntaxError; after a failure `position` is where the lexer got to.
class PDFLexer {
public:
    PDFLexer(QByteArray bytes, qsizetype position) : m_bytes(std::move(bytes)), position(position) {}

    static bool isWhitespace(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
    static bool isDelimiter(unsigned char c);
    static bool isNumber(const QByteArray &token);
    static bool isInteger(const QByteArray &token);
    // A decimal 64-bit integer token (optional sign), or nothing.
    static std::optional<qint64> parseInteger(const QByteArray &token);

    void skipWhitespace();
    // The next token up to white space or a delimiter; empty at a delimiter or the end.
    QByteArray keyword();
    PDFObject object(int depth = 0);
    QByteArray name();
    QByteArray literalString();
    QByteArray hexString();
    PDFDictionary dictionaryBody(int depth);

    const QByteArray &bytes() const { return m_bytes; }

private:
    unsigned char at(qsizetype i) const { return (unsigned char)m_bytes.constData()[i]; }
    QByteArray m_bytes;

public:
    qsizetype position;
};

struct PDFWriter {
    static void write(const PDFObject &object, QByteArray &into);
    static void write(const PDFDictionary &dictionary, QByteArray &into);
    static void writeName(const QByteArray &name, QByteArray &into);
    // At most four decimals, no exponent, no trailing zeros; "0" past 1e13 or for non-finite values.
    static QByteArray number(double value);
};

} // namespace tovra

template <>
struct std::hash<tovra::PDFObject> {
    std::size_t operator()(const tovra::PDFObject &o) const { return o.hash(); }
};
template <>
struct std::hash<tovra::PDFDictionary> {
    std::size_t operator()(const tovra::PDFDictionary &d) const { return d.hash(); }
};
