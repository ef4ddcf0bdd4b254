/*
 * Re-encodes a TIFF held in memory as PNG through two in-memory buffers, asking for the picture's
 * size before its pixels are decoded.
 */
#include "TovraText/PastedPicture.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

namespace tovra::PastedPicture {

std::optional<QByteArray> losslessPNG(const QByteArray &tiff)
{
    QByteArray input = tiff;
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "tiff");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    // Both factors are widened before multiplying: 70,000 by 70,000 is 4.9 billion, more than a
    // 32-bit int holds.
    if (qint64(size.width()) * qint64(size.height()) > maxTIFFPixels)
        return std::nullopt;
    // The reader's own allocation limit would refuse TIFFs that are within ours.
    reader.setAllocationLimit(0);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    if (!writer.write(image))
        return std::nullopt;
    return png;
}

} // namespace tovra::PastedPicture
