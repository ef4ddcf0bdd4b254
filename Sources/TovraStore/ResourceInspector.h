// What incoming attachment bytes are, told from their first bytes alone: a PDF by its
// header, a PNG with its pixel size from the header chunk (no decoding, so nothing here
// needs a GUI library). Anything else is an ordinary file. Pure; any thread.
#pragma once

#include "TovraStore/ResourceRecord.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra::ResourceInspector {

// "%PDF-", the bytes that begin a PDF.
inline const QByteArray pdfMagic = QByteArrayLiteral("%PDF-");
// The largest decoded picture taken as an image: 512 MiB at four bytes a pixel.
inline constexpr std::int64_t maxDecodedBytes = 536870912;

struct Content {
    ResourceKind kind = ResourceKind::file;
    std::optional<QString> typeIdentifier;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<std::int64_t> pageCount;
};

// A PNG within both limits is an image with its pixel size; a larger one, or any other
// bytes, a file (a PNG keeps its type).
Content imageContent(const QByteArray &bytes, std::int64_t maxPixels);
// A PDF; its pages are not counted here.
Content pdfContent(const QByteArray &bytes);
// The PDF test, else imageContent.
Content content(const QByteArray &bytes, std::int64_t maxPixels);
// The record fields: the file name with path separators and controls removed (else
// `fallbackStem`, else "Attachment"), the MIME type of the type, no role.
ResourceInspection inspection(const Content &content, std::int64_t byteSize, const QString &filename,
                              const std::optional<QString> &fallbackStem);

} // namespace tovra::ResourceInspector
