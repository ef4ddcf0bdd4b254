#include "TovraCore/ZipWriter.h"

#include <QtCore/QDateTime>
#include <QtCore/QtEndian>

#include <algorithm>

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

QByteArray archive(const std::vector<Entry> &entries, const QDateTime &modified)
{
    if (entries.size() > std::size_t(maxEntries))
        throw TooLarge();
    const auto [time, date] = dosTime(modified);
    QByteArray out;
    QByteArray directory;
    for (const Entry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const std::uint32_t crc =
            std::uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(entry.data.constData()),
                                uInt(entry.data.size())));
        const qint64 size = entry.data.size();
        // A name past the 16-bit length field would corrupt the archive.
        if (name.size() > 0xFFFF || out.size() + size + name.size() + 30 > kLastOffset)
            throw TooLarge();
        const std::uint32_t offset = std::uint32_t(out.size());

        out.append("PK\x03\x04", 4);
        le16(out, 10);
        le16(out, 2048); // the name is UTF-8
        le16(out, 0);
        le16(out, time);
        le16(out, date);
        le32(out, crc);
        le32(out, std::uint32_t(size));
        le32(out, std::uint32_t(size));
        le16(out, std::uint16_t(name.size()));
        le16(out, 0);
        out.append(name);
        out.append(entry.data);

        directory.append("PK\x01\x02", 4);
        le16(directory, 0x0315); // made on Unix, version 2.1
        le16(directory, 10);
        le16(directory, 2048);
        le16(directory, 0);
        le16(directory, time);
        le16(directory, date);
        le32(directory, crc);
        le32(directory, std::uint32_t(size));
        le32(directory, std::uint32_t(size));
        le16(directory, std::uint16_t(name.size()));
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le32(directory, (entry.isDirectory() ? 040755u : 0100644u) << 16);
        le32(directory, offset);
        directory.append(name);
    }
    // The central directory's end must also stay below the Zip64 marker.
    if (out.size() + directory.size() > kLastOffset)
        throw TooLarge();
    const std::uint32_t directoryOffset = std::uint32_t(out.size());
    out.append(directory);
    out.append("PK\x05\x06", 4);
    le16(out, 0);
    le16(out, 0);
    le16(out, std::uint16_t(entries.size()));
    le16(out, std::uint16_t(entries.size()));
    le32(out, std::uint32_t(directory.size()));
    le32(out, directoryOffset);
    le16(out, 0);
    return out;
}

} // namespace tovra::ZipWriter
