// Feeds arbitrary bytes to the reader of the job worker's picture replies: as a frame, and
// as a whole reply line. Whatever is read must be within the frame limits and be written
// back as the very same frame.
#include "FuzzSupport.h"

#include "TovraStore/JobWorker.h"
#include "TovraStore/MediaFrame.h"
#include "TovraStore/MediaWorkerClient.h"

using namespace tovra;

namespace {

void checkPicture(const std::optional<QImage> &picture)
{
    if (!picture)
        return;
    FUZZ_CHECK(!picture->isNull());
    FUZZ_CHECK(picture->width() <= MediaFrame::maxSide && picture->height() <= MediaFrame::maxSide);
    FUZZ_CHECK(std::int64_t(picture->width()) * picture->height() * 3 <= MediaFrame::maxPixelBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const std::optional<QImage> picture = MediaFrame::decode(bytes);
    checkPicture(picture);
    if (picture) {
        // Opaque frames come back byte for byte; a four-byte frame that is opaque all the
        // same comes back as three bytes a pixel, the same pixels.
        const QByteArray again = MediaFrame::encode(*picture);
        FUZZ_CHECK(again == bytes || picture->format() == QImage::Format_RGBA8888);
        const std::optional<QImage> reread = MediaFrame::decode(again);
        FUZZ_CHECK(reread && reread->convertToFormat(QImage::Format_ARGB32) == picture->convertToFormat(QImage::Format_ARGB32));
    }
    if (const std::optional<JobWorker::Message> reply = JobWorker::decode(bytes))
        checkPicture(MediaWorkerClient::pictureOf(*reply));
    return 0;
}
