// The pixels of a picture the job worker decoded, as one binary frame: a 24-byte header
// (the magic "TPX1", the pixel format, four zero bytes, width, height and the pixel byte
// count, little-endian) and the rows packed without padding. The application reads a frame
// only after checking every length against the header and the limits below, so a damaged
// or hostile worker can give it no more than a picture within them. Pure functions; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <cstdint>
#include <optional>

namespace tovra::MediaFrame {

inline constexpr qsizetype headerSize = 24;
// No side longer than the largest preview.
inline constexpr int maxSide = 8192;
// The pixel bytes a frame may hold: 45 MiB, so that a frame in base64 fits one reply line
// of the worker (64 MiB). Pictures larger than that are sent scaled down to fit.
inline constexpr std::int64_t maxPixelBytes = 47'185'920;

// The frame of `image`: opaque pictures three bytes a pixel, others four (straight alpha).
// Larger than the limits, the picture is first scaled down to fit, keeping its proportions.
// Empty for a null image.
QByteArray encode(const QImage &image);
// The picture of a frame (Format_RGB32 when opaque, Format_RGBA8888 otherwise); none unless
// the magic, the format, the zero bytes, the sizes and every length agree and are within
// the limits.
std::optional<QImage> decode(const QByteArray &frame);

} // namespace tovra::MediaFrame
