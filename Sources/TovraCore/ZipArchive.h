// The reader of ZIP archives that come from outside: imported .zip files, zipped library
// archives and the members of zipped documents. Nothing from the file is trusted without a
// bound: every size, count and name is checked against `Limits` and the name rules while the
// central directory is listed, before any member data is touched, and member data streams
// through bounded chunks. Stateless; every call opens its own handles, so any thread.
//
// File-system failures (open, read, create, write) are std::system_error; what the reader
// itself refuses is a ZipArchive::ZipError.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tovra::ZipArchive {

class ZipError : public AppError {
public:
    enum class Kind : std::uint8_t {
        unsupported, // a valid archive using something the reader doesn't handle
        unsafe,      // a member whose name or type could place a file outside the target
        damaged,     // inconsistent or cut short
        notAZip,     // no end-of-central-directory record
        tooLarge,    // a limit or read budget exceeded; phrase "compression ratio" for maxRatio, "nesting" for maxDepth
    };
    ZipError(Kind kind, QString phrase = {});

    Kind kind() const { return m_kind; }
    // A short lower-case phrase callers embed in their own sentences ("Zip64", "truncated").
    const QString &phrase() const { return m_phrase; }
    friend bool operator==(const ZipError &a, const ZipError &b)
    {
        return a.m_kind == b.m_kind && a.m_phrase == b.m_phrase;
    }

private:
    Kind m_kind;
    QString m_phrase;
};

// One member as the central directory describes it.
struct Entry {
    QString name; // after the name rules: "/"-separated, relative; a trailing "/" marks a folder
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localOffset = 0;

    bool isDirectory() const { return name.endsWith(QLatin1Char('/')); }
    friend bool operator==(const Entry &, const Entry &) = default;
};

struct Limits {
    int maxEntries = 5000;
    std::int64_t maxTotalBytes = std::int64_t(4) << 30; // declared sizes summed; in extract also bytes written
    std::int64_t maxEntryBytes = std::int64_t(1) << 30; // each declared size
    // The declared sizes summed may pass the archive file's own size this many times over (a
    // deflate bomb reaches about 1,000), or ratioFloorBytes, whichever allows more.
    int maxRatio = 200;
    std::int64_t ratioFloorBytes = std::int64_t(16) << 20;
    // Folders a member's name may nest; deeper is tooLarge with the phrase "nesting" (each
    // level costs every later file operation a longer path to walk).
    int maxDepth = 128;
};

struct Extracted {
    int files = 0;
    std::int64_t bytes = 0;
};

using Sink = std::function<void(QByteArrayView chunk)>;

// The central directory, validated whole against `limits` and the name rules.
std::vector<Entry> entries(const QString &archive, const Limits &limits = {});
// One member's bytes; tooLarge when its declared size passes `limit`.
QByteArray read(const QString &archive, const Entry &entry, std::int64_t limit);
// Every member below `destination`, which must not exist yet and is created 0700. Nothing is
// written when the listing fails; after a later failure what was written stays, and the caller
// removes the folder.
Extracted extract(const QString &archive, const QString &destination, const Limits &limits = {});

// The streaming core of read and extract: the member's data from the open archive `fd`,
// checked against its declared size (no chunk past it ever reaches `sink`) and CRC-32.
// Returns the member's size.
std::uint64_t inflate(const Entry &entry, int fd, std::int64_t budget, const Sink &sink);
// The name rules applied to a member's raw name bytes.
QString safeName(QByteArrayView raw);
// "photo.jpg", 2 -> "photo 2.jpg"; "README", 2 -> "README 2". Only the last component changes.
QString numbered(const QString &path, int number);
// Where the end-of-central-directory record starts in an archive's last bytes: the last
// signature in `tail`, whatever follows it.
std::optional<qsizetype> endRecordAt(QByteArrayView tail);

} // namespace tovra::ZipArchive
