/*
 * Runs extraction and thumbnailing on the calling thread, giving extraction a callback that reads
 * the interrupt flag.
 */
#include "TovraStore/JobPerformer.h"

namespace tovra {

ExtractedText InProcessPerformer::extractText(const QString &path, ResourceKind kind,
                                              const std::optional<QString> &typeIdentifier)
{
    // Nothing resets the flag, so an extraction started after interrupt sees it set from the
    // beginning.
    return TextExtraction::extract(path, kind, typeIdentifier, m_recognizer, [this] { return m_interrupted.load(); });
}

bool InProcessPerformer::makeThumbnail(const QString &blobPath, ResourceKind kind, const QString &sha256,
                                       const ThumbnailStore &into)
{
    const std::optional<QImage> picture = ThumbnailStore::make(blobPath, kind);
    if (!picture)
        return false;
    into.write(*picture, sha256);
    return true;
}

} // namespace tovra
