// The thumbnail file store: one preview picture per attachment content, named by the
// content's SHA-256 under a root folder (JPEG when opaque, PNG otherwise, no extension). A
// small value holding only its root; it takes no locks and any thread or process may use
// it: a thumbnail is published by one rename, so readers see none or a complete file.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraStore/ResourceRecord.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <QtGui/QImage>

#include <optional>

namespace tovra {

class ThumbnailStore {
public:
    explicit ThumbnailStore(QString root) : m_root(std::move(root)) {}

    const QString &root() const { return m_root; }

    // "<root>/<first two>/<sha256>"; none unless the text is 64 lower-case hex digits.
    std::optional<QString> url(const QString &sha256) const;

    // The long side thumbnails are made at.
    static constexpr int pixelSize = 512;

    // The picture of an attachment blob at most 512 pixels on its long side: an inline
    // picture within the decode limits (upright), or a PDF's first page on white. None for
    // kind file and anything that can't be decoded within its limits.
    static std::optional<QImage> make(const QString &blobPath, ResourceKind kind);
    // Writes through a "."-named temporary file renamed into place. Throws StoreError::
    // resourceStorageFailed: 22 for an invalid hash, 5 when encoding fails, else errno.
    void write(const QImage &picture, const QString &sha256) const;
    // The stored picture (scaled down below 512); none when missing or invalid. A file that
    // doesn't decode is deleted, so the next request finds it missing.
    std::optional<QImage> image(const QString &sha256, int maxPixelSize) const;

    // Deletes the thumbnails of valid names that aren't kept, and "."-named temporary
    // files last changed more than an hour before `now` (a younger one may be a write
    // under way). Folders stay, other names are left. The number of files deleted.
    int remove(const QSet<QString> &keeping, Instant now = Instant::now()) const;

private:
    QString m_root;
};

} // namespace tovra
