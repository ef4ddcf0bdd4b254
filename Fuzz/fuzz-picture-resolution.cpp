// Feeds arbitrary bytes to the reader of a picture's resolution (PNG, JPEG with JFIF or EXIF,
// TIFF, bitmap headers): nothing may crash, a resolution is a positive number, and reading from a
// device positioned past other bytes finds the same one and leaves the device where it was.
#include "FuzzSupport.h"

#include "TovraStore/PictureResolution.h"

#include <QtCore/QBuffer>

#include <cmath>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)fuzz::quiet;
    const QByteArray bytes = fuzz::bytes(data, size);
    const std::optional<double> dpi = PictureResolution::dotsPerInch(bytes);
    FUZZ_CHECK(!dpi || (std::isfinite(*dpi) && *dpi > 0));

    // Offsets count from where the picture starts, not from the device's start.
    constexpr qint64 before = 7;
    QByteArray shifted = QByteArray(before, '\xFF') + bytes;
    QBuffer device(&shifted);
    FUZZ_CHECK(device.open(QIODevice::ReadOnly) && device.seek(before));
    FUZZ_CHECK(PictureResolution::dotsPerInch(device) == dpi);
    FUZZ_CHECK(device.pos() == before);
    return 0;
}
