// What incoming attachment bytes are: their kind, type, oriented pixel size or page count,
// and the clean file name to record. Picture headers (PNG, JPEG, GIF, WebP, TIFF, BMP; HEIF
// through libheif) are read here, field by field with checked arithmetic, so that the pixel
// and decode limits apply before anything is decoded. Pure functions; any thread.
#pragma once

#include "TovraStore/ResourceRecord.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <optional>

class QIODevice;

namespace tovra {

namespace ResourceLimits {
inline constexpr std::int64_t maxByteSize = 262144000;
inline constexpr std::int64_t maxImagePixels = 250000000;
inline constexpr std::int64_t maxDecodeBytes = 536870912;
} // namespace ResourceLimits

namespace ResourceRole {
inline constexpr const char *signature = "signature";
inline constexpr const char *ink = "ink";
} // namespace ResourceRole

namespace ResourceID {
// 1 to 128 ASCII letters, digits, "-" or "_": the document schema's rule.
bool isValid(QStringView id);
} // namespace ResourceID

namespace ResourceInspector {

// "%PDF-", the bytes that begin a PDF (at offset 0 only).
inline const QByteArray pdfMagic = QByteArrayLiteral("%PDF-");
inline constexpr std::int64_t maxDecodedBytes = ResourceLimits::maxDecodeBytes;

struct Content {
    ResourceKind kind = ResourceKind::file;
    std::optional<QString> typeIdentifier;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<std::int64_t> pageCount;
};

// What a picture's header says, as stored (orientation not applied).
struct ImageHeader {
    QString typeIdentifier;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    int orientation = 1;   // EXIF 1-8
    int bitsPerSample = 8;
    bool interlaced = false; // interlaced PNG or progressive JPEG
};

// The picture types that may become kind image.
const QSet<QString> &inlineImageTypes();
// The types this build decodes (Qt's image readers, and HEIF through libheif).
const QSet<QString> &imageIOTypes();

// The container and header fields of the picture on `device` (read from its start; the
// device must be seekable); none when no container is recognised.
std::optional<ImageHeader> readImageHeader(QIODevice &device);
std::optional<ImageHeader> readImageHeader(const QByteArray &bytes);
std::optional<ImageHeader> readImageHeaderOfFile(const QString &path);
// Width and height with orientations 5-8 swapping them; none without a positive size.
std::optional<std::pair<std::int64_t, std::int64_t>> orientedPixelSize(const ImageHeader &header);
// Four samples a pixel at the header's bytes per sample, doubled for interlaced, progressive
// and GIF pictures; none when the product overflows (over every limit).
std::optional<std::int64_t> estimatedDecodeBytes(const ImageHeader &header, std::int64_t pixels);

// An inline picture within both limits is an image with its oriented size; another known
// picture a file with its type; anything else a file without one.
Content imageContent(const std::optional<ImageHeader> &header, std::int64_t maxPixels);
Content imageContent(const QByteArray &bytes, std::int64_t maxPixels);
// A PDF of that many pages (none: it didn't open) is kind pdf when it has pages, else file.
Content pdfContent(std::optional<int> pageCount);
// Kind pdf, no page count: for callers that don't count pages.
Content provisionalPDFContent();
// The pages of a PDF that opens with the empty password; none otherwise. These and the HEIF
// header go through the installed MediaWorkerClient when there is one.
std::optional<int> pdfPageCount(const QByteArray &bytes);
std::optional<int> pdfPageCountOfFile(const QString &path);
// The PDF test (provisional content), else imageContent.
Content content(const QByteArray &bytes, std::int64_t maxPixels);

// Bytes in memory; never fails.
ResourceInspection inspect(const QByteArray &bytes, const std::optional<QString> &filename,
                           const std::optional<QString> &fallbackStem, bool countingPages);
// A file on disk. Throws StoreError::resourceUnreadable(errno): 22 for anything but a regular file.
// The recorded name is `filename` when given, else the path's last component.
ResourceInspection inspectFile(const QString &path, bool countingPages,
                               const std::optional<QString> &filename = std::nullopt);

// What can be told without libheif or the media worker, for callers on the window thread: the
// same as inspect/inspectFile without counting pages, except that a HEIF picture is an image of
// unknown size and `complete` is false; its full inspection, which may wait on the media
// worker, is then for another thread.
struct QuickInspection {
    ResourceInspection inspection;
    bool complete = true;
};
QuickInspection inspectQuickly(const QByteArray &bytes, const std::optional<QString> &filename,
                               const std::optional<QString> &fallbackStem);
// Throws as inspectFile does.
QuickInspection inspectFileQuickly(const QString &path, const std::optional<QString> &filename);

// The record fields from content: the clean name (else `fallbackStem` or the kind's stem with
// the type's extension), the type's MIME type, no role.
ResourceInspection inspection(const Content &content, std::int64_t byteSize, const std::optional<QString> &filename,
                              const std::optional<QString> &fallbackStem);

QString defaultStem(ResourceKind kind);
// The last path component without invisible, control and direction characters, ":" as "-",
// no leading dots or white space, at most 255 UTF-8 bytes; none when nothing is left.
std::optional<QString> clean(const std::optional<QString> &name);
// Within 255 UTF-8 bytes, cut at a character boundary, a short extension kept.
std::optional<QString> truncated(const QString &name);
QString sanitizeFilename(const std::optional<QString> &name, const QString &fallback);
// The declared type of the name's extension, unless it is a picture or PDF type (only
// content makes those) or unknown.
std::optional<QString> typeFromExtension(const std::optional<QString> &name);
QString filename(const QString &stem, const std::optional<QString> &typeIdentifier);

} // namespace ResourceInspector
} // namespace tovra
