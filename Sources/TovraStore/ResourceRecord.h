// An attachment record as the library database keeps it (the bytes live in the blob
// store under their SHA-256). A plain value; any thread.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra {

enum class ResourceKind { image, pdf, file };

inline QString rawValue(ResourceKind kind)
{
    return kind == ResourceKind::image ? QStringLiteral("image")
         : kind == ResourceKind::pdf   ? QStringLiteral("pdf")
                                       : QStringLiteral("file");
}

struct ResourceRecord {
    QString id;
    QString sha256;
    QString filename;
    QString mimeType;
    std::optional<QString> typeIdentifier;
    std::int64_t byteSize = 0;
    ResourceKind kind = ResourceKind::file;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<std::int64_t> pageCount;
    Instant createdAt;
    std::optional<QString> role;

    friend bool operator==(const ResourceRecord &, const ResourceRecord &) = default;
};

// What inspection found out about incoming attachment bytes; a new record's fields.
struct ResourceInspection {
    QString filename;
    QString mimeType;
    std::optional<QString> typeIdentifier;
    std::int64_t byteSize = 0;
    ResourceKind kind = ResourceKind::file;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<std::int64_t> pageCount;
    std::optional<QString> role; // "signature", "ink"; none for an attachment

    friend bool operator==(const ResourceInspection &, const ResourceInspection &) = default;
};

} // namespace tovra
