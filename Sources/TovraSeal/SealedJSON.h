// The sealed-note format's own JSON: a strict reader that hands back exact byte ranges
// (so callers hash or authenticate what was read) and canonical writers without whitespace;
// beside it the format's byte helpers. Pure; any thread.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

namespace SealedJSON {

// A value's bytes [lower, upper), without surrounding whitespace.
struct Range {
    qsizetype lower = 0;
    qsizetype upper = 0;
    qsizetype size() const { return upper - lower; }
    friend bool operator==(const Range &, const Range &) = default;
};

// Members of an object in the order of the keys asked for.
class Members {
public:
    Range operator[](const char *key) const;
    const std::vector<std::pair<QString, Range>> &all() const { return m_members; }

private:
    friend class Reader;
    std::vector<std::pair<QString, Range>> m_members;
};

// Every operation that reads throws SealedNoteError(malformed) on any refusal.
class Reader {
public:
    static constexpr int maxDepth = 256;

    explicit Reader(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    const QByteArray &bytes() const { return m_bytes; }

    // The single top-level value, validated whole; whitespace may surround it.
    Range root() const;
    // The object starting at range.lower, which must have exactly these keys, each once.
    Members object(Range range, std::initializer_list<const char *> keys) const;
    // The elements of the array starting at range.lower; more than `most` is refused.
    std::vector<Range> array(Range range, std::size_t most = SIZE_MAX) const;
    QString string(Range range) const;
    // A plain non-negative integer of 1 to 15 digits.
    std::int64_t integer(Range range) const;
    QByteArray slice(Range range) const { return m_bytes.mid(range.lower, range.size()); }
    // Whether the range holds a string value (starts with a quote).
    bool isString(Range range) const;

private:
    qsizetype skipValue(qsizetype at) const;
    qsizetype skipString(qsizetype at) const;
    qsizetype skipNumber(qsizetype at) const;
    qsizetype skipSpace(qsizetype at) const;
    std::uint8_t at(qsizetype position) const;

    QByteArray m_bytes;
};

QByteArray string(const QString &text);
QByteArray object(const std::vector<std::pair<QString, QByteArray>> &members);
QByteArray array(const std::vector<QByteArray> &elements);
QByteArray integer(std::int64_t value);

} // namespace SealedJSON

namespace SealedBytes {

// REQUIRES: four bytes at offset.
std::uint32_t readBigEndian(const QByteArray &bytes, qsizetype offset);
QByteArray bigEndian(std::uint32_t value);
QString hex(const QByteArray &bytes);
// Standard base64 with "-" and "_" for "+" and "/", no "=".
QString base64URL(const QByteArray &bytes);
// Nothing for any other form (padding, other characters, spare bits set).
std::optional<QByteArray> fromBase64URL(const QString &text);
// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool isValidUTF8(const char *bytes, qsizetype length);
// Time depends only on the length.
bool equalInConstantTime(const QByteArray &a, const QByteArray &b);
// No two texts with the same UTF-8 bytes.
bool distinct(const QStringList &texts);
// "YYYY-MM-DDTHH:MM:SS.mmmZ". Throws invalidNote("a date out of range") for year 10000 on.
QString isoDate(Instant instant);
// Nothing unless the text is exactly what isoDate writes for its instant.
std::optional<Instant> parseISODate(const QString &text);

} // namespace SealedBytes

} // namespace tovra
