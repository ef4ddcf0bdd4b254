// Writes ZIP archives of named byte buffers: stored members with CRC-32, UTF-8 names and one
// modification time, never anything that would need Zip64, so that ZipArchive reads every archive
// written here. `Stream` writes member by member to a device, so only the member being added is
// held; `archive` builds the same bytes in memory. Pure; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <utility>
#include <vector>

class QDateTime;
class QIODevice;

namespace tovra::ZipWriter {

struct Entry {
    QString name; // written as passed: "/"-separated, relative; a trailing "/" marks a folder
    QByteArray data;
    bool isDirectory() const { return name.endsWith(QLatin1Char('/')); }
};

class TooLarge : public AppError {
public:
    TooLarge() : AppError("ZIP archive too large") {}
};

// The device refused bytes (a full disk, a closed file).
class WriteFailed : public AppError {
public:
    WriteFailed() : AppError("couldn't write the ZIP archive") {}
};

// At most 65,534 members (a count of 0xFFFF reads as a Zip64 marker) and every offset and size
// below 0xFFFFFFFF; TooLarge otherwise, with nothing returned.
inline constexpr int maxEntries = 65534;
QByteArray archive(const std::vector<Entry> &entries, const QDateTime &modified);

// An archive written to `device` (open for writing) as members are added; offsets count from
// where the device stood at construction. A member that would break a limit throws TooLarge
// before any of its bytes are written; a refused write throws WriteFailed. After either the
// device holds a partial archive, which the caller discards. `finish` writes the central
// directory; without it the archive is incomplete.
class Stream {
public:
    Stream(QIODevice &device, const QDateTime &modified);
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    void add(const QString &name, const QByteArray &data);
    void finish();
    // Bytes written so far.
    qint64 size() const { return m_written; }

private:
    void write(const QByteArray &bytes);

    QIODevice &m_device;
    std::uint16_t m_time = 0;
    std::uint16_t m_date = 0;
    qint64 m_written = 0;
    int m_count = 0;
    bool m_finished = false;
    QByteArray m_directory;
};

// (time, date) of `modified` in the local time zone, as DOS fields: seconds rounded down to even,
// years clamped to 1980...2107.
std::pair<std::uint16_t, std::uint16_t> dosTime(const QDateTime &modified);

} // namespace tovra::ZipWriter
