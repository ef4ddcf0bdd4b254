#include "TovraCore/ZipWriter.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QtEndian>

#include <algorithm>
#include <tuple>

#include <zlib.h>

namespace tovra::ZipWriter {

namespace {

constexpr qint64 kLastOffset = 4294967294;

void le16(QByteArray &out, std::uint16_t value)
{
    char b[2];
    qToLittleEndian<quint16>(value, b);
    out.append(b, 2);
}

void le32(QByteArray &out, std::uint32_t value)
{
    char b[4];
    qToLittleEndian<quint32>(value, b);
    out.append(b, 4);
}

} // namespace

std::pair<std::uint16_t, std::uint16_t> dosTime(const QDateTime &modified)
{
    const QDateTime local = modified.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    const int hour = time.isValid() ? time.hour() : 0;
    const int minute = time.isValid() ? time.minute() : 0;
    const int second = time.isValid() ? time.second() : 0;
    const int year = day.isValid() ? std::clamp(day.year(), 1980, 2107) : 1980;
    const int month = day.isValid() ? day.month() : 1;
    const int dayOfMonth = day.isValid() ? day.day() : 1;
    return {std::uint16_t(hour * 2048 + minute * 32 + second / 2),
            std::uint16_t((year - 1980) * 512 + month * 32 + dayOfMonth)};
}

Stream::Stream(QIODevice &device, const QDateTime &modified) : m_device(device)
{
    std::tie(m_time, m_date) = dosTime(modified);
}

void Stream::write(const QByteArray &bytes)
{
    if (m_device.write(bytes) != bytes.size())
        throw WriteFailed();
    m_written += bytes.size();
}

void Stream::add(const QString &entryName, const QByteArray &data)
{
    if (m_finished || m_count >= maxEntries)
        throw TooLarge();
    const QByteArray name = entryName.toUtf8();
    const qint64 size = data.size();
    // A name past the 16-bit length field would corrupt the archive; so would an offset, a size
    // or the directory that follows reaching the Zip64 marker.
    const qint64 directoryAfter = m_directory.size() + 46 + name.size();
    if (name.size() > 0xFFFF || m_written + 30 + name.size() + size + directoryAfter + 22 > kLastOffset)
        throw TooLarge();
    const std::uint32_t crc = std::uint32_t(
        crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()), std::size_t(size)));
    const std::uint32_t offset = std::uint32_t(m_written);
    const bool folder = entryName.endsWith(QLatin1Char('/'));

    QByteArray header;
    header.reserve(30 + name.size());
    header.append("PK\x03\x04", 4);
    le16(header, 10);
    le16(header, 2048); // the name is UTF-8
    le16(header, 0);
    le16(header, m_time);
    le16(header, m_date);
    le32(header, crc);
    le32(header, std::uint32_t(size));
    le32(header, std::uint32_t(size));
    le16(header, std::uint16_t(name.size()));
    le16(header, 0);
    header.append(name);
    write(header);
    write(data);
    ++m_count;

    m_directory.append("PK\x01\x02", 4);
    le16(m_directory, 0x0315); // made on Unix, version 2.1
    le16(m_directory, 10);
    le16(m_directory, 2048);
    le16(m_directory, 0);
    le16(m_directory, m_time);
    le16(m_directory, m_date);
    le32(m_directory, crc);
    le32(m_directory, std::uint32_t(size));
    le32(m_directory, std::uint32_t(size));
    le16(m_directory, std::uint16_t(name.size()));
    le16(m_directory, 0);
    le16(m_directory, 0);
    le16(m_directory, 0);
    le16(m_directory, 0);
    le32(m_directory, (folder ? 040755u : 0100644u) << 16);
    le32(m_directory, offset);
    m_directory.append(name);
}

void Stream::finish()
{
    if (m_finished)
        return;
    const std::uint32_t directoryOffset = std::uint32_t(m_written);
    QByteArray end = std::exchange(m_directory, {});
    const std::uint32_t directorySize = std::uint32_t(end.size());
    end.append("PK\x05\x06", 4);
    le16(end, 0);
    le16(end, 0);
    le16(end, std::uint16_t(m_count));
    le16(end, std::uint16_t(m_count));
    le32(end, directorySize);
    le32(end, directoryOffset);
    le16(end, 0);
    write(end);
    m_finished = true;
}

QByteArray archive(const std::vector<Entry> &entries, const QDateTime &modified)
{
    if (entries.size() > std::size_t(maxEntries))
        throw TooLarge();
    qint64 total = 22;
    for (const Entry &entry : entries)
        total += 76 + 2 * qint64(entry.name.size()) * 3 + entry.data.size();
    QByteArray out;
    if (total < kLastOffset)
        out.reserve(qsizetype(total));
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    Stream stream(buffer, modified);
    for (const Entry &entry : entries)
        stream.add(entry.name, entry.data);
    stream.finish();
    buffer.close();
    return out;
}

} // namespace tovra::ZipWriter
