// Picture bytes that came from another program, made fit to keep: a TIFF becomes lossless
// PNG when it isn't too large. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>

#include <optional>

namespace tovra::PastedPicture {

// A TIFF of more pixels stays TIFF.
inline constexpr qint64 maxTIFFPixels = 50000000;

// PNG bytes of the TIFF's first picture; none when it doesn't read, has no size or is too large.
std::optional<QByteArray> losslessPNG(const QByteArray &tiff);

} // namespace tovra::PastedPicture
