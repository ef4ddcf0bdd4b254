// The resolution a picture's header gives, read from the bytes alone: the horizontal dots per inch
// of a PNG (pHYs), a JPEG (JFIF density, else EXIF), a TIFF or a bitmap. The bytes come from
// outside, so every offset in them is checked before it is followed. Any thread.
#pragma once

#include <QtCore/QByteArray>

#include <optional>

class QIODevice;

namespace tovra::PictureResolution {

// None when the header gives none, or none that can be trusted.
std::optional<double> dotsPerInch(const QByteArray &header);
// Reads from where the device is (a TIFF directory wherever it points) and leaves it there.
std::optional<double> dotsPerInch(QIODevice &device);

} // namespace tovra::PictureResolution
