// A saved handwritten signature as the rest of the system sees it (its picture is a
// PNG attachment), with the small rules for placing it: display size, the signed PDF
// copy's file name and the image block that puts it into a note. Plain values; any thread.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra {

struct Block;

struct Signature {
    static inline const QString defaultName = QStringLiteral("Signature");
    // The display width with which a saved signature is inserted into a note.
    static constexpr double displayWidth = 180.0;

    QString id;
    QString name;
    QString resourceID;
    std::int64_t width = 0;  // pixels; the store keeps only values above 0
    std::int64_t height = 0; // pixels
    std::int64_t position = 0;
    Instant createdAt;
    Instant updatedAt;
    std::optional<Instant> deletedAt = std::nullopt; // set on deletion, so it can be restored

    bool isDeleted() const { return deletedAt.has_value(); }
    // The height that keeps the picture's aspect ratio; w itself (a square) when the
    // width is below 1.
    double displayHeight(double forWidth) const;
    // "<name> (signed).pdf" from the signed attachment's file name, one ".pdf" ending
    // removed in any letter case; "Signed.pdf" when no name remains.
    static QString signedCopyName(const QString &fileName);

    friend bool operator==(const Signature &, const Signature &) = default;
    std::size_t hash() const;
};

// The image block that places a signature picture into a note: flagged as a signature,
// at the given display width, without alignment, wrap or alternative text.
Block signatureImage(const QString &resourceID, double displayWidth);

} // namespace tovra

template <>
struct std::hash<tovra::Signature> {
    std::size_t operator()(const tovra::Signature &v) const { return v.hash(); }
};
