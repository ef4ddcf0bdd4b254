/*
 * Packs a QImage into one self-describing byte frame and unpacks it again. encode picks three or
 * four bytes a pixel from the picture's actual alpha, shrinks it to the limits and copies its
 * rows; decode checks the header and all lengths before it allocates a picture. Both use the same
 * fixed offsets (format at 4, width at 8, height at 12, byte count at 16), so the layout must
 * change in both together.
 */
#include "TovraStore/MediaFrame.h"

#include <QtCore/QtEndian>

#include <cmath>
#include <cstring>

namespace tovra::MediaFrame {

namespace {

constexpr char kMagic[4] = {'T', 'P', 'X', '1'};
enum Format : std::uint8_t { rgb = 1, rgba = 2 };

// Zero stands for an unknown format, which decode relies on to refuse it.
int bytesPerPixel(std::uint8_t format)
{
    return format == rgb ? 3 : format == rgba ? 4 : 0;
}

bool isOpaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return true;
    // In ARGB32 each pixel can be read as one QRgb, whatever format the source has.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

QByteArray encode(const QImage &source)
{
    // Must come before the scaling sums, which divide by the picture's sides.
    if (source.isNull())
        return {};
    const std::uint8_t format = isOpaque(source) ? rgb : rgba;
    const int bpp = bytesPerPixel(format);
    QImage image = source;
    const double pixels = double(image.width()) * double(image.height());
    // The smallest factor wins: 1, the side limit or the byte limit. An opaque 10000x5000 picture
    // gets 0.8192 from its side and about 0.5609 from its bytes, so it becomes 5608x2804, or
    // 47,174,496 bytes.
    const double fit = std::min({1.0, double(maxSide) / double(std::max(image.width(), image.height())),
                                 std::sqrt(double(maxPixelBytes / bpp) / pixels)});
    if (fit < 1.0) {
        // Rounded down, so the scaled picture is within the limits.
        const int w = std::max(1, int(std::floor(image.width() * fit)));
        // A very thin picture would round to no height, so each side keeps at least one pixel.
        const int h = std::max(1, int(std::floor(image.height() * fit)));
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Done after scaling, which may return a different pixel format.
    image = image.convertToFormat(format == rgb ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    const qsizetype rowBytes = qsizetype(image.width()) * bpp;
    const std::uint64_t pixelBytes = std::uint64_t(rowBytes) * std::uint64_t(image.height());
    QByteArray out(headerSize + qsizetype(pixelBytes), Qt::Uninitialized);
    char *p = out.data();
    std::memcpy(p, kMagic, 4);
    p[4] = char(format);
    p[5] = p[6] = p[7] = 0;
    qToLittleEndian<std::uint32_t>(std::uint32_t(image.width()), p + 8);
    qToLittleEndian<std::uint32_t>(std::uint32_t(image.height()), p + 12);
    qToLittleEndian<std::uint64_t>(pixelBytes, p + 16);
    // QImage pads scan lines to four bytes, so rows are copied singly: five RGB pixels take 15
    // bytes here but 16 in the image.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(p + headerSize + qsizetype(y) * rowBytes, image.constScanLine(y), size_t(rowBytes));
    return out;
}

std::optional<QImage> decode(const QByteArray &frame)
{
    // The size test comes first, so the header reads below stay inside the frame.
    if (frame.size() < headerSize || std::memcmp(frame.constData(), kMagic, 4) != 0)
        return std::nullopt;
    const char *p = frame.constData();
    const auto format = std::uint8_t(p[4]);
    const int bpp = bytesPerPixel(format);
    if (bpp == 0 || p[5] || p[6] || p[7])
        return std::nullopt;
    const std::uint32_t width = qFromLittleEndian<std::uint32_t>(p + 8);
    const std::uint32_t height = qFromLittleEndian<std::uint32_t>(p + 12);
    const std::uint64_t pixelBytes = qFromLittleEndian<std::uint64_t>(p + 16);
    if (width < 1 || height < 1 || width > std::uint32_t(maxSide) || height > std::uint32_t(maxSide))
        return std::nullopt;
    // Both sides are at most 8192, so the product can't overflow.
    const std::uint64_t expected = std::uint64_t(width) * height * std::uint64_t(bpp);
    // The size worked out from the sides must match both the header's count and the bytes present,
    // so the row copies below can't run past the frame.
    if (expected > std::uint64_t(maxPixelBytes) || pixelBytes != expected
        || std::uint64_t(frame.size() - headerSize) != expected)
        return std::nullopt;
    QImage image(int(width), int(height), format == rgb ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    const qsizetype rowBytes = qsizetype(width) * bpp;
    for (int y = 0; y < int(height); ++y)
        std::memcpy(image.scanLine(y), p + headerSize + qsizetype(y) * rowBytes, size_t(rowBytes));
    if (format == rgb)
        image.convertTo(QImage::Format_RGB32);
    return image;
}

} // namespace tovra::MediaFrame
