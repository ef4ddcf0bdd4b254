/*
 * Reads and writes big-endian fields over a byte array and converts bytes to and from hex and UUID
 * forms. The reading methods all go through take(), which checks the length and moves the shared
 * position, so fields must be read in the order they were written. The free functions keep no
 * state, and the parsing ones report bad input with an empty optional where the reader throws.
 */
#include "TovraCrypto/Bytes.h"

#include "TovraCrypto/VaultCryptoError.h"

namespace tovra {

const std::uint8_t *ByteReader::take(qsizetype count)
{
    // Comparing with remaining() instead of adding count to the position keeps a huge count from
    // overflowing the sum. The returned pointer aims into m_data, so it must not outlive the
    // reader.
    if (count < 0 || count > remaining())
        throw VaultCryptoError::malformed(QStringLiteral("truncated"));
    const auto *p = reinterpret_cast<const std::uint8_t *>(m_data.constData()) + m_position;
    m_position += count;
    return p;
}

QByteArray ByteReader::bytes(qsizetype count)
{
    const auto *p = take(count);
    return QByteArray(reinterpret_cast<const char *>(p), count);
}

std::uint8_t ByteReader::byte() { return *take(1); }

std::uint32_t ByteReader::u32()
{
    const auto *p = take(4);
    std::uint32_t v = 0;
    // Earlier bytes move up by 8 bits: 00 00 01 02 gives 1, then 1 * 256 + 2 = 258.
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t ByteReader::u64()
{
    const auto *p = take(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

QUuid ByteReader::uuid()
{
    const auto *p = take(16);
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(p), 16));
}

void ByteWriter::u32(std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        m_data.append(char((value >> shift) & 0xff));
}

void ByteWriter::u64(std::uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        m_data.append(char((value >> shift) & 0xff));
}

void ByteWriter::shortBytes(const QByteArray &value)
{
    const qsizetype n = std::min<qsizetype>(value.size(), 255);
    m_data.append(char(n));
    m_data.append(value.constData(), n);
}

namespace Bytes {

QString hex(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

std::optional<QByteArray> fromHex(const QString &text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 2);
    auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // Both digits are 0 to 15 here, so "4f" gives 4 * 16 + 15 = 79. Empty text skips the loop
        // and yields an empty array, not nullopt.
        out.append(char(hi * 16 + lo));
    }
    return out;
}

std::optional<QUuid> uuid(const QByteArray &bytes)
{
    if (bytes.size() != 16)
        return std::nullopt;
    return QUuid::fromRfc4122(bytes);
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace Bytes

} // namespace tovra
