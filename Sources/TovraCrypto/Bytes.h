// Big-endian field reader and writer of the encrypted library's byte layouts, and the
// hex and UUID conversions. Plain values; a reader or writer belongs to one thread at a time.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>

namespace tovra {

class ByteReader {
public:
    explicit ByteReader(const QByteArray &data) : m_data(data) {}

    // The next `count` bytes. Throws malformed("truncated") for a negative count or too few
    // bytes left; the position then stays where it was.
    QByteArray bytes(qsizetype count);
    std::uint8_t byte();
    std::uint32_t u32();
    std::uint64_t u64();
    QUuid uuid();

    qsizetype position() const { return m_position; }
    qsizetype remaining() const { return m_data.size() - m_position; }

private:
    const std::uint8_t *take(qsizetype count);

    QByteArray m_data;
    qsizetype m_position = 0;
};

class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(qsizetype reserve) { m_data.reserve(reserve); }

    void byte(std::uint8_t value) { m_data.append(char(value)); }
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    // The 16 bytes in the order of the text form.
    void uuid(const QUuid &value) { m_data.append(value.toRfc4122()); }
    void bytes(const QByteArray &value) { m_data.append(value); }
    // One length byte, then the bytes. REQUIRES: at most 255 bytes (longer input is cut at 255).
    void shortBytes(const QByteArray &value);

    const QByteArray &data() const { return m_data; }
    QByteArray take() { return std::move(m_data); }

private:
    QByteArray m_data;
};

namespace Bytes {

// Lowercase hex, two digits a byte.
QString hex(const QByteArray &data);
// Nothing for an odd count or a character that is no hex digit (either case accepted).
std::optional<QByteArray> fromHex(const QString &text);
// Nothing unless exactly 16 bytes.
std::optional<QUuid> uuid(const QByteArray &bytes);
// The canonical text form: uppercase, 8-4-4-4-12.
QString uuidText(const QUuid &id);

} // namespace Bytes

} // namespace tovra
