/*
 * Keeps preview pictures as files in a two-level folder tree, where the content hash alone decides
 * a picture's path. The url function turns a hash into that path and refuses anything else, so
 * writing and reading both go through it first. Writing encodes into a temporary file beside the
 * target and renames it into place. Reading checks the file's ending, decodes, and deletes what
 * fails, so a damaged picture ends up looking like a missing one. The sweep in remove relies on
 * the same naming rules to tell thumbnails, temporary files and foreign files apart.
 */
#include "TovraStore/ThumbnailStore.h"

#include "TovraPlatform/PrivateFiles.h"
#include "TovraStore/BlobStore.h"
#include "TovraStore/ResourceMedia.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <cerrno>
#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

// Whether a stored file ends where its format ends: Qt's readers fill a cut-off picture in
// grey rather than fail, which would hide a damaged thumbnail.
bool isComplete(QFile &file)
{
    const qint64 size = file.size();
    // Below 8 bytes the head and tail reads can't both be filled.
    if (size < 8 || !file.seek(0))
        return false;
    const QByteArray head = file.read(8);
    if (!file.seek(size - 8))
        return false;
    const QByteArray tail = file.read(8);
    // The image reader starts at the file's current position, so it has to be back at the
    // beginning.
    file.seek(0);
    if (head.startsWith("\xff\xd8"))
        return tail.endsWith("\xff\xd9");
    if (head.startsWith("\x89PNG"))
        return tail == QByteArrayLiteral("IEND\xae\x42\x60\x82");
    // Only the two formats that write() produces count; image() deletes a file of any other kind
    // as damaged.
    return false;
}

// Accepts "a3" but not "A3" or "abc", matching the two lower-case digits url() takes from a hash.
bool isFolderName(const QString &name)
{
    auto hex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    };
    return name.size() == 2 && hex(name[0]) && hex(name[1]);
}

} // namespace

std::optional<QString> ThumbnailStore::url(const QString &sha256) const
{
    if (!BlobStore::isValidHash(sha256))
        return std::nullopt;
    return m_root + QLatin1Char('/') + sha256.left(2) + QLatin1Char('/') + sha256;
}

std::optional<QImage> ThumbnailStore::make(const QString &blobPath, ResourceKind kind)
{
    switch (kind) {
    case ResourceKind::image: return ResourceMedia::thumbnail(blobPath, pixelSize);
    case ResourceKind::pdf: return ResourceMedia::pdfPreview(blobPath, pixelSize);
    case ResourceKind::file: break;
    }
    return std::nullopt;
}

void ThumbnailStore::write(const QImage &picture, const QString &sha256) const
{
    const std::optional<QString> target = url(sha256);
    if (!target)
        throw StoreError::resourceStorageFailed(EINVAL);
    // Drops the last path segment: "/t/ab/ab12" gives "/t/ab". Keeping the temporary file in the
    // target's own folder keeps the rename within one file system.
    const QString folder = target->section(QLatin1Char('/'), 0, -2);
    if (!PrivateFiles::makeFolders(folder))
        throw StoreError::resourceStorageFailed(EIO);
    // JPEG can't hold transparency, so a picture with an alpha channel is stored as PNG.
    const bool opaque = !picture.hasAlphaChannel();
    const QString temporary =
        folder + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    {
        // The writer lives in a block of its own so that its file is closed before it is synced
        // and renamed.
        QImageWriter writer(temporary, opaque ? QByteArrayLiteral("jpeg") : QByteArrayLiteral("png"));
        writer.setQuality(82);
        if (!writer.write(picture)) {
            QFile::remove(temporary);
            throw StoreError::resourceStorageFailed(EIO);
        }
    }
    const QByteArray from = QFile::encodeName(temporary);
    if (const int fd = ::open(from.constData(), O_RDWR | O_CLOEXEC); fd >= 0) {
        ::fchmod(fd, 0600); // the image writer's file follows the umask
        ::fsync(fd); // best effort: a lost thumbnail is made again
        ::close(fd);
    }
    if (::rename(from.constData(), QFile::encodeName(*target).constData()) != 0) {
        // Saved first, because the unlink may overwrite errno.
        const int error = errno;
        ::unlink(from.constData());
        throw StoreError::resourceStorageFailed(error);
    }
}

std::optional<QImage> ThumbnailStore::image(const QString &sha256, int maxPixelSize) const
{
    const std::optional<QString> path = url(sha256);
    if (!path || maxPixelSize < 1)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const bool complete = isComplete(file);
    QImageReader reader(&file);
    reader.setAutoTransform(false); // stored upright
    const QSize size = reader.size();
    // Only shrinks: a 512 by 256 picture asked for at 128 is decoded at 128 by 64, while a request
    // for 512 or more gets the stored size.
    if (maxPixelSize < pixelSize && size.isValid() && std::max(size.width(), size.height()) > maxPixelSize)
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    QImage picture = complete ? reader.read() : QImage();
    if (picture.isNull()) {
        // Damaged or cut short: gone, so that the next request finds it missing.
        file.close();
        ::unlink(QFile::encodeName(*path).constData());
        return std::nullopt;
    }
    return picture;
}

int ThumbnailStore::remove(const QSet<QString> &keeping, Instant now) const
{
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QDir root(m_root);
    if (!root.exists())
        return 0;
    // With `now` at 10:00, a temporary file changed at 8:50 goes and one changed at 9:10 stays.
    const Instant stale = now.adding(-3600);
    int removed = 0;
    for (const QString &folder : root.entryList(filters)) {
        if (!isFolderName(folder))
            continue;
        const QDir dir(root.filePath(folder));
        for (const QString &name : dir.entryList(filters)) {
            const QByteArray path = QFile::encodeName(dir.filePath(name));
            if (name.startsWith(QLatin1Char('.'))) {
                struct stat st {};
                // A file that vanished since the listing, perhaps renamed into place by its
                // writer, is passed over.
                if (::lstat(path.constData(), &st) != 0)
                    continue;
                const Instant modified(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
                if (!(modified < stale))
                    continue;
            } else if (!BlobStore::isValidHash(name) || keeping.contains(name)) {
                continue;
            }
            // A file that can't be deleted is left uncounted and the sweep goes on.
            if (::unlink(path.constData()) == 0)
                ++removed;
        }
    }
    return removed;
}

} // namespace tovra
