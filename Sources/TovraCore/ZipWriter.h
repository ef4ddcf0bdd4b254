// Builds a whole ZIP archive in memory from named byte buffers: stored members with CRC-32,
// UTF-8 names and one modification time, never anything that would need Zip64, so that
// ZipArchive reads every archive written here. Pure; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <utility>
#include <vector>

class QDateTime;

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

// At most 65,534 members (a count of 0xFFFF reads as a Zip64 marker) and every offset and size
// below 0xFFFFFFFF; TooLarge otherwise, with nothing returned.
inline constexpr int maxEntries = 65534;
QByteArray archive(const std::vector<Entry> &entries, const QDateTime &modified);

// (time, date) of `modified` in the local time zone, as DOS fields: seconds rounded down to even,
// years clamped to 1980...2107.
std::pair<std::uint16_t, std::uint16_t> dosTime(const QDateTime &modified);

} // namespace tovra::ZipWriter
